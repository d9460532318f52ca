/*
 * Builds a small dialog for one of four style commands, filling its controls from the session's
 * current styles and redrawing a rough preview when they change. The getters turn control values
 * into style structures, and a getter that does not belong to the dialog's command returns the
 * session's current style instead. Both the preview and the statement text are made from these
 * getters, so they follow the same values. Nothing is written to the session until the caller runs
 * Apply, which sends one "Set Style" statement.
 */
#include "StylePicker.h"

#include "platform/gis/GisSession.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Splits a packed 0xRRGGBB number into channels: 0x8B4513 gives 139, 69, 19. Bits above the low 24
// are masked off, so -1, used for no background, would come out white; the region preview tests
// for it first.
QColor Rgb(int c) {
    return QColor((c >> 16) & 0xff, (c >> 8) & 0xff, c & 0xff);
}

const struct {
    const char* name;
    int rgb;
} kColors[] = {{"Чёрный", 0x000000},     {"Белый", 0xFFFFFF},     {"Красный", 0xFF0000},
               {"Зелёный", 0x00A000},    {"Синий", 0x0000FF},     {"Жёлтый", 0xFFFF00},
               {"Голубой", 0x00FFFF},    {"Пурпурный", 0xFF00FF}, {"Серый", 0x808080},
               {"Коричневый", 0x8B4513}, {"Оранжевый", 0xFFA500}, {"Светло-зелёный", 0xC8E6A0}};

// Each entry carries its colour number as item data, and that is what the getters read back; the
// caption is only for the user. With withNone the first entry means no colour and carries -1.
QComboBox* ColorBox(QWidget* parent, int current, bool withNone) {
    auto* box = new QComboBox(parent);
    if (withNone)
        box->addItem(QStringLiteral("Нет"), -1);
    bool found = current < 0 && withNone;
    for (const auto& c : kColors) {
        QPixmap swatch(12, 12);
        swatch.fill(Rgb(c.rgb));
        box->addItem(QIcon(swatch), QString::fromUtf8(c.name), c.rgb);
        found = found || c.rgb == current;
    }
    // A colour outside the fixed list gets an entry of its own, so that opening the dialog and
    // pressing OK keeps it. For example 0x123456 is added last and selected.
    if (!found) {
        QPixmap swatch(12, 12);
        swatch.fill(Rgb(current));
        box->addItem(QIcon(swatch), QStringLiteral("Другой"), current);
    }
    // findData returns -1 when nothing matches, and index -1 would leave the box with no
    // selection. A negative colour other than -1 thus lands on the first entry, "none", when that
    // is offered.
    box->setCurrentIndex(std::max(0, box->findData(current)));
    return box;
}

