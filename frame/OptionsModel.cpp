/*
 * Turns the option settings into editable text and back, with no widget involved.
 * InputsFromSettings copies the settings and formats the numbers as text; StoreInputs reads that
 * text through ReadReal, which finds each edit's rule in the OptionsFields table by control name.
 * The new values gather in a local copy that replaces the caller's settings after the last check,
 * and the first refusal ends the run with a page, a control and a message. Control names in the
 * table and in the reading calls must therefore match.
 */
#include "OptionsModel.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"
#include "core/ValueKinds.h"

namespace {

// The declared field's text read by its kind; false, Out as it was, when it is refused. A field
// whose kind lets it be empty (the picture factors) stores 0 for an empty text.
bool ReadReal(const QString& Text, const char* Control, double& Out) {
    // Out is assigned only after ReadField has returned, which is why a refusal leaves it
    // untouched. Just EValueRefused becomes false; another exception passes on to the caller.
    try {
        const QVariant V = ReadField(OptionsFields().Field(QLatin1String(Control)), Text);
        Out = V.isNull() ? 0 : V.toDouble();
        return true;
    } catch (const EValueRefused&) {
        return false;
    }
}

TOptionsInputError Refuse(int Page, const char* Control, const QString& Message) {
    return {Page, QString::fromLatin1(Control), Message};
}

// The four base line edits share this text; the control name in the error tells which one was
// refused.
const QString RepeatBaseLine =
    QStringLiteral("Ошибка при вводе координаты опорной прямой.\r\nПовторите ввод.");

} // namespace

const TFieldTable& OptionsFields() {
    // The lambda runs once, on the first call, and later calls return the same table, so the
    // reference outlives the call.
    static const TFieldTable Table = [] {
        // Factors and scale limits are any finite number of a sane size; the base line and the
        // grid's start are coordinates of the map.
        const TValueRule Number = DecimalSpec(-1e15, 1e15);
        TFieldTable T{QStringLiteral("OptionsDlg"), {}};
        // The first string of an entry is the key ReadReal looks up, so renaming it means changing
        // the reading calls too. The first number's lower limit is written as -2147483647 - 1
        // because 2147483648 does not fit a 32-bit int.
        T.Fields << TFieldDecl{QStringLiteral("EditGridBegX"), QStringLiteral("FGridBegX"), QStringLiteral("X"),
                               PlaneCoordinateSpec(), {}}
                 << TFieldDecl{QStringLiteral("EditGridBegY"), QStringLiteral("FGridBegY"), QStringLiteral("Y"),
                               PlaneCoordinateSpec(), {}}
                 << TFieldDecl{QStringLiteral("EditGridStep"), QStringLiteral("FGridStep"), QStringLiteral("Шаг"),
                               DistanceSpec(), {}}
                 << TFieldDecl{QStringLiteral("EditGridScaleMin"), QStringLiteral("FGridScaleMin"),
                               QStringLiteral("Минимум"), Number, {}}
                 << TFieldDecl{QStringLiteral("EditGridScaleMax"), QStringLiteral("FGridScaleMax"),
                               QStringLiteral("Максимум"), Number, {}}
                 // An empty first number is 1, the numbering's own start.
                 << TFieldDecl{QStringLiteral("EditFirstNumber"), QStringLiteral("FFirstNumber"),
                               QStringLiteral("Нумерация точек начинается с "),
                               EmptyAllowed(WholeSpec(-2147483647 - 1, 2147483647)), {}}
                 // The picture factors of an emptied edit are 0, as the dialog always stored them.
                 << TFieldDecl{QStringLiteral("EditWidthKoeff"), QStringLiteral("FWidthKoeff"),
                               QStringLiteral("Коэффициент ширины"), EmptyAllowed(Number), {}}
                 << TFieldDecl{QStringLiteral("EditHeightKoeff"), QStringLiteral("FHeightKoeff"),
                               QStringLiteral("Коэффициент высоты"), EmptyAllowed(Number), {}};
        // QLatin1String is enough for these strings because they are plain ASCII, unlike the
        // Cyrillic ones above.
        const char* const Base[][3] = {{"Edit1", "FBaseLineX1", "X1:"},
                                       {"Edit2", "FBaseLineY1", "Y1:"},
                                       {"Edit3", "FBaseLineX2", "X2:"},
                                       {"Edit4", "FBaseLineY2", "Y2:"}};
        for (const auto& b : Base)
            T.Fields << TFieldDecl{QLatin1String(b[0]), QLatin1String(b[1]), QLatin1String(b[2]),
                                   PlaneCoordinateSpec(), {}};
        return T;
    }();
    return Table;
}

