#include "CadastreEnginePlugin.h"

#include "platform/gis/GisExpression.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisLexer.h"
#include "platform/gis/GisSelect.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <bit>
#include <optional>

namespace {

bool SameBits(double A, double B) {
    return std::bit_cast<quint64>(A) == std::bit_cast<quint64>(B);
}

// Equal as stored: texts with their letter case, numbers to the bit.
bool SameValue(const GisValue& A, const GisValue& B) {
    if (A.kind != B.kind)
        return false;
    switch (A.kind) {
    case GisValueKind::Null:
        return true;
    case GisValueKind::String:
        return A.s.size() == B.s.size() && QStringView(A.s) == QStringView(B.s);
    case GisValueKind::Float:
        return SameBits(A.f, B.f);
    case GisValueKind::Integer:
        return A.i == B.i;
    case GisValueKind::Logical:
        return A.b == B.b;
    case GisValueKind::Date:
        return A.d == B.d;
    case GisValueKind::Object:
        break;
    }
    return false;
}

// The value of a literal that is one string, or one unsigned number (its exponent too, blanks
// around it: coordinates come so), and nothing else, as the expression parser reads it; false
// for any other text, which is left to the parser. Rows are compared by the tens of thousands,
// each literal read without a tree built for it.
bool PlainLiteral(const QString& Text, GisValue& Value) {
    const qsizetype n = Text.size();
    if (n >= 2 && Text[0] == u'"' && Text[n - 1] == u'"') {
        bool doubled = false;
        for (qsizetype i = 1; i < n - 1; ++i)
            if (Text[i] == u'"') {
                if (i + 2 < n && Text[i + 1] == u'"')
                    doubled = true, ++i;
                else
                    return false;
            }
        QString text = Text.mid(1, n - 2);
        if (doubled)
            text.replace(QLatin1String("\"\""), QLatin1String("\""));
        Value = GisValue::String(std::move(text));
        return true;
    }
    const auto digit = [](qsizetype at, const QString& t) { return at < t.size() && t[at] >= u'0' && t[at] <= u'9'; };
    qsizetype from = 0, to = n;
    while (from < to && Text[from] == u' ')
        ++from;
    while (to > from && Text[to - 1] == u' ')
        --to;
    // Mostly without blanks: the text itself, not a copy of it.
    const QString number = from == 0 && to == n ? Text : Text.mid(from, to - from);
    qsizetype at = 0;
    if (!digit(at, number))
        return false;
    while (digit(at, number))
        ++at;
    if (at < number.size() && number[at] == u'.')
        for (++at; digit(at, number);)
            ++at;
    if (at < number.size() && (number[at] == u'e' || number[at] == u'E')) {
        ++at;
        if (at < number.size() && (number[at] == u'+' || number[at] == u'-'))
            ++at;
        if (!digit(at, number))
            return false;
        while (digit(at, number))
            ++at;
    }
    if (at != number.size())
        return false;
    GisToken token;
    token.kind = GisTokenKind::Number;
    token.text = number;
    Value = GisLiteralValue(token);
    return true;
}

class TSessionKeyTables final : public ICadastreKeyTables {
public:
    explicit TSessionKeyTables(GisSession& Session) : FSession(Session) {}
    explicit TSessionKeyTables(std::unique_ptr<GisSession> Owned) : FOwned(std::move(Owned)), FSession(*FOwned) {}

