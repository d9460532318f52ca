#pragma once
// A point's row and its point object handed to the companion program's side in one call: over a
// connection each hand-over costs both processes more than the row itself.

#include "GisNodeArrays.h"

#include <QString>
#include <QStringList>
#include <span>

// A companion program that takes a row's values and the point object of that row together.
class IGisPointRows {
public:
    virtual ~IGisPointRows() = default;
    // Whether the call reaches the GIS as values (a program over a connection that carries only
    // texts does not take it).
    virtual bool TakesPointRows() { return true; }
    // As IGisValueRows::InsertValues(Table, Columns, Values) on the GIS, then
    // IGisNodeArrays::SetPointObject(Table, Row, X, Y) on this program: the same effect, the same
    // refusals in that order (a row added stays when its point is refused).
    virtual void InsertPointRow(const QString& Table, const QStringList& Columns, std::span<const GisGivenValue> Values,
                                int Row, double X, double Y) = 0;
};