TOptionsInputs InputsFromSettings(const TOptionsSettings& S) {
    TOptionsInputs In;
    // This copies the numbers too, but for those that also have a text below, StoreInputs ignores
    // the copy in Values. Changing such a number in Values alone has no effect.
    In.Values = S;
    In.GridLayerText = S.FGridLayer;
    In.GridBegX = FloatToDotStr(S.FGridBegX);
    In.GridBegY = FloatToDotStr(S.FGridBegY);
    In.GridStep = FloatToDotStr(S.FGridStep);
    In.GridScaleMin = FloatToDotStr(S.FGridScaleMin);
    In.GridScaleMax = FloatToDotStr(S.FGridScaleMax);
    In.WidthKoeff = FloatToDotStr(S.FWidthKoeff);
    In.HeightKoeff = FloatToDotStr(S.FHeightKoeff);
    In.BaseLineX1 = FloatToDotStr(S.FBaseLineX1);
    In.BaseLineY1 = FloatToDotStr(S.FBaseLineY1);
    In.BaseLineX2 = FloatToDotStr(S.FBaseLineX2);
    In.BaseLineY2 = FloatToDotStr(S.FBaseLineY2);
    In.FirstNumber = QString::number(S.FFirstNumber);
    return In;
}

std::optional<TOptionsInputError> ReadBaseLine(const TOptionsInputs& In, double& X1, double& Y1, double& X2,
                                               double& Y2) {
    // Each value is written as soon as it is read, so a refusal midway leaves a mix: with a bad
    // Edit3, X1 and Y1 are new while X2 and Y2 are unchanged. StoreInputs passes fields of its
    // local copy, which it drops on refusal.
    if (!ReadReal(In.BaseLineX1, "Edit1", X1))
        return Refuse(opMeasurement, "Edit1", RepeatBaseLine);
    if (!ReadReal(In.BaseLineY1, "Edit2", Y1))
        return Refuse(opMeasurement, "Edit2", RepeatBaseLine);
    if (!ReadReal(In.BaseLineX2, "Edit3", X2))
        return Refuse(opMeasurement, "Edit3", RepeatBaseLine);
    if (!ReadReal(In.BaseLineY2, "Edit4", Y2))
        return Refuse(opMeasurement, "Edit4", RepeatBaseLine);
    return std::nullopt;
}

