/*
 * Turns entries of the reference book into empty map layers, and open tables of the GIS into
 * entries of the book. In the first direction, dialog texts become checked bounds, the entries
 * below a layer are gathered into column definitions through temporary queries, and a table with
 * its map is created and closed per layer. In the second, the list of suitable open tables drives
 * a complete refill or an extension. Both run in a bulk frame and through WriteMany, so their
 * change must bear being run twice. Entries are written partly through TRefObject, partly by the
 * companion program, which reads its task from global variables.
 */
#include "RefUtilities.h"

#include "core/GlobalsFormat.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "gislink/miFunctions.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace {

QString Num(int N) {
    return QString::number(N);
}

// A bound as the dialog shows it and as a statement takes it: "." as separator.
QString BoundText(double X) {
    // The precision matters for projected metres: with 15 digits 6500000.25 is written in full,
    // where the default of six would give 6.5e+06 and shift the map's edge.
    return QLocale::c().toString(X, 'g', 15);
}

// Takes a comma or a point as the decimal separator, so "12,5" and "12.5" both give 12.5. A text
// such as "inf" can parse as a number, hence the finite check. X may be overwritten even when the
// answer is false.
bool ParseBound(const QString& Text, double& X) {
    QString t = Text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    X = QLocale::c().toDouble(t, &ok);
    return ok && std::isfinite(X);
}

} // namespace

bool ParseMapBounds(const QString& MinX, const QString& MinY, const QString& MaxX, const QString& MaxY,
                    TMapBounds& Bounds) {
    // Parsed into a local copy, so the caller's Bounds stay untouched when one of the four texts
    // is refused.
    TMapBounds b;
    if (!ParseBound(MinX, b.MinX) || !ParseBound(MinY, b.MinY) || !ParseBound(MaxX, b.MaxX) ||
        !ParseBound(MaxY, b.MaxY))
        return false;
    if (!(b.MinX < b.MaxX) || !(b.MinY < b.MaxY))
        return false;
    Bounds = b;
    return true;
}

QStringList CollectLayerColumns(TRefBook& Book, int Owner) {
    QStringList result;
    QSet<QString> names; // lower case
    // Owner counts as walked from the start, so an entry further down that carries the same
    // identifier does not start the walk over.
    QSet<int> walked{Owner};
    const QString t = Book.T();
    // Depth first; each level is one query, closed again also after a failure.
    const std::function<void(int)> collect = [&](int N) {
        const QString r = QStringLiteral("REFTEMP") + Num(N);
        Book.Do(QStringLiteral("SELECT * FROM ") + t + QStringLiteral(" WHERE ID_REC_OWNER = ") + Num(N) +
                QStringLiteral(" ORDER BY ID_REC INTO ") + r + QStringLiteral(" NOSELECT"));
        try {
            // The level's rows first: the query is reused when a deeper level has the same number.
            QVector<QPair<int, QPair<QString, QString>>> rows;
            Book.Do(QStringLiteral("FETCH FIRST FROM ") + r);
            // The end is tested before a row is read, so an entry without children yields no rows
            // and the loop body is skipped.
            while (Book.Eval(QStringLiteral("EOT(") + r + QLatin1Char(')')) == QLatin1String("F")) {
                rows.push_back({RefInteger(Book.Eval(r + QStringLiteral(".ID_REC"))),
                                {Book.Eval(r + QStringLiteral(".NAME")).trimmed(),
                                 Book.Eval(r + QStringLiteral(".TYPE")).trimmed()}});
                Book.Do(QStringLiteral("FETCH NEXT FROM ") + r);
            }
            // Closed before descending, so one query table is open at a time however deep the
            // entries go.
            Book.Do(QStringLiteral("CLOSE TABLE ") + r);
            for (const auto& row : rows) {
                const QString name = row.second.first;
                // Only the definition is skipped for a repeated name; the entries below it are
                // still walked, since they can bring other columns. With "DEPTH Integer" followed
                // by "Depth Char(10)" the result holds "DEPTH Integer".
                if (!name.isEmpty() && !names.contains(name.toLower())) {
                    names.insert(name.toLower());
                    result << name + QLatin1Char(' ') + row.second.second;
                }
                if (!walked.contains(row.first)) {
                    walked.insert(row.first);
                    collect(row.first);
                }
            }
        } catch (...) {
            try {
                // When a deeper level failed, this level's query is already closed, hence the
                // test. A failure of the cleanup itself is swallowed so that the first error is
                // the one passed on.
                if (IsTableOpen(r))
                    Book.Do(QStringLiteral("CLOSE TABLE ") + r);
            } catch (...) {
            }
            throw;
        }
    };
    collect(Owner);
    return result;
}

