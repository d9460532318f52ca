#include "CadastreEnginePlugin.h"

#include "platform/gis/GisExpression.h"
#include "platform/gis/GisFiles.h"
#include "platform/gis/GisLexer.h"
#include "platform/gis/GisSelect.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <future>
#include <map>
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
        std::unique_ptr<GisTable> table = TakenAhead(Path, false);
        if (!table)
            table = GisReadTableValues(Path, Name);
        table->name = Name;
        FSession.AddTable(std::move(table));
    }
    void ReadValuesAndPoints(const QString& Path, const QString& Name) override {
        std::unique_ptr<GisTable> table = TakenAhead(Path, true);
        if (!table)
            table = GisReadTablePoints(Path, Name);
        table->name = Name;
        FSession.AddTable(std::move(table));
    }
    void ReadAheadValuesAndPoints(const QString& Path) override { ReadAhead(Path, true); }
    void ReadAheadValues(const QString& Path) override { ReadAhead(Path, false); }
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
        if (KeyTerms(table, Columns, Literals.size(),
                     [&](qsizetype k, GisValue& literal) { return Plain(Literals.at(k), literal); }))
            if (const std::optional<int> row = KeyedFirstRow(table))
                return *row;
        return FirstRow(Table, EqualCondition(Columns, Literals));
    }
    std::optional<int> IndexedRowWhereEqual(const QString& Table, const QStringList& Columns,
                                            std::span<const GisGivenValue> Values) override {
        GisTable* table = FSession.RequireTable(Table);
        if (!KeyTerms(table, Columns, qsizetype(Values.size()),
                      [&](qsizetype k, GisValue& literal) { return Given(Values[size_t(k)], literal); }))
            return std::nullopt;
        return KeyedFirstRow(table);
    }
    int RowCount(const QString& Table) override { return FSession.RequireTable(Table)->RowCount(); }
    bool Holds(const QString& Table, int Row, const QStringList& Columns, const QStringList& Literals) override {
        GisEvalContext context;
        context.session = &FSession;
        return HoldsBy(Table, Row, Columns, Literals.size(),
                       [&](qsizetype k, THeld::TLast& last, const GisColumn& column, const QString& charset) {
                           if (last.Plain && last.Literal == Literals.at(k))
                               return;
                           GisValue literal;
                           last = {};
                           last.Plain = Plain(Literals.at(k), literal);
                           if (!last.Plain) {
                               // An expression may give another value each time: it is not kept.
                               GisTokenStream tokens(Literals.at(k));
                               const GisExprPtr expr = GisParseExpression(tokens);
                               tokens.ExpectEnd();
                               literal = GisEvaluate(*expr, context);
                           }
                           last.Literal = Literals.at(k);
                           last.Given = column.Coerce(literal, charset);
                       });
    }
    bool HoldsValues(const QString& Table, int Row, const QStringList& Columns,
                     std::span<const GisGivenValue> Values) override {
        return HoldsBy(Table, Row, Columns, qsizetype(Values.size()),
                       [&](qsizetype k, THeld::TLast& last, const GisColumn& column, const QString& charset) {
                           GisValue value;
                           if (!Given(Values[size_t(k)], value))
                               throw EGisRefused(QString());
                           if (last.Valued && SameValue(last.Value, value))
                               return;
                           last = {};
                           last.Given = column.Coerce(value, charset);
                           last.Value = std::move(value);
                           last.Valued = true;
                       });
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
    // Whether row Row of Table holds what its columns would store of each of Count values, which
    // GivenAt(k, last, column, charset) leaves in last.Given as the column stores it.
    template <typename TGivenAt>
    bool HoldsBy(const QString& Table, int Row, const QStringList& Columns, qsizetype Count,
                 TGivenAt&& GivenAt) {
        GisTable* table = FSession.RequireTable(Table);
        if (table->IsView() || Columns.size() != Count || table->IsDeleted(Row))
            return false;
        // A point's row is compared with the same columns every time, and most of its values
        // (the monument, the file) recur: the columns are found once and a literal read again
        // only when it differs from the one before in its place. Points and parcels come in turn,
        // each with the columns of its own table: a few such lists are held, the one least
        // recently compared making room for another.
        const auto same = [&](const THeld& h) {
            return h.Table == table && h.Version == table->ColumnsVersion() && h.Charset == table->Base()->charset &&
                   (h.Columns.isSharedWith(Columns) || h.Columns == Columns);
        };
        auto found = std::find_if(FHeld.begin(), FHeld.end(), same);
        if (found == FHeld.end()) {
            found = std::min_element(FHeld.begin(), FHeld.end(),
                                     [](const THeld& a, const THeld& b) { return a.Used < b.Used; });
            THeld fresh;
            for (const QString& name : Columns) {
                const int column = table->ColumnIndex(name);
                if (column < 0)
                    return false;
                fresh.Indexes.push_back(column);
            }
            fresh.Table = table;
            fresh.Version = table->ColumnsVersion();
            fresh.Columns = Columns;
            fresh.Charset = table->Base()->charset;
            fresh.Last.resize(size_t(Columns.size()));
            *found = std::move(fresh);
        }
        THeld& held = *found;
        held.Used = ++FHeldUsed;
        try {
            for (qsizetype k = 0; k < Columns.size(); ++k) {
                const int column = held.Indexes.at(k);
                THeld::TLast& last = held.Last[size_t(k)];
                GivenAt(k, last, table->Columns().at(column), held.Charset);
                if (!SameValue(table->Value(Row, column), last.Given))
                    return false;
            }
        } catch (const EGisRefused&) {
            held.Last.assign(held.Last.size(), {});
            return false;
        }
        return true;
    }

    // The literal a given value stands for; false for a number that is not finite, which no
    // literal is.
    static bool Given(const GisGivenValue& Value, GisValue& Literal) {
        if (!Value.IsNumber) {
            Literal = GisValue::String(Value.Text);
            return true;
        }
        if (!std::isfinite(Value.Number))
            return false;
        Literal = GisValue::Float(Value.Number);
        return true;
    }

    // The first row for FTerms from the rows learnt here or the table's index.
    std::optional<int> KeyedFirstRow(GisTable* Table) {
        if (const std::optional<int> row = LearnedFirstRow(Table))
            return row;
        return IndexedFirstRow(Table);
    }
    // A read ahead of Path (with its points or not) where its files are still as they were read.
    std::unique_ptr<GisTable> TakenAhead(const QString& Path, bool Points) {
        const auto ahead = FAhead.find({Path, Points});
        if (ahead == FAhead.end())
            return nullptr;
        std::unique_ptr<GisTable> table = ahead->second.get();
        FAhead.erase(ahead);
        return table && GisTableFilesUnchanged(*table) ? std::move(table) : nullptr;
    }
    void ReadAhead(const QString& Path, bool Points) {
        if (FAhead.count({Path, Points}))
            return;
        FAhead.emplace(std::pair{Path, Points}, std::async(std::launch::async, [Path, Points]() -> std::unique_ptr<GisTable> {
                           try {
                               return Points ? GisReadTablePoints(Path, QStringLiteral("ReadAhead"))
                                             : GisReadTableValues(Path, QStringLiteral("ReadAhead"));
                           } catch (...) {
                               return nullptr;
                           }
                       }));
    }

    static QString EqualCondition(const QStringList& Columns, const QStringList& Literals) {
        QString condition;
        for (qsizetype k = 0; k < Columns.size() && k < Literals.size(); ++k)
            condition += (k ? QStringLiteral(" And ") : QString()) + Columns.at(k) + QStringLiteral(" = ") + Literals.at(k);
        return condition;
    }

    // The terms into FTerms where each is one an index takes; false where one is not (a name that
    // is the row's own, a literal not plain, a value of another kind than its column), which is
    // left to the condition.
    template <typename TLiteralAt>
    bool KeyTerms(GisTable* Table, const QStringList& Columns, qsizetype Count, TLiteralAt&& LiteralAt) {
        FTerms.resize(0);
        if (Table->IsView() || Columns.isEmpty() || Columns.size() != Count)
            return false;
        // A point's lookups name the same columns every time: they are found once.
        TKeyed& keyed = FKeyed;
        if (keyed.Table != Table || keyed.Version != Table->ColumnsVersion() || !keyed.Columns.isSharedWith(Columns)) {
            keyed = {};
            for (const QString& name : Columns) {
                const qsizetype length = name.size();
                if ((length == 3 && name.compare(QLatin1String("Obj"), Qt::CaseInsensitive) == 0) ||
                    (length == 6 && name.compare(QLatin1String("Object"), Qt::CaseInsensitive) == 0) ||
                    (length == 5 && name.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0))
                    return false;
                const int column = Table->ColumnIndex(name);
                if (column < 0)
                    return false;
                keyed.Indexes.push_back(column);
            }
            keyed.Table = Table;
            keyed.Version = Table->ColumnsVersion();
            keyed.Columns = Columns;
        }
        for (qsizetype k = 0; k < Columns.size(); ++k) {
            const int column = keyed.Indexes.at(k);
            GisValue literal;
            if (!LiteralAt(k, literal) || !Table->IsKeyable(column, literal))
                return false;
            FTerms.push_back({column, std::move(literal)});
        }
        return true;
    }

    // PlainLiteral, answered from the last few literals read: a point's key is read for its
    // lookup and again for the comparison of its row.
    bool Plain(const QString& Text, GisValue& Value) {
        for (const TRecent& r : FRecent)
            if (r.Plain && r.Text == Text) {
                Value = r.Value;
                return true;
            }
        if (!PlainLiteral(Text, Value))
            return false;
        TRecent& r = FRecent[FNextRecent];
        FNextRecent = (FNextRecent + 1) % std::size(FRecent);
        r = {true, Text, Value};
        return true;
    }

    // The first row among Candidates (ascending) whose values all equal FTerms as "=" compares.
    template <typename TRows>
    int FirstOf(GisTable* Table, const TRows& Candidates) const {
        for (const int p : Candidates) {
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

    // What GisMatchRows finds for the And chain of FTerms, the rows narrowed by the table's index.
    std::optional<int> IndexedFirstRow(GisTable* Table) {
        const std::optional<QVector<int>> candidates = Table->KeyCandidates(FTerms);
        if (!candidates)
            return std::nullopt;
        return FirstOf(Table, *candidates);
    }

    // The same from the rows learnt here by the numbers of up to two of the terms (a point's
    // coordinates): each row is read once, as numbers, and rows appended since are read on
    // the next lookup; no text is made of a key. Learnt again once a row changed otherwise.
    // Nothing where no term is a number.
    struct TLearnt {
        const GisTable* Table = nullptr;
        quint64 Version = 0, Edits[2] = {0, 0};
        int Columns[2] = {-1, -1};
        int Rows = 0;
        // Each pair of numbers: its first and last row; Next: the row after, 0 at the last.
        QHash<std::pair<quint64, quint64>, std::pair<int, int>> Ends;
        std::vector<int> Next;
    };
    static quint64 NumberKey(const GisValue& Value) {
        const double d = Value.ToFloat();
        // "=" takes -0 for 0.
        return std::bit_cast<quint64>(d == 0 ? 0.0 : d);
    }
    std::optional<int> LearnedFirstRow(GisTable* Table) {
        int columns[2] = {-1, -1};
        const GisValue* literals[2] = {nullptr, nullptr};
        int n = 0;
        for (const auto& [column, literal] : std::as_const(FTerms))
            if (n < 2 && literal.kind != GisValueKind::String && (n == 0 || columns[0] != column)) {
                columns[n] = column;
                literals[n++] = &literal;
            }
        if (n == 0)
            return std::nullopt;
        TLearnt& l = FLearnt;
        const quint64 edits[2] = {Table->RowEdits(columns[0]), n > 1 ? Table->RowEdits(columns[1]) : 0};
        if (l.Table != Table || l.Version != Table->ColumnsVersion() || l.Edits[0] != edits[0] ||
            l.Edits[1] != edits[1] || l.Columns[0] != columns[0] || l.Columns[1] != columns[1] ||
            l.Rows > Table->RowCount()) {
            l = {};
            l.Table = Table;
            l.Version = Table->ColumnsVersion();
            l.Edits[0] = edits[0];
            l.Edits[1] = edits[1];
            l.Columns[0] = columns[0];
            l.Columns[1] = columns[1];
        }
        const int rows = Table->RowCount();
        if (l.Rows < rows) {
            l.Next.resize(size_t(rows) + 1, 0);
            l.Ends.reserve(rows);
            for (int p = l.Rows + 1; p <= rows; ++p) {
                if (Table->IsDeleted(p))
                    continue;
                const std::pair<quint64, quint64> key{NumberKey(Table->Value(p, columns[0])),
                                                      n > 1 ? NumberKey(Table->Value(p, columns[1])) : 0};
                auto at = l.Ends.find(key);
                if (at == l.Ends.end()) {
                    l.Ends.insert(key, {p, p});
                } else {
                    l.Next[size_t(at->second)] = p;
                    at->second = p;
                }
            }
            l.Rows = rows;
        }
        const auto at = l.Ends.constFind({NumberKey(*literals[0]), n > 1 ? NumberKey(*literals[1]) : 0});
        if (at == l.Ends.cend())
            return 0;
        struct TChain {
            const std::vector<int>& Next;
            int First;
            struct It {
                const std::vector<int>* Next;
                int P;
                int operator*() const { return P; }
                It& operator++() {
                    P = (*Next)[size_t(P)];
                    return *this;
                }
                bool operator!=(const It& O) const { return P != O.P; }
            };
            It begin() const { return {&Next, First}; }
            It end() const { return {&Next, 0}; }
        };
        return FirstOf(Table, TChain{l.Next, at->first});
    }

    // The columns KeyTerms found for the names of a list, in a table as its columns were then.
    struct TKeyed {
        const GisTable* Table = nullptr;
        quint64 Version = 0;
        QStringList Columns;
        QVector<int> Indexes;
    };

    // What Holds found of its columns and literals the last time (see Holds).
    struct THeld {
        quint64 Used = 0;
        const GisTable* Table = nullptr;
        quint64 Version = 0;
        QStringList Columns;
        QString Charset;
        QVector<int> Indexes;
        // Given: the column's value of Literal (Plain: a plain text, read once) or of Value
        // (Valued: given as a value).
        struct TLast {
            bool Plain = false;
            bool Valued = false;
            QString Literal;
            GisValue Value;
            GisValue Given;
        };
        std::vector<TLast> Last;
    };

    std::unique_ptr<GisSession> FOwned;
    GisSession& FSession;
    GisShapeCache FShapes;
    QVector<std::pair<int, GisValue>> FTerms;
    TLearnt FLearnt;
    std::array<THeld, 4> FHeld;
    quint64 FHeldUsed = 0;
    TKeyed FKeyed;
    struct TRecent {
        bool Plain = false;
        QString Text;
        GisValue Value;
    };
    TRecent FRecent[4];
    size_t FNextRecent = 0;
    // Reads under way or done and not taken yet, by path and whether with points; the last
    // member, so that a read still under way is waited for before anything else goes.
    std::map<std::pair<QString, bool>, std::future<std::unique_ptr<GisTable>>> FAhead;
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
