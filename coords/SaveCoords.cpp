/*
 * Builds the export dialog and runs a catalogue from it. The constructor lays out the controls,
 * fills the replaceable function members and connects the buttons. Source() gathers the selection,
 * header template and settings, OKBtnClick builds a job from them and hands it to the file, Excel
 * or Word writer. FBuffers outlives a single showing, so selections collected with ButtonInBuffer
 * accumulate until they are cleared or an OK run succeeds. Exceptions from the buffer buttons and
 * OK go to the application's report.
 */
#include "SaveCoords.h"

#include "CatalogueOffice.h"
#include "CatalogueText.h"

#include "core/Errors.h"
#include "core/ProgramText.h"
#include "frame/DataMod.h"
#include "frame/ExceptionReport.h"
#include "gislink/miFunctions.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/WorkWindow.h"
#include "widgets/HelpAccess.h"
#include "widgets/UiServices.h"

#include <QPointer>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextBlock>
#include <QTextEdit>


namespace {

QLabel* Title(QWidget* Parent, const char* Name, const QString& Text, int Top, QFrame*& Bevel,
              const char* BevelName) {
    auto* l = new QLabel(Text, Parent);
    l->setObjectName(QLatin1String(Name));
    l->adjustSize();
    l->move(8, Top);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->adjustSize();
    Bevel = new QFrame(Parent);
    Bevel->setObjectName(QLatin1String(BevelName));
    Bevel->setFrameShape(QFrame::HLine);
    Bevel->setFrameShadow(QFrame::Sunken);
    const int left = 8 + l->width() + 6;
    Bevel->setGeometry(left, Top + l->height() / 2 - 1, 305 - left, 2);
    return l;
}

template <class T> T* Control(QWidget* Parent, const char* Name, const QString& Text, QRect Geometry) {
    auto* c = new T(Text, Parent);
    c->setObjectName(QLatin1String(Name));
    c->setGeometry(Geometry);
    return c;
}

} // namespace

