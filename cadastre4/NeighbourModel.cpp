/*
 * Keeps boundary points and their adjacent parcels in step with the plan's RelatedParcels element,
 * and holds the state of the dialog that edits one adjacent parcel. Points live in a plain list,
 * while the neighbours of all points share one table whose POINT column carries the id of the
 * owning point. Loading turns each ParcelNeighbour element into a row with a few summary columns
 * and the whole element as bytes, and saving groups the rows by point again. The dialog record
 * fills the same columns, so a row looks alike whether it was loaded or typed.
 */
#include "NeighbourModel.h"

#include "cadastre/PlanValues.h"

namespace {

const QString PointField = QStringLiteral("POINT");
const QString NumberField = QStringLiteral("NUMBER");
const QString NameRightField = QStringLiteral("NAMERIGHT");
const QString XmlField = QStringLiteral("XML");

} // namespace

// ---- the list ----

TNeighbourList::TNeighbourList() : FTable(NeighbourFields()) {}

QStringList TNeighbourList::NeighbourFields() {
    return {PointField, NumberField, NameRightField, XmlField};
}

// Maps a stable id to the present index; the index changes as earlier points are deleted, so
// callers look it up afresh and do not store it.
int TNeighbourList::PointRowOfId(int Id) const {
    for (int i = 0; i < FPoints.size(); ++i)
        if (FPoints[i].Id == Id)
            return i;
    return -1;
}

int TNeighbourList::AddPoint(const QString& Definition) {
    FPoints << TNeighbourPoint{FNextPointId++, Definition};
    return FPoints.last().Id;
}

void TNeighbourList::RenamePoint(int Id, const QString& Definition) {
    if (const int r = PointRowOfId(Id); r >= 0)
        FPoints[r].Definition = Definition;
}

void TNeighbourList::DeletePoint(int Id) {
    const int r = PointRowOfId(Id);
    if (r < 0)
        return;
    // The rows are collected first and deleted from the highest index down, because each deletion
    // shifts the rows after it. With rows 1 and 3, deleting 3 first leaves 1 in place; the other
    // way round, 3 would have become 2.
    const QList<int> rows = NeighbourRows(Id);
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        FTable.Delete(*it);
    FPoints.removeAt(r);
}

QList<int> TNeighbourList::NeighbourRows(int PointId) const {
    QList<int> rows;
    // Ids start at 1, so a row whose POINT is empty reads as 0 and belongs to no point.
    for (int r = 0; r < FTable.Count(); ++r)
        if (FTable.Value(r, PointField).toInt() == PointId)
            rows << r;
    return rows;
}

void TNeighbourList::DeleteNeighbour(int NeighbourId) {
    FTable.Delete(FTable.RowOfId(NeighbourId));
}

// The id counter is not reset, so points added afterwards get ids that no earlier point had.
void TNeighbourList::Clear() {
    FPoints.clear();
    while (FTable.Count() > 0)
        FTable.Delete(FTable.Count() - 1);
}

const TFieldTable& TNeighbourList::Fields() {
    // An xs:string of the schema, present in every ParcelNeighbours, empty allowed; the cell
    // limits typing only.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("NeighbourList"), {{"GridDef:Definition", "RelatedParcels/ParcelNeighbours/Definition",
                                           "Обозначение характерной точки или части границы", DocumentText(0, true)}});
    return Table;
}

