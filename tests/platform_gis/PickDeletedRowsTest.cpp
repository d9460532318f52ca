// What a click on a map picks: it walks past deleted rows, picking what is drawn at the point or
// nothing, never failing on a row that is gone; it never picks from the map's cosmetic layer, where
// the program draws its markers and previews over the user's objects.
#include "platform/gis/GisMapPainter.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/GisWindows.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(PickDeletedRows, AClickWalksPastDeletedRows) {
    const struct {
        const char* name;
        std::vector<int> deleted;
        GisXY at;
        int picked; // 0: nothing
    } cases[] = {
        {"an object below a deleted last row", {3}, {10, 10}, 1},
        {"where the deleted last row was", {3}, {90, 90}, 0},
        {"an object between deleted rows", {1, 3}, {50, 50}, 2},
        {"where a deleted middle row was", {2}, {50, 50}, 0},
        {"nothing left in the table", {1, 2, 3}, {10, 10}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        GisSession s;
        s.Do(QStringLiteral("Create Table P (N Integer) File \"%1\"").arg(dir.filePath(QStringLiteral("p.tab"))));
        s.Do(QStringLiteral("Create Map For P CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
        for (const int n : {1, 5, 9})
            s.Do(QStringLiteral("Insert Into P (N, Obj) Values (%1, CreatePoint(%2, %2))").arg(n).arg(n * 10));
        for (const int row : c.deleted)
            s.Do(QStringLiteral("Delete From P Where RowID = %1").arg(row));
        s.Do(QStringLiteral("Map From P"));
        const GisWindow* map = s.Windows().FrontMap();
        ASSERT_NE(map, nullptr);
        for (const bool selectable : {true, false}) {
            const GisPick pick = GisPickAt(*map, c.at, 1.0, selectable);
            EXPECT_EQ(pick.row, c.picked) << (selectable ? "select tool" : "information tool");
            EXPECT_EQ(pick.table != nullptr, c.picked != 0);
        }
    }
}

TEST(PickDeletedRows, AClickNeverPicksFromTheCosmeticLayer) {
    QTemporaryDir dir;
    GisSession s;
    s.Do(QStringLiteral("Create Table P (N Integer) File \"%1\"").arg(dir.filePath(QStringLiteral("p.tab"))));
    s.Do(QStringLiteral("Create Map For P CoordSys NonEarth Units \"m\" Bounds (0, 0) (100, 100)"));
    s.Do(QStringLiteral("Insert Into P (N, Obj) Values (1, CreatePoint(10, 10))"));
    s.Do(QStringLiteral("Map From P"));
    const GisWindow* map = s.Windows().FrontMap();
    ASSERT_NE(map, nullptr);
    const QString cosmetic = s.Eval(QStringLiteral("WindowInfo(FrontWindow(), 10)"));
    ASSERT_FALSE(cosmetic.isEmpty());
    // A marker over the object, and one where nothing of the user's lies.
    s.Do(QStringLiteral("Insert Into %1 (Obj) Values (CreatePoint(10, 10))").arg(cosmetic));
    s.Do(QStringLiteral("Insert Into %1 (Obj) Values (CreatePoint(60, 60))").arg(cosmetic));
    for (const bool selectable : {true, false}) {
        SCOPED_TRACE(selectable ? "select tool" : "information tool");
        const GisPick over = GisPickAt(*map, {10, 10}, 1.0, selectable);
        ASSERT_NE(over.table, nullptr);
        EXPECT_EQ(over.table->name, QStringLiteral("P"));
        EXPECT_EQ(over.row, 1);
        EXPECT_EQ(GisPickAt(*map, {60, 60}, 1.0, selectable).table, nullptr);
    }
}

} // namespace
