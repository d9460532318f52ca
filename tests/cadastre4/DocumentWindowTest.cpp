// The plan window as a user meets it: dialogs above the window, dates typed and picked, the kind
// of information of a new plan, and file dialogs in the plan's folder.

#include "Cadastre4TestUtil.h"
#include "tests/common/DateEditDriving.h"

#include "cadastre/FormAddress.h"
#include "cadastre/FormMP.h"
#include "cadastre/PartyDialogs.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormAddDocument4.h"
#include "cadastre4/FormAnnex4.h"
#include "cadastre4/FormDocument4.h"
#include "cadastre4/FormParcels4.h"
#include "cadastre4/FormTitle4.h"
#include "cadastre4/NeighbourForms.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <optional>

namespace {

// File dialogs answered with nothing; where each one started is kept.
class TFolderUi final : public IUiServices {
public:
    QStringList Starts;
    TMsgResult MessageBox(QWidget*, const QString&, const QString&, TMsgIcon, TMsgButtons) override {
        return TMsgResult::Ok;
    }
    QString OpenFileName(QWidget*, const QString&, const QString& Folder, const QString&) override {
        Starts << Folder;
        return {};
    }
    QString SaveFileName(QWidget*, const QString&, const QString& FileName, const QString&) override {
        Starts << FileName;
        return {};
    }
    bool OpenUrl(const QUrl&) override { return false; }
};

class DocumentWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        FUi.TakeBalloons = true;
    }
    template <class T> T* Form(const char* Field) const {
        return dynamic_cast<T*>(FForm->PageOf(QString::fromLatin1(Field)));
    }
    // Pages that open a record dialog the whole program shares.
    std::vector<std::pair<const char*, std::function<void()>>> RecordDialogOpeners() const {
        return {
            {"document of the appendix",
             [this] { Form<TFormAppendix4>("FAppendixNode")->Documents->ButtonAddClick(); }},
            {"client of the title",
             [this] { Form<TFormTitle4>("FHeadNode")->PopupMenuAdd->actions()[0]->trigger(); }},
        };
    }
    static void Type(QWidget* W, const QString& Text) {
        for (const QChar c : Text) {
            const int key = c.isDigit() ? Qt::Key_0 + c.digitValue()
                            : c == QLatin1Char('.') ? Qt::Key_Period
                            : c == QLatin1Char('/') ? Qt::Key_Slash
                            : c == QLatin1Char('-') ? Qt::Key_Minus
                                                    : Qt::Key_A;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(W, &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QApplication::sendEvent(W, &release);
        }
    }
    static void Leave(QWidget* W) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(W, &out);
    }
    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

} // namespace

// The window stays on top: a dialog that is not its child opens beneath it and looks frozen.
TEST_F(DocumentWindowTest, DialogsOpenAsDialogsOfThePlanWindow) {
    for (const auto& [what, open] : RecordDialogOpeners()) {
        SCOPED_TRACE(what);
        QPointer<QDialog> shown;
        QWidget* parent = nullptr;
        FUi.Dialogs = [&](QDialog& D) {
            shown = &D;
            parent = D.parentWidget();
            EXPECT_TRUE(D.isWindow());
            return int(QDialog::Rejected);
        };
        open();
        ASSERT_TRUE(shown);
        EXPECT_EQ(parent, FForm.get());
        // A dialog the whole program shares goes back to its own place afterwards.
        EXPECT_NE(shown->parentWidget(), FForm.get());
    }
}

// A template lets required fields stay empty in the dialogs of its pages too.
TEST_F(DocumentWindowTest, RecordDialogsFollowTheTemplateFlagOfThePlanWindow) {
    for (const bool templ : {false, true}) {
        FForm->Plan().TemplateMode = templ;
        for (const auto& [what, open] : RecordDialogOpeners()) {
            SCOPED_TRACE(std::string(what) + (templ ? ", template" : ", plan"));
            std::optional<bool> seen;
            FUi.Dialogs = [&](QDialog& D) {
                if (auto* r = qobject_cast<TFormRecord*>(&D))
                    seen = r->State().TemplateMode;
                return int(QDialog::Rejected);
            };
            open();
            ASSERT_TRUE(seen);
            EXPECT_EQ(*seen, templ);
        }
    }
}

