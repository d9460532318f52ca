// The typed fields of the schema-04 parcel and refinement pages, driven through the plan window as
// the user has it: every bad value of a field's kind stops the save at that field, naming its
// caption, and the file stays as it was; what is given is what the plan holds after a save, a
// reopen and a save under another name (every digit of a 20-digit area, an emptied optional
// number absent), and the plans saved validate against the state's schema. A number the plan
// gives that its field's kind refuses refuses the plan by file and element.

#include "Plan4WindowTest.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/Specify4Model.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"

#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace Plan4ParcelFields {

// A fixture of another test folder of the schema-04 editor.
QString FolderFixture(const char* Folder, const char* Name) {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) + QStringLiteral("/../") +
           QString::fromLatin1(Folder) + QStringLiteral("/fixtures/") + QString::fromLatin1(Name);
}

QList<QTreeWidgetItem*> ItemsOf(QTreeWidgetItem* Item) {
    QList<QTreeWidgetItem*> all{Item};
    for (int i = 0; i < Item->childCount(); ++i)
        all << ItemsOf(Item->child(i));
    return all;
}

// The first page of the structure tree, in its order, that shows Control; shown as the user
// shows it, by choosing its node.
QWidget* PageWith(TFormMP& Form, const QString& Control) {
    for (int t = 0; t < Form.TreeViewStruct->topLevelItemCount(); ++t)
        for (QTreeWidgetItem* item : ItemsOf(Form.TreeViewStruct->topLevelItem(t))) {
            Form.TreeViewStruct->setCurrentItem(item);
            auto* page = item->data(0, Qt::UserRole).value<TFormAbstract*>();
            if (page && (page->findChild<QLineEdit*>(Control) || page->findChild<QPlainTextEdit*>(Control)))
                return page;
        }
    return nullptr;
}

// What Control on Page holds; a memo is typed into as the user does.
QString TextIn(QWidget* Page, const QString& Control) {
    if (auto* memo = Page->findChild<QPlainTextEdit*>(Control))
        return memo->toPlainText();
    return Page->findChild<QLineEdit*>(Control)->text();
}

bool IsNumber(const TFieldDecl& Field) {
    return Field.Rule.Kind != TValueKind::Text;
}

class Plan4ParcelFieldsWorld : public TPlan4WindowTest {
protected:
    // TypeInto for a line edit; a memo takes the whole text (it has no width).
    static QString Type(QWidget* Page, const QString& Control, const QString& Text) {
        if (auto* memo = Page->findChild<QPlainTextEdit*>(Control)) {
            memo->setPlainText(Text);
            return memo->toPlainText();
        }
        return TypeInto(Page, Control, Text);
    }
    // The folder the program's tests run with (Plan4Test's environment), whatever runs next.
    void TearDown() override { SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR)); }
    QString Copy(const QString& Fixture) {
        const QString file = FDir.filePath(QFileInfo(Fixture).fileName());
        WriteAll(file, ReadAll(Fixture));
        EXPECT_FALSE(ReadAll(file).isEmpty()) << Fixture.toStdString();
        return file;
    }
};

// The page's own numbers beside the reader's: an area is a whole number above zero, and the
// area and its accuracy are required where the page writes them.
QVector<QString> BadTextsOfField(const TFieldDecl& Field) {
    QVector<QString> bad = BadTextsOf(Field.Rule);
    if (IsNumber(Field))
        bad << QStringLiteral("0") << QStringLiteral("000") << QStringLiteral("-5") << QStringLiteral("1.5")
            << QStringLiteral("1,5") << QStringLiteral("+5") << QStringLiteral("1 000")
            << QStringLiteral("123456789012345678901");
    if (Field.Control == QLatin1String("EditArea") || Field.Control == QLatin1String("EditAreaInnc"))
        bad << QString() << QStringLiteral("   ");
    return bad;
}

