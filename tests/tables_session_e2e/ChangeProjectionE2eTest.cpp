// The change of projection as a new user does it: the wizard in this process asks gis-session for
// a projection over the bus, the user (the scenario driver) picks a system in the session's
// projection dialog, and the wizard writes the table in that system.

#include "GisSessionE2e.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/dbus/GisBusProxy.h"
#include "tables/ChangeProjDlg.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

class ChangeProjectionE2e : public GisSessionE2e {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        // The user's table: a point in longitude and latitude.
        {
            GisSession local;
            QDir().mkpath(folder.filePath(QStringLiteral("src")));
            local.Do(QStringLiteral("Create Table Parcels (Name Char(20)) File %1")
                         .arg(MBString(folder.filePath(QStringLiteral("src/Parcels.tab")))));
            local.Do(QStringLiteral("Create Map For Parcels CoordSys Earth Projection 1, 104"));
            local.Do(QStringLiteral("Insert Into Parcels (Obj, Name) Values (CreatePoint(39, 55), \"A\")"));
            local.Do(QStringLiteral("Commit Table Parcels"));
        }
        GisSessionE2e::SetUp();
    }

    // The user in the session's projection dialog, once it is open: a search and the first
    // system found. Runs beside the wizard, which waits for the session's answer.
    std::thread PickInDialog(const QString& search, std::atomic<bool>& picked) {
        return std::thread([search, &picked] {
            QDeadlineTimer deadline(30000);
            QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("driver"));
            while (!deadline.hasExpired()) {
                QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("MapInfo.Application"),
                                                                QStringLiteral("/ScenarioDriver"),
                                                                QStringLiteral("terravox.GisScenarioDriver"),
                                                                QStringLiteral("ChooseProjection"));
                m.setArguments({search});
                if (bus.call(m, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage) {
                    picked = true;
                    break;
                }
                QThread::msleep(50);
            }
            QDBusConnection::disconnectFromBus(QStringLiteral("driver"));
        });
    }

};

} // namespace

TEST_F(ChangeProjectionE2e, SystemChosenInTheSessionsDialogIsTheOneTheTableIsWrittenIn) {
    const QString zone7 = QStringLiteral("CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0");
    TChangeProjDlg w;
    w.show();
    w.RadioButton2->setChecked(true);
    w.MemoFiles->setPlainText(folder.filePath(QStringLiteral("src/Parcels.tab")));
    w.DirectoryEditDest->setText(folder.filePath(QStringLiteral("out")));
    EXPECT_TRUE(w.EditNewProj->text().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.ButtonNext->isEnabled()) << "no projection yet";

    std::atomic<bool> picked = false;
    std::thread user = PickInDialog(QStringLiteral("зона 7 ("), picked);
    w.ButtonNewProj->click();
    user.join();
    ASSERT_TRUE(picked) << "the session opened no projection dialog";
    EXPECT_EQ(w.EditNewProj->text(), zone7);
    EXPECT_TRUE(w.ButtonSaveProj->isEnabled());
    EXPECT_TRUE(PumpUntil([&] { return w.ButtonNext->isEnabled(); })) << "Вперед stays disabled";

    w.ButtonNext->click();
    const QStringList log = w.Log().Lines();
    EXPECT_TRUE(log.contains(QStringLiteral("Успешно обработано : 1"))) << log.join('\n').toStdString();

    // The copy is in the system chosen, its point where that system puts 39° E, 55° N.
    GisSession local;
    local.Do(QStringLiteral("Open Table %1 As Result").arg(MBString(folder.filePath(QStringLiteral("out/Parcels.tab")))));
    GisTable* result = local.FindTable(QStringLiteral("Result"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->coordSys.left(zone7.size()), zone7);
    ASSERT_TRUE(result->Object(1));
    // Near the zone's central meridian; the datum shift moves it by some 100 m.
    EXPECT_NEAR(result->Object(1)->parts[0][0].x, 7500000, 300);
    EXPECT_NEAR(result->Object(1)->parts[0][0].y, 6097000, 3000);
    // The session shows it in a new map.
    EXPECT_EQ(gis->Eval(QStringLiteral("WindowInfo(FrontWindow(), 3)")), QStringLiteral("1"));
}

// A cadastral block in zone 7 taken to longitude and latitude: the session opens the new map at
// the table's extent, its drawing spread over the window, not a speck in its middle.
TEST_F(ChangeProjectionE2e, TheReprojectedMapOpensAtItsTablesExtent) {
    {
        GisSession local;
        local.Do(QStringLiteral("Create Table Block (Name Char(20)) File %1")
                     .arg(MBString(folder.filePath(QStringLiteral("src/Block.tab")))));
        local.Do(QStringLiteral("Create Map For Block CoordSys Earth Projection 8, 1001, \"m\", 39, 0, 1, 7500000, 0"));
        // The block's diagonal, 20 km by 20 km.
        local.Do(QStringLiteral("Insert Into Block (Obj, Name) Values (CreateLine(7490000, 6090000, 7510000, "
                                "6110000), \"A\")"));
        local.Do(QStringLiteral("Commit Table Block"));
    }
    TChangeProjDlg w;
    w.show();
    w.RadioButton2->setChecked(true);
    w.MemoFiles->setPlainText(folder.filePath(QStringLiteral("src/Block.tab")));
    w.DirectoryEditDest->setText(folder.filePath(QStringLiteral("geo")));
    std::atomic<bool> picked = false;
    std::thread user = PickInDialog(QStringLiteral("Долгота / Широта (WGS 84)"), picked);
    w.ButtonNewProj->click();
    user.join();
    ASSERT_TRUE(picked) << "the session opened no projection dialog";
    ASSERT_TRUE(w.EditNewProj->text().startsWith(QStringLiteral("CoordSys Earth Projection 1,")))
        << w.EditNewProj->text().toStdString();
    ASSERT_TRUE(PumpUntil([&] { return w.ButtonNext->isEnabled(); }));
    w.ButtonNext->click();
    ASSERT_TRUE(w.Log().Lines().contains(QStringLiteral("Успешно обработано : 1")))
        << w.Log().Lines().join('\n').toStdString();

    // The map the session shows, as it draws it.
    ASSERT_EQ(gis->Eval(QStringLiteral("WindowInfo(FrontWindow(), 3)")), QStringLiteral("1"));
    const QString png = folder.filePath(QStringLiteral("view.png"));
    gis->Do(QStringLiteral("Save Window FrontWindow() As %1 Type \"PNG\"").arg(MBString(png)));
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "nothing drawn";
    // Whole in the window, and filling it across or down.
    EXPECT_GT(left, 0);
    EXPECT_GT(top, 0);
    EXPECT_LT(right, image.width() - 1);
    EXPECT_LT(bottom, image.height() - 1);
    EXPECT_TRUE(right - left > image.width() / 2 || bottom - top > image.height() / 2)
        << "drawn in " << left << ".." << right << " x " << top << ".." << bottom << " of " << image.width()
        << " x " << image.height();
}
