#include "TheodoliteWizard.h"
#include "core/Named.h"
#include "LayerBounds.h"
#include "RowPicks.h"

#include "core/CoordinateText.h"
#include "core/Errors.h"
#include "core/ValueKinds.h"
#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SettingsFile.h"
#include "frame/ExceptionReport.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/StateMachine.h"
#include "widgets/AngleEdit.h"
#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <limits>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sys/stat.h>

namespace {

const QString NumberError = QStringLiteral("Ошибка при вводе номера точки!\r\n            Повторите ввод.");
const QString DistanceError = QStringLiteral("Ошибка при вводе расстояния!\r\n          Повторите ввод.");

QString BaseFieldError(const char* AName) {
    return QStringLiteral("Ошибка при вводе координаты ") + QLatin1String(AName) +
           QStringLiteral("!\r\n          Повторите ввод.");
}

QString BaseLineEditError(const char* AName) {
    return QStringLiteral("Ошибка при вводе координаты ") + QLatin1String(AName) +
           QStringLiteral(" опорной прямой!\r\n                         Повторите ввод.");
}

// The start of a number: a sign, digits, one decimal separator, an exponent's letter and sign.
bool NumberBeingTyped(const QString& AText) {
    static const QRegularExpression Start(QStringLiteral("^[+-]?[0-9]*[.,]?[0-9]*([eE][+-]?)?$"));
    return Start.match(AText).hasMatch();
}

} // namespace

