#pragma once
// Values of the macro language: column values, expression results.

#include "GisObject.h"

#include <QDate>
#include <QString>

class EGisRefused;

enum class GisValueKind { Null, String, Float, Integer, Logical, Date, Object };

struct GisValue {
    GisValueKind kind = GisValueKind::Null;
    QString s;
    double f = 0;
    qint64 i = 0;
    bool b = false;
    QDate d;
    GisObjectPtr obj; // Object kind; may be null (a row without an object)
    QString coordSys; // Object kind: the CoordSys clause of the table it came from, when known

    static GisValue String(QString v);
    static GisValue Float(double v);
    static GisValue Integer(qint64 v);
    static GisValue Logical(bool v);
    static GisValue Date(QDate v);
    static GisValue Object(GisObjectPtr v);

    bool IsNumeric() const { return kind == GisValueKind::Float || kind == GisValueKind::Integer; }
    // Numeric value; a string converts when it is a number ("." separator), else 0 as the GIS does.
    double ToFloat() const;
    // The text Eval answers: numbers in general form with ".", with the fewest digits that read
    // back to the same number (15 where they do), logicals "T"/"F", dates "YYYYMMDD", objects
    // their type name.
    QString ToText() const;
    bool ToLogical() const;
};

// Number text of clauses and styles: general form, up to 15 significant digits, ".".
QString GisNumberText(double v);

// QString::toDouble, with a quick path for the plain ASCII numbers statements and globals carry
// ("12.5", " 1.23450000000000E+0003"); anything else goes to QString::toDouble itself.
double GisTextToDouble(QStringView text, bool* ok = nullptr);

// v rounded to decimals places (half away from zero) from its exact binary value, as the double
// nearest to that decimal: a value read back from the text it is stored as rounds to itself, so
// that a copy or a commit moves no stored digit.
double GisRoundDecimal(double v, int decimals);
// Whether v's text with decimals places, its sign and point included, takes at most width
// characters: a longer one would lose its first digits (or its sign) in the file.
bool GisDecimalFits(double v, int width, int decimals);

// A number given as text, read whole for a column that keeps `decimals` places (0 for a whole
// number; below 0 for a Float, which keeps the nearest double): false when the text is not a
// number, not finite, or has digits the column would lose, so what is stored is what was given.
bool GisReadNumberText(QStringView text, int decimals, double& v);

// A value as a refusal names it: a text as it was given, a number that is not finite as such
// (where an answer would say 0).
QString GisGivenText(const GisValue& v);

// A refused value refused again with where it was to go added: "… (таблица T, запись 5)."
[[noreturn]] void GisRefuseAt(const EGisRefused& refusal, const QString& where);
