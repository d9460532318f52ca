// The fields of the schema-04 plan editor as its windows declare them: their section of the list
// of value paths is written from those tables; what the title's fields are given is what the plan
// holds after a save, a reopen and a save under another name, and the plan saved validates
// against the state's schema; a date or an accuracy the plan gives that its kind refuses refuses
// the plan by file and place.

#include "Plan4WindowTest.h"
#include "tests/common/CellEditor.h"
#include "tests/common/ValuePathsList.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Annex4Pages.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/ContourDlg.h"
#include "cadastre4/Document4Page.h"
#include "cadastre4/Document4Record.h"
#include "cadastre4/EZ4Model.h"
#include "cadastre4/Encumbrance4Frame.h"
#include "cadastre4/Encumbrance4Model.h"
#include "cadastre4/Geodata4Model.h"
#include "cadastre4/NeighbourModel.h"
#include "cadastre4/Specify4Model.h"
#include "cadastre4/Title4Page.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace Plan4ValuePaths {

using ValuePathsList::TDeclared;

// Every table of the schema-04 plan editor, with the source that declares it.
std::vector<TDeclared> DeclaredTables() {
    return {{&TTitle4Page::Fields(), "cadastre4/Title4Page.cpp"},
            {&TClient4Record::Fields(ctPerson), "cadastre4/Title4Page.cpp"},
            {&TClient4Record::Fields(ctRusOrganization), "cadastre4/Title4Page.cpp"},
            {&TClient4Record::Fields(ctForeignOrganization), "cadastre4/Title4Page.cpp"},
            {&TClient4Record::Fields(ctGovernance), "cadastre4/Title4Page.cpp"},
            {&Geo04::TGeodataModel::Fields(), "cadastre4/Geodata4Model.cpp"},
            {&Parcels4Fields(), "cadastre4/Parcels4Model.cpp"},
            {&Utilization4Fields(), "cadastre4/Parcels4Model.cpp"},
            {&NewParcelLists4(), "cadastre4/Parcels4Model.cpp"},
            {&ChangeParcelLists4(), "cadastre4/Parcels4Model.cpp"},
            {&FormSubParcel4Fields(), "cadastre4/Parcels4Model.cpp"},
            {&ExistSubParcel4Fields(), "cadastre4/Parcels4Model.cpp"},
            {&InvariableSubParcel4Fields(), "cadastre4/Parcels4Model.cpp"},
            {&NewSubParcel4Fields(), "cadastre4/Parcels4Model.cpp"},
            {&TNodalPointSchemes4Page::Fields(), "cadastre4/Annex4Pages.cpp"},
            {&Specify4Fields(), "cadastre4/Specify4Model.cpp"},
            {&ExistParcelLists4(), "cadastre4/Specify4Model.cpp"},
            {&SRPSubParcel4Fields(), "cadastre4/Specify4Model.cpp"},
            {&BorderRows4Fields(), "cadastre4/Specify4Model.cpp"},
            {&TContourDlgModel::Fields(), "cadastre4/ContourDlg.cpp"},
            {&TInputData4Page::Fields(), "cadastre4/Annex4Pages.cpp"},
            {&TAppliedFile4Page::Fields(), "cadastre4/Annex4Pages.cpp"},
            {&TConclusion4Page::Fields(), "cadastre4/Annex4Pages.cpp"},
            {&TEncumbrance4::Fields(), "cadastre4/Encumbrance4Model.cpp"},
            {&TNeighbourRecord::Fields(), "cadastre4/NeighbourModel.cpp"},
            {&TNeighbourList::Fields(), "cadastre4/NeighbourModel.cpp"},
            {&TDocument4Page::Fields(), "cadastre4/Document4Page.cpp"},
            {&TDocument4Record::Fields(), "cadastre4/Document4Record.cpp"},
            {&TExistEZ4Page::Fields(), "cadastre4/EZ4Model.cpp"},
            {&TNewEntryParcel4Page::Fields(), "cadastre4/EZ4Model.cpp"},
            {&TExistEZEntryParcel4Page::Fields(), "cadastre4/EZ4Model.cpp"},
            {&NumberListItems4(), "cadastre/PlanValues.cpp"}};
}

