#pragma once
// The numbers a boundary plan or a zones file holds, by their kinds: the rules the loaders read
// them with, and the field tables of the grids where they are typed. Every one reads through
// the readers of core/ValueKinds.h; none takes an empty text for 0.

#include "core/ValueKinds.h"

#include <QStringList>

#include <optional>

// A point's X or Y as a plan or a zones file gives it: a finite number, either separator.
TValueRule DocumentCoordinateRule();
// A coordinate typed into a grid: the layer's bounds and the schema's two decimals, so that the
// text written keeps every digit typed.
TValueRule TypedCoordinateRule();
// An accuracy (Delta_Geopoint): the schema's two decimals, and no more whole digits than the
// number written keeps.
TValueRule AccuracyRule();
// A contour's area as a plan gives it: not negative, within what the number written keeps.
TValueRule ContourAreaRule();
// A bound or tolerance of a coordinate system (Dim): absent when empty, and no more digits than
// the number written keeps.
TValueRule CoordBoundRule();

// A number of a document (Text nullptr: absent): none when absent or empty, the number when it
// reads by Rule; raises GeoCommon::EPointValueError naming Caption otherwise, which the openers
// report with the file's name.
std::optional<double> ReadDocumentNumber(const TValueRule& Rule, const QString* Text, const QString& Caption);

// A text of a document (Text nullptr: absent) read by the rule of the field that shows it: empty
// when absent; the text as it stands when the rule holds it; raises GeoCommon::EPointValueError
// naming Where and the caption otherwise (a text longer than the schema's type takes).
QString ReadDocumentText(const TFieldDecl& Field, const QString* Text, const QString& Where);
// The same without the rule's width: a plan holding a longer text opens whole, to be mended, and
// the save refuses the text by its field.
QString ReadDocumentTextOfAnyWidth(const TFieldDecl& Field, const QString* Text, const QString& Where);
// An xs:date of a document ("2020-01-31", a zone "Z" or "+03:00" after it): none when absent or
// empty; raises GeoCommon::EPointValueError naming Where and Caption for what is no date.
QDate ReadDocumentDate(const QString* Text, const QString& Caption, const QString& Where);

// One field of a window's table of document fields: its control, the place in the document it
// is written to, its caption and its rule.
struct TDocumentFieldRow {
    const char* Control;
    const char* Member;
    const char* Caption;
    TValueRule Rule;
};
TFieldTable DocumentFieldTable(const QString& Window, std::initializer_list<TDocumentFieldRow> Rows);
// An xs:string of Width characters the document must hold; Optional lets it be absent.
TValueRule DocumentText(int Width, bool Optional);
TValueRule DocumentDate(bool Optional);
// The texts a version-04 plan's schema gives a form by xs:pattern, with its maxLength: a
// cadastral number (40), a cadastral block (13), a new parcel's designation (50). The 03 plan
// and the zones file give these as plain strings.
TValueRule CadastralNumberText(bool Optional);
TValueRule CadastralBlockText(bool Optional);
TValueRule NewParcelDesignationText(bool Optional);

// How a version-04 plan writes a list typed in one field, by the schema's element of its items.
enum class TNumberListKind4 {
    Numbers,      // every item a cadastral number
    InnerNumbers, // a cadastral number, else another number (Number, any text)
    Access        // a cadastral number, else a designation holding "ЗУ" (Definition, any text);
                  // a text without ":" is one free text (Other)
};
// The items of such a list, sorted to the elements they are written as.
struct TNumberList4 {
    TNumberListKind4 Kind = TNumberListKind4::Numbers;
    QStringList Numbers; // CadastralNumber
    QStringList Others;  // Number or Definition, as typed
    QString Free;        // Other: the whole text, trimmed
    bool IsEmpty() const { return Numbers.isEmpty() && Others.isEmpty() && Free.isEmpty(); }
};
// The lists of a version-04 plan's pages typed in one field, by the list's control: where their
// items go and the rule a cadastral number among them is read by.
const TFieldTable& NumberListItems4();
// The items of the list of Control typed as Text, sorted by its kind, each read by its rule; an
// item neither the rule nor its kind's other element holds raises EValueRefused naming Caption and
// the item. The text itself is the caller's to read first (what XML cannot hold).
TNumberList4 ReadNumberList4(const QString& Control, const QString& Text, const QString& Caption);

// The grid of changed border points of an adjacent parcel ("GridChange:<column>").
const TFieldTable& BorderChangeFields();
// The bounds of a coordinate system in the grid of the plan's and of the zones file's systems
// ("GridCoordSys:<column>", the column of TCoordSystemTable::Bound).
const TFieldTable& CoordSystemFields();
// The control of a grid's cell as a field table names it.
QString GridCellControl(const QString& Grid, const QString& Member);