TTeodolitForm2::TTeodolitForm2(ICoordsForm* ACoordsForm, TStateMachine* AMachine, QWidget* AParent)
    : QWidget(AParent, Qt::Tool | Qt::WindowStaysOnTopHint), FCoordsForm(ACoordsForm), FMachine(AMachine) {
    setObjectName(QStringLiteral("TeodolitForm2"));
    auto* Main = new QVBoxLayout(this);
    Notebook1 = Named(new QStackedWidget(this), "Notebook1");
    Main->addWidget(Notebook1, 1);
    // Step 1
    {
        auto* P = Named(new QWidget(Notebook1), "Page1");
        // The first page becomes current as it is added, which lays it out at once: added empty,
        // it is laid out when the window first shows instead of while the program starts.
        Notebook1->addWidget(P);
        auto* V = new QVBoxLayout(P);
        lbList = Named(new QLabel(QStringLiteral("Cтроить точки по данным из журнала измерений"), P), "lbList");
        V->addWidget(lbList);
        rbAnotherLayer = Named(new QRadioButton(QStringLiteral("На отдельном слое"), P), "rbAnotherLayer");
        V->addWidget(rbAnotherLayer);
        V->addWidget(new QLabel(QStringLiteral("Создается новая таблица и присоединяется к активной карте.\r\n"
                                               "Точки строятся в указанной таблице.  Вся информация из\r\n"
                                               "журнала измерений СОХРАНЯЕТСЯ в таблице."),
                                P));
        auto* H = new QHBoxLayout;
        edFileName = Named(new QLineEdit(P), "edFileName");
        edFileNameButton = Named(new QToolButton(P), "edFileNameButton");
        edFileNameButton->setText(QStringLiteral("..."));
        H->addWidget(edFileName, 1);
        H->addWidget(edFileNameButton);
        V->addLayout(H);
        rbMapLayer = Named(new QRadioButton(QStringLiteral("На слое Карты"), P), "rbMapLayer");
        V->addWidget(rbMapLayer);
        V->addWidget(new QLabel(QStringLiteral("Построение  точек  осуществляется  в  указанном  слое\r\n"
                                               "активной карты.  Если структура   таблицы    указанного   \r\n"
                                               "слоя    соответствует    структуре    журнала измерений,  \r\n"
                                               "то информация из журнала измерений  СОХРАНЯЕТСЯ  \r\n"
                                               "в таблице, иначе на слое СТРОЯТСЯ ТОЛЬКО ТОЧКИ."),
                                P));
        cbLayers = Named(new QComboBox(P), "cbLayers");
        V->addWidget(cbLayers);
        V->addStretch(1);
    }
    // Step 2
    {
        auto* P = Named(new QWidget(Notebook1), "Page2");
        auto* V = new QVBoxLayout(P);
        lvJournal = Named(new QTreeWidget(P), "lvJournal");
        lvJournal->setRootIsDecorated(false);
        lvJournal->setHeaderLabels({QStringLiteral("№"), QStringLiteral("Расстояние"), QStringLiteral("Угол"),
                                    QStringLiteral("Опорная прямая"), QStringLiteral("Примечание")});
        const int Widths[] = {30, 70, 90, 220, 83};
        for (int i = 0; i < 5; ++i)
            lvJournal->setColumnWidth(i, Widths[i]);
        V->addWidget(lvJournal, 1);
        auto* H = new QHBoxLayout;
        auto* Point = Named(new QGroupBox(QStringLiteral(" Ввод точки : "), P), "GroupBox1");
        auto* G = new QGridLayout(Point);
        cbNumber = Named(new QCheckBox(QStringLiteral("№:"), Point), "cbNumber");
        edNumber = Named(new QLineEdit(Point), "edNumber");
        edDistance = Named(new QLineEdit(Point), "edDistance");
        AngleEdit = Named(new TAngleEdit(Point), "AngleEdit");
        edRemark = Named(new QLineEdit(Point), "edRemark");
        G->addWidget(cbNumber, 0, 0);
        G->addWidget(edNumber, 0, 1);
        G->addWidget(new QLabel(QStringLiteral("Расстояние:"), Point), 1, 0);
        G->addWidget(edDistance, 1, 1);
        G->addWidget(new QLabel(QStringLiteral("Угол:"), Point), 2, 0);
        G->addWidget(AngleEdit, 2, 1);
        G->addWidget(new QLabel(QStringLiteral("Примечание:"), Point), 3, 0);
        G->addWidget(edRemark, 3, 1);
        H->addWidget(Point);
        auto* Base = Named(new QGroupBox(QStringLiteral(" Опорная прямая : "), P), "GroupBox2");
        auto* B = new QGridLayout(Base);
        edX1 = Named(new QLineEdit(Base), "edX1");
        edY1 = Named(new QLineEdit(Base), "edY1");
        edX2 = Named(new QLineEdit(Base), "edX2");
        edY2 = Named(new QLineEdit(Base), "edY2");
        edX1->setToolTip(QStringLiteral("Координата X опорной точки"));
        edY1->setToolTip(QStringLiteral("Координата Y опорной точки"));
        edX2->setToolTip(QStringLiteral("Координата X направляющей точки"));
        edY2->setToolTip(QStringLiteral("Координата Y направляющей точки"));
        B->addWidget(new QLabel(QStringLiteral("X1:"), Base), 0, 0);
        B->addWidget(edX1, 0, 1);
        B->addWidget(new QLabel(QStringLiteral("Y1:"), Base), 1, 0);
        B->addWidget(edY1, 1, 1);
        B->addWidget(new QLabel(QStringLiteral("X2:"), Base), 2, 0);
        B->addWidget(edX2, 2, 1);
        B->addWidget(new QLabel(QStringLiteral("Y2:"), Base), 3, 0);
        B->addWidget(edY2, 3, 1);
        sbArrow = Named(new QToolButton(Base), "sbArrow");
        sbArrow->setText(QStringLiteral("↖"));
        sbArrow->setCheckable(true);
        sbArrow->setToolTip(QStringLiteral("Выбрать твердую прямую на Карте"));
        B->addWidget(sbArrow, 0, 2);
        H->addWidget(Base);
        V->addLayout(H);
        auto* Buttons = new QHBoxLayout;
        BitBtn1 = Named(new QPushButton(QStringLiteral("Добавить/изменить"), P), "BitBtn1");
        BitBtn3 = Named(new QPushButton(QStringLiteral("Удалить"), P), "BitBtn3");
        BitBtn2 = Named(new QPushButton(QStringLiteral("Получить из файла"), P), "BitBtn2");
        Buttons->addWidget(BitBtn1);
        Buttons->addWidget(BitBtn3);
        Buttons->addWidget(BitBtn2);
        Buttons->addStretch(1);
        V->addLayout(Buttons);
        Notebook1->addWidget(P);
    }
    auto* Nav = new QHBoxLayout;
    ButtonPrev = Named(new QPushButton(QStringLiteral("< &Назад"), this), "ButtonPrev");
    ButtonNext = Named(new QPushButton(QStringLiteral("&Вперед >"), this), "ButtonNext");
    ButtonCancel = Named(new QPushButton(QStringLiteral("Отмена"), this), "ButtonCancel");
    Nav->addStretch(1);
    Nav->addWidget(ButtonPrev);
    Nav->addWidget(ButtonNext);
    Nav->addWidget(ButtonCancel);
    Main->addLayout(Nav);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    resize(560, 420);

    AskBounds = [this](double& AMinX, double& AMinY, double& AMaxX, double& AMaxY) {
        TBoundsDialog D(this);
        D.exec();
        AMinX = D.FMinX, AMinY = D.FMinY, AMaxX = D.FMaxX, AMaxY = D.FMaxY;
        return true;
    };

    const auto RadioClick = [this] {
        edFileName->setEnabled(rbAnotherLayer->isChecked());
        edFileNameButton->setEnabled(rbAnotherLayer->isChecked());
        cbLayers->setEnabled(rbMapLayer->isChecked());
    };
    connect(rbAnotherLayer, &QRadioButton::toggled, this, RadioClick);
    connect(rbMapLayer, &QRadioButton::toggled, this, RadioClick);
    connect(edFileNameButton, &QToolButton::clicked, this, [this] {
        const QString F = UiServices().SaveFileName(this, QStringLiteral("Сохранить таблицу"), edFileName->text(),
                                                    QStringLiteral("MapInfo (*.tab);;Все файлы (*.*)"));
        if (!F.isEmpty())
            edFileName->setText(F.contains(u'.') ? F : F + QStringLiteral(".tab"));
    });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(ButtonNext, &QPushButton::clicked, this, [this] { ButtonNextClick(); });
    connect(ButtonPrev, &QPushButton::clicked, this, [this] { ButtonPrevClick(); });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { CloseWizard(); });
    connect(cbNumber, &QCheckBox::toggled, this, [this](bool On) { edNumber->setEnabled(!On); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn1Click(); }); });
    connect(edRemark, &QLineEdit::returnPressed, this, [this] { Guarded([this] { BitBtn1Click(); }); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn2Click(); }); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { Guarded([this] { BitBtn3Click(); }); });
    OnRowPicked(lvJournal, [this] { Guarded([this] { lvJournalClick(); }); });
    connect(edX1, &QLineEdit::textEdited, this, [this] { BaseLineChanged(edX1, Options().FBaseLineX1, "X1"); });
    connect(edY1, &QLineEdit::textEdited, this, [this] { BaseLineChanged(edY1, Options().FBaseLineY1, "Y1"); });
    connect(edX2, &QLineEdit::textEdited, this, [this] { BaseLineChanged(edX2, Options().FBaseLineX2, "X2"); });
    connect(edY2, &QLineEdit::textEdited, this, [this] { BaseLineChanged(edY2, Options().FBaseLineY2, "Y2"); });
    connect(sbArrow, &QToolButton::clicked, this, [this](bool Down) {
        if (!FCoordsForm)
            return;
        Down ? FCoordsForm->ClearBaseLineDrawings() : FCoordsForm->ShowBaseLine();
    });

    TIniFile Ini(SettingsFilePath());
    PlaceWindow(this, Ini.ReadInteger(QStringLiteral("TeodolitForm"), QStringLiteral("Left"), 81),
                Ini.ReadInteger(QStringLiteral("TeodolitForm"), QStringLiteral("Top"), 105));
    FitFormToWorkArea(this, 81, 105);
}

