/*
 * Exercises the page models of the boundary refinement sections without a window: pages are filled
 * in code or loaded from short XML, written out, and compared as text. Written puts the output
 * under a root element R, so a page that writes nothing gives an empty R; Failure turns a refused
 * write into "control|message". Several tests load the written text into a new page and demand the
 * same text again, so reading and writing have to agree. The last test saves a whole plan to see
 * what a failed check does to the file on disk.
 */
#include "SpecifyTestUtil.h"

#include "cadastre4/Title4Page.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTemporaryDir>

using namespace SpecifyTest;

namespace {

TXmlDocument Parse(const char* Text) {
    return TXmlDocument::Parse(QByteArray(Text));
}

// Each entry is the class name and the caption, as in "TFormExistEZ4 50:01:1:9", so one comparison
// covers the kind of page created, its identifying text and its place in the order.
QStringList Classes(const TChildPages4& Children) {
    QStringList out;
    for (const auto& c : Children.Items())
        out << c->ClassName() + QLatin1Char(' ') + c->Caption();
    return out;
}

// Four units for three different points: the last repeats the first and closes the contour. It is
// spliced into larger texts, so it has neither a declaration nor a root element of its own.
const char* const Square =
    R"(<Entity_Spatial Ent_Sys="ID_1"><Spatial_Element>)"
    R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="1.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
    R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="1.50" Y="10.25" Num_Geopoint="2"/></Spelement_Unit>)"
    R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="1.00" Y="20.00" Num_Geopoint="3"/></Spelement_Unit>)"
    R"(<Spelement_Unit Type_Unit="Точка"><NewOrdinate X="1.00" Y="0.00" Num_Geopoint="1"/></Spelement_Unit>)"
    R"(</Spatial_Element></Entity_Spatial>)";

// Only what a specified parcel needs to pass its checks: block, number, area, accuracy and one
// contour. The tests take this valid page and spoil or add a single thing, so a failure can come
// from nothing else.
TExistParcel4Page MinimalParcel() {
    TExistParcel4Page p;
    p.Block.Text = QStringLiteral("50:01:0000002");
    p.SetIdentifyingText(QStringLiteral("50:01:0000002:5"));
    p.Area.Area.Text = QStringLiteral("1500");
    p.Area.Innc.Text = QStringLiteral("14");
    SetSquares(p.Geo(), {1});
    return p;
}

// The page has its number and kind but no boundary data. Written as it is, it is refused for most
// kinds; the tests add rows or contours where they want it to pass.
TSpecifyRelatedParcel4Page Related(TSpecifyRelatedParcel4Page::TBorderKind Kind) {
    TSpecifyRelatedParcel4Page r;
    r.SetIdentifyingText(QStringLiteral("50:01:0000002:8"));
    r.Kind = Kind;
    return r;
}

// The SpecifyRelatedParcel element without its page's root.
QString RelatedBody(TSpecifyRelatedParcel4Page& Page) {
    // The tags are removed as literal text. This works only for the number that Related sets and
    // an opening tag with no further attribute; otherwise the tag stays and the comparison fails.
    QString w = Written(Page);
    w.remove(QStringLiteral("<R><SpecifyRelatedParcel CadastralNumber=\"50:01:0000002:8\">"));
    w.remove(QStringLiteral("</SpecifyRelatedParcel></R>"));
    return w;
}

} // namespace

// --- sections ----------------------------------------------------------------------------------

