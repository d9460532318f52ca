// Every kind of date field of the plan editors as the plan window puts them together: a field shows
// exactly the date the plan gets, or refuses it at the field; the earliest date it can show is the
// earliest it takes; typing, a day picked in the calendar or emptying the field mends a refused one.

#include "Cadastre4TestUtil.h"
#include "tests/common/DateEditDriving.h"

#include "cadastre/FormDocument.h"
#include "cadastre/FormEngineer.h"
#include "cadastre/FormMP.h"
#include "cadastre/PartyDialogs.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormAddDocument4.h"
#include "cadastre4/FormAnnex4.h"
#include "cadastre4/FormTitle4.h"
#include "cadastre4/NeighbourForms.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>

#include <optional>

namespace {

using DateEditDriving::Key;
using DateEditDriving::Retype;
using DateEditDriving::Leave;
using DateEditDriving::Pick;
using DateEditDriving::Shown;

// What the save or the dialog's OK did: "control|message" when refused, else the date written.
struct TOutcome {
    QString Refusal;
    QString Written;
};

// The value of Attribute of the first Element in a saved plan; "" when absent.
QString AttributeIn(const QByteArray& Xml, const char* Element, const char* Attribute) {
    const QRegularExpression re(QStringLiteral("<%1\\b[^>]*\\b%2=\"([^\"]*)\"")
                                    .arg(QString::fromLatin1(Element), QString::fromLatin1(Attribute)));
    return re.match(QString::fromUtf8(Xml)).captured(1);
}

using TCommit = std::function<TOutcome()>;
using TSteps = std::function<void(QDateEdit*, const TCommit&)>;

class DateFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        FUi.TakeBalloons = true;
    }
    void NewWindow() {
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        FForm->show();
    }
    template <class T> T* Form(const char* Field) const {
        return dynamic_cast<T*>(FForm->PageOf(QString::fromLatin1(Field)));
    }
    // "Сохранить" of the window; saved as a template, so that only the date is asked for.
    TOutcome Save(const char* Element, const char* Attribute) {
        TBoundaryPlan& plan = FForm->Plan();
        plan.TemplateMode = true;
        plan.FileName = FDir.filePath(QStringLiteral("plan.xml"));
        QFile::remove(plan.FileName);
        try {
            FForm->ActionSaveExecute();
        } catch (const EControlException& e) {
            EXPECT_FALSE(QFileInfo::exists(plan.FileName));
            return {e.ControlName + QLatin1Char('|') + e.Message(), {}};
        }
        return {{}, AttributeIn(ReadAll(plan.FileName), Element, Attribute)};
    }
    // The record dialog that Open raises: Steps run on its date Field; OK is its commit, and once
    // it takes the record the plan is saved.
    void InDialog(const std::function<void()>& Open, const char* Field, const std::function<void(QDialog&)>& Fill,
                  const std::function<TOutcome()>& Written, const TSteps& Steps) {
        bool shown = false;
        FUi.Dialogs = [&](QDialog& D) {
            shown = true;
            Fill(D);
            auto* date = D.findChild<QDateEdit*>(QString::fromLatin1(Field));
            auto* ok = D.findChild<QPushButton*>(QStringLiteral("ButtonOK"));
            EXPECT_TRUE(date && ok);
            if (!date || !ok)
                return int(QDialog::Rejected);
            Steps(date, [&]() -> TOutcome {
                try {
                    ok->click();
                } catch (const EControlException& e) {
                    EXPECT_EQ(e.Control.data(), date);
                    return {e.ControlName + QLatin1Char('|') + e.Message(), {}};
                }
                EXPECT_EQ(D.result(), int(QDialog::Accepted));
                return Written();
            });
            return D.result();
        };
        Open();
        EXPECT_TRUE(shown);
        FUi.Dialogs = nullptr;
    }
    static void Typed(QDialog& D, const char* Name, const QString& Text) {
        auto* e = D.findChild<QLineEdit*>(QString::fromLatin1(Name));
        ASSERT_TRUE(e) << Name;
        e->setText(Text);
        emit e->textEdited(Text);
    }

    struct TKind {
        const char* Name;
        // The refusal of the field left empty; "" when it is taken.
        QString Empty;
        std::function<void(const TSteps&)> Run;
    };
    std::vector<TKind> Kinds() {
        const QString required = QStringLiteral("|Не указано значение обязательного поля \"%1\"");
        return {
            {"the title's contractor", {},
             [this](const TSteps& Steps) {
                 NewWindow();
                 auto& title = Page<TTitle4Page>(FForm->Plan(), "FHeadNode");
                 title.Clients.Append();
                 title.Clients.Post();
                 Steps(Form<TFormTitle4>("FHeadNode")->EditCFDate, [this] { return Save("Contractor", "Date"); });
             }},
            {"the schema-03 contractor", {},
             [this](const TSteps& Steps) {
                 NewWindow();
                 FForm->ActionNew3Execute();
                 auto* page = Form<TFormEngineer>("FHeadNode");
                 FForm->TreeViewStruct->setCurrentItem(page->FTreeNode);
                 page->rbCF->click();
                 Steps(page->findChild<QDateEdit*>(QStringLiteral("EditCFDate")),
                       [this] { return Save("Contractor", "Date"); });
             }},
            {"the schema-03 upload date", {},
             [this](const TSteps& Steps) {
                 NewWindow();
                 FForm->ActionNew3Execute();
                 Steps(Form<TFormDocument>("FDocumentNode")->EditSenderDateUpload,
                       [this] { return Save("Sender", "Date_Upload"); });
             }},
            {"the client dialog's date", QStringLiteral("EditDateGet") + required.arg(QStringLiteral("Дата приемки работ")),
             [this](const TSteps& Steps) {
                 NewWindow();
                 auto* title = Form<TFormTitle4>("FHeadNode");
                 std::optional<QString> written;
                 InDialog([title] { title->PopupMenuAdd->actions()[0]->trigger(); }, "EditDateGet",
                          [](QDialog& D) {
                              Typed(D, "EditSurname", QStringLiteral("Иванова"));
                              Typed(D, "EditFirst", QStringLiteral("Анна"));
                          },
                          [&] {
                              const TOutcome saved = Save("Client", "Date");
                              written = saved.Written;
                              return saved;
                          },
                          Steps);
                 // Taken, the grid shows what the plan got.
                 ASSERT_EQ(title->GridClient->rowCount(), written ? 1 : 0);
                 if (written) {
                     EXPECT_EQ(title->GridClient->item(0, title->GridClient->columnCount() - 1)->text(),
                               QDate::fromString(*written, Qt::ISODate).toString(QStringLiteral("dd.MM.yyyy")));
                 }
             }},
            {"the appendix document's date", {},
             [this](const TSteps& Steps) {
                 NewWindow();
                 auto* appendix = Form<TFormAppendix4>("FAppendixNode");
                 InDialog([appendix] { appendix->Documents->ButtonAddClick(); }, "EditDate",
                          [](QDialog& D) { Typed(D, "EditNumber", QStringLiteral("15")); },
                          [appendix]() -> TOutcome {
                              static const QRegularExpression date(QStringLiteral("<Date>([^<]*)</Date>"));
                              return {{}, date.match(Written(*appendix->Model(), true)).captured(1)};
                          },
                          Steps);
             }},
        };
    }

    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

} // namespace

