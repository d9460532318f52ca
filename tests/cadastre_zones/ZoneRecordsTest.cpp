// The declarant and base-document records of the zones editor.

#include "ZonesTestUtil.h"

// One table runs through the whole test: the loop adds three persons, then the agent is appended,
// so the later steps depend on which row is current.
TEST_F(ZonesTest, PersonAndAgentFragments) {
    TRecordTable table(TRecordTable::PartyFields());
    struct TCase {
        const char* Sex;
        const char* Written; // "" : no Sex
    };
    // The stored codes are Latin letters while the record holds Cyrillic ones: "М" is written as
    // "M" and "Ж" as "F". The dash leaves the text of Sex empty.
    for (const TCase& c : {TCase{"-", ""}, TCase{"М", "M"}, TCase{"Ж", "F"}}) {
        TZonePersonRecord r;
        r.OpenForRecord(rmAdd, table, 0);
        // The trailing space checks the joining of names: "Иванов " and "Иван" must give NAME
        // "Иванов Иван" with a single space between them.
        r.Surname.Text = QStringLiteral("Иванов ");
        r.First.Text = QStringLiteral("Иван");
        r.Sex = QString::fromUtf8(c.Sex);
        r.Accept();
        // Accept must leave the row it appended as the current one; otherwise the second and third
        // passes would read the first person's XML.
        const TXmlDocument x = TXmlDocument::Parse(table.Xml(table.Current()));
        EXPECT_EQ(Xml::Name(x.Root()), QStringLiteral("Person"));
        EXPECT_EQ(Xml::ChildText(x.Root(), QStringLiteral("Sex")), QString::fromUtf8(c.Written));
        EXPECT_EQ(Xml::ChildText(x.Root(), QStringLiteral("IsUnderAge")), QStringLiteral("0"));
        EXPECT_EQ(Xml::Child(x.Root(), QStringLiteral("Location")), nullptr);
        EXPECT_EQ(table.Value(QStringLiteral("NAME")).toString(), QStringLiteral("Иванов Иван"));
        EXPECT_EQ(table.Value(QStringLiteral("ADDRESS")).toString(), QString());
    }
    // Reading: "f" is "Ж", anything unknown "-".
    for (const auto& [read, shown] : {std::pair{"f", "Ж"}, std::pair{"X", "-"}}) {
        TRecordTable t(TRecordTable::PartyFields());
        t.Append();
        // TYPE 0 marks a person row and 3, used further down, the agent. The row is filled by hand
        // so that reading is tested apart from what Accept writes.
        t.SetValue(QStringLiteral("TYPE"), 0);
        t.SetValue(QStringLiteral("XML"), QByteArray("<Person><FIO><Surname>A</Surname><First>B</First></FIO><Sex>") +
                                              read + "</Sex></Person>");
        t.Post();
        TZonePersonRecord r;
        r.OpenForRecord(rmEdit, t, 0);
        EXPECT_EQ(r.Sex, QString::fromUtf8(shown));
    }
    // An agent row reopens as the agent, whatever kind the caller passed.
    TZonePersonRecord agent;
    agent.OpenForRecord(rmAdd, table, 3);
    EXPECT_EQ(agent.Caption, QStringLiteral("Добавление доверенного лица"));
    agent.Surname.Text = QStringLiteral("Петров");
    agent.First.Text = QStringLiteral("Петр");
    agent.Appointment.Text = QStringLiteral("Юрист");
    agent.Accept();
    EXPECT_EQ(table.Value(QStringLiteral("TYPE")).toInt(), 3);
    TZonePersonRecord again;
    // rmEdit takes the table's current row, which is the agent just appended; its stored TYPE 3
    // wins over the 0 passed here.
    again.OpenForRecord(rmEdit, table, 0);
    EXPECT_EQ(again.Caption, QStringLiteral("Изменение доверенного лица"));
    EXPECT_TRUE(again.AppointmentVisible());
    EXPECT_EQ(again.Appointment.Text, QStringLiteral("Юрист"));
    // A failed required check leaves the table; a template stores the empty names.
    const TRecordTable before = table;
    TZonePersonRecord empty;
    empty.OpenForRecord(rmAdd, table, 0);
    EXPECT_THROW(empty.Accept(), EControlException);
    // The copy was taken before OpenForRecord, so a row appended on opening would break this
    // comparison as surely as one left by the failed Accept.
    EXPECT_TRUE(table == before);
    empty.OpenForRecord(rmAdd, table, 0, true);
    empty.Accept();
    EXPECT_TRUE(table.Xml(table.Current()).contains("<FIO><Surname></Surname><First></First></FIO>"));
}

TEST_F(ZonesTest, DeclarantRuleOfThePage) {
    TZoneDocumentPage page;
    AddAgent(page, QStringLiteral("Петров"));
    EXPECT_TRUE(page.FAgentPresent());
    EXPECT_FALSE(page.FDeclarantPresent());
    AddGovernance(page, QStringLiteral("Совет"));
    EXPECT_TRUE(page.FDeclarantPresent());
    // Row 1 is the governance body, added after the agent in row 0. With it gone the answer turns
    // false again, so it must follow the rows present, and an agent alone does not count as a
    // declarant.
    page.Declarants.Delete(1);
    EXPECT_FALSE(page.FDeclarantPresent());
}

