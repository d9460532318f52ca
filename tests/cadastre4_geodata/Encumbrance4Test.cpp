// The schema-04 encumbrance: its element whole and back, unknown kinds kept, applied files
// placed only once the plan is written, and the frame's buttons and document dialog.

#include "tests/cadastre_geodata/GeodataTestSupport.h"

#include "cadastre4/Encumbrance4Frame.h"
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks an encumbrance at two levels: the record alone, loaded from XML and saved back, and the
// frame that edits such a record through widgets. Both save through a context, which carries the
// template mode and the placing of applied files and gathers the steps to run after the write. The
// fixture points the classifier folder at the source tree, since the kind list is read from there,
// and installs a scripted UI that answers questions and records messages. Document buttons are
// driven through a recording host instead of a real dialog.
class Encumbrance4 : public ::testing::Test {
protected:
    void SetUp() override { SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR)); }
    // The folder outlives a test unless reset; one test points it at a temporary folder that is
    // gone when its body ends.
    void TearDown() override { SetClassifierFolder({}); }
    TScriptedUiServices FUi;
    // Declared after FUi on purpose: members are destroyed in reverse order, so the scope ends
    // while the services it refers to still exist.
    TUiServicesScope FScope{FUi};
};

// The page's document dialog: each call recorded, the row named after the call and confirmed.
class TRecordingDocuments final : public IEncumbrance4Host {
public:
    // Adding and editing give different names, so a test can tell from the grid which row was
    // edited. A call is recorded as its action, element and prefix, for example "add Document
    // 5584".
    bool EditDocument(TDocumentRow& Row, bool Add, const QString& Element, const QString& Prefix) override {
        Calls << QStringLiteral("%1 %2 %3").arg(Add ? QStringLiteral("add") : QStringLiteral("edit"), Element, Prefix);
        Row.Name = Add ? QStringLiteral("Соглашение") : QStringLiteral("Соглашение (изм.)");
        Row.Xml = TXmlDocument::Parse(QStringLiteral("<Document><Name>%1</Name></Document>").arg(Row.Name).toUtf8()).ToBytes();
        return true;
    }
    QStringList Calls;
};

// The context stays with the caller, who can set the placing of files beforehand and run the
// gathered AfterWrite steps later.
QString Saved(TEncumbrance4& E, TSaveContext& Context) {
    TXmlDocument d(QStringLiteral("Host"));
    E.SaveToXml(d.Root(), Context);
    return Body(d.ToBytes());
}

// The context is dropped on return, so steps put off until after the write are not run here.
QString Saved(TEncumbrance4& E) {
    TSaveContext context;
    return Saved(E, context);
}

// The two documents differ in their optional parts: the first has a date and an applied file but
// no series, the second a series but neither of the others. One round trip thus covers these parts
// both present and absent.
const char* WholeElement =
    "<Host><Encumbrance><Name>Сервитут прохода</Name><Type>022001002000</Type>"
    "<CadastralNumber_Restriction>50:01:0000000:12</CadastralNumber_Restriction>"
    "<Documents><Document><Code_Document>558401010000</Code_Document><Name>Соглашение</Name>"
    "<Number>7</Number><Date>2021-03-04</Date><AppliedFiles><AppliedFile Kind=\"01\" Name=\"Images\\a.pdf\"/>"
    "</AppliedFiles></Document><Document><Code_Document>558401010000</Code_Document><Name>Решение</Name>"
    "<Series>АБ</Series><Number>8</Number></Document></Documents>"
    "</Encumbrance></Host>";

} // namespace

TEST_F(Encumbrance4, TheWholeElementComesBackUnchanged) {
    const TXmlDocument d = TXmlDocument::Parse(WholeElement);
    TEncumbrance4 e;
    ASSERT_TRUE(e.LoadFromXml(Xml::Child(d.Root(), QStringLiteral("Encumbrance"))));
    ASSERT_EQ(e.Documents().size(), 2);
    EXPECT_EQ(e.Documents()[0].Name, QStringLiteral("Соглашение"));
    EXPECT_EQ(e.Documents()[0].Date, QDate(2021, 3, 4));
    EXPECT_EQ(e.Documents()[1].Series, QStringLiteral("АБ"));
    // Both sides pass through the same writer and Body, so only a difference in content can fail
    // the comparison.
    EXPECT_EQ(Saved(e), Body(d.ToBytes()));
}

