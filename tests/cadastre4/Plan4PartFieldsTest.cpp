// The identifying fields of the schema-04 parts and the designations of the nodal point schemes,
// driven through the plan window as the user has it: every bad value of a field's kind stops the
// save at its control, naming the caption its page shows, and the file stays as it was; what is
// given is what the plan holds after a save, a reopen and a save under another name (an emptied
// designation of a scheme absent), and the plans validate against the state's schema. A value
// the plan gives that its field's rule refuses refuses the plan by file, place and field.

#include "Plan4WindowTest.h"
#include "tests/common/CellEditor.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Annex4Pages.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Parcels4Model.h"
#include "core/ValueKinds.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace Plan4PartFields {

QString PartsFixture() {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) +
           QStringLiteral("/../cadastre4_parcels/fixtures/parcels04.xml");
}

// The first page of the structure tree of that class, shown as the user shows it.
QWidget* PageOfClass(TFormMP& Form, const char* Class) {
    for (int t = 0; t < Form.TreeViewStruct->topLevelItemCount(); ++t)
        for (QTreeWidgetItem* item : TreeItemsOf(Form.TreeViewStruct->topLevelItem(t))) {
            Form.TreeViewStruct->setCurrentItem(item);
            auto* page = item->data(0, Qt::UserRole).value<TFormAbstract*>();
            if (page && qstrcmp(page->metaObject()->className(), Class) == 0)
                return page;
        }
    return nullptr;
}

// Types Text into the cell through its editor and closes it with Enter; answers what it held.
QString TypeIntoCell(QTableWidget* Grid, int Row, const QString& Text) {
    Grid->setCurrentCell(Row, 0);
    Grid->editItem(Grid->item(Row, 0));
    auto* editor = qobject_cast<QLineEdit*>(Grid->indexWidget(Grid->model()->index(Row, 0)));
    EXPECT_NE(editor, nullptr);
    return editor ? TypeAndEnter(editor, Text) : QString();
}

// A text with a character no font shows (a control character) is put into the page's state, as
// its editor would put it: fonts Qt falls back on to paint one outlive the test.
bool HasControl(const QString& Text) {
    return std::any_of(Text.begin(), Text.end(), [](QChar C) { return C.unicode() < 0x20 || C.unicode() == 0x7F; });
}

class Plan4PartFieldsWorld : public TPlan4WindowTest {
protected:
    void SetUp() override {
        TPlan4WindowTest::SetUp();
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        WriteAll(FPlan, ReadAll(PartsFixture()));
        ASSERT_FALSE(ReadAll(FPlan).isEmpty());
    }
    static TNodalPointSchemes4Page& Nodal(TFormMP& Form) {
        return dynamic_cast<TNodalPointSchemes4Page&>(*Form.Plan().Section(QStringLiteral("FNodalSchemesNode")));
    }
};

// The page's own check of a record number beside the reader's: a whole number above zero.
const QVector<QString> RecordExtras = {QStringLiteral("0"),     QStringLiteral("000"), QStringLiteral("-5"),
                                       QStringLiteral("1.5"),   QStringLiteral("1,5"), QStringLiteral("+5"),
                                       QStringLiteral("1 000"), QStringLiteral("abc"), QStringLiteral("12345678901")};

