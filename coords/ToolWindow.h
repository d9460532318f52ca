#pragma once
// The construction tool window: one notebook page of parameters per map operation, the
// accessors the main tool window reads while it tracks the cursor, and the coordinate order.

#include "CoordsServices.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QRadioButton;
class QStackedWidget;
class TAngleEdit;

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

class TToolWin : public QWidget, public IToolWin {
public:
    explicit TToolWin(QWidget* Parent = nullptr);
    ~TToolWin() override;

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
    // Page 12
    QCheckBox* CheckBox18;
    TAngleEdit* AngleEdit3;
    // Page 15
    QLabel* LabelSquare3;
    QCheckBox* CheckBox22;
    QLineEdit* Edit13;
    // Page 16
    QLabel* LabelSquare4;
    QCheckBox *CheckBox23, *CheckBox24;
    QLineEdit *Edit14, *Edit15;
    // The find page's boxes (their page follows with its own tools).
    QCheckBox *CheckBox2, *CheckBox3, *CheckBox4, *CheckBox5;

    // IToolWin
    void ShowForOperation(int ATag) override;
    TToolPage Page() const override;
    double GetDistance() override;
    void SetDistance(double ADistance) override;
    double GetRectLength() override;
    double GetRectWidth() override;
    bool CopyData() const override;
    void SetRectLength(double ALength) override;
    void SetRectWidth(double AWidth) override;
    double GetActiveAngle() override;
    void SetActiveAngle(double ADegrees) override;
    int GetAngleMethod() override;
    double GetRotateCenterX() override { return 0; }
    double GetRotateCenterY() override { return 0; }
    void ShowLength(double ALength) override;
    void ShowAreaPerimeter(double AArea, double APerimeter) override;
    void FillPicketTables() override {}
    void FillPrecisionTables() override {}
    void SetSymbolStyle(const QString& AClause) override { FSymbolStyle = AClause; }
    void SetPenStyle(const QString& AClause) override { FPenStyle = AClause; }
    void SetBrushStyle(const QString& AClause) override { FBrushStyle = AClause; }
    void SetFontStyle(const QString& AClause) override { FFontStyle = AClause; }
    bool ExtensionByDistance() const override;
    TExtensionDirection ExtensionDirection() const override;
    void SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) override;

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
    void LoadSettings();
    void DeleteMarkers();
    void SetCoordSystem(int AOrder);
    void ClearLabels();

    TToolPage FPage = idNone;
};
