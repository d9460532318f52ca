/*
 * Moves the program's options and the placement of its windows between memory and one ini file. A
 * single table pairs each section and key with a pointer to a TOptionsSettings member; loading and
 * saving both walk it, and the pointer's type picks the matching ini call, so a new option needs
 * one row here. Each read or write resolves the path and opens the file anew, groups its calls
 * between BeginUpdate and EndUpdate, and keeps nothing afterwards. The last function works on
 * rectangles alone and brings a restored window back within reach of the mouse.
 */
#include "SettingsFile.h"

#include "IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <type_traits>
#include <variant>

namespace {

// Appended to a folder that FolderFromEnv has stripped of its trailing "/", so it brings a slash
// at both ends.
const QString Subfolder = QStringLiteral("/QARTO/5.0/");

// A folder named by the environment (the first of a ":" list) without its trailing "/", or
// Fallback when unset or empty.
QString FolderFromEnv(const char* Name, bool List, const QString& Fallback) {
    // An unset variable gives an empty string, so unset and empty take the same fallback below.
    QString folder = qEnvironmentVariable(Name);
    // Empty entries are skipped: ":/a:/b" gives "/a". A list of nothing but colons gives an empty
    // string through value(0), and the fallback applies.
    if (List)
        folder = folder.split(QLatin1Char(':'), Qt::SkipEmptyParts).value(0);
    if (folder.isEmpty())
        folder = Fallback;
    // "/srv/conf//" becomes "/srv/conf"; the size test leaves a lone "/" as it is.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

using TField = std::variant<bool TOptionsSettings::*, int TOptionsSettings::*, double TOptionsSettings::*,
                            QString TOptionsSettings::*>;

// One option: where it stands in the file and which member holds it. The alternative held by Field
// also fixes how the value is read and written.
struct TKey {
    const char* Section;
    const char* Name;
    TField Field;
};

// The key is spelled apart from the member because the two can differ ("Method" is FMethod,
// "rbPointInObject" is FPointInObject). Renaming a member must leave the key text alone, or values
// in existing files are no longer found.
#define KEY(section, name, field)                                                                            \
    { section, name, &TOptionsSettings::field }

// In the order they are written, which is the key order of a new file.
const TKey Keys[] = {
    KEY("Parameters", "FShowSplash", FShowSplash),
    KEY("Parameters", "FAlpaBlend", FAlpaBlend),
    KEY("Parameters", "FAlpaBlendValue", FAlpaBlendValue),
    KEY("Parameters", "FScreenSnap", FScreenSnap),
    KEY("Parameters", "FUpdateCoords", FUpdateCoords),
    KEY("Parameters", "FFullExpand", FFullExpand),
    KEY("Parameters", "FShowKolvo", FShowKolvo),
    KEY("Parameters", "FMethodKolvo", FMethodKolvo),
    KEY("Parameters", "FShowGrid", FShowGrid),
    KEY("Parameters", "FGridLayer", FGridLayer),
    KEY("Parameters", "FCrossStyle", FCrossStyle),
    KEY("Parameters", "FNumberStyle", FNumberStyle),
    KEY("Parameters", "FLabelStyle", FLabelStyle),
    KEY("Parameters", "FGridBegX", FGridBegX),
    KEY("Parameters", "FGridBegY", FGridBegY),
    KEY("Parameters", "FGridStep", FGridStep),
    KEY("Parameters", "FGridScaleEffect", FGridScaleEffect),
    KEY("Parameters", "FGridScaleMin", FGridScaleMin),
    KEY("Parameters", "FGridScaleMax", FGridScaleMax),
    KEY("Parameters", "FGridLabel", FGridLabel),
    KEY("Parameters", "FGridLabelMode", FGridLabelMode),
    KEY("Parameters", "FXYLRound", FXYLRound),
    KEY("Parameters", "FDegrees", FDegrees),
    KEY("Parameters", "FSec", FSec),
    KEY("Parameters", "FCoordSystem", FCoordSystem),
    KEY("Parameters", "FWidthKoeff", FWidthKoeff),
    KEY("Parameters", "FHeightKoeff", FHeightKoeff),
    KEY("Parameters", "Method", FMethod),
    KEY("Parameters", "LeftAngles", FLeftAngles),
    KEY("Parameters", "BaseLineX1", FBaseLineX1),
    KEY("Parameters", "BaseLineY1", FBaseLineY1),
    KEY("Parameters", "BaseLineX2", FBaseLineX2),
    KEY("Parameters", "BaseLineY2", FBaseLineY2),
    KEY("Settings", "NumberPoints", FNumberPoints),
    KEY("Settings", "Arrows", FArrows),
    KEY("Settings", "CheckPoint", FCheckPoint),
    KEY("Settings", "AllowOverlap", FAllowOverlap),
    KEY("Settings", "FcbForAll", FcbForAll),
    KEY("Settings", "FShowAreaOrLength", FShowAreaOrLength),
    KEY("Settings", "FIntelliLabeling", FIntelliLabeling),
    KEY("Reference", "FRefTable", FRefTable),
    KEY("Reference", "FRefMethod", FRefMethod),
    KEY("Reference", "FRefSecurity", FRefSecurity),
    KEY("Parameters", "FLabelPrefix", FLabelPrefix),
    KEY("Parameters", "FLabelPostfix", FLabelPostfix),
    KEY("Settings", "FcbThroughNumbering", FcbThroughNumbering),
    KEY("Settings", "FcbExcludeAdjacent", FcbExcludeAdjacent),
    KEY("Settings", "FThroughMethod", FThroughMethod),
    KEY("Settings", "FFirstNumber", FFirstNumber),
    KEY("Settings", "FcbQLPanelVisible", FcbQLPanelVisible),
    KEY("Settings", "FcbQLStatusVisible", FcbQLStatusVisible),
    KEY("Settings", "FcbQLAutoFind", FcbQLAutoFind),
    KEY("Settings", "FcbNumShowCoords", FcbNumShowCoords),
    KEY("Settings", "CheckBoxPointTable", FCheckBoxPointTable),
    KEY("Settings", "EditPointTable", FEditPointTable),
    KEY("Settings", "EditPointNameCol", FEditPointNameCol),
    KEY("Settings", "EditPointXCol", FEditPointXCol),
    KEY("Settings", "EditPointYCol", FEditPointYCol),
    KEY("Settings", "rbPointInObject", FPointInObject),
    KEY("Parameters", "FAutoUpdate", FAutoUpdate),
};

#undef KEY

template <class T> using TMember = T TOptionsSettings::*;

} // namespace

// The disk is looked at on each call, so the answer changes while the program runs if the file
// appears in the common folder or leaves it.
QString ResolveSettingsFolder(const QString& FileName) {
    const QString common = FolderFromEnv("XDG_CONFIG_DIRS", true, QStringLiteral("/etc/xdg")) + Subfolder;
    const QString local =
        FolderFromEnv("XDG_CONFIG_HOME", false, QDir::homePath() + QStringLiteral("/.config")) + Subfolder;
    // isFile() is false for a missing path and for a directory of that name; both lead to the
    // user's folder.
    const QString folder = QFileInfo(common + FileName).isFile() ? common : local;
    QDir().mkpath(folder);
    return folder;
}

QString SettingsFilePath() {
    const QString name = QStringLiteral("terravox.ini");
    return ResolveSettingsFolder(name) + name;
}

// applicationDirPath() needs the QCoreApplication object, so LoadSettings must run after it is
// created.
QString DefaultRefTable() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/reference.tab");
}

