// The zones file: frame, round trips, images, open failures and the page checks.

#include "ZonesTestUtil.h"

#include <QLocale>

namespace {

// Direct children in document order, so comparing the result with a list checks presence, absence
// and order in one step; an extra element fails the test just as a missing one does.
QStringList ChildNames(TXmlNode Node) {
    QStringList out;
    for (TXmlNode c : Xml::Children(Node))
        out << Xml::Name(c);
    return out;
}

// Runs the whole serialisation in memory and reduces a failed check to "control: message"; the
// bytes are dropped. An empty result means ToXml went through. Other exception types pass out of
// here and fail the calling test instead of looking like a check result.
QString CheckFailure(TZonesDocument& Doc) {
    TSaveContext c;
    // The mode is taken from the document, so a test switches it there and calls this again
    // without building a context of its own.
    c.TemplateMode = Doc.TemplateMode;
    try {
        Doc.ToXml(c);
    } catch (const EControlException& e) {
        return e.ControlName + QStringLiteral(": ") + e.Message();
    }
    return {};
}

} // namespace

// Compares several generations of one document byte for byte against the first save: saved again
// in place, saved into a second folder, then opened from there and saved once more. A value lost
// or reordered in reading or in writing shows up as a difference.
TEST_F(ZonesTest, SavesLoadsAndSavesAgainIdenticallyAlsoInAnotherFolder) {
    TZonesDocument doc;
    Fill(doc);
    doc.FileName = Path(QStringLiteral("one/zones.xml"));
    QDir().mkpath(Path(QStringLiteral("one")));
    doc.SavePlan();
    // Kept in memory because the next SavePlan writes over the same path.
    const QByteArray first = ReadAll(doc.FileName);
    // Two images of one name from two folders: both kept, under unique names.
    EXPECT_EQ(ReadAll(Path(QStringLiteral("one/Images/scan.jpg"))), "first image");
    EXPECT_EQ(ReadAll(Path(QStringLiteral("one/Images/scan (2).jpg"))), "second image");
    EXPECT_TRUE(first.contains("Name=\"Images\\scan.jpg\""));
    EXPECT_TRUE(first.contains("Name=\"Images\\scan (2).jpg\""));
    // The rows took the written names.
    EXPECT_TRUE(doc.ZoneList.Zones()[0]->Documents.Xml(0).contains("Images\\scan (2).jpg"));

    auto read = TZonesDocument::Open(doc.FileName);
    // The image sources are now the very files under one/Images. Equal bytes show that saving in
    // place does not number the names a second time.
    read->SavePlan();
    EXPECT_EQ(ReadAll(doc.FileName), first);

    // "Сохранить как..." into another folder carries the images along.
    QDir().mkpath(Path(QStringLiteral("two")));
    // Setting FileName is the whole of "save as". The image names in the XML are relative to the
    // document's folder, so the bytes stay the same while the image files have to be copied from
    // one/Images. Their contents, checked below, also show that the save in place left them
    // intact.
    read->FileName = Path(QStringLiteral("two/copy.xml"));
    read->SavePlan();
    EXPECT_EQ(ReadAll(read->FileName), first);
    EXPECT_EQ(ReadAll(Path(QStringLiteral("two/Images/scan.jpg"))), "first image");
    EXPECT_EQ(ReadAll(Path(QStringLiteral("two/Images/scan (2).jpg"))), "second image");
    auto again = TZonesDocument::Open(read->FileName);
    again->SavePlan();
    EXPECT_EQ(ReadAll(read->FileName), first);

    // The reading keeps what the user sees.
    ASSERT_EQ(again->ZoneList.Zones().size(), 2u);
    const TZonePage& z = *again->ZoneList.Zones()[0];
    EXPECT_EQ(z.Caption(), QStringLiteral("Ж-1"));
    // The contour refers to its coordinate system by the Cs_Id text, not by a row number, which is
    // why ids have to survive the round trip.
    EXPECT_EQ(z.Geodata.Contours()[0].FEntSys, QStringLiteral("ID_1"));
    EXPECT_EQ(z.Documents.Value(0, QStringLiteral("NUMBER")).toString(), QStringLiteral("12"));
    // The agent is counted among the declarants: one ordinary declarant plus the agent make 2.
    EXPECT_EQ(again->Document.Declarants.Count(), 2);
    EXPECT_TRUE(again->Document.FAgentPresent());
}

