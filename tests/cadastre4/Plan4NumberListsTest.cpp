// The lists of a schema-04 plan typed in one field, driven through the plan window: an item that
// the element it is written as refuses (another form, a blank item, a cadastral number longer than
// the schema's) stops the save at its list naming the list and the item, and the file stays; what
// the schema takes (full-width digits, another number of a building, a designation, a free text of
// access) is what the plan holds after a save, a reopen and a copy, and the plans validate. The
// contour dialog refuses at its OK; a contour the file gave is refused at the save, by contour.

#include "Plan4WindowTest.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/PlanValues.h"
#include "cadastre4/ContourDlg.h"
#include "cadastre4/EZ4Model.h"
#include "cadastre4/FormSpecify4.h"
#include "cadastre4/Geodata4Frame.h"
#include "cadastre4/Parcels4Model.h"
#include "cadastre4/Specify4Model.h"

#include <QPushButton>
#include <QTimer>

namespace Plan4NumberLists {

QString Fixture(const char* Path) {
    return QStringLiteral(GKN_SOURCE_DIR "/../../tests/") + QString::fromLatin1(Path);
}

const char* const Parcels = "cadastre4_parcels/fixtures/parcels04.xml";
const char* const Specify = "cadastre4_specify/fixtures/specify04.xml";
const char* const EZ = "cadastre4_specify/fixtures/specify-ez04.xml";

// The first page of the structure tree of that window, chosen as the user chooses it.
TFormAbstract* PageOf(TFormMP& Form, const QString& Window) {
    for (int t = 0; t < Form.TreeViewStruct->topLevelItemCount(); ++t)
        for (QTreeWidgetItem* item : TreeItemsOf(Form.TreeViewStruct->topLevelItem(t))) {
            Form.TreeViewStruct->setCurrentItem(item);
            auto* page = item->data(0, Qt::UserRole).value<TFormAbstract*>();
            if (page && page->objectName() == Window)
                return page;
        }
    return nullptr;
}

// The list's declaration on that window, whose caption a refusal names.
const TFieldDecl& ListOf(const QString& Window, const QString& Control) {
    for (const TFieldTable* t : {&NewParcelLists4(), &ChangeParcelLists4(), &ExistParcelLists4(), &TExistEZ4Page::Fields()})
        if (t->Window == Window && t->Find(Control))
            return *t->Find(Control);
    throw ETerravox(Window + QLatin1Char(' ') + Control);
}

class Plan4NumberListsWorld : public TPlan4WindowTest {
protected:
    void Place(const char* Path) {
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        WriteAll(FPlan, ReadAll(Fixture(Path)));
        ASSERT_FALSE(ReadAll(FPlan).isEmpty()) << Path;
    }
};

TEST_F(Plan4NumberListsWorld, AnItemItsElementRefusesStopsTheSaveNamingTheListAndTheItem) {
    const QString longer = QStringLiteral("50:01:0000001:") + QString(27, QLatin1Char('7'));
    ASSERT_EQ(longer.size(), 41);
    const struct {
        const char* Plan;
        const char* Window;
        const char* Control;
        QString Typed;
        QString Item; // as the refusal names it
    } cases[] = {
        {Parcels, "FormNewParcel4", "EditPrevNumbers", QStringLiteral("50:01:0000001:1, 50:01:0000001"),
         QStringLiteral("\"50:01:0000001\"")},
        {Parcels, "FormNewParcel4", "EditPrevNumbers", QStringLiteral("50:01:0000001:1, \" \""), QStringLiteral("\" \"")},
        {Parcels, "FormNewParcel4", "EditPrevNumbers", QStringLiteral("50:01:0000001:1,") + longer,
         QLatin1Char('"') + longer + QLatin1Char('"')},
        {Parcels, "FormNewParcel4", "EditPrevNumbers", QStringLiteral("50:01:0000001:1, 50:01:0000001:2a"),
         QStringLiteral("\"50:01:0000001:2a\"")},
        {Parcels, "FormNewParcel4", "EditProvNumbers", QStringLiteral(":ЗУ1, 50:01:0000001:7/1"),
         QStringLiteral("\"50:01:0000001:7/1\"")},
        {Parcels, "FormNewParcel4", "EditProvNumbers", QStringLiteral("50:01:0000001:7, \"\t\""), QStringLiteral("\"\t\"")},
        {Parcels, "FormNewParcel4", "EditInnerNumbers", QStringLiteral("50:01:0000001:100, \"  \""),
         QStringLiteral("\"  \"")},
        {Parcels, "FormChangeParcel4", "EditProvNumbers", QStringLiteral("50:01:0000001:7, 50 01 0000001 8"),
         QStringLiteral("\"50 01 0000001 8\"")},
        {Parcels, "FormChangeParcel4", "EditDeleteNumbers", QStringLiteral("50:01:0000001:4 :ЗУ2"), QStringLiteral("\":ЗУ2\"")},
        {Specify, "FormExistParcel4", "EditInnerNumbers", QStringLiteral("\" \", 50:01:0000002:100"), QStringLiteral("\" \"")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Window) + " " + c.Control + " \"" + c.Typed.toStdString() + "\"");
        Place(c.Plan);
        const QByteArray before = ReadAll(FPlan);
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        const QString window = QString::fromLatin1(c.Window), control = QString::fromLatin1(c.Control);
        TFormAbstract* page = PageOf(form, window);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(TypeInto(page, control, c.Typed), c.Typed);
        const QString failed = Failure([&] { form.ActionSaveExecute(); });
        EXPECT_TRUE(failed.startsWith(control + QLatin1Char('|'))) << failed.toStdString();
        EXPECT_TRUE(failed.contains(QStringLiteral("«%1»").arg(ListOf(window, control).Caption))) << failed.toStdString();
        EXPECT_TRUE(failed.contains(c.Item)) << failed.toStdString();
        EXPECT_EQ(ReadAll(FPlan), before);
    }
}

