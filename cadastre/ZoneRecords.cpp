/*
 * Adds to the shared dialog records what a zones file has besides: an agent's post, and a
 * document's publication note, counts and images. The static tables tie the controls of each
 * dialog to XML paths, captions and rules. Clear, LoadElement and SaveElement run the base method
 * first and then handle the extra fields, so the base elements come first in the XML. What
 * LoadElement notes about the layout of the counts decides how SaveElement writes them back, and
 * Clear has to wipe those notes between two documents.
 */
#include "ZoneRecords.h"

#include "GeodataCommon.h"

#include "widgets/UiServices.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <tuple>

// ---- person or agent ----

// The zones file's texts are xs:string of any length; the edits keep the dialogs' typing limits.
const TFieldTable& TZonePersonRecord::Fields() {
    // The declarant (Person) or the agent (Agent).
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAddPersonZones"),
        {{"EditSurname", "*/FIO/Surname", "Фамилия", DocumentText(0, false)},
         {"EditFirst", "*/FIO/First", "Имя", DocumentText(0, false)},
         {"EditPatronymic", "*/FIO/Patronymic", "Отчество", DocumentText(0, true)},
         {"EditBirthday", "*/DateBirth", "Дата рождения", DocumentDate(true)},
         {"EditBirthplace", "*/Place_Birth", "Место рождения", DocumentText(0, true)},
         {"EditEmail", "*/E-mail", "Электронная почта", DocumentText(0, true)},
         {"EditPhone", "*/Phone", "Телефон", DocumentText(0, true)},
         {"EditSNILS", "*/SNILS", "СНИЛС", DocumentText(0, true)},
         {"EditCitizenship", "*/Citizenship", "Гражданство", DocumentText(0, true)},
         {"EditContact", "*/Contact_Info", "Контактная информация", DocumentText(0, true)},
         {"EditAppointment", "Agent/Appointment", "Должность", DocumentText(0, true)}});
    // The paths above begin with * because one table serves both Person and Agent. Appointment is
    // tied to Agent alone, in step with the checks of FKind below.
    return Table;
}

const TFieldTable& TZoneGovernanceRecord::Fields() {
    // Control names repeat between the tables: EditName is in the organization's and the
    // document's as well, so a name has to be looked up in the table of its own dialog. The
    // organization's name is the one field here that may not be blank.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAddGovernanceZones"),
        {{"EditName", "Governance/Name", "Наименование", DocumentText(0, false)},
         {"EditRegNumber", "Governance/RegNumber", "Номер государственной регистрации", DocumentText(0, true)},
         {"EditRegDate", "Governance/RegDate", "Дата государственной регистрации", DocumentDate(true)},
         {"EditCountry", "Governance/Country", "Страна регистрации", DocumentText(0, true)},
         {"EditAddress", "Governance/Address", "Адрес в стране регистрации", DocumentText(0, true)},
         {"EditEmail", "Governance/E-mail", "Электронная почта", DocumentText(0, true)},
         {"EditPhone", "Governance/Phone", "Телефон", DocumentText(0, true)},
         {"EditContact", "Governance/Contact_Info", "Контактная информация", DocumentText(0, true)}});
    return Table;
}

const TFieldTable& ZoneOrganizationFields() {
    // The zones schema takes the element's content as it comes; the dialog still requires a name.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAddOrganizationZones"),
        {{"EditName", "Organization/Name", "Наименование", DocumentText(0, false)},
         {"EditINN", "Organization/INN", "ИНН", DocumentText(0, true)},
         {"EditEmail", "Organization/E-mail", "Электронная почта", DocumentText(0, true)},
         {"EditKPP", "Organization/Code_CPP", "КПП", DocumentText(0, true)},
         {"EditOGRN", "Organization/Code_OGRN", "ОГРН", DocumentText(0, true)},
         {"EditPhone", "Organization/Phone", "Телефон", DocumentText(0, true)},
         {"EditCountry", "Organization/Country", "Страна", DocumentText(0, true)},
         {"EditContact", "Organization/Contact_Info", "Контактная информация", DocumentText(0, true)},
         {"EditRegDate", "Organization/RegDate", "Дата государственной регистрации", DocumentDate(true)},
         {"EditOrgReg", "Organization/Registration_Agency", "Орган регистрации", DocumentText(0, true)}});
    return Table;
}

