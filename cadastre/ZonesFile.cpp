#include "ZonesFile.h"

#include "BoundaryPlan.h"

#include <QDir>
#include <QFileInfo>

const SafeXml::TSizeLimit ZonesFileSizeLimit{qint64(128) << 20,
                                       QStringLiteral("Разделите зоны на несколько документов территориальных зон.")};

std::unique_ptr<TZonesDocument> TZonesDocument::Open(const QString& FileName, const SafeXml::TSizeLimit& Limit) {
    const SafeXml::TDocPtr doc = SafeXml::ParseFile(FileName, SafeXml::DropBlanks, Limit);
    const TXmlNode root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        throw EConvertError(QStringLiteral("Файл \"%1\" пуст.").arg(QDir::toNativeSeparators(FileName)));
    if (!Xml::Child(root, QStringLiteral("Request_ZoneToGKN")))
        throw EConvertError(QStringLiteral("Файл \"%1\" не является документом территориальных зон (нет элемента "
                                           "Request_ZoneToGKN): это %2. Окно территориальных зон открывает "
                                           "документы территориальных зон версии XML-схемы 02.")
                                .arg(QDir::toNativeSeparators(FileName), Xml::DocumentKindText(root)));
    auto zones = std::make_unique<TZonesDocument>();
    zones->LoadFrom(root);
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

QByteArray TZonesDocument::ToXml(TSaveContext& Context) {
    TXmlDocument doc(QStringLiteral("ZoneToGKN"));
    const TXmlNode root = doc.Root();
    Xml::SetAttr(Xml::AddChild(root, QStringLiteral("eDocument")), QStringLiteral("Version"), QStringLiteral("02"));
    const TXmlNode request = Xml::AddChild(root, QStringLiteral("Request_ZoneToGKN"));
    try {
        Document.SaveToXml(request, Context);
    } catch (EControlException& e) {
        if (!e.Source)
            e.Source = &Document;
        throw;
    }
    try {
        ZoneList.SaveToXml(request, Context);
    } catch (EControlException& e) {
        if (!e.Source)
            e.Source = &ZoneList;
        throw;
    }
    CheckCoordSystemReferences(Xml::Child(request, QStringLiteral("Zones")));
    Document.SaveCoordSystems(request);
    return doc.ToBytes();
}

namespace {

void CollectEntSys(TXmlNode Node, QStringList& Out) {
    for (TXmlNode child : Xml::Children(Node)) {
        if (Xml::HasAttr(child, QStringLiteral("Ent_Sys")))
            Out << Xml::Attr(child, QStringLiteral("Ent_Sys"));
        CollectEntSys(child, Out);
    }
}

} // namespace

// A zone measured in a system the document no longer lists would be read as measured in none, or
// in another one: the document is not written then.
void TZonesDocument::CheckCoordSystemReferences(TXmlNode Zones) const {
    QSet<QString> listed;
    for (const TCoordSystemRow& r : Document.CoordSystems.Rows())
        listed.insert(r.CsId);
    const QList<TXmlNode> written = Xml::Children(Zones, QStringLiteral("Zone"));
    for (int i = 0; i < written.size() && i < int(ZoneList.Zones().size()); ++i) {
        QStringList references;
        CollectEntSys(written[i], references);
        for (const QString& id : references)
            if (!listed.contains(id)) {
                const TZonePage* zone = ZoneList.Zones()[size_t(i)].get();
                EControlException e = EControlException::CreateFor(
                    Geo03::TGeodataModel::CoordSystemName,
                    QStringLiteral("Зона \"%1\" указывает систему координат \"%2\", которой нет в списке систем "
                                   "координат документа. Выберите систему координат зоны.")
                        .arg(zone->Caption(), id));
                e.Source = static_cast<const TPageModel*>(zone);
                throw e;
            }
    }
}

void TZonesDocument::SavePlan() {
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
    const QByteArray bytes = ToXml(context);
    // Every page passed its checks: now the images, then the document itself.
    files.CopyAll(QStringLiteral("Файл территориальных зон не сохранен."));
    WriteFileAtomically(FileName, bytes);
    for (const auto& apply : context.AfterWrite)
        apply();
    SourceFileName = FileName;
}
