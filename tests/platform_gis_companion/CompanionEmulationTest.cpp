#include "platform/gis/companion/CompanionEmulation.h"

#include <gtest/gtest.h>

TEST(GisCompanionEmulation, UnknownVerbsAreRefusedAndPrefixedVerbsFound) {
    GisSession s;
    GisCompanionEmulation e(s, s.AddProgram(QStringLiteral("terravox.mbx")));
    EXPECT_THROW(e.SendVerb(QStringLiteral("NoSuchVerb")), EGisRefused);
    QString seen;
    e.RegisterVerb(QStringLiteral("IsPointInObject("), [&seen](GisCompanionEmulation&, const QString& v) {
        seen = v;
        return QStringLiteral("1");
    });
    EXPECT_EQ(e.Program().SendVerb(QStringLiteral("ispointinobject( 1.0E+0001, 2, 3)")), QStringLiteral("1"));
    EXPECT_EQ(seen, QStringLiteral("ispointinobject( 1.0E+0001, 2, 3)"));
}
