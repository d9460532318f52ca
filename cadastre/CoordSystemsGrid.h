#pragma once
// The coordinate systems of a document page, as both plan schemas show them: a grid of the
// hidden Cs_Id and the name typed in place, with the description and the bounds where the
// schema keeps them (TCoordSystemsSchema::Bounds), and "Добавить", "Изменить", "Удалить".

#include "DocumentPage.h"

#include <QObject>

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
    // The current row (the first without one), once the user agrees.
    void DeleteClick();

private:
    int ActionRow() const;
    void CellChanged(int Row, int Column);
    TCoordSystemTable& FTable;
    QWidget* FOwner;
};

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
