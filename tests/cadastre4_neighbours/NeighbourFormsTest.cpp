#include "cadastre4/Lists4.h"
#include "cadastre4/NeighbourForms.h"

#include "cadastre/FormAddress.h"
#include "core/ValueKinds.h"
#include "widgets/UiServices.h"
#include "tests/common/WidgetInput.h"
#include "tests/common/CellEditor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemDelegate>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

using testinput::Type;

class NeighbourForms : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(QStringLiteral(SCREENSHOT_DIR)); }
    static void Shot(QWidget* W, const char* Name) {
        W->grab().save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(Name));
    }
    // Types into an open cell editor of Grid without closing it.
    static void TypeInOpenCell(QTableWidget* Grid, int Row, int Column, const QString& Text) {
        Grid->setCurrentCell(Row, Column);
        Grid->editItem(Grid->item(Row, Column));
        auto* editor = qobject_cast<QLineEdit*>(Grid->viewport()->focusWidget());
        if (!editor)
            editor = Grid->findChild<QLineEdit*>();
        ASSERT_TRUE(editor);
        editor->setText(Text);
    }
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

QByteArray Fixture(const char* Name) {
    QFile f(QStringLiteral(NEIGHBOUR_FIXTURES "/") + QString::fromLatin1(Name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(NeighbourForms, PointsAndNeighboursThroughTheTab) {
    TNeighbourList list;
    TNeighbourListBox box(list, nullptr);
    box.resize(1000, 360);
    EXPECT_EQ(box.GridDef->objectName(), QStringLiteral("GridDef"));
    EXPECT_FALSE(box.ButtonEditDef->isEnabled());
    EXPECT_FALSE(box.ButtonDeleteDef->isEnabled());
    EXPECT_FALSE(box.ButtonAddRP->isEnabled());

    // A point typed into the grid.
    box.ButtonAddDefClick();
    box.GridDef->item(0, 0)->setText(QStringLiteral("н1-н2"));
    EXPECT_EQ(list.Points()[0].Definition, QStringLiteral("н1-н2"));
    EXPECT_TRUE(box.ButtonAddRP->isEnabled());
    EXPECT_FALSE(box.ButtonEditRP->isEnabled());

    // A neighbour with one owner, whose address is still being typed when OK is pressed.
    int shown = 0;
    FUi.Dialogs = [&](QDialog& D) {
        ++shown;
        auto& d = dynamic_cast<TFormAddRelatedParcel4&>(D);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Добавление смежного участка"));
        EXPECT_EQ(d.EditNumber->maxLength(), 40);
        Type(d.EditNumber, QStringLiteral("50:21:0110105:13"));
        Type(d.EditNameRight, QStringLiteral("Собственность"));
        // The right without an owner is refused at the owner grid; the dialog stays.
        try {
            d.ButtonOKClick();
            ADD_FAILURE();
        } catch (const EControlException& e) {
            EXPECT_EQ(e.Control, d.Owners->Grid);
            EXPECT_EQ(e.Message(), QStringLiteral("Не указан ни один правообладатель"));
        }
        EXPECT_EQ(d.result(), QDialog::Rejected);
        d.Owners->ButtonAddClick();
        d.Owners->Grid->item(0, 0)->setText(QStringLiteral("Иванов Иван Иванович"));
        TypeInOpenCell(d.Owners->Grid, 0, 1, QStringLiteral("д. Лесная, ул. Садовая, д. 4"));
        Shot(&d, "neighbour-dialog.png");
        d.ButtonOKClick();
        return d.result();
    };
    box.ButtonAddRPClick();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(box.GridRP->rowCount(), 1);
    EXPECT_EQ(box.GridRP->item(0, 0)->text(), QStringLiteral("50:21:0110105:13"));
    EXPECT_EQ(box.GridRP->item(0, 1)->text(), QStringLiteral("Собственность"));
    EXPECT_TRUE(list.Table().Xml(0).contains("<ContactAddress>д. Лесная, ул. Садовая, д. 4</ContactAddress>"));
    EXPECT_TRUE(box.ButtonEditRP->isEnabled());

    // A second point shows no neighbours; back on the first, renamed in the grid, they are there.
    box.ButtonAddDefClick();
    box.GridDef->item(1, 0)->setText(QStringLiteral("н2-н3"));
    EXPECT_EQ(box.GridRP->rowCount(), 0);
    EXPECT_FALSE(box.ButtonEditRP->isEnabled());
    box.GridDef->setCurrentCell(0, 0);
    box.GridDef->item(0, 0)->setText(QStringLiteral("н1-н5"));
    EXPECT_EQ(box.GridRP->rowCount(), 1);

    // Cancel leaves the neighbour as it was; the edit dialog shows the stored fragment.
    const TRecordTable before = list.Table();
    FUi.Dialogs = [&](QDialog& D) {
        auto& d = dynamic_cast<TFormAddRelatedParcel4&>(D);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Изменение смежного участка"));
        EXPECT_EQ(d.EditNumber->text(), QStringLiteral("50:21:0110105:13"));
        EXPECT_EQ(d.Owners->Grid->rowCount(), 1);
        EXPECT_EQ(d.Owners->Grid->currentRow(), 0);
        Type(d.EditNumber, QStringLiteral("changed"));
        return int(QDialog::Rejected);
    };
    box.GridRPDblClick();
    EXPECT_TRUE(list.Table() == before);
    Shot(&box, "neighbour-list.png");

    // "Удалить": No keeps the point, Yes deletes it with its neighbour.
    FUi.Answers = {TMsgResult::No, TMsgResult::Yes};
    box.ButtonDeleteDefClick();
    EXPECT_EQ(list.PointCount(), 2);
    box.ButtonDeleteDefClick();
    EXPECT_EQ(FUi.Messages[0].Text, QStringLiteral("Удалить запись?"));
    EXPECT_EQ(list.PointCount(), 1);
    EXPECT_EQ(list.Table().Count(), 0);
    EXPECT_EQ(box.GridDef->item(0, 0)->text(), QStringLiteral("н2-н3"));
    EXPECT_EQ(box.GridRP->rowCount(), 0);
}

TEST_F(NeighbourForms, LoadedListShownAndNeighbourDeleted) {
    TNeighbourList list;
    list.LoadFromXml(TXmlDocument::Parse(Fixture("exist-parcel-neighbours.xml")).Root());
    TNeighbourListBox box(list, nullptr);
    ASSERT_EQ(box.GridDef->rowCount(), 2);
    EXPECT_EQ(box.GridRP->rowCount(), 2);
    box.GridRP->setCurrentCell(1, 0);
    FUi.Answers = {TMsgResult::Yes};
    box.ButtonDeleteRPClick();
    ASSERT_EQ(box.GridRP->rowCount(), 1);
    EXPECT_EQ(box.GridRP->item(0, 0)->text(), QStringLiteral("50:21:0110105:13"));
    EXPECT_EQ(list.Table().Count(), 2);
    // A designation typed but not yet committed is kept when the user goes on to the neighbours.
    TypeInOpenCell(box.GridDef, 1, 0, QStringLiteral("н3-н4"));
    FUi.Dialogs = [](QDialog&) { return int(QDialog::Rejected); };
    box.ButtonAddRPClick();
    EXPECT_EQ(list.Points()[1].Definition, QStringLiteral("н3-н4"));
}

namespace {

// Types Text into the dialog's field: an edit, or an owner's cell through its editor (closed with
// Enter). Answers what the control held (an edit or a cell cuts at its width).
QString TypeIntoField(TFormAddRelatedParcel4& D, const QString& Control, const QString& Text) {
    // A control character is put into the dialog's record, as its control would put it, not on
    // screen: the fonts Qt falls back on to show one outlive the application in a kept dialog.
    if (std::any_of(Text.begin(), Text.end(), [](QChar C) { return C.category() == QChar::Other_Control && C != u'\t'; })) {
        if (Control == QLatin1String("EditNumber"))
            D.Record.Number.Text = Text;
        else if (Control == QLatin1String("EditNameRight"))
            D.Record.NameRight.Text = Text;
        else
            D.Record.Owners.SetValue(D.Record.Owners.Rows()[0].Id,
                                     D.Record.Owners.ColumnOf(Control.section(QLatin1Char(':'), 1)), Text);
        return Text;
    }
    if (!Control.startsWith(QStringLiteral("GridOwner:"))) {
        auto* e = D.findChild<QLineEdit*>(Control);
        EXPECT_NE(e, nullptr) << Control.toStdString();
        if (!e)
            return {};
        e->setText(Text);
        emit e->textEdited(e->text());
        return e->text();
    }
    QTableWidget* grid = D.Owners->Grid;
    const int column = D.Record.Owners.ColumnOf(Control.section(QLatin1Char(':'), 1));
    grid->setCurrentCell(0, column);
    grid->editItem(grid->item(0, column));
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(grid->model()->index(0, column)));
    EXPECT_NE(editor, nullptr) << Control.toStdString();
    if (!editor)
        return {};
    const QString held = TypeAndEnter(editor, Text);
    // A cell whose text did not change on screen (it was put into the record) keeps the record's.
    D.Record.Owners.SetValue(D.Record.Owners.Rows()[0].Id, column, held);
    return held;
}

} // namespace

// Every declared field of the neighbour dialog, given every bad value of its kind, is refused at its
// control naming its caption, and no neighbour is stored; the good values then are.
TEST_F(NeighbourForms, EveryDialogFieldRefusesEveryBadValueOfItsKind) {
    TNeighbourList list;
    list.AddPoint(QStringLiteral("н1"));
    TNeighbourListBox box(list, nullptr);
    const QMap<QString, QString> good{{QStringLiteral("EditNumber"), QStringLiteral("50:21:0110105:13")},
                                      {QStringLiteral("EditNameRight"), QStringLiteral("Собственность")},
                                      {QStringLiteral("GridOwner:NameOwner"), QStringLiteral("Иванов")},
                                      {QStringLiteral("GridOwner:ContactAddress"), QStringLiteral("Адрес")}};
    int tried = 0;
    FUi.Dialogs = [&](QDialog& D) {
        auto& d = dynamic_cast<TFormAddRelatedParcel4&>(D);
        d.Owners->ButtonAddClick();
        for (auto it = good.cbegin(); it != good.cend(); ++it)
            TypeIntoField(d, it.key(), it.value());
        for (const TFieldDecl& f : TNeighbourRecord::Fields().Fields)
            for (const QString& bad : BadTextsOf(f.Rule)) {
                SCOPED_TRACE(f.Control.toStdString() + " \"" + bad.left(40).toStdString() + "\"");
                const QString held = TypeIntoField(d, f.Control, bad);
                if (held != bad) {
                    EXPECT_TRUE(bad.startsWith(held));
                    EXPECT_LE(held.size(), 255);
                } else {
                    ++tried;
                    try {
                        d.ButtonOKClick();
                        ADD_FAILURE() << "accepted";
                    } catch (const EControlException& e) {
                        EXPECT_EQ(e.ControlName, f.Control.section(QLatin1Char(':'), 0, 0));
                        EXPECT_TRUE(e.Message().contains(f.Caption)) << e.Message().toStdString();
                    }
                    EXPECT_EQ(list.Table().Count(), 0);
                }
                TypeIntoField(d, f.Control, good[f.Control]);
            }
        d.ButtonOKClick();
        return d.result();
    };
    box.ButtonAddRPClick();
    EXPECT_GT(tried, 0);
    ASSERT_EQ(list.Table().Count(), 1);
    EXPECT_TRUE(list.Table().Xml(0).contains("<NameOwner>Иванов</NameOwner><ContactAddress>Адрес</ContactAddress>"));
}

// What the dialog is given is what the neighbour holds after OK, a write of the list, a read into a
// new list and the edit dialog over it, and a second write.
TEST_F(NeighbourForms, WhatTheDialogIsGivenIsWhatTheNeighbourHoldsAfterWriteAndRead) {
    const QMap<QString, QString> given{
        {QStringLiteral("EditNumber"), QStringLiteral("50:21:0110105:1300000000000000000000000")},
        {QStringLiteral("EditNameRight"), QString(255, QChar(0x0416))},
        {QStringLiteral("GridOwner:NameOwner"), QStringLiteral("ООО \"Берёзка\" & К°\t<1>")},
        {QStringLiteral("GridOwner:ContactAddress"), QStringLiteral(" 日本, д. 4 ")}};
    TNeighbourList list;
    list.AddPoint(QStringLiteral("н1"));
    TNeighbourListBox box(list, nullptr);
    FUi.Dialogs = [&](QDialog& D) {
        auto& d = dynamic_cast<TFormAddRelatedParcel4&>(D);
        d.Owners->ButtonAddClick();
        for (auto it = given.cbegin(); it != given.cend(); ++it)
            EXPECT_EQ(TypeIntoField(d, it.key(), it.value()), it.value()) << it.key().toStdString();
        d.ButtonOKClick();
        return d.result();
    };
    box.ButtonAddRPClick();
    ASSERT_EQ(list.Table().Count(), 1);
    TXmlDocument first(QStringLiteral("ExistParcel"));
    list.SaveToXml(first.Root());
    const QByteArray written = first.ToBytes();

    TNeighbourList again;
    again.LoadFromXml(TXmlDocument::Parse(written).Root());
    TNeighbourListBox shown(again, nullptr);
    FUi.Dialogs = [&](QDialog& D) {
        auto& d = dynamic_cast<TFormAddRelatedParcel4&>(D);
        EXPECT_EQ(d.EditNumber->text(), given[QStringLiteral("EditNumber")]);
        EXPECT_EQ(d.EditNameRight->text(), given[QStringLiteral("EditNameRight")]);
        EXPECT_EQ(d.Owners->Grid->item(0, 0)->text(), given[QStringLiteral("GridOwner:NameOwner")]);
        EXPECT_EQ(d.Owners->Grid->item(0, 1)->text(), given[QStringLiteral("GridOwner:ContactAddress")]);
        d.ButtonOKClick();
        return d.result();
    };
    shown.GridRPDblClick();
    TXmlDocument second(QStringLiteral("ExistParcel"));
    again.SaveToXml(second.Root());
    EXPECT_EQ(second.ToBytes(), written);
}