TEST(Specify4Sections, ApproximalElementsGiveOnePagePerParcel) {
    // The sections create their children by class name, so the classes are registered before
    // anything is loaded.
    RegisterSpecify4Children();
    const QString existParcel = QStringLiteral("<ExistParcel CadastralNumber=\"%1\"><CadastralBlock>50:01:1</CadastralBlock>"
                                               "<Area><Area>10</Area><Unit>055</Unit><Innccuracy>1</Innccuracy></Area>") +
                                QString::fromUtf8(Square) + QStringLiteral("</ExistParcel>");
    const QString existEZ = QStringLiteral("<ExistEZ><ExistEZParcels CadastralNumber=\"%1\"><CadastralBlock>50:01:1"
                                           "</CadastralBlock><Area><Area>10</Area><Unit>055</Unit><Innccuracy>1"
                                           "</Innccuracy></Area></ExistEZParcels></ExistEZ>");
    // Both kinds in one element: two pages, the parcel first; two parcels in one: the first only.
    const QString package = QStringLiteral("<Package><SpecifyParcelsApproximal>") + existEZ.arg("50:01:1:9") +
                            existParcel.arg("50:01:1:1") + QStringLiteral("</SpecifyParcelsApproximal><SpecifyParcelsApproximal>") +
                            existParcel.arg("50:01:1:2") + existParcel.arg("50:01:1:3") +
                            QStringLiteral("</SpecifyParcelsApproximal></Package>");
    const TXmlDocument d = TXmlDocument::Parse(package.toUtf8());
    TSpecifyParcelsApproximal4Page s;
    s.LoadFromXml(d.Root());
    EXPECT_EQ(Classes(s.Children), (QStringList{"TFormExistParcel4 50:01:1:1", "TFormExistEZ4 50:01:1:9", "TFormExistParcel4 50:01:1:2"}));
    const TXmlDocument out = TXmlDocument::Parse(Written(s).toUtf8());
    const QList<TXmlNode> elements = Xml::Children(out.Root());
    ASSERT_EQ(elements.size(), 3);
    // Writing gives each page an element of its own, so the two elements read become three, each
    // with a single child, in the order of the pages.
    for (TXmlNode e : elements) {
        EXPECT_EQ(Xml::Name(e), QStringLiteral("SpecifyParcelsApproximal"));
        EXPECT_EQ(Xml::Children(e).size(), 1);
    }
    EXPECT_EQ(Xml::Name(Xml::Children(elements[1])[0]), QStringLiteral("ExistEZ"));
}

TEST(Specify4Sections, EmptySectionsWriteNothingAndOtherChildrenAreSkipped) {
    TSpecifyParcel4Page s;
    TSpecifyParcelsApproximal4Page a;
    EXPECT_EQ(Written(s), QStringLiteral("<R/>"));
    EXPECT_EQ(Written(a), QStringLiteral("<R/>"));
    // The unknown child comes first, so skipping it must not end the reading of the section.
    const TXmlDocument d = Parse("<SpecifyParcel><Other/><SpecifyRelatedParcel CadastralNumber=\"A\"/></SpecifyParcel>");
    s.LoadFromXml(d.Root());
    EXPECT_EQ(Classes(s.Children), QStringList{"TFormSpecifyRelatedParcel4 A"});
    // A child added in code has no number yet and shows the placeholder, the same one that the
    // tree of the plan window displays.
    EXPECT_EQ(s.Children.Add(TSpecifyParcel4Page::EZList(), QStringLiteral("TFormExistEZ4"))->Caption(),
              QStringLiteral("<нет кадастрового номера>"));
}

// --- specified parcel --------------------------------------------------------------------------

TEST(Specify4ExistParcel, MinimalParcelAndFieldChecks) {
    TExistParcel4Page p = MinimalParcel();
    const QString w = Written(p);
    // The beginning and the end are compared separately so that the geometry between them need not
    // be spelled out. The unit code 055 is written although the page was given none.
    EXPECT_TRUE(w.startsWith(QStringLiteral("<R><ExistParcel CadastralNumber=\"50:01:0000002:5\"><CadastralBlock>"
                                            "50:01:0000002</CadastralBlock><Area><Area>1500</Area><Unit>055</Unit>"
                                            "<Innccuracy>14</Innccuracy></Area><Entity_Spatial")))
        << w.toStdString();
    EXPECT_TRUE(w.endsWith(QStringLiteral("</Entity_Spatial></ExistParcel></R>")));

    // Each change spoils one field of a fresh valid parcel. The discrepancy and the area by the
    // cadastre are empty in the valid one, so they are optional, but once filled they have to be
    // whole numbers above zero: "-3" and "12.5" are refused.
    struct TCase {
        const char* Name;
        std::function<void(TExistParcel4Page&)> Change;
        const char* Expected;
    } cases[] = {
        {"no block", [](TExistParcel4Page& p) { p.Block.Text.clear(); },
         "EditBlock|Не указано значение обязательного поля \"Номер кадастрового квартала\""},
        {"no number", [](TExistParcel4Page& p) { p.ZU.Text.clear(); },
         "EditZU|Не указано значение обязательного поля \"Кадастровый номер земельного участка\""},
        {"zero accuracy", [](TExistParcel4Page& p) { p.Area.Innc.Text = QStringLiteral("0"); },
         "EditAreaInnc|Неверный формат числа в поле \"Погрешность\". Требуется целое положительное число"},
        {"discrepancy named as its hint", [](TExistParcel4Page& p) { p.Other.DeltaArea.Text = QStringLiteral("-3"); },
         "EditDeltaArea|Неверный формат числа в поле \"Погрешность\". Требуется целое положительное число"},
        {"area by the cadastre", [](TExistParcel4Page& p) { p.Other.AreaInGKN.Text = QStringLiteral("12.5"); },
         "EditAreaInGKN|Неверный формат числа в поле \"Площадь по ГКН\". Требуется целое положительное число"},
        {"no geodata", [](TExistParcel4Page& p) { p.Geo().Clear(); },
         "FrameGeoInformation4|По участку должна быть заполнена геоинформация."},
    };
    for (const TCase& c : cases) {
        TExistParcel4Page q = MinimalParcel();
        c.Change(q);
        EXPECT_EQ(Failure([&] { Written(q); }), QString::fromUtf8(c.Expected)) << c.Name;
    }
}

