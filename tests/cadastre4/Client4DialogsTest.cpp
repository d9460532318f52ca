// The four client dialogs of a schema-04 plan's title, each over the table of its own window
// (FormAddPerson4, FormAddRusOrganization4, FormAddForeignOrganization4, FormAddGovernance4):
// every declared field, opened from the title page's menu, refuses every bad value of its kind
// and writes no row; a client's value that its field refuses refuses the plan as it opens, naming
// the file, the client and the field; what is typed is what the plan holds after a save, a reopen
// and a save under another name, and the plan validates against the state's schema.

#include "Plan4WindowTest.h"

#include "cadastre/FormMP.h"
#include "cadastre/PlanValues.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormTitle4.h"
#include "cadastre4/Title4Page.h"
#include "core/ValueKinds.h"

#include <QMenu>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace Client4Dialogs {

const TClientType Kinds[] = {ctPerson, ctRusOrganization, ctForeignOrganization, ctGovernance};

QString GoodText(const TFieldDecl& Field) {
    return Field.Rule.Kind == TValueKind::Date ? QStringLiteral("06.03.2014") : QStringLiteral("Ы");
}

class Client4DialogsTest : public TPlan4WindowTest {
protected:
    void SetUp() override {
        TPlan4WindowTest::SetUp();
        PlaceFilledPlan();
    }
    static TFormTitle4* Title(TFormMP& Form) {
        Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FHeadNode")));
        return qobject_cast<TFormTitle4*>(Form.PageOf(QStringLiteral("FHeadNode")));
    }
    static TTitle4Page& TitleOf(TFormMP& Form) {
        return dynamic_cast<TTitle4Page&>(*Form.Plan().Section(QStringLiteral("FHeadNode")));
    }
    // Adds a client of Kind from the page's menu; Fill runs in the dialog as it shows.
    void AddFromMenu(TFormTitle4* Page, TClientType Kind, const std::function<int(TFormAddClient4&)>& Fill) {
        bool shown = false;
        FUi.Dialogs = [&](QDialog& D) {
            shown = true;
            auto* dialog = qobject_cast<TFormAddClient4*>(&D);
            EXPECT_NE(dialog, nullptr);
            return dialog ? Fill(*dialog) : int(QDialog::Rejected);
        };
        Page->PopupMenuAdd->actions().at(int(Kind))->trigger();
        FUi.Dialogs = nullptr;
        EXPECT_TRUE(shown);
    }
};

TEST_F(Client4DialogsTest, EveryDeclaredFieldOfEachClientDialogRefusesEveryBadValueOfItsKind) {
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    TFormTitle4* page = Title(form);
    ASSERT_NE(page, nullptr);
    const int clients = TitleOf(form).Clients.Count();
    for (const TClientType kind : Kinds) {
        const TFieldTable& table = TClient4Record::Fields(kind);
        for (const TFieldDecl& f : table.Fields)
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(table.Window.toStdString() + " " + f.Control.toStdString() + " \"" + bad.toStdString() + "\"");
                AddFromMenu(page, kind, [&](TFormAddClient4& Dialog) {
                    EXPECT_EQ(Dialog.objectName(), table.Window);
                    for (const TFieldDecl& g : table.Fields)
                        TypeInto(&Dialog, g.Control, GoodText(g));
                    const QString held = TypeInto(&Dialog, f.Control, bad);
                    if (held != bad) {
                        // The edit's own limit: it holds what the field holds, never more nor less.
                        EXPECT_EQ(held.size(), f.Rule.Width);
                        EXPECT_TRUE(bad.startsWith(held));
                        return int(QDialog::Rejected);
                    }
                    try {
                        Dialog.ButtonOKClick();
                        ADD_FAILURE() << "written";
                    } catch (const EControlException& e) {
                        EXPECT_EQ(e.ControlName, f.Control);
                        EXPECT_TRUE(e.Message().contains(RefusalWords(f, bad))) << e.Message().toStdString();
                    }
                    return int(QDialog::Rejected);
                });
                EXPECT_EQ(TitleOf(form).Clients.Count(), clients);
            }
    }
    EXPECT_EQ(ReadAll(FPlan), before);
}

