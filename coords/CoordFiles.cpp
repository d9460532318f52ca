/*
 * Turns a coordinate text file into map objects: decodes it into lines, takes at most one point
 * from a line, groups the points by the kind held in the operation state and has the GIS build
 * them. ReadCoordFile gives the lines, ParseRows makes marked rows of them, the two fault
 * functions test the rows, and BuildFromRows draws them and feeds the undo sink. ParseRows,
 * FileObjects and BuildFromRows each apply the grouping rules, so a change to one must be made in
 * all three, or marks, checks and drawn objects would disagree. Rows keep the file's axis order;
 * SwapValues is applied just before a bounds test or a drawing verb.
 */
#include "CoordFiles.h"
#include "CoordFilesDialog.h"
#include "CoordsInputBuild.h"

#include "core/CoordinateText.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "gislink/FailureText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisDeferred.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <cfloat>

#include <iconv.h>

namespace {

bool NumberStart(QChar C) {
    return C == u'-' || C.isDigit();
}

// Collects one number from APos on, by the stop rules of the format.
QString CollectNumber(const QString& ALine, qsizetype& APos, QChar ASeparator) {
    // Words, blanks and delimiters before the number are passed over. At the end of the line the
    // result stays empty, which tells ParseLine that there is no further number.
    while (APos < ALine.size() && !NumberStart(ALine[APos]))
        ++APos;
    QString Number;
    bool SeparatorTaken = false;
    while (APos < ALine.size()) {
        const QChar C = ALine[APos];
        // A minus inside a number opens the next one: "12-34" gives "12", APos stays on the minus,
        // and the next call gives "-34".
        if (C == u'-') {
            if (!Number.isEmpty())
                break;
        } else if (C == ASeparator) {
            // A second separator ends the number, so that one call cannot return text with two
            // decimal points.
            if (Number.isEmpty() || SeparatorTaken)
                break;
            SeparatorTaken = true;
        } else if (!C.isDigit()) {
            break;
        }
        Number += C;
        ++APos;
    }
    return Number;
}

const QString NoPoint = QStringLiteral("Точка не обнаружена");

// Callers pass 240 or 250; whatever is not 240 gets the region's word.
QString CloseWord(int AKind) {
    return AKind == 240 ? QStringLiteral("полилинии.") : QStringLiteral("полигона.");
}

} // namespace

