#include "CadastreXml.h"

#include "CadastreGeometry.h"
#include "core/GlobalsFormat.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <memory>

using namespace CadastreXml;

namespace {
[[noreturn]] void FormatError(const QString& What) {
    throw ETerravox(QStringLiteral("Ошибка формата XML-документа - ") + What);
}

// The number's own part: from its third ":" to the end, the ":" included.
QString OwnPart(const QString& Number) {
    int at = -1;
    for (int i = 0; i < 3; ++i) {
        at = Number.indexOf(QLatin1Char(':'), at + 1);
        if (at < 0)
            return {};
    }
    return Number.mid(at);
}

QString ParcelTypeText(int Code) {
    switch (Code) {
    case 1:
    case 3:
    case 4:
    case 5:
        return QStringLiteral("Землепользование");
    case 2:
        return QStringLiteral("Единое землепользование");
    case 6:
        return QStringLiteral("Значение отсутствует");
    }
    return {};
}

double Number(const QString& Text) {
    return MyStrToFloat(Text.trimmed(), 0);
}
} // namespace

TCadastreDocumentReader::TCadastreDocumentReader(TCadastreLayers& Layers, TCadastreGeometry& Geometry,
                                                 const TCadastreClassifiers& Classifiers)
    : FLayers(Layers), FGeometry(Geometry), FClassifiers(Classifiers) {}

TCadastreDocumentInfo TCadastreDocumentReader::Scan(const QString& Path, const SafeXml::TSizeLimit& Limit,
                                                    int ObjectElements) {
    TCadastreDocumentInfo info = ScanCadastreDocument({Path, {}, {}, Limit, ObjectElements});
    info.DocDate = ParseIsoDate(info.DocDateText);
    return info;
}

QString TCadastreDocumentReader::EN(const char* Name) const {
    return FGeometry.ElementName(Name);
}

QString TCadastreDocumentReader::CoordSysName(const QString& Id) const {
    return FInfo.CoordSystems.value(Id.toLower());
}

void TCadastreDocumentReader::Step() {
    // A document without counted objects makes no step; the gauge never passes 100.
    if (FInfo.Count > 0 && Progress && Total > 0)
        Progress(std::min(100, FIndex * 100 / Total / FInfo.Count + Base));
    ++FIndex;
}

void TCadastreDocumentReader::Guard(const std::function<void()>& Work) {
    try {
        Work();
    } catch (const ECadastreObjectRefused& e) {
        if (Log)
            Log(QStringLiteral("ОШИБКА: ") + e.Message());
    }
}

void TCadastreDocumentReader::EnsureDocCopy(const QString& Key) {
    if (FCopied)
        return;
    FCopied = true;
    FCopyKey = Key;
    FCopyDue = true;
}

void TCadastreDocumentReader::Taken() {
    // The block's row first: its outline's check may still refuse the document.
    if (FPendingBlock) {
        const std::function<void()> block = std::move(FPendingBlock);
        FPendingBlock = nullptr;
        // The block's row takes fields of the record that the object about to be written has set.
        const TCadastreRecord object = FLayers.Rec;
        block();
        const QString docFile = FLayers.Rec.DocFile;
        FLayers.Rec = object;
        FLayers.Rec.DocFile = docFile;
    }
    MakeDocCopy();
}

void TCadastreDocumentReader::MakeDocCopy() {
    if (!FCopyDue)
        return;
    FCopyDue = false;
    Guard([&] { FLayers.Rec.DocFile = QStringLiteral("\\XML\\") + FLayers.CopyDocumentToLayers(FPath, FCopyKey); });
}

QString TCadastreDocumentReader::SpatialCoordSys(xmlNode* Node, bool Literal) {
    const QByteArray es = (Literal ? QStringLiteral("Entity_Spatial") : EN("Entity_Spatial")).toLatin1();
    const QByteArray sys = (Literal ? QStringLiteral("Ent_Sys") : EN("Ent_Sys")).toLatin1();
    if (xmlNode* s = Child(Node, es.constData()))
        return CoordSysName(Attr(s, sys.constData()));
    if (xmlNode* contours = Child(Node, "Contours"))
        for (xmlNode* c = FirstElement(contours); c; c = NextElement(c))
            if (xmlNode* s = Child(c, es.constData())) {
                const QString name = CoordSysName(Attr(s, sys.constData()));
                if (!name.isEmpty())
                    return name;
            }
    return {};
}