TEST_F(DocumentWindowTest, DatesAreTypedAsARussianUserWritesThem) {
    TFormTitle4* page = Form<TFormTitle4>("FHeadNode");
    TTitle4Page& model = dynamic_cast<TTitle4Page&>(*page->Model());
    QDateEdit* edit = page->EditCFDate;
    const struct {
        const char* Typed;
        QDate Date;
    } cases[] = {
        {"12.03.2025", QDate(2025, 3, 12)}, {"1.3.2025", QDate(2025, 3, 1)},  {"12/03/2025", QDate(2025, 3, 12)},
        {"12-03-25", QDate(2025, 3, 12)},   {"2025-03-12", QDate(2025, 3, 12)}, {"07072014", QDate(2014, 7, 7)},
        {"21112014", QDate(2014, 11, 21)},  {"070714", QDate(2014, 7, 7)},    {"7.7.14", QDate(2014, 7, 7)},
        {"01.01.55", QDate(1955, 1, 1)},    {"29.02.2016", QDate(2016, 2, 29)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        model.CFDate.Date = {};
        page->UpdateControls();
        ASSERT_FALSE(model.CFDate.Date.isValid());
        edit->findChild<QLineEdit*>()->selectAll();
        Type(edit, QString::fromLatin1(c.Typed));
        Leave(edit);
        EXPECT_EQ(model.CFDate.Date, c.Date);
        EXPECT_EQ(edit->findChild<QLineEdit*>()->text(), c.Date.toString(QStringLiteral("dd.MM.yyyy")));
    }
    EXPECT_TRUE(FUi.Balloons.isEmpty());
}

// A text that is no date is said at the field as it is left, stays there for the user to mend, and
// the save names it, in a template too; nothing typed is dropped without a word.
TEST_F(DocumentWindowTest, AWrongDateStaysInTheFieldAndTheSaveNamesIt) {
    TFormTitle4* page = Form<TFormTitle4>("FHeadNode");
    TTitle4Page& model = dynamic_cast<TTitle4Page&>(*page->Model());
    QDateEdit* edit = page->EditCFDate;
    QLineEdit* line = edit->findChild<QLineEdit*>();
    // The fields checked before the date are filled.
    for (TTextField* f : {&model.CFSurname, &model.CFFirst, &model.CFCert, &model.CFPhone, &model.CFAddress})
        f->Text = QStringLiteral("x");
    model.CFDate.Date = QDate(2025, 3, 12);
    page->UpdateControls();
    for (const char* wrong : {"32.13.2025", "31.02.2014", "29.02.2015", "0707201", "12.03"}) {
        SCOPED_TRACE(wrong);
        FUi.Balloons.clear();
        line->selectAll();
        Type(edit, QString::fromLatin1(wrong));
        Leave(edit);
        ASSERT_EQ(FUi.Balloons.size(), 1);
        EXPECT_EQ(FUi.Balloons[0].Control.data(), edit);
        EXPECT_EQ(FUi.Balloons[0].Text, QStringLiteral("'%1' - неверная дата.").arg(QString::fromLatin1(wrong)));
        EXPECT_EQ(line->text(), QString::fromLatin1(wrong));
        for (const bool templ : {false, true}) {
            TSaveContext context;
            context.TemplateMode = templ;
            try {
                FForm->Plan().ToXml(context);
                ADD_FAILURE() << "saved";
            } catch (const EControlException& e) {
                EXPECT_EQ(e.ControlName, QStringLiteral("EditCFDate"));
                EXPECT_EQ(e.Message(), QStringLiteral("'%1' - неверная дата").arg(QString::fromLatin1(wrong)));
            }
        }
        // Shown again as typed when the page is shown again (after the failed save).
        page->UpdateControls();
        EXPECT_EQ(line->text(), QString::fromLatin1(wrong));
    }
    // Mended: the field holds the date and the save goes on to the next check.
    line->selectAll();
    Type(edit, QStringLiteral("21.11.2014"));
    Leave(edit);
    EXPECT_EQ(model.CFDate.Date, QDate(2014, 11, 21));
    EXPECT_TRUE(model.CFDate.Refused.isEmpty());
}

// What Qt does to a date field on its own (the window losing the focus, the page undocked and
// docked again, the field left once more) puts no date in place of a wrong text: it stays as
// typed, and every save names it there, the second as the first.
TEST_F(DocumentWindowTest, AWrongDateOutlivesWhatTheToolkitDoesToTheField) {
    FForm->show();
    TFormTitle4* page = Form<TFormTitle4>("FHeadNode");
    TTitle4Page& model = dynamic_cast<TTitle4Page&>(*page->Model());
    for (TTextField* f : {&model.CFSurname, &model.CFFirst, &model.CFCert, &model.CFPhone, &model.CFAddress})
        f->Text = QStringLiteral("x");
    model.CFDate.Date = QDate(2025, 3, 12);
    page->RevealPage();
    page->UpdateControls();
    QDateEdit* edit = page->EditCFDate;
    QLineEdit* line = edit->findChild<QLineEdit*>();
    line->selectAll();
    Type(edit, QStringLiteral("31.02.2014"));
    const auto held = [&](const char* After) {
        SCOPED_TRACE(After);
        EXPECT_EQ(line->text(), QStringLiteral("31.02.2014"));
        EXPECT_EQ(model.CFDate.Refused, QStringLiteral("31.02.2014"));
        EXPECT_EQ(model.CFDate.Date, QDate(2025, 3, 12));
    };
    held("typing");
    QEvent deactivated(QEvent::ActivationChange);
    QApplication::sendEvent(edit, &deactivated);
    held("the window losing the focus");
    Leave(edit);
    held("leaving");
    Form<TFormAbstract>("FDocumentNode")->RevealPage();
    QApplication::processEvents();
    page->RevealPage();
    QApplication::processEvents();
    held("the page docked again");
    QApplication::sendEvent(edit, &deactivated);
    Leave(edit);
    held("the window losing the focus, then leaving again");
    QDir().mkpath(FDir.filePath(QStringLiteral("out")));
    FForm->Plan().FileName = FDir.filePath(QStringLiteral("out/plan.xml"));
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        try {
            FForm->ActionSaveExecute();
            ADD_FAILURE() << "saved";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.Control.data(), edit);
            EXPECT_EQ(e.Message(), QStringLiteral("'31.02.2014' - неверная дата"));
            EControlException::ShowAtControl(e, false);
        }
        held("the refused save");
    }
    EXPECT_FALSE(QFileInfo::exists(FForm->Plan().FileName));
    FForm->hide();
}

