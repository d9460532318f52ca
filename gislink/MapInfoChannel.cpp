#include "MapInfoChannel.h"

#include "miFunctions.h"

TChannelRef<IGisApplication> MapInfoApp(u"Нет связи с ГИС MapInfo.");
TChannelRef<IMapBasicApplication> MBApp(u"Нет связи с программой MapBasic.");
TChannelRef<IMBGlobals> MBVars(u"Нет связи с программой MapBasic.");
TChannelState GisChannel;

namespace {

// The program's own side of EndHostDialog.
void RestoreHostWindows() {
    if (IHostWindow* host = GisChannel.HostWindow) {
        host->PostToMainWindow(WM_MB_REHOOKDEACTIVATE);
        host->RestoreTopmost();
    }
}

} // namespace

bool MapBasicReachable() {
    if (!MBVars)
        return false;
    try {
        MBVars->GetGlobal(MBGlobal::ActiveWindow);
        return true;
    } catch (...) {
        return false;
    }
}

QString CosmeticLayerOf(int WindowID) {
    return QStringLiteral("WindowInfo(") + QString::number(WindowID) + QStringLiteral(",10)");
}

void RemoveCosmeticRow(TCosmeticRow& Row) {
    if (Row.RowID == 0)
        return;
    const TCosmeticRow drawn = Row;
    Row = {};
    if (StrToIntStrict(MBVars->GetGlobal(MBGlobal::ActiveWindow)) != 1)
        return;
    // The map it was drawn in may have been closed; another map's row of the same number is
    // the user's and stays.
    if (!IsWindowOpen(drawn.WindowID))
        return;
    struct Suppress {
        Suppress() { GisChannel.SuppressSelChange = true; }
        ~Suppress() { GisChannel.SuppressSelChange = false; }
    } suppress;
    MapInfoApp->Do(QStringLiteral("Delete From ") + CosmeticLayerOf(drawn.WindowID) +
                   QStringLiteral(" Where RowID = ") + QString::number(drawn.RowID));
}

int LocateMapBasicProgram(const QString& FileName, IMapBasicApplication** Program) {
    if (Program)
        *Program = nullptr;
    const QString wanted = FileName.toLower();
    // A position past the last program has none: asking the count first would cost the GIS one
    // more round trip, as each program's own lookup checks its position anyway.
    for (int i = 1;; ++i) {
        IMapBasicApplication* program = MapInfoApp->MBApplication(i);
        if (!program)
            return -1;
        if (program->Name().toLower() == wanted) {
            if (Program)
                *Program = program;
            return i;
        }
    }
}

void BeginHostDialog(WId Handle) {
    MapInfoApp->Do(QStringLiteral("Set Application Window ") + QString::number(Handle));
    MBVars->SetGlobal(MBGlobal::SelfIconic, MBFlagTF(true));
    if (IHostWindow* host = GisChannel.HostWindow) {
        host->RemoveDeactivateHandler();
        host->ReleaseTopmost();
    }
}

void EndHostDialog() {
    try {
        MapInfoApp->Do(QStringLiteral("Set Application Window 0"));
        MBVars->SetGlobal(MBGlobal::SelfIconic, MBFlagTF(false));
    } catch (...) {
        RestoreHostWindows();
        throw;
    }
    RestoreHostWindows();
}

QString MBVerb::CreateTempLayerForEditing(const QString& ProgramFolder) {
    return QStringLiteral("CreateTempLayerForEditing(") + ProgramFolder + QLatin1Char(')');
}

QString MBVerb::CreateTempLayerForSelection(const QString& ProgramFolder) {
    return QStringLiteral("CreateTempLayerForSelection(") + ProgramFolder + QLatin1Char(')');
}
