// The records of the party and document dialogs without widgets: their fragments, the shared
// protocol over the caller's table, and the codes and addresses that must survive an edit.

#include "PartiesTestUtil.h"

#include "cadastre/PartyRecords.h"

namespace {

// The fragment without its declaration.
QString Body(const QByteArray& Bytes) {
    // Drops everything up to and including the end of the declaration, then the white space at
    // both ends, so the expected texts can be written as a bare element. A text without a
    // declaration is just trimmed.
    QString text = QString::fromUtf8(Bytes);
    if (text.startsWith(QStringLiteral("<?xml")))
        text = text.mid(text.indexOf(QStringLiteral("?>")) + 2);
    return text.trimmed();
}

// The reverse of Body: puts a declaration before the element and encodes the whole as UTF-8, as
// the declaration says.
QByteArray Fragment(const QString& Xml) {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + Xml.toUtf8();
}

// Fixture for the record classes behind the dialogs. A record loads its fields from a table row in
// OpenForRecord, a test changes them directly where a user would type, and Accept checks them and
// writes the row.
class PartyRecords : public ::testing::Test {
protected:
    TKladrFolder Kladr; // also points the classifiers at the repository's GKN folder
};

// A row in edit mode for Record, holding Xml as its fragment.
void EditRow(TRecordDialogState& Record, TRecordTable& Table, const QByteArray& Xml) {
    // The row gets nothing but its XML, so what the record shows after opening can come from the
    // fragment alone. It is posted before OpenForRecord, which works on the table's current row,
    // here the one just added.
    Table.Append();
    Table.SetValue(QStringLiteral("XML"), Xml);
    Table.Post();
    Record.OpenForRecord(rmEdit, Table);
}

} // namespace

// One round-trip case. Make builds a new record for it, so nothing carries over between cases, and
// it returns the common base class, which lets one loop run four kinds of record.
struct TRoundTrip {
    const char* What;
    std::function<std::unique_ptr<TRecordDialogState>()> Make;
    QStringList Fields;
    QString Xml;
};

TEST_F(PartyRecords, EveryFragmentRoundTripsExactly) {
    // The fragments are compared as text, so the order of the elements, the escaped characters and
    // the form of the dates must come back unchanged, not merely the values. Between them the
    // fragments use nested parts too: an address with attributes and a document's duration.
    const QList<TRoundTrip> cases = {
        {"person",
         [] { return std::make_unique<TPersonRecord>(); },
         TRecordTable::PartyFields(),
         QStringLiteral(
             "<Person><FIO><Surname>Иванов</Surname><First>Иван</First><Patronymic>Петрович</Patronymic></FIO>"
             "<DateBirth>1970-01-02</DateBirth><Place_Birth>г. Тверь</Place_Birth>"
             "<Location><Code_OKATO>28401000000</Code_OKATO><Region>69</Region><City Name=\"Тверь\" Type=\"г\"/>"
             "<Street Name=\"Новая\" Type=\"ул\"/><Level1 Type=\"д\" Value=\"5\"/><Note>у моста</Note></Location>"
             "<E-mail>i@example.org</E-mail><Phone>123</Phone><Citizenship>РФ</Citizenship>"
             "<IsUnderAge>1</IsUnderAge><Contact_Info>вечером &lt;после 18&gt;</Contact_Info><Sex>F</Sex>"
             "<SNILS>112-233-445 95</SNILS></Person>")},
        {"legal entity",
         [] { return std::make_unique<TOrganizationRecord>(); },
         TRecordTable::PartyFields(),
         QStringLiteral(
             "<Organization><Name>ООО \"Ромашка\"</Name><Code_OPF>12300</Code_OPF><INN>6901000000</INN>"
             "<Location><Region>69</Region><Other>офис 1</Other></Location><E-mail>r@example.org</E-mail>"
             "<Code_CPP>690101001</Code_CPP><Code_OGRN>1026900000000</Code_OGRN><Phone>1</Phone>"
             "<Country>Россия</Country><Contact_Info>к</Contact_Info><RegDate>2002-12-31</RegDate>"
             "<Registration_Agency>ИФНС</Registration_Agency></Organization>")},
        {"public-law subject",
         [] { return std::make_unique<TGovernanceRecord>(); },
         TRecordTable::PartyFields(),
         QStringLiteral(
             "<Governance><Name>Администрация</Name><Governance_Code>007001001002</Governance_Code>"
             "<RegNumber>77</RegNumber><RegDate>2001-02-03</RegDate><E-mail>a@example.org</E-mail>"
             "<Phone>2</Phone><Country>Россия</Country><Address>Тверь, ул. Советская, 1</Address>"
             "<Contact_Info>приёмная</Contact_Info></Governance>")},
        {"document",
         [] { return std::make_unique<TDocumentRecord>(); },
         TRecordTable::DocumentFields(),
         QStringLiteral(
             "<Document><Code_Document>558401010101</Code_Document><Name>Свидетельство</Name>"
             "<Series>69-АА</Series><Number>000123</Number><Date>2010-05-06</Date><IssueOrgan>Управление</IssueOrgan>"
             "<NumberReg>1-2</NumberReg><DateReg>2010-05-07</DateReg><Duration><Started>2010-05-08</Started>"
             "<Stopped>2020-05-08</Stopped></Duration><Register>нотариус</Register><Desc>нет</Desc>"
             "<IssueOrgan_Code>690-001</IssueOrgan_Code></Document>")},
    };
    for (const TRoundTrip& c : cases) {
        const std::unique_ptr<TRecordDialogState> record = c.Make();
        TRecordTable table(c.Fields);
        EditRow(*record, table, Fragment(c.Xml));
        EXPECT_EQ(record->Caption, record->EditCaption()) << c.What;
        // SaveFragment is checked before Accept to show that the record's fields alone give the
        // fragment, apart from the writing of the row.
        EXPECT_EQ(Body(record->SaveFragment()), c.Xml) << c.What;
        record->Accept();
        // Accepting in edit mode replaces the row; a second row would mean it had been added.
        EXPECT_EQ(table.Count(), 1) << c.What;
        EXPECT_EQ(Body(table.Xml(0)), c.Xml) << c.What;
    }
}

