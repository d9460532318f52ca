/*
 * Shows a balloon with a stem that points at a control, and takes it away when the control or its
 * form loses its place or the focus. TVxBalloonHint decides when and what: ShowBalloonAt fills
 * FData, AnchorToControl computes the target, and InternalShow hooks the anchors and passes a copy
 * to the window. TVxBalloonWindow measures, places, shapes and paints itself, and reports clicks
 * back to its owner. While a balloon is active, events filtered from the form and the control
 * move, hide or close it. Each way out ends in CloseBalloon, which must also run before new data
 * is filled in.
 */
#include "BalloonHint.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QToolTip>
#include <QVariantAnimation>

#include <climits>

namespace {

constexpr int TextFlags = Qt::TextWordWrap | Qt::TextExpandTabs;

// The position names the side of the target on which the balloon lies. bpAuto is neither left nor
// up, so wherever it is left unresolved it acts as bpRightDown.
bool IsLeft(TVxBalloonPosition Position) {
    return Position == bpLeftDown || Position == bpLeftUp;
}
bool IsUp(TVxBalloonPosition Position) {
    return Position == bpLeftUp || Position == bpRightUp;
}

// Measuring and painting both take the font from here. With different fonts the text would wrap
// differently from what CalcHintRect allowed for.
QFont HintFont() {
    QFont Font = QToolTip::font();
    Font.setBold(false);
    return Font;
}

// A custom icon with index -1 means that no image was chosen, and then no room is kept for one.
bool HasIcon(const THintData& Data) {
    return Data.IconKind != ikNone && !(Data.IconKind == ikCustom && Data.ImageIndex == -1);
}

QIcon IconOf(TVxIconKind Kind) {
    QStyle* Style = QApplication::style();
    switch (Kind) {
    case ikNone:
        return {};
    case ikApplication:
        return QApplication::windowIcon().isNull() ? Style->standardIcon(QStyle::SP_ComputerIcon)
                                                   : QApplication::windowIcon();
    case ikError:
        return Style->standardIcon(QStyle::SP_MessageBoxCritical);
    case ikQuestion:
        return Style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case ikWarning:
        return Style->standardIcon(QStyle::SP_MessageBoxWarning);
    case ikCustom:
    case ikInformation:
        break;
    }
    return Style->standardIcon(QStyle::SP_MessageBoxInformation);
}

// Exclusive right and bottom edges keep the comparisons with the desktop plain.
int RightOf(const QRect& R) {
    return R.x() + R.width();
}
int BottomOf(const QRect& R) {
    return R.y() + R.height();
}

// Covers all screens of the virtual desktop, so a balloon may cross from one monitor to the next.
// The fixed size only serves when no screen exists.
QRect Desktop() {
    QScreen* Screen = QGuiApplication::primaryScreen();
    return Screen ? Screen->virtualGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TVxBalloonWindow::TVxBalloonWindow(TVxBalloonHint* Owner)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint), FOwner(Owner), FLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("BalloonWindow"));
    // Showing the balloon must not activate it: the anchor would lose the focus, and losing the
    // focus is one of the events that close a balloon.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, moves arrive only while a button is held, and the close button could not
    // light up under the pointer.
    setMouseTracking(true);
    setFont(HintFont());
    FLabel->setObjectName(QStringLiteral("AdditionalLabel"));
    FLabel->setText(QStringLiteral("Подробнее"));
    QFont LabelFont = HintFont();
    LabelFont.setUnderline(true);
    FLabel->setFont(LabelFont);
    QPalette LabelPalette = FLabel->palette();
    LabelPalette.setColor(QPalette::WindowText, Qt::blue);
    FLabel->setPalette(LabelPalette);
    FLabel->setCursor(Qt::PointingHandCursor);
    // A provisional place; ActivateBalloon moves the label once the size of the balloon is known.
    FLabel->move(8, 10);
    FLabel->adjustSize();
}

