#pragma once
// The records of the zones editor's dialogs without widgets: a natural person as the declarant
// (Person) or as the agent (Agent), a public authority (Governance), and a zone's base document
// (Document) with its publication, counts and image files.

#include "PartyRecords.h"
#include "ZoneFields.h"

#include <QSet>

#include <optional>
#include <utility>

// Person (kind 0) or agent (kind 3).
class TZonePersonRecord : public TPersonRecord {
public:
    // The person dialog's fields as the zones file takes them.
    static const TFieldTable& Fields();
    TZonePersonRecord() : TPersonRecord(Fields()) {}

    int FKind = 0;
    TTextField Appointment = ZoneText(Fields(), "EditAppointment", 255);

    // Kind 0 or 3; in edit mode the kind is the current row's TYPE.
    void OpenForRecord(int Mode, TRecordTable& Table, int Kind, bool ATemplateMode = false);
    bool AppointmentVisible() const { return FKind == 3; }

    QString FragmentName() const override { return FKind == 3 ? QStringLiteral("Agent") : QStringLiteral("Person"); }
    QString AddCaption() const override;
    QString EditCaption() const override;
    void Clear() override;

protected:
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
    void SetRowFields(TRecordTable& Table) const override;
};

// Public authority or foreign legal entity; a type code the classifier lacks is kept.
class TZoneGovernanceRecord : public TGovernanceRecord {
public:
    // The authority dialog's fields as the zones file takes them.
    static const TFieldTable& Fields();
    TZoneGovernanceRecord() : TGovernanceRecord(Fields()) {}
    QString AddCaption() const override {
        return QStringLiteral("Добавление органа власти или иностранного юридического лица");
    }
    QString EditCaption() const override {
        return QStringLiteral("Изменение органа власти или иностранного юридического лица");
    }
};

// The fields of the legal-entity dialog (FormAddOrganization) as the zones file takes them.
const TFieldTable& ZoneOrganizationFields();

// A zone's base document.
class TZoneDocumentRecord : public TDocumentRecord {
public:
    // The document dialog's fields as the zones file takes them.
    static const TFieldTable& Fields();
    TZoneDocumentRecord() : TDocumentRecord(Fields()) {}
    // Reads the values of a Document element of a zones file that these fields show: raises
    // GeoCommon::EPointValueError naming Where and the field for one its field refuses.
    static void ReadFileValues(TXmlNode Document, const QString& Where);

    TTextField SourcePublication = ZoneText(Fields(), "EditSourcePublication", 255);
    TTextField QuantityOriginal = ZoneText(Fields(), "EditQuantityOriginal", 6);
    TTextField QuantitySheets = ZoneText(Fields(), "EditQuantitySheets", 6);
    // The counts as the zones schema lets a document give them: attributes of Quantity, or its
    // child Original. Read from the child, they are written back there while both are given.
    bool QuantityInChild = false;
    // A child Original beside counts given as attributes (which the edits show): written back as read.
    std::optional<std::pair<QString, QString>> KeptOriginal;
    // The image table: full paths chosen here, or names read from the document.
    QStringList Images;
    // The files the user chose in this session (clean absolute paths); shared with the document,
    // whose save copies only these from outside its folder.
    QSet<QString>* PickedImages = nullptr;
    // The folder of the zones file; empty for a document not saved yet.
    QString DocumentFolder;

    // "Добавить": the chosen file.
    void AddImage(const QString& FileName);
    void DeleteImage(int Row);
    // "Просмотреть": the file to open. A file chosen in this session opens where it is; a name
    // read from a document only inside the document's folder; either only when it is a
    // document or a picture. Raises ETerravox with the reason otherwise.
    QString ViewPath(int Row) const;
    void View(int Row) const;

    void Clear() override;

protected:
    void LoadElement(TXmlNode Root) override;
    void SaveElement(TXmlNode Root) const override;
};
