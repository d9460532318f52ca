/*
 * Gives each row of a list widget a run of three-state check boxes ahead of its text. The states,
 * the disabled flags and an integer live in the item's own data roles and travel as one wrapper
 * that is read, changed and stored back whole. A row gets a wrapper on the first write that needs
 * one; until then it reads as unchecked and enabled. The delegate paints from these getters, while
 * mouse presses are mapped to a column, toggled and then reported to the handler and the signal.
 * Painting, hit testing and repainting each compute the column positions themselves, so a change
 * of geometry must be made in all of them.
 */
#include "MyCheckListBox.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

namespace {

// Kept apart from Qt::UserRole, which holds the row's integer. A valid value under RoleStates is
// what marks a row as having a wrapper.
constexpr int RoleStates = Qt::UserRole + 100;
constexpr int RoleDisabled = Qt::UserRole + 101;

} // namespace

// Paints the check columns in front of the item and hands the rest of the row to the
// standard item painting.
class TMyCheckListBoxDelegate : public QStyledItemDelegate {
public:
    // The list is also the QObject parent, which frees the delegate, since setItemDelegate takes
    // no ownership.
    explicit TMyCheckListBoxDelegate(TMyCheckListBox* Owner) : QStyledItemDelegate(Owner), FOwner(Owner) {}

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
        QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
        const QFontMetrics Metrics(FOwner->font());
        // The height comes from the list's font and the style's indicator, not from the row, which
        // suits the uniform item sizes set in the constructor. A text height of 16 with a 13 pixel
        // box gives 16.
        Size.setHeight(
            std::max(Metrics.boundingRect(QStringLiteral("Wg")).height(), FOwner->CheckSize().height()));
        Size.rwidth() += FOwner->NumChecks() * FOwner->GetCheckWidth();
        return Size;
    }

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override {
        const int Row = Index.row();
        const int W = FOwner->GetCheckWidth();
        const bool Rtl = Option.direction == Qt::RightToLeft;
        for (int c = 0; c < FOwner->NumChecks(); ++c) {
            // QRect's right edge is inclusive, hence the + 1 and - 1. With W = 15 and a row
            // spanning 0 to 99, column 1 covers 15 to 29, or 70 to 84 when mirrored.
            QRect Column = Option.rect;
            if (Rtl)
                Column.setCoords(Option.rect.right() + 1 - (c + 1) * W, Option.rect.top(),
                                 Option.rect.right() - c * W, Option.rect.bottom());
            else
                Column.setCoords(Option.rect.left() + c * W, Option.rect.top(),
                                 Option.rect.left() + (c + 1) * W - 1, Option.rect.bottom());
            DrawCheck(Painter, Column, FOwner->StateAt(Row, c),
                      FOwner->isEnabled() && FOwner->EnabledAt(Row, c));
        }
        // The row is narrowed on its leading side by the width of all check columns, so the
        // standard painting starts behind the boxes. A copy is needed because Option is const.
        QStyleOptionViewItem TextOption(Option);
        if (Rtl)
            TextOption.rect.setRight(Option.rect.right() - FOwner->NumChecks() * W);
        else
            TextOption.rect.setLeft(Option.rect.left() + FOwner->NumChecks() * W);
        TextOption.font.setBold(Row == FOwner->BoldItemIndex);
        QStyledItemDelegate::paint(Painter, TextOption, Index);
    }

