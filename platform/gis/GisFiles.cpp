#include "GisFiles.h"

#include "GisCoordSys.h"
#include "GisInterfaces.h"
#include "GisSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gdal_priv.h>
#include <iconv.h>
#include <limits>
#include <mutex>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// GDAL, charsets, files

struct QuietGdal {
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
};

void RegisterGdal() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

GDALDriver* MapInfoDriver() {
    RegisterGdal();
    GDALDriver* d = GetGDALDriverManager()->GetDriverByName("MapInfo File");
    if (!d)
        throw EGisRefused(QStringLiteral("Формат таблиц MapInfo недоступен."));
    return d;
}

struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// The charsets of the GIS that GDAL's MapInfo driver also knows, with their iconv names.
const char* const kCharsets[][2] = {
    {"Neutral", ""},
    {"ISO8859_1", "ISO-8859-1"},
    {"ISO8859_2", "ISO-8859-2"},
    {"ISO8859_3", "ISO-8859-3"},
    {"ISO8859_4", "ISO-8859-4"},
    {"ISO8859_5", "ISO-8859-5"},
    {"ISO8859_6", "ISO-8859-6"},
    {"ISO8859_7", "ISO-8859-7"},
    {"ISO8859_8", "ISO-8859-8"},
    {"ISO8859_9", "ISO-8859-9"},
    {"WindowsLatin1", "CP1252"},
    {"WindowsLatin2", "CP1250"},
    {"WindowsArabic", "CP1256"},
    {"WindowsCyrillic", "CP1251"},
    {"WindowsBalticRim", "CP1257"},
    {"WindowsGreek", "CP1253"},
    {"WindowsHebrew", "CP1255"},
    {"WindowsTurkish", "CP1254"},
    {"CodePage437", "CP437"},
    {"CodePage850", "CP850"},
    {"CodePage852", "CP852"},
    {"CodePage855", "CP855"},
};

QString CanonicalCharset(const QString& charset) {
    for (const auto& c : kCharsets)
        if (charset.compare(QLatin1String(c[0]), Qt::CaseInsensitive) == 0)
            return QLatin1String(c[0]);
    throw EGisRefused(QStringLiteral("Неизвестная кодировка %1.").arg(charset));
}

// Text of the table's charset, one direction per object; iconv keeps its state between calls.
class Recoder {
public:
    Recoder(const QString& encoding, bool toUnicode) : FToUnicode(toUnicode), FRaw(encoding.isEmpty()) {
        if (FRaw)
            return;
        const QByteArray enc = encoding.toLatin1();
        FCd = toUnicode ? iconv_open("UTF-8", enc.constData()) : iconv_open(enc.constData(), "UTF-8");
        if (FCd == reinterpret_cast<iconv_t>(-1))
            throw EGisRefused(QStringLiteral("Неизвестная кодировка %1.").arg(encoding));
    }
    ~Recoder() {
        if (!FRaw)
            iconv_close(FCd);
    }
    Recoder(const Recoder&) = delete;
    Recoder& operator=(const Recoder&) = delete;

    QByteArray Encode(const QString& text) {
        // Every charset of the GIS keeps ASCII as it is; most texts are, and skip iconv.
        bool ascii = true;
        for (const QChar c : text)
            ascii = ascii && c.unicode() < 0x80;
        return ascii && !FToUnicode ? text.toLatin1() : Convert(text.toUtf8());
    }
    QString Decode(const QByteArray& bytes) { return QString::fromUtf8(Convert(bytes)); }

    // Encode's bytes cut to width, into out; returns how many. A text whose first width characters
    // are ASCII gives those characters whatever follows, as every charset keeps ASCII.
    qsizetype EncodeInto(const QString& text, char* out, qsizetype width) {
        const qsizetype n = std::min(text.size(), width);
        const QChar* c = text.constData();
        qsizetype k = 0;
        for (; k < n && c[k].unicode() < 0x80; ++k)
            out[k] = char(c[k].unicode());
        if (k == n && !FToUnicode)
            return n;
        if (FRaw) {
            const QByteArray bytes = text.toUtf8();
            const qsizetype m = std::min(bytes.size(), width);
            std::memcpy(out, bytes.constData(), size_t(m));
            return m;
        }
        // The buffer is kept: recoding many values allocates once.
        const qsizetype m = std::min(ConvertInto(text.toUtf8(), FBuffer), width);
        std::memcpy(out, FBuffer.constData(), size_t(m));
        return m;
    }

private:
    QByteArray Convert(const QByteArray& in) {
        if (FRaw)
            return in;
        QByteArray out;
        out.resize(ConvertInto(in, out));
        return out;
    }

    // Recodes in into out (grown as needed, never shrunk); returns the bytes written.
    qsizetype ConvertInto(const QByteArray& in, QByteArray& out) {
        if (out.size() < in.size() * 4 + 16)
            out.resize(in.size() * 4 + 16);
        char* src = const_cast<char*>(in.constData());
        size_t srcLeft = size_t(in.size());
        char* dst = out.data();
        size_t dstLeft = size_t(in.size() * 4 + 16);
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        while (srcLeft > 0) {
            if (iconv(FCd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1))
                break;
            if (errno == E2BIG)
                break;
            // A character the charset lacks becomes "?", as the GIS writes it.
            if (dstLeft > 0) {
                *dst++ = '?';
                --dstLeft;
            }
            ++src;
            --srcLeft;
            if (!FToUnicode)
                while (srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80) {
                    ++src;
                    --srcLeft;
                }
        }
        return in.size() * 4 + 16 - qsizetype(dstLeft);
    }

    bool FToUnicode;
    bool FRaw;
    iconv_t FCd = reinterpret_cast<iconv_t>(-1);
    QByteArray FBuffer;
};

// Files written on Windows may differ in letter case from the path a statement gives.
QString ExistingFile(const QString& path) {
    const QFileInfo fi(path);
    if (fi.exists())
        return fi.isFile() ? fi.absoluteFilePath() : QString();
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return QString();
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(e);
    return QString();
}

// The companion file of a table with another extension, in whatever case it is written.
QString Companion(const QString& path, const QString& ext) {
    const QFileInfo fi(path);
    return ExistingFile(fi.absoluteDir().absoluteFilePath(fi.completeBaseName() + QLatin1Char('.') + ext));
}

// Every file of a table: stem.tab, .dat, .map, .id, .ind in any letter case.
QStringList TableFiles(const QString& tabPath) {
    QStringList out;
    const QFileInfo fi(tabPath);
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return out;
    const QString stem = fi.completeBaseName();
    static const QStringList exts = {QStringLiteral("tab"), QStringLiteral("dat"), QStringLiteral("map"),
                                     QStringLiteral("id"), QStringLiteral("ind")};
    for (const QString& e : dir.entryList(QDir::Files | QDir::Hidden)) {
        const QFileInfo ef(e);
        if (ef.completeBaseName().compare(stem, Qt::CaseInsensitive) == 0 &&
            exts.contains(ef.suffix(), Qt::CaseInsensitive))
            out << dir.absoluteFilePath(e);
    }
    return out;
}

QString WithSuffix(const QString& path, const char* suffix) {
    const QFileInfo fi(path);
    const QString abs = fi.absoluteFilePath();
    return fi.suffix().isEmpty() ? abs + QLatin1Char('.') + QLatin1String(suffix) : abs;
}

bool SamePath(const QString& a, const QString& b) {
    return QFileInfo(a).absoluteFilePath().compare(QFileInfo(b).absoluteFilePath(), Qt::CaseInsensitive) == 0;
}

[[noreturn]] void CannotWrite(const QString& path) {
    throw EGisRefused(QStringLiteral("Не удается записать файл %1.").arg(QDir::toNativeSeparators(path)));
}

[[noreturn]] void Damaged(const QString& path) {
    throw EGisRefused(QStringLiteral("Файл %1 поврежден или не является таблицей MapInfo.")
                          .arg(QDir::toNativeSeparators(path)));
}

[[noreturn]] void NotFound(const QString& path) {
    throw EGisRefused(QStringLiteral("Файл %1 не найден.").arg(QDir::toNativeSeparators(path)));
}

quint32 Le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}
quint16 Le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16(u[0] | u[1] << 8);
}
void PutLe16(char* p, quint16 v) {
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
}
double LeDouble(const char* p) {
    quint64 bits = 0;
    for (int k = 7; k >= 0; --k)
        bits = bits << 8 | static_cast<unsigned char>(p[k]);
    double d = 0;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// ---------------------------------------------------------------------------------------------
// Column types in the .tab and .mif headers

// "Char (20)", "Decimal(10,2)", "Integer Index 1" …; false for a type the engine does not keep.
bool ParseTypeText(const QString& text, GisColumn& c) {
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\w+)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const QString t = m.captured(1).toLower();
    const int a = m.captured(2).toInt();
    const int b = m.captured(3).toInt();
    if (t == QLatin1String("char")) {
        c.type = GisColumnType::Char;
        c.width = a > 0 ? a : 254;
    } else if (t == QLatin1String("decimal")) {
        c.type = GisColumnType::Decimal;
        c.width = a;
        c.decimals = b;
    } else if (t == QLatin1String("integer")) {
        c.type = GisColumnType::Integer;
    } else if (t == QLatin1String("smallint")) {
        c.type = GisColumnType::SmallInt;
    } else if (t == QLatin1String("float") || t == QLatin1String("largeint")) {
        c.type = GisColumnType::Float;
    } else if (t == QLatin1String("date")) {
        c.type = GisColumnType::Date;
    } else if (t == QLatin1String("logical")) {
        c.type = GisColumnType::Logical;
    } else if (t == QLatin1String("time")) {
        c.type = GisColumnType::Char;
        c.width = 9;
    } else if (t == QLatin1String("datetime")) {
        c.type = GisColumnType::Char;
        c.width = 19;
    } else {
        return false;
    }
    return true;
}

QString TabTypeText(const GisColumn& c) {
    switch (c.type) {
    case GisColumnType::Char:
        return QStringLiteral("Char (%1)").arg(c.width);
    case GisColumnType::Decimal:
        return QStringLiteral("Decimal (%1,%2)").arg(c.width).arg(c.decimals);
    default:
        return c.TypeClause();
    }
}

struct FileHeader {
    QString charset = QStringLiteral("Neutral");
    QVector<GisColumn> columns;
    QString coordSys; // MIF: the CoordSys line as written
    bool seamless = false;
};

QString HeaderCharset(const QByteArray& bytes) {
    static const QRegularExpression re(
        QStringLiteral(R"re((?:^|\n)\s*(?:!charset\s+(\w+)|Charset\s+"([^"]*)"))re"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(bytes.left(4096)));
    if (!m.hasMatch())
        return QStringLiteral("Neutral");
    return m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
}

// The column list of a .tab file ("Fields n") or a .mif file ("Columns n"), read in the file's
// charset; GDAL reads the same files but hands every column over as one of its own types.
FileHeader ReadHeader(const QString& path, bool mif) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        Damaged(path);
    QByteArray bytes = mif ? QByteArray() : f.read(1 << 20);
    if (mif) {
        // The header ends at "Data"; the objects after it may be large.
        while (!f.atEnd()) {
            const QByteArray line = f.readLine(1 << 16);
            bytes += line;
            if (line.trimmed().compare("data", Qt::CaseInsensitive) == 0 || bytes.size() > (1 << 20))
                break;
        }
    }
    FileHeader h;
    h.charset = HeaderCharset(bytes);
    QString encoding;
    try {
        h.charset = CanonicalCharset(h.charset);
        encoding = GisCharsetEncoding(h.charset);
    } catch (const EGisRefused&) {
        h.charset = QStringLiteral("Neutral");
    }
    Recoder decode(encoding, true);
    const QStringList lines = decode.Decode(bytes).split(QLatin1Char('\n'));
    const QString countWord = mif ? QStringLiteral("columns") : QStringLiteral("fields");
    bool found = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.contains(QLatin1String("\\IsSeamless"), Qt::CaseInsensitive) &&
            line.contains(QLatin1String("TRUE"), Qt::CaseInsensitive))
            h.seamless = true;
        if (mif && line.startsWith(QLatin1String("CoordSys"), Qt::CaseInsensitive))
            h.coordSys = line;
        const QStringList words = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (found || words.size() != 2 || words.at(0).toLower() != countWord)
            continue;
        bool ok = false;
        const int n = words.at(1).toInt(&ok);
        if (!ok || n < 0 || i + n >= lines.size())
            Damaged(path);
        for (int k = 1; k <= n; ++k) {
            const QString def = lines.at(i + k).trimmed();
            const int space = def.indexOf(QRegularExpression(QStringLiteral("\\s")));
            GisColumn c;
            if (space <= 0)
                Damaged(path);
            c.name = def.left(space);
            if (c.name.startsWith(QLatin1Char('"')) && c.name.endsWith(QLatin1Char('"')) && c.name.size() > 1)
                c.name = c.name.mid(1, c.name.size() - 2);
            if (!ParseTypeText(def.mid(space), c))
                Damaged(path);
            h.columns.push_back(c);
        }
        found = true;
        i += n;
    }
    if (!found && !mif)
        Damaged(path);
    return h;
}

// ---------------------------------------------------------------------------------------------
// Styles as OGR feature style strings, which the driver turns into the file's own styles

QString Hex(int rgb) {
    return QStringLiteral("#%1").arg(uint(rgb) & 0xFFFFFFu, 6, 16, QLatin1Char('0'));
}

int FromHex(const QString& v) {
    QString h = v.startsWith(QLatin1Char('#')) ? v.mid(1) : v;
    if (h.size() > 6)
        h.truncate(6);
    return int(h.toUInt(nullptr, 16));
}