// Converts in runs: iconv stops at a byte it cannot map, with all four pointers and counters
// already moved past what it converted, so the loop can patch that one byte and go on from there.
QString DecodeSingleByteText(const QByteArray& ABytes) {
    iconv_t Cd = iconv_open("UTF-8", "CP1251");
    // Without a converter the bytes are still returned, read as Latin-1, so ASCII digits and signs
    // survive and only other letters come out different.
    if (Cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(ABytes);
    QByteArray Out;
    // A character of this code page takes at most three bytes in UTF-8, so the output cannot run
    // out of room and a failed call means a bad byte, not a full buffer.
    Out.resize(ABytes.size() * 3 + 4);
    char* In = const_cast<char*>(ABytes.constData());
    size_t InLeft = size_t(ABytes.size());
    char* Dst = Out.data();
    size_t OutLeft = size_t(Out.size());
    while (InLeft > 0) {
        if (iconv(Cd, &In, &InLeft, &Dst, &OutLeft) != size_t(-1))
            break;
        // A byte the code page leaves undefined becomes "?".
        ++In;
        // Input and output are stepped by hand here because iconv leaves the failed byte unread;
        // without it the loop would stop at the same byte forever.
        --InLeft;
        *Dst++ = '?';
        --OutLeft;
    }
    iconv_close(Cd);
    // OutLeft is the unused tail, so this cuts the buffer to the bytes really written.
    Out.resize(Out.size() - qsizetype(OutLeft));
    return QString::fromUtf8(Out);
}

// Tries the conversion and looks only at whether it succeeded; an empty text counts as held.
// Without a converter just ASCII is accepted, as that part is the same in both encodings.
bool SingleByteTextHolds(const QString& AText) {
    iconv_t Cd = iconv_open("CP1251", "UTF-8");
    if (Cd == reinterpret_cast<iconv_t>(-1))
        return std::all_of(AText.cbegin(), AText.cend(), [](QChar C) { return C.unicode() < 0x80; });
    QByteArray In = AText.toUtf8();
    // One byte per character is never more than its UTF-8 form, so the input's size is enough and
    // a failure comes from the text, not from lack of room.
    QByteArray Out(In.size() + 4, Qt::Uninitialized);
    char* Src = In.data();
    size_t InLeft = size_t(In.size());
    char* Dst = Out.data();
    size_t OutLeft = size_t(Out.size());
    const bool Held = iconv(Cd, &Src, &InLeft, &Dst, &OutLeft) != size_t(-1);
    iconv_close(Cd);
    return Held;
}

// Pure ASCII without a mark skips the UTF-8 attempt, since both readings would be equal. Bytes
// that fail as UTF-8 go to the single-byte reading, with the byte-order mark already removed.
QString DecodeSingleByteOrUtf8Text(const QByteArray& ABytes) {
    static const QByteArray Bom("\xEF\xBB\xBF");
    const bool bom = ABytes.startsWith(Bom);
    const QByteArray body = bom ? ABytes.mid(Bom.size()) : ABytes;
    const bool ascii = std::all_of(body.begin(), body.end(), [](char C) { return uchar(C) < 0x80; });
    if (bom || !ascii) {
        // Stateless makes a sequence cut off at the end of the bytes an error too; otherwise it
        // would be held back for a next call and the text taken as valid.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(body);
        if (!utf8.hasError())
            return text;
    }
    return DecodeSingleByteText(body);
}

QString ParseLine(const QString& ALine, TParsePoint& APoint) {
    // A dot anywhere in the line makes the comma a delimiter: "10.5,20.5" is two numbers. With no
    // dot the comma is the decimal sign: "10,5 20,5" is two numbers, while "10,20" is a single one
    // and so no point.
    const QChar Separator = ALine.contains(u'.')   ? QChar(u'.')
                            : ALine.contains(u',') ? QChar(u',')
                                                   : QChar(u'.');
    qsizetype Pos = 0;
    const QString First = CollectNumber(ALine, Pos, Separator);
    const QString Second = CollectNumber(ALine, Pos, Separator);
    // Reset before the first return, so a caller that reuses its point does not keep values of an
    // earlier line.
    APoint = TParsePoint{};
    if (First.isEmpty() || Second.isEmpty())
        return NoPoint;
    for (const QString* Number : {&First, &Second}) {
        double Value = 0;
        if (ReadCoordinateText(Number, QString(), Value, {-DBL_MAX, DBL_MAX}).isEmpty()) {
            (Number == &First ? APoint.X : APoint.Y) = Value;
        } else {
            // X may already be set when the second number fails; the reset keeps a half-read point
            // from leaving here.
            APoint = TParsePoint{};
            // A lone "-" is no number; digits that do not convert are more than a double holds.
            if (!std::any_of(Number->cbegin(), Number->cend(), [](QChar C) { return C.isDigit(); }))
                return NoPoint;
            APoint.Beyond = *Number;
            return QStringLiteral("Число %1 вне допустимых границ").arg(*Number);
        }
    }
    APoint.Missing = false;
    return QStringLiteral("Обнаружена точка (") + First + u';' + Second + u')';
}

// Drops the last digit of the state, so 240 to 249 all give 240; the steps of one operation share
// its kind.
int FileKindOf(int32_t AState) {
    const int Kind = AState / 10 * 10;
    return Kind == 220 || Kind == 230 || Kind == 240 || Kind == 250 ? Kind : 0;
}

QString FileDialogCaption(int32_t AState) {
    switch (FileKindOf(AState)) {
    case 220:
        return QStringLiteral("Построение точек из файла");
    case 230:
        return QStringLiteral("Построение линий из файла");
    case 240:
        return QStringLiteral("Построение полилиний из файла");
    case 250:
        return QStringLiteral("Построение полигонов из файла");
    default:
        return {};
    }
}

QVector<TParseRow> ParseRows(const QStringList& ALines, int ABegin, int AEnd, int32_t AState) {
    QVector<TParseRow> Rows;
    // Both ends are guarded again here, so a range outside the list gives fewer rows or none
    // instead of a bad index. A begin above the end gives no rows.
    for (int N = ABegin; N <= AEnd && N <= ALines.size(); ++N) {
        if (N < 1)
            continue;
        TParseRow Row;
        Row.LineNumber = N;
        Row.Text = ALines[N - 1];
        Row.Info = ParseLine(Row.Text, Row.Point);
        Rows.append(Row);
    }
    const int Kind = FileKindOf(AState);
    if (Kind == 230) {
        int Count = 0;
        for (TParseRow& Row : Rows)
            if (!Row.Point.Missing)
                Row.Info += ++Count % 2 ? QStringLiteral(". Начало линии.") : QStringLiteral(". Конец линии.");
    } else if (Kind == 240 || Kind == 250) {
        const QString Word = CloseWord(Kind);
        bool Inside = false;
        for (qsizetype i = 0; i < Rows.size(); ++i) {
            TParseRow& Row = Rows[i];
            if (!Inside && !Row.Point.Missing) {
                Row.Info += QStringLiteral(". Начало ") + Word;
                Inside = true;
            } else if (Inside && Row.Point.Missing) {
                // The end mark goes on the first row without a point after the run, not on the
                // run's last point.
                Row.Info += QStringLiteral(". Конец ") + Word;
                Inside = false;
                continue;
            }
            // A run that reaches the last row has no such row after it, so it is closed on its own
            // last point; a run of one point there carries both marks.
            if (Inside && i == Rows.size() - 1)
                Row.Info += QStringLiteral(". Конец ") + Word;
        }
    }
    return Rows;
}

QString BeyondNumberFault(const QVector<TParseRow>& ARows, const QString& AFileName) {
    for (const TParseRow& R : ARows)
        if (!R.Point.Beyond.isEmpty())
            return QStringLiteral("Файл %1, строка %2: число %3 вне допустимых границ. Исправьте строку или "
                                  "исключите ее из разбора; объекты не построены.")
                .arg(QDir::toNativeSeparators(AFileName))
                .arg(R.LineNumber)
                .arg(R.Point.Beyond);
    return {};
}

// The begin field is read first, so its message wins when both texts are bad. Each bound is
// clamped on one side only: rows 10 to 99 of a 5-line file become 10 to 5, which ParseRows turns
// into an empty list.
void CheckRowRange(const QString& ABegin, const QString& AEnd, int ALineCount, int& ABeginRow, int& AEndRow) {
    const TFieldTable& Rows = CoordFileRowsFields();
    const int Begin = int(ReadNumberField(Rows.Field(QStringLiteral("edBegRow")), ABegin));
    const int End = int(ReadNumberField(Rows.Field(QStringLiteral("edEndRow")), AEnd));
    ABeginRow = std::max(Begin, 1);
    AEndRow = std::min(End, ALineCount);
}

// Points, and a state of no known kind, share the default wording.
QString CreatedMessage(int32_t AState, int ACount) {
    const char16_t* Tail = u" точечных объектов.";
    switch (FileKindOf(AState)) {
    case 230:
        Tail = u" линий.";
        break;
    case 240:
        Tail = u" полилиний.";
        break;
    case 250:
        Tail = u" полигонов.";
        break;
    default:
        break;
    }
    return QStringLiteral("Создано ") + QString::number(ACount) + QString::fromUtf16(Tail);
}

QString FileUndoHint(int32_t AState) {
    switch (FileKindOf(AState)) {
    case 230:
        return QStringLiteral("Отменить создание линий по координатам из файла");
    case 240:
        return QStringLiteral("Отменить создание полилиний по координатам из файла");
    case 250:
        return QStringLiteral("Отменить создание областей по координатам из файла");
    default:
        return QStringLiteral("Отменить создание точек по координатам из файла");
    }
}

namespace {

// The rows of each object the build makes of the rows, as it groups them.
QVector<QVector<const TParseRow*>> FileObjects(const QVector<TParseRow>& ARows, int32_t AState) {
    const int Kind = FileKindOf(AState);
    QVector<QVector<const TParseRow*>> Objects;
    QVector<const TParseRow*> Object;
    const auto Close = [&] {
        if (!Object.isEmpty())
            Objects.append(Object);
        Object.clear();
    };
    for (const TParseRow& Row : ARows) {
        if (Row.Point.Missing) {
            if (Kind == 240 || Kind == 250)
                Close();
            continue;
        }
        Object.append(&Row);
        if (Kind == 220 || (Kind == 230 && Object.size() == 2))
            Close();
    }
    // A last unpaired point of a line file is dropped, as the build drops it.
    if (Kind == 240 || Kind == 250)
        Close();
    return Objects;
}

} // namespace

QString OutsideBoundsFault(const QVector<TParseRow>& ARows, int32_t AState, const TTableRange& ARange,
                           const QString& ATable, const QString& AFileName) {
    // Testing objects instead of rows leaves out an unpaired last point of a line file, which is
    // not drawn and so must not block the build.
    const QVector<QVector<const TParseRow*>> Objects = FileObjects(ARows, AState);
    int Outside = 0;
    const TParseRow* First = nullptr;
    for (const QVector<const TParseRow*>& Object : Objects) {
        bool Out = false;
        for (const TParseRow* R : Object) {
            double X = R->Point.X, Y = R->Point.Y;
            // The same swap as in the build, so the values tested against the map-order range are
            // those that would be drawn.
            SwapValues(X, Y);
            if (!ARange.Holds(X, Y)) {
                Out = true;
                if (!First)
                    First = R;
            }
        }
        // Counts objects, not points: a polyline with five points outside adds one.
        Outside += Out ? 1 : 0;
    }
    if (!Outside)
        return {};
    const auto N = [](double V) { return QString::number(V, 'f', 0); };
    // The bounds are shown rounded to whole units, while the point is given unswapped and with 17
    // digits, so the user can find it in the file.
    return QStringLiteral("Файл %1: %2 из %3 объектов выходят за границы слоя %4 (X от %5 до %6, Y от %7 до %8); "
                          "первая точка вне границ — в строке %9 (%10; %11). Объекты не построены: исправьте строки "
                          "или исключите их из разбора.")
        .arg(QDir::toNativeSeparators(AFileName))
        .arg(Outside)
        .arg(Objects.size())
        .arg(ATable, N(ARange.X.Min), N(ARange.X.Max), N(ARange.Y.Min), N(ARange.Y.Max))
        .arg(First->LineNumber)
        .arg(QString::number(First->Point.X, 'g', 17), QString::number(First->Point.Y, 'g', 17));
}

// Posts the drawing verbs in one deferred block, with their arguments passed through globals, then
// registers what was added. New rows are recognised by number alone: those above the row count
// taken at the start.
int BuildFromRows(const QVector<TParseRow>& ARows, int32_t AState, const QString& ATable, const TUndoSink& AUndo) {
    const int Kind = FileKindOf(AState);
    // The table-info verb answers for the table named in this global, so it has to be set before
    // each count.
    MBVars->SetGlobal(MBGlobal::CurrentTable, ATable);
    const int Before = StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo).trimmed());
    int Count = 0;
    // All or nothing: rows made before a failure are taken out again.
    const auto RemoveMade = [&] {
        MBVars->SetGlobal(MBGlobal::CurrentTable, ATable);
        // Counted afresh because a failure may come after any number of inserts: with 12 rows
        // before and 15 now, rows 13 to 15 are deleted.
        const int After = StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo).trimmed());
        TGisDeferred Deferred(*MapInfoApp);
        for (int R = Before + 1; R <= After; ++R)
            MapInfoApp->Do(QStringLiteral("Delete From ") + MBName(ATable) + QStringLiteral(" Where RowID = ") +
                           QString::number(R));
        Deferred.Done();
    };
    // The rows made, one undo step for all of them.
    const auto RegisterMade = [&] {
        MBVars->SetGlobal(MBGlobal::CurrentTable, ATable);
        const int After = StrToIntStrict(MBApp->SendVerb(MBVerb::TableInfo).trimmed());
        if (After <= Before)
            return;
        MapInfoApp->Do(QStringLiteral("Select * From ") + MBName(ATable) + QStringLiteral(" Where RowID > ") +
                       QString::number(Before) + QStringLiteral(" Into Temp Noselect"));
        if (!ATable.contains(QLatin1String("Cosmetic")))
            MapInfoApp->Do(HideTempStatement);
        QVector<int32_t> Rows;
        for (int R = Before + 1; R <= After; ++R)
            Rows.append(R);
        // The undo state is the kind plus 2, so state 241 registers as 242. An empty sink is
        // allowed and registers nothing.
        if (AUndo)
            AUndo(AState / 10 * 10 + 2, ATable, Rows, FileUndoHint(AState));
    };
    try {
        // The objects go to the GIS without waiting for each verb; a refusal among them is
        // raised when the step ends, before the rows made are counted.
        TGisDeferred Deferred(*MapInfoApp);
        const auto Point = [](const TParsePoint& P, const QString& AX, const QString& AY) {
            double X = P.X, Y = P.Y;
            SwapValues(X, Y);
            MBVars->SetGlobal(AX, ExponentText(X));
            MBVars->SetGlobal(AY, ExponentText(Y));
        };
        const TParsePoint* Start = nullptr;
        int Vertex = 0;
        bool Inside = false;
        // Ends the open polyline or region. A region is first put through its conversion verb, and
        // only then is the object inserted.
        const auto Close = [&] {
            if (Kind == 250)
                GisPostVerb(*MBApp, MBVerb::ReConvertRegion);
            GisPostVerb(*MBApp, MBVerb::InsertObject);
            ++Count;
            Inside = false;
        };
        for (const TParseRow& Row : ARows) {
            const TParsePoint& P = Row.Point;
            switch (Kind) {
            case 220:
                if (P.Missing)
                    break;
                Point(P, MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY);
                GisPostVerb(*MBApp, MBVerb::CreatePointWithOutStyle);
                GisPostVerb(*MBApp, MBVerb::InsertObject);
                ++Count;
                break;
            case 230:
                if (P.Missing)
                    break;
                // The first point of a pair is just remembered; the second one draws the line.
                // Start points into ARows, which does not change during the loop.
                if (!Start) {
                    Start = &P;
                    break;
                }
                Point(*Start, MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY);
                Point(P, MBGlobal::CoordsOfPointX2, MBGlobal::CoordsOfPointY2);
                Start = nullptr;
                GisPostVerb(*MBApp, MBVerb::CreateLineWithOutStyle);
                GisPostVerb(*MBApp, MBVerb::InsertObject);
                ++Count;
                break;
            case 240:
            case 250:
                if (P.Missing) {
                    if (Inside)
                        Close();
                    break;
                }
                if (!Inside) {
                    GisPostVerb(*MBApp, Kind == 240 ? MBVerb::CreatePLineWithOutStyle : MBVerb::CreateRegionWithOutStyle);
                    // Each object opens with part 1 and its own vertex count from 1, set before
                    // the first AddPoint that uses them.
                    MBVars->SetGlobal(MBGlobal::CurrentPolygon, QStringLiteral("1"));
                    Vertex = 1;
                    Inside = true;
                }
                MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(Vertex++));
                Point(P, MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY);
                GisPostVerb(*MBApp, MBVerb::AddPoint);
                break;
            default:
                break;
            }
        }
        // A run that lasts to the final row meets no gap row that would close it.
        if (Inside)
            Close();
        // Count holds posted inserts until this point; a refusal raised here goes to the handler,
        // so the count is returned only when the step ended without one.
        Deferred.Done();
    } catch (...) {
        // Taken before RemoveMade, whose own exception would otherwise replace it. If the removal
        // fails as well, the first failure goes on unchanged, without the words that the table
        // stayed as it was.
        const std::exception_ptr Failure = std::current_exception();
        try {
            RemoveMade();
        } catch (...) {
            // The build's own failure is the one the user reads.
            std::rethrow_exception(Failure);
        }
        const QString Why = FailureText(Failure);
        // The number comes from FileObjects and not from Count, which stops at the place of the
        // failure.
        throw ETerravox(QStringLiteral("%1\r\nНи один из %2 объектов файла не построен: таблица %3 осталась как была.")
                            .arg(Why)
                            .arg(FileObjects(ARows, AState).size())
                            .arg(ATable));
    }
    RegisterMade();
    return Count;
}

