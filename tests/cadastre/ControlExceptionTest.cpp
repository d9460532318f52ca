#include "CadastreTestUtil.h"

#include "cadastre/ControlException.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

TEST(ClassifierLoader, ReadsEntriesByElementNameSkippingCommentsAndUnnamedEntries) {
    const TClassifierList list = ReadClassifierFile(CadastreFixture(QStringLiteral("GKN/dIndented.xsd")));
    // The entry without annotation is skipped; the second restriction is not read.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0], (TClassifierInfo{QStringLiteral("001"), QStringLiteral("Первый")}));
    EXPECT_EQ(list[1], (TClassifierInfo{QStringLiteral("003"), QStringLiteral("Третий & последний")}));
}

TEST(ClassifierLoader, PrefixIsMatchedAsWrittenAndMalformedFilesRaise) {
    EXPECT_TRUE(ReadClassifierFile(CadastreFixture(QStringLiteral("GKN/dPrefix.xsd"))).isEmpty());
    EXPECT_THROW(ReadClassifierFile(CadastreFixture(QStringLiteral("GKN/dBroken.xsd"))), EConvertError);
}

TEST(ClassifierLoader, ExternalEntitiesAreNotLoaded) {
    // The schema declares an entity: refused before anything of it is read.
    try {
        ReadClassifierFile(CadastreFixture(QStringLiteral("GKN/dEntity.xsd")));
        ADD_FAILURE();
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("содержит объявления DTD"))) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("root")));
    }
}

TEST(ClassifierLoader, MissingFileOrFolderGivesEmptyListAndMessage) {
    QTemporaryDir dir;
    SetClassifierFolder(dir.path() + QStringLiteral("/GKN"));
    QString problem;
    EXPECT_TRUE(LoadClassifierList(QStringLiteral("GKN\\dOPF.xsd"), &problem).isEmpty());
    EXPECT_TRUE(problem.startsWith(QStringLiteral("Не найдена папка классификаторов")))
        << problem.toStdString();

    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    problem.clear();
    EXPECT_TRUE(LoadClassifierList(QStringLiteral("GKN\\dAction.xsd"), &problem).isEmpty());
    EXPECT_EQ(
        problem,
        QStringLiteral("Не найден файл классификатора \"GKN\\dAction.xsd\". Список кодов останется пустым."));
    // The shipped schemas load.
    problem.clear();
    const TClassifierList opf = LoadClassifierList(QStringLiteral("GKN\\dOPF.xsd"), &problem);
    EXPECT_TRUE(problem.isEmpty());
    ASSERT_FALSE(opf.isEmpty());
    EXPECT_EQ(opf[0].FCode, QStringLiteral("809000000039"));
    for (const char* name : {"dAllDocuments", "dApartment", "dCategories", "dCurrentChanges", "dEncumbrances",
                             "dGeopoint_Zacrep", "dGovernance_Code", "dLocationLevel1", "dLocationLevel2",
                             "dLocationLevel3", "dUtilizations", "dZone"})
        EXPECT_FALSE(
            LoadClassifierList(QStringLiteral("GKN\\%1.xsd").arg(QString::fromLatin1(name))).isEmpty())
            << name;
    SetClassifierFolder({});
}

