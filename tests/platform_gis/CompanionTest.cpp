/*
 * Checks the store of named globals and array entries that GisCompanionProgram keeps as text, and
 * how it answers verbs. A verb that matches a stored value or bound is answered from the arrays;
 * one that matches nothing goes to verbHandler, or is refused with EGisRefused when no handler is
 * set. Names are matched without regard to case. Each test builds its own program, so the order of
 * the tests does not matter.
 */
#include "platform/gis/GisCompanion.h"

#include <gtest/gtest.h>

TEST(GisCompanion, GlobalsAndArraysAreStoredAndVerbsGoToTheHook) {
    GisCompanionProgram p(QStringLiteral("terravox.mbx"));
    p.DeclareGlobal(QStringLiteral("SelectedTable"), QStringLiteral("Parcels"));
    EXPECT_EQ(p.MBGlobals().GetGlobal(QStringLiteral("selectedtable")), QStringLiteral("Parcels"));
    // MBGlobals() works on the same globals as the program: what is set here is read back through
    // GetGlobal.
    p.MBGlobals().SetGlobal(QStringLiteral("SELECTEDTABLE"), QStringLiteral("Roads"));
    EXPECT_EQ(p.GetGlobal(QStringLiteral("SelectedTable")), QStringLiteral("Roads"));
    // Only declared names can be read or set; setting a name does not declare it.
    EXPECT_THROW(p.GetGlobal(QStringLiteral("Undeclared")), EGisRefused);
    EXPECT_THROW(p.SetGlobal(QStringLiteral("Undeclared"), QStringLiteral("1")), EGisRefused);

    p.SetArrayBound(QStringLiteral("_Objects"), 1);
    p.SetArrayBound(QStringLiteral("_Objects(1).P"), 1);
    // No bound was stored for Points, yet the value below it is accepted: values do not depend on
    // bounds.
    p.SetArrayValue(QStringLiteral("_Objects(1).P(1).Points(1).X"), QStringLiteral("12.5"));
    EXPECT_EQ(p.SendVerb(QStringLiteral("UBound(_Objects)")), QStringLiteral("1"));
    EXPECT_EQ(p.SendVerb(QStringLiteral("UBound(_Objects(1).P)")), QStringLiteral("1"));
    EXPECT_EQ(p.SendVerb(QStringLiteral("_Objects(1).P(1).Points(1).X")), QStringLiteral("12.5"));
    EXPECT_THROW(p.SendVerb(QStringLiteral("Animate On")), EGisRefused);

    QStringList verbs;
    p.verbHandler = [&verbs](const QString& v) {
        verbs << v;
        return QStringLiteral("0");
    };
    EXPECT_EQ(p.SendVerb(QStringLiteral("TableExists")), QStringLiteral("0"));
    p.ClearArray(QStringLiteral("_Objects"));
    // This "0" is the handler's answer, not a bound left behind; the list of verbs below proves
    // it.
    EXPECT_EQ(p.SendVerb(QStringLiteral("UBound(_Objects)")), QStringLiteral("0"));
    EXPECT_EQ(verbs, (QStringList{"TableExists", "UBound(_Objects)"}));
}

// A global set under one spelling is found again under it after many more globals were declared,
// and its value is the one set last whichever spelling set it.
TEST(GisCompanion, GlobalsKeepTheirValuesAsMoreAreDeclared) {
    GisCompanionProgram p(QStringLiteral("terravox.mbx"));
    p.DeclareGlobal(QStringLiteral("CurrentPoint"), QStringLiteral("0"));
    p.SetGlobal(QStringLiteral("CurrentPoint"), QStringLiteral("1"));
    p.SetGlobal(QStringLiteral("currentpoint"), QStringLiteral("2"));
    for (int i = 0; i < 500; ++i)
        p.DeclareGlobal(QStringLiteral("G%1").arg(i), QString::number(i));
    EXPECT_EQ(p.GetGlobal(QStringLiteral("CurrentPoint")), QStringLiteral("2"));
    p.SetGlobal(QStringLiteral("CurrentPoint"), QStringLiteral("3"));
    EXPECT_EQ(p.GetGlobal(QStringLiteral("CURRENTPOINT")), QStringLiteral("3"));
    for (int i = 0; i < 500; i += 97)
        EXPECT_EQ(p.GetGlobal(QStringLiteral("g%1").arg(i)), QString::number(i));
    // Declaring a name again replaces its value, here 3 by 9.
    p.DeclareGlobal(QStringLiteral("CurrentPoint"), QStringLiteral("9"));
    EXPECT_EQ(p.GetGlobal(QStringLiteral("currentpoint")), QStringLiteral("9"));
}

// A verb sent again and again from one place is answered from the arrays as they are at each
// send: a value or bound stored meanwhile answers it, and once cleared the hook has it again.
TEST(GisCompanion, AVerbSentAgainSeesTheArraysAsTheyAreNow) {
    GisCompanionProgram p(QStringLiteral("terravox.mbx"));
    int handled = 0;
    p.verbHandler = [&handled](const QString&) {
        ++handled;
        return QStringLiteral("handled");
    };
    const auto value = [&p] { return p.SendVerb(QStringLiteral("_Objects(1).X")); };
    const auto bound = [&p] { return p.SendVerb(QStringLiteral("UBound(_Objects)")); };
    EXPECT_EQ(value(), QStringLiteral("handled"));
    EXPECT_EQ(value(), QStringLiteral("handled"));
    // Blanks inside the brackets and the case of letters do not make another element.
    p.SetArrayValue(QStringLiteral("_objects( 1 ).x"), QStringLiteral("7"));
    EXPECT_EQ(value(), QStringLiteral("7"));
    // A stored element does not give its array a bound.
    EXPECT_EQ(bound(), QStringLiteral("handled"));
    p.SetArrayBound(QStringLiteral("_Objects"), 3);
    EXPECT_EQ(bound(), QStringLiteral("3"));
    p.ClearArray(QStringLiteral("_Objects"));
    EXPECT_EQ(value(), QStringLiteral("handled"));
    EXPECT_EQ(bound(), QStringLiteral("handled"));
    // Two values and one bound before anything was stored for them, then one of each after the
    // clearing: 2 + 1 + 2 = 5.
    EXPECT_EQ(handled, 5);
}
