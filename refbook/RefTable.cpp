/*
 * Keeps a tree of layer and column entries in a MapInfo table and talks to it by MapBasic
 * statements. TRefBook opens, creates or adopts the table and loads its rows into CDSMain;
 * TRefObject changes one row and keeps its own fields in step. Changes go through Write or
 * WriteMany, which commit and, when another session has saved the files first, reopen the table
 * and apply the change again. BulkUpdate, shared by them and TBulkFrame, puts single commits off
 * to one at the end. The free functions walk the tree, turn texts into literals fit for a column,
 * and carry records over the clipboard.
 */
#include "RefTable.h"

#include "core/GlobalsFormat.h"
#include "core/IniFile.h"
#include "gislink/FailureText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"
#include "querylib/FreeIdentifier.h"

#include <QApplication>
#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString Num(int N) {
    return QString::number(N);
}

} // namespace

// An empty text is no number: a missing identifier must not read as 0, the owner of layer entries.
int RefInteger(const QString& Text) {
    const QString t = Text.trimmed();
    if (t.isEmpty())
        throw EConvertError(QStringLiteral("пустое значение не является целым числом"));
    bool ok = false;
    const int v = t.toInt(&ok);
    if (ok)
        return v;
    // Integer columns may come back in float form ("12.0").
    const double d = t.toDouble(&ok);
    // A fraction, a number past int and "nan" are refused here: 12.5 differs from its floor,
    // 3000000000 exceeds the maximum, and a NaN is unequal even to itself. The range test must
    // precede the cast, which is undefined for a value outside int.
    if (!ok || d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("\"%1\" не является целым числом").arg(t));
    return int(d);
}

// --- TRefObject

TRefObject::TRefObject(TRefBook& ABook, int ARowID, int AIdRec, int AIdRecOwner, const QString& AName,
                       const QString& AValue, const QString& AType, int ASortCode)
    : FRowID(ARowID), FIdRec(AIdRec), FIdRecOwner(AIdRecOwner), FName(AName), FValue(AValue), FType(AType),
      FSortCode(ASortCode), FBook(&ABook) {}

TRefObject::TRefObject(TRefBook& ABook, const TRefRecord& R)
    : TRefObject(ABook, R.RowID, R.IdRec, R.IdRecOwner, R.Name, R.Value, R.Type, R.SortCode) {}

// A copy of the object's fields as they are now; later setters do not change it.
TRefRecord TRefObject::Record() const {
    return {FRowID, FIdRec, FIdRecOwner, FName, FValue, FType, FSortCode};
}

void TRefObject::CheckTexts(const QString& Name, const QString& Value, const QString& Type) const {
    // ColumnLiteral is called for its exception alone and the literal is dropped. The first unfit
    // text, in the order name, value, type, is the one reported.
    for (const auto& [column, text] : {std::pair{"NAME", &Name}, {"VALUE", &Value}, {"TYPE", &Type}})
        ColumnLiteral(*text, FBook->ColumnType(QLatin1String(column)), QLatin1String(column), FBook->FTableName);
}

void TRefObject::Insert() {
    // Checked before any statement runs, so an unfit text leaves no row behind.
    CheckTexts(FName, FValue, FType);
    int id = 0, sort = 0;
    // Made again on the table as another program left it, the identifiers are taken again.
    FBook->Write([&](bool) {
        // Both numbers are read from the table, not from CDSMain, so rows added since the last
        // loading count too. The outer variables keep those of the last try.
        id = FBook->NextIdRec();
        sort = FBook->NextSortCode();
        FBook->Do(QStringLiteral("INSERT INTO ") + FBook->T() +
                  QStringLiteral(" (ID_REC, ID_REC_OWNER, NAME, VALUE, TYPE, SORTCODE) ") +
                  QStringLiteral("VALUES (") + Num(id) + QLatin1Char(',') + Num(FIdRecOwner) + QLatin1Char(',') +
                  MBString(FName) + QLatin1Char(',') + MBString(FValue) + QLatin1Char(',') + MBString(FType) +
                  QLatin1Char(',') + Num(sort) + QLatin1Char(')'));
    });
    // Asked for only now, because Write may have reopened the table and set FTableName anew.
    const QString t = FBook->T();
    // The new row stands at the end of the table. Its RowID is read back since the later UPDATE
    // statements find the row by it.
    FBook->Do(QStringLiteral("FETCH LAST FROM ") + t);
    FRowID = RefInteger(FBook->Eval(t + QStringLiteral(".RowID")));
    // The object takes its identifiers once the row exists; after a failure it still holds the old
    // ones.
    FIdRec = id;
    FSortCode = sort;
}

// Literal goes into the statement as it is, so it must be MapBasic text already: digits for a
// number, quoted by ColumnLiteral for a text.
void TRefObject::UpdateColumn(const char* Column, const QString& Literal) {
    FBook->Write([&](bool Again) {
        // A table reopened after another program's save may hold another record under this RowID,
        // or none. Without this test the second try could overwrite a stranger's row.
        if (Again)
            FBook->RequireRecord(FRowID, FIdRec, FName);
        FBook->Do(QStringLiteral("UPDATE ") + FBook->T() + QStringLiteral(" SET ") + QLatin1String(Column) +
                  QLatin1Char('=') + Literal + QStringLiteral(" WHERE RowID=") + Num(FRowID));
    });
}

void TRefObject::SetIdRec(int N) {
    // An equal value sends no statement. In the setters the field is assigned after UpdateColumn
    // returns, so a failed update leaves the object showing what it held before.
    if (N == FIdRec)
        return;
    UpdateColumn("ID_REC", Num(N));
    FIdRec = N;
}

