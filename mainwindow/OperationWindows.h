#pragma once
// What the main tool window's steps write into the windows of their operations when the user
// picks on the map: the coordinate-input window, the theodolite wizard and the transformation
// wizard. The windows implement these besides their own ShowForOperation.

#include <QString>
#include <QVector>
#include <cstdint>

// The edits of the coordinate-input window that a picked map point goes into.
enum class TInputPoint {
    Point,      // the point page
    LineFirst,  // the line page, first point
    LineSecond, // the line page, second point
    Current     // the polyline and region page, the point being entered
};

class ICoordsInputWindow {
public:
    virtual ~ICoordsInputWindow() = default;
    // The window shows angle edits instead of X and Y edits (its table is not NonEarth).
    virtual bool AngleInput() const = 0;
    // The focused control is one of the line page's second-point edits: X2, Y2, or an edit inside
    // the angle edits of point 2.
    virtual bool SecondPointFocused() const = 0;
    // The X and Y edits of APoint, texts in the window's axis order.
    virtual void SetPointTexts(TInputPoint APoint, const QString& AX, const QString& AY) = 0;
    // The angle edits of APoint, in degrees.
    virtual void SetPointAngles(TInputPoint APoint, double AX, double AY) = 0;
};

class ITheodoliteWizard {
public:
    virtual ~ITheodoliteWizard() = default;
    // The arrow button "Выбрать твердую прямую на Карте".
    virtual bool ArrowDown() const = 0;
    // The button goes up; its click action does not run.
    virtual void ReleaseArrow() = 0;
    // The base-line edits edX1, edY1, edX2, edY2.
    virtual void SetBaseLine(const QString& AX1, const QString& AY1, const QString& AX2,
                             const QString& AY2) = 0;
    // The table of the journal's layer; empty before one is chosen.
    virtual QString JournalTable() const = 0;
    // The stored row identifier of every journal row, in list order.
    virtual QVector<int32_t> JournalRowIDs() const = 0;
    // Makes the row at AIndex (0-based, list order) the selected row of the journal list.
    virtual void SelectJournalRow(int AIndex) = 0;
};

// The fields of the control-point grid's data set, in column order.
enum TControlPointField { cpNumber, cpOldX, cpOldY, cpNewX, cpNewY };

class ITransformWizard {
public:
    virtual ~ITransformWizard() = default;
    // The pick button "Указать точку на Карте".
    virtual bool PickPointDown() const = 0;
    // The grid's selected column (a TControlPointField).
    virtual int SelectedColumn() const = 0;
    virtual void SetSelectedColumn(int AColumn) = 0;
    // The data set of the grid: edit mode for the current row, a field of that row, its post
    // (which raises when the row cannot be posted).
    virtual void EditRow() = 0;
    virtual void SetField(TControlPointField AField, double AValue) = 0;
    virtual void PostRow() = 0;
    // No row after the current one.
    virtual bool AtEnd() const = 0;
    virtual void NextRow() = 0;
};
