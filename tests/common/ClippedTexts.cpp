#include "ClippedTexts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QWizard>
#include <algorithm>

namespace {

// The text as drawn: "&&" is an ampersand, a single "&" marks the mnemonic.
QString Shown(QString Text) {
    Text.replace(QLatin1String("&&"), QString(QChar(1)));
    Text.remove(QLatin1Char('&'));
    Text.replace(QChar(1), QLatin1Char('&'));
    return Text;
}

int WidestLine(const QFontMetrics& Metrics, const QString& Text) {
    int widest = 0;
    for (const QString& line : Text.split(QLatin1Char('\n')))
        widest = std::max(widest, Metrics.horizontalAdvance(line));
    return widest;
}

QString NameOf(const QWidget& W) {
    return W.objectName().isEmpty() ? QString::fromLatin1(W.metaObject()->className()) : W.objectName();
}

class TWalk {
public:
    TWalk(QWidget& AWindow, QString AName) : FWindow(AWindow), FName(std::move(AName)) {}

    void Check(const QString& APage) {
        Settle();
        for (QWidget* w : FWindow.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&FWindow) || w->window() != &FWindow || w->width() <= 0 || w->height() <= 0)
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                CheckLabel(*label, APage);
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                CheckButton(*button, APage);
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                CheckEdit(*edit, APage);
        }
    }

    QList<TClippedText> Found;

private:
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            if (QLayout* l = FWindow.layout())
                l->activate();
            QApplication::processEvents();
        }
    }

    void Add(const QWidget& W, const QString& APage, const QString& AText, int ANeeded, int AHas,
             bool AHeight = false) {
        if (ANeeded <= AHas)
            return;
        // A control clipped alike on several pages is one finding.
        const QString key = QString::number(quintptr(&W)) + QLatin1Char('|') + AText + QLatin1Char('|') +
                            QString::number(AHas) + (AHeight ? QStringLiteral("|h") : QString());
        if (FSeen.contains(key))
            return;
        FSeen.insert(key);
        Found.append({FName + (APage.isEmpty() ? QString() : QStringLiteral(" / ") + APage), NameOf(W), AText,
                      ANeeded, AHas, AHeight});
    }

    void CheckLabel(const QLabel& L, const QString& APage) {
        const QString text = L.text();
        if (text.isEmpty() || L.textFormat() == Qt::RichText ||
            (L.textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return;
        const QRect room = L.contentsRect().adjusted(L.margin(), L.margin(), -L.margin(), -L.margin());
        const QString shown = L.buddy() ? Shown(text) : text;
        const QFontMetrics fm = L.fontMetrics();
        if (L.wordWrap()) {
            Add(L, APage, text, L.heightForWidth(L.width()), L.height(), true);
            return;
        }
        const int indent = L.indent() > 0 ? L.indent() : 0;
        Add(L, APage, text, WidestLine(fm, shown), room.width() - indent);
        Add(L, APage, text, fm.height() * int(shown.count(QLatin1Char('\n')) + 1), room.height(), true);
    }

    void CheckButton(const QAbstractButton& B, const QString& APage) {
        const QString text = Shown(B.text());
        if (text.isEmpty())
            return;
        const QFontMetrics fm = B.fontMetrics();
        const int needed = WidestLine(fm, text);
        QStyleOptionButton option;
        option.initFrom(&B);
        option.rect = B.rect();
        option.text = B.text();
        QStyle* style = B.style();
        if (qobject_cast<const QCheckBox*>(&B)) {
            Add(B, APage, text, needed, style->subElementRect(QStyle::SE_CheckBoxContents, &option, &B).width());
        } else if (qobject_cast<const QRadioButton*>(&B)) {
            Add(B, APage, text, needed,
                style->subElementRect(QStyle::SE_RadioButtonContents, &option, &B).width());
        } else if (const auto* push = qobject_cast<const QPushButton*>(&B)) {
            const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
            Add(B, APage, text, needed + icon,
                style->subElementRect(QStyle::SE_PushButtonContents, &option, &B).width());
        } else if (const auto* tool = qobject_cast<const QToolButton*>(&B)) {
            if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
                return;
            const int icon = tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !tool->icon().isNull()
                                 ? tool->iconSize().width() + 4
                                 : 0;
            Add(B, APage, text, needed + icon, B.width() - 6);
        }
    }

    void CheckEdit(const QLineEdit& E, const QString& APage) {
        // The edits inside spin and combo boxes are those boxes' business.
        if (qobject_cast<const QAbstractSpinBox*>(E.parentWidget()) ||
            qobject_cast<const QComboBox*>(E.parentWidget()))
            return;
        QStyleOptionFrame option;
        option.initFrom(&E);
        option.rect = E.rect();
        option.lineWidth = E.hasFrame() ? E.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &E) : 0;
        const QMargins margins = E.textMargins();
        QRect room = E.style()->subElementRect(QStyle::SE_LineEditContents, &option, &E);
        room = room.marginsRemoved(margins);
        const QFontMetrics fm = E.fontMetrics();
        // The edit keeps 2 pixels on either side of its text.
        if (!E.text().isEmpty() && E.echoMode() == QLineEdit::Normal)
            Add(E, APage, E.text(), fm.horizontalAdvance(E.text()), room.width() - 4);
        Add(E, APage, E.text(), fm.height(), room.height(), true);
    }

    QWidget& FWindow;
    QString FName;
    QSet<QString> FSeen;
};