TEST(Specify4ExistParcel, AddedPartsAreRenamedLoadedOnesKeepTheirLabels) {
    TExistParcel4Page p = MinimalParcel();
    // The label of an added part depends on its class. For the first two it is the hint of the
    // definition field, for the invariable part a label kept separately.
    auto& formed = dynamic_cast<TSubParcel4Base&>(*p.AddPart(QStringLiteral("TFormFormSubParcel4")));
    auto& exist = dynamic_cast<TSubParcel4Base&>(*p.AddPart(QStringLiteral("TFormExistSubParcel4")));
    auto& invariable = dynamic_cast<TSubParcel4Base&>(*p.AddPart(QStringLiteral("TFormInvariableSubParcel4")));
    EXPECT_EQ(formed.Definition.Hint, QStringLiteral("Обозначение части ЗУ"));
    EXPECT_EQ(exist.Definition.Hint, QStringLiteral("Учетный номер части ЗУ"));
    EXPECT_EQ(invariable.DefinitionLabel, QStringLiteral("Учетный номер ЧЗУ"));
    EXPECT_EQ(exist.Caption(), QStringLiteral("<нет учетного номера>"));

    const TXmlDocument d = Parse("<ExistParcel><SubParcels><ExistSubParcel Number_Record=\"2\"/><Unknown/>"
                                 "</SubParcels></ExistParcel>");
    TExistParcel4Page loaded;
    loaded.LoadFromXml(d.Root());
    // The unknown element makes no page. The part read from the file keeps the longer label of its
    // own class, since the renaming belongs to AddPart and not to the loading.
    ASSERT_EQ(loaded.Parts.Count(), 1);
    EXPECT_EQ(dynamic_cast<TSubParcel4Base&>(*loaded.Parts.Items()[0]).Definition.Hint,
              QStringLiteral("Учетный номер ЧЗУ или кадастровый номер входящего в состав ЕЗ участка"));
}

TEST(Specify4ExistParcel, NeighboursFollowTheirPointAndAreWrittenLast) {
    TExistParcel4Page p = MinimalParcel();
    p.Other.Note.Text = QStringLiteral("N");
    // Neighbours are attached to the identifier that AddPoint returns and not to the point's name.
    // So the neighbour of the first point survives the renaming, and a new point with a deleted
    // one's name starts with none.
    const int a = p.Neighbours.AddPoint(QStringLiteral("1"));
    const int b = p.Neighbours.AddPoint(QStringLiteral("2"));
    AddNeighbour(p.Neighbours, a, QStringLiteral("50:01:1:1"));
    AddNeighbour(p.Neighbours, b, QStringLiteral("50:01:1:2"));
    p.Neighbours.RenamePoint(a, QStringLiteral("н1"));
    p.Neighbours.DeletePoint(b);
    const int again = p.Neighbours.AddPoint(QStringLiteral("2")); // the deleted point's name
    EXPECT_EQ(p.Neighbours.NeighbourCount(again), 0);
    // The second point exists again but has no neighbours, and it leaves no ParcelNeighbours
    // element behind. The neighbours come after the note, at the very end of the parcel.
    const QString w = Written(p);
    EXPECT_TRUE(w.endsWith(QStringLiteral("<Note>N</Note><RelatedParcels><ParcelNeighbours><Definition>н1</Definition>"
                                          "<ParcelNeighbour><Cadastral_Number>50:01:1:1</Cadastral_Number>"
                                          "</ParcelNeighbour></ParcelNeighbours></RelatedParcels></ExistParcel></R>")))
        << w.toStdString();
    const TXmlDocument d = TXmlDocument::Parse(w.toUtf8());
    TExistParcel4Page back;
    back.LoadFromXml(Xml::Child(d.Root(), QStringLiteral("ExistParcel")));
    EXPECT_EQ(Written(back), w);
}

