// A new two-parcel plan made in the plan window as an engineer makes it, with the address directory
// installed and without it: every "Сохранить" either names at its control what is still missing
// (nothing is written then) or writes a plan the state's schema takes.

#include "Cadastre4TestUtil.h"

#include "cadastre/FormAddress.h"
#include "cadastre/FormMP.h"
#include "cadastre/Kladr.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormParcels4.h"
#include "cadastre4/FormTitle4.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPointer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>

// A namespace of its own: the sources of this program are compiled together.
namespace new_plan_walk_test {

// A directory with one region, its district and a stanitsa in the district (no city above it).
void MakeDirectory(const QString& FileName) {
    // A connection name of its own leaves Qt's default database connection alone, and the same
    // name removes the connection at the end.
    const QString connection = QStringLiteral("walk-kladr");
    {
        // The inner scope destroys db and q before removeDatabase runs; Qt requires that no handle
        // or query of a connection is alive when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(FileName);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char* table : {"regions", "districts", "cities", "towns", "streets"})
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE %1 (NAME TEXT, SOCR TEXT, CODE TEXT, OKATO TEXT, "
                                              "\"INDEX\" TEXT)")
                                   .arg(QLatin1String(table))));
        // The first element of a row names its table; the other five follow the column order NAME,
        // SOCR, CODE, OKATO, INDEX. The codes nest: the district's 23028... begins with the
        // region's 23, and the stanitsa's 2302800000700 begins with the district's 23028. The
        // tables cities and streets stay empty.
        const char* rows[][6] = {
            {"regions", "Краснодарский", "край", "2300000000000", "03000000000", ""},
            {"districts", "Северский", "р-н", "2302800000000", "03243000000", "353240"},
            {"towns", "Григорьевская", "ст-ца", "2302800000700", "03243810001", "353254"},
        };
        for (const auto& r : rows) {
            // A table name cannot be bound as a parameter, so it is put into the text; the values
            // are bound by position, which is why the loop below starts at 1.
            q.prepare(QStringLiteral("INSERT INTO %1 VALUES (?, ?, ?, ?, ?)").arg(QLatin1String(r[0])));
            for (int i = 1; i < 6; ++i)
                q.addBindValue(QString::fromUtf8(r[i]));
            ASSERT_TRUE(q.exec());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Sends a press and a release for each character straight to W, so the window need not be active
// or W focused. Existing text is not cleared first.
void Type(QWidget* W, const QString& Text) {
    for (const QChar c : Text) {
        // Digits and the point get their real key codes ('3' gives Qt::Key_0 + 3, that is Key_3);
        // every other character goes as Key_A, with the true character in the event's text, which
        // is what Qt's editors insert.
        const int key = c.isDigit() ? Qt::Key_0 + c.digitValue() : c == QLatin1Char('.') ? Qt::Key_Period : Qt::Key_A;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(W, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(W, &release);
    }
}

// Delivers only the focus-out event, with Tab as the reason; no other widget receives the focus.
void Leave(QWidget* W) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(W, &out);
}

// The user picks the entry whose text starts with Text in a look-up of the address dialog.
void Pick(QComboBox* Combo, const QString& Text) {
    // findText gives -1 when nothing matches, and the check below then returns from Pick with the
    // selection unchanged.
    const int i = Combo->findText(Text, Qt::MatchStartsWith);
    ASSERT_GE(i, 0) << Text.toStdString();
    Combo->setCurrentIndex(i);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so handlers
    // connected to it need this explicit emit.
    emit Combo->activated(i);
}

// Climbs the parent chain beginning with W itself and returns the nearest widget of type T, or
// nullptr when there is none or W is null.
template <class T> T* Ancestor(QWidget* W) {
    for (; W; W = W->parentWidget())
        if (auto* t = dynamic_cast<T*>(W))
            return t;
    return nullptr;
}

// The parameter tells whether the address directory is installed.
class NewPlanWalk : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        // Set before the window is built, so that settings looked up under this variable come from
        // an empty temporary folder and not from the user's own.
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        // The folder exists in both runs; only the database file in it makes the difference.
        QDir().mkpath(FDir.filePath(QStringLiteral("KLADR")));
        if (GetParam())
            MakeDirectory(FDir.filePath(QStringLiteral("KLADR/kladr.sqlite")));
        SetKladrFolder(FDir.filePath(QStringLiteral("KLADR")));
        ResetSharedKladr();
        FUi.TakeBalloons = true;
        FForm = std::make_unique<TFormMP>(&Plan4Pages());
    }
    void TearDown() override {
        // The window goes first, while the directory settings, the scripted services and the
        // temporary folders it may use are still in place.
        FForm.reset();
        SetKladrFolder({});
        ResetSharedKladr();
    }
    QTemporaryDir FConfig;
    QTemporaryDir FDir;
    TScriptedUiServices FUi;
    // Declared after FUi, which it refers to, and before FForm: members are destroyed in reverse
    // order, so the scope outlives the window and the services outlive the scope.
    TUiServicesScope FScope{FUi};
    std::unique_ptr<TFormMP> FForm;
};

