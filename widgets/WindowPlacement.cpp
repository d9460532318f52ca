#include "WindowPlacement.h"

#include "core/IniFile.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QAction>
#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

void FitFormToWorkArea(QWidget* Form, int DefaultLeft, int DefaultTop) {
    if (!Form)
        return;
    QScreen* screen = Form->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    int left = Form->x();
    int top = Form->y();
    if (left < area.left() || left > area.left() + area.width())
        left = DefaultLeft;
    if (top < area.top() || top > area.top() + area.height())
        top = DefaultTop;
    if (left != Form->x() || top != Form->y())
        Form->move(left, top);
}


void WriteFramePlacement(TIniFile& Ini, const QString& Section, const QWidget* Form, bool Size) {
    const QPoint frame = FramePosition(Form);
    Ini.WriteInteger(Section, QStringLiteral("Left"), frame.x());
    Ini.WriteInteger(Section, QStringLiteral("Top"), frame.y());
    if (!Size)
        return;
    Ini.WriteInteger(Section, QStringLiteral("ClientWidth"), Form->width());
    Ini.WriteInteger(Section, QStringLiteral("ClientHeight"), Form->height());
}

namespace {

// No window manager draws frames on these platforms (tests): nothing to wait for.
bool FramesDrawn() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool KeptOnScreen(const QWidget* W) {
    if (!W || !W->isWindow())
        return false;
    switch (W->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return true;
    default:
        return false;
    }
}

// The frame's margins as the window manager tells them now: read again after every change it
// reported, not the ones the widget kept from its last move. Null before the window is framed.
QMargins FrameMargins(const QWidget* W) {
    const QWindow* handle = W->windowHandle();
    return handle && handle->handle() ? handle->frameMargins() : QMargins();
}

QPoint Corner(const QMargins& M) {
    return QPoint(M.left(), M.top());
}

// A window is framed once the window manager has put its frame around the mapped window.
bool Framed(const QWidget* W) {
    const QWindow* handle = W->windowHandle();
    return handle && handle->isExposed() && !FrameMargins(W).isNull();
}

// Where the program placed a window is its frame's corner. Qt places a shown window by its client
// area, offset by the frame it last knew; a window shown again, whose frame the window manager has
// taken away meanwhile, or one whose native window was made before it was first framed, would
// come up lower by its title bar and left by its border, and a step later, or never, where it was
// to be, as the frame's size reaches Qt before or after the window is mapped. So the keeper places
// the window itself as it is shown: inside the frame it had before (the margins it kept), or, never
// framed yet, by asking the window manager to put the frame's corner there. A window shown again
// opens where it was closed. Once the window manager has framed a window (its expose, or the move
// that follows the framing, whichever comes last: no timer, which a loaded machine can outrun) the
// frame is checked against where it was to be, and all of it is kept on the work area.
class TFrameKeeper final : public QObject {
public:
    explicit TFrameKeeper(QWidget* Form) : QObject(Form), FForm(Form) {
        setObjectName(QStringLiteral("TerravoxFrameKeeper"));
        Form->installEventFilter(this);
    }
    static TFrameKeeper* Find(const QWidget* Form) {
        return static_cast<TFrameKeeper*>(
            Form->findChild<QObject*>(QStringLiteral("TerravoxFrameKeeper"), Qt::FindDirectChildrenOnly));
    }
    static TFrameKeeper* Of(QWidget* Form) {
        TFrameKeeper* keeper = Find(Form);
        return keeper ? keeper : new TFrameKeeper(Form);
    }
    // Placed by the program before its show: the frame goes where it was moved last.
    void Want() { FHasWanted = true; }
    // Shown (the native window made, not yet mapped).
    void Shown() {
        // Where the program last moved it before this show (a fit into the work area after
        // PlaceWindow included): not yet framed, pos() is that point.
        if (FHasWanted)
            FWanted = FForm->pos();
        // A window opens where it was last closed (the user's move kept), not where Qt's centring
        // or the client's old place would put it: the window manager moves a window it lets go to
        // its frame's corner, which Qt may or may not have heard of by now.
        if (!FHasWanted && FHasLast) {
            FWanted = FLast;
            FHasWanted = true;
            if (!FramesDrawn())
                FForm->move(FLast);
        }
        if (!FramesDrawn()) {
            FHasWanted = false;
            return;
        }
        if (FHasWanted)
            Place(FWanted);
        Watch(FForm->windowHandle());
        FPending = true;
    }
    void Hidden() {
        if (Framed(FForm)) {
            FLast = FrameCorner();
            FHasLast = true;
            FMargins = FrameMargins(FForm);
        }
        FPending = false;
    }
    // Where the frame's corner is, or is to be while the window manager has not yet framed it.
    QPoint Frame() const {
        if (FPending && FHasWanted)
            return FWanted;
        if (!FForm->isVisible())
            return FHasLast && !FHasWanted ? FLast : FForm->pos();
        return FrameCorner();
    }
    // Moves the frame's corner to At, the client inside the frame the window manager draws.
    void MoveFrame(const QPoint& At) {
        const QMargins margins = FrameMargins(FForm);
        if (margins.isNull()) {
            FForm->move(At);
            return;
        }
        ClientTo(At + Corner(margins));
    }
    bool FFitting = false;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Watched != FForm) {
            // The native window's expose: mapped, and framed by now where a window manager frames.
            if (Event->type() == QEvent::Expose)
                Check();
            return false;
        }
        switch (Event->type()) {
        case QEvent::Show:
            Shown();
            break;
        case QEvent::Hide:
            Hidden();
            break;
        case QEvent::Move:
            if (FPlacing)
                break;
            Check();
            // Where the user moved it is where it opens again.
            if (!FPending && FForm->isVisible() && Framed(FForm)) {
                FLast = FrameCorner();
                FHasLast = true;
                FMargins = FrameMargins(FForm);
            }
            break;
        case QEvent::Resize:
            // A shown window resized (a page of another size): all of it stays on the work area,
            // once the resize is over.
            if (FramesDrawn() && FForm->isVisible() && !FPending && !FFitting)
                QTimer::singleShot(0, this, [this] {
                    if (FForm->isVisible() && !FPending)
                        KeepWholeOnScreen(FForm);
                });
            else
                Check();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The client's corner to At, whatever frame the widget took into account at its last move.
    void ClientTo(const QPoint& At) {
        const QPoint offset = FForm->geometry().topLeft() - FForm->pos();
        FForm->move(At - offset);
    }
    QPoint FrameCorner() const {
        return FForm->geometry().topLeft() - Corner(FrameMargins(FForm));
    }
    // Before the map: the frame's corner at Frame, whatever frame Qt knows of now.
    void Place(const QPoint& Frame) {
        FPlacing = true;
        if (!FMargins.isNull()) {
            // Framed before: the client where it is inside that frame.
            ClientTo(Frame + Corner(FMargins));
            // Qt sends the place as it maps the window only where it differs from the native
            // window's last known one, which the window manager may have changed unseen.
            if (QWindow* handle = FForm->windowHandle(); handle && handle->geometry() == FForm->geometry())
                handle->setGeometry(FForm->geometry().translated(1, 0));
        } else if (QWindow* handle = FForm->windowHandle()) {
            // Never framed: the window manager puts the frame's corner there (the north-west
            // gravity); the widget's and the native window's places agree, so that Qt does not
            // place it again as it maps it.
            ClientTo(Frame);
            handle->setFramePosition(Frame);
        }
        FPlacing = false;
    }
    void Watch(QWindow* Handle) {
        if (!Handle || Handle == FHandle)
            return;
        if (FHandle)
            FHandle->removeEventFilter(this);
        FHandle = Handle;
        Handle->installEventFilter(this);
    }
    void Check() {
        if (!FPending || !FForm->isVisible())
            return;
        const QWindow* handle = FForm->windowHandle();
        if (!handle || !handle->isExposed())
            return;
        // A window the window manager draws no frame for is settled once it is mapped.
        if (!Framed(FForm) && !FForm->windowFlags().testFlag(Qt::FramelessWindowHint))
            return;
        FPending = false;
        FMargins = FrameMargins(FForm);
        // Only a placing by the client area is mended: a window the user or the window manager
        // has moved since stays where it is.
        if (FHasWanted && FrameCorner() != FWanted && FForm->geometry().topLeft() == FWanted)
            MoveFrame(FWanted);
        FHasWanted = false;
        KeepWholeOnScreen(FForm);
    }

    QWidget* FForm;
    QPointer<QWindow> FHandle;
    QPoint FWanted;
    QPoint FLast;
    // The frame the window manager drew around this window when it was last framed.
    QMargins FMargins;
    bool FHasWanted = false;
    bool FHasLast = false;
    bool FPending = false;
    bool FPlacing = false;
};

} // namespace

