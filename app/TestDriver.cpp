/*
 * Drives the running program's widgets for callers on D-Bus. A path is checked by KnownWindow and
 * resolved by Find. Slots that act run their body through Act, which delays both work and reply
 * while the program waits for the GIS, and bodies that may open a modal window queue the event
 * itself with Later. Slots that only report answer directly. The constructor installs substitute
 * UI services, whose lists the slots read through GServices, and the destructor takes them out
 * again.
 */
#include "TestDriver.h"

#include "coords/CoordsWindow.h"
#include "mainwindow/ButtonsForm.h"
#include "platform/gis/dbus/GisWaitGate.h"
#include "widgets/UiServices.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QListWidget>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace {

// The shared services of the run while the driver works: boxes answered with their first button,
// file dialogs cancelled, the desktop's opener refused; each kept for the test.
class TWatchedUiServices final : public IUiServices {
public:
    TMsgResult MessageBox(QWidget*, const QString& Text, const QString&, TMsgIcon, TMsgButtons Buttons) override {
        Messages << Text;
        std::fprintf(stderr, "%s: %s\n", qPrintable(MessageBoxTitle()), qPrintable(Text));
        // Every button set other than Ok and OkCancel is answered Yes, so a new set that has no
        // Yes needs its own case here.
        return Buttons == TMsgButtons::Ok || Buttons == TMsgButtons::OkCancel ? TMsgResult::Ok : TMsgResult::Yes;
    }
    QString OpenFileName(QWidget*, const QString& Caption, const QString&, const QString&) override {
        FileDialogs << Caption;
        return {};
    }
    QString SaveFileName(QWidget*, const QString& Caption, const QString&, const QString&) override {
        FileDialogs << Caption;
        return {};
    }
    bool OpenUrl(const QUrl& Url) override {
        Opened << Url.toString();
        // The caller is told the address was opened, although nothing is launched and only the
        // list keeps it.
        return true;
    }

    // These grow until the slot of the same name empties its list or Reset clears all three.
    QStringList Messages, FileDialogs, Opened;
};

// Owned by the driver and null outside its lifetime. There is one pointer for the process, so only
// one driver may be alive at a time.
TWatchedUiServices* GServices = nullptr;

// Removes every "&", so "&Save" compares as "Save"; a doubled "&&" disappears as well.
QString Plain(QString Text) {
    return Text.remove(QLatin1Char('&'));
}

// A hidden match is kept until a visible one of the same name replaces it, so a window that exists
// but is not shown is still found. Among several visible matches the last one wins.
QWidget* TopLevel(const QString& Name) {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == Name && (!found || w->isVisible()))
            found = w;
    return found;
}

// "Window" or "Window/Child" (the child found at any depth).
QWidget* Find(const QString& Path) {
    // For "Main/a/b" the window is "Main" and the child is "a/b": what follows the first slash is
    // one object name, not a chain of parents.
    const QString window = Path.section(QLatin1Char('/'), 0, 0);
    const QString child = Path.section(QLatin1Char('/'), 1);
    QWidget* top = TopLevel(window);
    if (!top || child.isEmpty())
        return top;
    // "Main/=OK" finds a button labelled "&OK". With no such label the search falls through to a
    // child whose object name is literally "=OK".
    if (child.startsWith(QLatin1Char('=')))
        for (QAbstractButton* b : top->findChildren<QAbstractButton*>())
            if (Plain(b->text()) == child.mid(1))
                return b;
    return top->findChild<QWidget*>(child);
}

// Null as well when the active pop-up is something other than a menu, such as the list of a combo
// box.
QMenu* OpenMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Work after the driver's call returns, so a modal window it opens does not hold the answer; as the
// user's input, it waits while the program waits for the GIS.
void Later(QObject* Context, std::function<void()> Work) {
    // The zero timer fires from the event loop, after the slot has returned, and is dropped if
    // Context dies first. It guards Context alone, so Work must hold its widgets through QPointer
    // and test them.
    QTimer::singleShot(0, Context, [Work = std::move(Work)] { GisWaitGate::Run(Work); });
}

// Counts the paints of the widget it is made for.
class TPaintCounter final : public QObject {
public:
    // As a child of the widget the counter dies with it, and the object name set here is how
    // Paints finds it again.
    explicit TPaintCounter(QWidget* Widget) : QObject(Widget) {
        setObjectName(QStringLiteral("TestDriverPaints"));
        Widget->installEventFilter(this);
    }
    int Count = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched == parent() && Event->type() == QEvent::Paint)
            ++Count;
        // False passes the event on, so counting leaves the painting as it was.
        return false;
    }
};

} // namespace