void TRefObject::SetSortCode(int N) {
    if (N == FSortCode)
        return;
    UpdateColumn("SORTCODE", Num(N));
    FSortCode = N;
}

void TRefObject::SetName(const QString& S) {
    if (S == FName)
        return;
    // The argument is evaluated before the call, so a text the column cannot hold throws before
    // the table is touched.
    UpdateColumn("NAME", ColumnLiteral(S, FBook->ColumnType(QStringLiteral("NAME")), QStringLiteral("NAME"), FBook->FTableName));
    FName = S;
}

void TRefObject::SetValue(const QString& S) {
    if (S == FValue)
        return;
    UpdateColumn("VALUE", ColumnLiteral(S, FBook->ColumnType(QStringLiteral("VALUE")), QStringLiteral("VALUE"), FBook->FTableName));
    FValue = S;
}

void TRefObject::SetType(const QString& S) {
    if (S == FType)
        return;
    UpdateColumn("TYPE", ColumnLiteral(S, FBook->ColumnType(QStringLiteral("TYPE")), QStringLiteral("TYPE"), FBook->FTableName));
    FType = S;
}

// --- TRefBook

QString TRefBook::ColumnType(const QString& Column) const {
    // The types remembered belong to one table. When FTableName has changed they are dropped, or
    // the widths of the former table would be applied to the new one.
    if (FTypesOf != FTableName) {
        FColumnTypes.clear();
        FTypesOf = FTableName;
    }
    // Upper case makes "name" and "NAME" share one entry.
    const QString key = Column.toUpper();
    auto it = FColumnTypes.find(key);
    if (it == FColumnTypes.end()) {
        QString type = FTableName.isEmpty() ? QString() : ColumnTypeClause(FTableName, Column);
        // Without the table to ask, the widths it is made with.
        if (type.isEmpty())
            type = key == QLatin1String("TYPE") ? QStringLiteral("Char(50)") : QStringLiteral("Char(254)");
        it = FColumnTypes.insert(key, type);
    }
    return *it;
}

const QStringList& ReferenceColumns() {
    // SORTCODE is absent on purpose of the check: a table without it still passes as a reference
    // table, and UpgradeTable adds the column.
    static const QStringList columns = {QStringLiteral("ID_REC"), QStringLiteral("ID_REC_OWNER"),
                                        QStringLiteral("NAME"), QStringLiteral("VALUE"),
                                        QStringLiteral("TYPE")};
    return columns;
}

QString TRefBook::T() const {
    // Statements take the name from here, passed through MBName, while FTableName keeps it as the
    // GIS reported it or the caller gave it.
    return MBName(FTableName);
}

void TRefBook::Do(const QString& Statement) const {
    MapInfoApp->Do(Statement);
}

QString TRefBook::Eval(const QString& Expression) const {
    return MapInfoApp->Eval(Expression);
}

void TRefBook::CommitUnlessBulk() const {
    if (!BulkUpdate)
        Do(QStringLiteral("COMMIT TABLE ") + T());
}

namespace {

// The GIS's words for files another session or program saved after this one read them.
bool SavedElsewhere(std::exception_ptr E) {
    // The failure is known by this phrase in its text alone. If the wording changed in one place,
    // Write and WriteMany would pass the error on where they now try again.
    return FailureText(E).contains(QStringLiteral("изменена другим сеансом или программой"));
}

} // namespace

void TRefBook::Reopen() {
    // A copy, because OpenReferenceTable assigns FRefTable while it still holds a reference to its
    // argument.
    const QString path = FRefTable;
    // Unsaved changes are dropped before closing: they were made on an outdated reading of the
    // files, and the caller applies its change again afterwards.
    Do(QStringLiteral("Rollback Table ") + T());
    Do(QStringLiteral("Close Table ") + T());
    // Cleared before opening, so that if opening fails no name of a closed table is left; Close
    // and the rollback in WriteMany test for an empty name.
    FTableName.clear();
    OpenReferenceTable(path);
}

// Change must be repeatable: it runs with false first and, after a reopening, once more with true.
// It should therefore compute what it needs from the table inside the function, as Insert does
// with its identifiers.
void TRefBook::Write(const std::function<void(bool Again)>& Change, bool EvenInBulk) {
    Change(false);
    // In bulk mode the change stays uncommitted until the enclosing WriteMany or TBulkFrame
    // commits. EvenInBulk forces the commit for a change that cannot wait.
    if (BulkUpdate && !EvenInBulk)
        return;
    try {
        Do(QStringLiteral("COMMIT TABLE ") + T());
        return;
    } catch (...) {
        if (!SavedElsewhere(std::current_exception()))
            throw;
    }
    // Reached only after a commit refused because of another session's save. There is one
    // repetition here; a second refusal goes to the caller.
    Reopen();
    Change(true);
    Do(QStringLiteral("COMMIT TABLE ") + T());
}

bool TRefBook::WriteMany(const std::function<void(bool Again)>& Change) {
    const bool bulk = BulkUpdate;
    // Set so that setters and Insert called within Change leave their commits out. The one commit
    // below then saves the group together.
    BulkUpdate = true;
    // Restores the former mode in its destructor, on return as on an exception, so a WriteMany
    // inside a bulk frame does not end the frame's mode.
    struct TRestore {
        TRefBook& B;
        bool Bulk;
        ~TRestore() { B.BulkUpdate = Bulk; }
    } restore{*this, bulk};
    // Each try reads the file as it now is; a third session saving it again and again is refused.
    constexpr int Tries = 4;
    for (int attempt = 0;; ++attempt) {
        try {
            Change(attempt > 0);
            Do(QStringLiteral("COMMIT TABLE ") + T());
            // True tells the caller that the table was reopened and the change applied again, so
            // rows loaded earlier may be out of date.
            return attempt > 0;
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            // With four tries, failures at attempts 0, 1 and 2 lead to a reopening; the one at
            // attempt 3 is thrown, as 3 + 1 is not below 4. Other failures are thrown at once.
            if (attempt + 1 < Tries && SavedElsewhere(failure)) {
                Reopen();
                continue;
            }
            // Nothing of a change refused partway stays for a later commit to write.
            try {
                // A failed rollback is swallowed, since the caller needs the first failure,
                // rethrown below, and not its consequence.
                if (!FTableName.isEmpty())
                    Do(QStringLiteral("Rollback Table ") + T());
            } catch (...) {
            }
            std::rethrow_exception(failure);
        }
    }
}

