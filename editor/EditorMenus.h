#pragma once
// The editor's menu items and which commands are available in a given edit state.

#include "EditorTypes.h"

#include <QString>

#include <bitset>
#include <vector>

using TCommandSet = std::bitset<256>;

// The commands that cannot run in State.
TCommandSet DisabledCommandsFor(TEditState State);

// One menu item: a caption and its command; a separator has the caption "-" and command 0.
struct TEditorMenuItem {
    QString Caption;
    int Command = 0;
    bool Submenu = false; // the "Команды редактора" submenu: the items of EditorSubmenuItems
};

namespace EditorMenuText {
inline const QString MenuName = QStringLiteral("MenuEditor");
inline const QString MenuCaption = QStringLiteral("Редактор");
inline const QString Submenu = QStringLiteral("Команды редактора");
} // namespace EditorMenuText

const std::vector<TEditorMenuItem>& EditorMainMenuItems();
const std::vector<TEditorMenuItem>& EditorSubmenuItems();
const std::vector<TEditorMenuItem>& EditorPopupItems();