const QString Begin = QStringLiteral("<!-- Written from the schema-04 plan editor's field tables by test_cadastre4 "
                                     "(Plan4ValuePaths.TheListIsWrittenFromTheFieldTables); "
                                     "TERRAVOX_WRITE_VALUE_PATHS=1 rewrites it. -->");
const QString End = QStringLiteral("<!-- End of the schema-04 plan field tables. -->");

QString Generated() {
    return Begin + QStringLiteral("\n\n### Schema-04 plan, by its declared tables\n\n"
                                  "Readers: `ValueOfField` (`cadastre/PageModel.h`) through `ReadField`; loaders "
                                  "through `ReadDocumentText` and `ReadDocumentDate` (`cadastre/PlanValues.h`). "
                                  "Tests: `Plan4ValuePathsWorld.*` and `Plan4EncumbranceWorld.*` (every declared field of the title, "
                                  "the input data and the encumbrance driven with every bad value of its kind through the plan "
                                  "window), `NeighbourForms.EveryDialogField*` (test_cadastre4_neighbours), "
                                  "`Client4DialogsTest.*` (the four client dialogs, opened from the title's menu), "
                                  "`Plan4NumberLists.*` (the lists typed in one field, each item read as "
                                  "`NumberListItems4` says).\n") +
           ValuePathsList::TablesText(DeclaredTables(), QStringLiteral("####")) + QStringLiteral("\n") + End;
}

TEST(Plan4ValuePaths, TheListIsWrittenFromTheFieldTables) {
    // A new section goes after the one of the plan and zones editors.
    ValuePathsList::ExpectSectionCurrent(Begin, End, Generated(), [](const QString& Text) {
        const QString after = QStringLiteral("<!-- End of the plan and zones field tables. -->");
        const qsizetype at = Text.indexOf(after);
        return at < 0 ? at : at + after.size();
    });
}

TEST(Plan4ValuePaths, EveryFieldOfAWindowIsDeclaredOnce) {
    ValuePathsList::ExpectEachFieldDeclaredOnce(DeclaredTables());
}

// A text holding a character the window's font lacks (a tab, a control character, full-width digits) is
// put into the page's state, as its control would put it, not on screen: the fonts Qt falls back
// on to show one are held past the application by the windows the tests keep, and reported as
// leaked.
bool ShownByNoFont(const QString& Text) {
    const QFontMetrics metrics(QApplication::font());
    return std::any_of(Text.begin(), Text.end(), [&](QChar C) {
        return !metrics.inFontUcs4(C.unicode());
    });
}

void PutIntoTitle(TFormMP& Form, const QString& Control, const QString& Text) {
    auto& t = dynamic_cast<TTitle4Page&>(*Form.Plan().Section(QStringLiteral("FHeadNode")));
    if (Control == t.CFDate.Name) {
        t.CFDate.Refused = Text;
        return;
    }
    for (TTextField* f : {&t.CFSurname, &t.CFFirst, &t.CFPatronymic, &t.CFCert, &t.CFPhone, &t.CFAddress, &t.CFEmail,
                          &t.CFOrganization, &t.Purpose, &t.Reason})
        if (f->Name == Control)
            f->Text = Text;
}

void PutIntoInputData(TFormMP& Form, const QString& Grid, int Column, const QString& Text) {
    auto& in = dynamic_cast<TInputData4Page&>(*Form.Plan().Section(QStringLiteral("FInputDataNode")));
    for (TTextGrid* g : {&in.Geodesic, &in.Survey, &in.Realty, &in.SubParcels})
        if (g->ControlName == Grid)
            g->SetValue(g->Rows()[0].Id, Column, Text);
}

QString GoodText(const TFieldDecl& Field) {
    if (!Field.Rule.Pattern.isEmpty())
        return Field.Rule.Example;
    return Field.Rule.Kind == TValueKind::Date ? QStringLiteral("05.03.2013") : QStringLiteral("Ы");
}