void TNeighbourList::SaveToXml(TXmlNode MainElement) const {
    TTextField definition = DeclaredText(Fields(), GridCellControl(PointGridName, QStringLiteral("Definition")));
    // The copied field carries the grid's name, so that a refused designation is reported at the
    // points' grid.
    definition.Name = PointGridName;
    TXmlNode related = nullptr;
    for (const TNeighbourPoint& p : FPoints) {
        const QList<int> rows = NeighbourRows(p.Id);
        // A point without neighbours is passed over before its designation is checked, so an
        // unfinished point does not stop the save.
        if (rows.isEmpty())
            continue;
        // The container is created for the first point that has something to write, and the later
        // points reuse it.
        if (!related)
            related = Xml::AddChild(MainElement, QStringLiteral("RelatedParcels"));
        TXmlNode group = Xml::AddChild(related, QStringLiteral("ParcelNeighbours"));
        definition.Text = p.Definition;
        // Called for its check alone: it throws on a refused designation, and the text written
        // below is the point's own.
        ValueOfField(definition, TSaveContext{});
        Xml::AddTextChild(group, QStringLiteral("Definition"), p.Definition);
        for (int r : rows)
            FTable.AppendFragment(group, r);
    }
}

void TNeighbourList::LoadFromXml(TXmlNode MainElement) {
    const TXmlNode related = MainElement ? Xml::Child(MainElement, QStringLiteral("RelatedParcels")) : nullptr;
    if (!related)
        return;
    const TFieldDecl& field = Fields().Field(GridCellControl(PointGridName, QStringLiteral("Definition")));
    int n = 0;
    for (TXmlNode group : Xml::Children(related)) {
        const QString given = Xml::ChildText(group, QStringLiteral("Definition"));
        // The running number counts the groups from 1 and serves just to name the place in an
        // error message.
        const QString definition = ReadDocumentText(
            field, &given,
            QStringLiteral("%1/RelatedParcels/ParcelNeighbours %2/Definition").arg(Xml::Name(MainElement)).arg(++n));
        int pointId = 0;
        // Nothing is cleared before loading, so the search also meets points that were in the list
        // already, and their neighbours are added to.
        for (const TNeighbourPoint& p : FPoints)
            if (p.Definition == definition) {
                pointId = p.Id;
                break;
            }
        if (!pointId)
            pointId = AddPoint(definition);
        for (TXmlNode neighbour : Xml::Children(group, QStringLiteral("ParcelNeighbour"))) {
            // The SetValue calls name no row: they fill the row opened by Append, and Post
            // completes it. The order of the three steps therefore matters.
            FTable.Append();
            FTable.SetValue(PointField, pointId);
            FTable.SetValue(NumberField, Xml::ChildText(neighbour, QStringLiteral("Cadastral_Number")));
            FTable.SetValue(NameRightField,
                            Xml::ChildText(Xml::Child(neighbour, QStringLiteral("OwnerNeighbours")),
                                           QStringLiteral("NameRight")));
            FTable.SetValue(XmlField, TXmlDocument::CopyOf(neighbour).ToBytes());
            FTable.Post();
        }
    }
    FTable.SetCurrent(FTable.Count() > 0 ? 0 : -1);
}

// ---- the dialog's record ----

const TFieldTable& TNeighbourRecord::Fields() {
    // The owners' texts are unbounded strings of the schema; their cells limit typing only.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAddRelatedParcel4"),
        {{"EditNumber", "ParcelNeighbour/Cadastral_Number", "Кадастровый номер", CadastralNumberText(false)},
         {"EditNameRight", "ParcelNeighbour/OwnerNeighbours/NameRight", "Вид права", DocumentText(255, false)},
         {"GridOwner:NameOwner", "OwnerNeighbour/NameOwner", "Правообладатель", DocumentText(0, false)},
         {"GridOwner:ContactAddress", "OwnerNeighbour/ContactAddress", "Контактный адрес правообладателя",
          DocumentText(0, false)}});
    return Table;
}

void TNeighbourRecord::OpenForRecord(int Mode, TNeighbourList& List, int PointId, int NeighbourId,
                                     bool ATemplateMode) {
    FPointId = PointId;
    TRecordTable& table = List.Table();
    // The base call below receives the table but not the neighbour's id, so the row to edit has to
    // be made current first.
    if (Mode != rmAdd)
        table.SetCurrent(table.RowOfId(NeighbourId));
    TRecordDialogState::OpenForRecord(Mode, table, ATemplateMode);
}