TEST_F(Encumbrance4, OnlyTheKindIsWrittenWhenAllElseIsEmpty) {
    TEncumbrance4 e;
    const TClassifierList kinds = Encumbrance4Kinds();
    // The expected text below takes the first kind, and first() on an empty list is not allowed.
    ASSERT_FALSE(kinds.isEmpty());
    e.Init(kinds);
    EXPECT_EQ(Saved(e), QStringLiteral("<Host><Encumbrance><Type>%1</Type></Encumbrance></Host>").arg(kinds.first().FCode));
}

TEST_F(Encumbrance4, AnUnknownKindIsKeptShownAsItsCodeAndWrittenBack) {
    const TXmlDocument d = TXmlDocument::Parse("<Encumbrance><Type>022999999999</Type></Encumbrance>");
    TFrameEncumbrance4 f;
    f.LoadFromXml(d.Root());
    // The list has no name for this code, so the code itself must be shown; falling back to the
    // first kind would silently change the plan on the next save.
    EXPECT_EQ(f.ComboBoxEncumbrance->currentText(), QStringLiteral("022999999999"));
    TXmlDocument out(QStringLiteral("Host"));
    TSaveContext context;
    f.SaveToXml(out.Root(), context);
    EXPECT_EQ(Body(out.ToBytes()), QStringLiteral("<Host><Encumbrance><Type>022999999999</Type></Encumbrance></Host>"));
}

TEST_F(Encumbrance4, AnotherElementOrNoneLeavesTheFrameAsInitLeftIt) {
    TFrameEncumbrance4 f;
    f.EditName->setText(QStringLiteral("typed"));
    // In Qt, setText does not emit textEdited, so the signal is sent by hand to make the frame
    // take the text as typed by a user.
    f.EditName->textEdited(f.EditName->text());
    const TXmlDocument other = TXmlDocument::Parse("<Documents><Type>022001000000</Type></Documents>");
    f.LoadFromXml(other.Root());
    // A null element must be ignored just as a foreign one is: the typed name and the first kind
    // both survive the two calls.
    f.LoadFromXml(nullptr);
    EXPECT_EQ(f.Record().Name.Text, QStringLiteral("typed"));
    EXPECT_EQ(f.Record().TypeCode, f.Kinds().first().FCode);
}

TEST_F(Encumbrance4, WithoutKindsTheKindListIsNamedUnlessATemplateIsSaved) {
    QTemporaryDir empty;
    // An empty folder yields no kinds, so the frame starts with nothing to choose.
    SetClassifierFolder(empty.path());
    TFrameEncumbrance4 f;
    EXPECT_EQ(f.ComboBoxEncumbrance->count(), 0);
    TXmlDocument out(QStringLiteral("Host"));
    TSaveContext context;
    try {
        f.SaveToXml(out.Root(), context);
        FAIL() << "saved";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Control, f.ComboBoxEncumbrance);
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Вид обременения\""));
    }
    // The refusal must come before anything is added to the host. The same document is reused
    // below, where a leftover element would also spoil the exact comparison.
    EXPECT_EQ(Xml::Children(out.Root()).size(), 0);
    // A template may lack the required kind: the same frame now saves, writing Type as an empty
    // element.
    context.TemplateMode = true;
    f.SaveToXml(out.Root(), context);
    EXPECT_EQ(Body(out.ToBytes()), QStringLiteral("<Host><Encumbrance><Type></Type></Encumbrance></Host>"));
}

TEST_F(Encumbrance4, AppliedFilesArePlacedAndTheRowsShowThemOnlyAfterTheWrite) {
    const TXmlDocument d = TXmlDocument::Parse(
        "<Encumbrance><Type>022001000000</Type><Documents><Document><Code_Document>558401010000</Code_Document>"
        "<Name>План</Name><Number>1</Number><AppliedFiles>"
        "<AppliedFile Kind=\"01\" Name=\"C:\\scans\\plan.pdf\"/></AppliedFiles></Document></Documents></Encumbrance>");
    TEncumbrance4 e;
    ASSERT_TRUE(e.LoadFromXml(d.Root()));
    TSaveContext context;
    // Keeps the part after the last backslash, so "C:\scans\plan.pdf" becomes "Images\plan.pdf".
    context.PlaceAppliedFile = [](const QString& Name) {
        return QStringLiteral("Images\\") + Name.section(QLatin1Char('\\'), -1);
    };
    const QString xml = Saved(e, context);
    EXPECT_TRUE(xml.contains(QStringLiteral(R"(Name="Images\plan.pdf")"))) << xml.toStdString();
    // The written XML already has the new name while the record keeps the source path, so a save
    // that fails before the file is written leaves the record pointing at the original scan.
    EXPECT_TRUE(QString::fromUtf8(e.Documents()[0].Xml).contains(QStringLiteral(R"(C:\scans\plan.pdf)")));
    // Plays the part of the plan's writer, which runs these steps once the file is written; only
    // they move the record to the placed name.
    for (const auto& after : context.AfterWrite)
        after();
    EXPECT_TRUE(QString::fromUtf8(e.Documents()[0].Xml).contains(QStringLiteral(R"(Name="Images\plan.pdf")")));
}

