#include "CadastreGeometry.h"
#include "CadastreEngine.h"
#include "CadastreValues.h"
#include "KeptText.h"

#include "core/GlobalsFormat.h"
#include "core/NumberFormat.h"
#include "gislink/MapBasicText.h"
#include "platform/gis/GisDeferred.h"
#include "platform/gis/GisQuickDecimal.h"
#include "platform/xml/CadastreDocument.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace CadastreXml;

namespace {
const QString kPointTable = QStringLiteral("PointTable");

// A whole number as contours and units are numbered: blanks around allowed; empty, blank, a
// fraction or more digits than an int holds are none.
bool ReadWholeText(const QString& Text, int& Value) {
    bool ok = false;
    Value = Text.trimmed().toInt(&ok);
    if (!ok)
        Value = 0;
    return ok;
}

// Texts are cut to their column's width before they are quoted.
QString Quoted(const QString& Text, int Width) {
    return MBString(Text.left(Width));
}

// An attribute's text as Attr gives it; one plain text node is read from its bytes, without the
// copy the XML library makes first.
QString AttrText(TNodeRef Node, const char* Name, bool* Present = nullptr) {
    bool present = false;
    const char* text = PlainAttr(Node, Name, &present);
    if (Present)
        *Present = present;
    if (text)
        return QString::fromUtf8(text);
    return present ? Attr(Node, Name) : QString();
}

// Whether a number of the document can be written: absent, or a text that is no number (empty
// and blank texts too), or read.
enum class TNumberRead { Read, Absent, NotNumber };

// A number text as MyStrToFloat reads it (either separator, blanks around allowed), except that
// an empty or blank text is no number rather than 0.
TNumberRead ReadNumberText(const QString& Text, double& Value) {
    const bool blank = std::all_of(Text.cbegin(), Text.cend(), [](QChar c) { return c.isSpace(); });
    if (!blank)
        try {
            Value = MyStrToFloat(Text);
            return TNumberRead::Read;
        } catch (const EConvertError&) {
        }
    Value = 0;
    return TNumberRead::NotNumber;
}

// A number attribute as ReadNumberText reads its text: the one reader of coordinates and errors,
// both for the check before an object is written and for the writing. Coordinates are nearly
// always plain decimals with ".", which it reads whenever the separator of the locale is "." or
// ","; those are read here from the attribute's bytes, without asking the locale for each number.
TNumberRead ReadNumberAttr(TNodeRef Node, const char* Name, bool DotRead, double& Value) {
    bool present = false;
    const char* text = PlainAttr(Node, Name, &present);
    if (!present) {
        Value = 0;
        return TNumberRead::Absent;
    }
    if (DotRead && text) {
        const size_t n = std::strlen(text);
        size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
        if (n > 0 && n <= 40) {
            int digits = 0, dots = 0;
            for (size_t k = i; k < n; ++k) {
                if (text[k] >= '0' && text[k] <= '9')
                    ++digits;
                else if (text[k] == '.')
                    ++dots;
                else
                    digits = -1000;
            }
            double v = 0;
            if (digits >= 1 && dots <= 1) {
                if (GisQuickDecimal(text + i, text + n, v)) {
                    Value = text[0] == '-' ? -v : v;
                    return TNumberRead::Read;
                }
                const auto [end, ec] = std::from_chars(text + i, text + n, v);
                if (ec == std::errc() && end == text + n) {
                    Value = text[0] == '-' ? -v : v;
                    return TNumberRead::Read;
                }
            }
        }
    }
    return ReadNumberText(text ? QString::fromUtf8(text) : Attr(Node, Name), Value);
}

// A number the row needs: anything but a number is refused (the check before the object names it).
double RequiredNumber(TNodeRef Node, const char* Name, bool DotRead) {
    double v = 0;
    if (ReadNumberAttr(Node, Name, DotRead, v) != TNumberRead::Read)
        throw EConvertError(QStringLiteral("'%1' не является допустимым числом").arg(Attr(Node, Name)));
    return v;
}

// A number the document may leave out (a point's error): absent is 0.
double OptionalNumber(TNodeRef Node, const char* Name, bool DotRead) {
    double v = 0;
    if (ReadNumberAttr(Node, Name, DotRead, v) == TNumberRead::NotNumber)
        throw EConvertError(QStringLiteral("'%1' не является допустимым числом").arg(Attr(Node, Name)));
    return v;
}

// A whole-number attribute as ReadWholeText reads it (absent: 0, and Valid); plain digits are
// read from the bytes.
int WholeAttr(TNodeRef Node, const char* Name, bool* Present = nullptr, bool* Valid = nullptr) {
    bool present = false;
    const char* text = PlainAttr(Node, Name, &present);
    if (Present)
        *Present = present;
    if (Valid)
        *Valid = true;
    if (!present)
        return 0;
    if (text && *text) {
        const char* p = text;
        if (*p == '-')
            ++p;
        const char* end = p;
        while (*end >= '0' && *end <= '9')
            ++end;
        if (*end == 0 && end > p && end - p < 10) {
            int v = 0;
            std::from_chars(p, end, v);
            return text[0] == '-' ? -v : v;
        }
    }
    int v = 0;
    const bool ok = ReadWholeText(text ? QString::fromUtf8(text) : Attr(Node, Name), v);
    if (Valid)
        *Valid = ok;
    return v;
}

// A unit's or ordinate's number that orders the points: absent is 0, anything else but a whole
// number is refused (the check before the object names it).
int UnitNumber(TNodeRef Node, const char* Name, bool* Present = nullptr) {
    bool valid = true;
    const int v = WholeAttr(Node, Name, Present, &valid);
    if (!valid)
        throw EConvertError(QStringLiteral("'%1' - недопустимое целое значение").arg(Attr(Node, Name)));
    return v;
}

// Text quoted as MBString quotes it, appended to Out without a text of its own when it needs no
// escape (most point numbers).
void AppendQuoted(QString& Out, const QString& Text) {
    if (std::any_of(Text.cbegin(), Text.cend(), [](QChar c) {
            return c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
        })) {
        Out += MBString(Text);
        return;
    }
    Out += QLatin1Char('"');
    Out += Text;
    Out += QLatin1Char('"');
}

// The number a number literal of a statement stores, without the GIS reading it: the text of a
// finite number ("-" first or not) read correctly rounded, a whole number's zero without its
// sign, as the GIS reads it. False for any other text (left to the statement).
bool LiteralNumber(const QString& Text, double& Value) {
    char buf[64];
    const qsizetype n = Text.size();
    if (n == 0 || n >= qsizetype(sizeof buf))
        return false;
    bool whole = true;
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = Text[k].unicode();
        if (c >= 0x80)
            return false;
        buf[k] = char(c);
        whole = whole && ((c >= u'0' && c <= u'9') || (k == 0 && c == u'-'));
    }
    const char* const end = buf + n;
    const char* from = buf[0] == '-' ? buf + 1 : buf;
    if (from == end || !((*from >= '0' && *from <= '9') || *from == '.'))
        return false;
    double v = 0;
    const auto read = std::from_chars(from, end, v);
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(v))
        return false;
    Value = buf[0] == '-' && !(whole && v == 0) ? -v : v;
    return true;
}

