#pragma once
// The page "Электронный документ" of a schema-04 plan over TDocument4Page: the kind of package
// and the plan's coordinate systems (names typed in the grid, ids kept hidden).

#include "Document4Page.h"

#include "cadastre/FormAbstract.h"

class QComboBox;
class QPushButton;
class QTableWidget;

class TFormDocument4 : public TFormAbstract {
    Q_OBJECT
public:
    explicit TFormDocument4(TDocument4Page& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;

    QComboBox* ComboBoxCodeType;
    QTableWidget* GridCoordSys; // column 0 Cs_Id (hidden), column 1 Name
    QPushButton *ButtonAdd, *ButtonEdit, *ButtonDelete;

    void ButtonAddClick();
    void ButtonEditClick();
    void ButtonDeleteClick();

private:
    void ShowCoordSystems();
    void GridCellChanged(int Row, int Column);
    TDocument4Page& FPage;
};
