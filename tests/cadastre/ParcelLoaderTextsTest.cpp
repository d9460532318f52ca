// The texts, dates and numbers of a schema-03 plan's parcel, part and encumbrance pages read by
// their fields' rules as the plan opens: each bad value of the field's kind refuses the plan by
// file and place, and nothing of it is shown; a point's Y absent or empty is never a 0; an empty
// contour area is saved absent and an encumbrance's date as the file gave it.
#include "PlanOpenTest.h"

#include "cadastre/EncumbranceModel.h"
#include "cadastre/ParcelModels.h"
#include "cadastre/PlanValues.h"
#include "core/ValueKinds.h"

#include <QDir>

#include <gtest/gtest.h>

namespace ParcelLoaderTexts {

// One value in the sample plan and how to spoil it: Given is the text to find, Pattern the same
// text with %1 where the value goes, Rule the field's rule that bad texts are made from, and Words
// what the refusal must say to point at the place.
struct TPlace {
    const char* Given;
    const char* Pattern;
    TValueRule Rule;
    const char* Words;
};

// Most rules come from the pages' own field tables, so a changed field rule changes the bad texts
// tried here as well. Given often includes neighbouring markup because the value alone could occur
// elsewhere in the plan. The registration date has no element in the sample, so its pattern
// inserts one.
std::vector<TPlace> Places() {
    const TValueRule coordinate = DocumentCoordinateRule();
    return {
        {"<CadastralBlock>50:01:0000001</CadastralBlock><Prev_", "<CadastralBlock>%1</CadastralBlock><Prev_",
         TNewParcelPage::Fields().Field(QStringLiteral("EditBlock")).Rule, "NewParcel \":ЗУ1\""},
        {"AdditionalName=\"Участок &amp; сад\"", "AdditionalName=\"%1\"",
         TNewParcelPage::Fields().Field(QStringLiteral("EditAdditionalName")).Rule, "Дополнительное наименование"},
        {"<Area><Area>1200.5</Area>", "<Area><Area>%1</Area>", ParcelAreaRule(), "NewParcel \":ЗУ1\", Area"},
        {"<Innccuracy>16</Innccuracy>", "<Innccuracy>%1</Innccuracy>", ParcelAreaRule(), "Погрешность"},
        {"CadastralNumber=\"50:01:0000004:1\"", "CadastralNumber=\"%1\"",
         TExistParcelPage::Fields().Field(QStringLiteral("EditZU")).Rule, "ExistParcel"},
        {"Number_PP=\"1\"", "Number_PP=\"%1\"", TSubParcelPage::Fields(false).Field(QStringLiteral("EditNumberPP")).Rule,
         "SubParcel"},
        {"<CadastralNumber_Parcel>50:01:0000005:2<", "<CadastralNumber_Parcel>%1<",
         TSubParcelPage::Fields(true).Field(QStringLiteral("EditZU")).Rule, "NewSubParcel"},
        {"<Name>Сервитут</Name>", "<Name>%1</Name>", TEncumbrance::Fields().Field(QStringLiteral("EditName")).Rule,
         "Encumbrance"},
        {"2013-1</RegNumber></Registration></Encumbrance></Encumbrances>",
         "2013-1</RegNumber><RegDate>%1</RegDate></Registration></Encumbrance></Encumbrances>", DateSpec(),
         "Дата государственной регистрации"},
        {"<Ordinate X=\"1300100.10\" Y=\"450300.25\"", "<Ordinate X=\"1300100.10\" Y=\"%1\"", coordinate, "координат"},
        {"ByDoc=\"под огород\"", "ByDoc=\"%1\"", TNewParcelPage::Fields().Field(TNewParcelPage::UtilizationByDocControl()).Rule,
         "NewParcel \":ЗУ1\", Utilization 2 по порядку"},
    };
}

class ParcelLoaderTextsTest : public TPlanOpenTest {
protected:
    ParcelLoaderTextsTest() : TPlanOpenTest("parcels03.xml") {}
    // The base prepares the plan first. The classifier folder is set by a free function and
    // outlasts the fixture object, which is why TearDown clears it for the tests that follow.
    void SetUp() override {
        TPlanOpenTest::SetUp();
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    }
    void TearDown() override { SetClassifierFolder({}); }
};

TEST_F(ParcelLoaderTextsTest, EveryBadValueOfItsKindRefusesThePlanByFileAndPlace) {
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    // One window serves all the attempts, and none may succeed: a plan that did open would leave
    // its file name behind and spoil the checks after it.
    TFormMP form(nullptr);
    for (const TPlace& p : Places()) {
        // replace() changes all matches. With none, the plan would stay valid and open; with two,
        // the refusal could come from the wrong place.
        ASSERT_EQ(FPlan.count(p.Given), 1) << p.Given;
        // A text or a date the file leaves empty loads empty; a coordinate never does.
        const bool emptyLoads = p.Rule.Kind != TValueKind::PlaneCoordinate;
        for (const QString& bad : BadTextsOf(p.Rule)) {
            // Blank texts are skipped for the other kinds because they load as empty, but they
            // stay in the run for the coordinate, where a blank must be refused.
            if (emptyLoads && bad.trimmed().isEmpty())
                continue;
            SCOPED_TRACE(std::string(p.Pattern) + " \"" + bad.toStdString() + "\"");
            QByteArray bytes = FPlan;
            // Escaping turns quotes, ampersands and angle brackets into entities, so a bad text
            // reaches the field as its value instead of breaking the markup around it. For the
            // area, a bad text x gives "<Area><Area>x</Area>".
            bytes.replace(p.Given, QString::fromUtf8(p.Pattern).arg(bad.toHtmlEscaped()).toUtf8());
            const QString message = Open(form, bytes, file);
            EXPECT_TRUE(form.FFileName().isEmpty()) << "opened";
            ASSERT_FALSE(message.isEmpty());
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(file))) << message.toStdString();
            // A text with characters that XML cannot carry must still be refused with the file's
            // name, but the message need not name the field.
            if (XmlCanHold(bad)) {
                EXPECT_TRUE(message.contains(QString::fromUtf8(p.Words))) << message.toStdString();
            }
        }
    }
}

