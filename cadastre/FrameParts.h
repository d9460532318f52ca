#pragma once
// Small widget builders the page frames and dialogs of both schemas share.

#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

class QBoxLayout;
class QComboBox;
class QDate;
class QDialog;
class QHBoxLayout;
class QPushButton;
class QTableWidget;
class QWidget;

namespace FrameParts {

QPushButton* Button(QWidget* Parent, const char* Name, const QString& Caption);
// A read-only grid of whole-row single selection.
QTableWidget* Grid(QWidget* Parent, const char* Name, const QStringList& Titles);
// Row Row of G shows Texts, each cell carrying the record's Id.
void SetRow(QTableWidget* G, int Row, int Id, const QStringList& Texts);
// The id a grid's current row carries (0 for none).
int CurrentRowId(const QTableWidget* G);
QString DateText(const QDate& D);
// "Удалить запись?" answered Yes.
bool ConfirmDelete(QWidget* Parent);
// The buttons in a row, left-aligned.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Buttons);
// The group "Информация об электронном документе" of an electronic document's page, added to
// Layout, with its list "Тип информации" (ComboBoxCodeType); answers the list.
QComboBox* AddCodeTypeGroup(QWidget* Form, QBoxLayout* Layout);
// The name cell (column 1) of G's last row made current and opened for typing, after a row was added.
void EditLastRowName(QTableWidget* G);
// A double click on a row of G runs Act, as Button would, while Button is enabled.
void ActOnDoubleClick(QTableWidget* G, QPushButton* Button, std::function<void()> Act);
// OK (the default button) and Cancel at the right of a row added to Layout.
void AddOkCancel(QDialog* Dialog, QBoxLayout* Layout, QPushButton*& Ok, QPushButton*& Cancel);

// The dialog of the frame's window when it has one, else the frame's own, made on first use.
template <class TDialog>
TDialog* WindowOrOwn(TDialog* Window, TDialog*& Own, QWidget* Parent) {
    if (Window)
        return Window;
    if (!Own)
        Own = new TDialog(Parent);
    return Own;
}

} // namespace FrameParts