private:
    void DrawCheck(QPainter* Painter, const QRect& R, TCheckBoxState State, bool Enabled) const {
        const QSize Box = FOwner->CheckSize();
        const QRect B(R.left() + (R.width() - Box.width()) / 2, R.top() + (R.height() - Box.height()) / 2,
                      Box.width(), Box.height());
        Painter->save();
        // The clip hides the outer two pixels of the style's indicator, where its frame is drawn.
        // For a 13 pixel box at 0, pixels 2 to 10 remain visible.
        if (FOwner->Flat())
            Painter->setClipRect(B.adjusted(2, 2, -2, -2));
        QStyleOptionButton Check;
        Check.initFrom(FOwner);
        Check.rect = B;
        // initFrom copies the state of the whole list. Focus, hover and enabling are dropped
        // because they would otherwise show on every box; enabling is then set again for this box
        // alone.
        Check.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver | QStyle::State_Enabled);
        if (Enabled)
            Check.state |= QStyle::State_Enabled;
        else
            Check.palette.setCurrentColorGroup(QPalette::Disabled);
        Check.state |= State == cbChecked ? QStyle::State_On
                                          : (State == cbGrayed ? QStyle::State_NoChange : QStyle::State_Off);
        FOwner->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &Check, Painter, FOwner);
        // The clip has to be lifted before the outline is drawn, as the outline lies just outside
        // it: on a 13 pixel box it runs along pixels 1 and 11.
        Painter->restore();
        if (FOwner->Flat()) {
            // The flat look replaces the sunken frame by a thin shadow outline.
            Painter->save();
            Painter->setPen(FOwner->palette().color(QPalette::Dark));
            Painter->setBrush(Qt::NoBrush);
            Painter->drawRect(B.adjusted(1, 1, -2, -2));
            Painter->restore();
        }
    }

    TMyCheckListBox* FOwner;
};

TMyCheckListBox::TMyCheckListBox(QWidget* Parent) : QListWidget(Parent) {
    setItemDelegate(new TMyCheckListBoxDelegate(this));
    setUniformItemSizes(true);
}

void TMyCheckListBox::SetNumChecks(int Value) {
    Value = std::max(Value, 0);
    if (Value == FNumChecks)
        return;
    FNumChecks = Value;
    // Surviving columns keep their state and added ones start unchecked and enabled. Rows without
    // a wrapper are skipped, as their defaults are built from FNumChecks when needed. The resize
    // keeps the stored lists as long as the column count, which the setters rely on when they
    // index by column.
    for (int i = 0; i < count(); ++i) {
        TWrapper Wrapper;
        if (!ExtractWrapper(i, Wrapper))
            continue;
        Wrapper.FCheckStates.resize(Value, cbUnchecked);
        Wrapper.FDisabled.resize(Value, false);
        StoreWrapper(i, Wrapper);
    }
    doItemsLayout();
    viewport()->update();
}

void TMyCheckListBox::SetFlat(bool Value) {
    if (Value == FFlat)
        return;
    FFlat = Value;
    viewport()->update();
}

void TMyCheckListBox::CheckIndex(int Index, int Col) const {
    if (Index < 0 || Index >= count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    if (Col < 0 || Col >= FNumChecks)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Col));
}

