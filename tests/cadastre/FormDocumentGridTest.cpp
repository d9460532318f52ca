// The coordinate-system grid of the document page edited in place, as the user does it: the
// cell's editor opened, text typed, Return pressed. What reaches the page state and the file.

#include "cadastre/DocumentPage.h"
#include "cadastre/FormDocument.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Grid columns: the hidden Cs_Id, the name, the description, then X lower, upper, tolerance and
// Y lower, upper, tolerance.
enum {
    ColCsId,
    ColName,
    ColDescription,
    ColXLower,
    ColXUpper,
    ColXTolerance,
    ColYLower,
    ColYUpper,
    ColYTolerance
};

class FormDocumentGrid : public ::testing::Test {
protected:
    void SetUp() override {
        FForm = std::make_unique<TFormDocument>(FPage);
        FForm->resize(900, 600);
        FForm->show();
        QApplication::processEvents();
    }
    QTableWidget* Grid() const { return FForm->GridCoordSys; }
    QLineEdit* Editor(int Row, int Column) const {
        return qobject_cast<QLineEdit*>(Grid()->indexWidget(Grid()->model()->index(Row, Column)));
    }
    // Types Text into the open editor of the cell and confirms it with Return.
    void Type(int Row, int Column, const QString& Text) {
        QLineEdit* editor = Editor(Row, Column);
        ASSERT_NE(editor, nullptr) << "no editor open at " << Row << "," << Column;
        editor->setText(Text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        QApplication::processEvents();
        EXPECT_EQ(Editor(Row, Column), nullptr) << "the editor stays open";
    }
    void Edit(int Row, int Column, const QString& Text) {
        Grid()->setCurrentCell(Row, Column);
        Grid()->editItem(Grid()->item(Row, Column));
        Type(Row, Column, Text);
    }
    QString Cell(int Row, int Column) const { return Grid()->item(Row, Column)->text(); }
    QString Saved() const {
        TXmlDocument out(QStringLiteral("STD_MP"));
        FPage.SaveCoordSystems(out.Root());
        const QByteArray b = out.ToBytes();
        return QString::fromUtf8(b.mid(b.indexOf("<STD_MP")).trimmed());
    }

    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    TDocumentPage FPage;
    std::unique_ptr<TFormDocument> FForm;
};

} // namespace

// "Добавить" opens the new row's name for typing; the hidden identifier is the page's own.
TEST_F(FormDocumentGrid, AddOpensTheNameOfTheNewRow) {
    FForm->ButtonAdd->click();
    Type(0, ColName, QStringLiteral("МСК-50"));
    FForm->ButtonAdd->click();
    Type(1, ColName, QStringLiteral("СК-63"));
    ASSERT_EQ(FPage.CoordSystems().size(), 2);
    EXPECT_EQ(FPage.CoordSystems()[0].Name, QStringLiteral("МСК-50"));
    EXPECT_EQ(FPage.CoordSystems()[1].Name, QStringLiteral("СК-63"));
    EXPECT_EQ(Cell(1, ColCsId), QStringLiteral("ID_2"));
    EXPECT_TRUE(Grid()->isColumnHidden(ColCsId));
    EXPECT_EQ(Saved(),
              QStringLiteral("<STD_MP><Coord_Systems><Coord_System Name=\"МСК-50\" Cs_Id=\"ID_1\"/>"
                             "<Coord_System Name=\"СК-63\" Cs_Id=\"ID_2\"/></Coord_Systems></STD_MP>"));
}