// Types Text into a grid's cell through its editor, as the user does, and closes it with Enter;
// answers what the editor held (it cuts at the column's width).
QString TypeIntoCell(QTableWidget* Grid, int Row, int Column, const QString& Text) {
    // On its tab, as the user sees it.
    for (QWidget* w = Grid; w && w->parentWidget(); w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget());
            tabs && qobject_cast<QStackedWidget*>(w->parentWidget()))
            tabs->setCurrentWidget(w);
    Grid->setCurrentCell(Row, Column);
    Grid->editItem(Grid->item(Row, Column));
    auto* editor = qobject_cast<QLineEdit*>(Grid->indexWidget(Grid->model()->index(Row, Column)));
    EXPECT_NE(editor, nullptr);
    if (!editor)
        return {};
    const QString held = TypeAndEnter(editor, Text);
    return held;
}

class Plan4ValuePathsWorld : public TPlan4WindowTest {
protected:
    void SetUp() override {
        TPlan4WindowTest::SetUp();
        PlaceFilledPlan();
    }
    QWidget* Title(TFormMP& Form) {
        Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FHeadNode")));
        return Form.PageOf(QStringLiteral("FHeadNode"));
    }
    QWidget* InputData(TFormMP& Form) {
        Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FInputDataNode")));
        return Form.PageOf(QStringLiteral("FInputDataNode"));
    }
};

TEST_F(Plan4ValuePathsWorld, EveryTitleFieldRefusesEveryBadValueOfItsKind) {
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    QWidget* page = Title(form);
    ASSERT_NE(page, nullptr);
    const TFieldTable& table = TTitle4Page::Fields();
    for (const TFieldDecl& f : table.Fields)
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.toStdString() + "\"");
            for (const TFieldDecl& g : table.Fields)
                TypeInto(page, g.Control, GoodText(g));
            if (ShownByNoFont(bad))
                PutIntoTitle(form, f.Control, bad);
            const QString held = ShownByNoFont(bad) ? bad : TypeInto(page, f.Control, bad);
            if (held != bad) {
                // The edit's own limit: it shows what the field holds, never more nor less.
                EXPECT_EQ(held.size(), f.Rule.Width);
                EXPECT_TRUE(bad.startsWith(held));
                continue;
            }
            ExpectSaveRefused(form, f.Control, RefusalWords(f, bad), FPlan, before);
        }
}

TEST_F(Plan4ValuePathsWorld, WhatTheTitleIsGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const struct {
        const char* Control;
        QString Typed;
        QByteArray Held; // as the plan writes it; empty: the element is absent
    } given[] = {
        {"EditCFSurname", QString(45, QChar(0x0416)), "<Surname>" + QString(45, QChar(0x0416)).toUtf8() + "</Surname>"},
        {"EditCFCert", QStringLiteral(" 77-11 &<\"> "), "<N_Certificate> 77-11 &amp;&lt;\"&gt; </N_Certificate>"},
        {"EditCFPhone", QStringLiteral("日本 +7"), "<Telephone>日本 +7</Telephone>"},
        {"EditCFEmail", QString(), QByteArray()},
        {"EditCFOrganization", QString(255, QLatin1Char('o')), "<Organization>" + QByteArray(255, 'o') + "</Organization>"},
        {"EditPurpose", QString(3000, QChar(0x044F)), "<Purpose>" + QString(3000, QChar(0x044F)).toUtf8() + "</Purpose>"},
        {"EditCFDate", QStringLiteral("31.12.2099"), "<Contractor Date=\"2099-12-31\">"},
    };
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        QWidget* page = Title(form);
        for (const auto& g : given)
            ASSERT_EQ(TypeInto(page, QString::fromLatin1(g.Control), g.Typed), g.Typed) << g.Control;
        form.ActionSaveExecute();
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        QWidget* page = Title(again);
        for (const auto& g : given)
            EXPECT_EQ(LineOf(page, QString::fromLatin1(g.Control))->text().trimmed(), g.Typed.trimmed()) << g.Control;
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        const QByteArray saved = ReadAll(file);
        for (const auto& g : given)
            if (!g.Held.isEmpty()) {
                EXPECT_TRUE(saved.contains(g.Held)) << g.Control << "\n" << saved.left(3000).toStdString();
            }
        EXPECT_FALSE(saved.contains("<E_mail")) << "an emptied e-mail is saved absent";
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

// Every cell of the input data's grids, driven through the plan window with every bad value of its
// kind, is refused at its grid naming its caption, and the plan on disk is left as it was.
TEST_F(Plan4ValuePathsWorld, EveryInputDataCellRefusesEveryBadValueOfItsKind) {
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    QWidget* page = InputData(form);
    ASSERT_NE(page, nullptr);
    for (const TFieldDecl& f : TInputData4Page::Fields().Fields) {
        const QString gridName = f.Control.section(QLatin1Char(':'), 0, 0);
        auto* grid = page->findChild<QTableWidget*>(gridName);
        ASSERT_NE(grid, nullptr) << gridName.toStdString();
        ASSERT_EQ(grid->rowCount(), 1) << gridName.toStdString();
        int column = -1;
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->horizontalHeaderItem(c)->text().trimmed() == f.Caption)
                column = c;
        ASSERT_GE(column, 0) << f.Control.toStdString();
        const QString good = grid->item(0, column)->text();
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(40).toStdString() + "\"");
            if (ShownByNoFont(bad))
                PutIntoInputData(form, gridName, column, bad);
            const QString held = ShownByNoFont(bad) ? bad : TypeIntoCell(grid, 0, column, bad);
            if (held != bad) {
                // The editor's own limit: it holds what the column holds, never more nor less.
                EXPECT_EQ(held.size(), f.Rule.Width);
                EXPECT_TRUE(bad.startsWith(held));
            } else {
                try {
                    form.ActionSaveExecute();
                    ADD_FAILURE() << "saved";
                } catch (const EControlException& e) {
                    EXPECT_EQ(e.ControlName, gridName);
                    EXPECT_TRUE(e.Message().contains(f.Caption)) << e.Message().toStdString();
                }
                EXPECT_EQ(ReadAll(FPlan), before);
            }
            TypeIntoCell(grid, 0, column, good);
            PutIntoInputData(form, gridName, column, good);
        }
    }
    // Put back as it was, the plan saves.
    form.ActionSaveExecute();
    EXPECT_NE(ReadAll(FPlan), QByteArray());
}

