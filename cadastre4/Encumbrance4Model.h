#pragma once
// The encumbrance of a schema-04 part or entry parcel without widgets: its kind (a code of the
// classifier dEncumbrances, kept as read when the classifier lacks it), name, the parcel in
// whose favour a servitude is set, and the documents that establish it.

#include "cadastre/PageModel.h"

#include <QList>

// The kinds of "GKN\dEncumbrances.xsd"; empty when the file is missing or unreadable.
TClassifierList Encumbrance4Kinds();

class TEncumbrance4 {
public:
    QString TypeCode;
    // The fields of the frame, as it declares them.
    static const TFieldTable& Fields();
    TTextField Name = DeclaredText(Fields(), QStringLiteral("EditName"));
    TTextField EncumbranceKN = DeclaredText(Fields(), QStringLiteral("EditEncumbranceKN"));

    const QList<TDocumentRow>& Documents() const { return FDocuments; }
    // Rows get an id unique within this encumbrance, also after deletions; answers it.
    int AddDocument(TDocumentRow Row) { return AddRowWithId(FDocuments, std::move(Row), FNextId); }
    void UpdateDocument(const TDocumentRow& Row) { ReplaceRowById(FDocuments, Row); }
    void DeleteDocument(int Id) { RemoveRowById(FDocuments, Id); }

    // Empty state with the first kind of Kinds (none when empty).
    void Init(const TClassifierList& Kinds);
    // Fills from an Encumbrance element; false and nothing changed for another element or none.
    // A malformed document date raises EConvertError, and a text its field refuses
    // GeoCommon::EPointValueError naming the place, leaving the encumbrance as it was.
    bool LoadFromXml(TXmlNode Element);
    // Appends Encumbrance under Parent. Without a kind the required-field message is raised at
    // the kind list (in template mode Type is written empty). The documents' applied files are
    // placed through the context; the rows take the new references once the plan is written.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context);

private:
    QList<TDocumentRow> FDocuments;
    int FNextId = 1;
};