TEST_F(Plan4PartFieldsWorld, EveryPartDesignationRefusesEveryBadValueOfItsKind) {
    const struct {
        const char* PageClass;
        const TFieldTable* Table;
        QVector<QString> Extra;
    } parts[] = {
        {"TFormFormSubParcel4", &FormSubParcel4Fields(), {}},
        // Without a colon the record number; with one the entry parcel's number, a text still.
        {"TFormExistSubParcel4", &ExistSubParcel4Fields(),
         RecordExtras + QVector<QString>{QStringLiteral("50:01:1:1\x7F"), QStringLiteral("50:01:1:") + QString(33, QLatin1Char('1'))}},
        {"TFormInvariableSubParcel4", &InvariableSubParcel4Fields(), RecordExtras},
    };
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    for (const auto& p : parts) {
        QWidget* page = PageOfClass(form, p.PageClass);
        ASSERT_NE(page, nullptr) << p.PageClass;
        const TFieldDecl& f = p.Table->Field(QStringLiteral("EditDefinition"));
        QLineEdit* edit = LineOf(page, f.Control);
        ASSERT_NE(edit, nullptr);
        // The caption the page shows its field under.
        EXPECT_EQ(edit->toolTip(), f.Caption) << p.PageClass;
        const QString good = edit->text();
        for (const QString& bad : BadTextsOf(f.Rule) + p.Extra) {
            SCOPED_TRACE(std::string(p.PageClass) + " \"" + bad.toStdString() + "\"");
            const QString held = TypeInto(page, f.Control, bad);
            if (held != bad) {
                // Only a cut at the edit's width is the edit's own; what it holds is the case.
                EXPECT_EQ(held.size(), edit->maxLength());
                EXPECT_TRUE(bad.startsWith(held));
                continue;
            }
            ExpectSaveRefused(form, f.Control, f.Caption, FPlan, before);
        }
        TypeInto(page, f.Control, good);
    }
    // Every field mended, the plan saves and validates.
    form.ActionSaveExecute();
    ExpectValid(FPlan);
}

TEST_F(Plan4PartFieldsWorld, EveryNodalDesignationRefusesEveryBadValueOfItsKind) {
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    QWidget* page = PageOfClass(form, "TFormNodalPointSchemes4");
    ASSERT_NE(page, nullptr);
    auto* grid = page->findChild<QTableWidget*>(QStringLiteral("GridNodal"));
    ASSERT_NE(grid, nullptr);
    ASSERT_GE(grid->rowCount(), 1);
    const TFieldDecl& f = TNodalPointSchemes4Page::Fields().Field(QStringLiteral("GridNodal:Definition"));
    const QString good = grid->item(0, 0)->text();
    TTextGrid& points = Nodal(form).Points;
    for (const QString& bad : BadTextsOf(f.Rule)) {
        SCOPED_TRACE("\"" + bad.toStdString() + "\"");
        if (HasControl(bad))
            points.SetValue(points.Rows()[0].Id, 0, bad);
        const QString held = HasControl(bad) ? bad : TypeIntoCell(grid, 0, bad);
        if (held != bad) {
            EXPECT_EQ(held.size(), f.Rule.Width);
            EXPECT_TRUE(bad.startsWith(held));
        } else {
            ExpectSaveRefused(form, QStringLiteral("GridNodal"), f.Caption, FPlan, before);
        }
        points.SetValue(points.Rows()[0].Id, 0, good);
    }
    form.ActionSaveExecute();
    ExpectValid(FPlan);
}

