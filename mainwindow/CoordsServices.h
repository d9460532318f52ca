#pragma once
// What the frame and the main tool window use of the coordinate and construction tools: the
// coordinates window, the construction tool window, the coordinate-input window, the theodolite
// wizard and the line chooser. The composition root creates those windows and hands them to the
// main tool window.

#include "core/ProgramText.h"
#include "gislink/MapInfoChannel.h"

#include <QString>
#include <QStringList>
#include <functional>

class ICoordsForm {
public:
    virtual ~ICoordsForm() = default;
    virtual bool Visible() const = 0;
    // The information memo (StatusBar1) and the critical memo (StatusBar2).
    virtual void ClearInfo() = 0;
    virtual void AddInfo(const QString& Line) = 0;
    virtual void ClearCritical() = 0;
    virtual void AddCritical(const QString& Line) = 0;
    // Display mode of CoordsBox1: 0 coordinates, 1 direction angles, 2 measurements.
    virtual int DisplayMode() const = 0;
    virtual void RequestSelectionRefresh() = 0;
    virtual void LoadPointNames() = 0;
    virtual void CoordsBox1Change() = 0;
    virtual void RefreshCoords() = 0;
    virtual void ShowBaseLine() = 0;
    virtual void ClearBaseLineDrawings() = 0;
    virtual void ClearNodeDrawings() = 0;
    // 1-based number of the object owning the selected node; raises "Необходимо выбрать объект"
    // when no node is selected.
    virtual int SelectedObjectNumber() const = 0;
    // Another window drew object Number's information (0: none): the window redraws it only for
    // another object.
    virtual void SetLastDrawnObject(int Number) { (void)Number; }
};

// The pages of the construction tool window.
enum TToolPage {
    idNone,
    idExtension,
    idPartion,
    idRotatedRect,
    idOrthogonalRegion,
    idLineAtAAngle,
    idChangeAttr,
    idLineZasechka,
    idAngleZasechka,
    idMoveParallel,
    idRegionPlus,
    idRotate,
    idFind,
    idChangeGeometry,
    idChangeByPass,
    idTruncCoords,
    idBublik,
    idPicket,
    idCutMap
};

// The page shown for an operation's tag; idNone (the window hides) for any other tag.
TToolPage ToolPageForTag(int ATag);

// The direction radio buttons of the extension page: rbExLine "По направлению линии", rbExX
// "Вдоль оси X", rbExY "Вдоль оси Y".
enum class TExtensionDirection { Line, X, Y };

// The four style kinds of the attributes page, in the order the steps go through them: symbol
// ("Точки"), line ("Линии"), region ("Заливки") and text ("Текста").
enum class TStyleKind { Symbol, Pen, Brush, Font };

// The controls of the change-of-traverse page as a selection sets them.
struct TTraversePage {
    bool FirstPointEnabled = false;  // "№ первой точки " with its edit
    bool PolygonEnabled = false;     // "в полигоне №" with its edit
    bool OnlyPolygonEnabled = false; // "Только в полигоне №" with its polygon-number edit
    bool ChangeEnabled = false; // "Изменить направление обхода" and "Выполнить"
    // Lines and points: the three edits emptied and "Только в полигоне №" unticked. Regions:
    // the two edits receive FirstPoint and Polygon, the rest stays.
    bool ClearEdits = true;
    QString FirstPoint;
    QString Polygon;
};

