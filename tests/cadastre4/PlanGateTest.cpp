// What a plan's save and open do with what they cannot take: a text XML cannot hold refused by its
// field and nothing written, a point number left as read, a writer that fails at any step (memory,
// disk, a rename) leaving the old plan and its package, and a failed open bringing back the plan
// on screen as it was.

#include "Plan4WindowTest.h"

#include "cadastre/FormMP.h"
#include "cadastre4/Cadastre4Services.h"
#include "cadastre4/FormTitle4.h"
#include "cadastre4/Geodata4Model.h"

#include "widgets/UiServices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <new>

namespace {

// Every file below Folder with its bytes.
QMap<QString, QByteArray> FilesOf(const QString& Folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(Folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        files.insert(QDir(Folder).relativeFilePath(f), ReadAll(f));
    }
    return files;
}

// The plan window, whose read of a file can be made to fail once the plan on screen is gone.
class TFailingRead final : public TFormMP {
public:
    TFailingRead() : TFormMP(&Plan4Pages()) {}
    bool Fail = false;

protected:
    std::unique_ptr<TBoundaryPlan> ReadPlan(const QString& File, const TPlanCheck& Checked) override {
        if (std::exchange(Fail, false))
            throw EConvertError(QStringLiteral("read failed"));
        return TFormMP::ReadPlan(File, Checked);
    }
};

class PlanGateTest : public TPlan4WindowTest {
protected:
    void SetUp() override {
        TPlan4WindowTest::SetUp();
        PlaceFilledPlan();
    }
    void TearDown() override {
        PlanWriteFault() = nullptr;
        PlanRenameFault() = nullptr;
    }
    // Opens File in the window; the message it gave, empty for none.
    QString Open(TFormMP& Form, const QString& File) {
        FUi.Messages.clear();
        FUi.FileNames << File;
        Form.ActionOpenExecute();
        return FUi.Messages.isEmpty() ? QString() : FUi.Messages.last().Text;
    }
    // The message of the window's save, empty when it saved.
    static QString Save(TFormMP& Form) {
        try {
            Form.ActionSaveExecute();
        } catch (const ETerravox& e) {
            return e.Message();
        }
        return {};
    }
    QLineEdit* TitleEdit(TFormMP& Form, const char* Name) {
        Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FHeadNode")));
        return Form.PageOf(QStringLiteral("FHeadNode"))->findChild<QLineEdit*>(QString::fromLatin1(Name));
    }
    static void TypeInto(QLineEdit* Edit, const QString& Text) {
        Edit->setText(Text);
        emit Edit->textEdited(Text);
    }
};

// The plan file with its declaration of that version and encoding.
QByteArray Declared(QByteArray Plan, const QByteArray& Version, const QByteArray& Encoding) {
    if (Plan.startsWith("<?xml"))
        Plan.remove(0, Plan.indexOf("?>") + 2);
    return "<?xml version=\"" + Version + "\" encoding=\"" + Encoding + "\"?>" + Plan;
}

// The plan file with the contractor's telephone replaced by Value (raw XML).
QByteArray WithTelephone(const QByteArray& Plan, const QByteArray& Value, const QByteArray& Version = "1.0") {
    QByteArray p = Plan;
    p.replace("<Telephone>+7 495 000-00-00</Telephone>", "<Telephone>" + Value + "</Telephone>");
    return Declared(p, Version, "UTF-8");
}

} // namespace