TEST_F(Plan4ParcelFieldsWorld, EveryDeclaredFieldRefusesEveryBadValueOfItsKind) {
    const struct {
        const TFieldTable* Table;
        QString Plan;
    } tables[] = {{&Parcels4Fields(), FolderFixture("cadastre4_parcels", "parcels04.xml")},
                  {&Specify4Fields(), FolderFixture("cadastre4_specify", "specify04.xml")}};
    for (const auto& t : tables) {
        const QString plan = Copy(t.Plan);
        const QByteArray before = ReadAll(plan);
        TFormMP form(&Plan4Pages());
        OpenPlan(form, plan);
        for (const TFieldDecl& f : t.Table->Fields) {
            QWidget* page = PageWith(form, f.Control);
            ASSERT_NE(page, nullptr) << "no page shows " << f.Control.toStdString();
            const QString good = TextIn(page, f.Control);
            for (const QString& bad : BadTextsOfField(f)) {
                SCOPED_TRACE(t.Table->Window.toStdString() + " " + f.Control.toStdString() + " \"" +
                             bad.toStdString() + "\"");
                const QString held = Type(page, f.Control, bad);
                if (held != bad) {
                    // Only a cut at the schema's width is the edit's own; what it holds is the case.
                    EXPECT_EQ(held.size(), f.Rule.Width);
                    EXPECT_TRUE(bad.startsWith(held));
                    continue;
                }
                ExpectSaveRefused(form, f.Control, f.Caption, plan, before);
            }
            Type(page, f.Control, good);
        }
        // Every field mended, the plan saves as it was read.
        form.ActionSaveExecute();
        ExpectValid(plan);
    }
}

// What the parcel and refinement pages are given is what the plan holds after a save, a reopen
// and a save under another name.
TEST_F(Plan4ParcelFieldsWorld, WhatThePagesAreGivenIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const QString twenty = QStringLiteral("98765432109876543211"); // more digits than a double keeps
    const struct {
        const char* Fixture[2];
        const char* Control;
        QString Typed;
        QString Shown;   // as the reopened page shows it
        QByteArray Held; // as the plan writes it; empty: the element is absent
        QByteArray Absent;
    } given[] = {
        {{"cadastre4_parcels", "parcels04.xml"}, "EditArea", QStringLiteral(" 0001500 "), QStringLiteral("1500"),
         "<Area><Area>1500</Area><Unit>055</Unit><Innccuracy>", {}},
        {{"cadastre4_parcels", "parcels04.xml"}, "EditMinArea", twenty, twenty,
         "<Min_Area><Area>" + twenty.toUtf8() + "</Area>", {}},
        {{"cadastre4_parcels", "parcels04.xml"}, "MemoNote", QStringLiteral("строка 1\n\tстрока «2» &<"),
         QStringLiteral("строка 1\n\tстрока «2» &<"), "<Note>строка 1\n\tстрока «2» &amp;&lt;</Note>", {}},
        {{"cadastre4_parcels", "parcels04.xml"}, "EditByDoc", QString(4000, QChar(0x044F)),
         QString(4000, QChar(0x044F)), "ByDoc=\"" + QString(4000, QChar(0x044F)).toUtf8() + "\"", {}},
        {{"cadastre4_specify", "specify04.xml"}, "EditAreaInGKN", twenty, twenty,
         "<Area_In_GKN>" + twenty.toUtf8() + "</Area_In_GKN>", {}},
        {{"cadastre4_specify", "specify04.xml"}, "EditDeltaArea", QString(), QString(), {}, "<Delta_Area"},
    };
    for (const char* fixture : {"parcels04.xml", "specify04.xml"}) {
        SCOPED_TRACE(fixture);
        QString source;
        for (const auto& g : given)
            if (qstrcmp(g.Fixture[1], fixture) == 0)
                source = FolderFixture(g.Fixture[0], g.Fixture[1]);
        const QString plan = Copy(source);
        const QString copy = FDir.filePath(QStringLiteral("copy-") + QString::fromLatin1(fixture));
        {
            TFormMP form(&Plan4Pages());
            OpenPlan(form, plan);
            for (const auto& g : given)
                if (qstrcmp(g.Fixture[1], fixture) == 0) {
                    QWidget* page = PageWith(form, QString::fromLatin1(g.Control));
                    ASSERT_NE(page, nullptr) << g.Control;
                    ASSERT_EQ(Type(page, QString::fromLatin1(g.Control), g.Typed), g.Typed) << g.Control;
                }
            form.ActionSaveExecute();
        }
        {
            TFormMP again(&Plan4Pages());
            OpenPlan(again, plan);
            for (const auto& g : given)
                if (qstrcmp(g.Fixture[1], fixture) == 0) {
                    QWidget* page = PageWith(again, QString::fromLatin1(g.Control));
                    ASSERT_NE(page, nullptr) << g.Control;
                    EXPECT_EQ(TextIn(page, QString::fromLatin1(g.Control)), g.Shown)
                        << g.Control;
                }
            again.Plan().FileName = copy;
            again.ActionSaveExecute();
        }
        for (const QString& file : {plan, copy}) {
            const QByteArray saved = ReadAll(file);
            for (const auto& g : given)
                if (qstrcmp(g.Fixture[1], fixture) == 0) {
                    if (!g.Held.isEmpty()) {
                        EXPECT_TRUE(saved.contains(g.Held)) << g.Control << "\n" << file.toStdString();
                    }
                    if (!g.Absent.isEmpty()) {
                        EXPECT_FALSE(saved.contains(g.Absent)) << g.Control << "\n" << file.toStdString();
                    }
                }
            ExpectValid(file);
        }
    }
}

