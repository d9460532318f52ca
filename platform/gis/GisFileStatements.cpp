// The statements of the tables' files: Open, Create, Commit, Rollback, Pack, Rename Table, Create Map,
// Import and Export.

#include "GisFiles.h"

#include "GisCoordSys.h"
#include "GisFilesInternal.h"
#include "GisSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using namespace GisFilesInternal;

// -------------------------------------------------------------------------------------------------
// Statements

namespace {

QString TableName(GisTokenStream& t) {
    if (t.Peek().kind == GisTokenKind::String)
        return t.Next().text;
    return t.ExpectIdentifier(QStringLiteral("имя таблицы"));
}

// The CoordSys clause runs to the end of the statement.
QString RestOfStatement(GisTokenStream& t) {
    const QString text = t.Source().mid(t.Peek().pos);
    while (!t.AtEnd())
        t.Next();
    return text;
}

[[noreturn]] void AlreadyOpen(const QString& name) {
    throw EGisRefused(QStringLiteral("Таблица %1 уже открыта.").arg(name));
}

// A file may belong to one open table only.
void CheckFileFree(const GisSession& s, const QString& path) {
    for (const auto& t : s.Tables())
        if (!t->IsView() && !t->filePath.isEmpty() && SamePath(t->filePath, path))
            AlreadyOpen(t->name);
}

// A base table of the name stops a new one; a query of the name gives way to it.
void CheckNameFree(const GisSession& s, const QString& name) {
    if (GisTable* t = s.FindTable(name); t && t != s.Selection() && !t->IsView() && !t->isQuery)
        AlreadyOpen(t->name);
}

void CheckBaseTable(const GisTable* t, const QString& what) {
    if (t->IsView() || t->isQuery)
        throw EGisRefused(
            QStringLiteral("Операция %1 невозможна для таблицы запроса %2.").arg(what, t->name));
}

void CheckWritable(const GisTable* t) {
    if (t->readOnly)
        throw EGisRefused(QStringLiteral("Таблица %1 открыта только для чтения.").arg(t->name));
}

QString Charset(GisTokenStream& t) {
    return CanonicalCharset(t.ExpectString(QStringLiteral("кодировка")));
}

void TypeNative(GisTokenStream& t) {
    const QString type =
        t.Peek().kind == GisTokenKind::String ? t.Next().text : t.ExpectIdentifier(QStringLiteral("NATIVE"));
    if (type.compare(QLatin1String("NATIVE"), Qt::CaseInsensitive) != 0)
        throw EGisRefused(QStringLiteral("Тип таблицы %1 не поддерживается.").arg(type));
}

// Open Table "path" [As name] [ReadOnly] [Interactive]
void OpenTable(GisSession& s, GisTokenStream& t) {
    const QString path = WithSuffix(t.ExpectString(QStringLiteral("имя файла")), "tab");
    QString name;
    bool readOnly = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("As"))) {
            name = TableName(t);
            if (!GisIsValidName(name))
                throw EGisRefused(QStringLiteral("Неверное имя таблицы: %1.").arg(name));
        } else if (t.AcceptKeyword(QStringLiteral("ReadOnly"))) {
            readOnly = true;
        } else if (!t.AcceptKeyword(QStringLiteral("Interactive"))) {
            t.Fail(QStringLiteral("As"));
        }
    }
    if (QFileInfo(path).suffix().compare(QLatin1String("tab"), Qt::CaseInsensitive) != 0) {
        if (ExistingFile(path).isEmpty())
            NotFound(path);
        Damaged(path);
    }
    if (name.isEmpty())
        name = GisTableNameFromPath(path);
    const QString existing = ExistingFile(path);
    if (existing.isEmpty())
        NotFound(path);
    CheckFileFree(s, existing);
    CheckNameFree(s, name);
    std::unique_ptr<GisTable> table = s.TakeTableAhead(existing, name);
    if (!table)
        table = GisReadTableFile(existing, name);
    if (readOnly)
        table->readOnly = true;
    s.AddTable(std::move(table));
}

// Room a new table's files need at the least, with some to spare: a full disk refuses the
// creation, naming the file, rather than a later statement.
constexpr qint64 kRoomForNewTable = 1 << 20;

