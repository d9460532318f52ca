// Writing a table as MIF and MID files, laid out as the GIS writes them.

#include "GisFilesInternal.h"

#include <cerrno>

#include "GisCoordSys.h"
#include "GisObject.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

namespace GisFilesInternal {

// ---------------------------------------------------------------------------------------------
// Writing MIF/MID

namespace {

// Every digit the value holds: the shortest text that reads back to the same double, so that an
// exported table comes back as it was (0.30000000000000004 stays so).
QByteArray Num(double v) {
    // Infinities and NaN have no exact digits to keep, so they take the other formatter.
    return (std::isfinite(v) ? GisExactNumberText(v) : GisNumberText(v)).toLatin1();
}

QByteArray XY(GisXY p) {
    return Num(p.x) + ' ' + Num(p.y);
}

// MID values double their quotes.
QByteArray MidString(const QString& s, Recoder& encode) {
    // The doubling works on the text alone and the enclosing quotes are added last, so 5" pipe
    // becomes "5"" pipe". A line break inside the value turns into a space because each row is one
    // line of the MID file.
    QString t = s;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return '"' + encode.Encode(t) + '"';
}

// The string of a text object escapes with backslashes; "\n" is a line break.
QByteArray TextString(const QString& s, Recoder& encode) {
    QString t = s;
    // Backslashes go first: done later, this step would also double those that the next two add,
    // and a quote would come out as \\" instead of \".
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('"'), QLatin1String("\\\""));
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return '"' + encode.Encode(t) + '"';
}

// Writes one entry for each row, "none" when there is nothing to draw, so that the objects stay in
// step with the MID lines. Pen, brush, symbol and font fall back to a default-constructed style
// when the object has none.
void MifObject(QByteArray& out, const GisObject* o, Recoder& encode) {
    if (!o) {
        out += "none\n";
        return;
    }
    const auto pen = [&] { out += "    " + PenClause(o->pen.value_or(GisPen{})).toLatin1() + '\n'; };
    const auto brush = [&] { out += "    " + BrushClause(o->brush.value_or(GisBrush{})).toLatin1() + '\n'; };
    const auto center = [&] {
        if (o->center)
            out += "    Center " + XY(*o->center) + '\n';
    };
    switch (o->type) {
    case GisObjectType::Point:
        if (o->parts.isEmpty() || o->parts.first().isEmpty()) {
            out += "none\n";
            return;
        }
        out += "Point " + XY(o->parts.first().first()) + '\n';
        out += "    " + encode.Encode(SymbolClause(o->symbol.value_or(GisSymbol{}))) + '\n';
        return;
    case GisObjectType::MultiPoint: {
        // Only the first part is written, and an object without parts gives a count of 0. The
        // count has to equal the number of node lines after it.
        const QVector<GisXY> pts = o->parts.isEmpty() ? QVector<GisXY>() : o->parts.first();
        out += "Multipoint " + QByteArray::number(pts.size()) + '\n';
        for (const GisXY& p : pts)
            out += XY(p) + '\n';
        out += "    " + encode.Encode(SymbolClause(o->symbol.value_or(GisSymbol{}))) + '\n';
        return;
    }
    case GisObjectType::Line:
        // A line takes exactly the first two nodes of its first part; with fewer there is no
        // segment to write.
        if (o->parts.isEmpty() || o->parts.first().size() < 2) {
            out += "none\n";
            return;
        }
        out += "Line " + XY(o->parts.first().at(0)) + ' ' + XY(o->parts.first().at(1)) + '\n';
        pen();
        return;
    case GisObjectType::Polyline:
        // One section puts its node count in the heading. Otherwise the heading counts sections
        // and each gives its own node count: sections of 3 and 2 nodes give "Pline Multiple 2",
        // then "3" with three nodes and "2" with two.
        if (o->parts.size() == 1) {
            out += "Pline " + QByteArray::number(o->parts.first().size()) + '\n';
        } else {
            out += "Pline Multiple " + QByteArray::number(o->parts.size()) + '\n';
        }
        for (const auto& s : o->parts) {
            if (o->parts.size() != 1)
                out += "  " + QByteArray::number(s.size()) + '\n';
            for (const GisXY& p : s)
                out += XY(p) + '\n';
        }
        pen();
        if (o->smooth)
            out += "    Smooth\n";
        center();
        return;
    case GisObjectType::Region:
        // Outer rings and holes are listed alike, in stored order, and no closing node is added.
        out += "Region  " + QByteArray::number(o->parts.size()) + '\n';
        for (const auto& ring : o->parts) {
            out += "  " + QByteArray::number(ring.size()) + '\n';
            for (const GisXY& p : ring)
                out += XY(p) + '\n';
        }
        pen();
        brush();
        center();
        return;
    case GisObjectType::Rect:
        out += "Rect " + XY(o->boxMin) + ' ' + XY(o->boxMax) + '\n';
        pen();
        brush();
        return;
    case GisObjectType::RoundRect:
        out += "Roundrect " + XY(o->boxMin) + ' ' + XY(o->boxMax) + ' ' + Num(o->cornerRadius) + '\n';
        pen();
        brush();
        return;
    case GisObjectType::Ellipse:
        out += "Ellipse " + XY(o->boxMin) + ' ' + XY(o->boxMax) + '\n';
        pen();
        brush();
        return;
    case GisObjectType::Arc:
        // The box is that of the whole ellipse, not of the drawn piece; the two angles, in
        // degrees, cut the arc out of it.
        out += "Arc " + XY(o->boxMin) + ' ' + XY(o->boxMax) + '\n';
        out += "  " + Num(o->arcBegin) + ' ' + Num(o->arcEnd) + '\n';
        pen();
        return;
    case GisObjectType::Text:
        out += "Text\n";
        out += "    " + TextString(o->text, encode) + '\n';
        out += "    " + XY(o->boxMin) + ' ' + XY(o->boxMax) + '\n';
        out += "    " + encode.Encode(FontClause(o->font.value_or(GisFont{}))) + '\n';
        if (o->textAngle != 0)
            out += "    Angle " + Num(o->textAngle) + '\n';
        return;
    case GisObjectType::Frame:
    case GisObjectType::Collection:
        out += "none\n";
        return;
    }
}

QByteArray MidValue(const GisColumn& c, const GisValue& v, Recoder& encode) {
    switch (c.type) {
    case GisColumnType::Char:
        return MidString(v.ToText(), encode);
    case GisColumnType::Decimal:
        // Always the column's own number of decimals: with 2 of them, 1.5 becomes 1.50.
        return QByteArray::number(v.ToFloat(), 'f', c.decimals);
    case GisColumnType::Float:
        return Num(v.ToFloat());
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        // An integer is written from its own field, since a double would lose digits above 2^53.
        // Other kinds are rounded, halves away from zero: 2.5 gives 3.
        return QByteArray::number(v.kind == GisValueKind::Integer ? v.i : qint64(std::llround(v.ToFloat())));
    case GisColumnType::Date:
        // A missing or invalid date leaves the field empty, and its delimiters still keep the
        // columns in place.
        return v.kind == GisValueKind::Date && v.d.isValid()
                   ? v.d.toString(QStringLiteral("yyyyMMdd")).toLatin1()
                   : QByteArray();
    case GisColumnType::Logical:
        return v.ToLogical() ? "T" : "F";
    }
    return QByteArray();
}

} // namespace