void TCadastreDocumentReader::ReadAreaList(xmlNode* Areas, bool Part) {
    TCadastreRecord& r = FLayers.Rec;
    double refined = 0, refinedError = 0, other = 0, otherError = 0;
    QString otherType;
    for (xmlNode* a = FirstElement(Areas); a; a = NextElement(a)) {
        const QString code = Text(Child(a, "AreaCode"));
        const QString area = Text(Child(a, "Area"));
        xmlNode* error = Child(a, "Innccuracy");
        if (code == QLatin1String("009")) {
            if (!area.isEmpty())
                refined = Number(area);
            if (error)
                refinedError = Number(Text(error));
        } else {
            if (!area.isEmpty()) {
                other = Number(area);
                otherType = FClassifiers.Lookup(TCadastreClassifiers::Area, code);
            }
            if (error)
                otherError = Number(Text(error));
        }
    }
    if (Part) {
        r.PartAreaSpec = refined, r.PartAreaSpecError = refinedError, r.PartAreaOther = other,
        r.PartAreaOtherError = otherError, r.PartAreaOtherType = otherType;
    } else {
        r.AreaSpec = refined, r.AreaSpecError = refinedError, r.AreaOther = other, r.AreaOtherError = otherError,
        r.AreaOtherType = otherType;
    }
}

void TCadastreDocumentReader::ReadSingleArea(xmlNode* Area, bool Part) {
    TCadastreRecord& r = FLayers.Rec;
    double refined = 0, refinedError = 0, other = 0;
    if (xmlNode* error = Child(Area, "Inaccuracy")) {
        refined = Number(Text(Child(Area, "Area")));
        refinedError = Number(Text(error));
    } else {
        other = Number(Text(Child(Area, "Area")));
    }
    if (Part) {
        r.PartAreaSpec = refined, r.PartAreaSpecError = refinedError, r.PartAreaOther = other, r.PartAreaOtherError = 0,
        r.PartAreaOtherType.clear();
    } else {
        r.AreaSpec = refined, r.AreaSpecError = refinedError, r.AreaOther = other, r.AreaOtherError = 0,
        r.AreaOtherType.clear();
    }
}

QString TCadastreDocumentReader::ReadAddressText(xmlNode* Address) {
    if (!Address)
        return {};
    if (xmlNode* note = ChildAny(Address, "Note"))
        return Text(note);
    xmlNode* region = ChildAny(Address, "Region");
    if (!region)
        FormatError(QStringLiteral("в адресе не найден тэг Region"));
    QString text = FClassifiers.Lookup(TCadastreClassifiers::RegionsRF, Text(region).trimmed());
    for (const char* part : {"District", "City", "UrbanDistrict", "SovietVillage", "Locality", "Street", "Level1",
                             "Level2", "Level3", "Apartment"})
        if (xmlNode* e = ChildAny(Address, part))
            text += QStringLiteral(", ") + Attr(e, "Type") + QLatin1Char(' ') + Attr(e, "Name") + Attr(e, "Value");
    return text;
}

