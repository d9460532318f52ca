/*
 * Measures the controls of a shown window and collects those whose text needs more pixels than
 * they have. FindClippedTexts brings the pages up one after another and has a single TWalk check
 * the window after each. The walk lets the layout settle, sends each visible control to the check
 * for its kind, and that check hands a needed and an available size to Add, which keeps the pair
 * only when the first is larger. Keys of earlier findings live as long as the walk, so one walk
 * must serve all pages of a window for repeats to be dropped. UsualFieldValue supplies a likely
 * value for editable fields, so that even an empty one can be tested for width.
 */
#include "ClippedTexts.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QRegularExpression>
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
#include <climits>

namespace {

// The text as drawn: "&&" is an ampersand, a single "&" marks the mnemonic.
QString Shown(QString Text) {
    // Double ampersands are parked as character 1 first, or removing the mnemonic marks would take
    // both of them. "&Save && Close" ends as "Save & Close".
    Text.replace(QLatin1String("&&"), QString(QChar(1)));
    Text.remove(QLatin1Char('&'));
    Text.replace(QChar(1), QLatin1Char('&'));
    return Text;
}

// horizontalAdvance measures a single run of text, so lines are measured apart and the widest
// counts. Empty text gives 0.
int WidestLine(const QFontMetrics& Metrics, const QString& Text) {
    int widest = 0;
    for (const QString& line : Text.split(QLatin1Char('\n')))
        widest = std::max(widest, Metrics.horizontalAdvance(line));
    return widest;
}

// The part of W (in its own coordinates) that its parents up to its window leave visible.
QRect VisibleRect(const QWidget& W) {
    QRect r = W.rect();
    QPoint offset(0, 0);
    // The offset is W's position inside the parent reached so far, and moving that parent's
    // rectangle back by it puts it in W's coordinates. A control 100 pixels wide at x = 20 in a
    // parent 80 wide keeps 60. When nothing overlaps the result is empty, so its height is 0.
    for (const QWidget* child = &W; !child->isWindow() && child->parentWidget(); child = child->parentWidget()) {
        offset += child->pos();
        const QWidget* parent = child->parentWidget();
        r = r.intersected(parent->rect().translated(-offset));
    }
    return r;
}

QString NameOf(const QWidget& W) {
    return W.objectName().isEmpty() ? QString::fromLatin1(W.metaObject()->className()) : W.objectName();
}

class TWalk {
public:
    TWalk(QWidget& AWindow, QString AName) : FWindow(AWindow), FName(std::move(AName)) {}

    // Pages must already be switched when this is called, as it measures only what is visible at
    // that moment. APage is used only to name the place in the findings.
    void Check(const QString& APage) {
        Settle();
        for (QWidget* w : FWindow.findChildren<QWidget*>()) {
            // findChildren also returns the contents of child dialogs, which are windows of their
            // own, and of pages now hidden; neither belongs to the page being checked.
            if (!w->isVisibleTo(&FWindow) || w->window() != &FWindow || w->width() <= 0 || w->height() <= 0)
                continue;
            if (auto* label = qobject_cast<QLabel*>(w))
                CheckLabel(*label, APage);
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                CheckButton(*button, APage);
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                CheckEdit(*edit, APage);
            else if (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w))
                CheckBoxHeight(*w, APage);
            else if (auto* header = qobject_cast<QHeaderView*>(w))
                CheckHeader(*header, APage);
        }
    }

    QList<TClippedText> Found;

private:
    void Settle() {
        // Activating the layout and delivering events can resize nested widgets and so make
        // further layout work pending, hence several rounds before anything is measured.
        for (int i = 0; i < 3; ++i) {
            if (QLayout* l = FWindow.layout())
                l->activate();
            QApplication::processEvents();
        }
    }