void TRefBook::RequireRecord(int RowID, int IdRec, const QString& Name) const {
    const QString t = T();
    bool same = false;
    try {
        // Looks at the row by number and then compares its identifier. The number alone proves
        // nothing, because packing the table gives rows new numbers.
        Do(QStringLiteral("Fetch Rec ") + Num(RowID) + QStringLiteral(" From ") + t);
        same = Eval(QStringLiteral("EOT(") + t + QLatin1Char(')')) != QLatin1String("T") &&
               RefInteger(Eval(t + QStringLiteral(".ID_REC"))) == IdRec;
    } catch (const std::exception&) {
        // A row the GIS has no record in (deleted by the other program) is no longer the record.
        same = false;
    }
    if (!same)
        throw ERefBookError(QStringLiteral("Запись \"%1\" не изменена: другой сеанс или программа удалили ее из "
                                           "справочной таблицы %2 или упаковали таблицу. Обновите справочник "
                                           "(\"Обновить\") и повторите изменение.")
                                .arg(Name, FTableName));
}

void TRefBook::RequireRecordAsRead(const TRefRecord& R) const {
    // Stricter than RequireRecord: owner and texts must also equal those read before, so another
    // user's edit is not overwritten unseen. SORTCODE is left out of the comparison, so a record
    // that was merely moved still passes.
    const QString t = T();
    bool same = false;
    try {
        Do(QStringLiteral("Fetch Rec ") + Num(R.RowID) + QStringLiteral(" From ") + t);
        same = Eval(QStringLiteral("EOT(") + t + QLatin1Char(')')) != QLatin1String("T") &&
               RefInteger(Eval(t + QStringLiteral(".ID_REC"))) == R.IdRec &&
               RefInteger(Eval(t + QStringLiteral(".ID_REC_OWNER"))) == R.IdRecOwner &&
               Eval(t + QStringLiteral(".NAME")) == R.Name && Eval(t + QStringLiteral(".VALUE")) == R.Value &&
               Eval(t + QStringLiteral(".TYPE")) == R.Type;
    } catch (const std::exception&) {
        // A row the GIS has no record in (deleted by the other program) is no longer the record.
        same = false;
    }
    if (!same)
        throw ERefBookError(QStringLiteral("Запись \"%1\" не изменена: другой сеанс или программа изменили или "
                                           "удалили ее в справочной таблице %2 после того, как она была прочитана "
                                           "здесь. Обновите справочник (\"Обновить\") и повторите изменение.")
                                .arg(R.IdRecOwner == 0 ? LayerCaption(R.Name) : ColumnCaption(R.Name, R.Value),
                                     FTableName));
}

namespace {

// The largest value of an integer column, through a one-row query that is closed again.
int MaxOf(const TRefBook& B, const char* Column) {
    // The result is a table of this fixed name, which has to be closed on both ways out, or it
    // would stay open in the GIS.
    const QString q = QStringLiteral("REFMAX");
    B.Do(QStringLiteral("Select Max(") + QLatin1String(Column) + QStringLiteral(") \"MAXVALUE\" From ") +
         B.T() + QStringLiteral(" Into ") + q + QStringLiteral(" NoSelect"));
    int result = 0;
    try {
        B.Do(QStringLiteral("Fetch First From ") + q);
        if (B.Eval(QStringLiteral("EOT(") + q + QLatin1Char(')')) != QLatin1String("T")) {
            // The largest of no values is no value: a table without records.
            const QString max = B.Eval(q + QStringLiteral(".MAXVALUE"));
            if (!max.trimmed().isEmpty())
                result = RefInteger(max);
        }
    } catch (...) {
        B.Do(QStringLiteral("Close Table ") + q);
        throw;
    }
    B.Do(QStringLiteral("Close Table ") + q);
    // Never below 0: an empty table gives 0, and so does a column whose largest value is -5.
    return std::max(result, 0);
}

// Every value of an integer column, through a query that is closed again.
QList<int> ValuesOf(const TRefBook& B, const char* Column) {
    const QString q = QStringLiteral("REFVALUES");
    B.Do(QStringLiteral("Select ") + QLatin1String(Column) + QStringLiteral(" From ") + B.T() +
         QStringLiteral(" Into ") + q + QStringLiteral(" NoSelect"));
    QList<int> values;
    try {
        B.Do(QStringLiteral("Fetch First From ") + q);
        // The loop goes on while EOT answers "F". Any other answer ends it, so an unexpected reply
        // cannot make it run forever.
        while (B.Eval(QStringLiteral("EOT(") + q + QLatin1Char(')')) == QLatin1String("F")) {
            values << RefInteger(B.Eval(q + QLatin1Char('.') + QLatin1String(Column)));
            B.Do(QStringLiteral("Fetch Next From ") + q);
        }
    } catch (...) {
        B.Do(QStringLiteral("Close Table ") + q);
        throw;
    }
    B.Do(QStringLiteral("Close Table ") + q);
    return values;
}

// The next value of an integer column for a new record, never wrapped past the largest integer.
int NextOf(const TRefBook& B, const char* Column, const QString& Refusal) {
    // The list of values is passed as a function, so the whole column is read only when
    // NextFreeIdentifier calls for it; the maximum costs a single row.
    const std::optional<int> next = NextFreeIdentifier(MaxOf(B, Column), [&] { return ValuesOf(B, Column); });
    if (!next)
        throw ERefBookError(Refusal);
    return *next;
}

} // namespace