bool TTestDriver::KnownWindow(const QString& Path) const {
    const QString window = Path.section(QLatin1Char('/'), 0, 0);
    if (TopLevel(window))
        return true;
    // An error can only be sent while a D-Bus call is being served. Once it is sent, Qt ignores
    // the slot's return value, which is why the callers leave with a bare {}.
    if (calledFromDBus())
        sendErrorReply(QStringLiteral("terravox.TestDriver.NoSuchWindow"),
                       QStringLiteral("No window of the program is named \"%1\"").arg(window));
    return false;
}

// The return type is deduced, so this definition has to stay above the slots that use it. Body may
// run after the slot has returned and must therefore capture its arguments by value.
template <class F> auto TTestDriver::Act(F Body) {
    using TResult = decltype(Body());
    if (!GisWaitGate::Holds() || !calledFromDBus())
        return Body();
    // Has to be set before the slot returns; otherwise Qt would send the placeholder value below
    // as the answer.
    setDelayedReply(true);
    // The message and the connection belong to the call being served, so both are copied for the
    // later reply. If the driver is destroyed during the wait, neither the work nor the reply
    // takes place.
    GisWaitGate::Run([driver = QPointer<TTestDriver>(this), Body, call = message(), bus = connection()]() mutable {
        if (!driver)
            return;
        // A void body has no value to wrap, so it runs first and an empty reply then tells the
        // caller that it is done.
        if constexpr (std::is_void_v<TResult>) {
            Body();
            bus.send(call.createReply());
        } else {
            bus.send(call.createReply(QVariant::fromValue(Body())));
        }
    });
    // Only fills the return statement: with the delayed reply set, this value does not reach the
    // caller.
    return TResult();
}

TTestDriver::TTestDriver(QObject* Parent) : QObject(Parent) {
    setObjectName(QStringLiteral("TestDriver"));
    GServices = new TWatchedUiServices;
    SetUiServices(GServices);
}

TTestDriver::~TTestDriver() {
    // Detached before the delete, so the program is not left with a pointer to destroyed services.
    SetUiServices(nullptr);
    delete GServices;
    GServices = nullptr;
}

// With any value but "1" nothing is created and the program keeps its normal services. The final
// result is the bus's, so false can also mean that the path could not be registered.
bool TTestDriver::StartIfAsked(QObject* Parent, std::function<void()> Idle) {
    if (qEnvironmentVariable(TestDriverVariable) != QLatin1String("1"))
        return false;
    auto* driver = new TTestDriver(Parent);
    driver->FIdle = std::move(Idle);
    return QDBusConnection::sessionBus().registerObject(QStringLiteral("/TestDriver"), driver,
                                                        QDBusConnection::ExportAllSlots);
}

QStringList TTestDriver::Windows() const {
    QStringList out;
    // Pop-up menus are top-level widgets too; they are left out here and reported by MenuItems.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !qobject_cast<QMenu*>(w))
            out << w->objectName() + QLatin1Char('|') + w->windowTitle();
    return out;
}

// The program's window of type T; nullptr when there is none.
template <class T> T* TopLevelOf() {
    // Hidden windows count as well, so the reports based on this work whether or not the window is
    // shown.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<T*>(w))
            return found;
    return nullptr;
}

QStringList TTestDriver::BarButtons() const {
    QStringList out;
    QWidget* form = TopLevelOf<TButtonsForm>();
    if (!form)
        return out;
    for (QToolButton* b : form->findChildren<QToolButton*>()) {
        // A button without a default action has no name or state to report. An enabled, unchecked
        // one gives "name|1|0", the name being the action's, not the button's.
        QAction* a = b->defaultAction();
        if (!a || !b->objectName().startsWith(QLatin1String("Button")))
            continue;
        out << a->objectName() + QLatin1Char('|') + QString::number(int(a->isEnabled())) + QLatin1Char('|') +
                   QString::number(int(a->isChecked()));
    }
    return out;
}

