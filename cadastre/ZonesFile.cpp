#include "ZonesFile.h"

#include "BoundaryPlan.h"
#include "DocumentOutput.h"
#include "GeodataCommon.h"

#include <QDir>
#include <QFileInfo>

#include <libxml/xmlwriter.h>

#include <new>
#include <optional>

const SafeXml::TSizeLimit ZonesFileSizeLimit{qint64(128) << 20,
                                       QStringLiteral("Разделите зоны на несколько документов территориальных зон.")};

std::unique_ptr<TZonesDocument> TZonesDocument::Open(const QString& FileName, const SafeXml::TSizeLimit& Limit) {
    try {
        return OpenStream(FileName, Limit);
    } catch (const GeoCommon::EPointValueError& e) {
        throw GeoCommon::FileValueError(FileName, e, QStringLiteral("Файл не открыт."));
    }
}

std::unique_ptr<TZonesDocument> TZonesDocument::OpenStream(const QString& FileName, const SafeXml::TSizeLimit& Limit) {
    const TReturnFreedMemory trim; // the parse's own blocks, once it is done
    SafeXml::TStream stream(FileName, SafeXml::DropBlanks, Limit);
    if (!stream.Root())
        throw EConvertError(QStringLiteral("Файл \"%1\" пуст.").arg(QDir::toNativeSeparators(FileName)));
    // The root and its eDocument without their children: all a refusal names the file by.
    TXmlDocument head(stream.Local());
    xmlFreeNode(xmlDocSetRootElement(head.Doc(), stream.CopyElement(head.Doc())));
    auto zones = std::make_unique<TZonesDocument>();
    bool requestSeen = false, documentSeen = false;
    stream.Children([&] {
        const QString name = stream.Local();
        if (name == QLatin1String("Request_ZoneToGKN") && !requestSeen) {
            requestSeen = true;
            // The first of each part is read, as from a whole tree.
            bool title = false, declarant = false, systems = false, list = false;
            stream.Children([&] {
                const QString part = stream.Local();
                if (part == QLatin1String("Zones") && !list) {
                    list = true;
                    stream.Children([&] {
                        if (stream.Local() == QLatin1String("Zone"))
                            zones->ZoneList.AddZone()->LoadFromXml(stream.Expand());
                        stream.Skip();
                    });
                    return;
                }
                if (part == QLatin1String("Title") && !title) {
                    title = true;
                    zones->Document.LoadTitle(stream.Expand());
                } else if (part == QLatin1String("Declarant") && !declarant) {
                    declarant = true;
                    zones->Document.LoadDeclarants(stream.Expand());
                } else if (part == QLatin1String("Coord_Systems") && !systems) {
                    systems = true;
                    zones->Document.CoordSystems.LoadFromXml(stream.Expand());
                }
                stream.Skip();
            });
            if (!declarant)
                zones->Document.LoadDeclarants(nullptr);
            return;
        }
        if (name == QLatin1String("eDocument") && !documentSeen) {
            documentSeen = true;
            xmlAddChild(head.Root(), stream.CopyElement(head.Doc()));
        }
        stream.Skip();
    });
    // What follows the root must still be well-formed.
    while (stream.Read()) {
    }
    if (!requestSeen)
        throw EConvertError(QStringLiteral("Файл \"%1\" не является документом территориальных зон (нет элемента "
                                           "Request_ZoneToGKN): это %2. Окно территориальных зон открывает "
                                           "документы территориальных зон версии XML-схемы 02.")
                                .arg(QDir::toNativeSeparators(FileName), Xml::DocumentKindText(head.Root())));
    zones->FileName = FileName;
    zones->SourceFileName = FileName;
    return zones;
}

void TZonesDocument::LoadFrom(TXmlNode Root) {
    const TXmlNode request = Xml::Child(Root, QStringLiteral("Request_ZoneToGKN"));
    Document.LoadFromXml(request);
    ZoneList.LoadFromXml(Xml::Child(request, QStringLiteral("Zones")));
}

QString TZonesDocument::SourceFolder() const {
    const QString file = SourceFileName.isEmpty() ? FileName : SourceFileName;
    return file.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(file).absolutePath());
}

QString TZonesDocument::DefaultFileName(const QDate& Today) const {
    return QStringLiteral("ZONE_") + Today.toString(QStringLiteral("ddMMyyyy")) + QLatin1Char('_') +
           BareGuidText(Document.FGuid) + QStringLiteral(".xml");
}