// A text with a character XML cannot hold, however it came into the plan, is refused naming its
// field (or its section and place) and the value as given; the plan and its package stay as they
// were, and no file is left beside them.
TEST_F(PlanGateTest, ATextXmlCannotHoldIsRefusedByItsFieldAndNothingIsWritten) {
    const struct {
        const char* Kind;
        QString Text;
        const char* Shown;
    } kinds[] = {
        {"vertical tab", QStringLiteral("+7 495\x0B""000"), "+7 495<U+000B>000"},
        {"start of heading", QStringLiteral("\x01+7 495"), "<U+0001>+7 495"},
        {"nul", QString(QChar(0)) + QStringLiteral("1"), "<U+0000>1"},
        {"escape", QStringLiteral("12\x1B"), "12<U+001B>"},
        {"not a character", QStringLiteral("8") + QChar(0xFFFF), "8<U+FFFF>"},
        {"half a surrogate pair", QStringLiteral("8") + QChar(0xD83D), "8<U+D83D>"},
    };
    ASSERT_TRUE(QFile::copy(FPlan, FDir.filePath(QStringLiteral("plan.zip")))); // stands for the package
    const QMap<QString, QByteArray> before = FilesOf(FDir.path());
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.Kind);
        // Typed into the field (what no font shows is not put on screen: only reached below).
        if (k.Text.back().unicode() < 0xD800) {
            TFormMP form(&Plan4Pages());
            ASSERT_EQ(Open(form, FPlan), QString());
            TypeInto(TitleEdit(form, "EditCFPhone"), k.Text);
            const QString said = Save(form);
            EXPECT_TRUE(said.startsWith(QStringLiteral("Недопустимый символ в поле \"Контактный телефон\": в значении \"") +
                                        QString::fromUtf8(k.Shown) + QLatin1Char('"')))
                << said.toStdString();
            EXPECT_EQ(FilesOf(FDir.path()), before);
            // A template takes no such text either.
            form.Plan().TemplateMode = true;
            EXPECT_TRUE(Save(form).startsWith(QStringLiteral("Недопустимый символ в поле \"Контактный телефон\"")));
            EXPECT_EQ(FilesOf(FDir.path()), before);
        }
        // In a grid cell of a point (no field of its own): named by its section and place.
        {
            std::unique_ptr<TBoundaryPlan> plan = TBoundaryPlan::Open(FPlan, &Plan4Pages());
            auto& parcels = Page<TParcels4Page>(*plan, "FFormParcelsNode");
            auto* parcel = dynamic_cast<TNewParcel4Page*>(parcels.WrittenOrder().value(0));
            ASSERT_TRUE(parcel);
            const int point = parcel->Geo().Contours().front().Rings.front().Points.front().Id;
            parcel->Geo().SetFixing(point, k.Text);
            try {
                plan->SavePlan();
                ADD_FAILURE() << "saved";
            } catch (const ETerravox& e) {
                EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Раздел \"Образование участков\": Значение \"%1\" (")
                                                       .arg(QString::fromUtf8(k.Shown))))
                    << e.Message().toStdString();
                EXPECT_TRUE(e.Message().contains(QStringLiteral("NewOrdinate, атрибут Geopoint_Zacrep")))
                    << e.Message().toStdString();
            }
            EXPECT_EQ(FilesOf(FDir.path()), before);
        }
    }
    // Read from a file: XML 1.0 holds no such character, not even as a reference, and a document of
    // another version is read as one of 1.0: the file is refused by its name and line.
    for (const QByteArray& version : {QByteArray("1.0"), QByteArray("1.1")}) {
        SCOPED_TRACE(version.constData());
        const QString file = FDir.filePath(QStringLiteral("control.xml"));
        WriteAll(file, WithTelephone(ReadAll(FPlan), "+7&#x0B;495", version));
        TFormMP form(&Plan4Pages());
        const QString said = Open(form, file);
        EXPECT_TRUE(said.contains(QDir::toNativeSeparators(file)) && said.contains(QStringLiteral("в строке")))
            << said.toStdString();
        EXPECT_TRUE(form.FFileName().isEmpty());
        QFile::remove(file);
    }
}

// A text longer than the schema takes is shown whole in its field, kept whole by an edit elsewhere,
// and refused by the save naming its place and length: never cut.
TEST_F(PlanGateTest, ATextTooLongForTheSchemaIsShownWholeAndRefusedNeverCut) {
    const QString phone = QStringLiteral("8").repeated(60);
    WriteAll(FPlan, WithTelephone(ReadAll(FPlan), phone.toUtf8()));
    const QMap<QString, QByteArray> before = FilesOf(FDir.path());
    TFormMP form(&Plan4Pages());
    ASSERT_EQ(Open(form, FPlan), QString());
    QLineEdit* edit = TitleEdit(form, "EditCFPhone");
    EXPECT_EQ(edit->text(), phone);
    // Typing at its end takes nothing more, and cuts nothing.
    edit->setCursorPosition(int(phone.size()));
    edit->insert(QStringLiteral("9"));
    EXPECT_EQ(edit->text(), phone);
    TypeInto(edit, phone);
    const QString said = Save(form);
    EXPECT_TRUE(said.contains(QStringLiteral("Title/Contractor/Telephone: значение длиной 60 символов, допускается не более 50")))
        << said.toStdString();
    EXPECT_EQ(FilesOf(FDir.path()), before);
    // As a template it is written whole, and read back whole.
    form.Plan().TemplateMode = true;
    ASSERT_EQ(Save(form), QString());
    EXPECT_TRUE(ReadAll(FPlan).contains("<Telephone>" + phone.toUtf8() + "</Telephone>"));
}