// Holds no style itself: each paint asks the picker's getters again, so a changed control needs
// only an update() call. The picker is also its parent, so Qt deletes it with the dialog.
class Preview : public QWidget {
public:
    explicit Preview(GisStylePicker& picker) : QWidget(&picker), FPicker(picker) {
        setObjectName(QStringLiteral("Preview"));
        setMinimumSize(160, 80);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::gray);
        // A one-pixel pen draws the right and bottom edges just outside the given rectangle, so it
        // is made one pixel smaller to keep them visible.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF c = QRectF(rect()).center();
        switch (FPicker.Command()) {
        case GisStyleCommand::Symbol: {
            const GisSymbol s = FPicker.Symbol();
            // Half the drawn size, at least 3 pixels so that small symbols stay visible: size 12
            // gives 8, while size 4 would give 2.67 and is drawn with 3.
            const double r = std::max(3.0, s.size / 1.5);
            p.setPen(Rgb(s.color));
            p.setBrush(Rgb(s.color));
            // The preview has only five figures, repeated over the shape numbers: 31 and 36 are
            // both a square, 35 gives remainder 4 and is drawn as a cross.
            switch ((s.shape - 31) % 5) {
            case 0:
                p.drawRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r));
                break;
            case 1:
                p.drawEllipse(c, r, r);
                break;
            case 2:
                p.drawPolygon(
                    QPolygonF{c + QPointF(0, -r), c + QPointF(r, 0), c + QPointF(0, r), c + QPointF(-r, 0)});
                break;
            case 3:
                p.drawPolygon(QPolygonF{c + QPointF(0, -r), c + QPointF(r, r), c + QPointF(-r, r)});
                break;
            default:
                p.drawLine(c - QPointF(r, 0), c + QPointF(r, 0));
                p.drawLine(c - QPointF(0, r), c + QPointF(0, r));
            }
            break;
        }
        case GisStyleCommand::Line: {
            const GisPen pen = FPicker.Pen();
            QPen q(Rgb(pen.color), std::max(1, pen.width > 10 ? (pen.width - 10) / 10 : pen.width));
            // Pattern 1 draws nothing and 2 stays solid; 3 to 13 are shown dashed and higher ones
            // dotted, whatever their exact pattern.
            if (pen.pattern == 1)
                q = Qt::NoPen;
            else if (pen.pattern >= 3 && pen.pattern <= 13)
                q.setStyle(Qt::DashLine);
            else if (pen.pattern > 13)
                q.setStyle(Qt::DotLine);
            p.setPen(q);
            p.drawLine(QPointF(15, height() - 20), QPointF(width() - 15, 20));
            break;
        }
        case GisStyleCommand::Region: {
            const GisBrush b = FPicker.Brush();
            // The background goes first because the hatch drawn over it leaves its gaps
            // transparent. A negative colour means no background, and the white of the widget
            // shows through.
            if (b.backColor >= 0)
                p.fillRect(rect().adjusted(15, 15, -15, -15), Rgb(b.backColor));
            static const Qt::BrushStyle hatches[] = {
                Qt::HorPattern,   Qt::VerPattern,       Qt::FDiagPattern,  Qt::BDiagPattern,
                Qt::CrossPattern, Qt::DiagCrossPattern, Qt::Dense5Pattern, Qt::Dense6Pattern};
            // Pattern 1 is empty and 2 solid, so hatches are counted from 3 and repeat every
            // eight: 3 is horizontal, 12 gives (12 - 3) % 8 = 1, vertical. The first two cases
            // also keep the index from going negative.
            const QBrush brush = b.pattern == 1   ? QBrush(Qt::NoBrush)
                                 : b.pattern == 2 ? QBrush(Rgb(b.foreColor))
                                                  : QBrush(Rgb(b.foreColor), hatches[(b.pattern - 3) % 8]);
            p.setBrush(brush);
            // Only the presence of a border is shown: any pattern but 1 is a plain black line.
            p.setPen(FPicker.BorderPen().pattern == 1 ? QPen(Qt::NoPen) : QPen(Qt::black));
            p.drawRect(rect().adjusted(15, 15, -15, -15));
            break;
        }
        default: {
            const GisFont f = FPicker.Font();
            QFont font(f.name);
            // Sizes 4 and 5 are previewed at 6 points; the clause still carries the chosen size.
            font.setPointSize(std::max(6, f.size));
            font.setBold(f.style & 1);
            font.setItalic(f.style & 2);
            p.setFont(font);
            p.setPen(Rgb(f.foreColor));
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("АаБбВв 123"));
        }
        }
    }

private:
    GisStylePicker& FPicker;
};

} // namespace

QString GisStylePickerTitle(int command) {
    switch (command) {
    case GisStyleCommand::Symbol:
        return QStringLiteral("Стиль символа");
    case GisStyleCommand::Line:
        return QStringLiteral("Стиль линии");
    case GisStyleCommand::Region:
        return QStringLiteral("Стиль области");
    default:
        return QStringLiteral("Стиль текста");
    }
}

