/*
 * Produces the catalogue as a plain text file. CatalogueTextLines flattens the job into one list
 * and marks the header lines, CentreCatalogueLines pads them for the page, and CatalogueFileBytes
 * encodes the result, which WriteCatalogueText hands over for saving in one piece. A separate
 * check lists the characters that the encoding would turn into question marks; the writing path
 * does not call it, so a caller who wants a warning must ask first.
 */
#include "CatalogueText.h"
#include "CoordFiles.h"

#include "core/Errors.h"
#include "core/SafeFile.h"

#include <QDir>

#include <algorithm>
#include <iconv.h>

namespace {

constexpr int PageWidth = 60;
const QString Blank = QStringLiteral(" ");

// The spaces here and the tabs in RowText lay out the same three columns, so a change to one
// variant needs a matching change in the other.
QStringList HeadingLines(int Kind, bool OneCatalogue) {
    switch (Kind) {
    case ckLines:
        return {OneCatalogue ? QStringLiteral(" №№             Длина линии           Дирекционный угол")
                             : QStringLiteral(" №№            Длина линии          Дирекционный угол"),
                QStringLiteral("линии")};
    case ckMeasurements:
        return {QStringLiteral(" №№         Расстояние           Угол"), QStringLiteral("точек")};
    default:
        return {QStringLiteral(" №№             X              Y"), QStringLiteral("точек")};
    }
}

QString RowText(int Kind, bool OneCatalogue, const QStringList& Row) {
    QString format;
    if (Kind == ckLines)
        format = OneCatalogue ? QStringLiteral("%1\t\t      %2\t\t   %3") : QStringLiteral("%1\t      %2\t\t   %3");
    else
        format = QStringLiteral("  %1\t    %2\t   %3");
    // One arg call with three values fills the places in a single pass, so a node name that
    // contains "%2" is printed as it is.
    return format.arg(Row.value(0), Row.value(1), Row.value(2));
}

} // namespace

QVector<TCatalogueLine> CatalogueTextLines(const TCatalogueJob& Job) {
    QVector<TCatalogueLine> lines;
    const auto block = [&lines](const QString& Text) { lines << TCatalogueLine{Text, false}; };
    for (const TCatalogue& C : Job.Catalogues) {
        for (const QString& H : C.Header)
            lines << TCatalogueLine{H, true};
        block(Blank);
        if (Job.Kind == ckMeasurements)
            for (const QString& M : Job.MethodLines)
                block(M);
        for (const QString& H : HeadingLines(Job.Kind, Job.OneCatalogue))
            block(H);
        for (const QStringList& Row : C.Rows)
            block(RowText(Job.Kind, Job.OneCatalogue, Row));
        if (C.Area > 0) {
            block(Blank);
            block(AreaLine(C.Area));
        }
        if (!Job.OneCatalogue) {
            block(Blank);
            block(Blank);
        }
    }
    return lines;
}

QStringList CentreCatalogueLines(const QVector<TCatalogueLine>& Lines) {
    // A tab counts as one character. With a longest line of 30 the block is indented by 15, and an
    // 11-character header by 24. If a 40-character header is the longest, it counts as 41, so the
    // block gets 9 and the header itself 10. Widths beyond the page give 0, not a negative indent.
    qsizetype w = 0;
    for (const TCatalogueLine& L : Lines)
        w = std::max(w, L.Text.size() + (L.Header ? 1 : 0));
    const qsizetype blockIndent = std::max<qsizetype>(0, (PageWidth - w) / 2);
    QStringList out;
    for (const TCatalogueLine& L : Lines) {
        const qsizetype indent = L.Header ? std::max<qsizetype>(0, (PageWidth - L.Text.size()) / 2) : blockIndent;
        out << QString(indent, QLatin1Char(' ')) + L.Text;
    }
    return out;
}

QByteArray CatalogueFileBytes(const QStringList& Lines) {
    QByteArray out;
    iconv_t cd = iconv_open("CP1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw EInOutError(QStringLiteral("Кодировка Windows-1251 недоступна"));
    for (const QString& Line : Lines) {
        // Character by character, so that one the code page lacks becomes "?" alone.
        for (qsizetype i = 0; i < Line.size();) {
            // A surrogate pair is converted as one character, so it yields one "?" and not two.
            const qsizetype len = Line[i].isHighSurrogate() && i + 1 < Line.size() ? 2 : 1;
            QByteArray utf8 = Line.mid(i, len).toUtf8();
            i += len;
            char buf[8];
            char* in = utf8.data();
            size_t inLeft = size_t(utf8.size());
            char* dst = buf;
            size_t outLeft = sizeof buf;
            if (iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
                // Puts the converter back into its initial state after the failure, before the
                // next character is converted.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                out += '?';
            } else {
                out.append(buf, qsizetype(sizeof buf - outLeft));
            }
        }
        out += "\r\n";
    }
    iconv_close(cd);
    return out;
}

QString CatalogueUnwritableCharacters(const QStringList& Lines) {
    QStringList Found, Seen;
    for (qsizetype n = 0; n < Lines.size(); ++n) {
        const QString& Line = Lines[n];
        if (SingleByteTextHolds(Line))
            continue;
        for (qsizetype i = 0; i < Line.size();) {
            const qsizetype len = Line[i].isHighSurrogate() && i + 1 < Line.size() ? 2 : 1;
            const QString c = Line.mid(i, len);
            i += len;
            if (!Seen.contains(c) && !SingleByteTextHolds(c)) {
                Seen << c;
                // The number is the position in Lines; centring keeps the order, so the lists
                // before and after it give the same numbers.
                Found << QStringLiteral("«%1» (строка %2)").arg(c).arg(n + 1);
            }
        }
    }
    return Found.join(QStringLiteral(", "));
}

void WriteCatalogueText(const QString& FileName, const TCatalogueJob& Job) {
    // The bytes are complete before the file is touched, so a failed encoding leaves an existing
    // file as it was.
    const QByteArray bytes = CatalogueFileBytes(CentreCatalogueLines(CatalogueTextLines(Job)));
    WriteFileWhole(FileName, bytes);
}