// A client of Kind as the plan writes it, each field given its text (Values by control; a
// control not given takes a good value).
QString ClientXml(TClientType Kind, const QHash<QString, QString>& Values) {
    const auto v = [&](const char* Control, const char* Good) {
        const QString c = QLatin1String(Control);
        return (Values.contains(c) ? Values[c] : QString::fromUtf8(Good)).toHtmlEscaped();
    };
    const QString names = QStringLiteral("<Surname>%1</Surname><First>%2</First><Patronymic>%3</Patronymic>")
                              .arg(v("EditSurname", "Орлов"), v("EditFirst", "Анна"), v("EditPatronymic", "Ильич"));
    QString party;
    switch (Kind) {
    case ctPerson:
        party = QStringLiteral("<Person><FIO>%1</FIO></Person>").arg(names);
        break;
    case ctRusOrganization:
        party = QStringLiteral("<Organization><Name>%1</Name><Agent>%2</Agent></Organization>").arg(v("EditName", "ООО"), names);
        break;
    case ctForeignOrganization:
        party = QStringLiteral("<Foreign_Organization><Name>%1</Name><Country>%2</Country><Agent>%3</Agent>"
                               "</Foreign_Organization>")
                    .arg(v("EditName", "Ltd"), v("EditCountru", "Кипр"), names);
        break;
    case ctGovernance:
        party = QStringLiteral("<Governance><Name>%1</Name><Agent>%2</Agent></Governance>").arg(v("EditName", "Дума"), names);
        break;
    }
    return QStringLiteral("<Client Date=\"%1\">%2</Client>").arg(v("EditDateGet", "2014-03-06"), party);
}

// The filled plan with Clients in place of its own.
QByteArray WithClients(const QByteArray& Plan, const QString& Clients) {
    const qsizetype from = Plan.indexOf("<Client ");
    const qsizetype to = Plan.indexOf("</Title>");
    return Plan.left(from) + Clients.toUtf8() + Plan.mid(to);
}

TEST_F(Client4DialogsTest, AClientsValueItsFieldRefusesRefusesThePlanByFileClientAndField) {
    const QByteArray plan = ReadAll(FPlan);
    ASSERT_GE(plan.indexOf("<Client "), 0);
    TFormMP form(&Plan4Pages());
    int refused = 0;
    for (const TClientType kind : Kinds) {
        const TFieldTable& table = TClient4Record::Fields(kind);
        for (const TFieldDecl& f : table.Fields)
            for (const QString& bad : BadTextsOf(f.Rule)) {
                // What XML cannot hold stops the parse before any reader; a blank is no value, and a
                // text longer than the schema's type opens whole, to be mended (the save refuses it).
                if (std::any_of(bad.begin(), bad.end(), [](QChar c) { return c < QChar(0x20); }) ||
                    bad.trimmed().isEmpty() || (f.Rule.Width > 0 && bad.size() > f.Rule.Width))
                    continue;
                SCOPED_TRACE(table.Window.toStdString() + " " + f.Control.toStdString() + " \"" + bad.toStdString() + "\"");
                // The client refused is the second of three.
                const QString clients = ClientXml(ctPerson, {}) + ClientXml(kind, {{f.Control, bad}}) +
                                        ClientXml(ctGovernance, {});
                WriteAll(FPlan, WithClients(plan, clients));
                FUi.FileNames << FPlan;
                const qsizetype messages = FUi.Messages.size();
                form.ActionOpenExecute();
                ++refused;
                EXPECT_TRUE(form.FFileName().isEmpty()) << "opened";
                ASSERT_GT(FUi.Messages.size(), messages);
                const QString message = FUi.Messages.last().Text;
                EXPECT_TRUE(message.contains(QDir::toNativeSeparators(FPlan))) << message.toStdString();
                EXPECT_TRUE(message.contains(QStringLiteral("заказчик 2 по порядку"))) << message.toStdString();
                EXPECT_TRUE(message.contains(QStringLiteral("«%1»").arg(f.Caption))) << message.toStdString();
            }
    }
    EXPECT_GT(refused, 0);
}

