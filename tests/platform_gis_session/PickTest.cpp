// A click of the select tool on the map window picks what the window shows on top at that point:
// points and texts over lines over areas, across layers as within one, and within a kind the row
// drawn later; Shift-click adds that object to the selection, and the information tool tells of
// that same object.

#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/MapWidget.h"
#include "platform/gis/session/SessionHost.h"
#include "platform/gis/session/SessionUi.h"
#include "platform/gis/session/SessionWindow.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every object covers the point (50, 50), where the click goes.
enum class Kind { Region, OtherRegion, Line, Point, Text };

struct Shape {
    const char* table; // "Top" (the map's first layer) or "Low"
    Kind kind;
    int colour;
};

GisObjectPtr Make(Kind kind, int colour) {
    auto o = std::make_shared<GisObject>();
    switch (kind) {
    case Kind::Region:
    case Kind::OtherRegion: {
        const double lo = kind == Kind::Region ? 20 : 40, hi = kind == Kind::Region ? 80 : 90;
        o->type = GisObjectType::Region;
        o->parts = {{{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}};
        o->pen = GisPen{1, 1, 0}; // no border
        o->brush = GisBrush{2, colour, -1};
        break;
    }
    case Kind::Line:
        o->type = GisObjectType::Polyline;
        o->parts = {{{10, 50}, {50, 50}, {90, 50}}};
        o->pen = GisPen{9, 2, colour};
        break;
    case Kind::Point:
        o->type = GisObjectType::Point;
        o->parts = {{{50, 50}}};
        o->symbol = GisSymbol{31, colour, 24}; // a filled square
        break;
    case Kind::Text:
        o->type = GisObjectType::Text;
        o->text = QStringLiteral("Подпись");
        o->boxMin = {45, 45};
        o->boxMax = {60, 55};
        o->font = GisFont{};
        o->font->foreColor = colour;
        break;
    }
    return o;
}

// The information tool's window is a message; nothing else is asked in these scenes.
class MessagesUi final : public IGisSessionUi {
public:
    std::vector<QString> messages;
    QString OpenFileName(QWidget*, const QString&, const QString&) override { return Unexpected(); }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override {
        return Unexpected();
    }
    QString Choose(QWidget*, const QString&, const QString&, const QStringList&) override {
        return Unexpected();
    }
    void Message(QWidget*, const QString& text) override { messages.push_back(text); }
    Answer AskSave(QWidget*, const QString&, Answer) override { return Unexpected(), Answer::Cancel; }
    bool Run(QDialog&) override { return Unexpected(), false; }

private:
    static QString Unexpected() {
        ADD_FAILURE() << "unexpected dialog";
        return {};
    }
};

// A session of its own with the scene's tables (Top over Low), their rows in the order given, and
// the session's window with its map window showing 0..100 across.
class Scene {
public:
    explicit Scene(const std::vector<Shape>& shapes) {
        GisSession& s = host.Session();
        for (const char* name : {"Top", "Low"}) {
            s.Do(QStringLiteral("Create Table %1 (N Integer) File \"%2\"")
                     .arg(QLatin1String(name), dir.filePath(QLatin1String(name) + QStringLiteral(".tab"))));
            s.Do(QStringLiteral("Create Map For %1 CoordSys NonEarth Units \"m\" Bounds (0, 0) (1000, 1000)")
                     .arg(QLatin1String(name)));
        }
        for (const Shape& shape : shapes) {
            GisTable* t = s.RequireTable(QLatin1String(shape.table));
            t->InsertRow({GisValue::Integer(t->RowCount() + 1)}, Make(shape.kind, shape.colour));
        }
        s.Do(QStringLiteral("Map From Top, Low"));
        id = s.Windows().FrontMap()->id;
        window.resize(1000, 800);
        window.show();
        window.Sync();
        QMdiSubWindow* sub = window.SubWindow(id);
        widget = sub ? dynamic_cast<GisMapWidget*>(sub->widget()) : nullptr;
        if (!widget)
            throw std::runtime_error("no map window");
        s.Do(QStringLiteral("Set Map Window %1 Center (50, 50) Zoom 100 Units \"m\"").arg(id));
        Use(1701);
    }

    // A clause of "Set Map Window … Layer …" for a layer of the map window, as the layer control sets it.
    void SetLayer(const QString& clause) {
        host.Session().Do(QStringLiteral("Set Map Window %1 Layer %2").arg(id).arg(clause));
        window.Sync();
    }

    // The tool bar's button of a tool.
    void Use(int tool) {
        QAction* button = window.findChild<QAction*>(QStringLiteral("Tool%1").arg(tool));
        ASSERT_NE(button, nullptr) << tool;
        button->trigger();
    }

    // A click of the user's on the map window at (x, y).
    void Click(double x, double y, bool shift = false) {
        const QPointF at = widget->ToPixel(x, y);
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
        for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                            std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
            QMouseEvent e(type, at, widget->mapToGlobal(at), Qt::LeftButton, buttons, modifiers);
            QApplication::sendEvent(widget, &e);
        }
    }

    // "table row, …" of the selection, in its order.
    std::string Selected() {
        const GisTable* sel = host.Session().Selection();
        if (!sel)
            return "";
        std::string out;
        for (const int row : sel->ViewRowIDs())
            out += (out.empty() ? "" : ", ") + sel->Base()->name.toStdString() + ' ' + std::to_string(row);
        return out;
    }

    // What the information tool told of a click at (x, y); empty: nothing.
    std::string Info(double x, double y) {
        Use(1707);
        ui.messages.clear();
        Click(x, y);
        Use(1701);
        EXPECT_LE(ui.messages.size(), 1u);
        return ui.messages.empty() ? "" : ui.messages.back().toStdString();
    }

    // The colour the window shows at (x, y).
    QColor Shown(double x, double y) {
        const QImage image = widget->grab().toImage();
        return image.pixelColor(widget->ToPixel(x, y).toPoint());
    }

private:
    QTemporaryDir dir;
    GisSessionHost host;
    MessagesUi ui;
    GisSessionWindow window{host, ui, dir.filePath(QStringLiteral("gis-session.ini"))};
    GisMapWidget* widget = nullptr;
    int id = 0;
};

