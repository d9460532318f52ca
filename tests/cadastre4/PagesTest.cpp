/*
 * Fills or loads the state objects behind a version 4 plan's pages and dialogs, without any
 * window, and compares what they write with exact XML text. Written saves one page under a root R,
 * and its second argument switches on template mode, which relaxes some of the required values.
 * Failure runs an action and gives its refusal as the control's name, a bar and the message. Since
 * a save stops at the first refusal, several tests keep one object and fill it step by step, which
 * pins the order of the checks as well as their wording. Records work on a row table, whose rows
 * carry both named values and an XML fragment.
 */
#include "Cadastre4TestUtil.h"

#include "cadastre4/Cadastre4Services.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

// ---- electronic document ----

TEST(Document4Page, CoordinateSystemIdsStayUnique) {
    TDocument4Page d;
    // The add returns the handle that the delete takes later, so the test does not assume how rows
    // are numbered inside the page.
    const int first = d.AddCoordSystem({});
    d.AddCoordSystem({});
    d.AddCoordSystem({});
    d.DeleteCoordSystem(first);
    d.AddCoordSystem({}); // neither a second "ID_3" nor the deleted "ID_1" again
    QStringList ids;
    for (const auto& r : d.CoordSystems())
        ids << r.CsId;
    // After the delete two rows are left. Numbering by row count would give a second ID_3 and
    // taking the lowest free number would give ID_1 again; the expected ID_4 is one past the
    // highest number in use.
    EXPECT_EQ(ids, (QStringList{"ID_2", "ID_3", "ID_4"}));

    // Loaded [no id, "ID_1"]: the nameless one gets an id the file does not use.
    const TXmlDocument doc = TXmlDocument::Parse(
        "<STD_MP><eDocument Version=\"04\" CodeType=\"099\"/><Coord_Systems><Coord_System Name=\"А\"/>"
        "<Coord_System Cs_Id=\"ID_1\"/></Coord_Systems></STD_MP>");
    TDocument4Page loaded;
    // The page is handed the eDocument element, but the coordinate systems are in its sibling
    // Coord_Systems. The load has to find them from the element's surroundings, so an eDocument
    // cut out of its document would not be enough.
    loaded.LoadFromXml(Xml::Child(doc.Root(), QStringLiteral("eDocument")));
    // The nameless system stands before the one that owns ID_1. Ids given out while reading row by
    // row would hand it ID_1 and collide with the next row, so the ids in the file must be known
    // first. The order of the rows stays that of the file.
    EXPECT_EQ(loaded.ListCoordSystems(),
              (TClassifierList{{QStringLiteral("ID_2"), QStringLiteral("А")}, {QStringLiteral("ID_1"), {}}}));
    loaded.AddCoordSystem({});
    EXPECT_EQ(loaded.CoordSystems().last().CsId, QStringLiteral("ID_3"));
    // An unknown package kind is kept and written back.
    EXPECT_EQ(loaded.CodeType, QStringLiteral("099"));
    EXPECT_TRUE(Written(loaded).contains(QStringLiteral("CodeType=\"099\"")));
    TXmlDocument out(QStringLiteral("R"));
    // The systems are saved by a call of their own, because they belong beside eDocument and not
    // inside it. A system with an empty name gets no Name attribute at all.
    loaded.SaveCoordSystems(out.Root());
    EXPECT_TRUE(out.ToBytes().contains("<Coord_Systems><Coord_System Name=\"А\" Cs_Id=\"ID_2\"/>"
                                       "<Coord_System Cs_Id=\"ID_1\"/><Coord_System Cs_Id=\"ID_3\"/>"));
}

// The cadastre refuses a plan without its kind of information: a new one starts with the first.
TEST(Document4Page, NewPageWritesTheFirstKindAndNoSystems) {
    TDocument4Page d;
    const QString e = Written(d);
    // The expected text takes the GUID from the page itself and closes the root straight after
    // eDocument, so an extra attribute or child element would fail here too.
    EXPECT_TRUE(e.startsWith(QStringLiteral("<R><eDocument GUID=\"") + BareGuidText(d.FGuid) +
                             QStringLiteral("\" Version=\"04\" CodeType=\"014\"/></R>")))
        << e.toStdString();
    TXmlDocument out(QStringLiteral("R"));
    d.SaveCoordSystems(out.Root());
    // With no systems the wrapper element is left out as well, instead of being written empty.
    EXPECT_FALSE(out.ToBytes().contains("Coord_Systems"));
    const QUuid before = d.FGuid;
    d.RenewGuid();
    EXPECT_NE(d.FGuid, before);
    EXPECT_EQ(TDocument4Page::CodeTypes()[1].FCode, QStringLiteral("015"));
}

