#include "OfficePackage.h"

#include "OfficeError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace OfficeXml;

namespace {

qint64 GPartLimit = 256ll << 20;
qint64 GTotalLimit = 1ll << 30;

// A limit as the refusal names it.
QString SizeText(qint64 Bytes) {
    return Bytes >= (1 << 20) && Bytes % (1 << 20) == 0 ? QStringLiteral("%1 МБ").arg(Bytes >> 20)
                                                        : QStringLiteral("%1 байт").arg(Bytes);
}

const QString ContentTypesPart = QStringLiteral("[Content_Types].xml");

QString Damaged(const QString& Path) {
    return QStringLiteral("Файл «%1» поврежден или не является документом Office Open XML (.xlsx, .xltx, .docx).")
        .arg(QDir::toNativeSeparators(Path));
}

bool SafeEntryName(const QString& Name) {
    if (Name.isEmpty() || Name.startsWith('/') || Name.contains('\\')) return false;
    if (Name.size() >= 2 && Name[1] == ':') return false;
    for (const QString& Segment : Name.split('/')) {
        if (Segment == QLatin1String("..") || Segment == QLatin1String(".")) return false;
    }
    return true;
}

// The OLE2 compound file: legacy binary documents, and encrypted Office Open XML packages.
void RefuseCompoundFile(const QString& Path, const QByteArray& Head, QFile& File) {
    static const QByteArray Signature("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (!Head.startsWith(Signature)) return;
    File.seek(0);
    const QByteArray All = File.read(64ll << 20);
    const QByteArray Encrypted = QByteArray("E\0n\0c\0r\0y\0p\0t\0i\0o\0n\0I\0n\0f\0o\0", 28);
    const QString Native = QDir::toNativeSeparators(Path);
    if (All.contains(Encrypted)) {
        throw EOfficeRefused(
            QStringLiteral("Файл «%1» защищен паролем (зашифрован). Снимите пароль и сохраните файл заново.").arg(Native));
    }
    throw EOfficeRefused(QStringLiteral("Файл «%1» сохранен в старом двоичном формате (.xls, .xlt, .doc), который не "
                                        "поддерживается. Преобразуйте его один раз, например командой "
                                        "«soffice --headless --convert-to xltx %2» (для книги — xlsx).")
                             .arg(Native, QFileInfo(Path).fileName()));
}

}  // namespace

void TOfficePackage::SetLimits(qint64 PartLimit, qint64 TotalLimit) {
    GPartLimit = PartLimit;
    GTotalLimit = TotalLimit;
}

std::unique_ptr<TOfficePackage> TOfficePackage::Load(const QString& Path) {
    const QString Native = QDir::toNativeSeparators(Path);
    QFile File(Path);
    if (!QFileInfo(Path).isFile() || !File.open(QIODevice::ReadOnly)) {
        throw EOfficeError(QStringLiteral("Файл «%1» не найден или не может быть прочитан.").arg(Native));
    }
    RefuseCompoundFile(Path, File.read(8), File);
    File.close();

    int Error = 0;
    zip_t* Zip = zip_open(QFile::encodeName(Path).constData(), ZIP_RDONLY, &Error);
    if (!Zip) throw EOfficeRefused(Damaged(Path));
    std::unique_ptr<zip_t, void (*)(zip_t*)> Guard(Zip, [](zip_t* Z) { zip_discard(Z); });

    auto Package = std::make_unique<TOfficePackage>();
    Package->FSourcePath = QFileInfo(Path).absoluteFilePath();
    const zip_int64_t Count = zip_get_num_entries(Zip, 0);
    qint64 Total = 0;
    for (zip_int64_t I = 0; I < Count; ++I) {
        const char* RawName = zip_get_name(Zip, zip_uint64_t(I), ZIP_FL_ENC_GUESS);
        if (!RawName) throw EOfficeRefused(Damaged(Path));
        const QString Name = QString::fromUtf8(RawName);
        if (Name.endsWith('/')) continue;
        if (!SafeEntryName(Name) || Package->FParts.count(Name)) throw EOfficeRefused(Damaged(Path));
        zip_file_t* Entry = zip_fopen_index(Zip, zip_uint64_t(I), 0);
        if (!Entry) {
            zip_error_t* E = zip_get_error(Zip);
            if (zip_error_code_zip(E) == ZIP_ER_ENCRNOTSUPP || zip_error_code_zip(E) == ZIP_ER_NOPASSWD) {
                throw EOfficeRefused(
                    QStringLiteral("Файл «%1» защищен паролем (зашифрован). Снимите пароль и сохраните файл заново.")
                        .arg(Native));
            }
            throw EOfficeRefused(Damaged(Path));
        }
        QByteArray Data;
        char Buffer[65536];
        for (;;) {
            const zip_int64_t Read = zip_fread(Entry, Buffer, sizeof Buffer);
            if (Read < 0) {
                zip_fclose(Entry);
                throw EOfficeRefused(Damaged(Path));
            }
            if (Read == 0) break;
            Total += Read;
            if (Data.size() + Read > GPartLimit || Total > GTotalLimit) {
                zip_fclose(Entry);
                throw EOfficeRefused(
                    QStringLiteral("Файл «%1» слишком велик после распаковки: %2 более %3; он не принимается.")
                        .arg(Native,
                             Total > GTotalLimit ? QStringLiteral("все его части вместе") : QStringLiteral("часть «%1»").arg(Name))
                        .arg(SizeText(Total > GTotalLimit ? GTotalLimit : GPartLimit)));
            }
            Data.append(Buffer, int(Read));
        }
        zip_fclose(Entry);
        Package->FOrder.push_back(Name);
        Package->FParts[Name].Data = std::move(Data);
    }
    if (!Package->Has(ContentTypesPart)) throw EOfficeRefused(Damaged(Path));

    // Macro-enabled packages carry a VBA project and say so in their content types.
    const QByteArray Types = Package->Bytes(ContentTypesPart);
    bool Macro = Types.contains("macroEnabled") || Types.contains("vbaProject");
    for (const QString& Name : Package->FOrder) {
        if (Name.endsWith(QLatin1String("vbaProject.bin"), Qt::CaseInsensitive)) Macro = true;
    }
    if (Macro) {
        throw EOfficeRefused(QStringLiteral("Файл «%1» содержит макросы; книги и документы с макросами не "
                                            "принимаются. Сохраните его без макросов (.xlsx, .xltx, .docx).")
                                 .arg(Native));
    }
    Package->Xml(ContentTypesPart);
    return Package;
}

std::unique_ptr<TOfficePackage> TOfficePackage::FromParts(const QList<QPair<QString, QByteArray>>& Parts) {
    auto Package = std::make_unique<TOfficePackage>();
    for (const auto& [Name, Data] : Parts) Package->Put(Name, Data);
    return Package;
}

std::unique_ptr<TOfficePackage> TOfficePackage::Clone() const {
    auto Copy = std::make_unique<TOfficePackage>();
    Copy->FSourcePath = FSourcePath;
    for (const QString& Name : FOrder) Copy->Put(Name, Bytes(Name));
    return Copy;
}

TOfficePackage::TPart* TOfficePackage::Find(const QString& Part) {
    auto It = FParts.find(Part);
    return It == FParts.end() ? nullptr : &It->second;
}

const TOfficePackage::TPart* TOfficePackage::Find(const QString& Part) const {
    auto It = FParts.find(Part);
    return It == FParts.end() ? nullptr : &It->second;
}

bool TOfficePackage::Has(const QString& Part) const { return FParts.count(Part) > 0; }

QStringList TOfficePackage::Parts() const { return QStringList(FOrder.begin(), FOrder.end()); }

QByteArray TOfficePackage::Bytes(const QString& Part) const {
    const TPart* P = Find(Part);
    if (!P) return {};
    if (P->Doc && P->Dirty) return Serialize(P->Doc.get());
    return P->Data;
}

xmlDoc* TOfficePackage::Xml(const QString& Part) {
    TPart* P = Find(Part);
    if (!P) {
        throw EOfficeRefused(QStringLiteral("Файл «%1» поврежден: в нем нет части «%2».")
                                 .arg(QDir::toNativeSeparators(FSourcePath), Part));
    }
    if (!P->Doc) P->Doc = Parse(P->Data, Part, QDir::toNativeSeparators(FSourcePath));
    return P->Doc.get();
}

bool TOfficePackage::IsParsed(const QString& Part) const {
    const TPart* P = Find(Part);
    return P && P->Doc;
}

bool TOfficePackage::IsChanged(const QString& Part) const {
    const TPart* P = Find(Part);
    return P && P->Doc && P->Dirty;
}

void TOfficePackage::Touch(const QString& Part) {
    if (TPart* P = Find(Part)) P->Dirty = true;
}

void TOfficePackage::Put(const QString& Part, const QByteArray& Data) {
    if (!Has(Part)) FOrder.push_back(Part);
    TPart& P = FParts[Part];
    P.Data = Data;
    P.Doc.reset();
    P.Dirty = false;
}

void TOfficePackage::Remove(const QString& Part) {
    FParts.erase(Part);
    FOrder.erase(std::remove(FOrder.begin(), FOrder.end(), Part), FOrder.end());
}

QString TOfficePackage::ContentType(const QString& Part) {
    xmlNode* Types = Root(Xml(ContentTypesPart));
    for (xmlNode* O : Children(Types, "Override")) {
        if (Attr(O, "PartName").compare("/" + Part, Qt::CaseInsensitive) == 0) return Attr(O, "ContentType");
    }
    const QString Extension = QFileInfo(Part).suffix();
    for (xmlNode* D : Children(Types, "Default")) {
        if (Attr(D, "Extension").compare(Extension, Qt::CaseInsensitive) == 0) return Attr(D, "ContentType");
    }
    return {};
}

void TOfficePackage::SetOverride(const QString& Part, const QString& Type) {
    xmlNode* Types = Root(Xml(ContentTypesPart));
    Touch(ContentTypesPart);
    for (xmlNode* O : Children(Types, "Override")) {
        if (Attr(O, "PartName").compare("/" + Part, Qt::CaseInsensitive) == 0) {
            SetAttr(O, "ContentType", Type);
            return;
        }
    }
    xmlNode* O = NewElement(Types, "Override");
    SetAttr(O, "PartName", "/" + Part);
    SetAttr(O, "ContentType", Type);
    xmlAddChild(Types, O);
}

void TOfficePackage::RemoveOverride(const QString& Part) {
    xmlNode* Types = Root(Xml(ContentTypesPart));
    for (xmlNode* O : Children(Types, "Override")) {
        if (Attr(O, "PartName").compare("/" + Part, Qt::CaseInsensitive) == 0) {
            OfficeXml::Remove(O);
            Touch(ContentTypesPart);
        }
    }
}

void TOfficePackage::EnsureDefault(const QString& Extension, const QString& Type) {
    xmlNode* Types = Root(Xml(ContentTypesPart));
    for (xmlNode* D : Children(Types, "Default")) {
        if (Attr(D, "Extension").compare(Extension, Qt::CaseInsensitive) == 0) return;
    }
    xmlNode* D = NewElement(Types, "Default");
    SetAttr(D, "Extension", Extension);
    SetAttr(D, "ContentType", Type);
    InsertInOrder(Types, D, {"Default", "Override"});
    Touch(ContentTypesPart);
}

QString TOfficePackage::RelsPartOf(const QString& Source) {
    if (Source.isEmpty()) return QStringLiteral("_rels/.rels");
    const int Slash = Source.lastIndexOf('/');
    return Source.left(Slash + 1) + "_rels/" + Source.mid(Slash + 1) + ".rels";
}

QString TOfficePackage::ResolveTarget(const QString& Source, const QString& Target) const {
    if (Target.startsWith('/')) return QDir::cleanPath(Target).mid(1);
    const int Slash = Source.lastIndexOf('/');
    return QDir::cleanPath("/" + Source.left(Slash + 1) + Target).mid(1);
}

QString TOfficePackage::RelativeTarget(const QString& Source, const QString& TargetPart) {
    const int Slash = Source.lastIndexOf('/');
    return QDir("/" + Source.left(Slash)).relativeFilePath("/" + TargetPart);
}

QList<TOfficePackage::TRelation> TOfficePackage::Relations(const QString& Source) {
    QList<TRelation> Result;
    const QString Rels = RelsPartOf(Source);
    if (!Has(Rels)) return Result;
    for (xmlNode* R : Children(Root(Xml(Rels)), "Relationship")) {
        Result.append({Attr(R, "Id"), Attr(R, "Type"), Attr(R, "Target"), Attr(R, "TargetMode")});
    }
    return Result;
}

QString TOfficePackage::TargetOf(const QString& Source, const QString& Id) {
    for (const TRelation& R : Relations(Source)) {
        if (R.Id == Id && R.TargetMode != QLatin1String("External")) return ResolveTarget(Source, R.Target);
    }
    return {};
}

QString TOfficePackage::AddRelation(const QString& Source, const QString& Type, const QString& TargetPart) {
    const QString Rels = RelsPartOf(Source);
    if (!Has(Rels)) {
        Put(Rels, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<Relationships xmlns=\"") +
                      NsPkgRel + "\"></Relationships>");
    }
    xmlNode* Root = OfficeXml::Root(Xml(Rels));
    int N = 1;
    QString Id;
    for (;; ++N) {
        Id = QStringLiteral("rId%1").arg(N);
        bool Used = false;
        for (xmlNode* R : Children(Root, "Relationship")) Used = Used || Attr(R, "Id") == Id;
        if (!Used) break;
    }
    xmlNode* R = NewElement(Root, "Relationship");
    SetAttr(R, "Id", Id);
    SetAttr(R, "Type", Type);
    SetAttr(R, "Target", Source.isEmpty() ? TargetPart : RelativeTarget(Source, TargetPart));
    xmlAddChild(Root, R);
    Touch(Rels);
    return Id;
}

