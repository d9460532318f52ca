/*
 * Holds one encumbrance of a plan: its kind, name, servitude parcel and documents. Init resets it
 * to the first kind of the classifier, LoadFromXml replaces it from an Encumbrance element, and
 * SaveToXml writes it back, refusing an empty kind outside template mode.
 */
#include "Encumbrance4Model.h"

#include "Document4Record.h"

#include "cadastre/PlanValues.h"

#include <algorithm>

const TFieldTable& TEncumbrance4::Fields() {
    static const TFieldTable Table = DocumentFieldTable(
        QStringLiteral("FrameEncumbrance4"),
        {{"EditName", "Encumbrance/Name", "Наименование обременения", DocumentText(4000, true)},
         {"EditEncumbranceKN", "Encumbrance/CadastralNumber_Restriction",
          "Кадастровый номер ЗУ, в пользу которого установлен сервитут", CadastralNumberText(true)}});
    return Table;
}

// A classifier that cannot be read gives an empty list instead of an error. Init then leaves
// TypeCode empty, and the problem surfaces as a required field on saving.
TClassifierList Encumbrance4Kinds() {
    try {
        return LoadClassifierList(QStringLiteral("GKN\\dEncumbrances.xsd"));
    } catch (const ETerravox&) {
        return {};
    }
}

void TEncumbrance4::Init(const TClassifierList& Kinds) {
    TypeCode = Kinds.isEmpty() ? QString() : Kinds.first().FCode;
    Name.Text.clear();
    EncumbranceKN.Text.clear();
    FDocuments.clear();
}

// Reads into a separate record and moves it over this one at the end, so an exception on the way
// leaves the old data whole.
bool TEncumbrance4::LoadFromXml(TXmlNode Element) {
    if (!Element || Xml::Name(Element) != QLatin1String("Encumbrance"))
        return false;
    TEncumbrance4 e;
    // Carried over so that the move below does not set the id counter back.
    e.FNextId = FNextId;
    // The code read stays, known or not.
    e.TypeCode = Xml::ChildText(Element, QStringLiteral("Type"));
    const auto text = [&](const TTextField& Field, const QString& Child) {
        const TXmlNode n = Xml::Child(Element, Child);
        const QString v = n ? XmlNodeText(n) : QString();
        return ReadDocumentTextOfAnyWidth(*Field.Decl, n ? &v : nullptr, QStringLiteral("Encumbrance"));
    };
    e.Name.Text = text(e.Name, QStringLiteral("Name"));
    e.EncumbranceKN.Text = text(e.EncumbranceKN, QStringLiteral("CadastralNumber_Restriction"));
    for (const TDocumentRow& row : LoadDocuments4Of(Element, QStringLiteral("Encumbrance, Document")))
        e.AddDocument(row);
    *this = std::move(e);
    return true;
}

void TEncumbrance4::SaveToXml(TXmlNode Parent, TSaveContext& Context) {
    if (TypeCode.isEmpty() && !Context.TemplateMode)
        throw EControlException::CreateFor(QStringLiteral("ComboBoxEncumbrance"),
                                           RequiredFieldMessage(QStringLiteral("Вид обременения")));
    const TXmlNode e = Xml::AddChild(Parent, QStringLiteral("Encumbrance"));
    if (const auto v = ValueOfField(Name, Context))
        Xml::AddTextChild(e, QStringLiteral("Name"), *v);
    Xml::AddTextChild(e, QStringLiteral("Type"), TypeCode);
    if (const auto kn = ValueOfField(EncumbranceKN, Context))
        Xml::AddTextChild(e, QStringLiteral("CadastralNumber_Restriction"), *kn);
    // A Documents element is made only if some row has XML. Once it is made, the rows are all
    // passed to SaveDocumentRow, by non-const reference.
    const bool anyDocument =
        std::any_of(FDocuments.begin(), FDocuments.end(), [](const TDocumentRow& r) { return !r.Xml.isEmpty(); });
    if (anyDocument) {
        const TXmlNode docs = Xml::AddChild(e, QStringLiteral("Documents"));
        for (TDocumentRow& d : FDocuments)
            SaveDocumentRow(docs, d, Context);
    }
}
