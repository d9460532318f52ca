#pragma once
// What every page and record dialog of the document editors shares besides the page base:
// classifier lists read from the state cadastre's schemas, date and GUID texts, number texts of
// plans, and opening an applied file with the desktop's opener.

#include "CadastreServices.h"
#include "XmlDom.h"

#include "core/SelectionTypes.h"

#include <QDate>
#include <QString>
#include <QUuid>
#include <QVector>

// One entry of a classifier list: the code written into documents and the name shown.
struct TClassifierInfo {
    QString FCode;
    QString FName;
    static TClassifierInfo CreateEntry(const QString& Code, const QString& Name) { return {Code, Name}; }
    bool operator==(const TClassifierInfo&) const = default;
};
using TClassifierList = QVector<TClassifierInfo>;

// The folder the schemas are read from: "GKN" beside the program unless set (tests).
QString ClassifierFolder();
void SetClassifierFolder(const QString& Folder);

// The entries of the first xs:restriction (qualified name as written): every xs:enumeration
// child with a value; the name is the text of its xs:annotation/xs:documentation, and an
// enumeration without one is skipped. A file without a restriction gives an empty list.
// Raises EConvertError for a file that is not well-formed.
TClassifierList ReadClassifierFile(const QString& FileName);

// The list of a schema named relative to the program's folder ("GKN\dOPF.xsd"). A missing
// folder or file gives an empty list and, in Problem, the message for the user.
TClassifierList LoadClassifierList(const QString& RelativePath, QString* Problem = nullptr);
QString MissingClassifierMessage(const QString& RelativePath);
// Which of these schemas ("GKN\dAction.xsd") the classifier folder lacks and where they belong;
// empty when every one is there.
QString MissingClassifiersMessage(const QStringList& RelativePaths);

// Index of the first entry with that code, -1 when none (the code is then shown as it is).
int IndexOfCode(const TClassifierList& List, const QString& Code);

// The text of a node, empty for a missing one.
QString XmlNodeText(TXmlNode Node);
// A "Y-M-D" date, also with a time-zone suffix ("Z", "+04:00"); empty text or a missing node
// gives a null date. Raises EConvertError for anything else or an impossible date.
QDate DateOfVariant(const QString& Text);
QDate XmlNodeDate(TXmlNode Node);
// Year, "-", month and day with two digits; empty for a null date.
QString DateAsVariant(const QDate& Date);

// 36 upper-case hexadecimal characters in groups 8-4-4-4-12, no braces.
QString BareGuidText(const QUuid& Guid);

// Fixed point with two decimals and ".", rounded half away from zero on the decimal digits as
// written (2.675 gives "2.68").
QString TwoDecimalsText(double X);
// The plan's X is the map's northing (Y), its Y the map's easting (X).
QString PlanXText(const TMyPoint& P);
QString PlanYText(const TMyPoint& P);

// Opens an applied file named in a document with the desktop's opener: only a file that lies
// inside Folder (after resolving "..") and is a document or a picture. Raises ETerravox with the
// reason otherwise.
void OpenWithShell(const QString& FileName, const QString& Folder);
QString ResolveAppliedPath(const QString& FileName, const QString& Folder);

// The one rule of where a file named in a document lies, for opening it and for packing it.
// The path the name points at: "\\" and "/" alike; a drive letter or a leading separator make the
// name absolute, any other is taken from Folder; "." and ".." are resolved.
QString AppliedFilePath(const QString& Name, const QString& Folder);
// Whether the absolute Path lies below Folder (not the folder itself, nor a sibling whose name
// begins with the folder's), a link's target included.
bool InsideFolder(const QString& Path, const QString& Folder);