// What the input data's cells are given is what the plan holds after a save, a reopen and a save
// under another name; an emptied coordinate is refused, never written as 0; the plan validates.
TEST_F(Plan4ValuePathsWorld, WhatTheInputDataIsGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const struct {
        const char* Grid;
        int Column;
        QString Typed;
        QString Shown; // after a reopen
        QByteArray Held;
    } given[] = {
        {"GridGeodesic", 0, QStringLiteral("Пункт «7» &<"), QStringLiteral("Пункт «7» &<"),
         "<PName>Пункт «7» &amp;&lt;</PName>"},
        {"GridGeodesic", 3, QStringLiteral("-1234567890123456789012,37"), QStringLiteral("-1234567890123456789012.37"),
         "<OrdX>-1234567890123456789012.37</OrdX>"},
        {"GridGeodesic", 4, QStringLiteral("0.10"), QStringLiteral("0.1"), "<OrdY>0.1</OrdY>"},
        {"GridSurvey", 1, QString(4000, QChar(0x044F)), QString(4000, QChar(0x044F)),
         "<Certificate>" + QString(4000, QChar(0x044F)).toUtf8() + "</Certificate>"},
        {"GridRealty", 2, QString(), QString(), "<Name_OKS/>"},
        {"GridSubParcels", 1, QStringLiteral("  "), QStringLiteral("  "), "<Number_Record>  </Number_Record>"},
    };
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        QWidget* page = InputData(form);
        for (const auto& g : given) {
            auto* grid = page->findChild<QTableWidget*>(QString::fromLatin1(g.Grid));
            ASSERT_EQ(TypeIntoCell(grid, 0, g.Column, g.Typed), g.Typed) << g.Grid << g.Column;
        }
        // An emptied coordinate is no point at 0: it is refused, and the plan stays as it was.
        const QByteArray before = ReadAll(FPlan);
        auto* geodesic = page->findChild<QTableWidget*>(QStringLiteral("GridGeodesic"));
        TypeIntoCell(geodesic, 0, 4, QString());
        try {
            form.ActionSaveExecute();
            ADD_FAILURE() << "saved";
        } catch (const EControlException& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("Координата Y"))) << e.Message().toStdString();
        }
        EXPECT_EQ(ReadAll(FPlan), before);
        TypeIntoCell(geodesic, 0, 4, given[2].Typed);
        form.ActionSaveExecute();
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        QWidget* page = InputData(again);
        for (const auto& g : given)
            EXPECT_EQ(page->findChild<QTableWidget*>(QString::fromLatin1(g.Grid))->item(0, g.Column)->text(), g.Shown)
                << g.Grid << g.Column;
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        const QByteArray saved = ReadAll(file);
        for (const auto& g : given)
            EXPECT_TRUE(saved.contains(g.Held) ||
                        (g.Held.endsWith("/>") && saved.contains(g.Held.chopped(2) + "></" + g.Held.mid(1).chopped(2) + ">")))
                << g.Grid << g.Column;
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

