#pragma once
// Expressions of the macro language: parsed from tokens into a tree, evaluated against the session
// and, in Where clauses, against one row of a table.

#include "GisLexer.h"
#include "GisValue.h"

#include <QString>
#include <QVector>
#include <map>
#include <memory>

class GisSession;
class GisTable;

struct GisExpr;
using GisExprPtr = std::shared_ptr<GisExpr>;

struct GisExpr {
    enum class Kind {
        Literal, // value
        Column,  // [qualifier.]name: a column, "Obj"/"Object", "RowID", "COLn"
        Call,    // name(args)
        Unary,   // op ("-", "Not") args[0]
        Binary,  // args[0] op args[1]; op is "+", "-", "*", "/", "&", "=", "<>", "<", ">", "<=", ">=",
                 // "And", "Or", "Contains", "Contains Entire", "Contains Part", "Within",
                 // "Entirely Within", "Partly Within", "Intersects"
        In,      // args[0] in (args[1..])
        Any,     // Any(subquery): subquery holds the Select text, evaluated by the session
    };
    Kind kind = Kind::Literal;
    GisValue value;
    QString qualifier; // Column: the table name before the dot, empty when none
    QString name;      // Column name or function name as written
    QString op;
    QVector<GisExprPtr> args;
    QString subquery;
    int pos = 0; // offset in the source
    // Filled by the evaluator on first use (operator or special name), so that rows after the first
    // skip the text comparisons.
    mutable int code = 0;
};

// Parses one expression and stops before the first token that cannot continue it (a keyword
// such as "Into", "Where", "Group", "Order", a "," at the top level, the end).
GisExprPtr GisParseExpression(GisTokenStream& tokens);

// The value a number or string token stands for in an expression.
GisValue GisLiteralValue(const GisToken& token);
// Words that end an expression where an operand is expected ("From", "Where", "And", …).
bool GisIsReservedWord(const QString& word);

// Where an expression is evaluated.
struct GisEvalContext {
    GisSession* session = nullptr;
    GisTable* table = nullptr; // the table whose row is current, or null
    int position = 0;          // 1-based position of that row
    // Values of each Any(subquery) already run with this context: a subquery does not depend on
    // the row, so a Where clause runs it once, not once per row.
    std::map<const GisExpr*, QVector<GisValue>> subqueryValues;
};

// Throws EGisRefused with the GIS's message on an unknown column, function or type mismatch.
GisValue GisEvaluate(const GisExpr& expr, GisEvalContext& context);

// A function argument naming a table: a bare identifier is the table's name, a string is its
// name, a number its 1-based position among the open tables (0: the last table opened or
// created), anything else is evaluated to one of those. Refuses when the table is not open.
GisTable* GisTableArgument(const GisExpr& arg, GisEvalContext& context);

// Comparison as the GIS compares in expressions: numbers numerically, strings without regard to
// letter case, dates, logicals; a string against a number compares as a number. Negative, 0 or
// positive; throws EGisRefused for values that cannot be compared (objects).
int GisCompareValues(const GisValue& a, const GisValue& b);
