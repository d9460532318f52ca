#include "NodePointTable.h"

#include "coords/CoordsWindow.h"
#include "core/Named.h"
#include "core/Errors.h"
#include "core/ProgramText.h"
#include "frame/ApplySettings.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "widgets/AngleDialogs.h"
#include "widgets/UiServices.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

namespace {

const QString TableFilter = QStringLiteral("Таблицы MapInfo (*.tab);;Все файлы (*.*)");

QString WithTabExtension(QString Path) {
    if (!Path.isEmpty() && QFileInfo(Path).suffix().isEmpty())
        Path += QStringLiteral(".tab");
    return Path;
}

} // namespace

std::optional<TNodeTableError> CheckNodeTableChoice(const TNodeTableChoice& C) {
    if (C.Kind == TNodeTableChoice::ntSelect && C.OpenTable.isEmpty())
        return TNodeTableError{
            QStringLiteral("ListBox"),
            QStringLiteral("Необходимо выбрать таблицу с узловыми точками среди открытых таблиц")};
    if (C.NameCol.trimmed().isEmpty())
        return TNodeTableError{QStringLiteral("EditPointNameCol"),
                               QStringLiteral("Необходимо указать колонку с наименованиями узловых точек")};
    if (!C.PointInObject && C.XCol.trimmed().isEmpty())
        return TNodeTableError{QStringLiteral("EditPointXCol"),
                               QStringLiteral("Необходимо указать колонку с X координатами узловых точек")};
    if (!C.PointInObject && C.YCol.trimmed().isEmpty())
        return TNodeTableError{QStringLiteral("EditPointYCol"),
                               QStringLiteral("Необходимо указать колонку с Y координатами узловых точек")};
    return std::nullopt;
}

QString NodeTableName(const QString& Path) {
    const QString File = QFileInfo(Path).fileName();
    return File.left(File.indexOf(QLatin1Char('.')));
}

void CreateNodeTable(const QString& Path, const TNodeTableChoice& C) {
    const QString Name = MBName(NodeTableName(Path));
    QString Columns = MBName(C.NameCol.trimmed()) + QStringLiteral(" Char(255)");
    if (!C.PointInObject)
        Columns += QStringLiteral(", ") + MBName(C.XCol.trimmed()) + QStringLiteral(" Float, ") +
                   MBName(C.YCol.trimmed()) + QStringLiteral(" Float");
    MapInfoApp->Do(QStringLiteral("Create Table ") + Name + QStringLiteral(" (") + Columns +
                   QStringLiteral(") File ") + MBString(Path) +
                   QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\""));
    if (C.PointInObject)
        MapInfoApp->Do(QStringLiteral("Create Map For ") + Name + QStringLiteral(" ") +
                       MapInfoApp->Eval(QStringLiteral("TableInfo(terravox_tmp, 29)")));
}

bool ConnectNodeTable(TOptionsSettings& S, const TNodeTableChoice& C, QWidget* Parent) {
    QString Path;
    switch (C.Kind) {
    case TNodeTableChoice::ntNew:
        // Never offered the reference book's table: accepting that would overwrite it.
        Path = WithTabExtension(UiServices().SaveFileName(
            Parent, QStringLiteral("Сохранить таблицу как"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), TableFilter));
        if (Path.isEmpty())
            return false;
        CreateNodeTable(Path, C);
        break;
    case TNodeTableChoice::ntOpen:
        Path = UiServices().OpenFileName(Parent, QStringLiteral("Открыть таблицу с узловыми точками"),
                                         QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                         TableFilter);
        if (Path.isEmpty())
            return false;
        break;
    case TNodeTableChoice::ntSelect:
        Path =
            MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBString(C.OpenTable) + QStringLiteral(",19)"));
        break;
    }
    S.FCheckBoxPointTable = true;
    S.FEditPointTable = Path;
    S.FEditPointNameCol = C.NameCol.trimmed();
    S.FEditPointXCol = C.XCol.trimmed();
    S.FEditPointYCol = C.YCol.trimmed();
    S.FPointInObject = C.PointInObject;
    PushNodeTableSettings(S);
    return true;
}

int StoreNodePoint(double X, double Y, const QString& Num) {
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(X));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(Y));
    MBVars->SetGlobal(MBGlobal::CurrentNum, Num);
    return StrToIntStrict(MBApp->SendVerb(MBVerb::SaveNumPoint));
}