    // ANeeded and AHas must be the same kind of measure, both widths or, with AHeight, both
    // heights. An exact fit is no finding.
    void Add(const QWidget& W, const QString& APage, const QString& AText, int ANeeded, int AHas,
             bool AHeight = false) {
        if (ANeeded <= AHas)
            return;
        // A control clipped alike on several pages is one finding.
        const QString key = QString::number(quintptr(&W)) + QLatin1Char('|') + AText + QLatin1Char('|') +
                            QString::number(AHas) + (AHeight ? QStringLiteral("|h") : QString());
        // The key holds the room but not the page, so the same control with the same text is
        // reported again only if its room has changed. The finding carries the name of the page
        // where it was first met.
        if (FSeen.contains(key))
            return;
        FSeen.insert(key);
        Found.append({FName + (APage.isEmpty() ? QString() : QStringLiteral(" / ") + APage), NameOf(W), AText,
                      ANeeded, AHas, AHeight});
    }

    void CheckLabel(const QLabel& L, const QString& APage) {
        const QString text = L.text();
        // Markup would be measured as if its tags were drawn, so rich text is left out, including
        // text that Qt would detect as rich by itself.
        if (text.isEmpty() || L.textFormat() == Qt::RichText ||
            (L.textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return;
        const QRect room = L.contentsRect()
                               .adjusted(L.margin(), L.margin(), -L.margin(), -L.margin())
                               .intersected(VisibleRect(L));
        // A label treats the ampersand as a mnemonic mark only when it has a buddy; otherwise the
        // character is drawn and takes up width.
        const QString shown = L.buddy() ? Shown(text) : text;
        const QFontMetrics fm = L.fontMetrics();
        // A wrapped label trades width for lines, so its height at the present width is what
        // counts.
        if (L.wordWrap()) {
            Add(L, APage, text, L.heightForWidth(L.width()), VisibleRect(L).height(), true);
            return;
        }
        // A negative indent asks Qt to work one out; it is counted as 0 here.
        const int indent = L.indent() > 0 ? L.indent() : 0;
        Add(L, APage, text, WidestLine(fm, shown), room.width() - indent);
        // Two line breaks make three lines, so with a font height of 16 the label needs 48 pixels.
        Add(L, APage, text, fm.height() * int(shown.count(QLatin1Char('\n')) + 1), room.height(), true);
    }

    void CheckButton(const QAbstractButton& B, const QString& APage) {
        const QString text = Shown(B.text());
        if (text.isEmpty())
            return;
        const QFontMetrics fm = B.fontMetrics();
        const int needed = WidestLine(fm, text);
        // The style works out the contents rectangle from this option, which must therefore carry
        // the button's state, rectangle and text before it is asked.
        QStyleOptionButton option;
        option.initFrom(&B);
        option.rect = B.rect();
        option.text = B.text();
        QStyle* style = B.style();
        // Height is checked ahead of the split by kind, so it covers every button that has text,
        // even an icon-only tool button that returns below.
        Add(B, APage, text, fm.height(), VisibleRect(B).height(), true);
        if (qobject_cast<const QCheckBox*>(&B)) {
            Add(B, APage, text, needed, style->subElementRect(QStyle::SE_CheckBoxContents, &option, &B).width());
        } else if (qobject_cast<const QRadioButton*>(&B)) {
            Add(B, APage, text, needed,
                style->subElementRect(QStyle::SE_RadioButtonContents, &option, &B).width());
        } else if (const auto* push = qobject_cast<const QPushButton*>(&B)) {
            // An icon shares the contents rectangle with the text: one 16 pixels wide adds 20 to
            // the width needed.
            const int icon = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
            Add(B, APage, text, needed + icon,
                style->subElementRect(QStyle::SE_PushButtonContents, &option, &B).width());
        } else if (const auto* tool = qobject_cast<const QToolButton*>(&B)) {
            // With only the icon drawn, the text takes no width.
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
        // A frameless edit gives its frame's width back to the text, so the style is told 0.
        option.lineWidth = E.hasFrame() ? E.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &E) : 0;
        const QMargins margins = E.textMargins();
        QRect room = E.style()->subElementRect(QStyle::SE_LineEditContents, &option, &E);
        room = room.marginsRemoved(margins).intersected(VisibleRect(E));
        const QFontMetrics fm = E.fontMetrics();
        // The edit keeps 2 pixels on either side of its text.
        if (!E.text().isEmpty() && E.echoMode() == QLineEdit::Normal)
            Add(E, APage, E.text(), fm.horizontalAdvance(E.text()), room.width() - 4);
        // The height is checked for an empty edit too, since a line of text must fit once it is
        // typed.
        Add(E, APage, E.text(), fm.height(), room.height(), true);
        // A field whose maximum length is below that of the usual value cannot receive it: one
        // limited to 8 characters is not tested with the 10 of a coordinate. The square brackets
        // in the finding mark a supposed value, as opposed to the edit's own text.
        if (!E.isReadOnly() && E.echoMode() == QLineEdit::Normal)
            if (const QString usual = UsualFieldValue(E); !usual.isEmpty() && E.maxLength() >= usual.size())
                Add(E, APage, QStringLiteral("[") + usual + QStringLiteral("]"), fm.horizontalAdvance(usual),
                    room.width() - 4);
    }

    // The captions of a grid's columns: each whole in its column, as the grid opens.
    void CheckHeader(const QHeaderView& H, const QString& APage) {
        if (H.orientation() != Qt::Horizontal || !H.model())
            return;
        const QFontMetrics fm = H.fontMetrics();
        const int margin = H.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &H);
        // i is a logical index, which is what the hidden state, the caption and the section size
        // are all asked by, so moved columns still match their captions.
        for (int i = 0; i < H.count(); ++i) {
            if (H.isSectionHidden(i))
                continue;
            const QString text = H.model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            // A caption may wrap onto more lines (when the header wraps), but no word is cut and
            // every line is seen.
            const bool wraps = (int(H.defaultAlignment()) & Qt::TextWordWrap) != 0;
            // When captions wrap, the longest single word sets the least width. With a word of 40
            // pixels and a margin of 4 the column needs 48, and one of 45 is reported.
            int word = 0;
            for (const QString& w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                word = std::max(word, fm.horizontalAdvance(w));
            Add(H, APage, text, (wraps ? word : WidestLine(fm, text)) + 2 * margin, H.sectionSize(i));
            // Kept at 1 or more so that a column narrower than its margins still gives a valid
            // rectangle to wrap in.
            const int room = std::max(1, H.sectionSize(i) - 2 * margin);
            // The rectangle is far taller than a caption, leaving only its width to decide where
            // lines break.
            const int high = wraps ? fm.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text).height()
                                   : fm.height();
            Add(H, APage, text, high + 2 * margin, VisibleRect(H).height(), true);
        }
    }

    void CheckBoxHeight(const QWidget& W, const QString& APage) {
        // Only the height is judged here. The box's contents are not read, so its name stands in
        // for the text of the finding.
        const QFontMetrics fm = W.fontMetrics();
        // A box shows its line between a frame of at least a pixel above and below.
        Add(W, APage, NameOf(W), fm.height() + 2, VisibleRect(W).height(), true);
    }

    QWidget& FWindow;
    QString FName;
    QSet<QString> FSeen;
};

// Brings up the page of every stacked widget that holds W, from the outside in.
void ShowPath(QWidget& AWindow, QWidget* W) {
    QList<std::pair<QStackedWidget*, QWidget*>> path;
    // Prepending puts the outermost stack first. The child reached just below a stack is the page
    // to raise in it.
    for (QWidget* child = W; child && child != &AWindow; child = child->parentWidget())
        if (auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget()))
            path.prepend({stack, child});
    for (const auto& [stack, page] : path)
        stack->setCurrentWidget(page);
}

} // namespace