// The parts appended to Out in one piece: one resize for all of a statement's short parts.
void AppendAll(QString& Out, std::initializer_list<QStringView> Parts) {
    qsizetype size = 0;
    for (const QStringView part : Parts)
        size += part.size();
    const qsizetype at = Out.size();
    Out.resize(at + size);
    char16_t* out = reinterpret_cast<char16_t*>(Out.data()) + at;
    for (const QStringView part : Parts)
        if (!part.isEmpty()) {
            std::memcpy(out, part.utf16(), size_t(part.size()) * sizeof(char16_t));
            out += part.size();
        }
}

// Text as toCaseFolded gives it, appended to Out; plain ASCII (most point numbers) is folded in
// place, without a text of its own.
void AppendFolded(QString& Out, const QString& Text) {
    if (std::any_of(Text.cbegin(), Text.cend(), [](QChar c) { return c.unicode() >= 0x80; })) {
        Out += Text.toCaseFolded();
        return;
    }
    const qsizetype at = Out.size();
    Out.resize(at + Text.size());
    QChar* out = Out.data() + at;
    for (const QChar c : Text) {
        const char16_t u = c.unicode();
        *out++ = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
    }
}

// The columns of a point's row as its insert gives them and its update sets them.
const QStringList& PointSetColumns() {
    static const QStringList columns = {QStringLiteral("Номер"), QStringLiteral("X"),      QStringLiteral("Y"),
                                        QStringLiteral("Mt"),    QStringLiteral("Закреп"), QStringLiteral("ФайлДок")};
    return columns;
}

bool LastUnitIs(TNodeRef Element, bool WithNumber1, const char* Type) {
    const TNodeRef last = LastElement(Element);
    if (!last)
        return false;
    if (WithNumber1 && Attr(last, "SuNmb") != QLatin1String("1"))
        return false;
    return Attr(last, "TypeUnit") == QString::fromUtf8(Type);
}
} // namespace

TCadastreGeometry::TCadastreGeometry(IGisApplication& Gis, IMapBasicApplication& MB,
                                     const TCadastreClassifiers& Classifiers)
    : FGis(Gis), FMB(MB), FPosting(dynamic_cast<IGisVerbPosting*>(&MB)), FClassifiers(Classifiers) {}

QString TCadastreGeometry::ElementName(const char* Name) const {
    return CadastreElementName(DocKind, Name);
}

const TCadastreGeometry::TNames& TCadastreGeometry::Names() const {
    if (FNames.Kind != DocKind) {
        const auto name = [&](const char* Name) { return ElementName(Name).toLatin1(); };
        FNames.Kind = DocKind;
        FNames.SpatialElement = name("Spatial_Element");
        FNames.EntitySpatial = name("Entity_Spatial");
        FNames.TypeUnit = name("Type_Unit");
        FNames.SuNmb = name("Su_Nmb");
        FNames.NumberPP = name("Number_PP");
        FNames.NumberRecord = name("Number_Record");
        FNames.NumGeopoint = name("Num_Geopoint");
        FNames.DeltaGeopoint = name("Delta_Geopoint");
        FNames.GeopointZacrep = name("Geopoint_Zacrep");
    }
    return FNames;
}

void TCadastreGeometry::BeginRun() {
    FKnown = nullptr;
    // The classifiers may have been read anew.
    FMonumentKnown = false;
    FPointRows.clear();
    FShared.clear();
    FSharedIndex.clear();
    FFileRefIndex = FLastMonumentIndex = kSameNumber;
}

void TCadastreGeometry::PointsTableOpened(const QString& Table, bool Created, ICadastreKeyTables* Keys, bool Mirror) {
    FKnown = nullptr;
    TPointRows& rows = FPointRows[Table];
    rows.Complete = Created;
    rows.Keys = Created ? nullptr : Keys;
    rows.Mirror = Mirror;
    rows.Count = 0;
    rows.Rows.Clear();
    rows.TextRows.clear();
}

const QString& TCadastreGeometry::NumberText(int N) {
    // Node and contour numbers are small and repeat in every object: their texts are made once.
    if (N < 0 || N >= 4096) {
        FLargeNumber = QString::number(N);
        return FLargeNumber;
    }
    while (FNumberTexts.size() <= size_t(N))
        FNumberTexts.push_back(QString::number(qsizetype(FNumberTexts.size())));
    return FNumberTexts[size_t(N)];
}

const QString& TCadastreGeometry::MtText(double Value) {
    // Mostly one value for a whole plan: the text of the value met last is kept (known by the
    // value's bits: 0 and -0 keep texts of their own).
    const quint64 bits = std::bit_cast<quint64>(Value);
    if (FMtText.isNull() || bits != FMtBits) {
        FMtText = FloatToDotStr(Value);
        FMtBits = bits;
    }
    return FMtText;
}

QString TCadastreGeometry::MonumentQuoted(const QString& Code) {
    // Mostly one code (or none) for all the points of a plan.
    if (!FMonumentKnown || !SameText(Code, FMonumentCode)) {
        FMonumentCode = Code;
        FMonumentText = FClassifiers.Lookup(TCadastreClassifiers::GeopointZacrep, Code).left(254);
        FMonumentQuoted = MBString(FMonumentText);
        FMonumentKnown = true;
    }
    return FMonumentQuoted;
}

void TCadastreGeometry::SetGlobal(const QString& Name, const QString& Value) {
    FMB.MBGlobals().SetGlobal(Name, Value);
}