// A cell the plan gives that its rule refuses refuses the plan, naming the file, the item and the
// caption; an absent coordinate loads absent, not as 0.
TEST_F(Plan4ValuePathsWorld, AnInputDataCellItsRuleRefusesRefusesThePlan) {
    const QByteArray plan = ReadAll(FPlan);
    const QByteArray ordX = "<OrdX>455123.17</OrdX>";
    ASSERT_EQ(plan.count(ordX), 1);
    const QString bad = FDir.filePath(QStringLiteral("bad.xml"));
    const struct {
        QByteArray Replaced, By;
        const char* Caption;
    } cases[] = {
        {ordX, "<OrdX>1e5</OrdX>", "Координата X"},
        {ordX, "<OrdX>455123.175</OrdX>", "Координата X"},
        {ordX, "<OrdX>NaN</OrdX>", "Координата X"},
        {ordX, "<OrdX>abc</OrdX>", "Координата X"},
        {ordX, "<OrdX>1" + QByteArray(24, '0') + "</OrdX>", "Координата X"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.By.toStdString());
        QByteArray changed = plan;
        changed.replace(c.Replaced, c.By);
        WriteAll(bad, changed);
        TFormMP form(&Plan4Pages());
        FUi.Messages.clear();
        FUi.FileNames << bad;
        form.ActionOpenExecute();
        EXPECT_TRUE(form.FFileName().isEmpty());
        ASSERT_EQ(FUi.Messages.size(), 1);
        const QString said = FUi.Messages[0].Text;
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(bad)) && said.contains(QStringLiteral("Geodesic_Base 1")) &&
                    said.contains(QString::fromUtf8(c.Caption)))
            << said.toStdString();
    }
    // Absent, the coordinate opens empty, and the save asks for it rather than writing 0.
    QByteArray without = plan;
    without.replace(ordX, "");
    WriteAll(FPlan, without);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    auto* geodesic = InputData(form)->findChild<QTableWidget*>(QStringLiteral("GridGeodesic"));
    EXPECT_EQ(geodesic->item(0, 3)->text(), QString());
    EXPECT_THROW(form.ActionSaveExecute(), EControlException);
    EXPECT_EQ(ReadAll(FPlan), without);
}

// The plan with a new part whose encumbrance gives a name and a servitude's parcel, in place of
// the formed parcels.
QByteArray WithEncumberedPart(const QByteArray& Plan, const QByteArray& Encumbrance) {
    QByteArray changed = Plan;
    const qsizetype from = changed.indexOf("<Package>"), to = changed.indexOf("</Package>");
    const qsizetype spatialFrom = changed.indexOf("<Spatial_Element>"), spatialTo = changed.indexOf("</Spatial_Element>");
    if (from < 0 || to < from || spatialFrom < 0 || spatialTo < spatialFrom)
        return {};
    const QByteArray spatial = changed.mid(spatialFrom, spatialTo - spatialFrom + qsizetype(strlen("</Spatial_Element>")));
    changed.replace(from, to - from,
                    "<Package><NewSubParcel Definition=\"чзу1\" SubParcel_Realty=\"false\">"
                    "<CadastralNumber_Parcel>50:01:0000001:1</CadastralNumber_Parcel>"
                    "<Area><Area>100</Area><Unit>055</Unit></Area>"
                    "<Encumbrance>" + Encumbrance + "</Encumbrance>"
                    "<Entity_Spatial Ent_Sys=\"ID_1\">" + spatial + "</Entity_Spatial></NewSubParcel>");
    return changed;
}

