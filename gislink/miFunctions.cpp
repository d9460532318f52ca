/*
 * Answers questions about the GIS's tables, columns, layers and selected objects by assembling
 * MapBasic expressions as text and turning the textual answers into C++ values. Nothing is
 * remembered between calls, so each answer reflects the GIS at that moment. The state that matters
 * lives in the GIS: the front window, the selection and the current row of a table. Measuring
 * depends on order, since a row has to be fetched before an expression on its object can refer to
 * it. The lists and lookups count first, then ask item by item from 1, one request each.
 */
#include "miFunctions.h"

#include "MapInfoChannel.h"
#include "core/SelectionTypes.h"

namespace {

const QString SelectionName = QStringLiteral("Selection");
// Closes the Format$ call that Measure opens, hence the leading comma and the final parenthesis.
const QString NumberMask = QStringLiteral(",\"#.################\")");

QString Eval(const QString& Expression) {
    return MapInfoApp->Eval(Expression);
}

int EvalInt(const QString& Expression) {
    return StrToIntStrict(Eval(Expression));
}

QString Num(int I) {
    return QString::number(I);
}

bool SameName(const QString& A, const QString& B) {
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

// n of a positional column reference "COLn", else 0.
int ColumnPosition(const QString& C) {
    // The digits are checked one by one because toInt alone would also take a sign, as in "COL+5".
    // "COL12" gives 12; a bare "COL", or a number too large for int, gives 0.
    if (C.size() <= 3 || !C.startsWith(QLatin1String("COL"), Qt::CaseInsensitive))
        return 0;
    for (qsizetype i = 3; i < C.size(); ++i)
        if (C.at(i) < QLatin1Char('0') || C.at(i) > QLatin1Char('9'))
            return 0;
    bool ok = false;
    const int n = C.mid(3).toInt(&ok);
    return ok ? n : 0;
}

// Whether C names a column of Table (a name as it goes into a statement).
bool ColumnKnown(const QString& Table, const QString& C) {
    const int n = EvalInt(QStringLiteral("TableInfo(") + Table + QStringLiteral(", 4)"));
    const int position = ColumnPosition(C);
    // A position out of range is not yet a refusal: in a table of 5 columns "COL99" can still be
    // the real name of one, which the loop below finds.
    if (position >= 1 && position <= n)
        return true;
    for (int i = 1; i <= n; ++i)
        if (SameName(Eval(QStringLiteral("ColumnInfo(") + Table + QStringLiteral(", \"COL") + Num(i) +
                          QStringLiteral("\", 1)")),
                     C))
            return true;
    return false;
}

bool IsRowIdColumn(const QString& C) {
    return SameName(C, QStringLiteral("ROWID"));
}

void ListTables(QStringList& L, bool WithQueries, bool WithSelection) {
    L.clear();
    // Collected apart from L, so that a request failing halfway leaves no partial list with the
    // caller.
    QStringList out;
    if (WithSelection && HasMapSelection())
        out << QStringLiteral("Селектированные объекты");
    const int n = EvalInt(QStringLiteral("NumTables()"));
    for (int i = 1; i <= n; ++i) {
        const QString info = QStringLiteral("TableInfo(") + Num(i) + QStringLiteral(", ");
        if (Eval(info + QStringLiteral("24)")) == QLatin1String("T"))
            continue;
        const int type = EvalInt(info + QStringLiteral("3)"));
        // Type 1 always passes, type 2 only when queries are wanted, and any other type is left
        // out.
        if (type != 1 && !(WithQueries && type == 2))
            continue;
        bool hidden = false;
        // A single "F" among these four answers hides the table, and the remaining ones are then
        // not asked.
        for (int code = 13; code <= 16 && !hidden; ++code)
            hidden = Eval(info + Num(code) + QLatin1Char(')')) == QLatin1String("F");
        if (!hidden)
            out << Eval(info + QStringLiteral("1)"));
    }
    L = out;
}

// Format$(Fn(Table.Obj, "Unit"),"#.################") as a number.
double Measure(const QString& Fn, const QString& Table, const QString& Unit) {
    // Works on the current row of Table, so the caller fetches first. For CartesianArea on
    // Selection the request reads Format$(CartesianArea(Selection.Obj,
    // "unit"),"#.################").
    return MBStrToFloat(Eval(QStringLiteral("Format$(") + Fn + QLatin1Char('(') + Table +
                             QStringLiteral(".Obj, ") + MBString(Unit) + QLatin1Char(')') + NumberMask));
}

bool MapCartesian() {
    return EvalInt(QStringLiteral("MapperInfo(FrontWindow(), 20)")) != 0;
}

// Makes row N of Table current and tells whether the front map measures on the plane.
bool FetchForMeasure(const QString& Table, int N) {
    // Later expressions with Table.Obj refer to the row made current here; the fetch therefore
    // comes before any measuring.
    MapInfoApp->Do(QStringLiteral("Fetch Rec ") + Num(N) + QStringLiteral(" From ") + Table);
    return MapCartesian();
}

} // namespace

void HideQueryTable(const QString& AQuery, const QString& ASourceTable) {
    if (ASourceTable.contains(QStringLiteral("Cosmetic")))
        return;
    MapInfoApp->Do(
        QStringLiteral("Set Table ") + AQuery +
        QStringLiteral(" UserMap Off UserBrowse Off UserClose Off UserRemoveMap Off UserDisplayMap Off"));
}

bool IsTableOpen(const QString& T) {
    const int n = EvalInt(QStringLiteral("NumTables()"));
    for (int i = 1; i <= n; ++i)
        if (SameName(Eval(QStringLiteral("TableInfo(") + Num(i) + QStringLiteral(", 1)")), T))
            return true;
    return false;
}

bool HasTableColumn(const QString& T, const QString& C) {
    // Answered before the open check, which is why ROWID succeeds without any request to the GIS.
    if (IsRowIdColumn(C))
        return true;
    if (!IsTableOpen(T))
        return false;
    return ColumnKnown(MBName(T), C);
}

bool HasSelectionColumn(const QString& C) {
    if (IsRowIdColumn(C))
        return true;
    return ColumnKnown(SelectionName, C);
}

int CountTableRecords(const QString& T) {
    // The comparison is case-sensitive: "selection" goes on to the search among the open tables
    // instead.
    if (T == SelectionName)
        return EvalInt(QStringLiteral("SelectionInfo(3)"));
    if (IsTableOpen(T))
        return EvalInt(QStringLiteral("TableInfo(") + MBName(T) + QStringLiteral(", 8)"));
    return 0;
}

bool HasMapSelection() {
    return EvalInt(QStringLiteral("SelectionInfo(3)")) > 0;
}

void ListUserTables(QStringList& L) {
    ListTables(L, false, false);
}

void ListUserTablesAndQueries(QStringList& L) {
    ListTables(L, true, false);
}

void ListUserTablesWithSelection(QStringList& L) {
    ListTables(L, false, true);
}

void ListMapLayers(QStringList& L) {
    L.clear();
    QStringList out;
    const int n = EvalInt(QStringLiteral("MapperInfo(FrontWindow(), 9)"));
    // A map with no further layers (0) still lists the cosmetic one; a negative count leaves the
    // list empty.
    if (n >= 0) {
        // Layer 0 is the cosmetic layer, whose table name means nothing to the user.
        out << QStringLiteral("Косметический слой");
        for (int i = 1; i <= n; ++i)
            out << Eval(QStringLiteral("LayerInfo(FrontWindow(), ") + Num(i) + QStringLiteral(", 1)"));
    }
    L = out;
}

QString JoinColumnNames(const QString& T) {
    if (!IsTableOpen(T))
        return {};
    const QString table = MBName(T);
    const int n = EvalInt(QStringLiteral("TableInfo(") + table + QStringLiteral(", 4)"));
    QStringList names;
    // Asking by position keeps the names in the table's own column order.
    for (int i = 1; i <= n; ++i)
        names << Eval(QStringLiteral("ColumnInfo(") + table + QStringLiteral(", \"COL") + Num(i) +
                      QStringLiteral("\", 1)"));
    return names.join(QStringLiteral(", "));
}

bool IsWindowOpen(int W) {
    const int n = EvalInt(QStringLiteral("NumWindows()"));
    for (int i = 1; i <= n; ++i)
        if (EvalInt(QStringLiteral("WindowID(") + Num(i) + QLatin1Char(')')) == W)
            return true;
    return false;
}

QString ColumnTypeClause(const QString& T, const QString& C) {
    if (!HasTableColumn(T, C))
        return {};
    // The common head of the requests; attribute adds the code and the closing parenthesis. Type
    // code 2 with answers 12 and 2 for codes 4 and 5 becomes "Decimal(12,2)".
    const QString info = QStringLiteral("ColumnInfo(") + MBName(T) + QStringLiteral(", ") +
                         MBString(MBName(C)) + QStringLiteral(", ");
    const auto attribute = [&](int Code) { return EvalInt(info + Num(Code) + QLatin1Char(')')); };
    const int code = attribute(3);
    switch (code) {
    case 1:
        return QStringLiteral("Char(") + Num(attribute(4)) + QLatin1Char(')');
    case 2: {
        const int width = attribute(4);
        return QStringLiteral("Decimal(") + Num(width) + QLatin1Char(',') + Num(attribute(5)) +
               QLatin1Char(')');
    }
    default:
        return ColumnTypeWord(code);
    }
}

QString ColumnTypeWord(int Code) {
    switch (Code) {
    case 1:
        return QStringLiteral("Char");
    case 2:
        return QStringLiteral("Decimal");
    case 3:
        return QStringLiteral("Integer");
    case 4:
        return QStringLiteral("Smallint");
    case 5:
        return QStringLiteral("Date");
    case 6:
        return QStringLiteral("Logical");
    case 8:
        return QStringLiteral("Float");
    // Code 7 ends up here too, like any number without a word, and callers get an empty string.
    default:
        return {};
    }
}

bool IsNonEarthTable(const QString& T) {
    // InStr runs inside the GIS and gives a position from 1, or 0 when the text is absent. The
    // space before NonEarth is part of the match.
    return EvalInt(QStringLiteral("InStr(1, TableInfo(") + MBString(MBName(T)) +
                   QStringLiteral(", 29), \" NonEarth\")")) > 0;
}

double MeasureRowArea(const QString& T, int N, bool AForce) {
    const QString table = MBName(T);
    // AForce skips only this check, for tables whose rows can be measured without a selection.
    if (!AForce && !HasMapSelection())
        return 0;
    const bool cartesian = FetchForMeasure(table, N);
    return Measure(cartesian ? QStringLiteral("CartesianArea") : QStringLiteral("SphericalArea"), table,
                   SelectionUnits.AreaUnit);
}

double SelectionRowArea(int N) {
    return MeasureRowArea(SelectionName, N, false);
}

double TotalSelectionArea() {
    if (!HasMapSelection())
        return 0;
    // Chosen once, so every row of the sum is measured by the same function.
    const QString fn = MapCartesian() ? QStringLiteral("CartesianArea") : QStringLiteral("SphericalArea");
    double sum = 0;
    MapInfoApp->Do(QStringLiteral("Fetch First From Selection"));
    // The end is tested before each measurement, and the fetch at the bottom moves on; without it
    // the loop would never finish. Areas of 10 and 20 give 30, and the selection's current row is
    // left past the last one.
    while (Eval(QStringLiteral("EOT(Selection)")) == QLatin1String("F")) {
        sum += Measure(fn, SelectionName, SelectionUnits.AreaUnit);
        MapInfoApp->Do(QStringLiteral("Fetch Next From Selection"));
    }
    return sum;
}

double MeasureRowLength(const QString& T, int N, bool AForce) {
    const QString table = MBName(T);
    if (!AForce && !HasMapSelection())
        return 0;
    const bool cartesian = FetchForMeasure(table, N);
    // The object type is read from the row just fetched, and it decides between length and
    // perimeter.
    switch (EvalInt(QStringLiteral("ObjectInfo(") + table + QStringLiteral(".Obj, 1)"))) {
    case 3: // line
    case 4: // polyline
        return Measure(cartesian ? QStringLiteral("CartesianObjectLen")
                                 : QStringLiteral("SphericalObjectLen"),
                       table, SelectionUnits.DistUnit);
    case 7: // region
        return Measure(cartesian ? QStringLiteral("CartesianPerimeter")
                                 : QStringLiteral("SphericalPerimeter"),
                       table, SelectionUnits.DistUnit);
    default:
        return 0;
    }
}

double SelectionRowLength(int N) {
    return MeasureRowLength(SelectionName, N, false);
}
