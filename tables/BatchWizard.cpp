/*
 * Drives a multi-page dialog that gathers tables or files, runs a MapInfo action over them and
 * writes a log. The first page picks a source by Mode(), the Next button validates it, and
 * CollectItems() turns it into a list of TBatchItem that RunBatch() hands to RunWorker() and
 * RunPass(). Files are opened through TTableLease, which closes what it opened itself and leaves
 * the user's tables alone. Derived wizards add their own rows, pages, settings and ProcessTable(),
 * and have FinishCreate() called once their controls exist. Log updates pump the event loop in the
 * middle of a run, so FRunning, FCancelled and the two after-run flags carry a click on Cancel or
 * Close through to the end of the current item.
 */
#include "BatchWizard.h"

#include "core/IniFile.h"
#include "core/SettingsFile.h"
#include "core/ValueKinds.h"
#include "gislink/FailureText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------
// Paths

namespace BatchPaths {

// Gives one spelling for a path so that two paths can be compared as text, even when the file does
// not exist yet. Example: if /data/link points to /mnt/x and has no subfolder "new", then
// /data/link/new/a.tab is split into head /data/link and tail /new/a.tab and becomes
// /mnt/x/new/a.tab.
QString Normalize(const QString& Path) {
    if (Path.isEmpty())
        return {};
    // A relative path is taken from the current directory, and "." and ".." parts and a trailing
    // slash go here, before links are followed.
    QString abs = QDir::cleanPath(QFileInfo(Path).absoluteFilePath());
    // Follow links as far as the path exists, keep the rest as written.
    QString head = abs, tail;
    while (!head.isEmpty() && !QFileInfo::exists(head)) {
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        // No existing part is left except the root, so there is no link to resolve and the cleaned
        // path is the answer. The test also ends the loop for a path without a slash.
        if (slash <= 0)
            return abs;
        tail = head.mid(slash) + tail;
        head = head.left(slash);
    }
    const QString canon = QFileInfo(head).canonicalFilePath();
    return QDir::cleanPath((canon.isEmpty() ? head : canon) + tail);
}

// An empty path equals nothing, not even another empty path, so a table without a file cannot
// match by accident. Case is ignored, so two names that differ only in case count as one file.
bool Same(const QString& A, const QString& B) {
    return !A.isEmpty() && !B.isEmpty() && Normalize(A).compare(Normalize(B), Qt::CaseInsensitive) == 0;
}

// Tells whether Path is Folder itself or lies anywhere below it. The folder counts as inside
// itself, and an empty argument gives false.
bool IsInside(const QString& Path, const QString& Folder) {
    if (Path.isEmpty() || Folder.isEmpty())
        return false;
    const QString p = Normalize(Path), f = Normalize(Folder);
    if (p.compare(f, Qt::CaseInsensitive) == 0)
        return true;
    // The closing slash keeps neighbours apart: /data/maps2 starts with /data/maps but not with
    // /data/maps/. A root path already ends with the slash and must not get a second one.
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    return p.startsWith(prefix, Qt::CaseInsensitive);
}

// Empty stays empty. Turning it into "/" would make "no folder given" look like the root to the
// callers, which test for empty.
QString WithSlash(const QString& Folder) {
    if (Folder.isEmpty() || Folder.endsWith(QLatin1Char('/')))
        return Folder;
    return Folder + QLatin1Char('/');
}

// Strips the extension whatever its case, so roads.TAB gives roads. A name without an extension
// comes back whole.
QString BaseName(const QString& Path) {
    const QString name = QFileInfo(Path).fileName();
    const QString ext = QFileInfo(Path).suffix();
    if (ext.isEmpty())
        return name;
    const int at = name.indexOf(QLatin1Char('.') + ext, 0, Qt::CaseInsensitive);
    return at < 0 ? name : name.left(at);
}

} // namespace BatchPaths

// ---------------------------------------------------------------------------------------------
// Folder items

namespace {

void WalkFolder(const QString& Folder, const QString& Dest, const TFolderScan& Scan, const QRegularExpression& Match,
                QSet<QString>& Visited, QList<TBatchItem>& Out) {
    // Visited holds normalized paths, so a link that leads back to a parent ends the recursion
    // here, and a folder reachable by two routes is listed once.
    const QString canon = BatchPaths::Normalize(Folder);
    if (Visited.contains(canon))
        return;
    Visited.insert(canon);
    const QFileInfoList entries =
        QDir(Folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name | QDir::IgnoreCase);
    // First pass: matches of this folder are added before anything from its subfolders. The
    // entries come sorted by name without regard to case, which makes the order of the batch
    // repeatable.
    for (const QFileInfo& e : entries) {
        if (!Match.match(e.fileName()).hasMatch())
            continue;
        const QString path = Folder + e.fileName();
        bool excluded = false;
        for (const QString& f : Scan.ExcludedFiles)
            excluded = excluded || BatchPaths::Same(path, f);
        if (excluded)
            continue;
        TBatchItem item;
        item.Path = path;
        item.LogName = path;
        item.DestDir = Dest;
        Out.push_back(item);
    }
    if (!Scan.SubDirs)
        return;
    // Second pass: subfolders are entered whether or not their names match the pattern, because
    // the pattern is meant for the items.
    for (const QFileInfo& e : entries) {
        if (!e.isDir())
            continue;
        const QString sub = Folder + e.fileName() + QLatin1Char('/');
        bool skip = false;
        // The test is made on subfolders before entering them; the starting folder itself is not
        // tested. CollectItems() puts the destination here, so results saved below the source
        // folder are not picked up as new sources.
        for (const QString& x : Scan.Excluded)
            skip = skip || BatchPaths::IsInside(sub, x);
        if (skip)
            continue;
        // The destination tree mirrors the source tree: with source /in/ and destination /out/,
        // the files of /in/a/ get /out/a/. An empty Dest must stay empty on the way down, since
        // ItemDestination() reads that as "use the wizard's folder".
        WalkFolder(sub, Dest.isEmpty() ? QString() : Dest + e.fileName() + QLatin1Char('/'), Scan, Match, Visited,
                   Out);
    }
}

// A name the GIS reads as one table name: letters, digits and "_", not starting with a digit.
QString AliasOf(const QString& Base) {
    QString name;
    // Characters outside letters, digits and the underscore are replaced one for one, so "a-b c"
    // becomes a_b_c. Two different files can therefore end with the same alias, which FreeAlias()
    // sorts out.
    for (const QChar c : Base)
        name += c.isLetterOrNumber() || c == QLatin1Char('_') ? c : QLatin1Char('_');
    if (name.isEmpty() || name.at(0).isDigit())
        name.prepend(QLatin1Char('_'));
    // The cut comes after the underscore is put in front, so the result stays within 31
    // characters; a long name that starts with a digit keeps 30 of its own.
    return name.left(31);
}

} // namespace

