/*
 * Keeps contours, rings and points in memory and moves them between the map selection, the plan's
 * XML and the cells of the tree. FillFromSelection and LoadFromXml build the new state aside and
 * put it in place at the end, so a refusal on the way leaves the old one. The setters find a point
 * by its id, and the rules in Fields for names and accuracy serve both typing and loading.
 * SaveToXml runs Check over the contours before it adds the first element. The axes are swapped
 * throughout: the plan's X is held in Point.Y and its Y in Point.X.
 */
#include "Geodata4Model.h"

#include "ContourDlg.h"

#include "cadastre/PlanValues.h"
#include "core/GlobalsFormat.h"
#include "core/OptionsSettings.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Geo04 {

using namespace GeoCommon;

namespace {

// Digits only, not all of them 0.
bool PositiveWholeText(const QString& Text) {
    // Stays false for an empty text, so that is no number either. "007" gives true; "000", "+5"
    // and "1.0" give false.
    bool above = false;
    for (const QChar c : Text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        above = above || c != QLatin1Char('0');
    }
    return above;
}

// How many of a point's first characters are its Point_Pref: as read while the name is the one
// read, else all before the digits that end it, since Num_Geopoint is a whole number.
int PrefixLength(const TPoint& P, const QString& Name) {
    // The upper bound matters because WriteOrdinate passes an empty name for a blank one, and a
    // stored length could then reach past its end.
    if (P.FPrefixLength >= 0 && P.FPrefixLength <= Name.size())
        return P.FPrefixLength;
    // Counts back over the digits at the end: "н12" gives 1, "A7-15" gives 3, "15" gives 0, and
    // "abc", which ends in no digit, gives 3, the whole name.
    qsizetype k = Name.size();
    while (k > 0 && Name[k - 1] >= QLatin1Char('0') && Name[k - 1] <= QLatin1Char('9'))
        --k;
    return int(k);
}

const QString SquareMetres = QStringLiteral("sq m");

// A coordinate attribute: none when missing, so that it is never taken for 0. Where words the
// point's place for the message.
template <class TWhere>
std::optional<double> CoordinateOf(const Xml::TElementView& Ordinate, const char* Attr, const TWhere& Where) {
    if (!Ordinate.HasAttr(Attr))
        return std::nullopt;
    const QString given = Ordinate.Attr(Attr);
    // A blank attribute counts as missing. If the other coordinate is there the point still loads,
    // and Check names the gap on saving.
    if (given.trimmed().isEmpty())
        return std::nullopt;
    if (const std::optional<double> v = PlainCoordinate(&given))
        return v;
    throw EPointValueError(QStringLiteral("Неверное значение координаты %1 (%2): \"%3\"")
                               .arg(QString::fromLatin1(Attr), Where(), given));
}

// A point's Delta_Geopoint read by the accuracy cell's rule; Where words the place only for a
// refusal.
template <class TWhere> void CheckAccuracy(const QString& Given, const TWhere& Where) {
    // Only the refusal matters here and the value read is dropped, since the point keeps the text
    // as given in the file.
    try {
        ReadValue(TGeodataModel::Fields().Field(QStringLiteral("EditAccuracy")).Rule, Given, QStringLiteral("Delta_Geopoint"));
    } catch (const EValueRefused& e) {
        throw EPointValueError(QStringLiteral("%1 (%2)").arg(e.Message(), Where()));
    }
}

template <class TWhere>
std::optional<TOrdinate> OrdinateOf(const Xml::TElementView& Element, const TWhere& Where) {
    if (!Element)
        return std::nullopt;
    const std::optional<double> planX = CoordinateOf(Element, "X", Where);
    const std::optional<double> planY = CoordinateOf(Element, "Y", Where);
    // One coordinate is enough to keep the ordinate. X="10" alone gives Point.Y = 10 and Point.X =
    // 0 with HasPlanX true and HasPlanY false. That 0 only fills the place: the flags keep it out
    // of the cells and make Check refuse the point.
    if (!planX && !planY)
        return std::nullopt;
    TOrdinate o;
    o.Point.Y = planX.value_or(0);
    o.Point.X = planY.value_or(0);
    o.HasPlanX = planX.has_value();
    o.HasPlanY = planY.has_value();
    return o;
}

void WriteOrdinate(TXmlNode Unit, const QString& ElementName, const TOrdinate& O, const TPoint& P) {
    const TXmlNode e = Xml::AddChild(Unit, ElementName);
    // Turns the axes back, the reverse of OrdinateOf. Changing one without the other would mirror
    // the plan.
    Xml::SetAttr(e, QStringLiteral("X"), TwoDecimalsText(O.Point.Y));
    Xml::SetAttr(e, QStringLiteral("Y"), TwoDecimalsText(O.Point.X));
    // A point without a number is written without Num_Geopoint, as the schema lets it be.
    const QString name = P.FName.trimmed().isEmpty() ? QString() : P.FName;
    // The length tells where the name divides: "н12" with length 1 is the prefix "н" and the
    // number "12".
    WritePointAttrs(e, name, PrefixLength(P, name), P.FFixing, P.FAccuracy);
    // After the writer, whose gate names the attribute for a character XML cannot hold; the
    // field's rule refuses the rest (a longer text, another control character).
    if (!P.FFixing.isEmpty()) {
        try {
            ReadField(TGeodataModel::Fields().Field(QStringLiteral("ComboBoxFixing")), P.FFixing);
        } catch (const EValueRefused& e) {
            throw EControlException::CreateFor(QStringLiteral("ComboBoxFixing"), e.Message());
        }
    }
}

} // namespace

