/*
 * Exercises a balloon hint that points at a control on a form: placement, per-show options, timed
 * closing, closing on form events, clicks, and how long the attached exception lives. The fixture
 * builds a real form with two line edits, and the tests show a balloon at one of them, then
 * inspect the window, the hint data and the active flag. Events are either sent straight to a
 * widget by Click or left to the Qt queue, which Settle drains before results are checked. The
 * tests need a running QApplication and a platform that grants activation and focus.
 */
#include "widgets/BalloonHint.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Sends press and release synchronously, so the target has handled both by the time this returns.
// Pos is in the target's own coordinates. The buttons state holds the left button during the press
// and is empty for the release, as Qt reports a real click.
void Click(QWidget* Target, QPoint Pos) {
    for (QEvent::Type Type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent Event(Type, QPointF(Pos), QPointF(Target->mapToGlobal(Pos)), Qt::LeftButton,
                          Type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(Target, &Event);
    }
}

// Handling one event can post others, such as a show leading to activation and then focus changes,
// so a single pass may not be enough. The passes are bounded and do not wait for time to elapse.
void Settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class BalloonHintTest : public ::testing::Test {
protected:
    void SetUp() override {
        FForm.setObjectName(QStringLiteral("FormMP"));
        FForm.setWindowTitle(QStringLiteral("Межевой план"));
        FEdit1->setObjectName(QStringLiteral("EditCadNum"));
        FEdit2->setObjectName(QStringLiteral("EditArea"));
        FEdit1->setGeometry(20, 120, 200, 24);
        FEdit2->setGeometry(20, 170, 200, 24);
        FForm.setGeometry(200, 200, 420, 260);
        FForm.show();
        FForm.activateWindow();
        Settle();
        // Focus starts on the second edit, so a test that later finds it on the first knows that
        // showing the balloon moved it there.
        FEdit2->setFocus();
        Settle();
    }
    // The anchor in global coordinates: the middle of the control's bottom edge. For the first
    // edit, at (20, 120) and sized 200 by 24, that is (120, 144) within the form.
    QPoint Target(QWidget* Control) const {
        return Control->mapToGlobal(QPoint(Control->width() / 2, Control->height()));
    }

    QWidget FForm;
    QLineEdit* FEdit1 = new QLineEdit(&FForm);
    QLineEdit* FEdit2 = new QLineEdit(&FForm);
    // Declared last, so it is destroyed first, while the form and the edits it pointed at still
    // exist. The edits themselves belong to the form, which deletes them.
    TVxBalloonHint FHint;
};

TEST_F(BalloonHintTest, AppearsAtTheControlWithTheText) {
    FHint.DefaultBalloonPosition = bpRightUp;
    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Неверно введен кадастровый номер."), ikError, 0, QString(),
                        0);
    ASSERT_TRUE(FHint.BalloonActive());
    TVxBalloonWindow* Window = FHint.Window();
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), FEdit1);
    EXPECT_EQ(FHint.HintData().Hint, QStringLiteral("Неверно введен кадастровый номер."));
    EXPECT_EQ(Window->Position(), bpRightUp);
    // The stem tip lands above the middle of the control's bottom edge by the switch height.
    EXPECT_EQ(Window->mapToGlobal(Window->StemTip()), Target(FEdit1) - QPoint(0, FEdit1->height() - 8));
    // StemPoint is kept in form coordinates. Here the edit is 24 high, so the tip sits 24 - 8 = 16
    // above its bottom edge, at (120, 128) in the form.
    EXPECT_EQ(FHint.HintData().StemPoint, FForm.mapFromGlobal(Window->mapToGlobal(Window->StemTip())));

    FHint.DefaultBalloonPosition = bpRightDown;
    FHint.ShowBalloonAt(FEdit2, QStringLiteral("Второе"), ikInformation, 0, QStringLiteral("Заголовок"), 0);
    // A balloon hanging below puts its tip exactly on the anchor, with no switch height. The
    // window pointer taken before this second show is still used, so the same window must serve
    // both shows.
    EXPECT_EQ(Window->mapToGlobal(Window->StemTip()), Target(FEdit2));
    EXPECT_EQ(Window->geometry().top(), Target(FEdit2).y());
    EXPECT_EQ(FHint.HintData().Header, QStringLiteral("Заголовок"));
}

// A show without a control is ignored: it neither closes nor rewrites the balloon already on
// screen.
TEST_F(BalloonHintTest, NoControlLeavesTheShowingBalloon) {
    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 0);
    FHint.ShowBalloonAt(nullptr, QStringLiteral("Другой"), ikError, 0, QString(), 0);
    EXPECT_TRUE(FHint.BalloonActive());
    EXPECT_EQ(FHint.HintData().Hint, QStringLiteral("Текст"));
}

