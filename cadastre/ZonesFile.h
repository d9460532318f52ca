#pragma once
// One territorial-zones document (root ZoneToGKN) without its window: the request page, the
// zone list, the file name, the template flag, reading, writing in the file's order, the image
// files of the base documents in "Images" and the default name.

#include "FileStamp.h"
#include "ZoneDocumentPage.h"
#include "ZonePage.h"
#include "platform/xml/SafeXml.h"

#include <QDate>
#include <QSet>

#include <memory>

// The pages of the zones are held whole once read (about the file's size): 128 MB, far beyond the
// zones of any request.
extern const SafeXml::TSizeLimit ZonesFileSizeLimit;

class TZonesWriter;

class TZonesDocument {
public:
    TZoneDocumentPage Document;
    TZoneListPage ZoneList;

    QString FileName;       // empty for a new document
    QString SourceFileName; // the file whose folder relative image names point into
    bool TemplateMode = false;
    // Image files the user chose in this session (clean absolute paths): the only files from
    // outside the document's folder that a save copies.
    QSet<QString> PickedImages;
    // What FileName held when the document was read from it, last written to it, or when the user
    // chose it: a save over a file that no longer holds it raises EDocumentChanged.
    TFileStamp Stamp;

    // Reads a zones file into a new document, FileName and SourceFileName set to the file, as it
    // streams in: one zone parsed at a time. Raises with a message for an unreadable, malformed or
    // empty file (wherever its fault lies), a file beyond Limit (before it is read)
    // and a file without Request_ZoneToGKN; the root's name and eDocument are not read.
    static std::unique_ptr<TZonesDocument> Open(const QString& FileName,
                                                const SafeXml::TSizeLimit& Limit = ZonesFileSizeLimit);
    // The same from a parsed document (the first Request_ZoneToGKN of Root).
    void LoadFrom(TXmlNode Root);

    // The folder relative image names point into; empty for a new document.
    QString SourceFolder() const;

    // "ZONE_" + ddmmyyyy + "_" + GUID + ".xml"
    QString DefaultFileName(const QDate& Today) const;
    QString Caption() const;

    // The document in the file's order; page checks raise EControlException with Source set.
    QByteArray ToXml(TSaveContext& Context);
    // Checks every page as it writes the file zone by zone into a temporary file beside FileName,
    // copies the images into "Images" beside FileName, renames the file in, and only then lets the
    // documents take the new image names and sets SourceFileName. A failed check, write or copy
    // leaves the file and the folder as they were.
    void SavePlan();

private:
    static std::unique_ptr<TZonesDocument> OpenStream(const QString& FileName, const SafeXml::TSizeLimit& Limit);
    // The document through Writer, one zone held as a tree at a time; the checks of the whole
    // (a zone in a system the document lacks) are raised once every page passed its own.
    void Write(TZonesWriter& Writer, TSaveContext& Context);
};
