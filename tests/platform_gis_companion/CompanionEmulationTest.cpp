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

// A verb sent before finds its handler again after many more verbs were registered.
TEST(GisCompanionEmulation, VerbsFoundAgainAfterMoreAreRegistered) {
    GisSession s;
    GisCompanionEmulation e(s, s.AddProgram(QStringLiteral("terravox.mbx")));
    int first = 0, second = 0;
    e.RegisterVerb(QStringLiteral("First Verb"), [&first](GisCompanionEmulation&, const QString&) {
        ++first;
        return QStringLiteral("1");
    });
    EXPECT_EQ(e.Program().SendVerb(QStringLiteral("First Verb")), QStringLiteral("1"));
    for (int i = 0; i < 500; ++i)
        e.RegisterVerb(QStringLiteral("Verb%1").arg(i), [](GisCompanionEmulation&, const QString&) { return QString(); });
    EXPECT_EQ(e.Program().SendVerb(QStringLiteral("First Verb")), QStringLiteral("1"));
    e.RegisterVerb(QStringLiteral("first verb"), [&second](GisCompanionEmulation&, const QString&) {
        ++second;
        return QStringLiteral("2");
    });
    EXPECT_EQ(e.Program().SendVerb(QStringLiteral("First Verb")), QStringLiteral("2"));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 1);
}

namespace {
struct NumberCase {
    const char* text;
    double value;
};
} // namespace

// Numbers read from globals: a text read again (the same text, or an equal one made anew) gives
// what a first reading gives, a changed text its own number, a text that is no number a refusal,
// and thousands of different texts one after another each their own number.
TEST(GisCompanionEmulation, GlobalNumbersReadAgainAsAtFirst) {
    GisSession s;
    GisCompanionProgram& program = s.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation e(s, program);
    const QString x = QStringLiteral("CoordsOfPointX");
    const NumberCase cases[] = {
        {" 1.00400000000000E+0004", 10040},
        {"-2.50000000000000E-0003", -0.0025},
        {"3,75", 3.75},
        {" 1,5E+0002 ", 150},
        {"0", 0},
        {"12345678.125", 12345678.125},
        {"-7", -7},
        {"1e-300", 1e-300},
    };
    for (int pass = 0; pass < 3; ++pass)
        for (const auto& c : cases) {
            const QString text = QString::fromUtf8(c.text);
            program.SetGlobal(x, text);
            EXPECT_EQ(e.GlobalNumber(x), c.value) << c.text << " pass " << pass;
            // The same text once more, and an equal one made anew.
            EXPECT_EQ(e.GlobalNumber(x), c.value) << c.text;
            program.SetGlobal(x, QString::fromUtf8(c.text));
            EXPECT_EQ(e.GlobalNumber(x), c.value) << c.text;
        }
    program.SetGlobal(x, QStringLiteral("5"));
    EXPECT_EQ(e.GlobalNumber(x), 5);
    for (const char* bad : {"", "abc", "1.2.3", "5x", "1e999"}) {
        program.SetGlobal(x, QString::fromUtf8(bad));
        EXPECT_THROW(e.GlobalNumber(x), EGisRefused) << bad;
    }
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 70000; ++i) {
            program.SetGlobal(x, QString::number(i) + (i % 2 ? QStringLiteral(",25") : QStringLiteral(".5")));
            ASSERT_EQ(e.GlobalNumber(x), i + (i % 2 ? 0.25 : 0.5)) << i;
        }
}

