#pragma once
// The coordinate-input window: a point, a line, a polyline or a region typed by coordinates,
// objects from coordinate text files, and a parcel's border from a cadastral extract.

#include "CoordsInputBuild.h"
#include "widgets/WindowPlacement.h"

#include "gislink/MapInfoChannel.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/OperationWindows.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QGroupBox;
class TAngleEdit;
class TStateMachine;
struct TFieldTable;

// "Изменить" with no row of the journal highlighted.
inline const QString NoRowToEditMessage =
    QStringLiteral("Выберите в списке точку, координаты которой нужно изменить.");

// The number fields of the plane tables, each read as a coordinate of the target table.
const TFieldTable& CoordsInputFields();

class TToolWin2 : public QWidget,
                  public IOperationWindow,
                  public ICoordsInputWindow,
                  public ISettingsSection {
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    // ACoordsForm takes the entry errors (nullptr: none shown). The window builds into the running
    // operation of AMachine, the main tool window's; nullptr: its buttons do nothing beyond their
    // checks.
    explicit TToolWin2(ICoordsForm* ACoordsForm = nullptr, TStateMachine* AMachine = nullptr,
                       QWidget* AParent = nullptr);
    ~TToolWin2() override;
    void SetMachine(TStateMachine* AMachine) { FMachine = AMachine; }
    TStateMachine* Machine() const { return FMachine; }

    // IOperationWindow
    void ShowForOperation(int ATag) override;
    bool Visible() const override { return isVisible(); }
    // ICoordsInputWindow
    bool AngleInput() const override { return FAngleInput; }
    bool SecondPointFocused() const override;
    void SetPointTexts(TInputPoint APoint, const QString& AX, const QString& AY) override;
    void SetPointAngles(TInputPoint APoint, double AX, double AY) override;

    // The operation state: the main tool window's, or the one given for tests.
    int32_t State() const;
    // The table objects go into.
    QString TargetTable() const;

    // Builds (APreview false) or previews. A build answers whether it created the object.
    bool BuildObject(bool APreview);
    void btDone2Click();
    void btAddClick();
    void btEditClick();
    void btDeleteClick();
    void lvJournalClick();
    void PopupMathCoordsClick();
    void PopupGeoCoordsClick();
    void ExchangeInputXY();
    void sbOpenFile1Click();
    void ButtonCreateObjectsClick();
    void ShowCoordSystem();
    void SaveSettings() const;

    TInputJournal Journal; // the rows lvJournal shows
    int32_t FTestState = 0;     // used instead of the machine's state when set
    QString FTestTable;         // used instead of the running operation's table when set
    bool FAngleInput = false;
    TCosmeticRow FPreviewRow;
    TCosmeticRow FHighlightRow;

    QStackedWidget* nbMain;
    QLineEdit *edXp, *edYp, *edX1, *edY1, *edX2, *edY2, *edX, *edY, *edNum;
    TAngleEdit *edAXp, *edAYp, *edAX1, *edAY1, *edAX2, *edAY2, *edAX, *edAY;
    QPushButton *btDone1, *btDone2, *btDone3, *btAdd, *btEdit, *btDelete, *ButtonCreateObjects;
    QToolButton *sbOpenFile1, *sbOpenFile2, *sbOpenFile3, *feResponseButton;
    QTreeWidget* lvJournal;
    QLabel *Label9, *LabelCoordSys, *LabelCurCoordSys, *LabelSquare, *LabelFile;
    QLineEdit* feResponse;
    QCheckBox* CheckBoxAutoPos;
    QMenu* PopupMenu1;
    QAction *PopupMathCoords, *PopupGeoCoords;
    QGroupBox* GroupBox1;

private:
    void ClearPreview();
    void ClearHighlight();
    void RefreshJournal(int ASelect);
    int SelectedRow() const;
    void ResetEntryFields();
    void FocusEntryFields();
    void NextNumber();
    bool ReadEntry(double& AX, double& AY);
    void RegisterAndZoom(int32_t ARow, const QString& AHint);
    void Finish();
    void ReportCritical(const QString& AText);
    bool eventFilter(QObject* AObject, QEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;

    ICoordsForm* FCoordsForm = nullptr;
    TStateMachine* FMachine = nullptr;
};