// --- unified land use --------------------------------------------------------------------------

TEST(Specify4EZ, CompositionGroups) {
    // The numbers are split at commas and at any run of blanks: "50:1:1:3,50:1:1:4  50:1:1:5"
    // gives three existing entries, each in its own InsertEntryParcel. A text of separators alone
    // gives no numbers, and then the whole group is left out.
    struct TCase {
        const char* Name;
        const char* Existing;
        const char* Deleted;
        bool NewEntry;
        const char* Expected; // Composition_EZ as written, empty for none
    } cases[] = {
        {"only deleted numbers", "", "50:1:1:1, 50:1:1:2", false,
         "<Composition_EZ><DeleteEntryParcels><DeleteEntryParcel CadastralNumber=\"50:1:1:1\"/><DeleteEntryParcel "
         "CadastralNumber=\"50:1:1:2\"/></DeleteEntryParcels></Composition_EZ>"},
        {"existing entries before new ones", "50:1:1:3,50:1:1:4  50:1:1:5", "", true,
         "<Composition_EZ><InsertEntryParcels><InsertEntryParcel><ExistEntryParcel CadastralNumber=\"50:1:1:3\"/>"
         "</InsertEntryParcel><InsertEntryParcel><ExistEntryParcel CadastralNumber=\"50:1:1:4\"/></InsertEntryParcel>"
         "<InsertEntryParcel><ExistEntryParcel CadastralNumber=\"50:1:1:5\"/></InsertEntryParcel><InsertEntryParcel>"
         "<NewEntryParcel Name=\"03\" Definition=\":ЗУ1\">"},
        {"separators only make no group", " , ", " ,, ", false, ""},
    };
    for (const TCase& c : cases) {
        TExistEZ4Page ez;
        ez.Block.Text = QStringLiteral("50:1:1");
        ez.SetIdentifyingText(QStringLiteral("50:1:1:0"));
        ez.Area.Area.Text = QStringLiteral("100");
        ez.Area.Innc.Text = QStringLiteral("1");
        ez.ExistEntryParcel.Text = QString::fromUtf8(c.Existing);
        ez.DeleteNumbers.Text = QString::fromUtf8(c.Deleted);
        if (c.NewEntry) {
            // The new entry is filled far enough to pass its own checks. Its kind is not set, so
            // the expected Name "03" is the one a new page starts with.
            auto& n = dynamic_cast<TNewEntryParcel4Page&>(*ez.AddNewEntryParcel());
            n.SetIdentifyingText(QStringLiteral(":ЗУ1"));
            n.Area.Area.Text = QStringLiteral("10");
            n.Area.Innc.Text = QStringLiteral("1");
            n.Encumbrance() = Servitude();
            SetSquares(n.Geo(), {1});
        }
        const QString w = Written(ez);
        // An empty expectation means that the group must be absent altogether, not written empty.
        if (*c.Expected)
            EXPECT_TRUE(w.contains(QString::fromUtf8(c.Expected))) << c.Name << "\n" << w.toStdString();
        else
            EXPECT_FALSE(w.contains(QStringLiteral("Composition_EZ"))) << c.Name;
        // The round trip holds for every case, so the numbers read from single elements are joined
        // into a text that splits into the same numbers again.
        const TXmlDocument d = TXmlDocument::Parse(w.toUtf8());
        TExistEZ4Page back;
        back.LoadFromXml(Xml::Child(d.Root(), QStringLiteral("ExistEZ")));
        EXPECT_EQ(Written(back), w) << c.Name;
    }
}