QString LayerFilePath(const QString& Folder, const QString& LayerName) {
    QString name = ReplaceForbiddenChars(LayerName.trimmed());
    // Control characters and a name of dots alone would leave or confuse the folder as well.
    for (QChar& c : name)
        if (c.unicode() < 32)
            c = QLatin1Char('_');
    // An empty name becomes "_" and ".." becomes "_..", so the file still gets a name of its own
    // inside the folder.
    if (name.isEmpty() || name.count(QLatin1Char('.')) == name.size())
        name = QStringLiteral("_") + name;
    QString folder = Folder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder + name + QStringLiteral(".tab");
}

void CreateLayerTables(TRefBook& Book, const QVector<TChosenLayer>& Layers, const QString& Folder,
                       const TMapBounds& Bounds, const std::function<void()>& Step,
                       const std::function<bool(const QString& File, const QString& Layer)>& Replace) {
    // Checked again here because the bounds can come from a caller that did not go through
    // ParseMapBounds. Nothing has been created yet at this point.
    if (!(Bounds.MinX < Bounds.MaxX) || !(Bounds.MinY < Bounds.MaxY))
        throw ERefBookError(QStringLiteral("Неверно введены границы Карты!\r\n            Повторите ввод."));
    for (const TChosenLayer& layer : Layers) {
        const QStringList columns = CollectLayerColumns(Book, layer.IdRec);
        if (!columns.isEmpty()) {
            // Every definition is checked: names and types come from a table others may edit.
            QStringList definitions;
            for (const QString& c : columns) {
                const qsizetype blank = c.indexOf(QLatin1Char(' '));
                const QString name = c.left(blank);
                const QString type = NormalizeTypeClause(c.mid(blank + 1));
                // A bad type stops the run before this layer's table is created; layers earlier in
                // the list stay as they were made.
                if (type.isEmpty())
                    throw ERefBookError(QStringLiteral("Неверный тип колонки %1 слоя %2: \"%3\".")
                                            .arg(name, layer.Name, c.mid(blank + 1)));
                definitions << MBName(name) + QLatin1Char(' ') + type;
            }
            const QString n = MBName(MakeTableIdentifier(layer.Name.trimmed()));
            const QString file = LayerFilePath(Folder, layer.Name);
            // A table already there is the user's data: replaced only when the user says so.
            if (QFileInfo::exists(file)) {
                if (!Replace)
                    throw ERefBookError(QStringLiteral("Слой \"%1\" не создан: файл \"%2\" уже существует.")
                                            .arg(layer.Name, QDir::toNativeSeparators(file)));
                if (!Replace(file, layer.Name)) {
                    // A layer passed over still counts as a step, so a progress bar sized by the
                    // number of layers reaches its end.
                    if (Step)
                        Step();
                    continue;
                }
            }
            // The order is fixed: the map is added to the table while it is open, and the table is
            // closed last, which frees its name in the GIS before the next layer.
            Book.Do(QStringLiteral("Create Table ") + MBString(n) + QStringLiteral(" (") +
                    definitions.join(QStringLiteral(", ")) + QStringLiteral(") File ") +
                    MBString(file) +
                    QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\""));
            Book.Do(QStringLiteral("Create Map For ") + MBString(n) +
                    QStringLiteral(" CoordSys NonEarth Units \"m\" Bounds (") + BoundText(Bounds.MinX) +
                    QStringLiteral(", ") + BoundText(Bounds.MinY) + QStringLiteral(") (") +
                    BoundText(Bounds.MaxX) + QStringLiteral(", ") + BoundText(Bounds.MaxY) +
                    QLatin1Char(')'));
            Book.Do(QStringLiteral("Close Table ") + n);
        }
        if (Step)
            Step();
    }
}

