#pragma once
// A balloon-shaped window whose stem points at a control: icon, header, message, close
// button and a "Подробнее" label. It follows its form, hides with it, closes after a visible
// time and when the form loses activation or the control loses the focus.

#include "core/Errors.h"

#include <QObject>
#include <QPainterPath>
#include <QPoint>
#include <QPointer>
#include <QPolygon>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QMouseEvent;
class QVariantAnimation;
class TVxBalloonHint;

enum TVxIconKind { ikCustom, ikNone, ikApplication, ikError, ikInformation, ikQuestion, ikWarning };

enum TVxBalloonOption : quint16 {
    boUseDefaultHeader = 1 << 0,
    boUseDefaultIcon = 1 << 1,
    boUseDefaultImageIndex = 1 << 2,
    boShowCloseBtn = 1 << 3,
    boCustomAnimation = 1 << 4,
    boPlaySound = 1 << 5,
    boExceptionMessage = 1 << 6,
    boNoAdditionalLabel = 1 << 7,
    boDontShowCloseBtn = 1 << 8,
};
using TVxBalloonOptions = quint16;

enum TVxBalloonPosition { bpAuto, bpLeftDown, bpRightDown, bpLeftUp, bpRightUp };

enum TVxAnimationStyle {
    atNone,
    atSlide,
    atRoll,
    atRollHorNeg,
    atRollHorPos,
    atRollVerNeg,
    atRollVerPos,
    atSlideHorNeg,
    atSlideHorPos,
    atSlideVerNeg,
    atSlideVerPos,
    atCenter,
    atBlend
};

struct THintData {
    QPointer<QWidget> AnchorForm;
    // Before the show the stem's target point, after it the balloon's top-left corner;
    // both in the form's client coordinates.
    QPoint AnchorPosition;
    QPoint StemPoint;
    QString Header;
    QString Hint;
    TVxIconKind IconKind = ikNone;
    int ImageIndex = -1;
    int VisibleTime = 0;
    bool ShowCloseButton = false;
    TVxAnimationStyle AnimationStyle = atNone;
    unsigned AnimationTime = 0;
    int SwitchHeight = 0;
};

// The balloon's geometry for a text, a maximum width and the hint data: its rectangle placed
// with the stem tip at the origin, the parts inside it and the stem's measures.
struct TBalloonLayout {
    QRect Rect;
    int HeaderHeight = 0;
    int HeaderGap = 0;
    int StemHeight = 0;
    int StemWidth = 0;
    int StemOffset = 0;
    int BodyTop = 0;
    QSize Icon;
    bool ShowHeader = false;
    bool ShowIcon = false;
};

class TVxBalloonWindow : public QWidget {
    Q_OBJECT
public:
    explicit TVxBalloonWindow(TVxBalloonHint* Owner);

    // Lays the balloon out for the data; the rectangle has the stem tip at (0, 0).
    TBalloonLayout CalcHintRect(int MaxWidth, const THintData& Data, TVxBalloonPosition Position) const;
    // Chooses the final position within the desktop and returns the balloon's screen
    // rectangle for the stem target Target.
    QRect CheckPosition(const QPoint& Target, int MaxWidth, const THintData& Data,
                        TVxBalloonPosition& Position) const;
    void ActivateBalloon(const QPoint& Target, int MaxWidth, const THintData& Data,
                         TVxBalloonPosition Position, bool Animate, int AnimationTime);

    TVxBalloonPosition Position() const { return FPosition; }
    QPoint StemTip() const;
    QRect CloseButtonRect() const;
    QLabel* AdditionalLabel() const { return FLabel; }
    void SetLabelRoom(int Value) { FLabelRoom = Value; }
    int LabelRoom() const { return FLabelRoom; }
    void ClearMessage();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void leaveEvent(QEvent* Event) override;

private:
    QPolygon StemTriangle() const;
    QPainterPath Shape() const;

    TVxBalloonHint* FOwner;
    QLabel* FLabel;
    THintData FData;
    TBalloonLayout FLayout;
    TVxBalloonPosition FPosition = bpAuto;
    int FLabelRoom = 13;
    bool FCloseHot = false;
    bool FClosePushed = false;
    QVariantAnimation* FFade = nullptr;
};

class TVxBalloonHint : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    using TCloseQueryEvent = std::function<void(QObject* Sender, bool& CanClose)>;
    using TMouseEvent = std::function<void(QObject* Sender, QMouseEvent* Event)>;

    explicit TVxBalloonHint(QObject* Parent = nullptr);
    ~TVxBalloonHint() override;

    // Nothing when Control is null; otherwise closes the showing balloon (keeping the
    // exception) and shows the new one at the control.
    void ShowBalloonAt(QWidget* Control, const QString& Text, TVxIconKind Icon, TVxBalloonOptions AOptions,
                       const QString& Header, int VisibleTime);
    void CloseBalloon(bool Keep);
    void SetPendingVisibleTime(int Ms);
    // One 100 ms step of the visible-time countdown.
    void TimerTick();

    bool BalloonActive() const { return FBalloonActive; }
    int PendingVisibleTime() const { return FPendingTime; }
    TVxBalloonOptions Options() const { return FOptions; }
    void SetOptions(TVxBalloonOptions Value) { FOptions = Value; }
    const THintData& HintData() const { return FData; }
    TVxBalloonWindow* Window() const { return FWindow.get(); }
    QWidget* AnchorControl() const { return FAnchorControl; }

    // Owned by the balloon: released on close unless kept.
    std::unique_ptr<ETerravox> ExceptionMessage;

    TVxAnimationStyle CustomAnimationStyle = atBlend;
    unsigned CustomAnimationTime = 100;
    TVxBalloonPosition DefaultBalloonPosition = bpAuto;
    int DefaultImageIndex = -1;
    QString DefaultHeader;
    TVxIconKind DefaultIcon = ikInformation;
    int MaxWidth = 0;

    TNotifyEvent OnBalloonClick;
    TNotifyEvent OnClose;
    TNotifyEvent OnDblClick;
    TCloseQueryEvent OnCloseBtnClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseMove;
    TMouseEvent OnMouseUp;
    void SetOnAdditionalLabelClick(TNotifyEvent Handler);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    friend class TVxBalloonWindow;
    void AnchorToControl(QWidget* Control);
    void InternalShow();
    void StartVisibleTimer(int Ms);
    void HookAnchors();
    void UnhookAnchors();
    void FollowForm();
    void AdditionalLabelClick();
    void BalloonClicked();
    void CloseButtonClicked();

    std::unique_ptr<TVxBalloonWindow> FWindow;
    bool FBalloonActive = false;
    TVxBalloonOptions FOptions = boShowCloseBtn;
    THintData FData;
    QTimer FTimer;
    int FPendingTime = 0;
    QPointer<QWidget> FAnchorControl;
    TNotifyEvent FOnAdditionalLabelClick;
};

// The program-wide balloon (default position right-up, a click closes it); created on first
// use, freed when the application ends.
TVxBalloonHint* AppBalloonHint();
