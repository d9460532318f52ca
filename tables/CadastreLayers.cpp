#include "CadastreLayers.h"
#include "KeptText.h"

#include "CadastreEngine.h"
#include "CadastreGeometry.h"
#include "core/CopyAhead.h"
#include "core/GlobalsFormat.h"
#include "gislink/MapBasicText.h"
#include "platform/gis/GisDeferred.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringBuilder>
#include <cstring>
#include <memory>

namespace {
using K = TCadastreLayerKind;

const char* const kParcelColumns =
    "НомерЗУ CHAR(10),НомерКК CHAR(15),КадастровыйНомер CHAR(30),ПредНомера CHAR(254),ТипЗУ CHAR(30),НомерЕЗ "
    "CHAR(30),ПлощадьУточ FLOAT,ПогрешностьУточ FLOAT,ПлощадьИная FLOAT,ПогрешностьИная FLOAT,ТипИнойПлощади "
    "CHAR(50),Адрес CHAR(254),Категория CHAR(254),РазрИспКод CHAR(15),РазрИсп CHAR(254),РазрИспПоДок "
    "CHAR(254),СистемаКоорд CHAR(254),ТипДок CHAR(50),НомерДок CHAR(30),ДатаДок DATE,ВыдалДок "
    "CHAR(254),ОсобыеОтметки CHAR(254),ФайлДок CHAR(254)";
const char* const kPartColumns =
    "НомерЧЗУ CHAR(10),НомерКК CHAR(15),КадастровыйНомер CHAR(30),ПлощадьУточ FLOAT,ПогрешностьУточ "
    "FLOAT,ПлощадьИная FLOAT,ПогрешностьИная FLOAT,ТипИнойПлощади CHAR(50),ВесьУчасток Logical,ДатаНачала "
    "DATE,ДатаОкончания DATE,СистемаКоорд CHAR(254),ТипДок CHAR(50),НомерДок CHAR(30),ДатаДок DATE,ВыдалДок "
    "CHAR(254),ФайлДок CHAR(254)";
const char* const kPointColumns = "Номер CHAR(15),X FLOAT,Y FLOAT,Mt FLOAT,Закреп CHAR(254),ФайлДок CHAR(254)";
const char* const kBlockColumns = "НомерКК CHAR(15),Площадь FLOAT,СистемаКоорд CHAR(254),ТипДок CHAR(50),НомерДок "
                                  "CHAR(30),ДатаДок DATE,ВыдалДок CHAR(254),ФайлДок CHAR(254)";
const char* const kBuildingColumns =
    "НомерОКС CHAR(10),НомерКК CHAR(15),КадастровыйНомер CHAR(30),Тип CHAR(100),Назначение CHAR(254),Площадь "
    "FLOAT,Адрес CHAR(254),КадастроваяСтоимость DECIMAL(20,2),СистемаКоорд CHAR(254),ТипДок CHAR(50),НомерДок "
    "CHAR(30),ДатаДок DATE,ВыдалДок CHAR(254),ФайлДок CHAR(254)";
const char* const kZoneColumns =
    "УчетныйНомер CHAR(100),НомерКК CHAR(15),Наименование CHAR(254),Тип CHAR(70),СистемаКоорд CHAR(254),ТипДок "
    "CHAR(50),НомерДок CHAR(30),ДатаДок DATE,ВыдалДок CHAR(254),ФайлДок CHAR(254)";

bool IsArchive(K Kind) {
    return Kind == K::ArchivedParcels || Kind == K::ArchivedParts || Kind == K::ArchivedBuildings;
}

QStringList IndexColumns(K Kind) {
    switch (Kind) {
    case K::Parcels:
    case K::Buildings:
    case K::ArchivedParcels:
    case K::ArchivedBuildings:
        return {QStringLiteral("КадастровыйНомер")};
    case K::Parts:
    case K::ArchivedParts:
        return {QStringLiteral("КадастровыйНомер"), QStringLiteral("НомерЧЗУ")};
    case K::Zones:
        return {QStringLiteral("УчетныйНомер")};
    case K::Points:
        return {QStringLiteral("Номер"), QStringLiteral("X"), QStringLiteral("Y")};
    case K::Blocks:
        break;
    }
    return {};
}

// A text value: cut to its column's width first, then quoted (quotes doubled).
QString Q(const QString& Text, int Width) {
    return MBString(Text.left(Width));
}
QString N(double Value) {
    return FloatToDotStr(Value);
}
QString D(const QDate& Date) {
    return MBString(FormatDocDate(Date));
}

bool SameContents(const QString& A, const QString& B) {
    QFile a(A), b(B);
    if (a.size() != b.size() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    // Read into the same two buffers throughout (not mapped: a file cut short meanwhile would
    // end the program).
    constexpr qint64 kBlock = 1 << 20;
    const std::unique_ptr<char[]> x(new char[kBlock]), y(new char[kBlock]);
    for (;;) {
        const qint64 n = a.read(x.get(), kBlock);
        if (n < 0 || b.read(y.get(), n) != n || std::memcmp(x.get(), y.get(), size_t(n)) != 0)
            return false;
        if (n == 0)
            return b.atEnd();
    }
}
} // namespace

QString CadastreLayerName(TCadastreLayerKind Kind) {
    switch (Kind) {
    case K::Parcels:
        return QStringLiteral("Участки");
    case K::Parts:
        return QStringLiteral("ЧЗУ");
    case K::Buildings:
        return QStringLiteral("ОКС");
    case K::Blocks:
        return QStringLiteral("Кварталы");
    case K::Zones:
        return QStringLiteral("Зоны");
    case K::Points:
        return QStringLiteral("Точки");
    case K::ArchivedParcels:
        return QStringLiteral("АрхивныеУчастки");
    case K::ArchivedParts:
        return QStringLiteral("АрхивныеЧЗУ");
    case K::ArchivedBuildings:
        return QStringLiteral("АрхивныеОКС");
    }
    return {};
}

namespace {
// The table of a kind in the district rr:dd, and its file in Folder, the district's.
QString DistrictTableName(TCadastreLayerKind Kind, const QString& rr, const QString& dd) {
    return CadastreLayerName(Kind) + QLatin1Char('_') + rr + QLatin1Char('_') + dd;
}
QString DistrictTableFile(const QString& Folder, const QString& Name) {
    return Folder + QLatin1Char('/') + Name + QStringLiteral(".tab");
}
} // namespace

QString CadastreLayerColumns(TCadastreLayerKind Kind) {
    const char* c = nullptr;
    switch (Kind) {
    case K::Parcels:
    case K::ArchivedParcels:
        c = kParcelColumns;
        break;
    case K::Parts:
    case K::ArchivedParts:
        c = kPartColumns;
        break;
    case K::Buildings:
    case K::ArchivedBuildings:
        c = kBuildingColumns;
        break;
    case K::Blocks:
        c = kBlockColumns;
        break;
    case K::Zones:
        c = kZoneColumns;
        break;
    case K::Points:
        c = kPointColumns;
        break;
    }
    QString clause = QString::fromUtf8(c);
    if (IsArchive(Kind))
        clause += QStringLiteral(",ДатаАрхив DATE");
    return clause;
}

void CadastreDistrictOf(const QString& Key, QString& RR, QString& DD) {
    auto digit = [&](int i) { return i < Key.size() && Key.at(i) >= QLatin1Char('0') && Key.at(i) <= QLatin1Char('9'); };
    if (!digit(0) || !digit(1) || digit(2) || Key.size() < 5 || !digit(3) || !digit(4) || digit(5))
        throw ECadastreObjectRefused(
            QStringLiteral("Недопустимый кадастровый номер \"%1\" - объект не импортирован").arg(Key));
    RR = Key.mid(0, 2);
    DD = Key.mid(3, 2);
}

QString FormatDocDate(const QDate& Date) {
    // Every row of a document carries its date: the text is made once and kept.
    thread_local QDate last;
    thread_local TKeptText text;
    if (!Date.isValid())
        return {};
    if (Date != last) {
        const QString made = Date.toString(QStringLiteral("dd.MM.yyyy"));
        if (!text.Keep(made))
            return made;
        last = Date;
    }
    return text.Get();
}

// yyyy-mm-dd, then a time ("T" or a space, digits, colons, dots) and a zone ("Z" or ±hh[:]mm),
// both optional, blanks around. Read by hand: a regular expression here, called for every part of
// a document, took the loader's lock at each match (the matcher's stack is per thread), which
// stalled the reading while GDAL was being loaded beside it.
QDate ParseIsoDate(const QString& Text) {
    const auto blank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype at = 0, end = Text.size();
    while (at < end && blank(Text[at]))
        ++at;
    while (end > at && blank(Text[end - 1]))
        --end;
    const auto number = [&](int digits) {
        int value = 0;
        for (int k = 0; k < digits; ++k, ++at) {
            if (at >= end || !digit(Text[at]))
                return -1;
            value = value * 10 + (Text[at].unicode() - u'0');
        }
        return value;
    };
    const auto skip = [&](QChar c) { return at < end && Text[at] == c ? (++at, true) : false; };
    const int year = number(4);
    const int month = year >= 0 && skip(u'-') ? number(2) : -1;
    const int day = month >= 0 && skip(u'-') ? number(2) : -1;
    if (day < 0)
        return {};
    if (skip(u'T') || skip(u' '))
        while (at < end && (digit(Text[at]) || Text[at] == u':' || Text[at] == u'.'))
            ++at;
    if (!skip(u'Z') && (skip(u'+') || skip(u'-'))) {
        if (number(2) < 0)
            return {};
        skip(u':');
        if (number(2) < 0)
            return {};
    }
    return at == end ? QDate(year, month, day) : QDate();
}

TCadastreLayers::TCadastreLayers(IGisApplication& Gis, TCadastreGeometry& Geometry)
    : FGis(Gis), FGeometry(Geometry) {}

TCadastreLayers::~TCadastreLayers() = default;

bool TCadastreLayers::Prefetching() const {
    return !Engine && PrefetchKeys.value_or(dynamic_cast<IGisDeferring*>(&FGis) != nullptr);
}

ICadastreKeyTables* TCadastreLayers::EngineTables() {
    if (!Engine)
        return nullptr;
    if (FEngineTablesOf != Engine) {
        // An engine session of this process is read by the engine linked into it, never by a
        // second copy loaded beside it.
        ICadastreEngine* linked = CadastreLinkedEngine();
        if (!linked)
            throw ECadastreEngineMissing(QStringLiteral("ГИС-движок этого процесса не подключен к импорту."));
        FEngineTables = linked->TablesOf(*Engine);
        FEngineTablesOf = Engine;
    }
    return FEngineTables.get();
}

void TCadastreLayers::DropShadow() {
    FShadowed.clear();
    FShadow.reset();
}

void TCadastreLayers::Shadow(const QString& Name, const QString& Path, bool Points) {
    if (!Prefetching())
        return;
    try {
        if (!FShadow)
            FShadow = CadastreEngine().NewTables();
        if (FShadow->HasTable(Name))
            FShadow->Do(QStringLiteral("Close Table ") + MBName(Name));
        // Keys are looked up in it, rows compared with it and written to it; of the objects only
        // points are read (FShadow).
        if (Points)
            FShadow->ReadValuesAndPoints(Path, Name);
        else
            FShadow->ReadValues(Path, Name);
        // The GIS's table is the file's while it has as many rows and no edits since it was saved.
        const QString rows = QStringLiteral("TableInfo(") + MBName(Name) + QStringLiteral(", 8)");
        const QString edited = QStringLiteral("TableInfo(") + MBName(Name) + QStringLiteral(", 9)");
        const std::vector<TGisAnswer> answers = GisEvalMany(FGis, {rows, edited});
        if (answers.size() == 2 && !answers[0].Refused && !answers[1].Refused &&
            answers[0].Text.trimmed() == FShadow->Eval(rows).trimmed() &&
            answers[1].Text.trimmed() == FShadow->Eval(edited).trimmed()) {
            FShadowed.insert(Name);
            return;
        }
        FShadow->Do(QStringLiteral("Close Table ") + MBName(Name));
    } catch (const EGisGone&) {
        throw;
    } catch (const ECadastreEngineMissing&) {
        throw;
    } catch (const std::exception&) {
        // A file this side cannot read is looked up in the GIS, as ever.
    }
    FShadowed.remove(Name);
}

void TCadastreLayers::ReadAhead(const QString& Folder, TCadastreLayerKind Kind, const QString& rr, const QString& dd) {
    const QString path = DistrictTableFile(Folder, DistrictTableName(Kind, rr, dd));
    if (FOpen.contains(path) || !QFileInfo::exists(path))
        return;
    // The GIS reads it for its Open Table while the walk goes on.
    GisReadTableAhead(FGis, path);
    if (!Prefetching())
        return;
    try {
        if (!FShadow)
            FShadow = CadastreEngine().NewTables();
        if (Kind == K::Points)
            FShadow->ReadAheadValuesAndPoints(path);
        else
            FShadow->ReadAheadValues(path);
    } catch (const std::exception&) {
        // Shadow() meets the same fault and says it.
    }
}

void TCadastreLayers::BeginRun() {
    FNewRowsFrom.clear();
    FOpen.clear();
    FOpenByDistrict.clear();
    FLastOpen = {};
    FTouched.clear();
    FRunCreated.clear();
    FRunOpened.clear();
    FItemDocs.clear();
    FRowsWritten.clear();
    FFresh.clear();
    FGeometry.BeginRun();
    DropShadow();
    // What the GIS read ahead for the last run and did not open.
    GisDropTablesAhead(FGis);
}

void TCadastreLayers::ForgetWritten() {
    FFresh.clear();
    FGeometry.BeginRun();
    DropShadow();
}

void TCadastreLayers::Register(const QString& Name, int Count) {
    if (!FNewRowsFrom.contains(Name)) {
        FNewRowsFrom.insert(Name, Count);
        if (FInDocument)
            FDocRegistered.insert(Name);
    }
}

bool TCadastreLayers::MakeFolder(const QString& Folder) {
    // The folders a document under way makes are noted, deepest last, to go with it if refused.
    QStringList missing;
    if (FInDocument)
        for (QFileInfo at(QDir::cleanPath(QDir(Folder).absolutePath())); !at.exists();
             at = QFileInfo(at.absolutePath())) {
            missing.prepend(at.absoluteFilePath());
            if (at.isRoot() || at.absolutePath() == at.absoluteFilePath())
                break;
        }
    if (!QDir().mkpath(Folder))
        return false;
    FDocFolders << missing;
    return true;
}

void TCadastreLayers::BeginDocument(bool Strict) {
    FInDocument = true;
    FStrictDocument = Strict;
    FDocFolders.clear();
    FDocTables.clear();
    FDocAll.clear();
    FDocCreated.clear();
    FDocRegistered.clear();
    FDocWorkMap = false;
    FDocRowsWritten = FRowsWritten;
    FPendingCopies.clear();
    // Every table the document comes to passes DocumentTouches once.
    FOpenByDistrict.clear();
    FLastOpen = {};
}

void TCadastreLayers::DocumentTouches(const QString& Name, bool Created, const QString& Path) {
    if (FInDocument)
        FDocAll.insert(Name);
    if (!FInDocument || FDocTables.contains(Name))
        return;
    if (Created) {
        FDocTables.insert(Name);
        FDocCreated.insert(Name, Path);
        return;
    }
    // A rollback goes back to the last save: a table with edits not saved (an earlier document's,
    // the user's) is not written this way, before anything of the document reaches it.
    const QString edited = FGis.Eval(QStringLiteral("TableInfo(") + MBName(Name) + QStringLiteral(", 9)")).trimmed();
    if (edited.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 || edited == QLatin1String("1") ||
        edited.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        if (FStrictDocument)
            throw ECadastreNotTakenBack(Name);
        return;
    }
    FDocTables.insert(Name);
}

void TCadastreLayers::BeginItem() {
    FItemDocs.clear();
}

void TCadastreLayers::KeepDocument() {
    FInDocument = false;
    FItemDocs.push_back(FDocAll);
    FDocFolders.clear();
    const std::vector<TPendingCopy> copies = std::move(FPendingCopies);
    FPendingCopies.clear();
    for (const TPendingCopy& c : copies)
        if (!(c.Ahead && c.Ahead->Place(c.Target)) && !QFile::copy(c.Source, c.Target) && Log)
            Log(QStringLiteral("ОШИБКА: Не удалось скопировать документ \"%1\" в каталог \"%2\"")
                    .arg(c.Source, QFileInfo(c.Target).path()));
}

void TCadastreLayers::ForgetTable(const QString& Name) {
    for (auto it = FOpen.begin(); it != FOpen.end();) {
        if (it.value() == Name) {
            FKnownFiles.remove(QFileInfo(it.key()).absoluteFilePath());
            it = FOpen.erase(it);
        } else {
            ++it;
        }
    }
    FTouched.remove(Name);
    FFresh.remove(Name);
    FNewRowsFrom.remove(Name);
    FRunCreated.remove(Name);
    FRunOpened.remove(Name);
    FShadowed.remove(Name);
    if (FInsertTable == Name)
        FInsertTable.clear();
    FOpenByDistrict.clear();
    FLastOpen = {};
}

void TCadastreLayers::TakeBackDocument() {
    FInDocument = false;
    FPendingCopies.clear();
    // Statements still under way are carried out (or refused) before the rollback.
    try {
        GisFlush(FGis);
    } catch (const EGisRefused&) {
    } catch (const EGisGone&) {
    }
    const auto quietly = [this](const QString& Statement) {
        try {
            FGis.Do(Statement);
            GisFlush(FGis);
            return true;
        } catch (const EGisRefused&) {
        } catch (const EGisGone&) {
        }
        return false;
    };
    if (FDocWorkMap && WorkMapWindow != 0) {
        quietly(QStringLiteral("Close Window %1").arg(WorkMapWindow));
        WorkMapWindow = 0;
    }
    for (const QString& name : std::as_const(FDocTables))
        if (!FDocCreated.contains(name))
            quietly(QStringLiteral("Rollback Table ") + MBName(name));
    // A table the document made goes through the GIS, never by its files' names: another session
    // may have saved a table of that file meanwhile, which the GIS keeps (a new table not written
    // yet leaves nothing; written, its files go only while no other session wrote or holds them).
    for (auto it = FDocCreated.cbegin(); it != FDocCreated.cend(); ++it) {
        const QString& name = it.key();
        if (!quietly(QStringLiteral("Drop Table ") + MBName(name))) {
            quietly(QStringLiteral("Rollback Table ") + MBName(name));
            quietly(QStringLiteral("Close Table ") + MBName(name));
        }
        ForgetTable(name);
    }
    // Then the folders it made, now empty, deepest first; one that holds anything stays.
    for (auto it = FDocFolders.crbegin(); it != FDocFolders.crend(); ++it)
        QDir().rmdir(*it);
    FDocFolders.clear();
    for (const QString& name : std::as_const(FDocRegistered))
        FNewRowsFrom.remove(name);
    FOpenByDistrict.clear();
    FLastOpen = {};
    FRowsWritten = FDocRowsWritten;
    ForgetWritten();
}

int TCadastreLayers::TableRows(const QString& Name) {
    return FGis.Eval(QStringLiteral("TableInfo(") + MBName(Name) + QStringLiteral(", 8)")).trimmed().toInt();
}

bool TCadastreLayers::TableOpen(const QString& Name) {
    try {
        return FGis.Eval(QStringLiteral("TableInfo(") + MBName(Name) + QStringLiteral(", 1)")).trimmed().compare(
                   Name, Qt::CaseInsensitive) == 0;
    } catch (const EGisRefused&) {
        return false;
    }
}

QString TCadastreLayers::OpenTableOfFile(const QString& Path, const QString& Name) {
    const QString file = QFileInfo(Path).absoluteFilePath();
    const auto same = [&](const TGisAnswer& a) {
        const QString text = a.Text.trimmed();
        return !a.Refused && !text.isEmpty() &&
               QFileInfo(text).absoluteFilePath().compare(file, Qt::CaseInsensitive) == 0;
    };
    // Mostly the table goes by the name it had when this importer last met it, or by its own.
    QStringList guesses;
    if (const auto known = FKnownFiles.constFind(file); known != FKnownFiles.constEnd())
        guesses << *known;
    if (!guesses.contains(Name, Qt::CaseInsensitive))
        guesses << Name;
    std::vector<QString> reads;
    for (const QString& g : std::as_const(guesses))
        reads.push_back(QStringLiteral("TableInfo(") + MBName(g) + QStringLiteral(", 19)"));
    std::vector<TGisAnswer> answers = GisEvalMany(FGis, reads);
    for (size_t i = 0; i < answers.size(); ++i)
        if (same(answers[i]))
            return guesses.at(qsizetype(i));
    // Else any open table may have it: the files and names of all of them, read together.
    const int count = FGis.Eval(QStringLiteral("NumTables()")).trimmed().toInt();
    reads.clear();
    for (int i = 1; i <= count; ++i) {
        reads.push_back(QStringLiteral("TableInfo(%1, 19)").arg(i));
        reads.push_back(QStringLiteral("TableInfo(%1, 1)").arg(i));
    }
    answers = GisEvalMany(FGis, reads);
    for (size_t i = 0; i + 1 < answers.size(); i += 2)
        if (same(answers[i]) && !answers[i + 1].Refused)
            return answers[i + 1].Text.trimmed();
    return {};
}

QString TCadastreLayers::FreeAlias(const QString& Name) {
    if (!TableOpen(Name))
        return Name;
    for (int k = 2;; ++k) {
        const QString suffix = QStringLiteral("_%1").arg(k);
        const QString alias = Name.left(31 - suffix.size()) + suffix;
        if (!TableOpen(alias))
            return alias;
    }
}

QString TCadastreLayers::OpenLayerTable(const QString& K, TCadastreLayerKind Kind) {
    // Every row asks again for the table it goes to: answered without building its path.
    if (FOpenRoot != Root) {
        FOpenByDistrict.clear();
        FLastOpen = {};
        FOpenRoot = Root;
    }
    // The objects of a block follow one another: a key that agrees with the last one of the kind
    // in the characters the district is read from (and checked by) goes to the same table.
    TLastOpen& last = FLastOpen[size_t(Kind)];
    const QStringView prefix = QStringView(K).left(6);
    if (!last.Result.isEmpty() && prefix == last.Prefix)
        return last.Result;
    QString rr, dd;
    CadastreDistrictOf(K, rr, dd);
    const QString district = QChar(u'A' + int(Kind)) + rr + QLatin1Char('/') + dd;
    if (const auto at = FOpenByDistrict.constFind(district); at != FOpenByDistrict.constEnd()) {
        DocumentTouches(at->second, false, {});
        FTouched.insert(at->second);
        last = {prefix.toString(), at->second};
        return at->second;
    }
    const QString folder = QDir(Root).filePath(rr + QLatin1Char('/') + dd);
    const QString name = DistrictTableName(Kind, rr, dd);
    const QString path = DistrictTableFile(folder, name);
    if (FOpen.contains(path)) {
        // Made by an earlier document: this one finds it made.
        DocumentTouches(FOpen.value(path), false, path);
        FOpenByDistrict.insert(district, {name, FOpen.value(path)});
        FTouched.insert(FOpen.value(path));
        return FOpen.value(path);
    }
    // A refusal of a statement sent before is not the table's absence.
    GisFlush(FGis);
    // The table of this file may be open from an earlier run, under its name or another one; a
    // table of the same name from another root is not it.
    QString result = OpenTableOfFile(path, name);
    bool created = false;
    const auto open = [&] {
        const QString alias = FreeAlias(name);
        FGis.Do(QStringLiteral("Open Table ") + MBString(path) +
                (alias == name ? QString() : QStringLiteral(" As ") + MBName(alias)));
        result = FGis.Eval(QStringLiteral("TableInfo(0,1)")).trimmed();
        FRunOpened.insert(result);
        if (!IsArchive(Kind))
            Register(result, TableRows(result));
    };
    if (!result.isEmpty()) {
        if (!IsArchive(Kind))
            Register(result, TableRows(result));
    } else if (QFileInfo::exists(path)) {
        open();
    } else {
        // Another import may save the table of this file between the look above and the creation:
        // the GIS then refuses it rather than write over that table, and the table is opened.
        created = true;
        if (!MakeFolder(folder))
            throw EInOutError(QStringLiteral("Не удалось создать каталог \"%1\"").arg(folder));
        const QString alias = FreeAlias(name);
        const auto create = [&] {
            FGis.Do(QStringLiteral("Create Table ") + MBString(alias) + QStringLiteral(" (") + CadastreLayerColumns(Kind) +
                    QStringLiteral(") File ") + MBString(path) +
                    QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\" NoReplace"));
            result = FGis.Eval(QStringLiteral("TableInfo(0,1)")).trimmed();
        };
        try {
            create();
        } catch (const EGisRefused&) {
            if (!QFileInfo::exists(path)) {
                // The folder went meanwhile (another import's undo removed it, empty): made again.
                if (QFileInfo(folder).isDir() || !MakeFolder(folder))
                    throw;
                create();
            } else {
                // Another import saved the table of this file meanwhile: its table is written to.
                created = false;
            }
        }
    }
    if (!created && result.isEmpty()) {
        open();
    } else if (created) {
        if (!IsArchive(Kind))
            Register(result, 0);
        FGis.Do(QStringLiteral("Create Map For ") + MBString(result) +
                QStringLiteral(" CoordSys NonEarth Units \"m\" Bounds (%1, %1) (%2, %2)")
                    .arg(QString::number(kCadastreBoundsMin, 'f', 0), QString::number(kCadastreBoundsMax, 'f', 0)));
        for (const QString& column : IndexColumns(Kind))
            FGis.Do(QStringLiteral("Create Index On ") + MBString(result) + QStringLiteral(" (") + column +
                    QLatin1Char(')'));
    }
    DocumentTouches(result, created, path);
    FTouched.insert(result);
    FOpen.insert(path, result);
    FKnownFiles.insert(QFileInfo(path).absoluteFilePath(), result);
    FOpenByDistrict.insert(district, {name, result});
    if (created) {
        FFresh.insert(result, {});
        FRunCreated.insert(result);
    } else if (!IsArchive(Kind)) {
        // The points of the district's objects follow at once: their table, the largest, is read
        // beside this one; so are the tables of a block's parcels and of their parts, which
        // follow the block.
        if (Kind != K::Points && FGeometry.DocKind != 2)
            ReadAhead(folder, K::Points, rr, dd);
        if (Kind == K::Blocks) {
            ReadAhead(folder, K::Parcels, rr, dd);
            ReadAhead(folder, K::Parts, rr, dd);
        }
        Shadow(result, path, Kind == K::Points);
    }
    if (Kind == K::Points) {
        if (Engine)
            FGeometry.PointsTableOpened(result, created, EngineTables(), false);
        else
            FGeometry.PointsTableOpened(result, created, FShadowed.contains(result) ? FShadow.get() : nullptr, true);
    }
    return result;
}