const QByteArray kEncumbrance = "<Name>Сервитут</Name><Type>022001000000</Type>"
                                "<CadastralNumber_Restriction>50:01:0000001:2</CadastralNumber_Restriction>";

class Plan4EncumbranceWorld : public Plan4ValuePathsWorld {
protected:
    void SetUp() override {
        Plan4ValuePathsWorld::SetUp();
        const QByteArray plan = WithEncumberedPart(ReadAll(FPlan), kEncumbrance);
        ASSERT_FALSE(plan.isEmpty());
        WriteAll(FPlan, plan);
    }
    // The encumbrance frame of the plan's first new part, as the user reaches it.
    QWidget* Encumbrance(TFormMP& Form) {
        QTreeWidgetItem* parts = Form.Node(QStringLiteral("FNewSubParcelsNode"));
        EXPECT_TRUE(parts && parts->childCount() == 1);
        if (!parts || parts->childCount() < 1)
            return nullptr;
        Form.TreeViewStruct->setCurrentItem(parts->child(0));
        // The part's page shows the frame once its node is chosen.
        for (QWidget* frame : Form.findChildren<QWidget*>(QStringLiteral("FrameEncumbrance")))
            if (frame->isVisible())
                return frame;
        return nullptr;
    }
};

// The fixture itself is a plan the state's schema takes.
TEST_F(Plan4EncumbranceWorld, EveryEncumbranceFieldRefusesEveryBadValueOfItsKind) {
    {
        QProcess xmllint;
        xmllint.start(QStringLiteral(XMLLINT),
                      {QStringLiteral("--noout"), QStringLiteral("--schema"), QStringLiteral(PLAN04_XSD), FPlan});
        ASSERT_TRUE(xmllint.waitForFinished(60000));
        ASSERT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    }
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    QWidget* frame = Encumbrance(form);
    ASSERT_NE(frame, nullptr);
    for (const TFieldDecl& f : TEncumbrance4::Fields().Fields) {
        const QString good = LineOf(frame, f.Control)->text();
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(40).toStdString() + "\"");
            if (ShownByNoFont(bad)) {
                TEncumbrance4& record = qobject_cast<TFrameEncumbrance4*>(frame)->Record();
                (f.Control == record.Name.Name ? record.Name : record.EncumbranceKN).Text = bad;
            }
            const QString held = ShownByNoFont(bad) ? bad : TypeInto(frame, f.Control, bad);
            if (held != bad) {
                EXPECT_EQ(held.size(), f.Rule.Width);
                EXPECT_TRUE(bad.startsWith(held));
            } else {
                try {
                    form.ActionSaveExecute();
                    ADD_FAILURE() << "saved";
                } catch (const EControlException& e) {
                    EXPECT_EQ(e.ControlName, f.Control);
                    EXPECT_TRUE(e.Message().contains(f.Caption)) << e.Message().toStdString();
                }
                EXPECT_EQ(ReadAll(FPlan), before);
            }
            TypeInto(frame, f.Control, good);
        }
    }
    form.ActionSaveExecute();
    EXPECT_TRUE(ReadAll(FPlan).contains(kEncumbrance));
}

// What the encumbrance is given is what the plan holds after a save, a reopen and a copy: an
// emptied servitude parcel is absent, never an empty element; the plans validate.
TEST_F(Plan4EncumbranceWorld, WhatTheEncumbranceIsGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const QString name = QStringLiteral("Сервитут «проход» &<") + QString(3980, QChar(0x044F));
    ASSERT_EQ(name.size(), 4000);
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        QWidget* frame = Encumbrance(form);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(TypeInto(frame, QStringLiteral("EditName"), name), name);
        TypeInto(frame, QStringLiteral("EditEncumbranceKN"), QString());
        form.ActionSaveExecute();
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        QWidget* frame = Encumbrance(again);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(LineOf(frame, QStringLiteral("EditName"))->text(), name);
        EXPECT_EQ(LineOf(frame, QStringLiteral("EditEncumbranceKN"))->text(), QString());
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        const QByteArray saved = ReadAll(file);
        EXPECT_TRUE(saved.contains("<Name>" + name.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\"")).toUtf8() +
                                   "</Name>"))
            << file.toStdString();
        EXPECT_FALSE(saved.contains("CadastralNumber_Restriction")) << file.toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