// Parses the output and checks element lists level by level, from the root down to the zones,
// since the order of elements is part of what the format fixes.
TEST_F(ZonesTest, WritesTheFrameInTheFilesOrder) {
    TZonesDocument doc;
    Fill(doc);
    TSaveContext c;
    const TXmlDocument x = TXmlDocument::Parse(doc.ToXml(c));
    EXPECT_EQ(Xml::Name(x.Root()), QStringLiteral("ZoneToGKN"));
    EXPECT_EQ(ChildNames(x.Root()), QStringList({"eDocument", "Request_ZoneToGKN"}));
    const TXmlNode e = Xml::Child(x.Root(), QStringLiteral("eDocument"));
    EXPECT_EQ(Xml::Attr(e, QStringLiteral("Version")), QStringLiteral("02"));
    // The raw child pointer would also be set by a text node, so this rules out even white space
    // inside eDocument; its data sits in attributes.
    EXPECT_EQ(e->children, nullptr);
    const TXmlNode request = Xml::Child(x.Root(), QStringLiteral("Request_ZoneToGKN"));
    EXPECT_EQ(ChildNames(request), QStringList({"Title", "Declarant", "Zones", "Coord_Systems"}));
    // Numbers with "." whatever the locale; an axis without values has no Dim.
    const TXmlNode system = Xml::Child(Xml::Child(request, QStringLiteral("Coord_Systems")), QStringLiteral("Coord_System"));
    EXPECT_EQ(Xml::Attr(system, QStringLiteral("Cs_Id")), QStringLiteral("ID_1"));
    const QList<TXmlNode> dims = Xml::Children(system, QStringLiteral("Dim"));
    ASSERT_EQ(dims.size(), 2);
    EXPECT_EQ(Xml::Attr(dims[0], QStringLiteral("Lowerbound")), QStringLiteral("0.5"));
    // A value that is not set leaves its attribute out; it is not written as zero or as empty
    // text.
    EXPECT_FALSE(Xml::HasAttr(dims[0], QStringLiteral("Tolerance")));
    EXPECT_EQ(Xml::Attr(dims[1], QStringLiteral("Tolerance")), QStringLiteral("0.01"));
    // Title: nested Cur_Change holding the code, trimmed texts.
    const TXmlNode change = Xml::Child(Xml::Child(Xml::Child(request, QStringLiteral("Title")),
                                                  QStringLiteral("Current_Changes")),
                                       QStringLiteral("Cur_Change"));
    // The outer Cur_Change is the container and the inner one of the same name carries the code,
    // so looking up Cur_Change by name gives a different node at each level.
    EXPECT_EQ(ChildNames(change), QStringList({"Cur_Change", "Cur_Change_Text"}));
    EXPECT_EQ(Xml::ChildText(change, QStringLiteral("Cur_Change_Text")), QStringLiteral("описание"));
    // Zone order and the kind's own element only.
    const QList<TXmlNode> zones = Xml::Children(Xml::Child(request, QStringLiteral("Zones")));
    ASSERT_EQ(zones.size(), 2);
    EXPECT_EQ(ChildNames(zones[0]), QStringList({"Cadastral_District", "Obj_Kind", "CodeZone", "NameZone",
                                                 "NumberZone", "Entity_Spatial", "Documents", "TerritorialZone"}));
    // The second zone has no name and no geometry here, and neither leaves an empty element
    // behind.
    EXPECT_EQ(ChildNames(zones[1]),
              QStringList({"Cadastral_District", "Obj_Kind", "CodeZone", "NumberZone", "Documents", "SpecialZone"}));
    const TXmlNode limit = Xml::Child(Xml::Child(zones[0], QStringLiteral("TerritorialZone")), QStringLiteral("LimitSize"));
    // Max is not filled, so LimitSize holds Min alone.
    EXPECT_EQ(ChildNames(limit), QStringList({"Min"}));
    EXPECT_EQ(Xml::ChildText(limit, QStringLiteral("Min")), QStringLiteral("7"));
    // The agent's fragment with its appointment.
    const TXmlNode agent = Xml::Child(Xml::Child(request, QStringLiteral("Declarant")), QStringLiteral("Agent"));
    EXPECT_EQ(Xml::ChildText(agent, QStringLiteral("Appointment")), QStringLiteral("Представитель"));
}

