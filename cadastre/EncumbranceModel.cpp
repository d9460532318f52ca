/*
 * Holds one encumbrance and a list of them, and converts both to and from XML. A list row keeps
 * its whole element as bytes beside a few display columns: opening a row parses the bytes into a
 * TEncumbrance, and storing one serialises it, parses the result and derives the columns from
 * that. Owners and documents carry XML fragments of their own, which are copied into the output.
 * Loads build their result aside and commit it at the end, so an exception on the way leaves the
 * existing data in place.
 */
#include "EncumbranceModel.h"

#include "Address.h"
#include "PartyRecords.h"
#include "PlanValues.h"

#include <algorithm>

namespace {

// An empty fragment, or one that parses to an empty document, adds nothing to Parent.
void AppendFragment(TXmlNode Parent, const QByteArray& Fragment) {
    if (Fragment.isEmpty())
        return;
    const TXmlDocument d = TXmlDocument::Parse(Fragment);
    if (!d.IsEmpty())
        Xml::AppendCopy(Parent, d.Root());
}

} // namespace

QString EncumbranceAddressText(TXmlNode Location) {
    TAddress a;
    a.LoadFromXml(Location, QStringLiteral("Encumbrance, Owner_Restriction_InFavorem"));
    return a.AsText();
}

// The frames catch ETerravox around this call and carry on with an empty list, so other callers
// should also expect it to fail.
TClassifierList EncumbranceKinds() {
    return LoadClassifierList(QStringLiteral("GKN\\dEncumbrances.xsd"));
}

// An unknown code is returned unchanged, so with an empty classifier the grid shows codes where
// names would be.
QString EncumbranceKindName(const TClassifierList& Kinds, const QString& Code) {
    const int i = IndexOfCode(Kinds, Code);
    return i >= 0 ? Kinds[i].FName : Code;
}

// The schema-03 dialog of an owner's kind.
static const TFieldTable& PartyFieldsOf(int Type) {
    // Every type other than person and organization gets the governance fields.
    return Type == otPerson         ? TPersonRecord::Fields()
           : Type == otOrganization ? TOrganizationRecord::Fields()
                                    : TGovernanceRecord::Fields();
}

// Gives no row for a null node or an unrecognised element name; LoadFromXml then tries the next
// child of the same owner element. The id is not set here.
std::optional<TOwnerRow> OwnerRowOf(TXmlNode Party) {
    if (!Party)
        return std::nullopt;
    const QString name = Xml::Name(Party);
    TOwnerRow row;
    if (name == QLatin1String("Person")) {
        row.Type = otPerson;
        if (const TXmlNode fio = Xml::Child(Party, QStringLiteral("FIO")))
            row.Name = FullNameOfFio(fio);
    } else if (name == QLatin1String("Organization")) {
        row.Type = otOrganization;
        row.Name = Xml::ChildText(Party, QStringLiteral("Name"));
    } else if (name == QLatin1String("Governance")) {
        row.Type = otGovernance;
        row.Name = Xml::ChildText(Party, QStringLiteral("Name"));
    } else {
        return std::nullopt;
    }
    // A public-law subject keeps its address as plain text; it shows once edited in its dialog.
    if (const TXmlNode location = Xml::Child(Party, QStringLiteral("Location"));
        location && row.Type != otGovernance)
        row.Address = EncumbranceAddressText(location);
    // The complete party element is kept, so details the row does not display are still there when
    // the owner is edited or saved.
    row.Xml = TXmlDocument::CopyOf(Party).ToBytes();
    return row;
}