std::optional<TOptionsInputError> StoreInputs(TOptionsInputs& In, TOptionsSettings& Target) {
    const TOptionsSettings& V = In.Values;
    // Starting from the inputs carries over the fields that have no check below, the grid switch
    // among them.
    TOptionsSettings N = V;

    // The grid values count only while the grid is on; otherwise the stored ones stay.
    N.FGridLayer = Target.FGridLayer;
    // Unlike its neighbours, the cross style comes from the inputs even when the grid is off.
    N.FCrossStyle = V.FCrossStyle;
    N.FGridBegX = Target.FGridBegX;
    N.FGridBegY = Target.FGridBegY;
    N.FGridStep = Target.FGridStep;
    N.FGridScaleEffect = Target.FGridScaleEffect;
    N.FGridScaleMin = Target.FGridScaleMin;
    N.FGridScaleMax = Target.FGridScaleMax;
    N.FGridLabel = Target.FGridLabel;
    N.FGridLabelMode = Target.FGridLabelMode;
    // With the grid off, unreadable text in its edits causes no refusal, since it is not read at
    // all.
    if (V.FShowGrid) {
        if (!ReadReal(In.GridBegX, "EditGridBegX", N.FGridBegX))
            return Refuse(opGeneral, "EditGridBegX",
                          QStringLiteral("Неверно введена координата X начальной точки координатной сетки."));
        if (!ReadReal(In.GridBegY, "EditGridBegY", N.FGridBegY))
            return Refuse(opGeneral, "EditGridBegY",
                          QStringLiteral("Неверно введена координата Y начальной точки координатной сетки."));
        // The step must be above zero, so 0 is refused even if the field's rule accepts it. The
        // negated comparison also refuses NaN, which a test for <= 0 would let through.
        if (!ReadReal(In.GridStep, "EditGridStep", N.FGridStep) || !(N.FGridStep > 0))
            return Refuse(opGeneral, "EditGridStep",
                          QStringLiteral("Неверно введен шаг координатной сетки."));
        if (!ReadReal(In.GridScaleMin, "EditGridScaleMin", N.FGridScaleMin))
            return Refuse(opGeneral, "EditGridScaleMin",
                          QStringLiteral("Неверно введен минимум масштабного эффекта координатной сетки."));
        if (!ReadReal(In.GridScaleMax, "EditGridScaleMax", N.FGridScaleMax))
            return Refuse(opGeneral, "EditGridScaleMax",
                          QStringLiteral("Неверно введен максимум масштабного эффекта координатной сетки."));
        if (!In.GridLayerText.isEmpty())
            N.FGridLayer = In.GridLayerText;
        N.FGridScaleEffect = V.FGridScaleEffect;
        N.FGridLabel = V.FGridLabel;
        N.FGridLabelMode = V.FGridLabelMode;
    }

    // Both limits are included: 0 and 10 pass, -1 and 11 are refused.
    if (V.FXYLRound < XYLRoundMin || V.FXYLRound > XYLRoundMax)
        return Refuse(opCoords, "EditXYLRound",
                      QStringLiteral("Ошибка при вводе точности координат.\r\nПовторите ввод."));

    // Without this step an empty text would read as 0, because the field's rule allows empty and
    // ReadReal turns that into 0. The "1" stays in In even when a later check refuses.
    if (In.FirstNumber.trimmed().isEmpty())
        In.FirstNumber = QStringLiteral("1");
    double First = 0;
    if (!ReadReal(In.FirstNumber, "EditFirstNumber", First))
        return Refuse(opCoords, "EditFirstNumber",
                      QStringLiteral("Ошибка при вводе первого номера точек объекта.\r\nПовторите ввод."));
    // The field's rule keeps the value whole and within int's range, and a double holds every such
    // number exactly, so the cast loses nothing.
    N.FFirstNumber = int(First);

    // With the box unticked these names are stored as they are, empty ones included.
    if (V.FCheckBoxPointTable) {
        if (V.FEditPointTable.isEmpty())
            return Refuse(opCoords, "EditPointTable",
                          QStringLiteral("Необходимо указать таблицу с узловыми точками"));
        if (V.FEditPointNameCol.isEmpty())
            return Refuse(opCoords, "EditPointNameCol",
                          QStringLiteral("Необходимо указать колонку с наименованиями узловых точек"));
        // The coordinate columns are required only when the points are not taken from the object;
        // the table and name column are needed either way.
        if (!V.FPointInObject && V.FEditPointXCol.isEmpty())
            return Refuse(opCoords, "EditPointXCol",
                          QStringLiteral("Необходимо указать колонку с X координатами узловых точек"));
        if (!V.FPointInObject && V.FEditPointYCol.isEmpty())
            return Refuse(opCoords, "EditPointYCol",
                          QStringLiteral("Необходимо указать колонку с Y координатами узловых точек"));
    }

    if (!ReadReal(In.WidthKoeff, "EditWidthKoeff", N.FWidthKoeff))
        return Refuse(opGeneral, "EditWidthKoeff",
                      QStringLiteral("Ошибка при вводе коэффициента ширины.\r\nПовторите ввод."));
    if (!ReadReal(In.HeightKoeff, "EditHeightKoeff", N.FHeightKoeff))
        return Refuse(opGeneral, "EditHeightKoeff",
                      QStringLiteral("Ошибка при вводе коэффициента высоты.\r\nПовторите ввод."));
    if (auto E = ReadBaseLine(In, N.FBaseLineX1, N.FBaseLineY1, N.FBaseLineX2, N.FBaseLineY2))
        return E;

    // Not edited here: the layer before this closing.
    N.FOldGridLayer = Target.FOldGridLayer;
    // Nothing after this line can refuse, so a new check belongs above it.
    Target = N;
    return std::nullopt;
}
