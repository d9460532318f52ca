#pragma once
// The main tool window's fix button for the node points drawn for the selection, and its grid
// button.

#include <QString>

// What the main tool window lends the two buttons; each does nothing unless the window says
// otherwise.
class INodeNumberHost {
public:
    virtual ~INodeNumberHost() = default;
    // The program folder as the companion program takes it, with a trailing separator; empty:
    // the folder of the running program.
    virtual QString ProgramFolder() const { return {}; }
    virtual void SetHelpKeyword(const QString& /*Keyword*/) {}
    virtual void ClearBarSelection() {} // the fix button pops up
    virtual void SetSelectedTable(const QString& /*Table*/) {}
    virtual void ReleaseToolButton() {}
    // Sends the grid settings; by default PushGridSettings on the program's settings.
    virtual void PushGridSettings();
};

namespace NodeNumberText {
inline const QString FixCaption = QStringLiteral("Зафиксировать узловые точки селектированных объектов");
inline const QString GridCaption = QStringLiteral("Показать/скрыть координатную сетку");
inline const QString ReleasedHelpKeyword = QStringLiteral("first");
} // namespace NodeNumberText

// Toggles "FixTempLayer". On release the node points are drawn again for the current selection
// with the numbering options. A value that is not an integer raises EConvertError before
// anything changes.
void FixNumberPoints(INodeNumberHost& Host);

// Switches the coordinate grid and sends the grid settings.
void ToggleGrid(INodeNumberHost& Host);