void TOfficePackage::AddRelationAs(const QString& Source, const QString& Id, const QString& Type,
                                  const QString& Target, const QString& TargetMode) {
    const QString Rels = RelsPartOf(Source);
    if (!Has(Rels)) {
        Put(Rels, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<Relationships xmlns=\"") +
                      NsPkgRel + "\"></Relationships>");
    }
    xmlNode* Root = OfficeXml::Root(Xml(Rels));
    xmlNode* R = NewElement(Root, "Relationship");
    SetAttr(R, "Id", Id);
    SetAttr(R, "Type", Type);
    SetAttr(R, "Target", Target);
    if (!TargetMode.isEmpty()) SetAttr(R, "TargetMode", TargetMode);
    xmlAddChild(Root, R);
    Touch(Rels);
}

void TOfficePackage::RemoveRelation(const QString& Source, const QString& Id) {
    const QString Rels = RelsPartOf(Source);
    if (!Has(Rels)) return;
    for (xmlNode* R : Children(Root(Xml(Rels)), "Relationship")) {
        if (Attr(R, "Id") == Id) {
            OfficeXml::Remove(R);
            Touch(Rels);
        }
    }
}

QString TOfficePackage::FreePartName(const QString& Prefix, const QString& Suffix) const {
    for (int N = 1;; ++N) {
        const QString Name = Prefix + QString::number(N) + Suffix;
        bool Used = false;
        for (const QString& P : FOrder) Used = Used || P.compare(Name, Qt::CaseInsensitive) == 0;
        if (!Used) return Name;
    }
}

