#pragma once
// The construction tool window: one notebook page of parameters per map operation, the
// accessors the main tool window reads while it tracks the cursor, and the coordinate order.

#include "mainwindow/CoordsServices.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QRadioButton;
class QStackedWidget;
class QPushButton;
class QToolButton;
class TAngleEdit;
struct TSelectionWindowSet;
class TStateMachine;

struct TFieldTable;
// The fields of the window that take a value, each with its kind.
const TFieldTable& ToolWinFields();

// Notebook index of a page.
int NotebookIndex(TToolPage APage);

// What ShowForOperation does for a tag: caption, notebook page and size; Page idNone hides.
struct TToolPageLayout {
    TToolPage Page = idNone;
    QString Caption;
    int PageHeight = 0;
    QSize Size;          // window size
    bool Client = false; // Size is the client size
};
TToolPageLayout ToolPageLayout(int ATag);

class TToolWin : public QWidget, public IToolWin, public ISettingsSection {
public:
    // Its own section of the settings file, as FormCreate reads it.
    void SaveSettings(TIniFile& Ini, bool Open) const override;
    // ACoordsForm takes the page checks' messages (nullptr: none shown). The pages' buttons drive
    // AMachine, the main tool window's; nullptr: they do nothing beyond their checks. Selection: the
    // windows that share the selection (nullptr: none).
    explicit TToolWin(ICoordsForm* ACoordsForm = nullptr, TStateMachine* AMachine = nullptr,
                      const TSelectionWindowSet* Selection = nullptr, QWidget* Parent = nullptr);
    ~TToolWin() override;
    void SetMachine(TStateMachine* AMachine) { FMachine = AMachine; }
    TStateMachine* Machine() const { return FMachine; }

    QStackedWidget* nbMain;
    QWidget* PanelCoordSys;
    QLabel* LabelCurCoordSys;
    QMenu* PopupMenu1;
    QAction* PopupMathCoords;
    QAction* PopupGeoCoords;
    // Page 0
    QCheckBox* CheckBox1;
    QLineEdit* Edit1;
    QRadioButton *rbExLine, *rbExX, *rbExY;
    // Page 1
    QComboBox* ComboBox1;
    QCheckBox* CheckBox12;
    QLineEdit* Edit25;
    TAngleEdit* AngleEdit1;
    // Page 6
    QLabel* LabelSquare;
    QCheckBox *CheckBox9, *CheckBox6, *CheckBox7;
    QLineEdit* Edit21;
    QComboBox* ComboBox2;
    // Page 7
    QRadioButton *rbCopyData, *rbNoData;
    // Page 8
    QLabel* LabelSquare5;
    QCheckBox *CheckBox11, *CheckBox13;
    TAngleEdit* AngleEdit2;
    QLineEdit* Edit27;
    // Page 9
    QLabel* LabelSquare2;
    QCheckBox* CheckBox8;
    QLineEdit* Edit26;
    // Page 4: linear intersection
    QLineEdit *Edit32, *Edit33, *Edit34, *Edit38, *Edit39, *Edit40;
    QToolButton *SpeedButton3, *SpeedButton4;
    QPushButton* Button5;
    // Page 5: angular intersection
    QLineEdit *Edit6, *Edit7, *Edit9, *Edit10;
    TAngleEdit *AngleEdit4, *AngleEdit5;
    QToolButton *SpeedButton1, *SpeedButton2;
    QPushButton* Button1;
    // Page 11: coordinate precision
    QComboBox* ComboBox4;
    QLineEdit* Edit20;
    QRadioButton *rbTruncMethod0, *rbTruncMethod1;
    QPushButton* Button4;
    // Page 12
    QCheckBox* CheckBox18;
    TAngleEdit* AngleEdit3;
    QRadioButton *RadioButton1, *RadioButton2;
    QLineEdit *Edit23, *Edit24;
    QToolButton* SpeedButton5;
    // Page 13: cadastral grid
    QComboBox* ComboBox6;
    QCheckBox* CheckBox20;
    QPushButton *Button6, *Button8;
    // Page 14: pickets
    QComboBox *ComboBox7, *ComboBox8, *ComboBox9, *ComboBox10;
    QCheckBox* CheckBox19;
    QLineEdit *Edit8, *Edit11;
    QPushButton* Button7;
    // Page 17: map cutting
    QRadioButton *RadioButtonRectangleCut, *RadioButtonPolygonCut, *RadioButtonPartitionCut,
        *RadioButtonSelectCut;
    QLineEdit* DirectoryEditCut;
    QPushButton* ButtonCutMap;
    // Page 15
    QLabel* LabelSquare3;
    QCheckBox* CheckBox22;
    QLineEdit* Edit13;
    // Page 16
    QLabel* LabelSquare4;
    QCheckBox *CheckBox23, *CheckBox24;
    QLineEdit *Edit14, *Edit15;
    // Page 2: change of style
    QCheckBox *CheckBox14, *CheckBox15, *CheckBox16, *CheckBox17;
    QPushButton *BitBtn1, *BitBtn2, *BitBtn3, *BitBtn4;
    QLineEdit *Edit28, *Edit29, *Edit30, *Edit31;
    // Page 3: selection by style
    QCheckBox *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5;
    QPushButton *SymStyleBtn, *LineStyleBtn, *RegionStyleBtn, *TextStyleBtn;
    QLineEdit *Edit2, *Edit3, *Edit4, *Edit5;
    QComboBox *ComboBox3, *ComboBox5;
    QPushButton* Button2;
    // Page 10: traversal order
    QLabel *Label33, *Label34;
    QLineEdit *Edit18, *Edit19, *Edit12;
    QCheckBox *CheckBox10, *CheckBox21;
    QPushButton* Button3;