// Whole-number globals: plain digits and what toInt takes besides, the rest refused.
TEST(GisCompanionEmulation, GlobalIntegersAsToIntReadsThem) {
    GisSession s;
    GisCompanionProgram& program = s.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation e(s, program);
    const QString name = QStringLiteral("CurrentPoint");
    const struct {
        const char* text;
        int value;
    } cases[] = {{"12", 12}, {" 7 ", 7}, {"007", 7}, {"+3", 3}, {"-4", -4}, {"999999999", 999999999},
                 {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
    for (const auto& c : cases) {
        program.SetGlobal(name, QString::fromUtf8(c.text));
        EXPECT_EQ(e.GlobalInteger(name), c.value) << c.text;
    }
    for (const char* bad : {"", " ", "1.5", "2147483648", "99999999999", "12a", "1 2"}) {
        program.SetGlobal(name, QString::fromUtf8(bad));
        EXPECT_THROW(e.GlobalInteger(name), EGisRefused) << bad;
    }
}

// Globals by any spelling of their name, also after more globals were declared (the stored
// values move then).
TEST(GisCompanionEmulation, GlobalsFoundByAnySpellingAfterDeclarations) {
    GisCompanionProgram program(QStringLiteral("terravox.mbx"));
    program.DeclareGlobal(QStringLiteral("CurrentObject"), QStringLiteral("0"));
    const QString literal = QStringLiteral("CurrentObject");
    program.SetGlobal(literal, QStringLiteral("1"));
    EXPECT_EQ(program.GetGlobal(QStringLiteral("currentobject")), QStringLiteral("1"));
    program.SetGlobal(QString::fromLatin1("CURRENTOBJECT"), QStringLiteral("2"));
    EXPECT_EQ(program.GetGlobal(literal), QStringLiteral("2"));
    for (int i = 0; i < 300; ++i)
        program.DeclareGlobal(QStringLiteral("G%1").arg(i), QString::number(i));
    program.SetGlobal(literal, QStringLiteral("3"));
    EXPECT_EQ(program.GetGlobal(literal), QStringLiteral("3"));
    EXPECT_EQ(program.GetGlobal(QStringLiteral("currentOBJECT")), QStringLiteral("3"));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(program.GetGlobal(QStringLiteral("g%1").arg(i)), QString::number(i)) << i;
    EXPECT_THROW(program.GetGlobal(QStringLiteral("NoSuchGlobal")), EGisRefused);
    EXPECT_THROW(program.SetGlobal(QStringLiteral("CurrentObjectX"), QStringLiteral("1")), EGisRefused);
}

// A new object is built in a block of its own while the one before is still held elsewhere; an
// object nobody holds any more gives way to the next one.
TEST(GisCompanionEmulation, ANewObjectLeavesAHeldOneAsItWas) {
    GisSession s;
    GisCompanionProgram& program = s.AddProgram(QStringLiteral("terravox.mbx"));
    GisCompanionEmulation e(s, program);
    const auto build = [&](double x0) {
        EXPECT_EQ(program.SendVerb(QStringLiteral("Create Region WithOut Style")), QStringLiteral("1"));
        program.SetGlobal(QStringLiteral("CurrentPolygon"), QStringLiteral("1"));
        for (int k = 1; k <= 3; ++k) {
            program.SetGlobal(QStringLiteral("CurrentPoint"), QString::number(k));
            program.SetGlobal(QStringLiteral("CoordsOfPointX"), QString::number(x0 + k));
            program.SetGlobal(QStringLiteral("CoordsOfPointY"), QStringLiteral("5"));
            program.SendVerb(QStringLiteral("Add Point"));
        }
    };
    build(0);
    const std::shared_ptr<GisObject> held = e.workingObject;
    build(100);
    ASSERT_TRUE(held && e.workingObject);
    EXPECT_NE(held.get(), e.workingObject.get());
    EXPECT_EQ(held->parts, (QVector<QVector<GisXY>>{{{1, 5}, {2, 5}, {3, 5}}}));
    EXPECT_EQ(e.workingObject->parts, (QVector<QVector<GisXY>>{{{101, 5}, {102, 5}, {103, 5}}}));
    build(200);
    EXPECT_EQ(e.workingObject->parts, (QVector<QVector<GisXY>>{{{201, 5}, {202, 5}, {203, 5}}}));
    EXPECT_EQ(e.workingObject->type, GisObjectType::Region);
    EXPECT_EQ(held->parts.size(), 1);
}

// A verb sent again and again from one place goes to the handler registered for it last, also
// after many more verbs were registered (the handlers moved).
TEST(GisCompanionEmulation, AVerbSentAgainGoesToItsNewHandler) {
    GisSession s;
    GisCompanionEmulation e(s, s.AddProgram(QStringLiteral("terravox.mbx")));
    const auto send = [&e] { return e.Program().SendVerb(QStringLiteral("Some Verb")); };
    EXPECT_THROW(send(), EGisRefused);
    for (int i = 1; i <= 3; ++i) {
        e.RegisterVerb(QStringLiteral("some verb"), [i](GisCompanionEmulation&, const QString&) { return QString::number(i); });
        EXPECT_EQ(send(), QString::number(i));
        EXPECT_EQ(send(), QString::number(i));
        for (int k = 0; k < 300; ++k)
            e.RegisterVerb(QStringLiteral("Other%1 %2").arg(i).arg(k), [](GisCompanionEmulation&, const QString&) { return QString(); });
        EXPECT_EQ(send(), QString::number(i));
    }
}
