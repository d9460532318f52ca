#pragma once
// A reference book window over a table of its own in a session of its own: what the window tests
// share. A test makes its tables and book between SetUp and OpenWindow.

#include "core/OptionsSettings.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "refbook/rfmReference_unit.h"
#include "widgets/UiServices.h"

#include <QDialog>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace RefBookWorld {

class TWindowWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        MapInfoApp = &s;
        MBApp = &e.Program();
        MBVars = &e.Program().MBGlobals();
    }
    void TearDown() override {
        w.reset();
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
    }
    QString RefFile() const { return dir.filePath(QStringLiteral("ref.tab")); }
    // The window over the book in RefFile, its dialogs answered by Dialog (none: cancelled).
    void OpenWindow() {
        Options().FRefTable = RefFile();
        Options().FRefMethod = 0;
        Options().FRefSecurity = 2;
        w = std::make_unique<TrfmReference>();
        w->ExecDialog = [this](QDialog& D) { return Dialog ? Dialog(D) : int(QDialog::Rejected); };
        w->show();
        w->tvMain->expandAll();
    }

    QTemporaryDir dir;
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    std::function<int(QDialog&)> Dialog;
    std::unique_ptr<TrfmReference> w;
};

} // namespace RefBookWorld
