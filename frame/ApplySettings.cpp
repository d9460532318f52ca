/*
 * Turns a settings record into window opacity, named globals and verbs for the companion program,
 * and calls on a listener that stands for other windows. ApplySettings is the main path: it first
 * sets opacity, then, for a full apply, pushes numbering and label values, the node table, the
 * listener's windows and finally the grid. Globals travel through MBVars and verbs through MBApp,
 * so both must exist before anything but the opacity part runs. The last grid that passed is
 * remembered for the life of the process and shared by later calls. ApplyControlStyles stands
 * apart and touches only the angle edits.
 */
#include "ApplySettings.h"

#include "widgets/AngleEdit.h"

#include "core/GlobalsFormat.h"
#include "core/ProgramText.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisDeferred.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QWidget>
#include <optional>


namespace {

// Values are matched to GridNames purely by position, so a new or moved entry has to change in
// both places, along with the count of 10 in the arrays and in SendGrid.
struct TGridGlobals {
    QString Values[10];
};

const QString* GridNames() {
    static const QString Names[10] = {
        MBGlobal::OldGridLayer, MBGlobal::GridLayer,  MBGlobal::GridBegX,        MBGlobal::GridBegY,
        MBGlobal::GridStep,     MBGlobal::GridSymbol, MBGlobal::GridScaleEffect, MBGlobal::GridScaleMin,
        MBGlobal::GridScaleMax, MBGlobal::GridLabel};
    return Names;
}

// The last value folds two settings into one number: 0 when labels are off, otherwise the mode
// plus one. Mode 0 with labels on gives "1", mode 2 gives "3", and any mode with labels off gives
// "0".
TGridGlobals GridGlobalsOf(const TOptionsSettings& S) {
    return {{S.FOldGridLayer, S.FGridLayer, FloatToDotStr(S.FGridBegX), FloatToDotStr(S.FGridBegY),
             FloatToDotStr(S.FGridStep), S.FCrossStyle, MBFlag10(S.FGridScaleEffect),
             FloatToDotStr(S.FGridScaleMin), FloatToDotStr(S.FGridScaleMax),
             QString::number(S.FGridLabel ? S.FGridLabelMode + 1 : 0)}};
}

// The grid the companion program last accepted, so that a declined one can be taken back.
std::optional<TGridGlobals> AcceptedGrid;

void SendGrid(const TGridGlobals& G) {
    for (int i = 0; i < 10; ++i)
        MBVars->SetGlobal(GridNames()[i], G.Values[i]);
}

} // namespace

// The left or right angle choice counts only when the method is neither 1 nor 2.
QString MeasurementCaption(const TOptionsSettings& S) {
    switch (S.FMethod) {
    case 1:
        return QStringLiteral("Измерения(от предыдущей)");
    case 2:
        return QStringLiteral("Измерения(от опорной)");
    default:
        return S.FLeftAngles ? QStringLiteral("Измерения(левые углы)")
                             : QStringLiteral("Измерения(правые углы)");
    }
}