TEST_F(PartyRecords, PersonRowAndFragmentOfAFewFields) {
    TPersonRecord p;
    TRecordTable table(TRecordTable::PartyFields());
    p.OpenForRecord(rmAdd, table);
    EXPECT_EQ(p.Caption, QStringLiteral("Добавление физического лица"));
    // The trailing space shows the difference between the two outputs: the NAME column gets
    // "Иванов Иван", trimmed, while the fragment keeps the surname with its space.
    p.Surname.Text = QStringLiteral("Иванов ");
    p.First.Text = QStringLiteral("Иван");
    p.Accept();
    ASSERT_EQ(table.Count(), 1);
    // The TYPE column tells the kinds of party apart in the shared table; a person is 0.
    EXPECT_EQ(table.Value(0, QStringLiteral("TYPE")).toInt(), 0);
    EXPECT_EQ(table.Value(0, QStringLiteral("NAME")).toString(), QStringLiteral("Иванов Иван"));
    // No address was given, so the column is empty and the fragment has no Location.
    EXPECT_EQ(table.Value(0, QStringLiteral("ADDRESS")).toString(), QString());
    // Surname as typed; no patronymic, no sex; the under-age flag always.
    EXPECT_EQ(Body(table.Xml(0)), QStringLiteral("<Person><FIO><Surname>Иванов </Surname><First>Иван</First></FIO>"
                                                 "<IsUnderAge>0</IsUnderAge></Person>"));
    // The new row becomes the current one, so opening for edit right afterwards finds it.
    EXPECT_EQ(table.Current(), 0);
}

TEST_F(PartyRecords, SexIsReadIgnoringCaseAndAnythingElseIsNone) {
    // The second of each pair is the Cyrillic label the dialog shows. Stored values in either case
    // give the same label, and an unknown or empty one gives "-" instead of an error.
    const std::pair<const char*, const char*> cases[] = {
        {"m", "М"}, {"M", "М"}, {"f", "Ж"}, {"X", "-"}, {"", "-"}};
    for (const auto& [stored, shown] : cases) {
        TPersonRecord p;
        TRecordTable table(TRecordTable::PartyFields());
        EditRow(p, table,
                Fragment(QStringLiteral("<Person><FIO><Surname>А</Surname><First>Б</First></FIO><Sex>%1</Sex></Person>")
                             .arg(QString::fromUtf8(stored))));
        EXPECT_EQ(p.Sex, QString::fromUtf8(shown)) << stored;
    }
}

