// Every field of the plan and zones editors that takes a number, as the windows declare them: the
// plans' section of the list of value paths is written from those tables, and every declared
// field is driven through its real window with every bad value of its kind, storing nothing.

#include "CadastreTestUtil.h"
#include "tests/common/ValuePathsList.h"

#include "cadastre/Address.h"
#include "cadastre/DocumentPage.h"
#include "cadastre/EncumbranceModel.h"
#include "cadastre/EngineerPage.h"
#include "cadastre/FormEngineer.h"
#include "cadastre/FormDocument.h"
#include "cadastre/FormMP.h"
#include "cadastre/ParcelForms.h"
#include "cadastre/ParcelModels.h"
#include "cadastre/PartyDialogs.h"
#include "cadastre/PlanValues.h"
#include "cadastre/ZoneDocumentPage.h"
#include "cadastre/ZonePage.h"
#include "cadastre/ZoneRecords.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QRadioButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>

#include <gtest/gtest.h>

namespace PlanValuePaths {

using ValuePathsList::TDeclared;

// Every table of the plan and zones editors, with the source that declares it.
std::vector<TDeclared> DeclaredTables() {
    return {{&BorderChangeFields(), "cadastre/PlanValues.cpp"},
            {&CoordSystemFields(), "cadastre/PlanValues.cpp"},
            {&TDocumentPage::Fields(), "cadastre/DocumentPage.cpp"},
            {&TEngineerPage::Fields(), "cadastre/EngineerPage.cpp"},
            {&TZoneDocumentPage::Fields(), "cadastre/ZoneDocumentPage.cpp"},
            {&TZonePage::Fields(), "cadastre/ZonePage.cpp"},
            {&TZonePersonRecord::Fields(), "cadastre/ZoneRecords.cpp"},
            {&TZoneGovernanceRecord::Fields(), "cadastre/ZoneRecords.cpp"},
            {&ZoneOrganizationFields(), "cadastre/ZoneRecords.cpp"},
            {&TZoneDocumentRecord::Fields(), "cadastre/ZoneRecords.cpp"},
            {&TNewParcelPage::Fields(), "cadastre/ParcelModels.cpp"},
            {&TChangeParcelPage::Fields(), "cadastre/ParcelModels.cpp"},
            {&TExistParcelPage::Fields(), "cadastre/ParcelModels.cpp"},
            {&TSpecifyRelatedParcelPage::Fields(), "cadastre/ParcelModels.cpp"},
            {&TSubParcelPage::Fields(false), "cadastre/ParcelModels.cpp"},
            {&TSubParcelPage::Fields(true), "cadastre/ParcelModels.cpp"},
            {&TEncumbrance::Fields(), "cadastre/EncumbranceModel.cpp"},
            {&TPersonRecord::Fields(), "cadastre/PartyRecords.cpp"},
            {&TOrganizationRecord::Fields(), "cadastre/PartyRecords.cpp"},
            {&TGovernanceRecord::Fields(), "cadastre/PartyRecords.cpp"},
            {&TDocumentRecord::Fields(), "cadastre/PartyRecords.cpp"},
            {&AddressFields(), "cadastre/Address.cpp"}};
}

const QString Begin = QStringLiteral("<!-- Written from the plan and zones editors' field tables by test_cadastre "
                                     "(PlanValuePaths.TheListIsWrittenFromTheFieldTables); "
                                     "TERRAVOX_WRITE_VALUE_PATHS=1 rewrites it. -->");
const QString End = QStringLiteral("<!-- End of the plan and zones field tables. -->");

QString Generated() {
    return Begin + QStringLiteral("\n\n### Plan and zones grids, by their declared tables\n\n"
                                  "Readers: `ReadField` (`core/ValueKinds.h`) through the tables of "
                                  "`cadastre/PlanValues.h`. Test: "
                                  "`PlanValuePaths.EveryDeclaredFieldRefusesEveryBadValueOfItsKind`.\n") +
           ValuePathsList::TablesText(DeclaredTables(), QStringLiteral("####")) + QStringLiteral("\n") + End;
}

TEST(PlanValuePaths, TheListIsWrittenFromTheFieldTables) {
    // A new section goes at the end of the hand-written one for plans and zones.
    ValuePathsList::ExpectSectionCurrent(Begin, End, Generated(), [](const QString& Text) {
        const qsizetype plans = Text.indexOf(QStringLiteral("## Boundary plans and zones"));
        if (plans < 0)
            return plans;
        const qsizetype next = Text.indexOf(QStringLiteral("\n## "), plans + 1);
        return next < 0 ? Text.size() : next;
    });
}

TEST(PlanValuePaths, EveryFieldOfAWindowIsDeclaredOnce) {
    ValuePathsList::ExpectEachFieldDeclaredOnce(DeclaredTables());
}

// The declared grid cell: the grid's objectName and the column whose member it stores into.
struct TCell {
    QString Grid;
    QString Member;
};
TCell CellOf(const TFieldDecl& Field) {
    const qsizetype colon = Field.Control.indexOf(QLatin1Char(':'));
    return {Field.Control.left(colon), Field.Control.mid(colon + 1)};
}

QLineEdit* Editor(QTableWidget* Grid, int Row, int Column) {
    return qobject_cast<QLineEdit*>(Grid->indexWidget(Grid->model()->index(Row, Column)));
}

// Opens the cell's editor, types Text and confirms it with Return, as the user does.
void TypeIntoCell(QTableWidget* Grid, int Row, int Column, const QString& Text) {
    Grid->setCurrentCell(Row, Column);
    Grid->editItem(Grid->item(Row, Column));
    QLineEdit* editor = Editor(Grid, Row, Column);
    ASSERT_NE(editor, nullptr) << "no editor open at " << Row << "," << Column;
    editor->setText(Text);
    emit editor->textEdited(Text);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &press);
    QApplication::processEvents();
}

