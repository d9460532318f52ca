/*
 * Runs the address dialog: choices and typed text go into Editor at once, while the bound address
 * is written only on OK. The constructor builds the controls and loads the kind lists, BindAddress
 * points Editor at one address and refreshes the controls, and Execute does both binding and
 * running. A look-up choice passes through ComboChange to Editor and comes back through
 * ShowLookups, which refills all five look-up combos and both code edits. ExecDialogOver is usable
 * with other dialogs too: it lends the dialog to the opener's window, fits it to the screen, runs
 * it and gives it back.
 */
#include "FormAddress.h"

#include "FormAbstract.h"

#include "widgets/UiServices.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QScreen>
#include <QComboBox>
#include <QPointer>
#include <QGridLayout>
#include <QLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

// Long code names make lists as wide as their longest entry: such a dialog is narrowed to the
// screen, its lists showing the start of each entry (the whole entry drops down).
void FitDialogToScreen(QDialog& Dialog) {
    // The primary screen stands in when the dialog reports none; with no screen at all the size is
    // left as it is.
    const QScreen* screen = Dialog.screen() ? Dialog.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize room = screen->availableGeometry().size();
    Dialog.adjustSize();
    // Only a dialog too wide for the screen is changed. Combos that already have the fixed-length
    // policy are skipped, as their width does not follow their entries.
    if (Dialog.sizeHint().width() > room.width())
        for (QComboBox* c : Dialog.findChildren<QComboBox*>())
            if (c->sizeAdjustPolicy() != QComboBox::AdjustToMinimumContentsLengthWithIcon) {
                c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
                // The width now comes from 30 characters instead of the longest entry; the view's
                // elide mode is switched off so that the dropped list does not shorten the text
                // with dots.
                c->setMinimumContentsLength(30);
                c->view()->setTextElideMode(Qt::ElideNone);
                // The list keeps its measured minimum until its style changes.
                QEvent restyled(QEvent::StyleChange);
                QApplication::sendEvent(c, &restyled);
            }
    if (QLayout* layout = Dialog.layout()) {
        // The layout caches size hints, so it is invalidated and activated here; otherwise the
        // last adjustSize could still work with the widths measured before the combos shrank.
        layout->invalidate();
        layout->activate();
    }
    Dialog.setMaximumSize(room);
    Dialog.adjustSize();
}

} // namespace

int ExecDialogOver(QDialog& Dialog, QWidget* Opener) {
    // A dialog of one window stays that window's; a shared one goes to the window that opens it.
    QWidget* owner = Opener                 ? Opener->window()
                     : Dialog.parentWidget() ? nullptr
                                             : QApplication::activeWindow();
    // Opener may lie inside Dialog, or Dialog may itself be the active window; a widget cannot
    // become its own parent, so it then stays where it is.
    if (owner == &Dialog)
        owner = nullptr;
    // A guarded pointer, because the former parent may be destroyed while the dialog runs; the
    // dialog then goes back to having no parent instead of to a dangling one.
    const QPointer<QWidget> previous = Dialog.parentWidget();
    // False when no owner was found or the dialog already belongs to it. For example, a dialog
    // with a parent and a null Opener gives a null owner and is run unmoved.
    const bool moved = owner && owner != previous;
    // The flags are passed along because setParent without them would turn the dialog into a plain
    // child widget inside the owner.
    if (moved)
        Dialog.setParent(owner, Dialog.windowFlags() | Qt::Dialog);
    FitDialogToScreen(Dialog);
    const int result = UiServices().ExecDialog(Dialog);
    if (moved)
        Dialog.setParent(previous, Dialog.windowFlags());
    return result;
}