QString ColumnCaption(int Column) {
    // The position in the list is the column number of the tree. Fields and Check take their
    // wording from here too, so the order cannot change on its own. Column 0 has an empty caption,
    // like any number outside the list.
    static const QStringList captions = {QString(),
                                         QStringLiteral("X нов."),
                                         QStringLiteral("Y нов."),
                                         QStringLiteral("X стар."),
                                         QStringLiteral("Y стар."),
                                         QStringLiteral("Погрешность"),
                                         QStringLiteral("Способ закрепления")};
    return Column >= 0 && Column < captions.size() ? captions[Column] : QString();
}

QString KindCaption(TContourKind Kind) {
    switch (Kind) {
    case ckNew:
        return QStringLiteral("Новый контур");
    case ckExisting:
        return QStringLiteral("Существующий контур");
    case ckContour:
        break;
    }
    return QStringLiteral("Контур");
}

// The reverse of TContour::KindOfElementName. A name changed only here would be read back as
// ckContour.
QString ElementNameOfKind(TContourKind Kind) {
    switch (Kind) {
    case ckNew:
        return QStringLiteral("NewContour");
    case ckExisting:
        return QStringLiteral("ExistContour");
    case ckContour:
        break;
    }
    return QStringLiteral("Contour");
}

// The swapped axes make no difference to a length: from (0, 0) to (3, 4) it is 5 either way.
double EdgeLength(const TMyPoint& A, const TMyPoint& B) {
    return std::hypot(B.X - A.X, B.Y - A.Y);
}

double EdgeLength(const TMapXY& A, const TMapXY& B) {
    return std::hypot(B.X - A.X, B.Y - A.Y);
}

QString TPoint::NodeCaption() const {
    return PointCaption(FName, FRingPointCount);
}

QString TPoint::CoordinateText(int Column) const {
    // Columns 1 and 2 belong to the new ordinate, 3 and 4 to the old one, and the odd ones are the
    // plan's X. Column 3 thus shows Point.Y of FOldPoint. A missing ordinate or coordinate gives
    // an empty text and not 0. The column is not tested, so the caller must pass 1 to 4.
    const std::optional<TOrdinate>& o = Column <= 2 ? FNewPoint : FOldPoint;
    if (!o)
        return {};
    const bool planX = Column == 1 || Column == 3;
    if (planX)
        return o->HasPlanX ? TwoDecimalsText(o->Point.Y) : QString();
    return o->HasPlanY ? TwoDecimalsText(o->Point.X) : QString();
}

QString TContour::NodeCaption() const {
    // The unit is set for as long as the caption is being made: the contour's own, or that of the
    // selection when it has none.
    const TAreaUnitScope unit(FAreaUnit.isEmpty() ? SelectionUnits.AreaUnit : FAreaUnit);
    TSelectedObject kind = FSelectedObject;
    // An area of -1 means there is none to show, and the kind is then left empty. The change is
    // made in a copy, so asking for a caption leaves the contour as it is.
    kind.Kind = FArea != -1 ? KindRegion : QString();
    return KindCaption(FKind) + QStringLiteral(" №") + FName +
           ObjectCaptionSuffix(FRingCount, FPointCount, FObjectContourCount, kind, true, FArea);
}

int TContour::NodeImageIndex() const {
    switch (FKind) {
    case ckNew:
        return ImageNewContour;
    case ckExisting:
        return ImageExistingContour;
    case ckContour:
        break;
    }
    return ImageContour;
}

// No name is refused: whatever is neither NewContour nor ExistContour counts as ckContour.
TContourKind TContour::KindOfElementName(const QString& Name) {
    if (Name == QLatin1String("NewContour"))
        return ckNew;
    if (Name == QLatin1String("ExistContour"))
        return ckExisting;
    return ckContour;
}

// Gives the kind to contours that bring none of their own: those from the map and a geometry
// standing directly under the page's element. Modes 2 and 3 both give ckContour.
TContourKind TGeodataModel::ModeKind() const {
    switch (FContourMode) {
    case 0:
        return ckNew;
    case 1:
        return ckExisting;
    default:
        return ckContour;
    }
}

// FLastId is not set back, so the ids of removed nodes are not given out again and a late lookup
// by an old id cannot hit a new node.
void TGeodataModel::Clear() {
    FContours.clear();
    FLoadProblems.clear();
}