// Whether a new table's files can be left to later: no file of a table is there, and the folder
// takes new files under the names the write stages them with, and has room for them.
bool CanWriteLater(const QString& path) {
    const QFileInfo target(path);
    const QByteArray dir = QFile::encodeName(target.absolutePath());
    struct statvfs fs {};
    return TableFiles(path).isEmpty() && !target.exists() && target.absoluteDir().exists() &&
           ::access(dir.constData(), W_OK | X_OK) == 0 && QFile::encodeName(target.fileName()).size() <= 200 &&
           ::statvfs(dir.constData(), &fs) == 0 && qint64(fs.f_bavail) * qint64(fs.f_frsize) >= kRoomForNewTable &&
           (fs.f_files == 0 || fs.f_favail >= 16);
}

// Create Table name (col type, …) [File "path"] [Type NATIVE] [Charset "…"] [NoReplace]
// NoReplace: files of a table already in place refuse the creation instead of being replaced. The
// check waits for a write of them under way; a place found free is checked again under the lock
// by the write that fills it (at once, or at the first commit).
void CreateTable(GisSession& s, GisTokenStream& t) {
    const QString name = TableName(t);
    if (!GisIsValidName(name))
        throw EGisRefused(QStringLiteral("Неверное имя таблицы: %1.").arg(name));
    t.ExpectPunct(QStringLiteral("("));
    QVector<GisColumn> columns;
    do {
        GisColumn c = GisParseColumnDefinition(t);
        for (const GisColumn& other : columns)
            if (other.name.compare(c.name, Qt::CaseInsensitive) == 0)
                throw EGisRefused(QStringLiteral("Колонка %1 уже есть в таблице %2.").arg(c.name, name));
        columns.push_back(c);
    } while (t.AcceptPunct(QStringLiteral(",")));
    t.ExpectPunct(QStringLiteral(")"));
    if (columns.size() > 250)
        throw EGisRefused(QStringLiteral("В таблице может быть не больше 250 колонок."));
    QString file;
    QString charset = QStringLiteral("WindowsCyrillic");
    bool noReplace = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("File")))
            file = t.ExpectString(QStringLiteral("имя файла"));
        else if (t.AcceptKeyword(QStringLiteral("Type")))
            TypeNative(t);
        else if (t.AcceptKeyword(QStringLiteral("Charset")))
            charset = Charset(t);
        else if (t.AcceptKeyword(QStringLiteral("Version")))
            t.ExpectNumber(QStringLiteral("версия"));
        else if (t.AcceptKeyword(QStringLiteral("NoReplace")))
            noReplace = true;
        else
            t.Fail(QStringLiteral("File"));
    }
    GisCheckColumnNamesFor(columns, charset, name);
    CheckNameFree(s, name);
    auto table = GisTable::MakeBase(name, columns);
    table->charset = charset;
    if (file.isEmpty()) {
        table->temporary = true;
    } else {
        const QString path = WithSuffix(file, "tab");
        CheckFileFree(s, path);
        if (noReplace) {
            const FilesHeld held(path, nullptr, FilesHeld::Kind::Read, name);
            if (GisTableFilesExist(path))
                throw EGisRefused(QStringLiteral("Таблица %1 не создана: файл %2 уже есть. Откройте его (Open Table).")
                                      .arg(name, QDir::toNativeSeparators(path)));
        }
        // A table where none is yet waits for its first commit (or a statement that may look for
        // it): written at once, it would be written again by Create Map and by that commit. Where
        // the write could fail for its place, or a table is there to replace, it is written at once,
        // as the GIS does, so the refusal comes here.
        if (CanWriteLater(path)) {
            table->unwritten = true;
        } else if (!noReplace) {
            GisWriteTabFile(*table, path);
        }
        table->filePath = path;
        GisHoldTableOpen(*table);
        // Written only where the place is still free, under the lock.
        if (noReplace && !table->unwritten)
            GisWriteNewTabFile(*table);
    }
    s.AddTable(std::move(table));
}

