// The zones file read as it streams in and written zone by zone: the same document and the same
// bytes as reading and writing the whole tree, and a failed write leaves nothing behind.

#include "ZonesTestUtil.h"

#include "cadastre/DocumentOutput.h"
#include "platform/xml/SafeXml.h"

#include <libxml/tree.h>

#include <new>

namespace {

// Bytes parsed with their blanks and written again as a whole tree: what the save wrote before it
// streamed.
QByteArray WrittenWhole(const QByteArray& Bytes) {
    const SafeXml::TDocPtr doc = SafeXml::ParseMemory(Bytes, QStringLiteral("saved"), SafeXml::KeepBlanks);
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc.get(), &buffer, &size, "UTF-8", 0);
    const QByteArray out(reinterpret_cast<const char*>(buffer), size);
    xmlFree(buffer);
    return out;
}

QByteArray TemplateXml(TZonesDocument& Doc) {
    TSaveContext c;
    c.TemplateMode = true;
    return Doc.ToXml(c);
}

// What a document holds, as a template's text or, where none can be written, its refusal and
// the parts it read.
QString Held(TZonesDocument& Doc) {
    QStringList out{Doc.Document.ActionCode, Doc.Document.RequestText.Text};
    for (int i = 0; i < Doc.Document.Declarants.Count(); ++i)
        out << Doc.Document.Declarants.Value(i, QStringLiteral("NAME")).toString();
    for (const TCoordSystemRow& r : Doc.Document.CoordSystems.Rows())
        out << r.CsId;
    for (const auto& z : Doc.ZoneList.Zones())
        out << z->Caption();
    try {
        out << QString::fromUtf8(TemplateXml(Doc));
    } catch (const EControlException& e) {
        out << e.Message();
    }
    return out.join(QLatin1Char('|'));
}

const QByteArray Title = "<Title><Visit_Purpose>111</Visit_Purpose><Request_Text>первый</Request_Text></Title>";
const QByteArray Declarant = "<Declarant><Governance><Name>Совет</Name></Governance></Declarant>";
const QByteArray Systems = "<Coord_Systems><Coord_System Name=\"МСК-69\" Cs_Id=\"ID_1\"/></Coord_Systems>";

QByteArray ZoneXml(const char* Number) {
    return "<Zone><Cadastral_District>69:10</Cadastral_District><Obj_Kind>002003001000</Obj_Kind>"
           "<CodeZone>218010020000</CodeZone><NumberZone>" +
           QByteArray(Number) +
           "</NumberZone><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element><Spelement_Unit Type_Unit=\"Точка\" "
           "Su_Nmb=\"1\"><Ordinate X=\"1.00\" Y=\"2.00\" Ord_Nmb=\"1\" Num_Geopoint=\"1\"/></Spelement_Unit>"
           "<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"2\"><Ordinate X=\"3.00\" Y=\"2.00\" Ord_Nmb=\"2\" "
           "Num_Geopoint=\"2\"/></Spelement_Unit><Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"3\"><Ordinate "
           "X=\"1.00\" Y=\"2.00\" Ord_Nmb=\"3\" Num_Geopoint=\"1\"/></Spelement_Unit></Spatial_Element>"
           "</Entity_Spatial><Documents><Document><Code_Document>558401010101</Code_Document><Number>" +
           QByteArray(Number) +
           "</Number></Document></Documents><SpecialZone><ContentRestrictions>Нет</ContentRestrictions>"
           "</SpecialZone></Zone>";
}

class ZonesStream : public ZonesTest {
protected:
    void TearDown() override {
        PlanWriteFault() = nullptr;
        ZonesTest::TearDown();
    }
};

