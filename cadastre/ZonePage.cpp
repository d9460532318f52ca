#include "ZonePage.h"

namespace {

void AddOptional(TXmlNode Parent, const char* Name, const TTextField& Field, const TSaveContext& Context) {
    if (const std::optional<QString> v = ValueOfControl(Field, true, Context))
        Xml::AddTextChild(Parent, QString::fromLatin1(Name), *v);
}

// A required text: an empty one raises unless the window saves a template, which writes it empty.
void AddRequired(TXmlNode Parent, const char* Name, const TTextField& Field, const TSaveContext& Context) {
    Xml::AddTextChild(Parent, QString::fromLatin1(Name), ValueOfControl(Field, false, Context).value_or(QString()));
}

EControlException Required(const char* Control, const QString& Hint) {
    return EControlException::CreateFor(QString::fromLatin1(Control),
                                        QStringLiteral("Не указано значение обязательного поля \"%1\"").arg(Hint));
}

} // namespace

QStringList TZonePage::KindNames() {
    return {QStringLiteral("Зона с особыми условиями использования территорий"),
            QStringLiteral("Территориальная зона")};
}

const TClassifierList& TZonePage::UseTypes() {
    static const TClassifierList list = {{QStringLiteral("1"), QStringLiteral("Основной")},
                                         {QStringLiteral("2"), QStringLiteral("Условно разрешенный")},
                                         {QStringLiteral("3"), QStringLiteral("Вспомогательный")}};
    return list;
}

TZonePage::TZonePage() {
    ZoneCodeList = LoadClassifierList(QStringLiteral("GKN\\dZone.xsd"));
    UtilizationList = LoadClassifierList(QStringLiteral("GKN\\dUtilizations.xsd"));
}

void TZonePage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode zone = Xml::AddChild(Parent, QStringLiteral("Zone"));
    AddRequired(zone, "Cadastral_District", District, Context);
    AddOptional(zone, "AccountNumber", AccountNumber, Context);
    if (Kind != kSpecial && Kind != kTerritorial)
        throw Required("ComboBoxKind", QStringLiteral("Тип зоны"));
    Xml::AddTextChild(zone, QStringLiteral("Obj_Kind"), Kind == kSpecial ? SpecialKindCode : TerritorialKindCode);
    if (CodeZone.isEmpty())
        throw Required("ComboBoxCode", QStringLiteral("Вид зоны"));
    Xml::AddTextChild(zone, QStringLiteral("CodeZone"), CodeZone);
    AddOptional(zone, "NameZone", NameZone, Context);
    AddRequired(zone, "NumberZone", NumberZone, Context);
    AddOptional(zone, "Index", Index, Context);
    AddOptional(zone, "Authority", Authority, Context);
    if (Geodata.IsMultiContour())
        throw EControlException::CreateFor(QStringLiteral("FrameGeoInformation"),
                                           QStringLiteral("Зона не может быть многоконтурной"));
    // As in the plans: outside a template, coordinates are written only with their system.
    Geodata.SaveToXml(zone, Context);
    SaveDocuments(zone, Context);
    // Only the kind's own part: what the other tab holds is not written.
    if (Kind == kTerritorial) {
        const TXmlNode territorial = Xml::AddChild(zone, QStringLiteral("TerritorialZone"));
        if (FUtilizations.isEmpty())
            throw Required("GridUtilization", QStringLiteral("Виды разрешенного использования"));
        const TXmlNode uses = Xml::AddChild(territorial, QStringLiteral("PermittedUses"));
        for (const TZoneUtilizationRow& r : FUtilizations) {
            const TXmlNode use = Xml::AddChild(uses, QStringLiteral("PermittedUse"));
            if (r.Type.isEmpty())
                throw Required("GridUtilization", QStringLiteral("Тип разрешенного использования"));
            Xml::AddTextChild(use, QStringLiteral("TypePermittedUse"), r.Type);
            if (!r.Kind.isEmpty())
                Xml::AddTextChild(use, QStringLiteral("LandUse"), r.Kind);
            if (r.ByDoc.isEmpty())
                throw Required("GridUtilization", QStringLiteral("Разрешенное использование"));
            Xml::AddTextChild(use, QStringLiteral("PermittedUse"), r.ByDoc);
        }
        if (!Min.Text.isEmpty() || !Max.Text.isEmpty()) {
            const TXmlNode limit = Xml::AddChild(territorial, QStringLiteral("LimitSize"));
            if (const std::optional<QString> v = PositiveIntOfControl(Min, true, Context))
                Xml::AddTextChild(limit, QStringLiteral("Min"), *v);
            if (const std::optional<QString> v = PositiveIntOfControl(Max, true, Context))
                Xml::AddTextChild(limit, QStringLiteral("Max"), *v);
        }
    } else {
        const TXmlNode special = Xml::AddChild(zone, QStringLiteral("SpecialZone"));
        AddRequired(special, "ContentRestrictions", ContentRestrictions, Context);
    }
}

