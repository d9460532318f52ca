// A schema-03 plan's point names are Point_Pref and Num_Geopoint joined: both are written back as
// given, in the parcels' geodata and in the border changes of an adjacent parcel, after a save, a
// reopen and a save under another name, whatever the prefix (a digit at its end included) and
// whether the name begins with the new point's "н" as its number's text.

#include "tests/cadastre/PlanOpenTest.h"

#include <gtest/gtest.h>

namespace PointPrefix03 {

class PointPrefixWorld : public TPlanOpenTest {
protected:
    PointPrefixWorld() : TPlanOpenTest("parcels03.xml") {}
};

// Where the fixture names a point: the element before the name's attributes and after them.
const struct {
    const char* Before;
    const char* After;
} Places[] = {
    {R"(<Ordinate X="1300120.10" Y="450230.25" Ord_Nmb="3")", R"(Delta_Geopoint="0.1"/>)"},
    {R"(<NewOrdinate X="1300300.5" Y="450300.5" Ord_Nmb="1")", R"(Delta_Geopoint="0.1"/>)"},
};

TEST_F(PointPrefixWorld, ThePrefixAndTheNumberAreWrittenBackAsGivenAfterSaveReopenAndCopy) {
    const char* cases[] = {
        R"(Num_Geopoint="3" Point_Pref="т")",
        R"(Num_Geopoint="3" Point_Pref="н")",
        R"(Num_Geopoint="03" Point_Pref="ТР-")",
        R"(Num_Geopoint="3" Point_Pref="1")",
        R"(Num_Geopoint="н3")", // a number's text that begins with "н" is no prefix
        R"(Num_Geopoint="Н14")",
        R"(Num_Geopoint="3" Point_Pref="&lt;&amp;")",
        R"(Point_Pref="т")",
    };
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        QByteArray bytes = FPlan;
        for (const auto& p : Places) {
            const QByteArray at = QByteArray(p.Before) + ' ';
            const qsizetype from = bytes.indexOf(at);
            ASSERT_GE(from, 0) << p.Before;
            const qsizetype end = bytes.indexOf(p.After, from);
            bytes.replace(from + at.size(), end - from - at.size(), QByteArray(c) + ' ');
        }
        ASSERT_NO_FATAL_FAILURE(SaveReopenAndCopy(bytes, file, copy));
        for (const QString& f : {file, copy}) {
            const QByteArray saved = ReadAll(f);
            for (const auto& p : Places) {
                // The ordinates as the save writes them, the name's attributes as given.
                const QByteArray tail = ' ' + QByteArray(c) + ' ' + p.After;
                const QList<QByteArray> words = QByteArray(p.Before).split(' ');
                const qsizetype ord = saved.indexOf(words[1] + ' ' + words[2]); // its X and Y
                ASSERT_GE(ord, 0) << f.toStdString() << " " << p.Before;
                EXPECT_EQ(saved.mid(ord, saved.indexOf("/>", ord) + 2 - ord).right(tail.size()), tail)
                    << f.toStdString() << "\n" << saved.mid(ord - 60, 260).toStdString();
            }
        }
    }
}

} // namespace PointPrefix03