TEST(Specify4EZ, EntryParcelsAreSingleContourAndKindsStayAsRead) {
    TNewEntryParcel4Page n;
    n.SetIdentifyingText(QStringLiteral(":ЗУ1"));
    n.Area.Area.Text = QStringLiteral("10");
    n.Area.Innc.Text = QStringLiteral("1");
    // The checks are met in turn: without geodata the parcel is refused for that, and with two
    // contours for having more than one. Both kinds of entry parcel allow a single contour, each
    // with its own message.
    EXPECT_EQ(Failure([&] { Written(n); }), QStringLiteral("FrameGeoInformation4|У участка должна быть заполнена геоинформация."));
    SetSquares(n.Geo(), {1, 2}, QStringLiteral("NewContour"), QStringLiteral("Definition"));
    EXPECT_EQ(Failure([&] { Written(n); }),
              QStringLiteral("FrameGeoInformation4|Новый участок, включаемый в состав ЕЗ, не может быть многоконтурным"));
    TExistEZEntryParcel4Page x;
    x.SetIdentifyingText(QStringLiteral("50:1:1:1"));
    x.Area.Area.Text = QStringLiteral("10");
    x.Area.Innc.Text = QStringLiteral("1");
    SetSquares(x.Geo(), {1, 2}, QStringLiteral("ExistContour"), QStringLiteral("Number_Record"));
    EXPECT_EQ(Failure([&] { Written(x); }),
              QStringLiteral("FrameGeoInformation4|Уточняемый участок, входящий в состав ЕЗ, не может быть многоконтурным"));

    // A code of one digit is padded, so "3" becomes "03" with index 0. A code outside the list,
    // "07" or "x", gets index -1 but keeps its text, so that reading does not lose it.
    struct TCase {
        const char* Read;
        const char* Kept;
        int Index;
    } cases[] = {{"04", "04", 1}, {"3", "03", 0}, {"07", "07", -1}, {"x", "x", -1}};
    for (const TCase& c : cases) {
        const TXmlDocument d = TXmlDocument::Parse(QByteArray("<NewEntryParcel Name=\"") + c.Read +
                                                   "\" Definition=\":ЗУ2\"/>");
        TNewEntryParcel4Page p;
        p.LoadFromXml(d.Root());
        EXPECT_EQ(p.NameCode, QString::fromUtf8(c.Kept)) << c.Read;
        EXPECT_EQ(TNewEntryParcel4Page::KindIndexOf(p.NameCode), c.Index) << c.Read;
    }
    EXPECT_EQ(TNewEntryParcel4Page::KindNames().at(1), QStringLiteral("Условный"));
}

// --- adjacent parcel ---------------------------------------------------------------------------

TEST(Specify4Related, OrdinatesOfChangedAndRemovedPoints) {
    // Under a Russian default locale the decimal separator is a comma, yet the file has to have a
    // point. Both forms are typed in: "10,5" is written as 10.5 and "21.25" stays as it is.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    auto r = Related(TSpecifyRelatedParcel4Page::bkChangeBorder);
    // The fields after the identifier follow the grid's columns. "н15" is split into prefix and
    // number, and "0016" is written as 16. The row's one accuracy and fixing method go to both of
    // its ordinates.
    r.AddChangeRow({0, QStringLiteral("н15"), QStringLiteral("10,5"), QStringLiteral("20"), QStringLiteral("0016"),
                    QStringLiteral("11"), QStringLiteral("21.25"), QStringLiteral("0,1"), QStringLiteral("Окоп")});
    // With no old coordinates the row writes a NewOrdinate only. Without accuracy and fixing
    // method their attributes are left out, not written empty.
    r.AddChangeRow({0, {}, {}, {}, QStringLiteral("15"), QStringLiteral("12"), QStringLiteral("22"), {}, {}});
    EXPECT_EQ(RelatedBody(r),
              QStringLiteral("<ChangeBorder><OldOrdinate X=\"10.5\" Y=\"20\" Num_Geopoint=\"15\" "
                             "Point_Pref=\"н\" Geopoint_Zacrep=\"Окоп\" Delta_Geopoint=\"0.1\"/><NewOrdinate X=\"11\" "
                             "Y=\"21.25\" Num_Geopoint=\"16\" Geopoint_Zacrep=\"Окоп\" "
                             "Delta_Geopoint=\"0.1\"/></ChangeBorder><ChangeBorder><NewOrdinate X=\"12\" Y=\"22\" "
                             "Num_Geopoint=\"15\"/></ChangeBorder>"));
    // The ordinates carry no number of their own: the state's schema has none.
    auto d = Related(TSpecifyRelatedParcel4Page::bkDeleteAllBorder);
    d.AddDeleteRow({0, QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("2"), {}, {}, {}, {}, {}});
    EXPECT_EQ(RelatedBody(d), QStringLiteral("<DeleteAllBorder><OldOrdinate X=\"1\" Y=\"2\" "
                                             "Num_Geopoint=\"7\"/></DeleteAllBorder>"));
    // The default locale belongs to the whole process, so it is put back for the tests that
    // follow.
    QLocale::setDefault(previous);
}

