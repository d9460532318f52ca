// The row range of "Построение ... из файла" as the tool window opens the dialog: every bad value
// of either row field is refused in the dialog's words at "Построить" and at "Разобрать заново",
// the dialog stays open and nothing is built; the range typed is the range built.

#include "CoordsInputWorld.h"

#include "coords/CoordFilesDialog.h"
#include "coords/CoordsInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <functional>

class CoordFileRows : public CoordsInputWorld {
protected:
    // Opens the points file from the point page as the user does; Act runs on the dialog once it
    // is shown, and it is closed after.
    void Open(const std::function<void(TParseASCIIDlg&)>& Act) {
        bool Acted = false;
        QTimer Driver;
        QObject::connect(&Driver, &QTimer::timeout, [&] {
            auto* D = dynamic_cast<TParseASCIIDlg*>(QApplication::activeModalWidget());
            if (!D || Acted)
                return;
            Acted = true;
            Act(*D);
            if (D->isVisible())
                D->reject();
        });
        Driver.start(0);
        TToolWin2 Input(&memo, &machine);
        Input.FTestTable = QStringLiteral("Parcels");
        runner.FState = 221; // the point operation running
        Input.ShowForOperation(220);
        ui.FileNames = {Fixture("coords_layouts.txt")};
        Input.sbOpenFile1->click();
        runner.FState = IdleState;
        EXPECT_TRUE(Acted);
    }
};

TEST_F(CoordFileRows, EveryDeclaredFieldRefusesEveryBadValueOfItsKind) {
    for (const TFieldDecl& f : CoordFileRowsFields().Fields)
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(20).toStdString() + "\"");
            ui.Messages.clear();
            Open([&](TParseASCIIDlg& D) {
                D.findChild<QLineEdit*>(f.Control)->setText(bad);
                D.btDone->click();
                EXPECT_TRUE(D.isVisible());
                ASSERT_EQ(ui.Messages.size(), 1);
                EXPECT_EQ(ui.Messages[0].Text, f.Refusal);
                D.ButtonRefresh->click();
                ASSERT_EQ(ui.Messages.size(), 2);
                EXPECT_EQ(ui.Messages[1].Text, f.Refusal);
            });
            EXPECT_EQ(t->RowCount(), 0);
        }
}

// Rows 2 and 3 typed, "Построить" pressed without "Разобрать заново": the two points of those
// lines are built, not the eight of the whole file parsed when it opened.
TEST_F(CoordFileRows, TheRangeTypedIsTheRangeBuilt) {
    Open([&](TParseASCIIDlg& D) {
        D.edBegRow->setText(QStringLiteral("2"));
        D.edEndRow->setText(QStringLiteral(" 3 "));
        D.btDone->click();
    });
    ASSERT_FALSE(ui.Messages.isEmpty());
    EXPECT_EQ(ui.Messages.last().Text, QStringLiteral("Создано 2 точечных объектов."));
    EXPECT_EQ(t->LiveRowCount(), 2);
}
