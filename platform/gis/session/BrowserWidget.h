#pragma once
// A browser window of the session: the rows of a table or query as a grid, the selected rows
// marked; a row click selects the row (as the select tool does) and a cell edit is an Update.

#include <QAbstractTableModel>
#include <QTableView>
#include <QVector>
#include <functional>

class GisCompanionTools;
class GisSession;
class GisTable;
class IGisSessionUi;
struct GisWindow;

class GisBrowserModel : public QAbstractTableModel {
public:
    GisBrowserModel(GisSession& session, int windowId, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Runs "Update <base table> Set <column> = <value> Where RowID = <n>"; a refusal goes to
    // onRefused and the table stays as it was.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    std::function<void(const QString&)> onRefused;

    GisTable* Table() const;
    // The base RowID a grid row shows.
    int RowIdAt(int row) const;
    // Reads the rows and columns again.
    void Reload();

private:
    GisSession& FSession;
    int FWindowId;
    QVector<int> FPositions; // live row positions of the table
    QVector<int> FColumns;   // column indexes shown
};

class GisBrowserWidget : public QTableView {
public:
    GisBrowserWidget(GisSession& session, GisCompanionTools& tools, IGisSessionUi& ui, int windowId,
                     QWidget* parent = nullptr);
    int WindowId() const { return FWindowId; }
    GisBrowserModel& Model() { return FModel; }
    // A row picked by the user: selects it on the map (with add: in or out of the selection).
    void PickRow(int row, bool add = false);
    // A cell edited by the user; what the engine refuses the user sees, the table stays.
    void EditCell(int row, int column, const QString& text);

private:
    void ScheduleReload();
    GisSession& FSession;
    GisCompanionTools& FTools;
    IGisSessionUi& FUi;
    int FWindowId;
    GisBrowserModel FModel;
    bool FReloadPending = false;
};

// A text value as it stands in a statement: double quotes doubled.
QString GisSessionQuoted(const QString& text);