// Measures the balloon and returns its rectangle relative to a target at (0, 0). Example: a 100x30
// text without header, icon or close button, with no label room, gives a width of 100 + 27 = 127
// and a height of 9 + 30 + 8 + 13 = 60. For bpRightUp and a SwitchHeight of 12 the rectangle
// starts at (-16, -72), so its bottom edge lies 12 above the target.
TBalloonLayout TVxBalloonWindow::CalcHintRect(int MaxWidth, const THintData& Data,
                                              TVxBalloonPosition Position) const {
    TBalloonLayout L;
    const QFontMetrics Metrics(HintFont());
    L.ShowHeader = !Data.Header.isEmpty();
    L.ShowIcon = HasIcon(Data);
    L.Icon = Data.IconKind == ikNone ? QSize(0, 0) : QSize(16, 16);
    // The height is practically unlimited, so only the width makes the text wrap. A quarter of
    // INT_MAX leaves room for sums without overflow.
    const QRect Bounds(0, 0, std::max(MaxWidth, 1), INT_MAX / 4);

    QSize Message;
    if (!Data.Hint.isEmpty()) {
        Message = Metrics.boundingRect(Bounds, TextFlags, Data.Hint).size();
        Message.rwidth() += 27;
    }

    QSize Header;
    if (L.ShowHeader) {
        const QSize Extent = Metrics.boundingRect(Bounds, TextFlags, Data.Header).size();
        Header = QSize(Extent.width() + 13, Extent.height() + 11);
        if (L.ShowIcon)
            Header =
                QSize(Extent.width() + L.Icon.width() + 21, std::max(Header.height(), L.Icon.height() + 11));
    } else if (L.ShowIcon) {
        Header = QSize(L.Icon.width() + 11, L.Icon.height() + 11);
    }
    // The close button shares the header strip, so it creates one even when there is neither
    // header text nor icon.
    if (Data.ShowCloseButton)
        Header = QSize(Header.width() + 20, std::max(Header.height(), 20));

    // With nothing in the strip the balloon gets a thin top margin and a small stem of 8; with a
    // strip the stem is 16 and the message starts below the strip.
    if (Header.isEmpty()) {
        Header.setHeight(9);
        L.HeaderGap = 7;
        L.StemHeight = L.StemWidth = 8;
        L.StemOffset = 16;
    } else {
        Header.rwidth() += 15;
        L.HeaderGap = Header.height() + 1;
        L.StemHeight = L.StemWidth = 16;
        L.StemOffset = 15;
    }
    L.HeaderHeight = Header.height();
    const int Width = std::max(Header.width(), Message.width());
    const int Height = Header.height() + Message.height() + L.StemHeight + FLabelRoom + 13;
    // The stem tip lies StemOffset in from one side, and this shift puts it exactly at x = 0, the
    // target. StemTip must use the same offset.
    const int X = IsLeft(Position) ? -(Width - L.StemOffset) : -L.StemOffset;
    // A balloon above the target also has to clear the control, since the target is the control's
    // bottom edge; SwitchHeight is that extra distance.
    const int Y = IsUp(Position) ? -(Height + Data.SwitchHeight) : 0;
    L.Rect = QRect(X, Y, Width, Height);
    L.BodyTop = IsUp(Position) ? 0 : L.StemHeight;
    return L;
}