QByteArray ReadBoundedFile(const QString& AFileName, const SafeXml::TSizeLimit& ALimit) {
    SafeXml::CheckFileSize(AFileName, ALimit);
    QFile F(AFileName);
    if (!F.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Не удается открыть файл ") + AFileName);
    // One byte more than the limit is asked for: getting it proves the file is too large, without
    // reading the rest of it.
    QByteArray Bytes = F.read(ALimit.Bytes + 1);
    if (Bytes.size() > ALimit.Bytes)
        SafeXml::RaiseOversize(AFileName, 0, ALimit);
    return Bytes;
}

QStringList ReadCoordFile(const QString& AFileName, const SafeXml::TSizeLimit& ALimit) {
    QString Text = DecodeSingleByteText(ReadBoundedFile(AFileName, ALimit));
    // The pair is replaced first; were the lone return handled first, each CR LF would become two
    // breaks and leave an empty row that splits polylines.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\r', u'\n');
    QStringList Lines = Text.split(u'\n');
    // A final line break ends the last line; it opens no line of its own.
    if (!Lines.isEmpty() && Lines.last().isEmpty())
        Lines.removeLast();
    // An empty file gives an empty list, and "a\n\n" gives "a" and one empty line, which still
    // counts as a gap between objects.
    return Lines;
}