void TCadastreGeometry::UpdatePointObject(const QString& Table, const QString& Row) {
    // At numbers where the program takes them: no globals, no text of the coordinates read again.
    if (FArrays) {
        bool ok = false;
        const int row = Row.toInt(&ok);
        if (ok) {
            FArrays->SetPointObject(Table, row, FNodeXY[0], FNodeXY[1]);
            return;
        }
    }
    // The points of an object mostly go to one table: it is named again only when it changes.
    if (FPointTableSet.isNull() || !SameText(FPointTableSet, Table)) {
        SetGlobal(QStringLiteral("CurrentPointTable"), Table);
        FPointTableSet = Table;
    }
    // The point object is made at the node's coordinates, which the section's nodes do not set.
    if (!FNodeGlobalsSet) {
        SetGlobal(QStringLiteral("CoordsOfPointX"), FNodeX);
        SetGlobal(QStringLiteral("CoordsOfPointY"), FNodeY);
        FNodeGlobalsSet = true;
    }
    SetGlobal(QStringLiteral("CurrentPointObject"), Row);
    Send(QStringLiteral("UpdatePointObject"));
}

void TCadastreGeometry::Send(const QString& Verb) {
    // As GisPostVerb, with the program's side asked once.
    if (FPosting)
        FPosting->PostVerb(Verb);
    else
        FMB.SendVerb(Verb);
}

bool TCadastreGeometry::IsSinglePointElement(TNodeRef Element, bool BuildingMode) const {
    return BuildingMode && Element && LocalName(Element) == ElementName("Spatial_Element") &&
           LastUnitIs(Element, true, "Точка");
}

bool TCadastreGeometry::IsCircleElement(TNodeRef Element, bool BuildingMode) const {
    return BuildingMode && Element && LocalName(Element) == ElementName("Spatial_Element") &&
           LastUnitIs(Element, false, "Окружность");
}

bool TCadastreGeometry::IsPolylineObject(TNodeRef Spatial, bool BuildingMode) const {
    if (!BuildingMode || !Spatial)
        return false;
    for (TNodeRef e = FirstElement(Spatial); e; e = NextElement(e))
        if (IsSinglePointElement(e, true))
            return true;
    return false;
}

namespace {
// A number text too large for a double: a typing error the user reads as a value out of bounds,
// not as something that is no number.
bool BeyondDouble(const QString& Text) {
    QByteArray t = Text.trimmed().toLatin1();
    if (t.isEmpty())
        return false;
    for (const char c : t)
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == ',' || c == 'e' || c == 'E'))
            return false;
    t.replace(',', '.');
    char* end = nullptr;
    const double v = std::strtod(t.constData(), &end);
    return end == t.constData() + t.size() && std::isinf(v);
}

// Where below Object the node lies: its part, or the member parcel of a unified land use.
QString PlaceBelow(TNodeRef Node, TNodeRef Object, const QByteArray& NumberPP, const QByteArray& NumberRecord) {
    for (TNodeRef a = Node; a && a != Object; a = Parent(a)) {
        const TNodeRef parent = Parent(a);
        if (!parent || !IsElement(parent))
            break;
        const QString holder = LocalName(parent);
        if (holder == QLatin1String("CompositionEZ"))
            return QStringLiteral("входящий участок ") + Attr(a, "CadastralNumber");
        if (holder == QLatin1String("SubParcels")) {
            if (const TNodeRef entry = Child(a, "Object_Entry"))
                return QStringLiteral("входящий участок ") + Attr(entry, "CadastralNumber");
            return QStringLiteral("часть ") + Attr(a, NumberPP.constData()) + Attr(a, NumberRecord.constData());
        }
    }
    return {};
}
} // namespace

