#include "FormDocument.h"

#include "FrameParts.h"

#include "core/GlobalsFormat.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Grid columns after the hidden Cs_Id: name, description, then the six bounds.
const char* const GridTitles[] = {"Наименование",
                                  "Формальное описание системы координат - WKT",
                                  "Нижняя граница значений X",
                                  "Верхняя граница значений X",
                                  "Точность значений X",
                                  "Нижняя граница значений Y",
                                  "Верхняя граница значений Y",
                                  "Точность значений Y"};

std::optional<double>* Bound(TCoordSystemRow& R, int Column) {
    switch (Column) {
    case 2:
        return &R.XLower;
    case 3:
        return &R.XUpper;
    case 4:
        return &R.XTolerance;
    case 5:
        return &R.YLower;
    case 6:
        return &R.YUpper;
    case 7:
        return &R.YTolerance;
    default:
        return nullptr;
    }
}

} // namespace

TFormDocument::TFormDocument(TDocumentPage& Page, QWidget* Parent) : TFormAbstract(Parent), FPage(Page) {
    setObjectName(QStringLiteral("FormDocument"));
    setWindowTitle(QStringLiteral("Электронный документ"));
    auto* layout = new QVBoxLayout(this);

    ComboBoxCodeType = FrameParts::AddCodeTypeGroup(this, layout);

    auto* sender = new QGroupBox(QStringLiteral("Отправитель"), this);
    auto* senderForm = new QFormLayout(sender);
    EditSenderName = BindEdit(sender, FPage.SenderName);
    EditSenderDateUpload = BindDate(sender, FPage.SenderDateUpload);
    EditSenderAppointment = BindEdit(sender, FPage.SenderAppointment);
    EditSenderFIO = BindEdit(sender, FPage.SenderFIO);
    EditSenderEmail = BindEdit(sender, FPage.SenderEmail);
    EditSenderPhone = BindEdit(sender, FPage.SenderPhone);
    senderForm->addRow(QStringLiteral("Наименование организации"), EditSenderName);
    senderForm->addRow(QStringLiteral("Дата выгрузки"), EditSenderDateUpload);
    senderForm->addRow(QStringLiteral("Должность"), EditSenderAppointment);
    senderForm->addRow(QStringLiteral("Фамилия, имя, отчество"), EditSenderFIO);
    senderForm->addRow(QStringLiteral("Адрес электронной почты"), EditSenderEmail);
    senderForm->addRow(QStringLiteral("Телефон"), EditSenderPhone);
    layout->addWidget(sender);

    auto* recipient = new QGroupBox(QStringLiteral("Получатель"), this);
    auto* recipientForm = new QFormLayout(recipient);
    ComboBoxRecipient = new QComboBox(recipient);
    ComboBoxRecipient->setObjectName(QStringLiteral("ComboBoxRecipient"));
    ComboBoxRecipient->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboBoxRecipient->setMinimumContentsLength(30);
    recipientForm->addRow(QStringLiteral("Организация"), ComboBoxRecipient);
    layout->addWidget(recipient);

    auto* systems = new QGroupBox(QStringLiteral("Системы координат"), this);
    auto* systemsLayout = new QVBoxLayout(systems);
    GridCoordSys = new QTableWidget(0, 9, systems);
    GridCoordSys->setObjectName(QStringLiteral("GridCoordSys"));
    QStringList titles{QStringLiteral("Cs_Id")};
    for (const char* t : GridTitles)
        titles << QString::fromUtf8(t);
    GridCoordSys->setHorizontalHeaderLabels(titles);
    GridCoordSys->setColumnHidden(0, true);
    FitHeaderColumns(GridCoordSys);
    GridCoordSys->setSelectionBehavior(QAbstractItemView::SelectRows);
    systemsLayout->addWidget(GridCoordSys);
    ButtonAdd = FrameParts::Button(systems, "ButtonAdd", QStringLiteral("Добавить"));
    ButtonEdit = FrameParts::Button(systems, "ButtonEdit", QStringLiteral("Изменить"));
    ButtonDelete = FrameParts::Button(systems, "ButtonDelete", QStringLiteral("Удалить"));
    systemsLayout->addLayout(FrameParts::ButtonRow({ButtonAdd, ButtonEdit, ButtonDelete}));
    layout->addWidget(systems, 1);

    connect(ComboBoxCodeType, &QComboBox::activated, this,
            [this](int I) { FPage.CodeType = ComboBoxCodeType->itemData(I).toString(); });
    connect(ComboBoxRecipient, &QComboBox::activated, this, [this](int I) {
        const QString code = ComboBoxRecipient->itemData(I).toString();
        const int known = IndexOfCode(TDocumentPage::Recipients(), code);
        if (known >= 0)
            FPage.SetRecipient(known);
        ComboBoxRecipient->setToolTip(ComboBoxRecipient->currentText());
    });
    connect(ButtonAdd, &QPushButton::clicked, this, &TFormDocument::ButtonAddClick);
    connect(ButtonEdit, &QPushButton::clicked, this, &TFormDocument::ButtonEditClick);
    connect(ButtonDelete, &QPushButton::clicked, this, &TFormDocument::ButtonDeleteClick);
    connect(GridCoordSys, &QTableWidget::cellChanged, this, &TFormDocument::GridCellChanged);
    UpdateControls();
}

