/*
 * Starts, switches and ends the interactive map operations, driving the GIS and the companion
 * program in a fixed order. A click reaches ToolButtonClick, which either drops back to idle or
 * lets PrepareTool set up the layers and then calls BeginOperation. That looks the tag up in the
 * Entries table, whose row decides the scratch layer, prompt, number format, selection handling
 * and map tool. FState ties the steps together: for a tag with a row it equals the tag during
 * entry and tag + 1 once the operation waits for the user, while idle keeps IdleState. Hooks and
 * windows in the context are optional and tested before use.
 */
#include "Operations.h"

#include "DocumentServices.h"
#include "CoordsServices.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "ReportsServices.h"
#include "TablesServices.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// Both enums are opened with "using enum" below, so their enumerators share one scope and no name
// may occur in both.
enum class TScratch { None, Editing, Selection, Plain };
// Whether and where "Set Format Number MapInfo" goes relative to ending the animation.
enum class TNumbers { No, Before, After };

// ToolSelect and ToolCut are markers, not command numbers: 0 leads to SelectToolMenu, -1 sends no
// tool command at the end because RunCutTool has already run. Other values go out as a menu
// command ID.
inline constexpr int ToolSelect = 0;
inline constexpr int ToolCut = -1;
inline constexpr int SelectToolMenu = 1701;

// One row per starting tag, read by BeginOperation. HoldAndClear holds the map display and closes
// the current selection, so the operation begins with nothing selected.
struct TEntry {
    int32_t Tag;
    TScratch Scratch;
    const char16_t* Prompt;
    TNumbers Numbers;
    bool HoldAndClear;
    int Tool; // ToolSelect, ToolCut or the companion program's map tool
};

constexpr char16_t WizardPrompt[] = u"Следуйте указаниям мастера";
constexpr char16_t PointPrompt[] = u"Введите координаты точки / укажите точку на Карте.";
constexpr char16_t JoinPrompt[] = u"Выберите присоединяемый объект";
constexpr char16_t ZasechkaPrompt[] =
    u"Введите координаты точек, с помощью которых будет строиться засечка и нажмите кнопку "
    u"\"Построить засечку\"";

using enum TScratch;
using enum TNumbers;

// Rows may stand in any order, but a tag must occur once, since the first match wins. Tag 120, for
// example, creates the editing scratch layer, ends the animation before setting the number format,
// closes the selection, sends "Run Menu Command ID 2801" and leaves the state at 121.
constexpr std::array Entries{
    TEntry{10, None, u"Выберите объект(ы)", Before, false, ToolSelect},
    TEntry{20, None, u"Выберите линейный объект для продления", Before, true, ToolSelect},
    TEntry{30, None, u"Выберите первый линейный объект", No, true, ToolSelect},
    TEntry{40, None, JoinPrompt, No, true, ToolSelect},
    TEntry{50, None, JoinPrompt, No, true, ToolSelect},
    TEntry{60, None, u"Выберите первый рассекаемый объект", No, true, ToolSelect},
    TEntry{70, None, u"Выберите разрезаемый объект", No, true, ToolSelect},
    TEntry{80, None, u"Выберите сложный объект", No, true, ToolSelect},
    TEntry{90, None, u"Выберите объект на каком-либо слое", No, true, ToolSelect},
    TEntry{120, Editing, u"Введите первую сторону области", After, true, 2801},
    TEntry{130, Editing, u"Введите первую точку области", After, true, 2802},
    TEntry{210, Editing, u"Введите первую точку области", After, true, 2802},
    TEntry{140, Editing, u"Выберите линейную часть объекта, от которой будет производится построение", After,
           true, ToolSelect},
    TEntry{150, None,
           u"Выбирайте объекты для чтения атрибутов / для установки текущих атрибутов (с "
           u"установленным флажком)",
           After, true, ToolSelect},
    TEntry{160, None, u"Выберите твердую линию (линейную часть объекта)", After, true, ToolSelect},
    TEntry{170, Editing, ZasechkaPrompt, After, true, ToolSelect},
    TEntry{180, Editing, ZasechkaPrompt, After, true, ToolSelect},
    TEntry{190, None, WizardPrompt, After, true, ToolSelect},
    TEntry{200, Selection, u"Выберите объект для параллельного перемещения", After, true, ToolSelect},
    TEntry{220, None, PointPrompt, After, true, 2803},
    TEntry{230, None, PointPrompt, After, true, 2803},
    TEntry{240, None, PointPrompt, After, true, 2803},
    TEntry{250, None, PointPrompt, After, true, 2803},
    TEntry{260, Selection, u"Выберите объект для поворота", After, true, ToolSelect},
    TEntry{270, None,
           u"Выбирайте объекты для чтения атрибутов. После того как будут сформированы шаблоны "
           u"поиска по атрибутам нажмите кнопку \"Выбрать\"",
           After, true, ToolSelect},
    TEntry{280, Selection,
           u"Выберите объект для исправления геометрии (укажите исправляемую сторону объекта)", After, true,
           ToolSelect},
    TEntry{290, None, WizardPrompt, No, false, ToolSelect},
    TEntry{300, None, WizardPrompt, No, false, ToolSelect},
    TEntry{320, Selection, u"Выберите объект для изменения обхода", After, true, ToolSelect},
    TEntry{330, Selection, u"Выберите таблицу или селектируйте объекты для изменения точности координат",
           After, true, ToolSelect},
    TEntry{340, None, WizardPrompt, After, false, ToolSelect},
    TEntry{350, Plain, u"Выберите объект для построения сетки ДКК по нему", After, true, ToolSelect},
    TEntry{360, Selection, u"Выберите необходимые таблицы для построения пикетов", After, true, ToolSelect},
    TEntry{370, Selection,
           u"Укажите файл или архив с выпиской из кадастровой палаты и нажмите кнопку Создать "
           u"для построения объектов из выписки",
           After, true, ToolSelect},
    TEntry{380, None, WizardPrompt, No, false, ToolSelect},
    TEntry{390, None, WizardPrompt, No, false, ToolSelect},
    TEntry{400, None, WizardPrompt, No, false, ToolSelect},
    TEntry{410, None, WizardPrompt, No, false, ToolSelect},
    TEntry{420, Selection, u"Укажите участок на карте для вырезания", After, true, ToolCut},
};

