/*
 * Shows a coordinate system table in a grid, lets the user edit it in place, and refuses to delete
 * a system that objects still name. Grid row r stands for FTable.Rows()[r], so Show has to run
 * after rows are added or removed. An edit comes back through cellChanged: CellChanged copies the
 * row, changes one field and hands the copy to FTable.Update. A deletion first collects the users
 * of the Cs_Id, either from UsersOf or by writing the plan's sections into a scratch XML tree and
 * searching it for Ent_Sys, and then asks the user.
 */
#include "CoordSystemsGrid.h"

#include "BoundaryPlan.h"
#include "FormAbstract.h"
#include "FormMP.h"
#include "FrameParts.h"

#include "core/GlobalsFormat.h"
#include "widgets/UiServices.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace {

// Column 0 is the hidden Cs_Id and columns 3 to 8 are the bounds as TCoordSystemTable::Bound
// numbers them; the titles in the constructor follow the same order.
constexpr int ColumnName = 1;
constexpr int ColumnDescription = 2;

// Names up to Length characters, committed as typed.
class TSystemNameDelegate final : public QStyledItemDelegate {
public:
    TSystemNameDelegate(int Length, QObject* Parent) : QStyledItemDelegate(Parent), FLength(Length) {}
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(Parent, Option, Index);
        if (auto* e = qobject_cast<QLineEdit*>(editor)) {
            e->setMaxLength(FLength);
            // textEdited reports typing but not setText, so the model refreshing the editor after
            // a commit does not start another commit. The cast is needed because createEditor is
            // const and commitData is a non-const signal.
            connect(e, &QLineEdit::textEdited, this,
                    [this, e] { emit const_cast<TSystemNameDelegate*>(this)->commitData(e); });
        }
        return editor;
    }

private:
    int FLength;
};

// Row is a copy because Bound takes a row it may change and returns a pointer into it. A null
// pointer means the column is no bound, an empty optional that the bound is not set; both give an
// empty text.
QString CellText(TCoordSystemRow Row, int Column) {
    if (Column == 0)
        return Row.CsId;
    if (Column == ColumnName)
        return Row.Name;
    if (Column == ColumnDescription)
        return Row.Description;
    const std::optional<double>* b = TCoordSystemTable::Bound(Row, Column);
    return b && *b ? FloatToDotStr(**b) : QString();
}

// The objects of the plan of Owner's window that refer to CsId, as the package's sections would
// write them now (as a template, so that what is still to be filled does not hide a reference).
// Only the package holds objects with geometry.
QStringList UsersInPlanOf(const QWidget* Owner, const QString& CsId) {
    const auto* window = dynamic_cast<const TFormMP*>(DocumentWindowOf(Owner));
    // In a window that is not a TFormMP this gives no users, so DeleteClick goes on to the
    // confirmation.
    if (!window)
        return {};
    TXmlDocument package(QStringLiteral("Package"));
    for (const char* field : {"FFormParcelsNode", "FSpecifyNode", "FNewSubParcelsNode", "FApproximalNode"})
        if (TPageModel* page = window->Plan().Section(QString::fromLatin1(field))) {
            TSaveContext context;
            context.TemplateMode = true;
            page->SaveToXml(package.Root(), context);
        }
    return CoordSystemUsersIn(package.Root(), CsId);
}

void FindUsers(TXmlNode Node, const QString& CsId, QStringList& Users) {
    for (TXmlNode child : Xml::Children(Node)) {
        if (Xml::HasAttr(child, QStringLiteral("Ent_Sys")) && Xml::Attr(child, QStringLiteral("Ent_Sys")) == CsId) {
            // Named by the nearest element the plan names, else by its path under the root.
            QString name;
            QStringList path;
            // Climbs from the element holding Ent_Sys and stops before the root, whose parent is
            // the document and not an element. With root/A/B/C and Ent_Sys on C, a Definition of 5
            // on B gives B "5"; with no label on the way the name is A/B/C.
            for (TXmlNode n = child; n && n->parent && n->parent->type == XML_ELEMENT_NODE; n = n->parent) {
                for (const char* attr : {"Definition", "CadastralNumber", "Number_Record", "CadastralNumber_EntryParcel"})
                    if (const QString label = Xml::Attr(n, QString::fromLatin1(attr)); !label.isEmpty()) {
                        name = Xml::Name(n) + QStringLiteral(" \"") + label + QLatin1Char('"');
                        break;
                    }
                if (!name.isEmpty())
                    break;
                path.prepend(Xml::Name(n));
            }
            if (name.isEmpty())
                name = path.join(QLatin1Char('/'));
            if (!Users.contains(name))
                Users << name;
        }
        // Goes below a match too, since an element inside it may refer to the system as well.
        FindUsers(child, CsId, Users);
    }
}

} // namespace

