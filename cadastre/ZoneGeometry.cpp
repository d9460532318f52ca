/*
 * Keeps one zone's outline either as flat arrays of points or as a full geodata model. LoadFromXml
 * picks the form: a plain Entity_Spatial goes into the arrays, while Contours or an unusual part
 * goes to the model. After that FModel decides: the methods forward to it when it is set and work
 * from the arrays when it is null. Model() calls BuildModel, which writes the arrays out as XML,
 * lets the model read that, and empties them. Points are held in map order, so X and Y may change
 * places on the way in and out, by the axis option of that moment.
 */
#include "ZoneGeometry.h"

#include "core/GlobalsFormat.h"
#include "core/NumberFormat.h"
#include "core/OptionsSettings.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <limits>

namespace {

// The shortest text the model reads back as V.
QString ExactText(double V) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, V);
    // to_chars writes no terminating null, hence the explicit length, and it puts a dot whatever
    // the locale, hence the replacement: 1234.5 becomes "1234,5" where the separator is a comma.
    QString text = QString::fromLatin1(buffer, int(r.ptr - buffer));
    text.replace(QLatin1Char('.'), LocaleDecimalSeparator());
    return text;
}

// The number a name is the decimal text of (no sign, no leading zero), else -1.
int32_t NumberOfName(const QString& Name) {
    // Nine digits at most keep n within int32_t. "0" passes, but "07" does not, because NameOf
    // would give it back as "7".
    if (Name.isEmpty() || Name.size() > 9 || (Name.size() > 1 && Name.front() == QLatin1Char('0')))
        return -1;
    int32_t n = 0;
    for (const QChar c : Name) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

} // namespace

TZoneGeometry::TZoneGeometry(const TZoneGeometry& Other)
    : FModel(Other.FModel ? std::make_unique<Geo03::TGeodataModel>(*Other.FModel) : nullptr),
      FHasContour(Other.FHasContour), FEntSys(Other.FEntSys), FCsId(Other.FCsId), FRingEnds(Other.FRingEnds),
      FPoints(Other.FPoints), FTexts(Other.FTexts), FPrefixes(Other.FPrefixes) {}

TZoneGeometry& TZoneGeometry::operator=(const TZoneGeometry& Other) {
    if (this != &Other) {
        // Copied first and then moved in: if the copy throws, this object still holds what it had.
        TZoneGeometry copy(Other);
        *this = std::move(copy);
    }
    return *this;
}

TZoneGeometry& TZoneGeometry::operator=(const Geo03::TGeodataModel& Model) {
    // Model may be the very one FModel owns, so it has to be copied before the reset below
    // destroys it.
    auto model = std::make_unique<Geo03::TGeodataModel>(Model);
    *this = TZoneGeometry();
    FModel = std::move(model);
    return *this;
}

Geo03::TGeodataModel& TZoneGeometry::Model() {
    if (!FModel)
        BuildModel();
    return *FModel;
}

// A const call can still build the model and empty the arrays, so two threads may not read one
// zone at the same time without a lock.
const Geo03::TGeodataModel& TZoneGeometry::Model() const {
    if (!FModel)
        BuildModel();
    return *FModel;
}

QString TZoneGeometry::NameOf(const TPointRecord& P) const {
    // Text names count down from -1: -1 stands for FTexts[0] and -4 for FTexts[3].
    return P.Name >= 0 ? QString::number(P.Name) : FTexts[size_t(-1 - P.Name)];
}

int TZoneGeometry::PrefixLengthAt(size_t I, const QString& Name) const {
    // The search needs FPrefixes sorted by point index; LoadFromXml gets that by appending as the
    // points go up. A point not listed takes the length derived from its name alone.
    const auto found = std::lower_bound(FPrefixes.begin(), FPrefixes.end(), std::pair<uint32_t, int>(uint32_t(I), 0),
                                        [](const auto& A, const auto& B) { return A.first < B.first; });
    return found != FPrefixes.end() && found->first == I ? found->second : GeoCommon::PrefixLengthOf(Name, -1);
}