// The save is repeated in a loop: each refusal names a control, the answers map supplies what an
// engineer would do there, and the next save must get further, until the file is written.
TEST_P(NewPlanWalk, EverySaveNamesWhatIsMissingUntilThePlanValidates) {
    const bool kladr = GetParam();
    WriteAll(FDir.filePath(QStringLiteral("drawing.pdf")), "drawing");
    TBoundaryPlan& plan = FForm->Plan();
    TTitle4Page& title = Page<TTitle4Page>(plan, "FHeadNode");
    const auto typed = [](const char* Text) {
        return [Text](QWidget* Control) { Type(Control, QString::fromUtf8(Text)); };
    };
    // The address dialog as the engineer fills it, asked for on each parcel: with the directory
    // the region, the district and the stanitsa are picked and the codes come with them; without
    // it the region is picked from the state's list and the codes are typed once the save names
    // them.
    int addressAsks = 0;
    const auto address = [&](QWidget* Control) {
        auto* page = Ancestor<TFormNewParcel4>(Control);
        ASSERT_TRUE(page);
        // Becomes null by itself when the dialog is destroyed, which is how the check after the
        // click sees that it is gone.
        QPointer<QDialog> asked;
        // Must be in place before the click on ButtonAddress below, during which the dialog is
        // shown and this handler fills it.
        FUi.Dialogs = [&](QDialog& D) {
            // A dialog made for this address: what it shows comes from the parcel's address.
            auto& dialog = dynamic_cast<TFormAddress&>(D);
            asked = &D;
            if (kladr) {
                Pick(dialog.ComboRegions, QStringLiteral("Краснодарский"));
                Pick(dialog.ComboDistricts, QStringLiteral("Северский"));
                Pick(dialog.ComboTowns, QStringLiteral("Григорьевская"));
                EXPECT_EQ(dialog.EditOKATO->text(), QStringLiteral("03243810001"));
                EXPECT_EQ(dialog.EditKLADR->text(), QStringLiteral("2302800000700"));
            } else if (dialog.ComboRegions->currentIndex() <= 0) {
                // The state's regions stand in for the directory's.
                EXPECT_GT(dialog.ComboRegions->count(), 80);
                Pick(dialog.ComboRegions, QStringLiteral("Краснодарский край"));
                // Without the directory the stanitsa is free text, so it is expected in the plan
                // under Other and not as a Locality.
                Type(dialog.EditOther, QStringLiteral("ст-ца Григорьевская, уч. 1"));
            } else {
                // The second visit to the same parcel: the region picked before is selected again
                // from the parcel's address, so the index is above 0 and only the codes are left
                // to type.
                Type(dialog.EditOKATO, QStringLiteral("03243810001"));
                Type(dialog.EditKLADR, QStringLiteral("2302800000700"));
            }
            dialog.ButtonOk->click();
            return D.result();
        };
        page->ButtonAddress->click();
        // The handler refers to the local variable asked, so it is dropped before that variable
        // goes out of scope.
        FUi.Dialogs = nullptr;
        EXPECT_TRUE(asked.isNull()) << "the address dialog outlives its use";
        ++addressAsks;
    };
    // Keyed by the control name the exception carries. A refusal at a control not listed here
    // fails the test in the loop below.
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
        {QStringLiteral("EditReason"), typed("Раздел земельного участка")},
        {QStringLiteral("GridClient"),
         [&](QWidget*) {
             // The client goes into the page's table through the record, not through the dialog,
             // so the page has to be told to refresh its grid.
             TClient4Record r(ctPerson);
             r.OpenClient(rmAdd, title.Clients);
             r.Surname.Text = QStringLiteral("Иванова");
             r.First.Text = QStringLiteral("Анна");
             r.DateGet.Date = QDate(2025, 3, 6);
             r.Accept();
             FForm->PageOf(QStringLiteral("FHeadNode"))->UpdateControls();
         }},
        {QStringLiteral("GridImage"),
         [&](QWidget*) {
             Page<TAppliedFile4Page>(plan, "FDiagramNode").Files.Add(FDir.filePath(QStringLiteral("drawing.pdf")));
             FForm->PageOf(QStringLiteral("FDiagramNode"))->UpdateControls();
         }},
        {QStringLiteral("GridNewParcel"),
         [&](QWidget* Control) {
             auto* formation = Ancestor<TFormAbstract>(Control);
             ASSERT_TRUE(formation);
             auto* add = formation->findChild<QPushButton*>(QStringLiteral("ButtonAddNewParcel"));
             ASSERT_TRUE(add);
             // Two parcels, each with what its page asks for but the address.
             for (const char* definition : {":ЗУ1", ":ЗУ2"}) {
                 // Each click brings the new parcel's page to the front of PanelFrame, so the
                 // current widget read next belongs to the parcel just added.
                 add->click();
                 auto* shown = dynamic_cast<TFormAbstract*>(FForm->PanelFrame->currentWidget());
                 ASSERT_TRUE(shown);
                 auto* p = dynamic_cast<TNewParcel4Page*>(shown->Model());
                 ASSERT_TRUE(p);
                 FillNewParcel(*p);
                 // Comes after FillNewParcel, so that the two parcels differ in their definition;
                 // the address is then emptied to make the save ask for it.
                 p->SetIdentifyingText(QString::fromUtf8(definition));
                 p->Address.Clear();
                 shown->UpdateControls();
             }
             dynamic_cast<TDocument4Page&>(*plan.Document4()).AddCoordSystem({0, QStringLiteral("МСК-23, зона 1"), {}});
             FForm->PageOf(QStringLiteral("FDocumentNode"))->UpdateControls();
         }},
        {QStringLiteral("EditAddress"), address},
    };
    QDir().mkpath(FDir.filePath(QStringLiteral("out")));
    plan.FileName = FDir.filePath(QStringLiteral("out/plan.xml"));
    QStringList asked;
    // The limit ends a walk that makes no progress. Were each control but the address asked for
    // once, ten refusals plus two for addresses would come with the directory, and ten plus four
    // without it.
    for (int i = 0; i < 30; ++i) {
        try {
            FForm->ActionSaveExecute();
            break;
        } catch (const EControlException& e) {
            asked << e.ControlName + QLatin1Char('|') + e.Message();
            EXPECT_FALSE(QFileInfo::exists(plan.FileName)) << e.Message().toStdString();
            ASSERT_TRUE(e.Control) << e.ControlName.toStdString();
            // Emptied so that the count of one below concerns this refusal alone.
            FUi.Balloons.clear();
            EControlException::ShowAtControl(e, false);
            ASSERT_EQ(FUi.Balloons.size(), 1);
            const auto answer = answers.find(e.ControlName);
            ASSERT_NE(answer, answers.end()) << e.ControlName.toStdString() << ": " << e.Message().toStdString();
            answer->second(e.Control);
        }
    }
    // Also catches a loop that ran out of attempts, and then prints every refusal in order.
    ASSERT_TRUE(QFileInfo::exists(plan.FileName)) << asked.join(QLatin1Char('\n')).toStdString();
    // Each parcel's address is asked for at its page; without the directory its codes once more.
    const QString missing = QStringLiteral("EditAddress|Не указано значение обязательного поля \"%1\"");
    // The bar ends the control name, and "EditCFAddress|" does not contain "EditAddress|", so the
    // contractor field's refusal is not picked up.
    const QStringList addressAsked = asked.filter(QStringLiteral("EditAddress|"));
    const QStringList expectedAsks =
        kladr ? QStringList{missing.arg(QStringLiteral("Адрес")), missing.arg(QStringLiteral("Адрес"))}
              : QStringList{missing.arg(QStringLiteral("Адрес")), missing.arg(QStringLiteral("Адрес: Код ОКАТО")),
                            missing.arg(QStringLiteral("Адрес")), missing.arg(QStringLiteral("Адрес: Код ОКАТО"))};
    EXPECT_EQ(addressAsked, expectedAsks);
    // The counter grows only at the end of the address answer, so equality shows that no answer
    // broke off early.
    EXPECT_EQ(addressAsks, addressAsked.size());

    QProcess xmllint;
    xmllint.start(QStringLiteral(XMLLINT), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                            QStringLiteral(PLAN04_XSD), plan.FileName});
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
    const QByteArray saved = ReadAll(plan.FileName);
    // The space after the name keeps longer element names that begin with NewParcel out of the
    // count.
    EXPECT_EQ(saved.count("<NewParcel "), 2);
    if (kladr) {
        // A stanitsa in a district is a locality: the village-council level takes only "с/с".
        EXPECT_EQ(saved.count("<Locality Name=\"Григорьевская\" Type=\"ст-ца\"/>"), 2);
        EXPECT_FALSE(saved.contains("<Soviet_Village"));
        // One unbroken string checks the order of the elements as well as their values. The postal
        // code 353254 is that of the stanitsa's row, not the district's 353240.
        EXPECT_EQ(saved.count("<Code_OKATO>03243810001</Code_OKATO><Code_KLADR>2302800000700</Code_KLADR>"
                              "<Postal_Code>353254</Postal_Code><Region>23</Region>"),
                  2);
    } else {
        // No Postal_Code stands between the codes and the region here, as none was typed and there
        // is no directory to bring one.
        EXPECT_EQ(saved.count("<Code_OKATO>03243810001</Code_OKATO><Code_KLADR>2302800000700</Code_KLADR>"
                              "<Region>23</Region><Other>ст-ца Григорьевская, уч. 1</Other>"),
                  2);
    }
}

INSTANTIATE_TEST_SUITE_P(Directory, NewPlanWalk, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& I) { return I.param ? "WithKladr" : "WithoutKladr"; });

} // namespace new_plan_walk_test
