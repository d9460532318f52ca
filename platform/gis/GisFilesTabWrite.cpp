// Writing a TAB table through GDAL's MapInfo driver, in memory, and patching what it wrote; the
// recovery of a commit cut short.

#include "GisFilesInternal.h"

#include "GisCoordSys.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <tuple>
#include <unistd.h>

namespace GisFilesInternal {

// ---------------------------------------------------------------------------------------------
// Writing TAB

namespace {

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
        // Given a Decimal one character wide, the driver writes the decimals -1 (the byte 255, which
        // no reader opens again) and no value: it is written two wide and narrowed afterwards
        // (PatchDat), as small integers are.
        d->SetWidth(std::max(c.width, 2));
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

} // namespace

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
        if (columns.at(i).type == GisColumnType::Decimal && columns.at(i).width == 1 && oldLen[i] == 2) {
            newLen[i] = 1;
            d[16] = 1;
            convert = true;
        }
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
                if (newLen[i] != oldLen[i] && columns.at(i).type == GisColumnType::Decimal) {
                    // A value that fits the column takes its last character: " 7" is "7".
                    out.append(rec[at + 1]);
                } else if (newLen[i] != oldLen[i]) {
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

namespace {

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

// A large geometry stands in the scratch tables of the probes below by a few nodes of each of its
// lines and rings: what the driver makes of a style depends on the geometry's type and parts, and
// a copy of a parcel of many thousand nodes would be written and read back several times over.
constexpr int kProbeNodes = 64;

int NodeCount(const OGRGeometry& g) {
    switch (wkbFlatten(g.getGeometryType())) {
    case wkbLineString:
        return g.toLineString()->getNumPoints();
    case wkbPolygon: {
        int n = 0;
        for (const OGRLinearRing* r : *g.toPolygon())
            n += r->getNumPoints();
        return n;
    }
    case wkbMultiPolygon:
    case wkbMultiLineString: {
        int n = 0;
        for (const OGRGeometry* part : *g.toGeometryCollection())
            n += NodeCount(*part);
        return n;
    }
    default:
        return 0;
    }
}

// The first nodes of a line (three: still more than the two the driver writes as a line), or of
// a ring (three and the first again).
template <class Curve>
Curve* Shortened(const OGRSimpleCurve& c, bool ring) {
    auto* cut = new Curve();
    const int n = std::min(c.getNumPoints(), ring ? 4 : 3);
    cut->setNumPoints(n, FALSE);
    for (int k = 0; k < n; ++k)
        cut->setPoint(k, c.getX(k), c.getY(k));
    if (ring && n == 4 && c.getNumPoints() > 4)
        cut->setPoint(3, c.getX(0), c.getY(0));
    return cut;
}

OGRGeometry* ShortenedCopy(const OGRGeometry& g) {
    switch (wkbFlatten(g.getGeometryType())) {
    case wkbLineString:
        return Shortened<OGRLineString>(*g.toLineString(), false);
    case wkbPolygon: {
        auto* poly = new OGRPolygon();
        for (const OGRLinearRing* r : *g.toPolygon())
            poly->addRingDirectly(Shortened<OGRLinearRing>(*r, true));
        return poly;
    }
    case wkbMultiPolygon:
    case wkbMultiLineString: {
        auto* multi = static_cast<OGRGeometryCollection*>(OGRGeometryFactory::createGeometry(wkbFlatten(g.getGeometryType())));
        for (const OGRGeometry* part : *g.toGeometryCollection())
            multi->addGeometryDirectly(ShortenedCopy(*part));
        return multi;
    }
    default:
        return g.clone();
    }
}

// The geometry the probes write for g: null for g itself.
std::unique_ptr<OGRGeometry> ProbeGeometry(const OGRGeometry& g) {
    if (NodeCount(g) <= kProbeNodes)
        return nullptr;
    return std::unique_ptr<OGRGeometry>(ShortenedCopy(g));
}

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

// The bytes of a scratch table of one object of geometry g in this style: every file of it.
QByteArray ProbeBytes(const QByteArray& style, const OGRGeometry& g) {
    ProbeTable probe("gis_style_lean_");
    if (!probe.layer || !probe.Write(0, g, style.constData()))
        return {};
    probe.ds.reset();
    QByteArray bytes;
    for (const char* name : {"p.tab", "p.dat", "p.map", "p.id"}) {
        vsi_l_offset size = 0;
        const GByte* data = VSIGetMemFileBuffer((probe.dir + '/' + name).constData(), &size, FALSE);
        bytes += QByteArray(name) + (data ? '\1' : '\0') + QByteArray::number(qulonglong(size)) + '\0';
        if (data)
            bytes += QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    return bytes;
}

} // namespace

QByteArray LeanStyle(const QByteArray& style, const OGRGeometry& g) {
    if (!style.startsWith("PEN(") && !style.startsWith("BRUSH("))
        return style; // symbols and labels carry names and texts of their own
    QByteArray lean = style;
    lean.replace("id:\"mapinfo-pen-", "id:mapinfo-pen-").replace(",ogr-pen-0\"", "");
    lean.replace("id:\"mapinfo-brush-", "id:mapinfo-brush-").replace(",ogr-brush-0\"", "");
    if (lean == style)
        return style;
    static std::mutex mutex;
    static std::map<std::pair<int, QByteArray>, QByteArray> known;
    const std::pair<int, QByteArray> key{int(wkbFlatten(g.getGeometryType())), style};
    {
        const std::lock_guard lock(mutex);
        if (auto it = known.find(key); it != known.end())
            return it->second;
    }
    const SavedGdalError saved;
    const QByteArray full = ProbeBytes(style, g);
    QByteArray answer = style;
    if (!full.isEmpty() && ProbeBytes(lean, g) == full) {
        answer = lean;
        // Then each parameter the driver takes as its default anyway is left out, one by one,
        // each only where the table stays the same; a tool left without any goes altogether.
        std::vector<std::pair<QByteArray, QList<QByteArray>>> tools;
        for (const QByteArray& part : lean.split(';')) {
            const qsizetype open = part.indexOf('(');
            if (open <= 0 || !part.endsWith(')') || part.contains('"')) {
                tools.clear();
                break;
            }
            tools.emplace_back(part.left(open), part.mid(open + 1, part.size() - open - 2).split(','));
        }
        const auto compose = [&tools] {
            QByteArray s;
            for (const auto& [name, params] : tools)
                if (!params.isEmpty())
                    s += (s.isEmpty() ? "" : ";") + name + '(' + params.join(',') + ')';
            return s;
        };
        for (auto& tool : tools)
            for (qsizetype j = tool.second.size() - 1; j >= 0; --j) {
                const QByteArray param = tool.second.takeAt(j);
                const QByteArray candidate = compose();
                if (!candidate.isEmpty() && ProbeBytes(candidate, g) == full)
                    answer = candidate;
                else
                    tool.second.insert(j, param);
            }
    }
    const std::lock_guard lock(mutex);
    return known.emplace(key, answer).first->second;
}

namespace {

// The stand-ins of a table's pens that the driver does not keep (see kPenStandIn), shared by the
// threads that make the features: the stand-in's colour numbers the pen, in the order first met.
class PenStandIns {
public:
    GisPen For(const GisPen& pen) {
        if (DriverKeepsPen(pen))
            return pen;
        const std::lock_guard lock(FMutex);
        auto it = FNumbers.find(pen);
        if (it == FNumbers.end()) {
            if (FPens.size() > 0xFFFFFF)
                throw EGisRefused(QStringLiteral("Слишком много разных стилей линий в таблице."));
            it = FNumbers.emplace(pen, int(FPens.size())).first;
            FPens.push_back(pen);
        }
        return GisPen{1, kPenStandIn, it->second};
    }

    // The pens written over their stand-ins' definitions in the .map the driver wrote (viewed:
    // patched in place); false when its tool blocks are not as expected.
    bool Patch(QByteArray& map) const {
        if (FPens.empty())
            return true;
        bool known = true;
        const bool laidOut =
            ForEachPenDefinition(const_cast<char*>(map.constData()), map.size(), [&](char* d) {
                const GisPen stored = PenOfDefinition(d);
                if (stored.pattern != kPenStandIn)
                    return;
                if (size_t(stored.color) < FPens.size())
                    PutPenDefinition(d, FPens[size_t(stored.color)]);
                else
                    known = false;
            });
        return laidOut && known;
    }

    // Whether a pen in points stands behind a stand-in: the driver writes such a table as a table
    // of version 450 at least, and the table its stand-ins make would have a lower one.
    bool HasPoints() const {
        return std::any_of(FPens.begin(), FPens.end(), [](const GisPen& p) { return p.width > 10; });
    }

private:
    struct Less {
        bool operator()(const GisPen& a, const GisPen& b) const {
            return std::tie(a.width, a.pattern, a.color) < std::tie(b.width, b.pattern, b.color);
        }
    };
    std::mutex FMutex;
    std::map<GisPen, int, Less> FNumbers;
    std::vector<GisPen> FPens;
};

// The style strings the driver gets for a table's objects. A style the driver stores as its
// defaults goes as none; the answer is kept per style and geometry type, and the string of the
// last pen, brush and symbol is kept, so a table of one style does not make a string per row.
class DriverStyles {
public:
    explicit DriverStyles(PenStandIns& standIns) : FStandIns(standIns) {}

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
                FLookStyle = encode.Encode(DrawStyle(o, FStandIns.For(look.pen)));
            }
            style = FLookStyle;
        }
        const OGRwkbGeometryType type = wkbFlatten(g.getGeometryType());
        if (!FLast || FLastType != type || FLastStyle != style) {
            auto it = FKnown.find({int(type), style});
            if (it == FKnown.end()) {
                const std::unique_ptr<OGRGeometry> cut = ProbeGeometry(g);
                const OGRGeometry& probe = cut ? *cut : g;
                const bool asNone = StoredAsNoStyle(style, probe);
                it = FKnown.emplace(std::pair{int(type), style}, Known{asNone, asNone ? QByteArray() : LeanStyle(style, probe)})
                         .first;
            }
            FLast = &it->second;
            FLastType = type;
            FLastStyle = style;
        }
        Known& k = *FLast;
        return k.asNone ? nullptr : k.text.constData();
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
        QByteArray text; // what the driver gets
    };
    PenStandIns& FStandIns;
    std::optional<Look> FLook;
    QByteArray FLookStyle;
    std::map<std::pair<int, QByteArray>, Known> FKnown;
    Known* FLast = nullptr;
    OGRwkbGeometryType FLastType = wkbUnknown;
    QByteArray FLastStyle;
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
                 const OGRCoordinateTransformation* transform, const QString& fileClause,
                 const QString& encoding, bool ownThread, PenStandIns& standIns)
        : FTable(table), FColumns(table.Columns()), FDefn(defn), FValues(values), FHoles(holes),
          FMappable(mappable), FFileClause(fileClause), FEncode(encoding, false),
          FProject([this](GisXY p) { return Projected(p); }), FStyles(standIns) {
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
        if (g && FBounds) {
            // The file holds whole numbers within its bounds: an object beyond them would be moved
            // onto them without a word.
            std::unique_ptr<OGRGeometry> held(g);
            OGREnvelope e;
            g->getEnvelope(&e);
            GisObject box;
            box.type = GisObjectType::Rect;
            box.boxMin = {e.MinX, e.MinY};
            box.boxMax = {e.MaxX, e.MaxY};
            GisCheckObjectInBounds(box, FBounds->first, FBounds->second, FTable.name, pos);
            held.release();
        }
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

public:
    // The file's bounds, when it has any.
    std::optional<std::pair<GisXY, GisXY>> FBounds;

private:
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

} // namespace

// A chunk is made whole before the driver takes it: never larger than the threads' chunks, or with
// the threads off (no row count starts them) a table's features would all be made at once, some
// 200 bytes a row beside the table.
int FeaturesPerChunk(const GisTabCommitSizes& sizes) {
    return std::clamp(sizes.features / 16, 1, GisTabCommitSizes{}.features / 16);
}

namespace {

// A .map the driver wrote without a spatial reference (a NonEarth system in metres, as it writes
// one: all but the units 0 in the system's part of the header) given the datum and ellipsoid it
// writes for a NonEarth spatial reference, kMapNonEarthMetres. The spatial reference would cost a
// small table's write more than the rest of it: PROJ opens its database to describe it, although
// nothing is transformed. False when the header is not the one expected (nothing changed then).
// The image views the driver's buffer, which is patched in place: a copy would hold a large
// table's .map twice at the commit's peak.
bool NonEarthMetres(QByteArray& map) {
    constexpr qsizetype units = kMapSystemAt + kMapSystemSize - 1;
    if (map.size() <= units || map.at(units) != kMapNonEarthMetres[kMapSystemSize - 1])
        return false;
    for (qsizetype k = kMapSystemAt; k < units; ++k)
        if (map.at(k) != 0)
            return false;
    std::memcpy(const_cast<char*>(map.constData()) + kMapSystemAt, kMapNonEarthMetres, kMapSystemSize);
    return true;
}

// The .tab's "!version" raised to 450 where it is lower.
void AtLeastVersion450(QByteArray& tab) {
    static const QRegularExpression version(QStringLiteral(R"re((?:^|\n)!version (\d+))re"));
    const auto m = version.match(QString::fromLatin1(tab.left(256)));
    if (m.hasMatch() && m.captured(1).toInt() < 450)
        tab = tab.left(m.capturedStart(1)) + "450" + tab.mid(m.capturedEnd(1));
}

// The driver numbers a table's pens, brushes, symbols and fonts on and on, but an object keeps the
// number in one byte: from the 256th of a kind on, rows would read another row's style. Such a
// table is refused before anything of it reaches the disk.
void RefuseToolsBeyondTheFile(const QByteArray& map, const QString& table, const QString& target) {
    int count[5] = {};
    const bool laidOut = ForEachToolDefinition(const_cast<char*>(map.constData()), map.size(), [&](char* d) {
        ++count[static_cast<unsigned char>(d[0]) % 5];
    });
    if (!laidOut)
        CannotWrite(target);
    const struct {
        ToolKind kind;
        const char* what;
    } kinds[] = {{kPenTool, "стилей линий"}, {kBrushTool, "стилей заливки"}, {kSymbolTool, "стилей символов"},
                 {kFontTool, "шрифтов"}};
    for (const auto& k : kinds)
        if (count[k.kind] > kMaxToolsOfAKind)
            throw EGisRefused(QStringLiteral("В таблице %1 %2 разных %3, а файл таблицы вмещает не более %4.")
                                  .arg(table)
                                  .arg(count[k.kind])
                                  .arg(QString::fromUtf8(k.what))
                                  .arg(kMaxToolsOfAKind));
}

// Set when a driver wrote another header than NonEarthMetres expects: spatial references then.
std::atomic<bool> NonEarthNeedsSrs{false};

} // namespace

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
    // A file of the cadastral layers' system needs no spatial reference (see NonEarthMetres).
    bool nonEarthMetres = false;
    if (mappable) {
        fileCs = GisParseCoordSys(fileClause);
        nonEarthMetres = fileCs.nonEarth && fileCs.unit == QLatin1String("m") && fileCs.hasBounds &&
                         !NonEarthNeedsSrs.load(std::memory_order_relaxed);
        if (!nonEarthMetres)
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
    PenStandIns standIns;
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
        OGRLayer* layer = ds->CreateLayer("table", mappable && !nonEarthMetres ? &fileSrs : nullptr,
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
        std::optional<std::pair<GisXY, GisXY>> fileBounds;
        if (mappable) {
            GisXY lo, hi;
            if (fileCs.hasBounds)
                fileBounds.emplace(fileCs.boundsMin, fileCs.boundsMax);
            else if (GisDefaultBounds(fileCs, lo, hi))
                fileBounds.emplace(lo, hi);
        }
        std::vector<GIntBig> deleted;
        GIntBig fid = 0;
        bool makersFailed = false;
        {
            // The driver only writes: many rows' features are made by threads of their own.
            const int rows = table.RowCount();
            const int threads = rows >= GisTabCommit.threading.features ? kFeatureThreads : 0;
            const int perChunk = FeaturesPerChunk(GisTabCommit.threading);
            AheadChunks<FeatureChunk, FeatureMaker> made(
                (rows + perChunk - 1) / perChunk, threads,
                [&, caller = std::this_thread::get_id()] {
                    auto maker = std::make_unique<FeatureMaker>(
                        table, defn, values, holes, mappable, transform.get(), fileCs.clause, encoding,
                        std::this_thread::get_id() != caller, standIns);
                    maker->FBounds = fileBounds;
                    return maker;
                },
                [&](int chunk, FeatureChunk& features, FeatureMaker& maker) {
                    maker.Make(chunk * perChunk + 1, std::min(rows, (chunk + 1) * perChunk), features);
                });
            while (FeatureChunk* chunk = made.Next()) {
                for (int k = 0; k < chunk->count; ++k) {
                    OGRFeature& feature = *chunk->features[size_t(k)];
                    {
                        const RingHandOver handOver;
                        if (layer->CreateFeature(&feature) != OGRERR_NONE)
                            CannotWrite(target);
                    }
                    // Written (its rings handed to the driver): the geometry is not held until the
                    // chunk is made again.
                    feature.SetGeometryDirectly(nullptr);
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
    // A stand-in left in the file would be a pen the table has not.
    if (image.files.contains(QStringLiteral("map")) && !standIns.Patch(image.files[QStringLiteral("map")]))
        CannotWrite(target);
    if (image.files.contains(QStringLiteral("map")))
        RefuseToolsBeyondTheFile(image.files.value(QStringLiteral("map")), table.name, target);
    if (standIns.HasPoints())
        AtLeastVersion450(image.files[QStringLiteral("tab")]);
    if (nonEarthMetres && !NonEarthMetres(image.files[QStringLiteral("map")])) {
        // Another driver than the one known: written again through a spatial reference.
        NonEarthNeedsSrs.store(true, std::memory_order_relaxed);
        for (GByte* b : image.buffers)
            VSIFree(b);
        image.buffers.clear();
        image.files.clear();
        DriverImage(table, target, options, encoding, values, image);
    }
}

} // namespace GisFilesInternal

void GisCheckColumnNamesFor(const QVector<GisColumn>& columns, const QString& charset, const QString& table) {
    for (const GisColumn& c : columns)
        if (const QString fault = GisTextFault(c.name, 0, charset); !fault.isEmpty())
            throw EGisRefused(QStringLiteral("Колонку %1 таблицы %2 нельзя записать: %3.").arg(c.name, table, fault));
}