void TGeodataModel::FillFromSelection(const QVector<TSelectedObject>& Objects, const QString& AreaUnit,
                                      TFillOrdinates Ordinates) {
    // Called before anything is built, so an unknown unit is refused with the model untouched. The
    // factor is read only in inPlanUnit and must hold a value whenever an object is converted
    // there.
    const std::optional<double> factor = FillAreaFactor(Objects, AreaUnit);
    // Captions and areas in square metres, as the plan gets them.
    const TAreaUnitScope unitScope(SquareMetres);
    const bool tablePoints = Options().FCheckBoxPointTable;
    const TContourKind kind = ModeKind();

    std::vector<TContour> contours;
    // Ids are counted in a local copy and stored together with the contours at the end, so an
    // exception on the way changes neither.
    int lastId = FLastId;
    const auto newId = [&lastId] { return ++lastId; };
    const auto ringNode = [&](const TSelectedObject& Obj, int Ring, int Number, int RingCount) {
        TPolygon r;
        r.Id = newId();
        r.FImageIndex = ImageRing;
        const TMyPoints& nodes = Obj.Rings[Ring];
        const int count = DistinctPoints(nodes.size());
        r.FCaption = QStringLiteral("Полигон №%1").arg(Number) + RingCaptionSuffix(count, RingCount, Obj, true, Ring);
        for (const TMyPoint& node : nodes) {
            TPoint p;
            p.Id = newId();
            p.FName = node.Num;
            // With foBoth this test and the next both hold, so the point gets the same place as
            // its new and its old ordinate. With foNew or foOld it gets just the one.
            if (Ordinates != foOld)
                p.FNewPoint = TOrdinate{{node.X, node.Y}};
            if (Ordinates != foNew)
                p.FOldPoint = TOrdinate{{node.X, node.Y}};
            p.FRingPointCount = count;
            p.FImageIndex = tablePoints && node.R != 0 ? ImageTablePoint : ImagePoint;
            r.Points.push_back(std::move(p));
        }
        return r;
    };

    // Works on a copy, so the map selection keeps its own unit. The total and the areas of the
    // parts take the same factor: for a selection in hectares it is 10000, and 1.5 becomes 15000.
    const auto inPlanUnit = [&factor](const TSelectedObject& Source) {
        TSelectedObject obj = Source;
        obj.AreaOrLength *= *factor;
        for (double& a : obj.PAreaOrLength)
            a *= *factor;
        return obj;
    };
    const auto contourNode = [&](const TSelectedObject& Obj, const TRegionRings::TOuter& Outer, int OuterCount) {
        TContour c;
        c.Id = newId();
        c.FKind = kind;
        // The name is one more than the number of contours already in the list: with two there,
        // the next is "3".
        c.FName = QString::number(contours.size() + 1);
        c.FArea = RoundTo(2, Outer.Area);
        c.FAreaUnit = SquareMetres;
        c.FRingCount = Outer.RingCount;
        c.FPointCount = Outer.PointCount;
        c.FObjectContourCount = OuterCount;
        c.FSelectedObject = Obj;
        return c;
    };
    AddRegionContours(contours, Objects, inPlanUnit, contourNode, ringNode);
    FContours = std::move(contours);
    FLastId = lastId;
    // The problems told of the contours just replaced.
    FLoadProblems.clear();
}