QString Quote(QString s) {
    s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    s.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString PenStyle(const GisPen& p) {
    // Widths above 10 are points coded as 10 + tenths of a point.
    const QString width = p.width > 10 ? GisNumberText((p.width - 10) / 10.0) + QLatin1String("pt")
                                       : QString::number(std::max(p.width, 1)) + QLatin1String("px");
    return QStringLiteral("PEN(w:%1,c:%2,id:\"mapinfo-pen-%3,ogr-pen-0\")")
        .arg(width, Hex(p.color))
        .arg(p.pattern);
}

QString BrushStyle(const GisBrush& b) {
    const QString back = b.backColor < 0 ? QString() : QStringLiteral(",bc:") + Hex(b.backColor);
    return QStringLiteral("BRUSH(fc:%1%2,id:\"mapinfo-brush-%3,ogr-brush-0\")")
        .arg(Hex(b.foreColor), back)
        .arg(b.pattern);
}

QString SymbolStyle(const GisSymbol& s) {
    if (!s.bitmapName.isEmpty())
        return QStringLiteral("SYMBOL(c:%1,s:%2pt,id:\"mapinfo-custom-sym-%3-%4,ogr-sym-9\")")
            .arg(Hex(s.color))
            .arg(s.size)
            .arg(s.customStyle)
            .arg(s.bitmapName);
    if (!s.fontName.isEmpty()) {
        QString outline;
        if (s.fontStyle & 16)
            outline = QStringLiteral(",o:#000000");
        else if (s.fontStyle & 256)
            outline = QStringLiteral(",o:#ffffff");
        return QStringLiteral("SYMBOL(a:%1,c:%2,s:%3pt,id:\"font-sym-%4,ogr-sym-9\"%5,f:%6)")
            .arg(GisNumberText(s.rotation), Hex(s.color))
            .arg(s.size)
            .arg(s.shape)
            .arg(outline, Quote(s.fontName));
    }
    return QStringLiteral("SYMBOL(c:%1,s:%2pt,id:\"mapinfo-sym-%3,ogr-sym-9\")")
        .arg(Hex(s.color))
        .arg(s.size)
        .arg(s.shape);
}

// The driver stores a text's height as the label size over 0.69 and makes its width 0.6 of the
// height per character; the box of the object follows from those and the angle.
constexpr double kLabelRatio = 0.69;
constexpr double kCharWidth = 0.6;

QString LabelStyle(const GisObject& o, double height) {
    const GisFont f = o.font.value_or(GisFont{});
    QString extra;
    if (f.backColor >= 0 && !(f.style & 256))
        extra += QStringLiteral(",b:") + Hex(f.backColor);
    if (f.style & 256)
        extra += QStringLiteral(",o:") + Hex(f.backColor >= 0 ? f.backColor : 0xFFFFFF);
    if (f.style & 32)
        extra += QStringLiteral(",h:#808080");
    if (f.style & 1)
        extra += QStringLiteral(",bo:1");
    if (f.style & 2)
        extra += QStringLiteral(",it:1");
    if (f.style & 4)
        extra += QStringLiteral(",un:1");
    return QStringLiteral("LABEL(t:%1,a:%2,s:%3g,c:%4%5,f:%6)")
        .arg(Quote(o.text), GisNumberText(o.textAngle), QString::number(height * kLabelRatio, 'g', 17),
             Hex(f.foreColor), extra, Quote(f.name));
}

// One style string split into its tools and their parameters.
struct ParsedStyle {
    std::optional<GisPen> pen;
    std::optional<GisBrush> brush;
    std::optional<GisSymbol> symbol;
    bool label = false;
    QString text;
    double angle = 0;
    double size = 0; // label size in map units
    GisFont font;
};

using StyleParams = QHash<QString, QString>;

// "PEN(w:1px,c:#000000,id:\"mapinfo-pen-2,ogr-pen-0\");BRUSH(…)": tool name and parameters,
// quoted values with \" and \\ escapes.
QVector<std::pair<QString, StyleParams>> SplitStyle(const QString& s) {
    QVector<std::pair<QString, StyleParams>> tools;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        while (i < n && (s.at(i) == QLatin1Char(';') || s.at(i).isSpace()))
            ++i;
        const int open = s.indexOf(QLatin1Char('('), i);
        if (open < 0)
            break;
        std::pair<QString, StyleParams> tool;
        tool.first = s.mid(i, open - i).trimmed().toUpper();
        i = open + 1;
        while (i < n && s.at(i) != QLatin1Char(')')) {
            const int colon = s.indexOf(QLatin1Char(':'), i);
            if (colon < 0)
                return tools;
            const QString key = s.mid(i, colon - i).trimmed().toLower();
            i = colon + 1;
            QString value;
            if (i < n && s.at(i) == QLatin1Char('"')) {
                ++i;
                while (i < n && s.at(i) != QLatin1Char('"')) {
                    if (s.at(i) == QLatin1Char('\\') && i + 1 < n &&
                        (s.at(i + 1) == QLatin1Char('"') || s.at(i + 1) == QLatin1Char('\\')))
                        ++i;
                    value += s.at(i++);
                }
                ++i;
            } else {
                while (i < n && s.at(i) != QLatin1Char(',') && s.at(i) != QLatin1Char(')'))
                    value += s.at(i++);
            }
            tool.second.insert(key, value.trimmed());
            if (i < n && s.at(i) == QLatin1Char(','))
                ++i;
        }
        ++i;
        tools.push_back(tool);
    }
    return tools;
}

// "3px" → 3, "12pt" → points coded as the GIS codes them.
int PenWidth(const QString& w) {
    if (w.endsWith(QLatin1String("pt"), Qt::CaseInsensitive)) {
        const double pt = w.chopped(2).toDouble();
        return pt > 0 ? int(std::lround(10 + pt * 10)) : 1;
    }
    QString v = w;
    if (v.endsWith(QLatin1String("px"), Qt::CaseInsensitive))
        v.chop(2);
    return std::max(1, int(std::lround(v.toDouble())));
}

int IdNumber(const QString& id, const QString& prefix) {
    const int at = id.indexOf(prefix);
    if (at < 0)
        return -1;
    return id.mid(at + prefix.size()).section(QLatin1Char(','), 0, 0).toInt();
}

ParsedStyle ParseStyle(const QString& style) {
    ParsedStyle r;
    for (const auto& [tool, p] : SplitStyle(style)) {
        if (tool == QLatin1String("PEN")) {
            GisPen pen;
            pen.width = PenWidth(p.value(QStringLiteral("w"), QStringLiteral("1px")));
            pen.color = FromHex(p.value(QStringLiteral("c"), QStringLiteral("#000000")));
            const int id = IdNumber(p.value(QStringLiteral("id")), QStringLiteral("mapinfo-pen-"));
            pen.pattern = id > 0 ? id : 2;
            r.pen = pen;
        } else if (tool == QLatin1String("BRUSH")) {
            GisBrush b;
            b.foreColor = FromHex(p.value(QStringLiteral("fc"), QStringLiteral("#000000")));
            b.backColor = p.contains(QStringLiteral("bc")) ? FromHex(p.value(QStringLiteral("bc"))) : -1;
            const int id = IdNumber(p.value(QStringLiteral("id")), QStringLiteral("mapinfo-brush-"));
            b.pattern = id > 0 ? id : 2;
            r.brush = b;
        } else if (tool == QLatin1String("SYMBOL")) {
            GisSymbol s;
            s.color = FromHex(p.value(QStringLiteral("c"), QStringLiteral("#000000")));
            QString size = p.value(QStringLiteral("s"), QStringLiteral("12pt"));
            size.remove(QRegularExpression(QStringLiteral("[a-z]+$")));
            s.size = int(std::lround(size.toDouble()));
            const QString id = p.value(QStringLiteral("id"));
            if (id.contains(QLatin1String("mapinfo-custom-sym-"))) {
                const QString rest = id.mid(id.indexOf(QLatin1String("mapinfo-custom-sym-")) + 19);
                s.customStyle = rest.section(QLatin1Char('-'), 0, 0).toInt();
                s.bitmapName = rest.section(QLatin1Char('-'), 1).section(QLatin1Char(','), 0, 0);
                if (!p.contains(QStringLiteral("c")))
                    s.color = 0;
            } else if (id.contains(QLatin1String("font-sym-"))) {
                s.shape = IdNumber(id, QStringLiteral("font-sym-"));
                s.fontName = p.value(QStringLiteral("f"));
                s.rotation = p.value(QStringLiteral("a")).toDouble();
                const QString o = p.value(QStringLiteral("o")).toLower();
                if (o == QLatin1String("#000000"))
                    s.fontStyle = 16;
                else if (!o.isEmpty())
                    s.fontStyle = 256;
            } else {
                const int shape = IdNumber(id, QStringLiteral("mapinfo-sym-"));
                s.shape = shape > 0 ? shape : 35;
            }
            r.symbol = s;
        } else if (tool == QLatin1String("LABEL")) {
            r.label = true;
            r.text = p.value(QStringLiteral("t"));
            r.angle = p.value(QStringLiteral("a")).toDouble();
            QString size = p.value(QStringLiteral("s"));
            size.remove(QRegularExpression(QStringLiteral("[a-z]+$")));
            r.size = size.toDouble();
            r.font.name = p.value(QStringLiteral("f"), QStringLiteral("Arial"));
            r.font.size = 0;
            r.font.foreColor = FromHex(p.value(QStringLiteral("c"), QStringLiteral("#000000")));
            int style = 0;
            if (p.value(QStringLiteral("bo")) == QLatin1String("1"))
                style |= 1;
            if (p.value(QStringLiteral("it")) == QLatin1String("1"))
                style |= 2;
            if (p.value(QStringLiteral("un")) == QLatin1String("1"))
                style |= 4;
            if (p.contains(QStringLiteral("h")))
                style |= 32;
            if (p.contains(QStringLiteral("o"))) {
                style |= 256;
                r.font.backColor = FromHex(p.value(QStringLiteral("o")));
            } else if (p.contains(QStringLiteral("b"))) {
                r.font.backColor = FromHex(p.value(QStringLiteral("b")));
            }
            r.font.style = style;
        }
    }
    return r;
}

// Rows share few styles; parsing each string once keeps reading fast.
class StyleCache {
public:
    const ParsedStyle& Get(const char* style) {
        const QByteArray key(style ? style : "");
        auto it = FCache.find(key);
        if (it == FCache.end()) {
            if (FCache.size() > 4096)
                FCache.clear();
            it = FCache.insert(key, ParseStyle(QString::fromUtf8(key)));
        }
        return it.value();
    }

private:
    QHash<QByteArray, ParsedStyle> FCache;
};

// ---------------------------------------------------------------------------------------------
// Text boxes: the object keeps the box around the turned text, the file its origin (the lower
// left corner before turning), height and angle.