// Brings up the page of every stacked widget that holds W, from the outside in.
void ShowPath(QWidget& AWindow, QWidget* W) {
    QList<std::pair<QStackedWidget*, QWidget*>> path;
    for (QWidget* child = W; child && child != &AWindow; child = child->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget()))
            path.prepend({stack, child});
    for (const auto& [stack, page] : path)
        stack->setCurrentWidget(page);
}

} // namespace

QString TClippedText::ToString() const {
    return QStringLiteral("%1: %2 «%3» needs %4 px %5, has %6").arg(Where, Control, Text).arg(Needed)
        .arg(Height ? QStringLiteral("high") : QStringLiteral("wide")).arg(Has);
}

QList<TClippedText> FindClippedTexts(QWidget& AWindow, const QString& AName,
                                     const std::vector<TPageStep>& ASteps) {
    TWalk walk(AWindow, AName);
    AWindow.show();
    walk.Check(QString());
    if (!ASteps.empty()) {
        for (const auto& [page, step] : ASteps) {
            step();
            if (!AWindow.isVisible())
                AWindow.show();
            walk.Check(page);
        }
        return walk.Found;
    }
    if (auto* wizard = qobject_cast<QWizard*>(&AWindow)) {
        for (const int id : wizard->pageIds()) {
            QWizardPage* page = wizard->page(id);
            // Each page on its own: the others hidden, as the wizard shows them.
            for (const int other : wizard->pageIds())
                wizard->page(other)->setVisible(other == id);
            walk.Check(page->title().isEmpty() ? QString::number(id) : page->title());
        }
        wizard->restart();
    }
    for (QStackedWidget* stack : AWindow.findChildren<QStackedWidget*>()) {
        const int current = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            ShowPath(AWindow, stack);
            stack->setCurrentIndex(i);
            QWidget* page = stack->widget(i);
            QString name = page->objectName();
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                name = tabs->tabText(i);
            walk.Check(name.isEmpty() ? NameOf(*stack) + QLatin1Char(' ') + QString::number(i) : name);
        }
        stack->setCurrentIndex(current);
    }
    return walk.Found;
}

QString ClippedTextsReport(const QList<TClippedText>& AFound) {
    QStringList lines;
    for (const TClippedText& c : AFound)
        lines << c.ToString();
    return lines.join(QLatin1Char('\n'));
}