// Returns the global rectangle and changes Position to the side finally used, so the caller must
// take the layout for the new value. Example: on a desktop 1920 wide, a balloon of width 127 and
// offset 16 at x = 1850 would reach 1961 on the right; placed to the left it spans 1739 to 1866.
QRect TVxBalloonWindow::CheckPosition(const QPoint& Target, int MaxWidth, const THintData& Data,
                                      TVxBalloonPosition& Position) const {
    const QRect D = Desktop();
    // The tests below need a definite side, so bpAuto is replaced by one of the four positions
    // first, from the half of the screen's work area in which the target lies.
    if (Position == bpAuto) {
        QScreen* Screen = QGuiApplication::screenAt(Target);
        const QRect Work = Screen ? Screen->availableGeometry() : D;
        const bool Upper = Target.y() < Work.center().y();
        const bool LeftHalf = Target.x() < Work.center().x();
        Position = Upper ? (LeftHalf ? bpLeftUp : bpRightUp) : (LeftHalf ? bpLeftDown : bpRightDown);
    }
    auto Place = [&](TVxBalloonPosition P) {
        return CalcHintRect(MaxWidth, Data, P).Rect.translated(Target);
    };
    QRect R = Place(Position);
    const TVxBalloonPosition Old = Position;
    // These four tests all use the first placement, while Position may already have been turned by
    // an earlier one. A balloon that sticks out on the left as well as on the right is thus turned
    // left and back to the right again.
    if (BottomOf(R) > BottomOf(D) && !IsUp(Position))
        Position = IsLeft(Position) ? bpLeftUp : bpRightUp;
    if (RightOf(R) > RightOf(D) && !IsLeft(Position))
        Position = IsUp(Position) ? bpLeftUp : bpLeftDown;
    if (R.left() < D.left() && IsLeft(Position))
        Position = IsUp(Position) ? bpRightUp : bpRightDown;
    if (R.top() < D.top() && IsUp(Position))
        Position = IsLeft(Position) ? bpLeftDown : bpRightDown;
    if (Position != Old)
        R = Place(Position);
    // The turned balloon may now stick out on the other side. Only left and top are tested again,
    // so right and down win when neither side fits.
    if (R.left() < D.left() && IsLeft(Position)) {
        Position = IsUp(Position) ? bpRightUp : bpRightDown;
        R = Place(Position);
    }
    if (R.top() < D.top() && IsUp(Position)) {
        Position = IsLeft(Position) ? bpLeftDown : bpRightDown;
        R = Place(Position);
    }
    // Last resort when no side fits: the window is pushed inside the desktop, stem included, so
    // the tip then no longer sits on the target. Right and bottom come last and win for a balloon
    // larger than the desktop.
    if (R.left() < D.left())
        R.moveLeft(D.left());
    if (R.top() < D.top())
        R.moveTop(D.top());
    if (RightOf(R) > RightOf(D))
        R.moveLeft(RightOf(D) - R.width());
    if (BottomOf(R) > BottomOf(D))
        R.moveTop(BottomOf(D) - R.height());
    return R;
}

// One side of the stem is vertical and ends in the tip, the other slants. The base reaches the
// body's edge so that both can be united without a gap. For bpRightDown with an offset of 15 and a
// stem of 16 the points are (16, 0), (16, 17) and (33, 17).
QPolygon TVxBalloonWindow::StemTriangle() const {
    const int W = width(), H = height(), o = FLayout.StemOffset, s = FLayout.StemHeight,
              w = FLayout.StemWidth;
    switch (FPosition) {
    case bpLeftDown:
        return QPolygon({QPoint(W - o - 1, 0), QPoint(W - o - 1, s + 1), QPoint(W - o - w - 2, s + 1)});
    case bpLeftUp:
        return QPolygon(
            {QPoint(W - o - 1, H + 1), QPoint(W - o - 1, H - s - 1), QPoint(W - o - w - 2, H - s - 1)});
    case bpRightUp:
        return QPolygon({QPoint(o + 1, H), QPoint(o + 1, H - s - 1), QPoint(o + w + 2, H - s - 1)});
    case bpAuto:
    case bpRightDown:
        break;
    }
    return QPolygon({QPoint(o + 1, 0), QPoint(o + 1, s + 1), QPoint(o + w + 2, s + 1)});
}

