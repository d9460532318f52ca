/*
 * Runs the editor's find and replace dialog as two tab pages, each with its own copy of the search
 * text, the case and whole word boxes and the direction. SetValues fills both pages before the
 * form is shown, and Values reads the page in front after it closes. While the form is open the
 * copies may differ: PageEnter carries them over only when the user changes tabs. The action
 * buttons close the form with a result code and do no searching themselves, so the caller acts on
 * the code together with Values.
 */
#include "EEFind.h"

#include "core/Named.h"
#include "widgets/WindowPlacement.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

} // namespace

// Builds both pages completely before any signal is connected; the order matters because PageEnter
// touches the controls of both pages.
TFindReplaceForm::TFindReplaceForm(QWidget* Parent) : QDialog(Parent) {
    KeepAboveToolWindows(this);
    setObjectName("FindReplaceForm");
    setWindowTitle(FindFormText::FindCaption);
    auto* Main = new QVBoxLayout(this);
    Pages = Named(new QTabWidget(this), "Pages");
    Main->addWidget(Pages);

    // Builds the option boxes that both pages share in form. The controls come back through the
    // pointer references, so one lambda fills the members of either page. The returned row has no
    // owner until the caller adds it to the page's layout.
    auto MakeOptions = [](QWidget* Page, QGroupBox*& Params, QCheckBox*& Case, QCheckBox*& Whole,
                          QGroupBox*& Dir, QRadioButton*& Up, QRadioButton*& Down, const char* N1,
                          const char* N2, const char* N3, const char* N4, const char* N5, const char* N6) {
        Params = Named(new QGroupBox(QStringLiteral("Параметры поиска"), Page), N1);
        Case = Named(new QCheckBox(QStringLiteral("&Различать регистр букв"), Params), N2);
        Whole = Named(new QCheckBox(QStringLiteral("Искать &целые слова"), Params), N3);
        auto* PL = new QVBoxLayout(Params);
        PL->addWidget(Case);
        PL->addWidget(Whole);
        Dir = Named(new QGroupBox(QStringLiteral("Направление поиска"), Page), N4);
        // Both radio buttons have Dir as parent, and Qt makes radio buttons of one parent exclude
        // each other. The pair on one page therefore never unchecks the pair on the other.
        Up = Named(new QRadioButton(QStringLiteral("&Вверх"), Dir), N5);
        Down = Named(new QRadioButton(QStringLiteral("В&низ"), Dir), N6);
        auto* DL = new QVBoxLayout(Dir);
        DL->addWidget(Up);
        DL->addWidget(Down);
        auto* Row = new QHBoxLayout;
        Row->addWidget(Params);
        Row->addWidget(Dir);
        return Row;
    };

    // The page is created without a parent; addTab below hands it to the tab widget, which then
    // owns it.
    FindPage = Named(new QWidget, "FindPage");
    Label1 = Named(new QLabel(QStringLiteral("&Текст для поиска"), FindPage), "Label1");
    FindText1 = Named(new QLineEdit(FindPage), "FindText1");
    Label1->setBuddy(FindText1);
    auto* FL = new QVBoxLayout(FindPage);
    FL->addWidget(Label1);
    FL->addWidget(FindText1);
    FL->addLayout(MakeOptions(FindPage, GroupBox1, CheckCase1, CheckWhole1, GroupBox2, RadioUp1, RadioDown1,
                              "GroupBox1", "CheckCase1", "CheckWhole1", "GroupBox2", "RadioUp1",
                              "RadioDown1"));
    ButtonFind = Named(new QPushButton(QStringLiteral("&Искать"), FindPage), "ButtonFind");
    ButtonExit1 = Named(new QPushButton(QStringLiteral("&Отменить"), FindPage), "ButtonExit1");
    auto* FB = new QHBoxLayout;
    FB->addStretch();
    FB->addWidget(ButtonFind);
    FB->addWidget(ButtonExit1);
    FL->addLayout(FB);
    Pages->addTab(FindPage, QStringLiteral("Поиск"));

    ReplacePage = Named(new QWidget, "ReplacePage");
    Label2 = Named(new QLabel(QStringLiteral("&Текст для поиска"), ReplacePage), "Label2");
    FindText2 = Named(new QLineEdit(ReplacePage), "FindText2");
    Label2->setBuddy(FindText2);
    Label3 = Named(new QLabel(QStringLiteral("&Заменить на"), ReplacePage), "Label3");
    ReplaceText = Named(new QLineEdit(ReplacePage), "ReplaceText");
    Label3->setBuddy(ReplaceText);
    auto* RL = new QVBoxLayout(ReplacePage);
    auto* Grid = new QGridLayout;
    Grid->addWidget(Label2, 0, 0);
    Grid->addWidget(FindText2, 0, 1);
    Grid->addWidget(Label3, 1, 0);
    Grid->addWidget(ReplaceText, 1, 1);
    RL->addLayout(Grid);
    RL->addLayout(MakeOptions(ReplacePage, GroupBox3, CheckCase2, CheckWhole2, GroupBox4, RadioUp2,
                              RadioDown2, "GroupBox3", "CheckCase2", "CheckWhole2", "GroupBox4", "RadioUp2",
                              "RadioDown2"));
    ButtonReplaceAll =
        Named(new QPushButton(QStringLiteral("Заменить &все"), ReplacePage), "ButtonReplaceAll");
    ButtonReplace = Named(new QPushButton(QStringLiteral("&Заменить"), ReplacePage), "ButtonReplace");
    ButtonCanvel2 = Named(new QPushButton(QStringLiteral("&Отменить"), ReplacePage), "ButtonCanvel2");
    auto* RB = new QHBoxLayout;
    RB->addStretch();
    RB->addWidget(ButtonReplaceAll);
    RB->addWidget(ButtonReplace);
    RB->addWidget(ButtonCanvel2);
    RL->addLayout(RB);
    Pages->addTab(ReplacePage, QStringLiteral("Замена"));

    // Down is the direction on both pages until SetValues says otherwise.
    RadioDown1->setChecked(true);
    RadioDown2->setChecked(true);
    // done hides the dialog and makes the code the result of exec; the controls keep their
    // contents, so Values can still be read afterwards.
    connect(ButtonFind, &QPushButton::clicked, this, [this] { done(frFind); });
    connect(ButtonReplace, &QPushButton::clicked, this, [this] { done(frReplace); });
    connect(ButtonReplaceAll, &QPushButton::clicked, this, [this] { done(frReplaceAll); });
    connect(ButtonExit1, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonCanvel2, &QPushButton::clicked, this, &QDialog::reject);
    // Connected last, since adding the first tab to an empty tab widget already emits
    // currentChanged. Connected earlier, PageEnter would run while the pointers of the replace
    // page are still unset.
    connect(Pages, &QTabWidget::currentChanged, this, [this] { PageEnter(); });
}

