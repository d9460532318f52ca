#pragma once
// A NonEarth table "Parcels" on a map in front, the channel bound to the GIS engine and its
// companion program, a state machine with its undo entry, and scripted message boxes. The windows
// under test are made with memo as their coordinates window and machine as their state machine.

#include "core/OptionsSettings.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/StateMachine.h"
#include "mainwindow/Undo.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QTemporaryDir>
#include <gtest/gtest.h>

inline QString Fixture(const char* AName) {
    return QStringLiteral(COORDS_INPUT_FIXTURES "/") + QString::fromUtf8(AName);
}

class CoordsInputWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        savedOptions = Options();
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(MainWindowTest::kNonEarth)));
        t = s.RequireTable(QStringLiteral("Parcels"));
        s.Do(QStringLiteral("Map From Parcels"));
        MainWindowTest::BindChannel(s, e.Program());
        runner.FOperation.TableName = QStringLiteral("Parcels");
        SetUiServices(&ui);
    }
    void TearDown() override {
        SetUiServices(nullptr);
        MainWindowTest::UnbindChannel();
        Options() = savedOptions;
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    // The nodes of row ARow's sections.
    QVector<QVector<GisXY>> Parts(int ARow) const {
        const GisObjectPtr O = t->Object(ARow);
        return O ? O->parts : QVector<QVector<GisXY>>();
    }

    QTemporaryDir folder;
    QByteArray savedConfig;
    TOptionsSettings savedOptions;
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    GisTable* t = nullptr;
    MainWindowTest::TMemoForm memo;
    TScriptedUiServices ui;
    TOperationRunner runner{TOperationContext{}};
    QAction undoAction;
    TUndo undo{runner, TUndoContext{&undoAction, nullptr, {}}};
    TStateMachine machine{runner, undo, TStateMachineContext{}};
};