// Both the window mask and the painted outline come from this path, so they match. It depends on
// FPosition, FLayout and the current window size, which must be set before it is called. Its
// coordinates start at 1; paintEvent shifts them back by one pixel.
QPainterPath TVxBalloonWindow::Shape() const {
    const int s = FLayout.StemHeight;
    const QRect Body = IsUp(FPosition) ? QRect(QPoint(1, 1), QPoint(width(), height() - s))
                                       : QRect(QPoint(1, s + 1), QPoint(width(), height() - 3));
    QPainterPath Path;
    Path.addRoundedRect(QRectF(Body), 5.5, 5.5);
    QPainterPath Stem;
    Stem.addPolygon(QPolygonF(StemTriangle()));
    Stem.closeSubpath();
    return Path.united(Stem);
}

// The tip in window coordinates. Added to the window's position it gives the target again, unless
// the window was pushed back into the desktop.
QPoint TVxBalloonWindow::StemTip() const {
    const int X = IsLeft(FPosition) ? width() - FLayout.StemOffset : FLayout.StemOffset;
    return {X, IsUp(FPosition) ? height() : 0};
}

// A 16x16 square in the top right corner of the body, used for painting and for hit tests alike.
// It ignores whether the button is shown, so callers check ShowCloseButton or a flag that depends
// on it.
QRect TVxBalloonWindow::CloseButtonRect() const {
    const int T = FLayout.BodyTop;
    return QRect(QPoint(width() - 22, T + 5), QPoint(width() - 7, T + 20));
}

void TVxBalloonWindow::ClearMessage() {
    FData.Hint.clear();
    FData.Header.clear();
}

// The order matters: the old balloon is hidden before its data changes, CheckPosition settles the
// side, the layout follows from that side, and the mask needs both the layout and the new size.
void TVxBalloonWindow::ActivateBalloon(const QPoint& Target, int MaxWidth, const THintData& Data,
                                       TVxBalloonPosition Position, bool Animate, int AnimationTime) {
    if (FFade)
        FFade->stop();
    hide();
    FData = Data;
    const QRect R = CheckPosition(Target, MaxWidth, Data, Position);
    FPosition = Position;
    FLayout = CalcHintRect(MaxWidth, Data, Position);
    setGeometry(R);
    setMask(QRegion(Shape().toFillPolygon().toPolygon()));
    const QSize Label = FLabel->sizeHint();
    FLabel->move(width() - Label.width() - 35, height() - Label.height() - (IsUp(Position) ? 25 : 11));

    // The balloon of a hidden or minimised form is fully prepared but not shown. The owner's event
    // filter can show it when the form comes back.
    const QWidget* Form = Data.AnchorForm;
    if (Form && (!Form->isVisible() || Form->isMinimized()))
        return;
    if (Animate) {
        // Fades in from nearly transparent to opaque.
        if (!FFade) {
            // Created once and reused, so valueChanged is connected only once. The window owns the
            // animation.
            FFade = new QVariantAnimation(this);
            connect(FFade, &QVariantAnimation::valueChanged, this,
                    [this](const QVariant& Value) { setWindowOpacity(Value.toDouble()); });
        }
        FFade->setStartValue(30.0 / 255.0);
        FFade->setEndValue(1.0);
        FFade->setDuration(std::max(AnimationTime, 1));
        // The start opacity is set before show(), or the balloon would flash at its former opacity
        // before the fade begins.
        setWindowOpacity(30.0 / 255.0);
        show();
        FFade->start();
    } else {
        setWindowOpacity(1.0);
        show();
    }
    raise();
}

