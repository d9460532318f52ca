#pragma once
// The road of the program the coordinates tests take: the GIS stand-in with its companion program
// and map tools, one editable layer in a map, the real coordinates window and the main tool
// window bound to it. A fixture hands the main window its other windows and fills the layer.

#include "coords/CoordsWindow.h"
#include "coords/SelectionWindows.h"
#include "core/OptionsSettings.h"
#include "core/SelectionTypes.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "platform/gis/companion/ScenarioDriver.h"
#include "platform/gis/session/SessionHost.h"
#include "tests/common/CompanionBridge.h"
#include "tests/mainwindow/HandedWindows.h"
#include "tests/mainwindow/MainWindowTestSupport.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class CoordsRoadWorld : public ::testing::Test {
protected:
    // Layer: the editable table made and mapped; Echo: whether the boxes the windows raise are
    // echoed; Show: whether the coordinates window is shown.
    void Open(const QString& Layer, bool Echo, bool Show) {
        ASSERT_TRUE(folder.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        if (Echo)
            qputenv("TERRAVOX_UI_ECHO", "1");
        savedOptions = Options();
        GisSession& s = host.Session();
        s.Do(QStringLiteral("Create Table \"%1\" (N Integer)").arg(Layer));
        s.Do(QStringLiteral("Create Map For \"%1\" %2").arg(Layer, QLatin1String(MainWindowTest::kNonEarth)));
        layer = s.RequireTable(Layer);
        s.Do(QStringLiteral("Map From %1").arg(Layer));
        s.Do(QStringLiteral("Set Map Layer 1 Editable On"));
        host.Emulation().calls = &bridge;
        MapInfoApp = &s;
        coords = std::make_unique<TCoordsForm>(&selection);
        TButtonsFormWindows windows = MainWindowTest::NoWindows();
        windows.CoordsForm = coords.get();
        HandWindows(windows);
        main = std::make_unique<TButtonsForm>(windows);
        main->StartServing();
        Serving();
        selection.Main = main.get();
        bridge.Attach(main.get());
        if (Show)
            coords->show();
        Pump();
    }
    void TearDown() override {
        main->ForgetWindows();
        bridge.Attach(nullptr);
        ForgetOwnWindows();
        coords.reset();
        selection = {};
        main.reset();
        host.Emulation().calls = nullptr;
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        SelectedObjects.clear();
        Options() = savedOptions;
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    // The windows besides the coordinates window, once it is made.
    virtual void HandWindows(TButtonsFormWindows& Windows) = 0;
    // Once the main window serves.
    virtual void Serving() {}
    // The fixture's own windows, before the coordinates window goes.
    virtual void ForgetOwnWindows() {}
    static void Pump() {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QTemporaryDir folder;
    QByteArray savedConfig;
    TOptionsSettings savedOptions;
    GisSessionHost host;
    GisScenarioDriver driver{host.Tools()};
    TCompanionBridge bridge;
    TSelectionWindowSet selection;
    GisTable* layer = nullptr;
    std::unique_ptr<TButtonsForm> main;
    std::unique_ptr<TCoordsForm> coords;
};