TEST_F(BalloonHintTest, NearTheTopOfTheDesktopItHangsBelowTheControl) {
    // With the form at the desktop's top edge and the edit 10 below the form's top, two lines of
    // text have no room above the control. The requested upward position must then be swapped for
    // the downward one.
    FForm.move(FForm.screen()->virtualGeometry().topLeft());
    FEdit1->move(10, 10);
    Settle();
    FHint.DefaultBalloonPosition = bpRightUp;
    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Слишком высоко\nдля балуна сверху"), ikError, 0, QString(),
                        0);
    EXPECT_EQ(FHint.Window()->Position(), bpRightDown);
    EXPECT_GE(FHint.Window()->geometry().top(), FForm.screen()->virtualGeometry().top());
}

TEST_F(BalloonHintTest, OptionsShapeTheBalloon) {
    FHint.DefaultBalloonPosition = bpRightDown;
    const QString Text = QStringLiteral("Сообщение об ошибке");
    FHint.ShowBalloonAt(FEdit1, Text, ikNone, 0, QString(), 0);
    const int Plain = FHint.Window()->height();
    EXPECT_TRUE(FHint.Window()->AdditionalLabel()->isVisibleTo(FHint.Window()));

    FHint.ShowBalloonAt(FEdit1, Text, ikNone, boNoAdditionalLabel, QString(), 0);
    // Dropping the additional label makes the window 13 pixels shorter than the same text shown
    // with it.
    EXPECT_EQ(FHint.Window()->height(), Plain - 13);
    EXPECT_FALSE(FHint.Window()->AdditionalLabel()->isVisibleTo(FHint.Window()));

    // With this option the text becomes the header and the hint body stays empty.
    FHint.ShowBalloonAt(FEdit1, Text, ikError, boExceptionMessage, QString(), 0);
    EXPECT_EQ(FHint.HintData().Header, Text);
    EXPECT_TRUE(FHint.HintData().Hint.isEmpty());

    // The per-show options are gone after the close; the close button stays unless refused.
    FHint.CloseBalloon(false);
    EXPECT_EQ(FHint.Options(), TVxBalloonOptions(boShowCloseBtn));
    FHint.ShowBalloonAt(FEdit1, Text, ikNone, boDontShowCloseBtn, QString(), 0);
    EXPECT_FALSE(FHint.HintData().ShowCloseButton);
    FHint.CloseBalloon(false);
    EXPECT_EQ(FHint.Options(), TVxBalloonOptions(0));
}

TEST_F(BalloonHintTest, VisibleTimeCountsDownInTicks) {
    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 10000);
    // The ticks are called directly, so no real time has to pass. A time of 10000 survives 100
    // ticks and closes on the 101st.
    for (int i = 0; i < 100; ++i)
        FHint.TimerTick();
    EXPECT_TRUE(FHint.BalloonActive());
    FHint.TimerTick();
    EXPECT_FALSE(FHint.BalloonActive());

    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 10000);
    for (int i = 0; i < 60; ++i)
        FHint.TimerTick();
    // Setting the time again restarts the countdown. After 60 ticks only about 40 would be left,
    // yet the balloon must outlast 100 more.
    FHint.SetPendingVisibleTime(10000);
    for (int i = 0; i < 100; ++i)
        FHint.TimerTick();
    EXPECT_TRUE(FHint.BalloonActive());
    FHint.TimerTick();
    EXPECT_FALSE(FHint.BalloonActive());
}

TEST_F(BalloonHintTest, CloseKeepsOrReleasesTheException) {
    FHint.ExceptionMessage = std::make_unique<ETerravox>(QStringLiteral("Ошибка"));
    FHint.CloseBalloon(false);
    EXPECT_NE(FHint.ExceptionMessage, nullptr) << "a closed balloon releases nothing";

    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 0);
    // Passing true closes the balloon but keeps the exception; passing false, as below, releases
    // it when a balloon is showing.
    FHint.CloseBalloon(true);
    EXPECT_NE(FHint.ExceptionMessage, nullptr);
    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 0);
    EXPECT_NE(FHint.ExceptionMessage, nullptr) << "a new show keeps it";
    int Closed = 0;
    FHint.OnClose = [&](QObject* Sender) {
        EXPECT_EQ(Sender, &FHint);
        ++Closed;
    };
    FHint.CloseBalloon(false);
    EXPECT_EQ(FHint.ExceptionMessage, nullptr);
    EXPECT_EQ(Closed, 1);
    EXPECT_FALSE(FHint.Window()->isVisible());
}

// Each case starts from a fresh balloon on the first edit, and its action alone must close it.
TEST_F(BalloonHintTest, ClosesOnTheFormsAndControlsEvents) {
    QWidget Other;
    const std::vector<std::pair<const char*, std::function<void()>>> Cases = {
        {"another window activated",
         [&] {
             Other.show();
             Settle();
             Other.activateWindow();
         }},
        {"focus to another control", [&] { FEdit2->setFocus(); }},
        {"form closes", [&] { FForm.close(); }},
        {"form hidden", [&] { FForm.hide(); }},
        {"control hidden", [&] { FEdit1->hide(); }},
        {"form shrinks past the stem", [&] { FForm.resize(100, 60); }},
    };
    for (const auto& [Name, Action] : Cases) {
        SCOPED_TRACE(Name);
        // The previous case may have closed, hidden or shrunk the form or hidden the edit, so
        // size, visibility and activation are restored before the next show. For the shrinking
        // case, the stem's x of 120 falls outside the new width of 100.
        FForm.setGeometry(200, 200, 420, 260);
        FEdit1->show();
        FForm.show();
        FForm.activateWindow();
        Settle();
        FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 0);
        ASSERT_TRUE(FHint.BalloonActive());
        Action();
        Settle();
        EXPECT_FALSE(FHint.BalloonActive());
        EXPECT_FALSE(FHint.Window()->isVisible());
        Other.hide();
    }
}