void TGeodataModel::LoadFromXml(TXmlNode Element) {
    TGeodataModel read;
    // The new state goes on from the last id, so ids stay unique across loads. Mode and coordinate
    // system are carried over as well; a geometry that is read then sets the system anew.
    read.FLastId = FLastId;
    read.FContourMode = FContourMode;
    read.FCsId = FCsId;
    // No element means no geometry: the old contours are dropped without an error.
    if (!Element) {
        *this = std::move(read);
        return;
    }
    // Borders stands beside the Spatial_Element children and is taken off: four children, one of
    // them Borders, make three rings. This has to run before ReadEntitySpatial, which puts the
    // ring count into the captions of the rings.
    const auto counts = [](TXmlNode EntitySpatial, TContour& C) {
        const bool hasBorders = Xml::Child(EntitySpatial, QStringLiteral("Borders")) != nullptr;
        C.FRingCount = int(Xml::Children(EntitySpatial).size()) - (hasBorders ? 1 : 0);
        C.FPointCount = 0;
        for (TXmlNode e : Xml::Children(EntitySpatial, QStringLiteral("Spatial_Element")))
            C.FPointCount += DistinctPoints(Xml::UnitCount(e));
    };

    if (const TXmlNode contours = Xml::Child(Element, QStringLiteral("Contours"))) {
        const QList<TXmlNode> list = Xml::Children(contours);
        int position = 0;
        for (TXmlNode element : list) {
            // Counted before a contour can be skipped, so messages give its place in the file even
            // when it has no name.
            ++position;
            TContour c;
            c.Id = read.NewId();
            // The first attribute found gives the name and ends the search: an element with both
            // Definition and Number takes Definition.
            for (const char* attr : {"Definition", "Number_Record", "Number"})
                if (Xml::HasAttr(element, QString::fromLatin1(attr))) {
                    c.FName = Xml::Attr(element, QString::fromLatin1(attr));
                    // By the rule of the contour's kind, as the dialog reads it; an empty name is
                    // asked for there.
                    const TContourKind kind = TContour::KindOfElementName(Xml::Name(element));
                    try {
                        if (!c.FName.isEmpty())
                            ReadValue(ContourNameRule(kind), c.FName, QString::fromLatin1(attr));
                        // The number of an existing contour must also be above 0, so "0" and "000"
                        // are refused here.
                        if (kind == ckExisting && !c.FName.isEmpty() && !PositiveWholeText(c.FName))
                            throw EValueRefused(QStringLiteral("«Number_Record» = \"%1\" не целое положительное число.")
                                                    .arg(c.FName));
                    } catch (const EValueRefused& e) {
                        throw EPointValueError(QStringLiteral("%1/@%2: %3 (контур %4 по порядку)")
                                                   .arg(Xml::Name(element), QString::fromLatin1(attr), e.Message())
                                                   .arg(position));
                    }
                    break;
                }
            const TXmlNode es = Xml::Child(element, QStringLiteral("Entity_Spatial"));
            if (!es) {
                read.FLoadProblems << QStringLiteral("Контур №%1 (%2) без геометрии (Entity_Spatial) пропущен.")
                                          .arg(position)
                                          .arg(c.FName);
                // A missing geometry costs just this contour, while a wrong value ends the whole
                // load with an exception. The id taken above stays unused, which does no harm, as
                // ids need not be without gaps.
                continue;
            }
            if (const TXmlNode area = Xml::Child(element, QStringLiteral("Area"))) {
                const QString text = Xml::ChildText(area, QStringLiteral("Area")).trimmed();
                QString unit = Xml::ChildText(area, QStringLiteral("Unit")).trimmed();
                // An empty area is no area (never 0): the save asks for it, or leaves it out.
                if (!text.isEmpty()) {
                    double value = 0;
                    try {
                        value = ReadNumberValue(ContourAreaRule(), text, QStringLiteral("Площадь"));
                    } catch (const EValueRefused& e) {
                        // Named with the file by the plan's opener.
                        throw EPointValueError(QStringLiteral("Неверное значение площади контура %1: \"%2\". %3")
                                                .arg(c.FName, text, e.Message()));
                    }
                    // A contour's area has no other unit in the schema: a missing code means square metres.
                    if (unit.isEmpty())
                        unit = QStringLiteral("055");
                    // With a known unit the area is converted and later saved in square metres: at
                    // a factor of 10000 an area of 1.5 becomes 15000. With an unknown one FArea is
                    // left unset, and the text and the unit code are kept to be written back.
                    if (const std::optional<double> f = SquareMetresPerAreaCode(unit)) {
                        c.FArea = value * *f;
                        c.FAreaUnit = SquareMetres;
                    } else {
                        c.FKeptAreaText = text;
                        // The kept text goes into the file again without passing a number, so a
                        // decimal comma has to become a point here: "2,5" is kept as "2.5".
                        c.FKeptAreaText.replace(QLatin1Char(','), QLatin1Char('.'));
                        c.FKeptAreaUnit = unit;
                    }
                }
                // Stands outside the test for an area text, so a given accuracy is read even while
                // the area is still empty.
                if (const TXmlNode innc = Xml::Child(area, QStringLiteral("Innccuracy"))) {
                    const QString given = XmlNodeText(innc);
                    try {
                        c.FAccuracy = ReadValue(ContourAccuracyRule(), given, QStringLiteral("Innccuracy")).toString();
                    } catch (const EValueRefused& e) {
                        throw EPointValueError(QStringLiteral("%1 (контур %2)").arg(e.Message(), c.FName));
                    }
                }
            }
            // The element's name decides and not the mode, so new and existing contours can stand
            // side by side in one file.
            c.FKind = TContour::KindOfElementName(Xml::Name(element));
            c.FProvidingPass = TextListOf(Xml::Child(element, QStringLiteral("Providing_Pass_CadastralNumbers")));
            c.FObjectContourCount = int(list.size());
            counts(es, c);
            read.ReadEntitySpatial(es, c);
            read.FContours.push_back(std::move(c));
        }
    } else if (const TXmlNode es = Xml::Child(Element, QStringLiteral("Entity_Spatial"))) {
        // A geometry directly under the element is a single contour without name, area or kind of
        // its own, so it gets the name "1" and the kind of the mode. It is looked for only when
        // there is no Contours element.
        TContour c;
        c.Id = read.NewId();
        c.FName = QStringLiteral("1");
        c.FKind = read.ModeKind();
        c.FObjectContourCount = 1;
        counts(es, c);
        read.ReadEntitySpatial(es, c);
        read.FContours.push_back(std::move(c));
    }
    *this = std::move(read);
}

