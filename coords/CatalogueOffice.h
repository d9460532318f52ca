#pragma once
// The catalogue in a new spreadsheet workbook or word-processor document, left open for the user.
// Whatever happens, the application's screen updating and interactivity are switched back on and
// it is made visible, so that a failure midway never leaves the user's application unusable.

#include "Catalogue.h"

#include "platform/office/Excel.h"
#include "platform/office/Word.h"

inline const QString CatalogueFontName = QStringLiteral("Times New Roman Cyr");
inline constexpr int CatalogueFontSize = 12;

// Connects App, writes the job into a new workbook's first sheet and disconnects.
void SendCatalogueToExcel(TExcelApplication& App, const TCatalogueJob& Job);
// Connects App, writes the job into a new document and disconnects.
void SendCatalogueToWord(TWordApplication& App, const TCatalogueJob& Job);
