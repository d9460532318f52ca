// Data statements: Insert, Update, Delete, Fetch, Close Table, Set Table, Alter Table, Create Index,
// and the session switches that only need storing. Every statement is parsed and evaluated whole
// before it changes anything, so a refused statement leaves the tables as they were.

#include "GisFiles.h"
#include "GisInterfaces.h"
#include "GisNodeArrays.h"
#include "GisSelect.h"
#include "GisSession.h"
#include "GisWindows.h"

#include <bit>
#include <cmath>
#include <array>
#include <limits>
#include <memory_resource>
#include <span>
#include <vector>
#include <optional>

namespace {

using gis::Refuse;
using gis::RefuseUndefined;

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsObjectName(const QString& name) {
    if (name.size() != 3 && name.size() != 6)
        return false;
    return SameName(name, QStringLiteral("Obj")) || SameName(name, QStringLiteral("Object"));
}

GisValue EvalPlain(GisSession& session, const GisExpr& e) {
    GisEvalContext context;
    context.session = &session;
    return GisEvaluate(e, context);
}

qint64 IntegerOf(const GisValue& v) {
    if (v.kind == GisValueKind::Integer)
        return v.i;
    double d = 0;
    if (v.kind == GisValueKind::Float) {
        d = v.f;
    } else if (v.kind == GisValueKind::String) {
        bool ok = false;
        d = GisTextToDouble(v.s, &ok);
        if (!ok)
            Refuse(QStringLiteral("Несоответствие типов в выражении."));
    } else {
        Refuse(QStringLiteral("Несоответствие типов в выражении."));
    }
    if (!std::isfinite(d) || std::fabs(d) > 9e15)
        Refuse(QStringLiteral("Арифметическое переполнение."));
    return qint64(std::llround(d));
}

// An object column takes objects, or nothing.
GisObjectPtr ObjectOf(const GisValue& v) {
    if (v.kind == GisValueKind::Null)
        return nullptr;
    if (v.kind != GisValueKind::Object)
        Refuse(QStringLiteral("Несоответствие типов в выражении."));
    return v.obj;
}

QString ExpectOnOff(GisTokenStream& tokens) {
    if (tokens.AcceptKeyword(QStringLiteral("On")))
        return QStringLiteral("On");
    if (tokens.AcceptKeyword(QStringLiteral("Off")))
        return QStringLiteral("Off");
    tokens.Fail(QStringLiteral("On"));
}

QVector<GisExprPtr> ParseExpressionList(GisTokenStream& tokens) {
    QVector<GisExprPtr> list;
    do
        list.push_back(GisParseExpression(tokens));
    while (tokens.AcceptPunct(QStringLiteral(",")));
    return list;
}

// The value column `column` of the table stores for v, refused naming the table and the record
// it was to go to.
GisValue StoredValue(const GisTable* table, int column, const GisValue& v, int rowId) {
    try {
        return table->Columns().at(column).Coerce(v, table->Base()->charset);
    } catch (const EGisRefused& e) {
        GisRefuseAt(e, QStringLiteral("таблица %1, запись %2").arg(table->name).arg(rowId));
    }
}

// Rows are added to base tables only: a query shows rows, it does not hold them.
void RequireBaseTable(const GisTable* table, const QString& message) {
    if (table->IsView() || table->isQuery)
        Refuse(message.arg(table->name));
}

// ---- Insert ----

// The position of the k-th column a statement names; a statement of the same shape finds it
// again without comparing names, while the table's columns are the same.
int ColumnOf(GisTokenStream& tokens, const GisTable* table, int k, const QString& name) {
    GisStatementShape* shape = tokens.Shape();
    const QVector<GisColumn>& columns = table->Columns();
    if (shape && shape->hintColumns == columns.constData() && size_t(k) < shape->columnHints.size()) {
        const int at = shape->columnHints[size_t(k)];
        if (at >= 0 && at < columns.size() && QStringView(columns.at(at).name) == QStringView(name))
            return at;
    }
    const int at = table->ColumnIndex(name);
    if (shape) {
        if (shape->hintColumns != columns.constData()) {
            shape->hintColumns = columns.constData();
            shape->columnHints.clear();
        }
        if (shape->columnHints.size() <= size_t(k))
            shape->columnHints.resize(size_t(k) + 1, -1);
        shape->columnHints[size_t(k)] = at;
    }
    return at;
}

// "Insert Into t [(c, …)] Values (literal, …)": what a shape of such statements says, learnt on
// its first use, so that each statement of the shape binds its literals straight into the cells
// of the new row, as the steps below would store them. Or "Insert Into t [(c, …)] Select item, …
// From s Where RowID = number", each item a column's name or a call without arguments: a row's
// copy (an archive takes one of each row it keeps), its values taken straight from the row.
struct InsertPlan {
    bool literals = false; // the shape is of the first form
    bool copy = false;     // of the second
    // Token offsets from the table's name: the column names listed, the values, the end.
    std::vector<int> nameTokens, valueTokens;
    std::vector<char> negative; // the value is "-" and a number
    int end = 0;
    // The copy's items (their names' tokens, whether each is a call), its source table and RowID.
    std::vector<int> itemTokens;
    std::vector<char> itemCalls;
    int sourceToken = 0, rowToken = 0;
    // Learnt of the table the statements went to last.
    const GisTable* table = nullptr;
    quint64 columnsVersion = 0;
    std::vector<int> sourceOf; // per column: the last value that names it, or -1
    QVector<GisCell> nullCells;
    QVector<GisCell> cells; // the row being made, filled anew for each statement
    // Learnt of the table the copies came from last: per item its column there, or the call.
    const GisTable* source = nullptr;
    quint64 sourceColumnsVersion = 0;
    std::vector<int> itemColumns;
    std::vector<GisExprPtr> itemExprs;
};

// A literal at token k, a number (after a "-" or not) or a text: its token and sign noted and k
// moved past it; false for anything else.
bool NoteLiteral(const GisTokenStream& tokens, int& k, std::vector<int>& valueTokens, std::vector<char>& negative) {
    const bool minus = tokens.IsPunct(QLatin1String("-"), k);
    if (minus)
        ++k;
    const GisTokenKind kind = tokens.Peek(k).kind;
    if (kind != GisTokenKind::Number && (minus || kind != GisTokenKind::String))
        return false;
    valueTokens.push_back(k++);
    negative.push_back(minus);
    return true;
}

// The copy's part of a shape from its items at token k on (see InsertPlan).
void LearnCopyShape(InsertPlan& plan, const GisTokenStream& tokens, int k) {
    const auto punct = [&](int at, const char* p) { return tokens.IsPunct(QLatin1String(p), at); };
    const auto plain = [&](int at) {
        const GisToken& t = tokens.Peek(at);
        return t.kind == GisTokenKind::Identifier && !IsObjectName(t.text) &&
               !SameName(t.text, QStringLiteral("RowID")) && !GisIsReservedWord(t.text);
    };
    do {
        if (!plain(k))
            return;
        const bool call = punct(k + 1, "(");
        if (call && !punct(k + 2, ")"))
            return;
        plan.itemTokens.push_back(k);
        plan.itemCalls.push_back(call);
        k += call ? 3 : 1;
    } while (punct(k++, ","));
    --k;
    if (!tokens.IsKeyword(QStringLiteral("From"), k++))
        return;
    const GisTokenKind from = tokens.Peek(k).kind;
    if ((from != GisTokenKind::Identifier && from != GisTokenKind::String) || punct(k + 1, "("))
        return;
    plan.sourceToken = k++;
    if (!tokens.IsKeyword(QStringLiteral("Where"), k++) || !tokens.IsKeyword(QStringLiteral("RowID"), k++) ||
        !punct(k++, "=") || tokens.Peek(k).kind != GisTokenKind::Number)
        return;
    plan.rowToken = k++;
    if (tokens.Peek(k).kind != GisTokenKind::End)
        return;
    plan.end = k;
    plan.copy = true;
}

InsertPlan LearnInsertShape(const GisTokenStream& tokens) {
    InsertPlan plan;
    int k = 0;
    const auto punct = [&](int at, const char* p) { return tokens.IsPunct(QLatin1String(p), at); };
    const GisTokenKind first = tokens.Peek().kind;
    if (first != GisTokenKind::Identifier && first != GisTokenKind::String)
        return plan;
    ++k;
    if (punct(k, "(")) {
        do {
            ++k;
            if (tokens.Peek(k).kind != GisTokenKind::Identifier || IsObjectName(tokens.Peek(k).text))
                return plan;
            plan.nameTokens.push_back(k++);
        } while (punct(k, ","));
        if (!punct(k++, ")"))
            return plan;
    }
    if (tokens.IsKeyword(QStringLiteral("Select"), k)) {
        LearnCopyShape(plan, tokens, k + 1);
        return plan;
    }
    if (!tokens.IsKeyword(QStringLiteral("Values"), k++) || !punct(k, "("))
        return plan;
    do {
        ++k;
        if (!NoteLiteral(tokens, k, plan.valueTokens, plan.negative))
            return plan;
    } while (punct(k, ","));
    if (!punct(k++, ")") || tokens.Peek(k).kind != GisTokenKind::End)
        return plan;
    plan.end = k;
    plan.literals = true;
    return plan;
}

// Learns where the values go in table; false when the steps below would refuse.
bool LearnInsertTable(InsertPlan& plan, const GisTokenStream& tokens, const GisTable* table) {
    plan.table = nullptr;
    const QVector<GisColumn>& columns = table->Columns();
    std::vector<int> targets;
    if (plan.nameTokens.empty()) {
        for (int c = 0; c < columns.size(); ++c)
            targets.push_back(c);
    } else {
        for (const int at : plan.nameTokens) {
            const int c = table->ColumnIndex(tokens.Peek(at).text);
            if (c < 0)
                return false;
            targets.push_back(c);
        }
    }
    if (targets.size() != (plan.copy ? plan.itemTokens.size() : plan.valueTokens.size()))
        return false;
    plan.sourceOf.assign(size_t(columns.size()), -1);
    for (size_t k = 0; k < targets.size(); ++k)
        plan.sourceOf[size_t(targets[k])] = int(k);
    plan.nullCells.clear();
    for (const GisColumn& c : columns)
        plan.nullCells.push_back(GisTable::CellOf(c, c.Coerce(GisValue(), table->charset)));
    plan.table = table;
    plan.columnsVersion = table->ColumnsVersion();
    return true;
}

// The cell a literal value takes in a column of a table in the charset, as its value coerced
// once; refuses as Coerce does.
GisCell LiteralCell(const GisColumn& column, const QString& charset, const GisToken& token, bool negative) {
    if (token.kind == GisTokenKind::String && column.type == GisColumnType::Char &&
        GisTextFault(token.text, column.width, charset).isEmpty()) {
        GisCell cell;
        cell.s = token.text;
        return cell;
    }
    if (token.kind == GisTokenKind::Number && column.type == GisColumnType::Float) {
        // As GisLiteralValue reads it, negated and coerced: a whole number is negated as an
        // integer ("-0" is 0), any other as a double.
        const QString& t = token.text;
        bool digits = t.size() <= 18;
        for (qsizetype i = 0; i < t.size() && digits; ++i)
            digits = t.at(i).isDigit();
        double d = 0;
        if (digits) {
            const qint64 i = t.toLongLong();
            d = double(negative ? -i : i);
        } else {
            d = GisTextToDouble(t);
            if (negative)
                d = -d;
        }
        if (std::isfinite(d)) {
            GisCell cell;
            cell.n = std::bit_cast<qint64>(d);
            return cell;
        }
    }
    GisValue v = GisLiteralValue(token);
    if (negative) // as the unary minus of an expression
        v = v.kind == GisValueKind::Integer && v.i != std::numeric_limits<qint64>::min() ? GisValue::Integer(-v.i)
                                                                                           : GisValue::Float(-v.ToFloat());
    return GisTable::CellOf(column, column.Coerce(v, charset));
}

template <class Plan>
const char PlanOwner = 0;

// The plan the statement's shape keeps for one kind of statement, learnt the first time the shape
// is met (a plan of another kind there is learnt anew); null when the statement has no shape.
template <class Plan> Plan* ShapePlan(GisTokenStream& tokens, Plan (*learn)(const GisTokenStream&)) {
    GisStatementShape* shape = tokens.Shape();
    if (!shape)
        return nullptr;
    if (shape->planOwner != &PlanOwner<Plan> || !shape->plan) {
        shape->plan = std::make_shared<Plan>(learn(tokens));
        shape->planOwner = &PlanOwner<Plan>;
    }
    return static_cast<Plan*>(shape->plan.get());
}

// The same, null also when the shape is not of literals.
template <class Plan> Plan* LiteralPlan(GisTokenStream& tokens, Plan (*learn)(const GisTokenStream&)) {
    Plan* plan = ShapePlan(tokens, learn);
    return plan && plan->literals ? plan : nullptr;
}

// The statement through its shape's plan; false (nothing done) where the general steps are to
// take it, refusals included.
bool InsertLiterals(GisSession& session, GisTokenStream& tokens) {
    InsertPlan* literal = LiteralPlan(tokens, LearnInsertShape);
    if (!literal)
        return false;
    InsertPlan& plan = *literal;
    GisTable* table = session.FindTable(tokens.Peek().text);
    if (!table || table->IsView() || table->isQuery || table->readOnly)
        return false;
    if ((plan.table != table || plan.columnsVersion != table->ColumnsVersion()) &&
        !LearnInsertTable(plan, tokens, table))
        return false;
    const QVector<GisColumn>& columns = table->Columns();
    QVector<GisCell>& cells = plan.cells;
    cells.clear();
    cells.reserve(columns.size());
    try {
        for (int c = 0; c < columns.size(); ++c) {
            const int k = plan.sourceOf[size_t(c)];
            cells.push_back(k < 0 ? plan.nullCells.at(c)
                                  : LiteralCell(columns.at(c), table->charset, tokens.Peek(plan.valueTokens[size_t(k)]),
                                                plan.negative[size_t(k)] != 0));
        }
    } catch (const EGisRefused&) {
        return false;
    }
    tokens.Rewind(tokens.Position() + plan.end);
    table->InsertRowCells(cells, nullptr);
    return true;
}

// Learns where the copy's items come from in source; false when the steps below would take them
// otherwise (a name that is no column there, a call of no function).
bool LearnCopySource(GisSession& session, InsertPlan& plan, const GisTokenStream& tokens,
                     const GisTable* source) {
    plan.source = nullptr;
    plan.itemColumns.clear();
    plan.itemExprs.clear();
    for (size_t k = 0; k < plan.itemTokens.size(); ++k) {
        const GisToken& t = tokens.Peek(plan.itemTokens[k]);
        if (plan.itemCalls[k]) {
            if (!session.FindFunction(t.text))
                return false;
            auto call = std::make_shared<GisExpr>();
            call->kind = GisExpr::Kind::Call;
            call->name = t.text;
            call->pos = t.pos;
            plan.itemColumns.push_back(-1);
            plan.itemExprs.push_back(std::move(call));
        } else {
            const int c = source->ColumnIndex(t.text);
            if (c < 0)
                return false;
            plan.itemColumns.push_back(c);
            plan.itemExprs.push_back(nullptr);
        }
    }
    plan.source = source;
    plan.sourceColumnsVersion = source->ColumnsVersion();
    return true;
}

// A row's copy through its shape's plan, its values as the general steps would store them; false
// (nothing done) where those steps are to take it: a row that is not there, refusals included.
bool InsertRowCopy(GisSession& session, GisTokenStream& tokens) {
    InsertPlan* copy = ShapePlan(tokens, LearnInsertShape);
    if (!copy || !copy->copy)
        return false;
    InsertPlan& plan = *copy;
    GisTable* table = session.FindTable(tokens.Peek().text);
    GisTable* source = session.FindTable(tokens.Peek(plan.sourceToken).text);
    if (!table || table->IsView() || table->isQuery || table->readOnly || !source || source->IsView() ||
        SameName(tokens.Peek(plan.sourceToken).text, QStringLiteral("Selection")))
        return false;
    const QString& rowText = tokens.Peek(plan.rowToken).text;
    bool digits = !rowText.isEmpty() && rowText.size() <= 9;
    for (qsizetype i = 0; i < rowText.size() && digits; ++i)
        digits = rowText.at(i).isDigit();
    const int row = digits ? rowText.toInt() : 0;
    if (row < 1 || row > source->RowCount() || source->IsDeleted(row))
        return false;
    if ((plan.table != table || plan.columnsVersion != table->ColumnsVersion()) &&
        !LearnInsertTable(plan, tokens, table))
        return false;
    if ((plan.source != source || plan.sourceColumnsVersion != source->ColumnsVersion()) &&
        !LearnCopySource(session, plan, tokens, source))
        return false;
    // The items' values, as the select would give them, then each stored as the insert stores it.
    GisEvalContext context;
    context.session = &session;
    context.table = source;
    context.position = row;
    const int rowId = table->RowCount() + 1;
    const QVector<GisColumn>& columns = table->Columns();
    QVector<GisValue> stored(columns.size());
    std::vector<char> given(size_t(columns.size()), 0);
    for (int c = 0; c < columns.size(); ++c) {
        const int k = plan.sourceOf[size_t(c)];
        if (k < 0)
            continue;
        const int from = plan.itemColumns[size_t(k)];
        const GisValue v =
            from >= 0 ? source->Value(row, from) : GisEvaluate(*plan.itemExprs[size_t(k)], context);
        stored[c] = StoredValue(table, c, v, rowId);
        given[size_t(c)] = 1;
    }
    QVector<GisCell>& cells = plan.cells;
    cells.clear();
    cells.reserve(columns.size());
    for (int c = 0; c < columns.size(); ++c)
        cells.push_back(given[size_t(c)] ? GisTable::CellOf(columns.at(c), stored.at(c))
                                         : plan.nullCells.at(c));
    tokens.Rewind(tokens.Position() + plan.end);
    table->InsertRowCells(cells, nullptr);
    return true;
}

void Insert(GisSession& session, GisTokenStream& tokens) {
    if (InsertLiterals(session, tokens) || InsertRowCopy(session, tokens))
        return;
    GisTable* table = GisParseTable(session, tokens);
    struct Target {
        int column = -1; // -1: the object
        QString name;
    };
    QVector<Target> targets;
    targets.reserve(table->Columns().size() + 1);
    const bool listed = tokens.AcceptPunct(QStringLiteral("("));
    if (listed) {
        do {
            Target t;
            t.name = tokens.ExpectIdentifier(QStringLiteral("имя колонки"));
            if (!IsObjectName(t.name)) {
                t.column = ColumnOf(tokens, table, int(targets.size()), t.name);
                if (t.column < 0)
                    RefuseUndefined(t.name);
            }
            targets.push_back(t);
        } while (tokens.AcceptPunct(QStringLiteral(",")));
        tokens.ExpectPunct(QStringLiteral(")"));
    } else {
        for (int c = 0; c < table->Columns().size(); ++c)
            targets.push_back({c, table->Columns().at(c).name});
    }

    // Source rows: one per inserted row, one value per target; a "Select *" source also carries
    // each row's object, which an insert without a column list copies.
    QVector<QVector<GisValue>> source;
    QVector<GisObjectPtr> carried;
    if (tokens.AcceptKeyword(QStringLiteral("Values"))) {
        tokens.ExpectPunct(QStringLiteral("("));
        const QVector<GisExprPtr> values = ParseExpressionList(tokens);
        tokens.ExpectPunct(QStringLiteral(")"));
        tokens.ExpectEnd();
        // One row, in the same steps as below, with its values on the stack: rows of many
        // columns would otherwise cost two large heap blocks per statement.
        constexpr size_t kOnStack = 40;
        alignas(GisValue) std::byte buffer[2 * kOnStack * sizeof(GisValue) + 64];
        std::pmr::monotonic_buffer_resource arena(buffer, sizeof(buffer));
        std::pmr::vector<GisValue> row(&arena);
        row.reserve(size_t(values.size()));
        for (const GisExprPtr& e : values)
            row.push_back(EvalPlain(session, *e));
        RequireBaseTable(table, QStringLiteral("Нельзя добавить записи в таблицу запроса %1."));
        if (row.size() != size_t(targets.size()))
            Refuse(QStringLiteral("Число значений не совпадает с числом колонок."));
        const QVector<GisColumn>& columns = table->Columns();
        std::pmr::vector<GisValue> stored(size_t(columns.size()), &arena);
        std::pmr::vector<char> given(size_t(columns.size()), 0, &arena);
        GisObjectPtr obj;
        for (int k = 0; k < targets.size(); ++k) {
            const Target& t = targets.at(k);
            if (t.column < 0) {
                obj = ObjectOf(row[size_t(k)]);
            } else {
                stored[size_t(t.column)] = StoredValue(table, t.column, row[size_t(k)], table->RowCount() + 1);
                given[size_t(t.column)] = 1;
            }
        }
        // Coerced once: each value goes into its cell as it is.
        QVector<GisCell> cells;
        cells.reserve(columns.size());
        for (int c = 0; c < columns.size(); ++c)
            cells.push_back(GisTable::CellOf(columns.at(c), given[size_t(c)] ? stored[size_t(c)]
                                                                               : columns.at(c).Coerce(GisValue(), table->charset)));
        table->InsertRowCells(cells, obj);
        return;
    } else if (tokens.AcceptKeyword(QStringLiteral("Select"))) {
        const GisSelectStatement select = GisParseSelect(session, tokens);
        tokens.ExpectEnd();
        if (!select.into.isEmpty() || select.noSelect)
            Refuse(QStringLiteral("Предложения Into и NoSelect недопустимы в команде Insert."));
        GisSelectRows rows = GisSelectValues(session, select);
        for (auto& row : rows.rows) {
            const GisObjectPtr obj = select.star ? row.takeLast().obj : nullptr;
            source.push_back(row);
            carried.push_back(listed ? nullptr : obj);
        }
        if (rows.rows.isEmpty() &&
            (select.star ? rows.columns.size() - 1 : rows.columns.size()) != targets.size())
            Refuse(QStringLiteral("Число значений не совпадает с числом колонок."));
    } else {
        tokens.Fail(QStringLiteral("Values"));
    }
    RequireBaseTable(table, QStringLiteral("Нельзя добавить записи в таблицу запроса %1."));

    const QVector<GisColumn>& columns = table->Columns();
    QVector<QVector<GisValue>> stored;
    QVector<GisObjectPtr> objects;
    stored.reserve(source.size());
    objects.reserve(source.size());
    for (int r = 0; r < source.size(); ++r) {
        const QVector<GisValue>& row = source.at(r);
        if (row.size() != targets.size())
            Refuse(QStringLiteral("Число значений не совпадает с числом колонок."));
        QVector<GisValue> values(columns.size());
        GisObjectPtr obj = carried.at(r);
        for (int k = 0; k < targets.size(); ++k) {
            const Target& t = targets.at(k);
            if (t.column < 0)
                obj = ObjectOf(row.at(k));
            else
                values[t.column] = StoredValue(table, t.column, row.at(k), table->RowCount() + 1 + r);
        }
        stored.push_back(values);
        objects.push_back(obj);
    }
    for (int r = 0; r < stored.size(); ++r)
        table->InsertRow(stored.at(r), objects.at(r));
}

} // namespace