TEST(Specify4Related, OldOnlyRowKeepsFixingAndAccuracyOnReload) {
    // The accuracy and the fixing method are one pair of cells for the whole row, so they have to
    // be taken from the old ordinate when there is no new one.
    const TXmlDocument d = Parse(
        "<SpecifyRelatedParcel CadastralNumber=\"50:01:0000002:8\"><ChangeBorder><OldOrdinate X=\"1.5\" Y=\"2.5\" "
        "Ord_Nmb=\"1\" Num_Geopoint=\"4\" Geopoint_Zacrep=\"Окоп\" Delta_Geopoint=\"0.1\"/></ChangeBorder>"
        "</SpecifyRelatedParcel>");
    TSpecifyRelatedParcel4Page r;
    r.LoadFromXml(d.Root());
    ASSERT_EQ(r.ChangeRows.size(), 1);
    EXPECT_EQ(r.ChangeRows[0].Fixing, QStringLiteral("Окоп"));
    EXPECT_EQ(r.ChangeRows[0].Delta, QStringLiteral("0.1"));
    // The number an older file gives the ordinate is read past, and not written back.
    const QString read = QString::fromUtf8(d.ToBytes().mid(d.ToBytes().indexOf("<SpecifyRelatedParcel"))).trimmed();
    ASSERT_TRUE(read.contains(QStringLiteral(" Ord_Nmb=\"1\"")));
    EXPECT_EQ(Written(r), QStringLiteral("<R>") + QString(read).remove(QStringLiteral(" Ord_Nmb=\"1\"")) +
                              QStringLiteral("</R>"));
}

TEST(Specify4Related, RowChecks) {
    // A point needs both coordinates or neither, and a changed stretch needs at least one point.
    // "1O" ends in a letter, not a zero. The capital in "Н15" is not split off as a prefix, and
    // "н" alone leaves no number behind it. "0,123" has three decimals where two are allowed.
    struct TCase {
        const char* Name;
        TSpecifyRelatedParcel4Page::TBorderKind Kind;
        TBorderPointRow Row;
        const char* Expected;
    } cases[] = {
        {"old X alone", TSpecifyRelatedParcel4Page::bkChangeBorder, {0, {}, "1", {}, {}, {}, {}, {}, {}},
         "GridChange|Не указано значение поля \"Y сущ.\""},
        {"new Y alone", TSpecifyRelatedParcel4Page::bkChangeBorder, {0, {}, {}, {}, {}, {}, "2", {}, {}},
         "GridChange|Не указано значение поля \"X уточ.\""},
        {"no coordinates", TSpecifyRelatedParcel4Page::bkChangeBorder, {0, "5", {}, {}, "6", {}, {}, "0.1", {}},
         "GridChange|Не указаны координаты ни существующей, ни уточняемой точки"},
        {"unreadable X", TSpecifyRelatedParcel4Page::bkChangeBorder, {0, {}, "1O", "2", {}, {}, {}, {}, {}},
         "GridChange|Неверный формат числа в поле \"X сущ.\". Требуется вещественное число [38,2]"},
        // Num_Geopoint is a whole number above zero: only the prefix "н" is kept apart.
        {"designation no number", TSpecifyRelatedParcel4Page::bkChangeBorder, {0, "Н15", "1", "2", {}, {}, {}, {}, {}},
         "GridChange|Неверный формат числа в поле \"Обозначение характерной точки границы\". Требуется целое "
         "положительное число"},
        {"prefix alone", TSpecifyRelatedParcel4Page::bkDeleteAllBorder, {0, "н", "1", "2", {}, {}, {}, {}, {}},
         "GridDelete|Неверный формат числа в поле \"Обозначение характерной точки границы\". Требуется целое "
         "положительное число"},
        {"accuracy", TSpecifyRelatedParcel4Page::bkChangeBorder, {0, {}, "1", "2", {}, {}, {}, "0,123", {}},
         "GridChange|Неверный формат числа в поле \"Погрешность\". Требуется вещественное число [20,2]"},
        {"removed without X", TSpecifyRelatedParcel4Page::bkDeleteAllBorder, {0, {}, {}, "2", {}, {}, {}, {}, {}},
         "GridDelete|Не указано значение поля \"X сущ.\""},
        {"removed without Y", TSpecifyRelatedParcel4Page::bkDeleteAllBorder, {0, {}, "1", {}, {}, {}, {}, {}, {}},
         "GridDelete|Не указано значение поля \"Y сущ.\""},
    };
    for (const TCase& c : cases) {
        auto r = Related(c.Kind);
        if (c.Kind == TSpecifyRelatedParcel4Page::bkChangeBorder)
            r.AddChangeRow(c.Row);
        else
            r.AddDeleteRow(c.Row);
        // Missing coordinates are refused in template mode too.
        for (bool templ : {false, true})
            EXPECT_EQ(Failure([&] { Written(r, templ); }), QString::fromUtf8(c.Expected)) << c.Name;
    }
}

