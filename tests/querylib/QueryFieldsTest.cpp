// Every declared field of the query dialog and of the parameter dialog, driven with every bad
// value of its kind through the library window's own buttons: the dialog stays open with words
// naming the field, and the library, the remembered values and the selection stay as they were.

#include "QueryLibraryWindowWorld.h"
#include "platform/registry/Registry.h"
#include "querylib/QueryDialogs.h"

#include <QAction>
#include <QTableWidget>

namespace {

TEST_F(QueryLibraryWindow, EveryQueryFieldRefusesEveryBadValueOfItsKind) {
    Window->show();
    for (const TFieldDecl& f : AddQueryFields().Fields)
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.toStdString() + "\"");
            Ui.Messages.clear();
            const bool Name = f.Control == QLatin1String("EditName");
            Answer = Fill(Name ? bad : QStringLiteral("a"), Name ? QStringLiteral("Select * From Parcels") : bad, false);
            Window->ActionAdd->trigger();
            ASSERT_EQ(Ui.Messages.size(), 1);
            // An empty or blank field in the dialog's own words; any other naming the field.
            const QString Own = Name ? QueryText::NoName : QueryText::NoText;
            EXPECT_TRUE(Ui.Messages[0].Text == Own || Ui.Messages[0].Text.contains(f.Caption))
                << Ui.Messages[0].Text.toStdString();
            EXPECT_EQ(Window->QueryDialog().result(), 0);
            EXPECT_EQ(Window->lbMain->count(), 0);
        }
    Answer = nullptr;
}

TEST_F(QueryLibraryWindow, EveryParameterValueRefusesEveryBadValueOfItsKind) {
    Window->show();
    Add(QStringLiteral("По номеру"), QStringLiteral("Select * From Parcels\r\nWhere N = @N@ Or N = @M@"));
    ASSERT_EQ(Window->lbMain->count(), 1);
    const TFieldDecl& f = ParseFields().Field(QStringLiteral("vleParams"));
    const QString Key = QueryParamsKey(QStringLiteral("По номеру"));
    for (const QString& bad : BadTextsOf(f.Rule)) {
        SCOPED_TRACE("\"" + bad.toStdString() + "\"");
        Ui.Messages.clear();
        s.ClearSelection();
        bool Refused = false;
        Answer = [&](QDialog& D) {
            auto& P = dynamic_cast<TfmParse&>(D);
            P.SetParamValue(0, QStringLiteral("1"));
            P.SetParamValue(1, bad);
            P.OKClick();
            Refused = P.result() != QDialog::Accepted;
            // The dialog stays at the refused value's cell.
            EXPECT_EQ(P.vleParams->currentRow(), 1);
            return P.result();
        };
        Window->ActionExecute->trigger();
        EXPECT_TRUE(Refused);
        ASSERT_EQ(Ui.Messages.size(), 1);
        EXPECT_TRUE(Ui.Messages[0].Text.startsWith(QStringLiteral("«%1 M»").arg(f.Caption)))
            << Ui.Messages[0].Text.toStdString();
        EXPECT_EQ(s.Selection(), nullptr);
        EXPECT_EQ(TRegistry().ReadString(Key, QStringLiteral("M")), QString());
    }
    // An empty value is a value: the statement runs and the values are remembered.
    Answer = [](QDialog& D) {
        auto& P = dynamic_cast<TfmParse&>(D);
        P.SetParamValue(0, QStringLiteral("2"));
        P.SetParamValue(1, QString());
        P.OKClick();
        return P.result();
    };
    Ui.Messages.clear();
    Window->ActionExecute->trigger();
    EXPECT_EQ(TRegistry().ReadString(Key, QStringLiteral("N")), QStringLiteral("2"));
    Answer = nullptr;
}

} // namespace
