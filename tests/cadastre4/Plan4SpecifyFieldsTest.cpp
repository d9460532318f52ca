// The adjacent parcel's record number, the cells of its changed stretches and removed contour, and
// the designations of the specified parcel's neighbour points, driven through the plan window as the user has it: every bad value of a field's kind stops the
// save at its control naming its caption, and the file stays as it was; what is typed is what the
// plan holds after a save, a reopen and a save under another name, valid by the state's schema; a
// value the plan gives that the field's rule refuses refuses the plan by file, place and field.

#include "Plan4WindowTest.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormSpecify4.h"
#include "cadastre4/NeighbourModel.h"
#include "cadastre4/Specify4Model.h"
#include "core/ValueKinds.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace Plan4SpecifyFields {

QString SpecifyFixture() {
    return QString::fromLocal8Bit(std::getenv("TERRAVOX_FIXTURES")) +
           QStringLiteral("/../cadastre4_specify/fixtures/specify04.xml");
}

// The page of that class and cadastral number, shown as the user shows it.
template <class TPage> TPage* PageOf(TFormMP& Form, const QString& Number) {
    for (int t = 0; t < Form.TreeViewStruct->topLevelItemCount(); ++t)
        for (QTreeWidgetItem* item : TreeItemsOf(Form.TreeViewStruct->topLevelItem(t))) {
            Form.TreeViewStruct->setCurrentItem(item);
            auto* page = qobject_cast<TPage*>(item->data(0, Qt::UserRole).value<TFormAbstract*>());
            if (page && page->template findChild<QLineEdit*>(QStringLiteral("EditZU"))->text() == Number)
                return page;
        }
    return nullptr;
}

TFormSpecifyRelatedParcel4* RelatedPage(TFormMP& Form, const QString& Number) {
    return PageOf<TFormSpecifyRelatedParcel4>(Form, Number);
}

// The grid's column of a declared cell, by the caption its header shows.
int ColumnOf(QTableWidget* Grid, const QString& Caption) {
    for (int c = 0; c < Grid->columnCount(); ++c)
        if (Grid->horizontalHeaderItem(c)->text() == Caption)
            return c;
    return -1;
}

class Plan4SpecifyFieldsWorld : public TPlan4WindowTest {
protected:
    void SetUp() override {
        TPlan4WindowTest::SetUp();
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        WriteAll(FPlan, ReadAll(SpecifyFixture()));
        ASSERT_FALSE(ReadAll(FPlan).isEmpty());
    }
};

const QString Changed = QStringLiteral("50:01:0000002:8");
const QString Removed = QStringLiteral("50:01:0000002:11");

TEST_F(Plan4SpecifyFieldsWorld, EveryBorderCellAndTheRecordNumberRefuseEveryBadValueOfTheirKind) {
    // What the page checks after the reader: a whole number above zero, "н" and a number.
    const QVector<QString> nameExtras = {QStringLiteral("0"), QStringLiteral("н"), QStringLiteral("н0"),
                                         QStringLiteral("-5"), QStringLiteral("1.5"), QStringLiteral("н1,5"),
                                         QStringLiteral("абв"), QString(23, QLatin1Char('9'))};
    const QVector<QString> numberExtras = {QStringLiteral("1,005"), QStringLiteral("1.2.3"), QStringLiteral("--1")};
    const QByteArray before = ReadAll(FPlan);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    const struct {
        QString Parcel;
        QString Grid;
        int Row; // a row with both of its points, or the removed contour's first
    } grids[] = {{Changed, TSpecifyRelatedParcel4Page::ChangeGridName, 2},
                 {Removed, TSpecifyRelatedParcel4Page::DeleteGridName, 0}};
    int cells = 0;
    for (const auto& g : grids) {
        TFormSpecifyRelatedParcel4* page = RelatedPage(form, g.Parcel);
        ASSERT_NE(page, nullptr);
        auto* grid = page->findChild<QTableWidget*>(g.Grid);
        ASSERT_NE(grid, nullptr);
        for (const TFieldDecl& f : BorderRows4Fields().Fields) {
            if (!f.Control.startsWith(g.Grid + QLatin1Char(':')))
                continue;
            ++cells;
            const int column = ColumnOf(grid, f.Caption);
            ASSERT_GE(column, 0) << f.Caption.toStdString();
            const QString good = grid->item(g.Row, column)->text();
            const bool name = f.Control.endsWith(QLatin1String("Num_Geopoint"));
            for (const QString& bad : BadTextsOf(f.Rule) + (name ? nameExtras : numberExtras)) {
                SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.toStdString() + "\"");
                grid->item(g.Row, column)->setText(bad);
                ExpectSaveRefused(form, g.Grid, f.Caption, FPlan, before);
            }
            grid->item(g.Row, column)->setText(good);
        }
    }
    EXPECT_EQ(cells, BorderRows4Fields().Fields.size());
    // The record number on the page's first tab.
    TFormSpecifyRelatedParcel4* page = RelatedPage(form, Changed);
    const TFieldDecl& f = Specify4Fields().Field(QStringLiteral("EditNumberRecord"));
    EXPECT_EQ(LineOf(page, f.Control)->toolTip(), f.Caption);
    for (const QString& bad : BadTextsOf(f.Rule) + QVector<QString>{QStringLiteral("0"), QStringLiteral("-5"),
                                                                     QStringLiteral("1.5"), QStringLiteral("+5")}) {
        SCOPED_TRACE("EditNumberRecord \"" + bad.toStdString() + "\"");
        const QString held = TypeInto(page, f.Control, bad);
        if (held != bad) {
            // Only a cut at the edit's width is the edit's own.
            EXPECT_EQ(held.size(), LineOf(page, f.Control)->maxLength());
            continue;
        }
        ExpectSaveRefused(form, f.Control, f.Caption, FPlan, before);
    }
    TypeInto(page, f.Control, QString());
    form.ActionSaveExecute();
    ExpectValid(FPlan);
}