TEST(Specify4Related, KindChecks) {
    // Contours are counted differently by kind: a full boundary takes exactly one, new contours
    // need at least two. A template may leave the list of changed stretches empty, but a missing
    // kind or an empty full boundary is refused there as well.
    struct TCase {
        const char* Name;
        TSpecifyRelatedParcel4Page::TBorderKind Kind;
        QList<int> Squares; // into the kind's frame
        bool Template;
        const char* Expected; // empty: passes
    } cases[] = {
        {"no kind", TSpecifyRelatedParcel4Page::bkNone, {}, true, "Label2|Не указан вид уточнения границ смежного участка"},
        {"full boundary empty", TSpecifyRelatedParcel4Page::bkAllBorder, {}, true,
         "FrameAllBorder|По участку должна быть заполнено полное описание границы."},
        {"full boundary of two contours", TSpecifyRelatedParcel4Page::bkAllBorder, {1, 2}, false,
         "FrameAllBorder|Обнаружено несколько контуров. Полное описание границы должно заполняться только для "
         "одного контура."},
        {"contours empty", TSpecifyRelatedParcel4Page::bkContours, {}, false,
         "FrameContours|По участку должна быть заполнена информация по контурам."},
        {"one new contour", TSpecifyRelatedParcel4Page::bkContours, {1}, false,
         "FrameContours|Обнаружен только один контур. Многоконтурный участок должен состоять из нескольких контуров."},
        {"no change", TSpecifyRelatedParcel4Page::bkChangeBorder, {}, false,
         "GridChange|Не указано ни одно изменение границ смежного участка"},
        {"no change in a template", TSpecifyRelatedParcel4Page::bkChangeBorder, {}, true, ""},
        {"no removal", TSpecifyRelatedParcel4Page::bkDeleteAllBorder, {}, false,
         "GridDelete|Не указано ни одно исключение границ смежного участка"},
    };
    for (const TCase& c : cases) {
        auto r = Related(c.Kind);
        if (!c.Squares.isEmpty()) {
            // Only the full boundary and the new contours have a frame for geodata. The cases of
            // the other kinds list no squares and do not get here.
            auto& geo = c.Kind == TSpecifyRelatedParcel4Page::bkAllBorder ? r.AllBorder() : r.Contours();
            SetSquares(geo, c.Squares, QStringLiteral("NewContour"), QStringLiteral("Definition"));
        }
        EXPECT_EQ(Failure([&] { Written(r, c.Template); }), QString::fromUtf8(c.Expected)) << c.Name;
    }
    // The record number of a contour may be empty, but a filled one is checked even in a template:
    // 0 is not above zero.
    auto r = Related(TSpecifyRelatedParcel4Page::bkChangeBorder);
    r.NumberRecord.Text = QStringLiteral("0");
    EXPECT_EQ(Failure([&] { Written(r, true); }),
              QStringLiteral("EditNumberRecord|Неверный формат числа в поле \"Учетный номер контура многоконтурного "
                             "участка\". Требуется целое положительное число"));
}

