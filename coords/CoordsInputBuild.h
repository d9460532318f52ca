#pragma once
// What the coordinate-input window, its file dialog and its extract page share: the journal of
// typed vertices, the selection of created rows for undo and the zoom to a created object.

#include "core/CoordinateText.h"

#include <QString>
#include <QVector>

#include <cstdint>

inline const QString HideTempStatement = QStringLiteral(
    "Set Table Temp UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off UserDisplayMap Off");

// What the table's coordinate system holds on each axis of the map (X easting, Y northing), from
// its Bounds clause; the bounds the program makes its layers with when the clause gives none.
struct TTableRange {
    TCoordinateRange X, Y;
    bool Holds(double AX, double AY) const { return AX >= X.Min && AX <= X.Max && AY >= Y.Min && AY <= Y.Max; }
};
TTableRange TableRange(const QString& ATable);

// "Select * From <t> Where RowID = N Into Temp Noselect" and, unless the table is the cosmetic
// layer, Temp hidden from the user.
void SelectCreatedIntoTemp(const QString& ATable, int32_t ARow);
// Shows the created row in the front map; the cosmetic layer through the companion program.
void ZoomToCreatedObject(const QString& ATable, int32_t ARow);

// One vertex of the polyline or region page: its label and its X and Y texts ("." separator) in
// the window's axis order. Auto: the label was given by the automatic numbering.
struct TInputJournalRow {
    QString Label;
    QString XText;
    QString YText;
    bool Auto = false;
};

class TInputJournal {
public:
    QVector<TInputJournalRow> Rows;
    // The largest numeric label; labels that are no integer are passed over; 0 for none.
    int MaxPointNumber() const;
    // After a deletion: automatic labels become their row's position, typed ones stay.
    void RenumberJournal();
    // Exchanges X and Y of every row (an axis order switch; the built object does not move).
    void ExchangeXY();
};

// The text of a coordinate in the journal: "%G" with ".".
QString JournalNumberText(double AValue);
// A journal text read back; raises EConvertError for a text no number.
double JournalNumberValue(const QString& AText);
