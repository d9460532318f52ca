/*
 * Builds the layer dialog and turns its switches and buttons into Set Map, Add Map and Remove Map
 * statements. They go through Run, which executes the statement, reports a refusal and rereads the
 * list, so the list shows what the map holds and not what was clicked. The cells carry their layer
 * number as user data, because hidden tables make list rows and layer numbers differ. FLoading
 * keeps Reload's own filling from being taken for user clicks.
 */
#include "LayerControl.h"
#include "SessionWindow.h"

#include "SessionUi.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

GisLayerControl::GisLayerControl(GisSession& session, IGisSessionUi& ui, int mapId, QWidget* parent)
    : QDialog(parent), FSession(session), FUi(ui), FMapId(mapId) {
    setObjectName(QStringLiteral("LayerControl"));
    setWindowTitle(QStringLiteral("Управление слоями"));
    FList = new QTableWidget(this);
    FList->setObjectName(QStringLiteral("ListLayers"));
    FList->setColumnCount(4);
    FList->setHorizontalHeaderLabels({QStringLiteral("Слой"), QStringLiteral("Видимый"),
                                      QStringLiteral("Изменяемый"), QStringLiteral("Выбираемый")});
    FList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    FList->horizontalHeader()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    FList->verticalHeader()->hide();
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);

    const auto button = [this](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    QPushButton* up = button("ButtonUp", QStringLiteral("Вверх"));
    QPushButton* down = button("ButtonDown", QStringLiteral("Вниз"));
    QPushButton* add = button("ButtonAdd", QStringLiteral("Добавить…"));
    QPushButton* remove = button("ButtonRemove", QStringLiteral("Удалить"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {up, down, add, remove})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    auto* row = new QHBoxLayout;
    row->addWidget(FList, 1);
    row->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(close);
    resize(600, 300);

    // The Close button emits rejected, yet the dialog ends as accepted: changes were applied as
    // they were made, so there is nothing to cancel.
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::accept);
    connect(up, &QPushButton::clicked, this, [this] { MoveUp(CurrentLayer()); });
    connect(down, &QPushButton::clicked, this, [this] { MoveDown(CurrentLayer()); });
    connect(add, &QPushButton::clicked, this, [this] { AddLayer(); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveLayer(CurrentLayer()); });
    connect(FList, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Filling the list emits itemChanged too; without the FLoading test Reload would send
        // statements and call itself again. The name column has no switch.
        if (FLoading || item->column() == NameColumn)
            return;
        // Number and state are copied out first, because the setters below end in Reload, which
        // clears the rows and deletes this item.
        const int layer = item->data(Qt::UserRole).toInt();
        const bool on = item->checkState() == Qt::Checked;
        if (item->column() == VisibleColumn)
            SetVisible(layer, on);
        else if (item->column() == EditableColumn)
            SetEditable(layer, on);
        else
            SetSelectable(layer, on);
    });
    Reload();
}

void GisLayerControl::Reload() {
    FLoading = true;
    // Must be read before the rows are cleared, since it comes from the list itself.
    const int current = CurrentLayer();
    FList->setRowCount(0);
    if (const GisWindow* map = FSession.Windows().Find(FMapId); map && map->IsMap()) {
        // Layer 1 on top; the cosmetic layer (0) first, as it is drawn over everything.
        std::vector<int> order{0};
        // Tables the program hides from the user's lists ("UserMap Off") are not offered here.
        for (int i = 1; i < int(map->layers.size()); ++i)
            if (GisTableShownToUser(*map->layers[size_t(i)].table))
                order.push_back(i);
        // List rows and layer numbers part here: with layers 1, 2, 3 and the table of 2 hidden,
        // order is 0, 1, 3, so list row 2 is layer 3.
        FList->setRowCount(int(order.size()));
        for (int r = 0; r < int(order.size()); ++r) {
            const int l = order[size_t(r)];
            const GisMapLayer& layer = map->layers[size_t(l)];
            auto* name =
                new QTableWidgetItem(l == 0 ? QStringLiteral("Косметический слой") : layer.table->name);
            // Each cell of the row gets the number, so the itemChanged handler can read it from
            // whichever cell was switched.
            name->setData(Qt::UserRole, l);
            FList->setItem(r, NameColumn, name);
            const auto check = [&](int column, bool on, bool enabled) {
                auto* item = new QTableWidgetItem;
                item->setData(Qt::UserRole, l);
                item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable |
                               (enabled ? Qt::ItemIsEnabled : Qt::NoItemFlags));
                item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
                FList->setItem(r, column, item);
            };
            // The cosmetic layer shows its visible state but the switch is disabled; its other two
            // switches work.
            check(VisibleColumn, layer.display != GisLayerDisplay::Off, l != 0);
            check(EditableColumn, layer.editable, true);
            check(SelectableColumn, layer.selectable, true);
            // The match is by number, not by table, so after a reorder it finds whichever layer
            // now has that number; Swap then selects the moved one itself.
            if (l == current)
                FList->selectRow(r);
        }
    }
    FLoading = false;
}