// Removes the system that a zone still refers to, expects the save to be refused, then clears the
// reference and expects the Coord_Systems element to be absent altogether, not present and empty.
TEST_F(ZonesTest, ADocumentWithoutCoordinateSystemsHasNoCoordSystems) {
    TZonesDocument doc;
    Fill(doc);
    // Delete takes the row's Id, the value that Add returns, not its position in the list.
    doc.Document.CoordSystems.Delete(doc.Document.CoordSystems.Rows()[0].Id);
    // The zone measured in it says so: the document is not written.
    TSaveContext c;
    try {
        doc.ToXml(c);
        ADD_FAILURE() << "written with a zone in a system the document lacks";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("ComboBoxCS"));
        // Each zone page has its own ComboBoxCS, so the name alone does not tell which zone
        // failed; Source does. The cast makes both sides TPageModel pointers, so the comparison is
        // by the base object's address.
        EXPECT_EQ(e.Source, static_cast<const TPageModel*>(doc.ZoneList.Zones()[0].get()));
        EXPECT_EQ(e.Message(), QStringLiteral("Зона \"Ж-1\" указывает систему координат \"ID_1\", которой нет в "
                                              "списке систем координат документа. Выберите систему координат зоны."));
    }
    // A template whose zone names no system has none to write.
    doc.ZoneList.Zones()[0]->Geodata.SelectCoordSystem({});
    // Both steps are needed: with the reference cleared, a normal save would still refuse a
    // contour without a coordinate system, and template mode lifts that check.
    c.TemplateMode = true;
    const TXmlDocument x = TXmlDocument::Parse(doc.ToXml(c));
    EXPECT_EQ(ChildNames(Xml::Child(x.Root(), QStringLiteral("Request_ZoneToGKN"))),
              QStringList({"Title", "Declarant", "Zones"}));
}

// Each bad input is written to a real file, because the message for malformed XML is expected to
// name that file, while well-formed XML of another kind is expected to name the element it lacks.
TEST_F(ZonesTest, OpenRefusesWhatIsNoZonesDocument) {
    struct TCase {
        const char* Name;
        QByteArray Bytes;
        const char* Message;
    };
    const TCase cases[] = {
        {"bad.xml", "<ZoneToGKN><Request_ZoneToGKN>", "bad.xml"},
        {"empty.xml", "", ""},
        {"other.xml", "<STD_MP><eDocument Version=\"03\"/></STD_MP>", "Request_ZoneToGKN"},
        // What follows the document is read too, as when the file was parsed whole.
        {"trailing.xml", "<ZoneToGKN><Request_ZoneToGKN/></ZoneToGKN><!-- end --><ZoneToGKN>", "trailing.xml"},
        {"cut in a zone.xml", "<ZoneToGKN><Request_ZoneToGKN><Zones><Zone><NumberZone>1</Zone>", "cut in a zone.xml"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(Path(QString::fromLatin1(c.Name)), c.Bytes);
        try {
            // The returned document is dropped; what matters is whether the call throws. Reaching
            // the next line records a failure and the loop goes on to the remaining cases.
            TZonesDocument::Open(Path(QString::fromLatin1(c.Name)));
            ADD_FAILURE() << "opened";
        } catch (const ETerravox& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.Message))) << e.Message().toStdString();
        }
    }
    // Another root name opens; no Zones gives no zones; eDocument is not read.
    WriteAll(Path(QStringLiteral("root.xml")),
             "<Whatever><eDocument Version=\"99\"/><Request_ZoneToGKN><Title><Visit_Purpose>999</Visit_Purpose>"
             "</Title></Request_ZoneToGKN></Whatever>");
    // What makes a file a zones document is the Request_ZoneToGKN element, so neither the root's
    // name nor the odd Version above stops the opening.
    auto doc = TZonesDocument::Open(Path(QStringLiteral("root.xml")));
    EXPECT_TRUE(doc->ZoneList.Zones().empty());
    // A purpose the classifier lacks stays as it came.
    EXPECT_EQ(doc->Document.ActionCode, QStringLiteral("999"));
}

