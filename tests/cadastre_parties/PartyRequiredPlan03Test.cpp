// The persons, organisations, bodies and documents of a schema-03 plan's encumbrance lacking a
// value their dialog requires: the plan opens in its window, to be mended, and the open lists each
// lack by place and caption; the same fragments with the values given open without a word.

#include "../cadastre/PlanOpenTest.h"

#include "cadastre/PartyRecords.h"

#include <QDir>

namespace PartyRequiredPlan03 {

// Splices hand-written party and document fragments into the plan the fixture loads, opens the
// result in a form and judges the message that Open returns. Owner wraps one party, WithParties
// puts the fragments right after the encumbrance's type, and Lack spells the line expected for a
// missing value. The string below is therefore both the search key and part of the replacement, so
// it must match the plan's bytes exactly. Expected lines are looked for one by one and also
// counted, so that an extra complaint fails a test as surely as a missing one.
const char* const Encumbrance = "<Encumbrances><Encumbrance><Name>Сервитут</Name><Type>022001000000</Type>";

QString Owner(const QString& Party) {
    return QStringLiteral("<Owner_Restriction_InFavorem>%1</Owner_Restriction_InFavorem>").arg(Party);
}

// Both arguments go to a single arg() call, so a percent sign in the place is not taken for the
// second marker.
QString Lack(const QString& Place, const QString& Caption) {
    return QStringLiteral("Encumbrance, %1: Не указано значение обязательного поля \"%2\"").arg(Place, Caption);
}

class PartyRequiredPlan03Test : public TPlanOpenTest {
protected:
    PartyRequiredPlan03Test() : TPlanOpenTest("parcels03.xml") {}
    // Works on a copy, so FPlan serves every case unchanged. replace() acts on each occurrence of
    // the key, so the caller has to know there is just one.
    QByteArray WithParties(const QString& Parties) const {
        QByteArray bytes = FPlan;
        bytes.replace(Encumbrance, QByteArray(Encumbrance) + Parties.toUtf8());
        return bytes;
    }
};

TEST_F(PartyRequiredPlan03Test, EachLackIsListedByPlaceAndCaptionAndThePlanOpens) {
    // With no match the fragments would never enter the plan; with two, every lack would be
    // reported twice and the counts below would be off.
    ASSERT_EQ(FPlan.count(Encumbrance), 1);
    // A complete person put ahead of a faulty party: the expected place then becomes number 2,
    // which shows that parties without a lack are counted too.
    const QString person = Owner(QStringLiteral("<Person><FIO><Surname>С</Surname><First>И</First></FIO></Person>"));
    const struct {
        QString Parties;
        QStringList Lacks; // place, caption, ...
    } cases[] = {
        {Owner(QStringLiteral("<Person><FIO><First>И</First></FIO></Person>")), {"лицо 1 по порядку", "Фамилия"}},
        {Owner(QStringLiteral("<Person><FIO><Surname>С</Surname><First></First></FIO></Person>")),
         {"лицо 1 по порядку", "Имя"}},
        {Owner(QStringLiteral("<Person><DateBirth>1980-02-29</DateBirth></Person>")),
         {"лицо 1 по порядку", "Фамилия", "лицо 1 по порядку", "Имя"}},
        {person + Owner(QStringLiteral("<Organization><INN>7701234567</INN></Organization>")),
         {"лицо 2 по порядку", "Наименование"}},
        {person + Owner(QStringLiteral("<Governance><Name>  </Name></Governance>")),
         {"лицо 2 по порядку", "Наименование"}},
        {QStringLiteral("<Documents><Document><Code_Document>558401010101</Code_Document><Number>1</Number></Document>"
                        "<Document><Code_Document>558401010101</Code_Document></Document></Documents>"),
         {"документ 2 по порядку", "Номер"}},
    };
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    TFormMP form(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Parties.toStdString());
        const QString message = Open(form, WithParties(c.Parties), file);
        EXPECT_EQ(form.FFileName(), file) << message.toStdString();
        EXPECT_TRUE(message.contains(QDir::toNativeSeparators(file))) << message.toStdString();
        // Lacks is a flat list read in pairs, place at i and caption at i + 1.
        for (qsizetype i = 0; i + 1 < c.Lacks.size(); i += 2)
            EXPECT_TRUE(message.contains(Lack(c.Lacks[i], c.Lacks[i + 1]))) << message.toStdString();
        // Half the list's size is the number of lacks: the person with only a birth date has four
        // strings, hence two messages.
        EXPECT_EQ(message.count(QStringLiteral("Не указано значение")), c.Lacks.size() / 2) << message.toStdString();
    }
}

TEST_F(PartyRequiredPlan03Test, ALongListShowsItsFirstTwentyLacksAndHowManyMore) {
    QString parties;
    // Each of the 25 persons lacks only the first name, so there is one lack per person and the
    // person's number equals the lack's position.
    for (int i = 0; i < 25; ++i)
        parties += Owner(QStringLiteral("<Person><FIO><Surname>С</Surname></FIO></Person>"));
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    TFormMP form(nullptr);
    const QString message = Open(form, WithParties(parties), file);
    EXPECT_EQ(form.FFileName(), file);
    EXPECT_EQ(message.count(QStringLiteral("Не указано значение")), 20) << message.toStdString();
    EXPECT_TRUE(message.contains(Lack(QStringLiteral("лицо 20 по порядку"), QStringLiteral("Имя"))));
    EXPECT_FALSE(message.contains(QStringLiteral("лицо 21 по порядку")));
    // 25 lacks less the 20 shown leaves 5. The line breaks on both sides check that the remainder
    // stands on a line of its own with text after it.
    EXPECT_TRUE(message.contains(QStringLiteral("\n... и еще 5\n"))) << message.toStdString();
}

TEST_F(PartyRequiredPlan03Test, TheFragmentsWithTheirValuesGivenOpenWithoutAWord) {
    const QString parties =
        Owner(QStringLiteral("<Person><FIO><Surname>С</Surname><First>И</First></FIO></Person>")) +
        Owner(QStringLiteral("<Organization><Name>ООО</Name></Organization>")) +
        Owner(QStringLiteral("<Governance><Name>Дума</Name></Governance>")) +
        QStringLiteral("<Documents><Document><Code_Document>558401010101</Code_Document><Number>1</Number>"
                       "</Document></Documents>");
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    TFormMP form(nullptr);
    // An empty message means that nothing was reported; the file name below then shows that the
    // plan did open.
    EXPECT_EQ(Open(form, WithParties(parties), file), QString());
    EXPECT_EQ(form.FFileName(), file);
}

} // namespace PartyRequiredPlan03
