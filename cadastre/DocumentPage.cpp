/*
 * Keeps the head of a document (GUID, code type, sender, recipient) and its coordinate systems,
 * and carries them to and from XML. LoadFromXml takes the eDocument element and finds
 * Coord_Systems beside it through the parent; on saving, SaveToXml writes eDocument and
 * SaveCoordSystems writes the systems in a call of its own. A system's row has two keys: Id finds
 * it in memory, while CsId is what the document's objects refer to. TCoordSystemTable remembers
 * the CsIds in FGiven, so that FreeCsId passes over them even after their rows are deleted.
 */
#include "DocumentPage.h"
#include "PlanValues.h"

#include "core/GlobalsFormat.h"

// A new page has a fresh GUID and entry 1 of Recipients, code 301001000000, as its recipient until
// a document is loaded or another is set.
TDocumentPage::TDocumentPage() : TCoordSystemsOfPage(CoordSystems03) {
    RenewGuid();
    SetRecipient(1);
}

const TClassifierList& TDocumentPage::CodeTypes() {
    // The texts are shown only; the codes go into the document.
    static const TClassifierList list = {
        {QStringLiteral("014"), QStringLiteral("Пакет информации c заявлением о постановке на учет")},
        {QStringLiteral("015"), QStringLiteral("Пакет информации с заявлением о внесении изменений ")},
    };
    return list;
}

// The order counts, since SetRecipient takes a position in this list and the constructor asks for
// position 1. Documents hold the code, which RecipientIndex turns back into a position.
const TClassifierList& TDocumentPage::Recipients() {
    static const TClassifierList list = {
        {QStringLiteral("301000000000"),
         QStringLiteral("Федеральная служба государственной регистрации, кадастра и картографии")},
        {QStringLiteral("301001000000"),
         QStringLiteral("ФГУ «Земельная кадастровая палата» («Кадастровая палата») по субъектам Российской "
                        "Федерации и их структурные подразделения")},
        {QStringLiteral("301002000000"),
         QStringLiteral(
             "Организации, получившие аккредитацию на осуществление технического учета и технической "
             "инвентаризации объектов капитального строительства")},
        {QStringLiteral("301003000000"),
         QStringLiteral("ФГУП «Федеральный кадастровый центр «Земля» и его филиалы")},
        {QStringLiteral("301004000000"),
         QStringLiteral("ФГУП «Госземкадастрсъемка» - ВИСХАГИ и его филиалы")},
        {QStringLiteral("301005000000"),
         QStringLiteral("ФГУП «Ростехинвентаризация-Федеральное БТИ» и его филиалы")},
        {QStringLiteral("301006000000"), QStringLiteral("Управления ЦА Росреестра")},
        {QStringLiteral("301009000000"),
         QStringLiteral(
             "Управления Росреестра по субъектам Российской Федерации и их структурные подразделения")},
        {QStringLiteral("301010000000"),
         QStringLiteral("Подведомственные аэрогеодезические и картографические предприятия")},
    };
    return list;
}

// An entry gives the control's name, the place in the XML, the caption and the rule for the value.
// SaveToXml and LoadFromXml spell the attribute names again, so a renamed attribute has to be
// changed there too.
const TFieldTable& TDocumentPage::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormDocument"),
        {{"EditSenderName", "Sender/@Name", "Наименование организации", DocumentText(255, false)},
         {"EditSenderDateUpload", "Sender/@Date_Upload", "Дата выгрузки", DocumentDate(false)},
         {"EditSenderAppointment", "Sender/@Appointment", "Должность", DocumentText(50, true)},
         {"EditSenderFIO", "Sender/@FIO", "Фамилия, имя, отчество", DocumentText(100, true)},
         {"EditSenderEmail", "Sender/@E_Mail", "Адрес электронной почты", DocumentText(60, true)},
         {"EditSenderPhone", "Sender/@Telephone", "Телефон", DocumentText(50, true)}});
    return Table;
}

void TDocumentPage::RenewGuid() {
    FGuid = QUuid::createUuid();
}

// Index is a position, not part of the code: of the entries 0 to 8, number 7 is 301009000000. An
// index outside the list clears the recipient, which LoadFromXml uses with -1.
void TDocumentPage::SetRecipient(int Index) {
    if (Index < 0 || Index >= Recipients().size()) {
        RecipientCode.clear();
        RecipientName.clear();
        return;
    }
    RecipientCode = Recipients()[Index].FCode;
    RecipientName = Recipients()[Index].FName;
}

