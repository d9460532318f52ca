#include "MasterResponseDlg.h"
#include "PathFields.h"

#include "CadastreImport.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "gislink/MapInfoChannel.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The memo takes new log lines at most this often during a run.
constexpr qint64 kLogShownMs = 250;


const QString RefusedByUser = QStringLiteral("Отбой");

TBatchConfig ImportConfig() {
    TBatchConfig c;
    c.Tag = 380;
    c.FormName = QStringLiteral("MasterResponseDlg");
    c.ClientHeight = 384;
    c.OpenList = TOpenListKind::None;
    c.AskManyItems = false; // the gauge is a percentage here: no question before 200 items
    TBatchTexts& t = c.Texts;
    t.Caption = QStringLiteral("Импортировать XML-документы из ГКН");
    t.FirstTitle = QStringLiteral("Выбор XML-документов из ГКН для импорта");
    t.RunTitle = QStringLiteral("Импорт XML-документов из ГКН");
    t.FolderRefusal = QStringLiteral("Укажите каталог с XML-файлами или архивами XML-документов.");
    t.ListRefusal = QStringLiteral("Укажите XML-файлы или архивы XML-документов для импорта.");
    t.WaitText = QStringLiteral("Ждите, идет процесс импорта...");
    t.FilesPhrase = QStringLiteral("импорта XML-документов");
    t.FolderPhrase = QStringLiteral("импорта XML-документов из каталога");
    t.EndText = QStringLiteral("Процесс импорта XML-документов из ГКН завершен.");
    t.TotalFiles = QStringLiteral("Всего XML-файлов      : ");
    t.SuccessCaption = QStringLiteral("Успешно импортировано : ");
    t.ErrorCaption = QStringLiteral("Количество ошибок     : ");
    t.FolderDialogText = QStringLiteral("Выберите каталог с XML-документами или архивами XML-документов");
    // The frame turns "|" into the dialog's filter separator.
    t.OpenDialogFilter = QStringLiteral("Архив с выпиской (*.zip *.7z)|Файл выписки (*.xml)");
    // The frame's own folder list is not used: the three walks of this wizard make the items.
    // No file name ends in "/", so the frame lists nothing and asks nothing about its size.
    t.Extension = QStringLiteral("/");
    return c;
}

const QString EndPhrase = QStringLiteral("импорта XML-документов из ГКН");

} // namespace