QString TCadastreLayers::CopyDocumentToLayers(const QString& Source, const QString& K) {
    QString rr, dd;
    CadastreDistrictOf(K, rr, dd);
    const QString folder = QDir(Root).filePath(rr + QLatin1Char('/') + dd + QStringLiteral("/XML"));
    const QFileInfo info(Source);
    QString name = info.fileName();
    if (!MakeFolder(folder)) {
        if (Log)
            Log(QStringLiteral("ОШИБКА: Не удалось создать каталог \"%1\"").arg(folder));
        return name;
    }
    // Another document under the same name keeps its copy: this one gets a numbered name.
    for (int n = 2;; ++n) {
        const QString target = QDir(folder).filePath(name);
        if (!QFileInfo::exists(target))
            break;
        if (SameContents(Source, target))
            return name;
        name = info.completeBaseName() + QStringLiteral(" (%1)").arg(n) +
               (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
    }
    if (FInDocument) {
        FPendingCopies.push_back({Source, QDir(folder).filePath(name), std::make_shared<TCopyAhead>(Source, folder)});
        return name;
    }
    if (!QFile::copy(Source, QDir(folder).filePath(name)) && Log)
        Log(QStringLiteral("ОШИБКА: Не удалось скопировать документ \"%1\" в каталог \"%2\"").arg(Source, folder));
    return name;
}

void TCadastreLayers::EnsureWorkMap(const QString& Table) {
    if (WorkMapWindow != 0 || WorkMapParent == 0)
        return;
    FGis.Do(QStringLiteral("Set Next Document Parent %1 Style 1").arg(WorkMapParent));
    FGis.Do(QStringLiteral("Map From ") + MBName(Table));
    WorkMapWindow = FGis.Eval(QStringLiteral("FrontWindow()")).trimmed().toInt();
    FDocWorkMap = FInDocument;
}

void TCadastreLayers::CloseWorkMap() {
    if (WorkMapWindow == 0)
        return;
    const int w = WorkMapWindow;
    WorkMapWindow = 0;
    FGis.Do(QStringLiteral("Close Window %1").arg(w));
}

void TCadastreLayers::WriteRow(const QString& Key, K Kind, K ArchiveKind, TRowMode Mode, const QString& Lookup,
                               const QString& LookupKey, const QString& Query, const QString& LogKey, const QString& Added,
                               const QString& Updated, const QStringList& Columns, const QStringList& InsertValues,
                               const QStringList& UpdateValues,
                               const std::function<void(const QString&, const QString&)>& Build) {
    // A refusal of the object names the object it was for.
    const auto Geometry = [&](const QString& Table, const QString& Row) {
        try {
            Build(Table, Row);
        } catch (const EGisRefused& e) {
            throw EGisRefused(LogKey + QStringLiteral(": ") + e.Message());
        }
    };
    const QString table = OpenLayerTable(Key, Kind);
    if (Kind != K::Parts)
        EnsureWorkMap(table);
    // A parcel's statement is long: it is written into the buffer of the row before, which keeps
    // its size, rather than into a new block for every row.
    // The head of the statement, up to the values, is that of the row before in the same table.
    if (table != FInsertTable || !Columns.isSharedWith(FInsertColumns)) {
        QString head = QStringLiteral("INSERT INTO ") + MBName(table) + QStringLiteral(" (");
        for (qsizetype i = 0; i < Columns.size(); ++i) {
            if (i > 0)
                head += QLatin1Char(',');
            head += Columns.at(i);
        }
        head += QStringLiteral(") VALUES (");
        FInsertHead = head;
        FInsertTable = table;
        FInsertColumns = Columns;
    }
    QString& insert = FInsertText;
    insert.resize(0);
    insert += FInsertHead;
    for (qsizetype i = 0; i < InsertValues.size(); ++i) {
        if (i > 0)
            insert += QLatin1Char(',');
        insert += InsertValues.at(i);
    }
    insert += QLatin1Char(')');
    const QString folded = LookupKey.toCaseFolded();
    const auto fresh = FFresh.find(table);
    if (fresh != FFresh.end() && !fresh->Keys.contains(folded)) {
        FGis.Do(insert);
        fresh->Keys.insert(folded);
        const int row = ++fresh->Count;
        if (Log)
            Log(Added + LogKey);
        Geometry(table, QString::number(row));
        ++FRowsWritten[table];
        return;
    }
    // Where the table's rows are at hand (the GIS's own in this process, or a copy read from its
    // file) the lookup is made here first: a key not there is added, and one there is updated by
    // its RowID, without a lookup in the GIS. A condition refused here goes to the GIS, which
    // refuses it as ever.
    ICadastreKeyTables* keys = Engine ? EngineTables() : FShadowed.contains(table) ? FShadow.get() : nullptr;
    int there = 0;
    if (keys) {
        int found = -1;
        try {
            found = keys->FirstRow(table, Lookup);
        } catch (const EGisRefused&) {
        }
        if (found == 0) {
            FGis.Do(insert);
            if (!Engine)
                keys->Do(insert);
            const int row = keys->RowCount(table);
            if (fresh != FFresh.end()) {
                fresh->Keys.insert(folded);
                fresh->Count = row;
            }
            if (Log)
                Log(Added + LogKey);
            Geometry(table, QString::number(row));
            ++FRowsWritten[table];
            return;
        }
        there = found;
    }
    // The row found: its previous state archived, its values set and its object built, through the
    // query table of the lookup (its row 1) or in the table itself by its RowID.
    // Unchanged: the row holds every value the update would set, which is then not sent.
    const auto update = [&](const QString& Target, const QString& Row, const QString& From, bool Unchanged) {
        if (Mode == TRowMode::Archived) {
            const QString archive = OpenLayerTable(Key, ArchiveKind);
            FGis.Do(QStringLiteral("INSERT INTO ") + MBName(archive) + QStringLiteral(" (") +
                    Columns.join(QLatin1Char(',')) + QStringLiteral(",ДатаАрхив) SELECT ") +
                    Columns.join(QLatin1Char(',')) + QStringLiteral(",CurDate() FROM ") + From);
            ++FRowsWritten[archive];
        }
        if (!Unchanged) {
            QStringList set;
            for (int i = 0; i < Columns.size(); ++i)
                if (!UpdateValues.at(i).isNull())
                    set << Columns.at(i) + QLatin1Char('=') + UpdateValues.at(i);
            const QString statement = QStringLiteral("UPDATE ") + MBName(Target) + QStringLiteral(" SET ") +
                                      set.join(QLatin1Char(',')) + QStringLiteral(" WHERE RowID = ") + Row;
            FGis.Do(statement);
            // The copy read from the files follows, so that the row is compared with what it holds;
            // one that cannot is no longer asked.
            if (keys && !Engine && Target == table) {
                try {
                    keys->Do(statement);
                } catch (const EGisRefused&) {
                    FShadowed.remove(table);
                }
            }
        }
        if (Log)
            Log(Updated + LogKey);
        Geometry(Target, Row);
    };
    // Found here, the row is known by its RowID: no query table is made for it.
    if (there > 0) {
        const QString row = QString::number(there);
        // A block's coordinate system is also set apart from its row (WriteBlockGeometry), which
        // the copy does not follow: a block is always updated.
        bool unchanged = false;
        if (Kind != K::Blocks) {
            QStringList columns, values;
            for (qsizetype i = 0; i < Columns.size(); ++i)
                if (!UpdateValues.at(i).isNull())
                    columns << Columns.at(i), values << UpdateValues.at(i);
            unchanged = keys->Holds(table, there, columns, values);
        }
        update(table, row, MBName(table) + QStringLiteral(" WHERE RowID = ") + row, unchanged);
        ++FRowsWritten[table];
        return;
    }
    FGis.Do(QStringLiteral("SELECT * FROM ") + MBName(table) + QStringLiteral(" WHERE ") + Lookup +
            QStringLiteral(" INTO ") + Query + QStringLiteral(" NOSELECT"));
    try {
        const int count = TableRows(Query);
        if (count < 1) {
            FGis.Do(insert);
            const int row = TableRows(table);
            if (fresh != FFresh.end()) {
                fresh->Keys.insert(folded);
                fresh->Count = row;
            }
            if (Log)
                Log(Added + LogKey);
            Geometry(table, QString::number(row));
        } else {
            update(Query, QStringLiteral("1"), Query, false);
        }
        ++FRowsWritten[table];
    } catch (...) {
        try {
            FGis.Do(QStringLiteral("Close Table ") + Query);
        } catch (...) {
        }
        throw;
    }
    FGis.Do(QStringLiteral("Close Table ") + Query);
}

const QString& TCadastreLayers::Quoted(size_t Slot, const QString& Column, const QString& Text, int Width) {
    TQuoted& q = FQuoted[Slot];
    if (q.Width != Width || q.Source.constData() != Text.constData() || q.Source.size() != Text.size()) {
        CadastreTextValue(Where, Column, Text, Width);
        q = {Text, Width, Q(Text, Width)};
    }
    return q.Quoted;
}

QString TCadastreLayers::T(const char* Column, const QString& Text, int Width) {
    return MBString(CadastreTextValue(Where, QString::fromUtf8(Column), Text, Width));
}

void TCadastreLayers::CheckKey(const QString& Field, const QString& Key) {
    QString rr, dd;
    try {
        CadastreDistrictOf(Key, rr, dd);
    } catch (const ECadastreObjectRefused&) {
        CadastreRefuse(Where, QStringLiteral("%1 = \"%2\" не задает регион и район (две цифры, двоеточие, две цифры "
                                             "в начале номера): объект не может быть сохранен.")
                                  .arg(Field, Key));
    }
}

void TCadastreLayers::WriteParcelRow(SafeXml::TNodeRef Spatial, SafeXml::TNodeRef Contours) {
    if (CheckCancelled)
        CheckCancelled();
    const TCadastreRecord& r = Rec;
    static const QStringList columns = {
        QStringLiteral("НомерЗУ"),       QStringLiteral("НомерКК"),        QStringLiteral("КадастровыйНомер"),
        QStringLiteral("ТипЗУ"),         QStringLiteral("ПлощадьУточ"),    QStringLiteral("ПогрешностьУточ"),
        QStringLiteral("ПлощадьИная"),   QStringLiteral("ПогрешностьИная"), QStringLiteral("ТипИнойПлощади"),
        QStringLiteral("НомерЕЗ"),       QStringLiteral("ПредНомера"),     QStringLiteral("Адрес"),
        QStringLiteral("Категория"),     QStringLiteral("РазрИспКод"),     QStringLiteral("РазрИсп"),
        QStringLiteral("РазрИспПоДок"),  QStringLiteral("СистемаКоорд"),   QStringLiteral("ТипДок"),
        QStringLiteral("НомерДок"),      QStringLiteral("ДатаДок"),        QStringLiteral("ВыдалДок"),
        QStringLiteral("ОсобыеОтметки"), QStringLiteral("ФайлДок")};
    const auto q = [this](size_t Slot, const QString& Text, int Width) {
        return Quoted(Slot, columns.at(qsizetype(Slot)), Text, Width);
    };
    const QStringList values = {q(0, r.OwnNumber, 10),       q(1, r.BlockNumber, 15),  q(2, r.CadNumber, 30),
                                q(3, r.ParcelTypeText, 30),  N(r.AreaSpec),            N(r.AreaSpecError),
                                N(r.AreaOther),              N(r.AreaOtherError),      q(8, r.AreaOtherType, 50),
                                q(9, r.UnifiedNumber, 30),   q(10, r.PrevNumbers, 254), q(11, r.Address, 254),
                                q(12, r.Category, 254),      q(13, r.UseCode, 15),     q(14, r.UseText, 254),
                                q(15, r.UseByDoc, 254),      q(16, r.CoordSys, 254),   q(17, r.DocType, 50),
                                q(18, r.DocNumber, 30),      D(r.DocDate),             q(20, r.DocIssuer, 254),
                                q(21, r.SpecialNote, 254),   q(22, r.DocFile, 254)};
    const QString key = r.CadNumber;
    CheckKey(QStringLiteral("КадастровыйНомер"), key);
    if (DryRun)
        return;
    WriteRow(key, K::Parcels, K::ArchivedParcels, TRowMode::Archived,
             QStringLiteral("КадастровыйНомер = ") + Q(key, 30), key.left(30), QStringLiteral("ParselTable"), key,
             QStringLiteral("Добавлен ЗУ - "), QStringLiteral("Обновлен ЗУ - "), columns, values, values,
             [&](const QString& table, const QString& row) {
                 if (!Spatial && !Contours)
                     return;
                 const QString points = FGeometry.DocKind == 2 ? QString() : OpenLayerTable(key, K::Points);
                 FGeometry.BuildGeometry(table, points, row, false, false, r.DocFile, Contours, Spatial);
             });
}

void TCadastreLayers::WritePartRow(SafeXml::TNodeRef Spatial, SafeXml::TNodeRef Contours) {
    const TCadastreRecord& r = Rec;
    static const QStringList columns = {
        QStringLiteral("НомерКК"),         QStringLiteral("КадастровыйНомер"), QStringLiteral("НомерЧЗУ"),
        QStringLiteral("ПлощадьУточ"),     QStringLiteral("ПогрешностьУточ"),  QStringLiteral("ПлощадьИная"),
        QStringLiteral("ПогрешностьИная"), QStringLiteral("ТипИнойПлощади"),   QStringLiteral("ВесьУчасток"),
        QStringLiteral("ДатаНачала"),      QStringLiteral("ДатаОкончания"),    QStringLiteral("СистемаКоорд"),
        QStringLiteral("ТипДок"),          QStringLiteral("НомерДок"),         QStringLiteral("ДатаДок"),
        QStringLiteral("ВыдалДок"),        QStringLiteral("ФайлДок")};
    const QStringList values = {T("НомерКК", r.BlockNumber, 15),       T("КадастровыйНомер", r.CadNumber, 30),
                                T("НомерЧЗУ", r.PartNumber, 10),       N(r.PartAreaSpec),
                                N(r.PartAreaSpecError),                N(r.PartAreaOther),
                                N(r.PartAreaOtherError),               T("ТипИнойПлощади", r.PartAreaOtherType, 50),
                                MBString(MBFlagTF(r.PartFull)),        D(r.PartStart),
                                D(r.PartEnd),                          T("СистемаКоорд", r.PartCoordSys, 254),
                                T("ТипДок", r.DocType, 50),            T("НомерДок", r.DocNumber, 30),
                                D(r.DocDate),                          T("ВыдалДок", r.DocIssuer, 254),
                                T("ФайлДок", r.DocFile, 254)};
    const QString key = r.CadNumber;
    CheckKey(QStringLiteral("КадастровыйНомер"), key);
    if (DryRun)
        return;
    WriteRow(key, K::Parts, K::ArchivedParts, TRowMode::Archived,
             QStringLiteral("КадастровыйНомер = ") + Q(key, 30) + QStringLiteral(" And НомерЧЗУ = ") +
                 Q(r.PartNumber, 10),
             key.left(30) + QChar(1) + r.PartNumber.left(10), QStringLiteral("SubParselTable"), r.PartNumber, QStringLiteral("Добавлена ЧЗУ - "),
             QStringLiteral("Обновлена ЧЗУ - "), columns, values, values,
             [&](const QString& table, const QString& row) {
                 if (!Spatial && !Contours)
                     return;
                 const QString points = FGeometry.DocKind == 2 ? QString() : OpenLayerTable(key, K::Points);
                 FGeometry.BuildGeometry(table, points, row, true, false, r.DocFile, Contours, Spatial);
             });
}

void TCadastreLayers::WriteBuildingRow(SafeXml::TNodeRef Spatial) {
    if (CheckCancelled)
        CheckCancelled();
    const TCadastreRecord& r = Rec;
    static const QStringList columns = {
        QStringLiteral("НомерОКС"),     QStringLiteral("НомерКК"),  QStringLiteral("КадастровыйНомер"),
        QStringLiteral("Тип"),          QStringLiteral("Назначение"), QStringLiteral("Площадь"),
        QStringLiteral("Адрес"),        QStringLiteral("КадастроваяСтоимость"), QStringLiteral("СистемаКоорд"),
        QStringLiteral("ТипДок"),       QStringLiteral("НомерДок"), QStringLiteral("ДатаДок"),
        QStringLiteral("ВыдалДок"),     QStringLiteral("ФайлДок")};
    const QStringList values = {T("НомерОКС", r.BuildingNumber, 10),   T("НомерКК", r.BlockNumber, 15),
                                T("КадастровыйНомер", r.CadNumber, 30), T("Тип", r.BuildingType, 100),
                                T("Назначение", r.BuildingPurpose, 254), N(r.BuildingArea),
                                T("Адрес", r.BuildingAddress, 254),    N(r.BuildingCost),
                                T("СистемаКоорд", r.CoordSys, 254),    T("ТипДок", r.DocType, 50),
                                T("НомерДок", r.DocNumber, 30),        D(r.DocDate),
                                T("ВыдалДок", r.DocIssuer, 254),       T("ФайлДок", r.DocFile, 254)};
    const QString key = r.CadNumber;
    CheckKey(QStringLiteral("КадастровыйНомер"), key);
    if (DryRun)
        return;
    WriteRow(key, K::Buildings, K::ArchivedBuildings, TRowMode::Archived,
             QStringLiteral("КадастровыйНомер = ") + Q(key, 30), key.left(30), QStringLiteral("ParselTable"), key,
             QStringLiteral("Добавлен ОКС - "), QStringLiteral("Обновлен ОКС - "), columns, values, values,
             [&](const QString& table, const QString& row) {
                 if (!Spatial)
                     return;
                 const QString points = FGeometry.DocKind == 2 ? QString() : OpenLayerTable(key, K::Points);
                 FGeometry.BuildGeometry(table, points, row, false, true, r.DocFile, nullptr, Spatial);
             });
}

void TCadastreLayers::WriteBlockRow(SafeXml::TNodeRef Spatial, bool CoordSysKnown) {
    if (CheckCancelled)
        CheckCancelled();
    const TCadastreRecord& r = Rec;
    static const QStringList columns = {QStringLiteral("НомерКК"),  QStringLiteral("Площадь"),  QStringLiteral("СистемаКоорд"),
                                 QStringLiteral("ТипДок"),   QStringLiteral("НомерДок"), QStringLiteral("ДатаДок"),
                                 QStringLiteral("ВыдалДок"), QStringLiteral("ФайлДок")};
    const QStringList values = {T("НомерКК", r.BlockNumber, 15), N(r.BlockArea),
                                T("СистемаКоорд", r.CoordSys, 254), T("ТипДок", r.DocType, 50),
                                T("НомерДок", r.DocNumber, 30),  D(r.DocDate),
                                T("ВыдалДок", r.DocIssuer, 254), T("ФайлДок", r.DocFile, 254)};
    CheckKey(QStringLiteral("НомерКК"), r.BlockNumber);
    if (DryRun)
        return;
    // A null value leaves its column out of the update.
    QStringList updates = values;
    if (!CoordSysKnown)
        updates[2] = QString();
    const QString key = r.BlockNumber;
    WriteRow(key, K::Blocks, K::Blocks, TRowMode::InPlace, QStringLiteral("НомерКК = ") + Q(key, 15), key.left(15),
             QStringLiteral("BlockTable"), key, QStringLiteral("Добавлен КК - "), QStringLiteral("Обновлен КК - "),
             columns, values, updates, [&](const QString& table, const QString& row) {
                 if (Spatial)
                     FGeometry.BuildGeometry(table, QString(), row, false, false, r.DocFile, nullptr, Spatial);
             });
}

void TCadastreLayers::WriteBlockGeometry(SafeXml::TNodeRef Spatial) {
    const TCadastreRecord& r = Rec;
    const QString key = r.BlockNumber;
    const QString coordSys = T("СистемаКоорд", r.CoordSys, 254);
    if (DryRun)
        return;
    const QString table = OpenLayerTable(key, K::Blocks);
    const QString query = QStringLiteral("BlockTable");
    FGis.Do(QStringLiteral("SELECT * FROM ") + MBName(table) + QStringLiteral(" WHERE НомерКК = ") + Q(key, 15) +
            QStringLiteral(" INTO ") + query + QStringLiteral(" NOSELECT"));
    try {
        if (TableRows(query) > 0) {
            FGis.Do(QStringLiteral("UPDATE ") + query + QStringLiteral(" SET СистемаКоорд=") + coordSys +
                    QStringLiteral(" WHERE RowID = 1"));
            if (Spatial)
                FGeometry.BuildGeometry(query, QString(), QStringLiteral("1"), false, false, r.DocFile, nullptr, Spatial);
        }
    } catch (...) {
        try {
            FGis.Do(QStringLiteral("Close Table ") + query);
        } catch (...) {
        }
        throw;
    }
    FGis.Do(QStringLiteral("Close Table ") + query);
}

void TCadastreLayers::WriteZoneRow(SafeXml::TNodeRef Spatial) {
    if (CheckCancelled)
        CheckCancelled();
    const TCadastreRecord& r = Rec;
    static const QStringList columns = {QStringLiteral("УчетныйНомер"), QStringLiteral("НомерКК"),  QStringLiteral("Наименование"),
                                 QStringLiteral("Тип"),          QStringLiteral("СистемаКоорд"), QStringLiteral("ТипДок"),
                                 QStringLiteral("НомерДок"),     QStringLiteral("ДатаДок"),  QStringLiteral("ВыдалДок"),
                                 QStringLiteral("ФайлДок")};
    const QStringList values = {T("УчетныйНомер", r.ZoneAccount, 100), T("НомерКК", r.BlockNumber, 15),
                                T("Наименование", r.ZoneName, 254),   T("Тип", r.ZoneType, 70),
                                T("СистемаКоорд", r.CoordSys, 254),   T("ТипДок", r.DocType, 50),
                                T("НомерДок", r.DocNumber, 30),       D(r.DocDate),
                                T("ВыдалДок", r.DocIssuer, 254),      T("ФайлДок", r.DocFile, 254)};
    const QString account = r.ZoneAccount;
    CheckKey(QStringLiteral("НомерКК"), r.BlockNumber);
    // The zone's points go to the table of the district its account number names.
    if (Spatial && FGeometry.DocKind != 2)
        CheckKey(QStringLiteral("УчетныйНомер"), account);
    if (DryRun)
        return;
    WriteRow(r.BlockNumber, K::Zones, K::Zones, TRowMode::InPlace, QStringLiteral("УчетныйНомер = ") + Q(account, 100),
             account.left(100), QStringLiteral("ParselTable"), account, QStringLiteral("Добавлена зона - "),
             QStringLiteral("Обновлена зона - "), columns, values, values,
             [&](const QString& table, const QString& row) {
                 if (!Spatial)
                     return;
                 const QString points = FGeometry.DocKind == 2 ? QString() : OpenLayerTable(account, K::Points);
                 FGeometry.BuildGeometry(table, points, row, false, false, r.DocFile, nullptr, Spatial);
             });
}

namespace {
// Whether a batch refusal names the table among those not saved ("… Не сохранены: A (…), B.").
bool NamedNotSaved(const QString& Refusal, const QString& Name) {
    const qsizetype from = Refusal.lastIndexOf(QStringLiteral("Не сохранены: "));
    if (from < 0)
        return false;
    const QString rest = Refusal.mid(from);
    for (qsizetype at = rest.indexOf(Name); at >= 0; at = rest.indexOf(Name, at + 1)) {
        const qsizetype end = at + Name.size();
        const bool before = at > 0 && (rest.at(at - 1) == u' ');
        const bool after = end >= rest.size() || rest.at(end) == u',' || rest.at(end) == u'.' || rest.at(end) == u' ';
        if (before && after)
            return true;
    }
    return false;
}
} // namespace

void TCadastreLayers::CommitTouched(int* NotWritten) {
    // One batch: a GIS in another process commits the tables together.
    const QStringList tables(FTouched.cbegin(), FTouched.cend());
    try {
        if (auto* run = dynamic_cast<IGisCommitRun*>(&FGis)) {
            // In this process too the tables are committed together, and a refusal names each.
            std::vector<QString> statements;
            for (const QString& name : tables)
                statements.push_back(QStringLiteral("Commit Table ") + MBName(name));
            size_t at = 0;
            run->CommitRun(statements, at);
        } else {
            TGisDeferred batch(FGis);
            for (const QString& name : tables)
                FGis.Do(QStringLiteral("Commit Table ") + MBName(name));
            batch.Done();
        }
    } catch (const EGisRefused& e) {
        // A table not saved keeps its edits, or was named so; a single commit's refusal is its own.
        QSet<QString> notSaved;
        for (const QString& name : tables) {
            bool edited = true;
            try {
                const QString t = FGis.Eval(QStringLiteral("TableInfo(") + MBName(name) + QStringLiteral(", 9)")).trimmed();
                edited = t.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1") ||
                         t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } catch (const EGisRefused&) {
            }
            if (edited || NamedNotSaved(e.Message(), name) || tables.size() == 1)
                notSaved.insert(name);
        }
        if (NotWritten) {
            *NotWritten = 0;
            for (const QSet<QString>& doc : FItemDocs)
                if (doc.intersects(notSaved))
                    ++*NotWritten;
        }
        // What this run wrote to them is undone through the GIS: another session's saved files stay.
        const auto quietly = [this](const QString& Statement) {
            try {
                FGis.Do(Statement);
                GisFlush(FGis);
                return true;
            } catch (const EGisRefused&) {
            }
            return false;
        };
        for (const QString& name : std::as_const(notSaved)) {
            if (FRunCreated.contains(name)) {
                if (!quietly(QStringLiteral("Drop Table ") + MBName(name))) {
                    quietly(QStringLiteral("Rollback Table ") + MBName(name));
                    quietly(QStringLiteral("Close Table ") + MBName(name));
                }
                ForgetTable(name);
            } else if (FRunOpened.contains(name)) {
                // Opened anew by the next item, as the other session left its files.
                quietly(QStringLiteral("Rollback Table ") + MBName(name));
                quietly(QStringLiteral("Close Table ") + MBName(name));
                ForgetTable(name);
            }
            // A table open before the run keeps its edits, still marked edited.
        }
        if (WorkMapWindow != 0) {
            quietly(QStringLiteral("Close Window %1").arg(WorkMapWindow));
            WorkMapWindow = 0;
        }
        ForgetWritten();
        throw;
    }
}

void TCadastreLayers::OpenImportedLayers() {
    if (FNewRowsFrom.isEmpty())
        return;
    static const char* const order[] = {"Точки", "ОКС", "ЧЗУ", "Участки", "Кварталы", "Зоны"};
    QStringList names;
    for (const char* prefix : order)
        for (auto it = FNewRowsFrom.cbegin(); it != FNewRowsFrom.cend(); ++it)
            if (it.key().startsWith(QString::fromUtf8(prefix) + QLatin1Char('_')) && !names.contains(it.key()))
                names << it.key();
    QStringList views, quoted;
    int total = 0;
    for (const QString& n : names) {
        quoted << MBName(n);
        const QString view = MBName(n + QStringLiteral("_tv"));
        FGis.Do(QStringLiteral("Select * From ") + MBName(n) + QStringLiteral(" Where RowID > ") +
                QString::number(FNewRowsFrom.value(n)) + QStringLiteral(" Into ") + view + QStringLiteral(" NoSelect"));
        total += TableRows(view);
        views << view;
    }
    if (total <= 0) {
        FGis.Do(QStringLiteral("Map From ") + quoted.join(QLatin1Char(',')));
    } else {
        FGis.Do(QStringLiteral("Map From ") + views.join(QLatin1Char(',')));
    }
    const QString w = FGis.Eval(QStringLiteral("FrontWindow()")).trimmed();
    FGis.Do(QStringLiteral("Set Map Window ") + w + QStringLiteral(" Zoom Entire"));
    if (total > 0)
        FGis.Do(QStringLiteral("Add Map Window ") + w + QStringLiteral(" Layer ") + quoted.join(QLatin1Char(',')));
    for (const QString& v : views)
        FGis.Do(QStringLiteral("Close Table ") + v);
}