QStringList CoordSystemUsersIn(TXmlNode Root, const QString& CsId) {
    QStringList users;
    // An empty id would match elements whose Ent_Sys is present but empty, so it is answered with
    // no users.
    if (Root && !CsId.isEmpty())
        FindUsers(Root, CsId, users);
    return users;
}

QString CoordSystemInUseMessage(const TCoordSystemRow& System, const QStringList& Users) {
    const QString name = System.Name.isEmpty() ? QLatin1Char('<') + System.CsId + QLatin1Char('>') : System.Name;
    // The two-argument arg fills both places in one pass, so a "%2" typed into a system's name
    // stays as it is.
    return QStringLiteral("Система координат \"%1\" не удалена: на нее ссылаются %2. Выберите в них другую систему "
                          "координат, затем удалите эту.")
        .arg(name, Users.join(QStringLiteral(", ")));
}

TCoordSystemsGrid::TCoordSystemsGrid(TCoordSystemTable& Table, QWidget* Owner, QBoxLayout* Layout)
    : QObject(Owner), FTable(Table), FOwner(Owner) {
    QStringList titles{QStringLiteral("Cs_Id"), QStringLiteral("Наименование")};
    if (FTable.Schema().Bounds)
        titles << QStringLiteral("Формальное описание системы координат - WKT")
               << QStringLiteral("Нижняя граница значений X") << QStringLiteral("Верхняя граница значений X")
               << QStringLiteral("Точность значений X") << QStringLiteral("Нижняя граница значений Y")
               << QStringLiteral("Верхняя граница значений Y") << QStringLiteral("Точность значений Y");
    Grid = new QTableWidget(0, int(titles.size()), Owner);
    Grid->setObjectName(QStringLiteral("GridCoordSys"));
    Grid->setHorizontalHeaderLabels(titles);
    Grid->setColumnHidden(0, true);
    Grid->horizontalHeader()->setStretchLastSection(true);
    FitHeaderColumns(Grid);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not own its delegates, so Grid is made the parent. Without a length limit the
    // default delegate stays, and a name is committed when editing ends.
    if (FTable.Schema().NameLength > 0)
        Grid->setItemDelegateForColumn(ColumnName, new TSystemNameDelegate(FTable.Schema().NameLength, Grid));
    Layout->addWidget(Grid, 1);
    ButtonAdd = FrameParts::Button(Owner, "ButtonAdd", QStringLiteral("Добавить"));
    ButtonEdit = FrameParts::Button(Owner, "ButtonEdit", QStringLiteral("Изменить"));
    ButtonDelete = FrameParts::Button(Owner, "ButtonDelete", QStringLiteral("Удалить"));
    Layout->addLayout(FrameParts::ButtonRow({ButtonAdd, ButtonEdit, ButtonDelete}));

    connect(ButtonAdd, &QPushButton::clicked, this, &TCoordSystemsGrid::AddClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TCoordSystemsGrid::EditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TCoordSystemsGrid::DeleteClick);
    connect(Grid, &QTableWidget::cellChanged, this, &TCoordSystemsGrid::CellChanged);
    FrameParts::ActOnDoubleClick(Grid, ButtonEdit, [this] { EditClick(); });
}

