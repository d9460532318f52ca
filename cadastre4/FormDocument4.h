#pragma once
// The page "Электронный документ" of a schema-04 plan over TDocument4Page: the kind of package
// and the plan's coordinate systems (names typed in the grid, ids kept hidden).

#include "Document4Page.h"

#include "cadastre/CoordSystemsGrid.h"
#include "cadastre/FormAbstract.h"

class QComboBox;

class TFormDocument4 : public TFormAbstract, public TCoordSystemsPart {
    Q_OBJECT
public:
    explicit TFormDocument4(TDocument4Page& Page, QWidget* Parent = nullptr);
    TPageModel* Model() const override { return &FPage; }
    void UpdateControls() override;

    QComboBox* ComboBoxCodeType;

private:
    TDocument4Page& FPage;
};
