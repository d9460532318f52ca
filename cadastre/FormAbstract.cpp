#include "FormAbstract.h"

#include "DocumentPage.h"

#include "widgets/UiServices.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <vector>

namespace {

// The empty field's date: shown blank, so no date before the earliest one can be shown at all.
const QDate NoDate = EarliestDate().addDays(-1);

QDate FixedToday;

// A two-digit year is the latest year of those digits that lies at most 20 years after this one:
// in 2026 "01.01.46" is 2046, "01.01.47" a birthday of 1947, and "7.7.14" a date of 2014.
int FullYear(int TwoDigits) {
    const int last = (FixedToday.isValid() ? FixedToday : QDate::currentDate()).year() + 20;
    return last - ((last - TwoDigits) % 100 + 100) % 100;
}

QDate ReadDate(const QString& Text, bool TwoDigitYear) {
    static const QRegularExpression dayFirst(
        QStringLiteral("^(\\d{1,2})[./,\\- ](\\d{1,2})[./,\\- ](\\d{2}|\\d{4})$"));
    // Digits only, as typed without separators: "07072014", "070714".
    static const QRegularExpression digits(QStringLiteral("^(\\d{2})(\\d{2})(\\d{2}|\\d{4})$"));
    static const QRegularExpression yearFirst(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    static const QRegularExpression yearFirstWhole(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    const QString t = Text.trimmed();
    // While typing, "2025-03-1" is not yet a date: it may go on to "2025-03-12".
    QRegularExpressionMatch m = (TwoDigitYear ? yearFirst : yearFirstWhole).match(t);
    if (m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    m = dayFirst.match(t);
    if (!m.hasMatch())
        m = digits.match(t);
    if (!m.hasMatch() || (m.captured(3).size() == 2 && !TwoDigitYear))
        return {};
    const int year = m.captured(3).size() == 2 ? FullYear(m.captured(3).toInt()) : m.captured(3).toInt();
    return QDate(year, m.captured(2).toInt(), m.captured(1).toInt());
}

// The date edit of the document editors. Qt's own edit works by sections and cannot take a date
// typed into an empty field; this one reads the whole text. What it shows is what its field holds:
// a text that is no date stays in the field, is said at it as it is left, and refuses the save
// (the field's Refused) until it is mended.
class TDateEdit final : public QDateEdit {
public:
    TDateEdit(QWidget* Parent, TDateField& Field) : QDateEdit(Parent), FField(Field) {
        const QLocale russian(QLocale::Russian, QLocale::Russia);
        setLocale(russian);
        setCalendarPopup(true);
        calendarWidget()->setLocale(russian);
        calendarWidget()->installEventFilter(this);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& Text) { Take(Text); });
        connect(this, &QDateEdit::dateChanged, this, [this](const QDate& D) {
            FField.Date = D == NoDate ? QDate() : D;
            FField.Refused.clear();
        });
        // A day picked mends a refused text even when it is the date the field held before, which
        // changes no date and so says nothing.
        for (auto signal : {&QCalendarWidget::clicked, &QCalendarWidget::activated})
            connect(calendarWidget(), signal, this, [this](const QDate& D) { Picked(D); });
    }

    // Shows the field's date; one too early to show is shown as text and refused like a wrong one.
    void Show() {
        {
            const QSignalBlocker block(this);
            setDate(FField.Date.isValid() && FField.Date >= EarliestDate() ? FField.Date : NoDate);
        }
        if (FField.Refused.isEmpty() && FField.Date.isValid() && FField.Date < EarliestDate())
            FField.Refused = FField.Date.toString(displayFormat());
        // A wrong text typed before is shown again, so that the message names what the user sees.
        if (!FField.Refused.isEmpty()) {
            const QSignalBlocker block(lineEdit());
            lineEdit()->setText(FField.Refused);
        }
    }

protected:
    bool event(QEvent* Event) override {
        const bool done = QDateEdit::event(Event);
        // Showing the field, the window's activation and the like make Qt write the last date
        // into the text: a wrong text stays where the user typed it.
        KeepRefusedText();
        return done;
    }
    QValidator::State validate(QString& Input, int& Pos) const override {
        QString copy = Input;
        int pos = Pos;
        if (QDateEdit::validate(copy, pos) == QValidator::Acceptable && copy == Input)
            return QValidator::Acceptable;
        const QString t = Input.trimmed();
        // Four-digit years only while typing: a two-digit one would be rewritten mid-word.
        if (t.isEmpty() || ReadDate(t, false).isValid())
            return QValidator::Acceptable;
        // Anything of date characters may stand while typing; what is no date is refused on leaving.
        static const QRegularExpression typing(QStringLiteral("^[0-9./,\\- ]{0,16}$"));
        return typing.match(Input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
    }
    void fixup(QString& Input) const override {
        const QDate d = ReadDate(Input, true);
        if (d.isValid())
            Input = d.toString(displayFormat());
    }
    QDateTime dateTimeFromText(const QString& Text) const override {
        const QString t = Text.trimmed();
        if (t.isEmpty())
            return QDateTime(NoDate, QTime(0, 0));
        const QDate d = ReadDate(t, true);
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateEdit::dateTimeFromText(Text);
    }
    void keyPressEvent(QKeyEvent* Event) override {
        if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
            // Enter takes the text as leaving does; a wrong one stays for the dialog's check to name.
            if (!Commit()) {
                Event->ignore();
                return;
            }
            QDateEdit::keyPressEvent(Event);
            return;
        }
        if (Event->matches(QKeySequence::SelectAll)) {
            // The whole text, not one section: what is typed next replaces the date.
            lineEdit()->selectAll();
            Event->accept();
            return;
        }
        // Printable keys go to the text as typed; the sections would swallow the dots.
        if (!Event->text().isEmpty() && Event->text().at(0).isPrint() &&
            !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            QAbstractSpinBox::keyPressEvent(Event);
            return;
        }
        QDateEdit::keyPressEvent(Event);
    }
    void focusOutEvent(QFocusEvent* Event) override {
        if (Commit()) {
            QDateEdit::focusOutEvent(Event);
            return;
        }
        // The wrong text stays where the user sees it; Qt's own leaving would put the old date back.
        lineEdit()->event(Event);
        QWidget::focusOutEvent(Event);
        EControlException::ShowAtControl(EControlException(this, WrongDateMessage(FField.Refused)), false);
    }
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // An empty field's calendar opens at today, today marked: picking it takes it, closing the
        // calendar leaves the field empty.
        if (Watched == calendarWidget() && Event->type() == QEvent::Show && date() == minimumDate()) {
            const QSignalBlocker block(calendarWidget());
            calendarWidget()->setSelectedDate(QDate::currentDate());
        }
        return QDateEdit::eventFilter(Watched, Event);
    }

private:
    void KeepRefusedText() {
        if (FField.Refused.isEmpty() || lineEdit()->text().trimmed() == FField.Refused)
            return;
        const QSignalBlocker block(lineEdit());
        lineEdit()->setText(FField.Refused);
    }
    // The field takes what the text says; false while it is no date.
    bool Take(const QString& Text) {
        const QString t = Text.trimmed();
        if (t.isEmpty() || t == specialValueText().trimmed()) {
            FField.Date = {};
            FField.Refused.clear();
            return true;
        }
        const QDate d = ReadDate(t, true);
        if (!Showable(d)) {
            FField.Refused = t;
            return false;
        }
        FField.Date = d;
        FField.Refused.clear();
        return true;
    }
    static bool Showable(const QDate& D) { return D.isValid() && D >= EarliestDate(); }
    void Picked(const QDate& D) {
        FField.Refused.clear();
        FField.Date = D == NoDate ? QDate() : D;
        Show();
    }
    bool Commit() {
        if (!Take(lineEdit()->text()))
            return false;
        const QDate shown = FField.Date.isValid() ? FField.Date : NoDate;
        if (shown != date())
            setDate(shown);
        return true;
    }

    TDateField& FField;
};

} // namespace