void TZonePersonRecord::OpenForRecord(int Mode, TRecordTable& Table, int Kind, bool ATemplateMode) {
    FKind = Kind;
    // For an existing row its TYPE wins over the Kind argument: 3 means an agent, and any other
    // value is taken as 0, a person. When adding, or with no current row, the argument stands.
    if (Mode != rmAdd && Table.Current() >= 0)
        FKind = Table.Value(QStringLiteral("TYPE")).toInt() == 3 ? 3 : 0;
    // FKind has to be settled before this call, since the captions and the loading and saving of
    // the element depend on it.
    TRecordDialogState::OpenForRecord(Mode, Table, ATemplateMode);
}

QString TZonePersonRecord::AddCaption() const {
    return FKind == 3 ? QStringLiteral("Добавление доверенного лица") : QStringLiteral("Добавление физического лица");
}

QString TZonePersonRecord::EditCaption() const {
    return FKind == 3 ? QStringLiteral("Изменение доверенного лица") : QStringLiteral("Изменение физического лица");
}

void TZonePersonRecord::Clear() {
    TPersonRecord::Clear();
    // The base class does not know this field, so without this line the post of an earlier record
    // would stay.
    Appointment.Text.clear();
}

void TZonePersonRecord::LoadElement(TXmlNode Root) {
    TPersonRecord::LoadElement(Root);
    // An Appointment under a Person is not read, and SaveElement does not write one for a person
    // either.
    if (FKind == 3)
        Appointment.Text = XmlNodeText(Xml::Child(Root, QStringLiteral("Appointment")));
}

void TZonePersonRecord::SaveElement(TXmlNode Root) const {
    TPersonRecord::SaveElement(Root);
    if (FKind != 3)
        return;
    if (const std::optional<QString> v = ValueOfControl(Appointment, true, Context()))
        Xml::AddTextChild(Root, QStringLiteral("Appointment"), *v);
}

void TZonePersonRecord::SetRowFields(TRecordTable& Table) const {
    TPersonRecord::SetRowFields(Table);
    // OpenForRecord reads TYPE back to tell an agent from a person, so the two must agree on the
    // values.
    Table.SetValue(QStringLiteral("TYPE"), FKind);
}

// ---- base document ----

const TFieldTable& TZoneDocumentRecord::Fields() {
    // The counts: six digits, as many as the dialog's edits take.
    static const TFieldTable Table = WithPositiveIntWords(DocumentFieldTable(
        QStringLiteral("FormAddDocumentZones"),
        {{"EditName", "Document/Name", "Наименование", DocumentText(0, true)},
         {"EditSerial", "Document/Series", "Серия", DocumentText(0, true)},
         {"EditNumber", "Document/Number", "Номер", DocumentText(0, false)},
         {"EditDate", "Document/Date", "Дата выдачи", DocumentDate(true)},
         {"EditOrgan", "Document/IssueOrgan", "Кем выдан", DocumentText(0, true)},
         {"EditOrganCode", "Document/IssueOrgan_Code", "Код подразделения", DocumentText(0, true)},
         {"EditNumberReg", "Document/NumberReg", "Номер документа в реестре", DocumentText(0, true)},
         {"EditDateReg", "Document/DateReg", "Дата внесения в реестр", DocumentDate(true)},
         {"EditDateBeg", "Document/Duration/Started", "Дата начала действия", DocumentDate(true)},
         {"EditDateEnd", "Document/Duration/Stopped", "Дата окончания действия", DocumentDate(true)},
         {"EditRegister", "Document/Register", "Кто удостоверил", DocumentText(0, true)},
         {"EditDesc", "Document/Desc", "Особые отметки", DocumentText(0, true)},
         {"EditSourcePublication", "SourcePublication", "Сведения об официальной публикации", DocumentText(0, true)},
         {"EditQuantityOriginal", "Quantity/@Original", "Количество представленных документов",
          ZonePositiveRule(999999, true)},
         {"EditQuantitySheets", "Quantity/@Original_Sheet", "Количество листов", ZonePositiveRule(999999, false)}}));
    // The rules of the two counts differ: the number of documents may be blank and the number of
    // sheets may not. SaveElement passes the same two flags, so they have to change together.
    return Table;
}

