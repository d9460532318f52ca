// A plan on screen goes to a copy while another file is opened over it. A program killed before
// it is done leaves the copy: the next start offers the plan back, restores it exactly or
// discards the copy as the user says, passes over the copy of a program still running, and names
// a copy it cannot read, keeping it aside.

#include "Cadastre4TestUtil.h"

#include "cadastre/FormAbstract.h"
#include "cadastre/FormMP.h"
#include "cadastre/PlanRecovery.h"
#include "cadastre4/Cadastre4Services.h"

#include "widgets/UiServices.h"

#include "tests/common/LeanFork.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// A namespace of its own: the sources of this program are compiled together.
namespace plan_copy_test {

// The plan window whose read of the file opened over the plan can be made to kill the program:
// the plan on screen is then only in its copy.
class TKilledRead final : public TFormMP {
public:
    TKilledRead() : TFormMP(&Plan4Pages()) {}
    bool Kill = false;
    bool Fail = false;

protected:
    std::unique_ptr<TBoundaryPlan> ReadPlan(const QString& File, const TPlanCheck& Checked) override {
        if (Kill)
            ::raise(SIGKILL);
        if (std::exchange(Fail, false))
            throw EConvertError(QStringLiteral("read failed"));
        return TFormMP::ReadPlan(File, Checked);
    }
};

class PlanCopyTest : public ::testing::Test {
public:
    void SetUp() override {
        SetClassifierFolder(QStringLiteral(GKN_SOURCE_DIR));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            FSaved.push_back({name, qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", FConfig.path().toUtf8());
        qputenv("XDG_CACHE_HOME", FCache.path().toUtf8());
        FUi.TakeBalloons = true;
        QDir().mkpath(FDir.filePath(QStringLiteral("Images")));
        for (const char* f : {"doc.pdf", "survey.pdf", "scheme.png", "drawing.pdf", "act.pdf", "nodal.jpg"})
            WriteAll(FDir.filePath(QStringLiteral("Images/") + QString::fromLatin1(f)), "scan");
        FPlan = FDir.filePath(QStringLiteral("plan.xml"));
        FOther = FDir.filePath(QStringLiteral("other.xml"));
        FFixture = ReadAll(Plan4Fixture(QStringLiteral("filled04.xml")));
        WriteAll(FPlan, FFixture);
        WriteAll(FOther, FFixture);
    }
    void TearDown() override {
        PlanWriteFault() = nullptr;
        for (const auto& [name, value] : FSaved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }

    // The plan window with FPlan open and its telephone changed on screen, then saved (unless
    // Saved is null: its bytes go there), as a template when asked.
    void PrepareOnScreen(TKilledRead& Form, bool AsTemplate, QByteArray* Saved) {
        FUi.FileNames << FPlan;
        Form.ActionOpenExecute();
        ASSERT_EQ(Form.FFileName(), FPlan) << (FUi.Messages.isEmpty() ? "" : FUi.Messages.last().Text.toStdString());
        Form.Plan().TemplateMode = AsTemplate;
        Form.TreeViewStruct->setCurrentItem(Form.Node(QStringLiteral("FHeadNode")));
        auto* phone = Form.PageOf(QStringLiteral("FHeadNode"))->findChild<QLineEdit*>(QStringLiteral("EditCFPhone"));
        ASSERT_NE(phone, nullptr);
        phone->setText(QStringLiteral("+7 495 333-33-33"));
        emit phone->textEdited(phone->text());
        if (Saved) {
            Form.ActionSaveExecute();
            *Saved = ReadAll(FPlan);
        }
    }

    // Runs Step in a child process, which is killed within it; false when it ended otherwise.
    static bool KilledIn(const std::function<void()>& Step) {
        const pid_t child = LeanFork();
        if (child == 0) {
            try {
                Step();
            } catch (...) {
            }
            ::_exit(0); // not killed: the parent says so
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
               WTERMSIG(status) == SIGKILL;
    }

    // The program killed while it read FOther over the plan on screen.
    void KillMidReopen(TKilledRead& Form) {
        ASSERT_TRUE(KilledIn([&] {
            Form.Kill = true;
            FUi.FileNames << FOther;
            Form.ActionOpenExecute();
        }));
    }

    QStringList Copies(const QString& Sub = QString()) const {
        return QDir(PlanCopyFolder() + Sub).entryList({QStringLiteral("plan-*")}, QDir::Files | QDir::Hidden);
    }

    // The offer of the next start, in a new plan window, answered with Answers.
    void Offer(TFormMP& Form, QList<TMsgResult> Answers) {
        FUi.Messages.clear();
        FUi.Answers = std::move(Answers);
        OfferLeftPlanCopies(Form);
    }

    QTemporaryDir FConfig, FCache, FDir;
    std::vector<std::pair<const char*, QByteArray>> FSaved;
    QString FPlan, FOther;
    QByteArray FFixture;
    TScriptedUiServices FUi;
    TUiServicesScope FScope{FUi};
};

const QString RestoredMark = QStringLiteral(" (восстановлен, не сохранен)");

// Killed while the file opened over it was read, the plan on screen is asked about at the next
// start by its file name (or "Новый") and the day it was left; restored, it comes back with its
// file name, source and template flag, marked as not saved until it is, and its save writes the
// very bytes its own save wrote before the kill.
TEST_F(PlanCopyTest, APlanLeftByAKilledReopenIsOfferedAndRestoredExactly) {
    const struct {
        const char* Kind;
        bool AsTemplate;
        bool Named;
    } kinds[] = {
        {"plan of a file", false, true},
        {"template", true, true},
        {"plan without a file name", false, false},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.Kind);
        WriteAll(FPlan, FFixture);
        QByteArray saved;
        {
            TKilledRead form;
            PrepareOnScreen(form, k.AsTemplate, &saved);
            ASSERT_NE(saved, FFixture);
            if (!k.Named)
                form.Plan().FileName.clear();
            KillMidReopen(form);
        }
        ASSERT_EQ(Copies().size(), 3) << Copies().join(QLatin1Char(' ')).toStdString();
        WriteAll(FPlan, FFixture); // what the restored plan's save must write again

        TFormMP form(&Plan4Pages());
        Offer(form, {TMsgResult::Yes});
        ASSERT_EQ(FUi.Messages.size(), 1);
        const auto& asked = FUi.Messages[0];
        EXPECT_EQ(asked.Icon, TMsgIcon::Question);
        EXPECT_EQ(asked.Buttons, TMsgButtons::YesNoCancel);
        const QString name = k.Named ? QDir::toNativeSeparators(FPlan) : QStringLiteral("Новый");
        EXPECT_TRUE(asked.Text.contains(QLatin1Char('"') + name + QLatin1Char('"'))) << asked.Text.toStdString();
        EXPECT_TRUE(asked.Text.contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))))
            << asked.Text.toStdString();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(form.FFileName(), k.Named ? FPlan : QString());
        EXPECT_EQ(form.FSourceFileName(), FPlan);
        EXPECT_EQ(form.TemplateMode(), k.AsTemplate);
        EXPECT_TRUE(form.windowTitle().endsWith(RestoredMark)) << form.windowTitle().toStdString();
        EXPECT_TRUE(Copies().isEmpty()) << Copies().join(QLatin1Char(' ')).toStdString();

        FUi.FileNames << FPlan; // the plan without a name asks for one
        form.ActionSaveExecute();
        EXPECT_EQ(ReadAll(FPlan), saved);
        EXPECT_FALSE(form.windowTitle().contains(RestoredMark)) << form.windowTitle().toStdString();
        // Asked once: the copy went with its plan.
        Offer(form, {});
        EXPECT_TRUE(FUi.Messages.isEmpty());
        form.hide();
    }
}

// "Нет" removes the copy and leaves the window's plan; "Отмена", as a dismissed box, leaves the
// copy to be asked about again.
TEST_F(PlanCopyTest, DiscardRemovesTheCopyAndCancelAsksAgainAtTheNextStart) {
    {
        TKilledRead form;
        PrepareOnScreen(form, false, nullptr);
        KillMidReopen(form);
    }
    TFormMP form(&Plan4Pages());
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Offer(form, {TMsgResult::Cancel});
        ASSERT_EQ(FUi.Messages.size(), 1);
        EXPECT_EQ(Copies().size(), 3);
    }
    Offer(form, {TMsgResult::No});
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(Copies().isEmpty()) << Copies().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(form.FFileName().isEmpty());
    EXPECT_FALSE(form.windowTitle().contains(RestoredMark));
    EXPECT_FALSE(form.isVisible());
    Offer(form, {});
    EXPECT_TRUE(FUi.Messages.isEmpty());
}