// ---- title ----

TEST(Title4Page, RequiredValuesInCheckOrder) {
    TTitle4Page t;
    struct TStep {
        TTextField* Field;
        const char* Expected;
    };
    // The table points at fields of the one page above, in the order the save checks them. The
    // patronymic is not listed, because the save does not require it.
    const TStep steps[] = {
        {&t.CFSurname, "EditCFSurname|Не указано значение обязательного поля \"Фамилия\""},
        {&t.CFFirst, "EditCFFirst|Не указано значение обязательного поля \"Имя\""},
        {&t.CFCert, "EditCFCert|Не указано значение обязательного поля \"№ квалификационного аттестата\""},
        {&t.CFPhone, "EditCFPhone|Не указано значение обязательного поля \"Контактный телефон\""},
        {&t.CFAddress, "EditCFAddress|Не указано значение обязательного поля \"Почтовый адрес\""},
    };
    // Each round first expects the refusal for its own field and then fills that field, so the
    // next round gets one check further. For example, once the surname is "x" the refusal must
    // move on to EditCFFirst. Swapping two checks in the page breaks the round where they meet.
    for (const TStep& s : steps) {
        EXPECT_EQ(Failure([&] { Written(t); }), QString::fromUtf8(s.Expected));
        s.Field->Text = QStringLiteral("x");
    }
    EXPECT_EQ(Failure([&] { Written(t); }),
              QStringLiteral("EditCFDate|Не указано значение обязательного поля \"Дата проведения кадастровых работ\""));
    // The date is held as a QDate and not as text, so it cannot go through the table of text
    // fields and gets a step of its own.
    t.CFDate.Date = QDate(2014, 1, 2);
    EXPECT_EQ(Failure([&] { Written(t); }),
              QStringLiteral("EditReason|Не указано значение обязательного поля \"Вид кадастровых работ\""));
    t.Reason.Text = QStringLiteral("r");
    EXPECT_EQ(Failure([&] { Written(t); }), QStringLiteral("GridClient|Не указаны заказчики кадастровых работ"));
    // A template without a client is refused the same way.
    EXPECT_EQ(Failure([&] { Written(t, true); }), QStringLiteral("GridClient|Не указаны заказчики кадастровых работ"));
    // A contractor without patronymic is written with an empty one.
    t.Clients.Append();
    // A row posted without any values is enough to pass the client check. It has no party to
    // write, so it comes out as a bare Client element.
    t.Clients.Post();
    EXPECT_EQ(Written(t, true),
              QStringLiteral("<R><Title><Contractor Date=\"2014-01-02\"><FIO><Surname>x</Surname><First>x</First>"
                             "<Patronymic></Patronymic></FIO><N_Certificate>x</N_Certificate><Telephone>x"
                             "</Telephone><Address>x</Address></Contractor><Reason>r</Reason><Client/></Title></R>"));
}

