/*
 * Turns surveying journal records into points of a map layer and reads them back. A record holds a
 * base line from (X1, Y1) to (X2, Y2), an angle and a distance, from which PolarPoint computes the
 * position. ReadJournalText parses a text in one of nine layouts and hands its records one by one
 * to a callback; StoreJournalRecord checks a record, writes it to the layer and then updates the
 * in-memory journal; ReadLayerJournal rebuilds records from a layer. Layer traffic uses shared
 * globals followed by a verb, so values must be set before the verb is sent.
 */
#include "Theodolite.h"
#include "CoordFiles.h"
#include "LayerBounds.h"

#include "core/CoordinateText.h"
#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/GlobalsGeometry.h"
#include "core/OptionsSettings.h"
#include "core/ValueKinds.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>


#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

// The point lies at distance L from (X1, Y1), in the direction of the base line turned by Angle
// degrees.
void PolarPoint(const TJournalRec& ARec, double& AX, double& AY) {
    const double TwoPi = 2 * std::numbers::pi;
    const double Base = GetDirectAngle(ARec.X2 - ARec.X1, ARec.Y2 - ARec.Y1);
    // Taken modulo one turn, so a negative angle from a journal file is placed, not refused.
    double Alpha = std::fmod(ARec.Angle * std::numbers::pi / 180 + Base, TwoPi);
    // fmod keeps the sign of its first operand: Angle -90 on a base direction of 0 gives -π/2,
    // which one added turn makes 3π/2.
    if (Alpha < 0)
        Alpha += TwoPi;
    const double Theta = GetRealAngle(Alpha);
    AX = ARec.X1 + ARec.L * std::cos(Theta);
    AY = ARec.Y1 + ARec.L * std::sin(Theta);
}

// With duplicate numbers the first record wins; -1 means the number is not in the journal.
qsizetype TTheodoliteJournal::IndexOfNumber(int32_t ANumber) const {
    for (qsizetype i = 0; i < FRecords.size(); ++i)
        if (FRecords[i].Number == ANumber)
            return i;
    return -1;
}

int32_t TTheodoliteJournal::NextPointNumber() const {
    // Starting from 0 makes an empty journal, or one holding only negative numbers, begin at 1.
    int32_t Max = 0;
    for (const TJournalRec& R : FRecords)
        Max = std::max(Max, R.Number);
    if (Max < std::numeric_limits<int32_t>::max())
        return Max + 1;
    // Past the largest number the column holds: the lowest free one, never a wrapped one.
    QVector<int32_t> Used;
    for (const TJournalRec& R : FRecords)
        if (R.Number > 0)
            Used.append(R.Number);
    std::sort(Used.begin(), Used.end());
    // Walks the sorted numbers while they leave no gap; a repeated number is passed over. With 1,
    // 2, 2, 4 and 2147483647 Free goes to 2, then 3, and stops at 4, giving 3.
    int32_t Free = 1;
    for (const int32_t N : Used)
        if (N == Free)
            ++Free;
        else if (N > Free)
            break;
    return Free;
}

QVector<int32_t> TTheodoliteJournal::DuplicateNumbers() const {
    QVector<int32_t> Numbers;
    for (const TJournalRec& R : FRecords)
        Numbers.append(R.Number);
    // Sorting puts equal numbers side by side, so comparing neighbours is enough. 7, 3, 7, 7
    // yields a single 7, because a number already listed last is not added again.
    std::sort(Numbers.begin(), Numbers.end());
    QVector<int32_t> Duplicates;
    for (qsizetype i = 1; i < Numbers.size(); ++i)
        if (Numbers[i] == Numbers[i - 1] && (Duplicates.isEmpty() || Duplicates.last() != Numbers[i]))
            Duplicates.append(Numbers[i]);
    return Duplicates;
}

QString TheodoliteLayerName(const QString& AFileName) {
    QString Name = QFileInfo(AFileName).fileName();
    // Cut at the first dot, not the last: "plan.2.txt" gives "plan".
    if (const qsizetype Dot = Name.indexOf(u'.'); Dot >= 0)
        Name.truncate(Dot);
    return MakeTableIdentifier(Name);
}