void KeepWholeOnScreen(QWidget* Form) {
    if (!Form || !Form->isWindow())
        return;
    QScreen* screen = Form->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    TFrameKeeper* keeper = TFrameKeeper::Of(Form);
    if (keeper->FFitting)
        return;
    keeper->FFitting = true;
    const QRect client = Form->geometry();
    const QRect frame = FramesDrawn() ? client.marginsAdded(FrameMargins(Form)) : Form->frameGeometry();
    const int wide = frame.width() - client.width();
    const int high = frame.height() - client.height();
    // Larger than the work area: the client shrinks so that the frame fits.
    const QSize fitted(std::min(client.width(), area.width() - wide),
                       std::min(client.height(), area.height() - high));
    if (fitted != client.size())
        Form->resize(fitted.expandedTo(Form->minimumSize()));
    const QSize outer = Form->size() + QSize(wide, high);
    QPoint to = frame.topLeft();
    to.setX(std::max(area.left(), std::min(to.x(), area.left() + area.width() - outer.width())));
    to.setY(std::max(area.top(), std::min(to.y(), area.top() + area.height() - outer.height())));
    if (to != frame.topLeft())
        keeper->MoveFrame(to);
    keeper->FFitting = false;
}

QPoint FramePosition(const QWidget* Form) {
    if (!Form)
        return QPoint();
    // pos() is the frame's corner as the widget knew it at its last move; the keeper knows it
    // from the window manager's frame.
    if (!Form->isWindow() || !FramesDrawn())
        return Form->pos();
    const TFrameKeeper* keeper = TFrameKeeper::Find(Form);
    if (keeper)
        return keeper->Frame();
    return Form->isVisible() && Framed(Form) ? Form->geometry().topLeft() - Corner(FrameMargins(Form)) : Form->pos();
}