// Every date field of the record dialogs of both editors keeps a wrong text through what the
// toolkit does to it, and OK names it at that field, before any other field of the record.
TEST_F(DocumentWindowTest, EveryDateOfEveryRecordDialogKeepsAWrongTextAndOKNamesIt) {
    std::vector<std::pair<const char*, std::unique_ptr<TFormRecord>>> dialogs;
    dialogs.emplace_back("03 person", std::make_unique<TFormAddPerson>());
    dialogs.emplace_back("03 organisation", std::make_unique<TFormAddOrganization>());
    dialogs.emplace_back("03 authority", std::make_unique<TFormAddGovernance>());
    dialogs.emplace_back("03 document", std::make_unique<TFormAddDocument>());
    dialogs.emplace_back("04 person", std::make_unique<TFormAddPerson4>());
    dialogs.emplace_back("04 organisation", std::make_unique<TFormAddRusOrganization4>());
    dialogs.emplace_back("04 foreign organisation", std::make_unique<TFormAddForeignOrganization4>());
    dialogs.emplace_back("04 authority", std::make_unique<TFormAddGovernance4>());
    dialogs.emplace_back("04 document", std::make_unique<TFormAddDocument4>());
    dialogs.emplace_back("04 related parcel", std::make_unique<TFormAddRelatedParcel4>());
    QStringList seen;
    for (auto& [what, dialog] : dialogs) {
        const QList<QDateEdit*> dates = dialog->findChildren<QDateEdit*>();
        for (QDateEdit* date : dates) {
            SCOPED_TRACE(std::string(what) + " " + date->objectName().toStdString());
            seen << QString::fromLatin1(what) + QLatin1Char(' ') + date->objectName();
            TRecordTable table(TRecordTable::DocumentFields());
            dialog->OpenForRecord(rmAdd, table);
            dialog->show();
            QLineEdit* line = date->findChild<QLineEdit*>();
            ASSERT_NO_FATAL_FAILURE(DateEditDriving::TypeAWrongDateThroughTheToolkit(*dialog, date));
            for (int ok = 1; ok <= 2; ++ok) {
                try {
                    dialog->ButtonOKClick();
                    ADD_FAILURE() << "accepted";
                } catch (const EControlException& e) {
                    EXPECT_EQ(e.Control.data(), date);
                    EXPECT_EQ(e.Message(), QStringLiteral("'31.02.2014' - неверная дата"));
                }
                EXPECT_NE(dialog->result(), int(QDialog::Accepted));
                EXPECT_EQ(line->text(), QStringLiteral("31.02.2014"));
            }
            EXPECT_EQ(table.Count(), 0);
            dialog->hide();
        }
    }
    // Every dialog that has a date was walked (the zones window's from that window, in its own tests).
    EXPECT_EQ(seen.size(), 15) << seen.join(QLatin1Char('\n')).toStdString();
}