// Matches the starting tag exactly: 20 finds its row, the waiting state 21 gives null. The pointer
// refers to the constant table and stays valid.
const TEntry* FindEntry(int32_t ATag) {
    for (const TEntry& E : Entries)
        if (E.Tag == ATag)
            return &E;
    return nullptr;
}

QString ScratchVerb(TScratch AScratch, const QString& AFolder) {
    switch (AScratch) {
    case Editing:
        return MBVerb::CreateTempLayerForEditing(AFolder);
    case Selection:
        return MBVerb::CreateTempLayerForSelection(AFolder);
    case Plain:
        return QStringLiteral("CreateTempLayer(") + AFolder + QLatin1Char(')');
    case None:
        break;
    }
    // Reached for None only; BeginOperation tests for None first, so the empty verb is not sent.
    return {};
}

// Calling an empty std::function throws, so hooks without arguments go through here.
void Call(const std::function<void()>& AHook) {
    if (AHook)
        AHook();
}

void DetachRings(QVector<TMyPoints>& ARings) {
    // Detaching the outer vector copies only its handles to the rings; the points stay shared
    // until each ring is detached as well.
    ARings.detach();
    for (TMyPoints& Ring : ARings)
        Ring.detach();
}

} // namespace

// The running record is left as it is; only the copy gets AState, and its sections and sides no
// longer share storage with the original.
TOperation TOperation::SnapshotAt(int32_t AState) const {
    TOperation Copy = *this;
    Copy.State = AState;
    DetachRings(Copy.Rings1);
    DetachRings(Copy.Rings2);
    Copy.FixSides.detach();
    return Copy;
}

TOperationRunner::TOperationRunner(TOperationContext AContext)
    : FState(FOwnState), FStickyButton(FOwnSticky), FContext(std::move(AContext)) {}

// State and sticky flag live with the caller here, so both variables must outlive the runner. The
// other constructor uses the runner's own members.
TOperationRunner::TOperationRunner(TOperationContext AContext, int32_t& AState, bool& ASticky)
    : FState(AState), FStickyButton(ASticky), FContext(std::move(AContext)) {}

TOperationWindows TOperationRunner::Windows() const {
    // A provider, when set, is asked anew on each call, so windows created later are found;
    // otherwise the pointers stored in the context are used.
    return FContext.Windows ? FContext.Windows() : static_cast<const TOperationWindows&>(FContext);
}

void TOperationRunner::ShowForOperation(int32_t ATag) {
    if (FContext.ToolWin)
        FContext.ToolWin->ShowForOperation(ATag);
    const TOperationWindows C = Windows();
    for (IOperationWindow* W : {C.TeodolitForm2, C.ToolWin2})
        if (W)
            W->ShowForOperation(ATag);
    for (IBatchWizard* W : {C.PackDlg, C.MergeDlg, C.TransformDlg, C.MasterResponseDlg, C.ChangeProjDlg,
                            C.ImportMIFDlg, C.ExportMIFDlg})
        if (W)
            W->ShowForOperation(ATag);
}