    // IToolWin
    void ShowForOperation(int ATag) override;
    TToolPage Page() const override;
    double GetDistance() override;
    void SetDistance(double ADistance) override;
    double GetRectLength() override;
    double GetRectWidth() override;
    bool CopyData() const override;
    bool RectLengthFixed() const override { return CheckBox23->isChecked(); }
    bool RectWidthFixed() const override { return CheckBox24->isChecked(); }
    bool DistanceFixed() const override;
    bool AngleFixed() const override { return CheckBox11->isChecked(); }
    bool CopyToLayer() const override { return CheckBox6->isChecked(); }
    QString CopyLayer() const override { return ComboBox2->currentText(); }
    bool BothSides() const override { return CheckBox7->isChecked(); }
    bool RotateAngleFixed() const override { return CheckBox18->isChecked(); }
    bool RotateAboutCentroid() const override { return RadioButton1->isChecked(); }
    void SetRectLength(double ALength) override;
    void SetRectWidth(double AWidth) override;
    double GetActiveAngle() override;
    void SetActiveAngle(double ADegrees) override;
    int GetAngleMethod() override;
    double GetRotateCenterX() override;
    double GetRotateCenterY() override;
    void ShowLength(double ALength) override;
    void ShowAreaPerimeter(double AArea, double APerimeter) override;
    void FillPicketTables() override;
    void FillPrecisionTables() override;
    void SetSymbolStyle(const QString& AClause) override;
    void SetPenStyle(const QString& AClause) override;
    void SetBrushStyle(const QString& AClause) override;
    void SetFontStyle(const QString& AClause) override;
    bool StyleApplied(TStyleKind AKind) const override;
    QString StyleClause(TStyleKind AKind) const override;
    void SetTraversePage(const TTraversePage& APage) override;
    bool ExtensionByDistance() const override;
    TExtensionDirection ExtensionDirection() const override;
    void SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) override;
    bool PointPickDown(TToolPage APage, int APoint) const override;
    void SetPickedPoint(TToolPage APage, int APoint, const QString& AX, const QString& AY) override;
    bool CentrePickDown() const override;
    void SetRotateCentre(const QString& AX, const QString& AY) override;
    void RefreshRotateCentre() override { RadioButton1Click(); }
    void ReleaseCentrePick() override;
    void RadioButtonRectangleCutClick() override;

    // Intersection pages.
    void Button1Click();
    void PointChanged(TToolPage APage, int APoint);
    void DrawIntersectionPreview();
    void ClearPoint1Marker();
    void ClearPoint2Marker();
    void ClearPreviewLines();
    void SpeedButtonClick(QToolButton* AButton);
    void SwapPointTexts();
    // Style pages.
    void SymStyleBtnClick();
    void LineStyleBtnClick();
    void RegionStyleBtnClick();
    void TextStyleBtnClick();
    void CheckBoxAttrClick(QCheckBox* Sender);
    void ComboBox5Change();
    void Button2Click();
    // Traversal page.
    void CheckBox10Click();
    void Button3Click();
    // Precision page.
    void Button4Click();
    // Rotation centre page.
    void RadioButton1Click();
    void Edit23Change();
    void SpeedButton5Click();
    void DrawRotateBaseLine();
    void ClearCentreMarker();
    void ClearRotateBaseLine();
    // Grid and picket pages.
    void FillQuarterTables();
    void Button6Click();
    void Button8Click();
    void FillPicketLayerTables();
    void FillNumberColumns();
    void CheckBox19Click();
    void Button7Click();
    // Map cutting page.
    void ButtonCutMapClick();

    // The coordinate order: FCoordSystem changes and the coordinates tree is rewritten.
    void PopupMathCoordsClick();
    void PopupGeoCoordsClick();
    void ShowCoordSystem();

    // Markers of the pages in the scratch table; 0 = none.
    int FPoint1Row = 0, FPoint2Row = 0, FLinesRow = 0, FCentreRow = 0, FBaseLineRow = 0;
    bool FFindMode = false;
    double FDistance = 0;
    QString FSymbolStyle, FPenStyle, FBrushStyle, FFontStyle;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // The other windows that show the selection; nullptr: none.
    const TSelectionWindowSet* FSelection = nullptr;
    void LoadSettings();
    void DeleteMarkers();
    void SetCoordSystem(int AOrder);
    void ClearLabels();
    void FillEmptyStyles();
    void ShowStyle(QLineEdit* A, QLineEdit* B, const QString& AClause);
    void PickStyle(const QString& ACurrent, const QString& ASetStyle, int AMenu,
                   void (TToolWin::*ASetter)(const QString&));

    int MachineState() const;

    TToolPage FPage = idNone;
    ICoordsForm* FCoordsForm = nullptr;
    TStateMachine* FMachine = nullptr;
};