// Typed as the list shows them again (items joined by commas), so that what is shown after the
// reopen is the text typed.
TEST_F(Plan4NumberListsWorld, WhatTheSchemaTakesIsWhatThePlanHoldsAfterSaveReopenAndCopy) {
    const struct {
        const char* Plan;
        const char* Window;
        const char* Control;
        QString Typed;
        QByteArray Held;
    } given[] = {
        // \d is any decimal digit, in the schema as in the cadastre's validator.
        {Parcels, "FormNewParcel4", "EditPrevNumbers", QStringLiteral("５０:０１:０００００01:1,50:01:0000001:2"),
         "<Prev_CadastralNumbers><CadastralNumber>５０:０１:０００００01:1</CadastralNumber>"
         "<CadastralNumber>50:01:0000001:2</CadastralNumber></Prev_CadastralNumbers>"},
        {Parcels, "FormNewParcel4", "EditProvNumbers", QStringLiteral("50:01:0000001:7,:ЗУ1,50:01:0000001:8:ЗУ2"),
         "<Providing_Pass_CadastralNumbers><CadastralNumber>50:01:0000001:7</CadastralNumber><Definition>:ЗУ1</Definition>"
         "<Definition>50:01:0000001:8:ЗУ2</Definition></Providing_Pass_CadastralNumbers>"},
        {Parcels, "FormNewParcel4", "EditInnerNumbers", QStringLiteral("50:01:0000001:100,литера А,50:01:0000001"),
         "<Inner_CadastralNumbers><CadastralNumber>50:01:0000001:100</CadastralNumber><Number>литера А</Number>"
         "<Number>50:01:0000001</Number></Inner_CadastralNumbers>"},
        {Parcels, "FormChangeParcel4", "EditProvNumbers", QStringLiteral("проезд по улице Садовой"),
         "<Providing_Pass_CadastralNumbers><Other>проезд по улице Садовой</Other></Providing_Pass_CadastralNumbers>"},
        {Parcels, "FormChangeParcel4", "EditDeleteNumbers", QStringLiteral("50:01:0000001:4,50:01:0000001:6"),
         "<DeleteEntryParcels><DeleteEntryParcel CadastralNumber=\"50:01:0000001:4\"/>"
         "<DeleteEntryParcel CadastralNumber=\"50:01:0000001:6\"/></DeleteEntryParcels>"},
        {Specify, "FormExistParcel4", "EditInnerNumbers", QStringLiteral("50:01:0000002:100,корпус 2"),
         "<Inner_CadastralNumbers><CadastralNumber>50:01:0000002:100</CadastralNumber><Number>корпус 2</Number>"
         "</Inner_CadastralNumbers>"},
        {EZ, "FormExistEZ4", "EditInnerNumbers", QStringLiteral("50:01:0000003:100,строение 1"),
         "<Inner_CadastralNumbers><CadastralNumber>50:01:0000003:100</CadastralNumber><Number>строение 1</Number>"
         "</Inner_CadastralNumbers>"},
    };
    for (const char* plan : {Parcels, Specify, EZ}) {
        SCOPED_TRACE(plan);
        Place(plan);
        {
            TFormMP form(&Plan4Pages());
            OpenPlan(form, FPlan);
            for (const auto& g : given)
                if (g.Plan == plan) {
                    TFormAbstract* page = PageOf(form, QString::fromLatin1(g.Window));
                    ASSERT_NE(page, nullptr) << g.Window;
                    ASSERT_EQ(TypeInto(page, QString::fromLatin1(g.Control), g.Typed), g.Typed) << g.Control;
                }
            EXPECT_EQ(Failure([&] { form.ActionSaveExecute(); }), QString());
        }
        const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
        SaveReopenAndCopy(copy);
        TFormMP again(&Plan4Pages());
        OpenPlan(again, copy);
        for (const auto& g : given)
            if (g.Plan == plan) {
                TFormAbstract* page = PageOf(again, QString::fromLatin1(g.Window));
                ASSERT_NE(page, nullptr) << g.Window;
                EXPECT_EQ(LineOf(page, QString::fromLatin1(g.Control))->text(), g.Typed) << g.Control;
            }
        for (const QString& file : {FPlan, copy}) {
            const QByteArray saved = ReadAll(file);
            for (const auto& g : given)
                if (g.Plan == plan) {
                    EXPECT_TRUE(saved.contains(g.Held)) << g.Control << " " << file.toStdString();
                }
            ExpectValid(file);
        }
    }
}