// Create Map For table [CoordSys …]
void CreateMap(GisSession& s, GisTokenStream& t) {
    t.ExpectKeyword(QStringLiteral("For"));
    GisTable* table = s.RequireTable(TableName(t));
    CheckBaseTable(table, QStringLiteral("Create Map"));
    CheckWritable(table);
    const QString clause =
        t.IsKeyword(QStringLiteral("CoordSys")) ? RestOfStatement(t) : GisDefaultMapCoordSys();
    const GisCoordSys cs = GisParseCoordSys(clause);
    if (cs.nonEarth && !cs.hasBounds)
        throw EGisRefused(QStringLiteral("Для системы координат NonEarth нужны границы (Bounds)."));
    if (!table->filePath.isEmpty()) {
        if (table->IsEdited())
            throw EGisRefused(
                QStringLiteral(
                    "Таблица %1 изменена. Сохраните или отмените изменения, прежде чем менять ее структуру.")
                    .arg(table->name));
        if (table->unwritten) {
            table->coordSys = cs.clause;
            return;
        }
        // The objects keep their coordinates: only the system of the file changes.
        const QString old = table->coordSys;
        table->coordSys = cs.clause;
        try {
            GisWriteTabFile(*table, table->filePath);
        } catch (...) {
            table->coordSys = old;
            throw;
        }
        return;
    }
    table->coordSys = cs.clause;
}

// The files of a commit in place. Touches nothing but the table's own files and what it keeps
// of them (GisTable::disk), so that commits of different tables may run on threads of their own.
void CommitFiles(const GisTable& table) {
    if (table.unwritten)
        GisCommitNewTabFile(table);
    else if (!table.filePath.isEmpty() && table.IsEdited())
        GisCommitTabFile(table);
}

// The table's state once its files are committed (its hooks run here).
void Committed(GisTable& table) {
    table.unwritten = false;
    table.MarkCommitted();
}

// Commit Table t [As "path" [Type NATIVE] [Charset "…"] [CoordSys …]]
void CommitTable(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    if (t.AcceptKeyword(QStringLiteral("As"))) {
        const QString path = WithSuffix(t.ExpectString(QStringLiteral("имя файла")), "tab");
        GisTabWriteOptions options;
        options.keepDeleted = false;
        while (!t.AtEnd()) {
            if (t.AcceptKeyword(QStringLiteral("Type")))
                TypeNative(t);
            else if (t.AcceptKeyword(QStringLiteral("Charset")))
                options.charset = Charset(t);
            else if (t.AcceptKeyword(QStringLiteral("Version")))
                t.ExpectNumber(QStringLiteral("версия"));
            else if (t.IsKeyword(QStringLiteral("CoordSys")))
                options.coordSys = GisParseCoordSys(RestOfStatement(t)).clause;
            else
                t.Fail(QStringLiteral("CoordSys"));
        }
        CheckFileFree(s, path);
        // A copy: the open table keeps its file and its edits.
        GisWriteTabFile(*table, path, options);
        return;
    }
    if (table->IsView())
        throw EGisRefused(
            QStringLiteral("Таблицу запроса %1 можно сохранить только в новый файл (Commit Table … As).")
                .arg(table->name));
    CheckWritable(table);
    CommitFiles(*table);
    Committed(*table);
}

void RollbackTable(GisSession& s, GisTokenStream& t) {
    s.RequireTable(TableName(t))->Base()->Rollback();
}

// Pack Table t [Graphic] [Data]
void PackTable(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    if (table->IsView())
        throw EGisRefused(QStringLiteral("Нельзя упаковать таблицу запроса %1.").arg(table->name));
    CheckWritable(table);
    bool graphic = false, data = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("Graphic")))
            graphic = true;
        else if (t.AcceptKeyword(QStringLiteral("Data")))
            data = true;
        else if (!t.AcceptKeyword(QStringLiteral("Interactive")))
            t.Fail(QStringLiteral("Data"));
    }
    if (!graphic && !data)
        data = true;
    // Packing the objects alone changes nothing the engine keeps.
    if (!data)
        return;
    if (!table->filePath.isEmpty()) {
        GisTabWriteOptions options;
        options.keepDeleted = false;
        GisWriteTabFile(*table, table->filePath, options);
    }
    // Queries hold RowIDs, which packing renumbers: they would show other rows afterwards.
    std::vector<GisTable*> views;
    for (const auto& other : s.Tables())
        if (other->IsView() && other->Base() == table)
            views.push_back(other.get());
    for (GisTable* v : views)
        s.CloseTable(v);
    if (s.Selection() && s.Selection()->Base() == table)
        s.ClearSelection();
    table->Pack();
}

bool MoveFile(const QString& from, const QString& to) {
    if (Replace(from, to))
        return true;
    // Another file system: copy, then remove.
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::remove(from);
}

