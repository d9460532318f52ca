#include "CoordsServices.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"

#include <initializer_list>

namespace {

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
    int SelectedObjectNumber() const override {
        throw ETerravox(QStringLiteral("Необходимо выбрать объект"));
    }

private:
    QStringList FInfo, FCritical;
};

// The tool window's values without the window: the page shown and the texts of its edits.
class TNullToolWin final : public IToolWin {
public:
    void ShowForOperation(int ATag) override { FPage = ToolPageForTag(ATag); }
    TToolPage Page() const override { return FPage; }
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
    void SetDistance(double ADistance) override { FDistance = Text(ADistance); }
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
    static double Read(const QString& Text, const QString& Refusal) {
        try {
            return MyStrToFloat(Text, 0);
        } catch (...) {
            CoordsForm->AddCritical(Refusal);
            throw;
        }
    }

    TToolPage FPage = idNone;
    QString FDistance = QStringLiteral("0.00000000");
    QString FLength = QStringLiteral("0");
    QString FWidth = QStringLiteral("0");
    double FAngle = 0;
    bool FByDistance = false;
    TExtensionDirection FDirection = TExtensionDirection::Line;
};

class TNullOperationWindow final : public IOperationWindow {
public:
    explicit TNullOperationWindow(std::initializer_list<int> Tags) : FTags(Tags) {}
    void ShowForOperation(int ATag) override { FVisible = FTags.contains(ATag); }
    bool Visible() const override { return FVisible; }

private:
    QList<int> FTags;
    bool FVisible = false;
};

TNullCoordsForm GNullCoordsForm;
TNullToolWin GNullToolWin;
TNullOperationWindow GNullToolWin2{220, 230, 240, 250, 370};
TNullOperationWindow GNullTeodolitForm2{190};

} // namespace

ICoordsForm* CoordsForm = &GNullCoordsForm;
IToolWin* ToolWin = &GNullToolWin;
IOperationWindow* ToolWin2 = &GNullToolWin2;
IOperationWindow* TeodolitForm2 = &GNullTeodolitForm2;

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

void RegisterCoordsWindows(TWindowFactories&) {}
