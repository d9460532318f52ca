/*
 * Edits the editor's settings on working copies, so that nothing reaches the caller's
 * TEditorSettings until Store is called. Load sets the controls and copies the syntax items into
 * FCopies; the row chosen in SyntaxList decides which copy is edited. Clicks on the colour panels
 * and style boxes change that copy, and Refresh then redraws the ink and paper panels and the
 * sampler from it. FUpdating marks that the row has changed, which is the one case where the style
 * boxes follow the copy and not the other way round.
 */
#include "EESett.h"

#include "core/Named.h"
#include "EEditor.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A label does not paint its own background unless autoFillBackground is on; without it the Window
// colour set here need not show. WindowText is the colour a label writes its caption in.
void PaintPanel(QLabel* Panel, const QColor& Paper, const QColor& Ink) {
    Panel->setAutoFillBackground(true);
    QPalette P = Panel->palette();
    P.setColor(QPalette::Window, Paper);
    P.setColor(QPalette::WindowText, Ink);
    Panel->setPalette(P);
}

} // namespace

// Pushes each channel to the far end of its range, which keeps a caption readable on C: black
// gives white, and (0, 0, 128) gives (255, 255, 0). At exactly 128 red counts as dark but green
// and blue as light, so the middle grey (128, 128, 128) gives pure red.
QColor ContrastColor(const QColor& C) {
    return QColor(C.red() <= 128 ? 255 : 0, C.green() < 128 ? 255 : 0, C.blue() < 128 ? 255 : 0);
}

// Color keeps the value as given, which may be a system colour such as clWindow and not a plain
// RGB. It is this value that a click stores in an item, so the item goes on following the system
// colour.
TColorPanel::TColorPanel(quint32 Value, const QString& Caption, QWidget* Parent)
    : QLabel(Caption, Parent), Color(Value) {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAlignment(Qt::AlignCenter);
    setMinimumSize(32, 22);
}

// Passes on the button alone, as left and right mean different things to the form. A panel with no
// handler ignores the click.
void TColorPanel::mousePressEvent(QMouseEvent* Event) {
    if (OnMouseDown)
        OnMouseDown(Event->button());
}