bool TTestDriver::Press(const QString& Path) {
    if (!KnownWindow(Path))
        return {};
    return Act([=, this] {
        QWidget* w = Find(Path);
        // The interfaces are asked for here only to decide the answer and to learn the action's
        // name.
        QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
        QAccessibleActionInterface* actions = face ? face->actionInterface() : nullptr;
        if (!actions || actions->actionNames().isEmpty())
            return false;
        // The default action is the first offered, the one a screen reader runs.
        const QString action = actions->actionNames().first();
        // Only the guarded widget and the action name cross over to the queued work. The
        // accessibility interface is queried again there, since it may be gone together with the
        // widget.
        QPointer<QWidget> target(w);
        Later(this, [target, action] {
            if (!target)
                return;
            if (QAccessibleInterface* f = QAccessible::queryAccessibleInterface(target))
                if (QAccessibleActionInterface* a = f->actionInterface())
                    a->doAction(action);
        });
        // True means that the press is queued; its effect shows only after the event loop has
        // turned.
        return true;
    });
}

bool TTestDriver::ContextMenu(const QString& Path) {
    if (!KnownWindow(Path))
        return {};
    return Act([=, this] {
        QWidget* w = Find(Path);
        if (!w)
            return false;
        // A scroll area takes its mouse and menu events through the viewport, and a view reads
        // their positions in viewport coordinates.
        QWidget* target = w;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            target = area->viewport();
        QPointer<QWidget> guarded(target);
        Later(this, [guarded] {
            if (!guarded)
                return;
            QPoint at = guarded->rect().center();
            // On a view, the click lands on the current item (or on no item when there is none).
            if (auto* view = qobject_cast<QAbstractItemView*>(guarded->parentWidget())) {
                // Item views put off their layout, so it is done now; the rectangle asked for
                // below would otherwise be out of date.
                view->doItemsLayout();
                // The fallback is a point just inside the corner, usually past the last item: a
                // 200 x 100 viewport gives (197, 97). It also stays in force when the current item
                // has an empty rectangle, as a hidden one does.
                at = guarded->rect().bottomRight() - QPoint(2, 2);
                if (view->currentIndex().isValid()) {
                    view->scrollTo(view->currentIndex());
                    const QRect item = view->visualRect(view->currentIndex());
                    if (!item.isEmpty())
                        at = item.center();
                }
            }
            QContextMenuEvent event(QContextMenuEvent::Mouse, at, guarded->mapToGlobal(at));
            // sendEvent returns only when the handler has finished, and a handler may run the menu
            // in its own event loop. This is why the event is sent from Later and not from the
            // body.
            QApplication::sendEvent(guarded, &event);
        });
        return true;
    });
}

bool TTestDriver::SelectTreeNode(const QString& Path, int Kind) {
    if (!KnownWindow(Path))
        return {};
    // No Later here: the selection is made inside the body, so a true answer means that it is
    // already in place.
    return Act([=] {
        auto* tree = qobject_cast<QTreeWidget*>(Find(Path));
        if (!tree)
            return false;
        if (Kind < 0) {
            // Current item and selection are separate states in Qt, so both are reset.
            tree->setCurrentItem(nullptr);
            tree->clearSelection();
            return true;
        }
        // An item without user data reads as 0, so Kind 0 also matches such an item.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == Kind) {
                // In view, as the user finds it before the right click.
                tree->scrollToItem(*it);
                tree->setCurrentItem(*it);
                return true;
            }
        return false;
    });
}

bool TTestDriver::SelectListItem(const QString& Path, const QString& Text) {
    if (!KnownWindow(Path))
        return {};
    return Act([=] {
        auto* list = qobject_cast<QListWidget*>(Find(Path));
        // A path that is no list gives an empty result too, so one test covers both failures. Of
        // several rows with the same text the first is taken.
        const QList<QListWidgetItem*> items = list ? list->findItems(Text, Qt::MatchExactly) : QList<QListWidgetItem*>();
        if (items.isEmpty())
            return false;
        list->setCurrentItem(items.first());
        return true;
    });
}

QString TTestDriver::Size(const QString& Path) const {
    if (!KnownWindow(Path))
        return {};
    const QWidget* w = Find(Path);
    // The window is known at this point but the child may still be missing, which gives an empty
    // string.
    return w ? QStringLiteral("%1 %2").arg(w->width()).arg(w->height()) : QString();
}

QStringList TTestDriver::MenuItems() const {
    QStringList out;
    if (QMenu* menu = OpenMenu())
        for (QAction* a : menu->actions())
            if (!a->isSeparator() && a->isVisible())
                out << Plain(a->text()) + QLatin1Char('|') + QString::number(int(a->isEnabled()));
    return out;
}