void TGeodataModel::ReadEntitySpatial(TXmlNode EntitySpatial, TContour& Contour) {
    // The model has one coordinate system for all its contours, so the last contour read sets it.
    FCsId = Xml::Attr(EntitySpatial, QStringLiteral("Ent_Sys"));
    GeoCommon::ForEachSpatialElement(EntitySpatial, [&](int position, const std::vector<Xml::TElementView>& units) {
        const int n = int(units.size());
        TPolygon r;
        r.Id = NewId();
        r.FImageIndex = ImageRing;
        r.FCaption = QStringLiteral("Полигон №%1").arg(position) +
                     RingCaptionSuffix(DistinctPoints(n), Contour.FRingCount, {}, true, -1);
        r.Points.reserve(size_t(n));
        int j = 0;
        // A run of points of one fixing is read once.
        QString lastFixing;
        for (const Xml::TElementView& unit : units) {
            // Skipped units are counted too, so a message gives the point's place in the file.
            ++j;
            const Xml::TElementView newOrd = unit.Child("NewOrdinate");
            const Xml::TElementView oldOrd = unit.Child("OldOrdinate");
            // Worded only for a message: a large plan reads hundreds of thousands of points.
            const auto where = [&] {
                return QStringLiteral("контур %1, полигон №%2, точка %3 по порядку").arg(Contour.FName).arg(position).arg(j);
            };
            // Number, fixing method and accuracy are stored once per point and taken from the new
            // ordinate when there is one. WriteOrdinate puts them on both ordinates again.
            const Xml::TElementView source = newOrd ? newOrd : oldOrd;
            if (!source) {
                FLoadProblems << QStringLiteral("Точка без координат (%1) пропущена.").arg(where());
                continue;
            }
            TPoint p;
            // The number is optional: a point without one stays without, and the save asks for it.
            const QString prefix = source.Attr("Point_Pref");
            p.FName = prefix + source.Attr("Num_Geopoint");
            // Joining two texts can leave spare room, which adds up over the many points of a
            // large plan.
            p.FName.squeeze();
            // Once joined, the name no longer shows where its prefix ended: prefix "1" with number
            // "23" looks like the number 123. The length keeps the border for saving.
            p.FPrefixLength = ReadPrefixLength(prefix);
            if (const QString number = source.Attr("Num_Geopoint"); !number.isEmpty()) {
                try {
                    // Gets the number alone, since a joined name with a prefix other than "н"
                    // would be refused.
                    CheckPointName(number);
                } catch (const EValueRefused& e) {
                    throw EPointValueError(QStringLiteral("Num_Geopoint: %1 (%2)").arg(e.Message(), where()));
                }
            }
            p.FNewPoint = OrdinateOf(newOrd, where);
            p.FOldPoint = OrdinateOf(oldOrd, where);
            // An ordinate element can be there and hold neither X nor Y. Such a point is skipped
            // like one without any, and before an id is taken for it.
            if (!p.FNewPoint && !p.FOldPoint) {
                FLoadProblems << QStringLiteral("Точка без координат (%1) пропущена.").arg(where());
                continue;
            }
            p.Id = NewId();
            // Of any length, so that a plan holding a longer one opens to be mended: the save refuses it.
            p.FFixing = SharedText(source.Attr("Geopoint_Zacrep"));
            if (!p.FFixing.isEmpty() && p.FFixing != lastFixing) {
                // The declaration is copied before its width is lifted, because the table is
                // shared with the cell and the save, and both must keep the limit.
                TFieldDecl fixing = Fields().Field(QStringLiteral("ComboBoxFixing"));
                fixing.Rule.Width = 0;
                try {
                    ReadField(fixing, p.FFixing);
                } catch (const EValueRefused& e) {
                    throw EPointValueError(QStringLiteral("Geopoint_Zacrep: %1 (%2)").arg(e.Message(), where()));
                }
                lastFixing = p.FFixing;
            }
            p.FAccuracy = SharedText(source.Attr("Delta_Geopoint"));
            if (!p.FAccuracy.isEmpty())
                CheckAccuracy(p.FAccuracy, where);
            p.FRingPointCount = DistinctPoints(n);
            p.FImageIndex = ImagePoint;
            r.Points.push_back(std::move(p));
        }
        // Room was reserved for all units; skipped ones leave some of it unused.
        r.Points.shrink_to_fit();
        Contour.Rings.push_back(std::move(r));
    });
}

// Walks through the contours until the id turns up and gives an empty text for an unknown one.
// Check calls it only to word a fault, so its cost does not fall on each point.
QString TGeodataModel::PlaceOf(int Id) const {
    for (const TContour& c : FContours) {
        if (c.Id == Id)
            return KindCaption(c.FKind) + QStringLiteral(" №") + c.FName;
        int ring = 0;
        for (const TPolygon& r : c.Rings) {
            ++ring;
            const QString place = QStringLiteral("контур №%1, полигон №%2").arg(c.FName).arg(ring);
            if (r.Id == Id)
                return place;
            int m = 0;
            for (const TPoint& p : r.Points) {
                ++m;
                if (p.Id == Id)
                    return place + QStringLiteral(", точка %1 по порядку").arg(m);
            }
        }
    }
    return {};
}

void TGeodataModel::ChooseCoordSystem(const TClassifierList& Systems) {
    // A system the list knows is kept. Otherwise one is chosen only when the list has exactly one;
    // with two systems and none selected FCsId stays empty, and SaveToXml then asks for it outside
    // template mode.
    const bool listed = !FCsId.isEmpty() && IndexOfCode(Systems, FCsId) >= 0;
    if (!listed && Systems.size() == 1)
        SelectCoordSystem(Systems.first().FCode);
}

namespace {
// The access list of a new contour, read under the caption of the dialog where it is typed.
TNumberList4 AccessListOf(const TContour& Contour) {
    // Throws EValueRefused for a wrong list. Check calls it for that refusal and SaveToXml for the
    // value, so both go by the same rule.
    const TFieldDecl& f = TContourDlgModel::Fields().Field(QStringLiteral("EditProvNumbers"));
    return ReadNumberList4(f.Control, Contour.FProvidingPass, f.Caption);
}
} // namespace

