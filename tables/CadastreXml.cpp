#include "CadastreXml.h"

#include "CadastreGeometry.h"
#include "CadastreValues.h"
#include "core/GlobalsFormat.h"
#include "platform/gis/GisDeferred.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>
#include <QVector>
#include <memory>
#include <optional>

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

// The text of an element that is there, for the readers of values; null when it is absent.
std::optional<QString> TextOf(TNodeRef Node) {
    if (!Node)
        return std::nullopt;
    return Text(Node);
}
const QString* Ptr(const std::optional<QString>& Value) {
    return Value ? &*Value : nullptr;
}
} // namespace

double TCadastreDocumentReader::Number(const QString& Field, TNodeRef Node, int MaxDecimals) {
    const std::optional<QString> text = TextOf(Node);
    return CadastreNumberValue(FLayers.Where, Field, Ptr(text), true, MaxDecimals).value_or(0);
}

QString TCadastreDocumentReader::Kept(const QString& Field, const QString& Text) {
    // Texts the tables take cut to their width: the cut is told, never made without a word.
    constexpr int width = 254;
    if (Text.size() <= width)
        return Text;
    if (!FDry && Log)
        Log(QStringLiteral("Предупреждение: Документ \"%1\", %2: %3 длиной %4 символов сохранено первыми %5 символами "
                           "(ширина столбца).")
                .arg(FLayers.Where.Document, FLayers.Where.Object, Field)
                .arg(Text.size())
                .arg(width));
    return Text.left(width);
}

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
    // A document without counted objects makes no step; the gauge never passes 100. Written in
    // one pass, a document whose objects were not counted before moves it by the bytes read.
    if (!FDry && Progress && Total > 0) {
        if (FInfo.Count > 0)
            Progress(std::min(100, FIndex * 100 / Total / FInfo.Count + Base));
        else if (FChecking && FStream && FBytes > 0)
            Progress(int(std::min<qint64>(100, FStream->BytesRead() * 100 / Total / FBytes + Base)));
    }
    ++FIndex;
}

void TCadastreDocumentReader::Guard(const std::function<void()>& Work) {
    // An object refused refuses its document: the pass that checks the whole document before
    // anything is written meets it first, and the document is not imported.
    Work();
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
    if (FDry) {
        // The rows will name the copy by the document's file name.
        FLayers.Rec.DocFile = QStringLiteral("\\XML\\") + DocumentName();
        return;
    }
    FCopyDue = false;
    Guard([&] { FLayers.Rec.DocFile = QStringLiteral("\\XML\\") + FLayers.CopyDocumentToLayers(FPath, FCopyKey); });
}

QString TCadastreDocumentReader::SpatialCoordSys(TNodeRef Node, bool Literal) {
    const QByteArray es = (Literal ? QStringLiteral("Entity_Spatial") : EN("Entity_Spatial")).toLatin1();
    const QByteArray sys = (Literal ? QStringLiteral("Ent_Sys") : EN("Ent_Sys")).toLatin1();
    if (TNodeRef s = Child(Node, es.constData()))
        return CoordSysName(Attr(s, sys.constData()));
    if (TNodeRef contours = Child(Node, "Contours"))
        for (TNodeRef c = FirstElement(contours); c; c = NextElement(c))
            if (TNodeRef s = Child(c, es.constData())) {
                const QString name = CoordSysName(Attr(s, sys.constData()));
                if (!name.isEmpty())
                    return name;
            }
    return {};
}

