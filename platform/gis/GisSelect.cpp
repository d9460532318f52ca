#include "GisSelect.h"

#include "GisInterfaces.h"
#include "GisSession.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

using gis::Refuse;
using gis::RefuseUndefined;

bool SameName(const QString& a, const QString& b) {
    // Names of different lengths differ whatever their case: the folding compare is not needed.
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

bool Truth(const GisValue& v) {
    switch (v.kind) {
    case GisValueKind::Null:
        return false;
    case GisValueKind::Logical:
        return v.b;
    case GisValueKind::Object:
        return v.obj != nullptr;
    case GisValueKind::Integer:
    case GisValueKind::Float:
        return v.ToFloat() != 0;
    default:
        Refuse(QStringLiteral("Несоответствие типов в выражении."));
    }
}

// ---- RowID conditions answered without evaluating every row ----

// Only a bare RowID is the scanned row's: "t.RowID" is the row under t's cursor.
bool IsRowIdRef(const GisExpr& e) {
    return e.kind == GisExpr::Kind::Column && e.qualifier.isEmpty() &&
           SameName(e.name, QStringLiteral("RowID"));
}

bool NumericLiteral(const GisExpr& e, double& v) {
    if (e.kind != GisExpr::Kind::Literal || !e.value.IsNumeric())
        return false;
    v = e.value.ToFloat();
    return std::isfinite(v);
}

// The value of a literal operand; a negated number counts as one ("X = -12.5").
bool LiteralValue(const GisExpr& e, GisValue& v) {
    if (e.kind == GisExpr::Kind::Literal) {
        v = e.value;
        return true;
    }
    if (e.kind != GisExpr::Kind::Unary || e.op != QLatin1String("-") || e.args.size() != 1 ||
        e.args.at(0)->kind != GisExpr::Kind::Literal)
        return false;
    const GisValue& n = e.args.at(0)->value;
    if (n.kind == GisValueKind::Integer && n.i != std::numeric_limits<qint64>::min())
        v = GisValue::Integer(-n.i);
    else if (n.kind == GisValueKind::Float)
        v = GisValue::Float(-n.f);
    else
        return false;
    return true;
}

// The key terms of a condition: "Column = literal" on a column whose values the table indexes by
// such a literal (a text in a Char column, a number in a numeric one), alone or as terms of an And
// chain. The rows are narrowed to those an index of all the terms' columns gives; the whole
// condition is still tested on each.
void KeyTerms(const GisExpr& e, const GisTable* table, QVector<std::pair<int, GisValue>>& terms) {
    if (e.kind != GisExpr::Kind::Binary || e.args.size() != 2)
        return;
    if (SameName(e.op, QStringLiteral("And"))) {
        KeyTerms(*e.args.at(0), table, terms);
        KeyTerms(*e.args.at(1), table, terms);
        return;
    }
    if (e.op != QLatin1String("="))
        return;
    const GisExpr* column = e.args.at(0).get();
    const GisExpr* literal = e.args.at(1).get();
    if (column->kind != GisExpr::Kind::Column)
        std::swap(column, literal);
    GisValue key;
    // Obj, Object and RowID are the row's, whatever the columns are called.
    if (column->kind != GisExpr::Kind::Column || !column->qualifier.isEmpty() || !LiteralValue(*literal, key) ||
        SameName(column->name, QStringLiteral("Obj")) || SameName(column->name, QStringLiteral("Object")) ||
        SameName(column->name, QStringLiteral("RowID")))
        return;
    const int c = table->ColumnIndex(column->name);
    if (table->IsKeyable(c, key))
        terms.push_back({c, key});
}

bool KeyCandidates(const GisExpr& e, const GisTable* table, QVector<int>& out) {
    QVector<std::pair<int, GisValue>> terms;
    KeyTerms(e, table, terms);
    std::optional<QVector<int>> rows = terms.isEmpty() ? std::nullopt : table->KeyCandidates(std::move(terms));
    if (rows)
        out = std::move(*rows);
    return rows.has_value();
}

QString FlippedComparison(const QString& op) {
    if (op == QLatin1String("<"))
        return QStringLiteral(">");
    if (op == QLatin1String(">"))
        return QStringLiteral("<");
    if (op == QLatin1String("<="))
        return QStringLiteral(">=");
    if (op == QLatin1String(">="))
        return QStringLiteral("<=");
    return op;
}

// Candidate positions (sorted, unique) of a condition made of RowID comparisons with numbers,
// joined by And/Or; false for any other condition.
bool RowIdCandidates(const GisExpr& e, const GisTable* table, QVector<int>& out) {
    if (e.kind != GisExpr::Kind::Binary || e.args.size() != 2)
        return false;
    const bool isOr = SameName(e.op, QStringLiteral("Or"));
    if (isOr || SameName(e.op, QStringLiteral("And"))) {
        QVector<int> a, b;
        if (!RowIdCandidates(*e.args.at(0), table, a) || !RowIdCandidates(*e.args.at(1), table, b))
            return false;
        out.clear();
        if (isOr)
            std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
        else
            std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
        return true;
    }
    QString op = e.op;
    double v = 0;
    if (IsRowIdRef(*e.args.at(0)) && NumericLiteral(*e.args.at(1), v)) {
    } else if (NumericLiteral(*e.args.at(0), v) && IsRowIdRef(*e.args.at(1))) {
        op = FlippedComparison(op);
    } else {
        return false;
    }
    const double n = table->RowCount();
    double lo = 1, hi = n;
    if (op == QLatin1String("=")) {
        if (v != std::floor(v))
            hi = 0;
        else
            lo = hi = v;
    } else if (op == QLatin1String(">")) {
        lo = std::floor(v) + 1;
    } else if (op == QLatin1String(">=")) {
        lo = std::ceil(v);
    } else if (op == QLatin1String("<")) {
        hi = std::ceil(v) - 1;
    } else if (op == QLatin1String("<=")) {
        hi = std::floor(v);
    } else {
        return false;
    }
    lo = std::max(lo, 1.0);
    hi = std::min(hi, n);
    out.clear();
    if (lo <= hi)
        for (int p = int(lo); p <= int(hi); ++p)
            out.push_back(p);
    return true;
}

// ---- comparing and grouping values ----

// Order of values for sorting, grouping, Min and Max: as the comparison operators order them;
// objects only by identity.
int CompareValues(const GisValue& a, const GisValue& b) {
    if (a.kind == GisValueKind::Object || b.kind == GisValueKind::Object) {
        const auto x = a.kind == GisValueKind::Object ? quintptr(a.obj.get()) : 0;
        const auto y = b.kind == GisValueKind::Object ? quintptr(b.obj.get()) : 0;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    return GisCompareValues(a, b);
}

// Text under which rows fall into one group: values that compare equal give the same text.
void AppendGroupKey(QString& key, const GisValue& v) {
    switch (v.kind) {
    case GisValueKind::Null:
        key += QLatin1Char('0');
        break;
    case GisValueKind::Integer:
    case GisValueKind::Float:
        key += QLatin1Char('n') + QString::number(v.ToFloat(), 'g', 17);
        break;
    case GisValueKind::String:
        key += QLatin1Char('s') + v.s.toCaseFolded();
        break;
    case GisValueKind::Object:
        key += QLatin1Char('o') + QString::number(quintptr(v.obj.get()), 16);
        break;
    default:
        key += QLatin1Char('v') + v.ToText();
    }
    key += QChar(0x1f);
}

// Stable order of row indices by precomputed keys (one value per sort column). Columns of texts
// or of numbers alone are compared through prepared copies: folding case once per value rather
// than at every comparison keeps large sorts fast.
QVector<int> SortedOrder(const QVector<QVector<GisValue>>& keys, const QVector<GisSortKey>& sortKeys) {
    const int n = keys.size();
    struct Column {
        enum { Text, Number, Mixed } mode = Mixed;
        QVector<QString> text;
        QVector<double> number;
        int k = 0;
        bool desc = false;
    };
    QVector<Column> columns;
    for (int k = 0; k < sortKeys.size(); ++k) {
        Column c;
        c.k = k;
        c.desc = sortKeys.at(k).desc;
        bool texts = true, numbers = true;
        for (int r = 0; r < n && (texts || numbers); ++r) {
            texts = texts && keys.at(r).at(k).kind == GisValueKind::String;
            numbers = numbers && keys.at(r).at(k).IsNumeric();
        }
        if (texts) {
            c.mode = Column::Text;
            c.text.reserve(n);
            for (int r = 0; r < n; ++r)
                c.text.push_back(keys.at(r).at(k).s.toCaseFolded());
        } else if (numbers) {
            c.mode = Column::Number;
            c.number.reserve(n);
            for (int r = 0; r < n; ++r)
                c.number.push_back(keys.at(r).at(k).ToFloat());
        }
        columns.push_back(std::move(c));
    }
    const auto compare = [&](int a, int b) {
        for (const Column& c : columns) {
            int r = 0;
            switch (c.mode) {
            case Column::Text:
                r = c.text.at(a).compare(c.text.at(b));
                break;
            case Column::Number:
                r = c.number.at(a) < c.number.at(b) ? -1 : (c.number.at(b) < c.number.at(a) ? 1 : 0);
                break;
            case Column::Mixed:
                r = CompareValues(keys.at(a).at(c.k), keys.at(b).at(c.k));
            }
            if (r != 0)
                return c.desc ? r > 0 : r < 0;
        }
        return false;
    };
    QVector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), compare);
    return order;
}