// The first client names both a person and an organization. The later one decides the row's type,
// name and fragment, so the person is gone from the saved plan while the client's Date attribute
// stays.
TEST(Title4Page, ClientsLoadLastPartyWinsAndKeepFragments) {
    const TXmlDocument doc = TXmlDocument::Parse(
        "<Title><Contractor Date=\"2014-01-02\"><FIO><Surname>С</Surname></FIO></Contractor>"
        "<Client Date=\"2014-02-03\"><Person><FIO><Surname>Иванов </Surname><First>И</First></FIO></Person>"
        "<Organization><Name>ООО</Name></Organization></Client>"
        "<Client><Person><FIO><Surname>Петров</Surname><First>П</First></FIO></Person></Client>"
        "<Client/></Title>");
    TTitle4Page t;
    t.LoadFromXml(doc.Root());
    ASSERT_EQ(t.Clients.Count(), 3);
    EXPECT_EQ(t.Clients.Value(0, QStringLiteral("TYPE")).toInt(), int(ctRusOrganization));
    EXPECT_EQ(t.Clients.Value(0, QStringLiteral("NAME")).toString(), QStringLiteral("ООО"));
    EXPECT_EQ(t.Clients.Value(0, QStringLiteral("DATEGET")).toDate(), QDate(2014, 2, 3));
    EXPECT_TRUE(t.Clients.Xml(0).contains("<Organization><Name>ООО</Name></Organization>"));
    // A person's name is put together from surname and first name with a space between them, while
    // an organization gives its Name as it is.
    EXPECT_EQ(t.Clients.Value(1, QStringLiteral("NAME")).toString(), QStringLiteral("Петров П"));
    // A client without a party still becomes a row, with no type set, so that it is counted and
    // written back as an empty Client element.
    EXPECT_FALSE(t.Clients.Value(2, QStringLiteral("TYPE")).isValid()); // no dialog for it
    // Loading appends three rows but must leave the first one current, since the dialogs work on
    // the current row.
    EXPECT_EQ(t.Clients.Current(), 0);
    t.Reason.Text = QStringLiteral("r");
    // Template mode is needed here because the loaded contractor has just a surname and a date; a
    // normal save would be refused at the contractor's first name before reaching the clients.
    EXPECT_TRUE(Written(t, true).contains(
        QStringLiteral("<Client Date=\"2014-02-03\"><Organization><Name>ООО</Name></Organization></Client>"
                       "<Client><Person><FIO><Surname>Петров</Surname><First>П</First></FIO></Person></Client>"
                       "<Client/>")));
    TTitle4Page empty;
    // A null node stands for a plan without a title element. The load has to accept it and leave
    // the client list empty.
    empty.LoadFromXml(nullptr);
    EXPECT_EQ(empty.Clients.Count(), 0);
}

// A foreign client of a plan of an earlier version names its country Countru: read, shown in the
// dialog and written as the state's schema names it, Country, in the same place.
TEST(Title4Page, AForeignClientsCountryIsWrittenAsTheSchemaNamesIt) {
    const TXmlDocument doc = TXmlDocument::Parse(
        "<Title><Client><Foreign_Organization><Name>Foreign Ltd</Name><Countru>Кипр</Countru>"
        "<Agent><Surname>Smith</Surname><First>J</First></Agent></Foreign_Organization></Client></Title>");
    TTitle4Page t;
    t.LoadFromXml(doc.Root());
    t.Reason.Text = QStringLiteral("r");
    // The element is renamed where it stands, between Name and Agent. Removing it and adding
    // Country at the end would put it after Agent and fail this check.
    EXPECT_TRUE(Written(t, true).contains(QStringLiteral("<Foreign_Organization><Name>Foreign Ltd</Name>"
                                                         "<Country>Кипр</Country><Agent>")));
    TClient4Record r(ctForeignOrganization);
    r.OpenClient(rmEdit, t.Clients);
    EXPECT_EQ(r.Countru.Text, QStringLiteral("Кипр"));
}