TEST_F(ZonesStream, AStreamedFileReadsAsTheWholeTree) {
    // The first of each part counts, wherever the parts stand and whatever lies beside them.
    const struct {
        const char* What;
        QByteArray Request;
        QByteArray Around = {}; // more children of the root, after the request
    } cases[] = {
        {"the file's order", Title + Declarant + "<Zones>" + ZoneXml("1") + ZoneXml("2") + "</Zones>" + Systems},
        {"zones first, systems before the title",
         "<Zones>" + ZoneXml("1") + "</Zones>" + Systems + Title + Declarant},
        {"second parts ignored",
         Title + "<Title><Visit_Purpose>222</Visit_Purpose></Title>" + Declarant +
             "<Declarant><Governance><Name>Другой</Name></Governance></Declarant><Zones>" + ZoneXml("1") +
             "</Zones><Zones>" + ZoneXml("9") + "</Zones>" + Systems +
             "<Coord_Systems><Coord_System Cs_Id=\"ID_9\"/></Coord_Systems>"},
        {"strangers in the list",
         Title + Declarant + "<Zones><Note>" + ZoneXml("8") + "</Note>" + ZoneXml("1") + "</Zones>" + Systems},
        {"no title, no declarant, no zones", Systems},
        {"a second request ignored", Title + Declarant + "<Zones>" + ZoneXml("1") + "</Zones>",
         "<Request_ZoneToGKN>" + Title + "<Zones>" + ZoneXml("7") + "</Zones></Request_ZoneToGKN>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const QByteArray file = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZoneToGKN><eDocument Version=\"02\"/>"
                                "<Request_ZoneToGKN>" +
                                c.Request + "</Request_ZoneToGKN>" + c.Around + "</ZoneToGKN>\n<!-- end -->\n";
        WriteAll(Path(QStringLiteral("s.xml")), file);
        auto streamed = TZonesDocument::Open(Path(QStringLiteral("s.xml")));
        TZonesDocument whole;
        whole.LoadFrom(TXmlDocument::Parse(file).Root());
        EXPECT_EQ(Held(*streamed), Held(whole));
    }
}

TEST_F(ZonesStream, TheSavedBytesAreTheWholeTreesText) {
    // Texts and attributes with what a writer must escape or keep, in either part of the frame.
    const struct {
        const char* What;
        std::function<void(TZonesDocument&)> Change;
    } cases[] = {
        {"as filled", [](TZonesDocument&) {}},
        {"markup and controls in texts",
         [](TZonesDocument& D) {
             D.Document.RequestText.Text = QStringLiteral("a<b>&c\"d'e\tf\r\ng ё");
             D.ZoneList.Zones()[0]->NameZone.Text = QStringLiteral("x\ry\"&<z>");
         }},
        {"markup in attributes",
         [](TZonesDocument& D) {
             TCoordSystemRow r = D.Document.CoordSystems.Rows()[0];
             r.Name = QStringLiteral("М\"С<К>&\t\n");
             D.Document.CoordSystems.Update(r);
         }},
        {"one zone", [](TZonesDocument& D) { D.ZoneList.DeleteZone(D.ZoneList.Zones()[1].get()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TZonesDocument doc;
        Fill(doc);
        c.Change(doc);
        const QByteArray bytes = TemplateXml(doc);
        EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZoneToGKN><eDocument Version=\"02\"/>"));
        EXPECT_EQ(bytes, WrittenWhole(bytes));
    }
    // A file read and saved again keeps its bytes, namespaces and foreign fragments included.
    const QByteArray file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<z:ZoneToGKN xmlns:z=\"urn:z\" xmlns=\"urn:d\"><z:Request_ZoneToGKN>" +
        Title + "<Declarant><Governance a=\"x&#10;y&quot;\"><Name>Сов&amp;ет</Name></Governance><Stranger "
                "xmlns:q=\"urn:q\"><q:X q:b=\"1\">1</q:X></Stranger></Declarant><Zones>" +
        ZoneXml("1") + "</Zones>" + Systems + "</z:Request_ZoneToGKN></z:ZoneToGKN>";
    WriteAll(Path(QStringLiteral("ns.xml")), file);
    auto read = TZonesDocument::Open(Path(QStringLiteral("ns.xml")));
    const QByteArray bytes = TemplateXml(*read);
    EXPECT_TRUE(bytes.contains("<Stranger xmlns:q=\"urn:q\" xmlns=\"urn:d\"><q:X q:b=\"1\">1</q:X></Stranger>"));
    EXPECT_EQ(bytes, WrittenWhole(bytes));
}

TEST_F(ZonesStream, AZoneInAnUnlistedSystemIsToldAfterThePagesChecks) {
    // The first zone names a system the document lacks, the second lacks its number: the page's
    // own check speaks first, as when the whole document was built before the systems were looked at.
    TZonesDocument doc;
    Fill(doc);
    doc.Document.CoordSystems.Delete(doc.Document.CoordSystems.Rows()[0].Id);
    doc.ZoneList.Zones()[1]->NumberZone.Text.clear();
    TSaveContext c;
    try {
        doc.ToXml(c);
        ADD_FAILURE() << "written";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("EditNumberZone"));
        EXPECT_EQ(e.Source, static_cast<const TPageModel*>(doc.ZoneList.Zones()[1].get()));
    }
    // Mended, the system is named at the first zone; the context is left as it was given.
    doc.ZoneList.Zones()[1]->NumberZone.Text = QStringLiteral("С-2");
    try {
        doc.ToXml(c);
        ADD_FAILURE() << "written";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("ComboBoxCS"));
        EXPECT_EQ(e.Source, static_cast<const TPageModel*>(doc.ZoneList.Zones()[0].get()));
    }
    EXPECT_FALSE(c.ChildSaved);
}

