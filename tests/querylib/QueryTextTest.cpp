// The query text: comments, parameters, their values put into the statement, and the values
// remembered per query in the registry, through the parameter dialog.

#include "querylib/QueryText.h"
#include "platform/registry/Registry.h"
#include "querylib/QueryDialogs.h"

#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct TTextCase {
    const char* Text;
    const char* Expected;
};

TEST(QueryText, StripCommentsRemovesEveryCommentAndRunsUnterminatedOnesToTheEnd) {
    const TTextCase Cases[] = {
        {"Select * From t Where A = @Код@ /* @Старый@ */ And B = @код@",
         "Select * From t Where A = @Код@  And B = @код@"},
        {"abc /* x", "abc "},
        {"a /* one */ b /* two */ c", "a  b  c"},
        {"a /* x */ b /* y", "a  b "},
        {"/**/x", "x"},
        {"a */ b", "a */ b"},
        {"a /* /* inner */ b */", "a  b */"},
        // A comment over two lines takes its own line break; the others stay.
        {"first\r\nSelect * /* one\r\ntwo */ From t\r\nWhere A = 1",
         "first\r\nSelect *  From t\r\nWhere A = 1"},
        {"", ""},
    };
    for (const TTextCase& C : Cases)
        EXPECT_EQ(StripComments(QString::fromUtf8(C.Text)), QString::fromUtf8(C.Expected)) << C.Text;
}

TEST(QueryText, LinesSplitAtEveryKindOfBreak) {
    EXPECT_EQ(QueryLines(QStringLiteral("a\r\nb\nc\rd\r\n")), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(QueryLines(QStringLiteral("a\r\n\r\nb")), QStringList({"a", "", "b"}));
    EXPECT_TRUE(QueryLines(QString()).isEmpty());
}

TEST(QueryText, ParametersAreNamedOnceInOrderOfFirstAppearanceWithoutRegardToCase) {
    struct TCase {
        QStringList Lines;
        QStringList Names;
    } Cases[] = {
        {{QStringLiteral("Select * From t Where A = @Код@  And B = @код@")}, {QStringLiteral("Код")}},
        {{QStringLiteral("@b@ @a@"), QStringLiteral("@A@ @c@")}, {"b", "a", "c"}},
        {{QStringLiteral("no parameters")}, {}},
        // An "@" without its pair names the empty parameter; pairs do not cross lines.
        {{QStringLiteral("mail me@home"), QStringLiteral("@x")}, {""}},
        {{QStringLiteral("@a@b@c@")}, {"a", "c"}},
        {{QStringLiteral("@@")}, {""}},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(ScanQueryParams(C.Lines), C.Names) << C.Lines.join('|').toStdString();
}

TEST(QueryText, ValuesGoInAsTypedOutsideLiteralsAndThroughTheQuotingHelperInside) {
    const TQueryParams P = {{QStringLiteral("Код"), QStringLiteral("5")},
                            {QStringLiteral("Имя"), QStringLiteral("О\"Брайен")},
                            {QStringLiteral("x"), QStringLiteral("@Код@")}};
    const TTextCase Cases[] = {
        {"Select * From t Where A = @Код@  And B = @код@", "Select * From t Where A = 5  And B = 5"},
        // The author wrote the parameter as text: the value is text whatever it holds.
        {"Where Name = \"@Имя@\"", "Where Name = \"О\"\"Брайен\""},
        {"Where Name Like \"%@имя@%\"", "Where Name Like \"%\" + \"О\"\"Брайен\" + \"%\""},
        {"Where Name = \"@Имя@ и сын\"", "Where Name = \"О\"\"Брайен\" + \" и сын\""},
        {"Where Name = \"Дом \" + \"@Имя@\"", "Where Name = \"Дом \" + \"О\"\"Брайен\""},
        // An escaped quote inside the literal is no end of it.
        {"Where Name = \"a\"\"@Имя@\"", "Where Name = \"a\"\"\" + \"О\"\"Брайен\""},
        // Outside a literal the value is MapBasic already, as typed.
        {"Where N = @Имя@", "Where N = О\"Брайен"},
        // A value is never read again for parameters.
        {"A = @x@ And B = @Код@", "A = @Код@ And B = 5"},
        {"no parameters", "no parameters"},
        {"unknown @y@ stays", "unknown @y@ stays"},
    };
    for (const TTextCase& C : Cases)
        EXPECT_EQ(SubstituteParams(QString::fromUtf8(C.Text), P), QString::fromUtf8(C.Expected)) << C.Text;
}

// The parameter dialog over a registry store of its own.
class ParseDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        Dialog.RegistryFile = QDir(Folder.path()).filePath(QStringLiteral("registry.ini"));
    }
    TQueryRecord Query(const QString& Name, const QString& Text) {
        TQueryRecord Q;
        Q.ID = 1;
        Q.Name = Name;
        Q.Text = Text;
        return Q;
    }
    QString Stored(const QString& QueryName, const QString& Param) {
        return TRegistry(Dialog.RegistryFile)
            .ReadString(QueryParamsKey(QueryName), Param, QStringLiteral("<none>"));
    }

    QTemporaryDir Folder;
    TfmParse Dialog;
};