// Returns false and leaves Wrapper untouched when the row has no stored states; a bad index throws
// instead, so false always means a valid row.
bool TMyCheckListBox::ExtractWrapper(int Index, TWrapper& Wrapper) const {
    if (Index < 0 || Index >= count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    const QListWidgetItem* It = item(Index);
    const QVariant States = It->data(RoleStates);
    if (!States.isValid())
        return false;
    Wrapper.FData = It->data(Qt::UserRole).toInt();
    Wrapper.FCheckStates = States.value<QList<int>>();
    Wrapper.FDisabled = It->data(RoleDisabled).value<QList<bool>>();
    return true;
}

// Builds the default wrapper in memory only; nothing is written to the item until StoreWrapper.
// The integer is still taken from the item, so storing the wrapper later does not lose it.
TMyCheckListBox::TWrapper TMyCheckListBox::GetWrapper(int Index) const {
    TWrapper Wrapper;
    if (!ExtractWrapper(Index, Wrapper)) {
        Wrapper.FData = item(Index)->data(Qt::UserRole).toInt();
        Wrapper.FCheckStates = QList<int>(FNumChecks, cbUnchecked);
        Wrapper.FDisabled = QList<bool>(FNumChecks, false);
    }
    return Wrapper;
}

// The roles are set one after another, and each setData can make the list emit itemChanged, so a
// slot may see the new integer beside the old states.
void TMyCheckListBox::StoreWrapper(int Index, const TWrapper& Wrapper) {
    QListWidgetItem* It = item(Index);
    It->setData(Qt::UserRole, Wrapper.FData);
    It->setData(RoleStates, QVariant::fromValue(Wrapper.FCheckStates));
    It->setData(RoleDisabled, QVariant::fromValue(Wrapper.FDisabled));
}

bool TMyCheckListBox::HaveWrapper(int Index) const {
    TWrapper Wrapper;
    return ExtractWrapper(Index, Wrapper);
}

TCheckBoxState TMyCheckListBox::StateAt(int Index, int Col) const {
    CheckIndex(Index, Col);
    TWrapper Wrapper;
    if (!ExtractWrapper(Index, Wrapper))
        return cbUnchecked;
    return TCheckBoxState(Wrapper.FCheckStates.value(Col, cbUnchecked));
}

void TMyCheckListBox::SetStateAt(int Index, int Col, TCheckBoxState Value) {
    // StateAt also does the range check, so a bad index or column throws before anything is
    // written. An unchanged state returns here and creates no wrapper.
    if (StateAt(Index, Col) == Value)
        return;
    TWrapper Wrapper = GetWrapper(Index);
    Wrapper.FCheckStates[Col] = Value;
    StoreWrapper(Index, Wrapper);
    InvalidateCheck(Index, Col);
}

bool TMyCheckListBox::CheckedAt(int Index, int Col) const {
    return StateAt(Index, Col) == cbChecked;
}

void TMyCheckListBox::SetCheckedAt(int Index, int Col, bool Value) {
    // A grayed box is not checked, so clearing it leaves it grayed.
    if (Value == CheckedAt(Index, Col))
        return;
    SetStateAt(Index, Col, Value ? cbChecked : cbUnchecked);
}

bool TMyCheckListBox::EnabledAt(int Index, int Col) const {
    CheckIndex(Index, Col);
    TWrapper Wrapper;
    if (!ExtractWrapper(Index, Wrapper))
        return true;
    // The flag is stored inverted, so a missing entry reads as enabled.
    return !Wrapper.FDisabled.value(Col, false);
}

void TMyCheckListBox::SetEnabledAt(int Index, int Col, bool Value) {
    if (Value == EnabledAt(Index, Col))
        return;
    TWrapper Wrapper = GetWrapper(Index);
    Wrapper.FDisabled[Col] = !Value;
    StoreWrapper(Index, Wrapper);
    InvalidateCheck(Index, Col);
}

// Unlike the setters, this ignores a bad index or column instead of throwing, and does nothing on
// a disabled box. With FAllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it
// a grayed box still moves on to checked.
void TMyCheckListBox::ToggleCheckAt(int Index, int Col) {
    if (Index < 0 || Index >= count() || Col < 0 || Col >= FNumChecks || !EnabledAt(Index, Col))
        return;
    switch (StateAt(Index, Col)) {
    case cbUnchecked:
        SetStateAt(Index, Col, FAllowGrayed ? cbGrayed : cbChecked);
        break;
    case cbChecked:
        SetStateAt(Index, Col, cbUnchecked);
        break;
    case cbGrayed:
        SetStateAt(Index, Col, cbChecked);
        break;
    }
    // Sent after the new state is stored, so a handler reading StateAt gets the new value.
    // SetStateAt itself does not notify.
    ClickCheck(Col);
}

void TMyCheckListBox::ClickCheck(int Col) {
    if (OnClickCheck)
        OnClickCheck(this, Col);
    emit CheckClicked(Col);
}

qint32 TMyCheckListBox::ItemData(int Index) const {
    if (Index < 0 || Index >= count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    return item(Index)->data(Qt::UserRole).toInt();
}

void TMyCheckListBox::SetItemData(int Index, qint32 Value) {
    // Zero is what a row without data reads as, so no wrapper is created for it.
    if (Value == 0 && !HaveWrapper(Index))
        return;
    TWrapper Wrapper = GetWrapper(Index);
    Wrapper.FData = Value;
    StoreWrapper(Index, Wrapper);
}

QSize TMyCheckListBox::CheckSize() const {
    return {style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
            style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this)};
}

int TMyCheckListBox::GetCheckWidth() const {
    // The two extra pixels leave a margin around the centred box: a 13 pixel indicator gives a 15
    // pixel column.
    return CheckSize().width() + 2;
}

QRect TMyCheckListBox::CheckColumnRect(int Index, int Col) const {
    const QRect Row = visualItemRect(item(Index));
    const int W = GetCheckWidth();
    if (layoutDirection() == Qt::RightToLeft)
        return {Row.right() + 1 - (Col + 1) * W, Row.top(), W, Row.height()};
    return {Row.left() + Col * W, Row.top(), W, Row.height()};
}

int TMyCheckListBox::ColumnAt(int Index, const QPoint& Pos) const {
    // HandleCheckPress passes -1 when the point is on no item, and visualItemRect must not be
    // reached then. The result -1 means that no check column was hit.
    if (Index < 0 || Index >= count())
        return -1;
    const QRect Row = visualItemRect(item(Index));
    const int W = GetCheckWidth();
    const int Right = Row.right() + 1;
    for (int c = 0; c < FNumChecks; ++c) {
        const bool Hit = layoutDirection() == Qt::RightToLeft
                             ? Right - (c + 1) * W <= Pos.x() && Pos.x() <= Right - c * W
                             : Row.left() + c * W <= Pos.x() && Pos.x() <= Row.left() + (c + 1) * W;
        if (Hit)
            return c;
    }
    return -1;
}

void TMyCheckListBox::InvalidateCheck(int Index, int Col) {
    const QRect Row = visualItemRect(item(Index));
    // The area runs from the row's leading edge through column Col, so earlier boxes are repainted
    // too: column 1 at 15 pixels each gives a width of 30.
    const int Width = (Col + 1) * GetCheckWidth();
    const QRect Dirty = layoutDirection() == Qt::RightToLeft
                            ? QRect(Row.right() + 1 - Width, Row.top(), Width, Row.height())
                            : QRect(Row.left(), Row.top(), Width, Row.height());
    viewport()->update(Dirty);
}

bool TMyCheckListBox::HandleCheckPress(QMouseEvent* Event) {
    if (Event->button() != Qt::LeftButton)
        return false;
    const QPoint Pos = Event->position().toPoint();
    const QModelIndex At = indexAt(Pos);
    const int Index = At.isValid() ? At.row() : -1;
    const int Col = ColumnAt(Index, Pos);
    if (Col < 0)
        return false;
    if (EnabledAt(Index, Col))
        ToggleCheckAt(Index, Col);
    // A press on a disabled box also counts as handled: nothing toggles, but mouseMoveEvent still
    // holds back the drag.
    return true;
}

void TMyCheckListBox::mousePressEvent(QMouseEvent* Event) {
    // The base class goes first, so the current row and selection are already updated when the
    // click handler runs.
    QListWidget::mousePressEvent(Event);
    FCheckPress = HandleCheckPress(Event);
}

void TMyCheckListBox::mouseDoubleClickEvent(QMouseEvent* Event) {
    // The second press of a double click toggles as well, as every press on a box does.
    QListWidget::mouseDoubleClickEvent(Event);
    FCheckPress = HandleCheckPress(Event);
}

void TMyCheckListBox::mouseMoveEvent(QMouseEvent* Event) {
    // A press on a check box never turns into a drag.
    if (FCheckPress)
        return;
    QListWidget::mouseMoveEvent(Event);
}

void TMyCheckListBox::mouseReleaseEvent(QMouseEvent* Event) {
    FCheckPress = false;
    QListWidget::mouseReleaseEvent(Event);
}

bool TMyCheckListBox::event(QEvent* Event) {
    // The base class handles the change first; the rows are then laid out again because their
    // height depends on the font and the style's indicator size.
    const bool Result = QListWidget::event(Event);
    if (Event->type() == QEvent::FontChange || Event->type() == QEvent::StyleChange)
        ResetItemHeight();
    return Result;
}

void TMyCheckListBox::ResetItemHeight() {
    doItemsLayout();
    viewport()->update();
}
