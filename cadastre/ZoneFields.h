#pragma once
// The zones editor's fields as its windows' tables declare them. The zones file's texts are
// xs:string of any length: a text a file holds opens whole, and an edit keeps the typing limit
// its window gives it.

#include "CadastreServices.h"
#include "PageModel.h"
#include "PlanValues.h"

#include <limits>
#include <optional>

// An edit's field made from its window's table, with the window's limit on typing.
inline TTextField ZoneText(const TFieldTable& Table, const char* Control, int TypingLimit) {
    TTextField f = DeclaredText(Table, QLatin1String(Control));
    f.MaxLength = TypingLimit;
    return f;
}

// A whole number above 0 of the zones file (xs:positiveInteger), at most Max; refused in the
// window's words, which name the field.
inline TValueRule ZonePositiveRule(qint64 Max, bool Optional) {
    const TValueRule r = WholeSpec(1, Max);
    return Optional ? EmptyAllowed(r) : r;
}

// A declared field whose refusal is the positive-integer message naming it.
inline TFieldTable WithPositiveIntWords(TFieldTable Table) {
    for (TFieldDecl& f : Table.Fields)
        if (f.Rule.Kind == TValueKind::Whole)
            f.Refusal = PositiveIntMessage(f.Caption);
    return Table;
}

// The text of a grid cell read by its declared rule (Control "Grid:Member"): nothing for a blank
// cell, the text otherwise; a text its rule refuses raises EControlException at the grid,
// naming the column's caption.
inline std::optional<QString> ZoneCellText(const TFieldTable& Table, const QString& Control, const QString& Text) {
    if (Text.trimmed().isEmpty())
        return std::nullopt;
    const TFieldDecl& d = Table.Field(Control);
    try {
        ReadField(d, Text);
    } catch (const EValueRefused& Why) {
        throw EControlException::CreateFor(Control.left(Control.indexOf(QLatin1Char(':'))), Why.Message());
    }
    return Text;
}

// A text of a zones file read by the rule of the field that shows it: Name the child of Parent
// (absent: empty), Where the place a refusal names.
inline QString ReadZoneText(const TFieldTable& Table, const QString& Control, TXmlNode Parent, const char* Name,
                            const QString& Where) {
    const TXmlNode n = Parent ? Xml::Child(Parent, QString::fromLatin1(Name)) : nullptr;
    const QString v = n ? Xml::Text(n) : QString();
    return ReadDocumentText(Table.Field(Control), n ? &v : nullptr, Where);
}