// Overwrites each member listed in Keys, whatever s held before. The defaults are a freshly built
// TOptionsSettings, with FRefTable filled in at run time because it depends on where the program
// lies.
void LoadSettings(TOptionsSettings& s, const std::function<QString(const QString&)>& EvalExpression) {
    TOptionsSettings defaults;
    defaults.FRefTable = DefaultRefTable();
    TIniFile ini(SettingsFilePath());
    ini.BeginUpdate(); // all keys from one reading of the file
    for (const TKey& key : Keys) {
        const QString section = QLatin1String(key.Section);
        const QString name = QLatin1String(key.Name);
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(s.*member)>;
                // Branches not taken are discarded at compile time, which lets one body serve four
                // member types. The last branch takes whatever is left, here QString: a new
                // alternative in TField needs its own branch before it.
                if constexpr (std::is_same_v<T, bool>)
                    s.*member = ini.ReadBool(section, name, defaults.*member);
                else if constexpr (std::is_same_v<T, int>)
                    s.*member = ini.ReadInteger(section, name, defaults.*member);
                else if constexpr (std::is_same_v<T, double>)
                    s.*member = ini.ReadFloat(section, name, defaults.*member);
                else
                    s.*member = ini.ReadString(section, name, defaults.*member);
            },
            key.Field);
    }
    ini.EndUpdate(); // nothing changed: the file is not touched

    // Decimals of coordinates and lengths: a value no format can show is no choice.
    if (s.FXYLRound < 0 || s.FXYLRound > 10)
        s.FXYLRound = defaults.FXYLRound;
    s.FAlpaBlendValue = VisibleAlphaBlend(s.FAlpaBlendValue);
    // FOldGridLayer has no key of its own; after a load it equals the layer just read.
    s.FOldGridLayer = s.FGridLayer;
    // An empty std::function tests false, so without an evaluator the empty styles stay empty.
    if (EvalExpression) {
        if (s.FCrossStyle.isEmpty())
            s.FCrossStyle = EvalExpression(QStringLiteral("CurrentSymbol()"));
        if (s.FNumberStyle.isEmpty())
            s.FNumberStyle = EvalExpression(QStringLiteral("CurrentSymbol()"));
        if (s.FLabelStyle.isEmpty())
            s.FLabelStyle = EvalExpression(QStringLiteral("CurrentFont()"));
    }
}

