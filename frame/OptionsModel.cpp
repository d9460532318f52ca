#include "OptionsModel.h"

#include "core/Errors.h"
#include "core/GlobalsFormat.h"

namespace {

// MyStrToFloat with an empty text giving Default; false when the text is no number.
bool ReadReal(const QString& Text, double Default, double& Out) {
    try {
        Out = MyStrToFloat(Text.trimmed(), Default);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

bool ReadInt(const QString& Text, int& Out) {
    bool Ok = false;
    const int V = Text.trimmed().toInt(&Ok);
    if (Ok)
        Out = V;
    return Ok;
}

TOptionsInputError Refuse(int Page, const char* Control, const QString& Message) {
    return {Page, QString::fromLatin1(Control), Message};
}

const QString RepeatBaseLine =
    QStringLiteral("Ошибка при вводе координаты опорной прямой.\r\nПовторите ввод.");

} // namespace

TOptionsInputs InputsFromSettings(const TOptionsSettings& S) {
    TOptionsInputs In;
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
    if (!ReadReal(In.BaseLineX1, 0, X1))
        return Refuse(opMeasurement, "Edit1", RepeatBaseLine);
    if (!ReadReal(In.BaseLineY1, 0, Y1))
        return Refuse(opMeasurement, "Edit2", RepeatBaseLine);
    if (!ReadReal(In.BaseLineX2, 0, X2))
        return Refuse(opMeasurement, "Edit3", RepeatBaseLine);
    if (!ReadReal(In.BaseLineY2, 0, Y2))
        return Refuse(opMeasurement, "Edit4", RepeatBaseLine);
    return std::nullopt;
}

std::optional<TOptionsInputError> StoreInputs(TOptionsInputs& In, TOptionsSettings& Target) {
    const TOptionsSettings& V = In.Values;
    TOptionsSettings N = V;

    // The grid values count only while the grid is on; otherwise the stored ones stay.
    N.FGridLayer = Target.FGridLayer;
    N.FCrossStyle = V.FCrossStyle;
    N.FGridBegX = Target.FGridBegX;
    N.FGridBegY = Target.FGridBegY;
    N.FGridStep = Target.FGridStep;
    N.FGridScaleEffect = Target.FGridScaleEffect;
    N.FGridScaleMin = Target.FGridScaleMin;
    N.FGridScaleMax = Target.FGridScaleMax;
    N.FGridLabel = Target.FGridLabel;
    N.FGridLabelMode = Target.FGridLabelMode;
    if (V.FShowGrid) {
        if (!ReadReal(In.GridBegX, 0, N.FGridBegX))
            return Refuse(opGeneral, "EditGridBegX",
                          QStringLiteral("Неверно введена координата X начальной точки координатной сетки."));
        if (!ReadReal(In.GridBegY, 0, N.FGridBegY))
            return Refuse(opGeneral, "EditGridBegY",
                          QStringLiteral("Неверно введена координата Y начальной точки координатной сетки."));
        if (!ReadReal(In.GridStep, 0, N.FGridStep) || !(N.FGridStep > 0))
            return Refuse(opGeneral, "EditGridStep",
                          QStringLiteral("Неверно введен шаг координатной сетки."));
        if (!ReadReal(In.GridScaleMin, 0, N.FGridScaleMin))
            return Refuse(opGeneral, "EditGridScaleMin",
                          QStringLiteral("Неверно введен минимум масштабного эффекта координатной сетки."));
        if (!ReadReal(In.GridScaleMax, 0, N.FGridScaleMax))
            return Refuse(opGeneral, "EditGridScaleMax",
                          QStringLiteral("Неверно введен максимум масштабного эффекта координатной сетки."));
        if (!In.GridLayerText.isEmpty())
            N.FGridLayer = In.GridLayerText;
        N.FGridScaleEffect = V.FGridScaleEffect;
        N.FGridLabel = V.FGridLabel;
        N.FGridLabelMode = V.FGridLabelMode;
    }

    if (V.FXYLRound < XYLRoundMin || V.FXYLRound > XYLRoundMax)
        return Refuse(opCoords, "EditXYLRound",
                      QStringLiteral("Ошибка при вводе точности координат.\r\nПовторите ввод."));

    if (In.FirstNumber.trimmed().isEmpty())
        In.FirstNumber = QStringLiteral("1");
    if (!ReadInt(In.FirstNumber, N.FFirstNumber))
        return Refuse(opCoords, "EditFirstNumber",
                      QStringLiteral("Ошибка при вводе первого номера точек объекта.\r\nПовторите ввод."));

    if (V.FCheckBoxPointTable) {
        if (V.FEditPointTable.isEmpty())
            return Refuse(opCoords, "EditPointTable",
                          QStringLiteral("Необходимо указать таблицу с узловыми точками"));
        if (V.FEditPointNameCol.isEmpty())
            return Refuse(opCoords, "EditPointNameCol",
                          QStringLiteral("Необходимо указать колонку с наименованиями узловых точек"));
        if (!V.FPointInObject && V.FEditPointXCol.isEmpty())
            return Refuse(opCoords, "EditPointXCol",
                          QStringLiteral("Необходимо указать колонку с X координатами узловых точек"));
        if (!V.FPointInObject && V.FEditPointYCol.isEmpty())
            return Refuse(opCoords, "EditPointYCol",
                          QStringLiteral("Необходимо указать колонку с Y координатами узловых точек"));
    }

    if (!ReadReal(In.WidthKoeff, 0, N.FWidthKoeff))
        return Refuse(opGeneral, "EditWidthKoeff",
                      QStringLiteral("Ошибка при вводе коэффициента ширины.\r\nПовторите ввод."));
    if (!ReadReal(In.HeightKoeff, 0, N.FHeightKoeff))
        return Refuse(opGeneral, "EditHeightKoeff",
                      QStringLiteral("Ошибка при вводе коэффициента высоты.\r\nПовторите ввод."));
    if (auto E = ReadBaseLine(In, N.FBaseLineX1, N.FBaseLineY1, N.FBaseLineX2, N.FBaseLineY2))
        return E;

    // Not edited here: the layer before this closing.
    N.FOldGridLayer = Target.FOldGridLayer;
    Target = N;
    return std::nullopt;
}
