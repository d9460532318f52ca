#pragma once
// A section's nodes handed to the companion program as numbers: the interface, and the check both
// ends of a connection make of what is handed.

#include "GisInterfaces.h"

#include <QString>
#include <QStringList>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>

// A companion program that takes the nodes of a section as numbers, in one call, rather than as
// the globals and the "Add Point" verb of each node.
class IGisNodeArrays {
public:
    virtual ~IGisNodeArrays() = default;
    // Whether the call reaches the program as numbers (a program over a connection that carries
    // only texts does not take it).
    virtual bool TakesNodeArrays() { return true; }
    // Nodes First .. First + Count - 1 of section Polygon (1-based; one past the last makes a new
    // one) of the object being built, XY holding x then y of each, stored as given; each goes where
    // "Add Point" puts node k: at min(k - 1, the section's size). Count 0 changes nothing. A section
    // or node number out of range, or a value that is not finite, is refused (EGisRefused) before
    // anything is added.
    virtual void AddNodes(int Polygon, int First, const double* XY, size_t Count) = 0;
    // The point object of row Row of Table made anew at (X, Y), as "UpdatePointObject" makes it
    // from the globals it reads (CurrentPointTable, CurrentPointObject, CoordsOfPointX/Y), which
    // are left as they were. A value that is not finite is refused before anything changes.
    virtual void SetPointObject(const QString& Table, int Row, double X, double Y) = 0;
};

// Refuses (EGisRefused) a point whose coordinates are not finite.
inline void GisCheckPoint(double X, double Y) {
    if (!std::isfinite(X) || !std::isfinite(Y))
        throw EGisRefused(QStringLiteral("Координаты точки не являются числами."));
}

// Refuses (EGisRefused) a node array whose numbers are out of range or whose values are not
// finite, before anything is added; the object's own checks are the receiver's.
inline void GisCheckNodeArray(int Polygon, int First, const double* XY, size_t Count) {
    if (Polygon < 1 || First < 1 || Count > size_t(std::numeric_limits<int>::max() - First) + 1)
        throw EGisRefused(QStringLiteral("Неверный номер полигона или точки: %1, %2.").arg(Polygon).arg(First));
    for (size_t i = 0; i < 2 * Count; ++i)
        if (!std::isfinite(XY[i]))
            throw EGisRefused(QStringLiteral("Координата %1 точки %2 полигона %3 не является числом.")
                                  .arg(i % 2 == 0 ? QStringLiteral("X") : QStringLiteral("Y"))
                                  .arg(qint64(First) + qint64(i / 2))
                                  .arg(Polygon));
}


// A value of a row handed to the GIS as it is: a number, stored with no text read, or a text.
struct GisGivenValue {
    bool IsNumber = false;
    double Number = 0;
    QString Text;
    static GisGivenValue Of(double V) { return {true, V, {}}; }
    static GisGivenValue Of(QString V) { return {false, 0, std::move(V)}; }
};

// A GIS that takes a row's values as they are, in one call, rather than as the text of an
// "Insert Into" statement it reads again.
class IGisValueRows {
public:
    virtual ~IGisValueRows() = default;
    // Whether the call reaches the GIS as values (a GIS over a connection that carries only texts
    // does not take it).
    virtual bool TakesValueRows() { return true; }
    // As "Insert Into Table (Columns) Values (…)" with each value a literal: a text as a string,
    // a number as a Float that is that very double. Refused as that statement is refused, and a
    // number that is not finite, or values not one per column, before anything is added.
    virtual void InsertValues(const QString& Table, const QStringList& Columns,
                              std::span<const GisGivenValue> Values) = 0;
};

// Refuses (EGisRefused) values that are not one per column or a number that is not finite.
inline void GisCheckGivenValues(const QStringList& Columns, std::span<const GisGivenValue> Values) {
    if (size_t(Columns.size()) != Values.size())
        throw EGisRefused(QStringLiteral("Число значений не совпадает с числом колонок."));
    for (size_t k = 0; k < Values.size(); ++k)
        if (Values[k].IsNumber && !std::isfinite(Values[k].Number))
            throw EGisRefused(QStringLiteral("Значение колонки %1 не является числом.").arg(Columns[qsizetype(k)]));
}