// For each kind of client the required controls are filled one at a time in the order they are
// checked, and the row is added once the last one is filled. The same row is then opened again and
// changed, so adding and editing are covered for each kind.
TEST(Client4Record, RequiredOrderPerKindAndFragments) {
    struct TCase {
        TClientType Type;
        QStringList Required; // control names in check order
        const char* Fragment;
    };
    const TCase cases[] = {
        {ctPerson, {"EditSurname", "EditFirst", "EditDateGet"},
         "<Person><FIO><Surname>S</Surname><First>S</First></FIO></Person>"},
        {ctRusOrganization, {"EditName", "EditSurname", "EditFirst", "EditDateGet"},
         "<Organization><Name>S</Name><Agent><Surname>S</Surname><First>S</First></Agent></Organization>"},
        {ctForeignOrganization, {"EditName", "EditCountru", "EditSurname", "EditFirst", "EditDateGet"},
         "<Foreign_Organization><Name>S</Name><Country>S</Country><Agent><Surname>S</Surname><First>S</First>"
         "</Agent></Foreign_Organization>"},
        {ctGovernance, {"EditName", "EditSurname", "EditFirst", "EditDateGet"},
         "<Governance><Name>S</Name><Agent><Surname>S</Surname><First>S</First></Agent></Governance>"},
    };
    for (const TCase& c : cases) {
        // Each kind starts with a fresh table, so the row counts of 0 and 1 below do not depend on
        // the kinds tried before it.
        TRecordTable table(TTitle4Page::ClientFields());
        TClient4Record r(c.Type);
        r.OpenClient(rmAdd, table);
        for (const QString& control : c.Required) {
            const QString failure = Failure([&] { r.Accept(); });
            // The bar is part of the compared prefix so that the control's name must match whole;
            // without it a longer name beginning with the same letters would pass.
            EXPECT_TRUE(failure.startsWith(control + QLatin1Char('|'))) << failure.toStdString();
            // The required control is looked up among the text fields by its name. The date is a
            // field of another type, so it is filled separately below, and for that control this
            // loop changes nothing.
            for (TTextField* f : {&r.Name, &r.Countru, &r.Surname, &r.First})
                if (f->Name == control)
                    f->Text = QStringLiteral("S");
            if (control == QLatin1String("EditDateGet"))
                r.DateGet.Date = QDate(2014, 5, 6);
        }
        EXPECT_EQ(table.Count(), 0); // nothing written while a check fails
        r.Accept();
        ASSERT_EQ(table.Count(), 1);
        // Neither a person nor an agent gets a Patronymic element when the patronymic is empty.
        // This differs from the contractor on the title page, which writes an empty one.
        EXPECT_TRUE(table.Xml(0).contains(c.Fragment)) << table.Xml(0).constData();
        EXPECT_EQ(table.Value(0, QStringLiteral("TYPE")).toInt(), int(c.Type));
        EXPECT_EQ(table.Value(0, QStringLiteral("NAME")).toString(),
                  c.Type == ctPerson ? QStringLiteral("S S") : QStringLiteral("S"));

        // Edit: the row's date and fragment come back; OK rewrites the same row.
        TClient4Record e(c.Type);
        // Editing opens the table's current row, which after the accepted add is the row just
        // written.
        e.OpenClient(rmEdit, table);
        EXPECT_EQ(e.DateGet.Date, QDate(2014, 5, 6));
        EXPECT_EQ(e.Surname.Text, QStringLiteral("S"));
        EXPECT_EQ(e.Caption, e.EditCaption());
        e.Patronymic.Text = QStringLiteral("P");
        e.Accept();
        EXPECT_EQ(table.Count(), 1);
        EXPECT_TRUE(table.Xml(0).contains("<Patronymic>P</Patronymic>"));
    }
}

// ---- document dialog ----

TEST(Document4Record, KindsOfAPrefixIndentedByGroups) {
    // Both groups end in zeros right after the four digits of their prefix. They are dropped from
    // the list of kinds, since a group itself cannot be chosen.
    const TClassifierList all = {{"558400000000", "группа"},  {"558401000000", "вид"},
                                 {"558401020000", "подвид"},  {"558401020300", "подподвид"},
                                 {"558200000000", "другая"},  {"558201000000", "чужой"}};
    const TClassifierList kinds = TDocument4Record::DocumentKinds(all, QStringLiteral("5584"));
    ASSERT_EQ(kinds.size(), 3);
    EXPECT_EQ(TDocumentRecord::KindItemText(kinds[0]), QStringLiteral("вид"));
    // The indent follows how many digit pairs are filled after the prefix. 558401000000 has one
    // (01) and no indent, 558401020000 has two (01, 02) and gets three spaces, and 558401020300
    // has three and gets six.
    EXPECT_EQ(TDocumentRecord::KindItemText(kinds[1]), QStringLiteral("   подвид"));
    EXPECT_EQ(TDocumentRecord::KindItemText(kinds[2]), QStringLiteral("      подподвид"));
    EXPECT_EQ(TDocument4Record::DocumentKinds(all, QStringLiteral("5582")).size(), 1);
}