TSaveCoords::TSaveCoords(ICoordsForm* Coords, QWidget* Parent, TDataModule* DataModule) : QDialog(Parent) {
    setObjectName(QStringLiteral("SaveCoords"));
    setWindowTitle(SaveCoordsText::Caption);
    setFixedSize(313, 442);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setProperty("helpKeyword", SaveCoordsText::HelpKeyword);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);

    lbList = Title(this, "lbList", QStringLiteral("Заголовок"), 6, Bevel1, "Bevel1");
    Editor = new QTextEdit(this);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setGeometry(8, 26, 297, 89);
    // The template is read back as plain text, so pasted formatting would be lost anyway.
    Editor->setAcceptRichText(false);
    SetTemplate(SaveCoordsText::DefaultTemplate.split(QLatin1Char('\n')));

    Label1 = Title(this, "Label1", QStringLiteral("Формировать"), 124, Bevel2, "Bevel2");
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 142, 297, 92);
    rbOneCatalog = Control<QRadioButton>(Panel1, "rbOneCatalog",
                                         QStringLiteral("Один каталог координат для всех объектов"),
                                         QRect(0, 0, 297, 20));
    // Set before the toggled signal is connected: rbOneCatalogClick calls CatalogueKind, which is
    // still empty at this point.
    rbOneCatalog->setChecked(true);
    ButtonInBuffer = Control<QPushButton>(Panel1, "ButtonInBuffer", QStringLiteral("Поместить в буфер"),
                                          QRect(16, 24, 130, 25));
    ButtonClearBuffer = Control<QPushButton>(Panel1, "ButtonClearBuffer", QStringLiteral("Очистисть буфер"),
                                             QRect(154, 24, 130, 25));
    rbForEvery = Control<QRadioButton>(Panel1, "rbForEvery",
                                       QStringLiteral("Для каждого объекта свой каталог координат"),
                                       QRect(0, 60, 297, 20));
    CheckBoxIgnoreDup = Control<QCheckBox>(this, "CheckBoxIgnoreDup", QStringLiteral("Исключать одинаковые точки"),
                                           QRect(8, 238, 297, 20));
    CheckBoxIgnoreDup->setChecked(true);

    Label2 = Title(this, "Label2", QStringLiteral("Выбор вида экспорта"), 268, Bevel3, "Bevel3");
    rbFile = Control<QRadioButton>(this, "rbFile", QStringLiteral("Сохранить в файл: "), QRect(8, 288, 297, 20));
    rbFile->setChecked(true);
    edFileName = new QLineEdit(this);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setGeometry(24, 310, 281, 22);
    QAction* browse = edFileName->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("edFileNameButton"));
    browse->setToolTip(SaveCoordsText::SaveTitle);
    rbExcel = Control<QRadioButton>(this, "rbExcel", QStringLiteral("Отправить в Microsoft Excel"), QRect(8, 342, 297, 20));
    rbWord = Control<QRadioButton>(this, "rbWord", QStringLiteral("Отправить в Microsoft Word"), QRect(8, 366, 297, 20));

    // Each choice is exclusive whether or not the dialog is shown.
    auto* grouping = new QButtonGroup(this);
    grouping->addButton(rbOneCatalog);
    grouping->addButton(rbForEvery);
    auto* target = new QButtonGroup(this);
    for (QRadioButton* r : {rbFile, rbExcel, rbWord})
        target->addButton(r);

    OKBtn = Control<QPushButton>(this, "OKBtn", QStringLiteral("OK"), QRect(64, 406, 75, 25));
    CancelBtn = Control<QPushButton>(this, "CancelBtn", QStringLiteral("Отмена"), QRect(146, 406, 75, 25));
    HelpBtn = Control<QPushButton>(this, "HelpBtn", QStringLiteral("&Помощь"), QRect(228, 406, 75, 25));
    // Without this, a focused button would take over as the default and Enter would press it
    // instead of OK.
    for (QPushButton* b : {ButtonInBuffer, ButtonClearBuffer, CancelBtn, HelpBtn})
        b->setAutoDefault(false);
    OKBtn->setDefault(true);

    // FMain is looked up at each call, since SetMainWindow runs after construction. The name is
    // empty while there is no main window or it is not serving.
    SelectedTable = [this] { return FMain && FMain->FServing ? FMain->SelectedTable() : QString(); };
    // Coords is kept as a plain pointer, so the coordinates window must still exist whenever the
    // kind is asked for.
    CatalogueKind = [Coords] { return Coords ? Coords->DisplayMode() : -1; };
    RowArea = [](int N) { return SelectionRowArea(N); };
    SelectionArea = [] { return TotalSelectionArea(); };
    ExecDialog = [](QDialog& D) { return D.exec(); };
    // The data module may be destroyed before the dialog; the QPointer then turns null and the
    // keyword is opened in the help file directly. The same happens when the module's Help returns
    // false.
    HelpCommand = [this, Module = QPointer<TDataModule>(DataModule)](int, const QString& Keyword) {
        if (Module && Module->Help(HelpCommandTopic, Keyword))
            return;
        try {
            ShowHelpKeyword(StartupText::HelpFile, Keyword);
        } catch (const ETerravox& E) {
            UiServices().MessageBox(this, E.Message(), StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
        }
    };

    // Failures reach the application's exception report, as every unhandled one does.
    const auto guarded = [](const std::function<void()>& F) {
        // Wraps a handler so that no exception leaves a slot and unwinds through Qt's event loop.
        return [F] {
            try {
                F();
            } catch (...) {
                ReportException(std::current_exception());
            }
        };
    };
    // The signal fires on both switching on and off, so choosing rbForEvery also refreshes the two
    // buffer buttons.
    connect(rbOneCatalog, &QRadioButton::toggled, this, [this] { rbOneCatalogClick(); });
    connect(ButtonInBuffer, &QPushButton::clicked, this, guarded([this] {
                // The button closes the dialog whatever the answer.
                try {
                    ButtonInBufferClick();
                } catch (...) {
                    // The dialog closes first, then the exception goes on to the guarded wrapper
                    // to be reported.
                    accept();
                    throw;
                }
                accept();
            }));
    connect(ButtonClearBuffer, &QPushButton::clicked, this, guarded([this] { ButtonClearBufferClick(); }));
    connect(OKBtn, &QPushButton::clicked, this, guarded([this] {
                bool close = true;
                // A false result keeps the dialog open for a correction; a failure of the run
                // closes it just as success does.
                try {
                    close = OKBtnClick();
                } catch (...) {
                    accept();
                    throw;
                }
                if (close)
                    accept();
            }));
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
    connect(browse, &QAction::triggered, this, [this] { edFileNameButtonClick(); });
}

TSaveCoords::~TSaveCoords() = default;

int TSaveCoords::Execute() {
    return ExecDialog(*this);
}

void TSaveCoords::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormShow();
}

// Runs at each showing, because the buffers and the coordinates window's mode may have changed
// since the last one.
void TSaveCoords::FormShow() {
    Editor->setFocus();
    rbOneCatalogClick();
}

void TSaveCoords::rbOneCatalogClick() {
    const bool one = rbOneCatalog->isChecked();
    ButtonInBuffer->setEnabled(one);
    // Lines are looked up in their own buffer and any other kind in the points buffer, so the
    // clear button follows the content for the current mode.
    ButtonClearBuffer->setEnabled(one && !FBuffers.Empty(CatalogueKind() == ckLines ? ckLines : ckPoints));
}