namespace {

// The order in which the look-ups are connected and refilled; LookupCombo gives the combo for each
// level.
const TKladrLevel LookupLevels[KladrLevelCount] = {TKladrLevel::Regions, TKladrLevel::Districts,
                                                   TKladrLevel::Cities, TKladrLevel::Towns,
                                                   TKladrLevel::Streets};

// The width is set by a character count, not by the entries, so refilling a look-up does not make
// the dialog jump. The constructor lowers the 40 characters to 16 for the kind combos.
QComboBox* NewCombo(QWidget* Parent, const char* Name) {
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    c->setMaxVisibleItems(20);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(40);
    return c;
}

// An edit of a declared part: it takes no more than the part's width.
QLineEdit* NewEdit(QWidget* Parent, const char* Name) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    // The object name is the key of the declared field, so it must be set before this line and
    // match a declaration. ButtonOkClick also uses object names to find the control of an error.
    e->setMaxLength(AddressFields().Field(e->objectName()).Rule.Width);
    return e;
}

} // namespace

// Controls come first, then connections, then the kind lists, and last the two Show calls, which
// need all of these. The user-only signals activated and textEdited are used, so filling a control
// from Editor does not write back into Editor.
TFormAddress::TFormAddress(QWidget* Parent) : QDialog(Parent) {
    setObjectName(QStringLiteral("FormAddress"));
    setWindowTitle(QStringLiteral("Адрес"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    ComboRegions = NewCombo(this, "ComboRegions");
    ComboDistricts = NewCombo(this, "ComboDistricts");
    ComboCities = NewCombo(this, "ComboCities");
    ComboTowns = NewCombo(this, "ComboTowns");
    ComboStreets = NewCombo(this, "ComboStreets");
    const std::pair<const char*, QComboBox*> lookups[] = {
        {"Субъект РФ", ComboRegions},
        {"Район", ComboDistricts},
        {"Муниципальное образование", ComboCities},
        {"Населенный пункт", ComboTowns},
        {"Улица", ComboStreets},
    };
    int row = 0;
    for (const auto& [label, combo] : lookups) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
        grid->addWidget(combo, row, 1, 1, 3);
        ++row;
    }
    ComboBoxHouse = NewCombo(this, "ComboBoxHouse");
    ComboBoxKorpus = NewCombo(this, "ComboBoxKorpus");
    ComboBoxBuilding = NewCombo(this, "ComboBoxBuilding");
    ComboBoxApartment = NewCombo(this, "ComboBoxApartment");
    EditHouse = NewEdit(this, "EditHouse");
    EditKorpus = NewEdit(this, "EditKorpus");
    EditBuilding = NewEdit(this, "EditBuilding");
    EditApartment = NewEdit(this, "EditApartment");
    const std::pair<QComboBox*, QLineEdit*> kinds[] = {
        {ComboBoxHouse, EditHouse},
        {ComboBoxKorpus, EditKorpus},
        {ComboBoxBuilding, EditBuilding},
        {ComboBoxApartment, EditApartment},
    };
    for (int k = 0; k < AddressKindCount; ++k) {
        QComboBox* combo = kinds[k].first;
        QLineEdit* edit = kinds[k].second;
        combo->setMinimumContentsLength(16);
        // Two kinds share a row, each taking a combo column and an edit column: k = 3 gives row +
        // 1, with the combo in column 2 and the edit in column 3.
        grid->addWidget(combo, row + k / 2, (k % 2) * 2);
        grid->addWidget(edit, row + k / 2, (k % 2) * 2 + 1);
        connect(combo, &QComboBox::activated, this,
                [this, combo, k](int I) { Editor.KindCodes[k] = combo->itemData(I).toString(); });
        connect(edit, &QLineEdit::textEdited, this, [this, k](const QString& T) { Editor.Numbers[k] = T; });
    }
    // The four kinds above took two rows.
    row += 2;
    // The state's schema requires both codes: where no directory gives them they are typed.
    EditOKATO = NewEdit(this, "EditOKATO");
    EditKLADR = NewEdit(this, "EditKLADR");
    grid->addWidget(new QLabel(QStringLiteral("Код ОКАТО"), this), row, 0);
    grid->addWidget(EditOKATO, row, 1);
    grid->addWidget(new QLabel(QStringLiteral("Код КЛАДР"), this), row, 2);
    grid->addWidget(EditKLADR, row, 3);
    // Spaces around a typed or pasted code are dropped in Editor, while the edit keeps showing
    // them until the next ShowLookups.
    connect(EditOKATO, &QLineEdit::textEdited, this, [this](const QString& T) { Editor.Okato = T.trimmed(); });
    connect(EditKLADR, &QLineEdit::textEdited, this, [this](const QString& T) { Editor.Kladr = T.trimmed(); });
    ++row;
    EditOther = NewEdit(this, "EditOther");
    EditNote = NewEdit(this, "EditNote");
    grid->addWidget(new QLabel(QStringLiteral("Иное описание адреса"), this), row, 0);
    grid->addWidget(EditOther, row, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Неформализованное описание адреса"), this), row + 1, 0);
    grid->addWidget(EditNote, row + 1, 1, 1, 3);
    connect(EditOther, &QLineEdit::textEdited, this, [this](const QString& T) { Editor.Other = T; });
    connect(EditNote, &QLineEdit::textEdited, this, [this](const QString& T) { Editor.Note = T; });
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ButtonOk = new QPushButton(QStringLiteral("OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    // The layout holds the dialog at its size hint, so the user cannot resize it and it follows
    // changes of its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    for (const TKladrLevel level : LookupLevels) {
        QComboBox* combo = LookupCombo(level);
        connect(combo, &QComboBox::activated, this, [this, level](int I) { ComboChange(level, I); });
    }
    connect(ButtonOk, &QPushButton::clicked, this, &TFormAddress::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The kind lists are read once; a missing schema is reported once.
    for (int k = 0; k < AddressKindCount; ++k) {
        QString problem;
        Editor.KindLists[k] = LoadClassifierList(AddressKindSchema(k), &problem);
        Editor.KindCodes[k] = SelectTypeCode(Editor.KindLists[k], {}, false);
        // Static, so it is shared by all dialogs of this class: FormAddress makes a new one for
        // each use, and a member would repeat the message every time.
        static QSet<QString> reported;
        if (!problem.isEmpty() && !reported.contains(AddressKindSchema(k))) {
            reported.insert(AddressKindSchema(k));
            UiServices().MessageBox(this, problem, MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
        }
    }
    ShowLookups();
    ShowKinds();
}

// Streets leaves the switch and is returned after it, so that every path returns a combo.
QComboBox* TFormAddress::LookupCombo(TKladrLevel Level) const {
    switch (Level) {
    case TKladrLevel::Regions:
        return ComboRegions;
    case TKladrLevel::Districts:
        return ComboDistricts;
    case TKladrLevel::Cities:
        return ComboCities;
    case TKladrLevel::Towns:
        return ComboTowns;
    case TKladrLevel::Streets:
        break;
    }
    return ComboStreets;
}

// Only the pointer is kept, so Address must live until the dialog has closed. The controls are
// refreshed last, once Editor has both the directory and the address.
void TFormAddress::BindAddress(TAddress& Address) {
    FAddress = &Address;
    const std::shared_ptr<const TKladrDirectory> directory = SharedKladr();
    if (!directory) {
        // Addresses still show and save without the directory; only the look-ups are missing.
        static QSet<QString> reported;
        // The text of the problem is the key, so the same problem is told once while a different
        // one is still reported.
        const QString problem = KladrProblem();
        if (!problem.isEmpty() && !reported.contains(problem)) {
            reported.insert(problem);
            UiServices().MessageBox(this, problem + QStringLiteral(" Выбор из справочника адресов недоступен."),
                                    MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
        }
    }
    Editor.SetDirectory(directory);
    Editor.Bind(Address);
    setWindowTitle(Editor.Caption());
    ShowLookups();
    ShowKinds();
}

// The dialog is accepted through ButtonOkClick, the one place here that assigns to the bound
// address; any other way of closing gives false.
bool TFormAddress::Execute(TAddress& Address, QWidget* Opener) {
    BindAddress(Address);
    return ExecDialogOver(*this, Opener) == QDialog::Accepted;
}

QString TFormAddress::RegionName(const QString& RegionCode) const {
    return KladrRegionName(RegionCode);
}

// The parts are applied to a copy and read again there. Each of the three calls in the try block
// may refuse, and the bound address is assigned only after all have passed, so a refusal cannot
// leave it half written.
void TFormAddress::ButtonOkClick() {
    // A code of a wrong form, or a part its field refuses, is said at its control; the dialog stays
    // open and nothing is written.
    TAddress address = FAddress ? *FAddress : TAddress();
    try {
        Editor.CheckCodes();
        Editor.Apply(address);
        address.ReadParts();
    } catch (const EControlException& e) {
        // The error carries only a control name; it is thrown on with the child widget of that
        // name, or with null when the dialog has no such child.
        throw e.At(findChild<QWidget*>(e.ControlName));
    }
    if (FAddress)
        *FAddress = address;
    accept();
}

// Turns a combo index into a choice, the reverse of ShowLookups. With 3 entries and a kept name,
// index 0 is NoChoice, 1 to 3 are entries 0 to 2, and 4 is KeptChoice.
void TFormAddress::ComboChange(TKladrLevel Level, int Index) {
    const TKladrLookup& l = Editor.Lookup(Level);
    int choice = TKladrLookup::NoChoice;
    if (Index >= 1 && Index <= l.Entries.size())
        choice = Index - 1;
    else if (Index == l.Entries.size() + 1 && l.Kept)
        choice = TKladrLookup::KeptChoice;
    Editor.Choose(Level, choice);
    // All levels are shown again, not just this one, since a choice can change the other look-ups
    // and the codes.
    ShowLookups();
}

void TFormAddress::ShowLookups() {
    for (const TKladrLevel level : LookupLevels) {
        QComboBox* combo = LookupCombo(level);
        const TKladrLookup& l = Editor.Lookup(level);
        // Clearing and refilling would otherwise emit index changes for states that exist only
        // halfway through the loop.
        const QSignalBlocker block(combo);
        combo->clear();
        combo->addItem(QStringLiteral("-"));
        for (const TKladrEntry& e : l.Entries)
            combo->addItem(e.Text().trimmed(), e.Code);
        // A stored name the directory lacks: shown as it is, and kept.
        if (l.Kept)
            combo->addItem(l.Kept->Text().trimmed());
        // Index 0 is "-", so entry n sits at n + 1 and the kept name comes after the last entry:
        // at 4 when there are 3 entries. ComboChange relies on this same layout.
        int index = 0;
        if (l.Choice >= 0)
            index = l.Choice + 1;
        else if (l.Choice == TKladrLookup::KeptChoice && l.Kept)
            index = int(l.Entries.size()) + 1;
        combo->setCurrentIndex(index);
    }
    // A choice in the directory gives the codes.
    EditOKATO->setText(Editor.Okato);
    EditKLADR->setText(Editor.Kladr);
}

void TFormAddress::ShowKinds() {
    // Both arrays must keep the order of the constructor's kinds table, because k also indexes
    // KindLists, KindCodes and Numbers in Editor.
    QComboBox* const combos[] = {ComboBoxHouse, ComboBoxKorpus, ComboBoxBuilding, ComboBoxApartment};
    QLineEdit* const edits[] = {EditHouse, EditKorpus, EditBuilding, EditApartment};
    for (int k = 0; k < AddressKindCount; ++k) {
        ShowClassifier(combos[k], Editor.KindLists[k], Editor.KindCodes[k]);
        edits[k]->setText(Editor.Numbers[k]);
    }
    EditOther->setText(Editor.Other);
    EditNote->setText(Editor.Note);
}

void TFormAddress::showEvent(QShowEvent* Event) {
    // The base class handles the event first; then the focus goes to the first look-up, so that
    // each showing starts at the top.
    QDialog::showEvent(Event);
    if (ComboRegions->isEnabled())
        ComboRegions->setFocus();
}

// The caller owns the dialog. It has no parent, so ExecDialogOver places it over the opener's
// window or, without an opener, over the active one.
std::unique_ptr<TFormAddress> FormAddress() {
    return std::make_unique<TFormAddress>();
}