// A two-digit year is the latest of its century-mates at most 20 years after this year, as typed
// and as read from the field.
TEST_F(DocumentWindowTest, TwoDigitYearsReachTwentyYearsAheadAndNoFurther) {
    const struct {
        QDate Today;
        const char* Typed;
        QDate Date;
    } cases[] = {
        {QDate(2026, 12, 15), "01.01.46", QDate(2046, 1, 1)},  {QDate(2026, 12, 15), "31.12.46", QDate(2046, 12, 31)},
        {QDate(2026, 12, 15), "010146", QDate(2046, 1, 1)},    {QDate(2026, 12, 15), "01.01.47", QDate(1947, 1, 1)},
        {QDate(2026, 12, 15), "01.01.26", QDate(2026, 1, 1)},  {QDate(2026, 12, 15), "01.01.00", QDate(2000, 1, 1)},
        {QDate(2026, 12, 15), "01.01.99", QDate(1999, 1, 1)},  {QDate(2026, 1, 1), "01.01.46", QDate(2046, 1, 1)},
        {QDate(2085, 6, 1), "01.01.05", QDate(2105, 1, 1)},    {QDate(2085, 6, 1), "01.01.06", QDate(2006, 1, 1)},
        {QDate(2026, 12, 15), "01.01.2046", QDate(2046, 1, 1)}, {QDate(2026, 12, 15), "01.01.1946", QDate(1946, 1, 1)},
    };
    TFormTitle4* page = Form<TFormTitle4>("FHeadNode");
    TTitle4Page& model = dynamic_cast<TTitle4Page&>(*page->Model());
    QDateEdit* edit = page->EditCFDate;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Today.toString(Qt::ISODate).toStdString() + " " + c.Typed);
        SetTypedDateToday(c.Today);
        EXPECT_EQ(TypedDate(QString::fromLatin1(c.Typed)), c.Date);
        model.CFDate.Date = {};
        page->UpdateControls();
        edit->findChild<QLineEdit*>()->selectAll();
        Type(edit, QString::fromLatin1(c.Typed));
        Leave(edit);
        EXPECT_EQ(model.CFDate.Date, c.Date);
    }
    SetTypedDateToday({});
}

// Ctrl+A selects the whole date, not one section of it: typing replaces it. Enter takes a date
// without leaving the field.
TEST_F(DocumentWindowTest, ASelectedDateIsOvertypedAndEnterTakesIt) {
    TFormTitle4* page = Form<TFormTitle4>("FHeadNode");
    TTitle4Page& model = dynamic_cast<TTitle4Page&>(*page->Model());
    QDateEdit* edit = page->EditCFDate;
    QLineEdit* line = edit->findChild<QLineEdit*>();
    model.CFDate.Date = QDate(2014, 11, 20);
    page->UpdateControls();
    line->setCursorPosition(1);
    const auto key = [&](int Key, Qt::KeyboardModifiers Modifiers, const QString& Text = {}) {
        QKeyEvent press(QEvent::KeyPress, Key, Modifiers, Text);
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, Key, Modifiers, Text);
        QApplication::sendEvent(edit, &release);
    };
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(line->selectedText(), QStringLiteral("20.11.2014"));
    Type(edit, QStringLiteral("21.11.2014"));
    EXPECT_EQ(line->text(), QStringLiteral("21.11.2014"));
    Leave(edit);
    EXPECT_EQ(model.CFDate.Date, QDate(2014, 11, 21));
    EXPECT_EQ(line->text(), QStringLiteral("21.11.2014"));

    key(Qt::Key_A, Qt::ControlModifier);
    Type(edit, QStringLiteral("07072014"));
    key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(model.CFDate.Date, QDate(2014, 7, 7));
    EXPECT_EQ(edit->date(), QDate(2014, 7, 7));
    EXPECT_TRUE(FUi.Balloons.isEmpty());
    // A wrong one stays as typed for the dialog's or the save's check to name.
    key(Qt::Key_A, Qt::ControlModifier);
    Type(edit, QStringLiteral("31.02.2014"));
    key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(line->text(), QStringLiteral("31.02.2014"));
    EXPECT_EQ(model.CFDate.Refused, QStringLiteral("31.02.2014"));
}