TEST_F(ParseDialog, AsksOneParameterAndSubstitutesItWhereTheCommentWas) {
    const TQueryRecord Q =
        Query(QStringLiteral("Участки"),
              QStringLiteral("Select * From t Where A = @Код@ /* @Старый@ */ And B = @код@"));
    ASSERT_TRUE(Dialog.PrepareQuery(Q));
    EXPECT_EQ(Dialog.windowTitle(), QStringLiteral("Параметры запроса \"Участки\""));
    ASSERT_EQ(Dialog.vleParams->rowCount(), 1);
    EXPECT_EQ(Dialog.vleParams->item(0, 0)->text(), QStringLiteral("Код"));
    EXPECT_FALSE(Dialog.vleParams->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(Dialog.vleParams->item(0, 1)->text(), QString());
    Dialog.SetParamValue(0, QStringLiteral("5"));
    Dialog.OKClick();
    EXPECT_EQ(Dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Dialog.ResultLines, QStringList({QStringLiteral("Select * From t Where A = 5  And B = 5")}));
    EXPECT_EQ(Stored(QStringLiteral("Участки"), QStringLiteral("Код")), QStringLiteral("5"));
}

TEST_F(ParseDialog, WithoutParametersTheTextWithoutCommentsIsTheStatement) {
    EXPECT_FALSE(Dialog.PrepareQuery(
        Query(QStringLiteral("q"), QStringLiteral("Select *\r\n/* a\r\nb */From t\r\n"))));
    EXPECT_EQ(Dialog.ResultLines, QStringList({"Select *", "From t"}));
    EXPECT_EQ(Dialog.vleParams->rowCount(), 0);
    // Nothing asked, nothing remembered.
    EXPECT_FALSE(TRegistry(Dialog.RegistryFile).KeyExists(QueryParamsKey(QStringLiteral("q"))));
}

TEST_F(ParseDialog, RemembersValuesPerQueryNameAndCancelChangesNothing) {
    const QString Text = QStringLiteral("Select * From t Where A = @a@ And B = @b@");
    ASSERT_TRUE(Dialog.PrepareQuery(Query(QStringLiteral("Первый"), Text)));
    Dialog.SetParamValue(0, QStringLiteral("1"));
    Dialog.SetParamValue(1, QStringLiteral("\"x\""));
    Dialog.OKClick();

    // The same query again shows what was given last time.
    ASSERT_TRUE(Dialog.PrepareQuery(Query(QStringLiteral("Первый"), Text)));
    EXPECT_EQ(Dialog.Params()[0].Value, QStringLiteral("1"));
    EXPECT_EQ(Dialog.Params()[1].Value, QStringLiteral("\"x\""));

    // Changed and cancelled: the remembered values stay.
    Dialog.SetParamValue(0, QStringLiteral("99"));
    Dialog.ClearValuesClick();
    EXPECT_EQ(Dialog.Params()[1].Value, QString());
    Dialog.reject();
    EXPECT_EQ(Stored(QStringLiteral("Первый"), QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_EQ(Stored(QStringLiteral("Первый"), QStringLiteral("b")), QStringLiteral("\"x\""));

    // Another name starts empty, and only the key of the query asked is there.
    ASSERT_TRUE(Dialog.PrepareQuery(Query(QStringLiteral("Второй"), Text)));
    EXPECT_EQ(Dialog.Params()[0].Value, QString());
    EXPECT_FALSE(TRegistry(Dialog.RegistryFile).KeyExists(QueryParamsKey(QStringLiteral("Второй"))));
}

TEST_F(ParseDialog, AParameterMissingFromTheStoreReadsEmpty) {
    TRegistry(Dialog.RegistryFile)
        .WriteString(QueryParamsKey(QStringLiteral("q")), QStringLiteral("a"), QStringLiteral("7"));
    ASSERT_TRUE(Dialog.PrepareQuery(Query(QStringLiteral("q"), QStringLiteral("@a@ @b@"))));
    EXPECT_EQ(Dialog.Params()[0].Value, QStringLiteral("7"));
    EXPECT_EQ(Dialog.Params()[1].Value, QString());
}

} // namespace