// Both files are built whole in memory, after the charset checks, before either is opened. Charset
// and coordinate system come from the base table, columns and rows from the table given.
void WriteMif(const GisTable& table, const QString& givenPath, const QString& charsetGiven, QChar delimiter) {
    const QString mifPath = WithSuffix(givenPath, "mif");
    const QFileInfo fi(mifPath);
    // The MID name follows the case of the MIF suffix: ROADS.MIF pairs with ROADS.MID,
    // roads.v2.mif with roads.v2.mid.
    const QString midPath = fi.absoluteDir().absoluteFilePath(
        fi.completeBaseName() +
        (fi.suffix() == QLatin1String("MIF") ? QStringLiteral(".MID") : QStringLiteral(".mid")));
    const GisTable& base = *table.Base();
    const QString charset = CanonicalCharset(charsetGiven.isEmpty() ? base.charset : charsetGiven);
    Recoder encode(GisCharsetEncoding(charset), false);
    if (charset.compare(table.Base()->charset, Qt::CaseInsensitive) != 0)
        GisCheckTextsFor(table, charset); // a text the charset lacks is refused, never written "?"
    const QVector<GisColumn> columns = table.Columns();
    GisCheckColumnNamesFor(columns, charset, table.name);
    const QByteArray delim = encode.Encode(QString(delimiter));

    QByteArray mif;
    mif += "Version 300\n";
    mif += "Charset \"" + charset.toLatin1() + "\"\n";
    mif += "Delimiter \"" + delim + "\"\n";
    if (!base.coordSys.isEmpty())
        mif += encode.Encode(GisParseCoordSys(base.coordSys).clause) + '\n';
    mif += "Columns " + QByteArray::number(columns.size()) + '\n';
    for (const GisColumn& c : columns)
        mif += "  " + encode.Encode(c.name) + ' ' + c.TypeClause().toLatin1() + '\n';
    mif += "Data\n\n";
    QByteArray mid;
    // Without a coordinate system the header has no such clause and every row's object is "none".
    const bool mappable = !base.coordSys.isEmpty();
    // Row positions start at 1. A deleted row is left out of both files: with row 2 of 3 deleted,
    // row 3 becomes the second object and the second MID line.
    for (int pos = 1; pos <= table.RowCount(); ++pos) {
        if (table.IsDeleted(pos))
            continue;
        const GisObjectPtr obj = mappable ? table.Object(pos) : nullptr;
        MifObject(mif, obj.get(), encode);
        for (int i = 0; i < columns.size(); ++i) {
            if (i > 0)
                mid += delim;
            mid += MidValue(columns.at(i), table.Value(pos, i), encode);
        }
        mid += '\n';
    }

    QSaveFile mifFile(mifPath), midFile(midPath);
    // Cleared so that a short write that sets no error isn't reported with a stale one. Unbuffered
    // writing brings a full disk to light at the write itself.
    errno = 0;
    if (!mifFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || mifFile.write(mif) != mif.size())
        CannotWrite(mifPath, errno);
    if (!midFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || midFile.write(mid) != mid.size())
        CannotWrite(midPath, errno);
    // Neither target is replaced until both texts are written in full, as QSaveFile works on a
    // temporary file until commit. The MIF goes last, after its MID is in place.
    if (!midFile.commit())
        CannotWrite(midPath, errno);
    if (!mifFile.commit())
        CannotWrite(mifPath, errno);
}

} // namespace GisFilesInternal