TEST(Document4Record, FragmentUnknownKindDurationFilesTemplate) {
    TRecordTable table(TRecordTable::DocumentFields());
    TDocument4Record d;
    // The third argument becomes the root element of the written fragment and the fourth limits
    // the kinds on offer to one prefix.
    d.OpenForRecord(rmAdd, table, QStringLiteral("DocCategory"), QStringLiteral("5582"));
    ASSERT_FALSE(d.KindList.isEmpty());
    EXPECT_EQ(d.DocumentCode, d.KindList.first().FCode);
    EXPECT_EQ(d.Name.Text, d.KindList.first().FName); // the chosen kind names the document
    d.Name.Text = QStringLiteral("typed");
    d.ChooseKind(d.KindList[1].FCode);
    EXPECT_EQ(d.Name.Text, d.KindList[1].FName); // choosing a kind overwrites the name
    EXPECT_EQ(Failure([&] { d.Accept(); }), QStringLiteral("EditNumber|Не указано значение обязательного поля \"Номер\""));
    // With an end date and no start date, Duration is written holding Stopped alone, without an
    // empty element for the start.
    d.DateEnd.Date = QDate(2020, 12, 31);
    d.Number.Text = QStringLiteral("7");
    d.Accept();
    const QByteArray x = table.Xml(0);
    EXPECT_TRUE(x.contains("<DocCategory><Code_Document>" + d.KindList[1].FCode.toUtf8() + "</Code_Document>"));
    EXPECT_TRUE(x.contains("<Number>7</Number><Duration><Stopped>2020-12-31</Stopped></Duration></DocCategory>"))
        << x.constData();
    EXPECT_FALSE(x.contains("AppliedFiles"));

    // A kind the prefix does not offer stays as it was read.
    table.Edit();
    // The fragment is put into the row directly, between Edit and Post, because the dialog offers
    // no way to choose a code that is missing from its list.
    table.SetValue(QStringLiteral("XML"), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Document>"
                                                     "<Code_Document>999999999999</Code_Document><Number>1</Number>"
                                                     "<AppliedFiles><AppliedFile Name=\"Images\\a.pdf\" Kind=\"01\"/>"
                                                     "</AppliedFiles></Document>\n"));
    table.Post();
    TDocument4Record e;
    e.OpenForRecord(rmEdit, table, QStringLiteral("Document"), QStringLiteral("5584"));
    // Falling back to the first kind offered, as a new document does, would silently change the
    // document when the user merely presses OK.
    EXPECT_EQ(e.DocumentCode, QStringLiteral("999999999999"));
    EXPECT_EQ(e.Files.Count(), 1);
    e.Accept();
    EXPECT_TRUE(table.Xml(0).contains("<Code_Document>999999999999</Code_Document>"));
    EXPECT_TRUE(table.Xml(0).contains("<AppliedFiles><AppliedFile Name=\"Images\\a.pdf\" Kind=\"01\"/>"));

    // A template accepts an empty number, written empty.
    TDocument4Record t;
    t.OpenForRecord(rmAdd, table, QStringLiteral("Document"), QStringLiteral("5584"), true);
    t.Accept();
    // The add made a second row, so the template's document is at index 1, and row 0 still holds
    // the one edited above.
    EXPECT_TRUE(table.Xml(1).contains("<Number></Number>"));
}

TEST(Document4Record, NoClassifierRefusesOk) {
    QTemporaryDir empty;
    // The classifier folder is a setting outside the dialog. Pointing it at an empty directory
    // leaves the dialog no kinds to offer when it opens.
    SetClassifierFolder(empty.path());
    TRecordTable table(TRecordTable::DocumentFields());
    TDocument4Record d;
    d.OpenForRecord(rmAdd, table, QStringLiteral("Document"), QStringLiteral("5584"));
    // The folder is put back before any check, so that later tests find their classifiers. The
    // dialog was opened without a kind and the restored folder does not give it one.
    SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    d.Number.Text = QStringLiteral("1");
    EXPECT_EQ(Failure([&] { d.Accept(); }),
              QStringLiteral("ComboBoxDocument|Не указано значение обязательного поля \"Вид документа\""));
    EXPECT_EQ(table.Count(), 0);
}

// ---- annex pages ----

TEST(AppliedFile4Page, EmptySectionsAndTheDrawing) {
    for (const char* section :
         {"Survey", "Scheme_Geodesic_Plotting", "Scheme_Disposition_Parcels", "Agreement_Document"}) {
        TAppliedFile4Page p{QString::fromLatin1(section)};
        // An empty section leaves no element behind, not even an empty one. The drawing below is
        // the section that refuses to be empty outside a template.
        EXPECT_EQ(Written(p), QStringLiteral("<R/>"));
    }
    TAppliedFile4Page diagram(QStringLiteral("Diagram_Parcels_SubParcels"));
    EXPECT_EQ(Failure([&] { Written(diagram); }),
              QStringLiteral("GridImage|Не указаны данные по чертежу земельных участков и их частей"));
    EXPECT_EQ(Written(diagram, true), QStringLiteral("<R/>")); // a blank template saves
    const TXmlDocument doc = TXmlDocument::Parse(
        "<Survey><AppliedFile Name=\"Images\\a.pdf\" Kind=\"01\"/><Other Name=\"b\"/></Survey>");
    TAppliedFile4Page s(QStringLiteral("Survey"));
    s.LoadFromXml(doc.Root());
    // A child is taken as a file whatever its element is called. On saving it becomes an
    // AppliedFile, and the Kind it lacked is written as "01".
    EXPECT_EQ(Written(s), QStringLiteral("<R><Survey><AppliedFile Name=\"Images\\a.pdf\" Kind=\"01\"/>"
                                         "<AppliedFile Name=\"b\" Kind=\"01\"/></Survey></R>"));
}