void TOperationRunner::SetInfoFlags(int32_t ATag) {
    if (ATag == IdleState) {
        // Windows showing the selection keep their selection reports.
        const TOperationWindows C = Windows();
        const bool Shown = (FContext.CoordsForm && FContext.CoordsForm->Visible()) ||
                           (C.Reports && C.Reports->Visible()) || (C.FormMP && C.FormMP->Visible());
        // With one of these windows visible the flag is left as it was, not switched on.
        if (!Shown)
            MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(false));
        MBVars->SetGlobal(MBGlobal::LayerInfoFlag, MBFlag10(true));
    } else {
        MBVars->SetGlobal(MBGlobal::SelInfoFlag, MBFlag10(true));
        MBVars->SetGlobal(MBGlobal::LayerInfoFlag, MBFlag10(false));
    }
}

void TOperationRunner::WritePrompt(const QString& APrompt) {
    if (!FContext.CoordsForm)
        return;
    FContext.CoordsForm->ClearInfo();
    FContext.CoordsForm->AddInfo(APrompt);
}

void TOperationRunner::EndAnimation() {
    if (!FAnimating)
        return;
    // BeginOperation has pointed CurrentTable at the preview table by now, so the animated table
    // must be named again before the verb.
    MBVars->SetGlobal(MBGlobal::CurrentTable, FAnimatedTable);
    MBApp->SendVerb(MBVerb::AnimateOff);
    // Cleared last: if the verb raises, the flag stays set and the next call tries again.
    FAnimating = false;
}

void TOperationRunner::EnterIdle() {
    MBApp->SendVerb(MBVerb::MakeLayersEditable);
    Call(FContext.RestoreMapDisplay);
    for (int32_t Row : FPreviewRows)
        MapInfoApp->Do(QStringLiteral("Delete From ") + PreviewTableName + QStringLiteral(" Where RowID = ") +
                       QString::number(Row));
    // Forgotten only after every delete went through, so a raised error keeps the row numbers.
    FPreviewRows.clear();
}

void TOperationRunner::PrepareTool(int32_t ATag, bool AFromPopupMenu) {
    const int32_t Code = OperationCodeOf(ATag);
    const auto In = [Code](std::initializer_list<int32_t> Codes) {
        return std::find(Codes.begin(), Codes.end(), Code) != Codes.end();
    };
    if (Code == ocLineActiveAngle)
        MBApp->SendVerb(MBVerb::CreateTempLayerForEditing(FContext.ProgramFolder));
    // The name is taken before the last verb of this method can make the layers non-editable. For
    // other codes TableName keeps its previous value.
    if (In({ocRotatedRect, ocOrthoRegion, ocLineActiveAngle, ocLineZasechka, ocAngleZasechka, ocRegionPlus,
            ocPoint, ocLine, ocPLine, ocRegion, ocExtractObjects}))
        FOperation.TableName = MBApp->SendVerb(MBVerb::GetEditableLayerName);
    // ocBublik depends on the source: started from the popup menu it leaves the layers editable,
    // from the bar or the base-line button it does not.
    const bool NonEditable = In({ocExtension, ocLineActiveAngle, ocParallelMove, ocRotate, ocChangeGeometry,
                                 ocChangeRotation, ocTruncCoords, ocPicket, ocCutMap}) ||
                             (Code == ocBublik && !AFromPopupMenu);
    MBApp->SendVerb(NonEditable ? MBVerb::MakeLayersNonEditable : MBVerb::MakeLayersEditable);
}

void TOperationRunner::ToolButtonClick(int32_t ATag, TToolSource ASource) {
    const int32_t Code = OperationCodeOf(ATag);
    // What went wrong in the last operation is no news for the one the user turns to now: cleared
    // as that one begins, before it writes anything.
    const auto ClearStale = [this] {
        if (FContext.CoordsForm)
            FContext.CoordsForm->ClearCritical();
    };
    switch (ASource) {
    case TToolSource::Bar:
    case TToolSource::BaseLineButton:
        // Codes are compared, not tags, because a running operation has moved on to tag + 1. A
        // second click on the active tool therefore switches it off.
        if (Code == OperationCodeOf(FState)) {
            if (ASource == TToolSource::Bar)
                Call(FContext.ClearBarSelection);
            if ((Code == ocPickBaseLine || Code == ocMasterPoint) && FContext.CoordsForm)
                FContext.CoordsForm->ShowBaseLine();
            ClearStale();
            BeginOperation(IdleState);
            return;
        }
        if (FContext.LeaveOperation)
            FContext.LeaveOperation(ATag);
        FStickyButton = false;
        PrepareTool(ATag, false);
        if (FContext.SetHelpKeyword)
            FContext.SetHelpKeyword(QString::number(ATag));
        ClearStale();
        BeginOperation(ATag);
        return;
    case TToolSource::PopupMenu:
        // There is no check for the running operation here, so choosing it again from the menu
        // restarts it.
        if (FContext.LeaveOperation)
            FContext.LeaveOperation(ATag);
        PrepareTool(ATag, true);
        FStickyButton = false;
        Call(FContext.ReleaseToolButton);
        if (FContext.SelectBarItem)
            FContext.SelectBarItem(ATag);
        // Set only after the old button is released and the bar item selected, and before
        // BeginOperation, which resets it solely for idle.
        FStickyButton = true;
        if (FContext.SetHelpKeyword)
            FContext.SetHelpKeyword(QString::number(ATag));
        ClearStale();
        BeginOperation(ATag);
        return;
    }
}