const TFieldTable& NodePointFields() {
    // The names of the tree's nodes go into the name column: as wide as the column the program
    // makes its tables with, in their code page; the connected table's own column where it is
    // open. The GIS stand-in would otherwise take what fits and refuse the rest midway.
    static const TFieldTable Table{
        QStringLiteral("CoordsPopupMenu"),
        {TFieldDecl{QStringLiteral("Coords"), QStringLiteral("TMyPoint.Num"), QStringLiteral("Наименование точки"),
                    TextSpec(255), {}}}};
    return Table;
}

namespace {

// Reads the name of node Index of section Ring (0-based) as the connected table holds it; a
// refusal names the node as the tree counts it.
void ReadNodeName(const TMyPoint& P, const TValueRule& Rule, qsizetype Ring, qsizetype Index) {
    TFieldDecl Field = NodePointFields().Field(QStringLiteral("Coords"));
    Field.Caption += QStringLiteral(" %1 контура %2").arg(Index + 1).arg(Ring + 1);
    ReadPointName(Field, Rule, P.Num);
}

} // namespace

int StoreObjectNodes(TSelectedObject& O) {
    const TValueRule Rule = PointNameRule();
    for (qsizetype r = 0; r < O.Rings.size(); ++r)
        for (qsizetype i = 0; i + 1 < O.Rings[r].size(); ++i)
            ReadNodeName(O.Rings[r][i], Rule, r, i);
    int Stored = 0;
    for (TMyPoints& Ring : O.Rings)
        for (qsizetype i = 0; i + 1 < Ring.size(); ++i, ++Stored)
            Ring[i].R = StoreNodePoint(Ring[i].X, Ring[i].Y, Ring[i].Num);
    return Stored;
}

void StoreTreeNodePoints(TSelectedObject& O, int Ring, int Point, int ImageIndex) {
    QVector<int> Points;
    switch (ImageIndex) {
    case 1:
    case 10:
    case 2:
    case 3:
    case 4:
    case 5:
        Points = {Point};
        break;
    case 7:
        Points = {Point, Point + 1};
        break;
    default:
        throw ETerravox(QStringLiteral("Выберите точку внутри объекта"));
    }
    for (int Index : Points)
        if (Ring < 0 || Ring >= O.Rings.size() || Index < 0 || Index >= O.Rings[Ring].size())
            throw ETerravox(QStringLiteral("Выберите точку внутри объекта"));
    // Both names of a side are read before the first is stored.
    const TValueRule Rule = PointNameRule();
    for (int Index : Points)
        ReadNodeName(O.Rings[Ring][Index], Rule, Ring, Index);
    for (int Index : Points) {
        TMyPoint& P = O.Rings[Ring][Index];
        P.R = StoreNodePoint(P.X, P.Y, P.Num);
    }
}

void ReloadNodeTable(const TOptionsSettings& S, ISettingsListener* Windows) {
    MBVars->SetGlobal(MBGlobal::ReSetupNumPoints, MBFlagTF(true));
    PushNodeTableSettings(S);
    MBApp->SendVerb(MBVerb::SetupNumPoints);
    if (Windows) {
        Windows->LoadPointNames();
        Windows->RefreshCoords();
    }
}

namespace {

// A table connected, or connected now by the user's choice.
bool NodeTableConnected() {
    TOptionsSettings& S = Options();
    return S.FCheckBoxPointTable || ChooseNodeTable(S);
}

TSelectedObject& NodeObject(const TTreeNode& Node) {
    if (Node.Object < 1 || Node.Object > SelectedObjects.size())
        throw ETerravox(QStringLiteral("Необходимо выбрать объект"));
    return SelectedObjects[Node.Object - 1];
}

void RefreshTree(ISettingsListener* Windows) {
    if (Windows)
        Windows->RefreshCoords();
}

} // namespace

void SaveTreeNodePoint(const TTreeNode& Node, ISettingsListener* Windows) {
    if (!NodeTableConnected())
        return;
    StoreTreeNodePoints(NodeObject(Node), Node.Ring - 1, Node.Point - 1, Node.Kind);
    RefreshTree(Windows);
}

void SaveTreeNodeObject(const TTreeNode& Node, ISettingsListener* Windows) {
    if (!NodeTableConnected())
        return;
    StoreObjectNodes(NodeObject(Node));
    RefreshTree(Windows);
}

void ReloadNodeTableClick(ISettingsListener* Windows) {
    ReloadNodeTable(Options(), Windows);
}

