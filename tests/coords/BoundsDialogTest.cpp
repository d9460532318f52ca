// The bounds dialog of a new point layer beside the GIS engine and the companion: the map's bounds
// it offers are seen whole, and bounds typed to 17 digits reach the layer to the last digit.

#include "coords/LayerBounds.h"
#include "coords/Theodolite.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tests/common/ClippedTexts.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/UiServices.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace MainWindowTest;

namespace {

class BoundsDialog : public ::testing::Test {
protected:
    void SetUp() override {
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
        s.Do(QStringLiteral("Map From Parcels"));
        BindChannel(s, e.Program());
    }
    void TearDown() override { UnbindChannel(); }
    // Typed into an edit as the user types, over what it held.
    static void Type(QLineEdit* Edit, const QString& Text) {
        Edit->selectAll();
        QTest::keyClicks(Edit, Text);
    }

    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    TScriptedUiServices ui;
};

} // namespace

// Every bound is read whole: one empty, blank, no number, beyond a double or not finite refuses
// the four, as does a minimum not below its maximum.
TEST(LayerBoundsText, EachBoundIsANumberOrTheBoundsAreRefused) {
    const struct {
        const char* MinX;
        bool Read;
    } cases[] = {
        {"-100", true}, {"-100,5", true}, {"", false},    {"  ", false},  {"abc", false}, {"nan", false},
        {"inf", false}, {"1e400", false}, {"100", false}, {"1\v0", false}, {"１", false},
    };
    for (const auto& c : cases) {
        double MinX = 7, MinY = 7, MaxX = 7, MaxY = 7;
        EXPECT_EQ(ReadLayerBounds(QString::fromUtf8(c.MinX), QStringLiteral("0"), QStringLiteral("100"),
                                  QStringLiteral("100"), MinX, MinY, MaxX, MaxY),
                  c.Read)
            << c.MinX;
    }
}

// A map over a cadastral block in 7-digit coordinates with all their decimals: every bound the
// dialog offers is seen whole, the Y ones as the X ones.
TEST_F(BoundsDialog, TheMapsBoundsAreSeenWhole) {
    s.Do(QStringLiteral("Set Map Center (412345.678901234, -1305432.10987654) Zoom 1234.56789012 Units \"m\""));
    TBoundsDialog D;
    const QList<TClippedText> Found = FindClippedTexts(D, D.objectName());
    for (QLineEdit* Edit : {D.MinX, D.MinY, D.MaxX, D.MaxY})
        EXPECT_GE(Edit->text().size(), 15) << Edit->objectName().toStdString() << " " << Edit->text().toStdString();
    EXPECT_TRUE(Found.isEmpty()) << ClippedTextsReport(Found).toStdString();
    // A bound typed to 17 digits is seen whole too.
    Type(D.MinY, QStringLiteral("-12345678.901234567"));
    EXPECT_TRUE(FindClippedTexts(D, D.objectName()).isEmpty());
}

// Bounds typed with 17 significant digits: the layer made from the dialog's values takes a point
// on each bound and refuses one a step beyond, naming a value that differs from the bound.
TEST_F(BoundsDialog, BoundsTypedTo17DigitsReachTheLayer) {
    TBoundsDialog D;
    D.show();
    Type(D.MinX, QStringLiteral("400000.00000000006"));
    Type(D.MinY, QStringLiteral("1300000,0000000002"));
    Type(D.MaxX, QStringLiteral("430000.00000000006"));
    Type(D.MaxY, QStringLiteral("1330000.0000000002"));
    QTest::mouseClick(D.OKBtn, Qt::LeftButton);
    ASSERT_EQ(D.result(), QDialog::Accepted) << (ui.Messages.isEmpty() ? "" : ui.Messages[0].Text.toStdString());
    EXPECT_EQ(D.FMaxX, 430000.00000000006);
    EXPECT_EQ(D.FMinY, 1300000.0000000002);

    s.Do(QStringLiteral("Create Table \"Plan\" (N Integer)"));
    const QString Statement = CreateJournalMapStatement(QStringLiteral("Plan"), D.FMinX, D.FMinY, D.FMaxX, D.FMaxY);
    EXPECT_TRUE(Statement.endsWith(QStringLiteral(
        "Bounds (400000.00000000006,1300000.0000000002) (430000.00000000006,1330000.0000000002)")))
        << Statement.toStdString();
    s.Do(Statement);
    const auto Insert = [&](double X, double Y) -> std::string {
        try {
            s.Do(QStringLiteral("Insert Into Plan (N, Obj) Values (1, CreatePoint(%1, %2))")
                     .arg(LayerBoundText(X), LayerBoundText(Y)));
        } catch (const EGisRefused& E) {
            return E.Message().toStdString();
        }
        return "";
    };
    const double Inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(Insert(D.FMaxX, D.FMaxY), "");
    EXPECT_EQ(Insert(D.FMinX, D.FMinY), "");
    EXPECT_EQ(Insert(std::nextafter(D.FMaxX, Inf), 1305000),
              "Объект строки 3 таблицы Plan вне границ таблицы: X = 430000.0000000001 (допустимо от "
              "400000.00000000006 до 430000.00000000006).");
    EXPECT_EQ(Insert(412000, std::nextafter(D.FMinY, -Inf)),
              "Объект строки 3 таблицы Plan вне границ таблицы: Y = 1300000 (допустимо от 1300000.0000000002 до "
              "1330000.0000000002).");
}