// Each way of giving a date, in each kind of date field: what the field shows after it is left,
// and what the save or OK then does.
TEST_F(DateFieldsTest, AFieldShowsWhatIsWrittenOrRefusesItAndIsMended) {
    const QString early = QStringLiteral("|'01.01.1014' - неверная дата");
    const QString empty = QStringLiteral("<empty>"); // the kind's own answer to an empty field
    const struct {
        const char* What;
        std::function<void(QDateEdit*)> Steps;
        QString Shown;
        QString Refusal; // after the field's objectName; "" when taken
        QString Written;
    } cases[] = {
        {"a slip of the century", [](QDateEdit* E) { Retype(E, QStringLiteral("01.01.1014")); },
         QStringLiteral("01.01.1014"), early, {}},
        {"the day that stands for no date", [](QDateEdit* E) { Retype(E, QStringLiteral("30.12.1899")); },
         QStringLiteral("30.12.1899"), QStringLiteral("|'30.12.1899' - неверная дата"), {}},
        {"the earliest date", [](QDateEdit* E) { Retype(E, QStringLiteral("31.12.1899")); },
         QStringLiteral("31.12.1899"), {}, QStringLiteral("1899-12-31")},
        {"an early date taken by Enter",
         [](QDateEdit* E) {
             Retype(E, QStringLiteral("01.01.1014"));
             Key(E, Qt::Key_Return, QStringLiteral("\r"));
         },
         QStringLiteral("01.01.1014"), early, {}},
        {"mended by typing",
         [](QDateEdit* E) {
             Retype(E, QStringLiteral("01.01.1014"));
             Leave(E);
             Retype(E, QStringLiteral("07.07.2014"));
         },
         QStringLiteral("07.07.2014"), {}, QStringLiteral("2014-07-07")},
        {"mended by the calendar, with the day the field held",
         [](QDateEdit* E) {
             Retype(E, QStringLiteral("12.03.2025"));
             Leave(E);
             Retype(E, QStringLiteral("01.01.1014"));
             Leave(E);
             Pick(E, QDate(2025, 3, 12));
         },
         QStringLiteral("12.03.2025"), {}, QStringLiteral("2025-03-12")},
        {"mended by the calendar, with another day",
         [](QDateEdit* E) {
             Retype(E, QStringLiteral("01.01.1014"));
             Leave(E);
             Pick(E, QDate(2014, 7, 7));
         },
         QStringLiteral("07.07.2014"), {}, QStringLiteral("2014-07-07")},
        {"mended by emptying",
         [](QDateEdit* E) {
             Retype(E, QStringLiteral("01.01.1014"));
             Leave(E);
             Key(E, Qt::Key_A, {}, Qt::ControlModifier);
             Key(E, Qt::Key_Backspace);
         },
         QString(), empty, {}},
    };
    for (const TKind& kind : Kinds()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(kind.Name) + ": " + c.What);
            kind.Run([&](QDateEdit* Edit, const TCommit& Commit) {
                ASSERT_TRUE(Edit);
                c.Steps(Edit);
                FUi.Balloons.clear();
                Leave(Edit);
                EXPECT_EQ(Shown(Edit), c.Shown);
                const bool refused = c.Refusal == empty ? !kind.Empty.isEmpty() : !c.Refusal.isEmpty();
                // Refused as the field is last left, at the field, with what it shows.
                if (refused && c.Refusal != empty) {
                    ASSERT_FALSE(FUi.Balloons.isEmpty());
                    EXPECT_EQ(FUi.Balloons.last().Control.data(), Edit);
                    EXPECT_EQ(FUi.Balloons.last().Text, c.Refusal.mid(1) + QLatin1Char('.'));
                } else {
                    EXPECT_TRUE(FUi.Balloons.isEmpty());
                }
                const TOutcome done = Commit();
                EXPECT_EQ(done.Refusal, c.Refusal == empty ? kind.Empty
                                        : refused           ? Edit->objectName() + c.Refusal
                                                            : QString());
                EXPECT_EQ(done.Written, c.Written);
                // A refused field keeps what it showed.
                EXPECT_EQ(Shown(Edit), c.Shown);
            });
        }
    }
}

