// The page of a new part of a parcel (NewSubParcel) in the schema-04 plan window: every declared
// field refuses every bad value of its kind at the save, at its control and naming its caption,
// and the file stays as it was; what is typed is what the plan holds after a save, a reopen and a
// save under another name, and the plans validate against the state's schema.

#include "tests/cadastre4/Plan4WindowTest.h"

#include "cadastre/FormAbstract.h"
#include "cadastre4/FormParcels4.h"
#include "cadastre4/Parcels4Model.h"
#include "cadastre4/Plan4Pages.h"
#include "core/ValueKinds.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace NewPart4Fields {

class NewPart4FieldsWorld : public TPlan4WindowTest {
protected:
    void SetUp() override {
        TPlan4WindowTest::SetUp();
        RegisterParcel4Children();
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        WriteAll(FPlan, ReadAll(QStringLiteral(PARCELS4_FIXTURES "/newparts04.xml")));
        ASSERT_TRUE(ReadAll(FPlan).contains("<NewSubParcel "));
    }
    // The first new part's page, shown as the user shows it.
    static TFormNewSubParcel4* NewPartPage(TFormMP& Form) {
        for (int t = 0; t < Form.TreeViewStruct->topLevelItemCount(); ++t)
            for (QTreeWidgetItem* item : TreeItemsOf(Form.TreeViewStruct->topLevelItem(t))) {
                Form.TreeViewStruct->setCurrentItem(item);
                if (auto* page = qobject_cast<TFormNewSubParcel4*>(item->data(0, Qt::UserRole).value<TFormAbstract*>()))
                    return page;
            }
        return nullptr;
    }
};

// The page's declared fields: its identifying designation and those it shares with a parcel's page.
std::vector<const TFieldDecl*> PageFields() {
    return {&NewSubParcel4Fields().Field(QStringLiteral("EditDefinition")),
            &Parcels4Fields().Field(QStringLiteral("EditZU")), &Parcels4Fields().Field(QStringLiteral("EditArea")),
            &Parcels4Fields().Field(QStringLiteral("EditAreaInnc"))};
}

TEST_F(NewPart4FieldsWorld, EveryFieldRefusesEveryBadValueOfItsKindAtTheSave) {
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    TFormNewSubParcel4* page = NewPartPage(form);
    ASSERT_NE(page, nullptr);
    int tried = 0;
    for (const TFieldDecl* f : PageFields()) {
        QLineEdit* edit = LineOf(page, f->Control);
        ASSERT_NE(edit, nullptr) << f->Control.toStdString();
        const QString good = edit->text();
        for (const QString& bad : BadTextsOf(f->Rule)) {
            SCOPED_TRACE(f->Control.toStdString() + " \"" + bad.left(30).toStdString() + "\"");
            const QString held = TypeInto(page, f->Control, bad);
            if (held != bad) {
                // Only a cut at the edit's width is the edit's own; what it holds is the case.
                EXPECT_EQ(held.size(), edit->maxLength());
                EXPECT_TRUE(bad.startsWith(held));
                continue;
            }
            ++tried;
            ExpectSaveRefused(form, f->Control, RefusalWords(*f, bad), FPlan, before);
        }
        TypeInto(page, f->Control, good);
    }
    EXPECT_GT(tried, 0);
    // Every field mended, the plan saves and validates.
    form.ActionSaveExecute();
    ExpectValid(FPlan);
}

TEST_F(NewPart4FieldsWorld, WhatIsTypedIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const QString fifty = QString(49, QChar(0x0416)) + QLatin1Char('&');
    const QString forty = QStringLiteral("50:01:0000001:") + QString(26, QLatin1Char('9'));
    const struct {
        const char* Control;
        QString Typed;
        QByteArray Held;
    } given[] = {
        {"EditDefinition", fifty, "<NewSubParcel Definition=\"" + fifty.toHtmlEscaped().toUtf8() + "\""},
        {"EditZU", forty, "<CadastralNumber_Parcel>" + forty.toUtf8() + "</CadastralNumber_Parcel>"},
        {"EditArea", QStringLiteral("12345678901234567890"), "<Area>12345678901234567890</Area>"},
        {"EditAreaInnc", QStringLiteral("99999999999999999999"), "<Innccuracy>99999999999999999999</Innccuracy>"},
    };
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        TFormNewSubParcel4* page = NewPartPage(form);
        ASSERT_NE(page, nullptr);
        for (const auto& g : given)
            ASSERT_EQ(TypeInto(page, QString::fromLatin1(g.Control), g.Typed), g.Typed) << g.Control;
        form.ActionSaveExecute();
    }
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        TFormNewSubParcel4* page = NewPartPage(again);
        ASSERT_NE(page, nullptr);
        for (const auto& g : given)
            EXPECT_EQ(LineOf(page, QString::fromLatin1(g.Control))->text(), g.Typed) << g.Control;
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray saved = ReadAll(file);
        // The first new part, up to its geometry.
        const qsizetype a = saved.indexOf("<NewSubParcel ");
        const QByteArray part = saved.mid(a, saved.indexOf("<Entity_Spatial", a) - a);
        for (const auto& g : given)
            EXPECT_TRUE(part.contains(g.Held)) << g.Control << "\n" << part.toStdString();
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

} // namespace NewPart4Fields