QString TZonesDocument::Caption() const {
    const QString name = FileName.isEmpty() ? QStringLiteral("Новый") : QFileInfo(FileName).completeBaseName();
    return QStringLiteral("Территориальные зоны и зоны с особыми условиями использования территорий - ") + name +
           QStringLiteral(" / версия XML-схемы - 02");
}

// The zones document written as its parts are saved: the frame's elements are opened and closed
// on the output, each part (the title, the declarants, one zone, the systems) is made as a small
// tree, written whole and freed. The text is what the whole tree written at once would be.
class TZonesWriter {
public:
    explicit TZonesWriter(TPlanSink& Sink) : FParts(QStringLiteral("Request_ZoneToGKN")) {
        // Attributes keep their characters, as the whole document is written in UTF-8.
        FParts.Doc()->encoding = xmlStrdup(BAD_CAST "UTF-8");
        xmlOutputBufferPtr out = xmlOutputBufferCreateIO(TPlanSink::Write, nullptr, &Sink, nullptr);
        FWriter = out ? xmlNewTextWriter(out) : nullptr;
        if (!FWriter) {
            if (out)
                xmlOutputBufferClose(out);
            throw std::bad_alloc();
        }
        FOut = out;
        Check(xmlTextWriterStartDocument(FWriter, nullptr, "UTF-8", nullptr));
    }
    ~TZonesWriter() { xmlFreeTextWriter(FWriter); }
    TZonesWriter(const TZonesWriter&) = delete;
    TZonesWriter& operator=(const TZonesWriter&) = delete;

    // Where the pages save the parts: Request_ZoneToGKN of a scratch tree.
    TXmlNode Parts() const { return FParts.Root(); }

    void Start(const char* Name) { Check(xmlTextWriterStartElement(FWriter, BAD_CAST Name)); }
    void Attribute(const char* Name, const char* Value) {
        Check(xmlTextWriterWriteAttribute(FWriter, BAD_CAST Name, BAD_CAST Value));
    }
    void End() { Check(xmlTextWriterEndElement(FWriter)); }

    // Every child of Parent written whole, in order, and freed.
    void WriteChildren(TXmlNode Parent) {
        while (TXmlNode c = Parent->children) {
            // The open element's start tag ends, so that the part can go straight to the output.
            Check(xmlTextWriterWriteRawLen(FWriter, BAD_CAST "", 0));
            xmlNodeDumpOutput(FOut, FParts.Doc(), c, 0, 0, "UTF-8");
            Check(0);
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        }
    }

    void Finish() {
        Check(xmlTextWriterEndDocument(FWriter));
        Check(xmlTextWriterFlush(FWriter));
    }

private:
    // The output's own faults are of memory: the disk's are noted by the sink.
    void Check(int Result) const {
        if (Result < 0 || (FOut && FOut->error))
            throw std::bad_alloc();
    }

    TXmlDocument FParts;
    xmlTextWriterPtr FWriter = nullptr;
    xmlOutputBufferPtr FOut = nullptr;
};

namespace {

void CollectEntSys(TXmlNode Node, QStringList& Out) {
    for (TXmlNode child : Xml::Children(Node)) {
        if (Xml::HasAttr(child, QStringLiteral("Ent_Sys")))
            Out << Xml::Attr(child, QStringLiteral("Ent_Sys"));
        CollectEntSys(child, Out);
    }
}

} // namespace