int TDocumentPage::RecipientIndex() const {
    return IndexOfCode(Recipients(), RecipientCode);
}

void TDocumentPage::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    TXmlNode doc = Xml::AddChild(Parent, QStringLiteral("eDocument"));
    Xml::SetAttr(doc, QStringLiteral("GUID"), BareGuidText(FGuid));
    Xml::SetAttr(doc, QStringLiteral("Version"), QStringLiteral("03"));
    Xml::SetOptionalAttr(doc, QStringLiteral("CodeType"), CodeType);
    TXmlNode sender = Xml::AddChild(doc, QStringLiteral("Sender"));
    const auto put = [&](const char* Name, const std::optional<QString>& Value) {
        if (Value)
            Xml::SetOptionalAttr(sender, QString::fromLatin1(Name), *Value);
    };
    put("Telephone", ValueOfField(SenderPhone, Context));
    put("E_Mail", ValueOfField(SenderEmail, Context));
    put("FIO", ValueOfField(SenderFIO, Context));
    put("Appointment", ValueOfField(SenderAppointment, Context));
    put("Date_Upload", ValueOfField(SenderDateUpload, Context));
    put("Name", ValueOfField(SenderName, Context));
    // By now eDocument and Sender are in the tree, so raising here leaves Parent with an
    // unfinished element. In template mode the document is written without Recipient.
    if (RecipientCode.isEmpty()) {
        if (!Context.TemplateMode)
            throw EControlException::CreateFor(QStringLiteral("ComboBoxRecipient"),
                                               RequiredFieldMessage(QStringLiteral("Получатель")));
        return;
    }
    TXmlNode recipient = Xml::AddChild(doc, QStringLiteral("Recipient"));
    Xml::SetAttr(recipient, QStringLiteral("Name"), RecipientName);
    Xml::SetAttr(recipient, QStringLiteral("Kod"), RecipientCode);
}

namespace {

// Hands the reader a null pointer for a missing attribute, so that it can tell this from one that
// is present but empty. The last argument says where the number stands, for example: Система
// координат "ID_1", Dim X, Lowerbound.
std::optional<double> NumberAttr(TXmlNode Node, const char* Name, const QString& System, const QString& Axis) {
    const QString n = QString::fromLatin1(Name);
    const QString text = Xml::Attr(Node, n);
    return ReadDocumentNumber(CoordBoundRule(), Xml::HasAttr(Node, n) ? &text : nullptr,
                              QStringLiteral("Система координат \"%1\", Dim %2, %3").arg(System, Axis, n));
}

void SetNumberAttr(TXmlNode Node, const char* Name, const std::optional<double>& Value) {
    // Tests whether a value is there, not whether it is zero: a bound of 0 is written.
    if (Value)
        Xml::SetAttr(Node, QString::fromLatin1(Name), FloatToDotStr(*Value));
}

} // namespace

void TDocumentPage::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    CodeType = Xml::Attr(Element, QStringLiteral("CodeType"));
    // A document without Sender still loads; the sender stays empty.
    const TXmlNode sender = Xml::Child(Element, QStringLiteral("Sender"));
    const auto text = [&](TTextField& Field, const char* Name) {
        const QString n = QString::fromLatin1(Name);
        const QString v = Xml::Attr(sender, n);
        Field.Text = ReadDocumentText(*Field.Decl, Xml::HasAttr(sender, n) ? &v : nullptr, QStringLiteral("Sender"));
    };
    text(SenderPhone, "Telephone");
    text(SenderEmail, "E_Mail");
    text(SenderFIO, "FIO");
    text(SenderAppointment, "Appointment");
    text(SenderName, "Name");
    const QString upload = Xml::Attr(sender, QStringLiteral("Date_Upload"));
    SenderDateUpload.Date = ReadDocumentDate(&upload, SenderDateUpload.Hint, QStringLiteral("Sender"));
    // The file's GUID stays with the plan, so that it keeps matching the file's name.
    const QUuid guid(Xml::Attr(Element, QStringLiteral("GUID")));
    // QUuid is null for a missing or malformed text, and the page then keeps the GUID it has.
    if (!guid.isNull())
        FGuid = guid;
    // Cleared first, so that a document without Recipient does not end up with the one the page
    // had before, such as the constructor's.
    SetRecipient(-1);
    if (const TXmlNode recipient = Xml::Child(Element, QStringLiteral("Recipient"))) {
        RecipientCode = Xml::Attr(recipient, QStringLiteral("Kod"));
        const int i = RecipientIndex();
        // A known code takes its name from the list, whatever the file says; an unknown one keeps
        // the file's name, so that it can be written out again with its code.
        RecipientName = i >= 0 ? Recipients()[i].FName : Xml::Attr(recipient, QStringLiteral("Name"));
    }
    // The table's LoadFromXml appends to the rows, so without this a second load would add to the
    // systems of the first.
    FCoordSystems.Clear();
    FCoordSystems.LoadFromXml(Xml::Child(Element->parent, QStringLiteral("Coord_Systems")),
                              QStringLiteral("Coord_System"));
}