TTeodolitForm2::~TTeodolitForm2() {
    if (TStateMachine* M = Machine()) {
        if (M->Runner().Context().TeodolitForm2 == this)
            M->Runner().Context().TeodolitForm2 = nullptr;
        if (M->Context().Theodolite == this)
            M->Context().Theodolite = nullptr;
    }
}

bool TTeodolitForm2::Confirm(const QString& AQuestion) {
    return UiServices().MessageBox(this, AQuestion, MessageBoxTitle(), TMsgIcon::Question, TMsgButtons::YesNo) ==
           TMsgResult::Yes;
}

void TTeodolitForm2::ErrorBox(const QString& AText) {
    UiServices().MessageBox(this, AText, MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
}

void TTeodolitForm2::ShowForOperation(int ATag) {
    if (ATag == 190) {
        if (!isVisible())
            show();
        return;
    }
    // Hidden by the main tool window: the journal goes with its records.
    Timer1->stop();
    Journal.Clear();
    lvJournal->clear();
    hide();
}

void TTeodolitForm2::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    FormShow();
}

namespace {

bool ScratchTableShown(const QString& Table) {
    const auto flag = [&](int Info) {
        return MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBName(Table) + QLatin1Char(',') +
                                QString::number(Info) + QLatin1Char(')'))
                   .trimmed()
                   .toUpper() != QLatin1String("F");
    };
    try {
        // TAB_INFO_USERMAP, TAB_INFO_USERBROWSE
        return flag(13) && flag(14);
    } catch (const EMBNameError&) {
        // A name no statement can carry is no table of the program's.
        return true;
    }
}

} // namespace