// LayerCharset falls back to the same charset name that is written here; the two have to agree, or
// remarks would be checked against the wrong code page.
QString CreateJournalTableStatement(const QString& ALayer, const QString& AFileName) {
    return QStringLiteral("Create Table \"") + MBName(ALayer) +
           QStringLiteral("\" (Number Integer, L Float, Angle Float, X1 FLoat, Y1 Float, X2 Float, Y2 Float, "
                          "Remark Char(255)) File ") +
           MBString(AFileName) + QStringLiteral(" TYPE NATIVE Charset \"WindowsCyrillic\"");
}

QString CreateJournalMapStatement(const QString& ALayer, double AMinX, double AMinY, double AMaxX, double AMaxY) {
    // The bounds to the digit typed: rounded to the shown decimals, a point typed on a bound
    // would fall outside the layer.
    return QStringLiteral("Create Map For \"") + MBName(ALayer) + QStringLiteral("\" CoordSys NonEarth Units \"m\" Bounds (") +
           LayerBoundText(AMinX) + u',' + LayerBoundText(AMinY) + QStringLiteral(") (") + LayerBoundText(AMaxX) + u',' +
           LayerBoundText(AMaxY) + u')';
}

QString ExistingPointQuestion(int32_t ANumber) {
    return QStringLiteral("Точка №") + QString::number(ANumber) + QStringLiteral(" уже существует.\r\n      Изменить ее?");
}

namespace {

// Creates the point in the companion program and, for a journal layer, fills the column globals.
// Nothing is put into the table yet: the caller follows with the insert or update verb.
void SendPoint(const TJournalRec& ARec, const QString& ALayer, bool AJournalLayer) {
    double X = 0, Y = 0;
    PolarPoint(ARec, X, Y);
    MBVars->SetGlobal(MBGlobal::CurrentTable, ALayer);
    // The layer is NonEarth in map order: no exchange of the display order.
    MBVars->SetGlobal(MBGlobal::CoordsOfPointX, ExponentText(X));
    MBVars->SetGlobal(MBGlobal::CoordsOfPointY, ExponentText(Y));
    MBApp->SendVerb(MBVerb::CreatePointWithOutStyle);
    // A layer without the journal columns takes only the point.
    if (!AJournalLayer)
        return;
    MBVars->SetGlobal(QStringLiteral("CNumber"), QString::number(ARec.Number));
    MBVars->SetGlobal(QStringLiteral("CL"), ExponentText(ARec.L));
    MBVars->SetGlobal(QStringLiteral("CAngle"), ExponentText(ARec.Angle));
    MBVars->SetGlobal(QStringLiteral("CX1"), ExponentText(ARec.X1));
    MBVars->SetGlobal(QStringLiteral("CY1"), ExponentText(ARec.Y1));
    MBVars->SetGlobal(QStringLiteral("CX2"), ExponentText(ARec.X2));
    MBVars->SetGlobal(QStringLiteral("CY2"), ExponentText(ARec.Y2));
    // The globals outlast a record, so an empty remark needs the clearing verb; otherwise the
    // previous record's remark would be stored with this one.
    if (ARec.Remark.isEmpty())
        MBApp->SendVerb(QStringLiteral("ClearCRemark"));
    else
        MBVars->SetGlobal(QStringLiteral("CRemark"), ARec.Remark);
}

} // namespace

// Shows as 0 an angle that would round to a full turn. With FDegrees and FXYLRound 2, Half is
// 0.005, so 359.996 becomes 0 while 359.99 stays. Otherwise Half is half a second or half of a
// tenth of a minute.
double ListedJournalAngle(double AAngle) {
    const TOptionsSettings& O = Options();
    // Half the unit the journal lists its angles in.
    const double Half = O.FDegrees ? 0.5 * std::pow(10.0, -O.FXYLRound) : O.FSec ? 0.5 / 3600 : 0.05 / 60;
    return AAngle >= 360 - Half && AAngle < 360 + Half ? 0.0 : AAngle;
}