// A plan read with a date too early to show shows it, at the field and in the clients' grid, and
// the save refuses it there; the earliest date comes back as it was read.
TEST_F(DateFieldsTest, APlanReadWithAnEarlyDateShowsIt) {
    const struct {
        const char* Date;
        QString Shown;
        QString Refusal;
    } cases[] = {
        {"1014-01-01", QStringLiteral("01.01.1014"), QStringLiteral("EditCFDate|'01.01.1014' - неверная дата")},
        {"1899-12-30", QStringLiteral("30.12.1899"), QStringLiteral("EditCFDate|'30.12.1899' - неверная дата")},
        {"1899-12-31", QStringLiteral("31.12.1899"), {}},
    };
    const QByteArray good = ReadAll(Plan4Fixture(QStringLiteral("new04.xml")));
    ASSERT_TRUE(good.contains("<Contractor Date=\"2025-03-12\">"));
    ASSERT_TRUE(good.contains("<Client Date=\"2025-03-06\">"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Date);
        QByteArray plan = good;
        plan.replace("<Contractor Date=\"2025-03-12\">", QByteArray("<Contractor Date=\"") + c.Date + "\">");
        plan.replace("<Client Date=\"2025-03-06\">", QByteArray("<Client Date=\"") + c.Date + "\">");
        const QString file = FDir.filePath(QStringLiteral("early.xml"));
        WriteAll(file, plan);
        QDir().mkpath(FDir.filePath(QStringLiteral("Images")));
        WriteAll(FDir.filePath(QStringLiteral("Images/drawing.pdf")), "drawing");
        // A page not built yet holds such a date as a read one does: the save answers the same.
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
        ASSERT_FALSE(FForm->Node(QStringLiteral("FHeadNode"))->data(0, Qt::UserRole).value<TFormAbstract*>());
        auto& unbuilt = Page<TTitle4Page>(FForm->Plan(), "FHeadNode");
        unbuilt.Clients.Append();
        unbuilt.Clients.Post();
        unbuilt.CFDate.Date = QDate::fromString(QString::fromLatin1(c.Date), Qt::ISODate);
        const TOutcome saved = Save("Contractor", "Date");
        EXPECT_EQ(saved.Refusal, c.Refusal);
        EXPECT_EQ(saved.Written, c.Refusal.isEmpty() ? QString::fromLatin1(c.Date) : QString());
        NewWindow();
        FUi.FileNames << file;
        FForm->ActionOpenExecute();
        auto* title = Form<TFormTitle4>("FHeadNode");
        ASSERT_TRUE(title);
        EXPECT_EQ(Shown(title->EditCFDate), c.Shown);
        ASSERT_EQ(title->GridClient->rowCount(), 1);
        EXPECT_EQ(title->GridClient->item(0, title->GridClient->columnCount() - 1)->text(), c.Shown);
        // The client's dialog shows it too, and its OK takes it only when a field can show it.
        title->GridClient->setCurrentCell(0, 0);
        InDialog([title] { title->ButtonEditClick(); }, "EditDateGet", [](QDialog&) {}, [] { return TOutcome(); },
                 [&](QDateEdit* Edit, const TCommit& Commit) {
                     EXPECT_EQ(Shown(Edit), c.Shown);
                     EXPECT_EQ(Commit().Refusal,
                               c.Refusal.isEmpty() ? QString() : QString(c.Refusal).replace(QStringLiteral("EditCFDate"),
                                                                                           QStringLiteral("EditDateGet")));
                     EXPECT_EQ(Shown(Edit), c.Shown);
                 });
        EXPECT_EQ(title->GridClient->item(0, title->GridClient->columnCount() - 1)->text(), c.Shown);
        // "Сохранить" as it is: refused at the field, or the file the same as read.
        FForm->Plan().FileName = file;
        try {
            FForm->ActionSaveExecute();
            EXPECT_EQ(c.Refusal, QString());
            EXPECT_EQ(ReadAll(file), plan);
        } catch (const EControlException& e) {
            EXPECT_EQ(e.ControlName + QLatin1Char('|') + e.Message(), c.Refusal);
            EXPECT_EQ(e.Control.data(), title->EditCFDate);
            EXPECT_EQ(ReadAll(file), plan);
        }
        EXPECT_EQ(Shown(title->EditCFDate), c.Shown);
    }
}