void TCadastreGeometry::CheckGeometry(TNodeRef Object, const QString& Document, const QString& What,
                                      bool PointRows) const {
    if (!Object)
        return;
    const bool pointsStored = PointRows && DocKind != 2;
    const TNames& names = Names();
    const QChar separator = LocaleDecimalSeparator();
    const bool dotRead = separator == QLatin1Char('.') || separator == QLatin1Char(',');
    const QByteArray& entitySpatial = names.EntitySpatial;
    const auto refuse = [&](TNodeRef Node, const QString& Point, const QString& Fault) {
        QString where = What;
        const QString place = PlaceBelow(Node, Object, names.NumberPP, names.NumberRecord);
        if (!place.isEmpty())
            where += QStringLiteral(", ") + place;
        if (!Point.isEmpty())
            where += QStringLiteral(", ") + Point;
        throw ETerravox(QStringLiteral("Документ \"%1\", %2: %3 Документ не импортирован.")
                            .arg(Document, where, Fault));
    };
    // The value as the document has it: an absent one by its name alone, a text as written.
    const auto absent = [](const QString& Name) { return QStringLiteral("%1 отсутствует.").arg(Name); };
    const auto notNumber = [](const QString& Name, const QString& Text) {
        return QStringLiteral("%1 = \"%2\" не является числом.").arg(Name, Text);
    };
    const auto notWhole = [](const QString& Name, const QString& Text) {
        return QStringLiteral("%1 = \"%2\" не является целым числом.").arg(Name, Text);
    };
    const auto outside = [](const QString& Name, const QString& Text) {
        return QStringLiteral("%1 = %2 вне границ таблиц слоев (допустимо от %3 до %4).")
            .arg(Name, Text.trimmed(), QString::number(kCadastreBoundsMin, 'f', 0),
                 QString::number(kCadastreBoundsMax, 'f', 0));
    };
    // Above: the parent of the elements visited (an ordinate's unit).
    const auto visit = [&](const auto& Self, TNodeRef Above) -> void {
        for (TNodeRef e = FirstElement(Above); e; e = NextElement(e)) {
            const char* local = LocalNameBytes(e);
            if (SafeXml::SameName(local, "Ordinate")) {
                // The point as the document numbers it, as its row would be numbered.
                const auto point = [&] {
                    bool numbered = false;
                    QString number = AttrText(e, names.NumGeopoint.constData(), &numbered);
                    if (!numbered)
                        number = AttrText(Above, names.SuNmb.constData());
                    return number.isEmpty() ? QStringLiteral("точка без номера") : QStringLiteral("точка ") + number;
                };
                for (const char* coordinate : {"X", "Y"}) {
                    const QLatin1String name(coordinate);
                    double v = 0;
                    const TNumberRead read = ReadNumberAttr(e, coordinate, dotRead, v);
                    if (read == TNumberRead::Absent)
                        refuse(e, point(), absent(name));
                    if (read == TNumberRead::NotNumber) {
                        const QString text = AttrText(e, coordinate);
                        refuse(e, point(), BeyondDouble(text) ? outside(name, text) : notNumber(name, text));
                    }
                    if (!(v >= kCadastreBoundsMin && v <= kCadastreBoundsMax))
                        refuse(e, point(), outside(name, AttrText(e, coordinate)));
                }
                // The number a point row keeps (a circle's centre makes none): whole, in its column.
                const char* rawType = PlainAttr(Above, names.TypeUnit.constData());
                const bool circle = rawType ? std::strcmp(rawType, "Окружность") == 0
                                            : AttrText(Above, names.TypeUnit.constData()) == QStringLiteral("Окружность");
                // A number of printable ASCII within the column, as nearly every one is, is read
                // from its bytes: it can be kept.
                const auto plainFits = [&] {
                    bool numbered = false;
                    const char* raw = PlainAttr(e, names.NumGeopoint.constData(), &numbered);
                    if (!numbered)
                        raw = PlainAttr(Above, names.SuNmb.constData());
                    if (!raw)
                        return false;
                    size_t n = 0;
                    for (; raw[n]; ++n)
                        if (n >= 15 || raw[n] < 0x20 || raw[n] > 0x7E)
                            return false;
                    return true;
                };
                if (pointsStored && !circle && !plainFits()) {
                    bool numbered = false;
                    QString number = AttrText(e, names.NumGeopoint.constData(), &numbered);
                    if (!numbered)
                        number = AttrText(Above, names.SuNmb.constData());
                    // Named only in a refusal.
                    const auto field = [&] {
                        return QStringLiteral("Номер (%1)").arg(QString::fromLatin1(numbered ? names.NumGeopoint : names.SuNmb));
                    };
                    QChar bad;
                    if (number.size() > 15)
                        refuse(e, point(), QStringLiteral("%1 длиной %2 символов не помещается в столбец шириной 15: \"%3\".")
                                               .arg(field())
                                               .arg(number.size())
                                               .arg(number));
                    if (!CadastreTextStorable(number, &bad))
                        refuse(e, point(), QStringLiteral("%1 = \"%2\" содержит символ U+%3, которого нет в кодировке "
                                                          "таблицы (WindowsCyrillic) или который управляющий.")
                                               .arg(field(), number)
                                               .arg(uint(bad.unicode()), 4, 16, QLatin1Char('0')));
                }
                // A point's error may be left out (0); given, it is a number.
                double mt = 0;
                if (ReadNumberAttr(e, names.DeltaGeopoint.constData(), dotRead, mt) == TNumberRead::NotNumber)
                    refuse(e, point(),
                           notNumber(QString::fromLatin1(names.DeltaGeopoint), AttrText(e, names.DeltaGeopoint.constData())));
                // The numbers the points are ordered by: the unit's and the ordinate's.
                const TNodeRef numbered[4] = {Above, Above, e, e};
                static const char* const numberNames[4] = {"Su_Nmb", "SuNmb", "Ord_Nmb", "OrdNmb"};
                for (int k = 0; k < 4; ++k) {
                    bool valid = true;
                    WholeAttr(numbered[k], numberNames[k], nullptr, &valid);
                    if (!valid)
                        refuse(e, point(),
                               notWhole(QStringLiteral("номер точки ") + QString::fromLatin1(numberNames[k]),
                                        AttrText(numbered[k], numberNames[k])));
                }
                continue;
            }
            if (SafeXml::SameName(local, "R")) {
                double r = 0;
                if (ReadNumberText(Text(e), r) != TNumberRead::Read)
                    refuse(e, {}, QStringLiteral("радиус окружности R = \"%1\" не является числом.").arg(Text(e)));
                continue;
            }
            // Contours are read by their numbers where the object has no spatial element of its own.
            if (SafeXml::SameName(local, "Contours") && !Child(Above, entitySpatial.constData()))
                for (TNodeRef c = FirstElement(e); c; c = NextElement(c)) {
                    if (!Child(c, entitySpatial.constData()))
                        continue;
                    const bool pp = HasAttr(c, names.NumberPP.constData());
                    const QByteArray& attribute = pp ? names.NumberPP : names.NumberRecord;
                    const QString name = QStringLiteral("номер контура ") + QString::fromLatin1(attribute);
                    if (!pp && !HasAttr(c, attribute.constData()))
                        refuse(c, {}, absent(name));
                    const QString text = Attr(c, attribute.constData());
                    int number = 0;
                    if (!ReadWholeText(text, number))
                        refuse(c, {}, notWhole(name, text));
                }
            Self(Self, e);
        }
    };
    visit(visit, Object);
}

int TCadastreGeometry::CompareUnits(const TUnit& A, const TUnit& B, const qint32 (&BKeys)[4],
                                    bool KeepDocumentOrder) const {
    if (A.Kind == TUnit::Point) {
        if (KeepDocumentOrder)
            return -1;
        if (A.First >= 4)
            return 0;
        const qint32 b = BKeys[A.First];
        return A.Key < b ? -1 : A.Key > b ? 1 : 0;
    }
    if (A.Kind == TUnit::Line) {
        // Lines are ordered by their unit's number, which a unit of another kind does not have.
        const qint32 b = B.Kind == TUnit::Line ? BKeys[LineKey()] : 0;
        return A.Key < b ? -1 : A.Key > b ? 1 : 0;
    }
    return 0;
}

int TCadastreGeometry::LineKey() const {
    // Su_Nmb as the document kind spells it.
    return DocKind >= 5 && DocKind <= 7 ? 1 : 0;
}

quint32 TCadastreGeometry::UnitRef(TNodeRef Node) {
    if (const SafeXml::TCompactTree* tree = Node.Tree()) {
        FUnitTree = tree;
        return Node.Index();
    }
    FUnitNodes.push_back(Node.Xml());
    return kLibraryNode | quint32(FUnitNodes.size() - 1);
}

TNodeRef TCadastreGeometry::UnitNode(quint32 Ref) const {
    // A point unit has no second node: read as absent, as a line's end it is refused.
    if (Ref == kNoNode)
        return {};
    if (Ref & kLibraryNode)
        return FUnitNodes[Ref & ~kLibraryNode];
    return {FUnitTree, Ref};
}

