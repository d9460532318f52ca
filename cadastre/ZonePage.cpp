/*
 * Holds the zones of a document as pages without widgets and turns each into a Zone element and
 * back. A TZoneListPage owns the pages, gives each Zone child to a new page when loading, and goes
 * through them in list order when saving. A page takes the rules for its texts from Fields(), by
 * which the file's values are read. Loading fills the parts of both kinds when they are present,
 * and saving writes the part of the chosen kind. A refusal thrown here on saving names a control,
 * and one on loading names the zone.
 */
#include "ZonePage.h"
#include "ZoneRecords.h"

namespace {

// No value means no element at all, not an empty one.
void AddOptional(TXmlNode Parent, const char* Name, const TTextField& Field, const TSaveContext& Context) {
    if (const std::optional<QString> v = ValueOfControl(Field, true, Context))
        Xml::AddTextChild(Parent, QString::fromLatin1(Name), *v);
}

// A required text: an empty one raises unless the window saves a template, which writes it empty.
void AddRequired(TXmlNode Parent, const char* Name, const TTextField& Field, const TSaveContext& Context) {
    Xml::AddTextChild(Parent, QString::fromLatin1(Name), ValueOfControl(Field, false, Context).value_or(QString()));
}

// Builds the exception and leaves the throw to the caller. Control is the name of the widget the
// message is about.
EControlException Required(const char* Control, const QString& Hint) {
    return EControlException::CreateFor(QString::fromLatin1(Control),
                                        QStringLiteral("Не указано значение обязательного поля \"%1\"").arg(Hint));
}

} // namespace

// The order is that of TKind: position 0 is kSpecial and position 1 is kTerritorial, so the two
// must be changed together.
QStringList TZonePage::KindNames() {
    return {QStringLiteral("Зона с особыми условиями использования территорий"),
            QStringLiteral("Территориальная зона")};
}

const TClassifierList& TZonePage::UseTypes() {
    // The codes are what TZoneUtilizationRow::Type holds and what SaveToXml writes as
    // TypePermittedUse.
    static const TClassifierList list = {{QStringLiteral("1"), QStringLiteral("Основной")},
                                         {QStringLiteral("2"), QStringLiteral("Условно разрешенный")},
                                         {QStringLiteral("3"), QStringLiteral("Вспомогательный")}};
    return list;
}

const TFieldTable& TZonePage::Fields() {
    // Every text of a zone is an xs:string of any length; Min and Max are xs:positiveInteger.
    constexpr qint64 Largest = 999999999999999;
    // Built on the first call and shared by the pages, whose text fields are set up from it during
    // construction. The flag in each rule agrees with SaveToXml: fields marked false are the ones
    // it requires, and fields marked true may be left out. A change of one needs a change of the
    // other.
    static const TFieldTable Table = WithPositiveIntWords(DocumentFieldTable(
        QStringLiteral("FormZone"),
        {{"EditDistrict", "Cadastral_District", "Кадастровый район", DocumentText(0, false)},
         {"EditAccountNumber", "AccountNumber", "Учетный номер", DocumentText(0, true)},
         {"EditNameZone", "NameZone", "Наименование зоны", DocumentText(0, true)},
         {"EditNumberZone", "NumberZone", "Номер", DocumentText(0, false)},
         {"EditIndex", "Index", "Индекс", DocumentText(0, true)},
         {"EditAuthority", "Authority", "Орган власти", DocumentText(0, true)},
         {"MemoContentRestrictions", "SpecialZone/ContentRestrictions", "Содержание ограничений",
          DocumentText(0, false)},
         {"EditMin", "TerritorialZone/LimitSize/Min", "Минимум", ZonePositiveRule(Largest, true)},
         {"EditMax", "TerritorialZone/LimitSize/Max", "Максимум", ZonePositiveRule(Largest, true)},
         {"GridUtilization:ByDoc", "TerritorialZone/PermittedUses/PermittedUse/PermittedUse",
          "Разрешенное использование", DocumentText(0, false)}}));
    return Table;
}

TZonePage::TZonePage() {
    // The lists do not limit what a page can hold: LoadFromXml keeps a code without looking it up
    // in them.
    ZoneCodeList = LoadClassifierList(QStringLiteral("GKN\\dZone.xsd"));
    UtilizationList = LoadClassifierList(QStringLiteral("GKN\\dUtilizations.xsd"));
}