// A point number is optional in the schema: a point read without one stays without (its place
// in the ring is not made its number) and is saved without it; a new point's prefix without a
// number is asked for, naming the point.
TEST_F(PlanGateTest, APointReadWithoutANumberKeepsNoneAndIsSavedWithout) {
    const struct {
        const char* Case;
        QByteArray Attributes; // of the second point
        const char* Name;
    } cases[] = {
        {"no number", "", ""},
        {"an empty number", " Num_Geopoint=\"\"", ""},
        {"a new point without its number", " Point_Pref=\"н\"", "н"},
        {"a new point with an empty number", " Point_Pref=\"н\" Num_Geopoint=\"\"", "н"},
        {"a number", " Point_Pref=\"н\" Num_Geopoint=\"5\"", "н5"},
    };
    const QByteArray plan = ReadAll(FPlan);
    const QByteArray second = "<NewOrdinate X=\"100.50\" Y=\"10.25\" Num_Geopoint=\"2\"/>";
    ASSERT_TRUE(plan.contains(second));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QByteArray changed = plan;
        changed.replace(second, "<NewOrdinate X=\"100.50\" Y=\"10.25\"" + c.Attributes + "/>");
        WriteAll(FPlan, changed);
        std::unique_ptr<TBoundaryPlan> opened = TBoundaryPlan::Open(FPlan, &Plan4Pages());
        auto& parcels = Page<TParcels4Page>(*opened, "FFormParcelsNode");
        auto* parcel = dynamic_cast<TNewParcel4Page*>(parcels.WrittenOrder().value(0));
        ASSERT_TRUE(parcel);
        const auto& points = parcel->Geo().Contours().front().Rings.front().Points;
        ASSERT_EQ(points.size(), 4u);
        EXPECT_EQ(points[1].FName, QString::fromUtf8(c.Name));
        const QString said = Failure([&] { opened->SavePlan(); });
        if (QByteArray(c.Name) != "н") {
            // The number is optional in the schema: a point without one is saved without it.
            EXPECT_EQ(said, QString());
            if (QByteArray(c.Name).isEmpty()) {
                EXPECT_TRUE(ReadAll(FPlan).contains("<NewOrdinate X=\"100.50\" Y=\"10.25\"/>"));
            }
        } else {
            EXPECT_EQ(said, QStringLiteral("TreeMain|Не указан номер точки (контур №1, полигон №1, точка 2 по порядку)"))
                << said.toStdString();
        }
    }
}

