#include "CadastreImport.h"

#include "CadastreEngine.h"

#include "platform/gis/GisDeferred.h"
#include "platform/xml/CadastreDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>
#include <archive.h>
#include <archive_entry.h>

namespace {
// Removes a folder with its contents when it goes out of scope, whatever happened.
class TTempFolder {
public:
    TTempFolder() {
        FPath = QDir(QDir::tempPath()).filePath(QStringLiteral("QARTO/") + QUuid::createUuid().toString());
        if (!QDir().mkpath(FPath))
            throw EInOutError(QStringLiteral("Не удалось создать временный каталог \"%1\"").arg(FPath));
    }
    ~TTempFolder() { QDir(FPath).removeRecursively(); }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
    const QString& Path() const { return FPath; }

private:
    QString FPath;
};

// Why an archive cannot be read, in words the user can act on (the library's own are English).
[[noreturn]] void ArchiveFault(const QString& Archive, struct archive* A) {
    const QFileInfo file(Archive);
    const QString name = QDir::toNativeSeparators(Archive);
    if (!file.exists())
        throw EInOutError(QStringLiteral("Архив \"%1\" не найден.").arg(name));
    if (!file.isReadable())
        throw EInOutError(QStringLiteral("Нет доступа к архиву \"%1\".").arg(name));
    if (file.size() == 0)
        throw EInOutError(QStringLiteral("Архив \"%1\" пуст: размер файла 0 байт.").arg(name));
    // No format told by the first bytes: no archive at all.
    if (archive_format(A) == 0)
        throw EInOutError(QStringLiteral("Файл \"%1\" не является архивом ZIP или 7z.").arg(name));
    throw EInOutError(QStringLiteral("Архив \"%1\" поврежден и не может быть прочитан.").arg(name));
}

// A GIS refusal because another session holds or wrote a table: the document is not imported,
// and what the user does is import it again once the other session is done.
QString WithWhatToDo(const QString& Message) {
    if (!Message.contains(QStringLiteral("другим сеансом")) && !Message.contains(QStringLiteral("другом сеансе")))
        return Message;
    return Message + QStringLiteral(" Документ не импортирован: повторите импорт, когда другой сеанс закончит запись.");
}

QString Ext(const QString& Path) {
    return QFileInfo(Path).suffix().toLower();
}

// Files of one extension below Folder, subfolders included, in a stable order.
QStringList FilesWithExt(const QString& Folder, const QString& Suffix) {
    QStringList files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).suffix().compare(Suffix, Qt::CaseInsensitive) == 0)
            files << f;
    }
    files.sort();
    return files;
}

// A file unpacked from an archive as the user knows it: its name inside the archive, and the
// archive (a nested one by the archive that holds it), never the temporary copy.
QString EntryOf(const QString& File, const QString& Folder, const QString& Archive) {
    return QStringLiteral("\"%1\" из архива %2").arg(QDir(Folder).relativeFilePath(File), Archive);
}

// A refusal of an unpacked file with the file named as its entry; a refusal that names no file
// gets the entry after its own words.
QString RefusalOfEntry(QString Message, const QString& File, const QString& Entry, bool Document) {
    const QString copy = QLatin1Char('"') + QDir::toNativeSeparators(File) + QLatin1Char('"');
    if (Message.contains(copy))
        return Message.replace(copy, Entry);
    if (!Message.endsWith(QLatin1Char('.')))
        Message += QLatin1Char('.');
    return Message + (Document ? QStringLiteral(" Документ ") : QStringLiteral(" Архив ")) + Entry +
           QLatin1Char('.');
}
} // namespace

TCadastreImporter::TCadastreImporter(IGisApplication& Gis, IMapBasicApplication& MB)
    : FGis(Gis), FGeometry(Gis, MB, FClassifiers), FLayers(Gis, FGeometry), FReader(FLayers, FGeometry, FClassifiers) {
    auto log = [this](const QString& Line) {
        if (FHolding)
            FHeld << Line;
        else if (Log)
            Log(Line);
    };
    auto check = [this] { CheckCancelled(); };
    if (ICadastreEngine* linked = CadastreLinkedEngine())
        FLayers.Engine = linked->InProcess(Gis);
    FGeometry.Log = log;
    FGeometry.CheckCancelled = check;
    FLayers.Log = log;
    FLayers.CheckCancelled = check;
    FReader.Log = log;
    FReader.HoldLog = [this](bool Hold, bool Keep) {
        FHolding = Hold;
        if (Hold)
            return;
        QStringList held = std::move(FHeld);
        FHeld.clear();
        if (Keep && Log)
            for (const QString& line : std::as_const(held))
                Log(line);
    };
    FReader.CheckCancelled = check;
    FReader.Progress = [this](int P) {
        if (Progress)
            Progress(P);
    };
}

void TCadastreImporter::CheckCancelled() {
    if (IsCancelled && IsCancelled())
        throw ECadastreCancelled(QStringLiteral("Операция отменена"));
}