// Elements go into the file in the order of these statements. The checks are made while the tree
// grows, so a throw leaves an unfinished Zone under Parent, and that tree is not to be written.
void TZonePage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode zone = Xml::AddChild(Parent, QStringLiteral("Zone"));
    AddRequired(zone, "Cadastral_District", District, Context);
    AddOptional(zone, "AccountNumber", AccountNumber, Context);
    // Past this check Kind is one of two values, which the plain else further down relies on. The
    // kind, the zone code, the documents and the permitted uses are checked without a look at
    // Context, so a template needs them too.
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
    // Asked before the geometry is written, because a model edited on its page can hold several
    // contours. A compact zone answers without building its model.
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
            const std::optional<QString> byDoc =
                ZoneCellText(Fields(), QStringLiteral("GridUtilization:ByDoc"), r.ByDoc);
            if (!byDoc)
                throw Required("GridUtilization", QStringLiteral("Разрешенное использование"));
            // The same name stands at two levels: this PermittedUse is the text inside the
            // PermittedUse element of the row.
            Xml::AddTextChild(use, QStringLiteral("PermittedUse"), *byDoc);
        }
        // A blank limit is no limit: LimitSize only with a value in it.
        const std::optional<QString> min = PositiveIntOfControl(Min, true, Context);
        // Both values are taken before the element is added. With Min blank and Max "600",
        // LimitSize gets Max alone.
        const std::optional<QString> max = PositiveIntOfControl(Max, true, Context);
        if (min || max) {
            const TXmlNode limit = Xml::AddChild(territorial, QStringLiteral("LimitSize"));
            if (min)
                Xml::AddTextChild(limit, QStringLiteral("Min"), *min);
            if (max)
                Xml::AddTextChild(limit, QStringLiteral("Max"), *max);
        }
    } else {
        const TXmlNode special = Xml::AddChild(zone, QStringLiteral("SpecialZone"));
        AddRequired(special, "ContentRestrictions", ContentRestrictions, Context);
    }
}

void TZonePage::SaveDocuments(TXmlNode Zone, TSaveContext& Context) {
    // Checked first, so that no empty Documents element is added.
    if (Documents.Count() == 0)
        throw Required("GridDoc", QStringLiteral("Документы-основания"));
    // A zone's document lists its image files under Images.
    SaveDocumentRows(Xml::AddChild(Zone, QStringLiteral("Documents")), Documents, Context,
                     QStringLiteral("Images"));
}