// Follows codes that the classifiers lack through the full path: read from XML, passed through two
// edit dialogs, saved, then searched for in the bytes. Replacing an unknown code by a blank or a
// default at one of these stages would silently change the user's data.
TEST_F(ZonesTest, ReadingKeepsUnknownCodesAndForeignElements) {
    WriteAll(Path(QStringLiteral("codes.xml")),
             "<ZoneToGKN><Request_ZoneToGKN><Title><Visit_Purpose>999</Visit_Purpose></Title><Declarant>"
             "<Governance><Name>Совет</Name><Governance_Code>000000000999</Governance_Code></Governance>"
             "<Stranger><X>1</X></Stranger></Declarant><Zones><Note/><Zone><Cadastral_District>1</Cadastral_District>"
             "<Obj_Kind>002003001000</Obj_Kind><CodeZone>123456789012</CodeZone><NumberZone>5</NumberZone>"
             "<Documents><Document><Code_Document>999999999999</Code_Document><Number>1</Number></Document>"
             "</Documents><SpecialZone><ContentRestrictions>Нет</ContentRestrictions></SpecialZone></Zone></Zones>"
             "<Coord_Systems><Coord_System Cs_Id=\"ID_1\"><Dim Name=\"x\" Lowerbound=\"0,25\"/></Coord_System>"
             "</Coord_Systems></Request_ZoneToGKN></ZoneToGKN>");
    auto doc = TZonesDocument::Open(Path(QStringLiteral("codes.xml")));
    ASSERT_EQ(doc->ZoneList.Zones().size(), 1u);
    EXPECT_EQ(doc->ZoneList.Zones()[0]->CodeZone, QStringLiteral("123456789012"));
    // Either decimal separator reads.
    EXPECT_EQ(doc->Document.CoordSystems.Rows()[0].XLower, 0.25);
    // The unknown Stranger element becomes a declarant row of its own beside Governance, which
    // gives 2. It has no TYPE, yet its XML is kept and written back whole.
    EXPECT_EQ(doc->Document.Declarants.Count(), 2);
    EXPECT_TRUE(doc->Document.Declarants.Value(1, QStringLiteral("TYPE")).isNull());

    // The authority's dialog keeps its unknown type on OK; the base document its unknown kind.
    TZoneGovernanceRecord g;
    // The dialog is handed the list without a row number, so the current row has to be set before
    // OpenForRecord.
    doc->Document.Declarants.SetCurrent(0);
    g.OpenForRecord(rmEdit, doc->Document.Declarants);
    EXPECT_EQ(g.Caption, QStringLiteral("Изменение органа власти или иностранного юридического лица"));
    // A field other than the code is changed, so the code has to survive a real edit and not just
    // an untouched record.
    g.Phone.Text = QStringLiteral("123");
    g.Accept();
    TZoneDocumentRecord d;
    doc->ZoneList.Zones()[0]->Documents.SetCurrent(0);
    d.OpenForRecord(rmEdit, doc->ZoneList.Zones()[0]->Documents);
    d.Accept();

    // SavePlan applies the required checks, so this also shows that an unknown code counts as
    // filled in. The input therefore carries a district, a number, a base document and
    // restrictions as well.
    doc->SavePlan();
    const QByteArray saved = ReadAll(doc->FileName);
    // The closing "<" pins the end of each value: a code with extra digits after it would not
    // match.
    for (const char* kept : {"<Visit_Purpose>999<", "<Governance_Code>000000000999<", "<CodeZone>123456789012<",
                             "<Code_Document>999999999999<", "<Stranger><X>1</X></Stranger>", "Lowerbound=\"0.25\""})
        EXPECT_TRUE(saved.contains(kept)) << kept;
}

