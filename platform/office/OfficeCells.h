#pragma once
// Cell addresses in A1 style and the references inside formulas: moving them when whole rows
// are inserted or deleted, and translating their relative parts when a formula is copied.

#include <QString>

#include <functional>

namespace OfficeCells {

inline constexpr int MaxRow = 1048576;
inline constexpr int MaxColumn = 16384;

// "A" = 1 … "XFD" = 16384, letter case ignored; 0 for anything else.
int ColumnNumber(const QString& Letters);
QString ColumnLetters(int Column);

struct TArea {
    int Row1 = 0, Column1 = 0, Row2 = 0, Column2 = 0;
    bool Contains(int Row, int Column) const {
        return Row >= Row1 && Row <= Row2 && Column >= Column1 && Column <= Column2;
    }
    bool Intersects(const TArea& O) const {
        return Row1 <= O.Row2 && O.Row1 <= Row2 && Column1 <= O.Column2 && O.Column1 <= Column2;
    }
    bool Within(const TArea& O) const {
        return Row1 >= O.Row1 && Row2 <= O.Row2 && Column1 >= O.Column1 && Column2 <= O.Column2;
    }
};

// "C12", "$C$12" or "c12"; false for anything else.
bool ParseCell(const QString& Text, int& Row, int& Column);
// "A1:B2" or a single cell.
bool ParseArea(const QString& Text, TArea& Area);
QString CellName(int Row, int Column);
QString AreaName(const TArea& Area);

// One reference found in a formula. Whole rows have Column1 = 0, whole columns Row1 = 0.
struct TReference {
    QString Sheet;  // unquoted; empty when the reference names no sheet
    int Row1 = 0, Column1 = 0, Row2 = 0, Column2 = 0;
    bool AbsRow1 = false, AbsColumn1 = false, AbsRow2 = false, AbsColumn2 = false;
    bool Range = false;
};

// Rewrites every reference of Formula through Edit; Edit answers false when the reference
// becomes #REF!. String literals, function names, external and structured references stay.
QString RewriteReferences(const QString& Formula, const std::function<bool(TReference&)>& Edit);

// The edits of the row operations. Sheet is the sheet the rows belong to; FormulaSheet the
// sheet holding the formula (empty for defined names).
QString InsertRows(const QString& Formula, const QString& FormulaSheet, const QString& Sheet, int Row, int Count);
QString DeleteRow(const QString& Formula, const QString& FormulaSheet, const QString& Sheet, int Row);
// The relative parts moved by the given offsets; references leaving the sheet become #REF!.
QString Translate(const QString& Formula, int RowOffset, int ColumnOffset);

// The same for an area list such as a merge or an sqref ("A1:B2 C5"); an emptied list is "".
QString InsertRowsInList(const QString& List, int Row, int Count);
QString DeleteRowInList(const QString& List, int Row);

}  // namespace OfficeCells
