// The unified land use pages of a schema-04 plan read every field by its declared table: each
// field driven with every bad value of its kind through the page as the plan window shows it is
// refused at the field naming it, and nothing is written; each value of those fragments that its
// rule refuses refuses the plan by file, place and field as it opens; what is typed is what the
// plan holds after a save, a reopen and a save under another name, and both validate.

#include "Plan4WindowTest.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/PlanValues.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/EZ4Model.h"
#include "core/ValueKinds.h"

#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTreeWidget>

#include <algorithm>

namespace Plan4ValuePaths {
// A text holding a character the window's font lacks goes into the page's state, not on screen
// (Plan4ValuePathsTest.cpp).
bool ShownByNoFont(const QString& Text);
} // namespace Plan4ValuePaths

namespace Plan4EZFields {

using Plan4ValuePaths::ShownByNoFont;

// The plan of a unified land use with parts, a new entry parcel and an entry parcel being specified.
QString EZPlanFixture() {
    return QStringLiteral(GKN_SOURCE_DIR "/../../tests/cadastre4_specify/fixtures/specify-ez04.xml");
}

// The three pages, each with the child path of its node under the refinement section.
struct TEZPage {
    const TFieldTable* Table;
    std::vector<int> Path;
};
std::vector<TEZPage> EZPages() {
    return {{&TExistEZ4Page::Fields(), {0}},
            {&TNewEntryParcel4Page::Fields(), {0, 2}},
            {&TExistEZEntryParcel4Page::Fields(), {0, 3}}};
}

// The declared text fields of a page's state, by control.
QList<TTextField*> FieldsOf(TPageModel* Model) {
    if (auto* ez = dynamic_cast<TExistEZ4Page*>(Model))
        return {&ez->Block, &ez->ZU, &ez->InnerNumbers, &ez->ExistEntryParcel, &ez->DeleteNumbers, &ez->Other.Note};
    if (auto* n = dynamic_cast<TNewEntryParcel4Page*>(Model))
        return {&n->Definition};
    if (auto* x = dynamic_cast<TExistEZEntryParcel4Page*>(Model))
        return {&x->Number, &x->AreaInGKN, &x->Note};
    return {};
}

bool XmlHolds(const QString& Text) {
    return std::all_of(Text.begin(), Text.end(), [](QChar C) { return C.unicode() >= 0x20; });
}

class Plan4EZWorld : public TPlan4WindowTest {
protected:
    void SetUp() override {
        TPlan4WindowTest::SetUp();
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        FGiven = ReadAll(EZPlanFixture());
        ASSERT_FALSE(FGiven.isEmpty());
        WriteAll(FPlan, FGiven);
    }
    // The page of Path under the refinement section, as the user reaches it.
    static TFormAbstract* PageAt(TFormMP& Form, const std::vector<int>& Path) {
        QTreeWidgetItem* node = Form.Node(QStringLiteral("FSpecifyNode"));
        for (const int i : Path)
            node = node ? node->child(i) : nullptr;
        EXPECT_NE(node, nullptr);
        if (!node)
            return nullptr;
        Form.TreeViewStruct->setCurrentItem(node);
        return qobject_cast<TFormAbstract*>(Form.PanelFrame->currentWidget());
    }
    // Types into the page's edit or memo as the user does; a text no font shows goes into the
    // page's state. Answers what the field holds then.
    static QString Put(TFormAbstract* Page, const QString& Control, const QString& Text) {
        if (ShownByNoFont(Text)) {
            for (TTextField* f : FieldsOf(Page->Model()))
                if (f->Name == Control)
                    f->Text = Text;
            return Text;
        }
        if (auto* memo = Page->findChild<QPlainTextEdit*>(Control)) {
            memo->setPlainText(Text);
            return memo->toPlainText();
        }
        return TypeInto(Page, Control, Text);
    }
    // The message of opening File: empty when it opened.
    QString OpenMessage(TFormMP& Form, const QString& File) {
        FUi.Messages.clear();
        FUi.FileNames << File;
        Form.ActionOpenExecute();
        return FUi.Messages.isEmpty() ? QString() : FUi.Messages.last().Text;
    }
    QByteArray FGiven;
};

TEST_F(Plan4EZWorld, EveryFieldOfTheUnifiedLandUsePagesRefusesEveryBadValueOfItsKind) {
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    for (const TEZPage& p : EZPages()) {
        TFormAbstract* page = PageAt(form, p.Path);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->objectName(), p.Table->Window);
        // What the plan gave is good: each case finds the others as they were.
        QMap<QString, QString> good;
        for (TTextField* f : FieldsOf(page->Model()))
            good[f->Name] = f->Text;
        for (const TFieldDecl& f : p.Table->Fields) {
            ASSERT_TRUE(good.contains(f.Control)) << f.Control.toStdString();
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(40).toStdString() + "\"");
                const QString held = Put(page, f.Control, bad);
                if (held != bad) {
                    // The edit's own limit: it holds what the field holds, never more nor less.
                    EXPECT_EQ(held.size(), f.Rule.Width);
                    EXPECT_TRUE(bad.startsWith(held));
                } else {
                    ExpectSaveRefused(form, f.Control, f.Caption, FPlan, before);
                }
                Put(page, f.Control, good[f.Control]);
                for (TTextField* t : FieldsOf(page->Model()))
                    if (t->Name == f.Control)
                        t->Text = good[f.Control];
            }
        }
    }
    // Put back as they were, the plan saves.
    EXPECT_EQ(Failure([&] { form.ActionSaveExecute(); }), QString());
}