// ---- select lists ----

bool IsObjectRef(const GisExpr& e) {
    return e.kind == GisExpr::Kind::Column &&
           (SameName(e.name, QStringLiteral("Obj")) || SameName(e.name, QStringLiteral("Object")));
}

// The column of the FROM table an expression names directly, or -1.
int FromColumn(const GisExpr& e, const GisSelectStatement& select) {
    if (e.kind != GisExpr::Kind::Column)
        return -1;
    if (!e.qualifier.isEmpty())
        return -1;
    if (SameName(e.name, QStringLiteral("RowID")) || IsObjectRef(e))
        return -1;
    return select.from->ColumnIndex(e.name);
}

GisSelectItem::Aggregate AggregateOf(const QString& name) {
    using A = GisSelectItem::Aggregate;
    static const QHash<QString, A> names = {{QStringLiteral("count"), A::Count},
                                            {QStringLiteral("sum"), A::Sum},
                                            {QStringLiteral("avg"), A::Avg},
                                            {QStringLiteral("min"), A::Min},
                                            {QStringLiteral("max"), A::Max}};
    return names.value(name.toLower(), A::None);
}

GisSelectItem ParseItem(GisTokenStream& tokens) {
    GisSelectItem item;
    if (tokens.IsKeyword(QStringLiteral("Count")) && tokens.IsPunct(QStringLiteral("("), 1) &&
        tokens.IsPunct(QStringLiteral("*"), 2) && tokens.IsPunct(QStringLiteral(")"), 3)) {
        for (int k = 0; k < 4; ++k)
            tokens.Next();
        item.aggregate = GisSelectItem::Aggregate::CountAll;
    } else {
        item.expr = GisParseExpression(tokens);
        if (item.expr->kind == GisExpr::Kind::Call && item.expr->args.size() == 1) {
            item.aggregate = AggregateOf(item.expr->name);
            if (item.aggregate != GisSelectItem::Aggregate::None)
                item.expr = item.expr->args.at(0);
        }
    }
    if (tokens.Peek().kind == GisTokenKind::String)
        item.alias = tokens.Next().text;
    return item;
}

