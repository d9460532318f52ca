#pragma once
// The one reader of each kind of value the cadastre import stores: a number, a date, a text for a
// column of a width. Each either gives the value the table will hold exactly as the document has
// it, or refuses it naming the document, the object, the field and the value as written; a refusal
// comes before anything of the document is written.

#include "core/Errors.h"

#include <QDate>
#include <QString>
#include <optional>

// Where a value comes from: the document's file name and the object ("участок 77:01:…:12"; empty
// for the document's own fields).
struct TCadastreWhere {
    QString Document;
    QString Object;
};

// A value of the document the tables cannot hold as written: the document is not imported.
class ECadastreValueRefused : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// "Документ "d", object: Fault Документ не импортирован." (Fault ends with its own full stop.)
[[noreturn]] void CadastreRefuse(const TCadastreWhere& Where, const QString& Fault);

// A number of a Float (or Decimal) column. Absent (no element or attribute): nullopt, which the
// caller stores as the table's "not given" (0). Present, it is a finite number of at most 15
// significant digits (what a double keeps whatever it is), not negative when NonNegative, with at
// most MaxDecimals digits after the separator when that is not negative; anything else, empty and
// blank texts included, is refused. Field names the column and the element ("ПлощадьУточ (Area)").
std::optional<double> CadastreNumberValue(const TCadastreWhere& Where, const QString& Field, const QString* Text,
                                          bool NonNegative = true, int MaxDecimals = -1);
// A date as documents write it (yyyy-mm-dd, a time and a zone may follow). Absent: an invalid
// date (the column's empty date); present, anything else but a real day is refused.
QDate CadastreDateValue(const TCadastreWhere& Where, const QString& Field, const QString* Text);
// A text for a Char(Width) column of a table in Windows-1251: refused when longer than Width, when
// it has a character that encoding lacks, or a control character other than tab and line breaks
// (which statements carry as written). Returns Text.
const QString& CadastreTextValue(const TCadastreWhere& Where, const QString& Field, const QString& Text, int Width);
// Whether a text is one a Char column of a Windows-1251 table holds character for character; the
// first character it cannot hold, in Bad.
bool CadastreTextStorable(const QString& Text, QChar* Bad = nullptr);
