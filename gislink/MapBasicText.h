#pragma once
// The text that crosses into MapBasic statements, expressions and globals: string literals,
// table and column names, numbers in exponent form, integer answers and flags; and a section's
// nodes, which go as numbers where the companion program takes them so.

#include "core/Errors.h"

#include <QString>
#include <cstddef>

class IMapBasicApplication;

// A table or column name that the GIS would not read as one name.
class EMBNameError : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// Value as a MapBasic string literal: in double quotes, inner double quotes doubled. Line breaks
// are joined in as Chr$(13)/Chr$(10), so the value never spans lines of a command; the result is
// then a string expression rather than a single literal.
QString MBString(const QString& Value);

// Name as it goes into a statement: a letter, "_" or "~" (scratch tables), then letters, digits
// and "_". Anything else would change the statement, so it raises EMBNameError.
QString MBName(const QString& Name);
bool IsMBName(const QString& Name);

// The form coordinates take in the companion program's globals: 23 characters, a blank or "-",
// one digit, ".", 14 digits, "E", the exponent's sign and four digits; always "." as separator.
// Raises EMathError for NaN or infinity.
QString ExponentText(double X);
// The value ExponentText(X) reads back as (X rounded to its 15 digits), made without the text;
// raises EMathError as ExponentText does.
double ExponentValue(double X);

// Nodes First .. First + Count - 1 of section Polygon of the object the companion program builds,
// as "Add Point" puts them: in one call as numbers where the program takes them so
// (IGisNodeArrays), else as the globals and the verb of each node, the values written by
// ExponentText. XY holds x then y of each node, stored as given: values made by ExponentValue are
// stored as their texts would be.
void GisAddNodes(IMapBasicApplication& Program, int Polygon, int First, const double* XY, size_t Count);

// An integer answer of the GIS or the companion program: decimal digits with an optional sign,
// nothing else. Raises EConvertError.
int StrToIntStrict(const QString& Text);

// A real answer: MyStrToFloatOrZero, 0 for an empty text and also for "." — what a number mask
// such as "#.##" makes of zero.
double MBStrToFloat(const QString& Text);

// Flags as the companion program's globals take them.
inline QString MBFlagTF(bool Value) {
    return Value ? QStringLiteral("T") : QStringLiteral("F");
}
inline QString MBFlag10(bool Value) {
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}

// Statement with every whole-word occurrence of the table name OldName (letter case ignored)
// outside quoted texts replaced by NewName.
QString ReplaceTableName(const QString& Statement, const QString& OldName, const QString& NewName);
