/*
 * Gives the program two fixed pointers, CoordsForm and ToolWin, which can be called whether or not
 * a window exists. Each points to a slot object that forwards calls to the installed target, or to
 * a null implementation while there is none. InstallCoordsForm and InstallToolWin change the
 * target; the pointers themselves stay the same, so copies of them remain good. The null tool
 * window keeps the values set on it as texts and parses them again when asked, with ToolPageForTag
 * deciding which page, and so which values, are in use.
 */
#include "CoordsServices.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"


namespace {

// Used while no coordinates window is installed. It answers as a hidden window in mode 0
// (cmRectangular), and requests to draw or refresh do nothing.
class TNullCoordsForm final : public ICoordsForm {
public:
    bool Visible() const override { return false; }
    void ClearInfo() override { FInfo.clear(); }
    void AddInfo(const QString& Line) override { FInfo << Line; }
    void ClearCritical() override { FCritical.clear(); }
    void AddCritical(const QString& Line) override { FCritical << Line; }
    int DisplayMode() const override { return 0; }
    void RequestSelectionRefresh() override {}
    void LoadPointNames() override {}
    void CoordsBox1Change() override {}
    void RefreshCoords() override {}
    void ShowBaseLine() override {}
    void ClearBaseLineDrawings() override {}
    void ClearNodeDrawings() override {}
    // Without a tree there is no chosen object, so the call throws instead of returning a number.
    // TCoordsForm throws the same text when its tree has no current item, so callers handle one
    // case.
    int SelectedObjectNumber() const override {
        throw ETerravox(QStringLiteral("Необходимо выбрать объект"));
    }
    void SetLastDrawnObject(int) override {}

private:
    QStringList FInfo, FCritical;
};

// The tool window's values without the window: the page shown and the texts of its edits.
class TNullToolWin final : public IToolWin {
public:
    // The tag alone decides the page: 20 gives idExtension, and a tag that ToolPageForTag does not
    // know gives idNone, on which the getters below return 0.
    void ShowForOperation(int ATag) override { FPage = ToolPageForTag(ATag); }
    TToolPage Page() const override { return FPage; }
    // Earlier critical messages are cleared first, so that a refusal added by Read stands alone.
    // The text is parsed only on the pages listed; on other pages the result is 0 even when a
    // distance has been set.
    double GetDistance() override {
        CoordsForm->ClearCritical();
        switch (FPage) {
        case idExtension:
        case idLineAtAAngle:
        case idMoveParallel:
        case idRegionPlus:
        case idChangeGeometry:
        case idOrthogonalRegion:
            return Read(FDistance, QStringLiteral("Неверно введено расстояние! Повторите ввод."));
        default:
            return 0;
        }
    }
    // Kept as text, so that GetDistance takes the same parsing path, with the same refusal,
    // whatever put the value there.
    void SetDistance(double ADistance) override { FDistance = Text(ADistance); }
    // Only the rotated rectangle page has a length and a width. Elsewhere both getters return 0
    // without parsing, so an unreadable text cannot throw there.
    double GetRectLength() override {
        CoordsForm->ClearCritical();
        return FPage == idRotatedRect
                   ? Read(FLength, QStringLiteral("Неверно введена длина! Повторите ввод."))
                   : 0;
    }
    double GetRectWidth() override {
        CoordsForm->ClearCritical();
        return FPage == idRotatedRect
                   ? Read(FWidth, QStringLiteral("Неверно введена ширина! Повторите ввод."))
                   : 0;
    }
    void SetRectLength(double ALength) override { FLength = Text(ALength); }
    void SetRectWidth(double AWidth) override { FWidth = Text(AWidth); }
    // The angle is kept as a number, not as text, so nothing is parsed here and no refusal can
    // arise. Outside the three pages named, the stored angle is kept but 0 is returned.
    double GetActiveAngle() override {
        CoordsForm->ClearCritical();
        return FPage == idLineAtAAngle || FPage == idRegionPlus || FPage == idRotate ? FAngle : 0;
    }
    void SetActiveAngle(double ADegrees) override { FAngle = ADegrees; }
    int GetAngleMethod() override { return 0; }
    double GetRotateCenterX() override { return 0; }
    double GetRotateCenterY() override { return 0; }
    void ShowLength(double) override {}
    void ShowAreaPerimeter(double, double) override {}
    void FillPicketTables() override {}
    void FillPrecisionTables() override {}
    void SetSymbolStyle(const QString&) override {}
    void SetPenStyle(const QString&) override {}
    void SetBrushStyle(const QString&) override {}
    void SetFontStyle(const QString&) override {}
    bool ExtensionByDistance() const override { return FByDistance; }
    TExtensionDirection ExtensionDirection() const override { return FDirection; }
    void SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) override {
        FByDistance = AByDistance;
        FDirection = ADirection;
    }

private:
    // "." whatever the locale, so that the text reads back the same everywhere.
    static QString Text(double Value) { return FloatToDotStr(Value); }
    // On a text that cannot be read, the refusal goes to the critical messages through the global
    // CoordsForm, so it reaches the real window if one is installed. The original exception then
    // goes on to the caller, who gets no value.
    static double Read(const QString& Text, const QString& Refusal) {
        try {
            return MyStrToFloat(Text, 0);
        } catch (...) {
            CoordsForm->AddCritical(Refusal);
            throw;
        }
    }