void TDocumentPage::SaveCoordSystems(TXmlNode Parent) const {
    FCoordSystems.SaveToXml(Parent);
}

TClassifierList TDocumentPage::ListCoordSystems() const {
    return FCoordSystems.List();
}

QString TDocumentPage::CoordSystemCaption(const TClassifierInfo& Info) {
    return Info.FName.isEmpty() ? QLatin1Char('<') + Info.FCode + QLatin1Char('>') : Info.FName;
}

// ---- coordinate systems ----

// "ID_" + the row count + 1; past a deletion that id may be taken, and two systems with one id
// would make their references ambiguous, so the next free one above it is taken then. An id once
// given stays its system's: a part still naming a deleted system must not be read as in a new one.
QString TCoordSystemTable::FreeCsId() {
    // With ID_1, ID_2 and ID_3 given and ID_2 deleted, two rows are left and n starts at 3; ID_3
    // is taken, so ID_4 is returned. Starting from 1 (FreeIdFromOne) gives ID_4 as well, because
    // the deleted ID_2 is still in FGiven.
    for (int n = FSchema.FreeIdFromOne ? 1 : int(FRows.size()) + 1;; ++n) {
        const QString id = QStringLiteral("ID_%1").arg(n);
        if (!FGiven.contains(id) &&
            std::none_of(FRows.begin(), FRows.end(), [&](const TCoordSystemRow& r) { return r.CsId == id; })) {
            FGiven.insert(id);
            return id;
        }
    }
}

int TCoordSystemTable::Add(TCoordSystemRow Row) {
    if (Row.CsId.isEmpty())
        Row.CsId = FreeCsId();
    FGiven.insert(Row.CsId);
    return AddRowWithId(FRows, std::move(Row), FNextId);
}

void TCoordSystemTable::Update(const TCoordSystemRow& Row) {
    for (TCoordSystemRow& r : FRows)
        if (r.Id == Row.Id) {
            // Copied before the assignment overwrites it: a Row with an empty CsId leaves a system
            // known as ID_2 its ID_2, and a new id is made just when both are empty.
            const QString keep = r.CsId;
            r = Row;
            if (r.CsId.isEmpty())
                r.CsId = keep.isEmpty() ? FreeCsId() : keep;
            FGiven.insert(r.CsId);
        }
}

// FGiven is left alone, so the CsId of the deleted row stays reserved.
void TCoordSystemTable::Delete(int Id) {
    RemoveRowById(FRows, Id);
}

void TCoordSystemTable::LoadFromXml(TXmlNode Element, const QString& ChildName) {
    for (TXmlNode s : Xml::Children(Element, ChildName)) {
        TCoordSystemRow row;
        row.Name = Xml::Attr(s, QStringLiteral("Name"));
        row.CsId = Xml::Attr(s, QStringLiteral("Cs_Id"));
        if (FSchema.Bounds) {
            row.Description = Xml::Attr(s, QStringLiteral("Description"));
            LoadBounds(s, row);
        }
        // With FileIdsFirst, rows without an id wait until the whole file is read. If in an empty
        // table the first system has none and the second is ID_1, the loop below gives the first
        // ID_2 or ID_3, depending on where FreeCsId starts; in one pass it would get ID_1 before
        // the second is seen.
        if (FSchema.FileIdsFirst) {
            if (!row.CsId.isEmpty())
                FGiven.insert(row.CsId);
            AddRowWithId(FRows, row, FNextId);
        } else
            Add(row);
    }
    if (FSchema.FileIdsFirst)
        for (TCoordSystemRow& r : FRows)
            if (r.CsId.isEmpty())
                r.CsId = FreeCsId();
}