// May clear S.FShowGrid, so the caller's record has to be the one it goes on using. The grid's
// size, step and style in S stay as entered even when the user declines.
void PushGridSettings(TOptionsSettings& S, QWidget* Parent) {
    const TGridGlobals G = GridGlobalsOf(S);
    // Sent before the check because the verb below carries no grid values of its own.
    SendGrid(G);
    if (S.FShowGrid) {
        // The count is needed at once to decide on the question, hence a verb with a reply here
        // and posted ones elsewhere. 99 nodes pass without a question, 100 ask.
        const int Nodes = StrToIntStrict(MBApp->SendVerb(MBVerb::CheckGridSettings));
        if (Nodes >= DenseGridNodes &&
            UiServices().MessageBox(
                Parent,
                QStringLiteral("При указанных размерах координатной сетки и текущем масштабе окна "
                               "число узлов координатной сетки будет слишком велико и отображение "
                               "координатной сетки займет много времени.\r\nОтобразить "
                               "координатную сетку?"),
                StartupText::AppTitle, TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes) {
            // The dense grid must not come back at the next repaint: the companion program gets
            // its former grid again and the grid goes off.
            S.FShowGrid = false;
            // Empty until one call has run to its end, so a refusal on the very first call has
            // nothing to send back.
            if (AcceptedGrid)
                SendGrid(*AcceptedGrid);
            MBVars->SetGlobal(MBGlobal::ShowGrid, MBFlag10(false));
            GisPostVerb(*MBApp, MBVerb::RepaintGrid);
            return;
        }
    }
    AcceptedGrid = G;
    MBVars->SetGlobal(MBGlobal::ShowGrid, MBFlag10(S.FShowGrid));
    GisPostVerb(*MBApp, MBVerb::RepaintGrid);
}

// With the table switched off only the flag is sent; the other node table globals are left
// untouched.
void PushNodeTableSettings(const TOptionsSettings& S) {
    if (!S.FCheckBoxPointTable) {
        MBVars->SetGlobal(MBGlobal::FCheckBoxPointTable, MBFlagTF(false));
        return;
    }
    MBVars->SetGlobal(MBGlobal::FCheckBoxPointTable, MBFlagTF(true));
    MBVars->SetGlobal(MBGlobal::FEditPointTable, S.FEditPointTable);
    MBVars->SetGlobal(MBGlobal::FEditPointNameCol, S.FEditPointNameCol);
    GisPostVerb(*MBApp, MBVerb::ClearEditPointCol);
    if (!S.FEditPointXCol.isEmpty())
        MBVars->SetGlobal(MBGlobal::FEditPointXCol, S.FEditPointXCol);
    if (!S.FEditPointYCol.isEmpty())
        MBVars->SetGlobal(MBGlobal::FEditPointYCol, S.FEditPointYCol);
    MBVars->SetGlobal(MBGlobal::LabelPTable, QStringLiteral("-"));
    MBVars->SetGlobal(MBGlobal::FPointInObject, MBFlagTF(S.FPointInObject));
}

// S is written to: the opacity value is corrected here and PushGridSettings may turn the grid off.
void ApplySettings(TOptionsSettings& S, bool All, QWidget* Parent, ISettingsListener* Listener,
                   const QString& RefTableBefore) {
    // Translucency only; snapping to the screen edges is left to the window manager. However the
    // value came in, the windows stay visible.
    S.FAlpaBlendValue = VisibleAlphaBlend(S.FAlpaBlendValue);
    for (QWidget* W : QApplication::topLevelWidgets()) {
        // The splash window keeps to itself.
        if (W->windowType() == Qt::SplashScreen)
            continue;
        // The value is on a 0 to 255 scale, so 51 becomes 0.2. Writing 1.0 when the option is off
        // undoes translucency set by an earlier call.
        W->setWindowOpacity(S.FAlpaBlend ? S.FAlpaBlendValue / 255.0 : 1.0);
    }
    if (!All)
        return;

    MBVars->SetGlobal(MBGlobal::NumberSymbol, S.FNumberStyle);
    MBVars->SetGlobal(MBGlobal::LabelStyle, S.FLabelStyle);
    GisPostVerb(*MBApp, MBVerb::SetLabelStyle);
    // An empty prefix is not sent as a value but cleared by its own verb; the postfix below works
    // the same way.
    if (!S.FLabelPrefix.isEmpty())
        MBVars->SetGlobal(MBGlobal::LabelPrefix, S.FLabelPrefix);
    else
        GisPostVerb(*MBApp, MBVerb::ClearLabelPrefix);
    if (!S.FLabelPostfix.isEmpty())
        MBVars->SetGlobal(MBGlobal::LabelPostfix, S.FLabelPostfix);
    else
        GisPostVerb(*MBApp, MBVerb::ClearLabelPostfix);

    // Flags go out in two text forms, MBFlag10 and MBFlagTF, and the choice belongs to each
    // global, so they are not interchangeable.
    MBVars->SetGlobal(MBGlobal::FcbThroughNumbering, MBFlag10(S.FcbThroughNumbering));
    MBVars->SetGlobal(MBGlobal::FcbExcludeAdjacent, MBFlag10(S.FcbExcludeAdjacent));
    MBVars->SetGlobal(MBGlobal::FThroughMethod, QString::number(S.FThroughMethod));
    MBVars->SetGlobal(MBGlobal::FirstNumber, QString::number(S.FFirstNumber));
    MBVars->SetGlobal(MBGlobal::ReSetupNumPoints, MBFlagTF(true));
    MBVars->SetGlobal(MBGlobal::FcbNumShowCoords, MBFlag10(S.FcbNumShowCoords));
    MBVars->SetGlobal(MBGlobal::IntelliLabeling, MBFlag10(S.FIntelliLabeling));
    MBVars->SetGlobal(MBGlobal::XYLRound, QString::number(S.FXYLRound));
    MBVars->SetGlobal(MBGlobal::FDegrees, MBFlagTF(S.FDegrees));
    MBVars->SetGlobal(MBGlobal::FSec, MBFlagTF(S.FSec));
    MBVars->SetGlobal(MBGlobal::CoordSystem, QString::number(S.FCoordSystem));
    PushNodeTableSettings(S);
    GisPostVerb(*MBApp, MBVerb::SetupNumPoints);

    if (Listener) {
        Listener->LoadPointNames();
        Listener->SetMeasurementCaption(MeasurementCaption(S));
        Listener->RefreshCoords();
        Listener->ShowBaseLine();
        // RefTableBefore is empty by default, so a caller that omits it causes a reload whenever a
        // reference table is set.
        if (Listener->ReferenceVisible())
            Listener->ReferenceChanged(S.FRefMethod == 0 ? QStringLiteral("На последний объект слоя")
                                                         : QStringLiteral("На селектированные объекты"),
                                       S.FRefTable != RefTableBefore);
    }
    // This step can stop on a question to the user; by then the numbering, labels and listener's
    // coordinate windows are already up to date.
    PushGridSettings(S, Parent);
    if (Listener)
        Listener->QueryLibraryBars(S.FcbQLPanelVisible, S.FcbQLStatusVisible);
}

// Degrees take precedence: with FDegrees set, FSec has no effect on the format.
void ApplyControlStyles(const TOptionsSettings& S) {
    const TAngleMethod Method = S.FDegrees ? TAngleMethod::amDegrees
                                : S.FSec   ? TAngleMethod::amGrades
                                           : TAngleMethod::amGradesWithoutSec;
    // Borders follow the Qt style already; only the angle format is the program's own.
    for (QWidget* W : QApplication::topLevelWidgets()) {
        // findChildren descends through all levels but leaves out W itself, so an angle edit that
        // is its own top-level window is added separately.
        QList<TAngleEdit*> Edits = W->findChildren<TAngleEdit*>();
        if (auto* Self = qobject_cast<TAngleEdit*>(W))
            Edits << Self;
        for (TAngleEdit* E : Edits) {
            E->SetXYLRound(18); // the edit shows the shortest exact text for this
            E->SetAngleMethod(Method);
        }
    }
}