TEST_F(PartyRecords, AnAddressWithoutDisplayTextIsWritten) {
    // Whether there is an address to write must be decided from its fields, not from its display
    // text. Each case fills a single field, which would be lost if an address with little or
    // nothing to show were taken for none.
    const std::pair<const char*, std::function<void(TAddress&)>> cases[] = {
        {"only the note", [](TAddress& a) { a.FNote = QStringLiteral("у старой мельницы"); }},
        {"only a postal code", [](TAddress& a) { a.FPostalCode = QStringLiteral("170000"); }},
        {"only the KLADR code", [](TAddress& a) { a.FKLADR = QStringLiteral("6900000100000"); }},
    };
    for (const auto& [what, fill] : cases) {
        TPersonRecord p;
        TRecordTable table(TRecordTable::PartyFields());
        p.OpenForRecord(rmAdd, table);
        p.Surname.Text = QStringLiteral("А");
        p.First.Text = QStringLiteral("Б");
        fill(p.FAddress);
        // Copied now, because opening the row again reloads FAddress from the fragment and the
        // typed value would be gone.
        const TAddress typed = p.FAddress;
        p.Accept();
        // Read back in the dialog: the address is still there.
        p.OpenForRecord(rmEdit, table);
        EXPECT_EQ(p.FAddress, typed) << what;
        EXPECT_TRUE(Body(table.Xml(0)).contains(QStringLiteral("<Location>"))) << what;
    }
    // The ADDRESS column of an address that is nothing but a note shows the note, so the row does
    // not look as if it had no address.
    TPersonRecord p;
    TRecordTable table(TRecordTable::PartyFields());
    p.OpenForRecord(rmAdd, table);
    p.Surname.Text = QStringLiteral("А");
    p.First.Text = QStringLiteral("Б");
    p.FAddress.FNote = QStringLiteral("у старой мельницы");
    p.Accept();
    EXPECT_EQ(table.Value(0, QStringLiteral("ADDRESS")).toString(), QStringLiteral("у старой мельницы"));
}

TEST_F(PartyRecords, ALoadedAddressShowsItsRegionWithoutTheDirectory) {
    // With no directory to look in, the region's name is unknown and its code stands in for it: 69
    // gives "69, Тверь г".
    SetKladrFolder(QStringLiteral("/nonexistent/KLADR"));
    TOrganizationRecord o;
    TRecordTable table(TRecordTable::PartyFields());
    // The record is opened after the folder was changed, so the address is loaded without the
    // directory from the start.
    EditRow(o, table,
            Fragment(QStringLiteral("<Organization><Name>Н</Name><Location><Region>69</Region>"
                                    "<City Name=\"Тверь\" Type=\"г\"/></Location></Organization>")));
    EXPECT_EQ(o.FAddress.DisplayText(), QStringLiteral("69, Тверь г"));
    o.Accept();
    EXPECT_EQ(table.Value(0, QStringLiteral("ADDRESS")).toString(), QStringLiteral("69, Тверь г"));
    EXPECT_TRUE(Body(table.Xml(0)).contains(QStringLiteral("<Region>69</Region>")));
}

// Opens a fragment with a code its list does not hold, changes nothing and accepts. Replacing the
// code by a default, such as the first of the list, would alter the user's data without a word.
TEST_F(PartyRecords, UnknownCodesAreKeptAndWrittenBackUnchanged) {
    struct TCase {
        const char* What;
        std::function<std::unique_ptr<TRecordDialogState>()> Make;
        QStringList Fields;
        QString Xml;
    };
    // The two documents differ in why their code is missing: the first lies outside the 5584
    // branch, the second has the right prefix but is not in the list. The other fields are the
    // ones Accept requires, so that it goes through.
    const QList<TCase> cases = {
        {"document kind outside the 5584 list",
         [] { return std::make_unique<TDocumentRecord>(); },
         TRecordTable::DocumentFields(),
         QStringLiteral("<Document><Code_Document>558203000000</Code_Document><Number>1</Number></Document>")},
        {"document kind of a newer classifier",
         [] { return std::make_unique<TDocumentRecord>(); },
         TRecordTable::DocumentFields(),
         QStringLiteral("<Document><Code_Document>558499999999</Code_Document><Number>1</Number></Document>")},
        {"legal form the classifier lacks",
         [] { return std::make_unique<TOrganizationRecord>(); },
         TRecordTable::PartyFields(),
         QStringLiteral("<Organization><Name>Н</Name><Code_OPF>99999</Code_OPF></Organization>")},
        {"public-law kind the classifier lacks",
         [] { return std::make_unique<TGovernanceRecord>(); },
         TRecordTable::PartyFields(),
         QStringLiteral("<Governance><Name>Н</Name><Governance_Code>999999999999</Governance_Code></Governance>")},
    };
    for (const TCase& c : cases) {
        const std::unique_ptr<TRecordDialogState> record = c.Make();
        TRecordTable table(c.Fields);
        EditRow(*record, table, Fragment(c.Xml));
        record->Accept();
        EXPECT_EQ(Body(table.Xml(0)), c.Xml) << c.What;
    }
}