void TTeodolitForm2::FormShow() {
    Timer1->start();
    FStep = 1;
    cbLayers->clear();
    if (MapInfoApp) {
        try {
            const int N = StrToIntStrict(MapInfoApp->Eval(QStringLiteral("MapperInfo(FrontWindow(), 9)")).trimmed());
            for (int i = 0; i <= N; ++i) {
                const QString Name = MapInfoApp->Eval(QStringLiteral("LayerInfo(FrontWindow(), ") +
                                                      QString::number(i) + QStringLiteral(", 1)"));
                // The program's scratch tables ("UserMap Off", "UserBrowse Off") are no layer to
                // offer the user.
                if (i > 0 && !ScratchTableShown(Name))
                    continue;
                cbLayers->addItem(Name, i);
            }
            const int Editable =
                StrToIntStrict(MapInfoApp->Eval(QStringLiteral("MapperInfo(FrontWindow(), 10)")).trimmed());
            cbLayers->setCurrentIndex(std::max(0, cbLayers->findData(Editable < 0 ? 0 : Editable)));
        } catch (...) {
            // No map in front: the list stays empty and "Вперед" waits for a file name.
        }
    }
    rbAnotherLayer->setChecked(true);
    ShowStep();
}

void TTeodolitForm2::ShowStep() {
    Notebook1->setCurrentIndex(FStep - 1);
    if (FStep == 1) {
        setWindowTitle(QStringLiteral("Шаг 1 - Выбор слоя для построения точек"));
        ButtonPrev->setEnabled(false);
        ButtonNext->setEnabled(false);
        ButtonNext->setText(QStringLiteral("&Вперед >"));
    } else {
        setWindowTitle(QStringLiteral("Шаг 2 - Ввод журнала измерений"));
        ButtonPrev->setEnabled(true);
        ButtonNext->setEnabled(true);
        ButtonNext->setText(QStringLiteral("&Завершить"));
    }
}

void TTeodolitForm2::Timer1Timer() {
    if (FStep != 1)
        return;
    ButtonNext->setEnabled(rbAnotherLayer->isChecked() ? !edFileName->text().trimmed().isEmpty()
                                                       : cbLayers->currentIndex() >= 0);
}

namespace {

// The user kept the file the new layer would have replaced: the wizard stays on step 1 without
// a message of its own.
// The user has been told why step 1 stays, or has said no: no further box.
struct TStepRefused {};

// The table file a path names: with ".tab" when it has no suffix, as the GIS takes it.
QString JournalTableFile(const QString& AFile) {
    const QFileInfo Info(AFile);
    return Info.suffix().isEmpty() ? AFile + QStringLiteral(".tab") : AFile;
}

// An absolute path whose existing part is resolved through links and "..": a file not yet on
// disk compares by the folder it will be in.
QString JournalResolvedPath(const QString& APath) {
    const QString Abs = QDir::cleanPath(QFileInfo(APath).absoluteFilePath());
    QString Head = Abs, Tail;
    while (!QFileInfo::exists(Head)) {
        const qsizetype Slash = Head.lastIndexOf(u'/');
        if (Slash <= 0)
            return Abs;
        Tail = Head.mid(Slash) + Tail;
        Head = Head.left(Slash);
    }
    const QString Canon = QFileInfo(Head).canonicalFilePath();
    return QDir::cleanPath((Canon.isEmpty() ? Head : Canon) + Tail);
}

// Two paths name one file: one file on disk (through links, "..", a hard link), or, where it is
// not on disk, one resolved path. Letter case counts, as it does on this file system.
bool JournalPathsNameOneFile(const QString& A, const QString& B) {
    if (A.isEmpty() || B.isEmpty())
        return false;
    struct stat SA {}, SB {};
    if (::stat(QFile::encodeName(A).constData(), &SA) == 0 && ::stat(QFile::encodeName(B).constData(), &SB) == 0)
        return SA.st_dev == SB.st_dev && SA.st_ino == SB.st_ino;
    return JournalResolvedPath(A) == JournalResolvedPath(B);
}

// The files of a table saved at AFile that exist on disk.
QStringList TableFilesOnDisk(const QString& AFile) {
    const QFileInfo Info(AFile);
    const QString Base = Info.dir().filePath(Info.completeBaseName());
    QStringList Found;
    for (const QString& Path : {AFile, Base + QStringLiteral(".dat"), Base + QStringLiteral(".map"),
                                Base + QStringLiteral(".id")})
        if (QFileInfo::exists(Path) && !Found.contains(Path))
            Found << Path;
    return Found;
}

} // namespace