void TVxBalloonWindow::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath Path = Shape().translated(-1, -1);
    Painter.fillPath(Path, palette().color(QPalette::ToolTipBase));
    Painter.setPen(QPen(Qt::black, 1));
    Painter.drawPath(Path);
    Painter.setRenderHint(QPainter::Antialiasing, false);

    const int T = FLayout.BodyTop;
    if (FLayout.ShowIcon)
        IconOf(FData.IconKind).paint(&Painter, QRect(QPoint(12, T + 7), FLayout.Icon));
    if (FData.ShowCloseButton) {
        const QRect Close = CloseButtonRect();
        if (FCloseHot || FClosePushed) {
            Painter.setPen(palette().color(QPalette::Dark));
            Painter.setBrush(FClosePushed ? palette().color(QPalette::Mid)
                                          : palette().color(QPalette::Light));
            Painter.drawRect(Close.adjusted(0, 0, -1, -1));
        }
        Painter.setPen(QPen(palette().color(QPalette::ToolTipText), 2));
        const QRect Cross = Close.adjusted(4, 4, -4, -4);
        Painter.drawLine(Cross.topLeft(), Cross.bottomRight());
        Painter.drawLine(Cross.topRight(), Cross.bottomLeft());
    }
    Painter.setPen(palette().color(QPalette::ToolTipText));
    Painter.setFont(HintFont());
    if (FLayout.ShowHeader) {
        // Header text starts after the icon, at 16 + 20 = 36, or at the plain margin of 12. The
        // extra width that CalcHintRect adds leaves it 10 pixels more than measured, so it wraps
        // as measured.
        const int Left = FLayout.ShowIcon ? FLayout.Icon.width() + 20 : 12;
        Painter.drawText(QRect(Left, T + 8, width() - Left - 6, FLayout.HeaderHeight), TextFlags,
                         FData.Header);
    }
    // CalcHintRect made the window at least 27 wider than the message and 24 are used as margins,
    // so the text has at least 3 pixels to spare and breaks where it was measured. The rectangle
    // may be taller than needed; the window clips it.
    if (!FData.Hint.isEmpty())
        Painter.drawText(QRect(12, T + FLayout.HeaderGap, width() - 24, height()), TextFlags, FData.Hint);
}

// The owner's handler sees every press first. A press on the close button only marks it as pushed;
// the action waits for the release.
void TVxBalloonWindow::mousePressEvent(QMouseEvent* Event) {
    if (FOwner->OnMouseDown)
        FOwner->OnMouseDown(FOwner, Event);
    if (Event->button() == Qt::LeftButton && FData.ShowCloseButton &&
        CloseButtonRect().contains(Event->position().toPoint())) {
        FClosePushed = true;
        update();
    }
}

void TVxBalloonWindow::mouseReleaseEvent(QMouseEvent* Event) {
    if (FOwner->OnMouseUp)
        FOwner->OnMouseUp(FOwner, Event);
    if (Event->button() != Qt::LeftButton)
        return;
    // Closing needs press and release both on the button. A press there that is released elsewhere
    // in the balloon counts as a click on the balloon, and one released outside does nothing.
    const bool OnClose = FClosePushed && CloseButtonRect().contains(Event->position().toPoint());
    // Reset before the callbacks, which may close this balloon or show the next one; that one must
    // not start with a pushed button.
    FClosePushed = false;
    update();
    if (OnClose)
        FOwner->CloseButtonClicked();
    else if (rect().contains(Event->position().toPoint()))
        FOwner->BalloonClicked();
}

void TVxBalloonWindow::mouseMoveEvent(QMouseEvent* Event) {
    if (FOwner->OnMouseMove)
        FOwner->OnMouseMove(FOwner, Event);
    const bool Hot = FData.ShowCloseButton && CloseButtonRect().contains(Event->position().toPoint());
    // Repaints only when the pointer enters or leaves the button, not on each move.
    if (Hot != FCloseHot) {
        FCloseHot = Hot;
        update();
    }
}

void TVxBalloonWindow::mouseDoubleClickEvent(QMouseEvent*) {
    if (FOwner->OnDblClick)
        FOwner->OnDblClick(FOwner);
}

// Once the pointer is outside no further move arrives, so the highlight has to be cleared here.
void TVxBalloonWindow::leaveEvent(QEvent*) {
    if (FCloseHot) {
        FCloseHot = false;
        update();
    }
}

// ---------------------------------------------------------------------------------------------