bool TTestDriver::MenuPress(const QString& Text) {
    // No path is involved, so a missing menu answers false and not with the NoSuchWindow error.
    return Act([=, this] {
        QMenu* menu = OpenMenu();
        QAccessibleInterface* face = menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
        if (!face)
            return false;
        for (int i = 0; i < face->childCount(); ++i) {
            QAccessibleInterface* item = face->child(i);
            if (!item || Plain(item->text(QAccessible::Name)) != Text)
                continue;
            QAccessibleActionInterface* actions = item->actionInterface();
            if (!actions)
                return false;
            QPointer<QMenu> guarded(menu);
            // The item's position is carried over, not its interface. It stays right only while
            // the menu's items do not change before the queued work runs.
            Later(this, [guarded, i] {
                if (!guarded)
                    return;
                QAccessibleInterface* f = QAccessible::queryAccessibleInterface(guarded);
                QAccessibleInterface* it = f ? f->child(i) : nullptr;
                // The menu goes before the action runs; an action that opens a modal window would
                // otherwise keep the pop-up on the screen until that window closed.
                guarded->hide();
                if (it && it->actionInterface())
                    it->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            });
            return true;
        }
        return false;
    });
}

QString TTestDriver::Prompt() const {
    QWidget* coords = TopLevelOf<TCoordsForm>();
    auto* memo = coords ? coords->findChild<QPlainTextEdit*>(QStringLiteral("StatusBar1")) : nullptr;
    // A missing window or memo reads the same as an empty memo.
    return memo ? memo->toPlainText() : QString();
}

QString TTestDriver::Critical() const {
    QWidget* coords = TopLevelOf<TCoordsForm>();
    auto* memo = coords ? coords->findChild<QPlainTextEdit*>(QStringLiteral("StatusBar2")) : nullptr;
    return memo ? memo->toPlainText() : QString();
}

QStringList TTestDriver::Messages() {
    // The exchange hands the list over and leaves an empty one, so a second call straight
    // afterwards answers nothing.
    return GServices ? std::exchange(GServices->Messages, {}) : QStringList();
}

QStringList TTestDriver::FileDialogs() {
    return GServices ? std::exchange(GServices->FileDialogs, {}) : QStringList();
}

QStringList TTestDriver::Opened() {
    return GServices ? std::exchange(GServices->Opened, {}) : QStringList();
}

void TTestDriver::Reset() {
    return Act([=, this] {
        // The pop-up goes first, because it holds the input in front of any modal window.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // Modal windows from the inside out; each ends its own event loop once this call returns.
        for (int guard = 0; guard < 10; ++guard) {
            // Asked afresh in each round, since closing one window uncovers the next. The limit of
            // 10 keeps a window that will not go from looping here forever.
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            // A window may refuse to close; hiding it still takes it off the modal stack.
            if (modal->isVisible())
                modal->hide();
        }
        // Called after the modal windows are dismissed. An empty function would throw when called,
        // hence the test.
        if (FIdle)
            FIdle();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !qobject_cast<QMenu*>(w) && !dynamic_cast<TButtonsForm*>(w) &&
                !dynamic_cast<TCoordsForm*>(w))
                w->hide();
        // Cleared last, so that messages raised by the closing above are not handed to the next
        // reader.
        if (GServices) {
            GServices->Messages.clear();
            GServices->FileDialogs.clear();
            GServices->Opened.clear();
        }
    });
}

int TTestDriver::Paints(const QString& Path) {
    if (!KnownWindow(Path))
        return {};
    QWidget* w = Find(Path);
    if (!w)
        return -1;
    // The cast relies on TPaintCounter being the only class that uses this name. The search stops
    // at direct children because a nested widget may carry a counter of its own.
    auto* counter = static_cast<TPaintCounter*>(
        w->findChild<QObject*>(QStringLiteral("TestDriverPaints"), Qt::FindDirectChildrenOnly));
    if (!counter)
        counter = new TPaintCounter(w);
    // The repaint is only scheduled, so the number returned does not include it: the first call
    // answers 0 and a call after the repaint at least 1.
    w->update();
    return counter->Count;
}