// Rename Table t As "path" (or a new name in the same folder)
void RenameTable(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    CheckBaseTable(table, QStringLiteral("Rename Table"));
    t.ExpectKeyword(QStringLiteral("As"));
    const QString given =
        t.Peek().kind == GisTokenKind::String ? t.Next().text : t.ExpectIdentifier(QStringLiteral("имя"));
    QString path;
    if (given.contains(QLatin1Char('/')) || given.contains(QLatin1Char('\\')) ||
        !QFileInfo(given).suffix().isEmpty()) {
        path = WithSuffix(given, "tab");
    } else {
        const QDir dir =
            table->filePath.isEmpty() ? QDir::current() : QFileInfo(table->filePath).absoluteDir();
        path = dir.absoluteFilePath(given + QStringLiteral(".tab"));
    }
    const QString newName = GisTableNameFromPath(path);
    if (GisTable* other = s.FindTable(newName); other && other != table && other != s.Selection())
        AlreadyOpen(other->name);
    if (table->filePath.isEmpty()) {
        CheckFileFree(s, path);
        GisWriteTabFile(*table, path);
        table->MarkCommitted();
        table->filePath = path;
        table->temporary = false;
        table->name = newName;
        GisHoldTableOpen(*table);
        return;
    }
    if (!SamePath(path, table->filePath)) {
        if (!ExistingFile(path).isEmpty())
            throw EGisRefused(QStringLiteral("Файл %1 уже существует.").arg(QDir::toNativeSeparators(path)));
        const QFileInfo target(path);
        const QString stem = target.absoluteDir().absoluteFilePath(target.completeBaseName());
        GisMoveTableFiles(*table, path, [&] {
            QVector<std::pair<QString, QString>> moved;
            for (const QString& f : TableFiles(table->filePath)) {
                const QString suffix = QFileInfo(f).suffix().toLower();
                const QString to = suffix == QLatin1String("tab") ? path : stem + QLatin1Char('.') + suffix;
                if (!MoveFile(f, to)) {
                    for (const auto& [a, b] : moved)
                        MoveFile(b, a);
                    CannotWrite(path);
                }
                moved.push_back({f, to});
            }
            table->filePath = path;
        });
    }
    table->name = newName;
}

// Drop Table t: the table's files go, and the table with them.
void DropTable(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    CheckBaseTable(table, QStringLiteral("Drop Table"));
    CheckWritable(table);
    if (!table->filePath.isEmpty() && !table->unwritten)
        GisDropTableFiles(*table);
    // A new table not written yet leaves nothing behind.
    table->unwritten = false;
    s.CloseTable(table);
}

bool IsMifType(const QString& type) {
    return type.compare(QLatin1String("MIF"), Qt::CaseInsensitive) == 0;
}

// Import "src.mif" [Type "MIF"] [Into "dest.tab"] [Overwrite]
void Import(GisSession& s, GisTokenStream& t) {
    const QString source = t.ExpectString(QStringLiteral("имя файла"));
    QString type, dest;
    bool overwrite = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("Type")))
            type = t.ExpectString(QStringLiteral("формат"));
        else if (t.AcceptKeyword(QStringLiteral("Into")))
            dest = t.ExpectString(QStringLiteral("имя файла"));
        else if (t.AcceptKeyword(QStringLiteral("Overwrite")))
            overwrite = true;
        else
            t.Fail(QStringLiteral("Into"));
    }
    if (type.isEmpty())
        type = QFileInfo(source).suffix();
    if (!IsMifType(type))
        throw EGisRefused(QStringLiteral("Формат %1 не поддерживается.").arg(type));
    if (dest.isEmpty()) {
        const QFileInfo fi(source);
        dest = fi.absoluteDir().absoluteFilePath(fi.completeBaseName());
    }
    // The table is a TAB file even when the destination is given under the MIF's own name: that
    // name stands for the table beside it, not for a file to write the table into.
    if (const QFileInfo fi(dest); fi.suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) == 0 ||
                                  fi.suffix().compare(QLatin1String("mid"), Qt::CaseInsensitive) == 0)
        dest = fi.absoluteDir().absoluteFilePath(fi.completeBaseName());
    dest = WithSuffix(dest, "tab");
    if (!overwrite && !ExistingFile(dest).isEmpty())
        throw EGisRefused(QStringLiteral("Файл %1 уже существует.").arg(QDir::toNativeSeparators(dest)));
    const QString name = GisTableNameFromPath(dest);
    CheckNameFree(s, name);
    CheckFileFree(s, dest);
    const QString mif = WithSuffix(source, "mif");
    if (QFileInfo(mif).suffix().compare(QLatin1String("mif"), Qt::CaseInsensitive) != 0) {
        if (ExistingFile(mif).isEmpty())
            NotFound(mif);
        Damaged(mif);
    }
    const auto imported = GisReadTableFile(mif, name);
    GisTabWriteOptions options;
    options.keepDeleted = false;
    GisWriteTabFile(*imported, dest, options);
    // The GIS opens what it imported.
    s.AddTable(GisReadTableFile(dest, name));
}