void TOperationRunner::BeginOperation(int32_t ATag) {
    // Every start counts as a new run, even a repeat of the same tag.
    ++FRun;
    if (FContext.LeaveOperation)
        FContext.LeaveOperation(ATag);
    // TableExists takes its table from CurrentTable. The rollback drops unsaved preview edits of
    // the previous operation and is skipped when the table is not open.
    MBVars->SetGlobal(MBGlobal::CurrentTable, PreviewTableName);
    if (StrToIntStrict(MBApp->SendVerb(MBVerb::TableExists)) == 1)
        MapInfoApp->Do(QStringLiteral("Rollback Table ") + PreviewTableName);

    FState = ATag;
    // On every way out, a failed step of the entry included: the state has changed.
    const struct TEntered {
        const std::function<void()>& Hook;
        // Runs after the last statement, so on a normal start the hook sees the waiting state. It
        // must not let an exception out, as destructors are noexcept by default.
        ~TEntered() { Call(Hook); }
    } Entered{FContext.OperationEntered};
    ShowForOperation(ATag);
    SetInfoFlags(ATag);
    Call(FContext.RestoreTopmost);
    Call(FContext.BringToForeground);

    const TEntry* E = FindEntry(ATag);
    // A tag without a row stays in FState unchanged; windows and flags are set, but no prompt,
    // tool or end of animation follows.
    if (!E)
        return;
    const bool Idle = ATag == IdleState;
    if (Idle) {
        FStickyButton = false;
        Call(FContext.ReleaseToolButton);
    }
    if (E->Scratch != None)
        MBApp->SendVerb(ScratchVerb(E->Scratch, FContext.ProgramFolder));
    WritePrompt(QString::fromUtf16(E->Prompt));
    if (ATag == 150 && FContext.CoordsForm) {
        FContext.CoordsForm->ClearCritical();
        FContext.CoordsForm->AddCritical(QStringLiteral(
            "ВНИМАНИЕ! Отмена изменений атрибутов объектов в данной версии программы невозможна"));
    }
    if (ATag == 160 && FContext.CoordsForm)
        FContext.CoordsForm->ClearBaseLineDrawings();
    if (E->Numbers == Before)
        MBApp->SendVerb(MBVerb::SetFormatNumberMapInfo);
    EndAnimation();
    if (E->Numbers == After)
        MBApp->SendVerb(MBVerb::SetFormatNumberMapInfo);
    if (Idle)
        EnterIdle();

    const int32_t NewState = Idle ? IdleState : ATag + 1;
    // These tools' windows react to the selection change by state, so the state comes first.
    const bool StateFirst = ATag == 330 || ATag == 370 || ATag == 420;
    // For tag 330 the state is already 331 when the selection closes; for tag 320 it is still 320
    // at that moment and becomes 321 below.
    if (StateFirst)
        FState = NewState;
    FOwnSelectionClose = false;
    if (E->HoldAndClear) {
        Call(FContext.HoldMapDisplay);
        // Read before the close, which may empty the model. With nothing selected the flag stays
        // false.
        FOwnSelectionClose = !SelectedObjects.isEmpty();
        MapInfoApp->Do(QStringLiteral("Close Table Selection"));
    }
    if (ATag == 360 && FContext.ToolWin)
        FContext.ToolWin->FillPicketTables();
    if (ATag == 420) {
        // The previous cut object has to go before the cut tool starts a new one.
        MBApp->SendVerb(MBVerb::DeleteCutObject);
        Call(FContext.RunCutTool);
    }
    FState = NewState;

    if (E->Tool == ToolSelect)
        MapInfoApp->RunMenuCommand(SelectToolMenu);
    else if (E->Tool != ToolCut)
        MapInfoApp->Do(QStringLiteral("Run Menu Command ID ") + QString::number(E->Tool));
}
