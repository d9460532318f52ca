#include "ContourDlg.h"

#include "cadastre/FrameParts.h"
#include "cadastre/PlanValues.h"

#include "core/GlobalsFormat.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Geo04;

namespace {

struct TNameRule {
    QString Label;
    int MaxLength;
};

TNameRule NameRuleOf(TContourKind Kind, int Mode) {
    switch (Kind) {
    case ckNew:
        return {Mode == 0 ? QStringLiteral("Учетный номер или обозначение контура") : QStringLiteral("Обозначение контура"),
                50};
    case ckExisting:
        return {QStringLiteral("Учетный номер контура"), 10};
    case ckContour:
        break;
    }
    if (Mode == 3)
        return {QStringLiteral("Учетный номер контура"), 10};
    return {QStringLiteral("Обозначение или учетный номер контура"), 100};
}

qsizetype LengthOf(const QString& Text, bool Record) {
    if (!Record)
        return Text.size();
    QString t = Text.trimmed();
    while (t.size() > 1 && t.startsWith(QLatin1Char('0')))
        t.remove(0, 1);
    return t.size();
}

} // namespace

const TFieldTable& TContourDlgModel::Fields() {
    static const TFieldTable Table = [] {
        // The area is written with two decimals from its double: no more digits than it keeps.
        TValueRule area = EmptyAllowed(ContourAreaRule());
        area.Decimals = 2;
        // Above zero is the dialog's check after the accuracy's reader.
        TFieldTable t = DocumentFieldTable(
            QStringLiteral("ContourDlg"),
            {{"EditName", "NewContour/@Definition|ExistContour/@Number_Record|Contour/@Number",
              "Обозначение или учетный номер контура", DocumentText(100, false)},
             {"EditArea", "Contour/Area/Area", "Площадь", area},
             {"EditAreaInnc", "Contour/Area/Innccuracy", "Погрешность", ContourAccuracyRule()},
             {"EditProvNumbers", "NewContour/Providing_Pass_CadastralNumbers",
              "Кадастровые номера и обозначения ЗУ для обеспечения доступа", DocumentText(0, true)}});
        // The dialog's own words, as its edits always said them.
        t.Fields[1].Refusal = RealNumberMessage(t.Fields[1].Caption, 20, 2);
        t.Fields[2].Refusal = PositiveIntMessage(t.Fields[2].Caption);
        return t;
    }();
    return Table;
}

void TContourDlgModel::Bind(const TContour& Contour, int FrameMode) {
    Mode = FrameMode;
    if (Mode == 1) {
        Kinds = {ckNew, ckExisting};
        // A contour read from a file as a plain contour keeps a kind to choose.
        if (Contour.FKind == ckContour)
            Kinds << ckContour;
        KindsEnabled = true;
    } else {
        Kinds = {ckNew, ckExisting, ckContour};
        KindsEnabled = false;
    }
    SetKind(Contour.FKind);
    Name.Text = Contour.FName;
    FKeptAreaText = Contour.FArea == -1 ? Contour.FKeptAreaText : QString();
    FKeptAreaUnit = Contour.FArea == -1 ? Contour.FKeptAreaUnit : QString();
    Area.Text = Contour.FArea == -1 ? FKeptAreaText : FloatToDotStr(Contour.FArea);
    AreaInnc.Text = Contour.FAccuracy;
    ProvNumbers.Text = Contour.FProvidingPass;
}

void TContourDlgModel::SetKind(TContourKind AKind) {
    Kind = AKind;
    const TNameRule rule = NameRuleOf(Kind, Mode);
    Name.Hint = rule.Label;
    Name.MaxLength = rule.MaxLength;
}

void TContourDlgModel::Apply(TContour& Contour) const {
    const TSaveContext context;
    // The name by the rule of the kind chosen, under the caption the dialog shows.
    TFieldDecl shown = *Name.Decl;
    shown.Caption = Name.Hint;
    shown.Rule = ContourNameRule(Kind);
    if (Kind == ckExisting)
        shown.Refusal = PositiveIntMessage(Name.Hint);
    TTextField name = Name;
    name.Decl = &shown;
    // The dialog's limit in its own words first (a record number counted without leading zeros).
    if (LengthOf(Name.Text, Kind == ckExisting) > Name.MaxLength)
        throw EControlException::CreateFor(
            Name.Name,
            QStringLiteral("Значение поля \"%1\" длиннее %2 символов").arg(Name.Hint).arg(Name.MaxLength));
    const std::optional<QString> value =
        Kind == ckExisting ? PositiveIntOfControl(name, false, context) : ValueOfField(name, context);
    RequireFilledIf(Area, AreaRequired(), context);
    const std::optional<QString> area = RealOfControl(Area, !AreaRequired(), 20, 2, context);
    const std::optional<QString> accuracy = PositiveIntOfControl(AreaInnc, true, context);
    const QString passes = TextOf(ProvNumbers);
    // Its items as the save reads them, at the dialog's OK as its other fields; hidden, it is not
    // written.
    if (AccessShown())
        NumberListOf4(ProvNumbers, context);

    Contour.FKind = Kind;
    Contour.FName = value.value_or(QString());
    if (area && !FKeptAreaUnit.isEmpty() && Area.Text.trimmed() == FKeptAreaText) {
        // An area in a unit the editor does not know, left as it was read.
        Contour.FArea = -1;
    } else {
        Contour.FArea = area ? ReadNumberField(*Area.Decl, *area) : -1;
        Contour.FKeptAreaText.clear();
        Contour.FKeptAreaUnit.clear();
        Contour.FAreaUnit = QStringLiteral("sq m");
    }
    Contour.FAccuracy = accuracy.value_or(QString());
    Contour.FProvidingPass = passes;
}

