#pragma once
// The settings file terravox.ini: where it lives, the program-wide sections Parameters,
// Settings and Reference, and the placement keys of the window sections.
//
// Every reader and writer opens the file itself (TIniFile on SettingsFilePath()), so
// there is no shared copy in memory besides the fields of TOptionsSettings.

#include "OptionsSettings.h"

#include <QList>
#include <QRect>
#include <QString>

#include <functional>

// The folder, with a trailing "/", that holds FileName: the common folder
// ($XDG_CONFIG_DIRS' first entry, default /etc/xdg, + "/QARTO/5.0/") when the file exists
// there, else the user's ($XDG_CONFIG_HOME, default ~/.config, + "/QARTO/5.0/"). The user's
// folder is created when missing (a failure is not reported); the common one never is.
QString ResolveSettingsFolder(const QString& FileName);

// ResolveSettingsFolder("terravox.ini") + "terravox.ini".
QString SettingsFilePath();

// "reference.tab" in the program's own folder: FRefTable when the file names none.
QString DefaultRefTable();

// Reads the three program-wide sections into s; a missing file, section or key and a value
// that does not convert give the key's default. An empty style text (the key present with
// no value) is replaced by the GIS's current style: EvalExpression("CurrentSymbol()") for
// FCrossStyle and FNumberStyle, EvalExpression("CurrentFont()") for FLabelStyle.
void LoadSettings(TOptionsSettings& s, const std::function<QString(const QString&)>& EvalExpression);

// Writes every key of the three sections, changed or not, in one replacement of the file.
// Raises EInOutError when the file cannot be written.
void SaveSettings(const TOptionsSettings& s);

// A window's placement as kept in its own section: keys Left, Top, ClientWidth,
// ClientHeight, and OpenKey for whether it was shown (an empty OpenKey: no such flag).
// Left and Top are those of the client area, as are the sizes: the one measure that reads
// back the same whatever frame the window manager puts around the window.
struct TWindowPlacement {
    int Left = 0;
    int Top = 0;
    int ClientWidth = 0;
    int ClientHeight = 0;
    bool Open = false;
};

// Keys that are missing or do not convert keep their value of Defaults.
TWindowPlacement ReadWindowPlacement(const QString& Section, const QString& OpenKey,
                                     const TWindowPlacement& Defaults);
// Raises EInOutError when the file cannot be written.
void WriteWindowPlacement(const QString& Section, const QString& OpenKey, const TWindowPlacement& Placement);

// Where a restored window's client area goes: unchanged while its title bar (TitleHeight
// pixels right above the client area) lies on a work area with enough of it to grab, else
// moved into the work area that holds most of the window (the first when none holds any),
// as far as it fits there. No work area at all leaves the window where it is.
QRect KeepTitleBarOnScreen(const QRect& Client, const QList<QRect>& WorkAreas, int TitleHeight);
