#pragma once
// The editor's settings form: options, tab mode, the colour and style of each colour item, and
// the font. It edits working copies; the caller applies them on OK.

#include "EditorCore.h"

#include <QDialog>
#include <QLabel>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;

// The caption colour that stands out on Color.
QColor ContrastColor(const QColor& Color);

// A palette panel: a coloured box that reports the mouse button pressed on it.
class TColorPanel : public QLabel {
public:
    TColorPanel(quint32 Color, const QString& Caption, QWidget* Parent);
    quint32 Color;
    std::function<void(Qt::MouseButton)> OnMouseDown;

protected:
    void mousePressEvent(QMouseEvent* Event) override;
};

class TSettingsForm : public QDialog {
public:
    explicit TSettingsForm(QWidget* Parent = nullptr);

    void Load(const TEditorSettings& Settings);
    // The settings as the form shows them (what OK applies).
    void Store(TEditorSettings& Settings) const;

    QGroupBox* OptionsBox;
    QCheckBox* CheckBackTab;
    QCheckBox* CheckOverwriteBlocks;
    QCheckBox* CheckUnstable;
    QCheckBox* CheckAutoIndent;
    QCheckBox* CheckSyntax;
    QCheckBox* CheckShift;
    QGroupBox* TabBox;
    QRadioButton* RadioTabSmart;
    QRadioButton* RadioTabTab;
    QRadioButton* RadioTabSpace;
    QGroupBox* ItemsBox;
    QListWidget* SyntaxList;
    QGroupBox* FontBox;
    QLabel* Label1;
    QComboBox* FontSelect;
    QLabel* Label2;
    QComboBox* SizeList;
    QGroupBox* ColorGroup;
    TColorPanel* LC[18];
    QLabel* LInk;
    QLabel* LPaper;
    QGroupBox* StyleBox;
    QCheckBox* CheckBold;
    QCheckBox* CheckUnderline;
    QCheckBox* CheckItalic;
    QLabel* Sampler;
    QPushButton* ButtonOk;
    QPushButton* ButtonCancel;
    QPushButton* ButtonHelp;

    void SelectItem();
    void SelectColorBox(const TColorPanel* Panel, Qt::MouseButton Button);
    void SelectControl();
    TSyntaxOption Copy(int Index) const { return FCopies[Index]; }

private:
    void Refresh();
    TSyntaxOption* Selected();

    TSyntaxOption FCopies[SyntaxItemCount];
    bool FUpdating = false;
};
