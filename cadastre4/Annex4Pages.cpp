/*
 * Carries the annex pages of a plan between their in-memory lists, grids and texts and the plan's
 * XML. Each page that checks its own cells declares them once in a static field table, and both
 * saving and loading take the rules from there. At a save a refused value points at its control;
 * at a load the refusal names the place in the plan. The two pages with typed grids share the cell
 * helpers at the top. Grid loads append rows without clearing, so they expect a page that holds
 * none yet.
 */
#include "Annex4Pages.h"

#include "cadastre/GeodataCommon.h"
#include "cadastre/PlanValues.h"

#include <QHash>
#include <QSet>

namespace {

// The element of one row of a grid of the input data.
QString ItemOf(const TTextGrid& Grid) {
    static const QHash<QString, QString> Items{{QStringLiteral("GridGeodesic"), QStringLiteral("Geodesic_Base")},
                                               {QStringLiteral("GridSurvey"), QStringLiteral("Means_Survey")},
                                               {QStringLiteral("GridRealty"), QStringLiteral("OKS")},
                                               {QStringLiteral("GridSubParcels"), QStringLiteral("SubParcel")}};
    // A grid name outside the map gives an empty string, so a new grid needs its entry before
    // SaveGrid or the field table asks for its element name.
    return Items.value(Grid.ControlName);
}

// Builds the lookup key with the same GridCellControl call that fills the field tables, so the two
// sides agree as long as the column's Element is unchanged. Column 3 of GridGeodesic, for example,
// finds the declaration of its OrdX cell. Column must be a valid index of Grid.Columns.
const TFieldDecl& CellField(const TFieldTable& Table, const TTextGrid& Grid, int Column) {
    return Table.Field(GridCellControl(Grid.ControlName, Grid.Columns[Column].Element));
}

// A cell read by its declared rule, the refusal pointing at the grid: a text as typed (blanks
// too), a number as the document writes it (with "."), nothing for an empty number of a template.
QString CellValue(const TFieldTable& Table, const TTextGrid& Grid, int Column, const QString& Text,
                  const TSaveContext& Context) {
    const TFieldDecl& decl = CellField(Table, Grid, Column);
    const TTextField cell{Grid.ControlName, decl.Caption, 0, Text, &decl};
    // Runs before the kind is looked at, so a text cell is checked here too, although its value is
    // then returned exactly as typed.
    const bool given = ValueOfField(cell, Context).has_value();
    if (decl.Rule.Kind == TValueKind::Text)
        return Text;
    // No value at this point means an empty number that the context let pass; ReadField is skipped
    // for it, and the element is written empty.
    return given ? ReadField(decl, Text).toString() : QString();
}

// The grid's columns become the item's children, in order, each always written.
void SaveGrid(TXmlNode Parent, const TFieldTable& Table, const TTextGrid& Grid, const QString& Container,
              const TSaveContext& Context) {
    // An empty grid leaves no container element behind, so a loader has to expect the container to
    // be absent.
    if (Grid.Count() == 0)
        return;
    const TXmlNode list = Xml::AddChild(Parent, Container);
    for (const TTextGrid::TRow& r : Grid.Rows()) {
        const TXmlNode item = Xml::AddChild(list, ItemOf(Grid));
        // Values are matched to columns by position, so each row must hold one value per column;
        // LoadGrid builds its rows that way.
        for (int c = 0; c < Grid.Columns.size(); ++c)
            Xml::AddTextChild(item, Grid.Columns[c].Element, CellValue(Table, Grid, c, r.Values[c], Context));
    }
}

void LoadGrid(TXmlNode Container, const TFieldTable& Table, TTextGrid& Grid) {
    int number = 0;
    for (TXmlNode item : Xml::Children(Container)) {
        // The count is from 1 and runs over all children whatever their names, so a refusal in the
        // second Geodesic_Base reads "Input_Data, Geodesic_Base 2".
        const QString where = QStringLiteral("Input_Data, %1 %2").arg(Xml::Name(item)).arg(++number);
        QStringList values;
        for (int c = 0; c < Grid.Columns.size(); ++c) {
            // A missing child is passed on as a null pointer and a present but empty one as a
            // pointer to an empty string, so the reader can tell them apart.
            const TXmlNode n = Xml::Child(item, Grid.Columns[c].Element);
            const QString v = n ? XmlNodeText(n) : QString();
            values << ReadDocumentTextOfAnyWidth(CellField(Table, Grid, c), n ? &v : nullptr, where);
        }
        // Reached only when all cells of the item were accepted: a refused item adds no partial
        // row, but the rows of earlier items stay in the grid.
        Grid.Append(values);
    }
}

} // namespace

