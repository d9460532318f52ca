/*
 * Holds one object's geometry as contours of rings of points, built from the map selection or from
 * XML, edited node by node or in bulk, and written back to XML. Loading and filling both work on
 * separate data and replace the model's own at the very end, so an exception on the way leaves the
 * old geometry whole. Nodes are addressed by ids drawn from FLastId, which both paths continue and
 * do not restart. Saving runs its checks before it adds any element. Captions and coordinate texts
 * depend on the global SelectionUnits, which is changed for a short scope and then restored.
 */
#include "GeodataModel.h"
#include "PlanValues.h"

#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"

#include <utility>

namespace Geo03 {

using namespace GeoCommon;

namespace {

// Sets the global ForceDecimalCoords to 1 while a coordinate is turned into text and puts the
// former value back on leaving the scope, also when an exception passes through.
class TForceDecimalScope {
public:
    TForceDecimalScope() : FSaved(std::exchange(SelectionUnits.ForceDecimalCoords, 1)) {}
    ~TForceDecimalScope() { SelectionUnits.ForceDecimalCoords = FSaved; }
    // A copy would restore the saved value a second time, so copying is ruled out.
    TForceDecimalScope(const TForceDecimalScope&) = delete;
    TForceDecimalScope& operator=(const TForceDecimalScope&) = delete;

private:
    int32_t FSaved;
};

// Counts the points from the units alone, before any is read, because the contour's caption is
// made first. A unit later skipped for want of an Ordinate is therefore still in this number.
int CountEntityPoints(TXmlNode EntitySpatial) {
    int n = 0;
    for (TXmlNode e : Xml::Children(EntitySpatial, QStringLiteral("Spatial_Element")))
        n += Xml::UnitCount(e);
    return n;
}

} // namespace

QString TPoint::NodeCaption() const {
    return PointCaption(FPoint.Num, FRingPointCount);
}

QString TPoint::XText() const {
    // Must live until the text is made: the return expression is evaluated before the scope is
    // destroyed.
    const TForceDecimalScope force;
    TMyPoint shown;
    shown.X = FPoint.X;
    shown.Y = FPoint.Y;
    return FormatPointX(shown);
}

QString TPoint::YText() const {
    const TForceDecimalScope force;
    TMyPoint shown;
    shown.X = FPoint.X;
    shown.Y = FPoint.Y;
    return FormatPointY(shown);
}

const TClassifierList& KnownFixingKinds() {
    // Built once on first use and kept for the life of the program, so callers may hold the
    // reference.
    static const TClassifierList kinds = {
        {QStringLiteral("626001000000"), QStringLiteral("Долговременный межевой знак")},
        {QStringLiteral("626002000000"), QStringLiteral("Временный межевой знак")},
        {QStringLiteral("626003000000"), QStringLiteral("Закрепление отсутствует")},
    };
    return kinds;
}

// Goes from the cheapest source to the dearest: the built-in list, then the schema file, then the
// code itself. An unlisted code loads the schema list anew at each call, which is why
// ReadEntitySpatial asks once for a run of equal codes.
QString FixingNameOf(const QString& Code) {
    if (Code.isEmpty())
        return {};
    if (const int i = IndexOfCode(KnownFixingKinds(), Code); i >= 0)
        return KnownFixingKinds()[i].FName;
    try {
        const TClassifierList all = LoadClassifierList(QStringLiteral("GKN\\dGeopoint_Zacrep.xsd"));
        if (const int i = IndexOfCode(all, Code); i >= 0)
            return all[i].FName;
    } catch (const ETerravox&) {
        // A broken schema file: the code itself is shown.
    }
    return Code;
}

QString AreaAccuracyMessage() {
    return QStringLiteral("Не указано значение погрешности измерения площади: ");
}

void TGeodataModel::SelectCoordSystem(const QString& CsId) {
    FCsId = CsId;
    // Write prefers a contour's own system to FCsId, so without this a system picked by the user
    // would not reach contours that were read with another.
    for (TContour& c : FContours)
        c.FEntSys.clear();
}

void TGeodataModel::ChooseCoordSystem(const TClassifierList& Systems) {
    // A listed system is kept. Otherwise the host's only system is taken, and when it offers none
    // or several the model's code stays as it is: an empty code with two systems listed remains
    // empty until the user picks one.
    const bool listed = !FCsId.isEmpty() && IndexOfCode(Systems, FCsId) >= 0;
    if (!listed && Systems.size() == 1)
        SelectCoordSystem(Systems.first().FCode);
}

void TGeodataModel::Clear() {
    // FLastId is left alone, so ids of the dropped nodes are not given out again.
    FContours.clear();
    FLoadProblems.clear();
}

void TGeodataModel::FillFromSelection(const QVector<TSelectedObject>& Objects, const QString& AreaUnit) {
    // Comes first because it raises when a region is selected and the unit has no known size,
    // before anything is built.
    const std::optional<double> factor = FillAreaFactor(Objects, AreaUnit);
    // The caption texts take the area unit from SelectionUnits, so the scope has to cover the
    // making of every contour.
    const TAreaUnitScope unitScope(AreaUnit);
    const bool tablePoints = Options().FCheckBoxPointTable;

    std::vector<TContour> contours;
    // The ids are counted on a copy that is stored back with the contours, so a failed fill does
    // not move the model's counter.
    int lastId = FLastId;
    const auto newId = [&lastId] { return ++lastId; };
    const auto ringNode = [&](const TSelectedObject& Obj, int Ring, int Number, int RingCount) {
        TPolygon r;
        r.Id = newId();
        r.FImageIndex = ImageRing;
        const TMyPoints& nodes = Obj.Rings[Ring];
        // Rings filled from the map are held without the closing vertex, and Write puts out the
        // points just as they are held.
        const int count = DistinctPoints(nodes.size());
        r.FCaption = QStringLiteral("Полигон №%1").arg(Number) +
                     RingCaptionSuffix(count, RingCount, Obj, true, Ring);
        r.Points.reserve(size_t(count));
        for (int j = 0; j < count; ++j) {
            TPoint p;
            p.Id = newId();
            p.FPoint = {nodes[j].Num, nodes[j].X, nodes[j].Y};
            p.FRingPointCount = count;
            p.FImageIndex = tablePoints && nodes[j].R != 0 ? ImageTablePoint : ImagePoint;
            r.Points.push_back(std::move(p));
        }
        return r;
    };

    const auto contourNode = [&](const TSelectedObject& Obj, const TRegionRings::TOuter& Outer, int OuterCount) {
        TContour c;
        c.Id = newId();
        c.FImageIndex = ImageContour;
        // FArea is kept in square metres: 1.5 hectares, with a factor of 10000, become 15000. The
        // factor is surely set here, since this runs only for regions and FillAreaFactor raises
        // for a region without one. The caption below gets the area before conversion, in the unit
        // of the map.
        c.FArea = Outer.Area * *factor;
        // The contour is appended after this call, so size plus one is its own number. Numbering
        // runs on across objects: after an object with two outer rings, the next object starts at
        // 3.
        c.FCaption = QStringLiteral("Контур №%1").arg(contours.size() + 1) +
                     ObjectCaptionSuffix(Outer.RingCount, Outer.PointCount, OuterCount, Obj, true, Outer.Area);
        return c;
    };
    AddRegionContours(
        contours, Objects, [](const TSelectedObject& Obj) { return Obj; }, contourNode, ringNode);
    // Nothing after this point can refuse the fill; the new contours, the id counter and the
    // emptied problem list replace the old state together.
    FContours = std::move(contours);
    FLastId = lastId;
    FLoadProblems.clear();
}

void TGeodataModel::LoadFromXml(TXmlNode Element) {
    // Everything is read into a second model that replaces this one at the end, so a refused value
    // raises and leaves this one as it was. It continues the ids, so no new node shares an id with
    // an old one, and it keeps the system for an element without geometry.
    TGeodataModel read;
    read.FLastId = FLastId;
    read.FCsId = FCsId;
    // A null element empties the geometry but keeps the coordinate system.
    if (!Element) {
        *this = std::move(read);
        return;
    }
    const auto readContour = [&read](TXmlNode EntitySpatial, int Number, int ContourCount,
                                     std::optional<double> AreaValue, const QString& AreaText,
                                     const QString& UnitCode, const QString& Accuracy) {
        TContour c;
        c.Id = read.NewId();
        c.FImageIndex = ImageContour;
        c.FAccuracy = Accuracy;
        // Three outcomes: no value leaves the contour without an area; a known unit gives square
        // metres; an unknown unit keeps the text and the unit code for Write to give back, with
        // "12,5" held as "12.5".
        if (AreaValue) {
            if (const auto f = SquareMetresPerAreaCode(UnitCode)) {
                c.FArea = *AreaValue * *f;
            } else {
                c.FKeptAreaText = AreaText.trimmed();
                c.FKeptAreaText.replace(QLatin1Char(','), QLatin1Char('.'));
                c.FKeptAreaUnit = UnitCode;
            }
        }
        const bool hasBorders = Xml::Child(EntitySpatial, QStringLiteral("Borders")) != nullptr;
        // Borders is the one child not counted as a ring: three children, one of them Borders,
        // make two rings.
        const int rings = int(Xml::Children(EntitySpatial).size()) - (hasBorders ? 1 : 0);
        // An otherwise empty object that tells the caption code whether there is an area: its Kind
        // is set only when a value was read, and -1 is passed as the area when none was.
        TSelectedObject kind;
        if (AreaValue)
            kind.Kind = KindRegion;
        {
            // The caption shows the area in the unit of the file.
            const TAreaUnitScope unit(MapUnitOfAreaCode(UnitCode));
            c.FCaption = QStringLiteral("Контур №%1").arg(Number) +
                         ObjectCaptionSuffix(rings, CountEntityPoints(EntitySpatial), ContourCount, kind, true,
                                             AreaValue.value_or(-1));
        }
        c.FEntSys = Xml::Attr(EntitySpatial, QStringLiteral("Ent_Sys"));
        // FCsId ends up as the system of the contour read last. Contours that name their own
        // system are still written with it, since Write looks at FEntSys first.
        read.FCsId = c.FEntSys;
        read.ReadEntitySpatial(EntitySpatial, c, rings, Number);
        read.FContours.push_back(std::move(c));
    };

    // When Contours is present, an Entity_Spatial directly under the element is not looked at.
    if (const TXmlNode contours = Xml::Child(Element, QStringLiteral("Contours"))) {
        const QList<TXmlNode> list = Xml::Children(contours);
        for (TXmlNode contour : list) {
            const TXmlNode es = Xml::Child(contour, QStringLiteral("Entity_Spatial"));
            if (Xml::Name(contour) != QLatin1String("Contour") || !es) {
                read.FLoadProblems << QStringLiteral("Контур без геометрии (Entity_Spatial) пропущен.");
                // A contour without geometry is noted and skipped, while a value that cannot be
                // read ends the whole load.
                continue;
            }
            std::optional<double> value;
            QString text, unit, accuracy;
            if (const TXmlNode area = Xml::Child(contour, QStringLiteral("Area"))) {
                text = Xml::ChildText(area, QStringLiteral("Area"));
                unit = Xml::ChildText(area, QStringLiteral("Unit"));
                accuracy = DocumentAccuracy(Xml::ChildText(area, QStringLiteral("Innccuracy")),
                                            QStringLiteral("Innccuracy"), [&] {
                                                // The number counts the contours accepted so far, as
                                                // the caption does: if the second of three is
                                                // skipped, the third is named 2.
                                                return QStringLiteral("контур №%1").arg(read.FContours.size() + 1);
                                            });
                // An empty area is no area: it is saved absent, never as 0.
                if (!text.trimmed().isEmpty())
                    try {
                        value = ReadNumberValue(ContourAreaRule(), text, QStringLiteral("Площадь"));
                    } catch (const EValueRefused& e) {
                        // Named with the file by the plan's opener.
                        throw EPointValueError(
                            QStringLiteral("Неверное значение площади контура: \"%1\". %2").arg(text, e.Message()));
                    }
            }
            readContour(es, int(read.FContours.size()) + 1, int(list.size()), value, text, unit, accuracy);
        }
    } else if (const TXmlNode es = Xml::Child(Element, QStringLiteral("Entity_Spatial"))) {
        // A single geometry carries no area of its own, so the contour gets no area, unit or
        // accuracy.
        readContour(es, 1, 1, std::nullopt, {}, {}, {});
    }
    *this = std::move(read);
}

void TGeodataModel::ReadEntitySpatial(TXmlNode EntitySpatial, TContour& Contour, int RingCount, int ContourNumber) {
    // With this setting the file's axes are swapped on reading and swapped back in Write: X 100
    // and Y 200 are held as X 200 and Y 100 and go out again as X 100 and Y 200.
    const bool geodetic = Options().FCoordSystem == 1;
    GeoCommon::ForEachSpatialElement(EntitySpatial, [&](int position, const std::vector<Xml::TElementView>& units) {
        // Taken from the units, so it includes those skipped below; the spare room reserved for
        // them is given back after the loop.
        const int count = int(units.size());
        TPolygon r;
        r.Id = NewId();
        r.FImageIndex = ImageRing;
        r.FCaption =
            QStringLiteral("Полигон №%1").arg(position) + RingCaptionSuffix(count, RingCount, {}, true, -1);
        r.Points.reserve(size_t(count));
        // The kind's name is looked up once for a run of points of the same code.
        QString lastCode, lastName, lastAccuracy, lastShownAccuracy;
        int m = 0;
        for (const Xml::TElementView& unit : units) {
            ++m;
            const Xml::TElementView o = unit.Child("Ordinate");
            if (!o) {
                FLoadProblems << QStringLiteral("Точка %1 полигона №%2 без координат (Ordinate) пропущена.")
                                     .arg(m)
                                     .arg(position);
                continue;
            }
            TPoint p;
            p.Id = NewId();
            p.FImageIndex = ImagePoint;
            // Worded only for a refusal: a large plan reads hundreds of thousands of points.
            const auto where = [&] {
                return QStringLiteral("контур №%1, полигон №%2, точка %3 по порядку").arg(ContourNumber).arg(position).arg(m);
            };
            const auto coordinate = [&](const char* Field) {
                // An absent attribute is passed as nullptr and an empty one as an empty text, so
                // that the refusal can tell the two apart.
                const bool given = o.HasAttr(Field);
                const QString text = given ? o.Attr(Field) : QString();
                return RequiredCoordinate(given ? &text : nullptr, QString::fromLatin1(Field), where);
            };
            const double x = coordinate("X");
            const double y = coordinate("Y");
            p.FPoint.X = geodetic ? y : x;
            p.FPoint.Y = geodetic ? x : y;
            const QString prefix = o.Attr("Point_Pref");
            QString name = prefix + o.Attr("Num_Geopoint");
            // The length is kept because the joined name does not show where it was split: "A2"
            // and "7" give "A27", and length 2 lets Write put out the same two attributes again.
            p.FPrefixLength = ReadPrefixLength(prefix);
            if (name.isEmpty()) {
                bool ok = false;
                // An Ord_Nmb of " 12 " names the point 12; "12a" is no number, so the third unit
                // of the ring would be named 3. The name becomes part of the point and is written
                // as such on saving.
                const int number = o.Attr("Ord_Nmb").trimmed().toInt(&ok);
                // Without a readable number the point keeps its place in the ring as its name.
                name = QString::number(ok ? number : m);
            }
            // Joining strings can leave spare capacity, which adds up over hundreds of thousands
            // of points.
            name.squeeze();
            p.FPoint.Num = std::move(name);
            p.FFixingCode = SharedText(o.Attr("Geopoint_Zacrep"));
            // Both last values start empty, so points without a code get an empty name with no
            // lookup, just as FixingNameOf would answer.
            if (p.FFixingCode != lastCode) {
                lastCode = p.FFixingCode;
                lastName = SharedText(FixingNameOf(lastCode));
            }
            p.FFixingName = lastName;
            // A run of points of one accuracy is read once.
            if (const QString accuracy = o.Attr("Delta_Geopoint"); accuracy != lastAccuracy) {
                lastShownAccuracy = SharedText(DocumentAccuracy(accuracy, QStringLiteral("Delta_Geopoint"), where));
                // The text as given is remembered, not the result, because a blank text gives an
                // empty accuracy and would otherwise never match the next point. It is set only
                // once the text has been accepted.
                lastAccuracy = accuracy;
            }
            p.FAccuracy = lastShownAccuracy;
            p.FRingPointCount = count;
            r.Points.push_back(std::move(p));
        }
        r.Points.shrink_to_fit();
        Contour.Rings.push_back(std::move(r));
    });
}

void TGeodataModel::SaveToXml(TXmlNode Element) const {
    // No coordinate-system check is made on this way. The temporary context lives until Write
    // returns, which TPartWriter relies on, as it holds a reference to PartMade.
    Write(Element, TSaveContext{});
}

void TGeodataModel::Write(TXmlNode Element, const TSaveContext& Context) const {
    // Without contours no element is added at all.
    if (FContours.empty())
        return;
    // Several contours go under Contours, each with its area; a single one is written as a bare
    // Entity_Spatial, and its area is neither checked nor written.
    const bool multi = IsMultiContour();
    // Every check before anything is written.
    if (multi)
        for (const TContour& c : FContours)
            if ((c.FArea || !c.FKeptAreaUnit.isEmpty()) && c.FAccuracy.isEmpty())
                throw EControlException::CreateFor(TreeName, AreaAccuracyMessage() + c.NodeCaption());
    const bool geodetic = Options().FCoordSystem == 1;
    const TXmlNode parent = multi ? Xml::AddChild(Element, QStringLiteral("Contours")) : Element;
    for (const TContour& c : FContours) {
        TXmlNode es;
        if (multi) {
            const TXmlNode contour = Xml::AddChild(parent, QStringLiteral("Contour"));
            if (c.FArea || !c.FKeptAreaUnit.isEmpty()) {
                const TXmlNode area = Xml::AddChild(contour, QStringLiteral("Area"));
                // An area in square metres goes out under "055", whatever known unit it was read
                // in. One with an unknown unit goes out with the text and code it came with.
                Xml::AddTextChild(area, QStringLiteral("Area"), c.FArea ? TwoDecimalsText(*c.FArea) : c.FKeptAreaText);
                Xml::AddTextChild(area, QStringLiteral("Unit"), c.FArea ? QStringLiteral("055") : c.FKeptAreaUnit);
                Xml::AddTextChild(area, QStringLiteral("Innccuracy"), c.FAccuracy);
            }
            es = Xml::AddChild(contour, QStringLiteral("Entity_Spatial"));
        } else {
            es = Xml::AddChild(parent, QStringLiteral("Entity_Spatial"));
        }
        // The contour's own system comes first and the model's fills in for contours that have
        // none, such as those filled from the map.
        Xml::SetOptionalAttr(es, QStringLiteral("Ent_Sys"), c.FEntSys.isEmpty() ? FCsId : c.FEntSys);
        // One counter serves all rings of a contour and starts anew with the next contour.
        const GeoCommon::TPartWriter part(Context);
        for (const TPolygon& r : c.Rings) {
            const TXmlNode se = Xml::AddChild(es, QStringLiteral("Spatial_Element"));
            // Points are numbered from 1 in each ring by their present order; the numbers a file
            // held are not carried over.
            int m = 0;
            for (const TPoint& p : r.Points) {
                ++m;
                const TXmlNode unit = Xml::AddChild(se, QStringLiteral("Spelement_Unit"));
                Xml::SetAttr(unit, QStringLiteral("Type_Unit"), QStringLiteral("Точка"));
                Xml::SetAttr(unit, QStringLiteral("Su_Nmb"), QString::number(m));
                const TXmlNode o = Xml::AddChild(unit, QStringLiteral("Ordinate"));
                Xml::SetAttr(o, QStringLiteral("X"), TwoDecimalsText(geodetic ? p.FPoint.Y : p.FPoint.X));
                Xml::SetAttr(o, QStringLiteral("Y"), TwoDecimalsText(geodetic ? p.FPoint.X : p.FPoint.Y));
                Xml::SetAttr(o, QStringLiteral("Ord_Nmb"), QString::number(m));
                WritePointAttrs(o, p.FPoint.Num, PrefixLengthOf(p.FPoint.Num, p.FPrefixLength), p.FFixingCode,
                                p.FAccuracy);
                // Called only when the unit is complete, since the finished units may then be
                // written out. If the first ring has 1000 points, the call to PartMade falls on
                // point 24 of the second.
                part.Made(se);
            }
        }
    }
}

void TGeodataModel::SaveToXml(TXmlNode Element, const TSaveContext& Context) const {
    // A contour passes with its own system or the model's. The check comes before Write, so a
    // refusal leaves the element untouched; a template may be saved without any system.
    if (!Context.TemplateMode)
        for (const TContour& c : FContours)
            if (c.FEntSys.isEmpty() && FCsId.isEmpty())
                throw EControlException::CreateFor(CoordSystemName, CoordSystemRequiredMessage());
    Write(Element, Context);
}

void TGeodataModel::SetAccuracy(int Id, const QString& Text, const QString& EditorName) {
    TBasicNodeData* n = Node(Id);
    // Rings have no accuracy, and an id that is gone is ignored in the same way.
    if (!n || (!dynamic_cast<TPoint*>(n) && !dynamic_cast<TContour*>(n)))
        return;
    const TTextField field{EditorName, QStringLiteral("Погрешность"), 20, Text};
    const TSaveContext context;
    const QString value = RealOfControl(field, true, 20, 2, context).value_or(QString());
    // What the file is read by: a negative accuracy would refuse the plan when it opens again.
    if (!value.isEmpty() && !AccuracyRefusal(value).isEmpty())
        throw EControlException::CreateFor(EditorName, RealNumberMessage(field.Hint, 20, 2));
    // Assigned only after both checks, so a refused text leaves the old accuracy in place. An
    // empty text clears it.
    n->FAccuracy = value;
}

void TGeodataModel::SetPointName(int Id, const QString& Name) {
    TPoint* p = PointNode(Id);
    if (!p || p->FPoint.Num == Name)
        return;
    // A name typed anew keeps the prefix read before a whole number; else takes it as the cell does.
    p->FPrefixLength = RenamedPrefixLength(p->FPoint.Num, p->FPrefixLength, Name);
    // Must come after the prefix length is worked out, which needs the old name.
    p->FPoint.Num = Name;
}

void TGeodataModel::SetFixing(int Id, const QString& Code, const QString& Name) {
    if (TPoint* p = PointNode(Id)) {
        p->FFixingCode = Code;
        // An empty code clears the name, a name given by the caller is taken as it is, and
        // otherwise the name is looked up from the code.
        p->FFixingName = Code.isEmpty() ? QString() : (Name.isEmpty() ? FixingNameOf(Code) : Name);
    }
}

void TGeodataModel::SetAllAccuracy(const QString& Answer) {
    // Checked once before the loop, so a wrong answer raises with no point changed. Only points
    // are set; the area accuracy of the contours stays.
    const QString value = BulkAccuracyValue(Answer);
    ForEachPoint(FContours, [&value](TPoint& p) { p.FAccuracy = value; });
}

// The name is stored as the caller gives it, with no lookup, so it has to belong to the code.
void TGeodataModel::SetAllFixing(const QString& Name, const QString& Code) {
    ForEachPoint(FContours, [&](TPoint& p) {
        p.FFixingCode = Code;
        p.FFixingName = Code.isEmpty() ? QString() : Name;
    });
}

} // namespace Geo03