// Returns -1 when no row is current. The buttons pass it on as it is, and the range checks in Swap
// and RemoveLayer turn it into a plain false.
int GisLayerControl::CurrentLayer() const {
    const int r = FList->currentRow();
    const QTableWidgetItem* item = r >= 0 ? FList->item(r, NameColumn) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : -1;
}

bool GisLayerControl::Run(const QString& statement) {
    bool done = true;
    try {
        FSession.Do(statement);
    } catch (const EGisRefused& e) {
        FUi.Message(this, e.Message());
        done = false;
    }
    // Runs after a refusal as well: the box the user clicked has already flipped, and rereading
    // the map puts it back.
    Reload();
    // Called after Reload, so the listener finds the list already up to date.
    if (done && onLayersChanged)
        onLayersChanged();
    return done;
}

// For window 5, switching layer 2 off sends "Set Map Window 5 Layer 2 Display Off". Switching on
// asks for Graphic.
bool GisLayerControl::SetVisible(int layer, bool on) {
    return Run(QStringLiteral("Set Map Window %1 Layer %2 Display %3")
                   .arg(FMapId)
                   .arg(layer)
                   .arg(on ? QStringLiteral("Graphic") : QStringLiteral("Off")));
}

bool GisLayerControl::SetEditable(int layer, bool on) {
    return Run(QStringLiteral("Set Map Window %1 Layer %2 Editable %3")
                   .arg(FMapId)
                   .arg(layer)
                   .arg(on ? QStringLiteral("On") : QStringLiteral("Off")));
}

bool GisLayerControl::SetSelectable(int layer, bool on) {
    return Run(QStringLiteral("Set Map Window %1 Layer %2 Selectable %3")
                   .arg(FMapId)
                   .arg(layer)
                   .arg(on ? QStringLiteral("On") : QStringLiteral("Off")));
}

bool GisLayerControl::Swap(int layer, int with) {
    const GisWindow* map = FSession.Windows().Find(FMapId);
    // Both numbers must be real layers. Layer 0, the cosmetic one, has no place in the order, so
    // it can neither move nor be swapped with.
    if (!map || layer < 1 || with < 1 || layer > map->LayerCount() || with > map->LayerCount())
        return false;
    QStringList order;
    // The statement lists all layers, hidden tables included, with the two numbers exchanged. For
    // four layers, Swap(3, 2) gives "1,3,2,4".
    for (int i = 1; i <= map->LayerCount(); ++i)
        order << QString::number(i == layer ? with : i == with ? layer : i);
    if (!Run(QStringLiteral("Set Map Window %1 Order %2").arg(FMapId).arg(order.join(QLatin1Char(',')))))
        return false;
    // The moved layer stays the current one.
    for (int r = 0; r < FList->rowCount(); ++r)
        if (FList->item(r, NameColumn)->data(Qt::UserRole).toInt() == with)
            FList->selectRow(r);
    return true;
}

// Layer 1 is the top one, so up means a smaller number. For layer 1 the partner is 0, which Swap
// turns down.
bool GisLayerControl::MoveUp(int layer) {
    return Swap(layer, layer - 1);
}

// For the bottom layer the partner lies beyond LayerCount, so Swap returns false and no statement
// is sent.
bool GisLayerControl::MoveDown(int layer) {
    return Swap(layer, layer + 1);
}

bool GisLayerControl::AddLayer() {
    const GisWindow* map = FSession.Windows().Find(FMapId);
    if (!map)
        return false;
    QStringList names;
    for (const auto& t : FSession.Tables()) {
        // Offers the same tables that Reload would list, provided they can be mapped.
        if (!GisTableShownToUser(*t) || !t->IsMappable())
            continue;
        bool shown = false;
        // Tables are compared by pointer, so one already on this map is not offered a second time.
        for (const GisMapLayer& l : map->layers)
            shown = shown || l.table == t.get();
        if (!shown)
            names << t->name;
    }
    if (names.isEmpty()) {
        FUi.Message(this, QStringLiteral("Нет открытых таблиц, которые можно добавить на Карту."));
        return false;
    }
    const QString name = FUi.Choose(this, QStringLiteral("Добавить слой"), QStringLiteral("Таблица:"), names);
    // An empty answer means no table was chosen: nothing is sent, and false comes back without a
    // message.
    if (name.isEmpty())
        return false;
    // The window is named by its number, so the map pointer fetched before the question is not
    // used after it.
    return Run(QStringLiteral("Add Map Window %1 Layer %2").arg(FMapId).arg(name));
}

bool GisLayerControl::RemoveLayer(int layer) {
    const GisWindow* map = FSession.Windows().Find(FMapId);
    // Layer 0 passes this check, unlike in Swap; whether it can be removed is left to the engine's
    // answer.
    if (!map || layer < 0 || layer > map->LayerCount())
        return false;
    return Run(QStringLiteral("Remove Map Window %1 Layer %2").arg(FMapId).arg(layer));
}