// The servitude's parcel is a cadastral number of the schema's form: another form typed is
// refused at the save by its field, naming the form, and the plan stays as it was; the form
// typed is what the plan holds after a save, a reopen and a copy, and the plans validate; a plan
// giving another form refuses to open, naming the file, the place and the field.
TEST_F(Plan4EncumbranceWorld, AServitudesParcelIsTakenInTheSchemasFormOnly) {
    const QString caption = TEncumbrance4::Fields().Field(QStringLiteral("EditEncumbranceKN")).Caption;
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        QWidget* frame = Encumbrance(form);
        ASSERT_NE(frame, nullptr);
        const QByteArray before = ReadAll(FPlan);
        for (const char* bad : {"50:01:0000001", "50-01-0000001-7", "50:01:0000001:7 ", "кн 50:01:0000001:7"}) {
            SCOPED_TRACE(bad);
            ASSERT_EQ(TypeInto(frame, QStringLiteral("EditEncumbranceKN"), QString::fromUtf8(bad)), QString::fromUtf8(bad));
            ExpectSaveRefused(form, QStringLiteral("EditEncumbranceKN"),
                              QStringLiteral("«%1» = \"%2\": ожидается вид 00:00:0000000:00").arg(caption, QString::fromUtf8(bad)),
                              FPlan, before);
        }
        TypeInto(frame, QStringLiteral("EditEncumbranceKN"), QStringLiteral("77:09:0004012:1234"));
        form.ActionSaveExecute();
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        QWidget* frame = Encumbrance(again);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(LineOf(frame, QStringLiteral("EditEncumbranceKN"))->text(), QStringLiteral("77:09:0004012:1234"));
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        EXPECT_TRUE(ReadAll(file).contains("<CadastralNumber_Restriction>77:09:0004012:1234</CadastralNumber_Restriction>"))
            << file.toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
    const QString bad = FDir.filePath(QStringLiteral("bad.xml"));
    QByteArray changed = ReadAll(FPlan);
    changed.replace("77:09:0004012:1234", "77:09:0004012");
    WriteAll(bad, changed);
    const QString said = OpenRefusal(bad);
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(bad)) && said.contains(QStringLiteral("Encumbrance")) &&
                said.contains(caption) && said.contains(QStringLiteral("ожидается вид 00:00:0000000:00")))
        << said.toStdString();
}

// A name longer than the schema's type opens (to be mended) and is refused at the save by its
// field, the plan left as it was.
TEST_F(Plan4EncumbranceWorld, ANameTooLongOpensAndIsRefusedAtTheSaveByItsField) {
    const QByteArray tooLong =
        WithEncumberedPart(ReadAll(Plan4Fixture(QStringLiteral("filled04.xml"))),
                           "<Name>" + QString(4001, QChar(0x044F)).toUtf8() + "</Name><Type>022001000000</Type>");
    WriteAll(FPlan, tooLong);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    ASSERT_NE(Encumbrance(form), nullptr);
    try {
        form.ActionSaveExecute();
        ADD_FAILURE() << "saved";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.ControlName, QStringLiteral("EditName"));
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Наименование обременения"))) << e.Message().toStdString();
    }
    EXPECT_EQ(ReadAll(FPlan), tooLong);
}

// A new parcel's designation or block of another form than the schema's opens, as the page reads
// them, and the save refuses it at its field, naming the form; the plan stays as it was.
TEST_F(Plan4ValuePathsWorld, ANewParcelsNumberOfAnotherFormOpensAndIsRefusedAtTheSaveByItsField) {
    const struct {
        QByteArray Given, Changed;
        const char* Control;
        const char* Words;
    } cases[] = {
        {"<NewParcel Definition=\":ЗУ1\">", "<NewParcel Definition=\"ЗУ1\">", "EditDefinition",
         "«Обозначение на плане» = \"ЗУ1\": ожидается вид :ЗУ1."},
        {"<CadastralBlock>50:01:0000001</CadastralBlock>", "<CadastralBlock>50:01</CadastralBlock>", "EditBlock",
         "«Номер кадастрового квартала» = \"50:01\": ожидается вид 00:00:0000000."},
    };
    const QByteArray plan = ReadAll(FPlan);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Control);
        ASSERT_EQ(plan.count(c.Given), 1);
        QByteArray changed = plan;
        changed.replace(c.Given, c.Changed);
        WriteAll(FPlan, changed);
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        ExpectSaveRefused(form, QString::fromLatin1(c.Control), QString::fromUtf8(c.Words), FPlan, changed);
    }
}