int TRefBook::MaxIdRec() const {
    return MaxOf(*this, "ID_REC");
}

int TRefBook::MaxSortCode() const {
    return MaxOf(*this, "SORTCODE");
}

int TRefBook::NextIdRec() const {
    return NextOf(*this, "ID_REC",
                  QStringLiteral("Запись не добавлена: в справочной таблице %1 не осталось свободного "
                                 "идентификатора (ID_REC).")
                      .arg(FTableName));
}

int TRefBook::NextSortCode() const {
    return NextOf(*this, "SORTCODE",
                  QStringLiteral("Запись не добавлена: в справочной таблице %1 не осталось свободного "
                                 "порядкового номера (SORTCODE).")
                      .arg(FTableName));
}

void TRefBook::RequireReferenceTable(const QString& Table) {
    // Gathers the missing columns first, so one message names them together instead of one per
    // attempt.
    QStringList missing;
    for (const QString& c : ReferenceColumns())
        if (!HasTableColumn(Table, c))
            missing << c;
    if (!missing.isEmpty())
        throw ERefBookError(QStringLiteral("Таблица \"%1\" не является справочником: нет колонок %2.")
                                .arg(Table, missing.join(QStringLiteral(", "))));
}

void TRefBook::OpenReferenceTable(const QString& Path) {
    Do(QStringLiteral("Open Table ") + MBString(Path));
    // The name is asked of the GIS, since it need not be the same as the file's name in Path.
    const QString name = Eval(QStringLiteral("TableInfo(0,1)"));
    try {
        RequireReferenceTable(name);
    } catch (...) {
        // Not ours to keep open: the user asked for a reference table.
        try {
            Do(QStringLiteral("Close Table ") + MBName(name));
        } catch (...) {
        }
        // The refusal is passed on as it was, even when closing the table has failed.
        throw;
    }
    // Path and name are stored after the check, so a refused table does not replace those held
    // before.
    FRefTable = Path;
    FTableName = name;
    UpgradeTable();
}

void TRefBook::UpgradeTable() {
    RequireReferenceTable(FTableName);
    // Makes the call repeatable: once the column exists nothing is altered.
    if (HasTableColumn(FTableName, QStringLiteral("SORTCODE")))
        return;
    const QString t = T();
    // Pending edits are saved first, because MapInfo does not alter the structure of a table that
    // has unsaved changes.
    Do(QStringLiteral("Commit Table ") + t);
    Do(QStringLiteral("Alter Table ") + t + QStringLiteral(" (Add SORTCODE Integer)"));
    // Old tables have no stored order, so the identifier serves as one: records 5 and 9 get the
    // places 5 and 9 and show in that order.
    Do(QStringLiteral("UPDATE ") + t + QStringLiteral(" SET SORTCODE=ID_REC"));
    Do(QStringLiteral("Commit Table ") + t);
    Do(QStringLiteral("Create Index On ") + t + QStringLiteral(" (SORTCODE)"));
}

QString TRefBook::TableNameForFile(const QString& File) {
    QString base = File;
    // Both kinds of slash end a folder, and the name is cut at its first dot: "C:\maps\ref.v2.tab"
    // gives "ref", which MakeTableIdentifier then turns into a table name.
    const qsizetype slash = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        base = base.mid(slash + 1);
    const qsizetype dot = base.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    return MakeTableIdentifier(base);
}

void TRefBook::CreateReferenceTable(const QString& File) {
    const QString name = MBName(TableNameForFile(File));
    // The widths 254, 254 and 50 are repeated in ColumnType as the fallback and in the dialogs'
    // field tables; a change here has to be made there too.
    Do(QStringLiteral("Create Table ") + MBString(name) +
       QStringLiteral(" (ID_REC Integer,ID_REC_OWNER Integer,NAME Char(254),VALUE Char(254),TYPE Char(50),"
                      "SORTCODE Integer) File ") +
       MBString(File) + QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\""));
    // Assigned after the statement has succeeded. The indexes come later and need T(), hence the
    // name as well.
    FRefTable = File;
    FTableName = Eval(QStringLiteral("TableInfo(0,1)"));
    const QString t = T();
    Do(QStringLiteral("Create Index On ") + t + QStringLiteral(" (ID_REC)"));
    Do(QStringLiteral("Create Index On ") + t + QStringLiteral(" (ID_REC_OWNER)"));
    Do(QStringLiteral("Create Index On ") + t + QStringLiteral(" (SORTCODE)"));
}

void TRefBook::UseOpenTable(const QString& Table) {
    RequireReferenceTable(Table);
    // An open table was not opened from a path given here, so its file is asked for: Reopen needs
    // FRefTable to open the table again.
    FRefTable = Eval(QStringLiteral("TableInfo(") + MBString(MBName(Table)) + QStringLiteral(",19)"));
    FTableName = Table;
    UpgradeTable();
}