void SetTypedDateToday(const QDate& Today) {
    FixedToday = Today;
}

QDate TypedDate(const QString& Text, bool* Readable) {
    const QDate d = ReadDate(Text, true);
    if (Readable)
        *Readable = Text.trimmed().isEmpty() || d.isValid();
    return d;
}

TFormAbstract::TFormAbstract(QWidget* Parent) : QWidget(Parent) {}

void TFormAbstract::RevealPage() {
    if (FTreeNode && FTreeNode->treeWidget())
        FTreeNode->treeWidget()->setCurrentItem(FTreeNode);
}

void ExpandEveryNode(QTreeWidget* Tree) {
    std::vector<QTreeWidgetItem*> pending;
    for (int i = Tree->topLevelItemCount() - 1; i >= 0; --i)
        pending.push_back(Tree->topLevelItem(i));
    while (!pending.empty()) {
        QTreeWidgetItem* item = pending.back();
        pending.pop_back();
        item->setExpanded(true);
        for (int i = item->childCount() - 1; i >= 0; --i)
            pending.push_back(item->child(i));
    }
}

QLineEdit* BindEdit(QWidget* Parent, TTextField& Field) {
    auto* e = new QLineEdit(Parent);
    e->setObjectName(Field.Name);
    if (Field.MaxLength > 0)
        e->setMaxLength(Field.MaxLength);
    e->setToolTip(Field.Hint);
    QObject::connect(e, &QLineEdit::textEdited, e, [&Field](const QString& Text) { Field.Text = Text; });
    ShowField(e, Field);
    return e;
}