class PlanValuePathsWorld : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
    }
    void TearDown() override { SetClassifierFolder({}); }
    QTemporaryDir FConfig, FDir;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

// Types Text into a declared control of a page as the user does: a line edit's text, or the text
// of a date edit. Answers what the control holds then (a line edit cuts at its width).
QString TypeInto(QWidget* Page, const QString& Control, const QString& Text) {
    // A grid's cell ("Grid:Member"): its first row, in the column of the field's caption.
    if (const qsizetype colon = Control.indexOf(QLatin1Char(':')); colon >= 0) {
        auto* grid = Page->findChild<QTableWidget*>(Control.left(colon));
        // The pages' tables declare one grid's cells: the new parcel's kinds of use.
        const TFieldDecl* field = TNewParcelPage::Fields().Find(Control);
        EXPECT_TRUE(grid && field) << Control.toStdString();
        if (!grid || !field)
            return {};
        int column = -1;
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->horizontalHeaderItem(c)->text() == field->Caption)
                column = c;
        EXPECT_GE(column, 0) << field->Caption.toStdString();
        if (column < 0)
            return {};
        TypeIntoCell(grid, 0, column, Text);
        return grid->item(0, column)->text();
    }
    QLineEdit* line = nullptr;
    if (auto* date = Page->findChild<QDateEdit*>(Control))
        line = date->findChild<QLineEdit*>();
    else
        line = Page->findChild<QLineEdit*>(Control);
    EXPECT_NE(line, nullptr) << Control.toStdString();
    if (!line)
        return {};
    line->setText(Text);
    emit line->textEdited(line->text());
    return line->text();
}

// A value every field of its kind takes: a letter, a day the date fields show, or a number.
QString GoodText(const TFieldDecl& Field) {
    switch (Field.Rule.Kind) {
    case TValueKind::Date:
        return QStringLiteral("05.03.2013");
    case TValueKind::Text:
        return QStringLiteral("Ы");
    default:
        return QStringLiteral("12.5");
    }
}

