/*
 * Builds small groups of widgets for parcel pages and ties some of them to the page's state. New
 * widgets are created under a given parent, which owns them, so callers must not delete the raw
 * pointers they get. User input reaches the state by two routes: the combo binding and the
 * delegate's cell editors. Both listen to signals that Qt sends for user actions, so filling a
 * control from code does not write back.
 */
#include "ParcelPageParts.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace ParcelParts {

QLabel* Heading(const QString& Text, QWidget* Parent) {
    auto* l = new QLabel(Text, Parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

QFrame* Bevel(QWidget* Parent) {
    auto* f = new QFrame(Parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

QPushButton* Button(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Hint) {
    auto* b = new QPushButton(Caption, Parent);
    b->setObjectName(Name);
    b->setToolTip(Hint);
    return b;
}

TClassifierList FixedList(const QStringList& Names, const std::function<QString(int)>& CodeOf) {
    TClassifierList out;
    // The code depends on the position alone: with TNewParcelPage::NameCodeOf as the rule, index 4
    // gets "05". Reordering Names would give the names other codes.
    for (int i = 0; i < Names.size(); ++i)
        out << TClassifierInfo{CodeOf(i), Names[i]};
    return out;
}

void BindCode(QComboBox* Combo, QString& Code) {
    // The lambda keeps a reference to Code, so the string must outlive the combo.
    QObject::connect(Combo, &QComboBox::activated, Combo,
                     [Combo, &Code](int Index) { Code = Combo->itemData(Index).toString(); });
}

QWidget* WithUnit(QLineEdit* Edit, QWidget* Parent) {
    auto* w = new QWidget(Parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    // Adding the edit to this layout moves it under the new widget, whatever its parent was
    // before.
    l->addWidget(Edit, 1);
    l->addWidget(new QLabel(QStringLiteral("кв.м."), w));
    return w;
}

void ShowMemo(QPlainTextEdit* Memo, const TTextField& Field) {
    if (Memo->toPlainText() == Field.Text)
        return;
    // Setting the text resets the cursor and the undo history, hence the early return on equal
    // text; the blocker keeps the memo from reporting the refresh as a change.
    const QSignalBlocker block(Memo);
    Memo->setPlainText(Field.Text);
}

QHBoxLayout* EditButtons(QWidget* Parent, const QString& Prefix, QPushButton*& Add, QPushButton*& Edit,
                         QPushButton*& Delete) {
    // The row has no parent yet: the caller must add it to a layout.
    auto* row = new QHBoxLayout;
    Add = Button(Parent, Prefix + QStringLiteral("Add"), QStringLiteral("Добавить"));
    Edit = Button(Parent, Prefix + QStringLiteral("Edit"), QStringLiteral("Изменить"));
    Delete = Button(Parent, Prefix + QStringLiteral("Delete"), QStringLiteral("Удалить"));
    for (QPushButton* b : {Add, Edit, Delete})
        row->addWidget(b);
    row->addStretch();
    return row;
}

QHBoxLayout* AddressRow(QWidget* Parent, QLineEdit*& Edit, QPushButton*& Button) {
    Edit = new QLineEdit(Parent);
    Edit->setObjectName(QStringLiteral("EditAddress"));
    Edit->setReadOnly(true);
    Edit->setToolTip(QStringLiteral("Адрес"));
    // The parameter Button hides the function of that name, so the call needs its namespace.
    Button = ParcelParts::Button(Parent, QStringLiteral("ButtonAddress"), QStringLiteral("Сформировать"));
    auto* row = new QHBoxLayout;
    row->addWidget(Edit, 1);
    row->addWidget(Button);
    return row;
}

QWidget* TTypedDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                      const QModelIndex& Index) const {
    QWidget* w = QStyledItemDelegate::createEditor(Parent, Option, Index);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setObjectName(QStringLiteral("EditCell"));
        if (Index.column() == 0 && FFirstColumnLength > 0)
            e->setMaxLength(FFirstColumnLength);
        // The cell's position is copied when the editor opens, and later keystrokes report that
        // same row and column.
        const int row = Index.row(), column = Index.column();
        QObject::connect(e, &QLineEdit::textEdited, e,
                         [this, row, column](const QString& Text) { FTyped(row, column, Text); });
    }
    return w;
}

} // namespace ParcelParts