void TFormDocument::UpdateControls() {
    ShowClassifier(ComboBoxCodeType, TDocumentPage::CodeTypes(), FPage.CodeType);
    ShowClassifier(ComboBoxRecipient, TDocumentPage::Recipients(), FPage.RecipientCode);
    ComboBoxRecipient->setToolTip(ComboBoxRecipient->currentText());
    for (QLineEdit* e :
         {EditSenderName, EditSenderAppointment, EditSenderFIO, EditSenderEmail, EditSenderPhone})
        for (TTextField* f : {&FPage.SenderName, &FPage.SenderAppointment, &FPage.SenderFIO,
                              &FPage.SenderEmail, &FPage.SenderPhone})
            if (f->Name == e->objectName())
                ShowField(e, *f);
    ShowField(EditSenderDateUpload, FPage.SenderDateUpload);
    ShowCoordSystems();
}

void TFormDocument::ShowCoordSystems() {
    const QSignalBlocker block(GridCoordSys);
    const auto& rows = FPage.CoordSystems();
    GridCoordSys->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        TCoordSystemRow row = rows[r];
        const QStringList texts = {row.CsId, row.Name, row.Description};
        for (int c = 0; c < 9; ++c) {
            QString text;
            if (c < 3)
                text = texts[c];
            else if (const auto* b = Bound(row, c - 1); b && *b)
                text = FloatToDotStr(**b);
            auto* item = new QTableWidgetItem(text);
            item->setData(Qt::UserRole, row.Id);
            GridCoordSys->setItem(r, c, item);
        }
    }
    UpdateButtons();
}

void TFormDocument::GridCellChanged(int Row, int Column) {
    if (Row < 0 || Row >= FPage.CoordSystems().size())
        return;
    TCoordSystemRow row = FPage.CoordSystems()[Row];
    const QString text = GridCoordSys->item(Row, Column)->text();
    if (Column == 1)
        row.Name = text;
    else if (Column == 2)
        row.Description = text;
    else if (auto* b = Bound(row, Column - 1)) {
        try {
            *b = text.trimmed().isEmpty() ? std::nullopt
                                          : std::optional<double>(MyStrToFloat(text.trimmed(), 0));
        } catch (const EConvertError&) {
            // Not a number: the cell shows the value it had.
        }
    }
    FPage.UpdateCoordSystem(row);
    ShowCoordSystems();
}

void TFormDocument::UpdateButtons() {
    ButtonAdd->setEnabled(true);
    ButtonEdit->setEnabled(GridCoordSys->rowCount() > 0);
    ButtonDelete->setEnabled(GridCoordSys->rowCount() > 0);
}

void TFormDocument::ButtonAddClick() {
    FPage.AddCoordSystem({});
    ShowCoordSystems();
    FrameParts::EditLastRowName(GridCoordSys);
}

void TFormDocument::ButtonEditClick() {
    if (QTableWidgetItem* item = GridCoordSys->currentItem())
        GridCoordSys->editItem(item);
}

void TFormDocument::ButtonDeleteClick() {
    const int row = GridCoordSys->currentRow();
    if (row < 0 || row >= FPage.CoordSystems().size())
        return;
    if (UiServices().MessageBox(this, QStringLiteral("Удалить запись?"), MessageBoxTitle(),
                                TMsgIcon::Question, TMsgButtons::YesNo) != TMsgResult::Yes)
        return;
    FPage.DeleteCoordSystem(FPage.CoordSystems()[row].Id);
    ShowCoordSystems();
}