// A plan opened from a file whose contour names by Ent_Sys a system the plan does not list opens,
// and its save is refused at the page's coordinate-system choice, naming the contour and the id
// as the file gives it; the plan file stays as it was.
TEST_F(PlanGateTest, AContourInASystemThePlanDoesNotListIsRefusedAtTheSave) {
    const QByteArray plan = ReadAll(FPlan);
    const QByteArray reference = "Ent_Sys=\"ID_1\"";
    ASSERT_EQ(plan.count(reference), 1);
    const struct {
        const char* Case;
        QByteArray EntSys; // nullptr: the file as it is
        const char* Said;  // the id named; nullptr: saved
        const char* Other = nullptr; // another refusal said instead
    } cases[] = {
        {"a listed system", "ID_1", nullptr},
        {"an id the plan lacks", "ID_2", "ID_2"},
        {"another case", "id_1", "id_1"},
        {"a trailing blank", "ID_1 ", "ID_1 "},
        {"Cyrillic look-alikes", "\xd0\x86" "D_1", "\xd0\x86" "D_1"},
        // No system at all: the page asks for one.
        {"empty", "", "", "ComboBoxCS|Не указано значение обязательного поля \"Система координат\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        QByteArray changed = plan;
        changed.replace(reference, "Ent_Sys=\"" + c.EntSys + "\"");
        WriteAll(FPlan, changed);
        std::unique_ptr<TBoundaryPlan> opened = TBoundaryPlan::Open(FPlan, &Plan4Pages());
        const QString said = Failure([&] { opened->SavePlan(); });
        if (!c.Said) {
            EXPECT_EQ(said, QString());
            continue;
        }
        EXPECT_EQ(said, c.Other ? QString::fromUtf8(c.Other)
                                : QStringLiteral("ComboBoxCS|Система координат \"%1\" (STD_MP/Package/FormParcels/NewParcel "
                                                 "\":ЗУ1\"/Entity_Spatial, атрибут Ent_Sys) отсутствует в списке систем "
                                                 "координат межевого плана. Выберите систему координат из списка.")
                                      .arg(QString::fromUtf8(c.Said)))
            << said.toStdString();
        EXPECT_EQ(ReadAll(FPlan), changed);
        // The window goes to the parcel whose contour it is.
        try {
            opened->SavePlan();
        } catch (const EControlException& e) {
            EXPECT_EQ(e.Source, Page<TParcels4Page>(*opened, "FFormParcelsNode").WrittenOrder().value(0));
        }
    }
}

// A write of the plan's text that fails at any of its steps (a lack of memory, a failed write)
// ends in the save's refusal in words: no exception leaves the writer's destructor or its C
// callback, the old plan and its package stay, no file is left beside them, and the window saves
// again afterwards. The copy an open makes of the plan on screen fails the same way and the plan
// stays on screen.
TEST_F(PlanGateTest, AWriterFailingAtAnyStepRefusesTheSaveAndTheProgramLivesOn) {
    TFormMP form(&Plan4Pages());
    ASSERT_EQ(Open(form, FPlan), QString());
    ASSERT_EQ(Save(form), QString()); // makes the package
    const QMap<QString, QByteArray> before = FilesOf(FDir.path());
    ASSERT_TRUE(before.contains(QStringLiteral("plan.zip")));
    TypeInto(TitleEdit(form, "EditCFPhone"), QStringLiteral("+7 495 111-11-11"));
    int steps = 0;
    PlanWriteFault() = [&] { ++steps; };
    ASSERT_EQ(Save(form), QString());
    PlanWriteFault() = nullptr;
    ASSERT_GT(steps, 2);
    const QMap<QString, QByteArray> saved = FilesOf(FDir.path());
    WriteAll(FPlan, before[QStringLiteral("plan.xml")]);
    WriteAll(FDir.filePath(QStringLiteral("plan.zip")), before[QStringLiteral("plan.zip")]);
    // The files put back stand for the plan as read: its saves are not asked about them.
    form.Plan().Stamp = TFileStamp::Of(FPlan);
    const struct {
        const char* Kind;
        std::function<void()> Throw;
        QString Says;
    } faults[] = {
        {"memory", [] { throw std::bad_alloc(); },
         QStringLiteral("Недостаточно памяти, чтобы сохранить файл \"%1\". Файл не записан.")
             .arg(QDir::toNativeSeparators(FPlan))},
        {"disk", [] { throw EInOutError(QStringLiteral("Нет места на диске")); }, QStringLiteral("Нет места на диске")},
    };
    for (const auto& f : faults)
        for (int step = 1; step <= steps; ++step) {
            SCOPED_TRACE(testing::Message() << f.Kind << " at write " << step);
            int n = 0;
            PlanWriteFault() = [&] {
                if (++n == step)
                    f.Throw();
            };
            EXPECT_EQ(Save(form), f.Says);
            EXPECT_EQ(FilesOf(FDir.path()), before);
            // Opening over it: the copy fails as the save did, and the plan on screen is kept while
            // the file is read.
            n = 0;
            form.Plan().FileName = FDir.filePath(QStringLiteral("other.xml"));
            EXPECT_EQ(Open(form, FPlan), QString());
            EXPECT_EQ(form.FFileName(), FPlan);
            TypeInto(TitleEdit(form, "EditCFPhone"), QStringLiteral("+7 495 111-11-11"));
            PlanWriteFault() = nullptr;
        }
    ASSERT_EQ(Save(form), QString());
    EXPECT_EQ(ReadAll(FPlan), saved[QStringLiteral("plan.xml")]);
    EXPECT_EQ(FilesOf(FDir.path()).keys(), saved.keys());
}

// A rename that fails as the save puts the plan or its package in place leaves the old plan with
// its old package, and nothing else beside them.
TEST_F(PlanGateTest, AFailedRenameLeavesTheOldPlanWithItsPackage) {
    TFormMP form(&Plan4Pages());
    ASSERT_EQ(Open(form, FPlan), QString());
    ASSERT_EQ(Save(form), QString());
    const QMap<QString, QByteArray> before = FilesOf(FDir.path());
    ASSERT_TRUE(before.contains(QStringLiteral("plan.zip")));
    TypeInto(TitleEdit(form, "EditCFPhone"), QStringLiteral("+7 495 111-11-11"));
    for (const QString& failing : {FPlan, FDir.filePath(QStringLiteral("plan.zip"))}) {
        SCOPED_TRACE(failing.toStdString());
        PlanRenameFault() = [&](const QString& Target) { return Target == failing; };
        const QString said = Save(form);
        EXPECT_TRUE(said.startsWith(QStringLiteral("Не удалось записать файл \"")))
            << said.toStdString();
        if (failing == FPlan)
            EXPECT_EQ(FilesOf(FDir.path()), before);
        else // the new plan is in; beside it stays the package of the old one, which the next save replaces
            EXPECT_EQ(FilesOf(FDir.path()).value(QStringLiteral("plan.zip")), before[QStringLiteral("plan.zip")]);
        EXPECT_EQ(FilesOf(FDir.path()).keys(), before.keys());
    }
    PlanRenameFault() = nullptr;
    ASSERT_EQ(Save(form), QString());
    EXPECT_NE(FilesOf(FDir.path()).value(QStringLiteral("plan.zip")), before[QStringLiteral("plan.zip")]);
}

// A plan on screen that cannot be written (a text XML cannot hold) is not lost to a file that
// fails once it is gone: it comes back as it was, the text included; a template comes back as a
// template, an ordinary plan as an ordinary one.
TEST_F(PlanGateTest, AFailedOpenBringsThePlanBackAsItWas) {
    const QString other = FDir.filePath(QStringLiteral("other.xml"));
    WriteAll(other, ReadAll(FPlan));
    const QString bad = QStringLiteral("+7 495\x0B""000");
    for (const bool asTemplate : {false, true})
        for (const QString& phone : {QStringLiteral("+7 495 222-22-22"), bad}) {
            SCOPED_TRACE(testing::Message() << (asTemplate ? "template, " : "plan, ") << phone.toStdString());
            TFailingRead form;
            ASSERT_EQ(Open(form, FPlan), QString());
            form.Plan().TemplateMode = asTemplate;
            TypeInto(TitleEdit(form, "EditCFPhone"), phone);
            form.Fail = true;
            EXPECT_EQ(Open(form, other), QStringLiteral("read failed"));
            EXPECT_EQ(form.FFileName(), FPlan);
            EXPECT_EQ(form.TemplateMode(), asTemplate);
            EXPECT_EQ(TitleEdit(form, "EditCFPhone")->text(), phone);
            EXPECT_EQ(Page<TTitle4Page>(form.Plan(), "FHeadNode").CFPhone.Text, phone);
        }
}

// Bytes the declared encoding lacks: the message proposes the encoding the file may be in, never
// the one it declares.
TEST_F(PlanGateTest, AWrongEncodingProposesAnotherEncoding) {
    const struct {
        QByteArray Declared;
        const char* Proposed;
    } cases[] = {
        {"UTF-8", "encoding=\"windows-1251\""},
        {"EUC-JP", "encoding=\"UTF-8\""},
    };
    const QString file = FDir.filePath(QStringLiteral("encoding.xml"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Declared.constData());
        QByteArray plan = ReadAll(FPlan);
        plan.replace("+7 495 000-00-00", "\xC8\xE2\xE0\xED");
        WriteAll(file, Declared(plan, "1.0", c.Declared));
        TFormMP form(&Plan4Pages());
        const QString said = Open(form, file);
        EXPECT_TRUE(said.contains(QStringLiteral("(например, %1)").arg(QString::fromUtf8(c.Proposed))))
            << said.toStdString();
        EXPECT_TRUE(form.FFileName().isEmpty());
    }
}