void ParseKeys(GisTokenStream& tokens, QVector<GisSortKey>& keys, bool directions) {
    do {
        GisSortKey key;
        if (tokens.Peek().kind == GisTokenKind::Number) {
            const double n = tokens.ExpectNumber(QStringLiteral("имя колонки"));
            if (n < 1 || n != std::floor(n) || n > 1e6)
                Refuse(QStringLiteral("Недопустимый номер колонки %1.").arg(GisNumberText(n)));
            key.item = int(n);
        } else {
            key.column = tokens.ExpectIdentifier(QStringLiteral("имя колонки"));
            if (tokens.AcceptPunct(QStringLiteral(".")))
                key.column = tokens.ExpectIdentifier(QStringLiteral("имя колонки"));
        }
        if (directions) {
            if (tokens.AcceptKeyword(QStringLiteral("Desc")))
                key.desc = true;
            else
                tokens.AcceptKeyword(QStringLiteral("Asc"));
        }
        keys.push_back(key);
    } while (tokens.AcceptPunct(QStringLiteral(",")));
}

GisColumn ColumnForValue(const QString& name, const GisValue& v) {
    GisColumn c;
    c.name = name;
    switch (v.kind) {
    case GisValueKind::Integer:
        c.type = GisColumnType::Integer;
        break;
    case GisValueKind::Float:
        c.type = GisColumnType::Float;
        break;
    case GisValueKind::Logical:
        c.type = GisColumnType::Logical;
        break;
    case GisValueKind::Date:
        c.type = GisColumnType::Date;
        break;
    default:
        c.type = GisColumnType::Char;
        c.width = 254;
    }
    return c;
}