// The part of an adjacent parcel, as the user reaches it in the structure tree.
TFormSRPSubParcel4* RelatedPartPage(TFormMP& Form) {
    for (int t = 0; t < Form.TreeViewStruct->topLevelItemCount(); ++t)
        for (QTreeWidgetItem* item : TreeItemsOf(Form.TreeViewStruct->topLevelItem(t))) {
            Form.TreeViewStruct->setCurrentItem(item);
            if (auto* page = qobject_cast<TFormSRPSubParcel4*>(item->data(0, Qt::UserRole).value<TFormAbstract*>()))
                return page;
        }
    return nullptr;
}

// The record number of the adjacent parcel's part: required by the state's schema, a whole
// number above zero of 10 digits at most; what is typed is what the plan holds after a reopen and
// a copy, and a plan that gives a number the field refuses is refused by place and caption.
TEST_F(Plan4SpecifyFieldsWorld, TheAdjacentPartRecordNumberIsReadByItsField) {
    const TFieldDecl& f = SRPSubParcel4Fields().Field(QStringLiteral("EditNumberRecord"));
    const QByteArray before = ReadAll(FPlan);
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        TFormSRPSubParcel4* page = RelatedPartPage(form);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(LineOf(page, f.Control)->toolTip(), f.Caption);
        ASSERT_EQ(LineOf(page, f.Control)->text(), QStringLiteral("4"));
        for (const QString& bad : BadTextsOf(f.Rule) + QVector<QString>{QStringLiteral("0"), QStringLiteral("000"),
                                                                         QStringLiteral("-5"), QStringLiteral("1.5"),
                                                                         QStringLiteral("+5"), QStringLiteral("1 0")}) {
            SCOPED_TRACE("\"" + bad.toStdString() + "\"");
            const QString held = TypeInto(page, f.Control, bad);
            if (held != bad) {
                // Only a cut at the edit's width is the edit's own.
                EXPECT_EQ(held.size(), LineOf(page, f.Control)->maxLength());
                continue;
            }
            ExpectSaveRefused(form, f.Control, f.Caption, FPlan, before);
        }
        ASSERT_EQ(TypeInto(page, f.Control, QStringLiteral("0009999999")), QStringLiteral("0009999999"));
        form.ActionSaveExecute();
    }
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        EXPECT_EQ(LineOf(RelatedPartPage(again), f.Control)->text(), QStringLiteral("9999999"));
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(ReadAll(file).contains("<ExistSubParcels><ExistSubParcel Number_Record=\"9999999\">"));
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
    const QByteArray plan = ReadAll(FPlan);
    for (const QByteArray& bad : {QByteArray("0"), QByteArray("12345678901"), QByteArray("1.5"), QByteArray("abc")}) {
        SCOPED_TRACE(bad.toStdString());
        QByteArray text = plan;
        text.replace("Number_Record=\"9999999\"", "Number_Record=\"" + bad + "\"");
        const QString file = FDir.filePath(QStringLiteral("bad.xml"));
        WriteAll(file, text);
        const QString message = OpenRefusal(file);
        EXPECT_TRUE(message.contains(QStringLiteral("ExistSubParcel ") + QString::fromLatin1(bad) +
                                     QStringLiteral("/@Number_Record")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(f.Caption)) << message.toStdString();
    }
}

