/*
 * Runs one handler when the user picks a row in a tree list: a click arrives through the list's
 * signal, a navigation key through an event filter that waits for its release. The filter and the
 * connection both live as long as the list.
 */
#include "RowPicks.h"

#include <QEvent>
#include <QKeyEvent>
#include <QTreeWidget>

namespace {

// The keys that move a list's highlight.
class TRowKeys final : public QObject {
public:
    TRowKeys(QTreeWidget* AList, std::function<void()> AHandler) : QObject(AList), FHandler(std::move(AHandler)) {
        AList->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override {
        if (AWatched == parent() && AEvent->type() == QEvent::KeyRelease) {
            switch (static_cast<QKeyEvent*>(AEvent)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Home:
            case Qt::Key_End:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                FHandler();
                break;
            default:
                break;
            }
        }
        // The event is passed on, so the list still handles the key itself.
        return false;
    }

private:
    std::function<void()> FHandler;
};

} // namespace

void OnRowPicked(QTreeWidget* AList, std::function<void()> AHandler) {
    AList->setSelectionMode(QAbstractItemView::SingleSelection);
    AList->setSelectionBehavior(QAbstractItemView::SelectRows);
    QObject::connect(AList, &QTreeWidget::itemClicked, AList, [AHandler](QTreeWidgetItem*, int) { AHandler(); });
    // The list owns the filter and deletes it.
    new TRowKeys(AList, std::move(AHandler));
}