GisValue ObjectValue(const GisTable* table, int pos) {
    GisValue v = GisValue::Object(table->Object(pos));
    v.coordSys = table->Base()->coordSys;
    return v;
}

// Evaluates the select list over the rows of the FROM table.
class SelectEvaluator {
public:
    SelectEvaluator(GisSession& session, const GisSelectStatement& select)
        : FSession(session), FSelect(select) {
        FContext.session = &session;
        FContext.table = select.from;
    }

    GisSelectRows Run() {
        const QVector<int> positions = GisMatchRows(FSession, FSelect.from, FSelect.where.get());
        GisSelectRows out;
        const bool aggregated =
            !FSelect.groupBy.isEmpty() ||
            std::any_of(FSelect.items.begin(), FSelect.items.end(),
                        [](const GisSelectItem& i) { return i.aggregate != GisSelectItem::Aggregate::None; });
        if (!aggregated) {
            out.rows.reserve(positions.size());
            for (int p : positions)
                out.rows.push_back(RowAt(p));
        } else {
            Group(positions, out.rows);
        }
        Describe(out);
        if (!FSelect.orderBy.isEmpty())
            Order(out);
        return out;
    }

private:
    int ItemCount() const { return FSelect.star ? FSelect.from->Columns().size() + 1 : FSelect.items.size(); }

    GisValue ItemAt(int item, int pos) {
        if (FSelect.star) {
            const int columns = FSelect.from->Columns().size();
            return item < columns ? FSelect.from->Value(pos, item) : ObjectValue(FSelect.from, pos);
        }
        FContext.position = pos;
        return GisEvaluate(*FSelect.items.at(item).expr, FContext);
    }

    QVector<GisValue> RowAt(int pos) {
        QVector<GisValue> row;
        const int n = ItemCount();
        row.reserve(n);
        for (int i = 0; i < n; ++i)
            row.push_back(ItemAt(i, pos));
        return row;
    }

    GisValue Aggregate(const GisSelectItem& item, const QVector<int>& members) {
        using A = GisSelectItem::Aggregate;
        if (item.aggregate == A::CountAll)
            return GisValue::Integer(members.size());
        qint64 count = 0;
        double sum = 0;
        GisValue best;
        for (int p : members) {
            FContext.position = p;
            const GisValue v = GisEvaluate(*item.expr, FContext);
            if (v.kind == GisValueKind::Null)
                continue;
            ++count;
            if (item.aggregate == A::Sum || item.aggregate == A::Avg) {
                if (!v.IsNumeric())
                    Refuse(QStringLiteral("Несоответствие типов в агрегатной функции."));
                sum += v.ToFloat();
            } else if (item.aggregate == A::Min || item.aggregate == A::Max) {
                const int c = best.kind == GisValueKind::Null ? 0 : CompareValues(v, best);
                if (best.kind == GisValueKind::Null || (item.aggregate == A::Min ? c < 0 : c > 0))
                    best = v;
            }
        }
        switch (item.aggregate) {
        case A::Count:
            return GisValue::Integer(count);
        case A::Sum:
            return GisValue::Float(sum);
        case A::Avg:
            return GisValue::Float(count ? sum / double(count) : 0);
        default:
            return best;
        }
    }