void TCoordSystemsGrid::Show() {
    // setItem emits cellChanged, which would send the cells just filled in back into the table
    // through CellChanged.
    const QSignalBlocker block(Grid);
    const QList<TCoordSystemRow>& rows = FTable.Rows();
    Grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < Grid->columnCount(); ++c) {
            auto* item = new QTableWidgetItem(CellText(rows[r], c));
            item->setData(Qt::UserRole, rows[r].Id);
            Grid->setItem(r, c, item);
        }
    // "Изменить" and "Удалить" act on the highlighted row, so a row is highlighted whenever there is one.
    if (!rows.isEmpty() && Grid->currentRow() < 0)
        Grid->setCurrentCell(0, ColumnName);
    ButtonEdit->setEnabled(!rows.isEmpty());
    ButtonDelete->setEnabled(!rows.isEmpty());
}

void TCoordSystemsGrid::CellChanged(int Row, int Column) {
    if (Row < 0 || Row >= FTable.Rows().size() || Column < ColumnName)
        return;
    TCoordSystemRow row = FTable.Rows()[Row];
    const QString text = Grid->item(Row, Column)->text();
    if (Column == ColumnName)
        row.Name = text;
    else if (Column == ColumnDescription)
        row.Description = text;
    else if (std::optional<double>* b = TCoordSystemTable::Bound(row, Column)) {
        try {
            // A null value clears the bound. BoundField must give a field for every column that
            // Bound knows, as its result is dereferenced here.
            const QVariant v = ReadField(*TCoordSystemTable::BoundField(Column), text);
            *b = v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
        } catch (const EValueRefused& e) {
            // The bound stays as it was, and the cell shows it again.
            UiServices().MessageBox(FOwner, e.Message(), MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        }
        // The number as it is kept, with ".".
        const QSignalBlocker block(Grid);
        // With signals on, this setText would enter CellChanged again for the same cell.
        Grid->item(Row, Column)->setText(CellText(row, Column));
    }
    FTable.Update(row);
}

int TCoordSystemsGrid::ActionRow() const {
    // Gives 0 for an empty grid too, so callers compare the result with the row count.
    return Grid->currentRow() >= 0 ? Grid->currentRow() : 0;
}

void TCoordSystemsGrid::AddClick() {
    FTable.Add({});
    Show();
    FrameParts::EditLastRowName(Grid);
}

void TCoordSystemsGrid::EditClick() {
    const int r = ActionRow();
    if (r >= Grid->rowCount())
        return;
    // The current column is kept when it can be typed in: with row 2, column 4 current that cell
    // opens, while with no current cell the name in row 0 does.
    const int c = Grid->currentRow() >= 0 && Grid->currentColumn() >= ColumnName ? Grid->currentColumn()
                                                                                 : ColumnName;
    Grid->setCurrentCell(r, c);
    Grid->editItem(Grid->item(r, c));
}

void TCoordSystemsGrid::DeleteClick() {
    const int r = ActionRow();
    if (r >= FTable.Rows().size())
        return;
    const TCoordSystemRow system = FTable.Rows()[r];
    QStringList users;
    try {
        // Looked up before the confirmation, so that the user is not asked to agree to a deletion
        // that is then refused.
        users = UsersOf ? UsersOf(system.CsId) : UsersInPlanOf(FOwner, system.CsId);
    } catch (const ETerravox& e) {
        // Where nothing can say who refers to it, the system stays.
        UiServices().MessageBox(FOwner,
                                QStringLiteral("Система координат не удалена: не удалось проверить, где она "
                                               "используется. %1").arg(e.Message()),
                                MessageBoxTitle(), TMsgIcon::Error, TMsgButtons::Ok);
        return;
    }
    if (!users.isEmpty()) {
        UiServices().MessageBox(FOwner, CoordSystemInUseMessage(system, users), MessageBoxTitle(), TMsgIcon::Warning,
                                TMsgButtons::Ok);
        return;
    }
    if (!FrameParts::ConfirmDelete(FOwner))
        return;
    // The table keeps the Cs_Id among its given ids, so FreeCsId does not hand it to a later
    // system.
    FTable.Delete(system.Id);
    Show();
}