// Reads the values for the exceptions alone and keeps none of them. LoadElement makes no such
// checks and takes the counts as they stand.
void TZoneDocumentRecord::ReadFileValues(TXmlNode Document, const QString& Where) {
    ReadZoneText(Fields(), QStringLiteral("EditSourcePublication"), Document, "SourcePublication", Where);
    const TXmlNode quantity = Xml::Child(Document, QStringLiteral("Quantity"));
    if (!quantity)
        return;
    // Every layout of the counts, each read by the field that shows it.
    const TXmlNode original = Xml::Child(quantity, QStringLiteral("Original"));
    // Counts may be attributes of Quantity (Original, Original_Sheet) or of its child Original
    // (Quantity, Quantity_Sheet), and a file may have both. Each entry pairs a place with the
    // control whose rule and caption apply to it. Without the child, node is null in the last two
    // entries, and they are not required.
    for (const auto& [control, node, name] :
         {std::tuple{"EditQuantityOriginal", quantity, "Original"}, std::tuple{"EditQuantitySheets", quantity, "Original_Sheet"},
          std::tuple{"EditQuantityOriginal", original, "Quantity"},
          std::tuple{"EditQuantitySheets", original, "Quantity_Sheet"}}) {
        const QString attr = QString::fromLatin1(name);
        // A missing attribute and an empty one are told apart: ReadDocumentText gets a null
        // pointer for the first and a pointer to an empty text for the second.
        const bool given = node && Xml::HasAttr(node, attr);
        const QString v = given ? Xml::Attr(node, attr) : QString();
        const TFieldDecl& field = Fields().Field(QLatin1String(control));
        // The child's counts are both required by the schema.
        if (node == original && node && !given)
            throw GeoCommon::EPointValueError(
                QStringLiteral("%1: «%2» не указано (Quantity/Original/@%3).").arg(Where, field.Caption, attr));
        ReadDocumentText(field, given ? &v : nullptr, Where);
    }
}

void TZoneDocumentRecord::Clear() {
    TDocumentRecord::Clear();
    SourcePublication.Text.clear();
    QuantityOriginal.Text.clear();
    QuantitySheets.Text.clear();
    // LoadElement sets this flag only when the document has a Quantity, sets KeptOriginal only
    // when both layouts are there, and appends to Images. Without the resets, one document's
    // counts and images would be written into the next.
    QuantityInChild = false;
    KeptOriginal.reset();
    Images.clear();
}

void TZoneDocumentRecord::AddImage(const QString& FileName) {
    if (FileName.isEmpty())
        return;
    // The same cleaned absolute path goes into Images and PickedImages, because ViewPath
    // recognizes a picked file by comparing the texts.
    const QString full = QDir::cleanPath(QFileInfo(FileName).absoluteFilePath());
    Images << full;
    if (PickedImages)
        PickedImages->insert(full);
}

void TZoneDocumentRecord::DeleteImage(int Row) {
    // A row out of range is ignored. The path stays in PickedImages, which records what was picked
    // and not what is listed.
    if (Row >= 0 && Row < Images.size())
        Images.removeAt(Row);
}

QString TZoneDocumentRecord::ViewPath(int Row) const {
    if (Row < 0 || Row >= Images.size())
        throw ETerravox(QStringLiteral("Нет текущей записи"));
    const QString name = Images[Row];
    // A file picked in the dialog may lie in any folder, so its own folder serves as the base. A
    // name that came with the document is resolved against DocumentFolder, and is refused when
    // there is no such folder.
    if (PickedImages && PickedImages->contains(name))
        return ResolveAppliedPath(name, QFileInfo(name).absolutePath());
    if (DocumentFolder.isEmpty())
        throw ETerravox(QStringLiteral("Файл \"%1\" лежит вне папки документа и не будет открыт.").arg(name));
    return ResolveAppliedPath(name, DocumentFolder);
}

void TZoneDocumentRecord::View(int Row) const {
    const QString full = ViewPath(Row);
    // isFile turns down a folder as well as a missing file. The message shows the name as the list
    // holds it, not the resolved path.
    if (!QFileInfo(full).isFile())
        throw ETerravox(QStringLiteral("Файл \"%1\" не найден.").arg(Images[Row]));
    UiServices().OpenUrl(QUrl::fromLocalFile(full));
}

