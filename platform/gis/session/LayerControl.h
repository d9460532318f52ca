#pragma once
// "Управление слоями": a map's layers in order with their visible, editable and selectable
// switches, up and down, add and remove. Every change is the engine's own statement
// (Set Map … Layer …, Set Map … Order, Add Map, Remove Map), applied at once.

#include <QDialog>
#include <functional>

class GisSession;
class IGisSessionUi;
class QTableWidget;

class GisLayerControl : public QDialog {
public:
    GisLayerControl(GisSession& session, IGisSessionUi& ui, int mapId, QWidget* parent = nullptr);

    // Columns of the list.
    enum Column { NameColumn, VisibleColumn, EditableColumn, SelectableColumn };
    QTableWidget* List() const { return FList; }

    // The same as the switches and buttons do; false when the engine refused (the user was told).
    bool SetVisible(int layer, bool on);
    bool SetEditable(int layer, bool on);
    bool SetSelectable(int layer, bool on);
    bool MoveUp(int layer);
    bool MoveDown(int layer);
    bool AddLayer(); // asks which table
    bool RemoveLayer(int layer);

    // After every change the engine took: the user changed the map's layers.
    std::function<void()> onLayersChanged;

    // Reads the map's layers again.
    void Reload();

private:
    bool Run(const QString& statement);
    bool Swap(int layer, int with);
    int CurrentLayer() const;

    GisSession& FSession;
    IGisSessionUi& FUi;
    int FMapId;
    QTableWidget* FList;
    bool FLoading = false;
};