void TCadastreDocumentReader::Parcel(xmlNode* P) {
    if (CheckCancelled)
        CheckCancelled();
    TCadastreRecord& r = FLayers.Rec;
    const int kind = FInfo.Kind;
    const bool firstOfExtract = (kind == 4 || kind == 6) && !FCopied;
    QString blockNumber = r.BlockNumber;
    if (firstOfExtract) {
        xmlNode* block = Child(P, "CadastralBlock");
        if (!block)
            FormatError(QStringLiteral("не найден тэг CadastralBlock"));
        blockNumber = Text(block).trimmed();
    }
    const QString number = Attr(P, "CadastralNumber");
    const QString full = number.startsWith(QLatin1Char(':')) ? blockNumber + number : number;
    // The parcel with its parts and members is written whole or not at all.
    FGeometry.CheckGeometry(P, DocumentName(), QStringLiteral("участок ") + full);
    if (firstOfExtract) {
        r.BlockNumber = blockNumber;
        EnsureDocCopy(r.BlockNumber);
    }
    r.CadNumber = full;
    r.OwnNumber = number.startsWith(QLatin1Char(':')) ? number : OwnPart(number);
    QString typeText;
    if (kind == 5 || kind == 6) {
        xmlNode* name = Child(P, "Name");
        if (!name)
            FormatError(QStringLiteral("у участка %1 не найден тэг Name").arg(number));
        typeText = Text(name);
    } else {
        typeText = Attr(P, "Name");
    }
    bool ok = false;
    int code = typeText.trimmed().toInt(&ok);
    if (!ok)
        code = 6;
    FGeometry.ParcelType = code;
    r.ParcelTypeText = ParcelTypeText(code);
    r.Category.clear();
    if (xmlNode* c = Child(P, "Category"))
        r.Category = FClassifiers.Lookup(TCadastreClassifiers::Categories,
                                         kind == 5 || kind == 6 ? Text(c).trimmed() : Attr(c, "Category"));
    r.UseByDoc.clear(), r.UseCode.clear(), r.UseText.clear();
    if (xmlNode* u = Child(P, "Utilization")) {
        r.UseByDoc = Attr(u, "ByDoc");
        r.UseCode = Attr(u, kind == 5 || kind == 6 ? "Utilization" : "Kind");
        r.UseText = FClassifiers.Lookup(TCadastreClassifiers::Utilizations, r.UseCode);
    }
    r.SpecialNote = Text(Child(P, "SpecialNote"));
    r.CoordSys = SpatialCoordSys(P, false);
    if (xmlNode* areas = Child(P, "Areas"))
        ReadAreaList(areas, false);
    else
        ReadSingleArea(Child(P, "Area"), false);
    r.Address = Text(ChildAny(Child(Child(P, "Location"), "Address"), "Note"));
    QString prev;
    for (xmlNode* c = FirstElement(Child(P, EN("Prev_CadastralNumbers").toLatin1().constData())); c; c = NextElement(c))
        if (LocalName(c) == QLatin1String("CadastralNumber"))
            prev += Text(c) + QLatin1Char(',');
    prev = prev.left(254);
    if (prev.size() == 254)
        prev = prev.left(251) + QStringLiteral("...");
    if (prev.endsWith(QLatin1Char(',')))
        prev.chop(1);
    r.PrevNumbers = prev;
    r.UnifiedNumber.clear();
    if (xmlNode* u = Child(P, "Unified_Land_Unit"))
        if (xmlNode* pre = Child(u, "Preceding_Land_Unit"))
            r.UnifiedNumber = Text(pre);
    if (xmlNode* pc = Child(P, "ParentCadastralNumbers"))
        if (xmlNode* n = Child(pc, "CadastralNumber"))
            r.UnifiedNumber = Text(n);
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    Taken();
    Guard([&] { FLayers.WriteParcelRow(Child(P, es.constData()), Child(P, "Contours")); });
    Step();

    const QString parcelNumber = r.CadNumber, parcelOwn = r.OwnNumber;
    r.UnifiedNumber = code == 2 ? parcelNumber : QString();
    for (xmlNode* S = FirstElement(Child(P, "SubParcels")); S; S = NextElement(S)) {
        xmlNode* entry = Child(S, "Object_Entry");
        if (code == 2 && entry) {
            r.ParcelTypeText = QStringLiteral("Землепользование");
            r.CadNumber = Attr(entry, "CadastralNumber");
            if (r.CadNumber.isEmpty()) {
                if (Log)
                    Log(QStringLiteral("Предупреждение: в составе единого землепользования обнаружен участок без "
                                       "кадастрового номера - данный участок не создан"));
                continue;
            }
            r.OwnNumber = OwnPart(r.CadNumber);
            r.CoordSys = SpatialCoordSys(S, true);
            if (xmlNode* areas = Child(S, "Areas"))
                ReadAreaList(areas, false);
            else
                ReadSingleArea(Child(S, "Area"), false);
            Guard([&] { FLayers.WriteParcelRow(Child(S, "Entity_Spatial"), Child(S, "Contours")); });
        } else {
            // A part belongs to the parcel, also after member parcels were read.
            r.CadNumber = parcelNumber;
            r.PartNumber = parcelOwn + QLatin1Char('/') + Attr(S, EN("Number_PP").toLatin1().constData()) +
                           Attr(S, EN("Number_Record").toLatin1().constData());
            r.PartFull = Attr(S, "Full") == QLatin1String("1");
            r.PartStart = ParseIsoDate(Attr(S, "DateCreated"));
            r.PartEnd = ParseIsoDate(Attr(S, "DateRemoved"));
            xmlNode* spatial = Child(S, es.constData());
            r.PartCoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
            if (xmlNode* areas = Child(S, "Areas"))
                ReadAreaList(areas, true);
            else
                ReadSingleArea(Child(S, "Area"), true);
            Guard([&] { FLayers.WritePartRow(spatial, Child(S, "Contours")); });
        }
        Step();
    }
    for (xmlNode* C = FirstElement(Child(P, "CompositionEZ")); C; C = NextElement(C)) {
        r.ParcelTypeText = QStringLiteral("Землепользование");
        r.CadNumber = Attr(C, "CadastralNumber");
        r.OwnNumber = OwnPart(r.CadNumber);
        r.CoordSys = SpatialCoordSys(C, false);
        if (xmlNode* areas = Child(C, "Areas"))
            ReadAreaList(areas, false);
        else
            ReadSingleArea(Child(C, "Area"), false);
        Guard([&] { FLayers.WriteParcelRow(Child(C, es.constData()), Child(C, "Contours")); });
        Step();
    }
}