void TZonePage::SaveDocuments(TXmlNode Zone, TSaveContext& Context) {
    if (Documents.Count() == 0)
        throw Required("GridDoc", QStringLiteral("Документы-основания"));
    // A zone's document lists its image files under Images.
    SaveDocumentRows(Xml::AddChild(Zone, QStringLiteral("Documents")), Documents, Context,
                     QStringLiteral("Images"));
}

void TZonePage::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    // The texts zones repeat (district, kind, name, uses) are held once for all of them; a zone's
    // own number is not.
    const auto text = [&](const char* Name) { return Xml::ChildText(Element, QString::fromLatin1(Name)); };
    const auto shared = [](TXmlNode Parent, const char* Name) {
        return SharedText(Xml::ChildText(Parent, QString::fromLatin1(Name)));
    };
    District.Text = shared(Element, "Cadastral_District");
    AccountNumber.Text = text("AccountNumber");
    const QString kind = text("Obj_Kind").trimmed();
    Kind = kind == SpecialKindCode ? kSpecial : kind == TerritorialKindCode ? kTerritorial : kNone;
    CodeZone = SharedText(text("CodeZone").trimmed());
    NameZone.Text = shared(Element, "NameZone");
    NumberZone.Text = text("NumberZone");
    Index.Text = shared(Element, "Index");
    Authority.Text = shared(Element, "Authority");
    if (const TXmlNode territorial = Xml::Child(Element, QStringLiteral("TerritorialZone"))) {
        // Without PermittedUses the zone simply has no permitted uses.
        for (TXmlNode use : Xml::Children(Xml::Child(territorial, QStringLiteral("PermittedUses"))))
            AddUtilization({0, shared(use, "TypePermittedUse"), shared(use, "LandUse"), shared(use, "PermittedUse")});
        if (const TXmlNode limit = Xml::Child(territorial, QStringLiteral("LimitSize"))) {
            Min.Text = shared(limit, "Min");
            Max.Text = shared(limit, "Max");
        }
    }
    if (const TXmlNode special = Xml::Child(Element, QStringLiteral("SpecialZone")))
        ContentRestrictions.Text = shared(special, "ContentRestrictions");
    LoadDocuments(Element);
    try {
        Geodata.LoadFromXml(Element);
    } catch (const GeoCommon::EPointValueError& e) {
        const QString number = NumberZone.Text.trimmed();
        throw GeoCommon::EPointValueError(QStringLiteral("зона %1: %2")
                                              .arg(number.isEmpty() ? QStringLiteral("<нет номера>")
                                                                    : QStringLiteral("№") + number,
                                                   e.Message()));
    }
}

void TZonePage::LoadDocuments(TXmlNode Zone) {
    LoadDocumentRows(Xml::Children(Xml::Child(Zone, QStringLiteral("Documents"))), Documents);
}

// ---- zone list ----

TZonePage* TZoneListPage::AddZone() {
    FZones.push_back(std::make_unique<TZonePage>());
    return FZones.back().get();
}

void TZoneListPage::DeleteZone(const TZonePage* Zone) {
    std::erase_if(FZones, [Zone](const std::unique_ptr<TZonePage>& z) { return z.get() == Zone; });
}

void TZoneListPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (FZones.empty())
        throw EControlException::CreateFor(QStringLiteral("GridZones"),
                                           QStringLiteral("Не указана ни одна территориальная зона"));
    const TXmlNode zones = Xml::AddChild(Parent, QStringLiteral("Zones"));
    for (const auto& z : FZones)
        SaveChildPage(*z, zones, Context);
}

void TZoneListPage::LoadFromXml(TXmlNode Element) {
    for (TXmlNode z : Xml::Children(Element, QStringLiteral("Zone")))
        AddZone()->LoadFromXml(z);
}