// Each column reaches its own value; bounds take either separator and show with "."; a text
// that is no number leaves the bound as it was; an emptied bound has none.
TEST_F(FormDocumentGrid, EachCellReachesItsValue) {
    FPage.AddCoordSystem({});
    FForm->UpdateControls();
    const struct {
        int column;
        const char* typed;
        const char* shown;
    } steps[] = {
        {ColName, "МСК-50 зона 2", "МСК-50 зона 2"},
        {ColDescription, "PROJCS[\"MSK\"]", "PROJCS[\"MSK\"]"},
        {ColXLower, "400000,5", "400000.5"},
        {ColXUpper, " 500000.25 ", "500000.25"},
        {ColXTolerance, "0,05", "0.05"},
        {ColYLower, "1200000", "1200000"},
        {ColYUpper, "1300000", "1300000"},
        {ColYTolerance, "0.1", "0.1"},
        {ColYTolerance, "abc", "0.1"},
        {ColYLower, "", ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        Edit(0, s.column, QString::fromUtf8(s.typed));
        EXPECT_EQ(Cell(0, s.column), QString::fromUtf8(s.shown));
    }
    const TCoordSystemRow& row = FPage.CoordSystems()[0];
    EXPECT_EQ(row.Name, QStringLiteral("МСК-50 зона 2"));
    EXPECT_EQ(row.Description, QStringLiteral("PROJCS[\"MSK\"]"));
    EXPECT_EQ(row.XLower, 400000.5);
    EXPECT_EQ(row.XUpper, 500000.25);
    EXPECT_EQ(row.XTolerance, 0.05);
    EXPECT_EQ(row.YLower, std::nullopt);
    EXPECT_EQ(row.YUpper, 1300000.0);
    EXPECT_EQ(row.YTolerance, 0.1);
    EXPECT_EQ(row.CsId, QStringLiteral("ID_1"));
    EXPECT_EQ(Saved(),
              QStringLiteral("<STD_MP><Coord_Systems><Coord_System Name=\"МСК-50 зона 2\" Cs_Id=\"ID_1\" "
                             "Description=\"PROJCS[&quot;MSK&quot;]\">"
                             "<Dim Name=\"X\" Lowerbound=\"400000.5\" Upperbound=\"500000.25\" "
                             "Tolerance=\"0.05\"/><Dim Name=\"Y\" Upperbound=\"1300000\" Tolerance=\"0.1\"/>"
                             "</Coord_System></Coord_Systems></STD_MP>"));
}

// After a row above is deleted, an edit goes to the row shown there, and a new row takes the
// next identifier without repeating one still in use.
TEST_F(FormDocumentGrid, EditsFollowTheRowsAfterADeletion) {
    for (const char* name : {"A", "B", "C"}) {
        FForm->ButtonAdd->click();
        Type(Grid()->rowCount() - 1, ColName, QString::fromUtf8(name));
    }
    Grid()->setCurrentCell(0, ColName);
    FUi.Answers << TMsgResult::Yes;
    FForm->ButtonDelete->click();
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(FUi.Messages[0].Text, QStringLiteral("Удалить запись?"));
    ASSERT_EQ(Grid()->rowCount(), 2);

    Edit(0, ColXTolerance, QStringLiteral("0,5"));
    Edit(1, ColName, QStringLiteral("C2"));
    FForm->ButtonAdd->click();
    Type(2, ColName, QStringLiteral("D"));

    const auto& rows = FPage.CoordSystems();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].Name, QStringLiteral("B"));
    EXPECT_EQ(rows[0].CsId, QStringLiteral("ID_2"));
    EXPECT_EQ(rows[0].XTolerance, 0.5);
    EXPECT_EQ(rows[1].Name, QStringLiteral("C2"));
    EXPECT_EQ(rows[1].CsId, QStringLiteral("ID_3"));
    EXPECT_EQ(rows[1].XTolerance, std::nullopt);
    EXPECT_EQ(rows[2].Name, QStringLiteral("D"));
    EXPECT_EQ(rows[2].CsId, QStringLiteral("ID_4"));

    // "Нет" keeps the row.
    FUi.Answers << TMsgResult::No;
    FForm->ButtonDelete->click();
    EXPECT_EQ(FPage.CoordSystems().size(), 3);
}