// The engineer page saves the fields of its kind only: the person's (EditCF...) or the
// organisation's (EditCU...).
// An encumbrance saves its end date or its term, as its end list says.
void ShowKindOf(QWidget* Page, const QString& Control) {
    if (auto* engineer = qobject_cast<TFormEngineer*>(Page))
        (Control.startsWith(QLatin1String("EditCU")) ? engineer->rbCU : engineer->rbCF)->click();
    if (auto* end = Page->findChild<QComboBox*>(QStringLiteral("ComboBoxEnd"))) {
        end->setCurrentIndex(Control == QLatin1String("EditTerm") ? 1 : 0);
        emit end->activated(end->currentIndex());
    }
}

// The border change grid's columns, in the page's grid order.
int BorderColumn(const QString& Member) {
    const QStringList columns{QStringLiteral("OldNum"), QStringLiteral("OldX"),  QStringLiteral("OldY"),
                              QStringLiteral("NewNum"), QStringLiteral("NewX"),  QStringLiteral("NewY"),
                              QStringLiteral("Delta")};
    return int(columns.indexOf(Member));
}

TEST_F(PlanValuePathsWorld, EveryDeclaredFieldRefusesEveryBadValueOfItsKind) {
    using TDrive = std::function<void(const TFieldDecl&, const QString&)>;

    // A border change typed into the page of a valid plan: the save stops at the grid, naming the
    // field and the row, and the file stays as it was. One window takes every case in turn.
    const QString plan = FDir.filePath(QStringLiteral("plan.xml"));
    ASSERT_TRUE(QFile::copy(CadastreFixture(QStringLiteral("parcels03.xml")), plan));
    const QByteArray planBefore = ReadAll(plan);
    std::unique_ptr<TFormMP> planForm;
    TFormSpecifyRelatedParcel* borderPage = nullptr;
    const TDrive BorderDrive = [&](const TFieldDecl& f, const QString& Text) {
        if (!planForm) {
            planForm = std::make_unique<TFormMP>(nullptr);
            FUi.FileNames << plan;
            planForm->ActionOpenExecute();
            ASSERT_EQ(planForm->FFileName(), plan);
            planForm->PageOf(QStringLiteral("FSpecifyNode"))
                ->findChild<QPushButton*>(QStringLiteral("ButtonAddSpecifyRelatedParcel"))
                ->click();
            borderPage = qobject_cast<TFormSpecifyRelatedParcel*>(planForm->PanelFrame->currentWidget());
            ASSERT_NE(borderPage, nullptr);
            borderPage->show();
            borderPage->EditZU->setText(QStringLiteral("50:01:0000001:7"));
            emit borderPage->EditZU->textEdited(borderPage->EditZU->text());
            borderPage->ButtonChangeAddClick();
        }
        const struct {
            const char* Member;
            const char* Good;
        } row[] = {{"OldNum", "12"}, {"OldX", "1300100.1"}, {"OldY", "450200.25"}, {"NewNum", "н12"},
                   {"NewX", "1300100.3"}, {"NewY", "450200.5"}, {"Delta", "0.1"}};
        for (const auto& c : row)
            TypeIntoCell(borderPage->GridChange, 0, BorderColumn(QLatin1String(c.Member)),
                         QLatin1String(c.Member) == f.Member ? Text : QString::fromUtf8(c.Good));
        try {
            planForm->ActionSaveExecute();
            ADD_FAILURE() << "saved";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName, QStringLiteral("GridChange"));
            EXPECT_TRUE(e.Message().contains(QStringLiteral("«%1»").arg(f.Caption))) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Строка 1 "))) << e.Message().toStdString();
        }
        EXPECT_EQ(ReadAll(plan), planBefore);
    };

    // A bound typed into the plan's coordinate systems: refused by its caption, the bound stays.
    TDocumentPage documentPage;
    std::unique_ptr<TFormDocument> documentForm;
    const TDrive CoordSystemsDrive = [&](const TFieldDecl& f, const QString& Text) {
        if (!documentForm) {
            documentForm = std::make_unique<TFormDocument>(documentPage);
            documentForm->resize(900, 600);
            documentForm->show();
            QApplication::processEvents();
            documentForm->ButtonAdd->click();
        }
        QTableWidget* grid = documentForm->GridCoordSys;
        ASSERT_EQ(grid->rowCount(), 1);
        int column = -1;
        for (int c = 0; c < grid->columnCount(); ++c)
            if (grid->horizontalHeaderItem(c)->text() == f.Caption)
                column = c;
        ASSERT_GE(column, 0) << f.Caption.toStdString();
        ASSERT_EQ(TCoordSystemTable::BoundField(column), &f);
        TypeIntoCell(grid, 0, column, QStringLiteral("12.5"));
        const auto saved = [&] {
            TXmlDocument out(QStringLiteral("STD_MP"));
            documentPage.SaveCoordSystems(out.Root());
            return out.ToBytes();
        };
        const QByteArray before = saved();
        ASSERT_TRUE(before.contains("=\"12.5\"")) << before.toStdString();
        FUi.Messages.clear();
        TypeIntoCell(grid, 0, column, Text);
        ASSERT_EQ(FUi.Messages.size(), 1);
        EXPECT_TRUE(FUi.Messages[0].Text.startsWith(QStringLiteral("«%1»").arg(f.Caption)))
            << FUi.Messages[0].Text.toStdString();
        EXPECT_EQ(saved(), before);
        EXPECT_EQ(grid->item(0, column)->text(), QStringLiteral("12.5"));
    };

    // A text or date typed into a page of the plan window: the save stops at the control, naming
    // the field, and the file stays as it was. What a line edit cuts at its width never reaches
    // the plan unseen: the field holds what the edit shows.
    // A page is reached by its node: a section's, or a child's under it (Path: child indices).
    std::unique_ptr<TFormMP> textForm;
    const auto PageDrive = [&](const char* Node, const TFieldTable& Table, std::vector<int> Path = {}) -> TDrive {
        return [&, Node, Path, Fields = &Table](const TFieldDecl& f, const QString& Text) {
            if (!textForm) {
                textForm = std::make_unique<TFormMP>(nullptr);
                FUi.FileNames << plan;
                textForm->ActionOpenExecute();
                ASSERT_EQ(textForm->FFileName(), plan);
            }
            QTreeWidgetItem* node = textForm->Node(QString::fromLatin1(Node));
            for (const int i : Path)
                node = node ? node->child(i) : nullptr;
            ASSERT_NE(node, nullptr);
            textForm->TreeViewStruct->setCurrentItem(node);
            auto* page = qobject_cast<TFormAbstract*>(textForm->PanelFrame->currentWidget());
            ASSERT_NE(page, nullptr);
            // A frame's table is driven on the page that holds the frame.
            ASSERT_TRUE(page->objectName() == Fields->Window || page->findChild<QWidget*>(Fields->Window))
                << page->objectName().toStdString();
            ShowKindOf(page, f.Control);
            for (const TFieldDecl& g : Fields->Fields)
                TypeInto(page, g.Control, GoodText(g));
            const QString held = TypeInto(page, f.Control, Text);
            if (held != Text) {
                EXPECT_EQ(held.size(), f.Rule.Width) << "only a width's cut is the edit's own";
                EXPECT_TRUE(Text.startsWith(held));
            } else {
                try {
                    textForm->ActionSaveExecute();
                    ADD_FAILURE() << "saved";
                } catch (const EControlException& e) {
                    // A grid's cell refuses at its grid.
                    EXPECT_EQ(e.ControlName, f.Control.section(QLatin1Char(':'), 0, 0));
                    // A date field refuses in the date edit's own words, at the field.
                    const QString words =
                        f.Rule.Kind == TValueKind::Date && !Text.trimmed().isEmpty() ? WrongDateMessage(Text.trimmed()) : f.Caption;
                    EXPECT_TRUE(e.Message().contains(words)) << e.Message().toStdString();
                }
                EXPECT_EQ(ReadAll(plan), planBefore);
            }
            // The next field's case finds this one mended.
            TypeInto(page, f.Control, GoodText(f));
        };
    };

    // A party or document typed into its dialog over an empty table: OK stops at the control,
    // naming the field, and no row is written. Each dialog is made once and opened anew per case.
    std::map<const TFieldTable*, std::unique_ptr<TFormRecord>> dialogs;
    const auto DialogDrive = [&](std::function<std::unique_ptr<TFormRecord>()> Make, const TFieldTable& Table,
                                 const QStringList& Columns) -> TDrive {
        return [&, Make, Columns, Fields = &Table](const TFieldDecl& f, const QString& Text) {
            std::unique_ptr<TFormRecord>& dialog = dialogs[Fields];
            if (!dialog)
                dialog = Make();
            ASSERT_EQ(dialog->objectName(), Fields->Window);
            TRecordTable table(Columns);
            dialog->OpenForRecord(rmAdd, table);
            for (const TFieldDecl& g : Fields->Fields)
                TypeInto(dialog.get(), g.Control, GoodText(g));
            const QString held = TypeInto(dialog.get(), f.Control, Text);
            if (held != Text) {
                EXPECT_EQ(held.size(), f.Rule.Width) << "only a width's cut is the edit's own";
                EXPECT_TRUE(Text.startsWith(held));
                return;
            }
            try {
                dialog->ButtonOKClick();
                ADD_FAILURE() << "written";
            } catch (const EControlException& e) {
                EXPECT_EQ(e.ControlName, f.Control);
                const QString words =
                    f.Rule.Kind == TValueKind::Date && !Text.trimmed().isEmpty() ? WrongDateMessage(Text.trimmed()) : f.Caption;
                EXPECT_TRUE(e.Message().contains(words)) << e.Message().toStdString();
            }
            EXPECT_EQ(table.Count(), 0);
        };
    };

    // The border grid and the page's edit share their window: drives are found by table.
    const QHash<const TFieldTable*, TDrive> Drives{
        {&BorderChangeFields(), BorderDrive},
        {&CoordSystemFields(), CoordSystemsDrive},
        {&TDocumentPage::Fields(), PageDrive("FDocumentNode", TDocumentPage::Fields())},
        {&TEngineerPage::Fields(), PageDrive("FHeadNode", TEngineerPage::Fields())},
        // The first new parcel holds every field (a forest, a part), the changed parcel and the
        // second existing one a unified land use.
        {&TNewParcelPage::Fields(), PageDrive("FFormParcelsNode", TNewParcelPage::Fields(), {0})},
        {&TChangeParcelPage::Fields(), PageDrive("FFormParcelsNode", TChangeParcelPage::Fields(), {1})},
        {&TSpecifyRelatedParcelPage::Fields(), PageDrive("FFormParcelsNode", TSpecifyRelatedParcelPage::Fields(), {2})},
        {&TExistParcelPage::Fields(), PageDrive("FSpecifyNode", TExistParcelPage::Fields(), {1})},
        {&TSubParcelPage::Fields(false), PageDrive("FFormParcelsNode", TSubParcelPage::Fields(false), {0, 0})},
        {&TSubParcelPage::Fields(true), PageDrive("FNewSubParcelsNode", TSubParcelPage::Fields(true), {0})},
        {&TEncumbrance::Fields(), PageDrive("FFormParcelsNode", TEncumbrance::Fields(), {0, 0})},
        {&TPersonRecord::Fields(),
         DialogDrive([] { return std::make_unique<TFormAddPerson>(); }, TPersonRecord::Fields(), TRecordTable::PartyFields())},
        {&TOrganizationRecord::Fields(), DialogDrive([] { return std::make_unique<TFormAddOrganization>(); },
                                                     TOrganizationRecord::Fields(), TRecordTable::PartyFields())},
        {&TGovernanceRecord::Fields(), DialogDrive([] { return std::make_unique<TFormAddGovernance>(); },
                                                   TGovernanceRecord::Fields(), TRecordTable::PartyFields())},
        {&TDocumentRecord::Fields(), DialogDrive([] { return std::make_unique<TFormAddDocument>(); },
                                                 TDocumentRecord::Fields(), TRecordTable::DocumentFields())}};
    for (const TDeclared& d : DeclaredTables()) {
        // The zones tables are driven through the zones window by test_cadastre_zones, the address
        // through its dialog by test_cadastre_parties.
        if (QLatin1String(d.Source).startsWith(QLatin1String("cadastre/Zone")) ||
            QLatin1String(d.Source) == QLatin1String("cadastre/Address.cpp"))
            continue;
        ASSERT_TRUE(Drives.contains(d.Table)) << "no drive for " << d.Table->Window.toStdString();
        for (const TFieldDecl& f : d.Table->Fields)
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(d.Table->Window.toStdString() + " " + f.Control.toStdString() + " \"" + bad.toStdString() +
                             "\"");
                Drives[d.Table](f, bad);
            }
    }
}