TEST_F(Client4DialogsTest, WhatEachClientDialogIsGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    // One client of each kind; a patronymic left empty is saved absent.
    const struct {
        TClientType Kind;
        QHash<QString, QString> Typed;
        QByteArray Held;
    } given[] = {
        {ctPerson,
         {{"EditSurname", QString(45, QChar(0x0416))}, {"EditFirst", QStringLiteral(" Анна ")}, {"EditPatronymic", {}},
          {"EditDateGet", QStringLiteral("31.12.2099")}},
         "<Client Date=\"2099-12-31\"><Person><FIO><Surname>" + QString(45, QChar(0x0416)).toUtf8() +
             "</Surname><First> Анна </First></FIO></Person></Client>"},
        {ctRusOrganization,
         {{"EditName", QStringLiteral("ООО «Ы» & <1>")}, {"EditSurname", QStringLiteral("Сидоров")},
          {"EditFirst", QStringLiteral("Иван")}, {"EditPatronymic", QStringLiteral("Ильич")},
          {"EditDateGet", QStringLiteral("01.02.2015")}},
         "<Client Date=\"2015-02-01\"><Organization><Name>ООО «Ы» &amp; &lt;1&gt;</Name><Agent><Surname>Сидоров</Surname>"
         "<First>Иван</First><Patronymic>Ильич</Patronymic></Agent></Organization></Client>"},
        {ctForeignOrganization,
         {{"EditName", QString(600, QLatin1Char('L'))}, {"EditCountru", QStringLiteral("日本")},
          {"EditSurname", QStringLiteral("Smith")}, {"EditFirst", QStringLiteral("John")},
          {"EditDateGet", QStringLiteral("02.02.2015")}},
         "<Client Date=\"2015-02-02\"><Foreign_Organization><Name>" + QByteArray(600, 'L') +
             "</Name><Country>日本</Country><Agent><Surname>Smith</Surname><First>John</First></Agent>"
             "</Foreign_Organization></Client>"},
        {ctGovernance,
         {{"EditName", QStringLiteral("Дума")}, {"EditSurname", QStringLiteral("Орлов")}, {"EditFirst", QStringLiteral("Пётр")},
          {"EditDateGet", QStringLiteral("03.02.2015")}},
         "<Client Date=\"2015-02-03\"><Governance><Name>Дума</Name><Agent><Surname>Орлов</Surname><First>Пётр</First>"
         "</Agent></Governance></Client>"},
    };
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        TFormTitle4* page = Title(form);
        ASSERT_NE(page, nullptr);
        const int clients = TitleOf(form).Clients.Count();
        for (const auto& g : given)
            AddFromMenu(page, g.Kind, [&](TFormAddClient4& Dialog) {
                for (auto it = g.Typed.begin(); it != g.Typed.end(); ++it)
                    EXPECT_EQ(TypeInto(&Dialog, it.key(), it.value()), it.value()) << it.key().toStdString();
                Dialog.ButtonOKClick();
                return int(QDialog::Accepted);
            });
        ASSERT_EQ(TitleOf(form).Clients.Count(), clients + int(std::size(given)));
        form.ActionSaveExecute();
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        // Each client reopens in its dialog as it was typed.
        TFormTitle4* page = Title(again);
        const int first = TitleOf(again).Clients.Count() - int(std::size(given));
        for (int i = 0; i < int(std::size(given)); ++i) {
            page->GridClient->setCurrentCell(first + i, 0);
            FUi.Dialogs = [&](QDialog& D) {
                for (auto it = given[i].Typed.begin(); it != given[i].Typed.end(); ++it)
                    if (it.key() != QLatin1String("EditDateGet")) {
                        EXPECT_EQ(LineOf(&D, it.key())->text(), it.value()) << it.key().toStdString();
                    }
                return int(QDialog::Rejected);
            };
            page->ButtonEditClick();
            FUi.Dialogs = nullptr;
        }
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        const QByteArray saved = ReadAll(file);
        for (const auto& g : given)
            EXPECT_TRUE(saved.contains(g.Held)) << g.Held.toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

} // namespace Client4Dialogs