// The annex pages: the image files' names of the five sections and the conclusion. A bad name
// stops the save at the section's grid, a bad conclusion at its memo, naming the field, and the
// file stays as it was; the conclusion typed (a tab, two lines, markup characters) is what the
// plan holds after a save, a reopen and a save under another name.
TEST_F(Plan4PartFieldsWorld, TheAnnexFileNamesAndTheConclusionAreReadByTheirFields) {
    const QByteArray before = ReadAll(FPlan);
    const TFieldDecl& name = TAppliedFile4Page::Fields().Field(QStringLiteral("GridImage:File"));
    const TFieldDecl& memo = TConclusion4Page::Fields().Field(QStringLiteral("MemoConclusion"));
    const QString typed = QStringLiteral("Граница\tсогласована <всеми> & \"так\"\nвторая строка");
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        for (const char* node : {"FSurveyNode", "FGeodesicSchemeNode", "FDispositionSchemeNode", "FDiagramNode",
                                 "FAgreementNode"}) {
            auto& page = dynamic_cast<TAppliedFile4Page&>(*form.Plan().Section(QLatin1String(node)));
            for (const QString& bad : BadTextsOf(name.Rule)) {
                SCOPED_TRACE(std::string(node) + " \"" + bad.left(20).toStdString() + "\"");
                const int id = page.Files.Add(bad);
                ExpectSaveRefused(form, QStringLiteral("GridImage"), name.Caption, FPlan, before);
                page.Files.Delete(id);
            }
        }
        QWidget* conclusion = PageOfClass(form, "TFormConclusion4");
        ASSERT_NE(conclusion, nullptr);
        auto* edit = conclusion->findChild<QPlainTextEdit*>(memo.Control);
        ASSERT_NE(edit, nullptr);
        auto& text = dynamic_cast<TConclusion4Page&>(*form.Plan().Section(QStringLiteral("FConclusionNode"))).Text;
        for (const QString& bad : BadTextsOf(memo.Rule)) {
            SCOPED_TRACE("\"" + bad.toStdString() + "\"");
            // Into the page's state as the memo would put it: no font shows these characters.
            ASSERT_TRUE(HasControl(bad));
            text = bad;
            ExpectSaveRefused(form, memo.Control, memo.Caption, FPlan, before);
        }
        edit->setPlainText(typed);
        form.ActionSaveExecute();
    }
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        EXPECT_EQ(PageOfClass(again, "TFormConclusion4")->findChild<QPlainTextEdit*>(memo.Control)->toPlainText(), typed);
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(ReadAll(file).contains(
            QStringLiteral("Граница\tсогласована &lt;всеми&gt; &amp; \"так\"&#13;\nвторая строка").toUtf8()))
            << ReadAll(file).toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

// The kind of use a page keeps is saved only as a code of its classifier: one that came another
// way (the page's state set past the list) stops the save at the list, naming it; another code of
// the classifier is what the plan holds after a reopen.
TEST_F(Plan4PartFieldsWorld, TheKindOfUseIsSavedOnlyAsACodeOfItsClassifier) {
    const QByteArray before = ReadAll(FPlan);
    const TFieldDecl& f = Utilization4Fields().Field(QStringLiteral("ComboBoxUtilization"));
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        QWidget* page = PageOfClass(form, "TFormNewParcel4");
        ASSERT_NE(page, nullptr);
        auto* parcel = dynamic_cast<TNewParcel4Page*>(dynamic_cast<TFormAbstract*>(page)->Model());
        ASSERT_NE(parcel, nullptr);
        ASSERT_EQ(parcel->UtilizationCode, QStringLiteral("141001000000"));
        ASSERT_FALSE(parcel->Utilizations.isEmpty());
        for (const QString& bad : BadTextsOf(f.Rule) + QVector<QString>{QStringLiteral("999999999999"), QStringLiteral("141001")}) {
            SCOPED_TRACE("\"" + bad.toStdString() + "\"");
            parcel->UtilizationCode = bad;
            ExpectSaveRefused(form, f.Control, f.Caption, FPlan, before);
        }
        parcel->UtilizationCode = parcel->Utilizations.last().FCode;
        form.ActionSaveExecute();
    }
    TFormMP again(&Plan4Pages());
    OpenPlan(again, FPlan);
    auto* parcel = dynamic_cast<TNewParcel4Page*>(dynamic_cast<TFormAbstract*>(PageOfClass(again, "TFormNewParcel4"))->Model());
    EXPECT_EQ(parcel->UtilizationCode, parcel->Utilizations.last().FCode);
    ExpectValid(FPlan);
}