// ---- image sections ----

const TFieldTable& TAppliedFile4Page::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormAppliedFile4"),
        {{"GridImage:File", "AppliedFile/@Name", "Путь до файла", DocumentText(500, false)}});
    return Table;
}

void TAppliedFile4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (Files.IsEmpty()) {
        if (FSectionName == QLatin1String("Diagram_Parcels_SubParcels") && !Context.TemplateMode)
            throw EControlException::CreateFor(QStringLiteral("GridImage"), DiagramMessage());
        return;
    }
    const TFieldDecl& name = Fields().Field(QStringLiteral("GridImage:File"));
    const auto read = [&](const TFieldDecl& Field, const QString& Text) {
        // The value read is dropped; the call is there for its refusal, which is rethrown so that
        // it points at the image grid.
        try {
            ReadField(Field, Text);
        } catch (const EValueRefused& E) {
            throw EControlException::CreateFor(QStringLiteral("GridImage"), E.Message());
        }
    };
    // As listed, before any file is placed: the path a row holds may be longer than the name
    // written, which only the placed name is held to.
    TFieldDecl listed = name;
    // Width 0 lifts the length limit and keeps the rest of the rule. It is set on a copy because
    // the declaration belongs to the table shared by all sections. A listed path of 620 characters
    // passes here, while the name placed for it is still held to 500.
    listed.Rule.Width = 0;
    // The whole list is read before the section element is added, so a refusal here leaves Parent
    // untouched and no file placed.
    for (const TAppliedFileRow& r : Files.Rows())
        read(listed, r.File);
    const TXmlNode section = Xml::AddChild(Parent, FSectionName);
    Files.SaveToXml(section, Context);
    // The placed names are known only from the XML that Files.SaveToXml has just written, so they
    // are read back from there. A refusal at this point comes when the section is already in
    // Parent.
    for (TXmlNode f : Xml::Children(section, QStringLiteral("AppliedFile")))
        read(name, Xml::Attr(f, QStringLiteral("Name")));
}

void TAppliedFile4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    const TFieldDecl& name = Fields().Field(QStringLiteral("GridImage:File"));
    int number = 0;
    for (TXmlNode f : Xml::Children(Element)) {
        const QString where = QStringLiteral("%1, %2 %3/@Name").arg(FSectionName, Xml::Name(f)).arg(++number);
        const QString text = Xml::Attr(f, QStringLiteral("Name"));
        // A missing Name and an empty one are treated alike: both refuse the plan with the
        // required-field message.
        if (text.isEmpty())
            throw GeoCommon::EPointValueError(QStringLiteral("%1: %2").arg(where, RequiredFieldMessage(name.Caption)));
        ReadDocumentTextOfAnyWidth(name, &text, where);
    }
    // Rows are taken in a second pass, after every name was accepted, so a refused name leaves
    // Files as it was.
    Files.LoadFrom(Xml::Children(Element));
}

// ---- conclusion ----

const TFieldTable& TConclusion4Page::Fields() {
    // xs:string without a bound.
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FormConclusion4"),
        {{"MemoConclusion", "Conclusion", "Заключение кадастрового инженера", DocumentText(0, true)}});
    return Table;
}