TVxBalloonHint::TVxBalloonHint(QObject* Parent)
    : QObject(Parent), FWindow(std::make_unique<TVxBalloonWindow>(this)) {
    // TimerTick subtracts the same 100 ms; the two numbers must change together.
    FTimer.setInterval(100);
    connect(&FTimer, &QTimer::timeout, this, &TVxBalloonHint::TimerTick);
    // Unlike the filters on the anchors, this one stays installed for the window's whole life.
    FWindow->AdditionalLabel()->installEventFilter(this);
}

// CloseBalloon still needs the window and may call OnClose, so it comes first. It returns early
// when no balloon is active, hence the separate stop of the timer.
TVxBalloonHint::~TVxBalloonHint() {
    CloseBalloon(false);
    FTimer.stop();
    // The label dies with the window; its last events must not reach this half-destroyed filter.
    FWindow->AdditionalLabel()->removeEventFilter(this);
    FWindow.reset();
}

// A null control is ignored and leaves a balloon that is already up untouched. The old balloon
// must be closed before the options are added, because closing clears the options that hold for
// one balloon only. Other options accumulate from call to call. ExceptionMessage survives this
// close.
void TVxBalloonHint::ShowBalloonAt(QWidget* Control, const QString& Text, TVxIconKind Icon,
                                   TVxBalloonOptions AOptions, const QString& Header, int VisibleTime) {
    if (!Control)
        return;
    CloseBalloon(true);
    FOptions |= AOptions;
    FData.Hint = Text;
    FData.Header = Header;
    FData.IconKind = Icon;
    FData.ImageIndex = -1;
    FData.VisibleTime = VisibleTime;
    AnchorToControl(Control);
}

void TVxBalloonHint::AnchorToControl(QWidget* Control) {
    FAnchorControl = Control;
    // The control gets the focus when it can take it, so that losing it later can close the
    // balloon. The filters are not installed yet, so this change of focus is not seen by them.
    if (Control->focusPolicy() != Qt::NoFocus && Control->isEnabled())
        Control->setFocus(Qt::OtherFocusReason);
    // When both options are set, the ban on the close button wins.
    if (FOptions & boDontShowCloseBtn)
        FOptions &= ~TVxBalloonOptions(boShowCloseBtn);
    // Room below the message for the additional label: none without a label, 5 for an exception
    // balloon, 13 otherwise.
    FWindow->SetLabelRoom((FOptions & boNoAdditionalLabel) ? 0 : (FOptions & boExceptionMessage) ? 5 : 13);
    // An exception's text is shown in the header strip, replacing the header passed in, and the
    // message body stays empty.
    if (FOptions & boExceptionMessage) {
        FData.Header = FData.Hint;
        FData.Hint.clear();
    }
    QWidget* Form = Control->window();
    FData.AnchorForm = Form;
    // The target is the middle of the control's bottom edge in form coordinates. A control of
    // 80x20 at (100, 50) gives (140, 70), and its SwitchHeight of 20 - 8 = 12 lets a balloon above
    // it overlap the control's top by 8 pixels.
    FData.AnchorPosition = Control == Form
                               ? QPoint(Form->width() / 2, Form->height())
                               : Control->mapTo(Form, QPoint(Control->width() / 2, Control->height()));
    FData.SwitchHeight = Control->height() - 8;
    InternalShow();
}

