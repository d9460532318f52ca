/*
 * Offers the fixing kinds of a classifier in a combo box and hands the caller the chosen text and,
 * if it matches a list entry, the kind itself. The list is loaded in the constructor; SetListStyle
 * then decides whether free text is allowed, and UpdateOk follows each change to enable OK.
 */
#include "ChooseZacrep.h"

#include "FrameParts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormChooseZacrep::TFormChooseZacrep(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FormChooseZacrep"));
    setWindowTitle(QStringLiteral("Заполнить способ закрепления"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Укажите способ закрепления для всех точек"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    layout->addWidget(Label1);
    ComboBoxZacrep = new QComboBox(this);
    ComboBoxZacrep->setObjectName(QStringLiteral("ComboBoxZacrep"));
    ComboBoxZacrep->setMinimumContentsLength(30);
    // Typed text is never added as an item, which keeps the rows aligned with FKinds, as
    // ChosenInfo needs.
    ComboBoxZacrep->setInsertPolicy(QComboBox::NoInsert);
    layout->addWidget(ComboBoxZacrep);
    FrameParts::AddOkCancel(this, layout, OKBtn, CancelBtn);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(ComboBoxZacrep, &QComboBox::currentIndexChanged, this, &TFormChooseZacrep::UpdateOk);

    // Filled once; nothing is chosen until the user chooses. A missing schema leaves the list
    // empty and the dialog usable.
    try {
        FKinds = LoadClassifierList(QStringLiteral("GKN\\dGeopoint_Zacrep.xsd"));
    } catch (const ETerravox&) {
        FKinds.clear();
    }
    for (const TClassifierInfo& k : FKinds)
        ComboBoxZacrep->addItem(k.FName, k.FCode);
    // Qt selects the first item added to an empty combo box, so the choice has to be cleared after
    // filling.
    ComboBoxZacrep->setCurrentIndex(-1);
    SetListStyle(0);
}

void TFormChooseZacrep::SetListStyle(int Style) {
    FListStyle = Style;
    // Both are read before setEditable, which creates or removes the line edit.
    const int index = ComboBoxZacrep->currentIndex();
    const QString text = ComboBoxZacrep->currentText();
    ComboBoxZacrep->setEditable(Style != 2);
    if (Style != 2) {
        ComboBoxZacrep->lineEdit()->setText(index >= 0 ? ComboBoxZacrep->itemText(index) : text);
        // Each switch to an editable style may bring a new line edit that needs its own
        // connection; UniqueConnection prevents a second one when the edit is unchanged.
        connect(ComboBoxZacrep->lineEdit(), &QLineEdit::textEdited, this, &TFormChooseZacrep::UpdateOk,
                Qt::UniqueConnection);
    }
    // The last choice stays across a change of style.
    ComboBoxZacrep->setCurrentIndex(index);
    UpdateOk();
}

bool TFormChooseZacrep::Execute() {
    return exec() == QDialog::Accepted;
}

QString TFormChooseZacrep::ChosenText() const {
    return ComboBoxZacrep->currentText();
}

std::optional<TClassifierInfo> TFormChooseZacrep::ChosenInfo() const {
    const int i = ComboBoxZacrep->currentIndex();
    // In an editable box the index can outlast the text: choose row 2, type one more letter, and
    // the index is still 2. The comparison makes that count as the user's own text.
    if (i < 0 || i >= FKinds.size() || ComboBoxZacrep->itemText(i) != ComboBoxZacrep->currentText())
        return std::nullopt;
    return FKinds[i];
}

void TFormChooseZacrep::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (ComboBoxZacrep->isEnabled())
        ComboBoxZacrep->setFocus();
}

void TFormChooseZacrep::UpdateOk() {
    // Without a choice in the list-only style an Enter would wipe every point's kind.
    OKBtn->setEnabled(FListStyle != 2 || ComboBoxZacrep->currentIndex() >= 0);
}