void TCadastreImporter::BeginRun(int Total) {
    FTotal = std::max(1, Total);
    const QString folder = Options.ClassifierFolder.isEmpty()
                               ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("GKN"))
                               : Options.ClassifierFolder;
    FClassifiers.Load(folder);
    FLayers.BeginRun();
    FLayers.WorkMapParent = Options.WorkMapParent;
    // Until the run says it ended, the GIS names the tables it changes as holding a cut-off import.
    FGis.Do(QStringLiteral("Set Import On"));
}

void TCadastreImporter::EndRun(bool OpenLayers) {
    FGis.Do(QStringLiteral("Set Import Off"));
    GisDropTablesAhead(FGis);
    FLayers.CloseWorkMap();
    if (OpenLayers)
        FLayers.OpenImportedLayers();
}

void TCadastreImporter::ImportXml(const QString& Path, TCadastreItemResult& Result) {
    ++Result.Documents;
    Result.XmlBytes += QFileInfo(Path).size();
    FLayers.Root = Options.LayerRoot;
    FGeometry.CoordOrder = Options.CoordOrder;
    FReader.Total = FTotal;
    FReader.SizeLimit = Options.SizeLimit;
    FReader.ObjectElements = Options.ObjectElements;
    FReader.CompactObjectTags = Options.CompactObjectTags;
    FReader.Base = (FIndex - 1) * 100 / FTotal;
    // The document's statements go on without waiting one by one; a refusal among them fails
    // this document, not the next. The statements after it were not carried out, so what the run
    // remembers having written is not trusted after a failed document.
    const bool deferring = dynamic_cast<IGisDeferring*>(&FGis) != nullptr;
    TGisDeferred deferred(FGis);
    try {
        FReader.ImportDocument(Path);
        deferred.Done();
    } catch (...) {
        if (deferring)
            FLayers.ForgetWritten();
        throw;
    }
}

void TCadastreImporter::Extract(const QString& Archive, const QString& Shown, const QString& Folder, qint64& Budget,
                                TCadastreItemResult& Result, QString& FirstRefusal) {
    struct archive* a = archive_read_new();
    archive_read_support_format_zip(a);
    archive_read_support_format_7zip(a);
    archive_read_support_filter_all(a);
    // Names in ZIP archives made on Windows are in the OEM code page.
    archive_read_set_format_option(a, "zip", "hdrcharset", "CP866");
    struct TClose {
        struct archive* A;
        ~TClose() { archive_read_free(A); }
    } close{a};
    if (archive_read_open_filename(a, QFile::encodeName(Archive).constData(), 1 << 16) != ARCHIVE_OK)
        ArchiveFault(Archive, a);
    const QString base = QDir::cleanPath(Folder) + QLatin1Char('/');
    struct archive_entry* entry = nullptr;
    int entries = 0;
    // An entry the import would read that cannot be unpacked is a document left out: an error of
    // the archive, never a warning beside a success. Other entries (signatures, …) are only told.
    QSet<QString> unpacked;
    const auto leftOut = [&](const QString& Name, const QString& Why) {
        const QString suffix = QFileInfo(Name).suffix().toLower();
        const bool read = suffix == QLatin1String("xml") || suffix == QLatin1String("zip") || suffix == QLatin1String("7z");
        const QString told = QStringLiteral("Элемент \"%1\" из архива %2 не распакован: %3.").arg(Name, Shown, Why);
        if (!read) {
            if (Log)
                Log(QStringLiteral("Предупреждение: ") + told);
            return;
        }
        ++Result.Documents, ++Result.FailedDocuments;
        if (FirstRefusal.isEmpty())
            FirstRefusal = told;
        if (Log)
            Log(QStringLiteral("ОШИБКА: ") + told);
    };
    for (;;) {
        const int r = archive_read_next_header(a, &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            ArchiveFault(Archive, a);
        ++entries;
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
        const QString target = QDir::cleanPath(base + name);
        const auto type = archive_entry_filetype(entry);
        // Only plain files and folders, and only inside the temporary folder.
        if (!CadastreEntryNameInside(name) || (type != AE_IFREG && type != AE_IFDIR)) {
            leftOut(name, QStringLiteral("его путь выходит за пределы каталога распаковки или это не файл"));
            continue;
        }
        if (type == AE_IFDIR) {
            QDir().mkpath(target);
            continue;
        }
        // A second entry of the same name would take the first one's place.
        if (unpacked.contains(target)) {
            leftOut(name, QStringLiteral("в архиве уже есть элемент с таким именем"));
            continue;
        }
        if (archive_entry_is_encrypted(entry)) {
            leftOut(name, QStringLiteral("он защищен паролем"));
            continue;
        }
        unpacked.insert(target);
        QDir().mkpath(QFileInfo(target).path());
        QFile out(target);
        // Unbuffered and checked: a full temporary folder is told as such, not later as a broken
        // document.
        const auto cannotWrite = [&] {
            throw EInOutError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(target, out.errorString()));
        };
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            cannotWrite();
        char buffer[1 << 16];
        for (;;) {
            const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                out.remove();
                leftOut(name, QStringLiteral("он поврежден"));
                break;
            }
            Budget -= n;
            if (Budget < 0)
                throw EInOutError(QStringLiteral("Архив \"%1\" слишком велик для распаковки: в нем более %2 МБ данных")
                                      .arg(QDir::toNativeSeparators(Archive))
                                      .arg(Options.MaxExtractedBytes >> 20));
            if (out.write(buffer, n) != n)
                cannotWrite();
        }
    }
    if (entries == 0)
        throw EInOutError(QStringLiteral("Архив \"%1\" пуст: в нем нет ни одного файла.").arg(QDir::toNativeSeparators(Archive)));
}