QList<TBatchItem> CollectFolderItems(const TFolderScan& Scan) {
    QList<TBatchItem> out;
    const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(Scan.Pattern),
                                   QRegularExpression::CaseInsensitiveOption);
    QSet<QString> visited;
    // WalkFolder() joins names directly to both folders, so they have to end with a slash before
    // the walk begins.
    WalkFolder(BatchPaths::WithSlash(Scan.Folder), BatchPaths::WithSlash(Scan.DestFolder), Scan, match, visited,
               out);
    return out;
}

// Fills in the wording shared by wizards that work on tables. The caption, page titles, phrases
// and refusal texts are not set here and remain for the caller to supply.
TBatchTexts TableWizardTexts() {
    TBatchTexts t;
    t.Verb = QStringLiteral("Обрабатывается");
    t.TotalFiles = QStringLiteral("Всего файлов              : ");
    t.TotalTables = QStringLiteral("Всего таблиц              : ");
    t.SuccessCaption = QStringLiteral("Успешно обработано : ");
    t.ErrorCaption = QStringLiteral("Количество ошибок   : ");
    t.FolderDialogText = QStringLiteral("Выберите каталог с таблицами MapInfo");
    t.OpenDialogFilter = QStringLiteral("Таблицы MapInfo (*.tab)|*.tab|Все файлы (*.*)|*.*");
    return t;
}

// Creates the folder that will hold FilePath, with missing parents, and not the file. An existing
// folder is no error; a failure becomes a refusal with a message for the user.
void MakeFolderFor(const QString& FilePath) {
    const QString dir = QFileInfo(FilePath).absolutePath();
    if (!QDir().mkpath(dir))
        throw EBatchRefusal(QStringLiteral("Не удается создать каталог %1").arg(QDir::toNativeSeparators(dir)));
}

// ---------------------------------------------------------------------------------------------
// Open tables

QString TTableLease::OpenTableOfFile(const QString& Path) {
    if (Path.isEmpty())
        return {};
    // MapInfo numbers its open tables from 1, so the loop runs up to and including n. The file of
    // each table is compared by BatchPaths::Same(), which sees through links and letter case, and
    // the alias of the first match is returned. An empty result means the file is not open.
    const int n = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("NumTables()")));
    for (int i = 1; i <= n; ++i) {
        const QString file = MapInfoApp->Eval(QStringLiteral("TableInfo(%1,19)").arg(i));
        if (BatchPaths::Same(file, Path))
            return MapInfoApp->Eval(QStringLiteral("TableInfo(%1,1)").arg(i));
    }
    return {};
}

QString TTableLease::OwnAlias(const QString& Path) {
    return AliasOf(BatchPaths::BaseName(Path));
}

// Finds an alias that no open table uses: the file's own name first, then the same name with _2,
// _3 and so on.
QString TTableLease::FreeAlias(const QString& Path) {
    const QString base = OwnAlias(Path);
    if (!IsTableOpen(base))
        return base;
    for (int k = 2;; ++k) {
        const QString suffix = QStringLiteral("_%1").arg(k);
        // The base is shortened to make room for the suffix, so the whole stays within 31
        // characters: a 31-character base keeps 29 with _2 and 28 with _10.
        const QString name = base.left(31 - suffix.size()) + suffix;
        if (!IsTableOpen(name))
            return name;
    }
}

// Returns the alias of the table on FileName, opening it if needed. WasOpen tells the caller
// whether to leave the table open afterwards; it is set before the Open statement, as the test on
// the name would give another answer once the table is open.
QString TTableLease::Open(const QString& FileName, bool& WasOpen) {
    QString alias = OpenTableOfFile(FileName);
    WasOpen = !alias.isEmpty();
    if (WasOpen)
        return alias;
    // A file whose name is taken by a table of another folder counts as open before: it is
    // opened under another name and left open for the user, as that table is.
    WasOpen = IsTableOpen(AliasOf(BatchPaths::BaseName(FileName)));
    alias = FreeAlias(FileName);
    QString statement = QStringLiteral("Open Table ") + MBString(FileName);
    // The name the GIS would give is taken by a table of another folder: open under a free one.
    if (alias != AliasOf(BatchPaths::BaseName(FileName)))
        statement += QStringLiteral(" As ") + MBName(alias);
    MapInfoApp->Do(statement);
    // Table 0 is the one opened last, so the name is read back from MapInfo instead of being
    // assumed from the file name. No other table may be opened between the two calls.
    return MapInfoApp->Eval(QStringLiteral("TableInfo(0,1)"));
}

TTableLease::TTableLease(const QString& FileName) {
    FAlias = Open(FileName, FWasOpen);
}

// Covers the way out through an exception. A destructor that throws ends the program, so a failure
// to close the table is dropped here; callers that need to hear of it call Release() themselves.
TTableLease::~TTableLease() {
    if (!FReleased) {
        try {
            Release();
        } catch (...) {
        }
    }
}

// Runs Action with the file open as a table. If Action throws, the destructor of the lease closes
// the table and the original error goes on to the caller.
void TTableLease::Use(const QString& FileName, const std::function<void(const QString& Alias)>& Action) {
    TTableLease lease(FileName);
    Action(lease.Alias());
    // Called explicitly so that a failed Close Table reaches the caller, which the destructor
    // would swallow.
    lease.Release();
}

void TTableLease::Release() {
    if (FReleased)
        return;
    // Set before the statement runs: if closing fails, the destructor must not send it a second
    // time.
    FReleased = true;
    // Tables that were open before the lease stay open, since they belong to the user.
    if (!FWasOpen && !FAlias.isEmpty())
        MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(FAlias));
}

// ---------------------------------------------------------------------------------------------
// Destinations and log

void TDestinations::Check(const QString& Path) const {
    // Refuses a path already written in this run, for example when two source folders both hold
    // roads.tab and the results go to one folder. The key is normalized and lowercased, so
    // Out/A.tab and out/a.TAB collide. The check does not record the path; Add() has to follow.
    if (FPaths.contains(BatchPaths::Normalize(Path).toLower()))
        throw EBatchRefusal(
            QStringLiteral("Файл %1 уже записан при этом запуске из таблицы с тем же именем. Файл не перезаписан.")
                .arg(QDir::toNativeSeparators(Path)));
}

void TDestinations::Add(const QString& Path) {
    // Must build the key exactly as Check() does, or repeats would go unnoticed.
    FPaths.insert(BatchPaths::Normalize(Path).toLower());
}

void TBatchLog::AddLogLine(const QString& Text) {
    FLines.push_back(Text);
    // The wizard's handler redraws the log and processes events, so a line added during a run is
    // also a point where a click can be handled.
    if (OnChanged)
        OnChanged();
}

void TBatchLog::AppendToLastLogLine(const QString& Text) {
    // An empty log gets a blank line first, because last() needs an element to refer to.
    if (FLines.isEmpty())
        FLines.push_back(QString());
    FLines.last() += Text;
    if (OnChanged)
        OnChanged();
}

