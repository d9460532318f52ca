#include "Extract.h"

#include "core/CoordinateText.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/xml/CadastreDocument.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>

const SafeXml::TSizeLimit ExtractSizeLimit{qint64(256) << 20,
                                     QStringLiteral("Проверьте, что выбран файл кадастровой выписки: выписка такого "
                                                    "размера не читается.")};

namespace {

// Both spellings of a name: documents of kinds 5-7 drop the "_", older ones keep it, and real
// extracts mix them.
xmlNode* ChildOf(const xmlNode* AParent, const char* AName) {
    if (xmlNode* C = SafeXml::ChildAny(AParent, AName))
        return C;
    const QByteArray Bare = QByteArray(AName).replace("_", "");
    return Bare == AName ? nullptr : SafeXml::ChildAny(AParent, Bare.constData());
}

QString AttrOf(const xmlNode* N, const char* AName) {
    if (SafeXml::HasAttr(N, AName))
        return SafeXml::Attr(N, AName).trimmed();
    return SafeXml::Attr(N, QByteArray(AName).replace("_", "").constData()).trimmed();
}

bool HasAttrOf(const xmlNode* N, const char* AName) {
    return SafeXml::HasAttr(N, AName) || SafeXml::HasAttr(N, QByteArray(AName).replace("_", "").constData());
}

bool Named(const xmlNode* N, const char* AName) {
    if (!N || N->type != XML_ELEMENT_NODE)
        return false;
    const QString Local = SafeXml::LocalName(N);
    return Local == QLatin1String(AName) || Local == QString::fromLatin1(AName).remove(u'_');
}

void CollectAll(xmlNode* ANode, const char* AName, QVector<xmlNode*>& AFound) {
    for (xmlNode* N = ANode; N; N = N->next) {
        if (Named(N, AName))
            AFound.append(N);
        CollectAll(N->children, AName, AFound);
    }
}

QString BadExtract(const QString& AOrigin) {
    return QStringLiteral("Файл ") + AOrigin + QStringLiteral(" не является выпиской: ");
}

// The document and the object whose values are read, as a refusal names them.
struct TReadPlace {
    QString Origin;
    QString Object;
};

[[noreturn]] void RefuseValue(const TReadPlace& APlace, const QString& APoint, const QString& AFault) {
    QString Where = QStringLiteral("Выписка \"") + APlace.Origin + QStringLiteral("\", ") + APlace.Object;
    if (!APoint.isEmpty())
        Where += QStringLiteral(", ") + APoint;
    throw EConvertError(Where + QStringLiteral(": ") + AFault + QStringLiteral(" Объект по выписке не создан."));
}

// The attribute as the document has it (not trimmed), under either spelling; null when absent.
std::optional<QString> RawAttrOf(const xmlNode* N, const char* AName) {
    if (SafeXml::HasAttr(N, AName))
        return SafeXml::Attr(N, AName);
    const QByteArray Bare = QByteArray(AName).replace("_", "");
    if (SafeXml::HasAttr(N, Bare.constData()))
        return SafeXml::Attr(N, Bare.constData());
    return std::nullopt;
}

int IntAttr(const xmlNode* N, const char* AName, const TReadPlace& APlace, const QString& APoint = {}) {
    bool Ok = false;
    const int V = AttrOf(N, AName).toInt(&Ok);
    if (!Ok)
        RefuseValue(APlace, APoint,
                    QStringLiteral("%1 = \"%2\" не является целым числом.")
                        .arg(QLatin1String(AName), RawAttrOf(N, AName).value_or(QString())));
    return V;
}

// Each ordinate through the one coordinate reader: an absent, empty or blank one is no 0.
TExtractPoint PointOf(const xmlNode* AOrdinate, int ANumber, const TReadPlace& APlace) {
    TExtractPoint P;
    const QString Point = QStringLiteral("точка ") + QString::number(ANumber);
    for (const char* Name : {"X", "Y"}) {
        const std::optional<QString> Text = RawAttrOf(AOrdinate, Name);
        const QString Fault =
            ReadCoordinateText(Text ? &*Text : nullptr, QLatin1String(Name), *Name == 'X' ? P.X : P.Y);
        if (!Fault.isEmpty())
            RefuseValue(APlace, Point, Fault);
    }
    return P;
}

const xmlNode* OrdinateOf(const xmlNode* AUnit) {
    const xmlNode* Ordinate = ChildOf(AUnit, "Ordinate");
    return Ordinate ? Ordinate : AUnit;
}

// The units of a spatial element, each numbered by its unit's number (Su_Nmb), by its position in
// the element where it has none. The ordinate's own Ord_Nmb numbers nothing: real documents give
// every ordinate Ord_Nmb="1".
struct TUnitPoint {
    int Number = 0;
    TExtractPoint Point;
};

QVector<TUnitPoint> UnitsOf(const xmlNode* AElement, const TReadPlace& APlace) {
    QVector<TUnitPoint> Units;
    int Position = 0;
    for (xmlNode* U = SafeXml::FirstElement(AElement); U; U = SafeXml::NextElement(U)) {
        if (!Named(U, "Spelement_Unit"))
            continue;
        ++Position;
        const int Number = HasAttrOf(U, "Su_Nmb")
                               ? IntAttr(U, "Su_Nmb", APlace, QStringLiteral("точка ") + QString::number(Position) +
                                                                   QStringLiteral(" по порядку"))
                               : Position;
        Units.append({Number, PointOf(OrdinateOf(U), Number, APlace)});
    }
    return Units;
}

// A spatial element without borders: its units in order are the ring, the last closing it when it
// repeats the first.
TExtractPacket RingOfUnits(const QVector<TUnitPoint>& AUnits) {
    TExtractPacket Packet;
    QVector<int> Order;
    for (const TUnitPoint& U : AUnits) {
        if (!Order.isEmpty()) {
            const TExtractPoint& First = Packet.Points[Order.first()];
            if (U.Number == Order.first() || (U.Point.X == First.X && U.Point.Y == First.Y))
                break;
        }
        if (Packet.Points.contains(U.Number))
            continue;
        Packet.Points.insert(U.Number, U.Point);
        Order.append(U.Number);
    }
    for (qsizetype i = 0; i < Order.size(); ++i)
        Packet.Borders.append({Order[i], Order[(i + 1) % Order.size()]});
    return Packet;
}

// The contours of one spatial description. Without borders, one packet per spatial element walked
// from its units. With borders, which name their points by unit number: one packet per spatial
// element when they say which element they belong to (Spatial), else one of all.
void ReadEntitySpatial(xmlNode* AEntity, const TReadPlace& APlace, QVector<TExtractPacket>& APackets) {
    QVector<QVector<TUnitPoint>> Elements;
    for (xmlNode* E = SafeXml::FirstElement(AEntity); E; E = SafeXml::NextElement(E))
        if (Named(E, "Spatial_Element"))
            Elements.append(UnitsOf(E, APlace));
    QVector<xmlNode*> Borders;
    CollectAll(AEntity->children, "Border", Borders);
    if (Borders.isEmpty()) {
        for (const QVector<TUnitPoint>& Units : Elements) {
            TExtractPacket P = RingOfUnits(Units);
            if (!P.Borders.isEmpty())
                APackets.append(P);
        }
        return;
    }
    const bool BySpatial = std::any_of(Borders.begin(), Borders.end(),
                                       [](const xmlNode* B) { return HasAttrOf(B, "Spatial"); });
    QVector<TExtractPacket> Packets(BySpatial ? Elements.size() : 1);
    for (qsizetype e = 0; e < Elements.size(); ++e)
        for (const TUnitPoint& U : Elements[e]) {
            // The closing unit repeats the first: the first of a number is kept.
            TExtractPacket& P = Packets[BySpatial ? e : 0];
            if (!P.Points.contains(U.Number))
                P.Points.insert(U.Number, U.Point);
        }
    for (xmlNode* B : Borders) {
        qsizetype At = 0;
        if (BySpatial) {
            // A border of no element of this description belongs to none of its rings.
            At = HasAttrOf(B, "Spatial") ? IntAttr(B, "Spatial", APlace) - 1 : 0;
            if (At < 0 || At >= Packets.size())
                continue;
        }
        Packets[At].Borders.append({IntAttr(B, "Point1", APlace), IntAttr(B, "Point2", APlace)});
    }
    for (const TExtractPacket& P : Packets)
        if (!P.Borders.isEmpty())
            APackets.append(P);
}

// The spatial descriptions of an object: its own, its contours', or for a unified parcel without
// one of its own, its members'.
QVector<xmlNode*> SpatialsOf(xmlNode* AObject) {
    QVector<xmlNode*> Found;
    if (xmlNode* Contours = ChildOf(AObject, "Contours")) {
        for (xmlNode* C = SafeXml::FirstElement(Contours); C; C = SafeXml::NextElement(C))
            if (xmlNode* E = ChildOf(C, "Entity_Spatial"))
                Found.append(E);
    } else if (xmlNode* E = ChildOf(AObject, "Entity_Spatial")) {
        Found.append(E);
    }
    if (!Found.isEmpty())
        return Found;
    for (const char* Members : {"CompositionEZ", "SubParcels"})
        for (xmlNode* M = SafeXml::FirstElement(ChildOf(AObject, Members)); M; M = SafeXml::NextElement(M)) {
            // A part of the parcel (a SubParcel without Object_Entry) is not part of its border.
            if (QLatin1String(Members) == QLatin1String("SubParcels") && !ChildOf(M, "Object_Entry"))
                continue;
            Found += SpatialsOf(M);
        }
    return Found;
}

QVector<TExtractPacket> PacketsOf(xmlNode* AObject, const QString& AOrigin) {
    const QString Number = AttrOf(AObject, "CadastralNumber");
    const TReadPlace Place{AOrigin, Number.isEmpty() ? QStringLiteral("участок без кадастрового номера")
                                                     : QStringLiteral("участок ") + Number};
    QVector<TExtractPacket> Packets;
    for (xmlNode* E : SpatialsOf(AObject))
        ReadEntitySpatial(E, Place, Packets);
    return Packets;
}

// The walk is left at the first parcel with a border: nothing after it is read.
struct TParcelFound {};

// The first parcel of the document with a border, found the way the import finds parcels.
class TFirstParcel : public TCadastreVisitor {
public:
    explicit TFirstParcel(const QString& AOrigin) : FOrigin(AOrigin) {}
    void Parcel(xmlNode* P) override {
        Packets = PacketsOf(P, FOrigin);
        if (!Packets.isEmpty())
            throw TParcelFound{};
    }
    QVector<TExtractPacket> Packets;

private:
    QString FOrigin;
};

std::unique_ptr<SafeXml::TStream> StreamOf(const TCadastreSource& ASource) {
    return ASource.Path.isEmpty()
               ? std::make_unique<SafeXml::TStream>(ASource.Bytes, ASource.Origin, ASource.Limit)
               : std::make_unique<SafeXml::TStream>(ASource.Path, SafeXml::KeepBlanks, ASource.Limit);
}

// A document of no kind the import knows: the first Parcel anywhere, else the root as the parcel.
QVector<TExtractPacket> PacketsOfUnknown(const TCadastreSource& ASource) {
    {
        const auto Stream = StreamOf(ASource);
        while (Stream->Read())
            if (Stream->Type() == XML_READER_TYPE_ELEMENT && Stream->Local() == QLatin1String("Parcel"))
                return PacketsOf(Stream->Expand(), ASource.Origin);
    }
    const auto Stream = StreamOf(ASource);
    return Stream->Root() ? PacketsOf(Stream->Expand(), ASource.Origin) : QVector<TExtractPacket>();
}

QByteArray XmlOfZip(const QString& AFileName, const SafeXml::TSizeLimit& ALimit) {
    int Error = 0;
    zip_t* Zip = zip_open(QFile::encodeName(AFileName).constData(), ZIP_RDONLY, &Error);
    if (!Zip)
        throw EInOutError(QStringLiteral("Архив \"%1\" поврежден и не может быть прочитан.").arg(AFileName));
    std::unique_ptr<zip_t, void (*)(zip_t*)> Guard(Zip, [](zip_t* Z) { zip_discard(Z); });
    const zip_int64_t Count = zip_get_num_entries(Zip, 0);
    if (Count <= 0)
        throw EInOutError(QStringLiteral("Архив \"%1\" пуст: в нем нет ни одного файла.").arg(AFileName));
    zip_int64_t Chosen = -1;
    for (zip_int64_t I = 0; I < Count; ++I) {
        const char* Raw = zip_get_name(Zip, zip_uint64_t(I), ZIP_FL_ENC_GUESS);
        const QString Name = Raw ? QString::fromUtf8(Raw) : QString();
        if (!CadastreEntryNameInside(Name))
            throw EInOutError(QStringLiteral("Архив ") + AFileName +
                              QStringLiteral(" содержит недопустимое имя файла: ") + Name);
        if (Chosen < 0 && Name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            Chosen = I;
    }
    if (Chosen < 0)
        throw EInOutError(QStringLiteral("В архиве ") + AFileName + QStringLiteral(" нет файла выписки (*.xml)"));
    zip_stat_t Stat;
    if (zip_stat_index(Zip, zip_uint64_t(Chosen), 0, &Stat) != 0 || !(Stat.valid & ZIP_STAT_SIZE))
        throw EInOutError(QStringLiteral("Не удается прочитать выписку из архива ") + AFileName);
    // Refused by its size before anything of it is unpacked.
    SafeXml::CheckSize(qint64(qMin<zip_uint64_t>(Stat.size, zip_uint64_t(INT64_MAX))), AFileName, ALimit);
    zip_file_t* Entry = zip_fopen_index(Zip, zip_uint64_t(Chosen), 0);
    if (!Entry)
        throw EInOutError(QStringLiteral("Не удается прочитать выписку из архива ") + AFileName);
    QByteArray Data;
    Data.resize(qsizetype(Stat.size));
    const zip_int64_t Read = zip_fread(Entry, Data.data(), Stat.size);
    zip_fclose(Entry);
    if (Read < 0 || zip_uint64_t(Read) != Stat.size)
        throw EInOutError(QStringLiteral("Не удается прочитать выписку из архива ") + AFileName);
    return Data;
}

} // namespace

namespace {

QVector<TExtractPacket> ReadExtractSource(const TCadastreSource& ASource) {
    const QString& Origin = ASource.Origin;
    QVector<TExtractPacket> Packets;
    try {
        const TCadastreDocumentInfo Info = ScanCadastreDocument(ASource);
        if (Info.Kind != 8) {
            const auto Stream = StreamOf(ASource);
            TFirstParcel First(Origin);
            try {
                WalkCadastreDocument(*Stream, Info, First);
            } catch (const TParcelFound&) {
            }
            Packets = First.Packets;
        } else {
            Packets = PacketsOfUnknown(ASource);
        }
    } catch (const SafeXml::EXmlError& E) {
        switch (E.Kind()) {
        case SafeXml::EXmlError::Doctype:
            throw EConvertError(BadExtract(Origin) + QStringLiteral("выписка не может содержать DTD"));
        case SafeXml::EXmlError::NoMemory:
        case SafeXml::EXmlError::TooLarge:
        case SafeXml::EXmlError::Encoding:
        case SafeXml::EXmlError::Truncated:
            throw;
        case SafeXml::EXmlError::Malformed:
            break;
        }
        // The XML layer's own words name the file and the cause: empty, no XML, the line at fault.
        throw EConvertError(E.Message());
    }
    if (Packets.isEmpty())
        throw EConvertError(BadExtract(Origin) + QStringLiteral("не найдены границы участка"));
    return Packets;
}

} // namespace

QVector<TExtractPacket> ReadExtractXml(const QByteArray& AXml, const QString& AOrigin,
                                       const SafeXml::TSizeLimit& ALimit) {
    return ReadExtractSource({{}, AXml, AOrigin, ALimit});
}

QVector<TExtractPacket> ReadExtractFile(const QString& AFileName, const SafeXml::TSizeLimit& ALimit) {
    QFile F(AFileName);
    if (!F.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удается открыть файл ") + AFileName);
    const QString Origin = QFileInfo(AFileName).fileName();
    // By content, not by name: "PK\3\4" opens every ZIP archive, "PK\5\6" an empty one.
    const QByteArray Head = F.peek(4);
    if (Head.startsWith("PK\x03\x04") || Head.startsWith("PK\x05\x06")) {
        F.close();
        return ReadExtractXml(XmlOfZip(AFileName, ALimit), Origin, ALimit);
    }
    // A plain extract is streamed from its file, bounded as an archive's entry is.
    F.close();
    return ReadExtractSource({AFileName, {}, Origin, ALimit});
}

QVector<TExtractRing> WalkExtractRings(const TExtractPacket& APacket) {
    // A border from a point to itself has no length and leads nowhere.
    QVector<TExtractBorder> Borders;
    for (const TExtractBorder& B : APacket.Borders)
        if (B.Point1 != B.Point2)
            Borders.append(B);
    std::stable_sort(Borders.begin(), Borders.end(),
                     [](const TExtractBorder& A, const TExtractBorder& B) { return A.Point1 < B.Point1; });
    // The borders by their start point, in order; each start keeps the position of its next
    // unused border, so that every border is looked at once.
    QHash<int, qsizetype> Cursor;
    for (qsizetype i = Borders.size() - 1; i >= 0; --i)
        Cursor.insert(Borders[i].Point1, i);
    QVector<bool> Used(Borders.size(), false);
    const auto NextFrom = [&](int APoint) -> qsizetype {
        const auto It = Cursor.find(APoint);
        if (It == Cursor.end())
            return -1;
        qsizetype& At = *It;
        while (At < Borders.size() && Borders[At].Point1 == APoint && Used[At])
            ++At;
        return At < Borders.size() && Borders[At].Point1 == APoint ? At : -1;
    };
    QVector<TExtractRing> Rings;
    int ShortStart = 0;
    bool Short = false;
    qsizetype First = 0;
    for (;;) {
        // Every ring starts at the smallest Point1 not walked yet.
        while (First < Borders.size() && Used[First])
            ++First;
        if (First >= Borders.size())
            break;
        const int Start = Borders[First].Point1;
        TExtractRing Ring;
        qsizetype Current = First;
        // A border whose end starts no unused border ends the ring there, also in a cycle that
        // misses the start: the region goes over the points visited so far.
        while (Current >= 0) {
            Used[Current] = true;
            const TExtractBorder& B = Borders[Current];
            if (const auto It = APacket.Points.constFind(B.Point1); It != APacket.Points.constEnd()) {
                Ring.Numbers.append(B.Point1);
                // In the axis order the cadastre import follows, so that both put a point in one place.
                double X = It->X, Y = It->Y;
                SwapValues(X, Y);
                Ring.MapX.append(X);
                Ring.MapY.append(Y);
            }
            if (B.Point2 == Start)
                break;
            Current = NextFrom(B.Point2);
        }
        // What is left of a chain after an open end may be too short to be a ring.
        if (Ring.Numbers.size() >= 3)
            Rings.append(Ring);
        else if (!Short)
            Short = true, ShortStart = Start;
    }
    if (Rings.isEmpty() && Short)
        throw ETerravox(QStringLiteral("В контуре выписки, начинающемся с точки ") + QString::number(ShortStart) +
                        QStringLiteral(", меньше трех точек."));
    return Rings;
}

int BuildExtractRegion(const QVector<TExtractPacket>& APackets, const QString& ATable) {
    // Every ring is walked before anything is sent, so a broken extract leaves the map untouched.
    QVector<TExtractRing> Rings;
    for (const TExtractPacket& P : APackets)
        Rings += WalkExtractRings(P);
    if (Rings.isEmpty())
        throw ETerravox(QStringLiteral("В выписке нет контура из трех и более точек."));
    MBVars->SetGlobal(MBGlobal::CurrentTable, ATable);
    MBApp->SendVerb(MBVerb::CreateRegionWithOutStyle);
    for (qsizetype R = 0; R < Rings.size(); ++R) {
        MBVars->SetGlobal(MBGlobal::CurrentPolygon, QString::number(R + 1));
        const TExtractRing& Ring = Rings[R];
        for (qsizetype i = 0; i < Ring.Numbers.size(); ++i) {
            // The position in the section: the companion program inserts at that place.
            MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(i + 1));
            MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(Ring.MapX[i]));
            MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(Ring.MapY[i]));
            MBApp->SendVerb(MBVerb::AddPoint);
        }
    }
    MBApp->SendVerb(MBVerb::InsertObject);
    return StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo).trimmed());
}
