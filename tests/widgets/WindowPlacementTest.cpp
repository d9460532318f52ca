#include "widgets/UiServices.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QTableWidget>
#include <QWindow>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>
#include <gtest/gtest.h>

TEST(WindowPlacement, FitFormToWorkAreaMovesOnlyTheOffAreaCoordinate) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QPoint start;
        QPoint expected;
    } cases[] = {
        {{area.left() - 1, area.top() + 5}, {10, area.top() + 5}},
        {{area.left() + area.width() + 1, area.top() + 5}, {10, area.top() + 5}},
        {{area.left() + 5, area.top() - 1}, {area.left() + 5, 20}},
        {{area.left() + 5, area.top() + area.height() + 1}, {area.left() + 5, 20}},
        {{area.left() + area.width(), area.top() + area.height()},
         {area.left() + area.width(), area.top() + area.height()}},
        {{area.left() - 50, area.top() - 50}, {10, 20}},
    };
    for (const auto& c : cases) {
        QWidget w;
        w.resize(300, 200);
        w.move(c.start);
        FitFormToWorkArea(&w, 10, 20);
        EXPECT_EQ(w.pos(), c.expected) << c.start.x() << "," << c.start.y();
        EXPECT_EQ(w.size(), QSize(300, 200));
    }
}

TEST(WindowPlacement, ThemesInEffectUnlessClassicStyle) {
    const QString previous = QApplication::style()->name();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    EXPECT_TRUE(ThemesInEffect());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    EXPECT_FALSE(ThemesInEffect());
    QApplication::setStyle(QStyleFactory::create(previous));
}

// The program's message boxes go above its stay-on-top tool windows.
TEST(WindowPlacement, MessageBoxesStayAboveTheToolWindows) {
    QWidget tool(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    tool.show();
    bool seen = false, onTop = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                seen = true;
                onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
                box->done(QMessageBox::Ok);
            }
    });
    TQtUiServices ui;
    qunsetenv("TERRAVOX_UI_ECHO");
    ui.MessageBox(&tool, QStringLiteral("Таблица не найдена."), QString(), TMsgIcon::Error, TMsgButtons::Ok);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(onTop);
}

// The place kept is the frame's corner and the client's size: placed back from it, a window's
// frame is where it was, and a frame with a title bar never makes it creep.
TEST(WindowPlacement, PlaceWindowPutsTheFrameWhereItWasKept) {
    QWidget w(nullptr, Qt::Tool);
    PlaceWindow(&w, 120, 40, 300, 200);
    w.show();
    QApplication::processEvents();
    EXPECT_EQ(w.size(), QSize(300, 200));
    EXPECT_EQ(FramePosition(&w), QPoint(120, 40));
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(120, 40));
    for (int restart = 0; restart < 3; ++restart) {
        const QPoint kept = FramePosition(&w);
        QWidget again(nullptr, Qt::Tool);
        PlaceWindow(&again, kept.x(), kept.y(), w.width(), w.height());
        again.show();
        QApplication::processEvents();
        EXPECT_EQ(again.frameGeometry().topLeft(), QPoint(120, 40)) << restart;
    }
    // No size: the window keeps its own.
    QWidget sized;
    sized.resize(90, 60);
    PlaceWindow(&sized, 5, 6);
    EXPECT_EQ(sized.size(), QSize(90, 60));
    EXPECT_EQ(sized.pos(), QPoint(5, 6));
}

// A dialog belongs to its parent's window when that is shown; else to the active window, else to
// a shown window that stays on top (the program's tool windows), else to any shown window.
TEST(WindowPlacement, DialogOwnerIsTheShownWindowItBelongsTo) {
    QWidget hiddenMain(nullptr, Qt::Tool);
    QWidget plan(nullptr, Qt::Tool);
    auto* tree = new QWidget(&plan);
    QWidget onTop(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    plan.show();
    onTop.show();
    QApplication::processEvents();
    QDialog ofPlan(tree);
    EXPECT_EQ(DialogOwner(&ofPlan), &plan);
    // Parented to the hidden main window: a shown window takes it, the one staying on top first
    // when none is active.
    QDialog ofHidden(&hiddenMain);
    QWidget* owner = DialogOwner(&ofHidden);
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible())
        EXPECT_EQ(owner, active);
    else
        EXPECT_EQ(owner, &onTop);
    plan.hide();
    onTop.hide();
    EXPECT_EQ(DialogOwner(&ofHidden), nullptr);
}