void TTeodolitForm2::PrepareLayer() {
    try {
        if (rbAnotherLayer->isChecked()) {
            const QString File = edFileName->text().trimmed();
            FLayerName = TheodoliteLayerName(File);
            MBVars->SetGlobal(MBGlobal::CurrentTable, MBName(FLayerName));
            if (StrToIntStrict(MBApp->SendVerb(MBVerb::TableExists).trimmed()) != 0) {
                // The open table is continued only when it is the file given: another file of the
                // same name would otherwise be answered by the open table's rows, with no word.
                const QString Open = MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBString(FLayerName) +
                                                      QStringLiteral(", 19)"));
                if (!JournalPathsNameOneFile(Open, JournalTableFile(File))) {
                    const QString OpenName = MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBString(FLayerName) +
                                                              QStringLiteral(", 1)"));
                    ErrorBox(OtherTableOpenText(OpenName, Open, JournalTableFile(File)));
                    throw TStepRefused{};
                }
            } else {
                // A journal saved before is continued: opened with its rows, never made anew over
                // them. A file that does not open is replaced only when the user says so.
                bool Create = true;
                if (const QStringList OnDisk = TableFilesOnDisk(File); !OnDisk.isEmpty()) {
                    QString Why;
                    if (QFileInfo::exists(File)) {
                        try {
                            MapInfoApp->Do(QStringLiteral("Open Table ") + MBString(File) + QStringLiteral(" As ") +
                                           MBName(FLayerName));
                            Create = false;
                        } catch (const EGisRefused& E) {
                            Why = E.Message();
                        }
                    } else {
                        Why = QStringLiteral("нет ее файла ") + QFileInfo(File).fileName() + u'.';
                    }
                    if (Create && !Confirm(ReplaceTableQuestion(OnDisk, Why)))
                        throw TStepRefused{};
                }
                if (Create) {
                    // The bounds are asked and made into their statement first: bounds no statement
                    // can carry leave no table behind without its map.
                    const QString Table = CreateJournalTableStatement(FLayerName, File);
                    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
                    const QString Map = AskBounds && AskBounds(MinX, MinY, MaxX, MaxY)
                                            ? CreateJournalMapStatement(FLayerName, MinX, MinY, MaxX, MaxY)
                                            : QString();
                    MapInfoApp->Do(Table);
                    if (!Map.isEmpty())
                        MapInfoApp->Do(Map);
                }
            }
            if (StrToIntStrict(MBApp->SendVerb(QStringLiteral("LayerExists")).trimmed()) == 0)
                MapInfoApp->Do(QStringLiteral("Add Map Window FrontWindow() Layer ") + MBName(FLayerName));
        } else {
            FLayerName = cbLayers->currentText();
            MBVars->SetGlobal(MBGlobal::CurrentTable, MBName(FLayerName));
        }
        FJournalLayer = StrToIntStrict(MBApp->SendVerb(QStringLiteral("CheckLayerStructure")).trimmed()) != 0;
    } catch (const TStepRefused&) {
        throw;
    } catch (...) {
        ErrorBox(LayerNameError);
        throw;
    }
}