namespace {

// What the rows given last were found to go to: a table named by a name alone (read the same
// whatever the session holds) and the columns of its layout. Rows come by the thousand to one
// table's same columns: they find both again without reading the name or looking columns up.
struct GivenTargets {
    const GisSession* session = nullptr;
    QString given, name;
    const GisTable* table = nullptr;
    quint64 columnsVersion = 0;
    QString charset;
    QStringList columns;
    QVector<int> targets;
    // The cells of the columns given no value, as the statement stores them (an empty cell for
    // a column given one), and those columns.
    QVector<GisCell> defaults;
    std::vector<int> ungiven;
    // A row's cells, their room kept from row to row.
    QVector<GisCell> cells;
};
thread_local GivenTargets tGiven;

} // namespace

void GisInsertGivenValues(GisSession& session, const QString& tableName, const QStringList& columnNames,
                          std::span<const GisGivenValue> values) {
    // The steps of "Insert Into t (c, …) Values (…)" above, with values that need no reading.
    GivenTargets& known = tGiven;
    GisTable* table = nullptr;
    if (known.session == &session && !known.given.isNull() && tableName == known.given) {
        table = session.RequireTable(known.name);
    } else {
        GisTokenStream name(tableName);
        const bool alone = (name.Peek().kind == GisTokenKind::Identifier || name.Peek().kind == GisTokenKind::String) &&
                           name.Peek(1).kind == GisTokenKind::End;
        const QString read = alone ? name.Peek().text : QString();
        table = GisParseTable(session, name);
        name.ExpectEnd();
        known.session = alone ? &session : nullptr;
        known.given = alone ? tableName : QString();
        known.name = read;
        known.table = nullptr;
    }
    // As the statement, it works on the table in memory: a new table's files are left unwritten.
    GisCheckGivenValues(columnNames, values);
    const QVector<GisColumn>& columns = table->Columns();
    if (known.table != table || known.columnsVersion != table->ColumnsVersion() || !(known.columns == columnNames) ||
        known.charset != table->charset) {
        known.table = nullptr;
        QVector<int> targets;
        targets.reserve(columnNames.size());
        for (const QString& c : columnNames) {
            if (IsObjectName(c))
                Refuse(QStringLiteral("Несоответствие типов в выражении."));
            const int at = table->ColumnIndex(c);
            if (at < 0)
                RefuseUndefined(c);
            targets.push_back(at);
        }
        std::vector<char> given(size_t(columns.size()), 0);
        for (const int c : targets)
            given[size_t(c)] = 1;
        known.defaults.clear();
        known.ungiven.clear();
        for (int c = 0; c < columns.size(); ++c) {
            known.defaults.push_back(given[size_t(c)] ? GisCell{}
                                                      : GisTable::CellOf(columns.at(c),
                                                                         columns.at(c).Coerce(GisValue(), table->charset)));
            if (!given[size_t(c)])
                known.ungiven.push_back(c);
        }
        known.targets = std::move(targets);
        if (known.session == &session) {
            known.columns = columnNames;
            known.columnsVersion = table->ColumnsVersion();
            known.charset = table->charset;
            known.table = table;
        }
    }
    const QVector<int>& targets = known.targets;
    RequireBaseTable(table, QStringLiteral("Нельзя добавить записи в таблицу запроса %1."));
    // Each value goes into its cell as it is stored; a column named twice keeps the last.
    QVector<GisCell>& cells = known.cells;
    cells.resize(columns.size());
    for (qsizetype k = 0; k < targets.size(); ++k) {
        const GisGivenValue& v = values[size_t(k)];
        const int c = targets.at(k);
        cells[c] = GisTable::CellOf(columns.at(c), StoredValue(table, c, v.IsNumber ? GisValue::Float(v.Number)
                                                                                     : GisValue::String(v.Text),
                                                               table->RowCount() + 1));
    }
    for (const int c : known.ungiven)
        cells[c] = known.defaults.at(c);
    table->InsertRowCells(cells, nullptr);
}