// With no window of the program active (the GIS has the focus), a dialog goes with a shown window
// that stays on top, whichever order the windows come in; a splash window owns nothing.
TEST(WindowPlacement, WithNoActiveWindowADialogGoesWithTheWindowOnTop) {
    const Qt::WindowFlags noFocus = Qt::WindowDoesNotAcceptFocus;
    QWidget hiddenMain(nullptr, Qt::Tool);
    for (const bool onTopFirst : {true, false}) {
        SCOPED_TRACE(onTopFirst ? "on top made first" : "on top made last");
        std::unique_ptr<QWidget> first, second;
        QWidget* onTop = nullptr;
        QWidget* plain = nullptr;
        first = std::make_unique<QWidget>(nullptr, Qt::Tool | noFocus | (onTopFirst ? Qt::WindowStaysOnTopHint : Qt::WindowFlags()));
        second = std::make_unique<QWidget>(nullptr, Qt::Tool | noFocus | (onTopFirst ? Qt::WindowFlags() : Qt::WindowStaysOnTopHint));
        onTop = onTopFirst ? first.get() : second.get();
        plain = onTopFirst ? second.get() : first.get();
        plain->show();
        onTop->show();
        // The dialog itself is the active window: no window of the program that could own it is.
        QDialog dialog(&hiddenMain);
        dialog.show();
        dialog.activateWindow();
        QApplication::processEvents();
        ASSERT_NE(QApplication::activeWindow(), plain);
        ASSERT_NE(QApplication::activeWindow(), onTop);
        EXPECT_EQ(DialogOwner(&dialog), onTop);
        onTop->hide();
        EXPECT_EQ(DialogOwner(&dialog), plain);
    }
    QWidget splash(nullptr, Qt::SplashScreen | noFocus);
    splash.show();
    QDialog dialog(&hiddenMain);
    dialog.show();
    dialog.activateWindow();
    QApplication::processEvents();
    EXPECT_EQ(DialogOwner(&dialog), nullptr);
}