void TRefBook::LoadRecords() {
    CDSMain.clear();
    const QString t = T();
    Do(QStringLiteral("FETCH FIRST FROM ") + t);
    while (Eval(QStringLiteral("EOT(") + t + QLatin1Char(')')) == QLatin1String("F")) {
        TRefRecord r;
        // Read first, because the message for a bad number below names the record by it.
        r.RowID = RefInteger(Eval(t + QStringLiteral(".ROWID")));
        // A record whose identifier, owner or place is no whole number is named, not read as 0.
        const auto number = [&](const char* Column) {
            const QString text = Eval(t + QLatin1Char('.') + QLatin1String(Column));
            try {
                return RefInteger(text);
            } catch (const EConvertError& e) {
                throw ERefBookError(QStringLiteral("Справочная таблица %1, запись %2: в колонке %3 значение "
                                                   "\"%4\" (%5). Исправьте запись в таблице.")
                                        .arg(FTableName)
                                        .arg(r.RowID)
                                        .arg(QLatin1String(Column), text, e.Message()));
            }
        };
        r.IdRec = number("ID_REC");
        r.IdRecOwner = number("ID_REC_OWNER");
        r.Name = Eval(t + QStringLiteral(".NAME"));
        r.Value = Eval(t + QStringLiteral(".VALUE"));
        r.Type = Eval(t + QStringLiteral(".TYPE"));
        r.SortCode = number("SORTCODE");
        CDSMain << r;
        Do(QStringLiteral("FETCH NEXT FROM ") + t);
    }
    // Stable, so records of equal SORTCODE keep their order in the table: codes 2, 1, 2 in rows 1,
    // 2, 3 come out as rows 2, 1, 3.
    std::stable_sort(CDSMain.begin(), CDSMain.end(),
                     [](const TRefRecord& A, const TRefRecord& B) { return A.SortCode < B.SortCode; });
}

// Leaves the commit to the caller. Deleting does not renumber the remaining rows, so the numbers
// collected beforehand stay valid through the loop.
void TRefBook::DeleteRows(const QVector<int>& RowIDs) const {
    const QString t = T();
    for (int r : RowIDs)
        Do(QStringLiteral("DELETE FROM ") + t + QStringLiteral(" WHERE RowID=") + Num(r));
}

// Saves pending edits, then removes the deleted rows from the file. Rows get new numbers by this,
// so the RowIDs in CDSMain and in record objects are outdated until the records are loaded again.
void TRefBook::Pack() const {
    const QString t = T();
    Do(QStringLiteral("Commit Table ") + t);
    Do(QStringLiteral("Pack Table ") + t + QStringLiteral(" Data"));
}

void TRefBook::Close() {
    // No open table means nothing to do, which makes a second call harmless.
    if (FTableName.isEmpty())
        return;
    const QString t = T();
    Do(QStringLiteral("Commit Table ") + t);
    Do(QStringLiteral("Close Table ") + t);
    // Cleared last, after both statements have gone through; if one fails, the book still knows
    // its table. Pending edits have been saved, not dropped.
    FTableName.clear();
}

// Gives one level only, in the order of CDSMain, which after loading is that of SORTCODE. For
// deeper levels there is WalkForest.
QVector<TRefRecord> TRefBook::ChildrenOf(int Owner) const {
    QVector<TRefRecord> r;
    for (const TRefRecord& x : CDSMain)
        if (x.IdRecOwner == Owner)
            r << x;
    return r;
}

// --- Walks