QStringList TablesToTreat(const TRefBook& Book) {
    QStringList result;
    const int n = StrToIntStrict(Book.Eval(QStringLiteral("NumTables()")));
    for (int i = 1; i <= n; ++i) {
        const QString info = QStringLiteral("TableInfo(") + Num(i) + QLatin1Char(',');
        const QString name = Book.Eval(info + QStringLiteral("1)"));
        // The book itself must stay out of the list, or the fillers would describe the table they
        // are writing to.
        if (name.compare(QLatin1String("terravox_tmp"), Qt::CaseInsensitive) == 0 ||
            name.compare(Book.FTableName, Qt::CaseInsensitive) == 0)
            continue;
        if (Book.Eval(info + QStringLiteral(" 24)")) == QLatin1String("T") ||
            Book.Eval(info + QStringLiteral(" 7)")) == QLatin1String("T") ||
            Book.Eval(info + QStringLiteral(" 3)")).trimmed() != QLatin1String("1"))
            continue;
        bool allowed = true;
        // Anything but "F" passes here, whereas the tests above look for one exact answer.
        for (int code : {13, 14, 15, 16})
            allowed = allowed &&
                      Book.Eval(info + QLatin1Char(' ') + Num(code) + QLatin1Char(')')) != QLatin1String("F");
        // A table whose name IsMBName refuses is left out, instead of reaching the statements the
        // fillers build from the names.
        if (allowed && IsMBName(name))
            result << name;
    }
    return result;
}

namespace {

QStringList ColumnsOf(const TRefBook& Book, const QString& Table) {
    const QString t = MBString(MBName(Table));
    const int n = StrToIntStrict(Book.Eval(QStringLiteral("TableInfo(") + t + QStringLiteral(",4)")));
    QStringList columns;
    // Columns are addressed by position, "COL1" up to "COLn" counted from 1, because their names
    // are what is being asked for.
    for (int i = 1; i <= n; ++i)
        columns << Book.Eval(QStringLiteral("ColumnInfo(") + t + QStringLiteral(",\"COL") + Num(i) +
                             QStringLiteral("\",1)"));
    return columns;
}

} // namespace

// Hands one column to the companion program. The verb carries no arguments, so all the globals
// must be set before it is sent; Layer must already have its final IdRec, which becomes the owner
// of the new entries.
void AddColumnEntries(const TRefBook& Book, const TRefRecord& Layer, const QString& Column, bool LoadValues) {
    MBVars->SetGlobal(QStringLiteral("LoadValues"), MBFlag10(LoadValues));
    MBVars->SetGlobal(QStringLiteral("ReferenceTable"), Book.FTableName);
    MBVars->SetGlobal(QStringLiteral("CurrentTable"), Layer.Name);
    MBVars->SetGlobal(QStringLiteral("CurrentColumnName"), Column);
    MBVars->SetGlobal(QStringLiteral("CurrentColumnType"), ColumnTypeClause(Layer.Name, Column));
    MBVars->SetGlobal(QStringLiteral("CurrentID_REC_OWNER"), Num(Layer.IdRec));
    MBApp->SendVerb(QStringLiteral("AddColumnRef"));
}

void AddTableToReference(TRefBook& Book, const QString& Table, bool LoadValues) {
    // The zeros are placeholders: Insert gives the layer entry its identifier, and the column
    // entries need that identifier as their owner. Hence the insertion comes before the loop.
    TRefObject layer(Book, 0, 0, 0, Table, QString(), QString(), 0);
    layer.Insert();
    for (const QString& c : ColumnsOf(Book, Table))
        AddColumnEntries(Book, layer.Record(), c, LoadValues);
}

void FormReferenceFromTables(TRefBook& Book, bool LoadValues,
                             const std::function<bool(const QString& Question)>& AskAgain) {
    TBulkFrame frame(Book, true, true);
    Book.WriteMany([&](bool Again) {
        // On a second run the book holds records saved elsewhere, which the deletion below would
        // remove. Throwing here, before any statement, leaves them in place.
        if (Again) {
            const QString saved = QStringLiteral("Справочная таблица %1 сохранена другим сеансом или программой после "
                                                 "того, как была открыта здесь.")
                                      .arg(Book.FTableName);
            if (!AskAgain || !AskAgain(saved + QStringLiteral(" Сформировать справочник заново? Все записи, "
                                                              "сохраненные ими, будут удалены.")))
                throw ERefBookError(saved + QStringLiteral(" Справочник не сформирован."));
        }
        const QString t = Book.T();
        // Rows are deleted, the deletion is committed, then the pack drops the deleted rows, so
        // the new entries start in an empty table.
        Book.Do(QStringLiteral("Delete From ") + t);
        Book.Do(QStringLiteral("Commit Table ") + t);
        Book.Do(QStringLiteral("Pack Table ") + t + QStringLiteral(" Data"));
        for (const QString& table : TablesToTreat(Book))
            AddTableToReference(Book, table, LoadValues);
    });
    // Called explicitly so that a failure while closing the frame reaches the caller; the
    // destructor would keep it quiet.
    frame.Finish();
}