// Uses the same table as LoadSettings, so the two agree on sections and keys. Members without a
// row, such as FOldGridLayer, are not written.
void SaveSettings(const TOptionsSettings& s) {
    TIniFile ini(SettingsFilePath());
    ini.BeginUpdate();
    for (const TKey& key : Keys) {
        const QString section = QLatin1String(key.Section);
        const QString name = QLatin1String(key.Name);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(s.*member)>;
                // s is const here, so its members come out as const references. T has to lose the
                // const as well, or no is_same_v would hold and every value would go to
                // WriteString.
                if constexpr (std::is_same_v<T, bool>)
                    ini.WriteBool(section, name, s.*member);
                else if constexpr (std::is_same_v<T, int>)
                    ini.WriteInteger(section, name, s.*member);
                else if constexpr (std::is_same_v<T, double>)
                    ini.WriteFloat(section, name, s.*member);
                else
                    ini.WriteString(section, name, s.*member);
            },
            key.Field);
    }
    ini.EndUpdate();
}

// The numbers are returned as read, with no check against the present screens; correcting a
// position is left to KeepTitleBarOnScreen.
TWindowPlacement ReadWindowPlacement(const QString& Section, const QString& OpenKey,
                                     const TWindowPlacement& Defaults) {
    TIniFile ini(SettingsFilePath());
    ini.BeginUpdate();
    TWindowPlacement p;
    p.Left = ini.ReadInteger(Section, QStringLiteral("Left"), Defaults.Left);
    p.Top = ini.ReadInteger(Section, QStringLiteral("Top"), Defaults.Top);
    p.ClientWidth = ini.ReadInteger(Section, QStringLiteral("ClientWidth"), Defaults.ClientWidth);
    p.ClientHeight = ini.ReadInteger(Section, QStringLiteral("ClientHeight"), Defaults.ClientHeight);
    p.Open = OpenKey.isEmpty() ? Defaults.Open : ini.ReadBool(Section, OpenKey, Defaults.Open);
    ini.EndUpdate();
    return p;
}

void WriteWindowPlacement(const QString& Section, const QString& OpenKey, const TWindowPlacement& Placement) {
    TIniFile ini(SettingsFilePath());
    ini.BeginUpdate();
    ini.WriteInteger(Section, QStringLiteral("Left"), Placement.Left);
    ini.WriteInteger(Section, QStringLiteral("Top"), Placement.Top);
    ini.WriteInteger(Section, QStringLiteral("ClientWidth"), Placement.ClientWidth);
    ini.WriteInteger(Section, QStringLiteral("ClientHeight"), Placement.ClientHeight);
    // With no flag name Placement.Open is dropped and just the four numbers are written, matching
    // what ReadWindowPlacement looks for.
    if (!OpenKey.isEmpty())
        ini.WriteBool(Section, OpenKey, Placement.Open);
    ini.EndUpdate();
}

// Works in three steps: accept the position if the title bar can be grabbed, else pick a work
// area, then clamp the position into it. The size is returned unchanged, even when the window is
// larger than the area.
QRect KeepTitleBarOnScreen(const QRect& Client, const QList<QRect>& WorkAreas, int TitleHeight) {
    if (WorkAreas.isEmpty())
        return Client;
    // Enough of the title bar to take hold of it with the mouse.
    const int grip = std::min(Client.width(), 48);
    // At least one pixel tall: with TitleHeight 0 the strip is the top row of the client area, and
    // the test below still has something to measure.
    const QRect title(Client.left(), Client.top() - TitleHeight, Client.width(), std::max(TitleHeight, 1));
    for (const QRect& area : WorkAreas) {
        // The strip must show its full height but just grip pixels of its width. On an area
        // 0..1919 a window 1000 wide at left -900 shows 100 pixels and stays; at -960 it shows 40
        // and is moved.
        const QRect shown = area.intersected(title);
        if (shown.height() == title.height() && shown.width() >= grip)
            return Client;
    }
    // The strict comparison with a start of 0 keeps the first area when none overlaps the window,
    // and the earlier one on a tie.
    QRect target = WorkAreas.first();
    qint64 best = 0;
    for (const QRect& area : WorkAreas) {
        const QRect common = area.intersected(Client);
        const qint64 size = qint64(common.width()) * common.height();
        if (size > best) {
            best = size;
            target = area;
        }
    }
    // QRect::right() is left + width - 1, hence the + 1. On an area 0..1919 a window 800 wide may
    // start at 0..1120, so 1500 becomes 1120. The inner max keeps the upper limit from falling
    // below the lower one, which std::clamp requires; a window too wide starts at the area's left
    // edge.
    const int left = std::clamp(Client.left(), target.left(),
                                std::max(target.left(), target.right() + 1 - Client.width()));
    // The lower limit leaves room for the title bar above the client area. With an area of rows
    // 0..1079, a title of 30 and a height of 600, the top lies within 30..480; a window too tall
    // keeps its title visible and runs off below.
    const int top = std::clamp(Client.top(), target.top() + TitleHeight,
                               std::max(target.top() + TitleHeight, target.bottom() + 1 - Client.height()));
    return QRect(left, top, Client.width(), Client.height());
}