TEST(AppliedFile4Page, SameNamesGetUniqueCopiesAndFailedCopyWritesNothing) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("a")));
    QDir().mkpath(dir.filePath(QStringLiteral("b")));
    WriteAll(dir.filePath(QStringLiteral("a/scan.pdf")), "A");
    WriteAll(dir.filePath(QStringLiteral("b/scan.pdf")), "B");
    TBoundaryPlan plan(4, &Plan4Pages());
    auto& survey = Page<TAppliedFile4Page>(plan, "FSurveyNode");
    survey.Files.Add(dir.filePath(QStringLiteral("a/scan.pdf")));
    survey.Files.Add(dir.filePath(QStringLiteral("b/scan.pdf")));
    auto& diagram = Page<TAppliedFile4Page>(plan, "FDiagramNode");
    diagram.Files.Add(dir.filePath(QStringLiteral("gone.pdf")));
    // The plan is otherwise nearly empty. Without template mode a missing required value would
    // stop the save before any file is copied, and the copy failure could not be seen.
    plan.TemplateMode = true;
    // A template names its client too.
    dynamic_cast<TTitle4Page&>(*plan.Section(QStringLiteral("FHeadNode"))).Clients.Append();
    dynamic_cast<TTitle4Page&>(*plan.Section(QStringLiteral("FHeadNode"))).Clients.Post();
    plan.FileName = dir.filePath(QStringLiteral("out/plan.xml"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    // A file that cannot be copied: reported, no plan written, the rows keep their paths.
    EXPECT_THROW(plan.SavePlan(), EInOutError);
    EXPECT_FALSE(QFileInfo::exists(plan.FileName));
    // The survey's own files exist and could be copied, so this row would already hold its new
    // name if rows were changed file by file. Rows may be changed after all copies have succeeded;
    // otherwise a second save would lose the way to the source files.
    EXPECT_EQ(survey.Files.Rows()[0].File, dir.filePath(QStringLiteral("a/scan.pdf")));
    diagram.Files.Clear();
    plan.SavePlan();
    // The retry uses the same plan object. The names must still be scan.pdf and scan (2).pdf, so
    // whatever the failed save left in the folder must not push them on to higher numbers.
    EXPECT_TRUE(ReadAll(plan.FileName)
                    .contains("<Survey><AppliedFile Name=\"Images\\scan.pdf\" Kind=\"01\"/>"
                              "<AppliedFile Name=\"Images\\scan (2).pdf\" Kind=\"01\"/></Survey>"));
    // The content is compared as well, because a right name alone would not show that the second
    // scan was kept apart from the first.
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("out/Images/scan (2).pdf"))), QByteArray("B"));
    EXPECT_EQ(survey.Files.Rows()[1].File, QStringLiteral("Images\\scan (2).pdf"));
}

TEST(Conclusion4Page, LinesJoinedByCrLf) {
    TConclusion4Page c;
    EXPECT_EQ(Written(c), QStringLiteral("<R/>"));
    c.Text = QStringLiteral("один\nдва");
    const QString out = Written(c);
    // The carriage return is written as a character reference because an XML parser turns a
    // literal CR LF into a single LF. The reference survives parsing, and the load then brings the
    // text back to plain line feeds.
    EXPECT_EQ(out, QStringLiteral("<R><Conclusion>один&#13;\nдва</Conclusion></R>"));
    const TXmlDocument doc = TXmlDocument::Parse(out.toUtf8());
    TConclusion4Page back;
    back.LoadFromXml(Xml::Child(doc.Root(), QStringLiteral("Conclusion")));
    EXPECT_EQ(back.Text, c.Text);
}

