/*
 * Exercises a list of boundary points with their neighbouring parcels, and the dialog record that
 * adds or changes one neighbour. List tests read XML into the list, change it by point or row id,
 * write it under a bare ExistParcel and compare the resulting text. Record tests open the record
 * on a list and a point, fill its fields, then accept, which either throws an error naming a
 * control or stores an XML fragment as a table row. Opening has to come before filling, because it
 * empties the fields and the owners. Points are addressed by id throughout, since a position
 * shifts when an earlier point is deleted.
 */
#include "cadastre4/NeighbourModel.h"

#include <gtest/gtest.h>

#include <QFile>

// A namespace of its own: the sources of this program are compiled together.
namespace neighbour_model_test {

// Gives empty bytes when the file cannot be opened, so a missing fixture shows up later, as an
// empty document, and not here.
QByteArray Fixture(const char* Name) {
    QFile f(QStringLiteral(NEIGHBOUR_FIXTURES "/") + QString::fromLatin1(Name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An element as text without the declaration; empty for nullptr.
QString Text(TXmlNode Element) {
    // Xml::Child gives a null node for an absent element, and this turns it into an empty string
    // that a test can compare with.
    if (!Element)
        return {};
    // The node is copied into a document of its own, whose bytes start with an XML declaration.
    // Skipping two characters past the position of "?>" drops it, and trimming removes the line
    // breaks around the element. This relies on ToBytes writing the declaration.
    const QByteArray b = TXmlDocument::CopyOf(Element).ToBytes();
    return QString::fromUtf8(b.mid(b.indexOf("?>") + 2)).trimmed();
}

// What the list writes under a bare ExistParcel.
QString Written(const TNeighbourList& List) {
    // A fresh root for each call, so the text holds nothing but what this save produced. When the
    // list writes no RelatedParcels, the result is an empty string.
    TXmlDocument out(QStringLiteral("ExistParcel"));
    List.SaveToXml(out.Root());
    return Text(Xml::Child(out.Root(), QStringLiteral("RelatedParcels")));
}

void Load(TNeighbourList& List, const QString& RelatedParcels) {
    // With an empty argument this parses an ExistParcel that has no RelatedParcels at all, which
    // is a different input from a null root.
    const TXmlDocument doc =
        TXmlDocument::Parse((QStringLiteral("<ExistParcel>") + RelatedParcels + QStringLiteral("</ExistParcel>")).toUtf8());
    List.LoadFromXml(doc.Root());
}

QStringList Definitions(const TNeighbourList& List) {
    QStringList d;
    for (const TNeighbourPoint& p : List.Points())
        d << p.Definition;
    return d;
}

QStringList Numbers(const TNeighbourList& List, int PointId) {
    // NeighbourRows turns a point id into row indexes of the shared table, and the numbers come
    // out in that row order. Tests therefore check the order of neighbours as well as their
    // presence.
    QStringList n;
    for (int r : List.NeighbourRows(PointId))
        n << List.Table().Value(r, QStringLiteral("NUMBER")).toString();
    return n;
}

// "ControlName|message" of the EControlException the action raises; empty when none.
QString Failure(const std::function<void()>& Action) {
    // Catches EControlException alone. Another exception type leaves this helper and fails the
    // test, so it cannot pass for an accepted input.
    try {
        Action();
    } catch (const EControlException& e) {
        return e.ControlName + QLatin1Char('|') + e.Message();
    }
    return {};
}

QString Required(const char* Control, const char* Hint) {
    // The part before the bar is the control's name, the part after it the message. The format has
    // to match what Failure builds, as the two strings are compared whole.
    return QString::fromLatin1(Control) + QStringLiteral("|Не указано значение обязательного поля \"") +
           QString::fromUtf8(Hint) + QLatin1Char('"');
}

const QString NoOwner = QStringLiteral("GridOwner|Не указан ни один правообладатель");

// The refusal of a text holding U+0001 at position At, shown as Shown.
QString Forbidden(const char* Control, const char* Hint, const char* Shown, int At) {
    // The two-argument arg fills %1 and %2 in one pass, so a percent sign inside the shown value
    // would not be taken for a marker. The second arg then fills the remaining %3 with the
    // position, counted from 1.
    return QString::fromLatin1(Control) +
           QStringLiteral("|Недопустимый символ в поле \"%1\": в значении \"%2\" символ с кодом U+0001 (позиция %3). "
                          "Такой символ не может быть записан в XML; удалите его.")
               .arg(QString::fromUtf8(Hint), QString::fromUtf8(Shown))
               .arg(At);
}

TEST(NeighbourList, FixtureReadsAndWritesBackExactly) {
    const TXmlDocument in = TXmlDocument::Parse(Fixture("exist-parcel-neighbours.xml"));
    // Stops here when the fixture is missing, before the point and row indexes below are used on
    // an empty list.
    ASSERT_FALSE(in.IsEmpty());
    TNeighbourList list;
    list.LoadFromXml(in.Root());
    EXPECT_EQ(Definitions(list), (QStringList{QStringLiteral("н1-н2"), QStringLiteral("н2-н3")}));
    // The id, not the position 0, is what the neighbour calls take.
    const int first = list.Points()[0].Id;
    EXPECT_EQ(Numbers(list, first), (QStringList{QStringLiteral("50:21:0110105:13"), QStringLiteral("50:21:0110105:14")}));
    // The grid's summary: the right of the owners, empty without owners.
    const QList<int> rows = list.NeighbourRows(first);
    EXPECT_EQ(list.Table().Value(rows[0], QStringLiteral("NAMERIGHT")).toString(), QStringLiteral("Собственность"));
    EXPECT_EQ(list.Table().Value(rows[1], QStringLiteral("NAMERIGHT")).toString(), QString());

    // The expected text goes through the same Text helper as the written one, so both sides are
    // serialised alike and the layout of the fixture file does not matter.
    const QString expected = Text(Xml::Child(in.Root(), QStringLiteral("RelatedParcels")));
    EXPECT_EQ(Written(list), expected);

    // Written and read again: the same once more.
    TXmlDocument out(QStringLiteral("ExistParcel"));
    list.SaveToXml(out.Root());
    TNeighbourList again;
    again.LoadFromXml(out.Root());
    EXPECT_EQ(Written(again), expected);
}

TEST(NeighbourList, NothingWrittenOrReadWithoutNeighbours) {
    TNeighbourList list;
    // Neither a null root nor an ExistParcel without RelatedParcels may fail or leave a point
    // behind.
    list.LoadFromXml(nullptr);
    Load(list, {});
    EXPECT_EQ(list.PointCount(), 0);
    // A point without neighbours is not written, and with no other point the RelatedParcels
    // element is left out too.
    list.AddPoint(QStringLiteral("н1"));
    EXPECT_EQ(Written(list), QString());
}

TEST(NeighbourList, SameDefinitionInTheFileGivesOnePoint) {
    TNeighbourList list;
    // The designation н1 comes twice with н2 between. The second block joins the first point, so
    // its neighbours become A and C, and the points keep the order in which they first appeared.
    // The save then gives two blocks for the three that were read.
    Load(list, QStringLiteral("<RelatedParcels>"
                              "<ParcelNeighbours><Definition>н1</Definition>"
                              "<ParcelNeighbour><Cadastral_Number>A</Cadastral_Number></ParcelNeighbour></ParcelNeighbours>"
                              "<ParcelNeighbours><Definition>н2</Definition>"
                              "<ParcelNeighbour><Cadastral_Number>B</Cadastral_Number></ParcelNeighbour></ParcelNeighbours>"
                              "<ParcelNeighbours><Definition>н1</Definition>"
                              "<ParcelNeighbour><Cadastral_Number>C</Cadastral_Number></ParcelNeighbour></ParcelNeighbours>"
                              "</RelatedParcels>"));
    EXPECT_EQ(Definitions(list), (QStringList{QStringLiteral("н1"), QStringLiteral("н2")}));
    EXPECT_EQ(Numbers(list, list.Points()[0].Id), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    EXPECT_EQ(Written(list),
              QStringLiteral("<RelatedParcels>"
                             "<ParcelNeighbours><Definition>н1</Definition>"
                             "<ParcelNeighbour><Cadastral_Number>A</Cadastral_Number></ParcelNeighbour>"
                             "<ParcelNeighbour><Cadastral_Number>C</Cadastral_Number></ParcelNeighbour></ParcelNeighbours>"
                             "<ParcelNeighbours><Definition>н2</Definition>"
                             "<ParcelNeighbour><Cadastral_Number>B</Cadastral_Number></ParcelNeighbour></ParcelNeighbours>"
                             "</RelatedParcels>"));
}

TEST(NeighbourList, PointWithoutNeighboursIsGoneAfterSaveAndReload) {
    TNeighbourList list;
    // Reading keeps н7 although it has no neighbours. The point is lost on saving, so one round
    // trip leaves н8 alone.
    Load(list, QStringLiteral("<RelatedParcels><ParcelNeighbours><Definition>н7</Definition></ParcelNeighbours>"
                              "<ParcelNeighbours><Definition>н8</Definition>"
                              "<ParcelNeighbour><Cadastral_Number>A</Cadastral_Number></ParcelNeighbour></ParcelNeighbours>"
                              "</RelatedParcels>"));
    EXPECT_EQ(Definitions(list), (QStringList{QStringLiteral("н7"), QStringLiteral("н8")}));
    TXmlDocument out(QStringLiteral("ExistParcel"));
    list.SaveToXml(out.Root());
    TNeighbourList again;
    again.LoadFromXml(out.Root());
    EXPECT_EQ(Definitions(again), QStringList{QStringLiteral("н8")});
}

// A renamed point keeps its neighbours under the new designation; the old one is written nowhere.
TEST(NeighbourList, RenamedPointKeepsItsNeighbours) {
    TNeighbourList list;
    list.LoadFromXml(TXmlDocument::Parse(Fixture("exist-parcel-neighbours.xml")).Root());
    const int id = list.Points()[0].Id;
    list.RenamePoint(id, QStringLiteral("н1-н5"));
    EXPECT_EQ(list.Points()[0].Id, id);
    EXPECT_EQ(list.NeighbourCount(id), 2);
    const QString written = Written(list);
    // Anchored at the start of the text: the renamed point keeps its first place and its first
    // neighbour follows the new designation directly.
    EXPECT_TRUE(written.startsWith(
        QStringLiteral("<RelatedParcels><ParcelNeighbours><Definition>н1-н5</Definition><ParcelNeighbour>")))
        << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("н1-н2")));
    // Two neighbours of the renamed point and one of the other. The closing bracket in the search
    // text keeps the enclosing ParcelNeighbours elements out of the count.
    EXPECT_EQ(written.count(QStringLiteral("<ParcelNeighbour>")), 3);

    // Renamed to the name of another point: each still writes its own neighbours.
    list.RenamePoint(id, QStringLiteral("н2-н3"));
    EXPECT_EQ(Numbers(list, id).size(), 2);
    EXPECT_EQ(Numbers(list, list.Points()[1].Id), QStringList{QStringLiteral("50:21:0000000:1")});
    EXPECT_EQ(Written(list).count(QStringLiteral("<Definition>н2-н3</Definition>")), 2);
}

// A deleted point takes its neighbours with it: a new point of the same designation has none,
// and nothing of them is written.
TEST(NeighbourList, DeletedPointsNeighboursAreGoneForGood) {
    TNeighbourList list;
    list.LoadFromXml(TXmlDocument::Parse(Fixture("exist-parcel-neighbours.xml")).Root());
    const int id = list.Points()[0].Id;
    list.DeletePoint(id);
    // The fixture gives three neighbour rows, and two of them belonged to the deleted point.
    EXPECT_EQ(list.Table().Count(), 1);
    EXPECT_EQ(list.NeighbourCount(id), 0);
    const int again = list.AddPoint(QStringLiteral("н1-н2"));
    // The id of a deleted point is not given out again here; a reused one could pick up rows meant
    // for the old point.
    EXPECT_NE(again, id);
    EXPECT_EQ(list.NeighbourCount(again), 0);
    const QString written = Written(list);
    EXPECT_FALSE(written.contains(QStringLiteral("н1-н2")));
    EXPECT_FALSE(written.contains(QStringLiteral("50:21:0110105:13")));

    // After the deletion, position 0 is the point н2-н3 with the last remaining neighbour. Once
    // that is gone, two points are still in the list but neither has a neighbour, so nothing is
    // written.
    list.DeleteNeighbour(list.Table().IdOf(list.NeighbourRows(list.Points()[0].Id)[0]));
    EXPECT_EQ(Written(list), QString());
}

// ---- the dialog's record ----

class NeighbourRecord : public ::testing::Test {
protected:
    TNeighbourList List;
    TNeighbourRecord Record;
    // Has to stay below List: members are initialised in the order of their declaration, and this
    // initialiser already calls the list.
    int Point = List.AddPoint(QStringLiteral("н1"));

    // The values go in as name, then address, the column order that the refusal cases and the edit
    // test use as well. Call it after OpenForRecord, which empties the owners.
    void Owner(const QString& Name, const QString& Address) { Record.Owners.Append({Name, Address}); }
};

TEST_F(NeighbourRecord, NeighbourWithoutOwnersIsItsNumberOnly) {
    Record.OpenForRecord(rmAdd, List, Point);
    EXPECT_EQ(Record.Caption, QStringLiteral("Добавление смежного участка"));
    Record.Number.Text = QStringLiteral("50:21:0110105:14");
    Record.Accept();
    ASSERT_EQ(List.NeighbourCount(Point), 1);
    // A row stores its fragment as a whole document with a declaration. Without a right and owners
    // there is no OwnerNeighbours element, not even an empty one.
    EXPECT_EQ(List.Table().Xml(0), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ParcelNeighbour>"
                                              "<Cadastral_Number>50:21:0110105:14</Cadastral_Number>"
                                              "</ParcelNeighbour>\n"));
}

TEST_F(NeighbourRecord, OwnersWrittenInOrderUnderTheirRight) {
    Record.OpenForRecord(rmAdd, List, Point);
    Record.Number.Text = QStringLiteral("50:01:0000001:7");
    Record.NameRight.Text = QStringLiteral("Собственность");
    Owner(QStringLiteral("Первый"), QStringLiteral("Адрес 1"));
    Owner(QStringLiteral("Второй"), QStringLiteral("Адрес 2"));
    Record.Accept();
    // The grid's summary column is filled by accepting the record, just as it is by reading a
    // file.
    EXPECT_EQ(List.Table().Value(0, QStringLiteral("NAMERIGHT")).toString(), QStringLiteral("Собственность"));
    // One OwnerNeighbours holds the right once, followed by an OwnerNeighbour for each owner in
    // the order of appending.
    EXPECT_EQ(Written(List),
              QStringLiteral("<RelatedParcels><ParcelNeighbours><Definition>н1</Definition><ParcelNeighbour>"
                             "<Cadastral_Number>50:01:0000001:7</Cadastral_Number><OwnerNeighbours><NameRight>Собственность</NameRight>"
                             "<OwnerNeighbour><NameOwner>Первый</NameOwner><ContactAddress>Адрес 1</ContactAddress></OwnerNeighbour>"
                             "<OwnerNeighbour><NameOwner>Второй</NameOwner><ContactAddress>Адрес 2</ContactAddress></OwnerNeighbour>"
                             "</OwnerNeighbours></ParcelNeighbour></ParcelNeighbours></RelatedParcels>"));
}

// Every refused OK points at its control and leaves the table as it was; in template mode only the
// required cadastral number and right may stay empty. A required text XML cannot hold is refused
// first, template or not.
TEST_F(NeighbourRecord, RefusedInputPointsAtItsControl) {
    struct TCase {
        const char* Name;
        bool Template;
        QString Number, Right;
        QList<QStringList> Owners;
        QString Expected; // empty: accepted
    };
    const QStringList full{QStringLiteral("Иванов"), QStringLiteral("Адрес")};
    // Several cases break more than one rule, which fixes the order of the checks. The number
    // "A\x01" also lacks a right for its owner, yet the character is reported, at position 2. In
    // "Арен\x01да" four letters come first, so the position is 5. The hex escape ends there
    // because a Cyrillic letter is not a hex digit; a Latin a to f would be taken into it.
    const QList<TCase> cases = {
        {"no number", false, {}, {}, {}, Required("EditNumber", "Кадастровый номер")},
        {"right without owners", false, QStringLiteral("50:01:0000001:7"), QStringLiteral("Аренда"), {}, NoOwner},
        {"owners without right", false, QStringLiteral("50:01:0000001:7"), {}, {full}, Required("EditNameRight", "Вид права")},
        {"owner without name", false, QStringLiteral("50:01:0000001:7"), QStringLiteral("Аренда"),
         {full, {QString(), QStringLiteral("Адрес")}}, Required("GridOwner", "Правообладатель")},
        {"owner without address", false, QStringLiteral("50:01:0000001:7"), QStringLiteral("Аренда"),
         {{QStringLiteral("Иванов"), QString()}}, Required("GridOwner", "Контактный адрес правообладателя")},
        {"number of another form", false, QStringLiteral("A"), QStringLiteral("Аренда"), {full},
         QStringLiteral("EditNumber|«Кадастровый номер» = \"A\": ожидается вид 00:00:0000000:00.")},
        {"template: no number", true, {}, {}, {}, {}},
        {"template: number of another form", true, QStringLiteral("50:01:0000001"), {}, {},
         QStringLiteral("EditNumber|«Кадастровый номер» = \"50:01:0000001\": ожидается вид 00:00:0000000:00.")},
        {"template: owners without right", true, QStringLiteral("50:01:0000001:7"), {}, {full}, {}},
        {"template: right without owners", true, QStringLiteral("50:01:0000001:7"), QStringLiteral("Аренда"), {}, NoOwner},
        {"template: owner without name", true, QStringLiteral("50:01:0000001:7"), {}, {{QString(), QStringLiteral("Адрес")}},
         Required("GridOwner", "Правообладатель")},
        {"number no XML can hold, owners without right", false, QStringLiteral("A\x01"), {}, {full},
         Forbidden("EditNumber", "Кадастровый номер", "A<U+0001>", 2)},
        {"template: right no XML can hold, owner without name", true, QStringLiteral("50:01:0000001:7"),
         QStringLiteral("Арен\x01да"), {{QString(), QStringLiteral("Адрес")}},
         Forbidden("EditNameRight", "Вид права", "Арен<U+0001>да", 5)},
    };
    for (const TCase& c : cases) {
        // A new list for each case, while the record is the same one throughout. Values left from
        // a refused case must therefore be emptied by the next open.
        TNeighbourList list;
        const int point = list.AddPoint(QStringLiteral("н1"));
        Record.OpenForRecord(rmAdd, list, point, 0, c.Template);
        Record.Number.Text = c.Number;
        Record.NameRight.Text = c.Right;
        for (const QStringList& o : c.Owners)
            Record.Owners.Append(o);
        // A copy by value, taken before accepting, so that the comparison below sees a row added
        // or altered by a refused input.
        const TRecordTable before = list.Table();
        // Failure gives an empty string when nothing is thrown, which matches the empty Expected
        // of the accepted cases.
        EXPECT_EQ(Failure([&] { Record.Accept(); }), c.Expected) << c.Name;
        if (!c.Expected.isEmpty())
            EXPECT_TRUE(list.Table() == before) << c.Name;
        else
            EXPECT_EQ(list.NeighbourCount(point), 1) << c.Name;
    }
}

TEST_F(NeighbourRecord, EditReadsTheFragmentAndRewritesTheRow) {
    // Loading adds to the point н1 that the fixture class already put in, so the points of the
    // file start at position 1.
    List.LoadFromXml(TXmlDocument::Parse(Fixture("exist-parcel-neighbours.xml")).Root());
    const int point = List.Points()[1].Id; // н1-н2 of the file, after н1
    // The row index is turned into the row's id, which the record takes and which is used to find
    // the row again after accepting.
    const int neighbour = List.Table().IdOf(List.NeighbourRows(point)[0]);
    Record.OpenForRecord(rmEdit, List, point, neighbour);
    EXPECT_EQ(Record.Caption, QStringLiteral("Изменение смежного участка"));
    EXPECT_EQ(Record.Number.Text, QStringLiteral("50:21:0110105:13"));
    EXPECT_EQ(Record.NameRight.Text, QStringLiteral("Собственность"));
    ASSERT_EQ(Record.Owners.Count(), 2);
    // The record shows the unescaped text. The ampersand and angle brackets are escaped again when
    // the fragment is written.
    EXPECT_EQ(Record.Owners.Rows()[1].Values,
              (QStringList{QStringLiteral("ООО \"Берёзка\" & К°"), QStringLiteral("a<b>c")}));

    // Owners are deleted by id as well, so the id of the first row is looked up and not the
    // position passed.
    Record.Owners.Delete(Record.Owners.Rows()[0].Id);
    Record.Accept();
    const int row = List.Table().RowOfId(neighbour);
    // Still three rows: accepting an edit replaces the row under its old id and adds none.
    EXPECT_EQ(List.Table().Count(), 3);
    EXPECT_EQ(List.Table().Value(row, QStringLiteral("POINT")).toInt(), point);
    EXPECT_FALSE(List.Table().Xml(row).contains("Иванов"));
    // The search runs over the raw bytes of the fragment, where the ampersand stands in its
    // escaped form.
    EXPECT_TRUE(List.Table().Xml(row).contains("&amp; К°"));

    // A new open empties what the last one left.
    Record.OpenForRecord(rmAdd, List, point);
    EXPECT_TRUE(Record.Number.Text.isEmpty());
    EXPECT_TRUE(Record.NameRight.Text.isEmpty());
    EXPECT_EQ(Record.Owners.Count(), 0);
}

} // namespace neighbour_model_test