// A list of entry parcels takes any number of cadastral numbers, each of which the schema holds in
// 40 characters and its form: a longer one, or one of another form, is refused at its list, naming
// it, and nothing is written. (The inner list takes another number too: Plan4NumberListsTest.cpp.)
TEST_F(Plan4EZWorld, AListedNumberThatIsNoCadastralNumberIsRefusedAtItsList) {
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    TFormAbstract* page = PageAt(form, {0});
    ASSERT_NE(page, nullptr);
    const QString fits = QStringLiteral("50:01:0000003:") + QString(26, QLatin1Char('7'));
    ASSERT_EQ(fits.size(), 40);
    for (const char* control : {"EditExistEntryParcel", "EditDeleteNumbers"}) {
        SCOPED_TRACE(control);
        const QString name = QString::fromLatin1(control);
        const QString was = LineOf(page, name)->text();
        // Forty characters are a number; one more in any item is none.
        ASSERT_EQ(TypeInto(page, name, fits + QStringLiteral(", 50:01:0000003:2")), fits + QStringLiteral(", 50:01:0000003:2"));
        EXPECT_EQ(Failure([&] { form.ActionSaveExecute(); }), QString());
        const QByteArray saved = ReadAll(FPlan);
        TypeInto(page, name, QStringLiteral("50:01:0000003:2, ") + fits + QStringLiteral("7"));
        const QString failed = Failure([&] { form.ActionSaveExecute(); });
        EXPECT_TRUE(failed.startsWith(name + QLatin1Char('|')) &&
                    failed.contains(TExistEZ4Page::Fields().Field(name).Caption))
            << failed.toStdString();
        EXPECT_EQ(ReadAll(FPlan), saved);
        for (const char* other : {"50:01:0000003", "50:01:0000003:2:1", "кн50:01:0000003:2"}) {
            TypeInto(page, name, QStringLiteral("50:01:0000003:2, ") + QString::fromUtf8(other));
            const QString refused = Failure([&] { form.ActionSaveExecute(); });
            EXPECT_TRUE(refused.startsWith(name + QLatin1Char('|')) &&
                        refused.contains(QStringLiteral("«%1» = \"%2\": ожидается вид 00:00:0000000:00")
                                             .arg(TExistEZ4Page::Fields().Field(name).Caption, QString::fromUtf8(other))))
                << refused.toStdString();
            EXPECT_EQ(ReadAll(FPlan), saved);
        }
        TypeInto(page, name, was);
    }
}

// Where each declared field's value stands in the fixture, and the place the refusal names.
struct TLoaded {
    const char* Control;
    const TFieldTable* Table;
    QByteArray Given;
    const char* Pattern; // Given with the value replaced by %1
    const char* Place;
};