TContourDlg::TContourDlg(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("ContourDlg"));
    setWindowTitle(QStringLiteral("Изменение информации по контуру"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Тип"), this), 0, 0);
    ComboBoxType = new QComboBox(this);
    ComboBoxType->setObjectName(QStringLiteral("ComboBoxType"));
    grid->addWidget(ComboBoxType, 0, 1, 1, 3);
    LabelName = new QLabel(this);
    LabelName->setObjectName(QStringLiteral("LabelName"));
    grid->addWidget(LabelName, 1, 0, 1, 4);
    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    grid->addWidget(EditName, 2, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Площадь"), this), 3, 0);
    EditArea = new QLineEdit(this);
    EditArea->setObjectName(QStringLiteral("EditArea"));
    EditArea->setToolTip(QStringLiteral("Площадь"));
    EditArea->setMaxLength(20);
    grid->addWidget(EditArea, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("кв.м."), this), 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Погрешность"), this), 4, 0);
    EditAreaInnc = new QLineEdit(this);
    EditAreaInnc->setObjectName(QStringLiteral("EditAreaInnc"));
    EditAreaInnc->setToolTip(QStringLiteral("Погрешность"));
    EditAreaInnc->setMaxLength(20);
    grid->addWidget(EditAreaInnc, 4, 1);
    LabelProvNumbers =
        new QLabel(QStringLiteral("Кадастровые номера и обозначения ЗУ для обеспечения доступа (через запятую)"), this);
    LabelProvNumbers->setObjectName(QStringLiteral("LabelProvNumbers"));
    grid->addWidget(LabelProvNumbers, 5, 0, 1, 4);
    EditProvNumbers = new QLineEdit(this);
    EditProvNumbers->setObjectName(QStringLiteral("EditProvNumbers"));
    grid->addWidget(EditProvNumbers, 6, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    FrameParts::AddOkCancel(this, layout, OKBtn, CancelBtn);
    resize(520, sizeHint().height());

    connect(ComboBoxType, &QComboBox::activated, this, [this] { ComboBoxTypeChange(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(EditName, &QLineEdit::textEdited, this, [this](const QString& T) { FModel.Name.Text = T; });
    connect(EditArea, &QLineEdit::textEdited, this, [this](const QString& T) { FModel.Area.Text = T; });
    connect(EditAreaInnc, &QLineEdit::textEdited, this, [this](const QString& T) { FModel.AreaInnc.Text = T; });
    connect(EditProvNumbers, &QLineEdit::textEdited, this, [this](const QString& T) { FModel.ProvNumbers.Text = T; });
}

void TContourDlg::BindContour(TContour& Contour, int Mode) {
    FContour = &Contour;
    FModel.Bind(Contour, Mode);
    const QSignalBlocker block(ComboBoxType);
    ComboBoxType->clear();
    for (TContourKind k : FModel.Kinds)
        ComboBoxType->addItem(KindCaption(k), int(k));
    ComboBoxType->setCurrentIndex(ComboBoxType->findData(int(FModel.Kind)));
    ComboBoxType->setEnabled(FModel.KindsEnabled);
    ShowModel();
}

void TContourDlg::ShowModel() {
    LabelName->setText(FModel.Name.Hint);
    EditName->setToolTip(FModel.Name.Hint);
    // A longer name read from a file stays whole: the check on OK reports it.
    EditName->setMaxLength(std::max(FModel.Name.MaxLength, int(FModel.Name.Text.size())));
    EditName->setText(FModel.Name.Text);
    EditArea->setText(FModel.Area.Text);
    EditAreaInnc->setText(FModel.AreaInnc.Text);
    EditProvNumbers->setText(FModel.ProvNumbers.Text);
    LabelProvNumbers->setVisible(FModel.AccessShown());
    EditProvNumbers->setVisible(FModel.AccessShown());
}

void TContourDlg::ComboBoxTypeChange() {
    const int i = ComboBoxType->currentIndex();
    if (i < 0)
        return;
    FModel.SetKind(TContourKind(ComboBoxType->itemData(i).toInt()));
    ShowModel();
}

void TContourDlg::OKBtnClick() {
    if (!FContour)
        return;
    try {
        FModel.Apply(*FContour);
    } catch (const EControlException& e) {
        QWidget* control = findChild<QWidget*>(e.ControlName);
        EControlException::ShowAtControl(control ? e.At(control) : e, false);
        if (control)
            control->setFocus();
        return;
    }
    accept();
}

void TContourDlg::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (ComboBoxType->isEnabled())
        ComboBoxType->setFocus();
    else
        EditName->setFocus();
}

void TContourDlg::done(int Result) {
    // The contour is the frame's: no reference outlives the showing.
    FContour = nullptr;
    QDialog::done(Result);
}