TMasterResponseDlg::TMasterResponseDlg(QWidget* Parent) : TBatchWizard(ImportConfig(), Parent) {
    Label2 = new QLabel(QStringLiteral("Корневой каталог слоев ГКН"), PageFirst);
    Label2->setObjectName(QStringLiteral("Label2"));
    OwnBox()->addWidget(Label2);
    auto* row = new QHBoxLayout;
    DirectoryEditLayers = new QLineEdit(PageFirst);
    DirectoryEditLayers->setObjectName(QStringLiteral("DirectoryEditLayers"));
    DirectoryLayersButton = new QPushButton(QStringLiteral("..."), PageFirst);
    DirectoryLayersButton->setObjectName(QStringLiteral("DirectoryEditLayersButton"));
    DirectoryLayersButton->setToolTip(QStringLiteral("Выбрать каталог"));
    DirectoryLayersButton->setAutoDefault(false);
    row->addWidget(DirectoryEditLayers, 1);
    row->addWidget(DirectoryLayersButton);
    OwnBox()->addLayout(row);
    connect(DirectoryLayersButton, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Выберите корневой каталог слоев ГКН, куда будет производиться импорт"),
            DirectoryEditLayers->text());
        if (!dir.isEmpty())
            DirectoryEditLayers->setText(dir);
    });

    CheckBoxOpenLayers =
        new QCheckBox(QStringLiteral("Открыть слои импортированных объектов в новой Карте"), PageFirst);
    CheckBoxOpenLayers->setObjectName(QStringLiteral("CheckBoxOpenLayers"));
    CheckBoxOpenLayers->setChecked(true);
    // The long caption widens the form rather than being cut.
    CheckBoxOpenLayers->setMinimumWidth(CheckBoxOpenLayers->sizeHint().width());
    OwnBox()->addWidget(CheckBoxOpenLayers);

    PanelCoordSys = new QWidget(PageFirst);
    PanelCoordSys->setObjectName(QStringLiteral("PanelCoordSys"));
    auto* sys = new QHBoxLayout(PanelCoordSys);
    sys->setContentsMargins(0, 2, 0, 2);
    LabelCoordSys = new QLabel(QStringLiteral("Система координат:"), PanelCoordSys);
    LabelCoordSys->setObjectName(QStringLiteral("LabelCoordSys"));
    sys->addWidget(LabelCoordSys);
    LabelCurCoordSys = new QLabel(PanelCoordSys);
    LabelCurCoordSys->setObjectName(QStringLiteral("LabelCurCoordSys"));
    QFont link = LabelCurCoordSys->font();
    link.setBold(true);
    link.setUnderline(true);
    LabelCurCoordSys->setFont(link);
    LabelCurCoordSys->setCursor(Qt::PointingHandCursor);
    LabelCurCoordSys->setToolTip(QStringLiteral("Нажмите для выбора системы координат"));
    LabelCurCoordSys->installEventFilter(this);
    sys->addWidget(LabelCurCoordSys, 1);
    OwnBox()->addWidget(PanelCoordSys);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMathCoords = PopupMenu1->addAction(QStringLiteral("Математическая"));
    PopupMathCoords->setObjectName(QStringLiteral("PopupMathCoords"));
    PopupGeoCoords = PopupMenu1->addAction(QStringLiteral("Геодезическая"));
    PopupGeoCoords->setObjectName(QStringLiteral("PopupGeoCoords"));
    for (QAction* a : {PopupMathCoords, PopupGeoCoords})
        a->setCheckable(true);
    connect(PopupMathCoords, &QAction::triggered, this, [this] { PopupMathCoordsClick(); });
    connect(PopupGeoCoords, &QAction::triggered, this, [this] { PopupGeoCoordsClick(); });

    PanelMap = new QWidget(this);
    PanelMap->setObjectName(QStringLiteral("PanelMap"));
    PanelMap->hide();

    Label1->setText(QStringLiteral("Ждите, идет процесс импорта..."));

    // A large document writes thousands of row lines: the log shows each new line once instead
    // of setting the whole text again for every line, and during the run at most a few times a
    // second; the rest follow by the timer and at the end of the run.
    FLogTimer.setSingleShot(true);
    connect(&FLogTimer, &QTimer::timeout, this, [this] { ShowLog(); });
    Log().OnChanged = [this] {
        if (FThrottleLog && FLogShown.isValid() && FLogShown.elapsed() < kLogShownMs) {
            if (!FLogTimer.isActive())
                FLogTimer.start(int(kLogShownMs - FLogShown.elapsed()));
            return;
        }
        ShowLog();
        QCoreApplication::processEvents();
    };

    UpdateCoordOrderLabel();
    FinishCreate();
}

TMasterResponseDlg::~TMasterResponseDlg() {
    try {
        SaveSettings();
    } catch (...) {
    }
}

// ---- Settings and showing

void TMasterResponseDlg::LoadOwnSettings(TIniFile& Ini, const QString& Section) {
    DirectoryEditLayers->setText(Ini.ReadString(Section, QStringLiteral("DirectoryEditLayers.Text"), QString()));
    CheckBoxOpenLayers->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxOpenLayers"), true));
}

void TMasterResponseDlg::SaveOwnSettings(TIniFile& Ini, const QString& Section) {
    Ini.WriteString(Section, QStringLiteral("DirectoryEditLayers.Text"), DirectoryEditLayers->text());
    Ini.WriteBool(Section, QStringLiteral("CheckBoxOpenLayers"), CheckBoxOpenLayers->isChecked());
}

void TMasterResponseDlg::OnShowOwn() {
    UpdateCoordOrderLabel();
}

// ---- Coordinate order

void TMasterResponseDlg::UpdateCoordOrderLabel() {
    const int order = Options().FCoordSystem;
    if (order != 0 && order != 1)
        return;
    PopupMathCoords->setChecked(order == 0);
    PopupGeoCoords->setChecked(order == 1);
    LabelCurCoordSys->setText(order == 0 ? PopupMathCoords->text() : PopupGeoCoords->text());
}