void TextExtent(double w, double h, double angle, GisXY origin, GisXY& lo, GisXY& hi) {
    const double c = std::cos(angle * kPi / 180), s = std::sin(angle * kPi / 180);
    const GisXY corners[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    lo = hi = origin;
    for (const GisXY& k : corners) {
        const GisXY p{origin.x + k.x * c - k.y * s, origin.y + k.x * s + k.y * c};
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
}

void TextOrigin(const GisObject& o, GisXY& origin, double& height) {
    const GisXY lo{std::min(o.boxMin.x, o.boxMax.x), std::min(o.boxMin.y, o.boxMax.y)};
    const GisXY hi{std::max(o.boxMin.x, o.boxMax.x), std::max(o.boxMin.y, o.boxMax.y)};
    const double W = hi.x - lo.x, H = hi.y - lo.y;
    const double c = std::cos(o.textAngle * kPi / 180), s = std::sin(o.textAngle * kPi / 180);
    const double ac = std::abs(c), as = std::abs(s);
    double w = W, h = H;
    const double det = ac * ac - as * as;
    if (std::abs(det) > 1e-6) {
        w = (W * ac - H * as) / det;
        h = (H * ac - W * as) / det;
    } else {
        // Turned by 45°: width and height cannot be told apart, the driver's width rule decides.
        const double len = std::max<double>(1, o.text.size());
        h = W / (ac * (1 + kCharWidth * len));
        w = kCharWidth * len * h;
    }
    w = std::max(w, 0.0);
    h = std::max(h, 0.0);
    // The lowest and leftmost corners of the turned box give the origin.
    GisXY bl, bh;
    TextExtent(w, h, o.textAngle, {0, 0}, bl, bh);
    origin = {lo.x - bl.x, lo.y - bl.y};
    height = h;
}

// ---------------------------------------------------------------------------------------------
// Objects and OGR geometries

constexpr int kCurveSteps = 180; // nodes of a full ellipse written to a file

QVector<GisXY> EllipseArc(GisXY lo, GisXY hi, double from, double to, bool ring) {
    const double cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2;
    const double a = (hi.x - lo.x) / 2, b = (hi.y - lo.y) / 2;
    double sweep = std::fmod(to - from, 360.0);
    if (sweep <= 0)
        sweep += 360;
    const int steps = std::max(2, int(std::ceil(kCurveSteps * sweep / 360)));
    QVector<GisXY> nodes;
    for (int k = 0; k <= steps; ++k) {
        if (ring && k == steps)
            break;
        const double t = (from + sweep * k / steps) * kPi / 180;
        const double ct = std::cos(t), st = std::sin(t);
        // Angles are directions from the centre, as the GIS draws arcs.
        const double r = a > 0 && b > 0 ? a * b / std::hypot(b * ct, a * st) : 0;
        nodes.push_back({cx + r * ct, cy + r * st});
    }
    return nodes;
}

QVector<GisXY> RoundRectRing(GisXY lo, GisXY hi, double diameter) {
    const double rx = std::min(std::abs(diameter) / 2, (hi.x - lo.x) / 2);
    const double ry = std::min(std::abs(diameter) / 2, (hi.y - lo.y) / 2);
    if (rx <= 0 || ry <= 0)
        return {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
    const int quarter = kCurveSteps / 4;
    const GisXY centres[4] = {
        {hi.x - rx, lo.y + ry}, {hi.x - rx, hi.y - ry}, {lo.x + rx, hi.y - ry}, {lo.x + rx, lo.y + ry}};
    QVector<GisXY> ring;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= quarter; ++i) {
            const double t = -kPi / 2 + c * kPi / 2 + (kPi / 2) * i / quarter;
            ring.push_back({centres[c].x + rx * std::cos(t), centres[c].y + ry * std::sin(t)});
        }
    return ring;
}

using Project = std::function<GisXY(GisXY)>;

OGRLineString* MakeLine(const QVector<GisXY>& nodes, const Project& project) {
    auto* line = new OGRLineString();
    line->setNumPoints(int(nodes.size()), FALSE);
    for (int k = 0; k < nodes.size(); ++k) {
        const GisXY p = project(nodes.at(k));
        line->setPoint(k, p.x, p.y);
    }
    return line;
}

OGRGeometry* MakeRegion(const QVector<QVector<GisXY>>& rings, const Project& project) {
    // Each polygon of the region goes as a polygon of its own; the driver writes them all as the
    // region's polygons and finds the holes by containment when reading, as the GIS does.
    std::vector<OGRPolygon*> polygons;
    for (const auto& ring : rings) {
        if (ring.isEmpty())
            continue;
        auto* r = new OGRLinearRing();
        r->setNumPoints(int(ring.size()) + 1, FALSE);
        for (int k = 0; k <= ring.size(); ++k) {
            const GisXY p = project(ring.at(k % ring.size()));
            r->setPoint(k, p.x, p.y);
        }
        auto* poly = new OGRPolygon();
        poly->addRingDirectly(r);
        polygons.push_back(poly);
    }
    if (polygons.empty())
        return nullptr;
    if (polygons.size() == 1)
        return polygons.front();
    auto* multi = new OGRMultiPolygon();
    for (OGRPolygon* p : polygons)
        multi->addGeometryDirectly(p);
    return multi;
}

GisXY Box(const GisObject& o, bool high) {
    return high ? GisXY{std::max(o.boxMin.x, o.boxMax.x), std::max(o.boxMin.y, o.boxMax.y)}
                : GisXY{std::min(o.boxMin.x, o.boxMax.x), std::min(o.boxMin.y, o.boxMax.y)};
}

// The style string of an object other than a text: it follows from the object's pen, brush and
// symbol alone.
QString DrawStyle(const GisObject& o) {
    const GisPen pen = o.pen.value_or(GisPen{});
    switch (o.type) {
    case GisObjectType::Point:
    case GisObjectType::MultiPoint:
        return SymbolStyle(o.symbol.value_or(GisSymbol{}));
    case GisObjectType::Line:
    case GisObjectType::Polyline:
    case GisObjectType::Arc:
        return PenStyle(pen);
    case GisObjectType::Region:
    case GisObjectType::Rect:
    case GisObjectType::RoundRect:
    case GisObjectType::Ellipse:
        return BrushStyle(o.brush.value_or(GisBrush{})) + QLatin1Char(';') + PenStyle(pen);
    case GisObjectType::Text:
    case GisObjectType::Frame:
    case GisObjectType::Collection:
        break;
    }
    return {};
}

// The geometry an object is written with, and a text's style string into label (the other
// objects' is DrawStyle's). Shapes the driver cannot write as such (rectangles, rounded
// rectangles, ellipses, arcs) go as the regions and polylines they draw.
OGRGeometry* ToOgr(const GisObject& o, const Project& project, QString& label) {
    switch (o.type) {
    case GisObjectType::Point:
    case GisObjectType::MultiPoint: {
        // The driver splits multipoints into features of their own, which would shift RowIDs:
        // a multipoint keeps its first point.
        if (o.parts.isEmpty() || o.parts.first().isEmpty())
            return nullptr;
        const GisXY p = project(o.parts.first().first());
        return new OGRPoint(p.x, p.y);
    }
    case GisObjectType::Line:
    case GisObjectType::Polyline: {
        QVector<QVector<GisXY>> sections;
        for (const auto& s : o.parts)
            if (!s.isEmpty())
                sections.push_back(s);
        if (sections.isEmpty())
            return nullptr;
        if (sections.size() == 1)
            return MakeLine(sections.first(), project);
        auto* multi = new OGRMultiLineString();
        for (const auto& s : sections)
            multi->addGeometryDirectly(MakeLine(s, project));
        return multi;
    }
    case GisObjectType::Region:
        return MakeRegion(o.parts, project);
    case GisObjectType::Rect:
        return MakeRegion({{Box(o, false),
                            {Box(o, true).x, Box(o, false).y},
                            Box(o, true),
                            {Box(o, false).x, Box(o, true).y}}},
                          project);
    case GisObjectType::RoundRect:
        return MakeRegion({RoundRectRing(Box(o, false), Box(o, true), o.cornerRadius)}, project);
    case GisObjectType::Ellipse:
        return MakeRegion({EllipseArc(Box(o, false), Box(o, true), 0, 360, true)}, project);
    case GisObjectType::Arc:
        return MakeLine(EllipseArc(Box(o, false), Box(o, true), o.arcBegin, o.arcEnd, false), project);
    case GisObjectType::Text: {
        GisXY origin;
        double height = 0;
        TextOrigin(o, origin, height);
        const GisXY p = project(origin);
        // A turned system changes the scale: the height goes through it too.
        const GisXY top = project({origin.x, origin.y + height});
        const double h = std::hypot(top.x - p.x, top.y - p.y);
        label = LabelStyle(o, h > 0 ? h : height);
        return new OGRPoint(p.x, p.y);
    }
    case GisObjectType::Frame:
    case GisObjectType::Collection:
        return nullptr;
    }
    return nullptr;
}

QVector<GisXY> Nodes(const OGRSimpleCurve* line, bool ring) {
    QVector<GisXY> nodes;
    const int n = line->getNumPoints();
    nodes.reserve(n);
    for (int k = 0; k < n; ++k)
        nodes.push_back({line->getX(k), line->getY(k)});
    // Regions are kept open.
    if (ring && nodes.size() > 1 && nodes.first() == nodes.last())
        nodes.removeLast();
    return nodes;
}

void CollectParts(const OGRGeometry* g, QVector<QVector<GisXY>>& areas, QVector<QVector<GisXY>>& lines,
                  QVector<GisXY>& points) {
    if (!g || g->IsEmpty())
        return;
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint:
        points.push_back({g->toPoint()->getX(), g->toPoint()->getY()});
        break;
    case wkbLineString:
        lines.push_back(Nodes(g->toLineString(), false));
        break;
    case wkbPolygon: {
        const OGRPolygon* p = g->toPolygon();
        if (p->getExteriorRing())
            areas.push_back(Nodes(p->getExteriorRing(), true));
        for (int k = 0; k < p->getNumInteriorRings(); ++k)
            areas.push_back(Nodes(p->getInteriorRing(k), true));
        break;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
        const OGRGeometryCollection* c = g->toGeometryCollection();
        for (int k = 0; k < c->getNumGeometries(); ++k)
            CollectParts(c->getGeometryRef(k), areas, lines, points);
        break;
    }
    default: {
        std::unique_ptr<OGRGeometry> linear(g->getLinearGeometry());
        if (linear && wkbFlatten(linear->getGeometryType()) != wkbFlatten(g->getGeometryType()))
            CollectParts(linear.get(), areas, lines, points);
    }
    }
}

GisObjectPtr FromOgr(const OGRGeometry* g, const ParsedStyle& st) {
    if (!g || g->IsEmpty())
        return nullptr;
    auto o = std::make_shared<GisObject>();
    const OGRwkbGeometryType type = wkbFlatten(g->getGeometryType());
    if (type == wkbPoint && st.label) {
        // Texts come as their origin with the label of the file's text object.
        o->type = GisObjectType::Text;
        o->text = st.text;
        o->textAngle = st.angle;
        o->font = st.font;
        const double h = st.size / kLabelRatio;
        const double w = kCharWidth * h * st.text.size();
        TextExtent(w, h, st.angle, {g->toPoint()->getX(), g->toPoint()->getY()}, o->boxMin, o->boxMax);
        return o;
    }
    QVector<QVector<GisXY>> areas, lines;
    QVector<GisXY> points;
    CollectParts(g, areas, lines, points);
    if (!areas.isEmpty()) {
        o->type = GisObjectType::Region;
        o->parts = areas;
        o->pen = st.pen.value_or(GisPen{});
        o->brush = st.brush.value_or(GisBrush{});
    } else if (!lines.isEmpty()) {
        o->parts = lines;
        o->type = lines.size() == 1 && lines.first().size() == 2 && type == wkbLineString
                      ? GisObjectType::Line
                      : GisObjectType::Polyline;
        o->pen = st.pen.value_or(GisPen{});
    } else if (!points.isEmpty()) {
        o->type = type == wkbPoint ? GisObjectType::Point : GisObjectType::MultiPoint;
        o->parts = {points};
        o->symbol = st.symbol.value_or(GisSymbol{});
    } else {
        return nullptr;
    }
    return o;
}

// ---------------------------------------------------------------------------------------------
// Reading

// The bounds of a TAB file: the span of its integer coordinates, from the .map header.
bool ReadMapBounds(const QString& mapPath, GisXY& lo, GisXY& hi) {
    QFile f(mapPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray h = f.read(0x190);
    if (h.size() < 0x190 || Le32(h.constData() + 0x100) != 42424242u)
        return false;
    const int quadrant = static_cast<unsigned char>(h.at(0x161));
    const double xs = LeDouble(h.constData() + 0x170), ys = LeDouble(h.constData() + 0x178);
    const double xd = LeDouble(h.constData() + 0x180), yd = LeDouble(h.constData() + 0x188);
    if (xs == 0 || ys == 0 || !std::isfinite(xs) || !std::isfinite(ys))
        return false;
    const bool flipX = quadrant == 2 || quadrant == 3 || quadrant == 0;
    const bool flipY = quadrant == 3 || quadrant == 4 || quadrant == 0;
    const auto toX = [&](double n) { return flipX ? -(n + xd) / xs : (n - xd) / xs; };
    const auto toY = [&](double n) { return flipY ? -(n + yd) / ys : (n - yd) / ys; };
    const double x1 = toX(-1e9), x2 = toX(1e9), y1 = toY(-1e9), y2 = toY(1e9);
    // Ten significant digits take away the noise of the scale arithmetic.
    const auto clean = [](double v) { return QString::number(v, 'g', 10).toDouble(); };
    lo = {clean(std::min(x1, x2)), clean(std::min(y1, y2))};
    hi = {clean(std::max(x1, x2)), clean(std::max(y1, y2))};
    return true;
}

bool NearlySame(GisXY a, GisXY b, double span) {
    return std::abs(a.x - b.x) <= 1e-7 * span && std::abs(a.y - b.y) <= 1e-7 * span;
}

// The driver reads a file without objects as a table without map, system and all; opened for
// update it reads the system. A copy in memory is opened so, never the file itself.
std::unique_ptr<OGRSpatialReference> SrsOfEmptyMap(const QString& tabPath) {
    static std::atomic<int> counter{0};
    const QByteArray dir = QByteArray("/vsimem/gis_srs_") + QByteArray::number(++counter);
    bool copied = true;
    for (const char* ext : {"tab", "map", "id", "dat"}) {
        const QString file = qstrcmp(ext, "tab") == 0 ? tabPath : Companion(tabPath, QLatin1String(ext));
        QFile f(file);
        if (file.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            // The index of objects may be missing; the driver does without it.
            if (qstrcmp(ext, "id") != 0)
                copied = false;
            continue;
        }
        const QByteArray bytes = f.readAll();
        auto* buffer = static_cast<GByte*>(CPLMalloc(size_t(std::max<qsizetype>(bytes.size(), 1))));
        std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
        VSIFCloseL(
            VSIFileFromMemBuffer((dir + "/t." + ext).constData(), buffer, vsi_l_offset(bytes.size()), TRUE));
    }
    std::unique_ptr<OGRSpatialReference> srs;
    if (copied) {
        const char* const drivers[] = {"MapInfo File", nullptr};
        DatasetPtr ds(static_cast<GDALDataset*>(GDALOpenEx(
            (dir + "/t.tab").constData(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, drivers, nullptr, nullptr)));
        if (ds && ds->GetLayerCount() > 0)
            if (const OGRSpatialReference* found = ds->GetLayer(0)->GetSpatialRef())
                srs.reset(found->Clone());
    }
    VSIRmdirRecursive(dir.constData());
    return srs;
}

QString TabCoordSys(OGRLayer* layer, const QString& tabPath) {
    const QString mapPath = Companion(tabPath, QStringLiteral("map"));
    if (mapPath.isEmpty())
        return QString();
    GisCoordSys cs;
    if (const OGRSpatialReference* srs = layer->GetSpatialRef()) {
        cs = GisCoordSysFromSrs(*srs);
    } else if (const auto srs = SrsOfEmptyMap(tabPath)) {
        cs = GisCoordSysFromSrs(*srs);
    } else {
        cs = GisParseCoordSys(QStringLiteral("CoordSys NonEarth Units \"m\""));
    }
    GisXY lo, hi;
    if (!ReadMapBounds(mapPath, lo, hi))
        return cs.clause;
    if (!cs.nonEarth) {
        // Bounds an Earth system has by default are not part of its clause.
        GisXY dlo, dhi;
        const double span = std::max(hi.x - lo.x, hi.y - lo.y);
        if (GisDefaultBounds(cs, dlo, dhi) && NearlySame(lo, dlo, span) && NearlySame(hi, dhi, span))
            return GisWithBounds(cs, false).clause;
    }
    return GisWithBounds(cs, true, lo, hi).clause;
}

int DatRecordCount(const QString& tabPath) {
    const QString dat = Companion(tabPath, QStringLiteral("dat"));
    QFile f(dat);
    if (dat.isEmpty() || !f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray h = f.read(8);
    return h.size() == 8 ? int(Le32(h.constData() + 4)) : -1;
}

GisValue ReadValue(OGRFeature* f, int i, const GisColumn& c) {
    switch (c.type) {
    case GisColumnType::Char:
        return GisValue::String(QString::fromUtf8(f->GetFieldAsString(i)));
    case GisColumnType::Decimal:
    case GisColumnType::Float:
        return GisValue::Float(f->GetFieldAsDouble(i));
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        return GisValue::Integer(f->GetFieldAsInteger64(i));
    case GisColumnType::Date: {
        int y = 0, m = 0, d = 0, hh = 0, mm = 0, tz = 0;
        float ss = 0;
        if (f->IsFieldSetAndNotNull(i) && f->GetFieldAsDateTime(i, &y, &m, &d, &hh, &mm, &ss, &tz))
            return GisValue::Date(QDate(y, m, d));
        return GisValue::Date(QDate());
    }
    case GisColumnType::Logical: {
        const char* s = f->GetFieldAsString(i);
        return GisValue::Logical(s && (s[0] == 'T' || s[0] == 't' || s[0] == '1'));
    }
    }
    return GisValue();
}

// The files of a table in memory, where GDAL reads them without a system call per block.
class MemoryCopy {
public:
    explicit MemoryCopy(const QString& path) {
        static std::atomic<int> counter{0};
        FDir = QByteArray("/vsimem/gis_read_") + QByteArray::number(++counter);
        const bool mif = QFileInfo(path).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0;
        const char* const tabExts[] = {"tab", "dat", "map", "id"};
        const char* const mifExts[] = {"mif", "mid"};
        Main = FDir + (mif ? "/t.mif" : "/t.tab");
        for (const char* ext : mif ? std::vector<const char*>(std::begin(mifExts), std::end(mifExts))
                                   : std::vector<const char*>(std::begin(tabExts), std::end(tabExts))) {
            const bool main = qstrcmp(ext, "tab") == 0 || qstrcmp(ext, "mif") == 0;
            const QString file = main ? path : Companion(path, QLatin1String(ext));
            if (!file.isEmpty())
                Load(file, FDir + "/t." + ext);
        }
    }
    ~MemoryCopy() { VSIRmdirRecursive(FDir.constData()); }
    MemoryCopy(const MemoryCopy&) = delete;
    MemoryCopy& operator=(const MemoryCopy&) = delete;

    QByteArray Main;

private:
    static void Load(const QString& file, const QByteArray& memPath) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return;
        const qint64 size = f.size();
        auto* buffer = static_cast<GByte*>(VSIMalloc(size_t(std::max<qint64>(size, 1))));
        if (!buffer)
            return;
        if (f.read(reinterpret_cast<char*>(buffer), size) != size) {
            VSIFree(buffer);
            return;
        }
        VSIFCloseL(VSIFileFromMemBuffer(memPath.constData(), buffer, vsi_l_offset(size), TRUE));
    }

    QByteArray FDir;
};

void RecoverTabCommit(const QString& tabPath);
bool UndoFromJournal(const QString& journalPath, const QDir& dir, const QString& tableStem);

std::unique_ptr<GisTable> ReadTable(const QString& givenPath, const QString& name) {
    if (QFileInfo(givenPath).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) != 0)
        RecoverTabCommit(WithSuffix(givenPath, "tab"));
    const QString path = ExistingFile(givenPath);
    if (path.isEmpty())
        NotFound(givenPath);
    const bool mif = QFileInfo(path).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0;
    const FileHeader header = ReadHeader(path, mif);

    QuietGdal quiet;
    MapInfoDriver();
    const MemoryCopy copy(path);
    const char* const drivers[] = {"MapInfo File", nullptr};
    DatasetPtr ds(static_cast<GDALDataset*>(
        GDALOpenEx(copy.Main.constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    if (!ds || ds->GetLayerCount() < 1)
        Damaged(path);
    OGRLayer* layer = ds->GetLayer(0);
    OGRFeatureDefn* defn = layer->GetLayerDefn();

    QVector<GisColumn> columns = header.columns;
    if (columns.size() != defn->GetFieldCount())
        Damaged(path);
    for (int i = 0; i < columns.size(); ++i)
        columns[i].name = QString::fromUtf8(defn->GetFieldDefn(i)->GetNameRef());

    QString coordSys;
    if (mif) {
        coordSys = header.coordSys.isEmpty() ? QStringLiteral("CoordSys Earth Projection 1, 0")
                                             : GisParseCoordSys(header.coordSys).clause;
    } else {
        coordSys = TabCoordSys(layer, path);
    }

    auto table = GisTable::MakeBase(name, columns);
    StyleCache styles;
    CPLErrorReset();
    layer->ResetReading();
    const auto hole = [&] { table->DeleteRow(table->InsertRow({}, nullptr)); };
    QVector<GisValue> values(columns.size());
    for (;;) {
        std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
        if (!f)
            break;
        const GIntBig fid = f->GetFID();
        if (fid > 0 && fid <= std::numeric_limits<int>::max())
            while (table->RowCount() < fid - 1)
                hole();
        for (int i = 0; i < columns.size(); ++i)
            values[i] = ReadValue(f.get(), i, columns.at(i));
        GisObjectPtr obj;
        if (!coordSys.isEmpty())
            obj = FromOgr(f->GetGeometryRef(), styles.Get(f->GetStyleString()));
        table->InsertRow(values, std::move(obj));
    }
    if (CPLGetLastErrorType() == CE_Failure)
        Damaged(path);
    // Records deleted at the end still count for the RowIDs of new rows.
    if (!mif)
        for (int total = DatRecordCount(path); table->RowCount() < total;)
            hole();
    table->MarkCommitted();
    table->coordSys = coordSys;
    table->charset = header.charset;
    table->seamless = header.seamless;
    table->temporary = false;
    if (!mif) {
        table->filePath = path;
        const QFileInfo dat(Companion(path, QStringLiteral("dat")));
        table->readOnly = !QFileInfo(path).isWritable() || (dat.exists() && !dat.isWritable());
    }
    return table;
}

// ---------------------------------------------------------------------------------------------
// Writing TAB

std::unique_ptr<OGRFieldDefn> FieldDefn(const GisColumn& c) {
    const QByteArray name = c.name.toUtf8();
    std::unique_ptr<OGRFieldDefn> d;
    switch (c.type) {
    case GisColumnType::Char:
        d = std::make_unique<OGRFieldDefn>(name.constData(), OFTString);
        d->SetWidth(c.width);
        break;
    case GisColumnType::Decimal:
        d = std::make_unique<OGRFieldDefn>(name.constData(), OFTReal);
        d->SetWidth(c.width);
        d->SetPrecision(c.decimals);
        break;
    case GisColumnType::Float:
        d = std::make_unique<OGRFieldDefn>(name.constData(), OFTReal);
        break;
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        // Small integers are narrowed after writing; the driver only writes 4-byte integers.
        d = std::make_unique<OGRFieldDefn>(name.constData(), OFTInteger);
        break;
    case GisColumnType::Date:
        d = std::make_unique<OGRFieldDefn>(name.constData(), OFTDate);
        break;
    case GisColumnType::Logical:
        // Written as Char(1) holding T or F, then retyped to the byte 0 or 1 the GIS stores.
        d = std::make_unique<OGRFieldDefn>(name.constData(), OFTString);
        d->SetWidth(1);
        break;
    }
    return d;
}

// Texts reach the driver already in the table's charset: its own recoding allocates and clears a
// large buffer for every value, which made writing big tables slow.
void SetValue(OGRFeature& f, int i, const GisColumn& c, const GisValue& v, Recoder& encode) {
    switch (c.type) {
    case GisColumnType::Char:
        f.SetField(i, encode.Encode(v.ToText()).constData());
        break;
    case GisColumnType::Decimal:
    case GisColumnType::Float:
        f.SetField(i, v.ToFloat());
        break;
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        f.SetField(i, int(v.kind == GisValueKind::Integer ? v.i : std::llround(v.ToFloat())));
        break;
    case GisColumnType::Date:
        if (v.kind == GisValueKind::Date && v.d.isValid())
            f.SetField(i, v.d.year(), v.d.month(), v.d.day());
        break;
    case GisColumnType::Logical:
        f.SetField(i, v.ToLogical() ? "T" : "F");
        break;
    }
}

// The driver names fields in UTF-8 in the .dat and knows neither small integers nor logicals;
// the header of the .dat gets the names in the table's charset and the right types, small
// integers are narrowed to the two bytes the GIS stores and logicals become the byte 0 or 1.
// dat views the writer's own buffer (a large table's file is not copied): the header is patched
// in place.
bool PatchDat(QByteArray& dat, const QVector<GisColumn>& columns, Recoder& encode) {
    if (dat.size() < 32)
        return false;
    const int headerLen = Le16(dat.constData() + 8);
    const int recordLen = Le16(dat.constData() + 10);
    const int records = int(Le32(dat.constData() + 4));
    const int n = columns.size();
    if (headerLen != 32 + 32 * n + 1 || dat.size() < headerLen + qint64(records) * recordLen)
        return false;
    QVector<int> oldLen(n), newLen(n);
    bool convert = false;
    for (int i = 0; i < n; ++i) {
        char* d = const_cast<char*>(dat.constData()) + 32 + 32 * i;
        QByteArray name = encode.Encode(columns.at(i).name).left(10);
        std::memset(d, 0, 11);
        std::memcpy(d, name.constData(), size_t(name.size()));
        oldLen[i] = newLen[i] = static_cast<unsigned char>(d[16]);
        if (columns.at(i).type == GisColumnType::Logical && oldLen[i] == 1) {
            d[11] = 'L';
            convert = true;
        }
        if (columns.at(i).type == GisColumnType::SmallInt && oldLen[i] == 4) {
            newLen[i] = 2;
            d[16] = 2;
            convert = true;
        }
    }
    if (convert) {
        int newRecordLen = 1;
        for (int l : newLen)
            newRecordLen += l;
        QByteArray out;
        out.reserve(headerLen + records * newRecordLen + 1);
        out.append(dat.constData(), headerLen);
        PutLe16(out.data() + 10, quint16(newRecordLen));
        for (int r = 0; r < records; ++r) {
            const char* rec = dat.constData() + headerLen + qint64(r) * recordLen;
            out.append(rec[0]);
            int at = 1;
            for (int i = 0; i < n; ++i) {
                if (newLen[i] != oldLen[i]) {
                    const qint32 v = qint32(Le32(rec + at));
                    char two[2];
                    PutLe16(two, quint16(qint16(std::clamp(v, -32768, 32767))));
                    out.append(two, 2);
                } else if (columns.at(i).type == GisColumnType::Logical && oldLen[i] == 1) {
                    out.append(rec[at] == 'T' ? '\x01' : '\x00');
                } else {
                    out.append(rec + at, oldLen[i]);
                }
                at += oldLen[i];
            }
        }
        out.append(dat.mid(headerLen + records * recordLen));
        dat = out;
    }
    return true;
}

// The charset line, and the field list in the table's charset with the types the GIS reads, in
// place of the driverFields lines the driver wrote.
void PatchTab(QByteArray& tab, const QVector<GisColumn>& columns, const QString& charset, Recoder& encode,
              int driverFields) {
    const QList<QByteArray> lines = tab.split('\n');
    QByteArray out;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray t = lines.at(i).trimmed();
        if (t.toLower().startsWith("!charset")) {
            out += "!charset " + charset.toLatin1() + '\n';
            continue;
        }
        // The driver writes its own charset into the definition's "Type NATIVE Charset" line.
        if (t.toLower().startsWith("type ")) {
            const int at = lines.at(i).toLower().indexOf("charset \"");
            const int close = at < 0 ? -1 : lines.at(i).indexOf('"', at + 9);
            if (close > 0) {
                out += lines.at(i).left(at + 9) + charset.toLatin1() + lines.at(i).mid(close);
                if (i + 1 < lines.size())
                    out += '\n';
                continue;
            }
        }
        if (t.toLower().startsWith("fields ")) {
            const qsizetype at = lines.at(i).indexOf(t.left(6));
            out += lines.at(i).left(at + 7) + QByteArray::number(columns.size());
        } else {
            out += lines.at(i);
        }
        if (i + 1 < lines.size())
            out += '\n';
        if (!t.toLower().startsWith("fields "))
            continue;
        for (const GisColumn& c : columns)
            out += "    " + encode.Encode(c.name) + ' ' + TabTypeText(c).toLatin1() + " ;\n";
        i += driverFields;
    }
    tab = out;
}

// Moves a file over another in one step (rename(2) replaces the target).
bool Replace(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool SyncToDisk(QFile& f) {
    return ::fsync(f.handle()) == 0;
}

// Lets a test see the files as a kill at each step of a commit would leave them.
void CommitStep(const char* step) {
    if (GisTabCommitStepHook)
        GisTabCommitStepHook(step);
}

// Finishes or undoes each commit of WriteTab that was cut short (a killed program) for the table
// tabPath, and removes its staging files. A commit's files are ".<name>.~<8 hex digits>.<ext>"
// (the new files), "...old.<old file name>" (the old files moved aside), "....journal" (what the
// edits made in the .dat in place overwrote) and "....commit" (the marker, written once every old
// file is aside and the .dat edited, holding the target's file name).
void RecoverTabCommit(const QString& tabPath) {
    const QFileInfo fi(tabPath);
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return;
    const QString prefix = QLatin1Char('.') + fi.completeBaseName() + QStringLiteral(".~");
    static const QRegularExpression token(QStringLiteral("^[0-9a-f]{8}\\."));
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    QStringList stems;
    for (const QString& e : entries)
        if (e.startsWith(prefix, Qt::CaseInsensitive) && token.match(e.mid(prefix.size())).hasMatch() &&
            !stems.contains(e.left(prefix.size() + 8)))
            stems << e.left(prefix.size() + 8);
    for (const QString& stem : stems) {
        const QString marker = dir.absoluteFilePath(stem + QStringLiteral(".commit"));
        const QString journal = dir.absoluteFilePath(stem + QStringLiteral(".journal"));
        const QString oldPrefix = stem + QStringLiteral(".old.");
        QString target;
        QFile m(marker);
        if (m.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromUtf8(m.readAll());
            m.close();
            // Only a table file of this very table, in this folder.
            if (!name.contains(QLatin1Char('/')) &&
                QFileInfo(name).completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0 &&
                QFileInfo(name).suffix().compare(QLatin1String("tab"), Qt::CaseInsensitive) == 0)
                target = dir.absoluteFilePath(name);
        }
        if (!target.isEmpty()) {
            // The new files were whole: the rest of them go into place, the old ones go.
            const QString targetStem = dir.absoluteFilePath(QFileInfo(target).completeBaseName());
            for (const char* ext : {"dat", "map", "id", "tab"}) {
                const QString from = dir.absoluteFilePath(stem + QLatin1Char('.') + QLatin1String(ext));
                if (QFileInfo::exists(from))
                    Replace(from, qstrcmp(ext, "tab") == 0 ? target
                                                          : targetStem + QLatin1Char('.') + QLatin1String(ext));
            }
            for (const QString& e : entries)
                if (e.startsWith(oldPrefix))
                    QFile::remove(dir.absoluteFilePath(e));
        } else {
            // Cut short before the marker: the old files come back, the new ones go, and the edits
            // made in the .dat in place are undone from their journal.
            for (const QString& e : entries)
                if (e.startsWith(oldPrefix) && e.size() > oldPrefix.size())
                    Replace(dir.absoluteFilePath(e), dir.absoluteFilePath(e.mid(oldPrefix.size())));
            for (const char* ext : {"dat", "map", "id", "tab"})
                QFile::remove(dir.absoluteFilePath(stem + QLatin1Char('.') + QLatin1String(ext)));
            UndoFromJournal(journal, dir, fi.completeBaseName());
        }
        QFile::remove(journal);
        QFile::remove(marker);
    }
}

struct TempFiles {
    QStringList paths;
    ~TempFiles() {
        for (const QString& p : paths)
            QFile::remove(p);
    }
};

// GDAL's error state, given back as it was when the object goes: probes run in the middle of a
// write, which reports its own failures.
class SavedGdalError {
public:
    SavedGdalError() : FType(CPLGetLastErrorType()), FNo(CPLGetLastErrorNo()), FMsg(CPLGetLastErrorMsg()) {
        CPLPushErrorHandler(CPLQuietErrorHandler);
    }
    ~SavedGdalError() {
        CPLPopErrorHandler();
        CPLErrorSetState(FType, FNo, FMsg.c_str());
    }
    SavedGdalError(const SavedGdalError&) = delete;
    SavedGdalError& operator=(const SavedGdalError&) = delete;

private:
    CPLErr FType;
    CPLErrorNum FNo;
    std::string FMsg;
};

// A scratch table in memory of one integer column, removed with the object.
struct ProbeTable {
    QByteArray dir;
    DatasetPtr ds;
    OGRLayer* layer = nullptr;
    explicit ProbeTable(const char* name) {
        static std::atomic<int> counter{0};
        dir = QByteArray("/vsimem/") + name + QByteArray::number(++counter);
        ds.reset(MapInfoDriver()->Create((dir + "/p.tab").constData(), 0, 0, 0, GDT_Unknown, nullptr));
        layer = ds ? ds->CreateLayer("p", nullptr, wkbUnknown, nullptr) : nullptr;
        OGRFieldDefn field("n", OFTInteger);
        if (layer && layer->CreateField(&field) != OGRERR_NONE)
            layer = nullptr;
    }
    bool Write(int n, const OGRGeometry& g, const char* style) {
        OGRFeature f(layer->GetLayerDefn());
        f.SetField(0, n);
        f.SetGeometry(&g);
        if (style)
            f.SetStyleString(style);
        return layer->CreateFeature(&f) == OGRERR_NONE;
    }
    ~ProbeTable() {
        ds.reset();
        VSIRmdirRecursive(dir.constData());
    }
    ProbeTable(const ProbeTable&) = delete;
    ProbeTable& operator=(const ProbeTable&) = delete;
};

// Whether the driver stores a style exactly as it stores no style (its defaults) for a geometry
// of this type: both are written beside each other into a scratch file and read back.
bool StoredAsNoStyle(const QByteArray& style, const OGRGeometry& g) {
    const SavedGdalError saved;
    ProbeTable probe("gis_style_probe_");
    bool written = probe.layer != nullptr;
    for (int k = 0; k < 2 && written; ++k)
        written = probe.Write(k, g, k == 0 ? style.constData() : nullptr);
    probe.ds.reset();
    if (!written)
        return false;
    const char* const drivers[] = {"MapInfo File", nullptr};
    DatasetPtr rd(static_cast<GDALDataset*>(GDALOpenEx((probe.dir + "/p.tab").constData(),
                                                       GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr)));
    OGRLayer* read = rd ? rd->GetLayer(0) : nullptr;
    if (!read)
        return false;
    read->ResetReading();
    std::unique_ptr<OGRFeature> a(read->GetNextFeature()), b(read->GetNextFeature());
    const auto text = [](const OGRFeature* f) {
        return f && f->GetStyleString() ? QByteArray(f->GetStyleString()) : QByteArray();
    };
    const auto type = [](const OGRFeature* f) {
        return f && f->GetGeometryRef() ? int(f->GetGeometryRef()->getGeometryType()) : -1;
    };
    return a && b && text(a.get()) == text(b.get()) && type(a.get()) == type(b.get());
}

// The files the driver writes for one feature of geometry g in the given style, one after
// another; empty when it fails.
QByteArray DriverFilesOf(const QByteArray& style, const OGRGeometry& g) {
    const SavedGdalError saved;
    ProbeTable probe("gis_style_files_");
    if (!probe.layer || !probe.Write(0, g, style.constData()))
        return {};
    probe.ds.reset();
    QByteArray files;
    for (const char* ext : {"tab", "dat", "map", "id"}) {
        vsi_l_offset size = 0;
        const GByte* data = VSIGetMemFileBuffer((probe.dir + "/p." + ext).constData(), &size, FALSE);
        files += QByteArray::number(qint64(data ? size : 0)) + ':';
        if (data)
            files.append(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    return files;
}

// A style string split at each separator outside quotes: its tools ("BRUSH(…);PEN(…)" at ';'),
// a tool's parameters (at ',').
QByteArrayList SplitStyleText(const QByteArray& text, char separator) {
    QByteArrayList parts;
    bool quoted = false;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\\' && quoted)
            ++i;
        else if (text.at(i) == '"')
            quoted = !quoted;
        else if (text.at(i) == separator && !quoted) {
            parts << text.mid(from, i - from);
            from = i + 1;
        }
    }
    parts << text.mid(from);
    return parts;
}

// The driver parses the style string of every feature again, which costs it more than the rest
// of a simple feature: a style used by many rows is handed over in the shortest spelling that
// makes the driver write the very same files for it, its pen and brush left out or written with
// fewer parameters (an id without its "ogr-" alternative). Each spelling is tried by writing a
// scratch file, so a style is only shortened once it served a few rows
// (GisTabCommitThreading.shortStyleAfter). Symbols and labels stay as they are: the driver does
// not survive every spelling of those (a label without its text throws).
QByteArray ShortestStyle(const QByteArray& style, const OGRGeometry& g) {
    const QByteArray want = DriverFilesOf(style, g);
    if (want.isEmpty())
        return style;
    QByteArrayList tools = SplitStyleText(style, ';');
    const auto same = [&](const QByteArrayList& t) {
        return !t.isEmpty() && DriverFilesOf(t.join(';'), g) == want;
    };
    const auto shortened = [&](qsizetype i) {
        return tools.at(i).startsWith("PEN(") || tools.at(i).startsWith("BRUSH(");
    };
    for (qsizetype i = 0; i < tools.size();) {
        QByteArrayList fewer = tools;
        fewer.removeAt(i);
        if (shortened(i) && same(fewer))
            tools = fewer;
        else
            ++i;
    }
    static const QRegularExpression ogrId(QStringLiteral("(id:\"[^\",]*),ogr-[a-z]+-[0-9]+\""));
    for (qsizetype i = 0; i < tools.size(); ++i) {
        if (!shortened(i))
            continue;
        QByteArrayList plainer = tools;
        plainer[i] = QString::fromLatin1(tools.at(i)).replace(ogrId, QStringLiteral("\\1\"")).toLatin1();
        if (plainer.at(i) != tools.at(i) && same(plainer))
            tools = plainer;
        const qsizetype open = tools.at(i).indexOf('('), close = tools.at(i).lastIndexOf(')');
        if (close < open)
            continue;
        QByteArrayList params = SplitStyleText(tools.at(i).mid(open + 1, close - open - 1), ',');
        for (qsizetype k = 0; k < params.size();) {
            QByteArrayList fewer = params;
            fewer.removeAt(k);
            QByteArrayList candidate = tools;
            candidate[i] = tools.at(i).left(open + 1) + fewer.join(',') + tools.at(i).mid(close);
            if (same(candidate)) {
                params = fewer;
                tools = candidate;
            } else {
                ++k;
            }
        }
    }
    return tools.join(';');
}

// The style strings the driver gets for a table's objects. A style the driver stores as its
// defaults goes as none; the answer is kept per style and geometry type, and the string of the
// last pen, brush and symbol is kept, so a table of one style does not make a string per row.
class DriverStyles {
public:
    // The style of an object written as g (label: a text's style string), or null for none.
    const char* For(const GisObject& o, const OGRGeometry& g, const QString& label, Recoder& encode) {
        QByteArray style;
        if (o.type == GisObjectType::Text) {
            style = encode.Encode(label);
        } else {
            const Look look{o.type, o.pen.value_or(GisPen{}), o.brush.value_or(GisBrush{}),
                            o.symbol.value_or(GisSymbol{})};
            if (!FLook || !(*FLook == look)) {
                FLook = look;
                FLookStyle = encode.Encode(DrawStyle(o));
            }
            style = FLookStyle;
        }
        const OGRwkbGeometryType type = wkbFlatten(g.getGeometryType());
        if (!FLast || FLastType != type || FLastStyle != style) {
            auto it = FKnown.find({int(type), style});
            if (it == FKnown.end())
                it = FKnown.emplace(std::pair{int(type), style}, Known{StoredAsNoStyle(style, g), 0, style}).first;
            FLast = &it->second;
            FLastType = type;
            FLastStyle = style;
        }
        Known& k = *FLast;
        if (k.asNone)
            return nullptr;
        if (++k.uses == GisTabCommitThreading.shortStyleAfter) {
            // A spelling the driver throws on only keeps the style as it is.
            try {
                k.text = ShortestStyle(style, g);
            } catch (const std::exception&) {
            }
        }
        return k.text.constData();
    }

private:
    struct Look {
        GisObjectType type;
        GisPen pen;
        GisBrush brush;
        GisSymbol symbol;
        bool operator==(const Look&) const = default;
    };
    struct Known {
        bool asNone;
        int uses;
        QByteArray text; // what the driver gets
    };
    std::optional<Look> FLook;
    QByteArray FLookStyle;
    std::map<std::pair<int, QByteArray>, Known> FKnown;
    Known* FLast = nullptr;
    OGRwkbGeometryType FLastType = wkbUnknown;
    QByteArray FLastStyle;
};

// Chunks 0..count-1 made ahead of a reader that takes them in order. With threads, each thread
// makes chunks with a state of its own (made on that thread) into two slots per thread that go
// round, a slot being made again once the reader has moved past it; without, the reader's call
// makes each chunk. A failure to make a chunk is thrown to the reader when it comes to that chunk.
template <class Slot, class State>
class AheadChunks {
public:
    using NewState = std::function<std::unique_ptr<State>()>;
    using Make = std::function<void(int chunk, Slot& slot, State& state)>;

    AheadChunks(int count, int threads, NewState newState, Make make)
        : FCount(count), FNewState(std::move(newState)), FMake(std::move(make)) {
        if (threads < 1 || count < 2) {
            FSlots.resize(1);
            return;
        }
        threads = std::min(threads, count);
        FSlots.resize(size_t(2 * threads));
        FReady.assign(FSlots.size(), false);
        FFailures.resize(FSlots.size());
        for (int t = 0; t < threads; ++t)
            FWorkers.emplace_back([this] { Work(); });
    }
    ~AheadChunks() {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FChanged.notify_all();
        for (std::thread& w : FWorkers)
            w.join();
    }
    AheadChunks(const AheadChunks&) = delete;
    AheadChunks& operator=(const AheadChunks&) = delete;

    // The next chunk, valid until the following call; null after the last.
    Slot* Next() {
        if (FWorkers.empty()) {
            if (FRead >= FCount)
                return nullptr;
            if (!FOwn)
                FOwn = FNewState();
            FMake(FRead++, FSlots.front(), *FOwn);
            return &FSlots.front();
        }
        std::unique_lock lock(FMutex);
        if (FHeld) {
            FReady[size_t(FRead) % FSlots.size()] = false;
            ++FRead;
            FHeld = false;
            FChanged.notify_all();
        }
        if (FRead >= FCount)
            return nullptr;
        const size_t slot = size_t(FRead) % FSlots.size();
        FChanged.wait(lock, [&] { return bool(FReady[slot]); });
        FHeld = true;
        if (FFailures[slot])
            std::rethrow_exception(std::exchange(FFailures[slot], nullptr));
        return &FSlots[slot];
    }

private:
    void Work() {
        std::unique_ptr<State> state;
        std::exception_ptr noState;
        try {
            state = FNewState();
        } catch (...) {
            noState = std::current_exception();
        }
        for (;;) {
            int chunk;
            {
                std::unique_lock lock(FMutex);
                // A chunk's slot is free once the reader has moved past the chunk a round before it.
                FChanged.wait(lock, [&] {
                    return FStop || FTaken >= FCount || FTaken < FRead + int(FSlots.size());
                });
                if (FStop || FTaken >= FCount)
                    return;
                chunk = FTaken++;
            }
            const size_t slot = size_t(chunk) % FSlots.size();
            std::exception_ptr failure = noState;
            if (!failure) {
                try {
                    FMake(chunk, FSlots[slot], *state);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            {
                std::lock_guard lock(FMutex);
                FFailures[slot] = failure;
                FReady[slot] = true;
            }
            FChanged.notify_all();
        }
    }

    const int FCount;
    const NewState FNewState;
    const Make FMake;
    std::vector<Slot> FSlots;
    // No threads: the reader's own state.
    std::unique_ptr<State> FOwn;
    // Threads: chunk k in slot k % slots; FTaken chunks handed out, FRead passed by the reader.
    std::vector<char> FReady;
    std::vector<std::exception_ptr> FFailures;
    std::vector<std::thread> FWorkers;
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FTaken = 0, FRead = 0;
    bool FHeld = false, FStop = false;
};

// The driver's features of a run of rows, in order; a deleted row kept as a hole is marked gone.
struct FeatureChunk {
    std::vector<std::unique_ptr<OGRFeature>> features; // the first count are this chunk's
    std::vector<char> gone;
    int count = 0;
    bool gdalFailed = false;     // GDAL reported a failure while they were made
    std::exception_ptr failure;  // thrown once the features before it are written
};

// Makes the driver's features of rows: their values, objects and styles. Each thread that makes
// them has a maker of its own (recoder, transformation, styles): the table is only read.
class FeatureMaker {
public:
    FeatureMaker(const GisTable& table, OGRFeatureDefn* defn, bool values, bool holes, bool mappable,
                 const OGRCoordinateTransformation* transform, const QString& fileClause, const QString& encoding,
                 bool ownThread)
        : FTable(table), FColumns(table.Columns()), FDefn(defn), FValues(values), FHoles(holes), FMappable(mappable),
          FFileClause(fileClause), FEncode(encoding, false), FProject([this](GisXY p) { return Projected(p); }) {
        if (ownThread)
            FQuiet.emplace();
        if (transform) {
            FTransform.reset(transform->Clone());
            if (!FTransform)
                throw EGisRefused(QStringLiteral("Невозможно преобразовать объекты в систему координат %1.").arg(fileClause));
        }
    }

    void Make(int first, int last, FeatureChunk& chunk) {
        chunk.count = 0;
        chunk.failure = nullptr;
        try {
            for (int pos = first; pos <= last; ++pos) {
                const bool gone = FTable.IsDeleted(pos);
                if (gone && !FHoles)
                    continue;
                if (size_t(chunk.count) == chunk.features.size()) {
                    chunk.features.push_back(std::make_unique<OGRFeature>(FDefn));
                    chunk.gone.push_back(0);
                }
                Make(pos, gone, *chunk.features[size_t(chunk.count)]);
                chunk.gone[size_t(chunk.count++)] = gone;
            }
        } catch (...) {
            chunk.failure = std::current_exception();
        }
        chunk.gdalFailed = CPLGetLastErrorType() == CE_Failure;
    }

private:
    void Make(int pos, bool gone, OGRFeature& feature) {
        feature.SetFID(OGRNullFID);
        for (int i = 0; i < FDefn->GetFieldCount(); ++i)
            feature.UnsetField(i);
        feature.SetGeometryDirectly(nullptr);
        feature.SetStyleString(nullptr);
        if (gone) {
            if (FValues)
                for (int i = 0; i < FColumns.size(); ++i)
                    if (FColumns.at(i).type == GisColumnType::Logical)
                        feature.SetField(i, "F");
            return;
        }
        if (FValues)
            for (int i = 0; i < FColumns.size(); ++i)
                SetValue(feature, i, FColumns.at(i), FTable.Value(pos, i), FEncode);
        if (!FMappable)
            return;
        const GisObjectPtr obj = FTable.Object(pos);
        if (!obj)
            return;
        QString label;
        OGRGeometry* g = ToOgr(*obj, FProject, label);
        feature.SetGeometryDirectly(g);
        if (g)
            if (const char* style = FStyles.For(*obj, *g, label, FEncode))
                feature.SetStyleString(style);
    }

    GisXY Projected(GisXY p) const {
        if (!FTransform)
            return p;
        double x = p.x, y = p.y;
        if (!FTransform->Transform(1, &x, &y) || !std::isfinite(x) || !std::isfinite(y))
            throw EGisRefused(QStringLiteral("Координаты (%1, %2) вне области определения системы координат %3.")
                                  .arg(GisNumberText(p.x), GisNumberText(p.y), FFileClause));
        return {x, y};
    }

    const GisTable& FTable;
    const QVector<GisColumn> FColumns;
    OGRFeatureDefn* const FDefn;
    const bool FValues, FHoles, FMappable;
    const QString FFileClause;
    std::optional<QuietGdal> FQuiet;
    std::unique_ptr<OGRCoordinateTransformation> FTransform;
    Recoder FEncode;
    const Project FProject;
    DriverStyles FStyles;
};

// Threads that make the driver's features ahead of it: its own part of a feature costs it about
// twice the making. They make them in chunks of a sixteenth of the rows from which they start.
constexpr int kFeatureThreads = 2;

// The files of a table as the driver writes them, in memory; their buffers are taken over from
// GDAL and viewed, not copied.
struct TabImage {
    QHash<QString, QByteArray> files; // by extension
    std::vector<GByte*> buffers;
    TabImage() = default;
    TabImage(const TabImage&) = delete;
    TabImage& operator=(const TabImage&) = delete;
    ~TabImage() {
        for (GByte* b : buffers)
            VSIFree(b);
    }
};

// The driver writes the table into image. Without values the .dat it writes has one column of
// its own and nothing else: the other files are the same, for a commit that keeps the .dat.
void DriverImage(const GisTable& table, const QString& target, const GisTabWriteOptions& options,
                 const QString& encoding, bool values, TabImage& image) {
    const GisTable& base = *table.Base();
    const QVector<GisColumn> columns = table.Columns();

    // The systems of the objects and of the file.
    const QString sourceClause = base.coordSys;
    const QString fileClause = options.coordSys.isEmpty() ? sourceClause : options.coordSys;
    const bool mappable = !fileClause.isEmpty();
    GisCoordSys fileCs, sourceCs;
    std::unique_ptr<OGRCoordinateTransformation> transform;
    OGRSpatialReference fileSrs;
    if (mappable) {
        fileCs = GisParseCoordSys(fileClause);
        GisCoordSysToSrs(fileCs, fileSrs);
        if (!sourceClause.isEmpty()) {
            sourceCs = GisParseCoordSys(sourceClause);
            // NonEarth coordinates have no place on the Earth: they go over unchanged.
            if (!sourceCs.nonEarth && !fileCs.nonEarth && !GisSameSystem(sourceCs, fileCs)) {
                OGRSpatialReference sourceSrs;
                GisCoordSysToSrs(sourceCs, sourceSrs);
                QuietGdal quiet;
                transform.reset(OGRCreateCoordinateTransformation(&sourceSrs, &fileSrs));
                if (!transform)
                    throw EGisRefused(
                        QStringLiteral("Невозможно преобразовать объекты в систему координат %1.")
                            .arg(fileCs.clause));
            }
        }
    }

    // GDAL writes the files in memory (the driver's many small reads and writes cost more than the
    // rest together); they reach the disk beside the target under names of their own.
    static std::atomic<int> counter{0};
    const QByteArray memDir = QByteArray("/vsimem/gis_tab_") + QByteArray::number(++counter);
    struct MemCleanup {
        QByteArray dir;
        ~MemCleanup() { VSIRmdirRecursive(dir.constData()); }
    } memCleanup{memDir};
    {
        QuietGdal quiet;
        GDALDriver* driver = MapInfoDriver();
        DatasetPtr ds(driver->Create((memDir + "/t.tab").constData(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!ds)
            CannotWrite(target);
        // No ENCODING: the driver takes the texts as they are given (see SetValue), and the
        // charset goes into the .tab afterwards (PatchTab).
        QByteArrayList lco;
        if (mappable && fileCs.hasBounds)
            lco << "BOUNDS=" + QByteArray::number(fileCs.boundsMin.x, 'g', 17) + ',' +
                       QByteArray::number(fileCs.boundsMin.y, 'g', 17) + ',' +
                       QByteArray::number(fileCs.boundsMax.x, 'g', 17) + ',' +
                       QByteArray::number(fileCs.boundsMax.y, 'g', 17);
        std::vector<char*> lcoPtrs;
        for (QByteArray& o : lco)
            lcoPtrs.push_back(o.data());
        lcoPtrs.push_back(nullptr);
        OGRLayer* layer = ds->CreateLayer("table", mappable ? &fileSrs : nullptr,
                                          mappable ? wkbUnknown : wkbNone, lcoPtrs.data());
        if (!layer)
            CannotWrite(target);
        if (values) {
            for (const GisColumn& c : columns) {
                const auto d = FieldDefn(c);
                if (!d || layer->CreateField(d.get()) != OGRERR_NONE)
                    CannotWrite(target);
            }
        } else {
            // A date column raises the version of the .tab the driver writes; the unused column
            // does the same.
            const bool date = std::any_of(columns.begin(), columns.end(),
                                          [](const GisColumn& c) { return c.type == GisColumnType::Date; });
            OGRFieldDefn unused("n", date ? OFTDate : OFTInteger);
            if (layer->CreateField(&unused) != OGRERR_NONE)
                CannotWrite(target);
        }
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        if (defn->GetFieldCount() != (values ? columns.size() : 1))
            CannotWrite(target);

        const bool holes = options.keepDeleted && !table.IsView();
        std::vector<GIntBig> deleted;
        GIntBig fid = 0;
        bool makersFailed = false;
        {
            // The driver only writes: many rows' features are made by threads of their own.
            const int rows = table.RowCount();
            const int threads = rows >= GisTabCommitThreading.features ? kFeatureThreads : 0;
            const int perChunk = std::max(1, GisTabCommitThreading.features / 16);
            AheadChunks<FeatureChunk, FeatureMaker> made(
                (rows + perChunk - 1) / perChunk, threads,
                [&, caller = std::this_thread::get_id()] {
                    return std::make_unique<FeatureMaker>(table, defn, values, holes, mappable, transform.get(),
                                                          fileCs.clause, encoding,
                                                          std::this_thread::get_id() != caller);
                },
                [&](int chunk, FeatureChunk& features, FeatureMaker& maker) {
                    maker.Make(chunk * perChunk + 1, std::min(rows, (chunk + 1) * perChunk), features);
                });
            while (FeatureChunk* chunk = made.Next()) {
                for (int k = 0; k < chunk->count; ++k) {
                    if (layer->CreateFeature(chunk->features[size_t(k)].get()) != OGRERR_NONE)
                        CannotWrite(target);
                    ++fid;
                    if (chunk->gone[size_t(k)])
                        deleted.push_back(fid);
                }
                makersFailed = makersFailed || chunk->gdalFailed;
                if (chunk->failure)
                    std::rethrow_exception(chunk->failure);
            }
        }
        // Deleted records stay in the file until the table is packed.
        for (GIntBig id : deleted)
            if (layer->DeleteFeature(id) != OGRERR_NONE)
                CannotWrite(target);
        ds.reset();
        if (CPLGetLastErrorType() == CE_Failure || makersFailed)
            CannotWrite(target);
    }

    for (const char* ext : {"tab", "dat", "map", "id"}) {
        const QByteArray memPath = memDir + "/t." + ext;
        VSIStatBufL stat;
        if (VSIStatL(memPath.constData(), &stat) != 0 ||
            (!mappable && (qstrcmp(ext, "map") == 0 || qstrcmp(ext, "id") == 0)))
            continue;
        vsi_l_offset size = 0;
        GByte* data = VSIGetMemFileBuffer(memPath.constData(), &size, TRUE);
        if (data)
            image.buffers.push_back(data);
        image.files.insert(QLatin1String(ext), data ? QByteArray::fromRawData(reinterpret_cast<const char*>(data),
                                                                              qsizetype(size))
                                                    : QByteArray());
    }
    if (!image.files.contains(QStringLiteral("tab")) || !image.files.contains(QStringLiteral("dat")))
        CannotWrite(target);
}

// ---------------------------------------------------------------------------------------------
// Records of the .dat, written by hand for a commit that keeps the file: the bytes the driver and
// PatchDat give a record.

constexpr char kDatEnd = '\x1A';

int DatFieldLength(const GisColumn& c) {
    switch (c.type) {
    case GisColumnType::Char:
    case GisColumnType::Decimal:
        return c.width;
    case GisColumnType::Integer:
    case GisColumnType::Date:
        return 4;
    case GisColumnType::SmallInt:
        return 2;
    case GisColumnType::Float:
        return 8;
    case GisColumnType::Logical:
        return 1;
    }
    return 0;
}

void PutLe(QByteArray& out, quint64 v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out.append(char((v >> (8 * k)) & 0xFF));
}

void PutLe(char* out, quint64 v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        out[k] = char((v >> (8 * k)) & 0xFF);
}

int DatRecordLength(const QVector<GisColumn>& columns) {
    int n = 1;
    for (const GisColumn& c : columns)
        n += DatFieldLength(c);
    return n;
}

// One record, DatRecordLength bytes at out. A deleted record is marked and holds the values of a
// new empty row, as the driver leaves it.
void FormatDatRecord(char* out, const GisTable& table, int pos, const QVector<GisColumn>& columns,
                     Recoder& encode) {
    const bool gone = table.IsDeleted(pos);
    *out++ = gone ? '*' : ' ';
    for (int i = 0; i < columns.size(); ++i) {
        const GisColumn& c = columns.at(i);
        const GisValue v = gone ? GisValue() : table.Value(pos, i);
        switch (c.type) {
        case GisColumnType::Char: {
            const qsizetype n = gone ? 0 : encode.EncodeInto(v.ToText(), out, c.width);
            std::memset(out + n, 0, size_t(c.width - n));
            break;
        }
        case GisColumnType::Decimal: {
            const char* text = CPLSPrintf("%*.*f", c.width, c.decimals, gone ? 0.0 : v.ToFloat());
            const qsizetype n = qsizetype(std::strlen(text));
            std::memcpy(out, text + std::max<qsizetype>(0, n - c.width), size_t(c.width));
            break;
        }
        case GisColumnType::Integer:
            PutLe(out, quint32(qint32(gone ? 0 : v.kind == GisValueKind::Integer ? v.i : std::llround(v.ToFloat()))), 4);
            break;
        case GisColumnType::SmallInt: {
            const qint64 n = gone ? 0 : v.kind == GisValueKind::Integer ? v.i : std::llround(v.ToFloat());
            PutLe(out, quint16(qint16(std::clamp<qint64>(qint32(n), -32768, 32767))), 2);
            break;
        }
        case GisColumnType::Float:
            PutLe(out, std::bit_cast<quint64>(gone ? 0.0 : v.ToFloat()), 8);
            break;
        case GisColumnType::Date:
            if (!gone && v.kind == GisValueKind::Date && v.d.isValid()) {
                PutLe(out, quint16(v.d.year()), 2);
                out[2] = char(v.d.month());
                out[3] = char(v.d.day());
            } else {
                std::memset(out, 0, 4);
            }
            break;
        case GisColumnType::Logical:
            out[0] = !gone && v.ToLogical() ? '\x01' : '\x00';
            break;
        }
        out += DatFieldLength(c);
    }
}

// The records of rows, each at place(row). Many records are formatted over several threads, each
// with a recoder of its own: the table's rows are only read.
// Threads that format bytes of records: a thread costs more than a small table's records.
int FormatThreads(qint64 bytes) {
    return int(std::clamp<qint64>(bytes / GisTabCommitThreading.perThread, 1, std::clamp(int(std::thread::hardware_concurrency()), 1, 4)));
}

void FormatDatRecords(const QVector<int>& rows, const std::function<char*(int row)>& place, const GisTable& table,
                      const QVector<GisColumn>& columns, const QString& encoding) {
    const int threads = FormatThreads(qint64(rows.size()) * DatRecordLength(columns));
    const auto part = [&](qsizetype from, qsizetype to) {
        Recoder encode(encoding, false);
        for (qsizetype k = from; k < to; ++k)
            FormatDatRecord(place(rows.at(k)), table, rows.at(k), columns, encode);
    };
    if (threads == 1)
        return part(0, rows.size());
    std::vector<std::future<void>> parts;
    for (int t = 1; t < threads; ++t)
        parts.push_back(std::async(std::launch::async, part, rows.size() * t / threads, rows.size() * (t + 1) / threads));
    std::exception_ptr failure;
    try {
        part(0, rows.size() / threads);
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::future<void>& f : parts) {
        try {
            f.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// The records of the rows first..last in chunks, in order, for a writer that takes one chunk after
// another. Many records are made ahead of the writer by threads of their own, in a few buffers that
// go round, so a large table's records are never all in memory at once.
class RecordStream {
public:
    RecordStream(const GisTable& table, const QVector<GisColumn>& columns, const QString& encoding, int first,
                  int last)
        : FTable(table), FColumns(columns), FEncoding(encoding), FFirst(first), FLast(last),
          FRecordLen(DatRecordLength(columns)) {
        FPerChunk = int(std::max<qint64>(1, GisTabCommitThreading.chunk / FRecordLen));
        const int chunks = last < first ? 0 : (last - first) / FPerChunk + 1;
        const int threads = chunks > 1 ? FormatThreads(qint64(last - first + 1) * FRecordLen) : 1;
        FChunks.emplace(
            chunks, threads == 1 ? 0 : threads, [this] { return std::make_unique<Recoder>(FEncoding, false); },
            [this](int chunk, Records& records, Recoder& encode) { Make(chunk, records, encode); });
    }

    // The next chunk, valid until the following call; empty after the last. A failure to make a
    // chunk is thrown here.
    QByteArrayView Next() {
        const Records* r = FChunks->Next();
        return r ? QByteArrayView(r->bytes.constData(), r->size) : QByteArrayView();
    }

private:
    struct Records {
        QByteArray bytes;
        qsizetype size = 0;
    };
    void Make(int chunk, Records& into, Recoder& encode) {
        const int from = FFirst + chunk * FPerChunk;
        into.size = qsizetype(std::min(FLast, from + FPerChunk - 1) - from + 1) * FRecordLen;
        if (into.bytes.size() < into.size)
            into.bytes.resize(into.size);
        for (qsizetype at = 0; at < into.size; at += FRecordLen)
            FormatDatRecord(into.bytes.data() + at, FTable, from + int(at / FRecordLen), FColumns, encode);
    }

    const GisTable& FTable;
    const QVector<GisColumn>& FColumns;
    const QString FEncoding;
    const int FFirst, FLast, FRecordLen;
    int FPerChunk = 1;
    std::optional<AheadChunks<Records, Recoder>> FChunks;
};

// ---------------------------------------------------------------------------------------------
// Putting new files in place

// Edits of the .dat made in place, each undone from a journal written before the first of them.
struct DatEdits {
    QString path;                                  // the .dat
    qint64 oldSize = 0;                            // the file is cut back to it on undo
    QVector<std::pair<qint64, QByteArray>> writes; // offset, new bytes; ascending
    // After them, streamSize bytes at streamAt written as next() gives them (empty: no more), so
    // that appended records need not all be in memory.
    qint64 streamAt = 0, streamSize = 0;
    std::function<QByteArrayView()> next;
};

constexpr char kJournalMagic[] = "GISDATJ1";

quint64 Fnv1a(const QByteArray& bytes) {
    quint64 h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return h;
}

// The journal: magic, the .dat's file name, its old size, then offset, length and old bytes of each
// stretch an edit overwrites; a checksum last, so a journal cut short is no journal (and then
// nothing in the .dat was touched yet).
QByteArray JournalOf(const DatEdits& edits, QFile& dat) {
    QByteArray j(kJournalMagic, 8);
    const QByteArray name = QFileInfo(edits.path).fileName().toUtf8();
    PutLe(j, quint64(name.size()), 4);
    j += name;
    PutLe(j, quint64(edits.oldSize), 8);
    QVector<std::pair<qint64, qint64>> stretches; // offset, length
    for (const auto& [offset, bytes] : edits.writes)
        stretches.push_back({offset, bytes.size()});
    if (edits.next)
        stretches.push_back({edits.streamAt, edits.streamSize});
    QVector<std::pair<qint64, QByteArray>> old;
    for (const auto& [offset, length] : stretches) {
        if (offset >= edits.oldSize)
            continue;
        const qint64 n = std::min<qint64>(length, edits.oldSize - offset);
        if (!dat.seek(offset))
            return {};
        QByteArray was = dat.read(n);
        if (was.size() != n)
            return {};
        old.push_back({offset, std::move(was)});
    }
    PutLe(j, quint64(old.size()), 4);
    for (const auto& [offset, bytes] : old) {
        PutLe(j, quint64(offset), 8);
        PutLe(j, quint64(bytes.size()), 4);
        j += bytes;
    }
    PutLe(j, Fnv1a(j), 8);
    return j;
}

quint64 Le64(const char* p) {
    return quint64(Le32(p)) | quint64(Le32(p + 4)) << 32;
}

// Puts back in the .dat of dir what the journal says was there; false when the journal is not whole
// (the .dat was not touched) or names a file that is not the table's own .dat.
bool UndoFromJournal(const QString& journalPath, const QDir& dir, const QString& tableStem) {
    QFile jf(journalPath);
    if (!jf.open(QIODevice::ReadOnly))
        return false;
    const QByteArray j = jf.readAll();
    if (j.size() < 8 + 4 + 8 + 4 + 8 || !j.startsWith(QByteArray(kJournalMagic, 8)) ||
        Le64(j.constData() + j.size() - 8) != Fnv1a(j.left(j.size() - 8)))
        return false;
    qsizetype at = 8;
    const auto need = [&](qsizetype n) { return at + n <= j.size() - 8; };
    const qsizetype nameLen = Le32(j.constData() + at);
    at += 4;
    if (!need(nameLen + 12))
        return false;
    const QString name = QString::fromUtf8(j.mid(at, nameLen));
    at += nameLen;
    if (name.contains(QLatin1Char('/')) ||
        QFileInfo(name).completeBaseName().compare(tableStem, Qt::CaseInsensitive) != 0 ||
        QFileInfo(name).suffix().compare(QLatin1String("dat"), Qt::CaseInsensitive) != 0)
        return false;
    const qint64 oldSize = qint64(Le64(j.constData() + at));
    at += 8;
    const quint32 count = Le32(j.constData() + at);
    at += 4;
    QFile dat(dir.absoluteFilePath(name));
    if (!dat.open(QIODevice::ReadWrite))
        return false;
    bool ok = true;
    for (quint32 k = 0; k < count && ok; ++k) {
        if (!need(12)) {
            ok = false;
            break;
        }
        const qint64 offset = qint64(Le64(j.constData() + at));
        const qsizetype n = Le32(j.constData() + at + 8);
        at += 12;
        if (!need(n)) {
            ok = false;
            break;
        }
        ok = dat.seek(offset) && dat.write(j.constData() + at, n) == n;
        at += n;
    }
    ok = ok && dat.resize(oldSize) && dat.flush() && SyncToDisk(dat);
    return ok;
}

// Puts a commit's files in place. staged (by extension) are new files written beside the target
// and renamed over the old ones; the old files in aside step out of the way first and come back if
// anything fails, so the table on disk is either the old one or the new one. edits, when given, are
// made in the .dat in place after a journal of what they overwrite is on disk. Once all old files
// are aside and the .dat edited, a marker holding the target's name says the new table is whole. A
// commit cut short (a killed program) is settled by RecoverTabCommit the next time the table is
// opened: finished when the marker is there, undone when it is not.
// settle, when given, runs once the .dat is edited and may still add to staged and aside (the
// caller's): the objects' files are made while the .dat is written. When it says no (or throws),
// the edits are undone and PutInPlace returns false (or throws).
bool PutInPlace(const QString& target, const QHash<QString, QByteArray>& staged, const QStringList& aside,
                const DatEdits* edits, const std::function<bool()>& settle = {}) {
    const QFileInfo targetInfo(target);
    const QDir dir = targetInfo.absoluteDir();
    const QString stem = QStringLiteral(".%1.~%2")
                             .arg(targetInfo.completeBaseName())
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    TempFiles temps;
    for (const char* ext : {"tab", "dat", "map", "id"})
        temps.paths << dir.absoluteFilePath(stem + QLatin1Char('.') + QLatin1String(ext));
    // What an earlier commit cut short left beside this table is settled before this one starts.
    RecoverTabCommit(target);

    const QString journal = dir.absoluteFilePath(stem + QStringLiteral(".journal"));
    bool datEdited = false;
    const auto undoDat = [&] {
        // Undone here, or by the next open when even that fails.
        if (datEdited && !UndoFromJournal(journal, dir, targetInfo.completeBaseName()))
            return;
        QFile::remove(journal);
    };
    if (edits) {
        QFile dat(edits->path);
        if (!dat.open(QIODevice::ReadWrite))
            CannotWrite(target);
        const QByteArray j = JournalOf(*edits, dat);
        QFile jf(journal);
        if (j.isEmpty() || !jf.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            jf.write(j) != j.size() || !SyncToDisk(jf)) {
            jf.close();
            QFile::remove(journal);
            CannotWrite(target);
        }
        jf.close();
        CommitStep("journaled");
        datEdited = true;
        bool ok = true;
        for (const auto& [offset, bytes] : edits->writes)
            ok = ok && dat.seek(offset) && dat.write(bytes) == bytes.size();
        if (edits->next) {
            qint64 written = 0;
            ok = ok && dat.seek(edits->streamAt);
            try {
                for (QByteArrayView chunk; ok && !(chunk = edits->next()).isEmpty(); written += chunk.size()) {
                    ok = dat.write(chunk.data(), chunk.size()) == chunk.size() && dat.flush();
                    // The disk starts on each chunk as it is written, so the sync below waits for
                    // the last few only.
                    if (ok)
                        ::sync_file_range(dat.handle(), edits->streamAt + written, chunk.size(), SYNC_FILE_RANGE_WRITE);
                }
            } catch (...) {
                dat.close();
                undoDat();
                throw;
            }
            ok = ok && written == edits->streamSize;
        }
        ok = ok && dat.flush() && SyncToDisk(dat);
        dat.close();
        if (!ok) {
            undoDat();
            CannotWrite(target);
        }
        CommitStep("edited");
    }
    if (settle) {
        bool go = false;
        try {
            go = settle();
        } catch (...) {
            undoDat();
            throw;
        }
        if (!go) {
            undoDat();
            return false;
        }
    }
    for (auto it = staged.cbegin(); it != staged.cend(); ++it) {
        QFile f(dir.absoluteFilePath(stem + QLatin1Char('.') + it.key()));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            f.write(it.value()) != it.value().size() || !f.flush() || !SyncToDisk(f)) {
            f.close();
            undoDat();
            CannotWrite(target);
        }
        CommitStep("staged");
    }

    const QString targetStem = dir.absoluteFilePath(targetInfo.completeBaseName());
    const QString marker = dir.absoluteFilePath(stem + QStringLiteral(".commit"));
    temps.paths << marker;
    QVector<std::pair<QString, QString>> asideMoves; // old path, aside path
    QStringList placed;
    const auto restore = [&] {
        for (const QString& p : placed)
            QFile::remove(p);
        for (const auto& [original, moved] : asideMoves)
            Replace(moved, original);
        undoDat();
    };
    for (const QString& o : aside) {
        // The aside keeps the whole old name, so that an undo knows where it goes back.
        const QString moved = dir.absoluteFilePath(stem + QStringLiteral(".old.") + QFileInfo(o).fileName());
        if (!Replace(o, moved)) {
            restore();
            CannotWrite(target);
        }
        asideMoves.push_back({o, moved});
        CommitStep("aside");
    }
    {
        QFile m(marker);
        const QByteArray name = targetInfo.fileName().toUtf8();
        if (!m.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) ||
            m.write(name) != name.size() || !SyncToDisk(m)) {
            m.close();
            QFile::remove(marker);
            restore();
            CannotWrite(target);
        }
    }
    CommitStep("marked");
    for (const char* ext : {"dat", "map", "id", "tab"}) {
        const QString from = dir.absoluteFilePath(stem + QLatin1Char('.') + QLatin1String(ext));
        if (!staged.contains(QLatin1String(ext)))
            continue;
        const QString to =
            qstrcmp(ext, "tab") == 0 ? target : targetStem + QLatin1Char('.') + QLatin1String(ext);
        if (!Replace(from, to)) {
            QFile::remove(marker);
            restore();
            CannotWrite(target);
        }
        placed << to;
        CommitStep("placed");
    }
    for (const auto& moved : asideMoves) {
        QFile::remove(moved.second);
        CommitStep("dropped");
    }
    QFile::remove(journal);
    QFile::remove(marker);
    return true;
}

void WriteTab(const GisTable& table, const QString& givenPath, const GisTabWriteOptions& options) {
    const QString target = WithSuffix(givenPath, "tab");
    const QFileInfo targetInfo(target);
    const QDir dir = targetInfo.absoluteDir();
    if (!dir.exists() || targetInfo.isDir())
        CannotWrite(target);
    const QVector<GisColumn> columns = table.Columns();
    if (columns.isEmpty())
        throw EGisRefused(QStringLiteral("В таблице %1 нет колонок.").arg(table.name));
    const QString charset = CanonicalCharset(options.charset.isEmpty() ? table.Base()->charset : options.charset);
    Recoder encode(GisCharsetEncoding(charset), false);

    TabImage image;
    DriverImage(table, target, options, GisCharsetEncoding(charset), true, image);
    if (!PatchDat(image.files[QStringLiteral("dat")], columns, encode))
        CannotWrite(target);
    PatchTab(image.files[QStringLiteral("tab")], columns, charset, encode, int(columns.size()));
    PutInPlace(target, image.files, TableFiles(target), nullptr);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Commits a table's edits to its own file. The .dat keeps its records: appended rows are added
// after them, changed and deleted rows rewritten in place (records are fixed-width), the record
// count updated; the other files are written anew only when they differ. When most records
// changed, the .dat is written anew from its own records and the changed ones. A table whose file is
// not the one its rows were read from or last written to (another structure, charset or system,
// records the table does not know) is written whole.
void CommitTab(const GisTable& table) {
    const GisTable::Edits edits = table.EditsSinceCommit();
    const QString target = WithSuffix(table.filePath, "tab");
    const QString datPath = Companion(target, QStringLiteral("dat"));
    const QVector<GisColumn> columns = table.Columns();
    if (table.IsView() || columns.isEmpty() || datPath.isEmpty() || ExistingFile(target).isEmpty())
        return WriteTab(table, table.filePath, {});
    const QString charset = CanonicalCharset(table.charset);
    Recoder encode(GisCharsetEncoding(charset), false);

    // The .dat on disk must be this table's as it was committed.
    QFile dat(datPath);
    if (!dat.open(QIODevice::ReadOnly))
        return WriteTab(table, table.filePath, {});
    const qint64 size = dat.size();
    const QByteArray head = dat.read(32 + 32 * qint64(columns.size()) + 1);
    dat.seek(std::max<qint64>(0, size - 1));
    const QByteArray last = dat.read(1);
    dat.close();
    int recordLen = 1;
    for (const GisColumn& c : columns)
        recordLen += DatFieldLength(c);
    const qint64 headerLen = 32 + 32 * qint64(columns.size()) + 1;
    // The records end with an end mark; a file without records has none.
    const qint64 end = headerLen + qint64(edits.committedRows) * recordLen;
    bool same = head.size() == headerLen && Le16(head.constData() + 8) == headerLen &&
                Le16(head.constData() + 10) == recordLen && int(Le32(head.constData() + 4)) == edits.committedRows &&
                ((size == end + 1 && last == QByteArray(1, kDatEnd)) || (edits.committedRows == 0 && size == end));
    for (int i = 0; same && i < columns.size(); ++i) {
        const char* d = head.constData() + 32 + 32 * i;
        QByteArray name = encode.Encode(columns.at(i).name).left(10);
        name.append(11 - name.size(), '\0');
        const GisColumnType t = columns.at(i).type;
        const char type = t == GisColumnType::Logical ? 'L' : t == GisColumnType::Decimal ? 'N' : 'C';
        same = std::memcmp(d, name.constData(), 11) == 0 && d[11] == type &&
               static_cast<unsigned char>(d[16]) == DatFieldLength(columns.at(i));
    }
    if (!same)
        return WriteTab(table, table.filePath, {});

    // The .tab (and the objects' files when an object changed) as a whole write would give them; the
    // driver's job says false when that .tab is not the one on disk (the table is then written
    // whole). With many records to write it runs on a thread of its own while they are written;
    // with few, first and here: a new thread sets up GDAL's and PROJ's state anew, which costs more
    // than a few records.
    const bool overlap = qint64(table.RowCount() - edits.committedRows + edits.changedRows.size()) * recordLen >=
                         GisTabCommitThreading.overlap;
    const QString encoding = GisCharsetEncoding(charset);
    TabImage image;
    QHash<QString, QByteArray> made; // views of image's buffers
    QStringList madeAside;
    std::future<bool> driver;
    if (edits.objectsChanged && table.IsMappable())
        driver = std::async(overlap ? std::launch::async : std::launch::deferred, [&] {
            DriverImage(table, target, {}, encoding, false, image);
            Recoder encode(encoding, false);
            PatchTab(image.files[QStringLiteral("tab")], columns, charset, encode, 1);
            if (image.files.value(QStringLiteral("tab")) != ReadFile(target))
                return false;
            for (const char* ext : {"map", "id"}) {
                const QString ours = QLatin1String(ext);
                const QString file = Companion(target, ours);
                const bool have = image.files.contains(ours);
                if (have && (file.isEmpty() || image.files.value(ours) != ReadFile(file)))
                    made.insert(ours, image.files.value(ours));
                if (!file.isEmpty() && (!have || made.contains(ours)))
                    madeAside << file;
            }
            return true;
        });
    if (!overlap && driver.valid() && !driver.get())
        return WriteTab(table, table.filePath, {});
    QHash<QString, QByteArray> staged;
    QStringList aside;
    // An index of the old rows must not survive beside the new ones.
    const QString ind = Companion(target, QStringLiteral("ind"));
    const auto settle = [&] {
        if (driver.valid() && !driver.get())
            return false;
        staged.insert(made);
        aside << madeAside;
        if (!ind.isEmpty())
            aside << ind;
        return true;
    };

    QByteArray count;
    PutLe(count, quint32(table.RowCount()), 4);
    const int firstAdded = edits.committedRows + 1;
    RecordStream added(table, columns, encoding, firstAdded, table.RowCount());

    // Most records changed: a journal of them would cost as much as the file, which is written
    // anew instead, from its own records and the changed ones.
    if (qint64(edits.changedRows.size()) * 2 > edits.committedRows) {
        QByteArray whole = ReadFile(datPath);
        if (whole.size() != size)
            return WriteTab(table, table.filePath, {});
        whole.truncate(end);
        FormatDatRecords(
            edits.changedRows, [&](int pos) { return whole.data() + headerLen + qint64(pos - 1) * recordLen; },
            table, columns, encoding);
        std::memcpy(whole.data() + 4, count.constData(), 4);
        whole.reserve(whole.size() + qsizetype(table.RowCount() - edits.committedRows) * recordLen + 1);
        for (QByteArrayView chunk; !(chunk = added.Next()).isEmpty();)
            whole.append(chunk);
        whole.append(kDatEnd);
        if (!settle())
            return WriteTab(table, table.filePath, {});
        staged.insert(QStringLiteral("dat"), whole);
        aside << datPath;
        PutInPlace(target, staged, aside, nullptr);
        return;
    }

    DatEdits datEdits;
    datEdits.path = datPath;
    datEdits.oldSize = size;
    datEdits.writes.push_back({4, count});
    // Neighbouring records go as one stretch.
    for (qsizetype k = 0; k < edits.changedRows.size();) {
        qsizetype next = k + 1;
        while (next < edits.changedRows.size() && edits.changedRows.at(next) == edits.changedRows.at(next - 1) + 1)
            ++next;
        const int first = edits.changedRows.at(k);
        QByteArray records(qsizetype(next - k) * recordLen, Qt::Uninitialized);
        FormatDatRecords(
            edits.changedRows.mid(k, next - k),
            [&](int pos) { return records.data() + qint64(pos - first) * recordLen; }, table, columns, encoding);
        datEdits.writes.push_back({headerLen + qint64(first - 1) * recordLen, records});
        k = next;
    }
    // The appended records, then the end mark.
    bool marked = false;
    if (table.RowCount() >= firstAdded) {
        datEdits.streamAt = end;
        datEdits.streamSize = qint64(table.RowCount() - edits.committedRows) * recordLen + 1;
        datEdits.next = [&]() -> QByteArrayView {
            if (const QByteArrayView chunk = added.Next(); !chunk.isEmpty())
                return chunk;
            if (marked)
                return {};
            marked = true;
            return QByteArrayView(&kDatEnd, 1);
        };
    }
    if (!PutInPlace(target, staged, aside, &datEdits, settle))
        WriteTab(table, table.filePath, {});
}

// ---------------------------------------------------------------------------------------------
// Writing MIF/MID

QByteArray Num(double v) {
    return GisNumberText(v).toLatin1();
}

QByteArray XY(GisXY p) {
    return Num(p.x) + ' ' + Num(p.y);
}

// MID values double their quotes.
QByteArray MidString(const QString& s, Recoder& encode) {
    QString t = s;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    t.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return '"' + encode.Encode(t) + '"';
}

// The string of a text object escapes with backslashes; "\n" is a line break.
QByteArray TextString(const QString& s, Recoder& encode) {
    QString t = s;
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('"'), QLatin1String("\\\""));
    t.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return '"' + encode.Encode(t) + '"';
}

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
        const QVector<GisXY> pts = o->parts.isEmpty() ? QVector<GisXY>() : o->parts.first();
        out += "Multipoint " + QByteArray::number(pts.size()) + '\n';
        for (const GisXY& p : pts)
            out += XY(p) + '\n';
        out += "    " + encode.Encode(SymbolClause(o->symbol.value_or(GisSymbol{}))) + '\n';
        return;
    }
    case GisObjectType::Line:
        if (o->parts.isEmpty() || o->parts.first().size() < 2) {
            out += "none\n";
            return;
        }
        out += "Line " + XY(o->parts.first().at(0)) + ' ' + XY(o->parts.first().at(1)) + '\n';
        pen();
        return;
    case GisObjectType::Polyline:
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
        return QByteArray::number(v.ToFloat(), 'f', c.decimals);
    case GisColumnType::Float:
        return Num(v.ToFloat());
    case GisColumnType::Integer:
    case GisColumnType::SmallInt:
        return QByteArray::number(v.kind == GisValueKind::Integer ? v.i : qint64(std::llround(v.ToFloat())));
    case GisColumnType::Date:
        return v.kind == GisValueKind::Date && v.d.isValid()
                   ? v.d.toString(QStringLiteral("yyyyMMdd")).toLatin1()
                   : QByteArray();
    case GisColumnType::Logical:
        return v.ToLogical() ? "T" : "F";
    }
    return QByteArray();
}

void WriteMif(const GisTable& table, const QString& givenPath, const QString& charsetGiven, QChar delimiter) {
    const QString mifPath = WithSuffix(givenPath, "mif");
    const QFileInfo fi(mifPath);
    const QString midPath = fi.absoluteDir().absoluteFilePath(
        fi.completeBaseName() +
        (fi.suffix() == QLatin1String("MIF") ? QStringLiteral(".MID") : QStringLiteral(".mid")));
    const GisTable& base = *table.Base();
    const QString charset = CanonicalCharset(charsetGiven.isEmpty() ? base.charset : charsetGiven);
    Recoder encode(GisCharsetEncoding(charset), false);
    const QVector<GisColumn> columns = table.Columns();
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
    const bool mappable = !base.coordSys.isEmpty();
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
    if (!mifFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || mifFile.write(mif) != mif.size())
        CannotWrite(mifPath);
    if (!midFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || midFile.write(mid) != mid.size())
        CannotWrite(midPath);
    if (!midFile.commit())
        CannotWrite(midPath);
    if (!mifFile.commit())
        CannotWrite(mifPath);
}

} // namespace

std::function<void(const char* step)> GisTabCommitStepHook;
GisTabCommitSizes GisTabCommitThreading;

// -------------------------------------------------------------------------------------------------
// Public API

QString GisCharsetEncoding(const QString& charset) {
    for (const auto& c : kCharsets)
        if (charset.compare(QLatin1String(c[0]), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(c[1]);
    throw EGisRefused(QStringLiteral("Неизвестная кодировка %1.").arg(charset));
}

bool GisIsValidName(const QString& name) {
    if (name.isEmpty() || name.size() > 31)
        return false;
    if (!(name.at(0).isLetter() || name.at(0) == QLatin1Char('_')))
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            return false;
    return true;
}

QString GisTableNameFromPath(const QString& path) {
    QString name = QFileInfo(path).completeBaseName();
    for (QChar& c : name)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')))
            c = QLatin1Char('_');
    if (name.isEmpty() || name.at(0).isDigit())
        name.prepend(QLatin1Char('_'));
    return name.left(31);
}

std::unique_ptr<GisTable> GisReadTableFile(const QString& path, const QString& name) {
    return ReadTable(path, name);
}

void GisWriteTabFile(const GisTable& table, const QString& path, const GisTabWriteOptions& options) {
    WriteTab(table, path, options);
}

void GisCommitTabFile(const GisTable& table) {
    CommitTab(table);
}

void GisWriteMifFile(const GisTable& table, const QString& path, const QString& charset, QChar delimiter) {
    WriteMif(table, path, charset, delimiter);
}

// -------------------------------------------------------------------------------------------------
// Statements

namespace {

QString TableName(GisTokenStream& t) {
    if (t.Peek().kind == GisTokenKind::String)
        return t.Next().text;
    return t.ExpectIdentifier(QStringLiteral("имя таблицы"));
}

// The CoordSys clause runs to the end of the statement.
QString RestOfStatement(GisTokenStream& t) {
    const QString text = t.Source().mid(t.Peek().pos);
    while (!t.AtEnd())
        t.Next();
    return text;
}

[[noreturn]] void AlreadyOpen(const QString& name) {
    throw EGisRefused(QStringLiteral("Таблица %1 уже открыта.").arg(name));
}

// A file may belong to one open table only.
void CheckFileFree(const GisSession& s, const QString& path) {
    for (const auto& t : s.Tables())
        if (!t->IsView() && !t->filePath.isEmpty() && SamePath(t->filePath, path))
            AlreadyOpen(t->name);
}

// A base table of the name stops a new one; a query of the name gives way to it.
void CheckNameFree(const GisSession& s, const QString& name) {
    if (GisTable* t = s.FindTable(name); t && t != s.Selection() && !t->IsView() && !t->isQuery)
        AlreadyOpen(t->name);
}

void CheckBaseTable(const GisTable* t, const QString& what) {
    if (t->IsView() || t->isQuery)
        throw EGisRefused(
            QStringLiteral("Операция %1 невозможна для таблицы запроса %2.").arg(what, t->name));
}

void CheckWritable(const GisTable* t) {
    if (t->readOnly)
        throw EGisRefused(QStringLiteral("Таблица %1 открыта только для чтения.").arg(t->name));
}

QString Charset(GisTokenStream& t) {
    return CanonicalCharset(t.ExpectString(QStringLiteral("кодировка")));
}

void TypeNative(GisTokenStream& t) {
    const QString type =
        t.Peek().kind == GisTokenKind::String ? t.Next().text : t.ExpectIdentifier(QStringLiteral("NATIVE"));
    if (type.compare(QLatin1String("NATIVE"), Qt::CaseInsensitive) != 0)
        throw EGisRefused(QStringLiteral("Тип таблицы %1 не поддерживается.").arg(type));
}

// Open Table "path" [As name] [ReadOnly] [Interactive]
void OpenTable(GisSession& s, GisTokenStream& t) {
    const QString path = WithSuffix(t.ExpectString(QStringLiteral("имя файла")), "tab");
    QString name;
    bool readOnly = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("As"))) {
            name = TableName(t);
            if (!GisIsValidName(name))
                throw EGisRefused(QStringLiteral("Неверное имя таблицы: %1.").arg(name));
        } else if (t.AcceptKeyword(QStringLiteral("ReadOnly"))) {
            readOnly = true;
        } else if (!t.AcceptKeyword(QStringLiteral("Interactive"))) {
            t.Fail(QStringLiteral("As"));
        }
    }
    if (QFileInfo(path).suffix().compare(QLatin1String("tab"), Qt::CaseInsensitive) != 0) {
        if (ExistingFile(path).isEmpty())
            NotFound(path);
        Damaged(path);
    }
    if (name.isEmpty())
        name = GisTableNameFromPath(path);
    const QString existing = ExistingFile(path);
    if (existing.isEmpty())
        NotFound(path);
    CheckFileFree(s, existing);
    CheckNameFree(s, name);
    auto table = GisReadTableFile(existing, name);
    if (readOnly)
        table->readOnly = true;
    s.AddTable(std::move(table));
}

// Create Table name (col type, …) [File "path"] [Type NATIVE] [Charset "…"]
void CreateTable(GisSession& s, GisTokenStream& t) {
    const QString name = TableName(t);
    if (!GisIsValidName(name))
        throw EGisRefused(QStringLiteral("Неверное имя таблицы: %1.").arg(name));
    t.ExpectPunct(QStringLiteral("("));
    QVector<GisColumn> columns;
    do {
        GisColumn c = GisParseColumnDefinition(t);
        for (const GisColumn& other : columns)
            if (other.name.compare(c.name, Qt::CaseInsensitive) == 0)
                throw EGisRefused(QStringLiteral("Колонка %1 уже есть в таблице %2.").arg(c.name, name));
        columns.push_back(c);
    } while (t.AcceptPunct(QStringLiteral(",")));
    t.ExpectPunct(QStringLiteral(")"));
    if (columns.size() > 250)
        throw EGisRefused(QStringLiteral("В таблице может быть не больше 250 колонок."));
    QString file;
    QString charset = QStringLiteral("WindowsCyrillic");
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("File")))
            file = t.ExpectString(QStringLiteral("имя файла"));
        else if (t.AcceptKeyword(QStringLiteral("Type")))
            TypeNative(t);
        else if (t.AcceptKeyword(QStringLiteral("Charset")))
            charset = Charset(t);
        else if (t.AcceptKeyword(QStringLiteral("Version")))
            t.ExpectNumber(QStringLiteral("версия"));
        else
            t.Fail(QStringLiteral("File"));
    }
    CheckNameFree(s, name);
    auto table = GisTable::MakeBase(name, columns);
    table->charset = charset;
    if (file.isEmpty()) {
        table->temporary = true;
    } else {
        const QString path = WithSuffix(file, "tab");
        CheckFileFree(s, path);
        // The GIS writes a new table's file at once.
        GisWriteTabFile(*table, path);
        table->filePath = path;
    }
    s.AddTable(std::move(table));
}

// Create Map For table [CoordSys …]
void CreateMap(GisSession& s, GisTokenStream& t) {
    t.ExpectKeyword(QStringLiteral("For"));
    GisTable* table = s.RequireTable(TableName(t));
    CheckBaseTable(table, QStringLiteral("Create Map"));
    CheckWritable(table);
    const QString clause =
        t.IsKeyword(QStringLiteral("CoordSys")) ? RestOfStatement(t) : GisDefaultMapCoordSys();
    const GisCoordSys cs = GisParseCoordSys(clause);
    if (cs.nonEarth && !cs.hasBounds)
        throw EGisRefused(QStringLiteral("Для системы координат NonEarth нужны границы (Bounds)."));
    if (!table->filePath.isEmpty()) {
        if (table->IsEdited())
            throw EGisRefused(
                QStringLiteral(
                    "Таблица %1 изменена. Сохраните или отмените изменения, прежде чем менять ее структуру.")
                    .arg(table->name));
        // The objects keep their coordinates: only the system of the file changes.
        const QString old = table->coordSys;
        table->coordSys = cs.clause;
        try {
            GisWriteTabFile(*table, table->filePath);
        } catch (...) {
            table->coordSys = old;
            throw;
        }
        return;
    }
    table->coordSys = cs.clause;
}

// Commit Table t [As "path" [Type NATIVE] [Charset "…"] [CoordSys …]]
void CommitTable(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    if (t.AcceptKeyword(QStringLiteral("As"))) {
        const QString path = WithSuffix(t.ExpectString(QStringLiteral("имя файла")), "tab");
        GisTabWriteOptions options;
        options.keepDeleted = false;
        while (!t.AtEnd()) {
            if (t.AcceptKeyword(QStringLiteral("Type")))
                TypeNative(t);
            else if (t.AcceptKeyword(QStringLiteral("Charset")))
                options.charset = Charset(t);
            else if (t.AcceptKeyword(QStringLiteral("Version")))
                t.ExpectNumber(QStringLiteral("версия"));
            else if (t.IsKeyword(QStringLiteral("CoordSys")))
                options.coordSys = GisParseCoordSys(RestOfStatement(t)).clause;
            else
                t.Fail(QStringLiteral("CoordSys"));
        }
        CheckFileFree(s, path);
        // A copy: the open table keeps its file and its edits.
        GisWriteTabFile(*table, path, options);
        return;
    }
    if (table->IsView())
        throw EGisRefused(
            QStringLiteral("Таблицу запроса %1 можно сохранить только в новый файл (Commit Table … As).")
                .arg(table->name));
    CheckWritable(table);
    if (!table->filePath.isEmpty() && table->IsEdited())
        GisCommitTabFile(*table);
    table->MarkCommitted();
}

void RollbackTable(GisSession& s, GisTokenStream& t) {
    s.RequireTable(TableName(t))->Base()->Rollback();
}

// Pack Table t [Graphic] [Data]
void PackTable(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    if (table->IsView())
        throw EGisRefused(QStringLiteral("Нельзя упаковать таблицу запроса %1.").arg(table->name));
    CheckWritable(table);
    bool graphic = false, data = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("Graphic")))
            graphic = true;
        else if (t.AcceptKeyword(QStringLiteral("Data")))
            data = true;
        else if (!t.AcceptKeyword(QStringLiteral("Interactive")))
            t.Fail(QStringLiteral("Data"));
    }
    if (!graphic && !data)
        data = true;
    // Packing the objects alone changes nothing the engine keeps.
    if (!data)
        return;
    if (!table->filePath.isEmpty()) {
        GisTabWriteOptions options;
        options.keepDeleted = false;
        GisWriteTabFile(*table, table->filePath, options);
    }
    // Queries hold RowIDs, which packing renumbers: they would show other rows afterwards.
    std::vector<GisTable*> views;
    for (const auto& other : s.Tables())
        if (other->IsView() && other->Base() == table)
            views.push_back(other.get());
    for (GisTable* v : views)
        s.CloseTable(v);
    if (s.Selection() && s.Selection()->Base() == table)
        s.ClearSelection();
    table->Pack();
}

bool MoveFile(const QString& from, const QString& to) {
    if (Replace(from, to))
        return true;
    // Another file system: copy, then remove.
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::remove(from);
}

// Rename Table t As "path" (or a new name in the same folder)
void RenameTable(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    CheckBaseTable(table, QStringLiteral("Rename Table"));
    t.ExpectKeyword(QStringLiteral("As"));
    const QString given =
        t.Peek().kind == GisTokenKind::String ? t.Next().text : t.ExpectIdentifier(QStringLiteral("имя"));
    QString path;
    if (given.contains(QLatin1Char('/')) || given.contains(QLatin1Char('\\')) ||
        !QFileInfo(given).suffix().isEmpty()) {
        path = WithSuffix(given, "tab");
    } else {
        const QDir dir =
            table->filePath.isEmpty() ? QDir::current() : QFileInfo(table->filePath).absoluteDir();
        path = dir.absoluteFilePath(given + QStringLiteral(".tab"));
    }
    const QString newName = GisTableNameFromPath(path);
    if (GisTable* other = s.FindTable(newName); other && other != table && other != s.Selection())
        AlreadyOpen(other->name);
    if (table->filePath.isEmpty()) {
        CheckFileFree(s, path);
        GisWriteTabFile(*table, path);
        table->MarkCommitted();
        table->filePath = path;
        table->temporary = false;
        table->name = newName;
        return;
    }
    if (!SamePath(path, table->filePath)) {
        if (!ExistingFile(path).isEmpty())
            throw EGisRefused(QStringLiteral("Файл %1 уже существует.").arg(QDir::toNativeSeparators(path)));
        const QFileInfo target(path);
        const QString stem = target.absoluteDir().absoluteFilePath(target.completeBaseName());
        QVector<std::pair<QString, QString>> moved;
        for (const QString& f : TableFiles(table->filePath)) {
            const QString suffix = QFileInfo(f).suffix().toLower();
            const QString to = suffix == QLatin1String("tab") ? path : stem + QLatin1Char('.') + suffix;
            if (!MoveFile(f, to)) {
                for (const auto& [a, b] : moved)
                    MoveFile(b, a);
                CannotWrite(path);
            }
            moved.push_back({f, to});
        }
        table->filePath = path;
    }
    table->name = newName;
}

bool IsMifType(const QString& type) {
    return type.compare(QLatin1String("MIF"), Qt::CaseInsensitive) == 0;
}

// Import "src.mif" [Type "MIF"] [Into "dest.tab"] [Overwrite]
void Import(GisSession& s, GisTokenStream& t) {
    const QString source = t.ExpectString(QStringLiteral("имя файла"));
    QString type, dest;
    bool overwrite = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("Type")))
            type = t.ExpectString(QStringLiteral("формат"));
        else if (t.AcceptKeyword(QStringLiteral("Into")))
            dest = t.ExpectString(QStringLiteral("имя файла"));
        else if (t.AcceptKeyword(QStringLiteral("Overwrite")))
            overwrite = true;
        else
            t.Fail(QStringLiteral("Into"));
    }
    if (type.isEmpty())
        type = QFileInfo(source).suffix();
    if (!IsMifType(type))
        throw EGisRefused(QStringLiteral("Формат %1 не поддерживается.").arg(type));
    if (dest.isEmpty()) {
        const QFileInfo fi(source);
        dest = fi.absoluteDir().absoluteFilePath(fi.completeBaseName());
    }
    // The table is a TAB file even when the destination is given under the MIF's own name: that
    // name stands for the table beside it, not for a file to write the table into.
    if (const QFileInfo fi(dest); fi.suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0 ||
                                  fi.suffix().compare(QLatin1String("mid"), Qt::CaseInsensitive) == 0)
        dest = fi.absoluteDir().absoluteFilePath(fi.completeBaseName());
    dest = WithSuffix(dest, "tab");
    if (!overwrite && !ExistingFile(dest).isEmpty())
        throw EGisRefused(QStringLiteral("Файл %1 уже существует.").arg(QDir::toNativeSeparators(dest)));
    const QString name = GisTableNameFromPath(dest);
    CheckNameFree(s, name);
    CheckFileFree(s, dest);
    const QString mif = WithSuffix(source, "mif");
    if (QFileInfo(mif).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) != 0) {
        if (ExistingFile(mif).isEmpty())
            NotFound(mif);
        Damaged(mif);
    }
    const auto imported = GisReadTableFile(mif, name);
    GisTabWriteOptions options;
    options.keepDeleted = false;
    GisWriteTabFile(*imported, dest, options);
    // The GIS opens what it imported.
    s.AddTable(GisReadTableFile(dest, name));
}