// The table is built once, on first use. Its names repeat the frame's widget members, and its
// paths repeat element names that LoadFromXml and SaveToXml spell out themselves, so a rename has
// to be made in each of these places.
const TFieldTable& TEncumbrance::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FrameEncumbrance"),
        {{"EditName", "Encumbrance/Name", "Наименование обременения", DocumentText(4000, true)},
         {"EditDateBeg", "Encumbrance/Duration/Started", "Дата начала", DocumentDate(true)},
         {"EditDateEnd", "Encumbrance/Duration/Stopped", "Дата окончания", DocumentDate(true)},
         {"EditTerm", "Encumbrance/Duration/Term", "Продолжительность", DocumentText(100, true)},
         {"EditRegNumber", "Encumbrance/Registration/RegNumber", "Номер государственной регистрации",
          DocumentText(45, true)},
         {"EditRegDate", "Encumbrance/Registration/RegDate", "Дата государственной регистрации", DocumentDate(true)},
         {"EditOrgReg", "Encumbrance/Registration/OrgRegister", "Кто зарегистрировал", DocumentText(255, true)},
         {"EditEncumbranceKN", "Encumbrance/CadastralNumber_Restriction",
          "Кадастровый номер ЗУ, в пользу которого установлен сервитут", DocumentText(40, true)}});
    return Table;
}

void TEncumbrance::Reset(const TClassifierList& Kinds) {
    TypeCode = Kinds.isEmpty() ? QString() : Kinds.first().FCode;
    for (TTextField* f : {&Name, &Term, &RegNumber, &OrgReg, &EncumbranceKN})
        f->Text.clear();
    // A date field holds a date and a Refused part; both are cleared, or the previous record's
    // refused input would carry over.
    for (TDateField* f : {&DateBeg, &DateEnd, &RegDate}) {
        f->Date = QDate();
        f->Refused.clear();
    }
    EndKind = eeDate;
    FOwners.clear();
    FDocuments.clear();
}

// Everything is read into a local record that replaces this one only at the end. A null or
// differently named element answers false and changes nothing.
bool TEncumbrance::LoadFromXml(TXmlNode Element, const TClassifierList& Kinds) {
    if (!Element || Xml::Name(Element) != QLatin1String("Encumbrance"))
        return false;
    TEncumbrance e;
    e.Reset(Kinds);
    // The code read stays, known or not.
    e.TypeCode = Xml::ChildText(Element, QStringLiteral("Type"));
    const QString where = QStringLiteral("Encumbrance");
    // A missing element is passed as a null pointer and an empty one as a pointer to an empty
    // string, so the reader can tell them apart.
    const auto text = [&](TTextField& Field, TXmlNode Parent, const char* Name) {
        const QString n = QString::fromLatin1(Name);
        const QString v = Xml::ChildText(Parent, n);
        Field.Text = ReadDocumentText(*Field.Decl, Xml::Child(Parent, n) ? &v : nullptr, where);
    };
    const auto date = [&](TDateField& Field, TXmlNode Parent, const char* Name) {
        const TXmlNode c = Xml::Child(Parent, QString::fromLatin1(Name));
        const QString v = XmlNodeText(c);
        Field.Date = ReadDocumentDate(c ? &v : nullptr, Field.Hint, where);
    };
    text(e.Name, Element, "Name");
    // Counts only recognised parties, starting from 1, so the second one is reported as
    // "Encumbrance, лицо 2 по порядку". The first recognised child of an owner element is taken,
    // and the break moves on to the next owner.
    int ownerNumber = 0;
    for (TXmlNode owner : Xml::Children(Element, QStringLiteral("Owner_Restriction_InFavorem")))
        for (TXmlNode party : Xml::Children(owner))
            if (std::optional<TOwnerRow> row = OwnerRowOf(party)) {
                // Read by the fields of the dialog that shows it, as it opens.
                ReadFragmentValues(PartyFieldsOf(row->Type),
                                   party, QStringLiteral("%1, лицо %2 по порядку").arg(where).arg(++ownerNumber));
                e.AddOwner(*row);
                break;
            }
    if (const TXmlNode duration = Xml::Child(Element, QStringLiteral("Duration"))) {
        date(e.DateBeg, duration, "Started");
        date(e.DateEnd, duration, "Stopped");
        // The presence of Term alone selects the term, even if its text is empty. If Stopped is
        // there too, its date is read into DateEnd, but EndKind becomes eeTerm and saving then
        // writes the term.
        if (Xml::Child(duration, QStringLiteral("Term"))) {
            e.EndKind = eeTerm;
            text(e.Term, duration, "Term");
        }
    }
    if (const TXmlNode reg = Xml::Child(Element, QStringLiteral("Registration"))) {
        text(e.RegNumber, reg, "RegNumber");
        date(e.RegDate, reg, "RegDate");
        text(e.OrgReg, reg, "OrgRegister");
    }
    text(e.EncumbranceKN, Element, "CadastralNumber_Restriction");
    int documentNumber = 0;
    // The values read here are not kept; the rows come from LoadDocumentsOf below. The pass runs
    // each document through its dialog's fields, with its number in the place description.
    for (TXmlNode d : Xml::Children(Xml::Child(Element, QStringLiteral("Documents"))))
        ReadFragmentValues(TDocumentRecord::Fields(), d,
                           QStringLiteral("%1, документ %2 по порядку").arg(where).arg(++documentNumber));
    for (const TDocumentRow& row : LoadDocumentsOf(Element))
        e.AddDocument(row);
    *this = std::move(e);
    return true;
}