// Returns the message for the first fault found, in the order length, control characters, code
// page; an empty string means the remark fits.
QString JournalRemarkFault(int32_t ANumber, const QString& ARemark, const QString& ALayer, int AWidth,
                           const QString& ACharset) {
    const QString Where = QStringLiteral("Примечание точки №%1 не может быть записано в колонку Remark слоя %2: ")
                              .arg(ANumber)
                              .arg(ALayer);
    if (ARemark.size() > AWidth)
        return Where + QStringLiteral("в нем %1 символов, а колонка вмещает %2. Сократите примечание.")
                           .arg(ARemark.size())
                           .arg(AWidth);
    // A tab is the one control character let through.
    for (const QChar C : ARemark)
        if (C != u'\t' && C.category() == QChar::Other_Control)
            return Where + QStringLiteral("в нем есть управляющий символ (код %1). Удалите его из примечания.")
                               .arg(C.unicode());
    // The layer's own charset: a table in another than the wizard's own takes other characters.
    QByteArray CodePage;
    try {
        CodePage = CodePageOfCharset(ACharset);
    } catch (const EValueRefused& E) {
        // A charset with no known code page becomes a fault text too, so the caller has one way of
        // learning of a refusal.
        return Where + E.Message();
    }
    if (const QString Character = FirstNotInCodePage(ARemark, CodePage); !Character.isEmpty())
        return Where + QStringLiteral("символа «%1» нет в кодировке %2 таблицы. Замените его.")
                           .arg(Character, QString::fromLatin1(CodePage));
    return {};
}

namespace {

// The width of the layer's Remark column; the widest text column of the GIS when it cannot say.
int RemarkWidth(const QString& ALayer) {
    // A refused query and an answer that is no number both lead to the fallback width, so the
    // length check still takes place.
    try {
        return StrToIntStrict(MapInfoApp->Eval(QStringLiteral("ColumnInfo(") + MBName(ALayer) +
                                               QStringLiteral(", \"Remark\", 4)"))
                                  .trimmed());
    } catch (const EGisRefused&) {
        return 254;
    } catch (const EConvertError&) {
        return 254;
    }
}

// The charset the layer's file is written in; the wizard's own when the GIS cannot say.
QString LayerCharset(const QString& ALayer) {
    try {
        const QString Charset = MapInfoApp->Eval(QStringLiteral("TableInfo(") + MBName(ALayer) + QStringLiteral(", 38)"));
        // A blank answer counts as no answer.
        return Charset.trimmed().isEmpty() ? QStringLiteral("WindowsCyrillic") : Charset.trimmed();
    } catch (const EGisRefused&) {
        return QStringLiteral("WindowsCyrillic");
    }
}

} // namespace

// The remark is checked before the user is asked and before anything is sent, so a refused record
// leaves both layer and journal unchanged. A missing AConfirm counts as a refusal to overwrite.
TStoreResult StoreJournalRecord(TTheodoliteJournal& AJournal, TJournalRec ARec, const QString& ALayer,
                                bool AJournalLayer, const std::function<bool(const QString&)>& AConfirm) {
    if (AJournalLayer && !ARec.Remark.isEmpty())
        if (const QString Fault = JournalRemarkFault(ARec.Number, ARec.Remark, ALayer, RemarkWidth(ALayer),
                                                            LayerCharset(ALayer));
            !Fault.isEmpty())
            throw EJournalValueRefused(Fault);
    if (const qsizetype Existing = AJournal.IndexOfNumber(ARec.Number); Existing >= 0) {
        if (!AConfirm || !AConfirm(ExistingPointQuestion(ARec.Number)))
            return TStoreResult::Skipped;
        // The replacement takes over the row of the listed record, since the update verb finds its
        // row through CurrentObject.
        ARec.RowID = AJournal.At(Existing).RowID;
        SendPoint(ARec, ALayer, AJournalLayer);
        MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(ARec.RowID));
        MBApp->SendVerb(AJournalLayer ? QStringLiteral("Update JournalRec") : MBVerb::UpdateObject);
        // The list changes only after the verbs have returned; an exception from them leaves the
        // old record listed.
        AJournal.At(Existing) = ARec;
        return TStoreResult::Updated;
    }
    SendPoint(ARec, ALayer, AJournalLayer);
    const QString Answer = MBApp->SendVerb(AJournalLayer ? QStringLiteral("Insert JournalRec") : MBVerb::InsertObject);
    // The row is listed only once the point is in the layer.
    ARec.RowID = StrToIntStrict(Answer.trimmed());
    AJournal.Append(ARec);
    return TStoreResult::Added;
}

