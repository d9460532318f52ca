/*
 * Turns a stream of tokens into a tree of GisExpr nodes and computes the tree's value for one row
 * at a time. Parser builds the tree by recursive descent; GisEvaluate then walks it with a
 * GisEvalContext that supplies the session, the table and the row position. Nodes keep their
 * operator or column code once it is worked out, and a statement shape can keep whole trees, so
 * repeated evaluation and repeated parsing skip that work. Bad types, unknown names and oversized
 * input are refused by throwing EGisRefused.
 */
#include "GisExpression.h"

#include "GisInterfaces.h"
#include "GisSession.h"
#include "GisTable.h"

#include <cmath>
#include <limits>

namespace {

// Operator and special-name codes kept in GisExpr::code.
enum Code {
    // Zero in GisExpr::code means not worked out yet. The order matters as well: EvalBinary takes
    // CEq to CGe as comparisons and IsGeometry takes CContains to CIntersects as spatial
    // operators, so a new code must be placed inside or outside those runs with care.
    CUnknown = 0,
    CAdd,
    CSub,
    CMul,
    CDiv,
    CConcat,
    CEq,
    CNe,
    CLt,
    CGt,
    CLe,
    CGe,
    CAnd,
    COr,
    CContains,
    CContainsEntire,
    CContainsPart,
    CWithin,
    CEntirelyWithin,
    CPartlyWithin,
    CIntersects,
    CNeg,
    CNot,
    CColObj,
    CColRowID,
    CColPlain,
};

// The exception type matters to callers: GisEvalMany catches EGisRefused and turns it into a
// refused answer for that one expression, while another type would end the whole batch.
[[noreturn]] void TypeMismatch() {
    throw EGisRefused(QStringLiteral("Несоответствие типов в выражении."));
}

[[noreturn]] void Undefined(const QString& name) {
    throw EGisRefused(QStringLiteral("Переменная или поле %1 не определено.").arg(name));
}

} // namespace

