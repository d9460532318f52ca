/*
 * Holds what the spreadsheet sources share behind the public header: the session state, the
 * package's type strings and small XML helpers. Application objects attach to the single session,
 * and workbooks are owned by it. The type strings are compared when a package is read and written
 * out when parts are added, so they must match the file format exactly.
 */
#pragma once
// Shared pieces of the spreadsheet implementation files.

#include "Excel.h"
#include "OfficeError.h"
#include "OfficeXml.h"

#include <QDir>
#include <QFileInfo>

struct TExcelSession {
    // Owns the workbooks. They are held by pointer, so a reference to one stays valid while the
    // list grows, until that book is closed or the session reset.
    std::vector<std::unique_ptr<TExcelWorkbook>> Books;
    bool ScreenUpdating = true, Interactive = true, Visible = false;
    int WindowState = xlNormal;
    int BlankCounter = 0;
    // Last number given out for each template, keyed by its base name in lower case.
    std::map<QString, int> TemplateCounters;
    int Connections = 0;
};

TExcelSession& ExcelSession();
QString ExcelVersionText();

namespace ExcelTypes {
inline const QString Worksheet = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet");
inline const QString OfficeDocument =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
inline const QString SharedStrings =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings");
inline const QString Styles = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
inline const QString Drawing = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing");
inline const QString Image = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image");
inline const QString CalcChain =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain");
inline const QString WorksheetContent =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml");
inline const QString WorkbookContent =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml");
// Marks a template; saving replaces it with WorkbookContent.
inline const QString TemplateContent =
    QStringLiteral("application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml");
inline const QString DrawingContent = QStringLiteral("application/vnd.openxmlformats-officedocument.drawing+xml");
}  // namespace ExcelTypes

// Children of a worksheet in schema order.
const std::vector<const char*>& WorksheetOrder();
// EnsureChild takes these lists to put a new element in its schema place.
const std::vector<const char*>& WorkbookOrder();
const std::vector<const char*>& StyleSheetOrder();

// The row and column of a cell element ("r" attribute).
bool CellPosition(xmlNode* Cell, int& Row, int& Column);
// Parses an XML fragment with the usual prefixes declared and copies it into Doc.
xmlNode* ImportFragment(xmlDoc* Doc, const QByteArray& Fragment);
QString NativeName(const QString& Path);