// With a Parent a new child element is created; with a null Parent the content goes straight into
// Element. The kind is checked before any node is added. Children are appended in call order, so
// moving a block changes the order of elements in the saved file.
void TEncumbrance::SaveToXml(TXmlNode Parent, TXmlNode Element, const TSaveContext& Context) const {
    if (TypeCode.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("ComboBoxEncumbrance"),
                                           RequiredFieldMessage(QStringLiteral("Вид обременения")));
    const TXmlNode e = Parent ? Xml::AddChild(Parent, QStringLiteral("Encumbrance")) : Element;
    if (const auto v = ValueOfControl(Name, true, Context))
        Xml::AddTextChild(e, QStringLiteral("Name"), *v);
    Xml::AddTextChild(e, QStringLiteral("Type"), TypeCode);
    for (const TOwnerRow& o : FOwners)
        AppendFragment(Xml::AddChild(e, QStringLiteral("Owner_Restriction_InFavorem")), o.Xml);
    // An end date or a term is written also without a start date: nothing the user typed is lost.
    const auto started = ValueOfControl(DateBeg, true, Context);
    // Only the value selected by EndKind is read, so whatever remains in the hidden editor is
    // neither checked nor written.
    const auto stopped = EndKind == eeDate ? ValueOfControl(DateEnd, true, Context) : std::nullopt;
    const auto term = EndKind == eeTerm ? ValueOfControl(Term, true, Context) : std::nullopt;
    // Duration is created only when it will have content: a term without a start date gives
    // Duration with Term alone, and three missing values give no element. Registration below
    // follows the same rule.
    if (started || stopped || term) {
        const TXmlNode d = Xml::AddChild(e, QStringLiteral("Duration"));
        if (started)
            Xml::AddTextChild(d, QStringLiteral("Started"), *started);
        if (stopped)
            Xml::AddTextChild(d, QStringLiteral("Stopped"), *stopped);
        if (term)
            Xml::AddTextChild(d, QStringLiteral("Term"), *term);
    }
    const auto number = ValueOfControl(RegNumber, true, Context);
    const auto date = ValueOfControl(RegDate, true, Context);
    const auto org = ValueOfControl(OrgReg, true, Context);
    if (number || date || org) {
        const TXmlNode r = Xml::AddChild(e, QStringLiteral("Registration"));
        if (number)
            Xml::AddTextChild(r, QStringLiteral("RegNumber"), *number);
        if (date)
            Xml::AddTextChild(r, QStringLiteral("RegDate"), *date);
        if (org)
            Xml::AddTextChild(r, QStringLiteral("OrgRegister"), *org);
    }
    if (const auto kn = ValueOfControl(EncumbranceKN, true, Context))
        Xml::AddTextChild(e, QStringLiteral("CadastralNumber_Restriction"), *kn);
    if (!FDocuments.isEmpty()) {
        const TXmlNode docs = Xml::AddChild(e, QStringLiteral("Documents"));
        for (const TDocumentRow& d : FDocuments)
            AppendFragment(docs, d.Xml);
    }
}