// The count verb works on CurrentTable, so the table is set first. The fields are then fetched one
// verb at a time, as "Journal(1).L", with records counted from 1. Any failure throws, so no partly
// filled list is returned.
QVector<TJournalRec> ReadLayerJournal(const QString& ALayer) {
    MBVars->SetGlobal(MBGlobal::CurrentTable, ALayer);
    const int Count = StrToIntStrict(MBApp->SendVerb(QStringLiteral("GetJournalInformation")).trimmed());
    QVector<TJournalRec> Records;
    for (int i = 1; i <= Count; ++i) {
        const QString Item = QStringLiteral("Journal(") + QString::number(i) + QStringLiteral(").");
        const auto Text = [&](const char* AField) { return MBApp->SendVerb(Item + QLatin1String(AField)); };
        // A value the layer gives is read whole; one that is no number refuses the journal by name.
        const auto Number = [&](const char* AField) {
            const QString Given = Text(AField);
            double V = 0;
            // The range admits any finite number; only text that cannot be read as one is refused.
            if (const QString Fault = ReadCoordinateText(&Given, Item + QLatin1String(AField), V, {-DBL_MAX, DBL_MAX});
                !Fault.isEmpty())
                throw EConvertError(QStringLiteral("Слой ") + ALayer + QStringLiteral(": ") + Fault);
            return V;
        };
        TJournalRec R;
        R.RowID = StrToIntStrict(Text("RowID").trimmed());
        R.Number = StrToIntStrict(Text("Number").trimmed());
        R.L = Number("L");
        R.Angle = Number("Angle");
        R.X1 = Number("X1");
        R.Y1 = Number("Y1");
        R.X2 = Number("X2");
        R.Y2 = Number("Y2");
        // Taken without trimming, unlike the whole numbers above.
        R.Remark = Text("Remark");
        Records.append(R);
    }
    return Records;
}

// --- Journal files

QStringList JournalFileFilters() {
    // The position in this list is the layout number minus one. Reordering or inserting an entry
    // would make ReadJournalText read files in the wrong format.
    return {QStringLiteral("Файлы (№ L Grad Min Sec) (*.*)"),
            QStringLiteral("Файлы (L Grad Min Sec) (*.*)"),
            QStringLiteral("Файлы (№ L Grad Min Sec X1 Y1 X2 Y2) (*.*)"),
            QStringLiteral("Файлы (L Grad Min Sec X1 Y1 X2 Y2) (*.*)"),
            QStringLiteral("Файлы (№ L Angle(вещественное число)) (*.*)"),
            QStringLiteral("Файлы (L Angle(вещественное число)) (*.*)"),
            QStringLiteral("Файлы (№ L Angle(в/ч) X1 Y1 X2 Y2) (*.*)"),
            QStringLiteral("Файлы (L Angle(в/ч) X1 Y1 X2 Y2) (*.*)"),
            QStringLiteral("Файлы (№ Angle(вещественное число) L h Имя) (*.*)")};
}

int JournalLayoutOfFilter(const QString& AFilter) {
    // indexOf gives -1 for an unknown filter, so the result is 0, which ReadJournalText refuses.
    return int(JournalFileFilters().indexOf(AFilter)) + 1;
}

namespace {

enum class TValue { Integer, Real, Degrees };

// The text as a stream of tokens over lines; a record's rest of line is skipped after it.
class TJournalReader {
public:
    // Both lists are held by reference and must outlive the reader. They run in parallel:
    // ANumbers[i] is the original line number of ALines[i].
    TJournalReader(const QStringList& ALines, const QVector<int>& ANumbers) : FLines(ALines), FNumbers(ANumbers) {}
    // The number in the text of the line the reader is at (1-based).
    int LineNumber() const { return FLine < FNumbers.size() ? FNumbers[FLine] : 0; }