    // The value a Group By column takes on a row of the FROM table.
    GisValue GroupValue(const GisSortKey& key, int pos) {
        if (key.item > 0) {
            if (key.item > ItemCount() - (FSelect.star ? 1 : 0))
                Refuse(QStringLiteral("Недопустимый номер колонки %1.").arg(key.item));
            if (!FSelect.star && FSelect.items.at(key.item - 1).aggregate != GisSelectItem::Aggregate::None)
                Refuse(QStringLiteral("Группировка по агрегатной функции невозможна."));
            return ItemAt(key.item - 1, pos);
        }
        const int column = FSelect.from->ColumnIndex(key.column);
        if (column >= 0)
            return FSelect.from->Value(pos, column);
        for (int i = 0; i < FSelect.items.size(); ++i)
            if (SameName(FSelect.items.at(i).alias, key.column) &&
                FSelect.items.at(i).aggregate == GisSelectItem::Aggregate::None)
                return ItemAt(i, pos);
        RefuseUndefined(key.column);
    }

    void Group(const QVector<int>& positions, QVector<QVector<GisValue>>& rows) {
        QVector<QVector<int>> members;
        QVector<QVector<GisValue>> keys;
        if (FSelect.groupBy.isEmpty()) {
            members.push_back(positions);
            keys.push_back({});
        } else {
            QHash<QString, int> index;
            for (int p : positions) {
                QVector<GisValue> key;
                QString text;
                for (const GisSortKey& k : FSelect.groupBy) {
                    key.push_back(GroupValue(k, p));
                    AppendGroupKey(text, key.back());
                }
                auto it = index.constFind(text);
                if (it == index.constEnd()) {
                    it = index.insert(text, members.size());
                    members.push_back({});
                    keys.push_back(key);
                }
                members[it.value()].push_back(p);
            }
        }
        // Grouped results come out in the order of their group columns.
        const QVector<int> order = SortedOrder(keys, FSelect.groupBy);
        const int n = ItemCount();
        for (int g : order) {
            const QVector<int>& group = members.at(g);
            QVector<GisValue> row;
            row.reserve(n);
            for (int i = 0; i < n; ++i) {
                if (!FSelect.star && FSelect.items.at(i).aggregate != GisSelectItem::Aggregate::None)
                    row.push_back(Aggregate(FSelect.items.at(i), group));
                else
                    row.push_back(group.isEmpty() ? GisValue() : ItemAt(i, group.first()));
            }
            rows.push_back(row);
        }
    }

    void Describe(GisSelectRows& out) {
        const int n = ItemCount();
        if (FSelect.star) {
            out.columns = FSelect.from->Columns();
            out.isObject.fill(false, out.columns.size());
            GisColumn obj;
            obj.name = QStringLiteral("Obj");
            out.columns.push_back(obj);
            out.isObject.push_back(true);
            return;
        }
        // An expression's column is named after its position among the value columns ("COLn").
        int position = 0;
        for (int i = 0; i < n; ++i) {
            const GisSelectItem& item = FSelect.items.at(i);
            // Made only for a column that takes it: most are named after their source column.
            const auto fallback = [&] { return QStringLiteral("COL%1").arg(position + 1); };
            GisColumn column;
            bool object = false;
            const int source = item.expr ? FromColumn(*item.expr, FSelect) : -1;
            using A = GisSelectItem::Aggregate;
            if (item.aggregate == A::CountAll || item.aggregate == A::Count) {
                column.name = fallback();
                column.type = GisColumnType::Integer;
            } else if (item.aggregate == A::Sum || item.aggregate == A::Avg) {
                column.name = fallback();
                column.type = GisColumnType::Float;
            } else if (source >= 0) {
                column = FSelect.from->Columns().at(source);
                if (item.aggregate != A::None)
                    column.name = fallback();
            } else if (item.aggregate == A::None && IsObjectRef(*item.expr)) {
                column.name = QStringLiteral("Obj");
                object = true;
            } else {
                GisValue sample;
                for (const auto& row : out.rows)
                    if (row.at(i).kind != GisValueKind::Null) {
                        sample = row.at(i);
                        break;
                    }
                column = ColumnForValue(fallback(), sample);
                object = sample.kind == GisValueKind::Object;
            }
            if (!item.alias.isEmpty())
                column.name = item.alias;
            out.columns.push_back(column);
            out.isObject.push_back(object);
            if (!object)
                ++position;
        }
    }