TEST_F(ZonesTest, CoordinateSystemIdsStayUniqueAndNumbersIgnoreTheLocale) {
    // Holds the current default so that it can be put back: setDefault acts on the whole process,
    // and later tests would otherwise run under the Russian locale.
    const QLocale before;
    // Russian formatting uses a decimal comma, so a number written through the default locale
    // would come out as "0,01" and fail the check below.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TZoneDocumentPage page;
    TCoordSystemRow r;
    r.XTolerance = 0.01;
    const int first = page.CoordSystems.Add(r);
    page.CoordSystems.Add(r);
    // The two rows so far are ID_1 and ID_2; this removes ID_1. Numbering by row count would give
    // the next row 1 + 1 = ID_2, a duplicate. It gets ID_3 instead, and the freed ID_1 is not used
    // again either.
    page.CoordSystems.Delete(first);
    page.CoordSystems.Add(r);
    QStringList ids;
    for (const TCoordSystemRow& row : page.CoordSystems.Rows())
        ids << row.CsId;
    EXPECT_EQ(ids, QStringList({"ID_2", "ID_3"}));
    // An unnamed system is listed by its id.
    EXPECT_EQ(TDocumentPage::CoordSystemCaption(page.ListCoordSystems()[0]), QStringLiteral("<ID_2>"));
    TXmlDocument x(QStringLiteral("R"));
    // Writes into a bare root, so the number format is tested without filling in a document that
    // passes the required checks.
    page.SaveCoordSystems(x.Root());
    EXPECT_TRUE(x.ToBytes().contains("Tolerance=\"0.01\""));
    QLocale::setDefault(before);
}