// Suits a page just made by AddZone: permitted uses are added to those present, and a kind's part
// that the element lacks leaves its fields as they were.
void TZonePage::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    // Where a refusal of the file points: the zone by its number.
    const QString number = Xml::ChildText(Element, QStringLiteral("NumberZone")).trimmed();
    // Gives "зона №12", or "зона <нет номера>" for a zone without a number.
    const QString where =
        QStringLiteral("зона %1").arg(number.isEmpty() ? NoNumber : QStringLiteral("№") + number);
    // Each text read by its field's rule. The texts zones repeat (district, kind, name, uses) are
    // held once for all of them; a zone's own number is not.
    const auto text = [&](TXmlNode Parent, const char* Control, const char* Name) {
        return ReadZoneText(Fields(), QLatin1String(Control), Parent, Name, where);
    };
    const auto shared = [&](TXmlNode Parent, const char* Control, const char* Name) {
        return SharedText(text(Parent, Control, Name));
    };
    District.Text = shared(Element, "EditDistrict", "Cadastral_District");
    AccountNumber.Text = text(Element, "EditAccountNumber", "AccountNumber");
    const QString kind = Xml::ChildText(Element, QStringLiteral("Obj_Kind")).trimmed();
    // Another code, or none, gives kNone. That does not refuse the file, but SaveToXml will not
    // write the zone until a kind is chosen.
    Kind = kind == SpecialKindCode ? kSpecial : kind == TerritorialKindCode ? kTerritorial : kNone;
    CodeZone = SharedText(Xml::ChildText(Element, QStringLiteral("CodeZone")).trimmed());
    NameZone.Text = shared(Element, "EditNameZone", "NameZone");
    NumberZone.Text = text(Element, "EditNumberZone", "NumberZone");
    Index.Text = shared(Element, "EditIndex", "Index");
    Authority.Text = shared(Element, "EditAuthority", "Authority");
    // Read whatever Obj_Kind says, and so is SpecialZone below. A part that belongs to the other
    // kind stays in the page, but the next save leaves it out.
    if (const TXmlNode territorial = Xml::Child(Element, QStringLiteral("TerritorialZone"))) {
        // Without PermittedUses the zone simply has no permitted uses.
        for (TXmlNode use : Xml::Children(Xml::Child(territorial, QStringLiteral("PermittedUses"))))
            AddUtilization({0, SharedText(Xml::ChildText(use, QStringLiteral("TypePermittedUse"))),
                            SharedText(Xml::ChildText(use, QStringLiteral("LandUse"))),
                            shared(use, "GridUtilization:ByDoc", "PermittedUse")});
        if (const TXmlNode limit = Xml::Child(territorial, QStringLiteral("LimitSize"))) {
            Min.Text = shared(limit, "EditMin", "Min");
            Max.Text = shared(limit, "EditMax", "Max");
        }
    }
    if (const TXmlNode special = Xml::Child(Element, QStringLiteral("SpecialZone")))
        ContentRestrictions.Text = shared(special, "MemoContentRestrictions", "ContentRestrictions");
    LoadDocuments(Element, where);
    // The geometry's messages begin at the contour, so the zone is put in front: "зона №12: контур
    // №1, полигон №2, точка 5 по порядку". Other exceptions pass through unchanged.
    try {
        Geodata.LoadFromXml(Element);
    } catch (const GeoCommon::EPointValueError& e) {
        throw GeoCommon::EPointValueError(QStringLiteral("%1: %2").arg(where, e.Message()));
    }
}

void TZonePage::LoadDocuments(TXmlNode Zone, const QString& Where) {
    const QList<TXmlNode> documents = Xml::Children(Xml::Child(Zone, QStringLiteral("Documents")));
    // The values the base-document dialog reads by its fields are read so before the zone takes
    // the documents whole: a count that is no count refuses the file, not the dialog later.
    int n = 0;
    // What the two calls in the loop return is dropped; they run for the exceptions they throw.
    // Rows are taken after the loop, so a refusal of the third document leaves Documents without
    // the first two as well.
    for (TXmlNode d : documents) {
        const QString where = QStringLiteral("%1, документ-основание %2 по порядку").arg(Where).arg(++n);
        ReadFragmentValues(TZoneDocumentRecord::Fields(), d, where);
        TZoneDocumentRecord::ReadFileValues(d, where);
    }
    LoadDocumentRows(documents, Documents);
}

// ---- zone list ----

TZonePage* TZoneListPage::AddZone() {
    // Pages are held by pointer, so the address returned stays good while the vector grows, until
    // DeleteZone removes the page or the list itself goes.
    FZones.push_back(std::make_unique<TZonePage>());
    return FZones.back().get();
}

void TZoneListPage::DeleteZone(const TZonePage* Zone) {
    // Matched by address: a pointer that is not in the list removes nothing. A pointer that was
    // removed must not be used again.
    std::erase_if(FZones, [Zone](const std::unique_ptr<TZonePage>& z) { return z.get() == Zone; });
}

void TZoneListPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    // Checked before Zones is added to Parent.
    if (FZones.empty())
        throw EControlException::CreateFor(QStringLiteral("GridZones"),
                                           QStringLiteral("Не указана ни одна территориальная зона"));
    const TXmlNode zones = Xml::AddChild(Parent, QStringLiteral("Zones"));
    for (const auto& z : FZones)
        SaveChildPage(*z, zones, Context);
}

void TZoneListPage::LoadFromXml(TXmlNode Element) {
    // Zones are added to those already in the list. A refused zone stops the loop, and it stays in
    // FZones with the ones before it, so after a failure the list is partial.
    for (TXmlNode z : Xml::Children(Element, QStringLiteral("Zone")))
        AddZone()->LoadFromXml(z);
}
