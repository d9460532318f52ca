/*
 * Packs a plan and the files under the Images folder beside it into one zip archive.
 * PlanPackageEntries lists what goes in, plan first, and WritePlanPackage adds each entry under
 * its CP866 name, closes the archive and then flushes it to disk. The plan's bytes are read from
 * PlanSource and the archive is written to ZipFile, while error messages show the name from
 * PlanPackageName. Failures are reported by exceptions.
 */
#include "PlanPackage.h"

#include "core/Errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>

// Only the last suffix is replaced: "plan.v2.xml" gives "plan.v2.zip" in the same folder.
QString PlanPackageName(const QString& PlanFileName) {
    const QFileInfo info(PlanFileName);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".zip");
}

QStringList PlanPackageEntries(const QString& PlanFileName) {
    const QFileInfo plan(PlanFileName);
    const QDir base(plan.absolutePath());
    QStringList entries{plan.fileName()};
    const QString images = base.filePath(QStringLiteral("Images"));
    // Without a real Images folder the package holds the plan alone; a symbolic link is not
    // followed.
    if (QFileInfo(images).isDir() && !QFileInfo(images).isSymLink()) {
        QStringList inside;
        QDirIterator it(images, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            inside << base.relativeFilePath(it.next());
        // Directory iteration has no guaranteed order, so sorting keeps the entry order
        // repeatable.
        inside.sort();
        entries << inside;
    }
    return entries;
}

QByteArray Cp866Name(const QString& Name) {
    iconv_t cd = iconv_open("CP866", "UTF-8");
    if (cd == iconv_t(-1))
        throw EConvertError(QStringLiteral("Кодировка CP866 недоступна"));
    QByteArray in = Name.toUtf8();
    // CP866 takes one byte per character and UTF-8 at least one, so the output cannot outgrow this
    // buffer.
    QByteArray out(in.size() * 2 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == size_t(-1) || inLeft != 0)
        throw EConvertError(
            QStringLiteral("Имя файла \"%1\" содержит символы, которые нельзя записать в архив.").arg(Name));
    // outLeft counts the unused tail. For "Ян.xml", 8 UTF-8 bytes give a buffer of 20, 14 stay
    // unused and 6 remain.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

void WritePlanPackage(const QString& PlanFileName, const QString& PlanSource, const QString& ZipFile) {
    const QString zipName = PlanPackageName(PlanFileName);
    const QString planEntry = QFileInfo(PlanFileName).fileName();
    const QDir base(QFileInfo(PlanFileName).absolutePath());
    const QStringList entries = PlanPackageEntries(PlanFileName);
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(ZipFile).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        // There is no archive handle yet, so the text has to come from the returned code.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw EPackageWriteError(QStringLiteral("Не удалось создать архив \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(zipName), text));
    }
    // Copies the message before zip_discard frees the handle that owns it. It returns the
    // exception for the caller to throw, and zip must not be used afterwards.
    const auto fail = [&](const QString& Entry) {
        const QString text = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        return EInOutError(
            QStringLiteral("Не удалось добавить файл \"%1\" в архив \"%2\": %3")
                .arg(QDir::toNativeSeparators(Entry), QDir::toNativeSeparators(zipName), text));
    };
    for (const QString& entry : entries) {
        // Entry names must stay relative to the plan's folder, without any ".." step.
        if (entry.isEmpty() || QDir::isAbsolutePath(entry) ||
            entry.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            throw fail(entry);
        QByteArray name;
        try {
            name = Cp866Name(entry);
        } catch (...) {
            zip_discard(zip);
            throw;
        }
        // The plan goes in as it is about to be renamed in, not as it lies on disk.
        const QString file = entry == planEntry ? PlanSource : base.filePath(entry);
        zip_source_t* source = zip_source_file(zip, QFile::encodeName(file).constData(), 0, -1);
        if (!source)
            throw fail(entry);
        // Raw CP866 bytes declared as the DOS code page: no UTF-8 flag is set.
        const zip_int64_t index =
            zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_CP437 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive owns the source only after a successful add; until then it must be freed
            // here.
            zip_source_free(source);
            throw fail(entry);
        }
        if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) < 0)
            throw fail(entry);
    }
    // The entries are read and deflated as the archive is written.
    if (zip_close(zip) < 0) {
        // A failed zip_close leaves the handle open, so its error can still be read and it must be
        // discarded.
        const zip_error_t* error = zip_get_error(zip);
        const int kind = zip_error_code_zip(error);
        // These kinds concern writing the archive itself; others, such as an unreadable entry, end
        // in EInOutError below.
        if (kind == ZIP_ER_WRITE || kind == ZIP_ER_TMPOPEN || kind == ZIP_ER_RENAME || kind == ZIP_ER_CLOSE) {
            const int system = zip_error_code_system(error);
            const QString text = system ? QString::fromLocal8Bit(std::strerror(system))
                                        : QString::fromUtf8(zip_strerror(zip));
            zip_discard(zip);
            throw EPackageWriteError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                         .arg(QDir::toNativeSeparators(zipName), text));
        }
        throw fail(zipName);
    }
    // The archiver renames its file in without flushing it to disk.
    const int handle = ::open(QFile::encodeName(ZipFile).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = handle >= 0 && ::fsync(handle) == 0;
    // Saved at once, because close may overwrite the errno left by open or fsync.
    const int error = errno;
    if (handle >= 0)
        ::close(handle);
    if (!synced)
        throw EPackageWriteError(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(zipName), QString::fromLocal8Bit(std::strerror(error))));
}