// What the parts' fields and the scheme's designation are given is what the plan holds after a
// save, a reopen and a save under another name; an emptied designation of a scheme is absent.
TEST_F(Plan4PartFieldsWorld, WhatIsGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const QString fifty = QString(49, QChar(0x0416)) + QLatin1Char('&');
    const struct {
        const char* PageClass;
        QString Typed;
        QString Shown;
        QByteArray Held;
    } given[] = {
        {"TFormFormSubParcel4", fifty, fifty, "<FormSubParcel Definition=\"" + fifty.toHtmlEscaped().toUtf8() + "\""},
        {"TFormExistSubParcel4", QStringLiteral("0009999999999"), QStringLiteral("9999999999"),
         "<ExistSubParcel Number_Record=\"9999999999\""},
        {"TFormInvariableSubParcel4", QStringLiteral(" 12 "), QStringLiteral("12"), "<InvariableSubParcel Number_Record=\"12\""},
    };
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        for (const auto& g : given) {
            QWidget* page = PageOfClass(form, g.PageClass);
            ASSERT_NE(page, nullptr) << g.PageClass;
            ASSERT_EQ(TypeInto(page, QStringLiteral("EditDefinition"), g.Typed), g.Typed) << g.PageClass;
        }
        QWidget* nodal = PageOfClass(form, "TFormNodalPointSchemes4");
        ASSERT_NE(nodal, nullptr);
        auto* grid = nodal->findChild<QTableWidget*>(QStringLiteral("GridNodal"));
        ASSERT_EQ(TypeIntoCell(grid, 0, QString()), QString());
        ASSERT_EQ(TypeIntoCell(grid, 1, QString(50, QChar(0x044F))), QString(50, QChar(0x044F)));
        form.ActionSaveExecute();
    }
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        for (const auto& g : given)
            EXPECT_EQ(LineOf(PageOfClass(again, g.PageClass), QStringLiteral("EditDefinition"))->text(), g.Shown)
                << g.PageClass;
        const TTextGrid& points = Nodal(again).Points;
        ASSERT_EQ(points.Count(), 2);
        EXPECT_EQ(points.Rows()[0].Values[0], QString());
        EXPECT_EQ(points.Rows()[1].Values[0], QString(50, QChar(0x044F)));
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray saved = ReadAll(file);
        for (const auto& g : given)
            EXPECT_TRUE(saved.contains(g.Held)) << g.PageClass;
        // An empty designation is absent, as the schema lets it be: never Definition="".
        EXPECT_TRUE(saved.contains("<NodalPointScheme>") || saved.contains("<NodalPointScheme><")) << file.toStdString();
        EXPECT_FALSE(saved.contains("Definition=\"\""));
        EXPECT_TRUE(saved.contains("<NodalPointScheme Definition=\"" + QString(50, QChar(0x044F)).toUtf8() + "\""));
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