class IToolWin {
public:
    virtual ~IToolWin() = default;
    virtual void ShowForOperation(int ATag) = 0;
    virtual TToolPage Page() const = 0;
    // The distance of the page shown; 0 on a page without one. A text that is no number adds
    // "Неверно введено расстояние! Повторите ввод." to the critical memo and raises.
    virtual double GetDistance() = 0;
    virtual void SetDistance(double ADistance) = 0;
    virtual double GetRectLength() = 0;
    virtual double GetRectWidth() = 0;
    virtual void SetRectLength(double ALength) = 0;
    virtual void SetRectWidth(double AWidth) = 0;
    // The cut's pieces take the object's values ("Данные наследуются от предка"), or none.
    virtual bool CopyData() const { return true; }
    // The check boxes that fix a typed value: "Длина:" and "Ширина:" of the rectangle, "Расстояние:"
    // of the page shown (orthogonal region, "Область +"), "Угол:" of "Область +".
    virtual bool RectLengthFixed() const { return false; }
    virtual bool RectWidthFixed() const { return false; }
    virtual bool DistanceFixed() const { return false; }
    virtual bool AngleFixed() const { return false; }
    // The parallel move's "Сделать копию на слой" with its layer box and "В обе стороны"; the
    // rotation page's "Угол:" and "Относительно центроида".
    virtual bool CopyToLayer() const { return false; }
    virtual QString CopyLayer() const { return {}; }
    virtual bool BothSides() const { return false; }
    virtual bool RotateAngleFixed() const { return false; }
    virtual bool RotateAboutCentroid() const { return true; }
    // Degrees.
    virtual double GetActiveAngle() = 0;
    virtual void SetActiveAngle(double ADegrees) = 0;
    // 0 "Из точки", 1 "От линии".
    virtual int GetAngleMethod() = 0;
    virtual double GetRotateCenterX() = 0;
    virtual double GetRotateCenterY() = 0;
    virtual void ShowLength(double ALength) = 0;
    virtual void ShowAreaPerimeter(double AArea, double APerimeter) = 0;
    virtual void FillPicketTables() = 0;
    virtual void FillPrecisionTables() = 0;
    virtual void SetSymbolStyle(const QString& AClause) = 0;
    virtual void SetPenStyle(const QString& AClause) = 0;
    virtual void SetBrushStyle(const QString& AClause) = 0;
    virtual void SetFontStyle(const QString& AClause) = 0;
    virtual void SetTraversePage(const TTraversePage& /*APage*/) {}
    // Arms the companion program's cut tool of the shape chosen on the map-cut page: 2804 for
    // "Прямоугольником" (the page's initial choice), 2805 for "Полигоном".
    virtual void RadioButtonRectangleCutClick() {
        MapInfoApp->Do(QStringLiteral("Run Menu Command ID 2804"));
    }
    // The extension page: whether "Расстояние:" (CheckBox1) is ticked, so that the end moves by
    // the distance of Edit1 (GetDistance) instead of following the cursor, and the direction
    // chosen. The defaults are the page's initial state.
    virtual bool ExtensionByDistance() const { return false; }
    virtual TExtensionDirection ExtensionDirection() const { return TExtensionDirection::Line; }
    virtual void SetExtensionOptions(bool /*AByDistance*/, TExtensionDirection /*ADirection*/) {}
    // The attributes page: whether the kind's box is ticked (its clause goes to the selected
    // objects) and the clause the window holds for it.
    virtual bool StyleApplied(TStyleKind /*AKind*/) const { return false; }
    virtual QString StyleClause(TStyleKind /*AKind*/) const { return {}; }
    // The intersection pages (idLineZasechka, idAngleZasechka): whether the pick button of point
    // 1 or 2 is down, and the X and Y edits of that point, texts in the window's axis order.
    virtual bool PointPickDown(TToolPage /*APage*/, int /*APoint*/) const { return false; }
    virtual void SetPickedPoint(TToolPage /*APage*/, int /*APoint*/, const QString& /*AX*/,
                                const QString& /*AY*/) {}
    // The rotation page: whether "Выбрать точку на Карте" is down; the centre edits X and Y
    // (texts in the window's axis order); the button released with its click action run.
    virtual bool CentrePickDown() const { return false; }
    virtual void SetRotateCentre(const QString& /*AX*/, const QString& /*AY*/) {}
    virtual void ReleaseCentrePick() {}
    // The centre radio buttons' handler: the centroid (or the typed point) into the centre edits,
    // its marker and, while the object turns, the base line from it to the picked point.
    virtual void RefreshRotateCentre() {}
};

// A window that is visible for its own operations only.
class IOperationWindow {
public:
    virtual ~IOperationWindow() = default;
    virtual void ShowForOperation(int ATag) = 0;
    virtual bool Visible() const = 0;
};

class IChooseLine {
public:
    virtual ~IChooseLine() = default;
    // Takes the base line into the running operation's first section.
    virtual void ChooseBaseLine() = 0;
};

struct TOperation;
// Makes the line chooser for the one step that asks; the chooser goes with the step.
class IBaseLineChooser {
public:
    virtual ~IBaseLineChooser() = default;
    // The base line among the lines at the picked point into Operation's first section.
    virtual void ChooseBaseLine(TOperation& Operation) = 0;
};
