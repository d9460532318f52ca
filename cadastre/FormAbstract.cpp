#include "FormAbstract.h"

#include "DocumentPage.h"

#include "widgets/UiServices.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSet>
#include <QTreeWidget>

namespace {

const QDate NoDate(1899, 12, 30);

} // namespace

TFormAbstract::TFormAbstract(QWidget* Parent) : QWidget(Parent) {}

void TFormAbstract::RevealPage() {
    if (FTreeNode && FTreeNode->treeWidget())
        FTreeNode->treeWidget()->setCurrentItem(FTreeNode);
}

QLineEdit* BindEdit(QWidget* Parent, TTextField& Field) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(Field.Name);
    if (Field.MaxLength > 0)
        e->setMaxLength(Field.MaxLength);
    e->setToolTip(Field.Hint);
    QObject::connect(e, &QLineEdit::textEdited, e, [&Field](const QString& Text) { Field.Text = Text; });
    ShowField(e, Field);
    return e;
}

void ShowField(QLineEdit* Edit, const TTextField& Field) {
    const QSignalBlocker block(Edit);
    Edit->setText(Field.Text);
}

QDateEdit* BindDate(QWidget* Parent, TDateField& Field) {
    auto* e = new QDateEdit(Parent);
    e->setObjectName(Field.Name);
    e->setToolTip(Field.Hint);
    e->setCalendarPopup(true);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setMinimumDate(NoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    QObject::connect(e, &QDateEdit::dateChanged, e,
                     [&Field](const QDate& D) { Field.Date = D == NoDate ? QDate() : D; });
    ShowField(e, Field);
    return e;
}

void ShowField(QDateEdit* Edit, const TDateField& Field) {
    const QSignalBlocker block(Edit);
    Edit->setDate(Field.Date.isValid() ? Field.Date : NoDate);
}

void ShowClassifier(QComboBox* Combo, const TClassifierList& List, const QString& Code) {
    const QSignalBlocker block(Combo);
    Combo->clear();
    for (const TClassifierInfo& i : List)
        Combo->addItem(i.FName, i.FCode);
    int index = IndexOfCode(List, Code);
    if (index < 0 && !Code.isEmpty()) {
        Combo->addItem(Code, Code);
        index = Combo->count() - 1;
    }
    Combo->setCurrentIndex(index);
}

TClassifierList LoadClassifier(QComboBox* Combo, const QString& RelativePath) {
    static QSet<QString> reported;
    QString problem;
    const TClassifierList list = LoadClassifierList(RelativePath, &problem);
    if (!problem.isEmpty() && !reported.contains(RelativePath)) {
        reported.insert(RelativePath);
        UiServices().MessageBox(Combo, problem, MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
    }
    ShowClassifier(Combo, list, list.isEmpty() ? QString() : list.first().FCode);
    return list;
}

void FillCoordSystemCombo(QComboBox* Combo, const TClassifierList& Systems) {
    const QString previous = Combo->currentText();
    const QSignalBlocker block(Combo);
    Combo->clear();
    for (const TClassifierInfo& i : Systems)
        Combo->addItem(TDocumentPage::CoordSystemCaption(i), i.FCode);
    Combo->setCurrentIndex(previous.isEmpty() ? -1 : Combo->findText(previous));
}