// What the border grid is given is what the file holds, after a save, a reopen and a save under
// another name: every digit typed, a comma read as the decimal point; what the schema's two
// decimals or the layer's bounds cannot hold is refused, never rounded.
TEST_F(PlanValuePathsWorld, ABorderChangeKeepsEveryDigitTypedAfterSaveReopenAndCopy) {
    const QString plan = FDir.filePath(QStringLiteral("plan.xml"));
    ASSERT_TRUE(QFile::copy(CadastreFixture(QStringLiteral("parcels03.xml")), plan));
    const struct {
        const char* Typed;
        const char* Written;
    } kept[] = {
        {"-4999999.99", "-4999999.99"}, {"14999999.99", "14999999.99"}, {"1300100,37", "1300100.37"},
        {" 1300100.1 ", "1300100.1"},   {"0.01", "0.01"},
    };
    TFormMP form(nullptr);
    FUi.FileNames << plan;
    form.ActionOpenExecute();
    ASSERT_EQ(form.FFileName(), plan);
    form.PageOf(QStringLiteral("FSpecifyNode"))->findChild<QPushButton*>(QStringLiteral("ButtonAddSpecifyRelatedParcel"))->click();
    auto* page = qobject_cast<TFormSpecifyRelatedParcel*>(form.PanelFrame->currentWidget());
    ASSERT_NE(page, nullptr);
    page->show();
    page->EditZU->setText(QStringLiteral("50:01:0000001:99"));
    emit page->EditZU->textEdited(page->EditZU->text());
    const auto typeRow = [&](int Row, const QString& Typed) {
        TypeIntoCell(page->GridChange, Row, BorderColumn(QStringLiteral("NewX")), Typed);
        TypeIntoCell(page->GridChange, Row, BorderColumn(QStringLiteral("NewY")), QStringLiteral("450200.01"));
        TypeIntoCell(page->GridChange, Row, BorderColumn(QStringLiteral("Delta")), Typed.trimmed().remove(QLatin1Char('-')));
    };
    for (int r = 0; r < int(std::size(kept)); ++r) {
        page->ButtonChangeAddClick();
        typeRow(r, QString::fromUtf8(kept[r].Typed));
    }
    // What does not fit is refused in the row it is typed in, and nothing is written.
    const QByteArray before = ReadAll(plan);
    page->ButtonChangeAddClick();
    const int last = int(std::size(kept));
    for (const char* refused : {"1300100.123", "15000000.01", "-5000000.01", "12345678901234567.89"}) {
        SCOPED_TRACE(refused);
        typeRow(last, QString::fromUtf8(refused));
        EXPECT_THROW(form.ActionSaveExecute(), EControlException);
        EXPECT_EQ(ReadAll(plan), before);
    }
    typeRow(last, QStringLiteral("1.5"));
    form.ActionSaveExecute();
    const auto expected = [&](int Row) {
        return QStringLiteral("<NewOrdinate X=\"%1\" Y=\"450200.01\" Ord_Nmb=\"%2\" Delta_Geopoint=\"%3\"/>")
            .arg(QString::fromUtf8(kept[Row].Written))
            .arg(Row + 1)
            .arg(QString::fromUtf8(kept[Row].Written).remove(QLatin1Char('-')));
    };
    const QString saved = QString::fromUtf8(ReadAll(plan));
    for (int r = 0; r < int(std::size(kept)); ++r)
        EXPECT_TRUE(saved.contains(expected(r))) << expected(r).toStdString() << "\n" << saved.toStdString();
    // Reopened and saved under another name: the same texts.
    TFormMP again(nullptr);
    FUi.FileNames << plan;
    again.ActionOpenExecute();
    ASSERT_EQ(again.FFileName(), plan);
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    again.Plan().FileName = copy;
    again.ActionSaveExecute();
    const QString copied = QString::fromUtf8(ReadAll(copy));
    for (int r = 0; r < int(std::size(kept)); ++r)
        EXPECT_TRUE(copied.contains(expected(r))) << expected(r).toStdString();
}

} // namespace PlanValuePaths