// Needs FData.AnchorForm and AnchorPosition from AnchorToControl. Defaults selected by an option
// replace what the caller passed.
void TVxBalloonHint::InternalShow() {
    FWindow->AdditionalLabel()->setVisible(!(FOptions & boNoAdditionalLabel));
    if (FOptions & boUseDefaultHeader)
        FData.Header = DefaultHeader;
    if (FOptions & boUseDefaultIcon)
        FData.IconKind = DefaultIcon;
    if (FOptions & boUseDefaultImageIndex)
        FData.ImageIndex = DefaultImageIndex;
    FData.ShowCloseButton = FOptions & boShowCloseBtn;
    const bool Custom = FOptions & boCustomAnimation;
    FData.AnimationStyle = Custom ? CustomAnimationStyle : atNone;
    FData.AnimationTime = Custom ? CustomAnimationTime : 0;
    // The event filter ignores the anchors until this flag is set, so it is set before they are
    // hooked.
    FBalloonActive = true;
    HookAnchors();
    QWidget* Form = FData.AnchorForm;
    const QPoint Target = Form->mapToGlobal(FData.AnchorPosition);
    QScreen* Screen = QGuiApplication::screenAt(Target);
    if (!Screen)
        Screen = QGuiApplication::primaryScreen();
    // A MaxWidth of 0 or less means that the text may be as wide as the target's screen.
    const int Width = MaxWidth > 0 ? MaxWidth : (Screen ? Screen->geometry().width() : 1024);
    FWindow->ActivateBalloon(Target, Width, FData, DefaultBalloonPosition, true,
                             Custom ? int(CustomAnimationTime) : 186);
    // From here on AnchorPosition means something else: no longer the target but the window's
    // corner relative to the form, which FollowForm uses. It can be computed only after the window
    // has been placed. StemPoint lets a resize tell whether the stem still points into the form.
    FData.AnchorPosition = Form->mapFromGlobal(FWindow->pos());
    FData.StemPoint = Form->mapFromGlobal(FWindow->pos() + FWindow->StemTip());
    // Without a positive time the balloon stays until an event or a click closes it.
    if (FData.VisibleTime > 0)
        StartVisibleTimer(FData.VisibleTime);
}

// Calling it again does nothing. The flag is cleared before the window is hidden and OnClose runs,
// so a nested call returns at once. With Keep set, ExceptionMessage stays available for what
// follows, such as the label's click handler.
void TVxBalloonHint::CloseBalloon(bool Keep) {
    if (!FBalloonActive)
        return;
    // These options hold for one balloon only; the others stay for the next one.
    FOptions &= ~TVxBalloonOptions(boExceptionMessage | boNoAdditionalLabel | boDontShowCloseBtn);
    FWindow->ClearMessage();
    FBalloonActive = false;
    FTimer.stop();
    UnhookAnchors();
    if (QWidget::mouseGrabber() == FWindow.get())
        FWindow->releaseMouse();
    FWindow->hide();
    if (OnClose)
        OnClose(this);
    if (!Keep)
        ExceptionMessage.reset();
}

// Changes only the remaining time. It does not start the timer, so it has an effect only while one
// is running.
void TVxBalloonHint::SetPendingVisibleTime(int Ms) {
    FPendingTime = Ms;
}

void TVxBalloonHint::StartVisibleTimer(int Ms) {
    FTimer.stop();
    FPendingTime = Ms;
    FTimer.start();
}

// Closes on the first tick below zero. 300 ms counts 200, 100, 0, -100, so the balloon goes on the
// fourth tick, about 400 ms after the start.
void TVxBalloonHint::TimerTick() {
    FPendingTime -= 100;
    if (FPendingTime < 0)
        CloseBalloon(false);
}

void TVxBalloonHint::SetOnAdditionalLabelClick(TNotifyEvent Handler) {
    FOnAdditionalLabelClick = std::move(Handler);
}

// Without a handler the click leaves the balloon open. Otherwise the balloon is closed first, so
// the handler can open a window or another balloon without this one in the way.
void TVxBalloonHint::AdditionalLabelClick() {
    if (!FOnAdditionalLabelClick)
        return;
    CloseBalloon(true);
    FOnAdditionalLabelClick(FWindow->AdditionalLabel());
}

void TVxBalloonHint::BalloonClicked() {
    if (OnBalloonClick)
        OnBalloonClick(this);
}

