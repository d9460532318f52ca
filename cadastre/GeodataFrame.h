#pragma once
// The geodata frame of schema-03 pages: the contours, rings and points of one parcel, part or
// zone as a five-column tree over a TGeodataModel, with the buttons that fill it from the map
// and set accuracy and fixing kind for all points. Host pages fill ComboBoxCS, call
// LoadFromXml / SaveToXml, and test HasGeometry / IsMultiContour.

#include "GeodataModel.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TFormChooseZacrep;

class TFrameGeoInformation : public QWidget {
    Q_OBJECT
public:
    explicit TFrameGeoInformation(QWidget* Parent = nullptr);

    QPushButton *ButtonSetInnc, *ButtonSetMethod, *ButtonGetObjects, *ButtonClear;
    QComboBox* ComboBoxCS;
    QTreeWidget* TreeMain;

    Geo03::TGeodataModel& Model() { return FModel; }
    const Geo03::TGeodataModel& Model() const { return FModel; }

    // The host's coordinate systems (code Cs_Id); the model's system stays selected, shown as
    // its code when the list lacks it.
    void SetCoordSystems(const TClassifierList& Systems);

    bool HasGeometry() const { return FModel.HasGeometry(); }
    bool IsMultiContour() const { return FModel.IsMultiContour(); }
    // Reads the element's geometry; parts skipped as unreadable are reported in one message.
    void LoadFromXml(TXmlNode Element);
    // Raises EControlException pointing at TreeMain.
    void SaveToXml(TXmlNode Element) const;
    void FillFromSelection();
    void UpdateButtons();
    // Shows the model again (after a change made outside the tree).
    void ShowTree();

    void ButtonSetInncClick();
    void ButtonSetMethodClick();
    void ButtonGetObjectsClick();
    void ButtonClearClick();

    // The answer of "Заполнить погрешность"; none when cancelled. Replaceable by tests.
    std::function<std::optional<QString>()> AskAccuracy;
    // The fixing-kind dialog of the frame's window; the frame's own outside one.
    TFormChooseZacrep* ChooseZacrepDialog();

    // The node shown by an item of the tree (0 for none).
    static int NodeIdOf(const QTreeWidgetItem* Item);
    QTreeWidgetItem* ItemOf(int NodeId) const;
    // An edit typed into a cell (column 0 name, 3 accuracy, 4 fixing code): what the in-place
    // editors commit. A wrong accuracy raises EControlException naming the editor.
    void CommitCell(int NodeId, int Column, const QString& Value);

private:
    void ShowNode(QTreeWidgetItem* Item, const Geo03::TBasicNodeData& Node);
    void CoordSystemActivated(int Index);
    Geo03::TGeodataModel FModel;
    TClassifierList FSystems;
    TFormChooseZacrep* FOwnDialog = nullptr;
    QTimer* FIdleTimer = nullptr;
};