// Writes the same search to both pages, whichever is to be shown, so that the first change of tab
// copies equal values.
void TFindReplaceForm::SetValues(const TFindReplaceValues& V) {
    // Both buttons of a pair have to be set: Qt ignores setChecked(false) on the checked button of
    // an exclusive group. Going from up to down, the call on RadioUp1 does nothing and checking
    // RadioDown1 is what releases it.
    for (QRadioButton* R : {RadioUp1, RadioUp2})
        R->setChecked(V.Upwards);
    for (QRadioButton* R : {RadioDown1, RadioDown2})
        R->setChecked(!V.Upwards);
    CheckWhole1->setChecked(V.WholeWords);
    CheckWhole2->setChecked(V.WholeWords);
    CheckCase1->setChecked(V.MatchCase);
    CheckCase2->setChecked(V.MatchCase);
    FindText1->setText(V.FindText);
    FindText2->setText(V.FindText);
    ReplaceText->setText(V.ReplaceText);
    // Keeps the page change from running PageEnter, which would copy between the pages and move
    // the focus. The window title, which PageEnter would have set, is therefore set here by hand.
    const QSignalBlocker Block(Pages);
    Pages->setCurrentWidget(V.ReplacePage ? ReplacePage : FindPage);
    setWindowTitle(V.ReplacePage ? FindFormText::ReplaceCaption : FindFormText::FindCaption);
}

// Has to pick the page in front, because the other one is stale after typing: with "abc" typed on
// the find page and ButtonFind clicked, FindText2 still holds the former text. ReplaceText has a
// single field and is returned for either page, so a find also carries it.
TFindReplaceValues TFindReplaceForm::Values() const {
    TFindReplaceValues V;
    V.ReplacePage = Pages->currentWidget() == ReplacePage;
    V.FindText = V.ReplacePage ? FindText2->text() : FindText1->text();
    V.ReplaceText = ReplaceText->text();
    V.MatchCase = V.ReplacePage ? CheckCase2->isChecked() : CheckCase1->isChecked();
    V.WholeWords = V.ReplacePage ? CheckWhole2->isChecked() : CheckWhole1->isChecked();
    V.Upwards = V.ReplacePage ? RadioUp2->isChecked() : RadioUp1->isChecked();
    return V;
}

// Runs after the tab has changed, so the current page is the one entered and the other is the one
// just left, whose values are the newer. Called without a change of tab, it would overwrite the
// user's latest input with the older copy.
void TFindReplaceForm::PageEnter() {
    if (Pages->currentWidget() == FindPage) {
        setWindowTitle(FindFormText::FindCaption);
        CheckCase1->setChecked(CheckCase2->isChecked());
        CheckWhole1->setChecked(CheckWhole2->isChecked());
        RadioUp1->setChecked(RadioUp2->isChecked());
        RadioDown1->setChecked(RadioDown2->isChecked());
        FindText1->setText(FindText2->text());
        FindText1->setFocus();
    } else {
        setWindowTitle(FindFormText::ReplaceCaption);
        CheckCase2->setChecked(CheckCase1->isChecked());
        CheckWhole2->setChecked(CheckWhole1->isChecked());
        RadioUp2->setChecked(RadioUp1->isChecked());
        RadioDown2->setChecked(RadioDown1->isChecked());
        FindText2->setText(FindText1->text());
        FindText2->setFocus();
    }
}

// Does not call PageEnter, since no page was left and a copy could only go the wrong way. The
// focus is set here because SetValues switches pages with the signal blocked and leaves it alone.
void TFindReplaceForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Activation refreshes the caption and focus; the page values already agree.
    if (Pages->currentWidget() == FindPage) {
        setWindowTitle(FindFormText::FindCaption);
        FindText1->setFocus();
    } else {
        setWindowTitle(FindFormText::ReplaceCaption);
        FindText2->setFocus();
    }
}
