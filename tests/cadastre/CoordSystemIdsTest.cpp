// A coordinate system's id, once a document has carried it, is never given to another system:
// whether it came from the file or was given here, and in both schemas' ways of giving ids.
#include "cadastre/DocumentPage.h"
#include "cadastre/XmlDom.h"

#include <gtest/gtest.h>

namespace {

TEST(CoordSystemIds, AnIdTheDocumentHasCarriedIsNeverGivenAgain) {
    const struct {
        const char* Case;
        const TCoordSystemsSchema* Schema;
        const char* File;      // the Coord_Systems as read
        const char* Deleted;   // the Cs_Id of the row deleted then
        QStringList Given;     // ids of the rows added after, in order
    } cases[] = {
        {"schema 04, the first of two read deleted", &CoordSystems04,
         R"(<Coord_System Name="A" Cs_Id="ID_1"/><Coord_System Name="B" Cs_Id="ID_2"/>)", "ID_1", {"ID_3", "ID_4"}},
        {"schema 04, the last read deleted", &CoordSystems04,
         R"(<Coord_System Name="A" Cs_Id="ID_1"/><Coord_System Name="B" Cs_Id="ID_2"/>)", "ID_2", {"ID_3"}},
        {"schema 04, an id far above the rows", &CoordSystems04,
         R"(<Coord_System Name="A" Cs_Id="ID_7"/>)", "ID_7", {"ID_1", "ID_2"}},
        {"schema 04, a row read without an id", &CoordSystems04,
         R"(<Coord_System Name="A"/><Coord_System Name="B" Cs_Id="ID_1"/>)", "ID_2", {"ID_3"}},
        {"schema 03, the first of two read deleted", &CoordSystems03,
         R"(<Coord_System Name="A" Cs_Id="ID_1"/><Coord_System Name="B" Cs_Id="ID_2"/>)", "ID_1", {"ID_3", "ID_4"}},
        {"schema 03, the last read deleted", &CoordSystems03,
         R"(<Coord_System Name="A" Cs_Id="ID_1"/><Coord_System Name="B" Cs_Id="ID_2"/>)", "ID_2", {"ID_3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const TXmlDocument doc = TXmlDocument::Parse(QByteArray("<Coord_Systems>") + c.File + "</Coord_Systems>");
        TCoordSystemTable table(*c.Schema);
        table.LoadFromXml(doc.Root());
        QStringList carried;
        int deleted = 0;
        for (const TCoordSystemRow& r : table.Rows()) {
            carried << r.CsId;
            if (r.CsId == QLatin1String(c.Deleted))
                deleted = r.Id;
        }
        ASSERT_NE(deleted, 0) << carried.join(' ').toStdString();
        table.Delete(deleted);
        QStringList given;
        for (qsizetype i = 0; i < c.Given.size(); ++i) {
            TCoordSystemRow row;
            row.Name = QStringLiteral("new %1").arg(i);
            const int id = table.Add(row);
            for (const TCoordSystemRow& r : table.Rows())
                if (r.Id == id)
                    given << r.CsId;
        }
        EXPECT_EQ(given, c.Given) << "read: " << carried.join(' ').toStdString();
    }
}

} // namespace
