// Objects from cadastral extracts as the user makes them: the program built by its application
// object beside a GIS session with a map, the operation started from its button on the bar, the
// document chosen on the page it shows and "Создать" pressed. Each kind of document the cadastre
// issues, as XML and zipped, makes its parcel's object with the document's vertices, the parcel's
// stated area, and in the place the cadastre import puts the same parcel, in either axis order.

#include "app/Program.h"
#include "coords/CoordsInput.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisTable.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/session/SessionHost.h"
#include "tables/CadastreImport.h"
#include "tests/common/EditableParcels.h"
#include "tests/common/TestProgramHost.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace {

using Sections = QVector<QVector<GisXY>>;

QString Fixture(const std::string& Name) {
    return QStringLiteral(EXTRACT_FIXTURES "/") + QString::fromStdString(Name);
}

class ExtractE2e : public ::testing::Test {
protected:
    void SetUp() override {
        GisSession& s = host.Session();
        ASSERT_NO_FATAL_FAILURE(editable.Open(s, folder));
        parcels = editable.Table;
        programHost.Gis = &s;
        program = std::make_unique<TProgram>(*qApp, programHost);
        ASSERT_EQ(program->Run(), -1);
        savedOrder = Options().FCoordSystem;
        for (QWidget* w : program->Windows())
            if (auto* t = dynamic_cast<TToolWin2*>(w))
                toolWin2 = t;
        ASSERT_NE(toolWin2, nullptr);
    }
    void TearDown() override {
        Options().FCoordSystem = savedOrder;
        program.reset();
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        editable.Close();
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The parcel as the cadastre import makes it from the same document in the same axis order.
    Sections Imported(const QString& File, int Order) {
        QTemporaryDir layers;
        GisSession session;
        GisCompanionProgram& companion = session.AddProgram(QStringLiteral("terravox.mbx"));
        GisCompanionEmulation emulation{session, companion};
        TCadastreImporter importer{session, companion};
        importer.Options.LayerRoot = layers.path();
        importer.Options.ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        importer.Options.CoordOrder = Order;
        importer.BeginRun(1);
        const TCadastreItemResult r = importer.ImportFile(File);
        EXPECT_TRUE(r.Ok) << r.Error.toStdString();
        for (const auto& t : session.Tables())
            if (t->name.startsWith(QStringLiteral("Участки_")))
                if (const GisObjectPtr o = t->Object(1))
                    return o->parts;
        ADD_FAILURE() << "the import made no parcel of " << File.toStdString();
        return {};
    }

    QTemporaryDir folder;
    TEditableParcels editable;
    int savedOrder = 0;
    GisSessionHost host;
    QStringList steps;
    TLoggingHost programHost{steps};
    std::unique_ptr<TProgram> program;
    GisTable* parcels = nullptr;
    TToolWin2* toolWin2 = nullptr;
};

TEST_F(ExtractE2e, EachDocumentMakesItsParcelWhereTheImportPutsIt) {
    const struct {
        const char* Name;
        int Rings;
        double Area, Inaccuracy; // as the document states them
        double FirstX, FirstY;   // the parcel's first point as the document writes it
    } cases[] = {
        {"extract_kpt10", 2, 10425, 33, 461100, 2198600},      // a block; the enclave is a hole
        {"extract_kpt09", 2, 3994, 22, 455010.25, 1302020.50}, // two contours
        {"extract_region08", 1, 4380, 25, 512300.11, 2201500.22},
        {"extract_kvzu04", 1, 2091, 19, 355120.40, 1289040.10}, // the regional tree
        {"extract_kvzu05", 1, 3523, 28, 612400.00, 3205000.00}, // parcels in the package
        {"extract_kvzu07", 1, 1379, 7, 410328.96, 1230548.80},
    };
    QAction* button = program->ButtonsForm()->Action(QStringLiteral("ActionExtractObjects"));
    ASSERT_NE(button, nullptr);
    for (const int Order : {0, 1}) {
        Options().FCoordSystem = Order;
        for (const auto& c : cases)
            for (const char* Suffix : {".xml", ".zip"}) {
                const std::string File = std::string(c.Name) + Suffix;
                SCOPED_TRACE(File + " in axis order " + std::to_string(Order));
                ASSERT_TRUE(button->isEnabled());
                button->trigger();
                Pump();
                ASSERT_TRUE(toolWin2->isVisible());
                EXPECT_EQ(toolWin2->windowTitle(), QStringLiteral("Создание объектов по кадастровым выпискам"));
                const int Before = parcels->RowCount();
                toolWin2->feResponse->setText(Fixture(File));
                toolWin2->ButtonCreateObjects->click();
                Pump();
                ASSERT_EQ(parcels->RowCount(), Before + 1);
                const GisObjectPtr Made = parcels->Object(parcels->RowCount());
                ASSERT_TRUE(Made);
                ASSERT_EQ(Made->parts.size(), c.Rings);
                const GisXY First = Made->parts[0][0];
                EXPECT_EQ(Order == 1 ? First.y : First.x, c.FirstX);
                EXPECT_EQ(Order == 1 ? First.x : First.y, c.FirstY);
                EXPECT_NEAR(GisCartesianArea(*Made, QStringLiteral("m"), QStringLiteral("sq m")), c.Area,
                            c.Inaccuracy);
                const Sections Import = Imported(Fixture(File), Order);
                ASSERT_EQ(Import.size(), Made->parts.size());
                for (qsizetype r = 0; r < Import.size(); ++r) {
                    ASSERT_EQ(Import[r].size(), Made->parts[r].size()) << "ring " << r;
                    for (qsizetype i = 0; i < Import[r].size(); ++i) {
                        EXPECT_EQ(Made->parts[r][i].x, Import[r][i].x) << "ring " << r << " vertex " << i;
                        EXPECT_EQ(Made->parts[r][i].y, Import[r][i].y) << "ring " << r << " vertex " << i;
                    }
                }
            }
    }
}

} // namespace
