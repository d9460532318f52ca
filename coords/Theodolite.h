#pragma once
// The theodolite journal: records of distance and angle measured at a station from a base line,
// the polar placement of their points, the point layer's statements, the store of a record into
// the layer, and the journal files of the nine column layouts.

#include "platform/xml/SafeXml.h"

#include "core/Errors.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

struct TJournalRec {
    int32_t RowID = 0; // 0 while the point is not in the layer
    int32_t Number = 0;
    double L = 0;
    double Angle = 0; // decimal degrees
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    QString Remark;
};

// The point of the record: the angle is measured clockwise from the direction station ->
// orientation point; any angle, negative or beyond a turn, is taken modulo one turn.
void PolarPoint(const TJournalRec& ARec, double& AX, double& AY);

// The journal's records in list order; the list widget shows exactly these, so rows and records
// are cleared together.
class TTheodoliteJournal {
public:
    const QVector<TJournalRec>& Records() const { return FRecords; }
    qsizetype Count() const { return FRecords.size(); }
    const TJournalRec& At(qsizetype I) const { return FRecords[I]; }
    TJournalRec& At(qsizetype I) { return FRecords[I]; }
    void Append(const TJournalRec& ARec) { FRecords.append(ARec); }
    void RemoveAt(qsizetype I) { FRecords.removeAt(I); }
    void Clear() { FRecords.clear(); }
    // The first record with that number, or -1.
    qsizetype IndexOfNumber(int32_t ANumber) const;
    // The largest number + 1; 1 for an empty journal.
    int32_t NextPointNumber() const;
    // The numbers that more than one record carries, ascending.
    QVector<int32_t> DuplicateNumbers() const;

private:
    QVector<TJournalRec> FRecords;
};

// The layer's table name from the file name of step 1: the name without folder and without
// everything from its first ".", blanks and "-" as "_".
QString TheodoliteLayerName(const QString& AFileName);
QString CreateJournalTableStatement(const QString& ALayer, const QString& AFileName);
QString CreateJournalMapStatement(const QString& ALayer, double AMinX, double AMinY, double AMaxX, double AMaxY);

enum class TStoreResult { Added, Updated, Skipped };

// A value of a record that cannot be read or stored as given; the message names where it stands
// (the point, column and layer, or the line and field of the file) and what is wrong with it.
class EJournalValueRefused : public ETerravox {
public:
    using ETerravox::ETerravox;
};

// Why the remark cannot be stored whole in a column of AWidth characters of a table in the GIS's
// ACharset (too long, a character the charset's code page lacks, a control character other than
// the tab that separates a journal file's name); empty when it can.
QString JournalRemarkFault(int32_t ANumber, const QString& ARemark, const QString& ALayer, int AWidth,
                           const QString& ACharset = QStringLiteral("WindowsCyrillic"));

// "Точка №N уже существует.\r\n      Изменить ее?"
QString ExistingPointQuestion(int32_t ANumber);

// The angle as the journal lists it: within half its listed unit of 360° it reads as the circle's
// start, 0. The record keeps the angle as measured.
double ListedJournalAngle(double AAngle);

// Writes the record into the layer and the journal. In a journal layer a remark its column cannot
// hold whole raises EJournalValueRefused before anything is written. A number already listed asks AConfirm; yes
// moves that point and rewrites its record (keeping its row), no leaves everything as it was.
// A new record's point is inserted and its RowID kept.
TStoreResult StoreJournalRecord(TTheodoliteJournal& AJournal, TJournalRec ARec, const QString& ALayer,
                                bool AJournalLayer, const std::function<bool(const QString&)>& AConfirm);

// The layer's journal as stored in its columns, in row order, never writing to it.
QVector<TJournalRec> ReadLayerJournal(const QString& ALayer);

// --- Journal files

// The file-type entries of the open dialog, in layout order 1..9.
QStringList JournalFileFilters();
// The layout (1..9) of a file-type entry, 0 for none.
int JournalLayoutOfFilter(const QString& AFilter);

struct TJournalFileRecord {
    bool HasNumber = false;
    int32_t Number = 0;
    double L = 0;
    double Angle = 0;
    bool HasBaseLine = false;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    QString Remark;
};

inline const QString JournalFormatError = QStringLiteral("Неверно задан формат файла!");

// Reads the records of the text in ALayout and hands each to AStore as soon as it is read, so a
// later error keeps what was stored. A value of the wrong kind raises EJournalValueRefused naming
// its line, field and text ("Строка 3: Неверно задан формат файла! Поле L: «2,5» не является
// числом."); a failure of AStore raises JournalFormatError; a value AStore refuses
// (EJournalValueRefused) is raised again with the line of its record ("Строка 3: ..."). Comments ("//" to the line's end),
// empty and blank lines add nothing; a negative degree signs its minutes and seconds.
void ReadJournalText(const QString& AText, int ALayout, const std::function<void(const TJournalFileRecord&)>& AStore);
// 16 MB: hundreds of thousands of measured points, more than any survey's journal holds.
inline const SafeXml::TSizeLimit JournalFileSizeLimit{
    qint64(16) << 20, QStringLiteral("Проверьте, что выбран файл журнала измерений: журнал такого размера не читается.")};

// The file in the system's single-byte code page (or UTF-8), read into memory (no temporary
// copy); a file larger than ALimit is refused before it is read.
QString ReadJournalFile(const QString& AFileName, const SafeXml::TSizeLimit& ALimit = JournalFileSizeLimit);
