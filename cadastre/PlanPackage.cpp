#include "PlanPackage.h"

#include "core/Errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <iconv.h>
#include <zip.h>

#include <memory>

QString PlanPackageName(const QString& PlanFileName) {
    const QFileInfo info(PlanFileName);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".zip");
}

QStringList PlanPackageEntries(const QString& PlanFileName) {
    const QFileInfo plan(PlanFileName);
    const QDir base(plan.absolutePath());
    QStringList entries{plan.fileName()};
    const QString images = base.filePath(QStringLiteral("Images"));
    if (QFileInfo(images).isDir() && !QFileInfo(images).isSymLink()) {
        QStringList inside;
        QDirIterator it(images, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            inside << base.relativeFilePath(it.next());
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
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

QByteArray PlanPackageBytes(const QString& PlanFileName, const QByteArray& PlanBytes) {
    const QString zipName = PlanPackageName(PlanFileName);
    const QString planEntry = QFileInfo(PlanFileName).fileName();
    const QDir base(QFileInfo(PlanFileName).absolutePath());
    const QStringList entries = PlanPackageEntries(PlanFileName);
    // Built in memory: the package on disk is replaced by the caller, in step with the plan.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
    if (!zip) {
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        if (buffer)
            zip_source_free(buffer);
        throw EInOutError(QStringLiteral("Не удалось создать архив \"%1\": %2")
                              .arg(QDir::toNativeSeparators(zipName), text));
    }
    zip_error_fini(&error);
    zip_source_keep(buffer); // outlives zip_close, which writes the archive into it
    struct TFree {
        zip_source_t* S;
        ~TFree() { zip_source_free(S); }
    } freeBuffer{buffer};
    const auto fail = [&](const QString& Entry) {
        const QString text = QString::fromUtf8(zip_strerror(zip));
        zip_discard(zip);
        return EInOutError(
            QStringLiteral("Не удалось добавить файл \"%1\" в архив \"%2\": %3")
                .arg(QDir::toNativeSeparators(Entry), QDir::toNativeSeparators(zipName), text));
    };
    for (const QString& entry : entries) {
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
        // The plan goes in as it is about to be written, not as it lies on disk.
        zip_source_t* source =
            entry == planEntry
                ? zip_source_buffer(zip, PlanBytes.constData(), zip_uint64_t(PlanBytes.size()), 0)
                : zip_source_file(zip, QFile::encodeName(base.filePath(entry)).constData(), 0, -1);
        if (!source)
            throw fail(entry);
        // Raw CP866 bytes declared as the DOS code page: no UTF-8 flag is set.
        const zip_int64_t index =
            zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_CP437 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            throw fail(entry);
        }
        if (zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 6) < 0)
            throw fail(entry);
    }
    if (zip_close(zip) < 0)
        throw fail(zipName);

    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(buffer, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(buffer) < 0)
        throw EInOutError(QStringLiteral("Не удалось создать архив \"%1\".").arg(QDir::toNativeSeparators(zipName)));
    out.resize(qsizetype(st.size));
    const zip_int64_t read = zip_source_read(buffer, out.data(), st.size);
    zip_source_close(buffer);
    if (read != zip_int64_t(st.size))
        throw EInOutError(QStringLiteral("Не удалось создать архив \"%1\".").arg(QDir::toNativeSeparators(zipName)));
    return out;
}