// Words that end an expression where an operand is expected: a statement keyword never starts one.
bool GisIsReservedWord(const QString& w) {
    // The test covers the first word of an operand only. A name after a dot is not checked, so
    // T.Order parses as a column while a bare Order is refused.
    static const char* const words[] = {"Into",   "Where",    "Group",  "Order",    "By",     "From",
                                        "Set",    "Values",   "Select", "NoSelect", "And",    "Or",
                                        "In",     "Contains", "Within", "Entirely", "Partly", "Intersects",
                                        "Having", "Desc",     "Asc"};
    for (const char* k : words)
        if (w.compare(QLatin1String(k), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

// Evaluation and destruction recurse along the tree: bound its size and nesting so that no input
// can exhaust the stack.
constexpr int kMaxNodes = 2000;
// The outermost Or takes one level, so 99 nested parentheses pass and the hundredth is refused.
// Nesting does not bound a chain such as 1+1+1, which is parsed in a loop yet grows one level
// deeper per operator. kMaxNodes does: 1000 operands make 1999 nodes with their operators, and one
// operand more makes 2001.
constexpr int kMaxNesting = 100;

[[noreturn]] void TooComplex() {
    throw EGisRefused(QStringLiteral("Выражение слишком сложное."));
}

// Recursive descent with one method per precedence level, each calling the next tighter one: Or,
// And, Not, Comparison, Additive, Multiplicative, Unary, Primary. The counters and sawSubquery are
// not reset, so use one object per expression.
class Parser {
public:
    explicit Parser(GisTokenStream& t) : T(t) {}

    // Parentheses, In lists and call arguments come back here, so the nesting guard in this method
    // bounds them all. The loop makes chains lean left: a Or b Or c becomes (a Or b) Or c.
    GisExprPtr Or() {
        const Nested nested(*this);
        GisExprPtr left = And();
        while (T.IsKeyword(QStringLiteral("Or"))) {
            const int pos = T.Next().pos;
            left = MakeBinary(QStringLiteral("Or"), left, And(), pos);
        }
        return left;
    }

private:
    // Holds one level open for as long as it lives. When the constructor throws, the destructor
    // does not run and the count stays raised, which does not matter because the exception ends
    // the parse.
    struct Nested {
        explicit Nested(Parser& p) : P(p) {
            if (++P.FNesting > kMaxNesting)
                TooComplex();
        }
        ~Nested() { --P.FNesting; }
        Parser& P;
    };

    // Every node has to be made here: this is where the node limit is applied and where the node
    // is recorded with its offset. A node made elsewhere would keep its old literal or position
    // when the tree is reused.
    GisExprPtr Make(GisExpr::Kind kind, int pos) {
        if (++FNodes > kMaxNodes)
            TooComplex();
        auto e = std::make_shared<GisExpr>();
        e->kind = kind;
        e->pos = pos;
        if (recorded)
            recorded->push_back({e, pos});
        if (kind == GisExpr::Kind::Any)
            sawSubquery = true;
        return e;
    }

    GisExprPtr MakeBinary(const QString& op, GisExprPtr a, GisExprPtr b, int pos) {
        auto e = Make(GisExpr::Kind::Binary, pos);
        e->op = op;
        e->args = {std::move(a), std::move(b)};
        return e;
    }

    // Binds tighter than Or, so a Or b And c becomes a Or (b And c).
    GisExprPtr And() {
        GisExprPtr left = Not();
        while (T.IsKeyword(QStringLiteral("And"))) {
            const int pos = T.Next().pos;
            left = MakeBinary(QStringLiteral("And"), left, Not(), pos);
        }
        return left;
    }

    // Applies to the whole comparison after it: Not a = b means Not (a = b). Repeated Not
    // recurses, hence the nesting guard.
    GisExprPtr Not() {
        if (T.IsKeyword(QStringLiteral("Not"))) {
            const Nested nested(*this);
            auto e = Make(GisExpr::Kind::Unary, T.Next().pos);
            e->op = QStringLiteral("Not");
            e->args = {Not()};
            return e;
        }
        return Comparison();
    }

    // The comparison or geometry operator at the cursor, consumed; empty when there is none.
    QString ComparisonOperator() {
        const GisToken& t = T.Peek();
        if (t.kind == GisTokenKind::Punct) {
            static const QStringList ops = {"=", "<>", "<", ">", "<=", ">="};
            if (ops.contains(t.text))
                return T.Next().text;
            return QString();
        }
        if (t.kind != GisTokenKind::Identifier)
            return QString();
        // Entire and Part are taken at once, else they would be read as the start of the right
        // operand. The result has a fixed spelling whatever the case in the source.
        if (T.AcceptKeyword(QStringLiteral("Contains"))) {
            if (T.AcceptKeyword(QStringLiteral("Entire")))
                return QStringLiteral("Contains Entire");
            if (T.AcceptKeyword(QStringLiteral("Part")))
                return QStringLiteral("Contains Part");
            return QStringLiteral("Contains");
        }
        if (T.AcceptKeyword(QStringLiteral("Within")))
            return QStringLiteral("Within");
        if (T.AcceptKeywords({QStringLiteral("Entirely"), QStringLiteral("Within")}))
            return QStringLiteral("Entirely Within");
        if (T.AcceptKeywords({QStringLiteral("Partly"), QStringLiteral("Within")}))
            return QStringLiteral("Partly Within");
        if (T.AcceptKeyword(QStringLiteral("Intersects")))
            return QStringLiteral("Intersects");
        return QString();
    }

    // Loops instead of stopping after one operator, so a = b = c becomes (a = b) = c and compares
    // a logical with c.
    GisExprPtr Comparison() {
        GisExprPtr left = Additive();
        for (;;) {
            const int pos = T.Peek().pos;
            if (T.IsKeyword(QStringLiteral("In")) && T.IsPunct(QStringLiteral("("), 1)) {
                T.Next();
                left = InList(left, pos);
                continue;
            }
            // Looks three tokens ahead before consuming anything, so a Not that does not begin
            // "Not In (" stays in the stream. The result is an ordinary Not node over an In node,
            // and evaluation needs no separate case for it.
            if (T.IsKeyword(QStringLiteral("Not")) && T.IsKeyword(QStringLiteral("In"), 1) &&
                T.IsPunct(QStringLiteral("("), 2)) {
                T.Next();
                T.Next();
                auto e = Make(GisExpr::Kind::Unary, pos);
                e->op = QStringLiteral("Not");
                e->args = {InList(left, pos)};
                left = e;
                continue;
            }
            const QString op = ComparisonOperator();
            if (op.isEmpty())
                return left;
            left = MakeBinary(op, left, Additive(), pos);
        }
    }

    // The subject becomes args[0] and the listed values follow from args[1], the layout
    // GisEvaluate relies on. An empty list is refused, since Or needs an operand.
    GisExprPtr InList(GisExprPtr subject, int pos) {
        T.ExpectPunct(QStringLiteral("("));
        auto e = Make(GisExpr::Kind::In, pos);
        e->args.push_back(std::move(subject));
        do
            e->args.push_back(Or());
        while (T.AcceptPunct(QStringLiteral(",")));
        T.ExpectPunct(QStringLiteral(")"));
        return e;
    }

    // "&" has the same precedence as plus and minus, so "A" & 1 + 2 groups as ("A" & 1) + 2.
    GisExprPtr Additive() {
        GisExprPtr left = Multiplicative();
        while (T.IsPunct(QStringLiteral("+")) || T.IsPunct(QStringLiteral("-")) ||
               T.IsPunct(QStringLiteral("&"))) {
            const GisToken op = T.Next();
            left = MakeBinary(op.text, left, Multiplicative(), op.pos);
        }
        return left;
    }

    GisExprPtr Multiplicative() {
        GisExprPtr left = Unary();
        while (T.IsPunct(QStringLiteral("*")) || T.IsPunct(QStringLiteral("/"))) {
            const GisToken op = T.Next();
            left = MakeBinary(op.text, left, Unary(), op.pos);
        }
        return left;
    }

    GisExprPtr Unary() {
        if (T.IsPunct(QStringLiteral("-")) || T.IsPunct(QStringLiteral("+"))) {
            const Nested nested(*this);
            // A plus leaves no node behind, so the node limit cannot bound a long run of them;
            // only the nesting guard does.
            if (T.AcceptPunct(QStringLiteral("+")))
                return Unary();
            auto e = Make(GisExpr::Kind::Unary, T.Next().pos);
            e->op = QStringLiteral("-");
            e->args = {Unary()};
            return e;
        }
        return Primary();
    }

    GisExprPtr Primary() {
        const GisToken& t = T.Peek();
        switch (t.kind) {
        case GisTokenKind::Number: {
            auto e = Make(GisExpr::Kind::Literal, t.pos);
            e->value = NumberValue(t.text);
            T.Next();
            return e;
        }
        case GisTokenKind::String: {
            auto e = Make(GisExpr::Kind::Literal, t.pos);
            e->value = GisValue::String(t.text);
            T.Next();
            return e;
        }
        case GisTokenKind::Punct:
            if (t.text == QLatin1String("(")) {
                T.Next();
                GisExprPtr inner = Or();
                T.ExpectPunct(QStringLiteral(")"));
                return inner;
            }
            break;
        case GisTokenKind::Identifier:
            // Checked before the call and column cases, so a keyword where an operand should stand
            // fails here instead of becoming a column name.
            if (GisIsReservedWord(t.text))
                break;
            if (T.IsPunct(QStringLiteral("("), 1)) {
                if (t.text.compare(QLatin1String("Any"), Qt::CaseInsensitive) == 0)
                    return Subquery();
                return Call();
            }
            return Column();
        case GisTokenKind::End:
            break;
        }
        T.Fail(QStringLiteral("выражение"));
    }

    static GisValue NumberValue(const QString& text) {
        // Any number of 18 digits fits a qint64, so the conversion cannot overflow. Longer digit
        // runs become floats, as does text with a point or an exponent.
        bool digitsOnly = text.size() <= 18;
        for (QChar c : text)
            if (!c.isDigit())
                digitsOnly = false;
        if (digitsOnly)
            return GisValue::Integer(text.toLongLong());
        return GisValue::Float(GisTextToDouble(text));
    }

    // The function name is not checked here; an unknown one is refused only when GisEvaluate
    // reaches the node.
    GisExprPtr Call() {
        const GisToken name = T.Next();
        auto e = Make(GisExpr::Kind::Call, name.pos);
        e->name = name.text;
        T.ExpectPunct(QStringLiteral("("));
        if (!T.AcceptPunct(QStringLiteral(")"))) {
            do
                e->args.push_back(Or());
            while (T.AcceptPunct(QStringLiteral(",")));
            T.ExpectPunct(QStringLiteral(")"));
        }
        return e;
    }

    // "Any(Select …)": the text up to the matching ")" is kept for the select engine.
    GisExprPtr Subquery() {
        auto e = Make(GisExpr::Kind::Any, T.Next().pos);
        T.ExpectPunct(QStringLiteral("("));
        const int start = T.Peek().pos;
        int depth = 1;
        for (;;) {
            const GisToken& t = T.Peek();
            if (t.kind == GisTokenKind::End)
                T.Fail(QStringLiteral(")"));
            // Counting works on tokens, so a parenthesis inside a string literal does not count.
            // In Any(Select Max(a) From t) the depth goes 1, 2, 1, 0, and the last ")" ends the
            // text.
            if (t.kind == GisTokenKind::Punct && t.text == QLatin1String("("))
                ++depth;
            if (t.kind == GisTokenKind::Punct && t.text == QLatin1String(")") && --depth == 0)
                break;
            T.Next();
        }
        e->subquery = T.Source().mid(start, T.Peek().pos - start).trimmed();
        if (e->subquery.isEmpty())
            T.Fail(QStringLiteral("Select"));
        T.Next();
        return e;
    }

    GisExprPtr Column() {
        const GisToken first = T.Next();
        auto e = Make(GisExpr::Kind::Column, first.pos);
        // The dot is consumed only when an identifier follows it; otherwise it stays for the
        // caller to deal with.
        if (T.IsPunct(QStringLiteral(".")) && T.Peek(1).kind == GisTokenKind::Identifier) {
            T.Next();
            e->qualifier = first.text;
            e->name = T.Next().text;
        } else {
            e->name = first.text;
        }
        return e;
    }

public:
    // The nodes made, with the offsets they were made at, when recorded.
    std::vector<std::pair<GisExprPtr, int>>* recorded = nullptr;
    // A subquery keeps its text, literals and all: such a tree is not bound anew.
    bool sawSubquery = false;

    // Shared by Primary's number rule, GisLiteralValue and the reuse of kept trees, so a literal
    // gets the same value on each path. Any token that is not a number is taken as a string, so
    // pass literal tokens only.
    static GisValue LiteralValue(const GisToken& t) {
        return t.kind == GisTokenKind::Number ? NumberValue(t.text) : GisValue::String(t.text);
    }

private:
    GisTokenStream& T;
    int FNodes = 0;
    int FNesting = 0;
};

// Looks the operator up once and stores the code in the node, so evaluating many rows does not
// repeat the string lookup. After that a change to op would go unnoticed.
int OperatorCode(const GisExpr& e) {
    if (e.code)
        return e.code;
    static const QHash<QString, int> codes = {
        {"+", CAdd},
        {"-", CSub},
        {"*", CMul},
        {"/", CDiv},
        {"&", CConcat},
        {"=", CEq},
        {"<>", CNe},
        {"<", CLt},
        {">", CGt},
        {"<=", CLe},
        {">=", CGe},
        {"and", CAnd},
        {"or", COr},
        {"contains", CContains},
        {"contains entire", CContainsEntire},
        {"contains part", CContainsPart},
        {"within", CWithin},
        {"entirely within", CEntirelyWithin},
        {"partly within", CPartlyWithin},
        {"intersects", CIntersects},
    };
    int code = codes.value(e.op.toLower(), CUnknown);
    // The table would give the binary code for "-", so unary nodes replace whatever was found with
    // their own codes.
    if (e.kind == GisExpr::Kind::Unary)
        code = e.op == QLatin1String("-")                                     ? CNeg
               : e.op.compare(QLatin1String("Not"), Qt::CaseInsensitive) == 0 ? CNot
                                                                              : CUnknown;
    if (code == CUnknown)
        throw EGisRefused(QStringLiteral("Операция %1 не поддерживается.").arg(e.op));
    e.code = code;
    return code;
}

// The special names win over the table's columns: a real column called Object or RowID cannot be
// reached by that name, with or without a qualifier.
int ColumnCode(const GisExpr& e) {
    if (!e.code) {
        if (e.name.compare(QLatin1String("Obj"), Qt::CaseInsensitive) == 0 ||
            e.name.compare(QLatin1String("Object"), Qt::CaseInsensitive) == 0)
            e.code = CColObj;
        else if (e.name.compare(QLatin1String("RowID"), Qt::CaseInsensitive) == 0)
            e.code = CColRowID;
        else
            e.code = CColPlain;
    }
    return e.code;
}

// Logical value of a condition operand: logicals, numbers, and objects ("Where Obj").
bool Truth(const GisValue& v) {
    // Null counts as false, so Not applied to Null gives true. Strings and dates are refused.
    switch (v.kind) {
    case GisValueKind::Logical:
        return v.b;
    case GisValueKind::Object:
        return v.obj != nullptr;
    case GisValueKind::Integer:
        return v.i != 0;
    case GisValueKind::Float:
        return v.f != 0;
    case GisValueKind::Null:
        return false;
    default:
        TypeMismatch();
    }
}

QDate DateOf(const GisValue& v) {
    if (v.kind == GisValueKind::Date)
        return v.d;
    if (v.kind == GisValueKind::Null)
        return QDate();
    // A number is read as its digits: 20240315 becomes 15 March 2024. The formats are tried in
    // order and the first valid date wins; text that fits none gives an invalid QDate, not a
    // refusal.
    const QString t = v.IsNumeric() ? QString::number(qint64(v.ToFloat())) : v.s.trimmed();
    for (const char* f : {"yyyyMMdd", "dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return QDate();
}

// Uses only "<", so it serves integers, doubles, bools and dates alike, and avoids the overflow
// that subtracting two large integers could cause.
template <typename T> int Sign(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

double Checked(double v) {
    if (!std::isfinite(v))
        throw EGisRefused(QStringLiteral("Арифметическое переполнение."));
    return v;
}

// Kinds are tested from special to general: "&" on anything but objects, then two strings, then
// dates, then numbers. Codes other than these five operators must not come in, since the switches
// below take the default as multiplication.
GisValue Arithmetic(int code, const GisValue& a, const GisValue& b) {
    if (code == CConcat) {
        if (a.kind == GisValueKind::Object || b.kind == GisValueKind::Object)
            TypeMismatch();
        return GisValue::String(a.ToText() + b.ToText());
    }
    if (a.kind == GisValueKind::String && b.kind == GisValueKind::String) {
        if (code != CAdd)
            TypeMismatch();
        return GisValue::String(a.s + b.s);
    }
    // Date arithmetic: a date plus or minus days, the days between two dates.
    if (a.kind == GisValueKind::Date || b.kind == GisValueKind::Date) {
        // Days beyond any calendar are refused before they reach an integer.
        const auto days = [](const GisValue& v) {
            const double f = v.ToFloat();
            // Written as a negated "less than" so that NaN is refused too. The conversion then
            // cuts fractions: a date plus 1.9 moves by one day.
            if (!(std::fabs(f) < 1e8))
                throw EGisRefused(QStringLiteral("Арифметическое переполнение."));
            return qint64(f);
        };
        // The operands are swapped for daysTo: 10 March minus 1 March gives 9, and the reverse
        // gives -9.
        if (a.kind == GisValueKind::Date && b.kind == GisValueKind::Date && code == CSub)
            return GisValue::Integer(b.d.daysTo(a.d));
        if (a.kind == GisValueKind::Date && b.IsNumeric() && (code == CAdd || code == CSub))
            return GisValue::Date(a.d.addDays(days(b) * (code == CAdd ? 1 : -1)));
        if (b.kind == GisValueKind::Date && a.IsNumeric() && code == CAdd)
            return GisValue::Date(b.d.addDays(days(a)));
        TypeMismatch();
    }
    if (!a.IsNumeric() || !b.IsNumeric())
        TypeMismatch();
    // Division gives a float even for two integers: 7 / 2 is 3.5, not 3.
    if (code == CDiv) {
        const double d = b.ToFloat();
        if (d == 0)
            throw EGisRefused(QStringLiteral("Деление на ноль."));
        return GisValue::Float(Checked(a.ToFloat() / d));
    }
    if (a.kind == GisValueKind::Integer && b.kind == GisValueKind::Integer) {
        qint64 r = 0;
        bool overflow = false;
        switch (code) {
        case CAdd:
            overflow = __builtin_add_overflow(a.i, b.i, &r);
            break;
        case CSub:
            overflow = __builtin_sub_overflow(a.i, b.i, &r);
            break;
        default:
            overflow = __builtin_mul_overflow(a.i, b.i, &r);
        }
        // An integer result that does not fit is dropped and computed again in floating point
        // below: 9223372036854775807 + 1 gives a float of about 9.22e18, not a refusal.
        if (!overflow)
            return GisValue::Integer(r);
    }
    const double x = a.ToFloat(), y = b.ToFloat();
    switch (code) {
    case CAdd:
        return GisValue::Float(Checked(x + y));
    case CSub:
        return GisValue::Float(Checked(x - y));
    default:
        return GisValue::Float(Checked(x * y));
    }
}

bool CompareHolds(int code, const GisValue& a, const GisValue& b) {
    const int c = GisCompareValues(a, b);
    switch (code) {
    case CEq:
        return c == 0;
    case CNe:
        return c != 0;
    case CLt:
        return c < 0;
    case CGt:
        return c > 0;
    case CLe:
        return c <= 0;
    default:
        return c >= 0;
    }
}

bool IsGeometry(int code) {
    return code >= CContains && code <= CIntersects;
}

// Null is accepted beside objects and yields false, so Not (Obj Contains x) is true for a row
// without an object.
bool GeometryHolds(int code, const GisValue& a, const GisValue& b) {
    if ((a.kind != GisValueKind::Object && a.kind != GisValueKind::Null) ||
        (b.kind != GisValueKind::Object && b.kind != GisValueKind::Null))
        TypeMismatch();
    // A row without an object satisfies no spatial condition.
    if (!a.obj || !b.obj)
        return false;
    switch (code) {
    case CContains:
        return GisContains(*a.obj, *b.obj);
    case CContainsEntire:
        return GisContainsEntire(*a.obj, *b.obj);
    // Within is Contains with the operands exchanged, which keeps the two consistent with each
    // other.
    case CWithin:
        return GisContains(*b.obj, *a.obj);
    case CEntirelyWithin:
        return GisContainsEntire(*b.obj, *a.obj);
    default: // Contains Part, Partly Within, Intersects
        return GisIntersects(*a.obj, *b.obj);
    }
}

bool Holds(int code, const GisValue& a, const GisValue& b) {
    return IsGeometry(code) ? GeometryHolds(code, a, b) : CompareHolds(code, a, b);
}

// The values are kept in the context under the node's address, so a subquery runs once per context
// and not once per row. A context must therefore not be used on after the tree is freed, as a new
// node could get the same address.
const QVector<GisValue>& SubqueryValues(const GisExpr& any, GisEvalContext& c) {
    const auto it = c.subqueryValues.find(&any);
    if (it != c.subqueryValues.end())
        return it->second;
    if (!c.session || !c.session->subqueryRunner)
        throw EGisRefused(QStringLiteral("Подзапросы не поддерживаются."));
    // The right side of an assignment is evaluated first, so a runner that throws leaves no empty
    // list in the map to be mistaken for a result.
    return c.subqueryValues[&any] = c.session->subqueryRunner(*c.session, any.subquery);
}

GisValue EvalColumn(const GisExpr& e, GisEvalContext& c) {
    GisTable* t = nullptr;
    int pos = 0;
    // A qualified name reads the row at that table's own cursor, even when it names the context's
    // table; an unqualified one reads the context's row. Only the cursor is checked here, so the
    // caller must supply a valid position in the context.
    if (!e.qualifier.isEmpty()) {
        t = c.session ? c.session->FindTable(e.qualifier) : nullptr;
        if (!t)
            Undefined(e.qualifier + QLatin1Char('.') + e.name);
        pos = t->cursor;
        if (t->eot || pos < 1 || pos > t->RowCount() || t->IsDeleted(pos))
            throw EGisRefused(QStringLiteral("Нет текущей записи в таблице %1.").arg(e.qualifier));
    } else {
        t = c.table;
        pos = c.position;
        if (!t)
            Undefined(e.name);
    }
    switch (ColumnCode(e)) {
    case CColObj: {
        GisValue v = GisValue::Object(t->Object(pos));
        v.coordSys = t->Base()->coordSys;
        return v;
    }
    case CColRowID:
        return GisValue::Integer(pos);
    default: {
        const int index = t->ColumnIndex(e.name);
        if (index < 0)
            Undefined(e.qualifier.isEmpty() ? e.name : e.qualifier + QLatin1Char('.') + e.name);
        return t->Value(pos, index);
    }
    }
}

GisValue EvalBinary(const GisExpr& e, GisEvalContext& c) {
    const int code = OperatorCode(e);
    if (e.args.size() != 2)
        TypeMismatch();
    if (code == CAnd || code == COr) {
        // The right side is evaluated only if the left does not settle the result, so b <> 0 And a
        // / b > 1 does not divide by zero.
        const bool left = Truth(GisEvaluate(*e.args[0], c));
        if (code == CAnd ? !left : left)
            return GisValue::Logical(left);
        return GisValue::Logical(Truth(GisEvaluate(*e.args[1], c)));
    }
    const GisValue a = GisEvaluate(*e.args[0], c);
    const GisExpr& right = *e.args[1];
    // Any is handled before the right side is evaluated, because GisEvaluate refuses such a node.
    // One matching value is enough and an empty list gives false. With "<>" this means some value
    // differs: 1 against the values 1 and 2 gives true.
    if (right.kind == GisExpr::Kind::Any) {
        if (code < CEq || code > CIntersects)
            TypeMismatch();
        for (const GisValue& v : SubqueryValues(right, c))
            if (Holds(code, a, v))
                return GisValue::Logical(true);
        return GisValue::Logical(false);
    }
    const GisValue b = GisEvaluate(right, c);
    if (code >= CEq && code <= CGe)
        return GisValue::Logical(CompareHolds(code, a, b));
    if (IsGeometry(code))
        return GisValue::Logical(GeometryHolds(code, a, b));
    return Arithmetic(code, a, b);
}

GisValue EvalUnary(const GisExpr& e, GisEvalContext& c) {
    const int code = OperatorCode(e);
    if (e.args.size() != 1)
        TypeMismatch();
    const GisValue v = GisEvaluate(*e.args[0], c);
    if (code == CNot)
        return GisValue::Logical(!Truth(v));
    // The smallest qint64 has no positive counterpart in that type, so its negation goes through
    // the float branch.
    if (v.kind == GisValueKind::Integer && v.i != std::numeric_limits<qint64>::min())
        return GisValue::Integer(-v.i);
    if (v.IsNumeric())
        return GisValue::Float(-v.ToFloat());
    TypeMismatch();
}

} // namespace

GisValue GisLiteralValue(const GisToken& token) {
    return Parser::LiteralValue(token);
}

// With a shape, the tree is kept under the token position where the expression starts, and a later
// parse at that position only refreshes offsets and literals. Operators and names are not read
// again, so statements sharing a shape must agree in every token except literals. A parse that
// throws leaves the shape as it was.
GisExprPtr GisParseExpression(GisTokenStream& tokens) {
    GisStatementShape* shape = tokens.Shape();
    if (!shape)
        return Parser(tokens).Or();
    const int at = tokens.Position();
    if (const int k = shape->parsedAt[size_t(at)]; k >= 0) {
        GisStatementShape::Parsed& p = shape->parsed[size_t(k)];
        // A tree someone still holds (a query keeping its condition) is left alone: the text is
        // parsed afresh and its tree kept instead.
        bool free = true;
        // The loop must bind by reference: a copied pointer would raise each count to 3 and no
        // tree would ever be reused.
        for (const auto& [node, token] : p.nodes)
            free = free && node.use_count() == 2;
        if (free) {
            for (const auto& [node, token] : p.nodes) {
                // Peek counts from the cursor, which still stands at the start, so Rewind must
                // come after this loop. For a = 5 starting at token 7, the literal is token 9 and
                // is read with Peek(2).
                const GisToken& t = tokens.Peek(token - at);
                node->pos = t.pos;
                // Literals are made only of number and string tokens.
                if (node->kind == GisExpr::Kind::Literal)
                    node->value = Parser::LiteralValue(t);
            }
            tokens.Rewind(p.end);
            return p.root;
        }
    }
    GisStatementShape::Parsed p;
    std::vector<std::pair<GisExprPtr, int>> made;
    Parser parser(tokens);
    parser.recorded = &made;
    p.root = parser.Or();
    if (parser.sawSubquery)
        return p.root;
    p.end = tokens.Position();
    p.nodes.reserve(made.size());
    // Token indexes are stored instead of text offsets, because a literal of another length shifts
    // the offsets after it but not the indexes.
    for (auto& [node, pos] : made)
        p.nodes.push_back({std::move(node), tokens.IndexAt(pos)});
    // Each node is held by the list and by its parent (the root: by the list and by root).
    if (shape->parsedAt[size_t(at)] >= 0) {
        // Replaces a tree that is still held elsewhere; its holder keeps the old nodes alive and
        // unchanged.
        shape->parsed[size_t(shape->parsedAt[size_t(at)])] = std::move(p);
    } else {
        shape->parsedAt[size_t(at)] = int(shape->parsed.size());
        shape->parsed.push_back(std::move(p));
    }
    return shape->parsed[size_t(shape->parsedAt[size_t(at)])].root;
}

// Returns a negative, zero or positive number. Null takes part as an ordinary value and equals
// Null. The order of the tests decides how mixed kinds convert: string, date, logical, then
// number.
int GisCompareValues(const GisValue& a, const GisValue& b) {
    using K = GisValueKind;
    if (a.kind == K::Object || b.kind == K::Object)
        TypeMismatch();
    if (a.kind == K::Null && b.kind == K::Null)
        return 0;
    // Compared as integers because doubles would make large neighbours equal, such as
    // 9007199254740992 and 9007199254740993.
    if (a.kind == K::Integer && b.kind == K::Integer)
        return Sign(a.i, b.i);
    if (a.kind == K::String && (b.kind == K::String || b.kind == K::Null))
        return a.s.compare(b.s, Qt::CaseInsensitive);
    if (b.kind == K::String && a.kind == K::Null)
        return QString().compare(b.s, Qt::CaseInsensitive);
    if (a.kind == K::Date || b.kind == K::Date) {
        const QDate x = DateOf(a), y = DateOf(b);
        // A value that is no date sorts before every valid date, and two such values are equal. So
        // a date is greater than unreadable text, and no refusal is raised.
        if (!x.isValid() || !y.isValid())
            return Sign(x.isValid(), y.isValid());
        return Sign(x, y);
    }
    if (a.kind == K::Logical || b.kind == K::Logical) {
        // Strings need ToLogical because Truth refuses them. Numbers reduce to zero or not, so 5 =
        // True holds.
        const bool x = a.kind == K::String ? a.ToLogical() : a.kind == K::Null ? false : Truth(a);
        const bool y = b.kind == K::String ? b.ToLogical() : b.kind == K::Null ? false : Truth(b);
        return Sign(x, y);
    }
    return Sign(a.ToFloat(), b.ToFloat());
}

GisValue GisEvaluate(const GisExpr& expr, GisEvalContext& context) {
    switch (expr.kind) {
    case GisExpr::Kind::Literal:
        return expr.value;
    case GisExpr::Kind::Column:
        return EvalColumn(expr, context);
    case GisExpr::Kind::Call: {
        const GisSession::FunctionHandler* f =
            context.session ? context.session->FindFunction(expr.name) : nullptr;
        if (!f)
            throw EGisRefused(QStringLiteral("Функция %1 не определена.").arg(expr.name));
        // Arguments are passed as unevaluated nodes together with the context, so the handler
        // decides which to evaluate and can treat one as a table name through GisTableArgument.
        return (*f)(context, expr.args);
    }
    case GisExpr::Kind::Unary:
        return EvalUnary(expr, context);
    case GisExpr::Kind::Binary:
        return EvalBinary(expr, context);
    case GisExpr::Kind::In: {
        if (expr.args.isEmpty())
            TypeMismatch();
        const GisValue subject = GisEvaluate(*expr.args[0], context);
        // Stops at the first match, so later items are not evaluated. Matching follows
        // GisCompareValues, so strings match in any letter case.
        for (int k = 1; k < expr.args.size(); ++k)
            if (GisCompareValues(subject, GisEvaluate(*expr.args[k], context)) == 0)
                return GisValue::Logical(true);
        return GisValue::Logical(false);
    }
    case GisExpr::Kind::Any:
        throw EGisRefused(QStringLiteral("Подзапрос Any допустим только после операции сравнения."));
    }
    TypeMismatch();
}

GisTable* GisTableArgument(const GisExpr& arg, GisEvalContext& context) {
    GisSession* s = context.session;
    if (!s)
        throw EGisRefused(QStringLiteral("Таблица не открыта."));
    // A bare name is taken as the table's name and not evaluated as a column of the current row.
    if (arg.kind == GisExpr::Kind::Column && arg.qualifier.isEmpty())
        return s->RequireTable(arg.name);
    const GisValue v = arg.kind == GisExpr::Kind::Literal ? arg.value : GisEvaluate(arg, context);
    if (v.kind == GisValueKind::String)
        return s->RequireTable(v.s);
    if (!v.IsNumeric())
        TypeMismatch();
    const double n = v.ToFloat();
    const QString shown = v.ToText();
    if (n == 0) {
        if (!s->LastTable())
            throw EGisRefused(QStringLiteral("Таблица %1 не открыта.").arg(shown));
        return s->LastTable();
    }
    // Compared as a double first: a huge number must not reach the integer conversion.
    if (n >= 1 && n == std::floor(n) && n <= double(s->Tables().size())) {
        // Numbers count from 1 over the tables not hidden from the list. With three tables and the
        // second hidden, 2 gives the third, while 3 passes the size test but finds nothing and is
        // refused below.
        qint64 k = qint64(n);
        for (const auto& t : s->Tables())
            if (!t->hiddenFromList && --k == 0)
                return t.get();
    }
    throw EGisRefused(QStringLiteral("Таблица %1 не открыта.").arg(shown));
}