namespace PlanValuePaths {

// Problems xmllint finds in File against the schema-03 plan schema the fixtures validate against;
// empty when it is valid.
QString SchemaProblems(const QString& File) {
    const QString schema = qEnvironmentVariable("TERRAVOX_FIXTURES") + QStringLiteral("/../plan_bench/schemas/plan03.xsd");
    QProcess p;
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"), schema, File});
    if (!p.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

// What the parcel, part and encumbrance pages are given is what the plan holds after a save, a
// reopen and a save under another name: texts exactly as typed (the widths' last characters, XML's
// own characters, a tab), numbers in the form written, an emptied optional field absent; each file
// validates against the schema.
TEST_F(PlanValuePathsWorld, ParcelPagesKeepWhatIsTypedAfterSaveReopenAndCopy) {
    const QString plan = FDir.filePath(QStringLiteral("plan.xml"));
    ASSERT_TRUE(QFile::copy(CadastreFixture(QStringLiteral("parcels03.xml")), plan));
    QFile::setPermissions(plan, QFile::ReadOwner | QFile::WriteOwner);
    const QString definition = QStringLiteral(":ЗУ<1>&\"q\"") + QString(40, QChar(0x044F));
    const QString forest = QString(254, QChar(0x0436)) + QStringLiteral("ё");
    const QString additional = QStringLiteral("сад\tогород «Ромашка»");
    const QString encumbrance = QStringLiteral("Охранная зона 'ЛЭП' & <связь>");
    // The width of the cell, a tab and XML's own characters.
    const QString byDoc = QStringLiteral("сад & <огород>\t") + QString(3985, QChar(0x044F));
    {
        TFormMP form(nullptr);
        FUi.FileNames << plan;
        form.ActionOpenExecute();
        ASSERT_EQ(form.FFileName(), plan);
        const auto pageAt = [&](const char* Section, std::vector<int> Path) {
            QTreeWidgetItem* node = form.Node(QString::fromLatin1(Section));
            for (const int i : Path)
                node = node->child(i);
            form.TreeViewStruct->setCurrentItem(node);
            return qobject_cast<TFormAbstract*>(form.PanelFrame->currentWidget());
        };
        QWidget* parcel = pageAt("FFormParcelsNode", {0});
        ASSERT_NE(parcel, nullptr);
        const struct {
            const char* Control;
            QString Text;
        } typed[] = {{"EditBlock", QStringLiteral("50:01:0000009")}, {"EditDefinition", definition},
                     {"EditAdditionalName", additional},             {"EditArea", QStringLiteral("1234567,5")},
                     {"EditAreaInnc", QStringLiteral("0012.50")},     {"EditForestCategory", forest},
                     {"EditPrevNumbers", QString()},                 {"GridUtilization:ByDoc", byDoc}};
        for (const auto& t : typed)
            ASSERT_EQ(TypeInto(parcel, QLatin1String(t.Control), t.Text), t.Text) << t.Control;
        QWidget* part = pageAt("FFormParcelsNode", {0, 0});
        ASSERT_NE(part, nullptr);
        TypeInto(part, QStringLiteral("EditNumberPP"), QString());
        TypeInto(part, QStringLiteral("EditDefinition"), QString());
        TypeInto(part, QStringLiteral("EditName"), encumbrance);
        QWidget* exist = pageAt("FSpecifyNode", {0});
        ASSERT_NE(exist, nullptr);
        TypeInto(exist, QStringLiteral("EditZU"), QStringLiteral("50:01:0000003:") + QString(36, QLatin1Char('7')));
        form.ActionSaveExecute();
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(nullptr);
        FUi.FileNames << plan;
        again.ActionOpenExecute();
        ASSERT_EQ(again.FFileName(), plan);
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {plan, copy}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(SchemaProblems(file).toStdString(), std::string());
        TFormMP read(nullptr);
        FUi.FileNames << file;
        read.ActionOpenExecute();
        ASSERT_EQ(read.FFileName(), file);
        auto& parcels = *static_cast<TParcelSectionPage*>(read.Plan().Section(QStringLiteral("FFormParcelsNode")));
        auto& parcel = static_cast<TNewParcelPage&>(*parcels.Children.PageAt(0));
        EXPECT_EQ(parcel.Block.Text, QStringLiteral("50:01:0000009"));
        EXPECT_EQ(parcel.Definition.Text, definition);
        EXPECT_EQ(parcel.AdditionalName.Text, additional);
        EXPECT_EQ(parcel.Area.Area.Text, QStringLiteral("1234567.5"));
        EXPECT_EQ(parcel.Area.Innc.Text, QStringLiteral("12.5"));
        EXPECT_EQ(parcel.ForestCategory.Text, forest);
        EXPECT_EQ(parcel.PrevNumbers.Text, QString());
        ASSERT_EQ(parcel.Utilizations.size(), 2);
        EXPECT_EQ(parcel.Utilizations[0].ByDoc, byDoc);
        auto& part = static_cast<TSubParcelPage&>(*parcel.Parts.PageAt(0));
        EXPECT_EQ(part.NumberPP.Text, QString());
        EXPECT_EQ(part.Definition.Text, QString());
        EXPECT_EQ(part.Encumbrance().Name.Text, encumbrance);
        auto& specify = *static_cast<TParcelSectionPage*>(read.Plan().Section(QStringLiteral("FSpecifyNode")));
        EXPECT_EQ(static_cast<TExistParcelPage&>(*specify.Children.PageAt(0)).ZU.Text,
                  QStringLiteral("50:01:0000003:") + QString(36, QLatin1Char('7')));
        // Emptied optional fields are absent, never written empty; numbers in the form written.
        const QByteArray bytes = ReadAll(file);
        EXPECT_FALSE(bytes.contains("Prev_CadastralNumbers"));
        EXPECT_TRUE(bytes.contains("<Area>1234567.5</Area>"));
        EXPECT_TRUE(bytes.contains("<Innccuracy>12.5</Innccuracy>"));
        EXPECT_TRUE(bytes.contains("<SubParcel SubParcel_Realty=\"1\">")) << bytes.toStdString();
    }
}

} // namespace PlanValuePaths