// A date the plan gives that is no xs:date refuses the plan, naming the file and the place.
TEST_F(Plan4ValuePathsWorld, ADateThatIsNoDateRefusesThePlanByFileAndPlace) {
    const QByteArray plan = ReadAll(FPlan);
    const qsizetype at = plan.indexOf("<Contractor Date=\"");
    ASSERT_GE(at, 0);
    const qsizetype from = at + qsizetype(strlen("<Contractor Date=\""));
    const qsizetype to = plan.indexOf('"', from);
    for (const char* bad : {"2013-13-01", "2013-02-30", "05.03.2013", "abc", "2013-3-5"}) {
        SCOPED_TRACE(bad);
        QByteArray changed = plan;
        changed.replace(from, to - from, bad);
        const QString file = FDir.filePath(QStringLiteral("bad.xml"));
        WriteAll(file, changed);
        TFormMP form(&Plan4Pages());
        FUi.Messages.clear();
        FUi.FileNames << file;
        form.ActionOpenExecute();
        EXPECT_TRUE(form.FFileName().isEmpty());
        ASSERT_EQ(FUi.Messages.size(), 1);
        const QString said = FUi.Messages[0].Text;
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(file)) && said.contains(QStringLiteral("Title")) &&
                    said.contains(QStringLiteral("Дата проведения кадастровых работ")))
            << said.toStdString();
    }
}

} // namespace Plan4ValuePaths

namespace Plan4ValuePaths {

// A point's Delta_Geopoint is read by the accuracy cell's rule as the plan opens: what is no
// decimal of 20 digits and 2 decimals refuses the plan by file and point; every digit of one that
// is kept after a save, a reopen and a copy, and the plan validates.
TEST_F(Plan4ValuePathsWorld, APointsAccuracyIsReadAsTextByItsCellsRule) {
    const QByteArray plan = ReadAll(FPlan);
    const QByteArray point = "<NewOrdinate X=\"100.50\" Y=\"10.25\" Num_Geopoint=\"2\"/>";
    ASSERT_EQ(plan.count(point), 1);
    const auto withAccuracy = [&](const QString& Value) {
        QByteArray changed = plan;
        changed.replace(point, "<NewOrdinate X=\"100.50\" Y=\"10.25\" Num_Geopoint=\"2\" Delta_Geopoint=\"" +
                                   Value.toHtmlEscaped().toUtf8() + "\"/>");
        return changed;
    };
    const QString bad = FDir.filePath(QStringLiteral("bad.xml"));
    for (const QString& value : {QStringLiteral("123456789012345678901"), QStringLiteral("0.125"), QStringLiteral("1e2"),
                                 QStringLiteral("-1"), QStringLiteral("abc"), QStringLiteral("NaN")}) {
        SCOPED_TRACE(value.toStdString());
        WriteAll(bad, withAccuracy(value));
        TFormMP form(&Plan4Pages());
        FUi.Messages.clear();
        FUi.FileNames << bad;
        form.ActionOpenExecute();
        EXPECT_TRUE(form.FFileName().isEmpty());
        ASSERT_EQ(FUi.Messages.size(), 1);
        const QString said = FUi.Messages[0].Text;
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(bad)) && said.contains(QStringLiteral("Delta_Geopoint")))
            << said.toStdString();
    }
    WriteAll(FPlan, withAccuracy(QStringLiteral("123456789012345678.91")));
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    SaveReopenAndCopy(copy);
    for (const QString& file : {FPlan, copy}) {
        EXPECT_TRUE(ReadAll(file).contains("Delta_Geopoint=\"123456789012345678.91\"")) << file.toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

} // namespace Plan4ValuePaths
