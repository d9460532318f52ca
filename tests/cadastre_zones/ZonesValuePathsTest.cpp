// The bounds of a coordinate system in the zones window's grid, as CoordSystemFields declares them:
// every bad value of their kind typed into the real grid is refused by its caption and stores
// nothing; and every number the zones file gives (a bound, a point's X) read by its kind: a bad
// one refuses the file by name and place, a good one is what the file holds after a save, a
// reopen and a save under another name.

#include "ZonesOpenTest.h"

#include "cadastre/DocumentPage.h"
#include "cadastre/GeodataCommon.h"
#include "cadastre/PlanValues.h"
#include "cadastre/ZonesWindow.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace ZonesValuePaths {

bool XmlCanHold(const QString& Text) {
    for (const QChar c : Text)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            return false;
    return true;
}

class ZonesValuePathsTest : public TZonesOpenTest {};

TEST_F(ZonesValuePathsTest, EveryDeclaredBoundRefusesEveryBadValueOfItsKindInTheGrid) {
    TFormMainZones form;
    ASSERT_EQ(Open(form, FGood), QString());
    form.resize(1100, 800);
    form.show();
    form.TreeViewStruct->setCurrentItem(form.FDocumentNode);
    QApplication::processEvents();
    TFormDocumentZones* page = form.DocumentForm();
    QTableWidget* grid = page->GridCoordSys;
    const auto saved = [&] {
        form.ActionSaveExecute();
        return Between(QString::fromUtf8(ReadAll(FFile)), QStringLiteral("<Coord_Systems>"),
                       QStringLiteral("</Coord_Systems>"));
    };
    const QString before = saved();
    ASSERT_TRUE(before.contains(QStringLiteral("Lowerbound=\"0.5\""))) << before.toStdString();
    for (const TFieldDecl& f : CoordSystemFields().Fields) {
        int column = -1;
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->horizontalHeaderItem(c)->text() == f.Caption)
                column = c;
        ASSERT_GE(column, 0) << f.Caption.toStdString();
        ASSERT_EQ(TCoordSystemTable::BoundField(column), &f);
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.toStdString() + "\"");
            const QString shown = grid->item(0, column)->text();
            grid->setCurrentCell(0, column);
            page->ButtonEditCS->click();
            auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(0, column)));
            ASSERT_NE(editor, nullptr);
            editor->setText(bad);
            emit editor->textEdited(bad);
            FUi.Messages.clear();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(editor, &press);
            QApplication::processEvents();
            ASSERT_EQ(FUi.Messages.size(), 1);
            EXPECT_TRUE(FUi.Messages[0].Text.startsWith(QStringLiteral("«%1»").arg(f.Caption)))
                << FUi.Messages[0].Text.toStdString();
            EXPECT_EQ(grid->item(0, column)->text(), shown);
        }
        // Saved once per field: no bad text reached the document.
        EXPECT_EQ(saved(), before) << f.Control.toStdString();
    }
}

// One number of the saved file: the bytes that hold it, the same with %1 for the value, its rule,
// whether an empty value is no value there, and the words that name its place.
struct TPlace {
    const char* Given;
    const char* Pattern;
    TValueRule Rule;
    bool EmptyIsNone;
    const char* Words;
};

std::vector<TPlace> Places() {
    return {{"Ordinate X=\"110.00\" Y=\"200.00\"", "Ordinate X=\"%1\" Y=\"200.00\"", DocumentCoordinateRule(), false,
             "точка 2 по порядку"},
            {"Lowerbound=\"0.5\"", "Lowerbound=\"%1\"", CoordBoundRule(), true, "Dim X, Lowerbound"},
            {"Ord_Nmb=\"3\" Num_Geopoint=\"3\"/>", "Ord_Nmb=\"3\" Num_Geopoint=\"3\" Delta_Geopoint=\"%1\"/>",
             GeoCommon::PointAccuracyRule(), true, "Delta_Geopoint (контур №1, полигон №1, точка 3 по порядку)"}};
}

TEST_F(ZonesValuePathsTest, EveryBadValueOfItsKindRefusesTheFileByNameAndPlace) {
    // A refused file leaves the window empty: one window takes every case.
    TFormMainZones form;
    for (const TPlace& p : Places()) {
        ASSERT_EQ(FGood.count(p.Given), 1) << p.Given << "\n" << FGood.toStdString();
        for (const QString& bad : BadTextsOf(p.Rule)) {
            if (p.EmptyIsNone && bad.trimmed().isEmpty())
                continue;
            SCOPED_TRACE(std::string(p.Pattern) + " \"" + bad.toStdString() + "\"");
            QByteArray bytes = FGood;
            bytes.replace(p.Given, QString::fromUtf8(p.Pattern).arg(bad.toHtmlEscaped()).toUtf8());
            const QString message = Open(form, bytes);
            EXPECT_TRUE(form.Doc().FileName.isEmpty()) << "opened";
            ASSERT_FALSE(message.isEmpty());
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(FFile))) << message.toStdString();
            if (XmlCanHold(bad)) {
                EXPECT_TRUE(message.contains(QString::fromUtf8(p.Words))) << message.toStdString();
            }
        }
    }
}

TEST_F(ZonesValuePathsTest, AGoodValueIsWhatTheFileHoldsAfterSaveReopenAndCopy) {
    const struct {
        int Place;
        const char* Given;
        const char* Held;
    } cases[] = {
        {0, "110,25", "Ordinate X=\"110.25\" Y=\"200.00\""},
        {0, "-4999999.99", "Ordinate X=\"-4999999.99\" Y=\"200.00\""},
        {1, "-9999999999.99999", "Lowerbound=\"-9999999999.99999\""},
        {1, " 0,125 ", "Lowerbound=\"0.125\""},
        // An accuracy is kept as given; an empty one is written absent.
        {2, "123456789012345678.12", "Num_Geopoint=\"3\" Delta_Geopoint=\"123456789012345678.12\"/>"},
        {2, " 0,05 ", "Num_Geopoint=\"3\" Delta_Geopoint=\" 0,05 \"/>"},
        {2, "", "Ord_Nmb=\"3\" Num_Geopoint=\"3\"/>"},
    };
    const std::vector<TPlace> places = Places();
    const QString copy = Path(QStringLiteral("copy.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Given);
        const TPlace& p = places[size_t(c.Place)];
        QByteArray bytes = FGood;
        bytes.replace(p.Given, QString::fromUtf8(p.Pattern).arg(QString::fromUtf8(c.Given)).toUtf8());
        {
            TFormMainZones form;
            ASSERT_EQ(Open(form, bytes), QString());
            form.ActionSaveExecute();
        }
        EXPECT_TRUE(ReadAll(FFile).contains(c.Held)) << ReadAll(FFile).toStdString();
        TFormMainZones again;
        FUi.FileNames << FFile;
        again.ActionOpenExecute();
        ASSERT_EQ(again.Doc().FileName, FFile);
        QFile::remove(copy);
        again.Doc().FileName = copy;
        again.Doc().SavePlan();
        EXPECT_TRUE(ReadAll(copy).contains(c.Held)) << ReadAll(copy).toStdString();
    }
}

} // namespace ZonesValuePaths