void TConclusion4Page::SaveToXml(TXmlNode Parent, TSaveContext&) {
    if (Text.isEmpty())
        return;
    const TFieldDecl& memo = Fields().Field(QStringLiteral("MemoConclusion"));
    try {
        // Checks the text as the memo holds it, before the line breaks are rewritten, so the added
        // CR characters play no part in the check.
        ReadField(memo, Text);
    } catch (const EValueRefused& E) {
        throw EControlException::CreateFor(memo.Control, E.Message());
    }
    QString text = Text;
    // Existing CR LF pairs are first reduced to LF; otherwise the next replacement would turn them
    // into CR CR LF. The text "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc". The work is
    // done on a copy, so the page's Text keeps its own breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    Xml::AddTextChild(Parent, QStringLiteral("Conclusion"), text);
}

void TConclusion4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    const QString text = Xml::Text(Element);
    // Read before Text is assigned, so a refused conclusion leaves the page's text unchanged.
    ReadDocumentText(Fields().Field(QStringLiteral("MemoConclusion")), &text, QStringLiteral("Conclusion"));
    Text = text;
    // An XML parser already turns a literal CR LF into LF; this handles a CR that was stored as a
    // character reference and so survived parsing. A CR standing alone is kept.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// ---- input data ----

TInputData4Page::TInputData4Page()
    : Documents(TRecordTable::DocumentFields()),
      Geodesic(QStringLiteral("GridGeodesic"), {{QStringLiteral("PName"), QStringLiteral("Название пункта"), 4000},
                                                {QStringLiteral("PKind"), QStringLiteral("Тип пункта"), 4000},
                                                {QStringLiteral("PKlass"), QStringLiteral("Класс"), 4000},
                                                {QStringLiteral("OrdX"), QStringLiteral("Координата X"), 0},
                                                {QStringLiteral("OrdY"), QStringLiteral("Координата Y"), 0}}),
      Survey(QStringLiteral("GridSurvey"),
             {{QStringLiteral("Name"), QStringLiteral("Название прибора"), 1500},
              {QStringLiteral("Certificate"), QStringLiteral("Реквизиты сертификата прибора "), 4000},
              {QStringLiteral("Certificate_Verification"),
               QStringLiteral("Реквизиты свидетельства о поверке прибора"), 4000}}),
      Realty(QStringLiteral("GridRealty"),
             {{QStringLiteral("CadastralNumber"), QStringLiteral("Кадастровый номер ЗУ"), 40},
              {QStringLiteral("CadastralNumber_OtherNumber"),
               QStringLiteral("Кадастровые или иные номера зданий, сооружений, объектов незавершенного "
                              "строительства, расположенных на ЗУ"),
               4000},
              {QStringLiteral("Name_OKS"),
               QStringLiteral("Наименование (вид) расположенных на ЗУ объектов недвижимости"), 4000}}),
      SubParcels(QStringLiteral("GridSubParcels"),
                 {{QStringLiteral("CadastralNumber"), QStringLiteral("Кадастровый номер ЗУ"), 40},
                  {QStringLiteral("Number_Record"), QStringLiteral("Учетные номера ЧЗУ"), 255}}) {}

