#pragma once
// Small builders the parcel pages of both plan schemas share: headings, rules, code combos,
// area and address rows, and cell editors that write while the user types.

#include "PageModel.h"

#include <QStyledItemDelegate>

#include <functional>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ParcelParts {

// A bold heading that wraps.
QLabel* Heading(const QString& Text, QWidget* Parent);
// A sunken horizontal rule.
QFrame* Bevel(QWidget* Parent);
QPushButton* Button(QWidget* Parent, const QString& Name, const QString& Caption, const QString& Hint = {});
// Entries of a fixed list whose codes follow from the position.
TClassifierList FixedList(const QStringList& Names, const std::function<QString(int)>& CodeOf);
// A combo over a code: the user's choice goes into Code.
void BindCode(QComboBox* Combo, QString& Code);
// An area edit with its unit label.
QWidget* WithUnit(QLineEdit* Edit, QWidget* Parent);
void ShowMemo(QPlainTextEdit* Memo, const TTextField& Field);
// "Добавить", "Изменить", "Удалить" of an editable grid, named Prefix + "Add" ...
QHBoxLayout* EditButtons(QWidget* Parent, const QString& Prefix, QPushButton*& Add, QPushButton*& Edit,
                         QPushButton*& Delete);
// The read-only address with "Сформировать" beside it.
QHBoxLayout* AddressRow(QWidget* Parent, QLineEdit*& Edit, QPushButton*& Button);

// Cell editors that write into the state while the user types, so that a save counts the row
// still being typed. FirstColumnLength limits the first column (0: no limit).
class TTypedDelegate : public QStyledItemDelegate {
public:
    TTypedDelegate(QObject* Parent, std::function<void(int Row, int Column, const QString& Text)> Typed,
                   int FirstColumnLength = 0)
        : QStyledItemDelegate(Parent), FTyped(std::move(Typed)), FFirstColumnLength(FirstColumnLength) {}
    QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const override;

private:
    std::function<void(int, int, const QString&)> FTyped;
    int FFirstColumnLength;
};

} // namespace ParcelParts