void TCadastreGeometry::Coords(TNodeRef Ordinate, QString& XText, QString& YText, double* Values) const {
    double x = RequiredNumber(Ordinate, "X", FDotRead);
    double y = RequiredNumber(Ordinate, "Y", FDotRead);
    SwapInAxisOrder(x, y, CoordOrder);
    const TCoordText& xText = CoordText(x);
    XText = xText.Text;
    // The node as the texts store it, for the section sent as numbers.
    if (Values)
        Values[0] = xText.Value;
    const TCoordText& yText = CoordText(y);
    YText = yText.Text;
    if (Values)
        Values[1] = yText.Value;
}

const TCadastreGeometry::TCoordText& TCadastreGeometry::CoordText(double V) const {
    // The same coordinates recur in every block of a plan; their texts and values are made once.
    const quint64 bits = std::bit_cast<quint64>(V);
    if (const auto at = FCoordTexts.constFind(bits); at != FCoordTexts.constEnd())
        return at.value();
    // Neighbours share their points within a few thousand coordinates; more kept would only
    // weigh on a large ring, whose points recur nowhere.
    if (FCoordTexts.size() >= 16384)
        FCoordTexts.clear();
    return *FCoordTexts.insert(bits, {ExponentText(V), ExponentValue(V)});
}

void TCadastreGeometry::BuildGeometry(const QString& Table, const QString& Points, const QString& Row,
                                      bool KeepDocumentOrder, bool BuildingMode, const QString& FileRef,
                                      TNodeRef Contours, TNodeRef Spatial) {
    FPoints = Points;
    // The same file for every object of a document: quoted once.
    if (FFileRefQuoted.isNull() || FileRef != FFileRef)
        FFileRefQuoted = Quoted(FileRef, 254);
    if (!SameText(FileRef, FFileRef))
        FFileRefIndex = kSameNumber;
    FFileRef = FileRef;
    FKnown = nullptr;
    // What the program's globals hold is known only from here on.
    FPointTableSet = QString();
    const QChar separator = LocaleDecimalSeparator();
    FDotRead = separator == QLatin1Char('.') || separator == QLatin1Char(',');
    const bool polyline = IsPolylineObject(Spatial, BuildingMode);
    SetGlobal(QStringLiteral("CurrentObject"), Row);
    SetGlobal(QStringLiteral("CurrentTable"), Table);
    FPolygon = 0;
    // What an object refused midway left unsent.
    FNodes.clear();
    FArrays = dynamic_cast<IGisNodeArrays*>(&FMB);
    if (FArrays && !FArrays->TakesNodeArrays())
        FArrays = nullptr;
    FValueRows = dynamic_cast<IGisValueRows*>(&FGis);
    if (FValueRows && !FValueRows->TakesValueRows())
        FValueRows = nullptr;
    FPointRowCalls = FArrays && FValueRows ? dynamic_cast<IGisPointRows*>(&FMB) : nullptr;
    if (FPointRowCalls && !FPointRowCalls->TakesPointRows())
        FPointRowCalls = nullptr;
    Send(polyline ? QStringLiteral("Create PLine WithOut Style") : QStringLiteral("Create Region WithOut Style"));

    // Contours by number, the first of equal numbers kept. The list's room is kept from object to
    // object, as is the units'.
    std::vector<std::pair<int, TNodeRef>>& contours = FContours;
    contours.clear();
    const QByteArray& spatialName = Names().EntitySpatial;
    if (Spatial) {
        contours.emplace_back(1, Spatial);
    } else if (Contours) {
        for (TNodeRef c = FirstElement(Contours); c; c = NextElement(c)) {
            const TNodeRef es = Child(c, spatialName.constData());
            if (!es)
                continue;
            const QByteArray& pp = Names().NumberPP;
            const QByteArray& rec = Names().NumberRecord;
            const QString text = HasAttr(c, pp.constData()) ? Attr(c, pp.constData()) : Attr(c, rec.constData());
            int number = 0;
            if (!ReadWholeText(text, number))
                throw EConvertError(QStringLiteral("'%1' - недопустимое целое значение").arg(text));
            auto at = std::lower_bound(contours.begin(), contours.end(), number,
                                       [](const auto& a, int n) { return a.first < n; });
            if (at == contours.end() || at->first != number)
                contours.insert(at, {number, es});
        }
    }

    const TNames& names = Names();
    const QByteArray& elementName = names.SpatialElement;
    const QByteArray& typeName = names.TypeUnit;
    const QByteArray& numberName = names.SuNmb;
    for (const auto& [number, es] : contours) {
        for (int pass = 0; pass < 2; ++pass)
            for (TNodeRef element = FirstElement(es); element; element = NextElement(element)) {
                const char* elementLocal = LocalNameBytes(element);
                if (!elementLocal || !SafeXml::SameName(elementLocal, elementName.constData()) ||
                    IsCircleElement(element, BuildingMode) != (pass == 1))
                    continue;
                const bool keep = KeepDocumentOrder || ((DocKind == 4 || DocKind == 6) && ParcelType == 2);
                bool skipLast = DocKind >= 3;
                if (BuildingMode && DocKind >= 3)
                    skipLast = !IsSinglePointElement(element, true);
                const int count = ElementCount(element);
                const int read = skipLast && count > 1 ? count - 1 : count;
                std::vector<TUnit>& units = FUnits;
                units.clear();
                FUnitNodes.clear();
                FUnitTree = nullptr;
                // Room for all at once: a large ring does not hold two lists while its list grows.
                units.reserve(size_t(std::max(read, 0)));
                bool hasPoints = false, hasLines = false, hasCircles = false;
                int i = 0;
                for (TNodeRef u = FirstElement(element); u && i < read; u = NextElement(u), ++i) {
                    if (CheckCancelled)
                        CheckCancelled();
                    // The type read from the attribute's bytes when it is plain text.
                    const char* rawType = PlainAttr(u, typeName.constData());
                    const QString type = rawType ? QString() : Attr(u, typeName.constData());
                    const auto typeIs = [&](const char* Utf8) {
                        return rawType ? std::strcmp(rawType, Utf8) == 0 : type == QString::fromUtf8(Utf8);
                    };
                    TUnit unit;
                    const TNodeRef ord = ChildAny(u, "Ordinate");
                    TNodeRef second;
                    if (typeIs("Точка")) {
                        hasPoints = true;
                        if (!ord)
                            continue;
                        unit.Kind = TUnit::Point;
                    } else if (typeIs("Линия")) {
                        hasLines = true;
                        second = ord ? NextElement(ord) : TNodeRef();
                        if (!second || QualifiedName(second) != QLatin1String("Ordinate"))
                            continue;
                        unit.Kind = TUnit::Line;
                        // Its number orders the lines: the key of that name, read below; an invalid
                        // one is refused here first, as ever.
                        UnitNumber(u, numberName.constData());
                    } else if (typeIs("Окружность")) {
                        if (!ord)
                            continue;
                        unit.Kind = TUnit::Circle;
                        hasCircles = true;
                        second = ChildAny(u, "R");
                    } else {
                        continue;
                    }
                    // The numbers a point is ordered by, read once: the unit's, then the ordinate's. Listed,
                    // a unit keeps the one it is compared by: a line's number, or its first present.
                    qint32 keys[4] = {};
                    {
                        const TNodeRef numbered[4] = {u, u, ord, ord};
                        static const char* const names[4] = {"Su_Nmb", "SuNmb", "Ord_Nmb", "OrdNmb"};
                        for (int k = 0; k < 4; ++k) {
                            bool present = false;
                            keys[k] = UnitNumber(numbered[k], names[k], &present);
                            if (present && unit.First >= 4)
                                unit.First = quint8(k);
                        }
                        unit.Key = unit.Kind == TUnit::Line ? keys[LineKey()] : unit.First < 4 ? keys[unit.First] : 0;
                    }
                    // Binary search; an equal unit already listed wins.
                    int low = 0, high = int(units.size()) - 1;
                    bool found = false;
                    while (low <= high) {
                        const int mid = (low + high) / 2;
                        const int c = CompareUnits(units[mid], unit, keys, keep);
                        if (c < 0) {
                            low = mid + 1;
                        } else {
                            high = mid - 1;
                            if (c == 0) {
                                found = true;
                                low = mid;
                            }
                        }
                    }
                    if (!found) {
                        unit.Ordinate = UnitRef(ord);
                        if (second)
                            unit.Second = UnitRef(second);
                        units.insert(units.begin() + low, unit);
                    }
                }
                if (hasPoints) {
                    if (polyline || units.size() > 2) {
                        ++FPolygon;
                        FPoint = 0;
                        // A large ring's units give way to its nodes where nothing after reads
                        // them: only their ordinates are kept while the nodes are read.
                        FOrdinates.clear();
                        FOrdinates.reserve(units.size());
                        for (const TUnit& u : units)
                            FOrdinates.push_back(u.Ordinate);
                        if (!hasLines && !hasCircles) {
                            units.clear();
                            if (units.capacity() > (size_t(1) << 16))
                                std::vector<TUnit>().swap(units);
                        }
                        // Room for the section at once: its nodes never wait in a list twice its
                        // size, nor in two lists while it grows.
                        FNodes.reserve(2 * FOrdinates.size());
                        for (const quint32 ordinate : FOrdinates)
                            AddPointNode(UnitNode(ordinate));
                        if (FOrdinates.capacity() > (size_t(1) << 16))
                            std::vector<quint32>().swap(FOrdinates);
                        SendNodes();
                    } else if (Log) {
                        Log(QStringLiteral("Предупреждение: обнаружен контур с количеством точек менее 3 - данный "
                                           "контур не создан в геообъекте"));
                    }
                }
                if (hasLines) {
                    if (units.size() > 1) {
                        ++FPolygon;
                        FPoint = 0;
                        FNodes.reserve(2 * units.size());
                        AddPointNode(UnitNode(units.front().Ordinate));
                        for (size_t k = 0; k + 1 < units.size(); ++k)
                            AddPointNode(UnitNode(units[k].Second));
                        SendNodes();
                    } else if (Log) {
                        Log(QStringLiteral("Предупреждение: обнаружен контур с количеством линий менее 2 - данный "
                                           "контур не создан в геообъекте"));
                    }
                }
                for (const TUnit& u : units)
                    if (u.Kind == TUnit::Circle)
                        AddCircleNode(UnitNode(u.Ordinate), u.Second == kNoNode ? TNodeRef() : UnitNode(u.Second));
                // The room of a large ring is not kept for the small ones after it.
                if (units.capacity() > (size_t(1) << 16))
                    std::vector<TUnit>().swap(units);
                if (FUnitNodes.capacity() > (size_t(1) << 16))
                    std::vector<const xmlNode*>().swap(FUnitNodes);
            }
    }
    if (FPolygon < 1) {
        Send(QStringLiteral("Delete Object"));
        return;
    }
    if (!polyline)
        Send(QStringLiteral("ReConvertRegion"));
    Send(QStringLiteral("Update Object"));
}