TEST(ControlMessage, EndsWithOnePoint) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {{"Ошибка", "Ошибка."},
                 {"Ошибка.  ", "Ошибка.  "},
                 {"Ошибка  ", "Ошибка."},
                 {"", ""},
                 {"a.b", "a.b."}};
    for (const auto& c : cases)
        EXPECT_EQ(NormalizedControlMessage(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
}

TEST(Dates, ReadAndWrite) {
    EXPECT_EQ(DateOfVariant(QStringLiteral("2013-07-22")), QDate(2013, 7, 22));
    EXPECT_EQ(DateOfVariant(QStringLiteral("2013-7-2")), QDate(2013, 7, 2));
    EXPECT_EQ(DateOfVariant(QStringLiteral("2013-07-22+04:00")), QDate(2013, 7, 22));
    EXPECT_EQ(DateOfVariant(QStringLiteral("2013-07-22Z")), QDate(2013, 7, 22));
    EXPECT_FALSE(DateOfVariant(QString()).isValid());
    EXPECT_FALSE(XmlNodeDate(nullptr).isValid());
    for (const char* bad : {"2013-02-30", "2013-07", "22.07.2013", "2013-07-22T10:00", "x"})
        EXPECT_THROW(DateOfVariant(QString::fromLatin1(bad)), EConvertError) << bad;
    EXPECT_EQ(DateAsVariant(QDate(2013, 3, 5)), QStringLiteral("2013-03-05"));
    EXPECT_TRUE(DateAsVariant(QDate()).isEmpty());
}

TEST(Texts, GuidAndTwoDecimals) {
    const QString g = BareGuidText(QUuid::createUuid());
    EXPECT_EQ(g.size(), 36);
    EXPECT_EQ(g, g.toUpper());
    EXPECT_FALSE(g.contains(QLatin1Char('{')));
    const struct {
        double In;
        const char* Out;
    } cases[] = {{0.125, "0.13"},  {2.675, "2.68"},           {-0.005, "-0.01"}, {-0.001, "0.00"},
                 {9.995, "10.00"}, {1234567.5, "1234567.50"}, {0, "0.00"},       {-12.344, "-12.34"}};
    for (const auto& c : cases)
        EXPECT_EQ(TwoDecimalsText(c.In), QString::fromLatin1(c.Out)) << c.In;
    TMyPoint p;
    p.X = 1.004;
    p.Y = 2.006;
    EXPECT_EQ(PlanXText(p), QStringLiteral("2.01"));
    EXPECT_EQ(PlanYText(p), QStringLiteral("1.00"));
}

TEST(OpenWithShell, OnlyDocumentsInsideTheFolder) {
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Images"));
    WriteAll(dir.path() + QStringLiteral("/Images/a.pdf"), "x");
    EXPECT_EQ(ResolveAppliedPath(QStringLiteral("Images\\a.pdf"), dir.path()),
              dir.path() + QStringLiteral("/Images/a.pdf"));
    for (const char* bad :
         {"Images\\x.exe", "Images\\run.sh", "..\\..\\etc\\a.pdf", "/etc/passwd", "Images\\a.desktop"})
        EXPECT_THROW(ResolveAppliedPath(QString::fromLatin1(bad), dir.path()), ETerravox) << bad;

    // A sibling folder whose name begins with the plan folder's is outside it, named by a path or
    // reached through a link inside.
    QDir(dir.path()).mkpath(QStringLiteral("plan/Images"));
    QDir(dir.path()).mkpath(QStringLiteral("plan2"));
    WriteAll(dir.path() + QStringLiteral("/plan2/a.pdf"), "x");
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/plan2/a.pdf"), dir.path() + QStringLiteral("/plan/Images/l.pdf")));
    const QString plan = dir.path() + QStringLiteral("/plan");
    for (const QString& bad : {QStringLiteral("..\\plan2\\a.pdf"), QStringLiteral("..\\plan2\\missing.pdf"),
                               dir.path() + QStringLiteral("/plan2/a.pdf"),
                               QStringLiteral("Images\\l.pdf")})
        EXPECT_THROW(ResolveAppliedPath(bad, plan), ETerravox) << bad.toStdString();
}

// The one rule of where a named file lies, which both the opening of an applied file and the
// packing of a plan go by: a name as a document writes it, against the document's folder.
TEST(AppliedFileRule, ANameLiesInsideTheFolderOnlyBelowIt) {
    QTemporaryDir dir;
    const QString plan = dir.path() + QStringLiteral("/a/b");
    QDir(dir.path()).mkpath(QStringLiteral("a/b/Images"));
    QDir(dir.path()).mkpath(QStringLiteral("a/bc"));
    WriteAll(dir.path() + QStringLiteral("/a/bc/x.pdf"), "x");
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/a/bc/x.pdf"), plan + QStringLiteral("/Images/link.pdf")));
    const struct {
        QString Name;
        QString Path; // the path the name points at
        bool Inside;
    } cases[] = {
        {QStringLiteral("Images\\a.pdf"), plan + QStringLiteral("/Images/a.pdf"), true},
        {QStringLiteral("Images/./sub//a.pdf"), plan + QStringLiteral("/Images/sub/a.pdf"), true},
        {plan + QStringLiteral("/Images/a.pdf"), plan + QStringLiteral("/Images/a.pdf"), true},
        {QStringLiteral("Images\\..\\..\\b\\a.pdf"), plan + QStringLiteral("/a.pdf"), true},
        // A sibling whose name begins with the folder's, by "..", by its whole path and through a link.
        {QStringLiteral("..\\bc\\x.pdf"), dir.path() + QStringLiteral("/a/bc/x.pdf"), false},
        {QStringLiteral("..\\bc\\missing.pdf"), dir.path() + QStringLiteral("/a/bc/missing.pdf"), false},
        {dir.path() + QStringLiteral("/a/bc/x.pdf"), dir.path() + QStringLiteral("/a/bc/x.pdf"), false},
        {QStringLiteral("Images\\link.pdf"), plan + QStringLiteral("/Images/link.pdf"), false},
        {QStringLiteral("..\\..\\etc\\a.pdf"), dir.path() + QStringLiteral("/etc/a.pdf"), false},
        // Written on another system: a drive letter, a "\\" root.
        {QStringLiteral("C:\\a\\b\\Images\\a.pdf"), QStringLiteral("C:/a/b/Images/a.pdf"), false},
        {QStringLiteral("c:Images\\a.pdf"), QStringLiteral("c:Images/a.pdf"), false},
        {QStringLiteral("\\Images\\a.pdf"), QStringLiteral("/Images/a.pdf"), false},
        // The folder itself is no file in it.
        {QStringLiteral("."), plan, false},
        {QStringLiteral("Images\\.."), plan, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(AppliedFilePath(c.Name, plan), c.Path);
        EXPECT_EQ(InsideFolder(AppliedFilePath(c.Name, plan), plan), c.Inside);
        // The folder as written with a closing separator is the same folder.
        EXPECT_EQ(InsideFolder(AppliedFilePath(c.Name, plan), plan + QLatin1Char('/')), c.Inside);
    }
    EXPECT_TRUE(InsideFolder(QStringLiteral("/x/a.pdf"), QStringLiteral("/")));
    EXPECT_FALSE(InsideFolder(QStringLiteral("Images/a.pdf"), plan));
    EXPECT_FALSE(InsideFolder(plan + QStringLiteral("/Images/a.pdf"), QString()));
}

// Every page of a large plan asks for the same lists: a schema is read once in the run while it
// stays as it is, and read again once it changes.
TEST(ClassifierLoader, EachSchemaIsReadOncePerRunWhileUnchanged) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("GKN")));
    const QString file = dir.filePath(QStringLiteral("GKN/dOnce.xsd"));
    const auto write = [&](const char* Code, const QDateTime& Modified) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:simpleType name="d">)"
                           R"(<xs:restriction base="xs:string"><xs:enumeration value=")") +
                Code +
                R"("><xs:annotation><xs:documentation>Имя</xs:documentation></xs:annotation>)"
                R"(</xs:enumeration></xs:restriction></xs:simpleType></xs:schema>)");
        ASSERT_TRUE(f.flush());
        ASSERT_TRUE(f.setFileTime(Modified, QFileDevice::FileModificationTime));
    };
    const QDateTime when = QDateTime::currentDateTime().addSecs(-3600);
    write("001", when);
    SetClassifierFolder(dir.filePath(QStringLiteral("GKN")));
    const auto first = [] { return LoadClassifierList(QStringLiteral("GKN\\dOnce.xsd")).value(0).FCode; };
    EXPECT_EQ(first(), QStringLiteral("001"));
    // Other bytes of the same size and time: the list read before stands, the file is not read.
    write("002", when);
    EXPECT_EQ(first(), QStringLiteral("001"));
    EXPECT_EQ(first(), QStringLiteral("001"));
    // Changed on disk: read again.
    write("003", when.addSecs(60));
    EXPECT_EQ(first(), QStringLiteral("003"));
    SetClassifierFolder({});
}