QString TBatchLog::Stamp() const {
    return Now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// ---------------------------------------------------------------------------------------------
// The window

TBatchWizard::TBatchWizard(TBatchConfig Config, QWidget* Parent)
    : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint), FConfig(std::move(Config)) {
    // The form name also serves as the section name in the settings file, so changing it loses the
    // saved inputs.
    setObjectName(FConfig.FormName);
    setWindowTitle(FConfig.Texts.Caption);
    setSizeGripEnabled(true);

    auto* main = new QVBoxLayout(this);
    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    main->addWidget(Notebook1, 1);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* buttons = new QHBoxLayout(panel);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    ButtonPrev = new QPushButton(QStringLiteral("< &Назад"), panel);
    ButtonPrev->setObjectName(QStringLiteral("ButtonPrev"));
    ButtonNext = new QPushButton(QStringLiteral("&Вперед >"), panel);
    ButtonNext->setObjectName(QStringLiteral("ButtonNext"));
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), panel);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    for (QPushButton* b : {ButtonPrev, ButtonNext, ButtonCancel}) {
        // In a dialog an auto-default button is pressed by Enter; switching this off keeps Enter
        // in an edit field from starting a step or cancelling.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    main->addWidget(panel);

    // First page: the sources, then the member's controls.
    PageFirst = new QWidget(Notebook1);
    PageFirst->setObjectName(QStringLiteral("First"));
    auto* first = new QHBoxLayout(PageFirst);
    auto* image1 = new QLabel(PageFirst);
    image1->setObjectName(QStringLiteral("Image1"));
    image1->setFixedWidth(96);
    image1->setFrameShape(QFrame::Panel);
    image1->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a6ea5, "
                                         "stop:1 #a9c6e8);"));
    first->addWidget(image1);
    auto* sources = new QVBoxLayout;
    first->addLayout(sources, 1);
    auto* grid = new QGridLayout;
    sources->addLayout(grid);
    RadioButton1 = new QRadioButton(QStringLiteral("Каталог"), PageFirst);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    // Gives Mode() a valid answer of 1 before any settings are read, and stays in force if the
    // stored mode cannot be applied.
    RadioButton1->setChecked(true);
    grid->addWidget(RadioButton1, 0, 0, 1, 3);
    DirectoryEdit = new QLineEdit(PageFirst);
    DirectoryEdit->setObjectName(QStringLiteral("DirectoryEdit"));
    DirectoryButton = new QPushButton(QStringLiteral("..."), PageFirst);
    DirectoryButton->setObjectName(QStringLiteral("DirectoryEditButton"));
    DirectoryButton->setToolTip(QStringLiteral("Выбрать каталог"));
    DirectoryButton->setAutoDefault(false);
    grid->addWidget(DirectoryEdit, 1, 0, 1, 2);
    grid->addWidget(DirectoryButton, 1, 2);
    CheckBoxSubDirs = new QCheckBox(QStringLiteral("Включая подкаталоги"), PageFirst);
    CheckBoxSubDirs->setObjectName(QStringLiteral("CheckBoxSubDirs"));
    CheckBoxFileMask = new QCheckBox(QStringLiteral("Маска файлов"), PageFirst);
    CheckBoxFileMask->setObjectName(QStringLiteral("CheckBoxFileMask"));
    EditFileMask = new QLineEdit(QStringLiteral("*"), PageFirst);
    EditFileMask->setObjectName(QStringLiteral("EditFileMask"));
    grid->addWidget(CheckBoxSubDirs, 2, 0);
    grid->addWidget(CheckBoxFileMask, 2, 1);
    grid->addWidget(EditFileMask, 2, 2);
    RadioButton2 = new QRadioButton(QStringLiteral("Файлы"), PageFirst);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    Label3 = new QLabel(QStringLiteral("<a href=\"#\"><b>Выбрать...</b></a>"), PageFirst);
    Label3->setObjectName(QStringLiteral("Label3"));
    grid->addWidget(RadioButton2, 3, 0);
    grid->addWidget(Label3, 3, 2, Qt::AlignRight);
    MemoFiles = new QPlainTextEdit(PageFirst);
    MemoFiles->setObjectName(QStringLiteral("MemoFiles"));
    MemoFiles->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoFiles->setMaximumHeight(70);
    grid->addWidget(MemoFiles, 4, 0, 1, 3);
    // The third radio button and the list of open tables are created together or not at all. Code
    // elsewhere tests either pointer before using it, and RadioButton1Click() relies on the list
    // implying the button.
    if (FConfig.OpenList != TOpenListKind::None) {
        RadioButton3 = new QRadioButton(QStringLiteral("Открытые"), PageFirst);
        RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
        grid->addWidget(RadioButton3, 5, 0, 1, 3);
        CheckListBox = new QListWidget(PageFirst);
        CheckListBox->setObjectName(QStringLiteral("CheckListBox"));
        CheckListBox->setMaximumHeight(80);
        CheckListBox->setContextMenuPolicy(Qt::CustomContextMenu);
        grid->addWidget(CheckListBox, 6, 0, 1, 3);
        auto* popup = new QMenu(this);
        popup->setObjectName(QStringLiteral("PopupMenu1"));
        QAction* n1 = popup->addAction(QStringLiteral("Отметить все"));
        n1->setObjectName(QStringLiteral("N1"));
        QAction* n2 = popup->addAction(QStringLiteral("Снять все отметки"));
        n2->setObjectName(QStringLiteral("N2"));
        connect(n1, &QAction::triggered, this, [this] { N1Click(); });
        connect(n2, &QAction::triggered, this, [this] { N2Click(); });
        // The position reported by the list is relative to its viewport, so the viewport does the
        // conversion to screen coordinates.
        connect(CheckListBox, &QWidget::customContextMenuRequested, this,
                [this, popup](const QPoint& P) { popup->popup(CheckListBox->viewport()->mapToGlobal(P)); });
        connect(RadioButton3, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    }
    // Empty box for the rows of derived wizards. AddBrowseRow() fills it, so it has to exist by
    // the time their constructors run.
    FOwnBox = new QVBoxLayout;
    sources->addLayout(FOwnBox);
    sources->addStretch(1);
    Notebook1->addWidget(PageFirst);

    // Last page: state, gauge, log.
    PageLast = new QWidget(Notebook1);
    PageLast->setObjectName(QStringLiteral("Last"));
    auto* last = new QHBoxLayout(PageLast);
    auto* image2 = new QLabel(PageLast);
    image2->setObjectName(QStringLiteral("Image2"));
    image2->setFixedWidth(96);
    image2->setFrameShape(QFrame::Panel);
    image2->setStyleSheet(image1->styleSheet());
    last->addWidget(image2);
    auto* log = new QVBoxLayout;
    last->addLayout(log, 1);
    Label1 = new QLabel(PageLast);
    Label1->setObjectName(QStringLiteral("Label1"));
    Gauge = new QProgressBar(PageLast);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 0);
    // A progress bar with both limits at 0 shows a busy animation; a maximum of 1 with value 0
    // shows an empty bar until CheckSources() sets the real count.
    Gauge->setMaximum(1);
    Gauge->setValue(0);
    MemoStatus = new QPlainTextEdit(PageLast);
    MemoStatus->setObjectName(QStringLiteral("MemoStatus"));
    MemoStatus->setReadOnly(true);
    MemoStatus->setLineWrapMode(QPlainTextEdit::NoWrap);
    log->addWidget(Label1);
    log->addWidget(Gauge);
    log->addWidget(MemoStatus, 1);
    Notebook1->addWidget(PageLast);
    // Titles run parallel to the pages of Notebook1, and AddMiddlePage() inserts into both at the
    // same place.
    FPageTitles = {FConfig.Texts.FirstTitle, FConfig.Texts.RunTitle};

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Ten times a second Timer1Timer() looks at the inputs and enables Next, so derived wizards
    // need no change signals for their own fields.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

    // The signal is clicked, which fires for the user and not for setChecked(). After the settings
    // are loaded RadioButton1Click() must therefore be called by hand, as FinishCreate() does.
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(CheckBoxFileMask, &QCheckBox::clicked, this, [this] { RadioButton1Click(); });
    connect(Label3, &QLabel::linkActivated, this, [this] { ButtonOpenDlgClick(); });
    connect(DirectoryButton, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, FConfig.Texts.FolderDialogText,
                                                              DirectoryEdit->text());
        if (!dir.isEmpty())
            DirectoryEdit->setText(dir);
    });
    connect(ButtonPrev, &QPushButton::clicked, this, [this] { ButtonPrevClick(); });
    connect(ButtonNext, &QPushButton::clicked, this, [this] { ButtonNextClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });

    // Runs at every change of the log: shows the whole text, scrolls to its end and lets pending
    // events through. That is how Cancel works during a run, and also why handlers may be entered
    // while RunBatch() is still on the stack and have to test FRunning.
    FLog.OnChanged = [this] {
        MemoStatus->setPlainText(FLog.Lines().join(QLatin1Char('\n')));
        MemoStatus->verticalScrollBar()->setValue(MemoStatus->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
    };
    resize(504, FConfig.ClientHeight);
}