    // Order By names a result column (by name, "COLn" or its number) or a column of the FROM table
    // that the select list shows.
    int OrderColumn(const GisSortKey& key, const GisSelectRows& out) {
        if (key.item > 0) {
            if (key.item > out.columns.size())
                Refuse(QStringLiteral("Недопустимый номер колонки %1.").arg(key.item));
            return key.item - 1;
        }
        for (int c = 0; c < out.columns.size(); ++c)
            if (SameName(out.columns.at(c).name, key.column))
                return c;
        if (!FSelect.star)
            for (int i = 0; i < FSelect.items.size(); ++i)
                if (FSelect.items.at(i).expr &&
                    FSelect.items.at(i).aggregate == GisSelectItem::Aggregate::None &&
                    FSelect.items.at(i).expr->kind == GisExpr::Kind::Column &&
                    SameName(FSelect.items.at(i).expr->name, key.column))
                    return i;
        if (key.column.startsWith(QLatin1String("COL"), Qt::CaseInsensitive)) {
            bool ok = false;
            const int n = key.column.mid(3).toInt(&ok);
            if (ok && n >= 1 && n <= out.columns.size())
                return n - 1;
        }
        RefuseUndefined(key.column);
    }

    void Order(GisSelectRows& out) {
        QVector<int> columns;
        for (const GisSortKey& k : FSelect.orderBy)
            columns.push_back(OrderColumn(k, out));
        QVector<QVector<GisValue>> keys;
        keys.reserve(out.rows.size());
        for (const auto& row : out.rows) {
            QVector<GisValue> key;
            for (int c : columns)
                key.push_back(row.at(c));
            keys.push_back(key);
        }
        const QVector<int> order = SortedOrder(keys, FSelect.orderBy);
        QVector<QVector<GisValue>> sorted;
        sorted.reserve(out.rows.size());
        for (int i : order)
            sorted.push_back(out.rows.at(i));
        out.rows = sorted;
    }

    GisSession& FSession;
    const GisSelectStatement& FSelect;
    GisEvalContext FContext;
};

// "Select *" without grouping: positions of the FROM table, in Order By order.
QVector<int> ViewPositions(GisSession& session, const GisSelectStatement& select) {
    QVector<int> positions = GisMatchRows(session, select.from, select.where.get());
    if (select.orderBy.isEmpty())
        return positions;
    QVector<int> columns;
    const int count = select.from->Columns().size();
    for (const GisSortKey& k : select.orderBy) {
        int c = k.item > 0 ? k.item - 1 : select.from->ColumnIndex(k.column);
        if (k.item > count)
            Refuse(QStringLiteral("Недопустимый номер колонки %1.").arg(k.item));
        if (c < 0)
            RefuseUndefined(k.column);
        columns.push_back(c);
    }
    QVector<QVector<GisValue>> keys;
    keys.reserve(positions.size());
    for (int p : positions) {
        QVector<GisValue> key;
        for (int c : columns)
            key.push_back(select.from->Value(p, c));
        keys.push_back(key);
    }
    QVector<int> sorted;
    sorted.reserve(positions.size());
    for (int i : SortedOrder(keys, select.orderBy))
        sorted.push_back(positions.at(i));
    return sorted;
}

// A new result stands on its first row, so "Result.Obj" reads without a Fetch.
void OnFirstRow(GisTable* table) {
    table->cursor = 0;
    table->eot = true;
    for (int pos = 1; pos <= table->RowCount(); ++pos)
        if (!table->IsDeleted(pos)) {
            table->cursor = pos;
            table->eot = false;
            break;
        }
}

void SelectRows(GisSession& session, GisTable* table, const QVector<int>& baseRowIds) {
    if (baseRowIds.isEmpty())
        session.ClearSelection();
    else
        session.SetSelection(table, baseRowIds);
}

QVector<GisValue> RunSubquery(GisSession& session, const QString& text) {
    GisTokenStream tokens(text);
    tokens.AcceptKeyword(QStringLiteral("Select"));
    const GisSelectStatement select = GisParseSelect(session, tokens);
    tokens.ExpectEnd();
    const GisSelectRows rows = GisSelectValues(session, select);
    QVector<GisValue> values;
    values.reserve(rows.rows.size());
    for (const auto& row : rows.rows)
        values.push_back(row.value(0));
    return values;
}