TEST(InputData4Page, EmptyPageAndCoordinateChecks) {
    TInputData4Page in;
    // This section is written even when it is empty, unlike the annex sections and the conclusion.
    EXPECT_EQ(Written(in), QStringLiteral("<R><Input_Data/></R>"));
    const int id = in.Geodesic.Append({QStringLiteral("П1")});
    // A point without coordinates never goes out at zero.
    EXPECT_EQ(Failure([&] { Written(in); }),
              QStringLiteral("GridGeodesic|Не указано значение обязательного поля \"Координата X\""));
    EXPECT_EQ(Written(in, true), QStringLiteral("<R><Input_Data><Geodesic_Bases><Geodesic_Base><PName>П1</PName>"
                                                "<PKind></PKind><PKlass></PKlass><OrdX></OrdX><OrdY></OrdY>"
                                                "</Geodesic_Base></Geodesic_Bases></Input_Data></R>"));
    // Columns count from 0 in the order of the written elements: PName, PKind, PKlass, OrdX, OrdY.
    // So 3 is X and 4 is Y, and a valid X lets the check get as far as Y.
    in.Geodesic.SetValue(id, 3, QStringLiteral("1.5"));
    in.Geodesic.SetValue(id, 4, QStringLiteral("12a"));
    // A template may leave a coordinate empty, but text that is not a number is refused in both
    // modes.
    for (const bool asTemplate : {false, true})
        EXPECT_EQ(Failure([&] { Written(in, asTemplate); }),
                  QStringLiteral("GridGeodesic|«Координата Y» = \"12a\" не является числом."));
}