// Stay-on-top switched on a shown window reaches the window system at once, the native window kept
// (no new id, not hidden); asked again, nothing changes; before the native window is made, it takes
// the flag when made.
TEST(WindowPlacement, StayOnTopReachesTheWindowSystemWithoutANewWindow) {
    QWidget shown(nullptr, Qt::Tool);
    shown.show();
    QApplication::processEvents();
    const WId id = shown.winId();
    for (const bool onTop : {true, true, false, false, true}) {
        SCOPED_TRACE(onTop);
        SetStaysOnTop(&shown, onTop);
        EXPECT_EQ(shown.windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        ASSERT_TRUE(shown.windowHandle());
        EXPECT_EQ(shown.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), onTop);
        EXPECT_EQ(shown.winId(), id);
        EXPECT_TRUE(shown.isVisible());
    }
    QWidget later(nullptr, Qt::Tool);
    SetStaysOnTop(&later, true);
    SetStaysOnTop(&later, true);
    EXPECT_TRUE(later.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    later.show();
    QApplication::processEvents();
    ASSERT_TRUE(later.windowHandle());
    EXPECT_TRUE(later.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    // A dialog whose native window was made before it shows is put on top the same way.
    QDialog made;
    const WId madeId = made.winId();
    PlaceDialog(&made);
    EXPECT_TRUE(made.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(made.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(made.winId(), madeId);
}

// The rule, applied to every dialog as it shows once installed: it stays on top and is transient
// for the window it belongs to; also to message boxes of the services, whatever their parent.
TEST(WindowPlacement, EveryDialogShowsOnTopTransientForItsWindow) {
    InstallWindowRules();
    QWidget hiddenMain(nullptr, Qt::Tool);
    QWidget plan(nullptr, Qt::Tool);
    auto* edit = new QLineEdit(&plan);
    plan.show();
    QApplication::processEvents();
    struct Seen {
        bool shown = false, onTop = false;
        const QWindow* transient = nullptr;
    };
    QTimer poll;
    Seen* looking = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || !looking || !d->isVisible())
            return;
        looking->shown = true;
        looking->onTop = d->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        looking->transient = d->windowHandle() ? d->windowHandle()->transientParent() : nullptr;
        looking = nullptr;
        d->done(0);
    });
    poll.start(20);
    const auto look = [&](Seen& S) { looking = &S; };
    // A dialog the editor runs itself, with no flags of its own.
    Seen chooser;
    look(chooser);
    QDialog own(&plan);
    own.exec();
    EXPECT_TRUE(chooser.shown);
    EXPECT_TRUE(chooser.onTop);
    EXPECT_EQ(chooser.transient, plan.windowHandle());
    // A refusal parented to the hidden main window: the shown plan window takes it.
    Seen refusal;
    look(refusal);
    edit->setFocus();
    plan.activateWindow();
    QApplication::processEvents();
    TQtUiServices ui;
    qunsetenv("TERRAVOX_UI_ECHO");
    ui.MessageBox(&hiddenMain, QStringLiteral("Нет выбранных объектов."), QString(), TMsgIcon::Error,
                  TMsgButtons::Ok);
    EXPECT_TRUE(refusal.shown);
    EXPECT_TRUE(refusal.onTop);
    EXPECT_EQ(refusal.transient, plan.windowHandle());
    // The field that had the focus has it back once the box is gone.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

// A one-line field whose text is longer than it shows the text's start when its window shows;
// one whose text fits, or that has the focus, keeps its cursor.
TEST(WindowPlacement, LongOneLineFieldsShowTheirStart) {
    InstallWindowRules();
    QWidget window;
    auto* long_ = new QLineEdit(QStringLiteral("Российская Федерация, Краснодарский край, город Краснодар"), &window);
    long_->setGeometry(0, 0, 80, 24);
    auto* short_ = new QLineEdit(QStringLiteral("12"), &window);
    short_->setGeometry(0, 30, 80, 24);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(long_->cursorPosition(), 0);
    EXPECT_EQ(short_->cursorPosition(), 2);
}

// A grid's captions are read whole once shown: each column at least as wide as the longest word
// of its caption, the captions wrapped and the header as high as the highest of them.
TEST(WindowPlacement, GridCaptionsWrapAndKeepTheirWords) {
    InstallWindowRules();
    QTableWidget grid(1, 2);
    grid.setHorizontalHeaderLabels({QStringLiteral("Точность значений Y"), QStringLiteral("N")});
    grid.horizontalHeader()->setStretchLastSection(false);
    grid.setColumnWidth(0, 30);
    grid.setColumnWidth(1, 40);
    grid.resize(300, 200);
    grid.show();
    QApplication::processEvents();
    const QFontMetrics fm = grid.horizontalHeader()->fontMetrics();
    EXPECT_GE(grid.columnWidth(0), fm.horizontalAdvance(QStringLiteral("Точность")));
    EXPECT_EQ(grid.columnWidth(1), 40);
    EXPECT_GE(grid.horizontalHeader()->height(), 2 * fm.height());
}

// A column's caption is read whole whether the user may resize the column or not; a hidden
// column's caption sets nothing.
TEST(WindowPlacement, GridCaptionsOfFixedColumnsWidenAndHiddenOnesCountForNothing) {
    InstallWindowRules();
    QTableWidget grid(1, 3);
    grid.setHorizontalHeaderLabels({QStringLiteral("N"), QStringLiteral("Номер"), QStringLiteral("а б в г д е ж з")});
    QHeaderView* header = grid.horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    grid.setColumnWidth(1, 10);
    grid.setColumnWidth(2, 10);
    grid.setColumnHidden(2, true);
    grid.resize(300, 200);
    grid.show();
    QApplication::processEvents();
    const QFontMetrics fm = header->fontMetrics();
    EXPECT_GE(grid.columnWidth(1), fm.horizontalAdvance(QStringLiteral("Номер")));
    EXPECT_TRUE(grid.isColumnHidden(2));
    EXPECT_LT(header->height(), 2 * fm.height());
}

// A click in a list of a window that is not active (the GIS had the focus) brings the window
// forward and gives the list the focus, away from the field that had it.
TEST(WindowPlacement, AClickInAListTakesTheFocus) {
    QWidget other;
    other.show();
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* list = new QListWidget(&window);
    list->addItems({QStringLiteral("Запрос 1"), QStringLiteral("Запрос 2")});
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    layout->addWidget(list);
    TakeFocusOnClick(list);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    field->setFocus();
    other.activateWindow();
    QApplication::processEvents();
    const QPoint at = list->visualItemRect(list->item(1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &press);
    QApplication::processEvents();
    EXPECT_TRUE(window.isActiveWindow());
    EXPECT_TRUE(list->hasFocus());
}

// A dialog the program keeps open beside its windows (modeless) is a window of the program: the
// rule for modal dialogs leaves its staying on top alone.
TEST(WindowPlacement, AModelessDialogIsLeftAsItIs) {
    InstallWindowRules();
    QDialog modeless;
    modeless.show();
    QApplication::processEvents();
    EXPECT_FALSE(modeless.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QDialog modal;
    modal.setModal(true);
    modal.show();
    QApplication::processEvents();
    EXPECT_TRUE(modal.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// A shown window is moved so that all of its frame lies on the work area, made smaller first where
// it is larger; a window wholly on the work area stays to the pixel.
TEST(WindowPlacement, KeepWholeOnScreenMovesInAndFitsWhatIsTooLarge) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Frames as given (the frame's corner, the client's size) and as expected (the whole frame,
    // whose size is the client's and the frame's margins).
    struct Case {
        const char* label;
        QPoint corner;
        QSize client;
        // From the frame as it was to the frame expected.
        std::function<QRect(QRect)> expected;
    } cases[] = {
        {"inside", area.topLeft() + QPoint(10, 20), {300, 200}, [](QRect f) { return f; }},
        {"below", QPoint(area.left() + 10, area.bottom() - 50), {300, 200},
         [&](QRect f) { return f.translated(0, area.bottom() - f.bottom()); }},
        {"right", QPoint(area.right() - 50, area.top() + 20), {300, 200},
         [&](QRect f) { return f.translated(area.right() - f.right(), 0); }},
        {"above and left", area.topLeft() - QPoint(40, 30), {300, 200},
         [&](QRect f) { return QRect(area.topLeft(), f.size()); }},
        {"taller", QPoint(area.left() + 10, area.top() + 105), {300, area.height() + 150},
         [&](QRect f) { return QRect(f.left(), area.top(), f.width(), area.height()); }},
        {"wider", QPoint(area.left() + 81, area.top() + 5), {area.width() + 1, 200},
         [&](QRect f) { return QRect(area.left(), f.top(), area.width(), f.height()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QWidget w(nullptr, Qt::Tool);
        w.resize(c.client);
        w.move(c.corner);
        w.show();
        const QRect before = w.frameGeometry();
        ASSERT_EQ(before.topLeft(), c.corner);
        KeepWholeOnScreen(&w);
        EXPECT_EQ(w.frameGeometry(), c.expected(before));
        EXPECT_TRUE(area.contains(w.frameGeometry()));
    }
}

namespace {

class ILayerWindow {
public:
    virtual ~ILayerWindow() = default;
};
class TLayerWindow : public QWidget, public ILayerWindow {};
class INeverMade {
public:
    virtual ~INeverMade() = default;
};

QStringList Warnings;
void KeepWarnings(QtMsgType Type, const QMessageLogContext&, const QString& Text) {
    if (Type == QtWarningMsg)
        Warnings << Text;
}

} // namespace

// A window is found by what it is, not by what it is called: made and hidden it is found, a window
// of another kind under its name is not, nor one inside another window. None, or two, is a fault
// the log tells naming the type; the caller's default (or one of the two) goes on.
TEST(WindowPlacement, TopLevelWindowsAreFoundByTypeAndAMissingOneIsTold) {
    const struct {
        const char* Name;
        int Windows;
        bool NamedImpostor;
        bool Inside;
        int Left;
        bool Told;
    } cases[] = {
        {"one, hidden", 1, false, false, 321, false},
        {"one, beside a window named as it", 1, true, false, 321, false},
        {"none, a window of another kind named as it", 0, true, false, 999, true},
        {"none, one inside another window", 0, false, true, 999, true},
        {"two", 2, false, false, 321, true},
    };
    const QtMessageHandler previous = qInstallMessageHandler(KeepWarnings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Warnings.clear();
        std::vector<std::unique_ptr<QWidget>> made;
        if (c.NamedImpostor) {
            made.push_back(std::make_unique<QWidget>());
            made.back()->setObjectName(QStringLiteral("fmLayerInfo"));
            made.back()->move(55, 10);
        }
        QWidget outer;
        if (c.Inside)
            (new TLayerWindow)->setParent(&outer);
        for (int i = 0; i < c.Windows; ++i) {
            made.push_back(std::make_unique<TLayerWindow>());
            made.back()->setObjectName(QStringLiteral("fmLayerInfo"));
            made.back()->move(321 + 100 * i, 10);
        }
        // Of two, either (the program's windows come in no order).
        for (const int left : {TopLevelWindowLeft<ILayerWindow>(999), TopLevelWindowLeft<TLayerWindow>(999)})
            EXPECT_TRUE(left == c.Left || (c.Windows == 2 && left == c.Left + 100)) << left;
        EXPECT_EQ(Warnings.size(), c.Told ? 2 : 0) << Warnings.join(QLatin1Char('\n')).toStdString();
        for (const QString& told : Warnings)
            EXPECT_TRUE(told.contains(QLatin1String("LayerWindow"))) << told.toStdString();
    }
    // A kind no window of the program is.
    Warnings.clear();
    EXPECT_EQ(TopLevelWindowOf<INeverMade>(), nullptr);
    ASSERT_EQ(Warnings.size(), 1);
    EXPECT_TRUE(Warnings[0].contains(QLatin1String("INeverMade"))) << Warnings[0].toStdString();
    qInstallMessageHandler(previous);
}