// A finding reads like "Window / Page: nameEdit «Text» needs 120 px wide, has 100".
QString TClippedText::ToString() const {
    return QStringLiteral("%1: %2 «%3» needs %4 px %5, has %6").arg(Where, Control, Text).arg(Needed)
        .arg(Height ? QStringLiteral("high") : QStringLiteral("wide")).arg(Has);
}

QList<TClippedText> FindClippedTexts(QWidget& AWindow, const QString& AName,
                                     const std::vector<TPageStep>& ASteps) {
    TWalk walk(AWindow, AName);
    // Sizes are measured on the shown window, so it is shown before the first check.
    AWindow.show();
    walk.Check(QString());
    // Steps replace the automatic paging below altogether.
    if (!ASteps.empty()) {
        for (const auto& [page, step] : ASteps) {
            step();
            // A step may hide the window; it is shown again before the page is measured.
            if (!AWindow.isVisible())
                AWindow.show();
            walk.Check(page);
        }
        return walk.Found;
    }
    // A wizard's pages are walked here first, and any stacked widgets inside it still go through
    // the loop below.
    if (auto* wizard = qobject_cast<QWizard*>(&AWindow)) {
        for (const int id : wizard->pageIds()) {
            QWizardPage* page = wizard->page(id);
            // Each page on its own: the others hidden, as the wizard shows them.
            for (const int other : wizard->pageIds())
                wizard->page(other)->setVisible(other == id);
            walk.Check(page->title().isEmpty() ? QString::number(id) : page->title());
        }
        // Returns the wizard to its start page after its pages were shown and hidden by hand.
        wizard->restart();
    }
    // A tab widget keeps its pages in a stacked widget of its own, so this loop covers tabs as
    // well.
    for (QStackedWidget* stack : AWindow.findChildren<QStackedWidget*>()) {
        const int current = stack->currentIndex();
        for (int i = 0; i < stack->count(); ++i) {
            // A nested stack is visible only while the outer ones show the page that holds it;
            // otherwise Check would skip its controls.
            ShowPath(AWindow, stack);
            stack->setCurrentIndex(i);
            QWidget* page = stack->widget(i);
            QString name = page->objectName();
            // Tab and page indexes agree, so the tab's caption names the page.
            if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget()))
                name = tabs->tabText(i);
            walk.Check(name.isEmpty() ? NameOf(*stack) + QLatin1Char(' ') + QString::number(i) : name);
        }
        stack->setCurrentIndex(current);
    }
    return walk.Found;
}