    // The next token, across line ends; empty at the end of the text.
    QString Token() {
        // Moves on past lines with nothing left in them, so a record may continue on the next
        // line. Only spaces and tabs separate tokens.
        for (;;) {
            if (FLine >= FLines.size())
                return {};
            const QString& L = FLines[FLine];
            while (FPos < L.size() && (L[FPos] == u' ' || L[FPos] == u'\t'))
                ++FPos;
            if (FPos < L.size())
                break;
            ++FLine;
            FPos = 0;
        }
        const QString& L = FLines[FLine];
        const qsizetype Start = FPos;
        while (FPos < L.size() && L[FPos] != u' ' && L[FPos] != u'\t')
            ++FPos;
        // The position stays just behind the token on its own line, so LineNumber still names that
        // line if the value is refused.
        return L.mid(Start, FPos - Start);
    }
    // The rest of the current line, unchanged, and the reader at the next line.
    QString RestOfLine() {
        QString Rest;
        // The text starts right after the last token, so the blank that separates it from the
        // remark is included.
        if (FLine < FLines.size())
            Rest = FLines[FLine].mid(FPos);
        NextLine();
        return Rest;
    }
    void NextLine() {
        ++FLine;
        FPos = 0;
    }
    bool AtEnd() const { return FLine >= FLines.size(); }
    int LastLineNumber() const { return FNumbers.isEmpty() ? 0 : FNumbers.back(); }

private:
    const QStringList& FLines;
    const QVector<int>& FNumbers;
    qsizetype FLine = 0;
    qsizetype FPos = 0;
};

QString Required(TJournalReader& AReader, const char* AField) {
    // At the end of the text there is no current line, which is why the message below uses the
    // last line that held content.
    const QString T = AReader.Token();
    // A record the end of the file cuts short is refused, never completed with invented zeros.
    if (T.isEmpty())
        throw EJournalValueRefused(QStringLiteral("Строка %1: %2 Поле %3: нет значения, файл кончился раньше записи.")
                                       .arg(QString::number(AReader.LastLineNumber()), JournalFormatError,
                                            QString::fromUtf8(AField)));
    return T;
}

// A value of a record that is no number of its kind: refused naming the line, the field and the
// text as given.
[[noreturn]] void RefuseValue(const TJournalReader& AReader, const char* AField, const QString& AToken,
                              const char* AKind) {
    throw EJournalValueRefused(QStringLiteral("Строка %1: %2 Поле %3: «%4» не является %5.")
                                   .arg(QString::number(AReader.LineNumber()), JournalFormatError,
                                        QString::fromUtf8(AField), AToken, QString::fromUtf8(AKind)));
}

int IntegerValue(TJournalReader& AReader, const char* AField) {
    static const QRegularExpression Pattern(QStringLiteral("^[+-]?\\d+$"));
    const QString Token = Required(AReader, AField);
    bool Ok = false;
    const int V = Token.toInt(&Ok);
    // Both tests are needed: "12.5" fails the pattern, while 2147483648 matches it but does not
    // fit an int.
    if (!Pattern.match(Token).hasMatch() || !Ok)
        RefuseValue(AReader, AField, Token, "целым числом");
    return V;
}

double RealValue(TJournalReader& AReader, const char* AField) {
    static const QRegularExpression Pattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString Token = Required(AReader, AField);
    bool Ok = false;
    const double V = Token.toDouble(&Ok);
    if (!Pattern.match(Token).hasMatch() || !Ok || !std::isfinite(V))
        RefuseValue(AReader, AField, Token, "числом");
    return V;
}

double DegreesValue(TJournalReader& AReader) {
    // Read into separate variables because the tokens must be taken in file order, which operands
    // of one expression would not guarantee. "10 30 36" gives 10 + 0.5 + 0.01 = 10.51.
    const int Grad = IntegerValue(AReader, "Grad");
    const int Min = IntegerValue(AReader, "Min");
    const int Sec = IntegerValue(AReader, "Sec");
    // The three parts are added, as the journals of this format are written: "-10 30 0" is -9.5°.
    return Grad + Min / 60.0 + Sec / 3600.0;
}

} // namespace

