#pragma once
// One reader per kind of value that a field or a file gives as text. None has a default: an
// empty or blank text is no value, refused naming the field, or the column's empty value where
// the field's kind says so (EmptyIsNone). A refusal is EValueRefused whose words begin with the
// field's caption.

#include "CoordinateText.h"
#include "ValueRefused.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QVariant>
#include <QVector>

enum class TValueKind {
    PlaneCoordinate,   // metres of a plane system, within the layer's bounds
    AngularCoordinate, // degrees of longitude or latitude, decimal or D°M'S"
    Distance,          // a length along the map, within Min..Max
    Angle,             // degrees, decimal or D°M'S", within Min..Max
    Whole,             // an integer within Min..Max
    Decimal,           // a number within Min..Max with at most Decimals digits after the separator
    Date,              // dd.mm.yyyy or yyyy-mm-dd
    Text               // at most Width characters, all held by CodePage, no control characters
};

// The longest distance a field takes: the span of the coordinates a layer holds.
inline constexpr double MaxDistance = 20000000;

struct TValueRule {
    TValueKind Kind = TValueKind::Decimal;
    double Min = 0;
    double Max = 0;
    int Width = 0;         // Text: characters the column holds
    int Decimals = -1;     // Decimal: digits after the separator the column holds; -1: any
    QByteArray CodePage;   // Text: "Windows-1251" (the tables' code page), another, or empty for any
    bool EmptyIsNone = false;
    // Text: tab and line breaks are part of the value (an XML document's string holds them);
    // other control characters are refused still.
    bool Lines = false;
    // Decimal: the digits in all the column holds (xs:totalDigits); set, the value is read and
    // kept as its text, never through a double, which holds fewer digits.
    int Digits = 0;
    // Text: a document schema's xs:pattern as the schema writes it, matched whole; empty: none.
    QString Pattern;
    // Text: the form a Pattern asks for, as a refusal shows it ("00:00:0000000:00"); it matches
    // the pattern itself.
    QString Example;
};

TValueRule PlaneCoordinateSpec(TCoordinateRange Range = {});
TValueRule AngularCoordinateSpec(double Min = -180, double Max = 360);
// A distance the user types; Signed lets it be negative (a side of a base line).
TValueRule DistanceSpec(bool Signed = false, double Max = MaxDistance);
TValueRule AngleSpec(double Min, double Max);
TValueRule WholeSpec(qint64 Min, qint64 Max);
TValueRule DecimalSpec(double Min, double Max, int Decimals = -1);
// A decimal of at most Digits digits, Decimals of them after the separator, read as text: the
// value ReadValue answers is the text written (a "." separator, no leading zeros of the whole
// part, no trailing zeros of the fraction). Negative only when Signed.
TValueRule DecimalTextSpec(int Digits, int Decimals, bool Signed = false);
TValueRule DateSpec();
TValueRule TextSpec(int Width, const QByteArray& CodePage = "Windows-1251");
// A text of an XML document of Width characters: any character the document's UTF-8 holds, tab
// and line breaks included.
TValueRule DocumentTextSpec(int Width);
// A text of an XML document of Width characters that matches Pattern, an xs:pattern as the
// schema writes it, whole (XSD anchors every pattern). Example is the form a refusal shows.
TValueRule PatternTextSpec(int Width, const QString& Pattern, const QString& Example);
// Whether Text matches Pattern whole, as a schema validator matches an xs:pattern.
bool MatchesPattern(const QString& Pattern, const QString& Text);
// The code page a table of the GIS's charset is written in, as the text readers name it:
// "Windows-1251" for "WindowsCyrillic", "ISO-8859-5" for "ISO8859_5"; empty for "Neutral" (UTF-8,
// which holds every character). Raises EValueRefused for a charset the GIS does not know.
QByteArray CodePageOfCharset(const QString& Charset);
// The first character of Text (both halves of one beyond the basic plane) that CodePage cannot
// hold, or an empty text when it holds them all (an empty CodePage holds everything).
QString FirstNotInCodePage(const QString& Text, const QByteArray& CodePage);
// A text of a table's column: Width characters in the code page of the table's GIS charset.
TValueRule TableTextSpec(int Width, const QString& Charset);
// The same rule whose empty text stores the column's empty value (a null QVariant).
TValueRule EmptyAllowed(TValueRule Rule);

// The name of a kind, as the list of value paths shows it.
QString KindName(TValueKind Kind);
// The kind with its limits: "расстояние 0..20000000", "текст 254 знаков Windows-1251".
QString RuleText(const TValueRule& Rule);

// Reads Text as Rule says: a double for the number kinds, a qint64 for Whole, a QDate for Date,
// the text itself for Text; a null QVariant for an empty text of an EmptyIsNone rule. Raises
// EValueRefused naming Caption otherwise: empty, blank, no number, not finite, out of range,
// too many decimals, too long, control characters, a character outside the code page, a text
// that does not match the rule's pattern.
QVariant ReadValue(const TValueRule& Rule, const QString& Text, const QString& Caption);

// The number kinds read to a double (Whole as its value); raises as ReadValue, and also for an
// empty text whatever the rule says.
double ReadNumberValue(const TValueRule& Rule, const QString& Text, const QString& Caption);

// The texts every reader refuses whatever its kind, and those of each kind: the rows of the
// tests that drive every declared field.
QVector<QString> BadTextsOf(const TValueRule& Rule);

// A field of a window that takes a value: its control's objectName, the member (or setting) it
// stores into, the caption the refusal names, its kind with limits, and the window's own words
// for a refusal where the window has them (they name the field themselves).
struct TFieldDecl {
    QString Control;
    QString Member;
    QString Caption;
    TValueRule Rule;
    QString Refusal;
};

// All the fields of one window, as the window declares them.
struct TFieldTable {
    QString Window;
    QVector<TFieldDecl> Fields;
    const TFieldDecl* Find(const QString& Control) const;
    // Raises for an unknown control: a field the table does not declare is read nowhere.
    const TFieldDecl& Field(const QString& Control) const;
};

// Reads the text of a declared field; a refusal is in the window's words when it has them.
QVariant ReadField(const TFieldDecl& Field, const QString& Text);
double ReadNumberField(const TFieldDecl& Field, const QString& Text);
