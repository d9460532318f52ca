/*
 * Shows one browse window's table as a Qt grid and turns clicks and edits into session operations.
 * The model holds row positions and column indexes captured by Reload, but looks the table itself
 * up again whenever it is asked for something, so a closed table gives an empty answer. Table and
 * window changes schedule a deferred Reload, while a selection change only repaints. An edit
 * travels through setData as an Update statement, and a click through PickRow to the companion
 * tools' SelectRows.
 */
#include "BrowserWidget.h"

#include "SessionUi.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/CompanionToolsMap.h"

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

// Wraps the text in quotes after doubling those inside it, so a"b becomes "a""b" and empty text
// becomes a pair of quotes.
QString GisSessionQuoted(const QString& text) {
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

GisBrowserModel::GisBrowserModel(GisSession& session, int windowId, QObject* parent)
    : QAbstractTableModel(parent), FSession(session), FWindowId(windowId) {
    Reload();
}

// The stored browseTable pointer is only compared, not dereferenced, until it matches the current
// selection or an open table. Callers must be ready for null.
GisTable* GisBrowserModel::Table() const {
    const GisWindow* w = FSession.Windows().Find(FWindowId);
    if (!w || w->IsMap() || !w->browseTable)
        return nullptr;
    // The table may have been closed since: only an open one is shown.
    GisTable* t = w->browseTable;
    if (t == FSession.Selection())
        return t;
    for (const auto& open : FSession.Tables())
        if (open.get() == t)
            return t;
    return nullptr;
}

void GisBrowserModel::Reload() {
    // The reset brackets everything below, so the view drops its old indexes before the two lists
    // change. Without a table both lists stay empty and so does the grid.
    beginResetModel();
    FPositions.clear();
    FColumns.clear();
    if (GisTable* t = Table()) {
        // Positions count from 1 and deleted rows are skipped. With five rows of which the second
        // is deleted, FPositions is 1, 3, 4, 5, so grid row 1 shows position 3.
        for (int pos = 1; pos <= t->RowCount(); ++pos)
            if (!t->IsDeleted(pos))
                FPositions.push_back(pos);
        const GisWindow* w = FSession.Windows().Find(FWindowId);
        const QString columns = w->browseColumns.trimmed();
        if (columns == QLatin1String("*")) {
            for (int c = 0; c < t->Columns().size(); ++c)
                FColumns.push_back(c);
        } else {
            // Columns appear in the order they are listed, and a name the table does not have is
            // left out without a message.
            for (const QString& name : columns.split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (const int c = t->ColumnIndex(name.trimmed()); c >= 0)
                    FColumns.push_back(c);
        }
    }
    endResetModel();
}

int GisBrowserModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FPositions.size());
}

int GisBrowserModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(FColumns.size());
}

// Returns 0 when there is no table or the row is out of range; PickRow takes that as nothing to
// pick.
int GisBrowserModel::RowIdAt(int row) const {
    const GisTable* t = Table();
    return t && row >= 0 && row < FPositions.size() ? t->BaseRowID(FPositions.at(row)) : 0;
}

QVariant GisBrowserModel::data(const QModelIndex& index, int role) const {
    const GisTable* t = Table();
    if (!t || !index.isValid() || index.row() >= FPositions.size() || index.column() >= FColumns.size())
        return {};
    const int pos = FPositions.at(index.row());
    // Reload runs later than the change that caused it, so a listed row may already be deleted; it
    // paints blank until then.
    if (t->IsDeleted(pos))
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return t->Value(pos, FColumns.at(index.column())).ToText();
    if (role == Qt::TextAlignmentRole) {
        const GisColumnType type = t->Columns().at(FColumns.at(index.column())).type;
        return type == GisColumnType::Char || type == GisColumnType::Date || type == GisColumnType::Logical
                   ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter))
                   : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    }
    if (role == Qt::BackgroundRole) {
        const GisTable* s = FSession.Selection();
        // The selection is compared through base table and base RowIDs, because the grid may show
        // a query over the same base whose own positions differ.
        if (s && s->Base() == t->Base() && s->ViewRowIDs().contains(t->BaseRowID(pos)))
            return QBrush(QColor(255, 200, 200));
    }
    return {};
}

QVariant GisBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const GisTable* t = Table();
    if (!t || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The row header shows the table position, not the grid row, so numbers skip where rows were
    // deleted.
    if (orientation == Qt::Vertical)
        return section < FPositions.size() ? QVariant(FPositions.at(section)) : QVariant();
    return section < FColumns.size() ? QVariant(t->Columns().at(FColumns.at(section)).name) : QVariant();
}

