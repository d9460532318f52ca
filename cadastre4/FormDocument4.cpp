#include "FormDocument4.h"

#include "cadastre/FrameParts.h"

#include "Lists4.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Names up to 2046 characters, committed as typed.
class TNameDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
        if (auto* e = qobject_cast<QLineEdit*>(editor)) {
            e->setMaxLength(2046);
            connect(e, &QLineEdit::textEdited, this,
                    [this, e] { emit const_cast<TNameDelegate*>(this)->commitData(e); });
        }
        return editor;
    }
};

} // namespace

TFormDocument4::TFormDocument4(TDocument4Page& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormDocument4"));
    setWindowTitle(QStringLiteral("Электронный документ"));
    auto* layout = new QVBoxLayout(this);
    ComboBoxCodeType = FrameParts::AddCodeTypeGroup(this, layout);
    ComboBoxCodeType->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    layout->addWidget(new QLabel(QStringLiteral("Системы координат"), this));
    GridCoordSys = new QTableWidget(0, 2, this);
    GridCoordSys->setObjectName(QStringLiteral("GridCoordSys"));
    GridCoordSys->setHorizontalHeaderLabels({QStringLiteral("Cs_Id"), QStringLiteral("Наименование")});
    GridCoordSys->setColumnHidden(0, true);
    GridCoordSys->horizontalHeader()->setStretchLastSection(true);
    GridCoordSys->setSelectionMode(QAbstractItemView::SingleSelection);
    GridCoordSys->setItemDelegate(new TNameDelegate(GridCoordSys));
    layout->addWidget(GridCoordSys, 1);
    ButtonAdd = FrameParts::Button(this, "ButtonAdd", QStringLiteral("Добавить"));
    ButtonEdit = FrameParts::Button(this, "ButtonEdit", QStringLiteral("Изменить"));
    ButtonDelete = FrameParts::Button(this, "ButtonDelete", QStringLiteral("Удалить"));
    layout->addLayout(FrameParts::ButtonRow({ButtonAdd, ButtonEdit, ButtonDelete}));

    connect(ComboBoxCodeType, &QComboBox::activated, this,
            [this](int I) { FPage.CodeType = ComboBoxCodeType->itemData(I).toString(); });
    connect(ButtonAdd, &QPushButton::clicked, this, &TFormDocument4::ButtonAddClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TFormDocument4::ButtonEditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TFormDocument4::ButtonDeleteClick);
    connect(GridCoordSys, &QTableWidget::cellChanged, this, &TFormDocument4::GridCellChanged);
    FrameParts::ActOnDoubleClick(GridCoordSys, ButtonEdit, [this] { ButtonEditClick(); });
    UpdateControls();
}

void TFormDocument4::UpdateControls() {
    ShowClassifier(ComboBoxCodeType, TDocument4Page::CodeTypes(), FPage.CodeType);
    ShowCoordSystems();
}

void TFormDocument4::ShowCoordSystems() {
    const QSignalBlocker block(GridCoordSys);
    const auto& rows = FPage.CoordSystems();
    GridCoordSys->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        auto* id = new QTableWidgetItem(rows[r].CsId);
        id->setData(Qt::UserRole, rows[r].Id);
        GridCoordSys->setItem(r, 0, id);
        GridCoordSys->setItem(r, 1, new QTableWidgetItem(rows[r].Name));
    }
    ButtonEdit->setEnabled(!rows.isEmpty());
    ButtonDelete->setEnabled(!rows.isEmpty());
}

void TFormDocument4::GridCellChanged(int Row, int Column) {
    if (Row < 0 || Row >= FPage.CoordSystems().size() || Column != 1)
        return;
    TCoordSystem4Row row = FPage.CoordSystems()[Row];
    row.Name = GridCoordSys->item(Row, 1)->text();
    FPage.UpdateCoordSystem(row);
}

void TFormDocument4::ButtonAddClick() {
    FPage.AddCoordSystem({});
    ShowCoordSystems();
    FrameParts::EditLastRowName(GridCoordSys);
}

void TFormDocument4::ButtonEditClick() {
    const int r = GridCoordSys->currentRow() >= 0 ? GridCoordSys->currentRow() : 0;
    if (r >= GridCoordSys->rowCount())
        return;
    GridCoordSys->setCurrentCell(r, 1);
    GridCoordSys->editItem(GridCoordSys->item(r, 1));
}

void TFormDocument4::ButtonDeleteClick() {
    const int r = GridCoordSys->currentRow() >= 0 ? GridCoordSys->currentRow() : 0;
    if (r >= FPage.CoordSystems().size() || !ConfirmDelete(this))
        return;
    FPage.DeleteCoordSystem(FPage.CoordSystems()[r].Id);
    ShowCoordSystems();
}
