// A schema-03 plan whose point lacks a coordinate, or holds one that is no number, is refused by
// name (file, point, field) as it opens, never read as 0 and saved back as X="0.00"; an empty
// contour area is saved absent, never as 0.00.
#include "tests/common/OpenThroughWindow.h"
#include "CadastreTestUtil.h"

#include "cadastre/FormMP.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class PlanValuesTest : public ::testing::Test {
protected:
    // Runs before each test body, so a form built there already finds its configuration directory
    // set to this test's own temporary one.
    void SetUp() override { qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8()); }
    // Opens Bytes through the window's command; the message it showed, empty when none.
    QString Open(TFormMP& Form, const QByteArray& Bytes, const QString& Name = QStringLiteral("plan.xml")) {
        // With the default name each call in a test uses the same path, so a test can rebuild it
        // with FDir.filePath and compare it with the message or with FFileName().
        return OpenShowingMessage(Form, FUi, FDir.filePath(Name), Bytes);
    }
    // The order of these members matters: FScope takes a reference to FUi, so FUi is declared
    // first and, as members are destroyed in reverse, outlives it.
    QTemporaryDir FConfig, FDir;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

// Stops before the end of the tag, so replacing it leaves the rest of the element and its other
// attributes as they were.
const char* FirstOrdinate = "<Ordinate X=\"1300100.10\" Y=\"450200.25\"";

TEST_F(PlanValuesTest, ACoordinateThePlanLacksIsRefusedByNameNotReadAsZero) {
    const QByteArray plan = ReadAll(CadastreFixture(QStringLiteral("parcels03.xml")));
    // Without this text in the fixture the replacement below would change nothing, and each case
    // would open an intact plan.
    ASSERT_TRUE(plan.contains(FirstOrdinate));
    struct TCase {
        const char* Ordinate;
        const char* Field;
        const char* Words;
    };
    // An absent, empty or blank attribute counts as not given; text that is there but is no finite
    // number counts as wrong. "1e400" is beyond the range of a double (about 1.8e308), while "nan"
    // and "inf" are spellings Qt's conversion to double accepts, so a successful conversion alone
    // would not refuse them.
    const TCase cases[] = {
        {"<Ordinate Y=\"450200.25\"", "X", "не указана координата X"},
        {"<Ordinate X=\"\" Y=\"450200.25\"", "X", "не указана координата X"},
        {"<Ordinate X=\"   \" Y=\"450200.25\"", "X", "не указана координата X"},
        {"<Ordinate X=\"1300100.10\"", "Y", "не указана координата Y"},
        {"<Ordinate X=\"1300100.10\" Y=\"\"", "Y", "не указана координата Y"},
        {"<Ordinate X=\"abc\" Y=\"450200.25\"", "X", "неверное значение координаты X"},
        {"<Ordinate X=\"1300100.10\" Y=\"nan\"", "Y", "неверное значение координаты Y"},
        {"<Ordinate X=\"1e400\" Y=\"450200.25\"", "X", "неверное значение координаты X"},
        {"<Ordinate X=\"1300100.10\" Y=\"inf\"", "Y", "неверное значение координаты Y"},
    };
    for (const TCase& c : cases) {
        // A new form for each case starts with no file name, so the empty FFileName() checked
        // below cannot be left from an earlier case.
        TFormMP form(nullptr);
        QByteArray bytes = plan;
        bytes.replace(FirstOrdinate, c.Ordinate);
        const QString message = Open(form, bytes);
        // The message is expected to show the path with the platform's separators, so the expected
        // text is converted the same way.
        const QString file = QDir::toNativeSeparators(FDir.filePath(QStringLiteral("plan.xml")));
        EXPECT_TRUE(message.startsWith(QStringLiteral("Файл \"%1\": ").arg(file))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Words))) << c.Ordinate << " " << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("полигон №1, точка 1 по порядку"))) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QStringLiteral("Межевой план не открыт."))) << message.toStdString();
        EXPECT_TRUE(form.FFileName().isEmpty()) << c.Field << ": the plan on screen stays";
    }
}

TEST_F(PlanValuesTest, ABorderChangeWithoutACoordinateIsRefusedByName) {
    const QByteArray plan = ReadAll(CadastreFixture(QStringLiteral("parcels03.xml")));
    // Here the fixture writes X with one decimal, 1300100.1, unlike the 1300100.10 of
    // FirstOrdinate; the search is by bytes, so the two are not interchangeable.
    const QByteArray old = "<OldOrdinate X=\"1300100.1\" Y=\"450200.25\"";
    ASSERT_TRUE(plan.contains(old));
    for (const char* broken : {"<OldOrdinate X=\"\" Y=\"450200.25\"", "<OldOrdinate Y=\"450200.25\""}) {
        TFormMP form(nullptr);
        QByteArray bytes = plan;
        bytes.replace(old, broken);
        const QString message = Open(form, bytes);
        EXPECT_TRUE(message.contains(QStringLiteral("не указана координата X"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("изменение границы 1, OldOrdinate"))) << message.toStdString();
        EXPECT_TRUE(form.FFileName().isEmpty());
    }
}

TEST_F(PlanValuesTest, AnEmptyContourAreaIsSavedAbsentNotAsZero) {
    QByteArray plan = ReadAll(CadastreFixture(QStringLiteral("parcels03.xml")));
    const QByteArray area = "<Contour><Area><Area>400.00</Area>";
    // Exactly two equal areas are needed: one to empty, and one to show that a given area survives
    // the save.
    ASSERT_EQ(plan.count(area), 2);
    // Replaces by position, so only the first match is emptied; a replace by text would empty
    // both.
    plan.replace(plan.indexOf(area), area.size(), "<Contour><Area><Area></Area>");
    TFormMP form(nullptr);
    ASSERT_EQ(Open(form, plan), QString());
    const QString file = FDir.filePath(QStringLiteral("plan.xml"));
    ASSERT_EQ(form.FFileName(), file);
    form.ActionSaveExecute();
    const QByteArray saved = ReadAll(file);
    ASSERT_TRUE(saved.contains("<Contours>"));
    // The opening tag is part of the search, so the 400.00 of the second contour does not match
    // even though it ends in 0.00.
    EXPECT_FALSE(saved.contains("<Area>0.00</Area>"));
    EXPECT_TRUE(saved.contains("<Contours><Contour><Entity_Spatial")) << "the first contour has no area";
    EXPECT_TRUE(saved.contains("<Area><Area>400.00</Area>")) << "the second keeps its own";
}

} // namespace
