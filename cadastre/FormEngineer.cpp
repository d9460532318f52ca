/*
 * Builds the engineer page with three radio buttons that choose between an empty, a person and an
 * organization sheet of one stack. Typing goes straight into the fields of FPage through the
 * bindings, and each bound control is also recorded in FEdits or FDates. UpdateControls walks
 * these maps to show the state again, so a control added through the local helpers needs no
 * further code. The sheet index is the numeric value of FPage.Kind, which ties the order of the
 * sheets to that enumeration.
 */
#include "FormEngineer.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TFormEngineer::TFormEngineer(TEngineerPage& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormEngineer"));
    setWindowTitle(QStringLiteral("Кадастровый инженер"));
    auto* layout = new QVBoxLayout(this);
    auto* kinds = new QHBoxLayout;
    // The three buttons share one parent, so Qt keeps them exclusive without a button group.
    rbCF = new QRadioButton(QStringLiteral("Физическое лицо"), this);
    rbCF->setObjectName(QStringLiteral("rbCF"));
    rbCU = new QRadioButton(QStringLiteral("Юридическое лицо"), this);
    rbCU->setObjectName(QStringLiteral("rbCU"));
    rbCNoInfo = new QRadioButton(QStringLiteral("Не заполнять"), this);
    rbCNoInfo->setObjectName(QStringLiteral("rbCNoInfo"));
    kinds->addWidget(rbCF);
    kinds->addWidget(rbCU);
    kinds->addWidget(rbCNoInfo);
    kinds->addStretch();
    layout->addLayout(kinds);

    NotebookC = new QStackedWidget(this);
    NotebookC->setObjectName(QStringLiteral("NotebookC"));
    // The empty sheet for "Не заполнять" takes index 0, the person follows at 1 and the
    // organization at 2. This order must match the values of FPage.Kind.
    NotebookC->addWidget(new QWidget(NotebookC));

    // Binds, records and labels in one step; an edit made without it would be missing from FEdits
    // and not be refreshed by UpdateControls. The date helper does the same with FDates.
    const auto edit = [this](QWidget* Parent, QFormLayout* Form, const char* Label, TTextField& Field) {
        QLineEdit* e = BindEdit(Parent, Field);
        FEdits.insert(e, &Field);
        Form->addRow(QString::fromUtf8(Label), e);
    };
    const auto date = [this](QWidget* Parent, QFormLayout* Form, TDateField& Field) {
        QDateEdit* e = BindDate(Parent, Field);
        FDates.insert(e, &Field);
        Form->addRow(QStringLiteral("Дата проведения кадастровых работ"), e);
    };

    auto* person = new QWidget(NotebookC);
    auto* pf = new QFormLayout(person);
    edit(person, pf, "Фамилия", FPage.CFSurname);
    edit(person, pf, "Имя", FPage.CFFirst);
    edit(person, pf, "Отчество", FPage.CFPatronymic);
    edit(person, pf, "№ квалификационного аттестата", FPage.CFCert);
    edit(person, pf, "ИНН", FPage.CFINN);
    edit(person, pf, "Контактный телефон", FPage.CFPhone);
    edit(person, pf, "Адрес электронной почты", FPage.CFEmail);
    edit(person, pf, "Почтовый адрес", FPage.CFAddress);
    edit(person, pf, "Организация", FPage.CFOrganization);
    date(person, pf, FPage.CFDate);
    NotebookC->addWidget(person);

    auto* org = new QWidget(NotebookC);
    auto* of = new QFormLayout(org);
    edit(org, of, "Наименование", FPage.CUName);
    edit(org, of, "ОГРН", FPage.CUOGRN);
    edit(org, of, "ИНН", FPage.CUINN);
    auto* officer = new QGroupBox(QStringLiteral("Должностное лицо"), org);
    auto* off = new QFormLayout(officer);
    edit(officer, off, "Фамилия", FPage.CUSurname);
    edit(officer, off, "Имя", FPage.CUFirst);
    edit(officer, off, "Отчество", FPage.CUPatronymic);
    // Added without a label, the group spans both columns of the form.
    of->addRow(officer);
    edit(org, of, "Контактный телефон", FPage.CUPhone);
    edit(org, of, "Адрес электронной почты", FPage.CUEmail);
    edit(org, of, "Почтовый адрес", FPage.CUAddress);
    date(org, of, FPage.CUDate);
    NotebookC->addWidget(org);
    layout->addWidget(NotebookC);
    layout->addStretch();

    // The signal clicked comes from the user only, so setChecked in UpdateControls does not run
    // the handler.
    for (QRadioButton* b : {rbCF, rbCU, rbCNoInfo})
        connect(b, &QRadioButton::clicked, this, &TFormEngineer::rbCNoInfoClick);
    UpdateControls();
}

void TFormEngineer::rbCNoInfoClick() {
    // Anything but the first two buttons counts as ckNoInfo. Only the kind changes: text typed on
    // the sheet being hidden stays in its fields and shows again when the user switches back.
    FPage.Kind = rbCF->isChecked() ? ckPerson : rbCU->isChecked() ? ckOrganization : ckNoInfo;
    NotebookC->setCurrentIndex(int(FPage.Kind));
}

// Checking one button unchecks the others. The sheet is set here as well, because the click
// handler does not run for a change made by code.
void TFormEngineer::UpdateControls() {
    (FPage.Kind == ckPerson ? rbCF : FPage.Kind == ckOrganization ? rbCU : rbCNoInfo)->setChecked(true);
    NotebookC->setCurrentIndex(int(FPage.Kind));
    for (auto it = FEdits.begin(); it != FEdits.end(); ++it)
        ShowField(it.key(), *it.value());
    for (auto it = FDates.begin(); it != FDates.end(); ++it)
        ShowField(it.key(), *it.value());
}