void TTeodolitForm2::RefreshJournal(qsizetype ASelect) {
    const QSignalBlocker B(lvJournal);
    lvJournal->clear();
    for (const TJournalRec& R : Journal.Records()) {
        auto* Item = new QTreeWidgetItem(
            lvJournal, {QString::number(R.Number), FormatLength(R.L), FormatAngle(ListedJournalAngle(R.Angle)),
                        QStringLiteral("(") + FormatLength(R.X1) + QStringLiteral(", ") + FormatLength(R.Y1) +
                            QStringLiteral(") - (") + FormatLength(R.X2) + QStringLiteral(", ") +
                            FormatLength(R.Y2) + u')',
                        R.Remark});
        for (int c = 1; c <= 3; ++c)
            Item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (ASelect >= 0 && ASelect < lvJournal->topLevelItemCount()) {
        lvJournal->topLevelItem(int(ASelect))->setSelected(true);
        lvJournal->setCurrentItem(lvJournal->topLevelItem(int(ASelect)));
    }
}

void TTeodolitForm2::LoadJournal() {
    Journal.Clear();
    edX1->setText(FloatToDotStr(Options().FBaseLineX1));
    edY1->setText(FloatToDotStr(Options().FBaseLineY1));
    edX2->setText(FloatToDotStr(Options().FBaseLineX2));
    edY2->setText(FloatToDotStr(Options().FBaseLineY2));
    edNumber->clear();
    cbNumber->setChecked(true);
    if (FJournalLayer) {
        // Listed as stored: a load never writes to the layer.
        for (const TJournalRec& R : ReadLayerJournal(FLayerName))
            Journal.Append(R);
        if (const QVector<int32_t> Twice = Journal.DuplicateNumbers(); !Twice.isEmpty()) {
            QStringList Numbers;
            for (int32_t N : Twice)
                Numbers << QString::number(N);
            UiServices().MessageBox(this,
                                    QStringLiteral("В слое ") + FLayerName +
                                        QStringLiteral(" несколько точек имеют один номер: ") +
                                        Numbers.join(QStringLiteral(", ")),
                                    MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
        }
    }
    RefreshJournal(-1);
    ResetPointInput();
}

void TTeodolitForm2::ResetPointInput() {
    // Empty, not "0": a second "Добавить/изменить" without typing must not store a point on the
    // station.
    edDistance->clear();
    AngleEdit->Clear();
    edRemark->clear();
    if (cbNumber->isChecked()) {
        // Automatic numbering offers the next number not in the journal.
        edNumber->setText(QString::number(Journal.NextPointNumber()));
        edDistance->setFocus();
    } else {
        bool Ok = false;
        const int N = edNumber->text().trimmed().toInt(&Ok);
        // The next number, or past the largest one the lowest free: never a wrapped one.
        edNumber->setText(!Ok                                  ? QStringLiteral("1")
                          : N < std::numeric_limits<int>::max() ? QString::number(N + 1)
                                                                : QString::number(Journal.NextPointNumber()));
        edNumber->setFocus();
    }
}

void TTeodolitForm2::ButtonNextClick() {
    if (FStep == 2) {
        CloseWizard();
        return;
    }
    try {
        PrepareLayer();
        FStep = 2;
        LoadJournal();
        ShowStep();
    } catch (...) {
        // PrepareLayer showed its message; the wizard stays where it was.
        if (FStep == 2) {
            FStep = 1;
            ShowStep();
        }
    }
}

void TTeodolitForm2::ButtonPrevClick() {
    if (FStep > 1)
        --FStep;
    ShowStep();
}

void TTeodolitForm2::CloseWizard() {
    if (FClosing)
        return;
    FClosing = true;
    Timer1->stop();
    // Rows and records have one owner and go together.
    Journal.Clear();
    lvJournal->clear();
    hide();
    if (TStateMachine* M = Machine()) {
        if (M->Runner().FStickyButton) {
            M->Runner().BeginOperation(190);
        } else {
            M->Runner().BeginOperation(IdleState);
            if (FCoordsForm)
                FCoordsForm->ShowBaseLine();
        }
    }
    FClosing = false;
}

void TTeodolitForm2::closeEvent(QCloseEvent* AEvent) {
    AEvent->ignore();
    CloseWizard();
}

const TFieldTable& TheodoliteFields() {
    static const TFieldTable Table = [] {
        TFieldTable T{QStringLiteral("TeodolitForm2"), {}};
        // A point number is any the journal's integer column holds.
        T.Fields << TFieldDecl{QStringLiteral("edNumber"), QStringLiteral("Number"), QStringLiteral("№:"),
                               WholeSpec(-2147483647 - 1, 2147483647), NumberError}
                 // Measured either way along the line; beyond any map (1e308) the point would overflow.
                 << TFieldDecl{QStringLiteral("edDistance"), QStringLiteral("L"), QStringLiteral("Расстояние:"),
                               DistanceSpec(true), DistanceError};
        const char* const Base[][2] = {{"edX1", "X1"}, {"edY1", "Y1"}, {"edX2", "X2"}, {"edY2", "Y2"}};
        for (const auto& b : Base)
            T.Fields << TFieldDecl{QLatin1String(b[0]), QLatin1String(b[1]), QLatin1String(b[1]) + QLatin1Char(':'),
                                   PlaneCoordinateSpec(), BaseFieldError(b[1])};
        // As wide as the wizard's own layer makes its column. The record's store reads it against
        // the column it goes to (its width read from the layer), in words naming point and layer.
        T.Fields << TFieldDecl{QStringLiteral("edRemark"), QStringLiteral("Remark"), QStringLiteral("Примечание:"),
                               EmptyAllowed(TextSpec(255)), {}};
        return T;
    }();
    return Table;
}

namespace {

// The declared field's number; false, AValue as it was, when the field refuses its text.
bool FieldNumber(const QLineEdit* AEdit, double& AValue) {
    try {
        AValue = ReadNumberField(TheodoliteFields().Field(AEdit->objectName()), AEdit->text());
        return true;
    } catch (const EValueRefused&) {
        return false;
    }
}

} // namespace

bool TTeodolitForm2::ReadBaseLine(TJournalRec& ARec) {
    const struct {
        QLineEdit* Edit;
        double* Value;
        const char* Name;
    } Base[] = {{edX1, &ARec.X1, "X1"}, {edY1, &ARec.Y1, "Y1"}, {edX2, &ARec.X2, "X2"}, {edY2, &ARec.Y2, "Y2"}};
    for (const auto& B : Base)
        if (!FieldNumber(B.Edit, *B.Value)) {
            ErrorBox(BaseFieldError(B.Name));
            B.Edit->setFocus();
            return false;
        }
    return true;
}

void TTeodolitForm2::BitBtn1Click() {
    TJournalRec R;
    double Number = 0;
    if (FieldNumber(edNumber, Number)) {
        R.Number = int32_t(Number);
    } else {
        ErrorBox(NumberError);
        edNumber->setFocus();
        return;
    }
    if (!FieldNumber(edDistance, R.L)) {
        ErrorBox(DistanceError);
        edDistance->setFocus();
        return;
    }
    if (!ReadBaseLine(R))
        return;
    // An emptied angle is no 0°: the point would lie on the base line.
    if (AngleEdit->Blank()) {
        ErrorBox(AngleEditText::BadAngle);
        AngleEdit->SetFocus();
        return;
    }
    R.Angle = AngleEdit->Angle();
    // A measured angle lies within a turn either way; beyond it (1e308) it is no angle.
    if (!(std::abs(R.Angle) <= 360)) {
        ErrorBox(AngleEditText::BadAngle);
        AngleEdit->SetFocus();
        return;
    }
    R.Remark = edRemark->text();
    try {
        StoreJournalRecord(Journal, R, FLayerName, FJournalLayer, [this](const QString& Q) { return Confirm(Q); });
    } catch (const EJournalValueRefused& E) {
        // Refused at its field: the record waits there to be corrected.
        ErrorBox(E.Message());
        edRemark->setFocus();
        return;
    }
    // The fields are free for the next record: no row is highlighted, so none differs from them.
    RefreshJournal(-1);
    if (const qsizetype Stored = Journal.IndexOfNumber(R.Number); Stored >= 0)
        lvJournal->scrollToItem(lvJournal->topLevelItem(int(Stored)));
    ResetPointInput();
}

void TTeodolitForm2::lvJournalClick() {
    const QList<QTreeWidgetItem*> Sel = lvJournal->selectedItems();
    const int Row = Sel.isEmpty() ? -1 : lvJournal->indexOfTopLevelItem(Sel.first());
    if (Row < 0 || Row >= Journal.Count()) {
        // No row highlighted: the fields are for a new record.
        ResetPointInput();
        return;
    }
    const TJournalRec& R = Journal.At(Row);
    edNumber->setText(QString::number(R.Number));
    // Full precision: storing the row again without a change must not move its point.
    edDistance->setText(FloatToDotStr(R.L));
    AngleEdit->SetAngle(R.Angle);
    edX1->setText(FloatToDotStr(R.X1));
    edY1->setText(FloatToDotStr(R.Y1));
    edX2->setText(FloatToDotStr(R.X2));
    edY2->setText(FloatToDotStr(R.Y2));
    edRemark->setText(R.Remark);
    if (!MapInfoApp || FRowFromMap)
        return;
    MapInfoApp->Do(QStringLiteral("Close Table Selection"));
    MapInfoApp->Do(QStringLiteral("Select * From ") + MBName(FLayerName) + QStringLiteral(" Where RowID = ") +
                   QString::number(R.RowID));
}

void TTeodolitForm2::BitBtn3Click() {
    const QList<QTreeWidgetItem*> Sel = lvJournal->selectedItems();
    if (Sel.isEmpty())
        return;
    const int Row = lvJournal->indexOfTopLevelItem(Sel.first());
    if (Row < 0 || Row >= Journal.Count())
        return;
    MapInfoApp->Do(QStringLiteral("Delete From ") + MBName(FLayerName) + QStringLiteral(" Where RowID = ") +
                   QString::number(Journal.At(Row).RowID));
    Journal.RemoveAt(Row);
    RefreshJournal(Row < Journal.Count() ? Row : Row - 1);
    // The fields show the row now highlighted, so that "Добавить/изменить" goes to it.
    lvJournalClick();
}

void TTeodolitForm2::BitBtn2Click() {
    QString Type;
    const QString File = UiServices().OpenFileNameWithType(
        this, QStringLiteral("Открыть"), QString(), JournalFileFilters().join(QStringLiteral(";;")), Type);
    if (File.isEmpty())
        return;
    const int Layout = JournalLayoutOfFilter(Type);
    // Layouts without a base line take the fields': read before the file, so a field that holds
    // no number is named, never taken as 0.
    TJournalRec Base;
    const bool OwnBase = Layout == 3 || Layout == 4 || Layout == 7 || Layout == 8;
    if (!OwnBase && !ReadBaseLine(Base))
        return;
    const QString Text = ReadJournalFile(File);
    QString Failure;
    try {
        ReadJournalText(Text, Layout, [&](const TJournalFileRecord& F) {
            TJournalRec R = Base;
            R.Number = F.HasNumber ? F.Number : Journal.NextPointNumber();
            R.L = F.L;
            R.Angle = F.Angle;
            if (F.HasBaseLine)
                R.X1 = F.X1, R.Y1 = F.Y1, R.X2 = F.X2, R.Y2 = F.Y2;
            R.Remark = F.Remark;
            StoreJournalRecord(Journal, R, FLayerName, FJournalLayer, [this](const QString& Q) { return Confirm(Q); });
        });
    } catch (const EJournalValueRefused& E) {
        Failure = QStringLiteral("Файл ") + QDir::toNativeSeparators(File) + QStringLiteral(". ") + E.Message();
    } catch (const ETerravox&) {
        Failure = JournalFormatError;
    }
    RefreshJournal(-1);
    ResetPointInput();
    if (!Failure.isEmpty())
        ErrorBox(Failure);
}

void TTeodolitForm2::BaseLineChanged(QLineEdit* AEdit, double& ATarget, const char* AName) {
    // A field emptied to be typed again keeps the line it had: no base line at 0 is made up.
    if (AEdit->text().trimmed().isEmpty())
        return;
    double Value = 0;
    if (!FieldNumber(AEdit, Value)) {
        // A number the user is still typing ("-", "4.", "1e") is no error yet, nor one beyond any
        // map ("1e30" on the way to "1e3"): the line waits, and "Добавить/изменить" refuses the
        // field by name.
        const QString Text = AEdit->text();
        double Any = 0;
        if (NumberBeingTyped(Text.trimmed()) || ReadCoordinateText(&Text, QString(), Any, {-DBL_MAX, DBL_MAX}).isEmpty())
            return;
        ErrorBox(BaseLineEditError(AName));
        AEdit->setFocus();
        return;
    }
    ATarget = Value;
    if (FCoordsForm)
        FCoordsForm->ShowBaseLine();
}

bool TTeodolitForm2::ArrowDown() const {
    return sbArrow->isChecked();
}

void TTeodolitForm2::ReleaseArrow() {
    sbArrow->setChecked(false);
}

void TTeodolitForm2::SetBaseLine(const QString& AX1, const QString& AY1, const QString& AX2, const QString& AY2) {
    edX1->setText(AX1);
    edY1->setText(AY1);
    edX2->setText(AX2);
    edY2->setText(AY2);
    BaseLineChanged(edX1, Options().FBaseLineX1, "X1");
    BaseLineChanged(edY1, Options().FBaseLineY1, "Y1");
    BaseLineChanged(edX2, Options().FBaseLineX2, "X2");
    BaseLineChanged(edY2, Options().FBaseLineY2, "Y2");
}

QVector<int32_t> TTeodolitForm2::JournalRowIDs() const {
    QVector<int32_t> Rows;
    for (const TJournalRec& R : Journal.Records())
        Rows.append(R.RowID);
    return Rows;
}

void TTeodolitForm2::SelectJournalRow(int AIndex) {
    if (AIndex < 0 || AIndex >= lvJournal->topLevelItemCount())
        return;
    const QScopedValueRollback<bool> FromMap(FRowFromMap, true);
    {
        const QSignalBlocker B(lvJournal);
        lvJournal->clearSelection();
        lvJournal->topLevelItem(AIndex)->setSelected(true);
        lvJournal->setCurrentItem(lvJournal->topLevelItem(AIndex));
    }
    Guarded([this] { lvJournalClick(); });
}

void TTeodolitForm2::SaveSettings(TIniFile& Ini, bool) const {
    WriteFramePlacement(Ini, QStringLiteral("TeodolitForm"), this, false);
}

QString ReplaceTableQuestion(const QStringList& AFiles, const QString& AWhy) {
    QStringList Names;
    for (const QString& F : AFiles)
        Names << QDir::toNativeSeparators(F);
    return QStringLiteral("Таблицу журнала нельзя открыть: %1\r\nСоздать на ее месте новую пустую таблицу? "
                          "Будут заменены файлы:\r\n%2\r\nВсе, что в них хранится, будет потеряно.")
        .arg(AWhy, Names.join(QStringLiteral("\r\n")));
}

QString OtherTableOpenText(const QString& ALayer, const QString& AOpenFile, const QString& AGivenFile) {
    const QString Open = AOpenFile.isEmpty()
                             ? QStringLiteral("Слой %1 уже открыт, и он не связан с файлом.").arg(ALayer)
                             : QStringLiteral("Слой %1 уже открыт из файла %2.")
                                   .arg(ALayer, QDir::toNativeSeparators(AOpenFile));
    return Open + QStringLiteral("\r\nФайл %1 — другая таблица с тем же именем, продолжить ее журнал нельзя.\r\n"
                                 "Закройте слой %2 или сохраните журнал в файл с другим именем.")
                      .arg(QDir::toNativeSeparators(AGivenFile), ALayer);
}
