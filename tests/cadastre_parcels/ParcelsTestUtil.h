/*
 * Builds test plans and geometry, and turns a page's save into text that can be compared. SetGeo
 * loads geometry fragments made by ContourXml and TwoContoursXml into a page, and FullPlan03 uses
 * them to fill a whole plan through the same fields a user edits. Written runs a real save of one
 * page and returns the XML, while Failure runs the same save and returns the error that stopped
 * it. FullPlan03 is tied to the stored parcels03.xml byte for byte, so a change to its values, its
 * order of additions or the helpers beneath it needs a matching change of that file.
 */
#pragma once
// Plans with every parcel kind, built through the page states as a user fills them.

#include "cadastre/BoundaryPlan.h"
#include "cadastre/DocumentPage.h"
#include "cadastre/EngineerPage.h"
#include "cadastre/ParcelModels.h"

#include <QFile>

#include <cstdlib>

#include <gtest/gtest.h>

// gtest finds this overload through the argument's namespace, which is why it stands at global
// level next to QString. It makes a failed comparison print readable text.
inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}

// TERRAVOX_FIXTURES has to name the folder that contains cadastre; the result is a plain path, and
// nothing here checks that the file exists.
inline QString ParcelsFixture(const QString& Name) {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) + QStringLiteral("/cadastre/") + Name;
}