TEST_F(ParcelLoaderTextsTest, AnAbsentYIsRefusedNeverReadAsZero) {
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    TFormMP form(nullptr);
    QByteArray bytes = FPlan;
    // The whole attribute goes, unlike the blank Y tried above, so the reader has to tell a
    // missing attribute from a number.
    bytes.replace("<Ordinate X=\"1300100.10\" Y=\"450300.25\"", "<Ordinate X=\"1300100.10\"");
    const QString message = Open(form, bytes, file);
    EXPECT_TRUE(form.FFileName().isEmpty());
    EXPECT_TRUE(message.contains(QStringLiteral("Y"))) << message.toStdString();
    // A refused open must leave the file on disk byte for byte as it was.
    EXPECT_EQ(ReadAll(file), bytes);
}

// An empty contour area is no area: saved absent, never 0.00; the encumbrance's date as given.
TEST_F(ParcelLoaderTextsTest, EmptyAreaAndDatesAreSavedAsGivenAfterReopenAndCopy) {
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    QByteArray bytes = FPlan;
    // If the sample no longer held this text, replace() would change nothing and the 400.00 would
    // be saved, which the check for a contour without an area then catches.
    bytes.replace("<Contours><Contour><Area><Area>400.00</Area>", "<Contours><Contour><Area><Area></Area>");
    bytes.replace("2013-1</RegNumber></Registration></Encumbrance></Encumbrances>",
                  "2013-1</RegNumber><RegDate>2013-03-05</RegDate></Registration></Encumbrance></Encumbrances>");
    // A fatal failure inside the helper ends only the helper, so this wrapper stops the test
    // before it reads files that may not have been written.
    ASSERT_NO_FATAL_FAILURE(SaveReopenAndCopy(bytes, file, copy));
    for (const QString& f : {file, copy}) {
        const QByteArray saved = ReadAll(f);
        // With no area saved, the contour's geometry follows its opening tag directly. The next
        // check separately rules out an area written as zero.
        EXPECT_TRUE(saved.contains("<Contours><Contour><Entity_Spatial")) << saved.toStdString();
        EXPECT_FALSE(saved.contains("<Contours><Contour><Area><Area>0")) << saved.toStdString();
        EXPECT_TRUE(saved.contains("<RegDate>2013-03-05</RegDate>"));
    }
}

} // namespace ParcelLoaderTexts