void TCadastreImporter::ImportArchive(const QString& Path, const QString& Shown, int Depth, qint64& Budget,
                                      TCadastreItemResult& Result, QString& FirstRefusal) {
    if (Depth > Options.MaxArchiveDepth)
        throw EInOutError(QStringLiteral("Слишком глубокая вложенность архивов: \"%1\"").arg(QFileInfo(Path).fileName()));
    TTempFolder temp;
    Extract(Path, Shown, temp.Path(), Budget, Result, FirstRefusal);
    for (const char* suffix : {"zip", "7z", "xml"})
        for (const QString& file : FilesWithExt(temp.Path(), QString::fromLatin1(suffix))) {
            const bool document = Ext(file) == QLatin1String("xml");
            const QString entry = EntryOf(file, temp.Path(), Shown);
            const auto refused = [&](const QString& Message) {
                const QString told = RefusalOfEntry(Message, file, entry, document);
                if (FirstRefusal.isEmpty())
                    FirstRefusal = told;
                if (Log)
                    Log(QStringLiteral("ОШИБКА: ") + told);
            };
            try {
                if (document) {
                    ImportXml(file, Result);
                } else {
                    ImportArchive(file, entry, Depth + 1, Budget, Result, FirstRefusal);
                }
            } catch (const ECadastreCancelled& e) {
                if (document)
                    ++Result.FailedDocuments;
                throw;
            } catch (const ETerravox& e) {
                if (document)
                    ++Result.FailedDocuments;
                else
                    ++Result.FailedDocuments, ++Result.Documents;
                refused(e.Message());
            } catch (const EGisRefused& e) {
                ++Result.FailedDocuments;
                refused(WithWhatToDo(e.Message()));
            }
        }
}

TCadastreItemResult TCadastreImporter::ImportFile(const QString& Path, int Index) {
    TCadastreItemResult result;
    FIndex = Index;
    FLayers.BeginItem();
    const QString ext = Ext(Path);
    try {
        if (ext == QLatin1String("zip") || ext == QLatin1String("7z")) {
            qint64 budget = Options.MaxExtractedBytes;
            QString firstRefusal;
            ImportArchive(Path, QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(Path)), 1, budget, result,
                          firstRefusal);
            if (result.Documents == 0)
                throw ETerravox(QStringLiteral("В архиве не найдено XML-документов."));
            // The first refusal after the count: what the user can act on.
            if (result.FailedDocuments > 0)
                throw ETerravox(QStringLiteral("Документов архива, не импортированных из-за ошибок: %1 из %2. %3")
                                    .arg(result.FailedDocuments)
                                    .arg(result.Documents)
                                    .arg(firstRefusal)
                                    .trimmed());
        } else if (ext == QLatin1String("xml")) {
            try {
                ImportXml(Path, result);
            } catch (...) {
                ++result.FailedDocuments;
                throw;
            }
        } else {
            throw ETerravox(QStringLiteral("Файл не является XML-документом или архивом: \"%1\"").arg(Path));
        }
        result.Ok = true;
    } catch (const ETerravox& e) {
        result.Error = e.Message();
    } catch (const EGisRefused& e) {
        result.Error = WithWhatToDo(e.Message());
    } catch (const EGisGone& e) {
        result.Error = e.Message();
    }
    if (Options.CommitEachItem) {
        int notWritten = 0;
        try {
            FLayers.CommitTouched(&notWritten);
        } catch (const EGisRefused& e) {
            // A document is written when every table of it is saved: one with a table not saved
            // counts as refused, and the answer names every table saved and not.
            const int kept = FLayers.KeptDocuments();
            result.FailedDocuments += notWritten;
            const QString told =
                e.Message() +
                QStringLiteral(" Документов, сохраненных не полностью: %1 из %2; их изменения в несохраненных таблицах "
                               "отменены. Повторите импорт, когда другой сеанс закончит запись.")
                    .arg(notWritten)
                    .arg(kept);
            result.Error = result.Ok ? told : result.Error + QLatin1Char(' ') + told;
            result.Ok = false;
            // No document of the item kept whole: nothing of it counts as written.
            result.CommitFailed = result.FailedDocuments >= result.Documents;
        }
    }
    return result;
}