GisStylePicker::GisStylePicker(GisSession& session, int command, QWidget* parent)
    : QDialog(parent), FSession(session), FCommand(command) {
    setObjectName(QStringLiteral("StylePicker"));
    setWindowTitle(GisStylePickerTitle(command));
    auto* form = new QFormLayout;
    const auto spin = [this](int lo, int hi, int value) {
        auto* s = new QSpinBox(this);
        // The range must come before the value: a new spin box ends at 99, so a pattern such as
        // 110 would be cut first. A value outside the range is moved to its nearest end.
        s->setRange(lo, hi);
        s->setValue(value);
        return s;
    };
    switch (command) {
    case GisStyleCommand::Symbol:
        shape = spin(31, 67, session.currentSymbol.shape);
        size = spin(1, 48, session.currentSymbol.size);
        color = ColorBox(this, session.currentSymbol.color, false);
        form->addRow(QStringLiteral("Символ:"), shape);
        form->addRow(QStringLiteral("Размер:"), size);
        form->addRow(QStringLiteral("Цвет:"), color);
        break;
    case GisStyleCommand::Line:
        shape = spin(1, 118, session.currentPen.pattern);
        // Widths above 10 start at 1, and 8 to 10 start at 7.
        size = spin(1, 7, std::min(7, session.currentPen.width > 10 ? 1 : session.currentPen.width));
        color = ColorBox(this, session.currentPen.color, false);
        form->addRow(QStringLiteral("Тип линии:"), shape);
        form->addRow(QStringLiteral("Толщина:"), size);
        form->addRow(QStringLiteral("Цвет:"), color);
        break;
    case GisStyleCommand::Region:
        shape = spin(1, 71, session.currentBrush.pattern);
        color = ColorBox(this, session.currentBrush.foreColor, false);
        back = ColorBox(this, session.currentBrush.backColor, true);
        // The border starts from the session's current pen, the same one the line picker edits.
        border = spin(1, 118, session.currentPen.pattern);
        form->addRow(QStringLiteral("Штриховка:"), shape);
        form->addRow(QStringLiteral("Цвет:"), color);
        form->addRow(QStringLiteral("Фон:"), back);
        form->addRow(QStringLiteral("Граница:"), border);
        break;
    default:
        font = new QFontComboBox(this);
        font->setCurrentFont(QFont(session.currentFont.name));
        size = spin(4, 72, session.currentFont.size);
        color = ColorBox(this, session.currentFont.foreColor, false);
        bold = new QCheckBox(QStringLiteral("Полужирный"), this);
        bold->setChecked(session.currentFont.style & 1);
        italic = new QCheckBox(QStringLiteral("Курсив"), this);
        italic->setChecked(session.currentFont.style & 2);
        form->addRow(QStringLiteral("Шрифт:"), font);
        form->addRow(QStringLiteral("Размер:"), size);
        form->addRow(QStringLiteral("Цвет:"), color);
        form->addRow(QString(), bold);
        form->addRow(QString(), italic);
        break;
    }
    FPreview = new Preview(*this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(FPreview, 1);
    layout->addWidget(buttons);
    // OK only closes the dialog as accepted; applying the style is left to the caller.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto refresh = [this] { FPreview->update(); };
    // Controls the command does not use stay null, such as size for a region, and are skipped
    // here. The refresh only schedules a repaint.
    for (QSpinBox* s : {shape, size, border})
        if (s)
            connect(s, &QSpinBox::valueChanged, this, refresh);
    for (QComboBox* c : {color, back})
        if (c)
            connect(c, &QComboBox::currentIndexChanged, this, refresh);
    if (font)
        connect(font, &QFontComboBox::currentFontChanged, this, refresh);
    for (QCheckBox* c : {bold, italic})
        if (c)
            connect(c, &QCheckBox::toggled, this, refresh);
}

GisSymbol GisStylePicker::Symbol() const {
    GisSymbol s = FSession.currentSymbol;
    // Starts from a default symbol, so only shape, size and colour come from the dialog and
    // nothing else of the current symbol is carried over.
    if (shape && FCommand == GisStyleCommand::Symbol) {
        s = GisSymbol{};
        s.shape = shape->value();
        s.size = size->value();
        s.color = color->currentData().toInt();
    }
    return s;
}

GisPen GisStylePicker::Pen() const {
    GisPen pen = FSession.currentPen;
    if (FCommand == GisStyleCommand::Line) {
        pen.pattern = shape->value();
        pen.width = size->value();
        pen.color = color->currentData().toInt();
    }
    return pen;
}

// Takes only the pattern from the dialog; the border's colour and width stay those of the
// session's current pen.
GisPen GisStylePicker::BorderPen() const {
    GisPen pen = FSession.currentPen;
    if (FCommand == GisStyleCommand::Region)
        pen.pattern = border->value();
    return pen;
}

GisBrush GisStylePicker::Brush() const {
    GisBrush b = FSession.currentBrush;
    if (FCommand == GisStyleCommand::Region) {
        b.pattern = shape->value();
        b.foreColor = color->currentData().toInt();
        b.backColor = back->currentData().toInt();
    }
    return b;
}

GisFont GisStylePicker::Font() const {
    GisFont f = FSession.currentFont;
    if (FCommand == GisStyleCommand::Text) {
        f.name = font->currentFont().family();
        f.size = size->value();
        f.foreColor = color->currentData().toInt();
        // Bit 1 is bold and bit 2 italic, as the constructor reads them; both boxes checked give
        // 3.
        f.style = (bold->isChecked() ? 1 : 0) | (italic->isChecked() ? 2 : 0);
    }
    return f;
}

QString GisStylePicker::Clause() const {
    switch (FCommand) {
    case GisStyleCommand::Symbol:
        return SymbolClause(Symbol());
    case GisStyleCommand::Line:
        return PenClause(Pen());
    case GisStyleCommand::Region:
        // A region needs two clauses in one statement, the fill and then its border, separated by
        // a space.
        return BrushClause(Brush()) + QLatin1Char(' ') + PenClause(BorderPen());
    default:
        return FontClause(Font());
    }
}

// Goes through the session's statement interpreter rather than setting the current style fields
// directly.
void GisStylePicker::Apply() {
    FSession.Do(QStringLiteral("Set Style ") + Clause());
}