// Many controls below are created without a parent; they get one when their layout belongs to a
// box or is added to the form's own layout.
TSettingsForm::TSettingsForm(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName("SettingsForm");
    setWindowTitle(QStringLiteral("Настройка редактора"));
    auto* Main = new QGridLayout(this);

    OptionsBox = Named(new QGroupBox(QStringLiteral("Установки редактора"), this), "OptionsBox");
    CheckBackTab = Named(new QCheckBox(QStringLiteral("Инте&ллектуальный BackSpace")), "CheckBackTab");
    CheckOverwriteBlocks = Named(new QCheckBox(QStringLiteral("&Перезапись блоков")), "CheckOverwriteBlocks");
    CheckUnstable = Named(new QCheckBox(QStringLiteral("&Постоянное выделение")), "CheckUnstable");
    CheckAutoIndent = Named(new QCheckBox(QStringLiteral("&Автоматический отступ")), "CheckAutoIndent");
    CheckSyntax = Named(new QCheckBox(QStringLiteral("Синтаксическая подсветка")), "CheckSyntax");
    CheckShift = Named(new QCheckBox(QStringLiteral("Специальный сдвиг блоков")), "CheckShift");
    auto* OL = new QVBoxLayout(OptionsBox);
    for (QCheckBox* C :
         {CheckBackTab, CheckOverwriteBlocks, CheckUnstable, CheckAutoIndent, CheckSyntax, CheckShift})
        OL->addWidget(C);
    Main->addWidget(OptionsBox, 0, 0);

    TabBox = Named(new QGroupBox(QStringLiteral("Режим табуляции"), this), "TabBox");
    RadioTabSmart = Named(new QRadioButton(QStringLiteral("Интеллектуальный")), "RadioTabSmart");
    RadioTabTab = Named(new QRadioButton(QStringLiteral("Использование символа тубуляции")), "RadioTabTab");
    RadioTabSpace = Named(new QRadioButton(QStringLiteral("Использование пробелов")), "RadioTabSpace");
    auto* TL = new QVBoxLayout(TabBox);
    // Once in the layout the three buttons share TabBox as parent, which makes them exclude each
    // other.
    for (QRadioButton* R : {RadioTabSmart, RadioTabTab, RadioTabSpace})
        TL->addWidget(R);
    Main->addWidget(TabBox, 1, 0);

    ItemsBox = Named(new QGroupBox(QStringLiteral("Элементы интерфейса"), this), "ItemsBox");
    SyntaxList = Named(new QListWidget(ItemsBox), "SyntaxList");
    (new QVBoxLayout(ItemsBox))->addWidget(SyntaxList);
    // Spans two rows, so the list stands beside both the options and the tab mode.
    Main->addWidget(ItemsBox, 0, 1, 2, 1);

    FontBox = Named(new QGroupBox(QStringLiteral("Шрифт"), this), "FontBox");
    Label1 = Named(new QLabel(QStringLiteral("Название")), "Label1");
    FontSelect = Named(new QComboBox, "FontSelect");
    FontSelect->addItems(QFontDatabase::families());
    Label2 = Named(new QLabel(QStringLiteral("Размер")), "Label2");
    SizeList = Named(new QComboBox, "SizeList");
    // The index in this list is the size minus 7. Load, Store and Refresh all count on that, so a
    // change of the limits has to be made in each of them.
    for (int S = 7; S <= 20; ++S)
        SizeList->addItem(QString::number(S));
    auto* FL = new QGridLayout(FontBox);
    FL->addWidget(Label1, 0, 0);
    FL->addWidget(FontSelect, 0, 1);
    FL->addWidget(Label2, 1, 0);
    FL->addWidget(SizeList, 1, 1);
    Main->addWidget(FontBox, 2, 0);

    ColorGroup = Named(new QGroupBox(QStringLiteral("Цвет"), this), "ColorGroup");
    auto* CL = new QGridLayout(ColorGroup);
    // The order fixes both the names LC1 to LC18 and the places in the grid: at five to a row, the
    // system colours at indexes 4 and 9 end the first two rows.
    const std::pair<quint32, const char*> Palette[18] = {
        {RGBColor(0, 0, 0), ""},     {RGBColor(128, 0, 0), ""},     {RGBColor(0, 128, 0), ""},
        {RGBColor(128, 128, 0), ""}, {clWindow, "Сист1"},           {RGBColor(0, 0, 128), ""},
        {RGBColor(128, 0, 128), ""}, {RGBColor(0, 128, 128), ""},   {RGBColor(128, 128, 128), ""},
        {clWindowText, "Сист2"},     {RGBColor(192, 192, 192), ""}, {RGBColor(255, 0, 0), ""},
        {RGBColor(0, 255, 0), ""},   {RGBColor(255, 255, 0), ""},   {RGBColor(0, 0, 255), ""},
        {RGBColor(255, 0, 255), ""}, {RGBColor(0, 255, 255), ""},   {RGBColor(255, 255, 255), ""}};
    for (int I = 0; I < 18; ++I) {
        LC[I] = Named(new TColorPanel(Palette[I].first, QString::fromUtf8(Palette[I].second), ColorGroup),
                      QStringLiteral("LC%1").arg(I + 1));
        // Black and the system text colour get a white caption, the rest a black one. Of these two
        // only the second has a caption to show.
        const bool WhiteCaption = I == 0 || I == 9;
        PaintPanel(LC[I], ResolveEditorColor(Palette[I].first), WhiteCaption ? Qt::white : Qt::black);
        // A pointer local to this pass of the loop, captured by value, so each handler reports its
        // own panel.
        TColorPanel* Panel = LC[I];
        Panel->OnMouseDown = [this, Panel](Qt::MouseButton B) { SelectColorBox(Panel, B); };
    }
    LInk = Named(new QLabel(QStringLiteral("Перо"), ColorGroup), "LInk");
    LPaper = Named(new QLabel(QStringLiteral("Фон"), ColorGroup), "LPaper");
    for (QLabel* L : {LInk, LPaper}) {
        L->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        L->setAlignment(Qt::AlignCenter);
        L->setMinimumSize(32, 22);
    }
    // Five panels to a row; the fifth column of rows 3 and 4 holds the ink and paper panels.
    int Next = 0;
    // Next moves on only when a colour is placed, so the 20 cells use up exactly 18 panels and the
    // two labels: row 2 takes indexes 10 to 13 and then LInk, row 3 takes 14 to 17 and then
    // LPaper.
    for (int Row = 0; Row < 4; ++Row)
        for (int Col = 0; Col < 5; ++Col) {
            if (Col == 4 && Row >= 2)
                CL->addWidget(Row == 2 ? LInk : LPaper, Row, Col);
            else
                CL->addWidget(LC[Next++], Row, Col);
        }
    Main->addWidget(ColorGroup, 2, 1);

    StyleBox = Named(new QGroupBox(QStringLiteral("Стиль"), this), "StyleBox");
    CheckBold = Named(new QCheckBox(QStringLiteral("Полужирный")), "CheckBold");
    CheckUnderline = Named(new QCheckBox(QStringLiteral("Подчеркнутый")), "CheckUnderline");
    CheckItalic = Named(new QCheckBox(QStringLiteral("Наклонный")), "CheckItalic");
    Sampler = Named(new QLabel(QStringLiteral("A")), "Sampler");
    Sampler->setAlignment(Qt::AlignCenter);
    Sampler->setMinimumSize(60, 40);
    Sampler->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* SL = new QHBoxLayout(StyleBox);
    auto* SChecks = new QVBoxLayout;
    for (QCheckBox* C : {CheckBold, CheckUnderline, CheckItalic})
        SChecks->addWidget(C);
    SL->addLayout(SChecks);
    SL->addWidget(Sampler);
    Main->addWidget(StyleBox, 3, 0, 1, 2);

    ButtonOk = Named(new QPushButton(QStringLiteral("&ОК")), "ButtonOk");
    ButtonCancel = Named(new QPushButton(QStringLiteral("&Отменить")), "ButtonCancel");
    ButtonHelp = Named(new QPushButton(QStringLiteral("&Помощь")), "ButtonHelp");
    auto* BL = new QHBoxLayout;
    BL->addStretch();
    for (QPushButton* B : {ButtonOk, ButtonCancel, ButtonHelp})
        BL->addWidget(B);
    Main->addLayout(BL, 4, 0, 1, 2);

    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(SyntaxList, &QListWidget::currentRowChanged, this, [this] { SelectItem(); });
    // clicked, like activated of the combo boxes below, is emitted for the user's actions only.
    // Filling the controls from Load or Refresh thus does not come back as an edit.
    for (QCheckBox* C : {CheckBold, CheckUnderline, CheckItalic})
        connect(C, &QCheckBox::clicked, this, [this] { SelectControl(); });
    connect(FontSelect, &QComboBox::activated, this, [this] { SelectControl(); });
    connect(SizeList, &QComboBox::activated, this, [this] { SelectControl(); });
}