// The file holds a full boundary and then a changed stretch. Each kind read sets Kind, so the
// later one stays, but the data of the earlier one is kept in the page. Writing follows Kind
// alone, so switching it back brings the full boundary out again.
TEST(Specify4Related, SeveralKindsAreReadTheLastStaysCheckedAndAloneWritten) {
    const QString xml = QStringLiteral("<SpecifyRelatedParcel CadastralNumber=\"50:01:0000002:8\"><AllBorder>") +
                        QString::fromUtf8(Square) +
                        QStringLiteral("</AllBorder><ChangeBorder><NewOrdinate X=\"1\" Y=\"2\" Ord_Nmb=\"1\" "
                                       "Geopoint_Zacrep=\"999\"/></ChangeBorder>"
                                       "<ExistSubParcels><ExistSubParcel Number_Record=\"3\">") +
                        QString::fromUtf8(Square) + QStringLiteral("</ExistSubParcel></ExistSubParcels></SpecifyRelatedParcel>");
    const TXmlDocument d = TXmlDocument::Parse(xml.toUtf8());
    TSpecifyRelatedParcel4Page r;
    r.LoadFromXml(d.Root());
    EXPECT_EQ(r.Kind, TSpecifyRelatedParcel4Page::bkChangeBorder);
    EXPECT_TRUE(r.AllBorder().HasGeometry());
    EXPECT_EQ(Classes(r.Parts), QStringList{"TFormSRPSubParcel4 3"});
    const QString w = Written(r);
    EXPECT_FALSE(w.contains(QStringLiteral("AllBorder")));
    // An unknown fixing code is written back as read.
    EXPECT_TRUE(w.contains(QStringLiteral("Geopoint_Zacrep=\"999\"")));
    EXPECT_TRUE(w.contains(QStringLiteral("<ExistSubParcels><ExistSubParcel Number_Record=\"3\"><Entity_Spatial")));
    r.Kind = TSpecifyRelatedParcel4Page::bkAllBorder;
    EXPECT_TRUE(Written(r).contains(QStringLiteral("<AllBorder><Entity_Spatial")));

    // The part's number is checked before its geodata: an empty part is refused for the number,
    // and only after that is given for the missing contour.
    TSRPSubParcel4Page part;
    EXPECT_EQ(Failure([&] { Written(part); }),
              QStringLiteral("EditNumberRecord|Не указано значение обязательного поля \"Учетный номер ЧЗУ\""));
    part.SetIdentifyingText(QStringLiteral("4"));
    EXPECT_EQ(Failure([&] { Written(part); }),
              QStringLiteral("FrameGeoInformation4|У части участка должна быть заполнена геоинформация."));
}

TEST(Specify4Related, FixingMethodIsWrittenAsItsName) {
    TSpecifyRelatedParcel4Page r = Related(TSpecifyRelatedParcel4Page::bkDeleteAllBorder);
    // Asserted because first() on an empty list is not allowed.
    ASSERT_FALSE(r.Fixings.isEmpty());
    const TClassifierInfo fixing = r.Fixings.first();
    r.AddDeleteRow({0, {}, QStringLiteral("1"), QStringLiteral("2"), {}, {}, {}, {}, fixing.FName});
    EXPECT_TRUE(RelatedBody(r).contains(QStringLiteral("Geopoint_Zacrep=\"") + fixing.FName + QLatin1Char('"')));
    // If the name and the code were equal, the check above could not tell which of the two was
    // written.
    EXPECT_NE(fixing.FName, fixing.FCode);
}

// --- the plan ------------------------------------------------------------------------------------

TEST(Specify4Plan, FailedCheckLeavesTheFileAsItWas) {
    QTemporaryDir dir;
    TBoundaryPlan plan(4, &Plan4Pages());
    plan.TemplateMode = true;
    // A template names its client too.
    dynamic_cast<TTitle4Page&>(*plan.Section(QStringLiteral("FHeadNode"))).Clients.Append();
    dynamic_cast<TTitle4Page&>(*plan.Section(QStringLiteral("FHeadNode"))).Clients.Post();
    plan.FileName = dir.filePath(QStringLiteral("p.xml"));
    // The target file exists with known content before the save, so that truncating or replacing
    // it would be noticed.
    WriteAll(plan.FileName, "previous");
    auto& s = dynamic_cast<TSpecifyParcel4Page&>(*plan.Section(QStringLiteral("FSpecifyNode")));
    // A new adjacent parcel has no kind, and that is refused even in template mode, so this one
    // child is enough to stop the save.
    s.Children.Add(TSpecifyParcel4Page::SpecifyRelatedParcelList(), QStringLiteral("TFormSpecifyRelatedParcel4"));
    EXPECT_EQ(Failure([&] { plan.SavePlan(); }), QStringLiteral("Label2|Не указан вид уточнения границ смежного участка"));
    EXPECT_EQ(ReadAll(plan.FileName), QByteArray("previous"));
}