TEST_F(Plan4SpecifyFieldsWorld, WhatIsTypedIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    const struct {
        const char* Caption;
        QString Typed, Shown;
    } cells[] = {{"Обозначение характерной точки границы", QStringLiteral("0006"), QStringLiteral("6")},
                 {"X сущ.", QStringLiteral(" 1002,5 "), QStringLiteral("1002.5")},
                 {"Y сущ.", QStringLiteral("-4999999.99"), QStringLiteral("-4999999.99")},
                 {"Обозначение уточняемой точки границы", QStringLiteral("н") + QString(22, QLatin1Char('9')),
                  QStringLiteral("н") + QString(22, QLatin1Char('9'))},
                 {"X уточ.", QStringLiteral("14999999.99"), QStringLiteral("14999999.99")},
                 {"Y уточ.", QStringLiteral("0"), QStringLiteral("0")},
                 {"Погрешность", QStringLiteral("999999999999999999,99"), QStringLiteral("999999999999999999.99")}};
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        TFormSpecifyRelatedParcel4* page = RelatedPage(form, Changed);
        ASSERT_NE(page, nullptr);
        auto* grid = page->findChild<QTableWidget*>(TSpecifyRelatedParcel4Page::ChangeGridName);
        for (const auto& c : cells)
            grid->item(2, ColumnOf(grid, QString::fromUtf8(c.Caption)))->setText(c.Typed);
        ASSERT_EQ(TypeInto(page, QStringLiteral("EditNumberRecord"), QStringLiteral("9999999999")),
                  QStringLiteral("9999999999"));
        form.ActionSaveExecute();
    }
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        TFormSpecifyRelatedParcel4* page = RelatedPage(again, Changed);
        ASSERT_NE(page, nullptr);
        auto* grid = page->findChild<QTableWidget*>(TSpecifyRelatedParcel4Page::ChangeGridName);
        for (const auto& c : cells)
            EXPECT_EQ(grid->item(2, ColumnOf(grid, QString::fromUtf8(c.Caption)))->text(), c.Shown) << c.Caption;
        EXPECT_EQ(LineOf(page, QStringLiteral("EditNumberRecord"))->text(), QStringLiteral("9999999999"));
        again.Plan().FileName = copy;
        again.ActionSaveExecute();
    }
    for (const QString& file : {FPlan, copy}) {
        SCOPED_TRACE(file.toStdString());
        const QByteArray saved = ReadAll(file);
        EXPECT_TRUE(saved.contains("<SpecifyRelatedParcel CadastralNumber=\"50:01:0000002:8\" Number_Record=\"9999999999\""));
        EXPECT_TRUE(saved.contains("<OldOrdinate X=\"1002.5\" Y=\"-4999999.99\" Num_Geopoint=\"6\""));
        EXPECT_TRUE(saved.contains("<NewOrdinate X=\"14999999.99\" Y=\"0\" Num_Geopoint=\"" +
                                   QByteArray(22, '9') + "\" Point_Pref=\"" + QStringLiteral("н").toUtf8() + "\""));
        EXPECT_TRUE(saved.contains("Delta_Geopoint=\"999999999999999999.99\""));
        ASSERT_NO_FATAL_FAILURE(ExpectValid(file));
    }
}