// Every date of every record dialog of the editors refuses a date too early to show as OK is
// pressed, naming it at its field; a day picked in the calendar, the day the field held included,
// mends it, so that OK no longer names that field.
TEST_F(DateFieldsTest, EveryDateOfEveryRecordDialogRefusesAnEarlyDateUntilMended) {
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
    const auto ok = [](TFormRecord& Dialog) -> QPointer<QWidget> {
        try {
            Dialog.ButtonOKClick();
        } catch (const EControlException& e) {
            return e.Control;
        }
        return nullptr;
    };
    for (auto& [what, dialog] : dialogs) {
        for (QDateEdit* date : dialog->findChildren<QDateEdit*>()) {
            SCOPED_TRACE(std::string(what) + " " + date->objectName().toStdString());
            TRecordTable table(TRecordTable::DocumentFields());
            dialog->OpenForRecord(rmAdd, table);
            dialog->show();
            Retype(date, QStringLiteral("12.03.2025"));
            Leave(date);
            Retype(date, QStringLiteral("01.01.1014"));
            Leave(date);
            EXPECT_EQ(ok(*dialog).data(), date);
            EXPECT_EQ(Shown(date), QStringLiteral("01.01.1014"));
            Pick(date, QDate(2025, 3, 12));
            EXPECT_EQ(Shown(date), QStringLiteral("12.03.2025"));
            EXPECT_NE(ok(*dialog).data(), date);
            dialog->hide();
        }
    }
}
