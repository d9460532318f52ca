// The plan window reads a plan as the file streams in (the parcels one at a time) and writes the
// parcels out one at a time: what it reads and writes must be what the whole tree gives, whatever
// the order of the sections, the indentation or the elements it does not know, and a fault
// anywhere in the file must be named as before, leaving the plan on screen.

#include "Cadastre4TestUtil.h"

#include "cadastre/FormMP.h"
#include "cadastre/ParcelModels.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Specify4Model.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <libxml/tree.h>

#include <cmath>

namespace {

QString FixtureText03() {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) + QStringLiteral("/cadastre/parcels03.xml");
}

// The file's text rewritten through the whole tree: Edit changes the tree, Indent writes it
// indented.
QByteArray Rewritten(const QByteArray& Xml, const std::function<void(xmlNodePtr Root)>& Edit, bool Indent = false) {
    const TXmlDocument d = TXmlDocument::Parse(Xml);
    if (Edit)
        Edit(d.Root());
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(d.Doc(), &buffer, &size, "UTF-8", Indent ? 1 : 0);
    QByteArray out(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    return out;
}

xmlNodePtr ChildNamed(xmlNodePtr Parent, const char* Name) {
    return Xml::Child(Parent, QString::fromLatin1(Name));
}

// The plan as the whole tree reads it, written in template mode (no checks).
QByteArray WholeTreeXml(const QString& File) {
    const TXmlDocument d = TXmlDocument::ParseFile(File);
    const int version = Xml::Attr(Xml::Child(d.Root(), QStringLiteral("eDocument")), QStringLiteral("Version")).toInt();
    TBoundaryPlan plan(version, &Plan4Pages());
    plan.LoadFrom(d.Root());
    TSaveContext c;
    c.TemplateMode = true;
    return plan.ToXml(c);
}

// Every list of the package in a small plan, with elements no page knows (not a plan the cadastre
// takes: its parcels have no geometry).
const QByteArray AllLists04 =
    "<STD_MP><eDocument GUID=\"0F8FAD5B-D9CB-469F-A165-70867728950E\" Version=\"04\" CodeType=\"014\"/>"
    "<Title><Reason>Р</Reason></Title>"
    "<Package><FormParcels Method=\"3\"><NewParcel Definition=\":ЗУ1\"><CadastralBlock>50:01:0000001</CadastralBlock>"
    "</NewParcel><Unknown x=\"1\"/><ChangeParcel CadastralNumber=\"50:01:0000001:5\"/>"
    "<SpecifyRelatedParcel CadastralNumber=\"50:01:0000001:6\"/><NewParcel Definition=\":ЗУ2 &amp; &quot;б&quot; &lt;\"/>"
    "</FormParcels><SpecifyParcel><ExistParcel CadastralNumber=\"50:01:0000001:8\"/></SpecifyParcel>"
    "<NewSubParcel Definition=\"/чзу1\"/><Stray/><NewSubParcel Definition=\"/чзу2\"/>"
    "<SpecifyParcelsApproximal><ExistParcel CadastralNumber=\"50:01:0000001:7\"/></SpecifyParcelsApproximal>"
    "</Package><Coord_Systems><Coord_System Name=\"МСК-50\" Cs_Id=\"ID_1\"/></Coord_Systems>"
    "<Survey><AppliedFile Name=\"Images\\s.pdf\" Kind=\"01\"/></Survey><Extra a=\"b\"><c/></Extra></STD_MP>";

// What the list pages of a schema-04 plan hold: the method, then each list's captions.
QStringList Lists(const TBoundaryPlan& Plan) {
    QStringList out;
    const auto captions = [&](const char* Field, const TChildPages4& Children) {
        out << QString::fromLatin1(Field);
        for (int i = 0; i < Children.Count(); ++i)
            out << Children.PageAt(i)->Caption();
    };
    out << Page<TParcels4Page>(Plan, "FFormParcelsNode").MethodCode;
    captions("FFormParcelsNode", Page<TParcels4Page>(Plan, "FFormParcelsNode").Children);
    captions("FSpecifyNode", Page<TSpecifyParcel4Page>(Plan, "FSpecifyNode").Children);
    captions("FNewSubParcelsNode", Page<TNewSubParcels4Page>(Plan, "FNewSubParcelsNode").Children);
    captions("FApproximalNode", Page<TSpecifyParcelsApproximal4Page>(Plan, "FApproximalNode").Children);
    return out;
}

class PlanStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
    }
    // "Открыть..." on File; the messages the window gave.
    QStringList Open(const QString& File) {
        FUi.Messages.clear();
        FUi.FileNames << File;
        FForm->ActionOpenExecute();
        QStringList out;
        for (const auto& m : FUi.Messages)
            out << m.Text;
        return out;
    }
    QByteArray WindowXml() const {
        TSaveContext c;
        c.TemplateMode = true;
        return FForm->Plan().ToXml(c);
    }
    int ParcelNodes() const {
        for (int i = 0; i < FForm->FRootNode->childCount(); ++i)
            if (FForm->FRootNode->child(i)->data(0, Qt::UserRole + 1).toString() == QLatin1String("FFormParcelsNode"))
                return FForm->FRootNode->child(i)->childCount();
        return -1;
    }
    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

} // namespace