void TZoneGeometry::BuildModel() const {
    // Built in a local and put into FModel last: if the model refuses the XML, the arrays are
    // still whole and the zone stays compact.
    auto model = std::make_unique<Geo03::TGeodataModel>();
    if (FHasContour) {
        // The points in the file's axis order of now: the model puts them back in map order.
        const bool geodetic = Options().FCoordSystem == 1;
        TXmlDocument doc(QStringLiteral("Host"));
        const TXmlNode es = Xml::AddChild(doc.Root(), QStringLiteral("Entity_Spatial"));
        Xml::SetOptionalAttr(es, QStringLiteral("Ent_Sys"), FEntSys);
        // Not reset between rings, since FRingEnds holds running totals: rings of 4 and 3 points
        // give 4 and 7, and the second ring takes points 4 to 6.
        size_t i = 0;
        for (const uint32_t end : FRingEnds) {
            const TXmlNode se = Xml::AddChild(es, QStringLiteral("Spatial_Element"));
            for (; i < end; ++i) {
                const TPointRecord& p = FPoints[i];
                const TXmlNode o = Xml::AddChild(Xml::AddChild(se, QStringLiteral("Spelement_Unit")),
                                                 QStringLiteral("Ordinate"));
                // Exact digits and not the two decimals of SaveToXml, so that showing a zone does
                // not round its points.
                Xml::SetAttr(o, QStringLiteral("X"), ExactText(geodetic ? p.Y : p.X));
                Xml::SetAttr(o, QStringLiteral("Y"), ExactText(geodetic ? p.X : p.Y));
                const QString name = NameOf(p);
                const int prefix = PrefixLengthAt(i, name);
                Xml::SetAttr(o, QStringLiteral("Num_Geopoint"), name.mid(prefix));
                Xml::SetOptionalAttr(o, QStringLiteral("Point_Pref"), name.left(prefix));
                Xml::SetOptionalAttr(o, QStringLiteral("Geopoint_Zacrep"), FTexts[p.Fixing]);
                Xml::SetOptionalAttr(o, QStringLiteral("Delta_Geopoint"), FTexts[p.Accuracy]);
            }
        }
        model->LoadFromXml(doc.Root());
    }
    // A system the user chose replaced the one the contour named.
    if (FEntSys.isEmpty())
        model->SelectCoordSystem(FCsId);
    // Nothing of the zone held twice.
    FHasContour = false;
    FEntSys.clear();
    // Swapping with an empty vector gives the memory back, while clear() would keep the capacity.
    std::vector<uint32_t>().swap(FRingEnds);
    std::vector<TPointRecord>().swap(FPoints);
    std::vector<QString>().swap(FTexts);
    std::vector<std::pair<uint32_t, int>>().swap(FPrefixes);
    FModel = std::move(model);
}