TEST_F(ZonesStream, AFailedSaveLeavesTheFolderAsItWas) {
    // Many zones, so that the file is being written when the last one fails or the disk does.
    TZonesDocument doc;
    Fill(doc);
    for (int i = 0; i < 300; ++i) {
        TZonePage* z = doc.ZoneList.AddZone();
        z->LoadFromXml(TXmlDocument::Parse(ZoneXml("1")).Root());
        z->NumberZone.Text = QString::number(i);
    }
    const QString folder = Path(QStringLiteral("out"));
    doc.FileName = folder + QStringLiteral("/zones.xml");
    WriteAll(doc.FileName, "old");
    const auto unchanged = [&] {
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("zones.xml")});
        EXPECT_EQ(ReadAll(doc.FileName), "old");
    };
    doc.ZoneList.Zones().back()->CodeZone.clear();
    EXPECT_THROW(doc.SavePlan(), EControlException);
    unchanged();
    doc.ZoneList.Zones().back()->CodeZone = QStringLiteral("218010020000");
    const struct {
        const char* Kind;
        std::function<void()> Throw;
    } faults[] = {
        {"memory", [] { throw std::bad_alloc(); }},
        {"disk", [] { throw EInOutError(QStringLiteral("Нет места на диске")); }},
    };
    for (const auto& f : faults)
        for (const int step : {1, 3}) {
            SCOPED_TRACE(testing::Message() << f.Kind << " at write " << step);
            int n = 0;
            PlanWriteFault() = [&] {
                if (++n == step)
                    f.Throw();
            };
            EXPECT_ANY_THROW(doc.SavePlan());
            PlanWriteFault() = nullptr;
            unchanged();
            // The rows keep the names the user chose.
            EXPECT_TRUE(doc.ZoneList.Zones()[0]->Documents.Xml(0).contains(Path(QStringLiteral("a/scan.jpg")).toUtf8()));
        }
    // A folder the save made for itself goes again with a failed save.
    doc.FileName = Path(QStringLiteral("new/deeper/zones.xml"));
    doc.ZoneList.Zones().back()->CodeZone.clear();
    EXPECT_THROW(doc.SavePlan(), EControlException);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("new"))));
    doc.ZoneList.Zones().back()->CodeZone = QStringLiteral("218010020000");
    doc.SavePlan();
    EXPECT_EQ(TZonesDocument::Open(doc.FileName)->ZoneList.Zones().size(), 302u);
}

} // namespace