namespace {

// ---- Update, Delete ----

// Update and Delete pick rows only as "Where RowID = n": n is evaluated once, before any row is
// looked at, so "Where RowID = t.RowID" means the row under t's cursor.
GisExprPtr ParseRowIdClause(GisTokenStream& tokens) {
    if (!tokens.AcceptKeyword(QStringLiteral("Where")))
        return nullptr;
    tokens.ExpectKeyword(QStringLiteral("RowID"));
    tokens.ExpectPunct(QStringLiteral("="));
    return GisParseExpression(tokens);
}

// Every live row without a RowID; else that row when it is there.
QVector<int> PickedRows(GisSession& session, GisTable* table, const GisExpr* rowId) {
    if (!rowId)
        return GisMatchRows(session, table, nullptr);
    const qint64 n = IntegerOf(EvalPlain(session, *rowId));
    if (n < 1 || n > table->RowCount() || table->IsDeleted(int(n)))
        return {};
    return {int(n)};
}

struct Assignment {
    QString name;
    int column = -1; // -1: the object
    GisExprPtr expr;
};

// "Update t Set c = literal, … Where RowID = number": what a shape of such statements says,
// learnt on its first use, so that each statement of the shape sets its literals without parsing
// and evaluating them as expressions (an import over its own layers sends one per row).
struct UpdatePlan {
    bool literals = false; // the shape is of that form
    // Token offsets from the table's name: the column names, the values, the RowID, the end.
    std::vector<int> nameTokens, valueTokens;
    std::vector<char> negative; // the value is "-" and a number
    int rowToken = 0, end = 0;
    // Learnt of the table the statements went to last.
    const GisTable* table = nullptr;
    quint64 columnsVersion = 0;
    std::vector<int> columnOf; // per assignment
};

UpdatePlan LearnUpdateShape(const GisTokenStream& tokens) {
    UpdatePlan plan;
    const auto punct = [&](int at, const char* p) { return tokens.IsPunct(QLatin1String(p), at); };
    if (tokens.Peek().kind != GisTokenKind::Identifier || !tokens.IsKeyword(QStringLiteral("Set"), 1))
        return plan;
    int k = 1;
    do {
        ++k;
        if (tokens.Peek(k).kind != GisTokenKind::Identifier || IsObjectName(tokens.Peek(k).text) || !punct(k + 1, "="))
            return plan;
        plan.nameTokens.push_back(k);
        k += 2;
        if (!NoteLiteral(tokens, k, plan.valueTokens, plan.negative))
            return plan;
    } while (punct(k, ","));
    if (!tokens.IsKeyword(QStringLiteral("Where"), k) || !tokens.IsKeyword(QStringLiteral("RowID"), k + 1) ||
        !punct(k + 2, "=") || tokens.Peek(k + 3).kind != GisTokenKind::Number ||
        tokens.Peek(k + 4).kind != GisTokenKind::End)
        return plan;
    plan.rowToken = k + 3;
    plan.end = k + 4;
    plan.literals = true;
    return plan;
}

// The statement through its shape's plan, with the effect and refusals of the general steps;
// false (nothing done) where they are to take it.
bool UpdateLiterals(GisSession& session, GisTokenStream& tokens) {
    UpdatePlan* literal = LiteralPlan(tokens, LearnUpdateShape);
    if (!literal)
        return false;
    UpdatePlan& plan = *literal;
    GisTable* table = session.FindTable(tokens.Peek().text);
    if (!table)
        return false;
    if (plan.table != table || plan.columnsVersion != table->ColumnsVersion()) {
        plan.table = nullptr;
        plan.columnOf.clear();
        for (const int at : plan.nameTokens) {
            const int c = table->ColumnIndex(tokens.Peek(at).text);
            if (c < 0)
                return false;
            plan.columnOf.push_back(c);
        }
        plan.table = table;
        plan.columnsVersion = table->ColumnsVersion();
    }
    const qint64 n = IntegerOf(GisLiteralValue(tokens.Peek(plan.rowToken)));
    if (n >= 1 && n <= table->RowCount() && !table->IsDeleted(int(n))) {
        const QVector<GisColumn>& columns = table->Columns();
        constexpr size_t kOnStack = 40;
        if (plan.valueTokens.size() > kOnStack)
            return false;
        std::array<GisValue, kOnStack> values;
        try {
            for (size_t k = 0; k < plan.valueTokens.size(); ++k) {
                GisValue v = GisLiteralValue(tokens.Peek(plan.valueTokens[k]));
                if (plan.negative[k]) // as the unary minus of an expression
                    v = v.kind == GisValueKind::Integer && v.i != std::numeric_limits<qint64>::min()
                            ? GisValue::Integer(-v.i)
                            : GisValue::Float(-v.ToFloat());
                values[k] = columns.at(plan.columnOf[k]).Coerce(v, table->Base()->charset);
            }
        } catch (const EGisRefused&) {
            return false;
        }
        for (size_t k = 0; k < plan.valueTokens.size(); ++k)
            table->SetValue(int(n), plan.columnOf[k], values[k]);
    }
    tokens.Rewind(tokens.Position() + plan.end);
    return true;
}

void Update(GisSession& session, GisTokenStream& tokens) {
    if (UpdateLiterals(session, tokens))
        return;
    GisTable* table = GisParseTable(session, tokens);
    tokens.ExpectKeyword(QStringLiteral("Set"));
    QVector<Assignment> assignments;
    do {
        Assignment a;
        a.name = tokens.ExpectIdentifier(QStringLiteral("имя колонки"));
        tokens.ExpectPunct(QStringLiteral("="));
        a.expr = GisParseExpression(tokens);
        assignments.push_back(a);
    } while (tokens.AcceptPunct(QStringLiteral(",")));
    const GisExprPtr rowId = ParseRowIdClause(tokens);
    tokens.ExpectEnd();
    for (Assignment& a : assignments) {
        if (IsObjectName(a.name))
            continue;
        a.column = table->ColumnIndex(a.name);
        if (a.column < 0)
            RefuseUndefined(a.name);
    }

    const QVector<int> positions = PickedRows(session, table, rowId.get());
    QVector<GisValue> values;
    QVector<GisObjectPtr> objects;
    values.reserve(positions.size() * assignments.size());
    GisEvalContext context;
    context.session = &session;
    context.table = table;
    for (int p : positions) {
        context.position = p;
        for (const Assignment& a : assignments) {
            const GisValue v = GisEvaluate(*a.expr, context);
            if (a.column < 0) {
                objects.push_back(ObjectOf(v));
                values.push_back(GisValue());
            } else {
                values.push_back(StoredValue(table, a.column, v, table->BaseRowID(p)));
            }
        }
    }
    int k = 0, o = 0;
    for (int p : positions)
        for (const Assignment& a : assignments) {
            if (a.column < 0)
                table->SetObject(p, objects.at(o++));
            else
                table->SetValue(p, a.column, values.at(k));
            ++k;
        }
}

struct RowsClause {
    GisTable* table = nullptr;
    GisExprPtr rowId;
};

RowsClause ParseRowsClause(GisSession& session, GisTokenStream& tokens) {
    RowsClause r;
    r.table = GisParseTable(session, tokens);
    r.rowId = ParseRowIdClause(tokens);
    tokens.ExpectEnd();
    return r;
}

// Deleted rows leave the selection, and the selection is reported as changed, as a GIS does.
void DropDeletedFromSelection(GisSession& session, GisTable* table) {
    GisTable* selection = session.Selection();
    GisTable* base = table->Base();
    if (!selection || selection->Base() != base)
        return;
    QVector<int> kept;
    for (int id : selection->ViewRowIDs())
        if (!base->IsDeleted(id))
            kept.append(id);
    if (kept.size() == selection->ViewRowIDs().size())
        return;
    if (kept.isEmpty())
        session.ClearSelection();
    else
        session.SetSelection(base, kept);
}

void DeleteRows(GisSession& session, GisTokenStream& tokens) {
    const RowsClause r = ParseRowsClause(session, tokens);
    for (int p : PickedRows(session, r.table, r.rowId.get()))
        r.table->DeleteRow(p);
    DropDeletedFromSelection(session, r.table);
}

void DeleteObjects(GisSession& session, GisTokenStream& tokens) {
    const RowsClause r = ParseRowsClause(session, tokens);
    for (int p : PickedRows(session, r.table, r.rowId.get()))
        r.table->SetObject(p, nullptr);
}

// ---- Fetch ----

void Fetch(GisSession& session, GisTokenStream& tokens) {
    enum { First, Last, Next, Prev, Rec } how;
    GisExprPtr rec;
    if (tokens.AcceptKeyword(QStringLiteral("First")))
        how = First;
    else if (tokens.AcceptKeyword(QStringLiteral("Last")))
        how = Last;
    else if (tokens.AcceptKeyword(QStringLiteral("Next")))
        how = Next;
    else if (tokens.AcceptKeyword(QStringLiteral("Prev")))
        how = Prev;
    else if (tokens.AcceptKeyword(QStringLiteral("Rec"))) {
        how = Rec;
        rec = GisParseExpression(tokens);
    } else
        tokens.Fail(QStringLiteral("First"));
    tokens.ExpectKeyword(QStringLiteral("From"));
    GisTable* table = GisParseTable(session, tokens);
    tokens.ExpectEnd();

    const int n = table->RowCount();
    // The first live row from start in steps of step, or 0.
    const auto live = [&](int start, int step) {
        for (int p = start; p >= 1 && p <= n; p += step)
            if (!table->IsDeleted(p))
                return p;
        return 0;
    };
    int p = 0;
    bool past = false; // past the end rather than before the start
    switch (how) {
    case First:
        p = live(1, 1);
        past = true;
        break;
    case Last:
        p = live(n, -1);
        past = true;
        break;
    case Next:
        p = live(std::max(table->cursor, 0) + 1, 1);
        past = true;
        break;
    case Prev:
        p = live(std::min(table->cursor, n + 1) - 1, -1);
        break;
    case Rec: {
        const qint64 r = IntegerOf(EvalPlain(session, *rec));
        if (r >= 1 && r <= n)
            p = int(r);
        past = r > n;
        break;
    }
    }
    table->cursor = p ? p : (past ? n + 1 : 0);
    table->eot = p == 0;
}

// ---- tables ----

void CloseTable(GisSession& session, GisTokenStream& tokens) {
    const QString name = GisParseTableName(session, tokens);
    tokens.AcceptKeyword(QStringLiteral("Interactive"));
    tokens.ExpectEnd();
    if (SameName(name, QStringLiteral("Selection"))) {
        session.ClearSelection();
        return;
    }
    // The selection's query name goes; the rows stay selected.
    if (!session.SelectionQueryName().isEmpty() && SameName(name, session.SelectionQueryName()) &&
        session.FindTable(name) == session.Selection()) {
        session.ForgetSelectionQueryName();
        return;
    }
    session.CloseTable(session.RequireTable(name));
}

void SetTable(GisSession& session, GisTokenStream& tokens) {
    GisTable* table = GisParseTable(session, tokens);
    const std::pair<const char*, bool GisTable::*> flags[] = {
        {"UserMap", &GisTable::userMap},
        {"UserBrowse", &GisTable::userBrowse},
        {"UserClose", &GisTable::userClose},
        {"UserEdit", &GisTable::userEditable},
        {"UserRemoveMap", &GisTable::userRemoveMap},
        {"UserDisplayMap", &GisTable::userDisplayMap},
    };
    QVector<std::pair<bool GisTable::*, bool>> changes;
    do {
        bool GisTable::*flag = nullptr;
        for (const auto& f : flags)
            if (tokens.AcceptKeyword(QLatin1String(f.first))) {
                flag = f.second;
                break;
            }
        if (!flag)
            tokens.Fail(QStringLiteral("UserMap"));
        changes.push_back({flag, ExpectOnOff(tokens) == QLatin1String("On")});
    } while (!tokens.AtEnd());
    for (const auto& [flag, on] : changes)
        table->*flag = on;
    // A map's title names only the tables the user sees.
    for (const auto& w : session.Windows().All())
        if (w->IsMap())
            session.Windows().UpdateMapTitle(*w);
}

void AlterTable(GisSession& session, GisTokenStream& tokens) {
    GisTable* table = GisParseTable(session, tokens);
    tokens.ExpectPunct(QStringLiteral("("));
    QVector<GisColumn> added;
    do {
        tokens.ExpectKeyword(QStringLiteral("Add"));
        do
            added.push_back(GisParseColumnDefinition(tokens));
        while (tokens.AcceptPunct(QStringLiteral(",")) && !tokens.IsKeyword(QStringLiteral("Add")));
    } while (tokens.IsKeyword(QStringLiteral("Add")));
    tokens.ExpectPunct(QStringLiteral(")"));
    tokens.ExpectEnd();
    RequireBaseTable(table, QStringLiteral("Нельзя изменить структуру таблицы запроса %1."));
    for (int i = 0; i < added.size(); ++i) {
        bool taken = false;
        for (const GisColumn& c : table->Columns())
            taken = taken || SameName(c.name, added.at(i).name);
        for (int j = 0; j < i; ++j)
            taken = taken || SameName(added.at(j).name, added.at(i).name);
        if (taken)
            Refuse(QStringLiteral("Колонка %1 уже есть в таблице %2.").arg(added.at(i).name, table->name));
    }
    GisCheckColumnNamesFor(added, table->Base()->charset, table->name);
    for (const GisColumn& c : added)
        table->AddColumn(c);
}

void CreateIndex(GisSession& session, GisTokenStream& tokens) {
    tokens.ExpectKeyword(QStringLiteral("On"));
    GisTable* table = GisParseTable(session, tokens);
    tokens.ExpectPunct(QStringLiteral("("));
    const QString column = tokens.ExpectIdentifier(QStringLiteral("имя колонки"));
    tokens.ExpectPunct(QStringLiteral(")"));
    tokens.ExpectEnd();
    RequireBaseTable(table, QStringLiteral("Нельзя индексировать таблицу запроса %1."));
    if (table->ColumnIndex(column) < 0)
        RefuseUndefined(column);
}

// ---- session switches ----

void SetStyle(GisSession& session, GisTokenStream& tokens) {
    std::optional<GisPen> pen;
    std::optional<GisBrush> brush;
    std::optional<GisSymbol> symbol;
    std::optional<GisFont> font;
    do {
        if (tokens.IsKeyword(QStringLiteral("Pen")))
            pen = ParsePenClause(tokens);
        else if (tokens.IsKeyword(QStringLiteral("Brush")))
            brush = ParseBrushClause(tokens);
        else if (tokens.IsKeyword(QStringLiteral("Symbol")))
            symbol = ParseSymbolClause(tokens);
        else if (tokens.IsKeyword(QStringLiteral("Font")))
            font = ParseFontClause(tokens);
        else
            tokens.Fail(QStringLiteral("Pen"));
    } while (!tokens.AtEnd());
    if (pen)
        session.currentPen = *pen;
    if (brush)
        session.currentBrush = *brush;
    if (symbol)
        session.currentSymbol = *symbol;
    if (font)
        session.currentFont = *font;
}

void SetSwitch(GisSession& session, GisTokenStream& tokens, const QString& key) {
    const QString value = ExpectOnOff(tokens);
    tokens.ExpectEnd();
    session.switches.insert(key, value);
}

void SetApplicationWindow(GisSession& session, GisTokenStream& tokens) {
    const GisExprPtr handle = GisParseExpression(tokens);
    tokens.ExpectEnd();
    session.switches.insert(QStringLiteral("application window"),
                            QString::number(IntegerOf(EvalPlain(session, *handle))));
}

void SetNextDocument(GisSession& session, GisTokenStream& tokens) {
    const GisExprPtr parent = GisParseExpression(tokens);
    GisExprPtr style;
    if (tokens.AcceptKeyword(QStringLiteral("Style")))
        style = GisParseExpression(tokens);
    tokens.ExpectEnd();
    const qint64 p = IntegerOf(EvalPlain(session, *parent));
    const qint64 s = style ? IntegerOf(EvalPlain(session, *style)) : 0;
    session.switches.insert(QStringLiteral("next document parent"), QString::number(p));
    if (style)
        session.switches.insert(QStringLiteral("next document style"), QString::number(s));
}

void RunMenuCommand(GisSession& session, GisTokenStream& tokens) {
    tokens.AcceptKeyword(QStringLiteral("ID"));
    const GisExprPtr id = GisParseExpression(tokens);
    tokens.ExpectEnd();
    const qint64 n = IntegerOf(EvalPlain(session, *id));
    if (n < 0 || n > 0x7fffffff)
        Refuse(QStringLiteral("Недопустимый номер команды меню %1.").arg(n));
    session.RunMenuCommand(int(n));
}

void RunApplication(GisSession& session, GisTokenStream& tokens) {
    const QString path = tokens.ExpectString(QStringLiteral("имя файла"));
    tokens.ExpectEnd();
    if (!session.onRunApplication)
        Refuse(QStringLiteral("Не удается запустить программу %1.").arg(path));
    session.onRunApplication(path);
}

} // namespace

