#pragma once
// A list box with a row of check boxes in front of each item's text; each check box of each
// item has its own state and enabled flag, and a click reports the column that was clicked.

#include "core/Errors.h"

#include <QListWidget>
#include <QRect>
#include <QVariant>

#include <functional>

// An item or column index outside a list.
class EListError : public ETerravox {
public:
    using ETerravox::ETerravox;
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TMyCheckListBox : public QListWidget {
    Q_OBJECT
public:
    using TClickCheckEvent = std::function<void(TMyCheckListBox* Sender, int ANumCheck)>;

    explicit TMyCheckListBox(QWidget* Parent = nullptr);

    int NumChecks() const { return FNumChecks; }
    // Every record follows at once, so no array is ever shorter than the columns drawn.
    void SetNumChecks(int Value);
    bool AllowGrayed() const { return FAllowGrayed; }
    void SetAllowGrayed(bool Value) { FAllowGrayed = Value; }
    bool Flat() const { return FFlat; }
    void SetFlat(bool Value);

    TClickCheckEvent OnClickCheck;
    // Item drawn in bold, -1 for none; the owner repaints.
    int BoldItemIndex = -1;

    bool CheckedAt(int Index, int Col) const;
    void SetCheckedAt(int Index, int Col, bool Value);
    bool EnabledAt(int Index, int Col) const;
    void SetEnabledAt(int Index, int Col, bool Value);
    TCheckBoxState StateAt(int Index, int Col) const;
    void SetStateAt(int Index, int Col, TCheckBoxState Value);
    void ToggleCheckAt(int Index, int Col);

    // The user data of an item; 0 when the item has none.
    qint32 ItemData(int Index) const;
    void SetItemData(int Index, qint32 Value);
    // Whether the item carries a state record (created only on need).
    bool HaveWrapper(int Index) const;

    int GetCheckWidth() const;
    QSize CheckSize() const;
    // Rectangle of column Col of item Index in viewport coordinates.
    QRect CheckColumnRect(int Index, int Col) const;
    // Column under a viewport point of item Index, -1 for none; a border hits the lower column.
    int ColumnAt(int Index, const QPoint& Pos) const;

    void InvalidateCheck(int Index, int Col);

signals:
    void CheckClicked(int ANumCheck);

protected:
    virtual void ClickCheck(int Col);
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    bool event(QEvent* Event) override;

private:
    friend class TMyCheckListBoxDelegate;
    struct TWrapper {
        qint32 FData = 0;
        QList<int> FCheckStates;
        QList<bool> FDisabled;
    };
    void CheckIndex(int Index, int Col) const;
    bool ExtractWrapper(int Index, TWrapper& Wrapper) const;
    TWrapper GetWrapper(int Index) const;
    void StoreWrapper(int Index, const TWrapper& Wrapper);
    bool HandleCheckPress(QMouseEvent* Event);
    void ResetItemHeight();

    int FNumChecks = 1;
    bool FAllowGrayed = false;
    bool FFlat = true;
    bool FCheckPress = false;
};