void WalkForest(const QVector<TRefRecord>& Records, int Owner,
                const std::function<bool(const TRefRecord&, int Depth)>& Visit) {
    // Built once, so the walk need not search the whole list for the children of each record.
    QHash<int, QVector<int>> children; // owner -> positions, in list order
    for (int i = 0; i < Records.size(); ++i)
        children[Records.at(i).IdRecOwner] << i;
    // Guards against loops. With records 1 under 0, 2 under 1 and another 1 under 2, the walk
    // visits 1, 2, 1 and stops, as the children of 1 were taken already. Owner is in from the
    // start, so a record bearing its identifier does not restart the walk.
    QSet<int> expanded{Owner}; // identifiers whose children were taken
    // An explicit stack: a deep table must not exhaust the call stack either.
    struct Frame {
        QVector<int> items;
        int next = 0;
        int depth = 0;
    };
    QVector<Frame> stack;
    stack.push_back({children.value(Owner), 0, 0});
    while (!stack.isEmpty()) {
        Frame& f = stack.back();
        if (f.next >= f.items.size()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before Visit, so the frame resumes at the next sibling when it is
        // on top again. The reference is into Records and survives a growing stack.
        const TRefRecord& r = Records.at(f.items.at(f.next++));
        // Copied out because the push below may move the frames in memory and leave f dangling.
        const int depth = f.depth;
        // False from Visit leaves out the records beneath this one, while its siblings are still
        // visited.
        if (!Visit(r, depth))
            continue;
        if (expanded.contains(r.IdRec))
            continue;
        expanded.insert(r.IdRec);
        stack.push_back({children.value(r.IdRec), 0, depth + 1});
    }
}

QVector<TRefRecord> UnreachableRecords(const QVector<TRefRecord>& Records) {
    QSet<int> reached;
    // Starts at 0, the owner of layer entries. What it does not reach has an owner that is
    // missing, such as 7 under an absent 99, or is part of a ring, such as 3 under 4 and 4 under
    // 3.
    WalkForest(Records, 0, [&](const TRefRecord& R, int) {
        // Remembered by row, not by identifier, since two records may share an ID_REC and yet only
        // one be reachable.
        reached.insert(R.RowID);
        return true;
    });
    QVector<TRefRecord> r;
    for (const TRefRecord& x : Records)
        if (!reached.contains(x.RowID))
            r << x;
    return r;
}

QString LayerCaption(const QString& Name) {
    return QStringLiteral("Слой: ") + Name;
}

QString ColumnCaption(const QString& Name, const QString& Value) {
    return Name + QStringLiteral(": ") + (Value.isEmpty() ? QStringLiteral("<...>") : Value);
}

// --- Values and types

QString NormalizeTypeClause(const QString& Type) {
    // One pattern serves both sized types; the number after the comma is optional in it, and the
    // tests below decide that Char must not have it and Decimal must.
    static const QRegularExpression sized(
        QStringLiteral("^\\s*(char|decimal)\\s*\\(\\s*(\\d{1,3})\\s*(?:,\\s*(\\d{1,2})\\s*)?\\)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QStringList plain = {QStringLiteral("Integer"),  QStringLiteral("Smallint"),
                                      QStringLiteral("Largeint"), QStringLiteral("Float"),
                                      QStringLiteral("Logical"),  QStringLiteral("Date"),
                                      QStringLiteral("Time"),     QStringLiteral("DateTime")};
    const QString t = Type.trimmed();
    // Answers the spelling of the list whatever the letter case given, so "INTEGER" becomes
    // "Integer". An empty result means the clause was not recognised.
    for (const QString& p : plain)
        if (t.compare(p, Qt::CaseInsensitive) == 0)
            return p;
    const QRegularExpressionMatch m = sized.match(t);
    if (!m.hasMatch())
        return {};
    const bool isChar = m.captured(1).compare(QLatin1String("char"), Qt::CaseInsensitive) == 0;
    const int width = m.captured(2).toInt();
    if (isChar) {
        // " char ( 10 ) " becomes "Char(10)", while "Char(10,2)", "Char(0)" and "Char(255)" are
        // refused.
        if (!m.captured(3).isEmpty() || width < 1 || width > 254)
            return {};
        return QStringLiteral("Char(%1)").arg(width);
    }
    // "Decimal(10,2)" passes; "Decimal(5)" has no decimals given and "Decimal(2,5)" has more
    // decimals than width, so both are refused.
    if (m.captured(3).isEmpty() || width < 1 || m.captured(3).toInt() > width)
        return {};
    return QStringLiteral("Decimal(%1,%2)").arg(width).arg(m.captured(3).toInt());
}

namespace {

// Why Value does not suit a column of type Type, or empty when it does; Literal gets its text.
QString Unsuitable(const QString& Value, const QString& Type, QString& Literal) {
    // The trimmed copy is used for numbers, logical values and dates. The Char branch looks at
    // Value itself, because blanks are part of a text.
    const QString v = Value.trimmed();
    const QString type = Type.trimmed();
    const auto is = [&](const char* Name) { return type.startsWith(QLatin1String(Name), Qt::CaseInsensitive); };
    static const QRegularExpression sized(QStringLiteral("^\\w+\\s*\\(\\s*(\\d+)\\s*(?:,\\s*(\\d+)\\s*)?\\)"));
    const QRegularExpressionMatch size = sized.match(type);
    if (type.contains(QLatin1String("Char"), Qt::CaseInsensitive)) {
        // Runs over the whole text before its length is looked at, so a tab or line break is
        // reported as such. An empty Value passes this branch; the other types refuse it.
        for (const QChar c : Value)
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return QStringLiteral("в нем управляющий символ (код %1)").arg(c.unicode());
        if (const QChar c = FirstNotInWindows1251(Value); !c.isNull())
            return QStringLiteral("символа \"%1\" нет в кодировке таблицы (Windows-1251)").arg(c);
        // After the encoding check a character takes one byte in the table, so the count of
        // characters can be held against the width. A clause without a size sets no limit here.
        if (size.hasMatch() && Value.size() > size.captured(1).toInt())
            return QStringLiteral("в нем %1 символов, а колонка вмещает %2").arg(Value.size()).arg(size.captured(1));
        Literal = MBString(Value);
        return {};
    }
    if (is("Integer") || is("Smallint") || is("Largeint")) {
        // Up to 30 digits are let through so that a number too long for 64 bits is reported as out
        // of range, not as no integer.
        static const QRegularExpression integer(QStringLiteral("^[+-]?\\d{1,30}$"));
        if (!integer.match(v).hasMatch())
            return QStringLiteral("это не целое число");
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        // The lower limit is one further from zero than the upper: Smallint takes -32768 and
        // refuses 32768. Zero means no narrower limit than the 64-bit conversion itself, which is
        // the case for Largeint.
        const qlonglong limit = is("Smallint") ? 32767 : is("Integer") ? 2147483647 : 0;
        if (!ok || (limit && (n > limit || n < -limit - 1)))
            return QStringLiteral("число вне границ типа %1").arg(type);
        // Written from the number, so "+007" goes in as 7.
        Literal = QString::number(n);
        return {};
    }
    if (is("Float")) {
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)([eE][+-]?\\d{1,3})?$"));
        if (!number.match(v).hasMatch())
            return QStringLiteral("это не число");
        QString n = v;
        // The comma is accepted as a decimal sign, but the C locale and MapBasic expect a point.
        n.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = QLocale::c().toDouble(n, &ok);
        // Zero is looked for in the part before the exponent, since the digit in "0e5" says
        // nothing about the value. "0,00" is a written zero and passes; "1e-400" would silently
        // turn into 0 and is refused.
        const QString mantissa = n.section(QRegularExpression(QStringLiteral("[eE]")), 0, 0);
        const bool zeroWritten = !mantissa.contains(QRegularExpression(QStringLiteral("[1-9]")));
        if (!ok || !std::isfinite(d) || (d == 0 && !zeroWritten))
            return QStringLiteral("число вне границ типа Float");
        // The text is kept, not the double, so no digit is lost by converting there and back.
        Literal = n;
        return {};
    }
    if (is("Decimal")) {
        static const QRegularExpression plain(QStringLiteral("^[+-]?(\\d*)(?:[.,](\\d*))?$"));
        const QRegularExpressionMatch m = plain.match(v);
        // The pattern accepts both parts empty, so a lone sign or comma has to be refused here.
        if (!m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty()))
            return QStringLiteral("это не число");
        QString whole = m.captured(1), fraction = m.captured(2);
        // Zeros that do not change the number are not counted: "007,10" is measured as 7 and 1.
        while (whole.startsWith(QLatin1Char('0')))
            whole.remove(0, 1);
        while (fraction.endsWith(QLatin1Char('0')))
            fraction.chop(1);
        if (size.hasMatch()) {
            // The width counts the sign and the decimal point as the column writes the number.
            const int width = size.captured(1).toInt(), decimals = size.captured(2).toInt();
            const bool negative = v.startsWith(QLatin1Char('-')) && (!whole.isEmpty() || !fraction.isEmpty());
            // For Decimal(6,2) the decimals and the point take 3, leaving room for 3 digits before
            // the point, or 2 with a minus. So "123,45" fits and "-123,45" does not.
            const int room = width - (negative ? 1 : 0) - (decimals > 0 ? decimals + 1 : 0);
            if (fraction.size() > decimals)
                return QStringLiteral("в нем больше знаков после запятой, чем %1").arg(decimals);
            // A number below 1 still needs a place for its leading zero, so an empty whole part
            // counts as one digit.
            if (std::max<qsizetype>(whole.size(), 1) > room)
                return QStringLiteral("в нем больше цифр до запятой, чем %1").arg(std::max(room, 0));
        }
        QString n = v;
        n.replace(QLatin1Char(','), QLatin1Char('.'));
        Literal = n;
        return {};
    }
    if (is("Logical")) {
        static const QStringList yes = {QStringLiteral("T"), QStringLiteral("True"), QStringLiteral("1"),
                                        QStringLiteral("Да")};
        static const QStringList no = {QStringLiteral("F"), QStringLiteral("False"), QStringLiteral("0"),
                                       QStringLiteral("Нет")};
        // Words and digits in any letter case end up as the literal T or F. An empty text is in
        // neither list and is refused, not read as false.
        if (yes.contains(v, Qt::CaseInsensitive))
            Literal = MBString(QStringLiteral("T"));
        else if (no.contains(v, Qt::CaseInsensitive))
            Literal = MBString(QStringLiteral("F"));
        else
            return QStringLiteral("это не логическое значение");
        return {};
    }
    // "DateTime" begins with "Date" too and is excluded here, so that it reaches the refusal at
    // the end.
    if (is("Date") && !is("DateTime")) {
        static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
        static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
        QRegularExpressionMatch m = compact.match(v);
        int y = 0, mo = 0, d = 0;
        if (m.hasMatch()) {
            y = m.captured(1).toInt();
            mo = m.captured(2).toInt();
            d = m.captured(3).toInt();
        } else if ((m = dotted.match(v)).hasMatch()) {
            d = m.captured(1).toInt();
            mo = m.captured(2).toInt();
            y = m.captured(3).toInt();
        } else {
            return QStringLiteral("это не дата");
        }
        // The patterns test digits only; the calendar is tested here. "29.02.2024" passes and
        // "29.02.2023" does not.
        if (!QDate(y, mo, d).isValid())
            return QStringLiteral("такой даты нет");
        // Both accepted forms are written as year, month, day, so "5.3.2024" becomes "20240305"
        // and no regional date setting plays a part.
        Literal = MBString(QDate(y, mo, d).toString(QStringLiteral("yyyyMMdd")));
        return {};
    }
    // Time and DateTime end here, although NormalizeTypeClause knows them, as does any type name
    // not handled above.
    return QStringLiteral("в колонку такого типа справочник не пишет");
}

} // namespace