void GisRegisterDataStatements(GisSession& session) {
    GisRegisterSelect(session);
    session.RegisterStatement(QStringLiteral("Insert Into"), Insert);
    session.RegisterStatement(QStringLiteral("Update"), Update);
    session.RegisterStatement(QStringLiteral("Delete From"), DeleteRows);
    session.RegisterStatement(QStringLiteral("Delete Object From"), DeleteObjects);
    session.RegisterStatement(QStringLiteral("Fetch"), Fetch);
    session.RegisterStatement(QStringLiteral("Close Table"), CloseTable);
    session.RegisterStatement(QStringLiteral("Set Table"), SetTable);
    session.RegisterStatement(QStringLiteral("Alter Table"), AlterTable);
    session.RegisterStatement(QStringLiteral("Create Index"), CreateIndex);
    session.RegisterStatement(QStringLiteral("Set Style"), SetStyle);
    session.RegisterStatement(QStringLiteral("Set ProgressBars"), [](GisSession& s, GisTokenStream& t) {
        SetSwitch(s, t, QStringLiteral("progressbars"));
    });
    session.RegisterStatement(QStringLiteral("Set Event Processing"), [](GisSession& s, GisTokenStream& t) {
        SetSwitch(s, t, QStringLiteral("event processing"));
    });
    session.RegisterStatement(QStringLiteral("Set Handler"), [](GisSession& s, GisTokenStream& t) {
        const QString name = t.ExpectIdentifier(QStringLiteral("имя обработчика"));
        SetSwitch(s, t, QStringLiteral("handler ") + name.toLower());
    });
    session.RegisterStatement(QStringLiteral("Set Application Window"), SetApplicationWindow);
    session.RegisterStatement(QStringLiteral("Set Next Document Parent"), SetNextDocument);
    session.RegisterStatement(QStringLiteral("Run Menu Command"), RunMenuCommand);
    session.RegisterStatement(QStringLiteral("Run Application"), RunApplication);
}