TEST_F(Plan4SpecifyFieldsWorld, AValueThePlanGivesThatItsFieldRefusesRefusesThePlan) {
    const QByteArray plan = ReadAll(FPlan);
    const struct {
        QByteArray Good, Bad;
        const char* Place;
        const char* Caption;
    } cases[] = {
        {"X=\"1000.5\"", "X=\"\"", "ChangeBorder 1/OldOrdinate/@X", "X сущ."},
        {"X=\"1000.5\" ", "", "ChangeBorder 1/OldOrdinate/@X", "X сущ."},
        {"X=\"1000.5\"", "X=\"abc\"", "ChangeBorder 1/OldOrdinate/@X", "X сущ."},
        {"X=\"1000.5\"", "X=\"1e308\"", "ChangeBorder 1/OldOrdinate/@X", "X сущ."},
        {"X=\"1000.5\"", "X=\"1000.555\"", "ChangeBorder 1/OldOrdinate/@X", "X сущ."},
        {"Y=\"2001\"", "Y=\"nan\"", "ChangeBorder 2/NewOrdinate/@Y", "Y уточ."},
        {"Num_Geopoint=\"15\"", "Num_Geopoint=\"0\"", "ChangeBorder 2/NewOrdinate/@Num_Geopoint",
         "Обозначение уточняемой точки границы"},
        {"Num_Geopoint=\"5\"", "Num_Geopoint=\"5a\"", "ChangeBorder 1/OldOrdinate/@Num_Geopoint",
         "Обозначение характерной точки границы"},
        {"Delta_Geopoint=\"0.1\"", "Delta_Geopoint=\"0.125\"", "ChangeBorder 1/OldOrdinate/@Delta_Geopoint",
         "Погрешность"},
        {"X=\"1011\"", "X=\" \"", "DeleteAllBorder 2/OldOrdinate/@X", "X сущ."},
        {"Delta_Geopoint=\"0.15\"", "Delta_Geopoint=\"1,5e3\"", "DeleteAllBorder 1/OldOrdinate/@Delta_Geopoint",
         "Погрешность"},
        {"Number_Record=\"2\"", "Number_Record=\"0\"", "SpecifyRelatedParcel 50:01:0000002:9/@Number_Record",
         "Учетный номер контура многоконтурного участка"},
        {"Number_Record=\"2\"", "Number_Record=\"12345678901\"", "SpecifyRelatedParcel 50:01:0000002:9/@Number_Record",
         "Учетный номер контура многоконтурного участка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bad.toStdString());
        QByteArray bad = plan;
        const qsizetype at = bad.indexOf(c.Good);
        ASSERT_GE(at, 0);
        bad.replace(at, c.Good.size(), c.Bad);
        const QString file = FDir.filePath(QStringLiteral("bad.xml"));
        WriteAll(file, bad);
        const QString message = OpenRefusal(file);
        EXPECT_TRUE(message.contains(QStringLiteral("bad.xml"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Place))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Caption))) << message.toStdString();
    }
    // The plan as given opens.
    EXPECT_EQ(OpenRefusal(FPlan), QString());
}

const QString Specified = QStringLiteral("50:01:0000002:5");

// The neighbour points' designations: a bad one stops the save at the points' grid, naming the
// column; what is typed, longer than the cell lets one type, is what the plan holds after a reopen.
// (The schema's unbounded xs:string takes whatever well-formed XML holds: no plan's value to refuse.)
TEST_F(Plan4SpecifyFieldsWorld, TheNeighbourPointDesignationIsReadByItsField) {
    const TFieldDecl& f = TNeighbourList::Fields().Field(QStringLiteral("GridDef:Definition"));
    const QByteArray before = ReadAll(FPlan);
    const QString typed = QStringLiteral(" н1-н2 «Ж» & <край> ") + QString(300, QChar(0x0416));
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        auto* page = PageOf<TFormExistParcel4>(form, Specified);
        ASSERT_NE(page, nullptr);
        auto* grid = page->findChild<QTableWidget*>(TNeighbourList::PointGridName);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->horizontalHeaderItem(0)->text(), f.Caption);
        const QString good = grid->item(0, 0)->text();
        for (const QString& bad : BadTextsOf(f.Rule)) {
            SCOPED_TRACE("\"" + bad.toStdString() + "\"");
            grid->item(0, 0)->setText(bad);
            ExpectSaveRefused(form, TNeighbourList::PointGridName, f.Caption, FPlan, before);
        }
        grid->item(0, 0)->setText(good);
        grid->item(1, 0)->setText(typed);
        form.ActionSaveExecute();
    }
    ExpectValid(FPlan);
    EXPECT_TRUE(ReadAll(FPlan).contains("<Definition>" + typed.toHtmlEscaped().toUtf8() + "</Definition>"));
    {
        TFormMP again(&Plan4Pages());
        OpenPlan(again, FPlan);
        auto* grid = PageOf<TFormExistParcel4>(again, Specified)->findChild<QTableWidget*>(TNeighbourList::PointGridName);
        EXPECT_EQ(grid->item(1, 0)->text(), typed);
    }
}

} // namespace Plan4SpecifyFields