const TFieldTable& TInputData4Page::Fields() {
    // Built at the first call from the grids of a temporary page, so the captions are not repeated
    // here. The constructor must therefore not call Fields: entering the initialization of the
    // same static again is undefined behaviour.
    static const TFieldTable Table = [] {
        TFieldTable t{QStringLiteral("FormInputData4"), {}};
        // Texts are written always, an empty one empty, as the schema's strings take. A
        // coordinate is a decimal of 2 places the point cannot lack; of the schema's 38 digits
        // the plan's schema check (libxml2) holds 24, so that a longer one is refused here by
        // its field rather than at the check.
        const auto text = [](int Width) { return EmptyAllowed(DocumentTextSpec(Width)); };
        const TValueRule ordinate = DecimalTextSpec(24, 2, true);
        // The grids' columns, as a page makes them.
        const TInputData4Page shape;
        // Holds references to the grids of shape, which must outlive the array. Every column of
        // the four grids needs a row here, because CellField looks each one up at saving and
        // loading.
        const struct {
            const TTextGrid& Grid;
            const char* Member;
            TValueRule Rule;
        } cells[] = {{shape.Geodesic, "PName", text(4000)},
                     {shape.Geodesic, "PKind", text(4000)},
                     {shape.Geodesic, "PKlass", text(4000)},
                     {shape.Geodesic, "OrdX", ordinate},
                     {shape.Geodesic, "OrdY", ordinate},
                     {shape.Survey, "Name", text(1500)},
                     {shape.Survey, "Certificate", text(4000)},
                     {shape.Survey, "Certificate_Verification", text(4000)},
                     {shape.Realty, "CadastralNumber", CadastralNumberText(true)},
                     {shape.Realty, "CadastralNumber_OtherNumber", text(0)},
                     {shape.Realty, "Name_OKS", text(0)},
                     {shape.SubParcels, "CadastralNumber", CadastralNumberText(true)},
                     {shape.SubParcels, "Number_Record", text(0)}};
        for (const auto& c : cells) {
            const QString member = QLatin1String(c.Member);
            // Member must match the Element of a column in that grid exactly, since the index
            // found is used without a check.
            const TGridColumn& column = c.Grid.Columns[c.Grid.ColumnOf(member)];
            // The caption is trimmed because a column title may end in a blank, as that of
            // Certificate does. The rule comes from the array above, not from the column's own
            // length: Name_OKS has 4000 in its grid and 0 in its rule.
            t.Fields << TFieldDecl{GridCellControl(c.Grid.ControlName, member),
                                   QStringLiteral("Input_Data/%1/%2").arg(ItemOf(c.Grid), member),
                                   column.Title.trimmed(), c.Rule, {}};
        }
        return t;
    }();
    return Table;
}

void TInputData4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode data = Xml::AddChild(Parent, QStringLiteral("Input_Data"));
    // The wrapper element is created only when there are rows, while Input_Data itself is written
    // even if everything in it is empty.
    if (Documents.Count() > 0)
        SaveDocumentRows(Xml::AddChild(data, QStringLiteral("Documents")), Documents, Context, AppliedFilesElement());
    const TFieldTable& table = Fields();
    SaveGrid(data, table, Geodesic, QStringLiteral("Geodesic_Bases"), Context);
    SaveGrid(data, table, Survey, QStringLiteral("Means_Survey"), Context);
    SaveGrid(data, table, Realty, QStringLiteral("Realty"), Context);
    SaveGrid(data, table, SubParcels, QStringLiteral("SubParcels"), Context);
}

void TInputData4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    LoadDocument4Rows(Xml::Children(Xml::Child(Element, QStringLiteral("Documents"))), Documents,
                      QStringLiteral("Input_Data, Document"));
    const TFieldTable& table = Fields();
    // Containers are found by name, so their order in the plan does not matter to the load;
    // SaveGrid leaves out those of empty grids.
    LoadGrid(Xml::Child(Element, QStringLiteral("Geodesic_Bases")), table, Geodesic);
    LoadGrid(Xml::Child(Element, QStringLiteral("Means_Survey")), table, Survey);
    LoadGrid(Xml::Child(Element, QStringLiteral("Realty")), table, Realty);
    LoadGrid(Xml::Child(Element, QStringLiteral("SubParcels")), table, SubParcels);
}

// ---- nodal point schemes ----

TNodalPointSchemes4Page::TNodalPointSchemes4Page()
    : Points(QStringLiteral("GridNodal"), {{QStringLiteral("Definition"), QStringLiteral("Обозначение точки"), 50}}) {}

const TFieldTable& TNodalPointSchemes4Page::Fields() {
    // Here the column's own length of 50 becomes the width of the rule, so changing it in the
    // constructor changes the check as well.
    static const TFieldTable Table = [] {
        const TNodalPointSchemes4Page shape;
        const TGridColumn& column = shape.Points.Columns[0];
        return TFieldTable{QStringLiteral("FormNodalPointSchemes4"),
                           {TFieldDecl{GridCellControl(shape.Points.ControlName, column.Element),
                                       QStringLiteral("NodalPointSchemes/NodalPointScheme/@Definition"), column.Title,
                                       EmptyAllowed(DocumentTextSpec(column.MaxLength)), {}}}};
    }();
    return Table;
}