std::vector<TLoaded> LoadedFields() {
    const TFieldTable* ez = &TExistEZ4Page::Fields();
    const TFieldTable* entry = &TExistEZEntryParcel4Page::Fields();
    return {
        {"EditBlock", ez, "<CadastralBlock>50:01:0000003</CadastralBlock>", "<CadastralBlock>%1</CadastralBlock>",
         "ExistEZParcels \"50:01:0000003:1\""},
        {"EditZU", ez, "<ExistEZParcels CadastralNumber=\"50:01:0000003:1\">", "<ExistEZParcels CadastralNumber=\"%1\">",
         "ExistEZParcels"},
        {"EditInnerNumbers", ez, "<CadastralBlock>50:01:0000003</CadastralBlock>",
         "<CadastralBlock>50:01:0000003</CadastralBlock><Inner_CadastralNumbers><CadastralNumber>%1</CadastralNumber>"
         "</Inner_CadastralNumbers>",
         "ExistEZParcels \"50:01:0000003:1\""},
        {"EditExistEntryParcel", ez, "<ExistEntryParcel CadastralNumber=\"50:01:0000003:13\"/>",
         "<ExistEntryParcel CadastralNumber=\"%1\"/>", "ExistEZParcels \"50:01:0000003:1\""},
        {"EditDeleteNumbers", ez, "<DeleteEntryParcel CadastralNumber=\"50:01:0000003:15\"/>",
         "<DeleteEntryParcel CadastralNumber=\"%1\"/>", "ExistEZParcels \"50:01:0000003:1\""},
        {"MemoNote", ez, "<Note>ЕЗ</Note>", "<Note>%1</Note>", "ExistEZParcels \"50:01:0000003:1\""},
        {"EditDefinition", &TNewEntryParcel4Page::Fields(), "<NewEntryParcel Name=\"04\" Definition=\":ЗУ7\">",
         "<NewEntryParcel Name=\"04\" Definition=\"%1\">", "NewEntryParcel"},
        {"EditNumber", entry, "<ExistEZEntryParcel CadastralNumber=\"50:01:0000003:16\">",
         "<ExistEZEntryParcel CadastralNumber=\"%1\">", "ExistEZEntryParcel"},
        {"EditAreaInGKN", entry, "<Area_In_GKN>790</Area_In_GKN>", "<Area_In_GKN>%1</Area_In_GKN>",
         "ExistEZEntryParcel \"50:01:0000003:16\""},
        {"MemoNote", entry, "<Note>Входящий</Note>", "<Note>%1</Note>", "ExistEZEntryParcel \"50:01:0000003:16\""},
    };
}

// Every bad value a file can hold of each field's kind: the plan is refused by file, place and
// field, and nothing opens; a text longer than its field opens whole and the save refuses it at
// the field (the user mends it there).
TEST_F(Plan4EZWorld, EveryBadValueOfTheFragmentsRefusesThePlanByFileAndPlace) {
    const std::vector<TLoaded> loaded = LoadedFields();
    for (const TEZPage& p : EZPages())
        for (const TFieldDecl& f : p.Table->Fields)
            EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(),
                                    [&](const TLoaded& l) { return l.Table == p.Table && f.Control == QLatin1String(l.Control); }))
                << "no case for " << p.Table->Window.toStdString() << " " << f.Control.toStdString();
    const QString bad = FDir.filePath(QStringLiteral("bad.xml"));
    int tried = 0;
    for (const TLoaded& l : loaded) {
        ASSERT_EQ(FGiven.count(l.Given), 1) << l.Given.toStdString();
        const TFieldDecl& f = l.Table->Field(QString::fromLatin1(l.Control));
        for (const QString& value : BadTextsOf(f.Rule)) {
            // A blank text is a value of the plan; what XML cannot hold no file gives.
            if (value.trimmed().isEmpty() || !XmlHolds(value))
                continue;
            SCOPED_TRACE(std::string(l.Control) + " \"" + value.left(40).toStdString() + "\"");
            QByteArray changed = FGiven;
            changed.replace(l.Given, QString::fromUtf8(l.Pattern).arg(value.toHtmlEscaped()).toUtf8());
            WriteAll(bad, changed);
            TFormMP form(&Plan4Pages());
            const QString message = OpenMessage(form, bad);
            ++tried;
            if (f.Rule.Kind == TValueKind::Text && f.Rule.Width > 0 && value.size() > f.Rule.Width) {
                ASSERT_EQ(message, QString());
                ASSERT_EQ(form.FFileName(), bad);
                const QString failed = Failure([&] { form.ActionSaveExecute(); });
                EXPECT_TRUE(failed.startsWith(f.Control + QLatin1Char('|')) && failed.contains(f.Caption))
                    << failed.toStdString();
                EXPECT_EQ(ReadAll(bad), changed);
                continue;
            }
            EXPECT_TRUE(form.FFileName().isEmpty()) << "opened";
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(bad)) && message.contains(QString::fromUtf8(l.Place)) &&
                        message.contains(f.Caption))
                << message.toStdString();
        }
    }
    EXPECT_GT(tried, 0);
}