void TZonesDocument::Write(TZonesWriter& Writer, TSaveContext& Context) {
    const TXmlNode parts = Writer.Parts();
    Writer.Start("ZoneToGKN");
    Writer.Start("eDocument");
    Writer.Attribute("Version", "02");
    Writer.End();
    Writer.Start("Request_ZoneToGKN");
    try {
        Document.SaveToXml(parts, Context);
    } catch (EControlException& e) {
        if (!e.Source)
            e.Source = &Document;
        throw;
    }
    Writer.WriteChildren(parts);

    // A zone measured in a system the document no longer lists would be read as measured in none,
    // or in another one: the document is not written then. Said once every zone passed its checks.
    QSet<QString> listed;
    for (const TCoordSystemRow& r : Document.CoordSystems.Rows())
        listed.insert(r.CsId);
    std::optional<EControlException> unlisted;
    size_t written = 0;
    bool zonesOpen = false;
    Context.ChildSaved = [&](TXmlNode Parent) {
        if (Parent->parent != parts)
            return;
        if (!zonesOpen) {
            Writer.Start("Zones");
            zonesOpen = true;
        }
        for (TXmlNode zone = Parent->children; zone; zone = zone->next, ++written) {
            if (unlisted || written >= ZoneList.Zones().size())
                continue;
            QStringList references;
            CollectEntSys(zone, references);
            for (const QString& id : references)
                if (!listed.contains(id)) {
                    const TZonePage* page = ZoneList.Zones()[written].get();
                    unlisted = EControlException::CreateFor(
                        Geo03::TGeodataModel::CoordSystemName,
                        QStringLiteral("Зона \"%1\" указывает систему координат \"%2\", которой нет в списке "
                                       "систем координат документа. Выберите систему координат зоны.")
                            .arg(page->Caption(), id));
                    unlisted->Source = static_cast<const TPageModel*>(page);
                    break;
                }
        }
        Writer.WriteChildren(Parent);
    };
    struct TForget {
        TSaveContext& Context;
        ~TForget() { Context.ChildSaved = nullptr; }
    } forget{Context};
    try {
        ZoneList.SaveToXml(parts, Context);
    } catch (EControlException& e) {
        if (!e.Source)
            e.Source = &ZoneList;
        throw;
    }
    if (unlisted)
        throw *unlisted;
    // The list's element, its zones written and gone: closed on the output.
    if (!zonesOpen)
        Writer.Start("Zones");
    Writer.End();
    const TXmlNode zones = Xml::Child(parts, QStringLiteral("Zones"));
    xmlUnlinkNode(zones);
    xmlFreeNode(zones);
    Document.SaveCoordSystems(parts);
    Writer.WriteChildren(parts);
    Writer.Finish();
}

QByteArray TZonesDocument::ToXml(TSaveContext& Context) {
    QByteArray bytes;
    TPlanSink sink;
    sink.Bytes = &bytes;
    WriteThrough(sink, [&] {
        TZonesWriter writer(sink);
        Write(writer, Context);
    });
    return bytes;
}

void TZonesDocument::SavePlan() {
    const TReturnFreedMemory trim;
    if (FileName.isEmpty())
        throw ETerravox(QStringLiteral("Не задано имя файла территориальных зон."));
    const QString source = SourceFileName.isEmpty() ? QDir::cleanPath(QFileInfo(FileName).absolutePath())
                                                    : SourceFolder();
    TAppliedFiles files(source, QFileInfo(FileName).absolutePath());
    TSaveContext context;
    context.TemplateMode = TemplateMode;
    context.PlaceAppliedFile = [&](const QString& Name) {
        // A name that came with a file may only point into that file's folder; a file the user
        // chose may lie anywhere.
        const QString path = files.SourceOf(Name);
        if (!PickedImages.contains(path) && !InsideFolder(path, source))
            throw EInOutError(QStringLiteral("Изображение \"%1\" лежит вне папки документа и не будет "
                                             "скопировано. Добавьте его заново. Файл не сохранен.")
                                  .arg(Name));
        return files.Place(Name);
    };
    TPlanFolder folder(QFileInfo(FileName).absolutePath());
    // Held through the rename: a save of another program in this folder waits, and the file is
    // still what the document was read from when it is replaced.
    const TFolderWriteLock lock(QFileInfo(FileName).absolutePath(), FileName);
    RefuseChangedFile(Stamp, FileName);
    // What a save cut short (a killed program) left beside the file goes with this one.
    RemoveStaleStagedFiles(FileName);
    TStagedFile staged(FileName);
    {
        // The page checks come before any fault of the disk: a file that cannot be written is
        // said once every page passed.
        TPlanSink sink;
        sink.File = &staged;
        WriteThrough(sink, [&] {
            TZonesWriter writer(sink);
            Write(writer, context);
        });
        if (sink.Failed || !staged.Finish())
            throw WriteFailure(staged);
    }
    // Every page passed its checks and the file is written beside: now the images, then the file.
    files.CopyAll(QStringLiteral("Файл территориальных зон не сохранен."));
    // Changed by a program that does not lock the folder while the document was written.
    RefuseChangedFile(Stamp, FileName);
    if (!staged.Commit())
        throw WriteFailure(staged);
    folder.Keep();
    for (const auto& apply : context.AfterWrite)
        apply();
    SourceFileName = FileName;
    try {
        Stamp = TFileStamp::Of(FileName);
    } catch (const EInOutError&) {
        Stamp = {};
    }
}