QString TransferLiteral(const QString& Value, const QString& Type) {
    QString literal;
    if (const QString why = Unsuitable(Value, Type, literal); !why.isEmpty())
        throw ERefBookError(QStringLiteral("Значение \"%1\" не подходит для колонки типа %2: %3.").arg(Value, Type, why));
    return literal;
}

QString ColumnLiteral(const QString& Value, const QString& Type, const QString& Column, const QString& Table) {
    QString literal;
    if (const QString why = Unsuitable(Value, Type, literal); !why.isEmpty())
        throw ERefBookError(QStringLiteral("Значение \"%1\" не записано в колонку %2 таблицы %3 (%4): %5.")
                                .arg(Value, Column, Table, Type, why));
    return literal;
}

// --- Clipboard

namespace {

// Tabs separate the fields and line feeds the records, so inside a text they are written as a
// backslash and a letter. The backslash itself is doubled; otherwise a typed backslash followed by
// t would come back as a tab.
QString Escape(const QString& S) {
    QString r;
    for (QChar c : S) {
        if (c == QLatin1Char('\\'))
            r += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\t'))
            r += QStringLiteral("\\t");
        else if (c == QLatin1Char('\n'))
            r += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            r += QStringLiteral("\\r");
        else
            r += c;
    }
    return r;
}

bool Unescape(const QString& S, QString& Out) {
    Out.clear();
    for (qsizetype i = 0; i < S.size(); ++i) {
        if (S.at(i) != QLatin1Char('\\')) {
            Out += S.at(i);
            continue;
        }
        // A backslash at the very end has nothing to stand for, so the text was not written by
        // Escape. On false Out may hold the part read so far and must not be used.
        if (++i >= S.size())
            return false;
        switch (S.at(i).unicode()) {
        case '\\':
            Out += QLatin1Char('\\');
            break;
        case 't':
            Out += QLatin1Char('\t');
            break;
        case 'n':
            Out += QLatin1Char('\n');
            break;
        case 'r':
            Out += QLatin1Char('\r');
            break;
        default:
            return false;
        }
    }
    return true;
}

// Written and expected as the first line. A change to the fields or their order needs a different
// text here, or older clipboard data would be read wrongly.
const QString Header = QStringLiteral("terravox-reference-records 1");

} // namespace