void ShowField(QLineEdit* Edit, const TTextField& Field) {
    const QSignalBlocker block(Edit);
    // A text read longer than the field takes is shown whole, so that an edit does not cut it.
    if (Field.MaxLength > 0)
        Edit->setMaxLength(std::max<int>(Field.MaxLength, int(Field.Text.size())));
    Edit->setText(Field.Text);
    // A long text from its start, as it is read; a field being typed in keeps its cursor.
    if (!Edit->hasFocus())
        Edit->setCursorPosition(0);
}

QDateEdit* BindDate(QWidget* Parent, TDateField& Field) {
    auto* e = new TDateEdit(Parent, Field);
    e->setObjectName(Field.Name);
    e->setToolTip(Field.Hint);
    e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    e->setMinimumDate(NoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    ShowField(e, Field);
    return e;
}

void ShowField(QDateEdit* Edit, const TDateField& Field) {
    if (auto* own = dynamic_cast<TDateEdit*>(Edit)) {
        own->Show();
        return;
    }
    const QSignalBlocker block(Edit);
    Edit->setDate(Field.Date.isValid() ? Field.Date : NoDate);
    // A wrong text typed before is shown again, so that the message names what the user sees.
    if (!Field.Refused.isEmpty())
        if (auto* line = Edit->findChild<QLineEdit*>())
            line->setText(Field.Refused);
}

void ShowClassifier(QComboBox* Combo, const TClassifierList& List, const QString& Code) {
    const QSignalBlocker block(Combo);
    Combo->clear();
    for (const TClassifierInfo& i : List)
        Combo->addItem(i.FName, i.FCode);
    int index = IndexOfCode(List, Code);
    if (index < 0 && !Code.isEmpty()) {
        Combo->addItem(Code, Code);
        index = Combo->count() - 1;
    }
    Combo->setCurrentIndex(index);
}

TClassifierList LoadClassifier(QComboBox* Combo, const QString& RelativePath) {
    static QSet<QString> reported;
    QString problem;
    const TClassifierList list = LoadClassifierList(RelativePath, &problem);
    if (!problem.isEmpty() && !reported.contains(RelativePath)) {
        reported.insert(RelativePath);
        UiServices().MessageBox(Combo, problem, MessageBoxTitle(), TMsgIcon::Warning, TMsgButtons::Ok);
    }
    ShowClassifier(Combo, list, list.isEmpty() ? QString() : list.first().FCode);
    return list;
}

void FitHeaderColumns(QTableWidget* Grid, const QList<int>& Minimum) {
    const QFontMetrics metrics(Grid->horizontalHeader()->font());
    const int count = Grid->columnCount() - (Grid->horizontalHeader()->stretchLastSection() ? 1 : 0);
    for (int c = 0; c < count; ++c) {
        const QTableWidgetItem* title = Grid->horizontalHeaderItem(c);
        const int text = title ? metrics.horizontalAdvance(title->text()) + 32 : 0;
        Grid->setColumnWidth(c, std::max(Minimum.value(c), text));
    }
}

void FillCoordSystemCombo(QComboBox* Combo, const TClassifierList& Systems) {
    const QString previous = Combo->currentText();
    const QSignalBlocker block(Combo);
    Combo->clear();
    for (const TClassifierInfo& i : Systems)
        Combo->addItem(TDocumentPage::CoordSystemCaption(i), i.FCode);
    Combo->setCurrentIndex(previous.isEmpty() ? -1 : Combo->findText(previous));
}