void TCadastreDocumentReader::ReadAreaList(TNodeRef Areas, bool Part) {
    TCadastreRecord& r = FLayers.Rec;
    double refined = 0, refinedError = 0, other = 0, otherError = 0;
    QString otherType;
    for (TNodeRef a = FirstElement(Areas); a; a = NextElement(a)) {
        const QString code = Text(Child(a, "AreaCode"));
        TNodeRef area = Child(a, "Area");
        TNodeRef error = Child(a, "Innccuracy");
        // An area element given is a number: empty is refused, never taken for 0.
        if (code == QLatin1String("009")) {
            if (area)
                refined = Number(QStringLiteral("ПлощадьУточ (Area)"), area);
            if (error)
                refinedError = Number(QStringLiteral("ПогрешностьУточ (Innccuracy)"), error);
        } else {
            if (area) {
                other = Number(QStringLiteral("ПлощадьИная (Area)"), area);
                otherType = FClassifiers.Lookup(TCadastreClassifiers::Area, code);
            }
            if (error)
                otherError = Number(QStringLiteral("ПогрешностьИная (Innccuracy)"), error);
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

void TCadastreDocumentReader::ReadSingleArea(TNodeRef Area, bool Part) {
    TCadastreRecord& r = FLayers.Rec;
    double refined = 0, refinedError = 0, other = 0;
    // An area element of the object holds its value: one without it is refused, not taken for 0.
    TNodeRef value = Child(Area, "Area");
    if (Area && !value)
        CadastreRefuse(FLayers.Where, QStringLiteral("площадь Area без значения (нет вложенного Area)."));
    // The older sets spell the accuracy "Innccuracy" (version 08 of the plan, the extract of 05).
    const char* errorName = Child(Area, "Inaccuracy") ? "Inaccuracy" : "Innccuracy";
    if (TNodeRef error = Child(Area, errorName)) {
        refined = Number(QStringLiteral("ПлощадьУточ (Area)"), value);
        refinedError = Number(QStringLiteral("ПогрешностьУточ (%1)").arg(QLatin1String(errorName)), error);
    } else {
        other = Number(QStringLiteral("ПлощадьИная (Area)"), value);
    }
    if (Part) {
        r.PartAreaSpec = refined, r.PartAreaSpecError = refinedError, r.PartAreaOther = other, r.PartAreaOtherError = 0,
        r.PartAreaOtherType.clear();
    } else {
        r.AreaSpec = refined, r.AreaSpecError = refinedError, r.AreaOther = other, r.AreaOtherError = 0,
        r.AreaOtherType.clear();
    }
}

QString TCadastreDocumentReader::ReadAddressText(TNodeRef Address) {
    if (!Address)
        return {};
    if (TNodeRef note = ChildAny(Address, "Note"))
        return Text(note);
    TNodeRef region = ChildAny(Address, "Region");
    if (!region)
        FormatError(QStringLiteral("в адресе не найден тэг Region"));
    QString text = FClassifiers.Lookup(TCadastreClassifiers::RegionsRF, Text(region).trimmed());
    for (const char* part : {"District", "City", "UrbanDistrict", "SovietVillage", "Locality", "Street", "Level1",
                             "Level2", "Level3", "Apartment"}) {
        TNodeRef e = ChildAny(Address, part);
        // The older sets spell these two with an underscore.
        if (!e && QByteArray(part) == "UrbanDistrict")
            e = ChildAny(Address, "Urban_District");
        if (!e && QByteArray(part) == "SovietVillage")
            e = ChildAny(Address, "Soviet_Village");
        if (e)
            text += QStringLiteral(", ") + Attr(e, "Type") + QLatin1Char(' ') + Attr(e, "Name") + Attr(e, "Value");
    }
    return text;
}

void TCadastreDocumentReader::Parcel(xmlNode* Object) {
    const TNodeRef P = Object;
    if (CheckCancelled)
        CheckCancelled();
    TCadastreRecord& r = FLayers.Rec;
    const int kind = FInfo.Kind;
    const bool firstOfExtract = (kind == 4 || kind == 6) && !FCopied;
    QString blockNumber = r.BlockNumber;
    if (firstOfExtract) {
        TNodeRef block = Child(P, "CadastralBlock");
        if (!block)
            FormatError(QStringLiteral("не найден тэг CadastralBlock"));
        blockNumber = Text(block).trimmed();
    }
    const QString number = Attr(P, "CadastralNumber").trimmed();
    const QString full = number.startsWith(QLatin1Char(':')) ? blockNumber + number : number;
    FLayers.Where = {DocumentName(), QStringLiteral("участок ") + full};
    // The parcel with its parts and members is written whole or not at all.
    if (FDry || FChecking)
        FGeometry.CheckGeometry(P, DocumentName(), QStringLiteral("участок ") + full);
    if (firstOfExtract) {
        r.BlockNumber = blockNumber;
        EnsureDocCopy(r.BlockNumber);
    }
    r.CadNumber = full;
    r.OwnNumber = number.startsWith(QLatin1Char(':')) ? number : OwnPart(number);
    // The parcel's kind: an element of the newer sets, an attribute of the older; the extracts may
    // leave it out (their field then stays empty), the plans may not.
    std::optional<QString> typeText;
    if (kind == 5 || kind == 6) {
        if (TNodeRef name = Child(P, "Name"))
            typeText = Text(name);
    } else if (HasAttr(P, "Name")) {
        typeText = Attr(P, "Name");
    }
    int code = 0;
    if (typeText) {
        bool ok = false;
        code = typeText->trimmed().toInt(&ok);
        if (!ok)
            code = 6;
    } else if (kind == 2 || kind == 3 || kind == 5) {
        CadastreRefuse(FLayers.Where, QStringLiteral("ТипЗУ (Name) отсутствует."));
    } else {
        Absent(QStringLiteral("ТипЗУ (Name)"));
    }
    FGeometry.ParcelType = code;
    r.ParcelTypeText = ParcelTypeText(code);
    r.Category.clear();
    if (TNodeRef c = Child(P, "Category"))
        r.Category = FClassifiers.Lookup(TCadastreClassifiers::Categories,
                                         kind == 5 || kind == 6 ? Text(c).trimmed() : Attr(c, "Category"));
    r.UseByDoc.clear(), r.UseCode.clear(), r.UseText.clear();
    if (TNodeRef u = Child(P, "Utilization")) {
        r.UseByDoc = Kept(QStringLiteral("РазрИспПоДок"), Attr(u, "ByDoc"));
        r.UseCode = Attr(u, kind == 5 || kind == 6 ? "Utilization" : "Kind");
        r.UseText = FClassifiers.Lookup(TCadastreClassifiers::Utilizations, r.UseCode);
    }
    r.SpecialNote = Kept(QStringLiteral("ОсобыеОтметки"), Text(Child(P, "SpecialNote")));
    r.CoordSys = SpatialCoordSys(P, false);
    if (TNodeRef areas = Child(P, "Areas"))
        ReadAreaList(areas, false);
    else
        ReadSingleArea(Child(P, "Area"), false);
    r.Address = Text(ChildAny(Child(Child(P, "Location"), "Address"), "Note"));
    QString prev;
    for (TNodeRef c = FirstElement(Child(P, EN("Prev_CadastralNumbers").toLatin1().constData())); c; c = NextElement(c))
        if (LocalName(c) == QLatin1String("CadastralNumber"))
            prev += Text(c) + QLatin1Char(',');
    prev = prev.left(254);
    if (prev.size() == 254)
        prev = prev.left(251) + QStringLiteral("...");
    if (prev.endsWith(QLatin1Char(',')))
        prev.chop(1);
    r.PrevNumbers = prev;
    r.UnifiedNumber.clear();
    if (TNodeRef u = Child(P, "Unified_Land_Unit"))
        if (TNodeRef pre = Child(u, "Preceding_Land_Unit"))
            r.UnifiedNumber = Text(pre);
    if (TNodeRef pc = Child(P, "ParentCadastralNumbers"))
        if (TNodeRef n = Child(pc, "CadastralNumber"))
            r.UnifiedNumber = Text(n);
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    Taken();
    Guard([&] { FLayers.WriteParcelRow(Child(P, es.constData()), Child(P, "Contours")); });
    Step();

    const QString parcelNumber = r.CadNumber, parcelOwn = r.OwnNumber;
    r.UnifiedNumber = code == 2 ? parcelNumber : QString();
    for (TNodeRef S = FirstElement(Child(P, "SubParcels")); S; S = NextElement(S)) {
        TNodeRef entry = Child(S, "Object_Entry");
        if (code == 2 && entry) {
            r.ParcelTypeText = QStringLiteral("Землепользование");
            r.CadNumber = Attr(entry, "CadastralNumber").trimmed();
            FLayers.Where.Object = QStringLiteral("участок ") + parcelNumber + QStringLiteral(", входящий участок ") +
                                   (r.CadNumber.isEmpty() ? QStringLiteral("без номера") : r.CadNumber);
            // A member left out would leave the unified land use incomplete: the document is refused.
            if (r.CadNumber.trimmed().isEmpty())
                CadastreRefuse(FLayers.Where, QStringLiteral("КадастровыйНомер (Object_Entry CadastralNumber) = \"%1\" "
                                                             "пуст: участок не может быть сохранен.")
                                                  .arg(r.CadNumber));
            r.OwnNumber = OwnPart(r.CadNumber);
            r.CoordSys = SpatialCoordSys(S, true);
            if (TNodeRef areas = Child(S, "Areas"))
                ReadAreaList(areas, false);
            else
                ReadSingleArea(Child(S, "Area"), false);
            Guard([&] { FLayers.WriteParcelRow(Child(S, "Entity_Spatial"), Child(S, "Contours")); });
        } else {
            // A part belongs to the parcel, also after member parcels were read.
            r.CadNumber = parcelNumber;
            const QString own = (Attr(S, EN("Number_PP").toLatin1().constData()) +
                                 Attr(S, EN("Number_Record").toLatin1().constData()))
                                    .trimmed();
            FLayers.Where.Object = QStringLiteral("участок ") + parcelNumber + QStringLiteral(", часть ") + own;
            if (own.trimmed().isEmpty())
                CadastreRefuse(FLayers.Where, QStringLiteral("НомерЧЗУ (%1) = \"%2\" пуст: часть не может быть сохранена.")
                                                  .arg(EN("Number_Record"), own));
            r.PartNumber = parcelOwn + QLatin1Char('/') + own;
            // A boolean of the schemas: "1" or "true".
            r.PartFull = Attr(S, "Full").trimmed() == QLatin1String("1") || Attr(S, "Full").trimmed() == QLatin1String("true");
            const auto date = [&](const char* Name, const char* Column) {
                const std::optional<QString> text = HasAttr(S, Name) ? std::optional<QString>(Attr(S, Name)) : std::nullopt;
                return CadastreDateValue(FLayers.Where, QString::fromUtf8(Column) + QStringLiteral(" (") +
                                                            QLatin1String(Name) + QLatin1Char(')'),
                                         Ptr(text));
            };
            r.PartStart = date("DateCreated", "ДатаНачала");
            r.PartEnd = date("DateRemoved", "ДатаОкончания");
            TNodeRef spatial = Child(S, es.constData());
            r.PartCoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
            if (TNodeRef areas = Child(S, "Areas"))
                ReadAreaList(areas, true);
            else
                ReadSingleArea(Child(S, "Area"), true);
            Guard([&] { FLayers.WritePartRow(spatial, Child(S, "Contours")); });
        }
        Step();
    }
    for (TNodeRef C = FirstElement(Child(P, "CompositionEZ")); C; C = NextElement(C)) {
        r.ParcelTypeText = QStringLiteral("Землепользование");
        r.CadNumber = Attr(C, "CadastralNumber").trimmed();
        FLayers.Where.Object = QStringLiteral("участок ") + parcelNumber + QStringLiteral(", входящий участок ") +
                               (r.CadNumber.isEmpty() ? QStringLiteral("без номера") : r.CadNumber);
        if (r.CadNumber.trimmed().isEmpty())
            CadastreRefuse(FLayers.Where, QStringLiteral("КадастровыйНомер (CadastralNumber) = \"%1\" пуст: участок не может "
                                                         "быть сохранен.")
                                              .arg(r.CadNumber));
        r.OwnNumber = OwnPart(r.CadNumber);
        r.CoordSys = SpatialCoordSys(C, false);
        if (TNodeRef areas = Child(C, "Areas"))
            ReadAreaList(areas, false);
        else
            ReadSingleArea(Child(C, "Area"), false);
        Guard([&] { FLayers.WriteParcelRow(Child(C, es.constData()), Child(C, "Contours")); });
        Step();
    }
}

void TCadastreDocumentReader::Building(TNodeRef N) {
    TCadastreRecord& r = FLayers.Rec;
    TNodeRef O = FirstElement(N);
    if (!O)
        return;
    const QString number = Attr(O, "CadastralNumber").trimmed();
    FLayers.Where = {DocumentName(), QStringLiteral("объект ") + number};
    if (FDry || FChecking)
        FGeometry.CheckGeometry(O, DocumentName(), QStringLiteral("объект ") + number);
    if (FInfo.Kind == 7 && !FCopied) {
        r.BlockNumber = Text(FirstElement(Child(O, "CadastralBlocks"))).trimmed();
        EnsureDocCopy(r.BlockNumber);
    }
    r.CadNumber = number;
    r.BuildingNumber = OwnPart(r.CadNumber);
    TNodeRef type = Child(O, "ObjectType");
    if (!type)
        FormatError(QStringLiteral("у объекта %1 не найден тэг ObjectType").arg(r.CadNumber));
    r.BuildingType = FClassifiers.Lookup(TCadastreClassifiers::Realty, Text(type).trimmed());
    r.BuildingPurpose.clear();
    if (TNodeRef a = Child(O, "AssignationBuilding"))
        r.BuildingPurpose = FClassifiers.Lookup(TCadastreClassifiers::AssBuilding, Text(a).trimmed());
    if (TNodeRef a = Child(O, "AssignationName"))
        r.BuildingPurpose = Text(a);
    r.BuildingArea = Number(QStringLiteral("Площадь (Area)"), Child(O, "Area"));
    r.BuildingAddress = ReadAddressText(Child(O, "Address"));
    {
        TNodeRef cost = Child(O, "CadastralCost");
        const std::optional<QString> value =
            HasAttr(cost, "Value") ? std::optional<QString>(Attr(cost, "Value")) : std::nullopt;
        r.BuildingCost =
            CadastreNumberValue(FLayers.Where, QStringLiteral("КадастроваяСтоимость (CadastralCost Value)"), Ptr(value), true, 2)
                .value_or(0);
    }
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    TNodeRef spatial = Child(O, es.constData());
    r.CoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
    Taken();
    Guard([&] { FLayers.WriteBuildingRow(spatial); });
}

void TCadastreDocumentReader::Zone(TNodeRef Z) {
    if (CheckCancelled)
        CheckCancelled();
    TCadastreRecord& r = FLayers.Rec;
    TNodeRef account = Child(Z, "AccountNumber");
    TNodeRef description = Child(Z, "Description");
    r.ZoneAccount = Text(account).trimmed();
    FLayers.Where = {DocumentName(), QStringLiteral("зона ") + r.ZoneAccount};
    if (!account)
        CadastreRefuse(FLayers.Where, QStringLiteral("УчетныйНомер (AccountNumber) отсутствует."));
    // Version 08 of the plan gives a zone no description.
    if (!description)
        Absent(QStringLiteral("Наименование (Description)"));
    if (r.ZoneAccount.isEmpty())
        CadastreRefuse(FLayers.Where, QStringLiteral("УчетныйНомер (AccountNumber) = \"%1\" пуст: зона не может быть сохранена.")
                                          .arg(Text(account)));
    if (FDry || FChecking)
        FGeometry.CheckGeometry(Z, DocumentName(), QStringLiteral("зона ") + r.ZoneAccount);
    r.ZoneName = Kept(QStringLiteral("Наименование"), Text(description));
    r.ZoneType.clear();
    if (Child(Z, "SpecialZone"))
        r.ZoneType = QStringLiteral("Зона с особыми условиями использования территорий");
    if (Child(Z, "TerritorialZone"))
        r.ZoneType = QStringLiteral("Территориальная зона");
    const QByteArray es = EN("Entity_Spatial").toLatin1();
    TNodeRef spatial = Child(Z, es.constData());
    r.CoordSys = spatial ? CoordSysName(Attr(spatial, EN("Ent_Sys").toLatin1().constData())) : QString();
    Taken();
    Guard([&] { FLayers.WriteZoneRow(spatial); });
    Step();
}

void TCadastreDocumentReader::Absent(const QString& Field) {
    if (!FAbsent.contains(Field))
        FAbsent << Field;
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
    const QString number = S.Attribute(QStringLiteral("CadastralNumber")).trimmed();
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
        if (FDry || FChecking)
            FGeometry.CheckGeometry(spatial.get(), DocumentName(), what, false);
        MakeDocCopy();
        r.BlockNumber = number;
        r.BlockArea = area;
        r.CoordSys = coordSys();
        const TCadastreWhere object = FLayers.Where;
        FLayers.Where = {DocumentName(), what};
        Guard([&] {
            FLayers.WriteBlockRow(spatial.get(), coordSysKnown);
            stored = true;
        });
        FLayers.Where = object;
    };
    S.Children([&] {
        const QString local = S.Local();
        // The row is written with the first object of the block taken: a document refused at its
        // first object leaves no trace.
        if (!written && (local == QLatin1String("Parcels") || local == QLatin1String("ObjectsRealty") ||
                         local == QLatin1String("Zones")))
            FPendingBlock = [&] { writeRow(false); };
        if (local == QLatin1String("Area")) {
            FLayers.Where = {DocumentName(), what};
            // Versions 05 to 08 of the plan give the total as an attribute, the newer sets as an element.
            xmlNode* a = S.Expand();
            if (xmlNode* total = Child(a, "Total")) {
                area = Number(QStringLiteral("Площадь (Total)"), total);
            } else if (HasAttr(a, "Total")) {
                const QString text = Attr(a, "Total");
                area = CadastreNumberValue(FLayers.Where, QStringLiteral("Площадь (Total)"), &text).value_or(0);
            } else {
                CadastreRefuse(FLayers.Where, QStringLiteral("площадь Area без значения (нет Total)."));
            }
        } else if (local == QLatin1String("SpatialData")) {
            // Kept beyond the stream's position: it may come after the block's objects.
            if (xmlNode* es = Child(S.Expand(), EN("Entity_Spatial").toLatin1().constData())) {
                spatial.reset(xmlDocCopyNode(es, es->doc, 1));
                if (written) {
                    if (FDry || FChecking)
                        FGeometry.CheckGeometry(spatial.get(), DocumentName(), what, false);
                    FLayers.Where = {DocumentName(), what};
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
                Building(ReadObject(S));
                Step();
                S.Skip();
            });
            return;
        } else if (local == QLatin1String("Zones")) {
            S.Children([&] {
                r.BlockNumber = number;
                Zone(ReadObject(S));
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
        FLayers.Where = {DocumentName(), what};
        r.BlockNumber = number;
        r.CoordSys.clear();
        Guard([&] { FLayers.WriteBlockGeometry(nullptr); });
    }
}

QDate TCadastreDocumentReader::CheckDocumentFields() {
    FLayers.Where = {DocumentName(), {}};
    // The document's own fields, which every row carries.
    const std::optional<QString> dateText =
        FInfo.HasDocDate ? std::optional<QString>(FInfo.DocDateText) : std::nullopt;
    const QDate date = CadastreDateValue(FLayers.Where, QStringLiteral("ДатаДок (Date)"), Ptr(dateText));
    CadastreTextValue(FLayers.Where, QStringLiteral("НомерДок (Number)"), FInfo.DocNumber, 30);
    CadastreTextValue(FLayers.Where, QStringLiteral("ВыдалДок"), FInfo.DocIssuer, 254);
    CadastreTextValue(FLayers.Where, QStringLiteral("ФайлДок"), QStringLiteral("\\XML\\") + DocumentName(), 254);
    return date;
}

void TCadastreDocumentReader::Pass(bool Dry, const QDate& Date, SafeXml::TStreamObserver* Observer) {
    const int kind = FInfo.Kind;
    FDry = FLayers.DryRun = Dry;
    FCopied = false;
    FCopyDue = false;
    FPendingBlock = nullptr;
    FIndex = 1;
    FGeometry.DocKind = kind;
    FGeometry.ParcelType = 0;
    TCadastreRecord& r = FLayers.Rec;
    r = TCadastreRecord();
    r.DocType = CadastreDocumentTypeText(kind);
    r.DocNumber = FInfo.DocNumber;
    r.DocDate = Date;
    r.DocIssuer = FInfo.DocIssuer;
    // Read from the parser's events, every object held compactly, each read once (the fewest
    // instructions); read as the library's trees where asked, until an object too large for one.
    std::optional<SafeXml::TStream> stream;
    if (CompactSpatial)
        stream.emplace(FPath, SafeXml::TStream::TFromEvents{CadastreObjectNames()}, SizeLimit);
    else
        stream.emplace(FPath, SafeXml::KeepBlanks, SizeLimit);
    SafeXml::TStream& s = *stream;
    FBytes = QFileInfo(FPath).size();
    FStream = &s;
    struct TForget {
        SafeXml::TStream*& Stream;
        ~TForget() { Stream = nullptr; }
    } forget{FStream};
    if (Observer)
        s.Observe(Observer, ICadastreScanObserver::SubtreeTags(ObjectElements));
    FAbsent.clear();
    WalkCadastreDocument(s, FInfo, *this);
    if (!Dry && !FAbsent.isEmpty() && Log)
        Log(QStringLiteral("Предупреждение: Документ \"%1\": нет необязательных значений %2; их поля оставлены пустыми.")
                .arg(DocumentName(), FAbsent.join(QStringLiteral(", "))));
    if (Observer)
        while (s.Read()) {
        }
    if (kind == 7)
        Step();
}

bool TCadastreDocumentReader::CheckedInOnePass(int StartKind, bool StartPackage, QDate& Date) {
    // The walk needs the kind and whether the objects lie in a Package; the document's start tells
    // both for nearly every document. A document refused, or one whose start told otherwise than
    // its whole, is read again by the first pass and checked anew: its refusal is then the one
    // that pass and that check give, in their order.
    if (StartKind < 0 || (!StartPackage && StartKind <= 4))
        return false;
    FInfo = TCadastreDocumentInfo();
    FInfo.Kind = StartKind;
    FInfo.HasPackage = StartPackage;
    const std::unique_ptr<ICadastreScanObserver> observer = NewCadastreScanObserver(ObjectElements);
    TCadastreDocumentInfo info;
    try {
        // The coordinate systems and the certification may come after the objects: the objects
        // are checked without them, and what they add to the rows is checked after.
        Pass(true, QDate(), observer.get());
        if (!observer->Info(info) || info.Kind != StartKind || info.HasPackage != StartPackage)
            return false;
        info.DocDate = ParseIsoDate(info.DocDateText);
        FInfo = info;
        Date = CheckDocumentFields();
        for (const QString& name : std::as_const(FInfo.CoordSystems))
            CadastreTextValue(FLayers.Where, QStringLiteral("СистемаКоорд"), name, 254);
    } catch (const ECadastreCancelled&) {
        throw;
    } catch (const SafeXml::ELargeElement&) {
        throw;
    } catch (...) {
        return false;
    }
    return true;
}

namespace {
// The elements of the document as a whole that may come after its objects: found by their names
// in the document's first and last bytes, without reading the objects between them.
const char* const kDocumentParts[] = {"CoordSystems", "Coord_Systems", "CertificationDoc", "Certification_Doc"};

// The element of that name starting at or after From in Bytes (a prefix allowed), whole with its
// end tag; empty when none is there whole.
QByteArray ElementSlice(const QByteArray& Bytes, const char* Name, bool Last) {
    const QByteArray name(Name);
    qsizetype at = Last ? Bytes.size() : -1;
    for (;;) {
        at = Last ? Bytes.lastIndexOf(name, at - 1) : Bytes.indexOf(name, at + 1);
        if (at <= 0)
            return {};
        const qsizetype after = at + name.size();
        if (after >= Bytes.size())
            continue;
        const char next = Bytes.at(after);
        if (next != ' ' && next != '>' && next != '\t' && next != '\r' && next != '\n' && next != '/')
            continue;
        // "<Name" or "<prefix:Name"
        qsizetype open = at - 1;
        if (Bytes.at(open) == ':') {
            while (open > 0 && Bytes.at(open) != '<' && Bytes.at(open) != '/' && Bytes.at(open) != ' ')
                --open;
        }
        if (Bytes.at(open) != '<')
            continue;
        const QByteArray prefix = Bytes.mid(open + 1, at - open - 1);
        const qsizetype tagEnd = Bytes.indexOf('>', after);
        if (tagEnd < 0)
            return {};
        if (Bytes.at(tagEnd - 1) == '/')
            return Bytes.mid(open, tagEnd + 1 - open);
        const QByteArray close = "</" + prefix + name + ">";
        const qsizetype end = Bytes.indexOf(close, tagEnd);
        if (end < 0)
            return {};
        return Bytes.mid(open, end + close.size() - open);
    }
}
} // namespace

TCadastreDocumentInfo TCadastreDocumentReader::GuessInfo(const QString& Path) const {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    constexpr qint64 part = 1 << 18;
    // A small document is read through: what its first pass finds costs little.
    if (f.size() <= WholeGuessBytes) {
        try {
            TCadastreDocumentInfo info = Scan(Path, SizeLimit, ObjectElements);
            return info;
        } catch (const ECadastreCancelled&) {
            throw;
        } catch (...) {
            return {};
        }
    }
    const QByteArray head = f.read(part);
    f.seek(f.size() - part);
    const QByteArray tail = f.read(part);
    // The root's start tag (its namespaces), then the parts found, then the root's end.
    QXmlStreamReader r(head);
    qsizetype rootEnd = -1;
    QString root;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement) {
            rootEnd = qsizetype(r.characterOffset());
            root = r.qualifiedName().toString();
            break;
        }
    }
    if (rootEnd < 0 || root.isEmpty())
        return {};
    // The offset counts characters: the start tag is found again by its bytes.
    const qsizetype tagEnd = head.indexOf('>', head.indexOf("<" + root.toUtf8()));
    if (tagEnd < 0)
        return {};
    QByteArray doc = head.left(tagEnd + 1);
    for (const char* name : kDocumentParts) {
        QByteArray slice = ElementSlice(tail, name, true);
        if (slice.isEmpty())
            slice = ElementSlice(head.mid(tagEnd + 1), name, false);
        doc += slice;
    }
    doc += "</" + root.toUtf8() + ">";
    try {
        return ScanCadastreDocument({{}, doc, Path, SizeLimit, ObjectElements});
    } catch (...) {
        return {};
    }
}

bool TCadastreDocumentReader::WrittenInOnePass(int StartKind, bool StartPackage) {
    if (StartKind < 0 || (!StartPackage && StartKind <= 4))
        return false;
    TCadastreDocumentInfo guess = GuessInfo(FPath);
    // The start tells these; the parts found at the ends may lie inside the Package.
    if (guess.Kind == 8 && guess.CoordSystems.isEmpty() && guess.DocNumber.isEmpty() && !guess.HasDocDate)
        guess = {};
    guess.Kind = StartKind;
    guess.HasPackage = StartPackage;
    guess.DocDate = ParseIsoDate(guess.DocDateText);
    FInfo = guess;
    QDate date;
    try {
        date = CheckDocumentFields();
        for (const QString& name : std::as_const(FInfo.CoordSystems))
            CadastreTextValue(FLayers.Where, QStringLiteral("СистемаКоорд"), name, 254);
    } catch (...) {
        return false;
    }
    // Written as it is read, each object checked before its rows; the document's whole is known
    // at its end: when the guess was not it, or anything refuses, its rows are taken back and the
    // document is read again the careful way, which refuses it as ever.
    FLayers.BeginDocument();
    const auto hold = [this](bool Hold, bool Keep) {
        if (HoldLog)
            HoldLog(Hold, Keep);
    };
    hold(true, false);
    struct TChecking {
        TCadastreDocumentReader& R;
        ~TChecking() { R.FChecking = false; }
    } checking{*this};
    FChecking = true;
    try {
        const std::unique_ptr<ICadastreScanObserver> observer = NewCadastreScanObserver(ObjectElements);
        Pass(false, date, observer.get());
        GisFlush(FLayers.Gis());
        TCadastreDocumentInfo info;
        if (!observer->Info(info) || info.Kind != guess.Kind || info.HasPackage != guess.HasPackage ||
            info.CoordSystems != guess.CoordSystems || info.DocNumber != guess.DocNumber ||
            info.DocIssuer != guess.DocIssuer || info.HasDocDate != guess.HasDocDate ||
            info.DocDateText != guess.DocDateText) {
            hold(false, false);
            FLayers.TakeBackDocument();
            return false;
        }
    } catch (const ECadastreCancelled&) {
        hold(false, false);
        FLayers.TakeBackDocument();
        throw;
    } catch (const ECadastreNotTakenBack&) {
        hold(false, false);
        FLayers.TakeBackDocument();
        return false;
    } catch (const ETerravox&) {
        // The reader's refusals are told as the careful way tells them, in its order.
        hold(false, false);
        FLayers.TakeBackDocument();
        return false;
    } catch (...) {
        // The GIS's refusals and the cancel end the document: nothing of it stays.
        hold(false, false);
        FLayers.TakeBackDocument();
        throw;
    }
    hold(false, true);
    FLayers.KeepDocument();
    // Moved by the bytes read, the gauge ends where the count of objects would have ended it.
    if (FInfo.Count == 0 && FIndex > 1 && Progress && Total > 0)
        Progress(std::min(100, 100 / Total + Base));
    return true;
}

void TCadastreDocumentReader::ImportDocument(const QString& Path) {
    CompactSpatial = CompactObjectTags == 0;
    CompactWhole = true;
    LargeObjectTags = CompactSpatial ? -1 : CompactObjectTags;
    try {
        ImportOnce(Path);
    } catch (const SafeXml::ELargeElement&) {
        // An object too large to be read as a tree: nothing of the document stays written (the
        // one pass took it back), and it is read again with every object held compactly.
        CompactSpatial = true;
        LargeObjectTags = -1;
        ImportOnce(Path);
    }
}

void TCadastreDocumentReader::ImportOnce(const QString& Path) {
    // A document of no kind the import reads is refused from its start, before it is read through.
    int startKind = -1;
    bool startPackage = false;
    {
        QFile f(Path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray head = f.read(1 << 16);
            startKind = CadastreKindFromStart(head);
            if (startKind == 8)
                throw ETerravox(QStringLiteral("Неизвестный тип XML-документа из ГКН."));
            if (startKind >= 0)
                startPackage = CadastrePackageInStart(head);
        }
    }
    FPath = Path;
    struct TDryRun {
        TCadastreDocumentReader& R;
        ~TDryRun() { R.FDry = R.FLayers.DryRun = false; }
    } dryRun{*this};
    if (OnePass && WrittenInOnePass(startKind, startPackage)) {
        Written = true;
        return;
    }
    Written = false;
    // The careful way: first every object is read and checked with nothing written, so that a
    // document with a value the tables cannot hold leaves them as they were; then it is written.
    // The spatial checks of the objects are made in the checking pass only: the writing pass reads
    // the same objects.
    QDate date;
    if (!CheckedInOnePass(startKind, startPackage, date)) {
        FInfo = Scan(Path, SizeLimit, ObjectElements);
        const int kind = FInfo.Kind;
        if (kind == 8)
            throw ETerravox(QStringLiteral("Неизвестный тип XML-документа из ГКН."));
        if (!FInfo.HasPackage && kind <= 4)
            throw ETerravox(QStringLiteral("Ошибка формата XML-документа - не найден тэг Package"));
        date = CheckDocumentFields();
        Pass(true, date, nullptr);
    }
    // Checked whole, the document may still be refused by what writing it meets (the GIS engine's
    // module, a statement the GIS refuses): what it wrote is then taken back, every table of it.
    FLayers.BeginDocument(false);
    try {
        Pass(false, date, nullptr);
        GisFlush(FLayers.Gis());
    } catch (...) {
        FLayers.TakeBackDocument();
        throw;
    }
    FLayers.KeepDocument();
}