void PlaceWindow(QWidget* Form, int Left, int Top, int ClientWidth, int ClientHeight) {
    if (!Form)
        return;
    if (ClientWidth > 0 && ClientHeight > 0)
        Form->resize(ClientWidth, ClientHeight);
    // move() places the frame, setGeometry() the client area: the frame is what was kept.
    Form->move(Left, Top);
    if (Form->isWindow() && !Form->isVisible())
        TFrameKeeper::Of(Form)->Want();
}

bool ThemesInEffect() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QStyle* style = QApplication::style();
    return style && style->name().compare(QLatin1String("windows"), Qt::CaseInsensitive) != 0;
}

QRect PrimaryWorkArea() {
    return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                            : QRect(0, 0, 1024, 768);
}

int WindowLeft(const QWidget* Window, int Default) {
    return Window ? Window->x() : Default;
}

QWidget* TheTopLevelWindow(bool (*Is)(const QWidget*), const char* TypeName) {
    QWidget* found = nullptr;
    int count = 0;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isWindow() && Is(w) && count++ == 0)
                found = w;
    // The program makes each of its windows once: none or two is a fault to be told, not a
    // default to go on with in silence.
    if (count != 1)
        qWarning("%d top-level windows of type %s where one was expected", count, TypeName);
    return found;
}

void SetActionToolTip(const QString& ActionName, const QString& Hint) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = w->findChild<QAction*>(ActionName))
            a->setToolTip(Hint);
}

void KeepAboveToolWindows(QWidget* Dialog) {
    SetStaysOnTop(Dialog, true);
}

void SetStaysOnTop(QWidget* Form, bool OnTop) {
    if (!Form || Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == OnTop)
        return;
    const Qt::WindowFlags flags = Form->windowFlags() ^ Qt::WindowStaysOnTopHint;
    QWindow* handle = Form->isWindow() ? Form->windowHandle() : nullptr;
    if (!handle || !handle->handle()) {
        // No native window yet: it takes the flags when it is made.
        Form->setWindowFlags(flags);
        return;
    }
    // setWindowFlags would destroy the native window and make another (a new window id, hidden
    // and shown again, placed by its client area): the window system is told instead.
    Form->overrideWindowFlags(flags);
    handle->setFlags(flags);
}

namespace {

bool IsDialog(const QWidget* W) {
    if (!W || !W->isWindow())
        return false;
    const Qt::WindowType type = W->windowType();
    return type == Qt::Dialog || type == Qt::Sheet;
}

bool Owns(const QWidget* W, const QWidget* Dialog) {
    return W && W != Dialog && W->isWindow() && W->isVisible() && W->windowType() != Qt::Popup &&
           W->windowType() != Qt::ToolTip && W->windowType() != Qt::SplashScreen;
}

} // namespace