TEST_F(PlanStreamTest, TheWindowReadsAPlanAsItsWholeTreeDoes) {
    const QByteArray filled04 = ReadAll(Plan4Fixture(QStringLiteral("filled04.xml")));
    const QByteArray parcels03 = ReadAll(FixtureText03());
    ASSERT_FALSE(filled04.isEmpty());
    ASSERT_FALSE(parcels03.isEmpty());
    const auto moveToEnd = [](const char* Name) {
        return [Name](xmlNodePtr Root) {
            xmlNodePtr n = ChildNamed(Root, Name);
            xmlUnlinkNode(n);
            xmlAddChild(Root, n);
        };
    };
    const auto moveToFront = [](const char* Name) {
        return [Name](xmlNodePtr Root) {
            xmlNodePtr n = ChildNamed(Root, Name);
            xmlUnlinkNode(n);
            xmlAddPrevSibling(Root->children, n);
        };
    };
    // A second package and a second formation section after the first: only the first of each
    // is read, as the tree's first child of that name.
    const auto doubled = [](xmlNodePtr Root) {
        xmlNodePtr package = ChildNamed(Root, "Package");
        xmlNodePtr second = xmlDocCopyNode(package, Root->doc, 1);
        xmlNodePtr secondForm = ChildNamed(second, "FormParcels");
        xmlNodePtr parcel = ChildNamed(secondForm, "NewParcel");
        xmlUnlinkNode(parcel);
        xmlFreeNode(parcel);
        xmlSetProp(secondForm, BAD_CAST "Method", BAD_CAST "6");
        xmlAddChild(Root, second);
        xmlNodePtr form = ChildNamed(package, "FormParcels");
        xmlNodePtr otherForm = xmlDocCopyNode(form, Root->doc, 2);
        xmlAddChild(otherForm, xmlNewDocNode(Root->doc, nullptr, BAD_CAST "NewParcel", nullptr));
        xmlAddChild(package, otherForm);
    };
    const auto unknown = [](xmlNodePtr Root) {
        xmlNodePtr package = ChildNamed(Root, "Package");
        xmlAddChild(package, xmlNewDocNode(Root->doc, nullptr, BAD_CAST "Unknown", nullptr));
        xmlAddChild(ChildNamed(package, "FormParcels"), xmlNewDocNode(Root->doc, nullptr, BAD_CAST "Unknown", nullptr));
        xmlAddChild(Root, xmlNewDocNode(Root->doc, nullptr, BAD_CAST "Unknown", nullptr));
    };
    const struct {
        const char* Name;
        QByteArray Xml;
        int Parcels;
    } cases[] = {
        {"schema 04 as saved", filled04, 1},
        {"schema 04 indented", Rewritten(filled04, nullptr, true), 1},
        {"schema 04, the document after everything", Rewritten(filled04, moveToEnd("eDocument")), 1},
        {"schema 04, the package first", Rewritten(filled04, moveToFront("Package")), 1},
        {"schema 04, coordinate systems first", Rewritten(filled04, moveToFront("Coord_Systems")), 1},
        {"schema 04, a second package and formation section", Rewritten(filled04, doubled), 1},
        {"schema 04, elements no page knows", Rewritten(filled04, unknown), 1},
        {"schema 03 as saved", parcels03, -1},
        {"schema 03 indented", Rewritten(parcels03, nullptr, true), -1},
        {"schema 03, the package last", Rewritten(parcels03, moveToEnd("Package")), -1},
        {"schema 03, a second package and formation section", Rewritten(parcels03, doubled), -1},
        {"schema 03, elements no page knows", Rewritten(parcels03, unknown), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = FDir.filePath(QStringLiteral("plan.xml"));
        WriteAll(file, c.Xml);
        EXPECT_EQ(Open(file), QStringList());
        EXPECT_EQ(FForm->FFileName(), file);
        const QByteArray whole = WholeTreeXml(file);
        EXPECT_EQ(WindowXml(), whole);
        EXPECT_TRUE(whole.contains("<FormParcels")) << whole.left(400).constData();
        if (c.Parcels >= 0) {
            EXPECT_EQ(ParcelNodes(), c.Parcels);
        }
    }
    // Every list of the package, in the file's order, the package's own lists among elements
    // no page knows; the same with the document after the package and indented.
    const QString all = FDir.filePath(QStringLiteral("all.xml"));
    const auto documentLast = [](xmlNodePtr Root) {
        xmlNodePtr n = ChildNamed(Root, "eDocument");
        xmlUnlinkNode(n);
        xmlAddChild(Root, n);
    };
    for (const QByteArray& xml : {AllLists04, Rewritten(AllLists04, documentLast, true)}) {
        WriteAll(all, xml);
        // Its new parcels have no address, which the schema requires: listed, and the plan opens.
        const QStringList messages = Open(all);
        ASSERT_EQ(messages.size(), 1);
        for (const char* parcel : {":ЗУ1", ":ЗУ2 & \"б\" <"})
            EXPECT_TRUE(messages[0].contains(QStringLiteral("NewParcel \"%1\": Не указано значение обязательного поля "
                                                            "\"Адрес\"")
                                                 .arg(QString::fromUtf8(parcel))))
                << messages[0].toStdString();
        const TXmlDocument d = TXmlDocument::ParseFile(all);
        TBoundaryPlan whole(4, &Plan4Pages());
        whole.LoadFrom(d.Root());
        const QStringList lists = Lists(FForm->Plan());
        EXPECT_EQ(lists, Lists(whole));
        EXPECT_EQ(lists, (QStringList{"3", "FFormParcelsNode", ":ЗУ1", "50:01:0000001:5", "50:01:0000001:6",
                                      ":ЗУ2 & \"б\" <", "FSpecifyNode", "50:01:0000001:8", "FNewSubParcelsNode",
                                      "/чзу1", "/чзу2", "FApproximalNode", "50:01:0000001:7"}));
        EXPECT_EQ(ParcelNodes(), 4);
    }
}

// A save writes the parcels one at a time: their characters and escapes as the tree writes them
// (the golden files judge the bytes), no marker left, and the plan saved reads back and saves the
// same.
TEST_F(PlanStreamTest, ASaveWritesTheParcelsOneAtATime) {
    // Two parcels, so that the text between written parcels is there as well.
    const auto twoParcels = [](xmlNodePtr Root) {
        xmlNodePtr form = ChildNamed(ChildNamed(Root, "Package"), "FormParcels");
        xmlNodePtr second = xmlDocCopyNode(ChildNamed(form, "NewParcel"), Root->doc, 1);
        // The designation takes the schema's form only; a text of any characters carries the escapes.
        xmlSetProp(second, BAD_CAST "Definition", BAD_CAST ":ЗУ2");
        xmlSetProp(ChildNamed(second, "Utilization"), BAD_CAST "ByDoc", BAD_CAST "& \"б\" <в>");
        xmlAddChild(form, second);
    };
    const QByteArray plans[] = {
        ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))),
        Rewritten(ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))), twoParcels),
        ReadAll(FixtureText03()),
    };
    for (const QByteArray& plan : plans) {
        ASSERT_FALSE(plan.isEmpty());
        const QString in = FDir.filePath(QStringLiteral("in.xml"));
        WriteAll(in, plan);
        ASSERT_EQ(Open(in), QStringList());
        TSaveContext c;
        const QByteArray streamed = FForm->Plan().ToXml(c);
        EXPECT_FALSE(c.ChildSaved) << "the writer's hook must not outlive the save";
        // The parcels' characters as they are (no character references) and their escapes.
        EXPECT_EQ(streamed.count("<NewParcel ") + streamed.count("<ChangeParcel") + streamed.count("<ExistParcel"),
                  plan.count("<NewParcel ") + plan.count("<ChangeParcel") + plan.count("<ExistParcel"));
        if (plan.contains("&lt;в&gt;")) {
            EXPECT_TRUE(streamed.contains("ByDoc=\"&amp; &quot;б&quot; &lt;в&gt;\"")) << streamed.constData();
        }
        EXPECT_FALSE(streamed.contains("<?p")) << "a marker was left in the text";
        EXPECT_FALSE(streamed.contains("&#x")) << streamed.left(600).constData();
        const QString out = FDir.filePath(QStringLiteral("out.xml"));
        WriteAll(out, streamed);
        ASSERT_EQ(Open(out), QStringList());
        EXPECT_EQ(WindowXml(), WholeTreeXml(out));
        TSaveContext again;
        EXPECT_EQ(FForm->Plan().ToXml(again), streamed);
    }
    // Parcels of two lists of the package and the package's own parts after them: each parcel
    // back in its own list, in its place.
    const auto names = [](TXmlNode Parent) {
        QStringList out;
        for (TXmlNode c : Xml::Children(Parent))
            out << Xml::Name(c) + QLatin1Char(' ') + Xml::Attr(c, QStringLiteral("Definition")) +
                       Xml::Attr(c, QStringLiteral("CadastralNumber"));
        return out;
    };
    const QString in = FDir.filePath(QStringLiteral("in03.xml"));
    WriteAll(in, ReadAll(FixtureText03()));
    ASSERT_EQ(Open(in), QStringList());
    TSaveContext c;
    const TXmlDocument read = TXmlDocument::ParseFile(in);
    const TXmlDocument written = TXmlDocument::Parse(FForm->Plan().ToXml(c));
    const TXmlNode readPackage = ChildNamed(read.Root(), "Package");
    const TXmlNode writtenPackage = ChildNamed(written.Root(), "Package");
    ASSERT_EQ(names(writtenPackage), names(readPackage));
    EXPECT_EQ(names(readPackage), (QStringList{"FormParcels ", "SpecifyParcels ", "NewSubParcel чзу1", "NewSubParcel чзу2"}));
    for (const char* list : {"FormParcels", "SpecifyParcels"}) {
        SCOPED_TRACE(list);
        EXPECT_EQ(names(ChildNamed(writtenPackage, list)), names(ChildNamed(readPackage, list)));
        EXPECT_GE(names(ChildNamed(readPackage, list)).size(), 3);
    }
}

