#include "Extract.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"

#include <QFile>
#include <QFileInfo>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <algorithm>
#include <memory>

namespace {

// An entry larger than this is no extract.
constexpr zip_uint64_t MaxEntrySize = 256ull * 1024 * 1024;

struct TDocFree {
    void operator()(xmlDoc* D) const { xmlFreeDoc(D); }
};

bool Named(const xmlNode* N, const char* ALocalName) {
    return N && N->type == XML_ELEMENT_NODE && xmlStrcmp(N->name, BAD_CAST ALocalName) == 0;
}

xmlNode* Child(const xmlNode* AParent, const char* ALocalName) {
    for (xmlNode* C = AParent ? AParent->children : nullptr; C; C = C->next)
        if (Named(C, ALocalName))
            return C;
    return nullptr;
}

xmlNode* FindFirst(xmlNode* ANode, const char* ALocalName) {
    for (xmlNode* N = ANode; N; N = N->next) {
        if (Named(N, ALocalName))
            return N;
        if (xmlNode* Found = FindFirst(N->children, ALocalName))
            return Found;
    }
    return nullptr;
}

void CollectAll(xmlNode* ANode, const char* ALocalName, QVector<xmlNode*>& AFound) {
    for (xmlNode* N = ANode; N; N = N->next) {
        if (Named(N, ALocalName))
            AFound.append(N);
        CollectAll(N->children, ALocalName, AFound);
    }
}

QString Attr(const xmlNode* N, const char* AName) {
    xmlChar* V = xmlGetProp(N, BAD_CAST AName);
    if (!V)
        return {};
    const QString S = QString::fromUtf8(reinterpret_cast<const char*>(V));
    xmlFree(V);
    return S.trimmed();
}

QString BadExtract(const QString& AOrigin) {
    return QStringLiteral("Файл ") + AOrigin + QStringLiteral(" не является выпиской: ");
}

int IntAttr(const xmlNode* N, const char* AName, const QString& AOrigin) {
    bool Ok = false;
    const int V = Attr(N, AName).toInt(&Ok);
    if (!Ok)
        throw EConvertError(BadExtract(AOrigin) + QStringLiteral("неверное значение ") + QLatin1String(AName) +
                            QStringLiteral(" \"") + Attr(N, AName) + u'"');
    return V;
}

TExtractPacket ReadEntitySpatial(xmlNode* AEntity, const QString& AOrigin) {
    TExtractPacket Packet;
    QVector<xmlNode*> Units;
    CollectAll(AEntity->children, "Spelement_Unit", Units);
    for (xmlNode* Unit : Units) {
        const xmlNode* Ordinate = Child(Unit, "Ordinate");
        if (!Ordinate)
            Ordinate = Unit;
        TExtractPoint P;
        try {
            P.X = MyStrToFloat(Attr(Ordinate, "X"), 0);
            P.Y = MyStrToFloat(Attr(Ordinate, "Y"), 0);
        } catch (const ETerravox&) {
            throw EConvertError(BadExtract(AOrigin) + QStringLiteral("неверные координаты точки ") +
                                Attr(Ordinate, "Ord_Nmb"));
        }
        Packet.Points.insert(IntAttr(Ordinate, "Ord_Nmb", AOrigin), P);
    }
    QVector<xmlNode*> Borders;
    CollectAll(AEntity->children, "Border", Borders);
    for (xmlNode* B : Borders)
        Packet.Borders.append({IntAttr(B, "Point1", AOrigin), IntAttr(B, "Point2", AOrigin)});
    return Packet;
}

bool SafeEntryName(const QString& AName) {
    if (AName.isEmpty() || AName.startsWith(u'/') || AName.startsWith(u'\\') ||
        (AName.size() > 1 && AName[1] == u':'))
        return false;
    const QStringList Parts = QString(AName).replace(u'\\', u'/').split(u'/');
    return !Parts.contains(QStringLiteral(".."));
}

QByteArray XmlOfZip(const QString& AFileName) {
    int Error = 0;
    zip_t* Zip = zip_open(QFile::encodeName(AFileName).constData(), ZIP_RDONLY, &Error);
    if (!Zip)
        throw EInOutError(QStringLiteral("Не удается открыть архив ") + AFileName);
    std::unique_ptr<zip_t, void (*)(zip_t*)> Guard(Zip, [](zip_t* Z) { zip_discard(Z); });
    const zip_int64_t Count = zip_get_num_entries(Zip, 0);
    zip_int64_t Chosen = -1;
    for (zip_int64_t I = 0; I < Count; ++I) {
        const char* Raw = zip_get_name(Zip, zip_uint64_t(I), ZIP_FL_ENC_GUESS);
        const QString Name = Raw ? QString::fromUtf8(Raw) : QString();
        if (!SafeEntryName(Name))
            throw EInOutError(QStringLiteral("Архив ") + AFileName +
                              QStringLiteral(" содержит недопустимое имя файла: ") + Name);
        if (Chosen < 0 && Name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            Chosen = I;
    }
    if (Chosen < 0)
        throw EInOutError(QStringLiteral("В архиве ") + AFileName + QStringLiteral(" нет файла выписки (*.xml)"));
    zip_stat_t Stat;
    if (zip_stat_index(Zip, zip_uint64_t(Chosen), 0, &Stat) != 0 || !(Stat.valid & ZIP_STAT_SIZE) ||
        Stat.size > MaxEntrySize)
        throw EInOutError(QStringLiteral("Не удается прочитать выписку из архива ") + AFileName);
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

QVector<TExtractPacket> ReadExtractXml(const QByteArray& AXml, const QString& AOrigin) {
    // No network, no DTD, no entity substitution: the file comes from outside.
    constexpr int Options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, TDocFree> Doc(
        xmlReadMemory(AXml.constData(), int(AXml.size()), nullptr, nullptr, Options));
    if (!Doc || !xmlDocGetRootElement(Doc.get()))
        throw EConvertError(BadExtract(AOrigin) + QStringLiteral("ошибка в XML"));
    if (Doc->intSubset || Doc->extSubset)
        throw EConvertError(BadExtract(AOrigin) + QStringLiteral("выписка не может содержать DTD"));
    xmlNode* Root = xmlDocGetRootElement(Doc.get());
    xmlNode* Parcel = FindFirst(Root, "Parcel");
    if (!Parcel)
        Parcel = Root;
    QVector<xmlNode*> Entities;
    if (xmlNode* Contours = Child(Parcel, "Contours")) {
        for (xmlNode* C = Contours->children; C; C = C->next)
            if (Named(C, "Contour"))
                if (xmlNode* E = Child(C, "Entity_Spatial"))
                    Entities.append(E);
    } else if (xmlNode* E = Child(Parcel, "Entity_Spatial")) {
        Entities.append(E);
    }
    QVector<TExtractPacket> Packets;
    for (xmlNode* E : Entities) {
        TExtractPacket P = ReadEntitySpatial(E, AOrigin);
        if (!P.Borders.isEmpty())
            Packets.append(P);
    }
    if (Packets.isEmpty())
        throw EConvertError(BadExtract(AOrigin) + QStringLiteral("не найдены границы участка"));
    return Packets;
}

QByteArray ExtractXmlOfFile(const QString& AFileName) {
    QFile F(AFileName);
    if (!F.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удается открыть файл ") + AFileName);
    const QByteArray Head = F.peek(4);
    // By content, not by name: "PK\3\4" opens every ZIP archive.
    if (Head.startsWith("PK\x03\x04")) {
        F.close();
        return XmlOfZip(AFileName);
    }
    return F.readAll();
}

QVector<TExtractPacket> ReadExtractFile(const QString& AFileName) {
    return ReadExtractXml(ExtractXmlOfFile(AFileName), QFileInfo(AFileName).fileName());
}

QVector<TExtractRing> WalkExtractRings(const TExtractPacket& APacket) {
    QVector<TExtractBorder> Borders = APacket.Borders;
    std::stable_sort(Borders.begin(), Borders.end(),
                     [](const TExtractBorder& A, const TExtractBorder& B) { return A.Point1 < B.Point1; });
    QVector<bool> Used(Borders.size(), false);
    const auto NextFrom = [&](int APoint) -> qsizetype {
        for (qsizetype i = 0; i < Borders.size(); ++i)
            if (!Used[i] && Borders[i].Point1 == APoint)
                return i;
        return -1;
    };
    QVector<TExtractRing> Rings;
    for (;;) {
        // Every ring starts at the smallest Point1 not walked yet.
        const qsizetype First = Used.indexOf(false);
        if (First < 0)
            break;
        const int Start = Borders[First].Point1;
        TExtractRing Ring;
        qsizetype Current = First;
        for (;;) {
            Used[Current] = true;
            const TExtractBorder& B = Borders[Current];
            if (const auto It = APacket.Points.constFind(B.Point1); It != APacket.Points.constEnd()) {
                Ring.Numbers.append(B.Point1);
                // The cadastre's X is the northing, its Y the easting.
                Ring.MapX.append(It->Y);
                Ring.MapY.append(It->X);
            }
            if (B.Point2 == Start)
                break;
            Current = NextFrom(B.Point2);
            if (Current < 0)
                throw ETerravox(QStringLiteral("Граница участка в выписке не замкнута: от точки ") +
                                QString::number(B.Point2) + QStringLiteral(" нет продолжения к точке ") +
                                QString::number(Start) + u'.');
        }
        if (Ring.Numbers.size() < 3)
            throw ETerravox(QStringLiteral("В контуре выписки, начинающемся с точки ") + QString::number(Start) +
                            QStringLiteral(", меньше трех точек."));
        Rings.append(Ring);
    }
    return Rings;
}

int BuildExtractRegion(const QVector<TExtractPacket>& APackets, const QString& ATable) {
    // Every ring is walked before anything is sent, so a broken extract leaves the map untouched.
    QVector<TExtractRing> Rings;
    for (const TExtractPacket& P : APackets)
        Rings += WalkExtractRings(P);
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