TEST_F(BalloonHintTest, FollowsTheFormAndHidesWhileItIsMinimised) {
    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 0);
    const QPoint Offset = FHint.Window()->pos() - FForm.pos();
    FForm.move(FForm.pos() + QPoint(40, 30));
    Settle();
    EXPECT_EQ(FHint.Window()->pos() - FForm.pos(), Offset);

    FForm.setWindowState(Qt::WindowMinimized);
    Settle();
    // Minimising only hides the window and leaves the balloon active, so restoring the form brings
    // it back. Hiding the form, by contrast, closes it.
    EXPECT_FALSE(FHint.Window()->isVisible());
    EXPECT_TRUE(FHint.BalloonActive());
    FForm.setWindowState(Qt::WindowNoState);
    Settle();
    EXPECT_TRUE(FHint.Window()->isVisible());
    EXPECT_TRUE(FHint.BalloonActive());
}

TEST_F(BalloonHintTest, ClicksOnTheBalloon) {
    TVxBalloonHint* App = AppBalloonHint();
    App->ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 0);
    Click(App->Window(), QPoint(30, App->Window()->height() / 2));
    EXPECT_FALSE(App->BalloonActive()) << "a click closes the program's balloon";

    bool Allow = false;
    int Asked = 0;
    // The handler can veto the close through CanClose. The first click is refused and the second
    // allowed, so it is asked twice.
    FHint.OnCloseBtnClick = [&](QObject*, bool& CanClose) {
        ++Asked;
        CanClose = Allow;
    };
    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 0);
    const QPoint CloseAt = FHint.Window()->CloseButtonRect().center();
    Click(FHint.Window(), CloseAt);
    EXPECT_TRUE(FHint.BalloonActive());
    Allow = true;
    Click(FHint.Window(), CloseAt);
    EXPECT_FALSE(FHint.BalloonActive());
    EXPECT_EQ(Asked, 2);

    // The label reacts only once a handler is given, and keeps the exception for it.
    FHint.ExceptionMessage = std::make_unique<ETerravox>(QStringLiteral("Подробности"));
    FHint.ShowBalloonAt(FEdit1, QStringLiteral("Текст"), ikError, 0, QString(), 0);
    QLabel* Label = FHint.Window()->AdditionalLabel();
    Click(Label, QPoint(2, 2));
    EXPECT_TRUE(FHint.BalloonActive());
    QObject* Sender = nullptr;
    // The handler is set while the balloon is showing and works for the very next click. Its
    // sender is the label, not the hint object.
    FHint.SetOnAdditionalLabelClick([&](QObject* S) {
        Sender = S;
        EXPECT_NE(FHint.ExceptionMessage, nullptr);
    });
    Click(Label, QPoint(2, 2));
    EXPECT_FALSE(FHint.BalloonActive());
    EXPECT_EQ(Sender, Label);
}

TEST_F(BalloonHintTest, Screenshot) {
    FHint.DefaultBalloonPosition = bpRightUp;
    FHint.ShowBalloonAt(FEdit2, QStringLiteral("Площадь должна быть положительным числом.\nПовторите ввод."),
                        ikError, boCustomAnimation, QStringLiteral("Ошибка ввода"), 0);
    Settle();
    TVxBalloonWindow* Window = FHint.Window();
    FHint.Window()->setWindowOpacity(1.0);
    // Both geometries are in global coordinates; subtracting the union's top left turns them into
    // image coordinates.
    const QRect All = FForm.geometry().united(Window->geometry());
    QImage Image(All.size(), QImage::Format_ARGB32);
    Image.fill(Qt::lightGray);
    QPainter Painter(&Image);
    Painter.drawPixmap(FForm.geometry().topLeft() - All.topLeft(), FForm.grab());
    QPixmap Balloon = Window->grab();
    // A grab yields the full rectangle, so the window's mask clips it to the balloon's shape. The
    // clip is set after the form is drawn, or it would cut the form too.
    Painter.setClipRegion(Window->mask().translated(Window->geometry().topLeft() - All.topLeft()));
    Painter.drawPixmap(Window->geometry().topLeft() - All.topLeft(), Balloon);
    Painter.end();
    EXPECT_TRUE(Image.save(QDir(QCoreApplication::applicationDirPath()).filePath("BalloonHint.png")));
}

} // namespace
