/*
 * Carries out the two buttons: one toggles whether the drawn node points stay fixed, the other
 * toggles the grid. Releasing the points passes the current selection and the numbering options to
 * the companion program through globals and then has it draw.
 */
#include "NodeNumbers.h"

#include "core/OptionsSettings.h"
#include "frame/ApplySettings.h"
#include "gislink/MapInfoChannel.h"

#include <QCoreApplication>

namespace {

QString Flag(bool Value) {
    return Value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Inside this method the plain name means the member, which takes no argument; the leading ::
// reaches the free function.
void INodeNumberHost::PushGridSettings() {
    ::PushGridSettings(Options());
}

void FixNumberPoints(INodeNumberHost& Host) {
    // Any non-zero value counts as fixed, so the flag never leaves 0 and 1.
    const bool wasFixed = StrToIntStrict(MBVars->GetGlobal(MBGlobal::FixTempLayer)) != 0;
    // The new state is stored in both directions; the redraw below belongs to the release alone.
    MBVars->SetGlobal(MBGlobal::FixTempLayer, Flag(!wasFixed));
    if (!wasFixed)
        return;

    Host.SetHelpKeyword(NodeNumberText::ReleasedHelpKeyword);
    Host.ClearBarSelection();
    const QString table = MapInfoApp->Eval(QStringLiteral("SelectionInfo(1)"));
    Host.SetSelectedTable(table);
    const QString given = Host.ProgramFolder();
    const QString folder = given.isEmpty() ? QCoreApplication::applicationDirPath() + QLatin1Char('/') : given;
    MBApp->SendVerb(MBVerb::CreateTempLayerForSelection(folder));
    const TOptionsSettings& o = Options();
    // The flags are set ahead of the drawing verb so that it is sent with the current options in
    // place.
    MBVars->SetGlobal(MBGlobal::AllowOverlap, Flag(o.FAllowOverlap));
    MBVars->SetGlobal(MBGlobal::DrawArrowsFlag, Flag(o.FArrows));
    MBVars->SetGlobal(MBGlobal::DrawNumPointsFlag, Flag(o.FNumberPoints));
    if (o.FcbForAll) {
        MBApp->SendVerb(MBVerb::DrawObjectInfoForAll);
    } else {
        MBVars->SetGlobal(MBGlobal::CurrentObject, QStringLiteral("1"));
        MBApp->SendVerb(MBVerb::DrawObjectInfo);
    }
}

void ToggleGrid(INodeNumberHost& Host) {
    Host.ReleaseToolButton();
    // Flipped before the push, because the default push hands over these same options.
    Options().FShowGrid = !Options().FShowGrid;
    Host.PushGridSettings();
}