QWidget* DialogOwner(const QWidget* Dialog) {
    if (!Dialog)
        return nullptr;
    if (QWidget* parent = Dialog->parentWidget(); parent && Owns(parent->window(), Dialog))
        return parent->window();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QWidget* active = QApplication::activeWindow(); Owns(active, Dialog))
        return active;
    // No window of the program is active (the GIS has the focus): the dialog goes with the
    // program's windows that stay on top, which the GIS cannot cover.
    QWidget* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (Owns(w, Dialog)) {
            if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
                return w;
            if (!shown)
                shown = w;
        }
    return shown;
}

void PlaceDialog(QWidget* Dialog) {
    if (!IsDialog(Dialog))
        return;
    QWidget* owner = DialogOwner(Dialog);
    const Qt::WindowFlags flags = Dialog->windowFlags() | Qt::WindowStaysOnTopHint;
    QWindow* handle = Dialog->windowHandle();
    if (!handle) {
        // Not yet created: the flags are taken when it is.
        if (flags != Dialog->windowFlags())
            Dialog->setWindowFlags(flags);
        return;
    }
    // Created and about to be mapped: the native window takes the flags and the owner without
    // being made again.
    if (flags != Dialog->windowFlags()) {
        Dialog->overrideWindowFlags(flags);
        handle->setFlags(flags);
    }
    if (owner) {
        owner->winId();
        if (QWindow* ownerHandle = owner->windowHandle(); ownerHandle && ownerHandle != handle)
            handle->setTransientParent(ownerHandle);
    }
}

namespace {

// A grid's column captions are read whole: each column is at least as wide as the longest word of
// its caption, captions wrap onto more lines, and the header is as high as the highest caption.
void FitHeaderCaptions(QHeaderView* Header) {
    if (!Header->model() || Header->count() == 0)
        return;
    Header->setDefaultAlignment(Header->defaultAlignment() | Qt::Alignment(int(Qt::TextWordWrap)));
    const QFontMetrics fm = Header->fontMetrics();
    const int margin = Header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, Header);
    int highest = fm.height();
    for (int i = 0; i < Header->count(); ++i) {
        if (Header->isSectionHidden(i))
            continue;
        const QString text = Header->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        int word = 0;
        for (const QString& w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            word = std::max(word, fm.horizontalAdvance(w));
        const QHeaderView::ResizeMode mode = Header->sectionResizeMode(i);
        if ((mode == QHeaderView::Interactive || mode == QHeaderView::Fixed) &&
            Header->sectionSize(i) < word + 2 * margin)
            Header->resizeSection(i, word + 2 * margin);
        const int room = std::max(1, Header->sectionSize(i) - 2 * margin);
        highest = std::max(highest, fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text).height());
    }
    const int height = highest + 2 * margin;
    if (Header->minimumHeight() < height)
        Header->setMinimumHeight(height);
}

// A text longer than the field shows: only then does the field scroll.
bool Overflows(const QLineEdit& Edit) {
    return Edit.fontMetrics().horizontalAdvance(Edit.text()) > Edit.width() - 8;
}

class TDialogRule final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // The show event comes after the native window is made and before it is mapped.
        if (Event->type() != QEvent::Show || !Watched->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(Watched);
        // Modal ones: a modeless dialog is a window of the program, whose staying on top the
        // program switches itself.
        // Every window of the program is kept whole on the screen from its first show on.
        // (The keeper's own filter takes this show event, which reaches it after this filter.)
        if (KeptOnScreen(w))
            TFrameKeeper::Of(w);
        if (IsDialog(w) && w->isModal())
            PlaceDialog(w);
        else if (auto* header = qobject_cast<QHeaderView*>(w); header && header->orientation() == Qt::Horizontal)
            FitHeaderCaptions(header);
        else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->hasFocus() && Overflows(*edit))
            edit->setCursorPosition(0);
        return false;
    }
};

} // namespace

void InstallWindowRules() {
    QCoreApplication* app = QCoreApplication::instance();
    static const QString name = QStringLiteral("TerravoxWindowRules");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* rule = new TDialogRule(app);
    rule->setObjectName(name);
    app->installEventFilter(rule);
}

namespace {

class TFocusOnClick final : public QObject {
public:
    TFocusOnClick(QAbstractItemView* View) : QObject(View), FView(View) {}

protected:
    bool eventFilter(QObject*, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonPress) {
            QWidget* window = FView->window();
            if (!window->isActiveWindow()) {
                window->raise();
                window->activateWindow();
            }
            if (!FView->hasFocus())
                FView->setFocus(Qt::MouseFocusReason);
        }
        return false;
    }

private:
    QAbstractItemView* FView;
};

} // namespace

void TakeFocusOnClick(QAbstractItemView* View) {
    if (View && View->viewport())
        View->viewport()->installEventFilter(new TFocusOnClick(View));
}