void TSaveCoords::ButtonInBufferClick() {
    if (UiServices().MessageBox(this, SaveCoordsText::AskBuffer, StartupText::AppTitle, TMsgIcon::Question,
                                TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    CollectBufferNodes(true);
    // The buffer may have just received its first nodes, which makes the clear button available.
    rbOneCatalogClick();
}

void TSaveCoords::ButtonClearBufferClick() {
    if (UiServices().MessageBox(this, SaveCoordsText::AskClear, StartupText::AppTitle, TMsgIcon::Question,
                                TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    FBuffers.Clear();
    rbOneCatalogClick();
}

// The leading :: reaches the free function of this name, which the member would otherwise hide.
// All its inputs come from one Source() snapshot.
void TSaveCoords::CollectBufferNodes(bool Rename) {
    const TCatalogueSource s = Source();
    ::CollectBufferNodes(FBuffers, s.Objects, CatalogueKind(), Rename, s.IgnoreDup, s.Settings);
}

bool TSaveCoords::OKBtnClick() {
    // Done before Source() reads the template, so the catalogue header has no empty lines. The
    // editor keeps the shortened text even if the dialog stays open.
    RemoveEmptyTemplateLines();
    const QString fileName = edFileName->text();
    if (rbFile->isChecked() && fileName.isEmpty()) {
        UiServices().MessageBox(this, SaveCoordsText::NoFileName, StartupText::AppTitle, TMsgIcon::Error,
                                TMsgButtons::Ok);
        return false;
    }
    // Read once, so the range check and the job use the same kind. A kind outside the range skips
    // the writers.
    const int kind = CatalogueKind();
    if (kind >= ckPoints && kind <= ckMeasurements) {
        // The run works on a copy: a failed run leaves the buffers as they were, so a retry does
        // not append the selection twice.
        TCatalogueBuffers buffers = FBuffers;
        const TCatalogueJob job = BuildCatalogueJob(kind, rbOneCatalog->isChecked(), Source(), buffers);
        if (rbFile->isChecked()) {
            // The file's code page lacks some characters: they are written as "?" only with the
            // user's word.
            const QString Lacking = CatalogueUnwritableCharacters(CentreCatalogueLines(CatalogueTextLines(job)));
            // Answering anything but Yes returns before the file is written and before FBuffers is
            // cleared, so OK can be pressed again with the same content.
            if (!Lacking.isEmpty() &&
                UiServices().MessageBox(this, SaveCoordsText::AskUnwritable.arg(Lacking), StartupText::AppTitle,
                                        TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
                return false;
            WriteCatalogueText(fileName, job);
        }
        else if (rbExcel->isChecked())
            SendCatalogueToExcel(FExcelApp, job);
        else if (rbWord->isChecked())
            SendCatalogueToWord(FWordApp, job);
    }
    // Reached only when no writer threw. The collected selections are dropped here so that they do
    // not reappear in the next catalogue.
    FBuffers.Clear();
    return true;
}

void TSaveCoords::HelpBtnClick() {
    if (HelpCommand)
        HelpCommand(HelpCommandTopic, SaveCoordsText::HelpKeyword);
}

void TSaveCoords::edFileNameButtonClick() {
    QString name = UiServices().SaveFileName(this, SaveCoordsText::SaveTitle, edFileName->text(),
                                             SaveCoordsText::SaveFilter);
    // An empty name means the file dialog was cancelled; the field keeps its text.
    if (name.isEmpty())
        return;
    // "plot" becomes "plot.txt", while "plot.csv" keeps its own suffix.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    edFileName->setText(name);
}

QStringList TSaveCoords::TemplateLines() const {
    const QString text = Editor->toPlainText();
    // Splitting an empty string would yield one empty line, so an empty editor is turned into an
    // empty list explicitly.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TSaveCoords::RemoveEmptyTemplateLines() {
    QStringList lines = TemplateLines();
    // Only lines without any character go: "A", "", "B" becomes "A", "B", but a line of spaces
    // stays.
    lines.removeAll(QString());
    SetTemplate(lines);
}

// Replaces the whole text. The alignment belongs to the blocks that setPlainText creates, so it
// has to be applied afterwards.
void TSaveCoords::SetTemplate(const QStringList& Lines) {
    Editor->setPlainText(Lines.join(QLatin1Char('\n')));
    // Every header line is centred.
    for (QTextBlock b = Editor->document()->begin(); b.isValid(); b = b.next()) {
        QTextCursor c(b);
        // Starting from the block's present format changes the alignment and keeps its other
        // properties.
        QTextBlockFormat f = c.blockFormat();
        f.setAlignment(Qt::AlignHCenter);
        c.setBlockFormat(f);
    }
    QTextCursor c = Editor->textCursor();
    c.setPosition(0);
    Editor->setTextCursor(c);
}

// Takes the state of the controls at the moment of the call. The two area functions are handed
// over uncalled, whereas the table name is resolved here.
TCatalogueSource TSaveCoords::Source() const {
    TCatalogueSource s;
    s.Objects = SelectedObjects;
    s.SelectedTable = SelectedTable ? SelectedTable() : QString();
    s.Template = TemplateLines();
    s.IgnoreDup = CheckBoxIgnoreDup->isChecked();
    s.Settings = ::Options();
    s.RowArea = RowArea;
    s.SelectionArea = SelectionArea;
    return s;
}