void TMasterResponseDlg::SetCoordOrder(int Order) {
    if (Options().FCoordSystem == Order)
        return;
    Options().FCoordSystem = Order;
    UpdateCoordOrderLabel();
}

void TMasterResponseDlg::PopupMathCoordsClick() {
    SetCoordOrder(0);
}

void TMasterResponseDlg::PopupGeoCoordsClick() {
    SetCoordOrder(1);
}

void TMasterResponseDlg::LabelCurCoordSysClick() {
    PopupMenu1->popup(LabelCurCoordSys->mapToGlobal(LabelCurCoordSys->rect().bottomLeft()));
}

bool TMasterResponseDlg::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == LabelCurCoordSys && Event->type() == QEvent::MouseButtonRelease)
        LabelCurCoordSysClick();
    return TBatchWizard::eventFilter(Watched, Event);
}

// ---- Checks of the first page

QString TMasterResponseDlg::FolderPattern(const QString& Extension) const {
    return (CheckBoxFileMask->isChecked() ? EditFileMask->text() : QStringLiteral("*")) + Extension;
}

QList<TMasterResponseDlg::TSource> TMasterResponseDlg::CollectSources() const {
    QList<TSource> sources;
    if (Mode() == 1) {
        const QString layers = DirectoryEditLayers->text();
        for (const QString& ext : {QStringLiteral(".zip"), QStringLiteral(".7z"), QStringLiteral(".xml")}) {
            TFolderScan scan;
            scan.Folder = DirectoryEdit->text();
            scan.SubDirs = CheckBoxSubDirs->isChecked();
            scan.Pattern = FolderPattern(ext);
            // The copies of earlier documents beside the layer tables are no sources.
            if (!layers.isEmpty())
                scan.Excluded << layers;
            const QString what = ext == QLatin1String(".xml") ? QStringLiteral("Импортируется XML-документ ")
                                                               : QStringLiteral("Импортируется XML-документ из архива ");
            for (const TBatchItem& item : CollectFolderItems(scan))
                sources.push_back({item.Path, what + item.Path});
        }
    } else if (Mode() == 2) {
        QStringList lines = MemoFiles->toPlainText().split(QLatin1Char('\n'));
        // A final line break ends the last line; it makes no line of its own.
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast();
        for (const QString& line : lines)
            sources.push_back({line, QStringLiteral("Импортируется документ ") + line});
    }
    return sources;
}

void TMasterResponseDlg::CheckOwnInputs() {
    FSources = CollectSources();
    // The gauge shows the percentage of the run.
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    if (DirectoryEditLayers->text().isEmpty())
        throw EBatchRefusal(QStringLiteral("Укажите корневой каталог слоев ГКН, куда будет производиться импорт."));
    if (const QString why = PathFieldRefusal(MasterResponseFields().Field(DirectoryEditLayers->objectName()),
                                             DirectoryEditLayers->text(), false);
        !why.isEmpty())
        throw EBatchRefusal(why);
}

const TFieldTable& MasterResponseFields() {
    // The folder goes into the layers' file names and the GIS's statements as typed.
    static const TFieldTable Table{
        QStringLiteral("MasterResponseDlg"),
        {TFieldDecl{QStringLiteral("DirectoryEditLayers"), QStringLiteral("TCadastreImportOptions.LayerRoot"),
                    QStringLiteral("Корневой каталог слоев ГКН"), TextSpec(4096, {}), {}}}};
    return Table;
}