TEST_F(PlanStreamTest, AFaultAnywhereIsNamedAndThePlanOnScreenStays) {
    const QByteArray parcel = "<NewParcel Definition=\":ЗУ1\"><CadastralBlock>50:01:0000001</CadastralBlock></NewParcel>";
    const QByteArray head = "<?xml version=\"1.0\"?>\n<STD_MP><eDocument Version=\"04\"/>\n<Package><FormParcels Method=\"5\">\n";
    const struct {
        const char* Name;
        QByteArray Xml;
        const char* Says; // the end of the message; empty: as the whole tree's parse says
    } cases[] = {
        {"a parcel not closed", head + parcel + "\n<NewParcel>\n</FormParcels></Package></STD_MP>\n", ""},
        {"text after the root", head + parcel + "</FormParcels></Package></STD_MP>\n<STD_MP/>\n",
         ""},
        {"cut off in a parcel", head + parcel + parcel.left(40), ""},
        {"a parcel's attribute unquoted", head + "<NewParcel Definition=x/></FormParcels></Package></STD_MP>", ""},
        {"the version after the package",
         "<STD_MP><Package><FormParcels>" + parcel + "</FormParcels></Package><eDocument Version=\"05\"/></STD_MP>",
         "\"05\" файла"},
        {"no document",
         "<STD_MP><Package><FormParcels>" + parcel + "</FormParcels></Package></STD_MP>",
         "не является межевым планом: это "},
    };
    FForm->ActionNew3Execute();
    const QString file = FDir.filePath(QStringLiteral("bad.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(file, c.Xml);
        QString expected = QString::fromUtf8(c.Says);
        if (expected.isEmpty())
            try {
                TXmlDocument::ParseFile(file);
                ADD_FAILURE() << "the file parses whole";
            } catch (const ETerravox& e) {
                expected = e.Message();
            }
        const QStringList messages = Open(file);
        ASSERT_EQ(messages.size(), 1);
        if (c.Says[0]) {
            EXPECT_TRUE(messages[0].contains(expected)) << messages[0].toStdString();
        } else {
            // The parser's own text may word a cut-off file a little differently as it streams; the
            // file, the line and the start of that text are the tree's.
            const qsizetype line = expected.indexOf(QStringLiteral(" в строке "));
            ASSERT_GT(line, 0) << expected.toStdString();
            const QString head = expected.left(expected.indexOf(QLatin1Char(':'), line) + 20);
            EXPECT_TRUE(messages[0].startsWith(head)) << messages[0].toStdString() << "\n" << expected.toStdString();
        }
        EXPECT_TRUE(FForm->FFileName().isEmpty());
        EXPECT_EQ(FForm->Plan().SchemaVersion(), 3);
    }
}

namespace {
// The X and Y attributes of point I of a ring of Points points round (1000, 2000).
QByteArray RingPointXY(int I, int Points, double Radius) {
    const double a = 2 * 3.141592653589793 * I / Points;
    return "X=\"" + QByteArray::number(1000 + Radius * std::cos(a), 'f', 2) + "\" Y=\"" +
           QByteArray::number(2000 + Radius * std::sin(a), 'f', 2) + "\"";
}
} // namespace

TEST_F(PlanStreamTest, ALargeParcelIsReadFlatAndWrittenInPartsAsItsWholeTreeIs) {
    // Rings longer than the part the writer writes out at a time, in two contours and a hole; the
    // units hold what the geometry does not read (a comment, a text, a child below a child) and
    // values with references; some points have an old ordinate only, some both.
    int number = 0;
    const auto ring = [&number](int Points, double Radius) {
        QByteArray r = "<Spatial_Element>";
        const int first = number + 1;
        for (int k = 0; k <= Points; ++k) {
            const int i = k % Points;
            const QByteArray xy = RingPointXY(i, Points, Radius);
            const QByteArray num = "Num_Geopoint=\"" + QByteArray::number(first + i) + "\"";
            if (k < Points)
                ++number;
            switch (i % 4) {
            case 0:
                r += "<Spelement_Unit Type_Unit=\"Точка\"><NewOrdinate " + xy + " " + num + " Point_Pref=\"н\"/></Spelement_Unit>";
                break;
            case 1:
                r += "<Spelement_Unit Type_Unit=\"Точка\"><!-- c -->т<NewOrdinate " + xy + " Num_Geopoint=\"" +
                     QByteArray::number(first + i) + "\" Delta_Geopoint=\"0.10\" Geopoint_Zacrep=\"Временный межевой знак &amp;&#x416;\"/>"
                     "<Other><NewOrdinate X=\"1\" Y=\"1\"/></Other></Spelement_Unit>";
                break;
            case 2:
                r += "<Spelement_Unit Type_Unit=\"Точка\"><OldOrdinate " + xy + " " + num + "/></Spelement_Unit>";
                break;
            default:
                r += "<Spelement_Unit Type_Unit=\"Точка\"><NewOrdinate " + xy + " " + num + "/><OldOrdinate X=\"1.5\" Y=\"2.5\" " +
                     num + "/></Spelement_Unit>";
            }
        }
        return r + "</Spatial_Element>";
    };
    const QByteArray borders = "<Borders><Border Spatial=\"1\" Point1=\"1\" Point2=\"2\"><Edge><Length>1</Length></Edge></Border></Borders>";
    const QByteArray contours =
        "<Contours><NewContour Definition=\"(1)\"><Area><Area>100</Area><Unit>055</Unit><Innccuracy>2</Innccuracy></Area>"
        "<Entity_Spatial Ent_Sys=\"ID_1\">" + ring(2600, 500) + ring(5, 10) + borders + "</Entity_Spatial>"
        "<Providing_Pass_CadastralNumbers><CadastralNumber>50:01:0000001:1</CadastralNumber></Providing_Pass_CadastralNumbers>"
        "</NewContour><NewContour Definition=\"(2)\"><Area><Area>200</Area><Unit>055</Unit><Innccuracy>3</Innccuracy></Area>"
        "<Entity_Spatial Ent_Sys=\"ID_1\">" + ring(1500, 300) + borders + "</Entity_Spatial></NewContour></Contours>";
    QByteArray plan = ReadAll(Plan4Fixture(QStringLiteral("filled04.xml")));
    const qsizetype from = plan.indexOf("<Entity_Spatial"), to = plan.indexOf("</NewParcel>");
    ASSERT_GT(from, 0);
    ASSERT_GT(to, from);
    plan.replace(from, to - from, contours);
    const QString in = FDir.filePath(QStringLiteral("large.xml"));
    WriteAll(in, plan);
    ASSERT_EQ(Open(in), QStringList());
    // Read flat as the whole tree reads it.
    EXPECT_EQ(WindowXml(), WholeTreeXml(in));

    TSaveContext c;
    const QByteArray saved = FForm->Plan().ToXml(c);
    EXPECT_FALSE(c.PartMade) << "the writer's hook must not outlive the save";
    // Written in parts as the tree's dump writes it whole, the open elements' characters as they are.
    const qsizetype start = saved.indexOf("<NewParcel "), end = saved.indexOf("</NewParcel>") + 12;
    ASSERT_GT(start, 0);
    const QByteArray parcel = saved.mid(start, end - start);
    EXPECT_EQ(Rewritten(parcel, {}), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + parcel + "\n");
    EXPECT_FALSE(saved.contains("&#x")) << saved.left(600).constData();
    EXPECT_TRUE(saved.contains("<NewParcel Definition=\":ЗУ1\">"));
    EXPECT_TRUE(saved.contains("Num_Geopoint=\"2\" Geopoint_Zacrep=\"Временный межевой знак &amp;Ж\" Delta_Geopoint=\"0.10\""));
    // Every point in its place: the numbers as read, ring by ring.
    const auto numbers = [](const QByteArray& Xml) {
        QStringList out;
        const TXmlDocument d = TXmlDocument::Parse(Xml);
        const TXmlNode form = ChildNamed(ChildNamed(d.Root(), "Package"), "FormParcels");
        for (TXmlNode contour : Xml::Children(ChildNamed(ChildNamed(form, "NewParcel"), "Contours"))) {
            out << Xml::Attr(contour, QStringLiteral("Definition")) +
                       Xml::Attr(Xml::Child(contour, QStringLiteral("Providing_Pass_CadastralNumbers")), {});
            for (TXmlNode se : Xml::Children(ChildNamed(contour, "Entity_Spatial"), QStringLiteral("Spatial_Element")))
                for (TXmlNode unit : Xml::Children(se)) {
                    const TXmlNode o = Xml::Child(unit, QStringLiteral("NewOrdinate"));
                    const TXmlNode source = o ? o : Xml::Child(unit, QStringLiteral("OldOrdinate"));
                    out << Xml::Attr(source, QStringLiteral("Num_Geopoint")) + QLatin1Char(' ') +
                               Xml::Attr(source, QStringLiteral("X")) + QLatin1Char(' ') + Xml::Attr(source, QStringLiteral("Y"));
                }
        }
        return out;
    };
    EXPECT_EQ(numbers(saved), numbers(plan));
    EXPECT_EQ(numbers(saved).size(), 2 + 2601 + 6 + 1501);
    // A border from each new point to the next new one, ring by ring.
    EXPECT_EQ(saved.count("<Border "), (1951 - 1) + (5 - 1) + (1126 - 1));
    EXPECT_EQ(saved.count("<Providing_Pass_CadastralNumbers>"), 1);

    // And read back the same.
    const QString out = FDir.filePath(QStringLiteral("large-out.xml"));
    WriteAll(out, saved);
    ASSERT_EQ(Open(out), QStringList());
    TSaveContext again;
    EXPECT_EQ(FForm->Plan().ToXml(again), saved);
}

// Every list of either schema that holds an object's points, one large object in it: the window
// reads it flat as the whole tree reads it, writes its rings in parts as the tree's dump writes
// them whole, derives the borders where the page writes them (none for a part, none for a part of
// an adjacent parcel), and reads back what it wrote.
TEST_F(PlanStreamTest, EveryListReadsALargeObjectFlatAndWritesItInPartsAsItsWholeTreeIs) {
    // A ring of Points points and its closing one, in the schema's units, with what the geometry
    // does not read (a comment, a text, a child below a child) and values with references; New
    // counts the units with a new ordinate.
    int number = 0;
    const auto ring = [&number](int Schema, int Points, double Radius, int& New) {
        QByteArray r = "<Spatial_Element>";
        const int first = number + 1;
        for (int k = 0; k <= Points; ++k) {
            const int i = k % Points;
            const QByteArray xy = RingPointXY(i, Points, Radius);
            const QByteArray n = QByteArray::number(first + i);
            const QByteArray extra = i % 5 == 1 ? " Delta_Geopoint=\"0.10\" Geopoint_Zacrep=\"знак &amp; &#x416;\"" : "";
            if (k < Points)
                ++number;
            if (Schema == 3) {
                r += "<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"" + QByteArray::number(k + 1) + "\"><!-- c -->т<Ordinate " +
                     xy + " Ord_Nmb=\"" + QByteArray::number(k + 1) + "\" Num_Geopoint=\"" + n + "\"" +
                     (i % 2 ? " Point_Pref=\"н\"" : "") + extra + "/><Other><Ordinate X=\"1\" Y=\"1\"/></Other></Spelement_Unit>";
                continue;
            }
            const bool old = i % 3 == 2;
            New += old ? 0 : 1;
            r += "<Spelement_Unit Type_Unit=\"Точка\"><!-- c -->т<" + QByteArray(old ? "OldOrdinate " : "NewOrdinate ") + xy +
                 " Num_Geopoint=\"" + n + "\"" + (i % 2 ? " Point_Pref=\"н\"" : "") + extra + "/><Other><NewOrdinate X=\"1\" Y=\"1\"/></Other></Spelement_Unit>";
        }
        return r + "</Spatial_Element>";
    };
    const struct {
        const char* Kind;
        int Schema;
        const char* Package; // @ES@ stands for the object's Entity_Spatial
        bool Borders;        // derived from the points when written
        const char* Object;  // the element counted against the object limit
    } cases[] = {
        {"new parcel", 4,
         "<FormParcels Method=\"3\"><NewParcel Definition=\":ЗУ1\"><CadastralBlock>50:01:0000001</CadastralBlock>"
         "<Location><Code_OKATO>46421000000</Code_OKATO><Code_KLADR>5000000000000</Code_KLADR><Region>50</Region>"
         "</Location>@ES@</NewParcel></FormParcels>",
         true, "NewParcel"},
        {"part of a changed parcel", 4,
         "<FormParcels Method=\"3\"><ChangeParcel CadastralNumber=\"50:01:0000001:5\"><CadastralBlock>50:01:0000001"
         "</CadastralBlock><SubParcels><FormSubParcel Definition=\"/чзу1\" SubParcel_Realty=\"0\"><Area><Area>10</Area>"
         "<Unit>055</Unit><Innccuracy>1</Innccuracy></Area>@ES@</FormSubParcel></SubParcels></ChangeParcel></FormParcels>",
         false, "ChangeParcel"},
        {"whole border of an adjacent parcel", 4,
         "<FormParcels Method=\"3\"><SpecifyRelatedParcel CadastralNumber=\"50:01:0000001:6\"><AllBorder>@ES@</AllBorder>"
         "</SpecifyRelatedParcel></FormParcels>",
         true, "SpecifyRelatedParcel"},
        {"part of an adjacent parcel", 4,
         "<SpecifyParcel><SpecifyRelatedParcel CadastralNumber=\"50:01:0000001:6\"><ChangeBorder><OldOrdinate X=\"1\" "
         "Y=\"2\" Num_Geopoint=\"1\"/></ChangeBorder><ExistSubParcels><ExistSubParcel Number_Record=\"3\">@ES@"
         "</ExistSubParcel></ExistSubParcels></SpecifyRelatedParcel></SpecifyParcel>",
         false, "SpecifyRelatedParcel"},
        {"specified parcel", 4,
         "<SpecifyParcel><ExistParcel CadastralNumber=\"50:01:0000001:8\"><CadastralBlock>50:01:0000001</CadastralBlock>"
         "@ES@</ExistParcel></SpecifyParcel>",
         true, "ExistParcel"},
        {"entry parcel of a unified land use", 4,
         "<SpecifyParcel><ExistEZ><ExistEZParcels CadastralNumber=\"50:01:0000001:9\"><CadastralBlock>50:01:0000001"
         "</CadastralBlock></ExistEZParcels><ExistEZEntryParcels><ExistEZEntryParcel CadastralNumber=\"50:01:0000001:10\">"
         "@ES@</ExistEZEntryParcel></ExistEZEntryParcels></ExistEZ></SpecifyParcel>",
         true, "ExistEZ"},
        {"new part in the package", 4,
         "<NewSubParcel Definition=\"/чзу1\" SubParcel_Realty=\"0\"><CadastralNumber_Parcel>50:01:0000001:1"
         "</CadastralNumber_Parcel>@ES@</NewSubParcel>",
         false, "NewSubParcel"},
        {"several adjacent parcels", 4,
         "<SpecifyParcelsApproximal><ExistParcel CadastralNumber=\"50:01:0000001:7\"><CadastralBlock>50:01:0000001"
         "</CadastralBlock>@ES@</ExistParcel></SpecifyParcelsApproximal>",
         true, "SpecifyParcelsApproximal"},
        {"new parcel", 3,
         "<FormParcels><NewParcel Definition=\":ЗУ1\" Method=\"2\" Name=\"01\"><CadastralBlock>50:01:0000001"
         "</CadastralBlock>@ES@</NewParcel></FormParcels>",
         false, "NewParcel"},
        {"part of a changed parcel", 3,
         "<FormParcels><ChangeParcel CadastralNumber=\"50:01:0000001:5\"><CadastralBlock>50:01:0000001</CadastralBlock>"
         "<SubParcels><SubParcel Definition=\"/чзу1\" SubParcel_Realty=\"0\">@ES@</SubParcel></SubParcels></ChangeParcel>"
         "</FormParcels>",
         false, "ChangeParcel"},
        {"specified parcel", 3,
         "<SpecifyParcels><ExistParcel CadastralNumber=\"50:01:0000001:8\"><CadastralBlock>50:01:0000001</CadastralBlock>"
         "@ES@</ExistParcel></SpecifyParcels>",
         false, "ExistParcel"},
        {"new part in the package", 3,
         "<NewSubParcel Definition=\"/чзу1\" SubParcel_Realty=\"0\"><CadastralNumber_Parcel>50:01:0000001:1"
         "</CadastralNumber_Parcel>@ES@</NewSubParcel>",
         false, "NewSubParcel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Kind) + " " + std::to_string(c.Schema));
        number = 0;
        int outer = 0, hole = 0;
        const QByteArray es = "<Entity_Spatial Ent_Sys=\"ID_1\">" + ring(c.Schema, 2600, 500, outer) + ring(c.Schema, 5, 10, hole) +
                              "<Borders><Border Spatial=\"1\" Point1=\"1\" Point2=\"2\"><Edge><Length>1</Length></Edge></Border>"
                              "</Borders></Entity_Spatial>";
        // The package of a real-layout plan of that schema replaced by the list.
        QByteArray plan = ReadAll(c.Schema == 4 ? Plan4Fixture(QStringLiteral("filled04.xml")) : FixtureText03());
        const qsizetype from = plan.indexOf("<Package>"), to = plan.indexOf("</Package>");
        ASSERT_GT(from, 0);
        ASSERT_GT(to, from);
        plan.replace(from + 9, to - from - 9, QByteArray(c.Package).replace("@ES@", es));
        const QString in = FDir.filePath(QStringLiteral("large.xml"));
        WriteAll(in, plan);
        ASSERT_EQ(Open(in), QStringList());
        ASSERT_EQ(FForm->Plan().SchemaVersion(), c.Schema);
        const QByteArray saved = WindowXml();
        EXPECT_TRUE(saved == WholeTreeXml(in));
        // Every point in its place, the borders derived from them where the page writes them.
        EXPECT_EQ(saved.count("<Spelement_Unit "), 2601 + 6);
        const TXmlDocument tree = TXmlDocument::Parse(saved);
        QStringList given, written;
        const auto ordinates = [](const auto& Self, TXmlNode Node, QStringList& Out) -> void {
            const QString name = Xml::Name(Node);
            if (name.endsWith(QLatin1String("Ordinate")) && Xml::Name(Node->parent) == QLatin1String("Spelement_Unit"))
                Out << name + QLatin1Char(' ') + Xml::Attr(Node, QStringLiteral("Point_Pref")) +
                           Xml::Attr(Node, QStringLiteral("Num_Geopoint")) + QLatin1Char(' ') +
                           Xml::Attr(Node, QStringLiteral("X")) + QLatin1Char(' ') + Xml::Attr(Node, QStringLiteral("Y")) +
                           QLatin1Char(' ') + Xml::Attr(Node, QStringLiteral("Geopoint_Zacrep"));
            for (TXmlNode child : Xml::Children(Node))
                Self(Self, child, Out);
        };
        ordinates(ordinates, TXmlDocument::Parse(plan).Root(), given);
        ordinates(ordinates, tree.Root(), written);
        EXPECT_EQ(written, given);
        EXPECT_EQ(saved.count("<Border "), c.Borders ? (outer - 1) + (hole - 1) : 0);
        EXPECT_EQ(saved.count("<Borders>"), c.Borders ? 1 : 0);
        // Counted against the object limit as it grows, parts written out or not, borders taken out
        // again or not: refused one element under its count, saved at it.
        const auto find = [](const auto& Self, TXmlNode Node, const char* Name) -> TXmlNode {
            if (Xml::Name(Node) == QLatin1String(Name))
                return Node;
            for (TXmlNode child : Xml::Children(Node))
                if (const TXmlNode found = Self(Self, child, Name))
                    return found;
            return nullptr;
        };
        const TXmlNode object = find(find, tree.Root(), c.Object);
        ASSERT_TRUE(object);
        const bool partOfRelated = Xml::Name(object) == QLatin1String("SpecifyRelatedParcel") &&
                                   Xml::Child(object, QStringLiteral("ExistSubParcels"));
        const long elements = Xml::ElementCount(object) + (partOfRelated ? 1 + 3 * ((outer - 1) + (hole - 1)) : 0);
        for (const long limit : {elements, elements - 1}) {
            FForm->Plan().Limits.ObjectElements = limit;
            TSaveContext t;
            t.TemplateMode = true;
            QString refused;
            try {
                FForm->Plan().ToXml(t);
            } catch (const ETerravox& e) {
                refused = e.Message();
            }
            EXPECT_EQ(refused.contains(QStringLiteral("слишком велик: в нем более %1 элементов XML").arg(limit)),
                      limit < elements)
                << limit << " " << refused.toStdString();
        }
        FForm->Plan().Limits = TPlanLimits{};
        // Written in parts as the tree's dump writes it whole (the object's empty fields aside, which
        // a template writes as elements without text).
        const qsizetype start = saved.indexOf("<Entity_Spatial"), end = saved.lastIndexOf("</Entity_Spatial>") + 17;
        ASSERT_GT(start, 0);
        const QByteArray spatial = saved.mid(start, end - start);
        EXPECT_TRUE(Rewritten(spatial, {}) == "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + spatial + "\n");
        // And read back the same.
        const QString out = FDir.filePath(QStringLiteral("large-out.xml"));
        WriteAll(out, saved);
        ASSERT_EQ(Open(out), QStringList());
        EXPECT_TRUE(WindowXml() == saved);
    }
}

// What a list's page gets of an element read with its points flat: every element in its place,
// each ring without its units (kept flat, each unit's name and attributes and its children's, with
// the references resolved), and the Borders of an Entity_Spatial without their children, as they
// are derived from the points; Borders elsewhere stay whole. The stream is left past the element.
TEST(PlanFlatReading, RingsAreKeptFlatAndTheBordersOfAnEntitySpatialWithoutTheirChildren) {
    const QByteArray xml =
        "<Root><Parcel Definition=\":ЗУ1\"><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element>"
        "<Spelement_Unit Type_Unit=\"Точка\"><NewOrdinate X=\"1.5\" Y=\"2\" Num_Geopoint=\"a&amp;&#x416;\"/></Spelement_Unit>"
        "<Spelement_Unit Type_Unit=\"Точка\"><!-- c -->т<OldOrdinate X=\"3\" Y=\"4\"/><NewOrdinate X=\"5\" Y=\"6\"/>"
        "</Spelement_Unit></Spatial_Element><Borders><Border Spatial=\"1\" Point1=\"1\" Point2=\"2\"><Edge><Length>1"
        "</Length></Edge></Border></Borders></Entity_Spatial><Note>н &lt;</Note><Borders><Border Spatial=\"1\"/></Borders>"
        "</Parcel><Next/></Root>";
    SafeXml::TStream stream(xml, QStringLiteral("flat.xml"));
    ASSERT_TRUE(stream.Root());
    ASSERT_TRUE(stream.Read());
    ASSERT_EQ(stream.Local(), QStringLiteral("Parcel"));
    Xml::TFlatScope scope;
    TXmlDocument doc(QStringLiteral("_"));
    const TXmlNode parcel = Xml::ReadWithFlatPoints(stream, doc.Doc(), scope);
    xmlFreeNode(xmlDocSetRootElement(doc.Doc(), parcel));
    EXPECT_EQ(stream.Local(), QStringLiteral("Next"));
    EXPECT_EQ(doc.ToBytes(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<Parcel Definition=\":ЗУ1\"><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element/><Borders/>"
                             "</Entity_Spatial><Note>н &lt;</Note><Borders><Border Spatial=\"1\"/></Borders></Parcel>\n");
    const TXmlNode ring = Xml::Child(Xml::Child(parcel, QStringLiteral("Entity_Spatial")), QStringLiteral("Spatial_Element"));
    ASSERT_EQ(Xml::UnitCount(ring), 2);
    const std::vector<Xml::TElementView> units = Xml::UnitsOf(ring);
    EXPECT_EQ(units[0].Attr("Type_Unit"), QStringLiteral("Точка"));
    EXPECT_EQ(units[0].Child("NewOrdinate").Attr("Num_Geopoint"), QStringLiteral("a&Ж"));
    EXPECT_FALSE(units[0].Child("OldOrdinate"));
    EXPECT_EQ(units[1].Child("OldOrdinate").Attr("Y"), QStringLiteral("4"));
    EXPECT_EQ(units[1].Child("NewOrdinate").Attr("X"), QStringLiteral("5"));
    EXPECT_FALSE(units[1].Child("NewOrdinate").HasAttr("Num_Geopoint"));
}