Qt::ItemFlags GisBrowserModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const GisTable* t = Table();
    // A query result is editable only when it is a view, and in either case the base table must be
    // writable.
    if (t && !t->Base()->readOnly && !(t->isQuery && !t->IsView()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool GisBrowserModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    GisTable* t = Table();
    if (!t || role != Qt::EditRole || !index.isValid() || index.row() >= FPositions.size())
        return false;
    const GisColumn& column = t->Columns().at(FColumns.at(index.column()));
    QString text = value.toString();
    // Numbers as the user types them, "." or ","; the engine converts the text to the column's
    // type and refuses what it cannot convert.
    if (column.type != GisColumnType::Char && column.type != GisColumnType::Date &&
        column.type != GisColumnType::Logical)
        text = text.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    const QString literal = GisSessionQuoted(text);
    // The statement addresses the base table and the base RowID, so an edit made in a view reaches
    // the underlying row.
    const int rowId = t->BaseRowID(FPositions.at(index.row()));
    try {
        FSession.Do(QStringLiteral("Update %1 Set %2 = %3 Where RowID = %4")
                        .arg(t->Base()->name, column.name, literal)
                        .arg(rowId));
    } catch (const EGisRefused& e) {
        if (onRefused)
            onRefused(e.Message());
        return false;
    }
    // Reached only when the engine took the Update. The index still means the same cell, because
    // the widget defers its Reload to the event loop.
    emit dataChanged(index, index);
    return true;
}

GisBrowserWidget::GisBrowserWidget(GisSession& session, GisCompanionTools& tools, IGisSessionUi& ui,
                                   int windowId, QWidget* parent)
    : QTableView(parent), FSession(session), FTools(tools), FUi(ui), FWindowId(windowId),
      FModel(session, windowId, this) {
    setModel(&FModel);
    FModel.onRefused = [this](const QString& message) { FUi.Message(this, message); };
    // Qt's own selection is off: the marked rows are the session's selection, coloured by the
    // model's background role.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    horizontalHeader()->setStretchLastSection(true);
    resize(500, 300);
    // The hooks stay in the session's lists after this widget is gone. The QPointer then reads
    // null and they do nothing; a plain this would dangle.
    const QPointer<GisBrowserWidget> self(this);
    FSession.onTableChanged.push_back([self](GisTable*) {
        if (self)
            self->ScheduleReload();
    });
    // Repainting is enough, as data() works out the row background anew from the current
    // selection.
    FSession.onSelectionChanged.push_back([self] {
        if (self)
            self->viewport()->update();
    });
    FSession.Windows().onWindowChanged.push_back([self](int) {
        if (self)
            self->ScheduleReload();
    });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        PickRow(index.row(), QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
    });
}

void GisBrowserWidget::ScheduleReload() {
    // Never inside the edit that caused it: the view still holds its editor.
    if (FReloadPending)
        return;
    // Many changes before the event loop runs again give one Reload. The flag is cleared before
    // Reload, so a change raised during it can schedule another.
    FReloadPending = true;
    QTimer::singleShot(0, this, [this] {
        FReloadPending = false;
        FModel.Reload();
    });
}

void GisBrowserWidget::PickRow(int row, bool add) {
    GisTable* t = FModel.Table();
    const int rowId = FModel.RowIdAt(row);
    if (!t || rowId <= 0)
        return;
    QVector<int> rows{rowId};
    const GisTable* s = FSession.Selection();
    // With add the click toggles the row: from rows 3 and 7, clicking 7 leaves 3, and clicking 9
    // gives 3, 7, 9. Without add, or when the selection belongs to another base table, the clicked
    // row replaces it.
    if (add && s && s->Base() == t->Base()) {
        rows = s->ViewRowIDs();
        if (rows.contains(rowId))
            rows.removeAll(rowId);
        else
            rows.push_back(rowId);
    }
    try {
        FTools.SelectRows(t->Base(), rows);
    } catch (const EGisRefused& e) {
        FUi.Message(this, e.Message());
    }
    viewport()->update();
}

// Takes the same path as the grid's editor but does not consult flags(). A cell outside the grid
// gives an invalid index, which setData turns down.
void GisBrowserWidget::EditCell(int row, int column, const QString& text) {
    FModel.setData(FModel.index(row, column), text, Qt::EditRole);
}