// Needs Name and CsId in Row already, as one of them names the system in the text passed to the
// number reader. The axis is compared in upper case, so "x" counts as X; a Dim of another name is
// passed over, and of two for one axis the later one stands.
void TCoordSystemTable::LoadBounds(TXmlNode System, TCoordSystemRow& Row) {
    for (TXmlNode dim : Xml::Children(System, QStringLiteral("Dim"))) {
        const QString axis = Xml::Attr(dim, QStringLiteral("Name")).toUpper();
        const QString system = Row.CsId.isEmpty() ? Row.Name : Row.CsId;
        if (axis == QLatin1String("X")) {
            Row.XLower = NumberAttr(dim, "Lowerbound", system, axis);
            Row.XUpper = NumberAttr(dim, "Upperbound", system, axis);
            Row.XTolerance = NumberAttr(dim, "Tolerance", system, axis);
        } else if (axis == QLatin1String("Y")) {
            Row.YLower = NumberAttr(dim, "Lowerbound", system, axis);
            Row.YUpper = NumberAttr(dim, "Upperbound", system, axis);
            Row.YTolerance = NumberAttr(dim, "Tolerance", system, axis);
        }
    }
}

void TCoordSystemTable::SaveToXml(TXmlNode Parent) const {
    if (FRows.isEmpty())
        return;
    TXmlNode systems = Xml::AddChild(Parent, QStringLiteral("Coord_Systems"));
    for (const TCoordSystemRow& r : FRows) {
        TXmlNode s = Xml::AddChild(systems, QStringLiteral("Coord_System"));
        Xml::SetOptionalAttr(s, QStringLiteral("Name"), r.Name);
        Xml::SetOptionalAttr(s, QStringLiteral("Cs_Id"), r.CsId);
        Xml::SetOptionalAttr(s, QStringLiteral("Description"), r.Description);
        const auto dim = [&](const char* Axis, const std::optional<double>& Lower,
                             const std::optional<double>& Upper, const std::optional<double>& Tolerance) {
            // An axis without bounds gets no Dim; a single value is enough for one, with just that
            // attribute beside the name.
            if (!Lower && !Upper && !Tolerance)
                return;
            TXmlNode d = Xml::AddChild(s, QStringLiteral("Dim"));
            Xml::SetAttr(d, QStringLiteral("Name"), QString::fromLatin1(Axis));
            SetNumberAttr(d, "Lowerbound", Lower);
            SetNumberAttr(d, "Upperbound", Upper);
            SetNumberAttr(d, "Tolerance", Tolerance);
        };
        dim("X", r.XLower, r.XUpper, r.XTolerance);
        dim("Y", r.YLower, r.YUpper, r.YTolerance);
    }
}

// The pointer leads into Row, so it is good only as long as Row is. The column numbers are those
// of the grid's titles; the text columns 0 to 2 give null.
std::optional<double>* TCoordSystemTable::Bound(TCoordSystemRow& Row, int Column) {
    switch (Column) {
    case 3:
        return &Row.XLower;
    case 4:
        return &Row.XUpper;
    case 5:
        return &Row.XTolerance;
    case 6:
        return &Row.YLower;
    case 7:
        return &Row.YUpper;
    case 8:
        return &Row.YTolerance;
    default:
        return nullptr;
    }
}

// Column 3 gives field 0 and column 8 field 5, so the fields must stand in the order of the cases
// in Bound.
const TFieldDecl* TCoordSystemTable::BoundField(int Column) {
    const QVector<TFieldDecl>& Fields = CoordSystemFields().Fields;
    const int i = Column - 3;
    return i >= 0 && i < Fields.size() ? &Fields[i] : nullptr;
}

TClassifierList TCoordSystemTable::List() const {
    TClassifierList out;
    for (const TCoordSystemRow& r : FRows)
        out << TClassifierInfo{r.CsId, r.Name};
    return out;
}