// The frame of the adjacent parcel of specify04.xml whose new contours the dialog edits.
TFrameGeoInformation4* ContoursFrame(TFormMP& Form) {
    for (QTreeWidgetItem* item : TreeItemsOf(Form.Node(QStringLiteral("FSpecifyNode")))) {
        Form.TreeViewStruct->setCurrentItem(item);
        if (auto* page = qobject_cast<TFormSpecifyRelatedParcel4*>(item->data(0, Qt::UserRole).value<TFormAbstract*>()))
            if (page->FrameContours->Model().Contours().size() > 1)
                return page->FrameContours;
    }
    return nullptr;
}

// The contour's dialog opened as its button opens it, Text typed into the access list and OK
// pressed: the balloon it shows (empty when it closed); it is closed after.
QString EditAccess(TScriptedUiServices& Ui, TFrameGeoInformation4& Frame, int Contour, const QString& Text) {
    QString balloon;
    QTimer::singleShot(0, &Frame, [&] {
        TContourDlg* d = Frame.ContourDialog();
        d->EditProvNumbers->setText(Text);
        emit d->EditProvNumbers->textEdited(Text);
        Ui.Balloons.clear();
        d->OKBtn->click();
        if (d->isVisible()) {
            balloon = Ui.Balloons.isEmpty() ? QStringLiteral("?")
                                            : Ui.Balloons.last().ControlName + QLatin1Char('|') + Ui.Balloons.last().Text;
            d->reject();
        }
    });
    Frame.EditContour(Contour);
    return balloon;
}

TEST_F(Plan4NumberListsWorld, TheContourDialogRefusesABadItemAtItsOKAndTheContourKeepsItsList) {
    Place(Specify);
    const QString caption = TContourDlgModel::Fields().Field(QStringLiteral("EditProvNumbers")).Caption;
    const QString good = QStringLiteral("50:01:0000002:7,:ЗУ3");
    {
        TFormMP form(&Plan4Pages());
        OpenPlan(form, FPlan);
        TFrameGeoInformation4* frame = ContoursFrame(form);
        ASSERT_NE(frame, nullptr);
        const int contour = frame->Model().Contours()[0].Id;
        for (const QString& bad : {QStringLiteral("50:01:0000002:7, 50:01:0000002"), QStringLiteral(":ЗУ3, \" \"")}) {
            SCOPED_TRACE(bad.toStdString());
            const QString refused = EditAccess(FUi, *frame, contour, bad);
            EXPECT_TRUE(refused.startsWith(QStringLiteral("EditProvNumbers|")) && refused.contains(caption) &&
                        refused.contains(bad.section(QLatin1Char(','), 1).trimmed()))
                << refused.toStdString();
            EXPECT_EQ(frame->Model().Contours()[0].FProvidingPass, QString());
        }
        EXPECT_EQ(EditAccess(FUi, *frame, contour, good), QString());
        EXPECT_EQ(frame->Model().Contours()[0].FProvidingPass, good);
        EXPECT_EQ(Failure([&] { form.ActionSaveExecute(); }), QString());
    }
    const QString copy = FDir.filePath(QStringLiteral("copy.xml"));
    SaveReopenAndCopy(copy);
    TFormMP again(&Plan4Pages());
    OpenPlan(again, copy);
    TFrameGeoInformation4* frame = ContoursFrame(again);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->Model().Contours()[0].FProvidingPass, good);
    for (const QString& file : {FPlan, copy}) {
        EXPECT_TRUE(ReadAll(file).contains("<Providing_Pass_CadastralNumbers><CadastralNumber>50:01:0000002:7</CadastralNumber>"
                                           "<Definition>:ЗУ3</Definition></Providing_Pass_CadastralNumbers></NewContour>"))
            << file.toStdString();
        ExpectValid(file);
    }
}