void TMasterResponseDlg::Refused(const QString& Reason) {
    // The user's own "No" needs no box.
    if (Reason == RefusedByUser)
        return;
    UiServices().MessageBox(this, Reason, MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

// ---- The run

void TMasterResponseDlg::ShowLog() {
    FLogTimer.stop();
    FLogShown.restart();
    const QStringList& lines = Log().Lines();
    if (MemoStatus->document()->isEmpty() || lines.size() < FShownLines)
        FShownLines = 0;
    if (FShownLines == 0)
        MemoStatus->clear();
    if (FShownLines == lines.size())
        return;
    // The new lines in one piece: the memo lays out and scrolls once per batch, not per line.
    const QStringList batch = lines.mid(FShownLines);
    FShownLines = lines.size();
    MemoStatus->appendPlainText(batch.join(QLatin1Char('\n')));
    MemoStatus->verticalScrollBar()->setValue(MemoStatus->verticalScrollBar()->maximum());
}

bool TMasterResponseDlg::CheckCancelled() {
    // Events are let through a few times a second; the flag is read at every call.
    if (!FPumped.isValid() || FPumped.elapsed() >= 40) {
        QCoreApplication::processEvents();
        FPumped.restart();
    }
    return Cancelled();
}

void TMasterResponseDlg::BeforeWork() {
    if (FImporter) {
        // A run that ended in an error kept its work map; it goes now.
        try {
            FImporter->EndRun(false);
        } catch (...) {
        }
        FImporter.reset();
    }
    FImporter = std::make_unique<TCadastreImporter>(*MapInfoApp, *MBApp);
    TCadastreImportOptions& o = FImporter->Options;
    o.LayerRoot = DirectoryEditLayers->text();
    o.ClassifierFolder = ClassifierFolder;
    o.CoordOrder = Options().FCoordSystem == 1 ? 1 : 0;
    o.WorkMapParent = quintptr(PanelMap->winId());
    FImporter->Log = [this](const QString& Line) { Log().AddLogLine(Line); };
    FImporter->IsCancelled = [this] { return CheckCancelled(); };
    FImporter->Progress = [this](int Percent) { Gauge->setValue(std::clamp(Percent, 0, 100)); };
    FPumped.invalidate();
    FImporter->BeginRun(int(FSources.size()));
}

void TMasterResponseDlg::RunWorker(const QList<TBatchItem>&) {
    // Whatever ends the run, every line is in the memo after it.
    struct TLogRun {
        TMasterResponseDlg& D;
        explicit TLogRun(TMasterResponseDlg& Dlg) : D(Dlg) { D.FThrottleLog = true; }
        ~TLogRun() {
            D.FThrottleLog = false;
            D.ShowLog();
        }
    } logRun(*this);
    TBatchCounters& counters = MutableCounters();
    const int n = int(FSources.size());
    counters.Total = n;
    Log().AddLogLine(Log().Stamp() + QStringLiteral(" Начат процесс ") + Phrase() + QStringLiteral(" (%1)...").arg(n));
    bool cancelled = false;
    int k = 0;
    for (const TSource& source : std::as_const(FSources)) {
        ++k;
        Log().AddLogLine(QStringLiteral("(%1/%2) ").arg(k).arg(n) + source.Line + QStringLiteral("..."));
        const TCadastreItemResult r = FImporter->ImportFile(source.Path, k);
        // Counted by document: an archive's written documents are successes, its refused ones
        // errors; an item refused before any document of it is one error.
        int written = r.Documents - r.FailedDocuments, refused = r.FailedDocuments;
        if (r.CommitFailed)
            refused += written, written = 0;
        if (!r.Ok && refused == 0)
            refused = 1;
        counters.Successes += std::max(0, written);
        counters.Errors += refused;
        if (!r.Ok)
            Log().AddLogLine(QStringLiteral("ОШИБКА: ") + r.Error);
        Gauge->setValue(k * 100 / n);
        if (Cancelled()) {
            cancelled = true;
            break;
        }
    }
    // A cancelled folder walk still sums up; a cancelled list does not.
    if (cancelled && Mode() != 1)
        return;
    Label1->setText(Texts().EndText);
    Log().AddLogLine(Log().Stamp() + QStringLiteral(" Завершен процесс ") + EndPhrase + QStringLiteral("..."));
    Log().AddLogLine(Texts().TotalFiles + QString::number(counters.Total));
    Log().AddLogLine(Texts().SuccessCaption + QString::number(counters.Successes));
    Log().AddLogLine(Texts().ErrorCaption + QString::number(counters.Errors));
}

void TMasterResponseDlg::AfterWork() {
    GisChannel.TrackFrontWindow = true;
    // The importer goes with this run however its end goes.
    const std::unique_ptr<TCadastreImporter> importer = std::move(FImporter);
    if (importer)
        importer->EndRun(CheckBoxOpenLayers->isChecked());
}