// Two programs killed in turn: the older plan is asked about first, and once a plan is back in
// the window the other waits for the next start rather than replacing it.
TEST_F(PlanCopyTest, OnceAPlanIsRestoredTheOthersWaitForTheNextStart) {
    const QString second = FDir.filePath(QStringLiteral("second.xml"));
    for (const QString& name : {FPlan, second}) {
        TKilledRead form;
        PrepareOnScreen(form, false, nullptr);
        form.Plan().FileName = name;
        KillMidReopen(form);
    }
    TFormMP form(&Plan4Pages());
    Offer(form, {TMsgResult::Yes, TMsgResult::Yes});
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(FUi.Messages[0].Text.contains(QDir::toNativeSeparators(FPlan))) << FUi.Messages[0].Text.toStdString();
    EXPECT_EQ(form.FFileName(), FPlan);
    EXPECT_EQ(Copies().size(), 3);
    Offer(form, {TMsgResult::No});
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_TRUE(FUi.Messages[0].Text.contains(QDir::toNativeSeparators(second))) << FUi.Messages[0].Text.toStdString();
    EXPECT_EQ(form.FFileName(), FPlan);
    EXPECT_TRUE(Copies().isEmpty());
    form.hide();
}

// The copy of a program that still runs (in another session) is not offered, nor touched; once
// that program is killed, it is.
TEST_F(PlanCopyTest, TheCopyOfARunningProgramIsNotOffered) {
    TKilledRead form;
    PrepareOnScreen(form, false, nullptr);
    int made[2], wait[2];
    ASSERT_EQ(::pipe(made), 0);
    ASSERT_EQ(::pipe(wait), 0);
    const pid_t child = LeanFork();
    if (child == 0) {
        ::close(made[0]);
        ::close(wait[1]); // the test's end ends the wait
        try {
            TPlanCopy copy(form.Plan());
            char c = 0;
            if (::write(made[1], &c, 1) == 1)
                (void)!::read(wait[0], &c, 1); // holds the copy until killed
        } catch (...) {
        }
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    ::close(made[1]); // a child that ends before it made the copy is read as such
    ::close(wait[0]);
    bool killed = false;
    const auto end = qScopeGuard([&] {
        if (!killed)
            ::kill(child, SIGKILL);
        ::close(made[0]);
        ::close(wait[1]);
        if (!killed)
            ::waitpid(child, nullptr, 0);
    });
    char c = 0;
    ASSERT_EQ(::read(made[0], &c, 1), 1);
    const QStringList held = Copies();
    ASSERT_EQ(held.size(), 3);

    TFormMP next(&Plan4Pages());
    Offer(next, {TMsgResult::No});
    EXPECT_TRUE(FUi.Messages.isEmpty());
    EXPECT_EQ(Copies(), held);

    ::kill(child, SIGKILL);
    killed = true;
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    Offer(next, {TMsgResult::Yes});
    ASSERT_EQ(FUi.Messages.size(), 1);
    EXPECT_EQ(next.FFileName(), FPlan);
    EXPECT_TRUE(Copies().isEmpty());
    next.hide();
}

// A copy that cannot be read back is named (with its plan when the copy says which) and moved
// aside, never removed; no restore is offered for it, and it is not named again.
TEST_F(PlanCopyTest, AnUnreadableCopyIsNamedAndKeptAside) {
    const struct {
        const char* Kind;
        // Kills the program with its plan in a copy, and spoils what it left.
        std::function<void(PlanCopyTest&, TKilledRead&)> Leave;
        bool Named;
        const char* Says;
    } cases[] = {
        {"killed while the copy was written",
         [](PlanCopyTest& t, TKilledRead& Form) {
             ASSERT_TRUE(KilledIn([&] {
                 int n = 0;
                 PlanWriteFault() = [&] {
                     if (++n == 2)
                         ::raise(SIGKILL);
                 };
                 t.FUi.FileNames << t.FOther;
                 Form.ActionOpenExecute();
             }));
         },
         false, "копия записана не до конца."},
        {"copy cut after",
         [](PlanCopyTest& t, TKilledRead& Form) {
             t.KillMidReopen(Form);
             const QString copy = PlanCopyFolder() + QLatin1Char('/') + t.Copies().filter(QStringLiteral(".xml"))[0];
             const QByteArray bytes = ReadAll(copy);
             WriteAll(copy, bytes.left(bytes.size() / 2));
         },
         true, "не прочитан: файл обрывается"},
        {"what the copy says spoilt",
         [](PlanCopyTest& t, TKilledRead& Form) {
             t.KillMidReopen(Form);
             WriteAll(PlanCopyFolder() + QLatin1Char('/') + t.Copies().filter(QStringLiteral(".json"))[0], "{\"File");
         },
         false, "не удалось прочитать сведения о копии"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        {
            TKilledRead form;
            PrepareOnScreen(form, false, nullptr);
            c.Leave(*this, form);
        }
        const QStringList left = Copies().filter(QStringLiteral(".xml"));
        ASSERT_EQ(left.size(), 1);
        const QByteArray bytes = ReadAll(PlanCopyFolder() + QLatin1Char('/') + left[0]);

        TFormMP form(&Plan4Pages());
        Offer(form, {TMsgResult::Yes});
        ASSERT_EQ(FUi.Messages.size(), 1);
        const auto& said = FUi.Messages[0];
        EXPECT_EQ(said.Buttons, TMsgButtons::Ok);
        EXPECT_TRUE(said.Text.contains(QString::fromUtf8(c.Says))) << said.Text.toStdString();
        EXPECT_EQ(said.Text.contains(QDir::toNativeSeparators(FPlan)), c.Named) << said.Text.toStdString();
        const QString kept = PlanCopyFolder() + QStringLiteral("/unread/") + left[0];
        EXPECT_TRUE(said.Text.contains(QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(kept))))
            << said.Text.toStdString();
        EXPECT_EQ(ReadAll(kept), bytes);
        EXPECT_TRUE(Copies().isEmpty()) << Copies().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(form.FFileName().isEmpty());
        EXPECT_FALSE(form.isVisible());
        Offer(form, {});
        EXPECT_TRUE(FUi.Messages.isEmpty());
        QDir(PlanCopyFolder() + QStringLiteral("/unread")).removeRecursively();
    }
}

// A reopen that goes through leaves no copy behind, nor does one that fails and brings the plan
// back.
TEST_F(PlanCopyTest, AReopenThatEndsLeavesNoCopy) {
    TKilledRead form;
    PrepareOnScreen(form, false, nullptr);
    form.Fail = true;
    FUi.FileNames << FOther;
    form.ActionOpenExecute();
    EXPECT_EQ(form.FFileName(), FPlan);
    FUi.FileNames << FOther;
    form.ActionOpenExecute();
    EXPECT_EQ(form.FFileName(), FOther);
    EXPECT_TRUE(Copies().isEmpty()) << Copies().join(QLatin1Char(' ')).toStdString();
}

} // namespace plan_copy_test