void TCadastreDocumentReader::Building(xmlNode* N) {
    TCadastreRecord& r = FLayers.Rec;
    xmlNode* O = FirstElement(N);
    if (!O)
        return;
    FGeometry.CheckGeometry(O, DocumentName(), QStringLiteral("объект ") + Attr(O, "CadastralNumber"));
    if (FInfo.Kind == 7 && !FCopied) {
        r.BlockNumber = Text(FirstElement(Child(O, "CadastralBlocks"))).trimmed();
        EnsureDocCopy(r.BlockNumber);
    }
    r.CadNumber = Attr(O, "CadastralNumber");
    r.BuildingNumber = OwnPart(r.CadNumber);
    xmlNode* type = Child(O, "ObjectType");
    if (!type)
        FormatError(QStringLiteral("у объекта %1 не найден тэг ObjectType").arg(r.CadNumber));
    r.BuildingType = FClassifiers.Lookup(TCadastreClassifiers::Realty, Text(type).trimmed());
    r.BuildingPurpose.clear();
    if (xmlNode* a = Child(O, "AssignationBuilding"))
        r.BuildingPurpose = FClassifiers.Lookup(TCadastreClassifiers::AssBuilding, Text(a).trimmed());
    if (xmlNode* a = Child(O, "AssignationName"))
        r.BuildingPurpose = Text(a);
    r.BuildingArea = Number(Text(Child(O, "Area")));
    r.BuildingAddress = ReadAddressText(Child(O, "Address"));
    r.BuildingCost = Number(Attr(Child(O, "CadastralCost"), "Value"));
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    xmlNode* spatial = Child(O, es.constData());
    r.CoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
    Taken();
    Guard([&] { FLayers.WriteBuildingRow(spatial); });
}

void TCadastreDocumentReader::Zone(xmlNode* Z) {
    if (CheckCancelled)
        CheckCancelled();
    TCadastreRecord& r = FLayers.Rec;
    xmlNode* account = Child(Z, "AccountNumber");
    xmlNode* description = Child(Z, "Description");
    if (!account || !description)
        FormatError(QStringLiteral("у зоны не найден тэг AccountNumber или Description"));
    r.ZoneAccount = Text(account).trimmed();
    FGeometry.CheckGeometry(Z, DocumentName(), QStringLiteral("зона ") + r.ZoneAccount);
    r.ZoneName = Text(description);
    r.ZoneType.clear();
    if (Child(Z, "SpecialZone"))
        r.ZoneType = QStringLiteral("Зона с особыми условиями использования территорий");
    if (Child(Z, "TerritorialZone"))
        r.ZoneType = QStringLiteral("Территориальная зона");
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    xmlNode* spatial = Child(Z, es.constData());
    r.CoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
    Taken();
    Guard([&] { FLayers.WriteZoneRow(spatial); });
    Step();
}

QString TCadastreDocumentReader::DocumentName() const {
    return QFileInfo(FPath).fileName();
}

void TCadastreDocumentReader::District(const QString& Number) {
    FCopied = false;
    EnsureDocCopy(Number);
}

void TCadastreDocumentReader::Realty(xmlNode* N) {
    if (CheckCancelled)
        CheckCancelled();
    Building(N);
}

