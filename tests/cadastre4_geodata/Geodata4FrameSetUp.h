// The schema-04 geodata frame's tests: the repository's classifiers, the selection of the
// parcel-ha fixture, the geodata globals kept, and the dialogs scripted.
#pragma once

#include "tests/cadastre_geodata/GeodataTestSupport.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

class TGeodata4FrameTest : public ::testing::Test {
protected:
    // Balloons taken unless told otherwise: a refusal at a cell then shows as a balloon the tests read.
    explicit TGeodata4FrameTest(bool TakeBalloons = true) : FTakeBalloons(TakeBalloons) {}
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        SelectFixture(QStringLiteral("parcel-ha.sel"));
        if (FTakeBalloons)
            FUi.TakeBalloons = true;
    }
    void TearDown() override {
        SelectedObjects.clear();
        SetClassifierFolder({});
    }
    const bool FTakeBalloons;
    TGeodataGlobalsGuard FGlobals;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};