// Values are gathered in locals and moved into the fields at the end. A return through full()
// drops those locals and has a model read the element from the start.
void TZoneGeometry::LoadFromXml(TXmlNode Element) {
    if (FModel) {
        FModel->LoadFromXml(Element);
        return;
    }
    const TXmlNode es = Element && !Xml::Child(Element, QStringLiteral("Contours"))
                            ? Xml::Child(Element, QStringLiteral("Entity_Spatial"))
                            : nullptr;
    const auto full = [&] {
        auto model = std::make_unique<Geo03::TGeodataModel>();
        // The chosen system is given to the new model before it reads. The zone is replaced after
        // the reading, so a refusal there changes nothing here.
        model->SelectCoordSystem(FCsId);
        model->LoadFromXml(Element);
        *this = TZoneGeometry();
        FModel = std::move(model);
    };
    if (Element && !es && Xml::Child(Element, QStringLiteral("Contours")))
        return full();
    if (!es) {
        // No geometry: the chosen system stays, as in the model.
        const QString csId = FCsId;
        *this = TZoneGeometry();
        // The reset cleared FCsId, hence the copy taken before it.
        FCsId = csId;
        return;
    }
    const bool geodetic = Options().FCoordSystem == 1;
    std::vector<uint32_t> ringEnds;
    std::vector<TPointRecord> points;
    std::vector<QString> texts{QString()};
    std::vector<std::pair<uint32_t, int>> prefixes;
    QHash<QString, uint16_t> indexes;
    const auto indexOf = [&](const QString& Text) -> std::optional<uint16_t> {
        if (Text.isEmpty())
            return uint16_t(0);
        if (const auto found = indexes.constFind(Text); found != indexes.constEnd())
            return *found;
        // With 65536 texts the last index is 65535, the largest uint16_t. One more cannot be
        // numbered, and the caller goes over to the full model. Point names sit in the same vector
        // and use up indexes too.
        if (texts.size() > std::numeric_limits<uint16_t>::max())
            return std::nullopt;
        texts.push_back(SharedText(Text));
        return indexes[Text] = uint16_t(texts.size() - 1);
    };
    const QList<TXmlNode> elements = Xml::Children(es);
    QString lastAccuracy, shownAccuracy;
    int position = 0;
    for (TXmlNode element : elements) {
        ++position;
        // Borders, or a part the model reads otherwise.
        if (Xml::Name(element) != QLatin1String("Spatial_Element"))
            return full();
        int m = 0;
        for (TXmlNode unit : Xml::Children(element)) {
            ++m;
            const TXmlNode o = Xml::Child(unit, QStringLiteral("Ordinate"));
            if (!o)
                return full(); // the model names what it skips
            TPointRecord p;
            // As the model reads them: an absent or empty coordinate is refused, never 0.
            const auto coordinate = [&](const QString& Field) {
                const bool given = Xml::HasAttr(o, Field);
                const QString text = given ? Xml::Attr(o, Field) : QString();
                return GeoCommon::RequiredCoordinate(given ? &text : nullptr, Field, [&] {
                    return QStringLiteral("контур №1, полигон №%1, точка %2 по порядку").arg(position).arg(m);
                });
            };
            const double x = coordinate(QStringLiteral("X"));
            const double y = coordinate(QStringLiteral("Y"));
            // SaveToXml and BuildModel swap back by the option as it is then, so a change of the
            // option after loading changes the axis order of what they write.
            p.X = geodetic ? y : x;
            p.Y = geodetic ? x : y;
            const QString prefix = Xml::Attr(o, QStringLiteral("Point_Pref"));
            QString name = prefix + Xml::Attr(o, QStringLiteral("Num_Geopoint"));
            // The point is not in the vector yet, so points.size() is the index it is about to
            // get.
            if (const int length = GeoCommon::ReadPrefixLength(prefix);
                length != GeoCommon::PrefixLengthOf(name, -1) && !name.isEmpty())
                prefixes.emplace_back(uint32_t(points.size()), length);
            // An unnamed point takes Ord_Nmb, or else its place in the ring: the third unit with
            // neither becomes "3".
            if (name.isEmpty()) {
                bool ok = false;
                const int number = Xml::Attr(o, QStringLiteral("Ord_Nmb")).trimmed().toInt(&ok);
                name = QString::number(ok ? number : m);
            }
            p.Name = NumberOfName(name);
            if (p.Name < 0) {
                name.squeeze();
                texts.push_back(std::move(name));
                if (texts.size() > size_t(std::numeric_limits<int32_t>::max()))
                    return full();
                // Index 0 is the empty text, so the first name kept as text has index 1 or more
                // and is stored as -2 or lower, apart from the real numbers.
                p.Name = int32_t(-1 - int32_t(texts.size() - 1));
            }
            const std::optional<uint16_t> fixing = indexOf(Xml::Attr(o, QStringLiteral("Geopoint_Zacrep")));
            // As the model reads it: a run of points of one accuracy is read once.
            if (const QString given = Xml::Attr(o, QStringLiteral("Delta_Geopoint")); given != lastAccuracy) {
                shownAccuracy = GeoCommon::DocumentAccuracy(given, QStringLiteral("Delta_Geopoint"), [&] {
                    return QStringLiteral("контур №1, полигон №%1, точка %2 по порядку").arg(position).arg(m);
                });
                lastAccuracy = given;
            }
            const std::optional<uint16_t> accuracy = indexOf(shownAccuracy);
            if (!fixing || !accuracy)
                return full();
            p.Fixing = *fixing;
            p.Accuracy = *accuracy;
            points.push_back(p);
        }
        ringEnds.push_back(uint32_t(points.size()));
    }
    *this = TZoneGeometry();
    FHasContour = true;
    FEntSys = Xml::Attr(es, QStringLiteral("Ent_Sys"));
    // The contour's system replaces one chosen earlier, also when Ent_Sys is empty.
    FCsId = FEntSys;
    points.shrink_to_fit();
    texts.shrink_to_fit();
    FRingEnds = std::move(ringEnds);
    FPoints = std::move(points);
    FTexts = std::move(texts);
    FPrefixes = std::move(prefixes);
}

