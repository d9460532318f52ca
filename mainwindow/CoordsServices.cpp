#include "CoordsServices.h"

#include <stdexcept>
#include <string>

namespace {

// A call that comes before the window is installed (or after it is gone) is a fault of the order
// in which the program is put together, not a state to carry on in.
template <class T> T& Installed(T* Target, const char* Window) {
    if (!Target)
        throw std::logic_error(std::string(Window) + " is used while none is installed");
    return *Target;
}

// The globals stay the same objects for the whole run (the main tool window keeps them from its
// creation, before the windows exist); they hand each call to the window once it is installed.
class TCoordsFormSlot final : public ICoordsForm {
public:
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
    ICoordsForm& T() const { return Installed(Target, "the coordinates window"); }
};

class TToolWinSlot final : public IToolWin {
public:
    IToolWin* Target = nullptr;
    void ShowForOperation(int ATag) override { T().ShowForOperation(ATag); }
    TToolPage Page() const override { return T().Page(); }
    double GetDistance() override { return T().GetDistance(); }
    void SetDistance(double ADistance) override { T().SetDistance(ADistance); }
    double GetRectLength() override { return T().GetRectLength(); }
    double GetRectWidth() override { return T().GetRectWidth(); }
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
    IToolWin& T() const { return Installed(Target, "the construction tool window"); }
};

TCoordsFormSlot GCoordsFormSlot;
TToolWinSlot GToolWinSlot;

} // namespace

ICoordsForm* CoordsForm = &GCoordsFormSlot;
IToolWin* ToolWin = &GToolWinSlot;
std::function<TStateMachine*()> ToolWinMachine;

void InstallCoordsForm(ICoordsForm* AForm) {
    GCoordsFormSlot.Target = AForm;
}

void InstallToolWin(IToolWin* AWindow) {
    GToolWinSlot.Target = AWindow;
}
IOperationWindow* ToolWin2 = nullptr;
IOperationWindow* TeodolitForm2 = nullptr;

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