std::optional<TNodeFault> TGeodataModel::Check(const TSaveContext& Context) const {
    // An area is asked for only where SaveToXml writes one: with several contours and in a mode
    // other than 3. Template mode lets it be missing, but the tests of the points below hold there
    // as well.
    const bool areaWritten = IsMultiContour() && FContourMode != 3;
    for (const TContour& c : FContours) {
        if (areaWritten && !c.HasArea() && !Context.TemplateMode)
            return TNodeFault{c.Id, QStringLiteral("Не указана площадь контура №%1").arg(c.FName)};
        // A contour read from a file has passed no dialog: its access list is read as the dialog reads it.
        if (IsMultiContour() && c.FKind == ckNew) {
            try {
                AccessListOf(c);
            } catch (const EValueRefused& e) {
                return TNodeFault{c.Id, QStringLiteral("%1 (контур №%2)").arg(e.Message(), c.FName)};
            }
        }
        for (const TPolygon& r : c.Rings)
            for (const TPoint& p : r.Points) {
                // Editing can lead to this, since SetCoordinate removes an ordinate when one of
                // its cells is emptied.
                if (!p.FNewPoint && !p.FOldPoint)
                    return TNodeFault{p.Id, QStringLiteral("Не указаны координаты точки №%1 (%2)")
                                                .arg(p.FName, PlaceOf(p.Id))};
                // The number is optional in the schema: a point without one is saved without it.
                if (p.FName == QString(NewPointPrefix))
                    return TNodeFault{p.Id, QStringLiteral("Не указан номер точки (%1)").arg(PlaceOf(p.Id))};
                // Num_Geopoint is the name after its prefix: a whole number, as the name cell takes it.
                // A name that ends in no digit has no number, unless read so.
                const QString number = p.FName.mid(PrefixLength(p, p.FName));
                // A point may go without a number if its name is blank or if it was read with a
                // prefix alone. "A" read as a prefix of length 1 leaves an empty number and
                // passes; with a negative length "A" leaves an empty number too but is refused.
                const bool unnumbered = number.isEmpty() && (p.FPrefixLength >= 0 || p.FName.trimmed().isEmpty());
                if (!unnumbered && !(number.size() <= 22 && PositiveWholeText(number)))
                    return TNodeFault{p.Id, QStringLiteral("%1: точка №%2 (%3)")
                                                .arg(Fields().Field(QStringLiteral("EditPointName")).Refusal,
                                                     p.FName, PlaceOf(p.Id))};
                for (int column = 1; column <= 4; ++column) {
                    const std::optional<TOrdinate>& o = column <= 2 ? p.FNewPoint : p.FOldPoint;
                    // An ordinate has both coordinates or does not exist at all. Column 4, for
                    // example, is even and looks at HasPlanY of the old ordinate.
                    const bool present = (column % 2 == 1) ? o && o->HasPlanX : o && o->HasPlanY;
                    if (o && !present)
                        return TNodeFault{p.Id, QStringLiteral("Не указано значение \"%1\" точки №%2 (%3)")
                                                    .arg(ColumnCaption(column), p.FName, PlaceOf(p.Id))};
                }
            }
    }
    return std::nullopt;
}

// Writes the points of all rings first and then the borders, which join neighbouring points that
// have a new ordinate.
void TGeodataModel::WriteEntitySpatial(TXmlNode EntitySpatial, const TContour& Contour, const TSaveContext& Context,
                                       TBorders Borders) const {
    Xml::SetOptionalAttr(EntitySpatial, QStringLiteral("Ent_Sys"), FCsId);
    const GeoCommon::TPartWriter part(Context);
    for (const TPolygon& r : Contour.Rings) {
        const TXmlNode se = Xml::AddChild(EntitySpatial, QStringLiteral("Spatial_Element"));
        for (const TPoint& p : r.Points) {
            const TXmlNode unit = Xml::AddChild(se, QStringLiteral("Spelement_Unit"));
            Xml::SetAttr(unit, QStringLiteral("Type_Unit"), QStringLiteral("Точка"));
            if (p.FNewPoint)
                WriteOrdinate(unit, QStringLiteral("NewOrdinate"), *p.FNewPoint, p);
            if (p.FOldPoint)
                WriteOrdinate(unit, QStringLiteral("OldOrdinate"), *p.FOldPoint, p);
            part.Made(se);
        }
    }
    // In mode 2 a contour gets its points but no Borders.
    if (FContourMode == 2)
        return;
    TXmlNode borders = nullptr;
    long edges = 0;
    int s = 0;
    for (const TPolygon& r : Contour.Rings) {
        ++s;
        int q = 0;
        // Starts empty for each ring, so no edge joins the last point of one ring to the first of
        // the next.
        const TMapXY* previous = nullptr;
        int p = 0;
        for (const TPoint& point : r.Points) {
            ++p;
            // A point with just an old ordinate makes no edge but has been counted, so Point1 and
            // Point2 are places within the Spatial_Element. If the second of three points is such
            // a one, the only edge has Point1 = 1 and Point2 = 3.
            if (!point.FNewPoint)
                continue;
            if (previous && Borders == TBorders::CountedOnly) {
                ++edges;
            } else if (previous) {
                // Made at the first edge, so a contour without edges gets no empty Borders.
                if (!borders)
                    borders = Xml::AddChild(EntitySpatial, QStringLiteral("Borders"));
                const TXmlNode b = Xml::AddChild(borders, QStringLiteral("Border"));
                Xml::SetAttr(b, QStringLiteral("Spatial"), QString::number(s));
                Xml::SetAttr(b, QStringLiteral("Point1"), QString::number(q));
                Xml::SetAttr(b, QStringLiteral("Point2"), QString::number(p));
                const TXmlNode edge = Xml::AddChild(b, QStringLiteral("Edge"));
                Xml::AddTextChild(edge, QStringLiteral("Length"),
                                  TwoDecimalsText(EdgeLength(*previous, point.FNewPoint->Point)));
                part.Made(borders);
            }
            previous = &point.FNewPoint->Point;
            q = p;
        }
    }
    // Borders, then a Border, Edge and Length per edge: counted against the object's limit as if
    // made and taken out again.
    if (edges > 0)
        Xml::CountPassing(EntitySpatial, 1 + 3 * edges);
}