TEST(InputData4Page, ItemsOfAnyNameAndMissingChildren) {
    const TXmlDocument doc = TXmlDocument::Parse(
        "<Input_Data><Documents><Paper><Code_Document>558401010101</Code_Document><Name>Н</Name>"
        "<Number>5</Number><Date>2014-01-02</Date></Paper></Documents>"
        "<Geodesic_Bases><Geodesic_Base><PName>A</PName><OrdX>1,5</OrdX></Geodesic_Base></Geodesic_Bases>"
        "<Means_Survey><Means_Survey><Name>Leica</Name></Means_Survey></Means_Survey>"
        "<Realty><OKS><CadastralNumber>50:01:0000001:1</CadastralNumber></OKS></Realty>"
        "<SubParcels><X><Number_Record>2</Number_Record></X></SubParcels></Input_Data>");
    TInputData4Page in;
    in.LoadFromXml(doc.Root());
    ASSERT_EQ(in.Documents.Count(), 1);
    EXPECT_EQ(in.Documents.Value(0, QStringLiteral("NAME")).toString(), QStringLiteral("Н"));
    EXPECT_EQ(in.Documents.Value(0, QStringLiteral("DATE")).toDate(), QDate(2014, 1, 2));
    // The row keeps the coordinate as the file spelled it, with a comma. It is turned into 1.5
    // when written, as the check further down shows.
    EXPECT_EQ(in.Geodesic.Rows()[0].Values, (QStringList{"A", "", "", "1,5", ""}));
    EXPECT_EQ(in.Survey.Rows()[0].Values, (QStringList{"Leica", "", ""}));
    EXPECT_EQ(in.SubParcels.Rows()[0].Values, (QStringList{"", "2"}));
    // The loaded point has no Y, and a normal save refuses a point with a missing coordinate, so
    // it is filled in before writing.
    in.Geodesic.SetValue(in.Geodesic.Rows()[0].Id, 4, QStringLiteral("2"));
    const QString out = Written(in);
    // A document goes back under the element name it was read with, because its fragment is kept.
    // The subparcel read from X is rebuilt from its row's values and takes the standard name
    // SubParcel.
    EXPECT_TRUE(out.contains(QStringLiteral("<Documents><Paper>"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("<OrdX>1.5</OrdX><OrdY>2</OrdY>")));
    EXPECT_TRUE(out.contains(QStringLiteral(
        "<Means_Survey><Means_Survey><Name>Leica</Name><Certificate></Certificate><Certificate_Verification>"
        "</Certificate_Verification></Means_Survey></Means_Survey>")));
    EXPECT_TRUE(out.contains(QStringLiteral("<SubParcels><SubParcel><CadastralNumber></CadastralNumber>"
                                            "<Number_Record>2</Number_Record></SubParcel></SubParcels>")));
}

TEST(NodalPointSchemes4Page, BothListsOrNeither) {
    TNodalPointSchemes4Page n;
    EXPECT_EQ(Written(n), QStringLiteral("<R/>"));
    n.Points.Append({QStringLiteral("н1")});
    // The refusal names the list that is missing: a point without files is reported at the image
    // grid, and files without a point at the grid of points.
    EXPECT_EQ(Failure([&] { Written(n); }), QStringLiteral("GridImage|Не указан ни один приложенный файл с образом"));
    TNodalPointSchemes4Page f;
    f.Files.Add(QStringLiteral("Images\\a.jpg"), false);
    EXPECT_EQ(Failure([&] { Written(f); }), QStringLiteral("GridNodal|Не указан ни один абрис узловой точки"));
    // Both layouts read the same: the files beside the schemes (earlier plans) and inside them (as
    // the state's schema nests them; a file several schemes name is one file). A point without
    // Definition is empty, and is written absent, as the schema lets it be. Written nested, every
    // scheme holding every file.
    const char* const layouts[] = {
        "<NodalPointSchemes><AppliedFile Name=\"Images\\a.jpg\" Kind=\"01\"/><NodalPointScheme/>"
        "<Other/><NodalPointScheme Definition=\"н2\"/><AppliedFile Name=\"Images\\b.jpg\" Kind=\"01\"/>"
        "</NodalPointSchemes>",
        "<NodalPointSchemes><NodalPointScheme><AppliedFile Name=\"Images\\a.jpg\" Kind=\"01\"/>"
        "<AppliedFile Name=\"Images\\b.jpg\" Kind=\"01\"/></NodalPointScheme><Other/>"
        "<NodalPointScheme Definition=\"н2\"><AppliedFile Name=\"Images\\b.jpg\" Kind=\"01\"/>"
        "</NodalPointScheme></NodalPointSchemes>",
    };
    const QString files = QStringLiteral("<AppliedFile Name=\"Images\\a.jpg\" Kind=\"01\"/>"
                                         "<AppliedFile Name=\"Images\\b.jpg\" Kind=\"01\"/>");
    for (const char* layout : layouts) {
        SCOPED_TRACE(layout);
        const TXmlDocument doc = TXmlDocument::Parse(layout);
        TNodalPointSchemes4Page l;
        l.LoadFromXml(doc.Root());
        // This is a normal save, so a point whose Definition is empty still counts as a point and
        // does not bring back the refusal for a missing one.
        EXPECT_EQ(Written(l), QStringLiteral("<R><NodalPointSchemes><NodalPointScheme>") + files +
                                  QStringLiteral("</NodalPointScheme><NodalPointScheme Definition=\"н2\">") + files +
                                  QStringLiteral("</NodalPointScheme></NodalPointSchemes></R>"));
    }
    // A template's files without a point stay beside the schemes and come back as they were.
    TSaveContext templ;
    templ.TemplateMode = true;
    TXmlDocument out(QStringLiteral("R"));
    // The page saved here has a file and no points, which a normal save refused above; template
    // mode lets it through.
    f.SaveToXml(out.Root(), templ);
    TNodalPointSchemes4Page back;
    back.LoadFromXml(Xml::Child(out.Root(), QStringLiteral("NodalPointSchemes")));
    EXPECT_EQ(back.Points.Count(), 0);
    ASSERT_EQ(back.Files.Count(), 1);
    EXPECT_EQ(back.Files.Rows()[0].File, QStringLiteral("Images\\a.jpg"));
}

TEST(Appendix4Page, DocumentsDirectlyInOrder) {
    TAppendix4Page a;
    EXPECT_EQ(Written(a), QStringLiteral("<R/>"));
    const TXmlDocument doc = TXmlDocument::Parse(
        "<Appendix><Document><Code_Document>558401010101</Code_Document><Number>1</Number></Document>"
        "<Doc2><Code_Document>558401010101</Code_Document><Number>2</Number></Doc2></Appendix>");
    a.LoadFromXml(doc.Root());
    // Documents stand directly under Appendix, without the Documents wrapper used in Input_Data.
    // Each keeps its own element name, so Doc2 is not renamed to Document.
    EXPECT_EQ(Written(a), QStringLiteral("<R><Appendix><Document><Code_Document>558401010101</Code_Document>"
                                         "<Number>1</Number></Document><Doc2><Code_Document>558401010101</Code_Document>"
                                         "<Number>2</Number></Doc2></Appendix></R>"));
}
