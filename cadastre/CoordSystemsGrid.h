#pragma once
// The coordinate systems of a document page, as both plan schemas show them: a grid of the
// hidden Cs_Id and the name typed in place, with the description and the bounds where the
// schema keeps them (TCoordSystemsSchema::Bounds), and "Добавить", "Изменить", "Удалить".

#include "DocumentPage.h"

#include <QObject>

#include <functional>

class QBoxLayout;
class QPushButton;
class QTableWidget;
class QWidget;

class TCoordSystemsGrid : public QObject {
public:
    // The grid and its buttons go into Layout, their widgets under Owner.
    TCoordSystemsGrid(TCoordSystemTable& Table, QWidget* Owner, QBoxLayout* Layout);

    QTableWidget* Grid;
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonDelete;

    void Show();
    // A new row with its name open for typing.
    void AddClick();
    // The current cell open for typing; where it shows nothing to type, the name of the current
    // row (the first without one).
    void EditClick();
    // The current row (the first without one), once the user agrees; a system the document's
    // objects refer to is not deleted, and they are named.
    void DeleteClick();
    // The objects that refer to a system by its Cs_Id, as a message names them; unset: the
    // objects of the boundary plan of the grid's window.
    std::function<QStringList(const QString& CsId)> UsersOf;

private:
    int ActionRow() const;
    void CellChanged(int Row, int Column);
    TCoordSystemTable& FTable;
    QWidget* FOwner;
};

// The objects of a written document that refer to the system CsId (attribute Ent_Sys): each by
// the element that holds it, named as the plan names it (designation or number), once.
QStringList CoordSystemUsersIn(TXmlNode Root, const QString& CsId);
// The refusal of deleting a system that Users refer to.
QString CoordSystemInUseMessage(const TCoordSystemRow& System, const QStringList& Users);

// The grid as the document pages carry it: its widgets and clicks under the names of the page.
class TCoordSystemsPart {
public:
    QTableWidget* GridCoordSys = nullptr; // column 0 Cs_Id (hidden), column 1 Name
    QPushButton *ButtonAdd = nullptr, *ButtonEdit = nullptr, *ButtonDelete = nullptr;

    void ButtonAddClick() { FCoordSystems->AddClick(); }
    void ButtonEditClick() { FCoordSystems->EditClick(); }
    void ButtonDeleteClick() { FCoordSystems->DeleteClick(); }

protected:
    void AddCoordSystems(TCoordSystemTable& Table, QWidget* Owner, QBoxLayout* Layout) {
        FCoordSystems = new TCoordSystemsGrid(Table, Owner, Layout);
        GridCoordSys = FCoordSystems->Grid;
        ButtonAdd = FCoordSystems->ButtonAdd;
        ButtonEdit = FCoordSystems->ButtonEdit;
        ButtonDelete = FCoordSystems->ButtonDelete;
    }
    void ShowCoordSystems() { FCoordSystems->Show(); }

private:
    TCoordSystemsGrid* FCoordSystems = nullptr;
};