    // Until the first ShowForOperation the page is idNone: the setters already store, but the
    // getters that depend on the page return 0.
    TToolPage FPage = idNone;
    QString FDistance = QStringLiteral("0.00000000");
    QString FLength = QStringLiteral("0");
    QString FWidth = QStringLiteral("0");
    double FAngle = 0;
    bool FByDistance = false;
    TExtensionDirection FDirection = TExtensionDirection::Line;
};

// The globals stay the same objects for the whole run (the main tool window keeps them from its
// creation, before the windows exist); they hand each call to the window once it is installed.
class TCoordsFormSlot final : public ICoordsForm {
public:
    // Not owned. Whoever installed the window has to install another or nullptr before destroying
    // it, since the slot would go on calling the old address.
    ICoordsForm* Target = nullptr;
    bool Visible() const override { return T().Visible(); }
    void ClearInfo() override { T().ClearInfo(); }
    void AddInfo(const QString& Line) override { T().AddInfo(Line); }
    void ClearCritical() override { T().ClearCritical(); }
    void AddCritical(const QString& Line) override { T().AddCritical(Line); }
    int DisplayMode() const override { return T().DisplayMode(); }
    void RequestSelectionRefresh() override { T().RequestSelectionRefresh(); }
    void LoadPointNames() override { T().LoadPointNames(); }
    void CoordsBox1Change() override { T().CoordsBox1Change(); }
    void RefreshCoords() override { T().RefreshCoords(); }
    void ShowBaseLine() override { T().ShowBaseLine(); }
    void ClearBaseLineDrawings() override { T().ClearBaseLineDrawings(); }
    void ClearNodeDrawings() override { T().ClearNodeDrawings(); }
    int SelectedObjectNumber() const override { return T().SelectedObjectNumber(); }
    void SetLastDrawnObject(int Number) override { T().SetLastDrawnObject(Number); }

private:
    // Decided anew on each call, so an installation takes effect from the next call, also for code
    // that copied the CoordsForm pointer earlier.
    ICoordsForm& T() const { return Target ? *Target : FNull; }
    // Mutable because T() is const yet returns a reference that can be written through. Lines
    // added here before a window is installed stay here; they are not handed over to it.
    mutable TNullCoordsForm FNull;
};