// Can be called again for other settings, as it replaces everything shown. When both tab bits are
// set, eoUseTabChar wins; when neither is, the spaces button is chosen.
void TSettingsForm::Load(const TEditorSettings& S) {
    // The box states the opposite of the flag: it is ticked when eoUnstableMark is clear. Store
    // turns it back.
    CheckUnstable->setChecked(!(S.Options & eoUnstableMark));
    CheckAutoIndent->setChecked(S.Options & eoAutoIndent);
    CheckBackTab->setChecked(S.Options & eoAutoUnIndent);
    CheckSyntax->setChecked(S.Options & eoSyntaxHighligh);
    CheckOverwriteBlocks->setChecked(S.Options & eoOverwriteBlocks);
    CheckShift->setChecked(S.Options & eoBadShift);
    if (S.Options & eoUseTabChar)
        RadioTabTab->setChecked(true);
    else if (S.Options & eoSmartTab)
        RadioTabSmart->setChecked(true);
    else
        RadioTabSpace->setChecked(true);
    // A font that is not installed gives -1, which leaves the box without a choice and tells Store
    // to keep the name.
    FontSelect->setCurrentIndex(FontSelect->findText(S.FontName));
    // Size 10 becomes index 3; a size outside 7..20, such as 24, becomes -1, and Store then leaves
    // it as it was.
    SizeList->setCurrentIndex(S.FontSize >= 7 && S.FontSize <= 20 ? S.FontSize - 7 : -1);
    SyntaxList->clear();
    for (int I = 0; I < SyntaxItemCount; ++I) {
        SyntaxList->addItem(SyntaxItemCaption(I));
        FCopies[I] = S.Items[I];
    }
    // The copies have to be filled by now, since a change of row runs SelectItem, which reads
    // them.
    SyntaxList->setCurrentRow(0);
    SelectItem();
}