void TZoneDocumentRecord::SaveElement(TXmlNode Root) const {
    TDocumentRecord::SaveElement(Root);
    const TSaveContext c = Context();
    if (const std::optional<QString> v = ValueOfControl(SourcePublication, true, c))
        Xml::AddTextChild(Root, QStringLiteral("SourcePublication"), *v);
    // Blanks are no count.
    const bool typed = !QuantityOriginal.Text.trimmed().isEmpty() || !QuantitySheets.Text.trimmed().isEmpty();
    // KeptOriginal alone is enough for a Quantity: with both edits blank, the child's counts read
    // from the file are still written.
    if (typed || KeptOriginal) {
        const TXmlNode quantity = Xml::AddChild(Root, QStringLiteral("Quantity"));
        std::optional<QString> original, sheets;
        if (typed) {
            // The number of documents may be blank beside the number of sheets, but the sheets are
            // asked for as required once either edit has something in it.
            original = PositiveIntOfControl(QuantityOriginal, true, c);
            sheets = PositiveIntOfControl(QuantitySheets, false, c);
        }
        const auto child = [&quantity](const QString& Original, const QString& Sheets) {
            const TXmlNode o = Xml::AddChild(quantity, QStringLiteral("Original"));
            Xml::SetAttr(o, QStringLiteral("Quantity"), Original);
            Xml::SetAttr(o, QStringLiteral("Quantity_Sheet"), Sheets);
        };
        // The child takes both counts or none: one emptied, the other stays as an attribute.
        if (QuantityInChild && original && sheets) {
            // With 3 and 12 typed, the child Original gets Quantity 3 and Quantity_Sheet 12; in
            // the other branch they become the attributes Original 3 and Original_Sheet 12 of
            // Quantity itself. No kept counts are lost here, as LoadElement fills KeptOriginal
            // only when QuantityInChild is false.
            child(*original, *sheets);
        } else {
            if (original)
                Xml::SetAttr(quantity, QStringLiteral("Original"), *original);
            if (sheets)
                Xml::SetAttr(quantity, QStringLiteral("Original_Sheet"), *sheets);
            if (KeptOriginal)
                child(KeptOriginal->first, KeptOriginal->second);
        }
    }
    // Without images there is no Images element. Names are written as held: a full path for a file
    // added by AddImage, the document's own text for one that was loaded.
    if (!Images.isEmpty()) {
        const TXmlNode images = Xml::AddChild(Root, QStringLiteral("Images"));
        for (const QString& f : Images)
            Xml::SetAttr(Xml::AddChild(images, QStringLiteral("Image")), QStringLiteral("Name"), f);
    }
}

void TZoneDocumentRecord::LoadElement(TXmlNode Root) {
    TDocumentRecord::LoadElement(Root);
    SourcePublication.Text = XmlNodeText(Xml::Child(Root, QStringLiteral("SourcePublication")));
    if (const TXmlNode quantity = Xml::Child(Root, QStringLiteral("Quantity"))) {
        const TXmlNode original = Xml::Child(quantity, QStringLiteral("Original"));
        const bool attributes = Xml::HasAttr(quantity, QStringLiteral("Original")) ||
                                Xml::HasAttr(quantity, QStringLiteral("Original_Sheet"));
        // The edits show the child's counts only when Quantity has neither count as an attribute.
        // If even one attribute is present, the attributes are shown.
        QuantityInChild = original && !attributes;
        const TXmlNode shown = QuantityInChild ? original : quantity;
        QuantityOriginal.Text = Xml::Attr(shown, QuantityInChild ? QStringLiteral("Quantity") : QStringLiteral("Original"));
        QuantitySheets.Text =
            Xml::Attr(shown, QuantityInChild ? QStringLiteral("Quantity_Sheet") : QStringLiteral("Original_Sheet"));
        // With both layouts in the file the edits have room for one, so the child's counts are set
        // aside here and SaveElement puts them back unchanged.
        if (original && attributes)
            KeptOriginal = {Xml::Attr(original, QStringLiteral("Quantity")),
                            Xml::Attr(original, QStringLiteral("Quantity_Sheet"))};
    }
    // Appends to the list, so Images has to be empty by now, which Clear sees to.
    for (TXmlNode image : Xml::Children(Xml::Child(Root, QStringLiteral("Images"))))
        Images << Xml::Attr(image, QStringLiteral("Name"));
}