// Inside a select, "t.col" with t the FROM table is the column of the row being looked at, not of
// the row under t's cursor as elsewhere.
GisExprPtr RowScoped(const GisExprPtr& e, const GisSelectStatement& select) {
    if (!e)
        return e;
    bool changed = false;
    QVector<GisExprPtr> args;
    args.reserve(e->args.size());
    for (const GisExprPtr& a : e->args) {
        args.push_back(RowScoped(a, select));
        changed = changed || args.back() != a;
    }
    const bool own = e->kind == GisExpr::Kind::Column && !e->qualifier.isEmpty() &&
                     (SameName(e->qualifier, select.fromName) || SameName(e->qualifier, select.from->name));
    if (!changed && !own)
        return e;
    auto copy = std::make_shared<GisExpr>(*e);
    copy->args = args;
    if (own)
        copy->qualifier.clear();
    return copy;
}

} // namespace

QString GisParseTableName(GisSession& session, GisTokenStream& tokens) {
    const GisToken& t = tokens.Peek();
    if (t.kind == GisTokenKind::String)
        return tokens.Next().text;
    if (t.kind != GisTokenKind::Identifier)
        tokens.Fail(QStringLiteral("имя таблицы"));
    // A name followed by "(" is a call only when it names a function and no open table:
    // "Insert Into Area (a, b)" names the table.
    if (!tokens.IsPunct(QStringLiteral("("), 1) || !session.FindFunction(t.text) || session.FindTable(t.text))
        return tokens.Next().text;
    const GisExprPtr call = GisParseExpression(tokens);
    GisEvalContext context;
    context.session = &session;
    const GisValue v = GisEvaluate(*call, context);
    if (v.kind == GisValueKind::String && !v.s.trimmed().isEmpty())
        return v.s.trimmed();
    if (v.IsNumeric())
        if (GisTable* table = GisTableArgument(*call, context))
            return table->name;
    Refuse(QStringLiteral("Таблица %1 не открыта.").arg(v.ToText()));
}

GisTable* GisParseTable(GisSession& session, GisTokenStream& tokens) {
    return session.RequireTable(GisParseTableName(session, tokens));
}

QVector<int> GisMatchRows(GisSession& session, GisTable* table, const GisExpr* where) {
    QVector<int> out;
    QVector<int> candidates;
    if (where && RowIdCandidates(*where, table, candidates)) {
        for (int p : candidates)
            if (!table->IsDeleted(p))
                out.push_back(p);
        return out;
    }
    const int n = table->RowCount();
    GisEvalContext context;
    context.session = &session;
    context.table = table;
    if (where && !table->IsView() && KeyCandidates(*where, table, candidates)) {
        for (int p : candidates) {
            if (table->IsDeleted(p))
                continue;
            context.position = p;
            if (Truth(GisEvaluate(*where, context)))
                out.push_back(p);
        }
        return out;
    }
    for (int p = 1; p <= n; ++p) {
        if (table->IsDeleted(p))
            continue;
        if (where) {
            context.position = p;
            if (!Truth(GisEvaluate(*where, context)))
                continue;
        }
        out.push_back(p);
    }
    return out;
}

GisSelectStatement GisParseSelect(GisSession& session, GisTokenStream& tokens) {
    GisSelectStatement select;
    if (tokens.AcceptPunct(QStringLiteral("*")))
        select.star = true;
    else
        do
            select.items.push_back(ParseItem(tokens));
        while (tokens.AcceptPunct(QStringLiteral(",")));
    tokens.ExpectKeyword(QStringLiteral("From"));
    select.fromName = GisParseTableName(session, tokens);
    select.from = session.RequireTable(select.fromName);
    if (tokens.AcceptKeyword(QStringLiteral("Where")))
        select.where = RowScoped(GisParseExpression(tokens), select);
    for (GisSelectItem& item : select.items)
        item.expr = RowScoped(item.expr, select);
    // The program writes "Group By … Into … NoSelect" as well as "Into … Group By …".
    bool group = false, order = false, into = false;
    for (;;) {
        if (!group && tokens.AcceptKeywords({QStringLiteral("Group"), QStringLiteral("By")})) {
            group = true;
            ParseKeys(tokens, select.groupBy, false);
        } else if (!order && tokens.AcceptKeywords({QStringLiteral("Order"), QStringLiteral("By")})) {
            order = true;
            ParseKeys(tokens, select.orderBy, true);
        } else if (!into && tokens.AcceptKeyword(QStringLiteral("Into"))) {
            into = true;
            select.into = tokens.ExpectIdentifier(QStringLiteral("имя таблицы"));
        } else if (!select.noSelect && tokens.AcceptKeyword(QStringLiteral("NoSelect"))) {
            select.noSelect = true;
        } else {
            break;
        }
    }
    return select;
}