// The null parent makes SaveToXml fill the document's root, which already is the Encumbrance
// element.
QByteArray TEncumbrance::ToFragment(const TSaveContext& Context) const {
    TXmlDocument d(QStringLiteral("Encumbrance"));
    SaveToXml(nullptr, d.Root(), Context);
    return d.ToBytes();
}

// The columns are taken from the XML, so they match what will be saved. The kind's name is
// resolved now and stored; a row built without the classifier keeps its code until it is built
// again. Callers assign the id.
TEncumbranceRow TEncumbranceList::RowOf(TXmlNode Element, const TClassifierList& Kinds) {
    TEncumbranceRow row;
    row.Xml = TXmlDocument::CopyOf(Element).ToBytes();
    row.Name = EncumbranceKindName(Kinds, Xml::ChildText(Element, QStringLiteral("Type")));
    row.KN = Xml::ChildText(Element, QStringLiteral("CadastralNumber_Restriction"));
    if (const TXmlNode reg = Xml::Child(Element, QStringLiteral("Registration"))) {
        row.RegNum = Xml::ChildText(reg, QStringLiteral("RegNumber"));
        row.RegDate = XmlNodeDate(Xml::Child(reg, QStringLiteral("RegDate")));
    }
    return row;
}

// Serialising comes first, so a failed check leaves both the rows and the id counter unchanged.
// With FNextId at 4, the new row gets 4 and the counter moves to 5.
int TEncumbranceList::Add(const TEncumbrance& Record, const TClassifierList& Kinds, const TSaveContext& Context) {
    const TXmlDocument d = TXmlDocument::Parse(Record.ToFragment(Context));
    TEncumbranceRow row = RowOf(d.Root(), Kinds);
    row.Id = FNextId++;
    FRows << row;
    return row.Id;
}

void TEncumbranceList::Update(int Id, const TEncumbrance& Record, const TClassifierList& Kinds,
                              const TSaveContext& Context) {
    // The replacement row is complete before FRows is touched, so an exception here keeps the old
    // row.
    const TXmlDocument d = TXmlDocument::Parse(Record.ToFragment(Context));
    TEncumbranceRow row = RowOf(d.Root(), Kinds);
    row.Id = Id;
    ReplaceRowById(FRows, row);
}

void TEncumbranceList::Delete(int Id) {
    RemoveRowById(FRows, Id);
}

// An unknown id or a row without XML gives the blank record that Reset prepared.
TEncumbrance TEncumbranceList::Record(int Id, const TClassifierList& Kinds) const {
    TEncumbrance e;
    e.Reset(Kinds);
    for (const TEncumbranceRow& r : FRows)
        if (r.Id == Id && !r.Xml.isEmpty()) {
            const TXmlDocument d = TXmlDocument::Parse(r.Xml);
            e.LoadFromXml(d.Root(), Kinds);
        }
    return e;
}

// A null element leaves the list as it is. Otherwise the new rows are added after the existing
// ones, and only once all children have been read.
void TEncumbranceList::LoadFromXml(TXmlNode Element, const TClassifierList& Kinds) {
    if (!Element)
        return;
    QList<TEncumbranceRow> rows;
    for (TXmlNode child : Xml::Children(Element)) {
        // This record is discarded after the load, which serves to run the element through the
        // field readers. The row itself is built from the child as it stands.
        TEncumbrance record;
        record.LoadFromXml(child, Kinds);
        TEncumbranceRow row = RowOf(child, Kinds);
        row.Id = FNextId++;
        rows << row;
    }
    FRows << rows;
}

// Writes the stored bytes and not the display columns, so a row that was never edited keeps
// elements TEncumbrance does not know. An empty list writes no Encumbrances element.
void TEncumbranceList::SaveToXml(TXmlNode Parent) const {
    if (FRows.isEmpty())
        return;
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("Encumbrances"));
    for (const TEncumbranceRow& r : FRows)
        AppendFragment(e, r.Xml);
}