// Export t Into "dest.mif" [Type "MIF"] [Overwrite] [Charset "…"] [Delimiter ","]
void Export(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    t.ExpectKeyword(QStringLiteral("Into"));
    const QString dest = t.ExpectString(QStringLiteral("имя файла"));
    QString type, charset;
    QChar delimiter = QLatin1Char(',');
    bool overwrite = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("Type")))
            type = t.ExpectString(QStringLiteral("формат"));
        else if (t.AcceptKeyword(QStringLiteral("Overwrite")))
            overwrite = true;
        else if (t.AcceptKeyword(QStringLiteral("Charset")))
            charset = Charset(t);
        else if (t.AcceptKeyword(QStringLiteral("Delimiter"))) {
            const QString d = t.ExpectString(QStringLiteral("разделитель"));
            if (d.size() != 1 || d == QLatin1String("\"") || d == QLatin1String("\n"))
                throw EGisRefused(QStringLiteral("Неверный разделитель: %1.").arg(d));
            delimiter = d.at(0);
        } else
            t.Fail(QStringLiteral("Type"));
    }
    if (type.isEmpty())
        type = QFileInfo(dest).suffix().isEmpty() ? QStringLiteral("MIF") : QFileInfo(dest).suffix();
    if (!IsMifType(type))
        throw EGisRefused(QStringLiteral("Формат %1 не поддерживается.").arg(type));
    const QString path = WithSuffix(dest, "mif");
    if (!overwrite && !ExistingFile(path).isEmpty())
        throw EGisRefused(QStringLiteral("Файл %1 уже существует.").arg(QDir::toNativeSeparators(path)));
    GisWriteMifFile(*table, path, charset, delimiter);
}

} // namespace

void GisRegisterFileStatements(GisSession& session) {
    session.RegisterStatement(QStringLiteral("Open Table"), OpenTable);
    session.RegisterStatement(QStringLiteral("Create Table"), CreateTable);
    session.RegisterStatement(QStringLiteral("Create Map"), CreateMap);
    session.RegisterStatement(QStringLiteral("Commit Table"), CommitTable);
    session.RegisterStatement(QStringLiteral("Rollback Table"), RollbackTable);
    session.RegisterStatement(QStringLiteral("Pack Table"), PackTable);
    session.RegisterStatement(QStringLiteral("Rename Table"), RenameTable);
    session.RegisterStatement(QStringLiteral("Import"), Import);
    session.RegisterStatement(QStringLiteral("Export"), Export);
}