TEST_F(PartyRecords, ListsStartAsTheDialogsShowThem) {
    TOrganizationRecord o;
    // At least one real legal form must follow the "not stated" entry, otherwise the classifier
    // was not loaded.
    ASSERT_GT(o.OPFList.size(), 1);
    EXPECT_EQ(o.OPFList.first(), (TClassifierInfo{QString(), QStringLiteral("<не указано>")}));
    TRecordTable parties(TRecordTable::PartyFields());
    o.OpenForRecord(rmAdd, parties);
    o.Name.Text = QStringLiteral("Н");
    o.Accept();
    // The first entry's code is empty and stays chosen, so no Code_OPF element is written.
    EXPECT_EQ(Body(parties.Xml(0)), QStringLiteral("<Organization><Name>Н</Name></Organization>"));

    TGovernanceRecord g;
    ASSERT_FALSE(g.GovernanceList.isEmpty());
    g.OpenForRecord(rmAdd, parties);
    // Unlike the legal form, the public-law kind has no "not stated" entry: a new record starts
    // with the first code of the list.
    EXPECT_EQ(g.GovernanceCode, g.GovernanceList.first().FCode);
}

TEST_F(PartyRecords, DocumentKindListIsTheIndented5584Branch) {
    TDocumentRecord d;
    // Fatal, since first() must not be called on an empty list.
    ASSERT_FALSE(d.KindList.isEmpty());
    for (const TClassifierInfo& k : d.KindList) {
        EXPECT_TRUE(k.FCode.startsWith(QStringLiteral("5584"))) << k.FCode.toStdString();
        // The root of the branch is a heading rather than a kind, so it is left out although it
        // has the prefix.
        EXPECT_NE(k.FCode, QStringLiteral("558400000000"));
    }
    EXPECT_EQ(d.KindList.first().FCode, QStringLiteral("558401000000"));
    // The indent is three spaces for each non-zero pair among the last three pairs of digits.
    // 558401010100 has two of them, 01 and 01, so it gets six spaces. 558401000001 has one, in the
    // last place, and gets three: what counts is the number of non-zero pairs, not how far right
    // they stand.
    const std::pair<const char*, const char*> cases[] = {
        {"558401000000", ""}, {"558401010000", "   "}, {"558401010100", "      "}, {"558401010101", "         "},
        {"558400000100", "   "}, {"558401000001", "   "}};
    for (const auto& [code, indent] : cases)
        EXPECT_EQ(TDocumentRecord::KindItemText({QString::fromLatin1(code), QStringLiteral("Имя")}),
                  QString::fromLatin1(indent) + QStringLiteral("Имя"))
            << code;
    // The filter goes by prefix and not by length, so the short code 5584 stays; the root and the
    // code beginning with 5585 go, and what is left keeps its order.
    EXPECT_EQ(TDocumentRecord::DocumentKinds({{QStringLiteral("558400000000"), QStringLiteral("a")},
                                              {QStringLiteral("558401000000"), QStringLiteral("b")},
                                              {QStringLiteral("558500000000"), QStringLiteral("c")},
                                              {QStringLiteral("5584"), QStringLiteral("d")}}),
              (TClassifierList{{QStringLiteral("558401000000"), QStringLiteral("b")},
                               {QStringLiteral("5584"), QStringLiteral("d")}}));
}