// A value the plan gives that its field's rule refuses refuses the plan, naming the file, the
// place and the field; nothing is opened.
TEST_F(Plan4PartFieldsWorld, AValueThePlanGivesThatItsFieldRefusesRefusesThePlan) {
    const QByteArray plan = ReadAll(FPlan);
    const QByteArray long51 = QString(51, QChar(0x044F)).toUtf8();
    const struct {
        QByteArray Good, Bad;
        const char* Place;
        QString Caption;
    } cases[] = {
        {"<FormSubParcel Definition=\":ЗУ1/чзу1\"", "<FormSubParcel Definition=\"" + long51 + "\"",
         "FormSubParcel/@Definition", FormSubParcel4Fields().Fields[0].Caption},
        {"<FormSubParcel Definition=\":ЗУ1/чзу1\"", "<FormSubParcel Definition=\"a&#127;\"", "FormSubParcel/@Definition",
         FormSubParcel4Fields().Fields[0].Caption},
        {"<ExistSubParcel Number_Record=\"2\"", "<ExistSubParcel Number_Record=\"abc\"", "ExistSubParcel/@Number_Record",
         ExistSubParcel4Fields().Fields[0].Caption},
        {"<ExistSubParcel Number_Record=\"2\"", "<ExistSubParcel Number_Record=\"12345678901\"",
         "ExistSubParcel/@Number_Record", ExistSubParcel4Fields().Fields[0].Caption},
        {"<ExistSubParcel Number_Record=\"2\"", "<ExistSubParcel CadastralNumber_EntryParcel=\"50:01:1\"",
         "ExistSubParcel/@CadastralNumber_EntryParcel", ExistSubParcel4Fields().Fields[0].Caption},
        {"<InvariableSubParcel Number_Record=\"7\"", "<InvariableSubParcel Number_Record=\"1.5\"",
         "InvariableSubParcel/@Number_Record", InvariableSubParcel4Fields().Fields[0].Caption},
        {"<InvariableSubParcel Number_Record=\"7\"", "<InvariableSubParcel Number_Record=\"-7\"",
         "InvariableSubParcel/@Number_Record", InvariableSubParcel4Fields().Fields[0].Caption},
        {"<Note>Изменяемый</Note>", "<Note>Изменяемый&#127;</Note>", "ChangeParcel/Note",
         Parcels4Fields().Field(QStringLiteral("MemoNote")).Caption},
        {"<NodalPointScheme Definition=\"н2\"", "<NodalPointScheme Definition=\"н2&#127;\"", "NodalPointScheme 2",
         TNodalPointSchemes4Page::Fields().Fields[0].Caption},
        {"<Survey><AppliedFile Name=\"Images\\survey.pdf\"", "<Survey><AppliedFile Name=\"\"",
         "Survey, AppliedFile 1/@Name", TAppliedFile4Page::Fields().Fields[0].Caption},
        {"<Survey><AppliedFile Name=\"Images\\survey.pdf\" ", "<Survey><AppliedFile ",
         "Survey, AppliedFile 1/@Name", TAppliedFile4Page::Fields().Fields[0].Caption},
        {"<AppliedFile Name=\"Images\\act.pdf\"", "<AppliedFile Name=\"Images\\act&#127;.pdf\"",
         "Agreement_Document, AppliedFile 1/@Name", TAppliedFile4Page::Fields().Fields[0].Caption},
        {"<Conclusion>Первая строка", "<Conclusion>Первая&#127; строка", "Conclusion",
         TConclusion4Page::Fields().Fields[0].Caption},
        // The kind of use is a code of its classifier, of 12 characters.
        {"Utilization=\"141001000000\"", "Utilization=\"999999999999\"", "NewParcel \":ЗУ1\"/Utilization/@Utilization",
         Utilization4Fields().Fields[0].Caption},
        {"Utilization=\"141001000000\"", "Utilization=\"1410010000000\"", "NewParcel \":ЗУ1\"/Utilization/@Utilization",
         Utilization4Fields().Fields[0].Caption},
        {"Utilization=\"141001000000\"", "Utilization=\"141001000000 \"", "NewParcel \":ЗУ1\"/Utilization/@Utilization",
         Utilization4Fields().Fields[0].Caption},
    };
    const QString bad = FDir.filePath(QStringLiteral("bad.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bad.toStdString());
        ASSERT_EQ(plan.count(c.Good), 1);
        QByteArray changed = plan;
        changed.replace(c.Good, c.Bad);
        WriteAll(bad, changed);
        const QString said = OpenRefusal(bad);
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(bad)) && said.contains(QString::fromUtf8(c.Place)) &&
                    said.contains(c.Caption))
            << said.toStdString();
    }
    // A scheme's designation longer than its cell opens, to be mended: the save refuses it.
    QByteArray longer = plan;
    longer.replace("<NodalPointScheme Definition=\"н2\"", "<NodalPointScheme Definition=\"" + long51 + "\"");
    WriteAll(FPlan, longer);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    EXPECT_THROW(form.ActionSaveExecute(), EControlException);
    EXPECT_EQ(ReadAll(FPlan), longer);
}

} // namespace Plan4PartFields