GisSelectRows GisSelectValues(GisSession& session, const GisSelectStatement& select) {
    SelectEvaluator evaluator(session, select);
    return evaluator.Run();
}

void GisRunSelect(GisSession& session, const GisSelectStatement& select) {
    if (SameName(select.into, QStringLiteral("Selection")))
        Refuse(QStringLiteral("Недопустимое имя таблицы: Selection."));
    const QString name = select.into;
    GisTable* base = select.from->Base();
    bool view = select.star && select.groupBy.isEmpty();
    // A query cannot replace the table it views: such a result keeps its own copy of the rows.
    if (view && !name.isEmpty()) {
        GisTable* old = session.FindTable(name);
        if (old && old != session.Selection() && old == base && old->isQuery)
            view = false;
    }
    if (view) {
        const QVector<int> positions = ViewPositions(session, select);
        QVector<int> ids;
        ids.reserve(positions.size());
        for (int p : positions)
            ids.push_back(select.from->BaseRowID(p));
        if (!name.isEmpty() || select.noSelect) {
            auto table = GisTable::MakeView(name.isEmpty() ? session.NextQueryName() : name, base, ids);
            table->isQuery = true;
            table->temporary = true;
            OnFirstRow(session.AddTable(std::move(table)));
        }
        // The selection's own query name ("QueryN") stands for a result without Into.
        if (!select.noSelect)
            SelectRows(session, base, ids);
        return;
    }
    const GisSelectRows rows = GisSelectValues(session, select);
    QVector<GisColumn> columns;
    QVector<int> valueColumns;
    int objectColumn = -1;
    for (int c = 0; c < rows.columns.size(); ++c) {
        if (rows.isObject.at(c)) {
            if (objectColumn < 0)
                objectColumn = c;
            continue;
        }
        columns.push_back(rows.columns.at(c));
        valueColumns.push_back(c);
    }
    QVector<QVector<GisValue>> values;
    QVector<GisObjectPtr> objects;
    values.reserve(rows.rows.size());
    const QString resultName = name.isEmpty() ? session.NextQueryName() : name;
    for (const auto& row : rows.rows) {
        QVector<GisValue> stored;
        stored.reserve(columns.size());
        for (int k = 0; k < columns.size(); ++k) {
            try {
                stored.push_back(columns.at(k).Coerce(row.at(valueColumns.at(k)), base->charset));
            } catch (const EGisRefused& e) {
                GisRefuseAt(e, QStringLiteral("таблица %1, запись %2").arg(resultName).arg(values.size() + 1));
            }
        }
        values.push_back(stored);
        objects.push_back(objectColumn >= 0 ? row.at(objectColumn).obj : nullptr);
    }
    auto table = GisTable::MakeBase(resultName, columns);
    table->isQuery = true;
    table->temporary = true;
    table->coordSys = base->coordSys;
    table->charset = base->charset;
    for (int r = 0; r < values.size(); ++r)
        table->InsertRow(values.at(r), objects.at(r));
    table->MarkCommitted();
    GisTable* added = session.AddTable(std::move(table));
    OnFirstRow(added);
    if (!select.noSelect) {
        QVector<int> ids(values.size());
        for (int r = 0; r < ids.size(); ++r)
            ids[r] = r + 1;
        SelectRows(session, added, ids);
    }
}

void GisRegisterSelect(GisSession& session) {
    session.RegisterStatement(QStringLiteral("Select"), [](GisSession& s, GisTokenStream& tokens) {
        const GisSelectStatement select = GisParseSelect(s, tokens);
        tokens.ExpectEnd();
        GisRunSelect(s, select);
    });
    session.subqueryRunner = RunSubquery;
}