TEST_F(PartyRecords, ChoosingAKindFillsTheNameLoadingDoesNot) {
    TDocumentRecord d;
    TRecordTable table(TRecordTable::DocumentFields());
    EditRow(d, table,
            Fragment(QStringLiteral("<Document><Code_Document>558401010101</Code_Document><Name>Своё</Name>"
                                    "<Number>1</Number></Document>")));
    // Loading must not apply the kind's name, or a name the user had written would be replaced
    // each time the row is opened.
    EXPECT_EQ(d.Name.Text, QStringLiteral("Своё"));
    // The third entry, taken from the list itself so that the test does not depend on the
    // classifier's wording.
    const TClassifierInfo kind = d.KindList[2];
    // An explicit choice does overwrite the name, even one the user had written.
    d.ChooseKind(kind.FCode);
    EXPECT_EQ(d.Name.Text, kind.FName);
    EXPECT_EQ(d.KindHint, kind.FName);
    // The name is the classifier's own, without the indent that KindItemText adds for the list.
    EXPECT_FALSE(d.Name.Text.startsWith(QLatin1Char(' ')));
}

TEST_F(PartyRecords, DocumentDatesAndItsRow) {
    TDocumentRecord d;
    // The caller's fields may be spelled in another case.
    TRecordTable table({QStringLiteral("Name"), QStringLiteral("Series"), QStringLiteral("Number"),
                        QStringLiteral("Date"), QStringLiteral("Xml")});
    d.OpenForRecord(rmAdd, table);
    EXPECT_EQ(d.Caption, QStringLiteral("Добавление документа"));
    d.Number.Text = QStringLiteral("15");
    d.Serial.Text = QStringLiteral("АБ");
    // An end without a start: Duration must then hold Stopped alone, with no empty Started before
    // it.
    d.DateEnd.Date = QDate(2030, 1, 2);
    d.Accept();
    ASSERT_EQ(table.Count(), 1);
    // The kind was never chosen, so the code is that of the list's first entry. The name was not
    // filled in by that default, and its element is left out.
    EXPECT_EQ(Body(table.Xml(0)), QStringLiteral("<Document><Code_Document>%1</Code_Document><Series>АБ</Series>"
                                                 "<Number>15</Number><Duration><Stopped>2030-01-02</Stopped>"
                                                 "</Duration></Document>")
                                      .arg(d.KindList.first().FCode));
    // An empty date is stored as null, not as some default day, so the table can show it as
    // missing.
    EXPECT_TRUE(table.Value(0, QStringLiteral("DATE")).isNull());
    EXPECT_EQ(table.Value(0, QStringLiteral("NUMBER")).toString(), QStringLiteral("15"));
    // Asked for in lower case while the table spells it "Series" and the record uses its own
    // spelling; the three must meet in one column.
    EXPECT_EQ(table.Value(0, QStringLiteral("series")).toString(), QStringLiteral("АБ"));

    // The same record object is opened again, now on the row it has just added, so its fields come
    // from the stored fragment and not from what was typed.
    d.OpenForRecord(rmEdit, table);
    d.Date.Date = QDate(2009, 8, 7);
    d.Accept();
    // The edit went into the existing row.
    EXPECT_EQ(table.Count(), 1);
    EXPECT_EQ(table.Value(0, QStringLiteral("DATE")).toDate(), QDate(2009, 8, 7));
}

TEST_F(PartyRecords, RequiredFieldsRaiseAtTheirControlAndLeaveTheTableAlone) {
    struct TCase {
        const char* What;
        std::function<std::unique_ptr<TRecordDialogState>()> Make;
        QStringList Fields;
        QString Control, Message;
    };
    const QList<TCase> cases = {
        {"person surname",
         [] { return std::make_unique<TPersonRecord>(); },
         TRecordTable::PartyFields(), "EditSurname", "Не указано значение обязательного поля \"Фамилия\""},
        {"person first name",
         [] {
             auto p = std::make_unique<TPersonRecord>();
             return p;
         },
         TRecordTable::PartyFields(), "EditSurname", "Не указано значение обязательного поля \"Фамилия\""},
        {"legal entity", [] { return std::make_unique<TOrganizationRecord>(); }, TRecordTable::PartyFields(),
         "EditName", "Не указано значение обязательного поля \"Наименование\""},
        {"public-law subject", [] { return std::make_unique<TGovernanceRecord>(); }, TRecordTable::PartyFields(),
         "EditName", "Не указано значение обязательного поля \"Наименование\""},
        {"document", [] { return std::make_unique<TDocumentRecord>(); }, TRecordTable::DocumentFields(),
         "EditNumber", "Не указано значение обязательного поля \"Номер\""},
    };
    for (const TCase& c : cases) {
        const std::unique_ptr<TRecordDialogState> record = c.Make();
        TRecordTable table(c.Fields);
        // Opened for adding and left blank, so Accept stops at the first required field.
        record->OpenForRecord(rmAdd, table);
        try {
            record->Accept();
            ADD_FAILURE() << c.What << ": no exception";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, c.Control) << c.What;
            EXPECT_EQ(e.Message(), c.Message) << c.What;
        }
        // The check comes before the row is started: no row is left, and the table is not stuck in
        // the middle of an edit, which would block the next use.
        EXPECT_EQ(table.Count(), 0) << c.What;
        EXPECT_FALSE(table.Editing()) << c.What;
    }
    TPersonRecord p;
    TRecordTable table(TRecordTable::PartyFields());
    p.OpenForRecord(rmAdd, table);
    // With the surname given, the check moves on to the next required field, the first name. The
    // required fields are checked one at a time and the first empty one raises.
    p.Surname.Text = QStringLiteral("А");
    try {
        p.Accept();
        ADD_FAILURE() << "no exception for the first name";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("EditFirst"));
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Имя\""));
    }
}