TBatchWizard::~TBatchWizard() = default;

// Inserts a page just before the log page, which has to remain last because LastPage() identifies
// it by position. With two pages the new one gets index 1, and later ones follow it in the order
// of the calls.
void TBatchWizard::AddMiddlePage(QWidget* Page, const QString& Title) {
    Notebook1->insertWidget(Notebook1->count() - 1, Page);
    FPageTitles.insert(FPageTitles.size() - 1, Title);
}

// To be called once the derived constructor has built its controls. LoadSettings() calls
// LoadOwnSettings(), which would not reach the derived class from the base constructor, and the
// derived edits would not exist there yet.
void TBatchWizard::FinishCreate() {
    LoadSettings();
    RadioButton1Click();
    UpdateStepCaption();
}

int TBatchWizard::LastPage() const {
    return Notebook1->count() - 1;
}

// Source chosen on the first page: 1 folder, 2 list of files, 3 open tables, 0 none. The numbers
// are saved in the settings and used in the switches below, so they must keep their meaning.
int TBatchWizard::Mode() const {
    if (RadioButton3 && RadioButton3->isChecked())
        return 3;
    if (RadioButton2->isChecked())
        return 2;
    if (RadioButton1->isChecked())
        return 1;
    return 0;
}

// ---- Settings

void TBatchWizard::LoadSettings() {
    TIniFile ini(SettingsFilePath());
    const QString s = FConfig.FormName;
    PlaceWindow(this, ini.ReadInteger(s, QStringLiteral("Left"), 81), ini.ReadInteger(s, QStringLiteral("Top"), 105));
    FitFormToWorkArea(this, 81, 105);
    // A stored 3 is ignored by a wizard without the list of open tables, and so is an unknown
    // number; the choice made in the constructor then stands.
    switch (ini.ReadInteger(s, QStringLiteral("Mode"), 1)) {
    case 1:
        RadioButton1->setChecked(true);
        break;
    case 2:
        RadioButton2->setChecked(true);
        break;
    case 3:
        if (RadioButton3)
            RadioButton3->setChecked(true);
        break;
    default:
        break;
    }
    DirectoryEdit->setText(ini.ReadString(s, QStringLiteral("DirectoryEdit.Text"), QString()));
    CheckBoxSubDirs->setChecked(ini.ReadBool(s, QStringLiteral("CheckBoxSubDirs.Checked"), false));
    CheckBoxFileMask->setChecked(ini.ReadBool(s, QStringLiteral("CheckBoxFileMask.Checked"), false));
    EditFileMask->setText(ini.ReadString(s, QStringLiteral("EditFileMask.Text"), QString()));
    // The list is kept as one line in the settings, with ";" between the files; SaveSettings()
    // does the reverse.
    MemoFiles->setPlainText(
        ini.ReadString(s, QStringLiteral("MemoFiles.Lines.Text"), QString()).replace(QLatin1Char(';'), QLatin1Char('\n')));
    LoadOwnSettings(ini, s);
}

void TBatchWizard::SaveSettings() {
    TIniFile ini(SettingsFilePath());
    const QString s = FConfig.FormName;
    ini.BeginUpdate();
    ini.WriteInteger(s, QStringLiteral("Left"), FramePosition(this).x());
    ini.WriteInteger(s, QStringLiteral("Top"), FramePosition(this).y());
    ini.WriteInteger(s, QStringLiteral("Mode"), Mode());
    ini.WriteString(s, QStringLiteral("DirectoryEdit.Text"), DirectoryEdit->text());
    ini.WriteBool(s, QStringLiteral("CheckBoxSubDirs.Checked"), CheckBoxSubDirs->isChecked());
    ini.WriteBool(s, QStringLiteral("CheckBoxFileMask.Checked"), CheckBoxFileMask->isChecked());
    ini.WriteString(s, QStringLiteral("EditFileMask.Text"), EditFileMask->text());
    ini.WriteString(s, QStringLiteral("MemoFiles.Lines.Text"),
                    MemoFiles->toPlainText().split(QLatin1Char('\n')).join(QLatin1Char(';')));
    SaveOwnSettings(ini, s);
    ini.EndUpdate();
}

// ---- Showing and closing

void TBatchWizard::ShowForOperation(int ATag) {
    // Called with the tag of the operation being started: the wizard shows itself for its own tag
    // and gives way to another one.
    if (ATag == FConfig.Tag) {
        // The value -1 means no hiding is pending. Returning to this operation during a run
        // withdraws the earlier request to hide, but not the cancellation that came with it.
        FHideAfterRunTag = -1;
        if (!isVisible())
            show();
        return;
    }
    if (!isVisible())
        return;
    if (FRunning) {
        // Hidden, the run could no longer be cancelled: it stops after the current item.
        FCancelled = true;
        FHideAfterRunTag = ATag;
        return;
    }
    // Hiding raises no close event, so FormClose() does not run on this path and the timer has to
    // be stopped here.
    Timer1->stop();
    hide();
}