TfmSelectNode::TfmSelectNode(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("fmSelectNode"));
    setWindowTitle(QStringLiteral("Выбор таблицы с узловыми точками"));
    auto* G = new QGridLayout(this);
    auto* New = Named(new QRadioButton(QStringLiteral("Создать новую таблицу с узловыми точками")), "rbNew");
    New->setChecked(true);
    G->addWidget(New, 0, 0, 1, 4);
    G->addWidget(Named(new QRadioButton(QStringLiteral("Открыть таблицу с узловыми точками")), "rbOpen"), 1,
                 0, 1, 4);
    G->addWidget(Named(new QRadioButton(QStringLiteral("Выбрать таблицу с узловыми точками среди открытых")),
                       "rbSelect"),
                 2, 0, 1, 4);
    G->addWidget(Named(new QListWidget, "ListBox"), 3, 0, 1, 4);
    G->addWidget(Named(new QLabel(QStringLiteral("Название точки из колонки")), "LabelPointNameCol"), 4, 0, 1,
                 2);
    G->addWidget(Named(new QLineEdit, "EditPointNameCol"), 4, 2, 1, 2);
    // Their own group, apart from the table kind above.
    auto* Kind = new QWidget;
    auto* KL = new QGridLayout(Kind);
    KL->setContentsMargins(0, 0, 0, 0);
    auto* InObject = Named(new QRadioButton(QStringLiteral("Точки созданы в таблице как точечные объекты")),
                           "rbPointInObject");
    InObject->setChecked(true);
    KL->addWidget(InObject, 0, 0);
    KL->addWidget(Named(new QRadioButton(QStringLiteral("Координаты точек в колонках")), "rbPointInCol"), 1,
                  0);
    G->addWidget(Kind, 5, 0, 1, 4);
    G->addWidget(Named(new QLabel(QStringLiteral("X")), "LabelPointXCol"), 6, 0);
    G->addWidget(Named(new QLineEdit, "EditPointXCol"), 6, 1);
    G->addWidget(Named(new QLabel(QStringLiteral("Y")), "LabelPointYCol"), 6, 2);
    G->addWidget(Named(new QLineEdit, "EditPointYCol"), 6, 3);
    auto* Buttons = new QDialogButtonBox;
    Named(Buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "OKBtn")->setDefault(true);
    Named(Buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole), "CancelBtn");
    connect(Buttons, &QDialogButtonBox::accepted, this, &TfmSelectNode::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    G->addWidget(Buttons, 7, 0, 1, 4);
    for (QRadioButton* R : findChildren<QRadioButton*>())
        connect(R, &QRadioButton::toggled, this, [this] { UpdateStates(); });
    UpdateStates();
}

void TfmSelectNode::LoadTables() {
    QStringList Tables;
    ListUserTables(Tables);
    auto* List = findChild<QListWidget*>(QStringLiteral("ListBox"));
    List->clear();
    List->addItems(Tables);
    UpdateStates();
}

void TfmSelectNode::UpdateStates() {
    auto On = [this](const char* N) { return findChild<QRadioButton*>(QString::fromLatin1(N))->isChecked(); };
    findChild<QWidget*>(QStringLiteral("ListBox"))->setEnabled(On("rbSelect"));
    for (const char* N : {"LabelPointXCol", "EditPointXCol", "LabelPointYCol", "EditPointYCol"})
        findChild<QWidget*>(QString::fromLatin1(N))->setEnabled(On("rbPointInCol"));
}

TNodeTableChoice TfmSelectNode::Choice() const {
    auto On = [this](const char* N) { return findChild<QRadioButton*>(QString::fromLatin1(N))->isChecked(); };
    auto Text = [this](const char* N) { return findChild<QLineEdit*>(QString::fromLatin1(N))->text(); };
    TNodeTableChoice C;
    C.Kind = On("rbSelect") ? TNodeTableChoice::ntSelect
             : On("rbOpen") ? TNodeTableChoice::ntOpen
                            : TNodeTableChoice::ntNew;
    if (const QListWidgetItem* I = findChild<QListWidget*>(QStringLiteral("ListBox"))->currentItem())
        C.OpenTable = I->text();
    C.NameCol = Text("EditPointNameCol");
    C.XCol = Text("EditPointXCol");
    C.YCol = Text("EditPointYCol");
    C.PointInObject = On("rbPointInObject");
    return C;
}

void TfmSelectNode::accept() {
    if (const auto E = CheckNodeTableChoice(Choice())) {
        if (QWidget* W = findChild<QWidget*>(E->Control); W && W->isEnabled())
            W->setFocus();
        UiServices().MessageBox(this, E->Message, StartupText::AppTitle, TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    QDialog::accept();
}

bool ChooseNodeTable(TOptionsSettings& S, QWidget* Parent) {
    TfmSelectNode Dlg(Parent);
    Dlg.LoadTables();
    if (Dlg.exec() != QDialog::Accepted)
        return false;
    return ConnectNodeTable(S, Dlg.Choice(), Parent);
}
