#pragma once
// The node-point table: the user's table of named survey points that the companion program
// reads point names from and stores points into. Choosing or creating it, connecting it and
// storing points.

#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "core/ValueKinds.h"

#include <QDialog>
#include <QString>
#include <optional>

class QWidget;
class ISettingsListener;

// What the table-choice dialog holds.
struct TNodeTableChoice {
    enum TKind { ntNew, ntOpen, ntSelect } Kind = ntNew;
    QString OpenTable; // the chosen open table (ntSelect); empty when none is chosen
    QString NameCol, XCol, YCol;
    bool PointInObject = true;
};

// The designed name of the control to focus and the message, or nothing when the choice is complete.
struct TNodeTableError {
    QString Control;
    QString Message;
};
std::optional<TNodeTableError> CheckNodeTableChoice(const TNodeTableChoice& C);

// The GIS's name for a table file: the file name without folder, up to its first ".".
QString NodeTableName(const QString& Path);

// Creates the table file at Path in the layout of the choice and leaves it open. The names go
// into the statements only when they are names (EMBNameError otherwise).
void CreateNodeTable(const QString& Path, const TNodeTableChoice& C);

// Connects the chosen table: creates a new one (save dialog starting in the documents folder),
// opens a file, or takes an open table's path; then writes the connection into S and pushes it.
// False when a file dialog was cancelled; S is then unchanged.
bool ConnectNodeTable(TOptionsSettings& S, const TNodeTableChoice& C, QWidget* Parent = nullptr);

// Stores one point in the connected table; returns the companion program's integer answer.
int StoreNodePoint(double X, double Y, const QString& Num);

// The point names the node-point table stores, as the coordinates window's menu hands them.
const TFieldTable& NodePointFields();

// Stores every node of every section of O but the closing copy of its first node; each stored
// node takes the answer as its R. Every name is read first by the name column of the connected
// table (PointNameRule): one it cannot hold raises EValueRefused naming the field and the node,
// and nothing is stored. Returns how many were stored.
int StoreObjectNodes(TSelectedObject& O);

// Stores what a coordinates-tree node stands for, by its image index: a point (1, 10) or a
// value of a point (2 to 5, whose point Ring/Point name) that point, a line (7) its point and
// the next one. Any other kind raises ETerravox "Выберите точку внутри объекта". The names are
// read as StoreObjectNodes reads them, before either is stored.
void StoreTreeNodePoints(TSelectedObject& O, int Ring, int Point, int ImageIndex);

// Makes the companion program read the table again; the coordinates window, through Windows,
// reads the point names again and refreshes.
void ReloadNodeTable(const TOptionsSettings& S, ISettingsListener* Windows = nullptr);

// The node-point items of the coordinates window's menu. The selected tree node: its kind (the
// tree's image index, -1 for none) and its object, section and node, 1-based (0 when none).
struct TTreeNode {
    int Kind = -1;
    int Object = 0;
    int Ring = 0;
    int Point = 0;
};
// "Сохранить точку в таблицу узловых точек": without a connected table the choice runs first
// (cancelled: nothing is stored); then the node's points are stored and the tree (through
// Windows) refreshed.
void SaveTreeNodePoint(const TTreeNode& Node, ISettingsListener* Windows = nullptr);
// "Сохранить все точки объекта в таблицу узловых точек": every node of the node's object.
void SaveTreeNodeObject(const TTreeNode& Node, ISettingsListener* Windows = nullptr);
// "Перезагрузить таблицу узловых точек": ReloadNodeTable with the settings of the run.
void ReloadNodeTableClick(ISettingsListener* Windows = nullptr);

// "Выбор таблицы с узловыми точками".
class TfmSelectNode : public QDialog {
public:
    explicit TfmSelectNode(QWidget* Parent = nullptr);
    // Fills the list with the GIS's open user tables.
    void LoadTables();
    TNodeTableChoice Choice() const;
    void accept() override;

private:
    void UpdateStates();
};

// Runs the choice dialog and connects the table; true when a table was connected.
bool ChooseNodeTable(TOptionsSettings& S, QWidget* Parent = nullptr);