void TCadastreGeometry::AddPointNode(TNodeRef Ordinate) {
    if (CheckCancelled)
        CheckCancelled();
    ++FPoint;
    QString x, y;
    double xy[2];
    Coords(Ordinate, x, y, xy);
    // The section goes to the program in one piece once its nodes are read (SendNodes).
    FNodes.insert(FNodes.end(), xy, xy + 2);
    if (FPoints.isEmpty())
        return;
    FNodeX = x;
    FNodeY = y;
    FNodeXY[0] = xy[0];
    FNodeXY[1] = xy[1];
    FNodeGlobalsSet = false;

    const TNames& names = Names();
    bool numbered = false;
    QString number = AttrText(Ordinate, names.NumGeopoint.constData(), &numbered);
    if (!numbered)
        number = AttrText(Parent(Ordinate), names.SuNmb.constData());
    // Cut to the column before both the lookup and the write, so a long number is found again.
    number.truncate(15);
    const double mt = OptionalNumber(Ordinate, names.DeltaGeopoint.constData(), FDotRead);
    QString monumentCode = AttrText(Ordinate, names.GeopointZacrep.constData());
    // Mostly one code (or none) for all the points: the rows kept share one text of it.
    if (SameText(monumentCode, FLastMonumentCode)) {
        monumentCode = FLastMonumentCode;
    } else {
        FLastMonumentCode = monumentCode;
        FLastMonumentIndex = kSameNumber;
    }
    // The name is checked once for the points of one table.
    if (FPoints != FCheckedPoints) {
        MBName(FPoints);
        FCheckedPoints = FPoints;
    }
    const QString& points = FPoints;
    // The rows of the call's table, found once per object (no table comes into the run meanwhile).
    if (!FKnown)
        FKnown = &FPointRows[FPoints];
    TPointRows& known = *FKnown;
    // The lookup compares the number without letter case and the coordinates as the texts give
    // them (equal texts, equal numbers; the texts are of one fixed form), held as a key of fixed
    // size; a text not of that form goes into a key of its text.
    QString& keyText = FKeyText;
    keyText.resize(0);
    AppendFolded(keyText, number);
    TPointKey key;
    TTextKey textKey;
    const bool fixed = key.Set(keyText, x, y);
    if (!fixed) {
        keyText += QChar(1);
        keyText += x;
        keyText += QChar(1);
        keyText += y;
        textKey.Text = QString(keyText.constData(), keyText.size());
        textKey.Hashed();
    }
    const auto remember = [&](int Row, const TWritten& Written) {
        if (fixed) {
            Keep(known.Rows, known.Rows.Insert(key, Row), Written);
        } else {
            known.TextRows.insert(textKey, {Row, Written});
        }
    };
    // The row met before, under one key or the other.
    quint32 metAt = TCadastrePointRows::npos;
    TPointRow* metText = nullptr;
    if (fixed) {
        metAt = known.Rows.Find(key);
    } else {
        const auto at = known.TextRows.find(textKey);
        if (at != known.TextRows.end())
            metText = &*at;
    }
    const bool met = metAt != TCadastrePointRows::npos || metText;
    const auto assignments = [&](const TWritten& w) {
        return QStringLiteral("Номер=") + MBString(w.Number.Text()) + QStringLiteral(",X=") + x + QStringLiteral(",Y=") + y +
               QStringLiteral(",Mt=") + MtText(w.Mt) + QStringLiteral(",Закреп=") +
               MonumentQuoted(w.MonumentCode) + QStringLiteral(",ФайлДок=") +
               (SameText(w.FileRef, FFileRef) ? FFileRefQuoted : Quoted(w.FileRef, 254));
    };
    TWritten now{{}, mt, monumentCode, FFileRef};
    now.Number.Set(number);
    // The row's values as they are, in the order of PointSetColumns(), into FRowValues; false
    // (nothing made) where Mt's text is not a number, whose value the GIS reads from its text.
    const auto rowValues = [&] {
        double mtValue = 0;
        MonumentQuoted(monumentCode);
        if (!LiteralNumber(MtText(mt), mtValue))
            return false;
        FRowValues.resize(6);
        FRowValues[0] = GisGivenValue::Of(number);
        FRowValues[1] = GisGivenValue::Of(xy[0]);
        FRowValues[2] = GisGivenValue::Of(xy[1]);
        FRowValues[3] = GisGivenValue::Of(mtValue);
        FRowValues[4] = GisGivenValue::Of(FMonumentText);
        FRowValues[5] = GisGivenValue::Of(FFileRef.left(254));
        return true;
    };
    // Whether the row holds these values: as they are, as the insert gives them; else as the texts
    // of the update.
    const auto HoldsNow = [&](ICadastreKeyTables& keys, int row) {
        if (rowValues())
            return keys.HoldsValues(points, row, PointSetColumns(), FRowValues);
        return keys.Holds(points, row, PointSetColumns(),
                          {MBString(number), x, y, MtText(mt), MonumentQuoted(monumentCode), FFileRefQuoted});
    };
    // Most points recur with the same values and send nothing: the insert is made only when sent.
    // Where the GIS takes values, they go as they are and the GIS reads no text of them; the
    // text is made still for a table that mirrors the statements (Mirrored).
    // PointRow: the row the insert adds, whose point object goes with it where the program takes
    // both in one call; true when it went so.
    const auto insert = [&](bool Mirrored, int PointRow = 0) {
        bool sent = false;
        if (FValueRows && rowValues()) {
            // A row mirrored still goes with its point in one call; its text is made for the mirror.
            const bool together = PointRow > 0 && FPointRowCalls;
            if (together)
                FPointRowCalls->InsertPointRow(points, PointSetColumns(), FRowValues, PointRow, FNodeXY[0],
                                               FNodeXY[1]);
            else
                FValueRows->InsertValues(points, PointSetColumns(), FRowValues);
            if (!Mirrored)
                return together;
            sent = together;
        } else {
            Mirrored = false;
        }
        const QString& mtText = MtText(mt);
        const QString& monument = MonumentQuoted(monumentCode);
        // Made in one piece: the text of the statement before may still be held by the GIS's
        // side (a deferred statement is kept until it is answered), so its room is not taken over.
        QString& text = FStatement;
        if (!text.isDetached())
            text = QString();
        text.resize(0);
        text.reserve(96 + points.size() + 2 * number.size() + x.size() + y.size() + mtText.size() + monument.size() +
                     FFileRefQuoted.size());
        AppendAll(text, {u"INSERT INTO ", points, u" (Номер,X,Y,Mt,Закреп,ФайлДок) VALUES ("});
        AppendQuoted(text, number);
        AppendAll(text, {u",", x, u",", y, u",", mtText, u",", monument, u",", FFileRefQuoted, u")"});
        if (!Mirrored)
            FGis.Do(text);
        return sent;
    };
    if (met) {
        const TWritten written = metText ? metText->Written : Written(known.Rows, metAt);
        const int metRow = metText ? metText->Row : known.Rows.Row(metAt);
        const auto keepNow = [&] {
            if (metText)
                metText->Written = now;
            else
                Keep(known.Rows, metAt, now);
        };
        // The same values again: the row and its point object are as this update would leave them.
        // Equal sources give equal texts; differing ones are compared by the texts they write.
        if (written.Same(now))
            return;
        const QString text = assignments(now);
        if (text == assignments(written)) {
            keepNow();
            return;
        }
        // A row found by the lookup below is known by its values only: it is looked up again.
        if (metRow > 0) {
            keepNow();
            const QString row = QString::number(metRow);
            FGis.Do(QStringLiteral("UPDATE ") + points + QStringLiteral(" SET ") + text +
                    QStringLiteral(" WHERE RowID = ") + row);
            UpdatePointObject(FPoints, row);
            return;
        }
    } else if (known.Complete) {
        const int row = known.Count + 1;
        const bool pointSent = insert(false, row);
        ++known.Count;
        remember(row, now);
        if (!pointSent)
            UpdatePointObject(FPoints, QString::number(row));
        return;
    }
    const QString numberLiteral = MBString(number);
    // Where the table's rows are at hand (see PointsTableOpened) the lookup is made here: a point
    // not there is added, one there is updated by its RowID, without a lookup in the GIS. A
    // condition refused here goes to the GIS, which refuses it as ever.
    if (ICadastreKeyTables* keys = known.Keys) {
        int found = -1;
        try {
            // The key's values as they are; its texts only where they cannot answer.
            static const QStringList keyColumns{QStringLiteral("Номер"), QStringLiteral("X"), QStringLiteral("Y")};
            const GisGivenValue keyValues[] = {GisGivenValue::Of(number), GisGivenValue::Of(xy[0]),
                                               GisGivenValue::Of(xy[1])};
            const std::optional<int> indexed = keys->IndexedRowWhereEqual(points, keyColumns, keyValues);
            found = indexed ? *indexed : keys->FirstRowWhereEqual(points, keyColumns, {numberLiteral, x, y});
        } catch (const EGisRefused&) {
        }
        if (found >= 0) {
            QString row;
            bool pointSent = false;
            if (found == 0) {
                // Both hold the same rows: the insert adds the one after the last.
                pointSent = insert(known.Mirror, keys->RowCount(points) + 1);
                if (known.Mirror)
                    keys->Do(FStatement);
                found = keys->RowCount(points);
                row = QString::number(found);
            } else {
                // A row that holds these values is not updated, and its point not made again where
                // the point is known to lie exactly there (the tables read from their files hold
                // no objects).
                row = QString::number(found);
                if (HoldsNow(*keys, found)) {
                    remember(found, now);
                    if (!keys->HoldsPoint(points, found, xy[0], xy[1]))
                        UpdatePointObject(FPoints, row);
                    return;
                }
                FGis.Do(QStringLiteral("UPDATE ") + points + QStringLiteral(" SET ") + assignments(now) +
                        QStringLiteral(" WHERE RowID = ") + row);
            }
            remember(found, now);
            if (!pointSent)
                UpdatePointObject(FPoints, row);
            return;
        }
    }
    const QString lookup = QStringLiteral("SELECT * FROM ") + points + QStringLiteral(" WHERE Номер = ") + numberLiteral +
                           QStringLiteral(" And X = ") + x + QStringLiteral(" And Y = ") + y +
                           QStringLiteral(" INTO PointTable NOSELECT");
    FGis.Do(lookup);
    try {
        const int found = FGis.Eval(QStringLiteral("TableInfo(PointTable, 8)")).trimmed().toInt();
        if (found < 1) {
            insert(false);
            const QString row = FGis.Eval(QStringLiteral("TableInfo(") + points + QStringLiteral(", 8)")).trimmed();
            remember(row.toInt(), now);
            UpdatePointObject(FPoints, row);
        } else {
            FGis.Do(QStringLiteral("UPDATE PointTable SET ") + assignments(now) + QStringLiteral(" WHERE RowID = 1"));
            // Where it recurs with the same values it is as this update leaves it: nothing is sent.
            remember(0, now);
            UpdatePointObject(kPointTable, QStringLiteral("1"));
        }
    } catch (...) {
        FGis.Do(QStringLiteral("Close Table PointTable"));
        throw;
    }
    FGis.Do(QStringLiteral("Close Table PointTable"));
}