void TCadastreDocumentReader::Block(SafeXml::TStream& S) {
    TCadastreRecord& r = FLayers.Rec;
    const QString number = S.Attribute(QStringLiteral("CadastralNumber"));
    r.BlockNumber = number;
    if (FInfo.Kind == 3 || FInfo.Kind == 5)
        EnsureDocCopy(number);
    double area = 0;
    struct TFree {
        void operator()(xmlNode* n) const { xmlFreeNode(n); }
    };
    std::unique_ptr<xmlNode, TFree> spatial;
    const auto coordSys = [&] {
        return spatial ? CoordSysName(Attr(spatial.get(), EN("Ent_Sys").toLatin1().constData())) : QString();
    };
    // The block row goes before its objects; an outline that follows them is added to it then,
    // with its coordinate system: until then the row keeps the one it has.
    bool written = false, stored = false, coordSysKnown = false;
    const QString what = QStringLiteral("квартал ") + number;
    // The waiting row holds this frame's values: it goes with the frame, also on a refusal.
    struct TDropPending {
        std::function<void()>& Pending;
        ~TDropPending() { Pending = nullptr; }
    } dropPending{FPendingBlock};
    // Last: at the block's end, when whatever it holds has been read.
    const auto writeRow = [&](bool Last) {
        if (written)
            return;
        written = true;
        coordSysKnown = spatial || Last;
        FGeometry.CheckGeometry(spatial.get(), DocumentName(), what);
        MakeDocCopy();
        r.BlockNumber = number;
        r.BlockArea = area;
        r.CoordSys = coordSys();
        Guard([&] {
            FLayers.WriteBlockRow(spatial.get(), coordSysKnown);
            stored = true;
        });
    };
    S.Children([&] {
        const QString local = S.Local();
        // The row is written with the first object of the block taken: a document refused at its
        // first object leaves no trace.
        if (!written && (local == QLatin1String("Parcels") || local == QLatin1String("ObjectsRealty") ||
                         local == QLatin1String("Zones")))
            FPendingBlock = [&] { writeRow(false); };
        if (local == QLatin1String("Area")) {
            area = Number(Text(Child(S.Expand(), "Total")));
        } else if (local == QLatin1String("SpatialData")) {
            // Kept beyond the stream's position: it may come after the block's objects.
            if (xmlNode* es = Child(S.Expand(), EN("Entity_Spatial").toLatin1().constData())) {
                spatial.reset(xmlDocCopyNode(es, es->doc, 1));
                if (written) {
                    FGeometry.CheckGeometry(spatial.get(), DocumentName(), what);
                    r.BlockNumber = number;
                    r.CoordSys = coordSys();
                    Guard([&] { FLayers.WriteBlockGeometry(spatial.get()); });
                    coordSysKnown = true;
                }
            }
        } else if (local == QLatin1String("Parcels")) {
            ParcelList(S);
            return;
        } else if (local == QLatin1String("ObjectsRealty")) {
            S.Children([&] {
                if (CheckCancelled)
                    CheckCancelled();
                Building(S.Expand());
                Step();
                S.Skip();
            });
            return;
        } else if (local == QLatin1String("Zones")) {
            S.Children([&] {
                r.BlockNumber = number;
                Zone(S.Expand());
                S.Skip();
            });
            return;
        }
        S.Skip();
    });
    FPendingBlock = nullptr;
    writeRow(true);
    // A block without an outline has no coordinate system, which is known only now.
    if (stored && !coordSysKnown) {
        r.BlockNumber = number;
        r.CoordSys.clear();
        Guard([&] { FLayers.WriteBlockGeometry(nullptr); });
    }
}

void TCadastreDocumentReader::ImportDocument(const QString& Path) {
    // A document of no kind the import reads is refused from its start, before it is read through.
    {
        QFile f(Path);
        if (f.open(QIODevice::ReadOnly) && CadastreKindFromStart(f.read(1 << 16)) == 8)
            throw ETerravox(QStringLiteral("Неизвестный тип XML-документа из ГКН."));
    }
    FInfo = Scan(Path, SizeLimit, ObjectElements);
    FPath = Path;
    FCopied = false;
    FCopyDue = false;
    FPendingBlock = nullptr;
    FIndex = 1;
    const int kind = FInfo.Kind;
    if (kind == 8)
        throw ETerravox(QStringLiteral("Неизвестный тип XML-документа из ГКН."));
    if (!FInfo.HasPackage && kind <= 4)
        throw ETerravox(QStringLiteral("Ошибка формата XML-документа - не найден тэг Package"));
    FGeometry.DocKind = kind;
    FGeometry.ParcelType = 0;
    TCadastreRecord& r = FLayers.Rec;
    r = TCadastreRecord();
    r.DocType = CadastreDocumentTypeText(kind);
    r.DocNumber = FInfo.DocNumber;
    r.DocDate = FInfo.DocDate;
    r.DocIssuer = FInfo.DocIssuer;

    SafeXml::TStream s(Path, SafeXml::KeepBlanks, SizeLimit);
    WalkCadastreDocument(s, FInfo, *this);
    if (kind == 7)
        Step();
}
