// Building the companion program's working object from a point list: the globals and verbs in
// the order the program reads them.

#include "mainwindow/ObjectWriter.h"

#include "MainWindowTestSupport.h"
#include "core/Errors.h"
#include "platform/gis/fake/GisRecordingFake.h"

#include <gtest/gtest.h>

namespace {

using namespace MainWindowTest;

// Checks which globals and verbs WriteObjectFromPoints sends for each object kind, and in what
// order. The fixture binds the program channel to a recording fake, a test calls the writer, and
// the fake's transcript is compared with the expected lines. Coordinates travel as globals that
// the following verb picks up, so the order of the transcript matters as much as its content.
// TearDown unbinds the channel because it is reached globally and outlives a single test.
class ObjectWriterTest : public ::testing::Test {
protected:
    void SetUp() override {
        BindProgram(Fake.Program());
        // Answers every verb with an empty string, so the writer runs to its end and the tests
        // judge only what was sent.
        Fake.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
    }
    void TearDown() override { UnbindChannel(); }

    GisRecordingFake Fake;
};

TEST_F(ObjectWriterTest, RegionSendsEverySectionNodeByNodeAndConvertsOnlyTheFinalObject) {
    const auto Rings = Sections({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{2, 2}, {4, 2}, {3, 4}}});
    for (bool Flat : {true, false}) {
        SCOPED_TRACE(Flat);
        // Both passes share one fake; without this the second comparison would also see the calls
        // of the first.
        Fake.ClearTranscript();
        WriteObjectFromPoints(KindRegion, Rings, Flat);
        QStringList Expected{
            Verb(Flat ? MBVerb::CreateRegionWithFlatStyle : MBVerb::CreateRegionWithOutStyle)};
        for (int S = 0; S < Rings.size(); ++S) {
            Expected << Set("CurrentPolygon", S + 1);
            for (int N = 0; N < Rings[S].size(); ++N)
                Expected << Set("CurrentPoint", N + 1) << Set("CoordsOfPointX", Rings[S][N].X)
                         << Set("CoordsOfPointY", Rings[S][N].Y) << Verb(MBVerb::AddPoint);
        }
        // The conversion comes once, after the last section, and only for a region created without
        // a style.
        if (!Flat)
            Expected << Verb(MBVerb::ReConvertRegion);
        Fake.ExpectTranscript(Expected);
        // 4 + 3 nodes, counted by hand: the loop above follows Rings and would not notice an extra
        // closing node in it.
        EXPECT_EQ(Fake.Transcript().count(Verb(MBVerb::AddPoint)), 7);
    }
}

TEST_F(ObjectWriterTest, PolylineIsNeverConverted) {
    WriteObjectFromPoints(KindPolyline, Sections({{{0, 0}, {1, 1}, {2, 0}}}), false);
    EXPECT_EQ(Fake.Transcript().first(), Verb(MBVerb::CreatePLineWithOutStyle));
    EXPECT_EQ(Fake.Transcript().count(Verb(MBVerb::AddPoint)), 3);
    EXPECT_FALSE(Fake.Transcript().contains(Verb(MBVerb::ReConvertRegion)));
}

// A line takes the first two nodes of its first section, so (5,6) and the whole second section are
// dropped; a point takes only the first node. The coordinates go out before the create verb, and
// no AddPoint follows.
TEST_F(ObjectWriterTest, LineAndPointSendOnlyTheNodesTheyHave) {
    WriteObjectFromPoints(KindLine, Sections({{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}, {9, 9}}}), true);
    Fake.ExpectTranscript({Set("CoordsOfPointX", 1.0), Set("CoordsOfPointY", 2.0),
                           Set("CoordsOfPointX2", 3.0), Set("CoordsOfPointY2", 4.0),
                           Verb(MBVerb::CreateLineWithFlatStyle)});
    Fake.ClearTranscript();
    WriteObjectFromPoints(KindPoint, Sections({{{-1.5, 2}, {3, 4}}}), false);
    Fake.ExpectTranscript(
        {Set("CoordsOfPointX", -1.5), Set("CoordsOfPointY", 2.0), Verb(MBVerb::CreatePointWithOutStyle)});
}

TEST_F(ObjectWriterTest, WhatCannotBeBuiltRaisesBeforeAnythingIsSent) {
    struct Case {
        QString Kind;
        QVector<TMyPoints> Rings;
    };
    // An empty kind, a line with one node instead of two, and a point without any section.
    const Case Cases[] = {
        {QString(), Sections({{{0, 0}, {1, 1}}})}, {KindLine, Sections({{{0, 0}}})}, {KindPoint, {}}};
    for (const Case& C : Cases) {
        EXPECT_THROW(WriteObjectFromPoints(C.Kind, C.Rings, true), ETerravox);
        // An empty transcript shows that the input is checked before the first global is set, so
        // no half-built object remains.
        EXPECT_TRUE(Fake.Transcript().isEmpty());
    }
}

// This overload reads the kind from Kind1 and the nodes from Rings2 of the record, not from the
// current selection.
TEST_F(ObjectWriterTest, TheRunningOperationIsWrittenWithTheKindItCaptured) {
    TOperation Op;
    Op.Kind1 = KindRegion; // the selection may hold another object by now
    Op.Rings2 = Sections({{{0, 0}, {1, 0}, {1, 1}}});
    WriteObjectFromPoints(Op, false);
    EXPECT_EQ(Fake.Transcript().first(), Verb(MBVerb::CreateRegionWithOutStyle));
    EXPECT_EQ(Fake.Transcript().last(), Verb(MBVerb::ReConvertRegion));
}

} // namespace