quint32 TCadastreGeometry::Shared(const QString& Text) {
    const auto at = FSharedIndex.constFind(Text);
    if (at != FSharedIndex.cend())
        return *at;
    const quint32 index = quint32(FShared.size());
    FShared.push_back(Text);
    FSharedIndex.insert(Text, index);
    return index;
}

TCadastreGeometry::TWritten TCadastreGeometry::Written(const TCadastrePointRows& Rows, quint32 At) const {
    TWritten w;
    w.Number = Rows.Number(At);
    const TCadastrePointRows::TValues values = Rows.Values(At);
    w.Mt = std::bit_cast<double>(values.MtBits);
    w.MonumentCode = FShared[values.MonumentCode];
    w.FileRef = FShared[values.FileRef];
    return w;
}

void TCadastreGeometry::Keep(TCadastrePointRows& Rows, quint32 At, const TWritten& Now) {
    TCadastrePointRows::TValues values;
    values.MtBits = std::bit_cast<quint64>(Now.Mt);
    // Mostly the call's reference and the code met last: their indexes are kept while they last.
    if (SameText(Now.FileRef, FFileRef)) {
        if (FFileRefIndex == kSameNumber)
            FFileRefIndex = Shared(FFileRef);
        values.FileRef = FFileRefIndex;
    } else {
        values.FileRef = Shared(Now.FileRef);
    }
    if (SameText(Now.MonumentCode, FLastMonumentCode)) {
        if (FLastMonumentIndex == kSameNumber)
            FLastMonumentIndex = Shared(FLastMonumentCode);
        values.MonumentCode = FLastMonumentIndex;
    } else {
        values.MonumentCode = Shared(Now.MonumentCode);
    }
    Rows.SetValues(At, values);
    Rows.SetNumber(At, Now.Number);
}

void TCadastreGeometry::SendNodes() {
    GisAddNodes(FMB, FPolygon, 1, FNodes.data(), FNodes.size() / 2);
    FNodes.clear();
    // The room of a large ring is not kept for the small ones after it.
    if (FNodes.capacity() > (size_t(1) << 17))
        std::vector<double>().swap(FNodes);
}

void TCadastreGeometry::AddCircleNode(TNodeRef Centre, TNodeRef R) {
    if (CheckCancelled)
        CheckCancelled();
    QString x, y;
    Coords(Centre, x, y);
    SetGlobal(QStringLiteral("CoordsOfPointX"), x);
    SetGlobal(QStringLiteral("CoordsOfPointY"), y);
    double r = 0.03;
    if (R && ReadNumberText(Text(R), r) != TNumberRead::Read)
        throw EConvertError(QStringLiteral("'%1' не является допустимым числом").arg(Text(R)));
    SetGlobal(QStringLiteral("Radius"), ExponentText(r));
    Send(QStringLiteral("Add Circle"));
}