// S should come in holding the present settings: a font name or size with no choice in its box is
// left untouched. The options and the items are overwritten.
void TSettingsForm::Store(TEditorSettings& S) const {
    if (FontSelect->currentIndex() >= 0)
        S.FontName = FontSelect->currentText();
    if (SizeList->currentIndex() >= 0)
        S.FontSize = SizeList->currentIndex() + 7;
    // Built from zero, so an option whose box was cleared really goes away. Only bits set below
    // survive, and a new option therefore needs a line here as well as in Load.
    TEditOptions O = 0;
    if (!CheckUnstable->isChecked())
        O |= eoUnstableMark;
    if (CheckAutoIndent->isChecked())
        O |= eoAutoIndent;
    if (RadioTabTab->isChecked())
        O |= eoUseTabChar;
    else if (RadioTabSmart->isChecked())
        O |= eoSmartTab;
    if (CheckShift->isChecked())
        O |= eoBadShift;
    if (CheckBackTab->isChecked())
        O |= eoAutoUnIndent;
    if (CheckSyntax->isChecked())
        O |= eoSyntaxHighligh;
    if (CheckOverwriteBlocks->isChecked())
        O |= eoOverwriteBlocks;
    S.Options = O;
    for (int I = 0; I < SyntaxItemCount; ++I)
        S.Items[I] = FCopies[I];
}

// Points into FCopies, so a change through the result is a change of the working copy. Null when
// no row is current, as after the list is cleared; callers have to test for it.
TSyntaxOption* TSettingsForm::Selected() {
    const int Row = SyntaxList->currentRow();
    return Row >= 0 && Row < SyntaxItemCount ? &FCopies[Row] : nullptr;
}

// The flag has to be set before Refresh, which fills the style boxes only when it sees it and then
// clears it.
void TSettingsForm::SelectItem() {
    // The style boxes follow the newly selected item.
    FUpdating = true;
    Refresh();
}

// The left button sets the ink and the right one the paper; any other button leaves the item
// alone. The unresolved Color is stored, not the shade seen on the panel.
void TSettingsForm::SelectColorBox(const TColorPanel* Panel, Qt::MouseButton Button) {
    TSyntaxOption* P = Selected();
    if (!P)
        return;
    if (Button == Qt::LeftButton)
        P->Ink = Panel->Color;
    else if (Button == Qt::RightButton)
        P->Paper = Panel->Color;
    else
        return;
    Refresh();
}

// Serves the style boxes and the font boxes alike. After a change of font the style is computed
// again from boxes that already match it, so only the sampler changes. With strike-out and bold
// set, ticking italic gives all three.
void TSettingsForm::SelectControl() {
    TSyntaxOption* P = Selected();
    if (P && !FUpdating)
        // Strike-out has no box: it is kept as it was.
        P->Style = quint8((P->Style & fsStrikeOut) | (CheckBold->isChecked() ? fsBold : 0) |
                          (CheckUnderline->isChecked() ? fsUnderline : 0) |
                          (CheckItalic->isChecked() ? fsItalic : 0));
    Refresh();
}

// Shows the selected copy and never changes it. The font name and size come from the boxes, as
// they are common to all items, while the colours and style come from the item.
void TSettingsForm::Refresh() {
    const TSyntaxOption* P = Selected();
    if (!P) {
        // Cleared here too: left set, it would make SelectControl ignore the next click on a style
        // box.
        FUpdating = false;
        return;
    }
    const QColor Ink = ResolveEditorColor(P->Ink), Paper = ResolveEditorColor(P->Paper);
    // Each panel is filled with the colour it stands for, and its caption takes the contrast so
    // that it does not vanish into it.
    PaintPanel(LInk, Ink, ContrastColor(Ink));
    PaintPanel(LPaper, Paper, ContrastColor(Paper));
    QFont F(FontSelect->currentIndex() >= 0 ? FontSelect->currentText() : QString());
    // With no size chosen the index is -1 and the sum 6, which max raises to 7, the smallest size
    // offered.
    F.setPointSize(std::max(7, SizeList->currentIndex() + 7));
    F.setBold(P->Style & fsBold);
    F.setItalic(P->Style & fsItalic);
    F.setUnderline(P->Style & fsUnderline);
    F.setStrikeOut(P->Style & fsStrikeOut);
    Sampler->setFont(F);
    PaintPanel(Sampler, Paper, Ink);
    // After a click the boxes already hold what the user chose, so they are written only when
    // another item was selected.
    if (FUpdating) {
        const QSignalBlocker B1(CheckBold), B2(CheckUnderline), B3(CheckItalic);
        CheckBold->setChecked(P->Style & fsBold);
        CheckUnderline->setChecked(P->Style & fsUnderline);
        CheckItalic->setChecked(P->Style & fsItalic);
        FUpdating = false;
    }
}
