#include "Annex4Pages.h"

#include <QSet>

namespace {

// The grid's columns become the item's children, in order, each always written.
void SaveGrid(TXmlNode Parent, const TTextGrid& Grid, const QString& Container, const QString& Item) {
    if (Grid.Count() == 0)
        return;
    const TXmlNode list = Xml::AddChild(Parent, Container);
    for (const TTextGrid::TRow& r : Grid.Rows()) {
        const TXmlNode item = Xml::AddChild(list, Item);
        for (int c = 0; c < Grid.Columns.size(); ++c)
            Xml::AddTextChild(item, Grid.Columns[c].Element, r.Values[c]);
    }
}

void LoadGrid(TXmlNode Container, TTextGrid& Grid) {
    for (TXmlNode item : Xml::Children(Container)) {
        QStringList values;
        for (const TGridColumn& c : Grid.Columns)
            values << XmlNodeText(Xml::Child(item, c.Element));
        Grid.Append(values);
    }
}

} // namespace

// ---- image sections ----

void TAppliedFile4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (Files.IsEmpty()) {
        if (FSectionName == QLatin1String("Diagram_Parcels_SubParcels") && !Context.TemplateMode)
            throw EControlException::CreateFor(QStringLiteral("GridImage"), DiagramMessage());
        return;
    }
    Files.SaveToXml(Xml::AddChild(Parent, FSectionName), Context);
}

void TAppliedFile4Page::LoadFromXml(TXmlNode Element) {
    if (Element)
        Files.LoadFrom(Xml::Children(Element));
}

// ---- conclusion ----

void TConclusion4Page::SaveToXml(TXmlNode Parent, TSaveContext&) {
    if (Text.isEmpty())
        return;
    QString text = Text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    Xml::AddTextChild(Parent, QStringLiteral("Conclusion"), text);
}

void TConclusion4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    Text = Xml::Text(Element);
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

void TInputData4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    const TXmlNode data = Xml::AddChild(Parent, QStringLiteral("Input_Data"));
    if (Documents.Count() > 0)
        SaveDocumentRows(Xml::AddChild(data, QStringLiteral("Documents")), Documents, Context, AppliedFilesElement());
    if (Geodesic.Count() > 0) {
        const TXmlNode list = Xml::AddChild(data, QStringLiteral("Geodesic_Bases"));
        for (const TTextGrid::TRow& r : Geodesic.Rows()) {
            const TXmlNode item = Xml::AddChild(list, QStringLiteral("Geodesic_Base"));
            for (int c = 0; c < 5; ++c) {
                QString text = r.Values[c];
                if (c >= 3) {
                    // A point without its coordinates must not reach the cadastre at zero.
                    const TTextField field{Geodesic.ControlName, Geodesic.Columns[c].Title, 0, text.trimmed()};
                    if (ValueOfControl(field, false, Context)) {
                        const std::optional<QString> number = DotDecimalText(text);
                        if (!number)
                            throw EControlException::CreateFor(
                                Geodesic.ControlName,
                                QStringLiteral("Неверный формат числа в поле \"%1\". Требуется вещественное число")
                                    .arg(field.Hint));
                        text = *number;
                    } else {
                        text.clear();
                    }
                }
                Xml::AddTextChild(item, Geodesic.Columns[c].Element, text);
            }
        }
    }
    SaveGrid(data, Survey, QStringLiteral("Means_Survey"), QStringLiteral("Means_Survey"));
    SaveGrid(data, Realty, QStringLiteral("Realty"), QStringLiteral("OKS"));
    SaveGrid(data, SubParcels, QStringLiteral("SubParcels"), QStringLiteral("SubParcel"));
}

void TInputData4Page::LoadFromXml(TXmlNode Element) {
    if (!Element)
        return;
    LoadDocumentRows(Xml::Children(Xml::Child(Element, QStringLiteral("Documents"))), Documents);
    LoadGrid(Xml::Child(Element, QStringLiteral("Geodesic_Bases")), Geodesic);
    LoadGrid(Xml::Child(Element, QStringLiteral("Means_Survey")), Survey);
    LoadGrid(Xml::Child(Element, QStringLiteral("Realty")), Realty);
    LoadGrid(Xml::Child(Element, QStringLiteral("SubParcels")), SubParcels);
}

// ---- nodal point schemes ----

TNodalPointSchemes4Page::TNodalPointSchemes4Page()
    : Points(QStringLiteral("GridNodal"), {{QStringLiteral("Definition"), QStringLiteral("Обозначение точки"), 50}}) {}

void TNodalPointSchemes4Page::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (Points.Count() == 0 && Files.IsEmpty())
        return;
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
        Xml::SetAttr(s, QStringLiteral("Definition"), r.Values[0]);
        if (!first) {
            first = s;
            Files.SaveToXml(s, Context);
        } else {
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
    const auto file = [&](TXmlNode F) {
        const QString name = Xml::Attr(F, QStringLiteral("Name"));
        if (!files.contains(name)) {
            files.insert(name);
            Files.Add(name, false);
        }
    };
    for (TXmlNode c : Xml::Children(Element)) {
        if (Xml::Name(c) == QLatin1String("NodalPointScheme")) {
            Points.Append({Xml::Attr(c, QStringLiteral("Definition"))});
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
    SaveDocumentRows(Xml::AddChild(Parent, QStringLiteral("Appendix")), Documents, Context, AppliedFilesElement());
}

void TAppendix4Page::LoadFromXml(TXmlNode Element) {
    if (Element)
        LoadDocumentRows(Xml::Children(Element), Documents);
}