// Parsing and storing alternate: records before a faulty one have already gone to AStore when the
// exception is thrown.
void ReadJournalText(const QString& AText, int ALayout, const std::function<void(const TJournalFileRecord&)>& AStore) {
    if (ALayout < 1 || ALayout > 9)
        throw EConvertError(JournalFormatError);
    QString Text = AText;
    // The pair is replaced first; otherwise it would turn into two line ends and the line numbers
    // in messages would be too high.
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Text.replace(u'\r', u'\n');
    QStringList Lines;
    QVector<int> Numbers;
    int Number = 0;
    for (QString Line : Text.split(u'\n')) {
        // Counted before lines are dropped: if a comment and a blank line precede the first
        // record, Lines[0] pairs with number 3.
        ++Number;
        // The cut applies anywhere in the line, so a remark in layout 9 also ends at "//".
        if (const qsizetype Comment = Line.indexOf(QStringLiteral("//")); Comment >= 0)
            Line.truncate(Comment);
        // Blank lines hold no record, wherever they stand.
        if (!Line.trimmed().isEmpty()) {
            Lines.append(Line);
            Numbers.append(Number);
        }
    }
    // Layouts 1 to 4 give the angle as degrees, minutes and seconds, the others as one number.
    // These flags must stay in step with the order of JournalFileFilters.
    const bool HasNumber = ALayout == 1 || ALayout == 3 || ALayout == 5 || ALayout == 7 || ALayout == 9;
    const bool Dms = ALayout <= 4;
    const bool HasBase = ALayout == 3 || ALayout == 4 || ALayout == 7 || ALayout == 8;
    TJournalReader Reader(Lines, Numbers);
    // Since blank lines are gone, a reader not at the end has at least one more token to give.
    while (!Reader.AtEnd()) {
        // Kept now because the reader has already moved to the next line when AStore runs; a
        // record spread over several lines is named by its first.
        const int Line = Reader.LineNumber();
        TJournalFileRecord R;
        // The flags tell AStore which values came from the file; without them the number or base
        // line is not set here.
        R.HasNumber = HasNumber;
        R.HasBaseLine = HasBase;
        if (HasNumber)
            R.Number = IntegerValue(Reader, "№");
        // This layout has the angle before the distance, the reverse of the other eight.
        if (ALayout == 9) {
            R.Angle = RealValue(Reader, "Angle");
            R.L = RealValue(Reader, "L");
            RealValue(Reader, "h"); // h: read, not used
            R.Remark = Reader.RestOfLine();
        } else {
            R.L = RealValue(Reader, "L");
            R.Angle = Dms ? DegreesValue(Reader) : RealValue(Reader, "Angle");
            if (HasBase) {
                R.X1 = RealValue(Reader, "X1");
                R.Y1 = RealValue(Reader, "Y1");
                R.X2 = RealValue(Reader, "X2");
                R.Y2 = RealValue(Reader, "Y2");
            }
            // Whatever follows the last field on its line is ignored.
            Reader.NextLine();
        }
        try {
            AStore(R);
        } catch (const EJournalValueRefused& E) {
            // A refusal by AStore is passed on with its own message, with the record's line put in
            // front.
            throw EJournalValueRefused(QStringLiteral("Строка %1: ").arg(Line) + E.Message());
        } catch (...) {
            // A refused store ends the import as a format error does; the message the user reads
            // is the one of the import.
            throw EConvertError(JournalFormatError);
        }
    }
}

// The size limit applies to the raw bytes, before they are decoded.
QString ReadJournalFile(const QString& AFileName, const SafeXml::TSizeLimit& ALimit) {
    return DecodeSingleByteOrUtf8Text(ReadBoundedFile(AFileName, ALimit));
}