// The handler may set CanClose to false to keep the balloon open; without a handler it closes.
void TVxBalloonHint::CloseButtonClicked() {
    bool CanClose = true;
    if (OnCloseBtnClick)
        OnCloseBtnClick(this, CanClose);
    if (CanClose)
        CloseBalloon(false);
}

void TVxBalloonHint::HookAnchors() {
    if (FData.AnchorForm)
        FData.AnchorForm->installEventFilter(this);
    // When the control is the form itself, one filter is enough.
    if (FAnchorControl && FAnchorControl != FData.AnchorForm)
        FAnchorControl->installEventFilter(this);
}

// Removing a filter that was never installed does no harm, so the case of control and form being
// the same needs no test here.
void TVxBalloonHint::UnhookAnchors() {
    if (FData.AnchorForm)
        FData.AnchorForm->removeEventFilter(this);
    if (FAnchorControl)
        FAnchorControl->removeEventFilter(this);
}

void TVxBalloonHint::FollowForm() {
    if (FData.AnchorForm)
        FWindow->move(FData.AnchorForm->mapToGlobal(FData.AnchorPosition));
}

// Returns false on every path: it watches the anchors and never withholds an event from them. The
// label is handled before the test for an active balloon because its filter is permanent.
bool TVxBalloonHint::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FWindow->AdditionalLabel()) {
        if (Event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
            AdditionalLabelClick();
        return false;
    }
    if (!FBalloonActive)
        return false;
    QWidget* Form = FData.AnchorForm;
    switch (Event->type()) {
    case QEvent::Move:
        // The stored position is relative to the form, so a move of the control inside the form
        // puts the balloon back where it was.
        FollowForm();
        break;
    case QEvent::Resize:
        // The balloon may stay while its tip still points into the form; once the form has shrunk
        // past that point, it closes.
        if (Form && !Form->rect().contains(FData.StemPoint))
            CloseBalloon(false);
        break;
    case QEvent::WindowActivate:
        FWindow->raise();
        break;
    case QEvent::WindowDeactivate:
        // The form also loses activation when the balloon itself becomes the active window, and a
        // click on it must not close it this way.
        if (!qobject_cast<TVxBalloonWindow*>(QApplication::activeWindow()))
            CloseBalloon(false);
        break;
    case QEvent::FocusOut: {
        // A popup menu keeps the focus where it was; everything else takes it away.
        const auto Reason = static_cast<QFocusEvent*>(Event)->reason();
        QWidget* Next = QApplication::focusWidget();
        const bool ToBalloon = Next && Next->window() == FWindow.get();
        if (Reason != Qt::PopupFocusReason && !ToBalloon)
            CloseBalloon(false);
        break;
    }
    case QEvent::Close:
        CloseBalloon(false);
        break;
    case QEvent::Show:
    case QEvent::Hide:
        // A spontaneous hide or show is the window system minimising or restoring the form.
        if (Event->spontaneous() && Form)
            FWindow->setVisible(Form->isVisible() && !Form->isMinimized());
        else
            CloseBalloon(false);
        break;
    case QEvent::WindowStateChange:
        // Hides the balloon together with a minimised form and shows it again on restore, without
        // closing it or stopping its timer.
        if (Form)
            FWindow->setVisible(Form->isVisible() && !Form->isMinimized());
        break;
    default:
        break;
    }
    return false;
}

// One balloon shared by the application, created on first use. The post routine deletes it while
// the application object is being destroyed, because widgets must not outlive that object; static
// destructors would run too late.
TVxBalloonHint* AppBalloonHint() {
    static TVxBalloonHint* Instance = nullptr;
    if (!Instance) {
        Instance = new TVxBalloonHint();
        Instance->DefaultBalloonPosition = bpRightUp;
        // BalloonClicked only reports the click, so this handler is what makes the shared balloon
        // close when clicked.
        Instance->OnBalloonClick = [](QObject*) { Instance->CloseBalloon(false); };
        qAddPostRoutine([] {
            delete Instance;
            Instance = nullptr;
        });
    }
    return Instance;
}