void TBatchWizard::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // A show event can also arrive in the middle of a run, for example when the window is
    // restored; resetting to the first page then would take the log away.
    if (!FRunning)
        FormShow();
}

void TBatchWizard::RefreshOpenList() {
    if (!CheckListBox)
        return;
    // The list is rebuilt at each showing, since the user may have opened or closed tables in
    // between. Marks from last time are not kept; the new items start checked.
    CheckListBox->clear();
    QStringList tables;
    try {
        if (FConfig.OpenList == TOpenListKind::UserTablesWithSelection)
            ListUserTablesWithSelection(tables);
        else
            ListUserTables(tables);
    } catch (...) {
        // The failed call may have filled part of the list. An empty list is shown instead of
        // letting the exception escape from the show event.
        tables.clear();
    }
    for (const QString& t : tables) {
        auto* item = new QListWidgetItem(t, CheckListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

void TBatchWizard::FormShow() {
    Timer1->start();
    // The page has to be set before UpdateStepCaption(), which reads the current index for the
    // title and the buttons. That call leaves Next disabled, and the timer enables it once the
    // inputs are filled.
    Notebook1->setCurrentIndex(0);
    RefreshOpenList();
    N1Click();
    RadioButton1Click();
    OnShowOwn();
    UpdateStepCaption();
}

// Reached from closeEvent() when no run is active. The inputs are saved before FinishWizard() is
// told that this tag is done.
void TBatchWizard::FormClose() {
    Timer1->stop();
    SaveSettings();
    FinishWizard(FMain, FConfig.Tag);
}

void TBatchWizard::closeEvent(QCloseEvent* Event) {
    // Closing now would pull the window from under RunBatch(), which is still on the stack. The
    // request is remembered and ButtonNextClick() carries it out after the run.
    if (FRunning) {
        // The run stops after its current item and the wizard closes then.
        FCancelled = true;
        FCloseAfterRun = true;
        Event->ignore();
        return;
    }
    FormClose();
    Event->accept();
}

// Escape arrives here. The standard reject() hides a dialog without a close event, which would
// skip saving and FinishWizard(), so it is sent the same way as the Cancel button.
void TBatchWizard::reject() {
    ButtonCancelClick();
}

// ---- Enabling and captions

void TBatchWizard::RadioButton1Click() {
    const bool folder = RadioButton1->isChecked();
    DirectoryEdit->setEnabled(folder);
    DirectoryButton->setEnabled(folder);
    CheckBoxSubDirs->setEnabled(folder);
    CheckBoxFileMask->setEnabled(folder);
    // The mask field needs both the folder source and its own check box, which is why that box
    // also triggers this method.
    EditFileMask->setEnabled(folder && CheckBoxFileMask->isChecked());
    Label3->setEnabled(RadioButton2->isChecked());
    MemoFiles->setEnabled(RadioButton2->isChecked());
    if (CheckListBox)
        CheckListBox->setEnabled(RadioButton3->isChecked());
}

void TBatchWizard::N1Click() {
    if (CheckListBox)
        for (int i = 0; i < CheckListBox->count(); ++i)
            CheckListBox->item(i)->setCheckState(Qt::Checked);
}

void TBatchWizard::N2Click() {
    if (CheckListBox)
        for (int i = 0; i < CheckListBox->count(); ++i)
            CheckListBox->item(i)->setCheckState(Qt::Unchecked);
}

void TBatchWizard::ButtonOpenDlgClick() {
    if (!RadioButton2->isChecked())
        return;
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("Выбрать файлы"), DirectoryEdit->text(),
                                      QString(FConfig.Texts.OpenDialogFilter).replace(QLatin1Char('|'), QStringLiteral(";;")));
    // Picked files replace the list instead of adding to it; cancelling the dialog leaves it
    // untouched.
    if (!files.isEmpty())
        MemoFiles->setPlainText(files.join(QLatin1Char('\n')));
}

// Pages count from 0 and steps from 1: page 0 of three gives "Шаг 1 из 3 - " and the title. A page
// without a title gives an empty one.
QString TBatchWizard::StepCaption(int Page) const {
    return QStringLiteral("Шаг %1 из %2 - ").arg(Page + 1).arg(Notebook1->count()) + FPageTitles.value(Page);
}

void TBatchWizard::UpdateStepCaption() {
    const int page = Notebook1->currentIndex();
    setWindowTitle(StepCaption(page));
    if (page == 0) {
        ButtonPrev->setEnabled(false);
        // Next starts out disabled on input pages, and the timer enables it within about a tenth
        // of a second if the page is filled. On the log page its state is left to RunBatch().
        ButtonNext->setEnabled(false);
        ButtonNext->setText(QStringLiteral("&Вперед >"));
    } else if (page < LastPage()) {
        ButtonPrev->setEnabled(!FRunning);
        ButtonNext->setEnabled(false);
        ButtonNext->setText(QStringLiteral("&Вперед >"));
    } else {
        ButtonPrev->setEnabled(!FRunning);
        ButtonNext->setText(QStringLiteral("&Завершить"));
    }
}

void TBatchWizard::Timer1Timer() {
    const int page = Notebook1->currentIndex();
    // During a run and on the log page the buttons belong to RunBatch(), and the timer must not
    // switch them on.
    if (FRunning || page == LastPage())
        return;
    if (page > 0) {
        ButtonNext->setEnabled(PageFilled(page));
        return;
    }
    // Open tables need no input here, so that source counts as filled even with nothing checked.
    bool filled = true;
    if (RadioButton1->isChecked())
        filled = !DirectoryEdit->text().isEmpty();
    else if (RadioButton2->isChecked())
        filled = !MemoFiles->toPlainText().isEmpty();
    ButtonNext->setEnabled(filled && OwnInputsFilled());
}

// ---- Navigation

void TBatchWizard::ButtonPrevClick() {
    if (FRunning || Notebook1->currentIndex() == 0)
        return;
    Notebook1->setCurrentIndex(Notebook1->currentIndex() - 1);
    UpdateStepCaption();
}

void TBatchWizard::ButtonCancelClick() {
    // Set before close(): in a run closeEvent() refuses to close, and the flag stops the batch
    // after the current item. Outside a run it does no harm, since RunBatch() clears it at the
    // start.
    FCancelled = true;
    close();
}

// Limits for the text fields, looked up by the objectName of the control. An edit renamed in the
// constructor has to be renamed here too. The table is built at the first call and shared
// afterwards.
const TFieldTable& BatchWizardFields() {
    // Paths and masks go into the GIS's statements and the file walk as typed: a control
    // character would end or spoil the statement. Any script a file name may hold is taken.
    static const TFieldTable Table{
        QStringLiteral("BatchWizard"),
        {TFieldDecl{QStringLiteral("DirectoryEdit"), QStringLiteral("TFolderScan.Folder"), QStringLiteral("Каталог"),
                    TextSpec(4096, {}), {}},
         TFieldDecl{QStringLiteral("EditFileMask"), QStringLiteral("TFolderScan.Pattern"),
                    QStringLiteral("Маска файлов"), TextSpec(255, {}), {}},
         TFieldDecl{QStringLiteral("DirectoryEditDest"), QStringLiteral("DestinationFolder"),
                    QStringLiteral("Каталог для сохранения"), TextSpec(4096, {}), {}},
         // Each line a file's path, read as the folder is.
         TFieldDecl{QStringLiteral("MemoFiles"), QStringLiteral("TBatchItem.Path"), QStringLiteral("Файлы"),
                    TextSpec(4096, {}), {}}}};
    return Table;
}

void ReadBatchFileList(QWidget* Window, const QPlainTextEdit* Memo) {
    const TFieldDecl& f = BatchWizardFields().Field(Memo->objectName());
    const QStringList lines = Memo->toPlainText().split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        // An empty line is an item the run refuses by its number, as before.
        if (line.isEmpty())
            continue;
        const QString where = QStringLiteral("«%1», строка %2").arg(f.Caption).arg(i + 1);
        QString why;
        try {
            ReadField(f, line);
            // The list is kept in the settings joined by ";": a name holding one would come back as two.
            if (line.contains(QLatin1Char(';')))
                why = QStringLiteral(": в имени есть знак «;», которым разделяется список файлов в настройках.");
            // The file system holds 255 bytes a name.
            for (const QString& part : line.split(QLatin1Char('/')))
                if (why.isEmpty() && QFile::encodeName(part).size() > 255)
                    why = QStringLiteral(": имя «%1» длиннее 255 байт, которые вмещает файловая система.").arg(part);
        } catch (const EValueRefused& E) {
            // The reader's words begin with the field's caption; the line follows it.
            why = E.Message().mid(QStringLiteral("«%1»").arg(f.Caption).size());
        }
        // The first bad line ends the check: the user is told at once, and the exception keeps
        // ButtonNextClick() from going on to the next page or the run.
        if (!why.isEmpty()) {
            UiServices().MessageBox(Window, where + why, Window->windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
            throw EBatchRefusal(where + why);
        }
    }
}

void ReadBatchField(QWidget* Window, const QLineEdit* Edit) {
    try {
        // ReadField() is called for its refusal alone; the text itself is read again from the
        // control when the items are collected.
        ReadField(BatchWizardFields().Field(Edit->objectName()), Edit->text());
    } catch (const EValueRefused& E) {
        // Said, unlike the frame's own refusals: the field is filled, and Next would seem dead.
        UiServices().MessageBox(Window, E.Message(), Window->windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        throw EBatchRefusal(E.Message());
    }
}

namespace {
// The source checks of the first page, without counting.
void CheckSourceInputs(TBatchWizard& W) {
    // Empty inputs are refused first with the wizard's own texts and no message box; the content
    // is checked after that.
    if (W.Mode() == 1 && W.DirectoryEdit->text().isEmpty())
        throw EBatchRefusal(W.Texts().FolderRefusal);
    if (W.Mode() == 2 && W.MemoFiles->toPlainText().isEmpty())
        throw EBatchRefusal(W.Texts().ListRefusal);
    if (W.Mode() == 1) {
        ReadBatchField(&W, W.DirectoryEdit);
        // A mask that is switched off is not used by CollectItems(), so whatever its field holds
        // does not matter.
        if (W.CheckBoxFileMask->isChecked())
            ReadBatchField(&W, W.EditFileMask);
    }
    if (W.Mode() == 2)
        ReadBatchFileList(&W, W.MemoFiles);
}
} // namespace

// Takes one step forward, or runs the batch from the last input page. With one middle page
// LastPage() is 2: page 0 leads to page 1, and page 1 runs. Without middle pages LastPage() is 1
// and page 0 runs directly.
void TBatchWizard::ButtonNextClick() {
    if (FRunning)
        return;
    const int page = Notebook1->currentIndex();
    // On the log page the same button reads "Завершить" and closes the wizard.
    if (page == LastPage()) {
        close();
        return;
    }
    try {
        if (page < LastPage() - 1) {
            if (page == 0) {
                CheckSourceInputs(*this);
                CheckOwnInputs();
            } else {
                CheckPage(page);
            }
            Notebook1->setCurrentIndex(page + 1);
            UpdateStepCaption();
            return;
        }
        // Page 0 has no CheckPage() of its own; CheckSources() covers it. It also repeats the
        // first page's checks when the run starts from a later page.
        if (page > 0)
            CheckPage(page);
        CheckSources();
    } catch (const EBatchRefusal& e) {
        Refused(e.Message());
        return;
    }
    // The log page is brought up before the run, so the lines and the gauge are visible while it
    // works.
    Notebook1->setCurrentIndex(LastPage());
    RunBatch();
    UpdateStepCaption();
    // Requests made during the run are carried out here, when FRunning is false again and
    // closeEvent() will accept. Closing takes precedence over hiding.
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        close();
    } else if (FHideAfterRunTag >= 0) {
        FHideAfterRunTag = -1;
        Timer1->stop();
        hide();
    }
}

// Builds the batch from the chosen source without changing the wizard. Folder paths get their
// closing slash here, because destinations are later joined to file names as plain text.
QList<TBatchItem> TBatchWizard::CollectItems() const {
    QList<TBatchItem> items;
    const QString dest = BatchPaths::WithSlash(DestinationFolder());
    const QStringList excludedFiles = ExcludedFiles();
    switch (Mode()) {
    case 1: {
        TFolderScan scan;
        scan.Folder = DirectoryEdit->text();
        scan.SubDirs = CheckBoxSubDirs->isChecked();
        // The user types the mask without an extension: "r*" with the extension "tab" becomes
        // "r*.tab".
        scan.Pattern = CheckBoxFileMask->isChecked() ? EditFileMask->text() + QLatin1Char('.') + FConfig.Texts.Extension
                                                     : QStringLiteral("*.") + FConfig.Texts.Extension;
        scan.DestFolder = dest;
        if (!dest.isEmpty())
            scan.Excluded << dest;
        scan.ExcludedFiles = excludedFiles;
        return CollectFolderItems(scan);
    }
    case 2:
        // A file the user names is never dropped in silence: the wizard refuses it by name.
        for (const QString& line : MemoFiles->toPlainText().split(QLatin1Char('\n'))) {
            TBatchItem item;
            item.Path = line;
            item.LogName = line;
            item.DestDir = dest;
            items.push_back(item);
        }
        return items;
    case 3:
        for (int i = 0; CheckListBox && i < CheckListBox->count(); ++i) {
            if (CheckListBox->item(i)->checkState() != Qt::Checked)
                continue;
            TBatchItem item;
            item.Table = CheckListBox->item(i)->text();
            item.LogName = item.Table;
            item.DestDir = dest;
            // The entry for the current selection is shown under a display text; the table name is
            // replaced by Selection, which MapInfo understands, and the log gets its own wording.
            if (item.Table == SelectionItemText) {
                item.Table = QStringLiteral("Selection");
                item.LogName = QStringLiteral("селектированных объектов");
            }
            items.push_back(item);
        }
        return items;
    default:
        return items;
    }
}

void TBatchWizard::CheckSources() {
    CheckSourceInputs(*this);
    // Collected before the question below, which depends on the count, and kept in FItems for
    // RunBatch(), so the folder is walked once for each start.
    FItems = CollectItems();
    Gauge->setMinimum(0);
    Gauge->setValue(0);
    Gauge->setMaximum(std::max<int>(FItems.size(), 0));
    // A batch of 199 items starts without a question, one of 200 asks first. Any answer but Yes is
    // thrown as a refusal, and the wizard stays on its page.
    if (FConfig.AskManyItems && FItems.size() > 199) {
        const TMsgResult answer = UiServices().MessageBox(
            this,
            QStringLiteral("ВНИМАНИЕ! При открытии более 200 таблиц ГИС MapInfo начинает нестабильно работать. "
                           "Возможен сбой приложения, вплоть до его закрытия.\rВы хотите продолжить?"),
            windowTitle(), TMsgIcon::Warning, TMsgButtons::YesNo);
        if (answer != TMsgResult::Yes)
            throw EBatchRefusal(QStringLiteral("Отбой"));
    }
    CheckOwnInputs();
    // Cleared last, after everything that can refuse, so a refused start leaves the previous log
    // in place.
    Label1->setText(FConfig.Texts.WaitText);
    FLog.Clear();
    MemoStatus->clear();
}

// ---- The run

void TBatchWizard::RunBatch() {
    // Set before anything is logged, because logging processes events and the handlers rely on
    // this flag.
    FRunning = true;
    ButtonPrev->setEnabled(false);
    ButtonNext->setEnabled(false);
    // Clears a cancellation left over from outside a run or from the run before.
    FCancelled = false;
    FCounters = TBatchCounters();
    FCounters.Total = int(FItems.size());
    // Repeated destinations are tracked within one run, so a second run may write the same files
    // again.
    FDestinations.Clear();
    // Saved before the work, so the inputs are kept even if the run does not come to its end.
    SaveSettings();
    QString failure;
    try {
        MapInfoApp->Do(QStringLiteral("Set ProgressBars Off"));
        MapInfoApp->Do(QStringLiteral("Set Event Processing Off"));
        // An exception from BeforeWork() skips the items and AfterWork() and lands in the catch
        // below. Errors of single items do not get this far, as RunPass() catches them.
        BeforeWork();
        RunWorker(FItems);
        AfterWork();
    } catch (...) {
        failure = FailureText(std::current_exception());
    }
    // The GIS gets its events and progress bars back however the run ended.
    for (const char* statement : {"Set Event Processing On", "Set ProgressBars On"}) {
        // Each statement has its own try, so a failure of the first does not keep the second from
        // being sent. The earliest failure is the one reported, since later ones may merely follow
        // from it.
        try {
            MapInfoApp->Do(QString::fromLatin1(statement));
        } catch (...) {
            if (failure.isEmpty())
                failure = FailureText(std::current_exception());
        }
    }
    FRunning = false;
    ButtonNext->setEnabled(true);
    ButtonPrev->setEnabled(true);
    if (!failure.isEmpty()) {
        FLog.AddLogLine(QStringLiteral("ОШИБКА: ") + failure);
        UiServices().MessageBox(this, failure, windowTitle(), TMsgIcon::Error, TMsgButtons::Ok);
    }
}

QString TBatchWizard::Phrase() const {
    switch (Mode()) {
    case 1:
        return FConfig.Texts.FolderPhrase;
    case 2:
        return FConfig.Texts.FilesPhrase;
    default:
        return FConfig.Texts.OpenPhrase;
    }
}

void TBatchWizard::StartLine() {
    FLog.AddLogLine(FLog.Stamp() + QStringLiteral(" Начат процесс ") + Phrase() +
                    QStringLiteral(" (%1)...").arg(FCounters.Total));
}

void TBatchWizard::Summary() {
    Label1->setText(FConfig.Texts.EndText);
    FLog.AddLogLine(FLog.Stamp() + QStringLiteral(" Завершен процесс ") + Phrase() + QStringLiteral("..."));
    // The total is the size of the batch, not the number handled: a folder of 10 cancelled after 4
    // items shows 10 in total, with successes and errors adding up to 4.
    FLog.AddLogLine((Mode() == 3 ? FConfig.Texts.TotalTables : FConfig.Texts.TotalFiles) +
                    QString::number(FCounters.Total));
    FLog.AddLogLine(FConfig.Texts.SuccessCaption + QString::number(FCounters.Successes));
    FLog.AddLogLine(FConfig.Texts.ErrorCaption + QString::number(FCounters.Errors));
}

// Applies Action to the items in order and returns false if the run was cancelled. One failed item
// is counted and logged, and the pass goes on with the next.
bool TBatchWizard::RunPass(const QList<TBatchItem>& Items, const std::function<void(const TBatchItem&)>& Action) {
    const int n = int(Items.size());
    int i = 0;
    for (const TBatchItem& item : Items) {
        ++i;
        FLog.AddLogLine(QStringLiteral("(%1/%2) ").arg(i).arg(n) + FConfig.Texts.Verb +
                        (item.IsFile() ? QStringLiteral(" файл ") : QStringLiteral(" таблица ")) + item.LogName +
                        QStringLiteral("..."));
        try {
            Action(item);
            ++FCounters.Successes;
            // Joined to the last line of the log, which is the item's own line unless Action has
            // logged something in between.
            FLog.AppendToLastLogLine(QStringLiteral(" OK"));
        } catch (...) {
            ++FCounters.Errors;
            FLog.AddLogLine(QStringLiteral("ОШИБКА: ") + FailureText(std::current_exception()));
        }
        Gauge->setValue(Gauge->value() + 1);
        // Tested after the item, so an item once begun is finished and its table released. A
        // cancellation during the last item also returns false, although nothing was left to do.
        if (FCancelled)
            return false;
    }
    return true;
}

void TBatchWizard::RunWorker(const QList<TBatchItem>& Items) {
    StartLine();
    const bool done = RunPass(Items, [this](const TBatchItem& Item) { ProcessItem(Item); });
    // A cancelled folder walk still sums up; a cancelled list does not.
    if (done || Mode() == 1)
        Summary();
}

// Open tables are used under their own names and stay open. Files go through a lease, which opens
// them for the duration of ProcessTable() and closes them unless they were open before.
void TBatchWizard::ProcessItem(const TBatchItem& Item) {
    if (!Item.IsFile()) {
        ProcessTable(Item.Table, Item);
        return;
    }
    TTableLease::Use(Item.Path, [&](const QString& Alias) { ProcessTable(Alias, Item); });
}

QString TBatchWizard::ItemDestination(const TBatchItem& Item, const QString& FileName) const {
    // A folder walk stores a mirrored subfolder in the item: /out/a/ with roads.tab gives
    // /out/a/roads.tab. Without one the wizard's own folder is used.
    const QString dir = Item.DestDir.isEmpty() ? BatchPaths::WithSlash(DestinationFolder()) : Item.DestDir;
    return dir + FileName;
}

QString TBatchWizard::FileOfTable(const QString& Table) {
    const QString file = MapInfoApp->Eval(QStringLiteral("TableInfo(%1,19)").arg(MBString(Table)));
    // An empty answer is refused here, so callers can rely on getting a path.
    if (file.isEmpty())
        throw EBatchRefusal(QStringLiteral("Таблица %1 не связана с файлом.").arg(Table));
    return file;
}

// Describes in words what a replacement would destroy, for the question in ConfirmReplace(): the
// number of records for a table, the size for other files.
QString TBatchWizard::ExistingFileContent(const QString& Path) {
    if (!Path.endsWith(QLatin1String(".tab"), Qt::CaseInsensitive))
        return QStringLiteral("файл размером %1 байт").arg(QFileInfo(Path).size());
    try {
        QString rows;
        TTableLease::Use(Path, [&](const QString& Alias) {
            rows = MapInfoApp->Eval(QStringLiteral("TableInfo(%1,8)").arg(MBName(Alias))).trimmed();
        });
        return QStringLiteral("таблица (записей: %1)").arg(rows);
    } catch (...) {
        // A table that cannot be opened is still a file about to be lost, so the failure becomes
        // part of the description and the question is asked all the same.
        return QStringLiteral("таблица, которая не открывается");
    }
}

// Returns quietly if there is nothing to replace or the user agrees, and throws otherwise. Thrown
// while an item is processed, the refusal is logged by RunPass() as that item's error and the
// batch continues.
void TBatchWizard::ConfirmReplace(const QString& Path, const QString& Result) {
    if (!QFileInfo::exists(Path))
        return;
    const QString text = QStringLiteral("Файл %1 уже существует: %2. Он будет заменен %3, а его прежнее содержимое "
                                        "будет потеряно. Заменить файл?")
                             .arg(QDir::toNativeSeparators(Path), ExistingFileContent(Path), Result);
    if (UiServices().MessageBox(this, text, windowTitle(), TMsgIcon::Warning, TMsgButtons::YesNo) != TMsgResult::Yes)
        throw EBatchRefusal(QStringLiteral("Файл %1 не заменен.").arg(QDir::toNativeSeparators(Path)));
}

// Adds a captioned edit with a "..." button to the first page. The button comes back unconnected
// through Button, so the caller decides what it browses for. EditName must match an entry of
// BatchWizardFields() if the field is to be checked by ReadBatchField().
QLineEdit* TBatchWizard::AddBrowseRow(const QString& Caption, const QString& EditName, const QString& ButtonName,
                                      const QString& Hint, QPushButton*& Button) {
    auto* label2 = new QLabel(Caption, PageFirst);
    label2->setObjectName(QStringLiteral("Label2"));
    FOwnBox->addWidget(label2);
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(PageFirst);
    edit->setObjectName(EditName);
    Button = new QPushButton(QStringLiteral("..."), PageFirst);
    Button->setObjectName(ButtonName);
    Button->setToolTip(Hint);
    Button->setAutoDefault(false);
    row->addWidget(edit, 1);
    row->addWidget(Button);
    FOwnBox->addLayout(row);
    return edit;
}

QLineEdit* TBatchWizard::AddDestinationRow(const QString& Caption, const QString& DialogText, QPushButton*& Button) {
    QLineEdit* edit = AddBrowseRow(Caption, QStringLiteral("DirectoryEditDest"), QStringLiteral("DirectoryEditDestButton"),
                                   QStringLiteral("Выбрать каталог"), Button);
    // The handler outlives this call, so it holds its own copy of DialogText and the pointer to
    // the edit, which lives as long as the page.
    connect(Button, &QPushButton::clicked, this, [this, edit, DialogText] {
        const QString dir = QFileDialog::getExistingDirectory(this, DialogText, edit->text());
        if (!dir.isEmpty())
            edit->setText(dir);
    });
    return edit;
}

void TBatchWizard::OpenResultsInMap(const QStringList& Files) {
    if (Files.isEmpty())
        return;
    QStringList names;
    for (const QString& path : Files) {
        bool wasOpen = false;
        // Opened without a lease on purpose: the map needs its tables to stay open after this
        // method returns, so WasOpen is not used.
        names << MBName(TTableLease::Open(path, wasOpen));
    }
    // One statement with all names puts the tables into a single map window as its layers.
    MapInfoApp->Do(QStringLiteral("Map From ") + names.join(QLatin1Char(',')));
}

// ---------------------------------------------------------------------------------------------
// Members with a destination folder

TFolderOutputWizard::TFolderOutputWizard(TBatchConfig Config, const QString& Caption, const QString& DialogText,
                                         QString Refusal, QWidget* Parent)
    : TBatchWizard(std::move(Config), Parent), FRefusal(std::move(Refusal)) {
    // The edit is created here, after the base constructor, and the settings methods below use it
    // without a test. FinishCreate() therefore has to come after this point.
    DirectoryEditDest = AddDestinationRow(Caption, DialogText, DirectoryDestButton);
}

bool TFolderOutputWizard::OwnInputsFilled() const {
    // Polled by the timer to enable Next, so it tests for text and nothing more; CheckOwnInputs()
    // does the full check when the button is pressed.
    return !DirectoryEditDest->text().isEmpty();
}

void TFolderOutputWizard::CheckOwnInputs() {
    if (DirectoryEditDest->text().isEmpty())
        throw EBatchRefusal(FRefusal);
    // Reports unusable text in a message box and throws, after the plain test for an empty field.
    ReadBatchField(this, DirectoryEditDest);
}

void TFolderOutputWizard::LoadOwnSettings(TIniFile& Ini, const QString& Section) {
    DirectoryEditDest->setText(Ini.ReadString(Section, QStringLiteral("DirectoryEditDest.Text"), QString()));
}

void TFolderOutputWizard::SaveOwnSettings(TIniFile& Ini, const QString& Section) {
    Ini.WriteString(Section, QStringLiteral("DirectoryEditDest.Text"), DirectoryEditDest->text());
}

// Returned as typed. CollectItems() adds the closing slash and also keeps this folder out of the
// subfolders it walks.
QString TFolderOutputWizard::DestinationFolder() const {
    return DirectoryEditDest->text();
}

void TFolderOutputWizard::MakeDestinationFolder() const {
    // Missing parent folders are created as well, and an existing folder counts as success. Thrown
    // before the items start, the refusal ends the whole run and not just one item.
    if (!QDir().mkpath(DirectoryEditDest->text()))
        throw EBatchRefusal(QStringLiteral("Не удается создать каталог %1").arg(DirectoryEditDest->text()));
}