// A contour the file gives has passed no dialog: its list is read at the save, which is refused at
// the contours' tree naming the list, the item and the contour.
TEST_F(Plan4NumberListsWorld, AContourGivenWithABadItemIsRefusedAtTheSaveByContour) {
    Place(Specify);
    QByteArray given = ReadAll(FPlan);
    const QByteArray after = "</Entity_Spatial></NewContour><NewContour Definition=\"2\">";
    ASSERT_EQ(given.count(after), 1);
    given.replace(after, "</Entity_Spatial><Providing_Pass_CadastralNumbers><CadastralNumber>50:01:0000002</CadastralNumber>"
                         "</Providing_Pass_CadastralNumbers></NewContour><NewContour Definition=\"2\">");
    WriteAll(FPlan, given);
    TFormMP form(&Plan4Pages());
    OpenPlan(form, FPlan);
    const QString failed = Failure([&] { form.ActionSaveExecute(); });
    EXPECT_TRUE(failed.startsWith(Geo04::TGeodataModel::TreeName + QLatin1Char('|')) &&
                failed.contains(TContourDlgModel::Fields().Field(QStringLiteral("EditProvNumbers")).Caption) &&
                failed.contains(QStringLiteral("\"50:01:0000002\"")) && failed.contains(QStringLiteral("контур №1")))
        << failed.toStdString();
    EXPECT_EQ(ReadAll(FPlan), given);
}

// A list the plan gives is read by its field's rule as it opens: a control character in an item
// refuses the plan by file, element and list; the items' form is the save's to check.
TEST_F(Plan4NumberListsWorld, AListHoldingAControlCharacterRefusesThePlanByElementAndList) {
    const struct {
        const char* Plan;
        const char* Window;
        const char* Control;
        QByteArray Given, Changed;
        const char* Place;
    } cases[] = {
        {Parcels, "FormNewParcel4", "EditPrevNumbers", "<CadastralNumber>50:01:0000001:2</CadastralNumber></Prev",
         "<CadastralNumber>50:01:0000001:2\x7F</CadastralNumber></Prev", "NewParcel/Prev_CadastralNumbers"},
        {Parcels, "FormChangeParcel4", "EditDeleteNumbers", "CadastralNumber=\"50:01:0000001:5\"",
         "CadastralNumber=\"50:01:0000001:5\x7F\"", "ChangeParcel/DeleteEntryParcels"},
        {Specify, "FormExistParcel4", "EditInnerNumbers", "<CadastralNumber>50:01:0000002:101</CadastralNumber>",
         "<CadastralNumber>50:01:0000002:101\x7F</CadastralNumber>", "ExistParcel/Inner_CadastralNumbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Control);
        Place(c.Plan);
        QByteArray given = ReadAll(FPlan);
        const qsizetype at = given.indexOf(c.Given);
        ASSERT_GE(at, 0);
        given.replace(at, c.Given.size(), c.Changed);
        WriteAll(FPlan, given);
        const QString said = OpenRefusal(FPlan);
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(FPlan)) && said.contains(QString::fromLatin1(c.Place)) &&
                    said.contains(ListOf(QString::fromLatin1(c.Window), QString::fromLatin1(c.Control)).Caption))
            << said.toStdString();
    }
}

} // namespace Plan4NumberLists