void TNodalPointSchemes4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (Points.Count() == 0 && Files.IsEmpty())
        return;
    // With both lists empty the method has already returned, so at most one of these refusals can
    // apply; a template may go on with only points or only files.
    if (!Context.TemplateMode) {
        if (Points.Count() == 0)
            throw EControlException::CreateFor(Points.ControlName, NoPointMessage());
        if (Files.IsEmpty())
            throw EControlException::CreateFor(QStringLiteral("GridImage"), NoFileMessage());
    }
    // Each scheme holds its image files. The page does not tie a file to a point: the sketches
    // show the points together, so every point's scheme names every file (placed once).
    const TXmlNode schemes = Xml::AddChild(Parent, QStringLiteral("NodalPointSchemes"));
    TXmlNode first = nullptr;
    for (const TTextGrid::TRow& r : Points.Rows()) {
        const TXmlNode s = Xml::AddChild(schemes, QStringLiteral("NodalPointScheme"));
        Xml::SetOptionalAttr(s, QStringLiteral("Definition"), CellValue(Fields(), Points, 0, r.Values[0], Context));
        if (!first) {
            first = s;
            Files.SaveToXml(s, Context);
        } else {
            // Files.SaveToXml runs for the first scheme alone, and later schemes get deep copies
            // of its children: three points with two files give six AppliedFile elements from one
            // placing. A libxml2 node has a single parent, so it must be copied, and xmlAddChild
            // hands each copy to the tree. All children of the first scheme are copied, so
            // anything else put into it would be repeated too.
            for (TXmlNode f = first->children; f; f = f->next)
                xmlAddChild(s, xmlCopyNode(f, 1));
        }
    }
    // Files without a point (a template only) stay beside the schemes, where they are read back.
    if (!first)
        Files.SaveToXml(schemes, Context);
}

void TNodalPointSchemes4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    // Both layouts: the files inside each scheme, and the files beside the schemes that plans of
    // earlier versions have. A file named by several schemes is one row.
    QSet<QString> files;
    // Undoes the repetition made at the save: three schemes naming the same two files give two
    // rows, in order of first appearance. Names are compared exactly, so a difference in letter
    // case makes another row.
    const auto file = [&](TXmlNode F) {
        const QString name = Xml::Attr(F, QStringLiteral("Name"));
        if (!files.contains(name)) {
            files.insert(name);
            Files.Add(name, false);
        }
    };
    int number = 0;
    for (TXmlNode c : Xml::Children(Element)) {
        // Only schemes advance the number used in a refusal; files beside them do not, and
        // children of other names are passed over.
        if (Xml::Name(c) == QLatin1String("NodalPointScheme")) {
            const QString where = QStringLiteral("NodalPointSchemes, NodalPointScheme %1").arg(++number);
            const QString definition = Xml::Attr(c, QStringLiteral("Definition"));
            // The pointer is never null here, so a scheme without Definition is read as an empty
            // text. That matches the save, which leaves the attribute out for an empty
            // designation.
            Points.Append({ReadDocumentTextOfAnyWidth(CellField(Fields(), Points, 0), &definition, where)});
            for (TXmlNode f : Xml::Children(c, QStringLiteral("AppliedFile")))
                file(f);
        } else if (Xml::Name(c) == QLatin1String("AppliedFile")) {
            file(c);
        }
    }
}

// ---- appendix ----

void TAppendix4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (Documents.Count() == 0)
        return;
    // Appendix itself is the parent of the document rows, unlike Input_Data, which wraps its rows
    // in a Documents element.
    SaveDocumentRows(Xml::AddChild(Parent, QStringLiteral("Appendix")), Documents, Context, AppliedFilesElement());
}

void TAppendix4Page::LoadFromXml(TXmlNode Element) {
    // With no Appendix element the page's Documents are left as they are.
    if (Element)
        LoadDocument4Rows(Xml::Children(Element), Documents, QStringLiteral("Appendix, Document"));
}
