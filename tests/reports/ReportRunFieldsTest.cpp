// The folder and scale a report run asks for, as the report list window opens their dialogs:
// every bad value of either field is refused in words naming it (or the dialog's own), the dialog
// stays open, and the window is handed nothing.

#include "ReportsTestSupport.h"
#include "coords/SelectionWindows.h"
#include "reports/ReportDialogs.h"
#include "reports/fmReports_unit.h"
#include "widgets/UiServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

class ReportRunFields : public TReportWorld {
protected:
    void SetUp() override {
        TReportWorld::SetUp();
        w = std::make_unique<TfmReports>();
    }
    void TearDown() override {
        w.reset();
        TReportWorld::TearDown();
    }
    // Asks as the window does, with Typed in the field under test and "OK" pressed; the dialog
    // is closed after when it stayed open. The answer of the window's question.
    bool Ask(const TFieldDecl& f, const QString& Typed, QString& Value, bool& StayedOpen) {
        bool Acted = false;
        QTimer Driver;
        QObject::connect(&Driver, &QTimer::timeout, [&] {
            auto* D = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!D || Acted)
                return;
            Acted = true;
            if (auto* Combo = D->findChild<QComboBox*>(f.Control))
                Combo->setEditText(Typed);
            else
                D->findChild<QLineEdit*>(f.Control)->setText(Typed);
            D->findChild<QAbstractButton*>(QStringLiteral("OKBtn"))->click();
            StayedOpen = D->isVisible();
            if (StayedOpen)
                D->reject();
        });
        Driver.start(0);
        const bool Answer = f.Control == QLatin1String("cbScale") ? w->ChooseScale(Value) : w->AskReportDir(Value);
        EXPECT_TRUE(Acted);
        return Answer;
    }
    TScriptedUiServices ui;
    TUiServicesScope scope{ui};
    std::unique_ptr<TfmReports> w;
};

TEST_F(ReportRunFields, EveryDeclaredFieldRefusesEveryBadValueOfItsKind) {
    for (const TFieldTable* Table : {&ReportDirFields(), &ChooseScaleFields()})
        for (const TFieldDecl& f : Table->Fields)
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(20).toStdString() + "\"");
                ui.Messages.clear();
                QString Value = QStringLiteral("500");
                bool StayedOpen = false;
                EXPECT_FALSE(Ask(f, bad, Value, StayedOpen));
                EXPECT_TRUE(StayedOpen);
                ASSERT_EQ(ui.Messages.size(), 1);
                const QString& Said = ui.Messages[0].Text;
                if (f.Control == QLatin1String("cbScale")) {
                    EXPECT_EQ(Said, f.Refusal);
                    EXPECT_EQ(Value, QStringLiteral("500"));
                } else {
                    EXPECT_TRUE(Said == QStringLiteral("Укажите каталог для сохранения отчетов") ||
                                Said.startsWith(QStringLiteral("«%1»").arg(f.Caption)))
                        << Said.toStdString();
                }
            }
}

// The scale's limits: a denominator above zero that an int holds; the one given is handed back.
TEST_F(ReportRunFields, TheScaleIsAWholeDenominatorAboveZero) {
    const TFieldDecl& f = ChooseScaleFields().Field(QStringLiteral("cbScale"));
    const struct {
        const char* Typed;
        bool Taken;
    } cases[] = {{"25000", true}, {" 1 ", true}, {"2147483647", true}, {"0", false},
                 {"-500", false}, {"2147483648", false}, {"500,5", false}, {"1:500", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        ui.Messages.clear();
        QString Value = QStringLiteral("500");
        bool StayedOpen = false;
        EXPECT_EQ(Ask(f, QString::fromLatin1(c.Typed), Value, StayedOpen), c.Taken);
        EXPECT_EQ(StayedOpen, !c.Taken);
        EXPECT_EQ(Value, c.Taken ? QString::fromLatin1(c.Typed).trimmed() : QStringLiteral("500"));
    }
}

} // namespace