void TOfficePackage::Save(const QString& Target, bool Replace) const {
    const QString Native = QDir::toNativeSeparators(Target);
    const QFileInfo Info(Target);
    const QByteArray TargetPath = QFile::encodeName(Info.absoluteFilePath());
    if (!Replace && Info.exists()) {
        throw EOfficeError(QStringLiteral("Файл «%1» уже существует; он не перезаписывается.").arg(Native));
    }
    // Beside the target, named after it while that name stays within the file system's 255 bytes.
    const QByteArray Beside = QFile::encodeName("." + Info.fileName() + ".XXXXXX");
    QByteArray Temp = QFile::encodeName(Info.absolutePath() + "/") +
                      (Beside.size() <= 255 ? Beside : QByteArrayLiteral(".workbook.XXXXXX"));
    // Each failure with the system's reason (a full disk, no rights).
    const auto CannotWrite = [&](const QString& Reason) {
        return EOfficeError(QStringLiteral("Не удалось записать файл «%1»: %2.").arg(Native, Reason));
    };
    const auto SystemReason = [](int E) { return QString::fromLocal8Bit(std::strerror(E ? E : EIO)); };
    const int Fd = mkstemp(Temp.data());
    if (Fd < 0) throw CannotWrite(SystemReason(errno));
    ::close(Fd);
    auto Fail = [&](const QString& Reason) -> EOfficeError {
        ::unlink(Temp.constData());
        return CannotWrite(Reason);
    };
    const auto ZipReason = [&](zip_t* Z) {
        zip_error_t* E = zip_get_error(Z);
        return zip_error_code_system(E) != 0 && zip_error_system_type(E) == ZIP_ET_SYS
                   ? SystemReason(zip_error_code_system(E))
                   : QString::fromUtf8(zip_error_strerror(E));
    };

    int Error = 0;
    zip_t* Zip = zip_open(Temp.constData(), ZIP_TRUNCATE, &Error);
    if (!Zip) {
        zip_error_t E;
        zip_error_init_with_code(&E, Error);
        const QString Reason = QString::fromUtf8(zip_error_strerror(&E));
        zip_error_fini(&E);
        throw Fail(Reason);
    }
    std::vector<QByteArray> Keep;
    Keep.reserve(FOrder.size());
    std::vector<QString> Names;
    Names.push_back(ContentTypesPart);
    for (const QString& Name : FOrder) {
        if (Name != ContentTypesPart) Names.push_back(Name);
    }
    for (const QString& Name : Names) {
        if (!Has(Name)) continue;
        Keep.push_back(Bytes(Name));
        zip_source_t* Source = zip_source_buffer(Zip, Keep.back().constData(), zip_uint64_t(Keep.back().size()), 0);
        if (!Source || zip_file_add(Zip, Name.toUtf8().constData(), Source, ZIP_FL_ENC_UTF_8) < 0) {
            if (Source) zip_source_free(Source);
            const QString Reason = ZipReason(Zip);
            zip_discard(Zip);
            throw Fail(Reason);
        }
    }
    if (zip_close(Zip) < 0) {
        const QString Reason = ZipReason(Zip);
        zip_discard(Zip);
        throw Fail(Reason);
    }
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    ::chmod(Temp.constData(), 0666 & ~Mask);
    if (Replace) {
        if (::rename(Temp.constData(), TargetPath.constData()) != 0) throw Fail(SystemReason(errno));
    } else {
        // link() refuses an existing name, so a file that appeared meanwhile is never replaced.
        if (::link(Temp.constData(), TargetPath.constData()) != 0) {
            const int E = errno;
            ::unlink(Temp.constData());
            if (E == EEXIST) {
                throw EOfficeError(QStringLiteral("Файл «%1» уже существует; он не перезаписывается.").arg(Native));
            }
            throw CannotWrite(SystemReason(E));
        }
        ::unlink(Temp.constData());
    }
}