TEST_F(Encumbrance4, DocumentButtonsNeedTheDialogAndDeletingAsks) {
    TFrameEncumbrance4 bare;
    EXPECT_FALSE(bare.ButtonDocAdd->isEnabled());
    EXPECT_FALSE(bare.ButtonDocEdit->isEnabled());
    EXPECT_FALSE(bare.ButtonDocDelete->isEnabled());
    // Calls the handler directly, past the disabled button: without a host it must add nothing.
    bare.ButtonDocAddClick();
    EXPECT_TRUE(bare.Record().Documents().isEmpty());

    TRecordingDocuments documents;
    TFrameEncumbrance4 f(nullptr, &documents);
    EXPECT_TRUE(f.ButtonDocAdd->isEnabled());
    f.ButtonDocAddClick();
    f.ButtonDocAddClick();
    ASSERT_EQ(f.GridDoc->rowCount(), 2);
    EXPECT_TRUE(f.ButtonDocEdit->isEnabled());
    // Picks the first of two rows with the same name, so that the edit and the deletions below
    // have a known target.
    f.GridDoc->setCurrentCell(0, 0);
    f.ButtonDocEditClick();
    EXPECT_EQ(documents.Calls, QStringList({QStringLiteral("add Document 5584"), QStringLiteral("add Document 5584"),
                                            QStringLiteral("edit Document 5584")}));
    EXPECT_EQ(f.GridDoc->item(0, 0)->text(), QStringLiteral("Соглашение (изм.)"));

    // Answers are used up in order: the first deletion is declined and leaves 2 rows, the second
    // is confirmed and leaves 1.
    FUi.Answers = {TMsgResult::No, TMsgResult::Yes};
    f.ButtonDocDeleteClick();
    EXPECT_EQ(f.GridDoc->rowCount(), 2);
    f.ButtonDocDeleteClick();
    ASSERT_EQ(f.GridDoc->rowCount(), 1);
    EXPECT_EQ(FUi.Messages[0].Text, QStringLiteral("Удалить запись?"));
    // The unedited name is what remains, which shows that the selected row was deleted and not the
    // other.
    EXPECT_EQ(f.GridDoc->item(0, 0)->text(), QStringLiteral("Соглашение"));
    // Ids stay unique after a deletion.
    f.ButtonDocAddClick();
    // An id taken from the row count would repeat here: with ids 1 and 2, deleting the first
    // leaves one row, and 1 + 1 gives 2 again.
    EXPECT_NE(f.Record().Documents()[0].Id, f.Record().Documents()[1].Id);

    TXmlDocument out(QStringLiteral("Host"));
    TSaveContext context;
    f.SaveToXml(out.Root(), context);
    // The survivor and the row added after the deletion are both written; the deleted one is not.
    EXPECT_EQ(Xml::Children(Xml::Child(Xml::Child(out.Root(), QStringLiteral("Encumbrance")), QStringLiteral("Documents")))
                  .size(),
              2);
}

TEST_F(Encumbrance4, Screenshot) {
    const TXmlDocument d = TXmlDocument::Parse(WholeElement);
    TFrameEncumbrance4 f;
    f.LoadFromXml(Xml::Child(d.Root(), QStringLiteral("Encumbrance")));
    f.resize(640, 360);
    f.show();
    const QString dir = qEnvironmentVariable("TERRAVOX_SHOT_DIR");
    // Images are saved only when the variable names a folder; otherwise the test still loads and
    // shows the frame and checks the number field.
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        f.grab().save(dir + QStringLiteral("/encumbrance4-frame.png"));
        // The second page has to be current before the grab, which captures the frame as it is
        // displayed.
        f.PageControlEncumbrance->setCurrentIndex(1);
        f.grab().save(dir + QStringLiteral("/encumbrance4-documents.png"));
    }
    EXPECT_EQ(f.EditEncumbranceKN->text(), QStringLiteral("50:01:0000000:12"));
}