// Export t Into "dest.mif" [Type "MIF"] [Overwrite] [Charset "…"] [Delimiter ","]
void Export(GisSession& s, GisTokenStream& t) {
    GisTable* table = s.RequireTable(TableName(t));
    t.ExpectKeyword(QStringLiteral("Into"));
    const QString dest = t.ExpectString(QStringLiteral("имя файла"));
    QString type, charset;
    QChar delimiter = QLatin1Char(',');
    bool overwrite = false;
    while (!t.AtEnd()) {
        if (t.AcceptKeyword(QStringLiteral("Type")))
            type = t.ExpectString(QStringLiteral("формат"));
        else if (t.AcceptKeyword(QStringLiteral("Overwrite")))
            overwrite = true;
        else if (t.AcceptKeyword(QStringLiteral("Charset")))
            charset = Charset(t);
        else if (t.AcceptKeyword(QStringLiteral("Delimiter"))) {
            const QString d = t.ExpectString(QStringLiteral("разделитель"));
            if (d.size() != 1 || d == QLatin1String("\"") || d == QLatin1String("\n"))
                throw EGisRefused(QStringLiteral("Неверный разделитель: %1.").arg(d));
            delimiter = d.at(0);
        } else
            t.Fail(QStringLiteral("Type"));
    }
    if (type.isEmpty())
        type = QFileInfo(dest).suffix().isEmpty() ? QStringLiteral("MIF") : QFileInfo(dest).suffix();
    if (!IsMifType(type))
        throw EGisRefused(QStringLiteral("Формат %1 не поддерживается.").arg(type));
    const QString path = WithSuffix(dest, "mif");
    if (!overwrite && !ExistingFile(path).isEmpty())
        throw EGisRefused(QStringLiteral("Файл %1 уже существует.").arg(QDir::toNativeSeparators(path)));
    GisWriteMifFile(*table, path, charset, delimiter);
}

} // namespace

namespace {

// The table of a plain "Commit Table t" that CommitTable would commit in place; null for any other
// statement, and for one it would refuse, which is left to it.
GisTable* PlainCommitOf(GisSession& s, const QString& statement) {
    try {
        GisTokenStream t(statement);
        if (!t.AcceptKeyword(QStringLiteral("Commit")) || !t.AcceptKeyword(QStringLiteral("Table")))
            return nullptr;
        GisTable* table = s.FindTable(TableName(t));
        if (!t.AtEnd() || !table || table->IsView() || table->readOnly)
            return nullptr;
        return table;
    } catch (const EGisRefused&) {
        return nullptr;
    }
}

// The start of the names of a commit's staging files, which settling an earlier commit of the table
// looks for (case-insensitively) in its folder; empty for a table without files.
QString StagingPrefix(const GisTable& table) {
    if (table.filePath.isEmpty())
        return QString();
    const QFileInfo fi(WithSuffix(table.filePath, "tab"));
    return (fi.absolutePath() + QStringLiteral("/.") + fi.completeBaseName() + QStringLiteral(".~"))
        .toCaseFolded();
}

// Commits of different tables at once: four keep a block's largest table beside the others.
constexpr size_t kCommitThreads = 4;

// Commits the tables' files together, the largest first; then, on this thread and in order, marks
// committed each whose files were (one whose files failed stays edited). Returns the index of the
// first failure (each table's in failures), or the tables' count.
size_t CommitTogether(const std::vector<GisTable*>& tables, std::vector<std::exception_ptr>& failures) {
    std::vector<size_t> order(tables.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tables[a]->RowCount() > tables[b]->RowCount(); });
    failures.assign(tables.size(), nullptr);
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < order.size();) {
            try {
                CommitFiles(*tables[order[k]]);
            } catch (...) {
                failures[order[k]] = std::current_exception();
            }
        }
    };
    const HelperThreads grant(int(std::min(kCommitThreads, tables.size())) - 1);
    std::vector<std::thread> helpers;
    try {
        while (int(helpers.size()) < grant.Count())
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads do the same work.
    }
    work();
    for (std::thread& h : helpers)
        h.join();
    size_t first = tables.size();
    for (size_t k = 0; k < tables.size(); ++k) {
        if (!failures[k]) {
            try {
                Committed(*tables[k]);
            } catch (...) {
                failures[k] = std::current_exception();
            }
        }
        if (failures[k] && first == tables.size())
            first = k;
    }
    return first;
}