QString TTestDriver::Place(const QString& Path) const {
    if (!KnownWindow(Path))
        return {};
    const QWidget* w = Find(Path);
    if (!w)
        return {};
    // This is the corner of the widget's own area; for a window, the frame and title bar lie
    // outside it.
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return QStringLiteral("%1 %2 %3 %4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
}

int TTestDriver::Checked(const QString& Path) const {
    if (!KnownWindow(Path))
        return {};
    const auto* button = qobject_cast<QAbstractButton*>(Find(Path));
    // A button that cannot be checked answers 0, while a widget that is no button answers -1.
    return button ? int(button->isChecked()) : -1;
}

QStringList TTestDriver::TreeItems(const QString& Path) const {
    if (!KnownWindow(Path))
        return {};
    QStringList out;
    if (const auto* tree = qobject_cast<QTreeWidget*>(Find(Path)))
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            out << tree->topLevelItem(i)->text(0);
    return out;
}

bool TTestDriver::WaitingForGis() const {
    // Answered without Act, which would hold the reply until the wait was over.
    return GisWaitGate::Waiting();
}

QStringList TTestDriver::TreeTexts(const QString& Path) const {
    if (!KnownWindow(Path))
        return {};
    QStringList out;
    if (const auto* tree = qobject_cast<QTreeWidget*>(Find(Path)))
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
            // Counts the parents: a top-level item has depth 0, its grandchild 2.
            int depth = 0;
            for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
                ++depth;
            // The text is filled in last, so a "%1" inside it is not taken for a placeholder.
            out << QStringLiteral("%1|%2|%3").arg(depth).arg((*it)->data(0, Qt::UserRole).toInt()).arg((*it)->text(0));
        }
    return out;
}

namespace {

QLineEdit* LineEdit(const QString& Path) {
    QWidget* w = Find(Path);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit;
    if (w)
        for (QLineEdit* edit : w->findChildren<QLineEdit*>())
            if (edit->isVisibleTo(w))
                return edit;
    return nullptr;
}

} // namespace

bool TTestDriver::SetText(const QString& Path, const QString& Text) {
    if (!KnownWindow(Path))
        return {};
    return Act([=] {
        QLineEdit* edit = LineEdit(Path);
        if (!edit || !edit->isEnabled())
            return false;
        // Inserting over the selection counts as the user's edit and emits textEdited, which
        // setText does not. A validator may still reject the result, so true does not prove that
        // the text changed; Text tells what is there.
        edit->selectAll();
        edit->insert(Text);
        return true;
    });
}

QString TTestDriver::Text(const QString& Path) const {
    if (!KnownWindow(Path))
        return {};
    const QLineEdit* edit = LineEdit(Path);
    return edit ? edit->text() : QString();
}

bool TTestDriver::Close(const QString& Path) {
    if (!KnownWindow(Path))
        return {};
    return Act([=, this] {
        QPointer<QWidget> w(Find(Path));
        // Only a window can be closed, so a path to a child widget answers false.
        if (!w || !w->isWindow())
            return false;
        // The close handler may ask a question or refuse, so true means only that the close was
        // requested.
        Later(this, [w] {
            if (w)
                w->close();
        });
        return true;
    });
}

bool TTestDriver::ClickRow(const QString& Path, int Row) {
    if (!KnownWindow(Path))
        return {};
    return Act([=, this] {
        auto* view = qobject_cast<QAbstractItemView*>(Find(Path));
        // Rows count from 0, and in a tree they are the top-level ones.
        if (!view || Row < 0 || Row >= view->model()->rowCount())
            return false;
        QPointer<QAbstractItemView> guarded(view);
        Later(this, [guarded, Row] {
            if (!guarded)
                return;
            // The index is made only now, since a model index must not be kept while the model may
            // change.
            const QModelIndex index = guarded->model()->index(Row, 0);
            // Scrolled first, because the click position is taken from where the row lies in the
            // viewport.
            guarded->scrollTo(index);
            const QPoint at = guarded->visualRect(index).center();
            QWidget* port = guarded->viewport();
            for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                // Both events name the left button, but the set of buttons held is empty on
                // release, as Qt describes the state after the event.
                QMouseEvent event(type, at, port->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(port, &event);
            }
        });
        return true;
    });
}

bool TTestDriver::Key(const QString& Path, int Key) {
    if (!KnownWindow(Path))
        return {};
    return Act([=, this] {
        QWidget* w = Find(Path);
        // A window without a focused child receives the key itself.
        if (w && w->isWindow() && w->focusWidget())
            w = w->focusWidget();
        if (!w)
            return false;
        QPointer<QWidget> guarded(w);
        Later(this, [guarded, Key] {
            for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                // Tested before each event, since the press may close and destroy the widget, as
                // Escape can do with a dialog.
                if (!guarded)
                    return;
                // The event carries a key code and no text, so it suits keys such as Enter or the
                // arrows; a letter sent this way types nothing into an edit, which SetText is for.
                QKeyEvent event(type, Key, Qt::NoModifier);
                QApplication::sendEvent(guarded, &event);
            }
        });
        return true;
    });
}