// Table of single faults. Each case fills a valid document, breaks one thing, and tries it first
// as a normal document and then as a template. Failures are compared as prefixes, so an entry
// ending in ": " checks which control is blamed and leaves the wording open.
TEST_F(ZonesTest, RequiredChecksAndTheTemplate) {
    struct TCase {
        const char* What;
        std::function<void(TZonesDocument&)> Break;
        const char* Failure;         // also as a template
        const char* TemplateFailure; // "" : the template is written
    };
    // Looks up the first zone anew on each call instead of holding a pointer. The "no zones" case
    // depends on this: it deletes the first zone until the list is empty.
    const auto zone = [](TZonesDocument& D) { return D.ZoneList.Zones()[0].get(); };
    const auto special = [](TZonesDocument& D) { return D.ZoneList.Zones()[1].get(); };
    // A template may lack the purpose, the contour's coordinate system, the district, the number
    // and the restrictions. The other cases fail in both modes. Values that are present but wrong
    // are refused in a template too: 0, -1 and 1.5 do not pass as a size limit, and a change code
    // of two spaces counts as missing.
    const TCase cases[] = {
        {"no zones", [&](TZonesDocument& D) { while (!D.ZoneList.Zones().empty()) D.ZoneList.DeleteZone(zone(D)); },
         "GridZones: Не указана ни одна территориальная зона", "same"},
        {"no kind", [&](TZonesDocument& D) { zone(D)->Kind = TZonePage::kNone; },
         "ComboBoxKind: Не указано значение обязательного поля \"Тип зоны\"", "same"},
        {"no zone kind", [&](TZonesDocument& D) { zone(D)->CodeZone.clear(); },
         "ComboBoxCode: Не указано значение обязательного поля \"Вид зоны\"", "same"},
        {"two contours", [&](TZonesDocument& D) {
             // The sample geometry comes wrapped in Host. Without the wrapper its content can be
             // repeated inside two Contour elements, which makes a zone of two contours that are
             // valid on their own.
             const QByteArray es = QByteArray(ZoneGeometry).replace("<Host>", "").replace("</Host>", "");
             const TXmlDocument two = TXmlDocument::Parse("<H><Contours><Contour>" + es + "</Contour><Contour>" + es +
                                                          "</Contour></Contours></H>");
             zone(D)->Geodata.LoadFromXml(two.Root());
         },
         "FrameGeoInformation: Зона не может быть многоконтурной", "same"},
        {"no documents", [&](TZonesDocument& D) { zone(D)->Documents.Delete(0); },
         "GridDoc: Не указано значение обязательного поля \"Документы-основания\"", "same"},
        {"no uses", [&](TZonesDocument& D) { zone(D)->DeleteUtilization(zone(D)->Utilizations()[0].Id); },
         "GridUtilization: Не указано значение обязательного поля \"Виды разрешенного использования\"", "same"},
        {"use without type", [&](TZonesDocument& D) { zone(D)->AddUtilization({0, {}, {}, QStringLiteral("x")}); },
         "GridUtilization: Не указано значение обязательного поля \"Тип разрешенного использования\"", "same"},
        {"use without wording", [&](TZonesDocument& D) { zone(D)->AddUtilization({0, QStringLiteral("2"), {}, {}}); },
         "GridUtilization: Не указано значение обязательного поля \"Разрешенное использование\"", "same"},
        {"min 0", [&](TZonesDocument& D) { zone(D)->Min.Text = QStringLiteral("0"); }, "EditMin: ", "same"},
        {"max -1", [&](TZonesDocument& D) { zone(D)->Max.Text = QStringLiteral("-1"); }, "EditMax: ", "same"},
        {"min 1.5", [&](TZonesDocument& D) { zone(D)->Min.Text = QStringLiteral("1.5"); }, "EditMin: ", "same"},
        {"only an agent", [&](TZonesDocument& D) { D.Document.Declarants.Delete(0); },
         "GridDeclarant: Не указано значение обязательного поля \"Заявитель\"", "same"},
        {"change without code",
         [&](TZonesDocument& D) { D.Document.AddChange({0, QStringLiteral("  "), QStringLiteral("текст"), {}, {}}); },
         "GridChanges: Не указано значение обязательного поля \"Характеристика текущего изменения\"", "same"},
        {"no purpose", [&](TZonesDocument& D) { D.Document.ActionCode.clear(); },
         "ComboBoxAction: Не указано значение обязательного поля \"Цель обращения\"", ""},
        {"contour without coordinate system",
         [&](TZonesDocument& D) {
             // Dropping the Ent_Sys attribute leaves the contour itself in place, so the missing
             // coordinate system is the one thing wrong with it.
             zone(D)->Geodata.LoadFromXml(
                 TXmlDocument::Parse(QByteArray(ZoneGeometry).replace(" Ent_Sys=\"ID_1\"", "")).Root());
         },
         "ComboBoxCS: Не указано значение обязательного поля \"Система координат\"", ""},
        {"empty district", [&](TZonesDocument& D) { zone(D)->District.Text.clear(); }, "EditDistrict: ", ""},
        {"empty number", [&](TZonesDocument& D) { zone(D)->NumberZone.Text.clear(); }, "EditNumberZone: ", ""},
        {"empty restrictions", [&](TZonesDocument& D) { special(D)->ContentRestrictions.Text.clear(); },
         "MemoContentRestrictions: ", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        // A new document for each case, so that one fault does not carry over and hide the next.
        TZonesDocument doc;
        Fill(doc);
        c.Break(doc);
        EXPECT_TRUE(CheckFailure(doc).startsWith(QString::fromUtf8(c.Failure))) << CheckFailure(doc).toStdString();
        // The same broken document is tried again; CheckFailure passes the changed mode on to
        // ToXml.
        doc.TemplateMode = true;
        // The word "same" stands for the normal failure text, so that the message is not repeated
        // in the table.
        const QString expected = QString::fromUtf8(c.TemplateFailure) == QLatin1String("same")
                                     ? QString::fromUtf8(c.Failure)
                                     : QString::fromUtf8(c.TemplateFailure);
        if (expected.isEmpty())
            EXPECT_EQ(CheckFailure(doc), QString());
        else
            EXPECT_TRUE(CheckFailure(doc).startsWith(expected)) << CheckFailure(doc).toStdString();
    }
    // A template writes the skipped required texts as empty elements.
    TZonesDocument doc;
    Fill(doc);
    doc.ZoneList.Zones()[0]->District.Text.clear();
    doc.ZoneList.Zones()[1]->ContentRestrictions.Text.clear();
    doc.TemplateMode = true;
    TSaveContext c;
    c.TemplateMode = true;
    const QByteArray bytes = doc.ToXml(c);
    const TXmlDocument x = TXmlDocument::Parse(bytes);
    const QList<TXmlNode> zones =
        Xml::Children(Xml::Child(Xml::Child(x.Root(), QStringLiteral("Request_ZoneToGKN")), QStringLiteral("Zones")));
    const TXmlNode district = Xml::Child(zones[0], QStringLiteral("Cadastral_District"));
    // Tells an element that is present and empty from one that was left out: the text check after
    // this means something only once the node is known to exist.
    ASSERT_NE(district, nullptr);
    EXPECT_EQ(Xml::Text(district), QString());
    const TXmlNode memo = Xml::Child(Xml::Child(zones[1], QStringLiteral("SpecialZone")), QStringLiteral("ContentRestrictions"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(Xml::Text(memo), QString());
}

// The save is made to fail twice, first in the field checks and then on a missing image. Both
// times the earlier file at the target path must keep its contents.
TEST_F(ZonesTest, AFailedSaveCopiesNoImageAndKeepsTheFile) {
    TZonesDocument doc;
    Fill(doc);
    doc.FileName = Path(QStringLiteral("out/zones.xml"));
    WriteAll(doc.FileName, "old");
    // The fault is in the second zone, while the first has a base document with an image. Copying
    // images while going through the zones would already have created the Images folder by the
    // time the check fails.
    doc.ZoneList.Zones()[1]->CodeZone.clear();
    EXPECT_THROW(doc.SavePlan(), EControlException);
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out/Images"))));
    EXPECT_EQ(ReadAll(doc.FileName), "old");
    // A missing image is reported and nothing is written.
    doc.ZoneList.Zones()[1]->CodeZone = QStringLiteral("218010020000");
    // The zone is valid again, so the missing image is now the one reason for refusal. The other
    // image is still in place, and its presence must not cause the document to be written.
    QFile::remove(Path(QStringLiteral("b/scan.jpg")));
    try {
        doc.SavePlan();
        ADD_FAILURE() << "saved";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("не найден"))) << e.Message().toStdString();
    }
    // The file is still untouched, so its replacement has to come after the images have been
    // found, not before.
    EXPECT_EQ(ReadAll(doc.FileName), "old");
    // The rows keep the names the user chose.
    EXPECT_TRUE(doc.ZoneList.Zones()[0]->Documents.Xml(0).contains(Path(QStringLiteral("b/scan.jpg")).toUtf8()));
}

// An image name read from a file is resolved against the folder that file was opened from, and
// names leading out of it make the save fail.
TEST_F(ZonesTest, NamesFromAReceivedFileNeverCopyFromOutsideItsFolder) {
    // The file really exists, so the refusals below come from where it lies and not from its
    // absence.
    WriteAll(Path(QStringLiteral("secret.jpg")), "secret");
    WriteAll(Path(QStringLiteral("in/scan.jpg")), "bare");
    // Head and tail surround the image name. The rest of the document passes the required checks,
    // and having no geometry it needs no coordinate system, so the name alone decides whether the
    // save succeeds.
    const QByteArray head =
        "<ZoneToGKN><Request_ZoneToGKN><Title><Visit_Purpose>111</Visit_Purpose></Title><Declarant><Governance>"
        "<Name>Совет</Name><Governance_Code>007001000000</Governance_Code></Governance></Declarant><Zones><Zone>"
        "<Cadastral_District>1</Cadastral_District><Obj_Kind>002003001000</Obj_Kind><CodeZone>218010020000</CodeZone>"
        "<NumberZone>5</NumberZone><Documents><Document><Code_Document>558401000000</Code_Document><Number>1</Number>"
        "<Images><Image Name=\"";
    const QByteArray tail = "\"/></Images></Document></Documents><SpecialZone><ContentRestrictions>Нет"
                            "</ContentRestrictions></SpecialZone></Zone></Zones></Request_ZoneToGKN></ZoneToGKN>";
    struct TCase {
        QByteArray Name;
        bool Saved;
    };
    // The first three names all reach the same secret.jpg, one level above "in": by full path, by
    // one step up from "in", and by two steps up from in/Images. The case that saves has to stay
    // last, because it leaves out2/z.xml behind and the others check that this file does not
    // exist.
    const TCase cases[] = {
        {Path(QStringLiteral("secret.jpg")).toUtf8(), false},
        {"..\\secret.jpg", false},
        {"Images\\..\\..\\secret.jpg", false},
        {"scan.jpg", true}, // a bare name from the original program: beside the file
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        WriteAll(Path(QStringLiteral("in/z.xml")), head + c.Name + tail);
        auto doc = TZonesDocument::Open(Path(QStringLiteral("in/z.xml")));
        // The target is another folder, so the image has to be copied. Its source is still looked
        // for beside in/z.xml, where the document was read.
        doc->FileName = Path(QStringLiteral("out2/z.xml"));
        if (c.Saved) {
            doc->SavePlan();
            EXPECT_EQ(ReadAll(Path(QStringLiteral("out2/Images/scan.jpg"))), "bare");
            EXPECT_TRUE(ReadAll(doc->FileName).contains("Name=\"Images\\scan.jpg\""));
        } else {
            // Refusal stops the whole save: the document is not written with the image left out.
            EXPECT_THROW(doc->SavePlan(), EInOutError);
            EXPECT_FALSE(QFileInfo::exists(doc->FileName));
            EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out2/Images/secret.jpg"))));
        }
    }
}

TEST_F(ZonesTest, CaptionAndDefaultName) {
    TZonesDocument doc;
    EXPECT_EQ(doc.Caption(), QStringLiteral("Территориальные зоны и зоны с особыми условиями использования "
                                            "территорий - Новый / версия XML-схемы - 02"));
    // The path need not exist, since the caption uses its text alone. The folder and the last
    // extension are dropped, so a.b.xml shows as a.b.
    doc.FileName = QStringLiteral("/x/a.b.xml");
    EXPECT_EQ(doc.Caption(), QStringLiteral("Территориальные зоны и зоны с особыми условиями использования "
                                            "территорий - a.b / версия XML-схемы - 02"));
    // The date is written as day, month, year without separators: 7 February 2024 gives 07022024.
    // Day and month differ, so swapping them would fail. The document's own GUID keeps apart the
    // names of documents made on the same day.
    EXPECT_EQ(doc.DefaultFileName(QDate(2024, 2, 7)),
              QStringLiteral("ZONE_07022024_") + BareGuidText(doc.Document.FGuid) + QStringLiteral(".xml"));
}