const QString& TZoneGeometry::CsId() const {
    return FModel ? FModel->CsId() : FCsId;
}

void TZoneGeometry::SelectCoordSystem(const QString& CsId) {
    if (FModel) {
        FModel->SelectCoordSystem(CsId);
        return;
    }
    FCsId = CsId;
    // With FEntSys empty, SaveToXml and BuildModel use FCsId, so the user's choice wins over the
    // system the contour named.
    FEntSys.clear();
}

bool TZoneGeometry::IsMultiContour() const {
    // The compact form holds one contour, as LoadFromXml sends an element with Contours to the
    // model.
    return FModel && FModel->IsMultiContour();
}

bool TZoneGeometry::HasGeometry() const {
    return FModel ? FModel->HasGeometry() : FHasContour;
}

const QStringList& TZoneGeometry::LoadProblems() const {
    // The result is a reference, so the empty list has to outlive the call.
    static const QStringList none;
    return FModel ? FModel->LoadProblems() : none;
}

void TZoneGeometry::SaveToXml(TXmlNode Element, const TSaveContext& Context) const {
    if (FModel) {
        FModel->SaveToXml(Element, Context);
        return;
    }
    if (!FHasContour)
        return;
    // Checked before Entity_Spatial is added, so a refusal leaves no empty one in Element.
    if (!Context.TemplateMode && FEntSys.isEmpty() && FCsId.isEmpty())
        throw EControlException::CreateFor(Geo03::TGeodataModel::CoordSystemName,
                                           GeoCommon::CoordSystemRequiredMessage());
    const bool geodetic = Options().FCoordSystem == 1;
    const TXmlNode es = Xml::AddChild(Element, QStringLiteral("Entity_Spatial"));
    Xml::SetOptionalAttr(es, QStringLiteral("Ent_Sys"), FEntSys.isEmpty() ? FCsId : FEntSys);
    size_t i = 0;
    for (const uint32_t end : FRingEnds) {
        const TXmlNode se = Xml::AddChild(es, QStringLiteral("Spatial_Element"));
        // m starts again at 1 in each ring and numbers its units, while i runs on through the
        // points of the whole contour.
        for (int m = 1; i < end; ++i, ++m) {
            const TPointRecord& p = FPoints[i];
            const TXmlNode unit = Xml::AddChild(se, QStringLiteral("Spelement_Unit"));
            Xml::SetAttr(unit, QStringLiteral("Type_Unit"), QStringLiteral("Точка"));
            Xml::SetAttr(unit, QStringLiteral("Su_Nmb"), QString::number(m));
            const TXmlNode o = Xml::AddChild(unit, QStringLiteral("Ordinate"));
            Xml::SetAttr(o, QStringLiteral("X"), TwoDecimalsText(geodetic ? p.Y : p.X));
            Xml::SetAttr(o, QStringLiteral("Y"), TwoDecimalsText(geodetic ? p.X : p.Y));
            Xml::SetAttr(o, QStringLiteral("Ord_Nmb"), QString::number(m));
            const QString name = NameOf(p);
            GeoCommon::WritePointAttrs(o, name, PrefixLengthAt(i, name), FTexts[p.Fixing], FTexts[p.Accuracy]);
        }
    }
}
