#pragma once
// The document dialog over one document kept by a page (TDocumentRow): the category and use
// documents of a new parcel and the documents of an encumbrance.

#include "cadastre/PageModel.h"
#include "cadastre/PartyRecords.h"

class QWidget;

// A document table (TRecordTable::DocumentFields) holding Row, current; empty for nullptr.
TRecordTable DocumentTableOf(const TDocumentRow* Row);
// The table's current row as a page's document, keeping Id.
TDocumentRow DocumentRowOf(const TRecordTable& Table, int Id);
// Shows the document dialog on Row (Add: a new one) for the page or frame From; on OK Row holds
// the dialog's document. Cancel leaves Row as it was.
bool EditDocumentRow4(TDocumentRow& Row, bool Add, const QString& ElementName, const QString& CodePrefix,
                      QWidget* From);
