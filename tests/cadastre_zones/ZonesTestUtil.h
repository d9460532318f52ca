/*
 * Gives each test its own classifier folder and fills a zones document the way the dialogs would.
 * SetUp points the program's classifier folder at a temporary copy and TearDown clears it, so a
 * derived fixture that overrides either one has to call the base version too. Fill sets simple
 * page fields directly, but sends declarants and base documents through records that are opened on
 * a table, filled and then accepted. Tests reach the result by index, so the order in which Fill
 * adds zones and declarants matters to them.
 */
#pragma once
// A classifier folder with the repository's schemas and the fixture's two purposes, files in a
// temporary folder, and a zones document with two zones, images and base documents.

#include "tests/common/FileBytes.h"
#include "cadastre/ZoneRecords.h"
#include "cadastre/ZonesFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// googletest picks this overload by argument lookup; without it a failed comparison would print a
// QString as a container of characters instead of readable text.
inline void PrintTo(const QString& S, std::ostream* Os) {
    *Os << '"' << S.toStdString() << '"';
}



// One closed ring: three distinct points, then a fourth entry with Ord_Nmb 4 that repeats the
// first point's coordinates and its Num_Geopoint 1. The pair X 110.00, Y 200.00 occurs only at
// point 2, so a test can find and change that point by its text.
inline const char* ZoneGeometry =
    "<Host><Entity_Spatial Ent_Sys=\"ID_1\"><Spatial_Element>"
    "<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"1\"><Ordinate X=\"100.00\" Y=\"200.00\" Ord_Nmb=\"1\" Num_Geopoint=\"1\"/></Spelement_Unit>"
    "<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"2\"><Ordinate X=\"110.00\" Y=\"200.00\" Ord_Nmb=\"2\" Num_Geopoint=\"2\"/></Spelement_Unit>"
    "<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"3\"><Ordinate X=\"110.00\" Y=\"210.00\" Ord_Nmb=\"3\" Num_Geopoint=\"3\"/></Spelement_Unit>"
    "<Spelement_Unit Type_Unit=\"Точка\" Su_Nmb=\"4\"><Ordinate X=\"100.00\" Y=\"200.00\" Ord_Nmb=\"4\" Num_Geopoint=\"1\"/></Spelement_Unit>"
    "</Spatial_Element></Entity_Spatial></Host>";

class ZonesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.isValid());
        const QString gkn = Dir.filePath(QStringLiteral("GKN"));
        QDir().mkpath(gkn);
        // QFile::copy does not overwrite an existing file, so the fixture's dAction.xsd copied
        // afterwards takes effect only while the schema folder has none of that name.
        for (const QString& f : QDir(QStringLiteral(GKN_SOURCE_DIR)).entryList({QStringLiteral("*.xsd")}))
            QFile::copy(QStringLiteral(GKN_SOURCE_DIR) + QLatin1Char('/') + f, gkn + QLatin1Char('/') + f);
        // The purposes the program does not ship: the tests' own small list.
        QFile::copy(QStringLiteral(ZONES_GKN_FIXTURE "/dAction.xsd"), gkn + QStringLiteral("/dAction.xsd"));
        SetClassifierFolder(gkn);
    }
    // The setting outlives the fixture while the temporary folder does not, so it is cleared
    // before Dir is destroyed.
    void TearDown() override { SetClassifierFolder({}); }

    QString Path(const QString& Name) const { return Dir.filePath(Name); }

    // Appends a row through the dialog's record.
    static void AddGovernance(TZoneDocumentPage& Page, const QString& Name, const QString& Code = {}) {
        TZoneGovernanceRecord r;
        r.OpenForRecord(rmAdd, Page.Declarants);
        r.Name.Text = Name;
        // With no code given, the record keeps whatever GovernanceCode it was opened with.
        if (!Code.isEmpty())
            r.GovernanceCode = Code;
        r.Accept();
    }
    static void AddAgent(TZoneDocumentPage& Page, const QString& Surname) {
        TZonePersonRecord r;
        r.OpenForRecord(rmAdd, Page.Declarants, 3);
        r.Surname.Text = Surname;
        r.First.Text = QStringLiteral("Иван");
        r.Appointment.Text = QStringLiteral("Представитель");
        r.Accept();
    }
    static void AddDocument(TZonesDocument& Doc, TZonePage& Zone, const QString& Number,
                            const QStringList& Images = {}) {
        TZoneDocumentRecord r;
        // The record shares the document's own list of picked images, so the pointer is set before
        // the record is opened and the document must outlive it.
        r.PickedImages = &Doc.PickedImages;
        r.OpenForRecord(rmAdd, Zone.Documents);
        // Takes the second kind of the list.
        r.ChooseKind(r.KindList.value(1).FCode);
        r.Number.Text = Number;
        r.Date.Date = QDate(2024, 3, 5);
        r.QuantityOriginal.Text = QStringLiteral("1");
        r.QuantitySheets.Text = QStringLiteral("3");
        for (const QString& i : Images)
            r.AddImage(i);
        r.Accept();
    }

    // A complete document: an authority and an agent, a coordinate system, a territorial zone
    // with a contour and two images of one name from two folders, and a special zone.
    void Fill(TZonesDocument& Doc) {
        WriteAll(Path(QStringLiteral("a/scan.jpg")), "first image");
        WriteAll(Path(QStringLiteral("b/scan.jpg")), "second image");
        Doc.Document.RequestText.Text = QStringLiteral("Особая отметка");
        Doc.Document.AddChange({0, QStringLiteral("284001000000"), QStringLiteral(" описание "), {}, {}});
        AddGovernance(Doc.Document, QStringLiteral("Администрация района"));
        AddAgent(Doc.Document, QStringLiteral("Петров"));
        TCoordSystemRow cs;
        cs.Name = QStringLiteral("МСК-69");
        cs.XLower = 0.5;
        cs.YTolerance = 0.01;
        // The contour loaded below names its system in Ent_Sys, and a save refuses a zone whose
        // system is not among these rows.
        Doc.Document.CoordSystems.Add(cs);

        TZonePage* t = Doc.ZoneList.AddZone();
        t->District.Text = QStringLiteral("69:10");
        t->Kind = TZonePage::kTerritorial;
        t->CodeZone = QStringLiteral("218010010000");
        t->NameZone.Text = QStringLiteral("Жилая");
        t->NumberZone.Text = QStringLiteral("Ж-1");
        t->AddUtilization({0, QStringLiteral("1"), QStringLiteral("141000000000"), QStringLiteral("Жилье")});
        t->Min.Text = QStringLiteral("007");
        t->Geodata.LoadFromXml(TXmlDocument::Parse(ZoneGeometry).Root());
        AddDocument(Doc, *t, QStringLiteral("12"), {Path(QStringLiteral("a/scan.jpg")), Path(QStringLiteral("b/scan.jpg"))});

        // This zone gets no contour; a test that needs one on Zones()[1] loads ZoneGeometry into
        // it.
        TZonePage* s = Doc.ZoneList.AddZone();
        s->District.Text = QStringLiteral("69:10");
        s->Kind = TZonePage::kSpecial;
        s->CodeZone = QStringLiteral("218010020000");
        s->NumberZone.Text = QStringLiteral("С-2");
        s->ContentRestrictions.Text = QStringLiteral("Запрет строительства");
        AddDocument(Doc, *s, QStringLiteral("13"));
    }

    QTemporaryDir Dir;
};