TEST_F(PartyRecords, TemplateModeAcceptsEmptyRequiredFields) {
    TPersonRecord p;
    TRecordTable table(TRecordTable::PartyFields());
    // The last argument turns template mode on for this opening.
    p.OpenForRecord(rmAdd, table, true);
    p.Accept();
    // Required elements are written even when empty, so the fragment keeps its shape, while
    // optional ones are left out as usual.
    EXPECT_EQ(Body(table.Xml(0)), QStringLiteral("<Person><FIO><Surname></Surname><First></First></FIO>"
                                                 "<IsUnderAge>0</IsUnderAge></Person>"));
    TDocumentRecord d;
    d.KindList.clear(); // its schema was missing
    TRecordTable documents(TRecordTable::DocumentFields());
    d.OpenForRecord(rmAdd, documents, true);
    // With an empty list there is no first kind to start from, so the required code stays empty,
    // which a template permits.
    d.Accept();
    EXPECT_EQ(Body(documents.Xml(0)),
              QStringLiteral("<Document><Code_Document></Code_Document><Number></Number></Document>"));
    // The next use of the dialog is not a template any more.
    d.OpenForRecord(rmAdd, documents);
    d.Number.Text = QStringLiteral("1");
    // The number is given, so what raises here is the missing kind: the list is still empty. In
    // template mode the same state was accepted.
    EXPECT_THROW(d.Accept(), EControlException);
    // The one row is the template's; the refused record added none.
    EXPECT_EQ(documents.Count(), 1);
}

TEST_F(PartyRecords, AFailedWriteLeavesNoRowAndAnEditedRowAsItWas) {
    // A table without ADDRESS: the write fails after the row was started.
    TRecordTable table({QStringLiteral("TYPE"), QStringLiteral("NAME"), QStringLiteral("XML")});
    TPersonRecord p;
    p.OpenForRecord(rmAdd, table);
    p.Surname.Text = QStringLiteral("А");
    p.First.Text = QStringLiteral("Б");
    // ETerravox here comes from writing to a column the table lacks, after the required fields
    // have passed their check.
    EXPECT_THROW(p.Accept(), ETerravox);
    // The row that had been started must be discarded, or an incomplete party would stay in the
    // caller's table.
    EXPECT_EQ(table.Count(), 0);
    EXPECT_FALSE(table.Editing());

    TRecordTable full(TRecordTable::PartyFields());
    p.OpenForRecord(rmAdd, full);
    p.Surname.Text = QStringLiteral("А");
    p.First.Text = QStringLiteral("Б");
    p.Accept();
    // A full copy, so the comparison at the end covers the values of the row and not just the
    // number of rows.
    const TRecordTable before = full;
    TDocumentRecord d; // a document dialog over the party table: its fields are missing
    d.OpenForRecord(rmEdit, full);
    d.Number.Text = QStringLiteral("1");
    // The two kinds of table share the NAME and XML columns, so some values can be written before
    // a missing column raises. The row must then be restored whole, or a person would be left with
    // a document's fragment.
    EXPECT_THROW(d.Accept(), ETerravox);
    EXPECT_TRUE(full == before);
}