QByteArray SerializeRecords(const QVector<TRefRecord>& Records) {
    QString out = Header + QLatin1Char('\n');
    // The order of the seven fields is fixed: ParseRecords takes them by position, with numbers at
    // 0, 1, 2 and 6 and texts at 3, 4 and 5.
    for (const TRefRecord& r : Records)
        out += QStringList{Num(r.RowID),    Num(r.IdRec),   Num(r.IdRecOwner), Escape(r.Name),
                           Escape(r.Value), Escape(r.Type), Num(r.SortCode)}
                   .join(QLatin1Char('\t')) +
               QLatin1Char('\n');
    return out.toUtf8();
}

QVector<TRefRecord> ParseRecords(const QByteArray& Data) {
    const auto refuse = [] {
        return ERefBookError(QStringLiteral("Буфер обмена не содержит записей справочника."));
    };
    // The closing line feed would give an empty last part, which is skipped. Splitting at line
    // feeds is sound because Escape leaves none within a text.
    const QStringList lines = QString::fromUtf8(Data).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty() || lines.first() != Header)
        throw refuse();
    QVector<TRefRecord> records;
    QSet<int> ids;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = lines.at(i).split(QLatin1Char('\t'));
        if (f.size() != 7)
            throw refuse();
        TRefRecord r;
        // One flag per number, because toInt answers 0 on failure and 0 is also a proper owner.
        bool ok[4] = {};
        r.RowID = f.at(0).toInt(&ok[0]);
        r.IdRec = f.at(1).toInt(&ok[1]);
        r.IdRecOwner = f.at(2).toInt(&ok[2]);
        r.SortCode = f.at(6).toInt(&ok[3]);
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || !Unescape(f.at(3), r.Name) ||
            !Unescape(f.at(4), r.Value) || !Unescape(f.at(5), r.Type))
            throw refuse();
        // The first record is the copied entry; every other hangs under one copied before it, so
        // the owners form a tree and a paste ends.
        if (!records.isEmpty() && !ids.contains(r.IdRecOwner))
            throw refuse();
        // Identifiers must differ, and none may be that of the first record's owner: with 1 under
        // 4 first, a record 4 under 1 would close a ring.
        if (ids.contains(r.IdRec) || (!records.isEmpty() && r.IdRec == records.first().IdRecOwner))
            throw refuse();
        ids.insert(r.IdRec);
        records << r;
    }
    // A header without records is refused as well, so a returned list has at least the copied
    // entry.
    if (records.isEmpty())
        throw refuse();
    return records;
}

// --- TBulkFrame

TBulkFrame::TBulkFrame(TRefBook& ABook, bool AProgressBars, bool ABulk)
    : FBook(ABook), FProgressBars(AProgressBars), FBulk(ABulk) {
    // Tests and console use may run without a QApplication, and an override cursor needs one.
    // Close makes the same test, which keeps setting and restoring paired.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        MapInfoApp->SetCallback(nullptr);
        if (FProgressBars)
            FBook.Do(QStringLiteral("Set ProgressBars Off"));
        FBook.Do(QStringLiteral("Set Event Processing Off"));
    } catch (...) {
        // A constructor that throws is not followed by its destructor, so what was switched off so
        // far has to be restored here.
        Close(true);
        throw;
    }
    if (FBulk)
        FBook.BulkUpdate = true;
}

TBulkFrame::~TBulkFrame() {
    // Quiet, because an exception leaving a destructor would end the program. Failures are thus
    // reported only to a caller that uses Finish.
    Close(true);
}

void TBulkFrame::Finish() {
    // Call it at the end of successful work, to learn whether the closing commit went through. The
    // destructor then finds the frame closed and does nothing.
    Close(false);
}

void TBulkFrame::Close(bool Quiet) {
    if (!FOpen)
        return;
    // Set before the steps, so that a failure rethrown from Finish does not make the destructor
    // run them a second time.
    FOpen = false;
    std::exception_ptr failure;
    // A failed step does not keep the following ones from running; otherwise a refused commit
    // would leave event processing off and the wait cursor on. The first failure is kept for the
    // end.
    const auto step = [&](const std::function<void()>& F) {
        try {
            F();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    if (FBulk) {
        // Saves what the bulk mode held back. This happens on the quiet way out too, so a frame
        // left by an exception commits the changes made up to then unless they were rolled back
        // before.
        step([&] {
            if (!FBook.FTableName.isEmpty())
                FBook.Do(QStringLiteral("Commit Table ") + FBook.T());
        });
        FBook.BulkUpdate = false;
    }
    step([&] { FBook.Do(QStringLiteral("Set Event Processing On")); });
    if (FProgressBars)
        step([&] { FBook.Do(QStringLiteral("Set ProgressBars On")); });
    // Connects the callback taken away in the constructor. The pointer is tested because the link
    // to the GIS may be gone by now.
    step([&] {
        if (MapInfoApp)
            MapInfoApp->SetCallback(GisChannel.CallBackObj);
    });
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::restoreOverrideCursor();
    // Rethrown after the last step, when the GIS settings and the cursor have been dealt with.
    if (failure && !Quiet)
        std::rethrow_exception(failure);
}