void TGeodataModel::SaveToXml(TXmlNode Element, const TSaveContext& Context, TBorders Borders) const {
    // Without contours nothing is written and no coordinate system is asked for.
    if (FContours.empty())
        return;
    // Comes before the first element is added, so a fault found here leaves the plan's XML as it
    // was. The exception names the tree but not the node.
    if (const std::optional<TNodeFault> fault = Check(Context))
        throw EControlException::CreateFor(TreeName, fault->Message);
    // Coordinates without their system cannot be placed: the cadastre has no use for them.
    if (FCsId.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(CoordSystemName, GeoCommon::CoordSystemRequiredMessage());
    // A single contour is written as bare geometry. Its name, kind and area stay out of the file,
    // and loading names it "1" again.
    if (!IsMultiContour()) {
        WriteEntitySpatial(Xml::AddChild(Element, QStringLiteral("Entity_Spatial")), FContours.front(), Context, Borders);
        return;
    }
    const TXmlNode parent = Xml::AddChild(Element, QStringLiteral("Contours"));
    // Groups the contours by kind and keeps their order within each: new, existing, new comes out
    // as new, new, existing.
    for (TContourKind kind : {ckNew, ckExisting, ckContour})
        for (const TContour& c : FContours) {
            if (c.FKind != kind)
                continue;
            const TXmlNode contour = Xml::AddChild(parent, ElementNameOfKind(kind));
            // LoadFromXml looks for these same three attribute names, so a change here needs the
            // same change there.
            const QString attr = kind == ckNew        ? QStringLiteral("Definition")
                                 : kind == ckExisting ? QStringLiteral("Number_Record")
                                                      : QStringLiteral("Number");
            Xml::SetAttr(contour, attr, c.FName);
            if (FContourMode != 3 && c.HasArea()) {
                const TXmlNode area = Xml::AddChild(contour, QStringLiteral("Area"));
                // An area of -1 in a contour that has one means its unit could not be converted,
                // so text and code go back as they were read. Otherwise the number is in square
                // metres, under the code the loader also assumes for a missing unit.
                const bool kept = c.FArea == -1;
                Xml::AddTextChild(area, QStringLiteral("Area"), kept ? c.FKeptAreaText : TwoDecimalsText(c.FArea));
                Xml::AddTextChild(area, QStringLiteral("Unit"), kept ? c.FKeptAreaUnit : QStringLiteral("055"));
                if (!c.FAccuracy.isEmpty())
                    Xml::AddTextChild(area, QStringLiteral("Innccuracy"), c.FAccuracy);
            }
            WriteEntitySpatial(Xml::AddChild(contour, QStringLiteral("Entity_Spatial")), c, Context, Borders);
            // Only new contours carry an access list. Check has read the same list already, so a
            // wrong one was refused before anything was written.
            if (kind == ckNew)
                WriteNumberList4(AccessListOf(c), contour, QStringLiteral("Providing_Pass_CadastralNumbers"));
        }
}

void TGeodataModel::SetPointName(int Id, const QString& Name, const QString& EditorName) {
    // The node may have gone since the editor was opened; an unknown id changes nothing.
    TPoint* p = PointNode(Id);
    if (!p)
        return;
    try {
        CheckPointName(Name);
    } catch (const EValueRefused& e) {
        throw EControlException::CreateFor(EditorName, e.Message());
    }
    // Leaving an unchanged name here keeps the prefix length as it was read, so opening and
    // closing the cell does not alter the point.
    if (p->FName == Name)
        return;
    // A name typed anew keeps the prefix read before a whole number; else takes it as the cell does.
    p->FPrefixLength = RenamedPrefixLength(p->FName, p->FPrefixLength, Name);
    // Replaced last, because the new prefix length is worked out from the old name.
    p->FName = Name;
}

TValueRule RecordNumberRule() {
    return DecimalTextSpec(10, 0);
}

// The limit depends on the kind, so the kind must be known before a name is read: 80 characters
// pass for a plain contour and are refused for a new one.
TValueRule ContourNameRule(TContourKind Kind) {
    switch (Kind) {
    case ckNew:
        return DocumentTextSpec(50);
    case ckExisting:
        return RecordNumberRule();
    case ckContour:
        break;
    }
    return DocumentTextSpec(100);
}

void CheckPointName(const QString& Name) {
    // Both are unfinished names that a cell may hold for now. On saving, Check accepts an empty
    // name and refuses the lone prefix.
    if (Name.isEmpty() || Name == QString(NewPointPrefix))
        return;
    // One prefix character at most is taken off: "н12" leaves "12", while "нн12" leaves "н12" and
    // is refused.
    const QString number = Name.startsWith(NewPointPrefix) ? Name.mid(1) : Name;
    // Most names of a large plan: digits that fit, read without a reader's cost.
    if (number.size() <= 22 && PositiveWholeText(number))
        return;
    const TFieldDecl& field = TGeodataModel::Fields().Field(QStringLiteral("EditPointName"));
    // ReadField throws its own message for a text that breaks the rule. Whatever it accepts has
    // still failed the test above, as "0" does, and gets the general refusal, so nothing returns
    // normally from here.
    ReadField(field, number);
    throw EValueRefused(field.Refusal);
}

void TGeodataModel::SetCoordinate(int Id, int Column, const QString& Text, const QString& EditorName) {
    TPoint* p = PointNode(Id);
    if (!p || Column < 1 || Column > 4)
        return;
    // The text is read completely before the point is touched, so a refusal keeps the old
    // coordinate.
    QVariant value;
    try {
        value = ReadField(Fields().Field(QStringLiteral("EditCoordinate%1").arg(Column)), Text);
    } catch (const EValueRefused& e) {
        throw EControlException::CreateFor(EditorName, e.Message());
    }
    std::optional<TOrdinate>& o = Column <= 2 ? p->FNewPoint : p->FOldPoint;
    // Emptying one cell removes the whole ordinate and with it the other coordinate: of X 10 and Y
    // 20, clearing X leaves neither.
    if (value.isNull()) {
        o.reset();
        return;
    }
    // Only one coordinate is known so far, so both flags start as false. The other cell then stays
    // empty, and Check asks for it, until it is typed as well.
    if (!o) {
        TOrdinate created;
        created.HasPlanX = false;
        created.HasPlanY = false;
        o = created;
    }
    const double v = value.toDouble();
    // Odd columns are the plan's X and go to Point.Y: 150.25 typed in column 3 becomes Point.Y of
    // the old ordinate.
    if (Column % 2 == 1) {
        o->Point.Y = v;
        o->HasPlanX = true;
    } else {
        o->Point.X = v;
        o->HasPlanY = true;
    }
}

// Read as a text, because 20 digits are more than a double can hold exactly.
TValueRule ContourAccuracyRule() {
    return EmptyAllowed(DecimalTextSpec(20, 0));
}

const TFieldTable& TGeodataModel::Fields() {
    // Built on the first call and shared from then on. A caller that needs another limit has to
    // copy the field, as ReadEntitySpatial does.
    static const TFieldTable Table = [] {
        // The control names are the keys for the lookup and also the object names of the editors
        // in the tree, so renaming one means renaming it in both places.
        TFieldTable t{QStringLiteral("FrameGeoInformation4"), {}};
        // The plan's X and Y as typed: within the layer's bounds, and the schema's two decimals, so
        // that the text written keeps every digit typed; empty removes the ordinate.
        for (int column = 1; column <= 4; ++column)
            t.Fields << TFieldDecl{QStringLiteral("EditCoordinate%1").arg(column),
                                   QString::fromLatin1(column % 2 ? "X" : "Y") +
                                       QString::fromLatin1(column <= 2 ? " (NewOrdinate)" : " (OldOrdinate)"),
                                   ColumnCaption(column), EmptyAllowed(TypedCoordinateRule()),
                                   RealNumberMessage(ColumnCaption(column), 38, 2)};
        // Num_Geopoint is xs:positiveInteger of 22 digits, after the prefix "н" of a new point.
        t.Fields.prepend(TFieldDecl{QStringLiteral("EditPointName"), QStringLiteral("Point_Pref + Num_Geopoint"),
                                    QStringLiteral("Номер точки"), EmptyAllowed(DecimalTextSpec(22, 0)),
                                    PositiveIntMessage(QStringLiteral("Номер точки"))});
        // Delta_Geopoint is xs:decimal of 20 digits, 2 after the point: more than a double holds.
        t.Fields << TFieldDecl{QStringLiteral("EditAccuracy"), QStringLiteral("Delta_Geopoint"), ColumnCaption(5),
                               EmptyAllowed(DecimalTextSpec(20, 2)), RealNumberMessage(ColumnCaption(5), 20, 2)};
        // Geopoint_Zacrep is a text of 120 characters in this schema, not a code: a name from the
        // list or one typed.
        t.Fields << TFieldDecl{QStringLiteral("ComboBoxFixing"), QStringLiteral("Geopoint_Zacrep"), ColumnCaption(6),
                               EmptyAllowed(DocumentTextSpec(120)), {}};
        return t;
    }();
    return Table;
}

void TGeodataModel::SetAccuracy(int Id, const QString& Text, const QString& EditorName) {
    TPoint* p = PointNode(Id);
    if (!p)
        return;
    try {
        // Stored as text, so all its digits survive. The assignment happens only after the reading
        // has succeeded, and a refusal keeps the old accuracy.
        p->FAccuracy = ReadField(Fields().Field(QStringLiteral("EditAccuracy")), Text).toString();
    } catch (const EValueRefused& e) {
        throw EControlException::CreateFor(EditorName, e.Message());
    }
}

// Makes no check of its own, so the caller has to read the text by the field's rule first, as
// CommitCell does.
void TGeodataModel::SetFixing(int Id, const QString& Text) {
    if (TPoint* p = PointNode(Id))
        p->FFixing = Text;
}

void TGeodataModel::SetAllAccuracy(const QString& Answer) {
    // The answer is read once and before the first point changes, so a refusal leaves the points
    // as they were.
    const QString value = BulkAccuracyValue(Answer);
    ForEachPoint(FContours, [&value](TPoint& p) { p.FAccuracy = value; });
}

void TGeodataModel::SetAllFixing(const QString& Text) {
    // Replaces the fixing method of each point, also where one was set before; an empty text
    // clears them.
    ForEachPoint(FContours, [&Text](TPoint& p) { p.FFixing = Text; });
}

} // namespace Geo04