TEST_F(PartyRecords, CancelLeavesTheRowAsItWas) {
    TPersonRecord p;
    TRecordTable table(TRecordTable::PartyFields());
    EditRow(p, table,
            Fragment(QStringLiteral("<Person><FIO><Surname>А</Surname><First>Б</First></FIO><Sex>M</Sex></Person>")));
    // Taken after the row was opened, so that it also holds whatever opening did to the table.
    const TRecordTable before = table;
    // The user types, then cancels: nothing calls Accept.
    p.Surname.Text = QStringLiteral("В");
    p.FAddress.FNote = QStringLiteral("н");
    EXPECT_TRUE(table == before);
}

TEST_F(PartyRecords, AFragmentOfAnotherKindOpensAnEmptyDialog) {
    // Two inputs that give no person to read: a fragment with another root element, and no bytes
    // at all. Neither may raise.
    for (const QByteArray& xml :
         {Fragment(QStringLiteral("<Organization><Name>Н</Name></Organization>")), QByteArray()}) {
        TPersonRecord p;
        TRecordTable table(TRecordTable::PartyFields());
        // Left-overs are planted before opening because a record object is reused between
        // openings. Where the fragment supplies nothing, OpenForRecord has to clear the fields, or
        // one party's data would turn up in another's.
        p.Surname.Text = QStringLiteral("осталось от прошлого раза");
        p.FAddress.FNote = QStringLiteral("тоже");
        EditRow(p, table, xml);
        // The caption follows the mode of opening, not what could be read from the row.
        EXPECT_EQ(p.Caption, QStringLiteral("Изменение физического лица"));
        EXPECT_TRUE(p.Surname.Text.isEmpty());
        EXPECT_TRUE(p.FAddress.IsBlank());
        EXPECT_EQ(p.Sex, QStringLiteral("-"));
    }
}

TEST_F(PartyRecords, FullNameTrimsEachPartOnTheRight) {
    // Parts are trimmed on the right and joined by one space, and an empty part adds no space.
    // "Иван " and "Петрович  " after "Иванов" give "Иванов Иван Петрович", while a leading space
    // in the surname is kept.
    const std::array<const char*, 4> cases[] = {
        {"Иванов ", "Иван", "", "Иванов Иван"},
        {"Иванов", "Иван ", "Петрович  ", "Иванов Иван Петрович"},
        {" Иванов", "Иван", "", " Иванов Иван"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        TPersonRecord p;
        p.Surname.Text = QString::fromUtf8(c[0]);
        p.First.Text = QString::fromUtf8(c[1]);
        p.Patronymic.Text = QString::fromUtf8(c[2]);
        EXPECT_EQ(p.FullName(), QString::fromUtf8(c[3])) << c[0];
    }
}

// A plain test without the fixture, as the table needs neither the directory nor the classifiers.
TEST(RecordTable, FieldsByNameIgnoringCaseAndStableIds) {
    TRecordTable t({QStringLiteral("Name"), QStringLiteral("XML")});
    EXPECT_EQ(t.FieldIndex(QStringLiteral("NAME")), 0);
    EXPECT_EQ(t.FieldIndex(QStringLiteral("xml")), 1);
    // An unknown name gives -1 here, while reading a value by such a name raises, as checked
    // further down.
    EXPECT_EQ(t.FieldIndex(QStringLiteral("DATE")), -1);
    for (const char* n : {"a", "b", "c"}) {
        t.Append();
        t.SetValue(QStringLiteral("name"), QString::fromLatin1(n));
        t.Post();
    }
    // An id stays with its row while the index moves: c is at index 2 now, and deleting row 1
    // brings it to index 1 under the same id.
    const int idOfC = t.IdOf(2);
    t.Delete(1);
    EXPECT_EQ(t.RowOfId(idOfC), 1);
    t.Append();
    t.Post();
    // The new row takes index 2, where c used to be, but must not take its id, or whoever
    // remembered c by id would find this row instead.
    EXPECT_NE(t.IdOf(2), t.IdOf(0));
    EXPECT_NE(t.IdOf(2), idOfC);
    EXPECT_THROW(t.Value(0, QStringLiteral("DATE")), ETerravox);
    // -1 stands for no current row, and Edit then has nothing to work on and raises.
    t.SetCurrent(-1);
    EXPECT_THROW(t.Edit(), ETerravox);
}