// What the pages are given is what the plan holds after a save, a reopen and a save under another
// name: texts as typed, a number without its leading zeros, an emptied optional value absent;
// both files validate against the state's schema.
TEST_F(Plan4EZWorld, WhatThePagesAreGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const QString zu = QStringLiteral("50:01:0000003:") + QString(26, QLatin1Char('1'));
    const struct {
        std::vector<int> Path;
        const char* Control;
        QString Typed;
        QString Shown; // after a reopen
    } given[] = {
        {{0}, "EditBlock", QStringLiteral("50:01:0000004"), QStringLiteral("50:01:0000004")},
        {{0}, "EditZU", zu, zu},
        {{0}, "EditInnerNumbers", QStringLiteral("50:01:0000003:5, 50:01:0000003:6"),
         QStringLiteral("50:01:0000003:5,50:01:0000003:6")},
        {{0}, "EditExistEntryParcel", QStringLiteral("50:01:0000003:12  50:01:0000003:13"),
         QStringLiteral("50:01:0000003:12,50:01:0000003:13")},
        {{0}, "EditDeleteNumbers", QString(), QString()},
        {{0}, "MemoNote", QStringLiteral("Строка 1\nСтрока «2» &<"), QStringLiteral("Строка 1\nСтрока «2» &<")},
        {{0, 2}, "EditDefinition", QStringLiteral(":ЗУ77"), QStringLiteral(":ЗУ77")},
        {{0, 3}, "EditNumber", QStringLiteral("50:01:0000003:17"), QStringLiteral("50:01:0000003:17")},
        {{0, 3}, "EditAreaInGKN", QStringLiteral("00795"), QStringLiteral("795")},
        {{0, 3}, "MemoNote", QString(), QString()},
    };
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        for (const auto& g : given) {
            TFormAbstract* page = PageAt(form, g.Path);
            ASSERT_NE(page, nullptr);
            ASSERT_EQ(Put(page, QString::fromLatin1(g.Control), g.Typed), g.Typed) << g.Control;
        }
        ASSERT_EQ(Failure([&] { form.ActionSaveExecute(); }), QString());
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        for (const auto& g : given) {
            TFormAbstract* page = PageAt(again, g.Path);
            ASSERT_NE(page, nullptr);
            const QString control = QString::fromLatin1(g.Control);
            const auto* memo = page->findChild<QPlainTextEdit*>(control);
            EXPECT_EQ(memo ? memo->toPlainText() : LineOf(page, control)->text(), g.Shown) << g.Control;
        }
        again.Plan().FileName = copy;
        ASSERT_EQ(Failure([&] { again.ActionSaveExecute(); }), QString());
    }
    for (const QString& file : {FPlan, copy}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray saved = ReadAll(file);
        for (const QByteArray& held :
             {QByteArray("<ExistEZParcels CadastralNumber=\"") + zu.toUtf8() + "\"><CadastralBlock>50:01:0000004</CadastralBlock>"
                  "<Inner_CadastralNumbers><CadastralNumber>50:01:0000003:5</CadastralNumber>"
                  "<CadastralNumber>50:01:0000003:6</CadastralNumber></Inner_CadastralNumbers>",
              QByteArray("<InsertEntryParcel><ExistEntryParcel CadastralNumber=\"50:01:0000003:12\"/></InsertEntryParcel>"
                         "<InsertEntryParcel><ExistEntryParcel CadastralNumber=\"50:01:0000003:13\"/></InsertEntryParcel>"
                         "<InsertEntryParcel><NewEntryParcel Name=\"04\" Definition=\":ЗУ77\">"),
              QByteArray("<Note>Строка 1\nСтрока «2» &amp;&lt;</Note>"),
              QByteArray("<ExistEZEntryParcel CadastralNumber=\"50:01:0000003:17\">"),
              QByteArray("<Area_In_GKN>795</Area_In_GKN>")})
            EXPECT_TRUE(saved.contains(held)) << held.toStdString();
        // Emptied, the optional values are absent, never empty elements.
        EXPECT_FALSE(saved.contains("DeleteEntryParcel"));
        EXPECT_FALSE(saved.contains("Входящий"));
        EXPECT_EQ(saved.count("<Note>"), 1);
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

} // namespace Plan4EZFields