// The dates of the record dialogs: a client's date typed without separators is taken, a wrong one
// keeps the dialog open at the field; a document's start date typed so is written in Duration.
TEST_F(DocumentWindowTest, DatesInTheRecordDialogsAreTakenOrRefusedByOK) {
    TFormTitle4* page = Form<TFormTitle4>("FHeadNode");
    TTitle4Page& model = dynamic_cast<TTitle4Page&>(*page->Model());
    for (const char* typed : {"31.02.2014", "21112014"}) {
        SCOPED_TRACE(typed);
        const bool wrong = QByteArray(typed) == "31.02.2014";
        FUi.Dialogs = [&](QDialog& D) {
            for (const char* name : {"EditSurname", "EditFirst"}) {
                auto* e = D.findChild<QLineEdit*>(QString::fromLatin1(name));
                e->setText(QStringLiteral("Иванов"));
                emit e->textEdited(e->text());
            }
            auto* date = D.findChild<QDateEdit*>(QStringLiteral("EditDateGet"));
            // The dialog opens empty, a wrong date of its last use forgotten.
            EXPECT_EQ(date->findChild<QLineEdit*>()->text().trimmed(), QString());
            date->findChild<QLineEdit*>()->selectAll();
            Type(date, QString::fromLatin1(typed));
            Leave(date); // the click on OK takes the focus
            auto* ok = D.findChild<QPushButton*>(QStringLiteral("ButtonOK"));
            try {
                ok->click();
                EXPECT_FALSE(wrong);
            } catch (const EControlException& e) {
                EXPECT_TRUE(wrong);
                EXPECT_EQ(e.Control.data(), date);
                EXPECT_EQ(e.Message(), QStringLiteral("'31.02.2014' - неверная дата"));
                EXPECT_EQ(date->findChild<QLineEdit*>()->text(), QStringLiteral("31.02.2014"));
            }
            return D.result();
        };
        page->PopupMenuAdd->actions()[0]->trigger();
        ASSERT_EQ(model.Clients.Count(), wrong ? 0 : 1);
    }
    EXPECT_EQ(model.Clients.Value(0, QStringLiteral("DATEGET")).toDate(), QDate(2014, 11, 21));

    // Left with a wrong date by "Отмена": the next use of the dialog starts empty.
    TFormAppendix4* appendix = Form<TFormAppendix4>("FAppendixNode");
    FUi.Dialogs = [&](QDialog& D) {
        auto* begin = D.findChild<QDateEdit*>(QStringLiteral("EditDateBeg"));
        Type(begin, QStringLiteral("31.02.2014"));
        Leave(begin);
        return int(QDialog::Rejected);
    };
    appendix->Documents->ButtonAddClick();
    FUi.Dialogs = [&](QDialog& D) {
        EXPECT_EQ(D.findChild<QDateEdit*>(QStringLiteral("EditDateBeg"))->findChild<QLineEdit*>()->text().trimmed(),
                  QString());
        auto* number = D.findChild<QLineEdit*>(QStringLiteral("EditNumber"));
        number->setText(QStringLiteral("15"));
        emit number->textEdited(number->text());
        auto* begin = D.findChild<QDateEdit*>(QStringLiteral("EditDateBeg"));
        auto* ok = D.findChild<QPushButton*>(QStringLiteral("ButtonOK"));
        // The only date of Duration, wrong: not a document without Duration, but the field named.
        Type(begin, QStringLiteral("31.02.2014"));
        Leave(begin);
        try {
            ok->click();
            ADD_FAILURE() << "accepted";
        } catch (const EControlException& e) {
            EXPECT_EQ(e.Control.data(), begin);
        }
        begin->findChild<QLineEdit*>()->selectAll();
        Type(begin, QStringLiteral("07072014"));
        Leave(begin);
        ok->click();
        return D.result();
    };
    appendix->Documents->ButtonAddClick();
    EXPECT_TRUE(Written(*appendix->Model(), true).contains(QStringLiteral("<Duration><Started>2014-07-07</Started></Duration>")));
}