// The information window of a row of the scenes: its table and row, then its one column.
std::string InfoOf(const std::string& picked) {
    const size_t space = picked.find(' ');
    const std::string row = picked.substr(space + 1);
    return picked.substr(0, space) + ", запись " + row + "\nN: " + row;
}

TEST(MapPick, TheClickPicksWhatIsDrawnOnTop) {
    const int red = 0xD01010, green = 0x10B010, blue = 0x1010D0, grey = 0x707070;
    const struct {
        const char* name;
        std::vector<Shape> shapes;
        const char* picked;
        int shown; // the colour on top at the click; -1: not looked at (a text's glyphs)
    } cases[] = {
        {"a line over a region made later in the table", {{"Top", Kind::Line, red}, {"Top", Kind::Region, green}}, "Top 1", red},
        {"a region over a line made later", {{"Top", Kind::Region, green}, {"Top", Kind::Line, red}}, "Top 2", red},
        {"a point over a line over a region, in that row order",
         {{"Top", Kind::Point, blue}, {"Top", Kind::Line, red}, {"Top", Kind::Region, green}}, "Top 1", blue},
        {"a point over a line over a region, in the opposite order",
         {{"Top", Kind::Region, green}, {"Top", Kind::Line, red}, {"Top", Kind::Point, blue}}, "Top 3", blue},
        {"a text over a region made later", {{"Top", Kind::Text, grey}, {"Top", Kind::Region, green}}, "Top 1", -1},
        {"two regions overlapping: the later row", {{"Top", Kind::Region, green}, {"Top", Kind::OtherRegion, blue}}, "Top 2", blue},
        {"two regions overlapping, rows inverted", {{"Top", Kind::OtherRegion, blue}, {"Top", Kind::Region, green}}, "Top 2", green},
        {"two lines: the later row", {{"Top", Kind::Line, red}, {"Top", Kind::Line, blue}}, "Top 2", blue},
        {"a point of the lower layer over a region of the upper", {{"Top", Kind::Region, green}, {"Low", Kind::Point, blue}}, "Low 1", blue},
        {"a line of the lower layer over its own region, under the upper layer's region",
         {{"Low", Kind::Line, red}, {"Low", Kind::Region, blue}, {"Top", Kind::Region, green}}, "Top 1", green},
        {"a line of the upper layer over a region of the lower", {{"Low", Kind::Region, green}, {"Top", Kind::Line, red}}, "Top 1", red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(c.shapes);
        if (c.shown >= 0) {
            EXPECT_EQ(scene.Shown(50, 50), QColor((c.shown >> 16) & 0xFF, (c.shown >> 8) & 0xFF, c.shown & 0xFF));
        }
        EXPECT_EQ(scene.Info(50, 50), InfoOf(c.picked));
        scene.Click(50, 50);
        EXPECT_EQ(scene.Selected(), c.picked);
    }
}

// A layer the user hid gives nothing to a click, nor to the information tool; a layer made
// unselectable gives nothing to the select tool's click, which picks what lies under it, while the
// information tool still tells of it.
TEST(MapPick, AHiddenOrUnselectableLayerGivesNothingToTheClick) {
    const struct {
        const char* name;
        std::vector<const char*> clauses; // on the map window's layers
        const char* picked;               // by the select tool; "": nothing
        const char* told;                 // by the information tool
    } cases[] = {
        {"both shown and selectable", {}, "Top 1", "Top 1"},
        {"the upper layer hidden", {"Top Display Off"}, "Low 1", "Low 1"},
        {"the upper layer unselectable", {"Top Selectable Off"}, "Low 1", "Top 1"},
        {"the lower layer hidden, the upper unselectable", {"Low Display Off", "Top Selectable Off"}, "", "Top 1"},
        {"both hidden", {"Top Display Off", "Low Display Off"}, "", ""},
        {"both unselectable", {"Top Selectable Off", "Low Selectable Off"}, "", "Top 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene({{"Top", Kind::Point, 0x1010D0}, {"Low", Kind::Region, 0x10B010}});
        for (const char* clause : c.clauses)
            scene.SetLayer(QString::fromLatin1(clause));
        EXPECT_EQ(scene.Info(50, 50), *c.told ? InfoOf(c.told) : std::string());
        scene.Click(50, 50);
        EXPECT_EQ(scene.Selected(), c.picked);
    }
}

// The cut by a line after an undo, as the user does it: the region (re-created last in the table)
// is selected, and a Shift-click where the line crosses it adds the line, never takes the region
// out.
TEST(MapPick, AShiftClickAddsTheObjectOnTop) {
    Scene scene({{"Top", Kind::Line, 0xD01010}, {"Top", Kind::Region, 0x10B010}});
    scene.Click(30, 30);
    ASSERT_EQ(scene.Selected(), "Top 2");
    scene.Click(50, 50, true);
    EXPECT_EQ(scene.Selected(), "Top 2, Top 1");
    scene.Click(50, 50, true);
    EXPECT_EQ(scene.Selected(), "Top 2");
}

} // namespace