// Same arrangement for the tool window. A virtual with a default body added to IToolWin needs a
// forwarder here too: without one the code still compiles, but the slot answers with the default
// and the installed window is never asked.
class TToolWinSlot final : public IToolWin {
public:
    IToolWin* Target = nullptr;
    void ShowForOperation(int ATag) override { T().ShowForOperation(ATag); }
    TToolPage Page() const override { return T().Page(); }
    double GetDistance() override { return T().GetDistance(); }
    void SetDistance(double ADistance) override { T().SetDistance(ADistance); }
    double GetRectLength() override { return T().GetRectLength(); }
    double GetRectWidth() override { return T().GetRectWidth(); }
    // TNullToolWin does not override this one, so without a target the answer comes from the body
    // in IToolWin itself.
    bool CopyData() const override { return T().CopyData(); }
    bool RectLengthFixed() const override { return T().RectLengthFixed(); }
    bool RectWidthFixed() const override { return T().RectWidthFixed(); }
    bool DistanceFixed() const override { return T().DistanceFixed(); }
    bool AngleFixed() const override { return T().AngleFixed(); }
    bool CopyToLayer() const override { return T().CopyToLayer(); }
    QString CopyLayer() const override { return T().CopyLayer(); }
    bool BothSides() const override { return T().BothSides(); }
    bool RotateAngleFixed() const override { return T().RotateAngleFixed(); }
    bool RotateAboutCentroid() const override { return T().RotateAboutCentroid(); }
    void SetRectLength(double ALength) override { T().SetRectLength(ALength); }
    void SetRectWidth(double AWidth) override { T().SetRectWidth(AWidth); }
    double GetActiveAngle() override { return T().GetActiveAngle(); }
    void SetActiveAngle(double ADegrees) override { T().SetActiveAngle(ADegrees); }
    int GetAngleMethod() override { return T().GetAngleMethod(); }
    double GetRotateCenterX() override { return T().GetRotateCenterX(); }
    double GetRotateCenterY() override { return T().GetRotateCenterY(); }
    void ShowLength(double ALength) override { T().ShowLength(ALength); }
    void ShowAreaPerimeter(double AArea, double APerimeter) override {
        T().ShowAreaPerimeter(AArea, APerimeter);
    }
    void FillPicketTables() override { T().FillPicketTables(); }
    void FillPrecisionTables() override { T().FillPrecisionTables(); }
    void SetSymbolStyle(const QString& AClause) override { T().SetSymbolStyle(AClause); }
    void SetPenStyle(const QString& AClause) override { T().SetPenStyle(AClause); }
    void SetBrushStyle(const QString& AClause) override { T().SetBrushStyle(AClause); }
    void SetFontStyle(const QString& AClause) override { T().SetFontStyle(AClause); }
    void SetTraversePage(const TTraversePage& APage) override { T().SetTraversePage(APage); }
    void RadioButtonRectangleCutClick() override { T().RadioButtonRectangleCutClick(); }
    bool ExtensionByDistance() const override { return T().ExtensionByDistance(); }
    TExtensionDirection ExtensionDirection() const override { return T().ExtensionDirection(); }
    void SetExtensionOptions(bool AByDistance, TExtensionDirection ADirection) override {
        T().SetExtensionOptions(AByDistance, ADirection);
    }
    bool StyleApplied(TStyleKind AKind) const override { return T().StyleApplied(AKind); }
    QString StyleClause(TStyleKind AKind) const override { return T().StyleClause(AKind); }
    bool PointPickDown(TToolPage APage, int APoint) const override {
        return T().PointPickDown(APage, APoint);
    }
    void SetPickedPoint(TToolPage APage, int APoint, const QString& AX, const QString& AY) override {
        T().SetPickedPoint(APage, APoint, AX, AY);
    }
    bool CentrePickDown() const override { return T().CentrePickDown(); }
    void SetRotateCentre(const QString& AX, const QString& AY) override { T().SetRotateCentre(AX, AY); }
    void ReleaseCentrePick() override { T().ReleaseCentrePick(); }
    void RefreshRotateCentre() override { T().RefreshRotateCentre(); }

private:
    IToolWin& T() const { return Target ? *Target : FNull; }
    // A distance, size or angle set before the installation stays in this object; the installed
    // window starts with its own values.
    mutable TNullToolWin FNull;
};

TCoordsFormSlot GCoordsFormSlot;
TToolWinSlot GToolWinSlot;

} // namespace

// Both pointers are address constants, set before any dynamic initialisation. The slots they point
// to may be constructed later than statics of other source files, so the constructor of such a
// static must not call through them.
ICoordsForm* CoordsForm = &GCoordsFormSlot;
IToolWin* ToolWin = &GToolWinSlot;
// Empty until assigned. Calling an empty std::function throws std::bad_function_call, so callers
// have to test it first.
std::function<TStateMachine*()> ToolWinMachine;

// Takes no ownership. With nullptr the calls go back to the null form.
void InstallCoordsForm(ICoordsForm* AForm) {
    GCoordsFormSlot.Target = AForm;
}

void InstallToolWin(IToolWin* AWindow) {
    GToolWinSlot.Target = AWindow;
}
// Unlike ToolWin, these two have no slot behind them: they are plain null pointers until assigned,
// and have to be tested before use.
IOperationWindow* ToolWin2 = nullptr;
IOperationWindow* TeodolitForm2 = nullptr;

// Several operations have no page of their own here, so idNone is an ordinary answer and not an
// error.
TToolPage ToolPageForTag(int ATag) {
    switch (ATag) {
    case 20:
        return idExtension;
    case 70:
        return idPartion;
    case 120:
        return idRotatedRect;
    case 130:
        return idOrthogonalRegion;
    case 140:
        return idLineAtAAngle;
    case 150:
        return idChangeAttr;
    case 170:
        return idLineZasechka;
    case 180:
        return idAngleZasechka;
    case 200:
        return idMoveParallel;
    case 210:
        return idRegionPlus;
    case 260:
        return idRotate;
    case 270:
        return idFind;
    case 280:
        return idChangeGeometry;
    case 320:
        return idChangeByPass;
    case 330:
        return idTruncCoords;
    case 350:
        return idBublik;
    case 360:
        return idPicket;
    case 420:
        return idCutMap;
    default:
        return idNone;
    }
}