const TRefRecord* FindEntryRecord(const QVector<TRefRecord>& Records, int Owner, const QString& Name,
                                  const QString& Value) {
    const TRefRecord* found = nullptr;
    WalkForest(Records, Owner, [&](const TRefRecord& R, int) {
        // Name and value must match exactly, letter case included. Returning false only stops the
        // descent, so siblings are still visited after a match, and the test of found keeps the
        // first one. The callers in this file use the result merely as a yes or no.
        if (!found && R.IdRecOwner != 0 && R.Name == Name && R.Value == Value)
            found = &R;
        return !found;
    });
    return found;
}

void ExtendReferenceFromTables(TRefBook& Book, bool LoadValues) {
    TBulkFrame frame(Book, true, true);
    // Made again on the book as another program saved it, from its records as they now are.
    Book.WriteMany([&](bool) {
    Book.LoadRecords();
    // A working copy that also takes the entries added below, so a value is found again without
    // rereading the table.
    QVector<TRefRecord> records = Book.CDSMain;
    for (const QString& table : TablesToTreat(Book)) {
        const TRefRecord* found = nullptr;
        for (const TRefRecord& r : records)
            if (r.IdRecOwner == 0 && r.Name.compare(table, Qt::CaseInsensitive) == 0) {
                found = &r;
                break;
            }
        if (!found) {
            AddTableToReference(Book, table, LoadValues);
            continue;
        }
        // Copied out because adding to records below can move its elements, which would leave
        // found pointing at freed memory.
        const TRefRecord layer = *found;
        for (const QString& column : ColumnsOf(Book, table)) {
            const QString type = ColumnTypeClause(table, column);
            if (!LoadValues) {
                // Without values the search is for an entry with an empty value; one of the same
                // name that holds a value does not count.
                if (!FindEntryRecord(records, layer.IdRec, column, QString()))
                    AddColumnEntries(Book, layer, column, false);
                continue;
            }
            const auto add = [&](const QString& Value) {
                if (FindEntryRecord(records, layer.IdRec, column, Value))
                    return;
                TRefObject entry(Book, 0, 0, layer.IdRec, column, Value, type, 0);
                entry.Insert();
                records << entry.Record();
            };
            const QString q = QStringLiteral("tmpColValues");
            const QString c = MBName(column);
            Book.Do(QStringLiteral("SELECT ") + c + QStringLiteral(" FROM ") + MBName(table) +
                    QStringLiteral(" GROUP BY ") + c + QStringLiteral(" INTO ") + q +
                    QStringLiteral(" NOSELECT"));
            try {
                Book.Do(QStringLiteral("FETCH FIRST FROM ") + q);
                // A table without rows still gets one entry per column, with an empty value, so
                // that its columns appear in the book.
                if (Book.Eval(QStringLiteral("EOT(") + q + QLatin1Char(')')) == QLatin1String("T"))
                    add(QString());
                while (Book.Eval(QStringLiteral("EOT(") + q + QLatin1Char(')')) == QLatin1String("F")) {
                    add(Book.Eval(q + QLatin1Char('.') + c));
                    Book.Do(QStringLiteral("FETCH NEXT FROM ") + q);
                }
            } catch (...) {
                try {
                    // The query name is the same for every column, so it is closed on failure too;
                    // an error from closing must not hide the one being passed on.
                    Book.Do(QStringLiteral("CLOSE TABLE ") + q);
                } catch (...) {
                }
                throw;
            }
            Book.Do(QStringLiteral("CLOSE TABLE ") + q);
        }
    }
    });
    frame.Finish();
}