QString UsualFieldValue(const QWidget& Edit) {
    static const QString Coordinate = QStringLiteral("1234567.89");
    static const QString Cadastral = QStringLiteral("23:47:0106039:1003");
    static const QString Block = QStringLiteral("23:47:0106039");
    // The caption that names the field: its buddy, else the nearest label left of it on its row.
    QString caption;
    const QWidget* parent = Edit.parentWidget();
    if (!parent)
        return {};
    // Brought into the parent's coordinates, which are also those of its direct child labels'
    // geometry.
    const QRect at(Edit.mapTo(parent, QPoint(0, 0)), Edit.size());
    int nearest = INT_MAX;
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        // A buddy settles the matter at once, even if a label nearer by position was already
        // picked.
        if (label->buddy() == &Edit) {
            caption = label->text();
            break;
        }
        const QRect l = label->geometry();
        const bool sameRow = l.center().y() >= at.top() && l.center().y() <= at.bottom();
        // Only labels wholly to the left compete, and the smallest gap wins: one ending at 90
        // beats one ending at 60 for a field starting at 100. Equal gaps keep the label met first.
        if (label->isVisibleTo(parent) && sameRow && l.right() <= at.left() && at.left() - l.right() < nearest) {
            nearest = at.left() - l.right();
            caption = label->text();
        }
    }
    // Reduces "&Номер:" to "Номер", so the exact comparisons below can match.
    caption = Shown(caption).trimmed();
    if (caption.endsWith(QLatin1Char(':')))
        caption.chop(1);
    const QString lower = caption.toLower();
    // Must come before the cadastral test: "Номер кадастрового квартала" contains both word stems,
    // and the block's shorter number is meant.
    if (lower.contains(QStringLiteral("квартал")))
        return Block;
    if (lower.contains(QStringLiteral("кадастров")) || caption == QStringLiteral("Номер"))
        return Cadastral;
    static const QStringList axes = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("X1"),
                                     QStringLiteral("Y1"), QStringLiteral("X2"), QStringLiteral("Y2")};
    // "X", "Мин X", "Координата Y", "X1".
    const QString last = caption.section(QLatin1Char(' '), -1);
    // An axis letter must be the whole last word, so "Мин X" matches while a word merely ending in
    // X does not. With no caption found nothing matches and the result is empty.
    if (axes.contains(last, Qt::CaseInsensitive) || lower.startsWith(QStringLiteral("координата")))
        return Coordinate;
    return {};
}

// No findings give an empty string.
QString ClippedTextsReport(const QList<TClippedText>& AFound) {
    QStringList lines;
    for (const TClippedText& c : AFound)
        lines << c.ToString();
    return lines.join(QLatin1Char('\n'));
}
