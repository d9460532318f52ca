/*
 * Shows the package kind and the coordinate systems of the plan. The user's choice of kind goes
 * straight into the page, while UpdateControls carries the page's values to the screen.
 */
#include "FormDocument4.h"

#include "cadastre/FrameParts.h"

#include "Lists4.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

TFormDocument4::TFormDocument4(TDocument4Page& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormDocument4"));
    setWindowTitle(QStringLiteral("Электронный документ"));
    auto* layout = new QVBoxLayout(this);
    ComboBoxCodeType = FrameParts::AddCodeTypeGroup(this, layout);
    ComboBoxCodeType->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    layout->addWidget(new QLabel(QStringLiteral("Системы координат"), this));
    // Must precede UpdateControls below, which shows the coordinate systems in the grid built
    // here.
    AddCoordSystems(FPage.CoordSystemTable(), this, layout);

    // The item's data, not its visible text, is stored.
    connect(ComboBoxCodeType, &QComboBox::activated, this,
            [this](int I) { FPage.CodeType = ComboBoxCodeType->itemData(I).toString(); });
    UpdateControls();
}

void TFormDocument4::UpdateControls() {
    ShowClassifier(ComboBoxCodeType, TDocument4Page::CodeTypes(), FPage.CodeType);
    ShowCoordSystems();
}