// The calendar opened from an empty field shows today's month with today marked; closing it
// leaves the field empty, picking a day takes it.
TEST_F(DocumentWindowTest, TheCalendarIsRussianAndAnEmptyFieldOpensItAtToday) {
    TFormTitle4* page = Form<TFormTitle4>("FHeadNode");
    TTitle4Page& model = dynamic_cast<TTitle4Page&>(*page->Model());
    QDateEdit* edit = page->EditCFDate;
    QCalendarWidget* calendar = edit->calendarWidget();
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->locale().language(), QLocale::Russian);
    EXPECT_EQ(calendar->firstDayOfWeek(), Qt::Monday);
    EXPECT_EQ(edit->locale().language(), QLocale::Russian);
    // Opened as a click on the arrow opens it.
    edit->resize(160, 28);
    const auto open = [&] {
        const QPoint arrow(edit->width() - 6, edit->height() / 2);
        QMouseEvent press(QEvent::MouseButtonPress, arrow, edit->mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, arrow, edit->mapToGlobal(arrow), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(edit, &release);
        return calendar->isVisible();
    };
    ASSERT_TRUE(open());
    EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());
    EXPECT_EQ(calendar->yearShown(), QDate::currentDate().year());
    EXPECT_EQ(calendar->monthShown(), QDate::currentDate().month());
    calendar->window()->close();
    EXPECT_FALSE(model.CFDate.Date.isValid());
    EXPECT_EQ(edit->findChild<QLineEdit*>()->text().trimmed(), QString());
    ASSERT_TRUE(open());
    emit calendar->clicked(QDate::currentDate());
    EXPECT_EQ(model.CFDate.Date, QDate::currentDate());
    // A field with a date opens at its date.
    model.CFDate.Date = QDate(2014, 5, 6);
    page->UpdateControls();
    ASSERT_TRUE(open());
    EXPECT_EQ(calendar->selectedDate(), QDate(2014, 5, 6));
    EXPECT_EQ(calendar->monthShown(), 5);
    calendar->window()->close();
}

TEST_F(DocumentWindowTest, ANewPlanHasAKindOfInformationAndCannotLoseIt) {
    TFormDocument4* page = Form<TFormDocument4>("FDocumentNode");
    EXPECT_EQ(page->ComboBoxCodeType->currentData().toString(), QStringLiteral("014"));
    // Without one the cadastre refuses the plan: the save names the field.
    dynamic_cast<TDocument4Page&>(*page->Model()).CodeType.clear();
    page->UpdateControls();
    FForm->Plan().FileName = FDir.filePath(QStringLiteral("plan.xml"));
    try {
        FForm->ActionSaveExecute();
        ADD_FAILURE() << "saved without the kind of information";
    } catch (const EControlException& e) {
        EXPECT_EQ(e.Control, page->ComboBoxCodeType);
        EXPECT_EQ(e.Message(), QStringLiteral("Не указано значение обязательного поля \"Тип информации\""));
    }
    EXPECT_FALSE(QFileInfo::exists(FForm->Plan().FileName));
    // A template may leave it open.
    FForm->Plan().TemplateMode = true;
    // A template names its client too.
    dynamic_cast<TTitle4Page&>(*FForm->Plan().Section(QStringLiteral("FHeadNode"))).Clients.Append();
    dynamic_cast<TTitle4Page&>(*FForm->Plan().Section(QStringLiteral("FHeadNode"))).Clients.Post();
    FForm->ActionSaveExecute();
    EXPECT_TRUE(QFileInfo::exists(FForm->Plan().FileName));
}

TEST_F(DocumentWindowTest, FileDialogsStartInThePlansFolder) {
    TFolderUi ui;
    TUiServicesScope scope(ui);
    FForm->ActionOpenExecute(); // a new plan: the dialog's own choice
    const QString folder = FDir.filePath(QStringLiteral("plans"));
    FForm->Plan().FileName = folder + QStringLiteral("/a.xml");
    FForm->ActionOpenExecute();
    FForm->ActionSaveAsExecute();
    FForm->ActionSaveMaskExecute();
    ASSERT_EQ(ui.Starts.size(), 4);
    EXPECT_EQ(ui.Starts[0], QString());
    EXPECT_EQ(ui.Starts[1], folder);
    EXPECT_EQ(QFileInfo(ui.Starts[2]).absolutePath(), folder);
    EXPECT_TRUE(ui.Starts[2].endsWith(QStringLiteral(".xml")));
    EXPECT_EQ(ui.Starts[3], folder);
}