// A file that cannot be opened gives an empty array, so in a comparison it shows up as empty text
// and not as an error of its own.
inline QByteArray ReadBytes(const QString& FileName) {
    QFile f(FileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One contour of four points; Shift moves it east.
inline QString ContourXml(double Shift, const QString& Prefix = QStringLiteral("н")) {
    QString units;
    // The points form a 20 by 20 square, 400 in area, and the first point is not repeated at the
    // end. Shift is added to Y, so Y is the eastward axis here: with Shift 10 the first point is X
    // 1300100.10, Y 450210.25.
    const double xs[] = {100.1, 100.1, 120.1, 120.1}, ys[] = {200.25, 220.25, 220.25, 200.25};
    for (int i = 0; i < 4; ++i)
        units += QStringLiteral("<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"%1\"><Ordinate X=\"%2\" Y=\"%3\" "
                                "Ord_Nmb=\"%1\" Num_Geopoint=\"%1\" Point_Pref=\"%4\" Delta_Geopoint=\"0.1\"/>"
                                "</Spelement_Unit>")
                     .arg(i + 1)
                     .arg(xs[i] + 1300000, 0, 'f', 2)
                     .arg(ys[i] + 450000 + Shift, 0, 'f', 2)
                     .arg(Prefix);
    return QStringLiteral("<Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element>") + units +
           QStringLiteral("</Spatial_Element></Entity_Spatial>");
}

inline QString TwoContoursXml() {
    QString out = QStringLiteral("<Contours>");
    // The second square starts 100 further east. At 20 wide the two do not touch: Y runs from
    // 450200.25 to 450220.25 and from 450300.25 to 450320.25.
    for (int i = 0; i < 2; ++i)
        out += QStringLiteral("<Contour><Area><Area>400.00</Area><Unit>055</Unit><Innccuracy>0.5</Innccuracy></Area>") +
               ContourXml(i * 100) + QStringLiteral("</Contour>");
    return out + QStringLiteral("</Contours>");
}

inline void SetGeo(Geo03::TGeodataModel& Geo, const QString& Xml) {
    // LoadFromXml is given the parent of the geometry element, so the fragment needs a Host around
    // it. That lets the same call take either Entity_Spatial or Contours.
    const TXmlDocument d = TXmlDocument::Parse((QStringLiteral("<Host>") + Xml + QStringLiteral("</Host>")).toUtf8());
    Geo.LoadFromXml(d.Root());
}

inline TXmlDocument ParseXml(const QString& Xml) {
    return TXmlDocument::Parse(Xml.toUtf8());
}

// The element Name written by a page: the children of a Host element.
inline QString Written(TPageModel& Page, bool Template = false) {
    TXmlDocument d(QStringLiteral("Host"));
    TSaveContext c;
    c.TemplateMode = Template;
    // The page's checks run inside this call, and their exceptions pass through to the caller.
    Page.SaveToXml(d.Root(), c);
    const QString s = QString::fromUtf8(d.ToBytes());
    const qsizetype b = s.indexOf(QStringLiteral("<Host>"));
    // A page that wrote nothing leaves no opening <Host> tag to find, and the result is an empty
    // string.
    if (b < 0)
        return {};
    // 6 is the length of "<Host>". For "<Host><A/></Host>" b is 0 and the closing tag is at 10, so
    // 4 characters from position 6 are taken: "<A/>".
    return s.mid(b + 6, s.lastIndexOf(QStringLiteral("</Host>")) - b - 6);
}

// "Control|message" of the check that stops a save, empty when it passes.
inline QString Failure(TPageModel& Page, bool Template = false) {
    try {
        // The text is thrown away, but this is a real save: questions are asked and answers
        // consumed, and changes the save makes to the page remain. Tests that call Failure twice
        // on one page depend on this. Exceptions of other types are not caught.
        Written(Page, Template);
    } catch (const EControlException& e) {
        return e.ControlName + QLatin1Char('|') + e.Message();
    }
    return {};
}

inline TEncumbrance Encumbrance(const QString& Name) {
    TEncumbrance e;
    // Reset comes first so that it cannot overwrite the name and number set below; the kind stays
    // as Reset leaves it.
    e.Reset(EncumbranceKinds());
    e.Name.Text = Name;
    e.RegNumber.Text = QStringLiteral("50-50/001-50/001/001/2013-1");
    return e;
}

// Fills what the parts have in common and leaves the parcel number, the part's ordinal and the
// realty flag to the caller. Definition may be empty. The area is typed with a decimal comma, as a
// user might enter it.
inline void FillPart(TSubParcelPage& P, const QString& Definition, double Shift) {
    P.Definition.Text = Definition;
    P.Area.Area.Text = QStringLiteral("150,5");
    P.Area.Innc.Text = QStringLiteral("4");
    P.Encumbrance() = Encumbrance(QStringLiteral("Охранная зона"));
    SetGeo(P.Geo(), ContourXml(Shift));
}

// A complete schema-03 plan: new (single and multi-contour), changed, existing (with geometry and
// with a unified land use), adjacent parcels in both sections, parts, and parts being formed.
inline std::unique_ptr<TBoundaryPlan> FullPlan03() {
    auto plan = std::make_unique<TBoundaryPlan>(3);
    TDocumentPage& d = *plan->Document();
    // The identifier and the dates are constants because the saved plan is compared with a stored
    // file; a generated value would differ on every run.
    d.FGuid = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    d.SenderName.Text = QStringLiteral("ООО \"Меридиан\"");
    d.SenderDateUpload.Date = QDate(2013, 7, 22);
    TCoordSystemRow cs;
    cs.Name = QStringLiteral("МСК-50");
    d.AddCoordSystem(cs);
    TEngineerPage& e = *plan->Engineer();
    e.Kind = ckPerson;
    e.CFSurname.Text = QStringLiteral("Петров");
    e.CFFirst.Text = QStringLiteral("Пётр");
    e.CFCert.Text = QStringLiteral("77-11-123");
    e.CFDate.Date = QDate(2013, 3, 5);

    auto& parcels = *static_cast<TParcelSectionPage*>(plan->Section(QStringLiteral("FFormParcelsNode")));
    const auto lists = parcels.Lists();
    // Add returns the new child as its base type, so the cast must agree with the kind passed. In
    // this section lists[0] takes new parcels, lists[1] changed ones and lists[2] adjacent ones.
    auto& a = static_cast<TNewParcelPage&>(parcels.Children.Add(pkNewParcel, *lists[0]));
    a.Block.Text = QStringLiteral("50:01:0000001");
    a.Definition.Text = QStringLiteral(":ЗУ1");
    a.MethodCode = TNewParcelPage::MethodCodeOf(1);
    a.AdditionalName.Text = QStringLiteral("Участок & сад");
    // The blank and the trailing comma are deliberate input for the list splitting: two numbers
    // are expected from this text.
    a.PrevNumbers.Text = QStringLiteral("50:01:0000001:1, 50:01:0000001:2,");
    a.ProvNumbers.Text = QStringLiteral("50:01:0000001:9");
    a.InnerNumbers.Text = QStringLiteral("50:01:0000001:101");
    a.Area.Area.Text = QStringLiteral("1200,5");
    a.Area.Innc.Text = QStringLiteral("12");
    a.Address.FRegion = QStringLiteral("50");
    a.Address.FCityName = QStringLiteral("Клин");
    a.Address.FCityType = QStringLiteral("г");
    a.Address.FOther = QStringLiteral("у дороги \"Клин-Высоковск\"");
    a.NaturalObject = true;
    a.ForestUseCode = TNewParcelPage::ForestUseCodeOf(2);
    a.ForestCategory.Text = QStringLiteral("лесопарковые зоны");
    a.AddUtilization({0, QStringLiteral("141001000000"), QStringLiteral("для садоводства")});
    // This row has no kind and its text is padded, so it is written trimmed. The next row is blank
    // throughout and must leave no trace.
    a.AddUtilization({0, QString(), QStringLiteral("  под огород ")});
    a.AddUtilization({0, QStringLiteral(" "), QStringLiteral(" ")});
    SetGeo(a.Geo(), ContourXml(0));
    a.Encumbrances().Add(Encumbrance(QStringLiteral("Сервитут")), EncumbranceKinds());
    auto& part = static_cast<TSubParcelPage&>(a.Parts.Add(pkSubParcel, PartListOf(pkNewParcel)));
    part.NumberPP.Text = QStringLiteral("1");
    part.Realty = true;
    FillPart(part, QStringLiteral(":ЗУ1/чзу1"), 0);

    auto& c = static_cast<TChangeParcelPage&>(parcels.Children.Add(pkChangeParcel, *lists[1]));
    c.Block.Text = QStringLiteral("50:01:0000002");
    c.ZU.Text = QStringLiteral("50:01:0000002:15");
    c.InnerNumbers.Text = QStringLiteral("50:01:0000002:201");
    c.EZ = true;
    c.DeleteNumbers.Text = QStringLiteral("50:01:0000002:16, 50:01:0000002:17,");
    // Mixes a designation with a cadastral number and separates them by a blank, not a comma.
    c.InsertNumbers.Text = QStringLiteral(":ЗУ1 50:01:0000002:18");
    // The empty designation is what produces the placeholder caption checked by the reading test.
    FillPart(static_cast<TSubParcelPage&>(c.Parts.Add(pkSubParcel, PartListOf(pkChangeParcel))), {}, 10);

    auto& r = static_cast<TSpecifyRelatedParcelPage&>(parcels.Children.Add(pkSpecifyRelated, *lists[2]));
    r.ZU.Text = QStringLiteral("50:01:0000001:7");
    // Dots and commas are mixed within one row on purpose. The rows below add a new point, a
    // wholly empty row, and a point that has only its old position.
    r.AddRow({0, "12", "1300100.1", "450200,25", "н12", "1300100.3", "450200.5", "0,1", "626001000000"});
    r.AddRow({0, {}, {}, {}, "н13", "1300110", "450210", {}, {}});
    r.AddRow({0, {}, {}, {}, {}, {}, {}, {}, {}});
    r.AddRow({0, "Н14", "1300120", "450220", {}, {}, {}, "0.2", "626002000000"});

    // Added after the other kinds although it belongs to the first list, so that the order of
    // children differs from the order of lists.
    auto& b = static_cast<TNewParcelPage&>(parcels.Children.Add(pkNewParcel, *lists[0]));
    b.Block.Text = QStringLiteral("50:01:0000001");
    b.Definition.Text = QStringLiteral(":ЗУ2");
    // The multi-contour kind is set in advance. With two contours and another kind, saving would
    // ask a question and the plan test's check for no messages would fail.
    b.NameCode = TNewParcelPage::MultiContourName;
    b.MethodCode = TNewParcelPage::MethodCodeOf(4);
    b.Area.Area.Text = QStringLiteral("800");
    b.Area.UnitCode = QStringLiteral("059");
    b.Area.Innc.Text = QStringLiteral("10");
    b.Address.FRegion = QStringLiteral("50");
    SetGeo(b.Geo(), TwoContoursXml());

    auto& specify = *static_cast<TParcelSectionPage*>(plan->Section(QStringLiteral("FSpecifyNode")));
    const auto slists = specify.Lists();
    auto& x = static_cast<TExistParcelPage&>(specify.Children.Add(pkExistParcel, *slists[0]));
    x.Block.Text = QStringLiteral("50:01:0000003");
    // The last group has 36 digits, more than any built-in integer holds, so the number has to be
    // handled as text throughout.
    x.ZU.Text = QStringLiteral("50:01:0000003:123456789012345678901234567890123456");
    x.Area.Area.Text = QStringLiteral("2000");
    x.Area.Innc.Text = QStringLiteral("16");
    // The empty prefix covers points written with an empty Point_Pref.
    SetGeo(x.Geo(), ContourXml(300, {}));
    FillPart(static_cast<TSubParcelPage&>(x.Parts.Add(pkSubParcel, PartListOf(pkExistParcel))), QStringLiteral("чзу2"),
             300);
    auto& ez = static_cast<TExistParcelPage&>(specify.Children.Add(pkExistParcel, *slists[0]));
    ez.Block.Text = QStringLiteral("50:01:0000004");
    ez.ZU.Text = QStringLiteral("50:01:0000004:1");
    ez.Area.Area.Text = QStringLiteral("5000");
    ez.Area.Innc.Text = QStringLiteral("25");
    // No SetGeo for this parcel: an existing parcel with EZ set is refused when it also has
    // geodata.
    ez.EZ = true;
    ez.InsertNumbers.Text = QStringLiteral("50:01:0000004:2,50:01:0000004:3");
    ez.DeleteNumbers.Text = QStringLiteral("50:01:0000004:4");
    // This section's list order is its own: adjacent parcels are in slists[1] here, but in
    // lists[2] above.
    auto& r2 = static_cast<TSpecifyRelatedParcelPage&>(specify.Children.Add(pkSpecifyRelated, *slists[1]));
    r2.ZU.Text = QStringLiteral("50:01:0000003:9");
    r2.AddRow({0, "5", "1300300", "450300", "н5", "1300300.5", "450300.5", "0.1", {}});

    auto& subs = *static_cast<TParcelSectionPage*>(plan->Section(QStringLiteral("FNewSubParcelsNode")));
    for (int i = 0; i < 2; ++i) {
        auto& n = static_cast<TSubParcelPage&>(subs.Children.Add(pkNewSubParcel, *subs.Lists()[0]));
        n.ZU.Text = QStringLiteral("50:01:0000005:%1").arg(i + 1);
        // The shifts are 500 and 550, so the two 20-wide squares stay apart. The numbers run from
        // 1: "…:1" goes with "чзу1" and "…:2" with "чзу2".
        FillPart(n, QStringLiteral("чзу%1").arg(i + 1), 500 + i * 50);
    }
    return plan;
}