void TNeighbourRecord::Clear() {
    Number.Text.clear();
    NameRight.Text.clear();
    while (Owners.Count() > 0)
        Owners.Delete(Owners.Rows().last().Id);
}

void TNeighbourRecord::CheckRequired() const {
    RequireFilled(Number, Context());
    // Right and owners go together. Owners without a right fail on the right, a right without
    // owners fails on the grid, and neither of them is accepted, since SaveElement then writes the
    // number alone.
    if (Owners.Count() > 0)
        RequireFilled(NameRight, Context());
    else if (!NameRight.Text.isEmpty())
        throw EControlException::CreateFor(Owners.ControlName, NoOwnerMessage());
}

void TNeighbourRecord::LoadElement(TXmlNode Root) {
    const auto text = [](TXmlNode Parent, const char* Child, const QString& Control) {
        const TXmlNode n = Xml::Child(Parent, QLatin1String(Child));
        const QString v = n ? XmlNodeText(n) : QString();
        // A null pointer tells the reader that the element is absent, which differs from an
        // element that is present with empty text.
        return ReadDocumentTextOfAnyWidth(Fields().Field(Control), n ? &v : nullptr, QStringLiteral("ParcelNeighbour"));
    };
    Number.Text = text(Root, "Cadastral_Number", Number.Name);
    const TXmlNode owners = Xml::Child(Root, QStringLiteral("OwnerNeighbours"));
    if (!owners)
        return;
    NameRight.Text = text(owners, "NameRight", NameRight.Name);
    for (TXmlNode owner : Xml::Children(owners, QStringLiteral("OwnerNeighbour")))
        Owners.Append({text(owner, "NameOwner", GridCellControl(Owners.ControlName, QStringLiteral("NameOwner"))),
                       text(owner, "ContactAddress",
                            GridCellControl(Owners.ControlName, QStringLiteral("ContactAddress")))});
}

void TNeighbourRecord::SaveElement(TXmlNode Root) const {
    const TSaveContext context = Context();
    Xml::AddTextChild(Root, QStringLiteral("Cadastral_Number"), ValueOfControl(Number, false, context).value_or(QString()));
    // Without owners the whole OwnerNeighbours group is left out; CheckRequired has the matching
    // rule that no right may be given then.
    if (Owners.Count() == 0)
        return;
    // The owners are checked before anything of them is written.
    for (const TTextGrid::TRow& row : Owners.Rows())
        for (int c = 0; c < Owners.Columns.size(); ++c) {
            // value(c) gives an empty text for a column the row lacks, so a short row is refused
            // here like an empty cell.
            if (row.Values.value(c).isEmpty())
                throw EControlException::CreateFor(Owners.ControlName, RequiredFieldMessage(Owners.Columns[c].Title));
            const TFieldDecl& decl = Fields().Field(GridCellControl(Owners.ControlName, Owners.Columns[c].Element));
            // The result is not used: the call throws if the cell breaks its rule, and the second
            // pass writes the cell's text.
            ValueOfField(TTextField{Owners.ControlName, decl.Caption, 0, row.Values.value(c), &decl}, context);
        }
    TXmlNode owners = Xml::AddChild(Root, QStringLiteral("OwnerNeighbours"));
    Xml::AddTextChild(owners, QStringLiteral("NameRight"), ValueOfControl(NameRight, false, context).value_or(QString()));
    for (const TTextGrid::TRow& row : Owners.Rows()) {
        TXmlNode owner = Xml::AddChild(owners, QStringLiteral("OwnerNeighbour"));
        for (int c = 0; c < Owners.Columns.size(); ++c)
            Xml::AddTextChild(owner, Owners.Columns[c].Element, row.Values.value(c));
    }
}

void TNeighbourRecord::SetRowFields(TRecordTable& Table) const {
    // Fills the owning point and the summary columns; the XML column is not touched here.
    Table.SetValue(PointField, FPointId);
    Table.SetValue(NumberField, Number.Text);
    Table.SetValue(NameRightField, NameRight.Text);
}
