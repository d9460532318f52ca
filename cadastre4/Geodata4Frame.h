#pragma once
// The geodata frame of schema-04 pages: contours, rings and points of one parcel, part or
// adjacent parcel as a seven-column tree over a Geo04::TGeodataModel, with the buttons that fill
// it from the map, set accuracy and fixing method of all points and edit one contour. The host
// page sets the mode once, hands in the plan's coordinate systems, and calls LoadFromXml /
// SaveToXml; it tests HasGeometry / IsMultiContour for its own messages.

#include "Geodata4Model.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QComboBox;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TContourDlg;
class TFormChooseZacrep;

class TFrameGeoInformation4 : public QWidget {
    Q_OBJECT
public:
    explicit TFrameGeoInformation4(QWidget* Parent = nullptr);
    ~TFrameGeoInformation4() override;

    QToolButton *ButtonGetObjects, *ButtonSet;
    QMenu *PopupMenuGetObjects, *PopupMenuSet;
    QAction *MenuNewCoords, *MenuOldCoords, *MenuAllCoords, *MenuSetInnc, *MenuSetMethod;
    QPushButton *ButtonClear, *ButtonUpd;
    QComboBox* ComboBoxCS;
    QTreeWidget* TreeMain;

    Geo04::TGeodataModel& Model() { return FModel; }
    const Geo04::TGeodataModel& Model() const { return FModel; }

    // Set once by the page when it is created (0..3).
    void SetContourMode(int Mode) { FModel.SetContourMode(Mode); }
    int ContourMode() const { return FModel.ContourMode(); }

    // The plan's coordinate systems (code = Cs_Id, "ID_n"); the model's system stays selected,
    // shown as its code when the list lacks it.
    void SetCoordSystems(const TClassifierList& Systems);

    bool HasGeometry() const { return FModel.HasGeometry(); }
    bool IsMultiContour() const { return FModel.IsMultiContour(); }
    // Reads the page element's geometry; parts skipped as unreadable are reported in one message.
    void LoadFromXml(TXmlNode Element);
    // Appends the geometry under the page's element. A fault selects its node and raises
    // EControlException at TreeMain; nothing is written then.
    void SaveToXml(TXmlNode Element, const TSaveContext& Context = {});

    // The map selection's regions (replacing everything); an unknown area unit is reported.
    void FillFromSelection(Geo04::TFillOrdinates Ordinates);
    void ButtonClearClick();
    void SetAllAccuracy();
    void SetAllFixing();
    // Opens the contour dialog for a contour node; true when it was confirmed.
    bool EditContour(int NodeId);
    void ButtonUpdClick();
    void UpdateButtons();
    // Shows the model again (after a change made outside the tree).
    void ShowTree();

    // The answer of "Заполнить погрешность"; none when cancelled. Replaceable by tests.
    std::function<std::optional<QString>()> AskAccuracy;
    // The fixing-kind dialog of the frame's window (the frame's own outside one); the frame's own
    // contour dialog.
    TFormChooseZacrep* ChooseZacrepDialog();
    TContourDlg* ContourDialog();

    static int NodeIdOf(const QTreeWidgetItem* Item);
    QTreeWidgetItem* ItemOf(int NodeId) const;
    // The node of the first selected item (0 for none).
    int FirstSelectedId() const;
    // A value typed into a cell of a point (0 name, 1..4 coordinates, 5 accuracy, 6 fixing):
    // what the in-place editors commit. A wrong number raises EControlException naming the editor.
    void CommitCell(int NodeId, int Column, const QString& Value);

private:
    void ShowNode(QTreeWidgetItem* Item, const Geo04::TBasicNodeData& Node);
    void ReportError(const ETerravox& E);
    Geo04::TGeodataModel FModel;
    TClassifierList FSystems;
    TFormChooseZacrep* FOwnZacrep = nullptr;
    TContourDlg* FOwnContourDlg = nullptr;
    QTimer* FIdleTimer = nullptr;
};