// An area number the plan gives that is no whole number of 20 digits refuses the plan, naming
// the file and the element; nothing of it is shown as if read.
TEST_F(Plan4ParcelFieldsWorld, AnAreaThePlanGivesThatItsFieldRefusesRefusesThePlan) {
    const struct {
        const char* Fixture[2];
        QByteArray Good;
        const char* Element;
    } places[] = {
        {{"cadastre4_parcels", "parcels04.xml"}, "<Area>1200</Area>", "Area/Area"},
        {{"cadastre4_parcels", "parcels04.xml"}, "<Innccuracy>12</Innccuracy>", "Area/Innccuracy"},
        {{"cadastre4_specify", "specify04.xml"}, "<Area_In_GKN>1480</Area_In_GKN>", "Area_In_GKN"},
        {{"cadastre4_specify", "specify04.xml"}, "<Delta_Area>20</Delta_Area>", "Delta_Area"},
    };
    for (const auto& p : places) {
        const QByteArray plan = ReadAll(FolderFixture(p.Fixture[0], p.Fixture[1]));
        ASSERT_TRUE(plan.contains(p.Good)) << p.Good.toStdString();
        const QByteArray name = p.Good.mid(1, p.Good.indexOf('>') - 1);
        for (const char* bad : {"12.5", "abc", "1e3", "-4", "123456789012345678901", "NaN"}) {
            SCOPED_TRACE(std::string(p.Element) + " " + bad);
            QByteArray changed = plan;
            changed.replace(changed.indexOf(p.Good), p.Good.size(), "<" + name + ">" + bad + "</" + name + ">");
            const QString file = FDir.filePath(QStringLiteral("bad.xml"));
            WriteAll(file, changed);
            TFormMP form(&Plan4Pages());
            FUi.Messages.clear();
            FUi.FileNames << file;
            form.ActionOpenExecute();
            EXPECT_TRUE(form.FFileName().isEmpty());
            ASSERT_EQ(FUi.Messages.size(), 1);
            const QString said = FUi.Messages[0].Text;
            EXPECT_TRUE(said.contains(QDir::toNativeSeparators(file)) && said.contains(QString::fromLatin1(p.Element)))
                << said.toStdString();
        }
    }
}

} // namespace Plan4ParcelFields