// The refusal of a run whose table at index failed first: its own words, then every table of the
// run committed and every one not, so that a caller knows each table's state from the answer.
[[noreturn]] void RefuseNamingEach(const std::vector<GisTable*>& tables,
                                   const std::vector<std::exception_ptr>& failures, size_t failed) {
    QString first;
    try {
        std::rethrow_exception(failures[failed]);
    } catch (const EGisRefused& e) {
        first = e.Message();
    } catch (...) {
        throw;
    }
    QStringList done, notDone;
    for (size_t k = 0; k < tables.size(); ++k) {
        if (!failures[k]) {
            done << tables[k]->name;
            continue;
        }
        QString why;
        try {
            std::rethrow_exception(failures[k]);
        } catch (const EGisRefused& e) {
            why = e.Message();
        } catch (const std::exception& e) {
            why = QString::fromLocal8Bit(e.what());
        } catch (...) {
            why = QStringLiteral("ошибка записи");
        }
        notDone << (k == failed ? tables[k]->name : QStringLiteral("%1 (%2)").arg(tables[k]->name, why));
    }
    throw EGisRefused(QStringLiteral("%1 Сохранены таблицы: %2. Не сохранены: %3.")
                          .arg(first, done.isEmpty() ? QStringLiteral("нет") : done.join(QStringLiteral(", ")),
                               notDone.join(QStringLiteral(", "))));
}

} // namespace

void GisCommitTablesTogether(GisSession& s, const std::vector<QString>& statements, size_t& at) {
    for (size_t i = 0; i < statements.size();) {
        // The longest run from here of plain commits of different tables whose staging files do not
        // look like each other's.
        std::vector<GisTable*> tables;
        QStringList prefixes;
        for (size_t k = i; k < statements.size(); ++k) {
            GisTable* table = PlainCommitOf(s, statements[k]);
            if (!table || std::find(tables.begin(), tables.end(), table) != tables.end())
                break;
            const QString prefix = StagingPrefix(*table);
            if (!prefix.isEmpty() && std::any_of(prefixes.begin(), prefixes.end(), [&](const QString& p) {
                    return p.startsWith(prefix) || prefix.startsWith(p);
                }))
                break;
            tables.push_back(table);
            if (!prefix.isEmpty())
                prefixes << prefix;
        }
        if (tables.size() < 2) {
            at = i;
            s.Do(statements[i++]);
            continue;
        }
        std::vector<std::exception_ptr> failures;
        const size_t failed = CommitTogether(tables, failures);
        if (failed < tables.size()) {
            at = i + failed;
            RefuseNamingEach(tables, failures, failed);
        }
        i += tables.size();
    }
}

void GisRegisterFileStatements(GisSession& session) {
    session.RegisterStatement(QStringLiteral("Open Table"), OpenTable);
    session.RegisterStatement(QStringLiteral("Create Table"), CreateTable);
    session.RegisterStatement(QStringLiteral("Create Map"), CreateMap);
    session.RegisterStatement(QStringLiteral("Commit Table"), CommitTable);
    session.RegisterStatement(QStringLiteral("Rollback Table"), RollbackTable);
    session.RegisterStatement(QStringLiteral("Pack Table"), PackTable);
    session.RegisterStatement(QStringLiteral("Rename Table"), RenameTable);
    session.RegisterStatement(QStringLiteral("Drop Table"), DropTable);
    session.RegisterStatement(QStringLiteral("Import"), Import);
    session.RegisterStatement(QStringLiteral("Export"), Export);
}