// A new plan saved the way a user saves it: each "Сохранить" names one missing field at its
// control in the window, the user fills it there, and the plan finally written validates against
// the state's schema. Once the title is filled the empty package is named at the formation
// section's list, whose "Добавить" makes the parcel page.
TEST_F(DocumentWindowTest, ANewPlanSavedAsAskedValidatesAgainstTheSchema) {
    WriteAll(FDir.filePath(QStringLiteral("drawing.pdf")), "drawing");
    TBoundaryPlan& plan = FForm->Plan();
    plan.Document4()->FGuid = QUuid(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    TTitle4Page& title = Page<TTitle4Page>(plan, "FHeadNode");
    const auto typed = [](const char* Text) {
        return [Text](QWidget* Control) {
            auto* edit = qobject_cast<QLineEdit*>(Control);
            ASSERT_TRUE(edit);
            Type(edit, QString::fromUtf8(Text));
        };
    };
    const std::map<QString, std::function<void(QWidget*)>> answers = {
        {QStringLiteral("EditCFSurname"), typed("Петров")},
        {QStringLiteral("EditCFFirst"), typed("Пётр")},
        {QStringLiteral("EditCFCert"), typed("77-11-123")},
        {QStringLiteral("EditCFPhone"), typed("+7 495 000-00-00")},
        {QStringLiteral("EditCFAddress"), typed("Москва, ул. Тверская, 1")},
        {QStringLiteral("EditCFDate"),
         [](QWidget* Control) {
             Type(Control, QStringLiteral("12.03.2025"));
             Leave(Control);
         }},
        {QStringLiteral("EditReason"), typed("Образование участка")},
        {QStringLiteral("GridClient"),
         [&](QWidget*) {
             TClient4Record r(ctPerson);
             r.OpenClient(rmAdd, title.Clients);
             r.Surname.Text = QStringLiteral("Иванова");
             r.First.Text = QStringLiteral("Анна");
             r.DateGet.Date = QDate(2025, 3, 6);
             r.Accept();
             Form<TFormTitle4>("FHeadNode")->UpdateControls();
         }},
        {QStringLiteral("GridImage"),
         [&](QWidget*) {
             Page<TAppliedFile4Page>(plan, "FDiagramNode").Files.Add(FDir.filePath(QStringLiteral("drawing.pdf")));
             FForm->PageOf(QStringLiteral("FDiagramNode"))->UpdateControls();
         }},
        {QStringLiteral("GridNewParcel"),
         [&](QWidget* Control) {
             auto* formation = Form<TFormParcels4>("FFormParcelsNode");
             EXPECT_TRUE(formation->isAncestorOf(Control));
             EXPECT_EQ(FForm->PanelFrame->currentWidget(), formation); // the balloon's page is shown
             auto* add = formation->findChild<QPushButton*>(QStringLiteral("ButtonAddNewParcel"));
             ASSERT_TRUE(add);
             add->click();
             // The new parcel's page is shown.
             auto* shown = dynamic_cast<TFormAbstract*>(FForm->PanelFrame->currentWidget());
             ASSERT_TRUE(shown);
             auto* p = dynamic_cast<TNewParcel4Page*>(shown->Model());
             ASSERT_TRUE(p);
             FillNewParcel(*p);
             shown->UpdateControls();
             // The contour's coordinate system, on the document page.
             dynamic_cast<TDocument4Page&>(*plan.Document4()).AddCoordSystem({0, QStringLiteral("МСК-50, зона 2"), {}});
             FForm->PageOf(QStringLiteral("FDocumentNode"))->UpdateControls();
         }},
    };
    QDir().mkpath(FDir.filePath(QStringLiteral("out")));
    plan.FileName = FDir.filePath(QStringLiteral("out/plan.xml"));
    QStringList asked;
    for (int i = 0; i <= int(answers.size()); ++i) {
        try {
            FForm->ActionSaveExecute();
            break;
        } catch (const EControlException& e) {
            asked << e.ControlName;
            ASSERT_TRUE(e.Control) << e.ControlName.toStdString();
            const auto answer = answers.find(e.ControlName);
            ASSERT_NE(answer, answers.end()) << "asked for " << e.ControlName.toStdString() << ": "
                                             << e.Message().toStdString();
            if (e.ControlName == QLatin1String("GridNewParcel")) {
                EXPECT_EQ(e.Message(),
                          QStringLiteral("Не указано значение обязательного поля \"Образуемые участки и части\""));
            }
            EXPECT_FALSE(QFileInfo::exists(plan.FileName));
            // As the program's handler shows it: the balloon at the control, its page revealed.
            FUi.Balloons.clear();
            EControlException::ShowAtControl(e, false);
            ASSERT_EQ(FUi.Balloons.size(), 1);
            EXPECT_EQ(FUi.Balloons[0].Control.data(), e.Control);
            answer->second(e.Control);
        }
    }
    EXPECT_EQ(asked.size(), int(answers.size())) << asked.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(asked.value(asked.size() - 1), QStringLiteral("GridNewParcel")); // after every other field
    ASSERT_TRUE(QFileInfo::exists(plan.FileName));
    const QByteArray saved = ReadAll(plan.FileName);
    if (qEnvironmentVariableIsSet("TERRAVOX_WRITE_GOLDEN"))
        WriteAll(Plan4Fixture(QStringLiteral("new04.xml")), saved);
    EXPECT_EQ(saved, ReadAll(Plan4Fixture(QStringLiteral("new04.xml"))));
    QProcess xmllint;
    xmllint.start(QStringLiteral(XMLLINT), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                            QStringLiteral(PLAN04_XSD), plan.FileName});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

// A new plan's window builds a section's page when the user first goes to it; the pages, once
// built and shown, leave the tree as it was and the saved plan byte for byte the same.
TEST_F(DocumentWindowTest, ANewPlansPagesComeWhenShownAndChangeNothingSaved) {
    for (const int version : {4, 3}) {
        SCOPED_TRACE(version);
        if (version == 3)
            FForm->ActionNew3Execute();
        TBoundaryPlan& plan = FForm->Plan();
        ASSERT_EQ(plan.SchemaVersion(), version);
        plan.TemplateMode = true;
        if (version == 4) {
            auto& title = Page<TTitle4Page>(plan, "FHeadNode");
            title.Clients.Append();
            title.Clients.Post();
        }
        const auto save = [&](const QString& Name) {
            plan.FileName = FDir.filePath(Name);
            FForm->ActionSaveExecute();
            return ReadAll(plan.FileName);
        };
        const auto tree = [&] {
            QStringList nodes;
            for (QTreeWidgetItemIterator it(FForm->TreeViewStruct); *it; ++it)
                nodes << QStringLiteral("%1|%2|%3")
                             .arg((*it)->parent() ? (*it)->parent()->text(0) : QString(), (*it)->text(0))
                             .arg((*it)->isExpanded());
            return nodes;
        };
        const QByteArray before = save(QStringLiteral("before%1.xml").arg(version));
        const QStringList nodes = tree();
        QTreeWidgetItem* root = FForm->FRootNode;
        ASSERT_TRUE(root);
        ASSERT_GT(root->childCount(), 3);
        for (int i = 0; i < root->childCount(); ++i) {
            QTreeWidgetItem* node = root->child(i);
            SCOPED_TRACE(node->text(0).toStdString());
            EXPECT_EQ(node->data(0, Qt::UserRole).value<TFormAbstract*>(), nullptr);
            FForm->TreeViewStruct->setCurrentItem(node);
            auto* page = node->data(0, Qt::UserRole).value<TFormAbstract*>();
            ASSERT_TRUE(page);
            EXPECT_EQ(FForm->PanelFrame->currentWidget(), page);
            EXPECT_EQ(page->FTreeNode, node);
            EXPECT_EQ(FForm->PageOf(node->data(0, Qt::UserRole + 1).toString()), page);
        }
        EXPECT_EQ(tree(), nodes);
        EXPECT_EQ(save(QStringLiteral("after%1.xml").arg(version)), before);
    }
}

// A shown window holds every section's page, a new plan's after "Создать" too: what looks for a
// control by its name in the window finds it without going to its section first.
TEST_F(DocumentWindowTest, AShownWindowHoldsEveryPage) {
    FForm->show();
    const auto built = [&] {
        QTreeWidgetItem* root = FForm->FRootNode;
        for (int i = 0; root && i < root->childCount(); ++i)
            if (!root->child(i)->data(0, Qt::UserRole).value<TFormAbstract*>())
                return root->child(i)->text(0);
        return root ? QString() : QStringLiteral("no tree");
    };
    EXPECT_EQ(built(), QString());
    EXPECT_TRUE(FForm->findChild<QWidget*>(QStringLiteral("EditCFDate")));
    FForm->ActionNew3Execute();
    EXPECT_EQ(built(), QString());
    FForm->ActionNew4Execute();
    EXPECT_EQ(built(), QString());
    EXPECT_TRUE(FForm->findChild<QWidget*>(QStringLiteral("EditCFDate")));
    FForm->hide();
}

// A plan read from a file shows its parcels' nodes under their section at once, before the user
// goes to any section.
TEST_F(DocumentWindowTest, AnOpenedPlanShowsItsParcelsAtOnce) {
    FUi.FileNames << Plan4Fixture(QStringLiteral("new04.xml"));
    FForm->ActionOpenExecute();
    QTreeWidgetItem* formation = FForm->Node(QStringLiteral("FFormParcelsNode"));
    ASSERT_TRUE(formation);
    EXPECT_EQ(formation->childCount(), 1);
    EXPECT_TRUE(formation->data(0, Qt::UserRole).value<TFormAbstract*>());
}