TEST_F(ZonesTest, BaseDocumentCountsDatesAndImages) {
    TRecordTable table(TRecordTable::DocumentFields());
    TZoneDocumentRecord r;
    r.OpenForRecord(rmAdd, table);
    // Only the root of the "5584" branch is left out; nested kinds are indented.
    EXPECT_EQ(IndexOfCode(r.KindList, QStringLiteral("558400000000")), -1);
    EXPECT_EQ(TDocumentRecord::KindItemText({QStringLiteral("558401010100"), QStringLiteral("X")}),
              QStringLiteral("      X"));
    r.Number.Text = QStringLiteral("5");
    r.QuantityOriginal.Text = QStringLiteral("2");
    // The kind and name stay as opened here and in the Accept that succeeds later, so it is the
    // absent sheet count that causes this refusal.
    EXPECT_THROW(r.Accept(), EControlException); // sheets missing
    EXPECT_EQ(table.Count(), 0);
    for (const char* bad : {"0", "-3", "x"}) {
        r.QuantitySheets.Text = QString::fromLatin1(bad);
        // Template mode lets required fields stay empty, but a count that is filled in wrongly
        // must be refused in both modes.
        for (bool templ : {false, true}) {
            r.TemplateMode = templ;
            EXPECT_THROW(r.Accept(), EControlException) << bad;
        }
    }
    // The loop ends with template mode on; without this reset the Accept below would run under the
    // looser rules.
    r.TemplateMode = false;
    EXPECT_EQ(table.Count(), 0);
    // Leading zeros are dropped on storing: "007" becomes Original_Sheet "7".
    r.QuantitySheets.Text = QStringLiteral("007");
    // Only the end date is set, so Duration must hold the single child Stopped, with no empty
    // element for a start date.
    r.DateEnd.Date = QDate(2030, 1, 2);
    r.SourcePublication.Text = QStringLiteral("Газета");
    r.Accept();
    const TXmlDocument x = TXmlDocument::Parse(table.Xml(0));
    const TXmlNode q = Xml::Child(x.Root(), QStringLiteral("Quantity"));
    EXPECT_EQ(Xml::Attr(q, QStringLiteral("Original_Sheet")), QStringLiteral("7"));
    const TXmlNode duration = Xml::Child(x.Root(), QStringLiteral("Duration"));
    ASSERT_NE(duration, nullptr);
    EXPECT_EQ(Xml::Children(duration).size(), 1);
    EXPECT_EQ(Xml::ChildText(duration, QStringLiteral("Stopped")), QStringLiteral("2030-01-02"));
    EXPECT_EQ(Xml::ChildText(x.Root(), QStringLiteral("SourcePublication")), QStringLiteral("Газета"));
    // A kind chosen fills the name; a name typed afterwards stays.
    r.OpenForRecord(rmAdd, table);
    // Taking the first listed kind keeps the test independent of the dictionary's contents, but
    // the list must not be empty.
    r.ChooseKind(r.KindList[0].FCode);
    EXPECT_EQ(r.Name.Text, r.KindList[0].FName);
}

TEST_F(ZonesTest, ViewOpensOnlyPicturesInsideTheFolderOrChosenHere) {
    // The files really exist, so a refusal below comes from the path rule and not from a missing
    // file.
    WriteAll(Path(QStringLiteral("doc/Images/x.jpg")), "x");
    WriteAll(Path(QStringLiteral("doc/run.jpg.exe")), "x");
    WriteAll(Path(QStringLiteral("other/y.png")), "y");
    WriteAll(Path(QStringLiteral("other/z.png")), "z");
    QSet<QString> picked;
    TZoneDocumentRecord r;
    // The record keeps a pointer to this set, which is declared first and so outlives it.
    r.PickedImages = &picked;
    r.DocumentFolder = Path(QStringLiteral("doc"));
    // Rows assigned directly do not count as chosen here. Rows 1 and 2 name the same existing
    // picture outside the folder, once by full path and once by climbing out with "..".
    r.Images = {QStringLiteral("Images\\x.jpg"), Path(QStringLiteral("other/y.png")), QStringLiteral("..\\other\\y.png"),
                QStringLiteral("run.jpg.exe")};
    // AddImage appends the picture as row 4 and makes it openable although it lies outside the
    // document's folder.
    r.AddImage(Path(QStringLiteral("other/z.png")));
    struct TCase {
        int Row;
        QString Opened; // empty: refused
    };
    // Row 0 also shows the stored backslash resolved to a real path; row 3 lies inside the folder
    // but is refused because its last extension is not a picture's.
    const TCase cases[] = {{0, Path(QStringLiteral("doc/Images/x.jpg"))},
                           {1, {}},
                           {2, {}},
                           {3, {}},
                           {4, Path(QStringLiteral("other/z.png"))}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Row);
        if (c.Opened.isEmpty())
            EXPECT_THROW(r.ViewPath(c.Row), ETerravox);
        else
            EXPECT_EQ(r.ViewPath(c.Row), c.Opened);
    }
    // A document not saved yet has no folder: only what was chosen here opens.
    r.DocumentFolder.clear();
    // Row 0 opened while the folder was set; a relative name has nothing to resolve against now,
    // while row 4 does not depend on the folder.
    EXPECT_THROW(r.ViewPath(0), ETerravox);
    EXPECT_EQ(r.ViewPath(4), Path(QStringLiteral("other/z.png")));
}