    bool HasTable(const QString& Name) override { return FSession.FindTable(Name) != nullptr; }
    void ReadValues(const QString& Path, const QString& Name) override {
        FSession.AddTable(GisReadTableValues(Path, Name));
    }
    void ReadValuesAndPoints(const QString& Path, const QString& Name) override {
        FSession.AddTable(GisReadTablePoints(Path, Name));
    }
    void Do(const QString& Statement) override { FSession.Do(Statement); }
    QString Eval(const QString& Expression) override { return FSession.Eval(Expression); }
    int FirstRow(const QString& Table, const QString& Condition) override {
        GisTable* table = FSession.RequireTable(Table);
        // The conditions differ in their literals only: each shape is parsed once, as the
        // engine's statements are.
        GisTokenStream tokens(Condition, FShapes.Lookup(Condition));
        const GisExprPtr where = GisParseExpression(tokens);
        tokens.ExpectEnd();
        const QVector<int> rows = GisMatchRows(FSession, table, where.get());
        return rows.isEmpty() ? 0 : table->BaseRowID(rows.constFirst());
    }
    int FirstRowWhereEqual(const QString& Table, const QStringList& Columns, const QStringList& Literals) override {
        GisTable* table = FSession.RequireTable(Table);
        if (const std::optional<int> row = IndexedFirstRow(table, Columns, Literals))
            return *row;
        QString condition;
        for (qsizetype k = 0; k < Columns.size() && k < Literals.size(); ++k)
            condition += (k ? QStringLiteral(" And ") : QString()) + Columns.at(k) + QStringLiteral(" = ") + Literals.at(k);
        return FirstRow(Table, condition);
    }
    int RowCount(const QString& Table) override { return FSession.RequireTable(Table)->RowCount(); }
    bool Holds(const QString& Table, int Row, const QStringList& Columns, const QStringList& Literals) override {
        GisTable* table = FSession.RequireTable(Table);
        if (table->IsView() || Columns.size() != Literals.size() || table->IsDeleted(Row))
            return false;
        GisEvalContext context;
        context.session = &FSession;
        try {
            for (qsizetype k = 0; k < Columns.size(); ++k) {
                const int column = table->ColumnIndex(Columns.at(k));
                if (column < 0)
                    return false;
                GisValue literal;
                if (!PlainLiteral(Literals.at(k), literal)) {
                    GisTokenStream tokens(Literals.at(k));
                    const GisExprPtr expr = GisParseExpression(tokens);
                    tokens.ExpectEnd();
                    literal = GisEvaluate(*expr, context);
                }
                const GisValue given = table->Columns().at(column).Coerce(literal, table->Base()->charset);
                if (!SameValue(table->Value(Row, column), given))
                    return false;
            }
        } catch (const EGisRefused&) {
            return false;
        }
        return true;
    }
    bool HoldsPoint(const QString& Table, int Row, double X, double Y) override {
        GisTable* table = FSession.RequireTable(Table);
        if (table->IsView() || table->IsDeleted(Row))
            return false;
        const GisObjectPtr object = table->Object(Row);
        return object && object->type == GisObjectType::Point && object->parts.size() == 1 &&
               object->parts.front().size() == 1 && SameBits(object->parts.front().front().x, X) &&
               SameBits(object->parts.front().front().y, Y);
    }

private:
    // What GisMatchRows finds for the And chain of the terms, the rows narrowed by the same index
    // and each candidate tested as "=" tests it; nothing where a term is not one the index takes
    // (a name that is the row's own, a literal not plain, a value of another kind than its column).
    std::optional<int> IndexedFirstRow(GisTable* Table, const QStringList& Columns, const QStringList& Literals) {
        if (Table->IsView() || Columns.isEmpty() || Columns.size() != Literals.size())
            return std::nullopt;
        FTerms.resize(0);
        for (qsizetype k = 0; k < Columns.size(); ++k) {
            const QString& name = Columns.at(k);
            const qsizetype length = name.size();
            if ((length == 3 && name.compare(QLatin1String("Obj"), Qt::CaseInsensitive) == 0) ||
                (length == 6 && name.compare(QLatin1String("Object"), Qt::CaseInsensitive) == 0) ||
                (length == 5 && name.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0))
                return std::nullopt;
            const int column = Table->ColumnIndex(name);
            GisValue literal;
            if (column < 0 || !PlainLiteral(Literals.at(k), literal) || !Table->IsKeyable(column, literal))
                return std::nullopt;
            FTerms.push_back({column, std::move(literal)});
        }
        const std::optional<QVector<int>> candidates = Table->KeyCandidates(FTerms);
        if (!candidates)
            return std::nullopt;
        for (const int p : *candidates) {
            if (Table->IsDeleted(p))
                continue;
            bool all = true;
            for (const auto& [column, literal] : std::as_const(FTerms))
                if (GisCompareValues(Table->Value(p, column), literal) != 0) {
                    all = false;
                    break;
                }
            if (all)
                return Table->BaseRowID(p);
        }
        return 0;
    }

    std::unique_ptr<GisSession> FOwned;
    GisSession& FSession;
    GisShapeCache FShapes;
    QVector<std::pair<int, GisValue>> FTerms;
};

} // namespace

std::unique_ptr<ICadastreKeyTables> TCadastreEnginePlugin::NewTables() {
    return std::make_unique<TSessionKeyTables>(std::make_unique<GisSession>());
}

GisSession* TCadastreEnginePlugin::InProcess(IGisApplication& Gis) {
    return dynamic_cast<GisSession*>(&Gis);
}

std::unique_ptr<ICadastreKeyTables> TCadastreEnginePlugin::TablesOf(GisSession& Session) {
    return std::make_unique<TSessionKeyTables>(Session);
}
