#pragma once
// Coordinate text files: one point per line, the first two numbers of a line being its X and Y in
// the window's axis order. The parse of a line, the grouping of lines into objects and the build
// of those objects through the companion program.

#include "CoordsInputBuild.h"
#include "platform/xml/SafeXml.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>

struct TParsePoint {
    bool Missing = true;
    double X = 0;
    double Y = 0;
    QString Beyond; // a number of the line that no double holds, as the line gives it
};

// The parse text of the line ("Обнаружена точка (a;b)" or "Точка не обнаружена") and its point.
// A number that does not convert (a lone "-") counts as no number; digits that no double holds
// leave the point missing with Beyond set and the text "Число N вне допустимых границ".
QString ParseLine(const QString& ALine, TParsePoint& APoint);

// One row of the parse list.
struct TParseRow {
    int LineNumber = 0; // 1-based
    QString Text;       // the line
    QString Info;       // the parse text with the object marks
    TParsePoint Point;
};

// The operation kind of a state: 220 points, 230 lines, 240 polylines, 250 regions; else 0.
int FileKindOf(int32_t AState);
// The dialog's caption for the state, empty for a state it does not know.
QString FileDialogCaption(int32_t AState);

// The rows ABegin..AEnd (1-based, already brought into the file's range) parsed and marked with
// the start and end of each object that the build makes of them.
QVector<TParseRow> ParseRows(const QStringList& ALines, int ABegin, int AEnd, int32_t AState);

// The row range typed by the user: the first row below 1 becomes 1, the last one above the line
// count becomes the count. A text that is no integer raises its message.
void CheckRowRange(const QString& ABegin, const QString& AEnd, int ALineCount, int& ABeginRow, int& AEndRow);
inline const QString BeginRowError = QStringLiteral("Ошибка при вводе номера начальной строки!\r\nПовторите ввод.");
inline const QString EndRowError = QStringLiteral("Ошибка при вводе номера конечной строки!\r\nПовторите ввод.");

// "Файл F, строка N: число V вне допустимых границ. ..." for the first row whose number no double
// holds; empty when every number was read.
QString BeyondNumberFault(const QVector<TParseRow>& ARows, const QString& AFileName);

// "Файл F: K из N объектов выходят за границы слоя T (...)" when a point of an object the build
// would make lies outside ARange (the table's bounds, map order); empty when every one is inside.
QString OutsideBoundsFault(const QVector<TParseRow>& ARows, int32_t AState, const TTableRange& ARange,
                           const QString& ATable, const QString& AFileName);

// Registers one undo entry for the rows created: state, table, rows, hint.
using TUndoSink = std::function<void(int32_t, const QString&, const QVector<int32_t>&, const QString&)>;

// Builds the objects of the rows into ATable and answers how many it built, registered as one
// undo step. All or nothing: on a failure the rows created before it are deleted again, nothing is
// registered, and ETerravox gives the failure's words and how many objects were not built.
int BuildFromRows(const QVector<TParseRow>& ARows, int32_t AState, const QString& ATable, const TUndoSink& AUndo);

// "Создано N точечных объектов." and its twins.
QString CreatedMessage(int32_t AState, int ACount);
// "Отменить создание точек по координатам из файла" and its twins.
QString FileUndoHint(int32_t AState);

// 32 MB: a million points, far beyond any coordinate file a survey gives.
inline const SafeXml::TSizeLimit CoordFileSizeLimit{
    qint64(32) << 20, QStringLiteral("Проверьте, что выбран файл координат: файл такого размера не читается.")};

// The bytes of a user's file, refused in words when it is larger than ALimit: by its size before
// anything is read, and by what it gave when it grows or is no plain file (a pipe). Raises
// EInOutError when it cannot be opened.
QByteArray ReadBoundedFile(const QString& AFileName, const SafeXml::TSizeLimit& ALimit);

// The file's lines, read in the single-byte code page of the system's files; a file larger than
// ALimit is refused before it is read.
QStringList ReadCoordFile(const QString& AFileName, const SafeXml::TSizeLimit& ALimit = CoordFileSizeLimit);
// Text of the system's single-byte code page (Windows-1251) as Unicode; an undefined byte as "?".
QString DecodeSingleByteText(const QByteArray& ABytes);
// Whether every character of the text has a byte in the system's single-byte code page.
bool SingleByteTextHolds(const QString& AText);
// Text of a file written either in that code page or, by newer instruments, in UTF-8: bytes that
// form valid UTF-8 with at least one non-ASCII character (or start with its byte-order mark) are
// read as UTF-8, any other as Windows-1251.
QString DecodeSingleByteOrUtf8Text(const QByteArray& ABytes);
