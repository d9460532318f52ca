#pragma once
// The main tool window's commands and the layout of its category button bar: the built-in table
// of actions and categories, and the layout files in a line-based text format of our own that
// keeps category order, captions, colours, collapsed flags and button order by action name.

#include "core/Errors.h"

#include <QColor>
#include <QList>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <vector>

struct TBarAction {
    QString Name;
    QString Caption;    // also the initial hint
    int Tag = 0;        // operation code × 10; 0 for the commands that start no operation
    int GroupIndex = 0; // 1: mutually exclusive operation buttons
    int ImageIndex = -1;
    QString HelpKeyword;
    // Started through the operation runner; the others are window toggles, undo, grid and fix.
    bool ToolButton = false;
};

// Every action of the window, in the order of the action manager.
const std::vector<TBarAction>& BarActions();
// nullptr when no action has that name.
const TBarAction* FindBarAction(const QString& Name);

struct TBarCategory {
    QString Caption;
    QRgb Color = qRgb(0, 0, 0); // opaque: the files keep red, green and blue only
    QRgb GradientColor = qRgb(0, 0, 0);
    bool Collapsed = false;
    QStringList Items; // action names, in button order
    bool operator==(const TBarCategory&) const = default;
};

struct TButtonLayout {
    QList<TBarCategory> Categories;
    bool operator==(const TButtonLayout&) const = default;
    // The first action name, categories and items in order, whose action has that Tag; empty when none.
    QString FindButtonByTag(int Tag) const;
};

// The four categories as the program ships them.
TButtonLayout BuiltInLayout();

// A layout file that is not in our format or has a broken line.
class EButtonLayoutError : public ETerravox {
public:
    using ETerravox::ETerravox;
};

QByteArray WriteButtonLayout(const TButtonLayout& Layout);
// Names of unknown actions are skipped: no button is shown for them. Raises EButtonLayoutError.
TButtonLayout ReadButtonLayout(const QByteArray& Data);

// Both do nothing for an empty file name. Save replaces the file (a file that holds the same bytes
// already is left untouched) and raises EInOutError when it cannot; Load raises EInOutError for an unreadable file and EButtonLayoutError for a damaged one.
void SaveButtonLayoutFile(const QString& FileName, const TButtonLayout& Layout);
TButtonLayout LoadButtonLayoutFile(const QString& FileName);

// The layout at start: the custom file when it exists and is not empty, else the built-in one. A
// damaged custom file is reported once and the default file is used (the built-in layout when
// that is damaged as well).
TButtonLayout LoadStartLayout(const QString& CustomFile, const QString& DefaultFile);

// The colour with its lightness moved by Amount on the 0-240 lightness scale of hue, lightness and
// saturation (clamped): the shadow of a button colour with a negative amount.
QColor GetShadowColor(const QColor& Color, int Amount);
