/*
 * Offers the systems of GisCoordSysList() for choice, filtered by category or by search text, and
 * hands back the CoordSys clause of the chosen one. Each row carries its index in that list as
 * Qt::UserRole data, so the clause can be found whatever filter built the rows. A change of
 * category or search text leads to Fill, which rebuilds the rows and ends in ShowChosen. A change
 * of row leads to ShowChosen alone, which keeps the clause field and the OK button in step with
 * the current row.
 */
#include "ProjectionDialog.h"

#include "platform/gis/GisCoordSys.h"
#include "platform/gis/GisInterfaces.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The list position of the clause's system, -1 when the list does not hold it.
int FindSystem(const QString& clause) {
    if (clause.trimmed().isEmpty())
        return -1;
    // A refusal while parsing ends the search with -1, so the dialog still opens on a clause that
    // cannot be parsed.
    try {
        const GisCoordSys wanted = GisParseCoordSys(clause);
        const QVector<GisCoordSysListEntry>& list = GisCoordSysList();
        for (int i = 0; i < list.size(); ++i) {
            const GisCoordSys offered = GisParseCoordSys(list.at(i).clause);
            // A plan's bounds are part of its system: other bounds are another plan.
            if (GisSameSystem(wanted, offered) && (!wanted.nonEarth || wanted.clause == offered.clause))
                return i;
        }
    } catch (const EGisRefused&) {
    }
    return -1;
}

} // namespace

GisProjectionDialog::GisProjectionDialog(const QString& clause, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("GisProjectionDialog"));
    setWindowTitle(QStringLiteral("Выбор проекции"));
    // Asked for by the program's windows, which stay on top: the dialog goes above them.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    FCategories = new QComboBox(this);
    FCategories->setObjectName(QStringLiteral("Categories"));
    // Categories keep the order in which the list first names them: entries of A, B, A give the
    // choices A, B.
    for (const GisCoordSysListEntry& e : GisCoordSysList())
        if (FCategories->findText(e.category) < 0)
            FCategories->addItem(e.category);
    form->addRow(QStringLiteral("Категория:"), FCategories);
    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("Search"));
    FSearch->setPlaceholderText(QStringLiteral("Часть наименования или параметров"));
    FSearch->setClearButtonEnabled(true);
    form->addRow(QStringLiteral("Поиск:"), FSearch);
    layout->addLayout(form);
    FSystems = new QListWidget(this);
    FSystems->setObjectName(QStringLiteral("Systems"));
    FSystems->setMinimumSize(460, 260);
    layout->addWidget(FSystems, 1);
    layout->addWidget(new QLabel(QStringLiteral("Описание системы координат:"), this));
    FClause = new QPlainTextEdit(this);
    FClause->setObjectName(QStringLiteral("Clause"));
    FClause->setReadOnly(true);
    FClause->setFixedHeight(FClause->fontMetrics().lineSpacing() * 3 + 12);
    layout->addWidget(FClause);
    auto* buttons = new QDialogButtonBox(this);
    FOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    FOk->setObjectName(QStringLiteral("OKBtn"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("CancelBtn"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The category is set before Fill because, with the search field still empty, Fill lists that
    // category only; otherwise the current system might have no row to select.
    const int current = FindSystem(clause);
    if (current >= 0)
        FCategories->setCurrentText(GisCoordSysList().at(current).category);
    Fill();
    if (current >= 0)
        for (int r = 0; r < FSystems->count(); ++r)
            if (FSystems->item(r)->data(Qt::UserRole).toInt() == current)
                FSystems->setCurrentRow(r);
    // Called by hand, since the row signal is not connected yet. With no row chosen it empties the
    // field and disables OK, so an unlisted clause has to be put in after it.
    ShowChosen();
    // A clause the list does not hold is still shown: it is what the table has now.
    if (current < 0)
        FClause->setPlainText(clause);

    // Connected only after the first fill, so that setting the category and the row above does not
    // trigger further rebuilds.
    connect(FCategories, &QComboBox::currentIndexChanged, this, [this] { Fill(); });
    connect(FSearch, &QLineEdit::textChanged, this, [this](const QString& text) { Search(text); });
    connect(FSystems, &QListWidget::currentRowChanged, this, [this] { ShowChosen(); });
    // Enter by double click follows the same condition as the OK button: there must be a clause to
    // return.
    connect(FSystems, &QListWidget::itemDoubleClicked, this, [this] {
        if (!Clause().isEmpty())
            accept();
    });
}

QString GisProjectionDialog::Clause() const {
    const QListWidgetItem* item = FSystems->currentItem();
    return item ? GisCoordSysList().at(item->data(Qt::UserRole).toInt()).clause : QString();
}

void GisProjectionDialog::Search(const QString& text) {
    // Setting a different text emits textChanged, and the second entry finds the texts equal and
    // fills the list once. Setting an equal text would emit nothing, hence the direct Fill.
    if (FSearch->text() != text)
        FSearch->setText(text); // comes back here through textChanged
    else
        Fill();
}

bool GisProjectionDialog::ChooseShown(int row) {
    // The row counts within the filtered rows, not within the whole coordinate-system list.
    if (row < 0 || row >= FSystems->count())
        return false;
    FSystems->setCurrentRow(row);
    return true;
}

void GisProjectionDialog::Fill() {
    // A search of blanks only counts as empty and falls back to the chosen category.
    const QString text = FSearch->text().trimmed();
    const QString category = FCategories->currentText();
    const QVector<GisCoordSysListEntry>& list = GisCoordSysList();
    FSystems->clear();
    for (int i = 0; i < list.size(); ++i) {
        const GisCoordSysListEntry& e = list.at(i);
        const bool shown = text.isEmpty() ? e.category == category
                                          : e.name.contains(text, Qt::CaseInsensitive) ||
                                                e.clause.contains(text, Qt::CaseInsensitive);
        if (!shown)
            continue;
        // Search results mix categories, so each row then names its own.
        auto* item = new QListWidgetItem(text.isEmpty() ? e.name : e.name + QStringLiteral(" — ") + e.category);
        item->setData(Qt::UserRole, i);
        FSystems->addItem(item);
    }
    // Clearing the rows dropped the current one, so the clause field empties and OK is disabled
    // until a row is chosen again.
    ShowChosen();
}

void GisProjectionDialog::ShowChosen() {
    const QString clause = Clause();
    FClause->setPlainText(clause);
    FOk->setEnabled(!clause.isEmpty());
}
