// library.ini changed by another program while the query library window shows it: "Обновить"
// lists the file as it is, every change the window makes goes into the file as it is then, and two
// programs adding a query at the same instant both keep theirs.

#include "QueryLibraryDriving.h"

#include "core/Errors.h"
#include "core/OptionsSettings.h"
#include "editor/EEditor.h"
#include "frame/ExceptionReport.h"
#include "querylib/QueryLibrary.h"
#include "tests/common/TwoPrograms.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString Failure(std::exception_ptr E) {
    try {
        std::rethrow_exception(E);
    } catch (const ETerravox& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// The window over library.ini in a folder of its own, shown, with failures kept.
class QueryLibraryShared : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder.path()));
        Options() = TOptionsSettings();
        ExceptionReportHook = [this](std::exception_ptr E) { Failures << Failure(E); };
        Start();
    }
    void TearDown() override {
        Window.reset();
        ExceptionReportHook = nullptr;
        Options() = TOptionsSettings();
        qputenv("XDG_CONFIG_HOME", SavedConfig);
    }
    // Three queries a, b, c written by the window, and the window shown over them.
    void Start() {
        Window.reset();
        Failures.clear();
        QFile::remove(LibraryFile());
        Window = std::make_unique<TfmQueryLibrary>(LibraryFile());
        Window->ExecDialog = [this](QDialog& D) { return Answer ? Answer(D) : int(QDialog::Rejected); };
        Window->show();
        for (const char* N : {"a", "b", "c"})
            Add(QLatin1String(N));
    }
    QString LibraryFile() const { return QDir(Folder.path()).filePath(QStringLiteral("library.ini")); }
    void Add(const QString& Name) {
        Answer = [Name](QDialog& D) { return FillQuery(D, Name, QStringLiteral("Select * From t")); };
        Window->ActionAdd->trigger();
        Answer = nullptr;
    }
    QStringList Listed() const { return ListedQueries(*Window); }
    void Select(const QStringList& Names) {
        Window->lbMain->clearSelection();
        for (int i = 0; i < Window->lbMain->count(); ++i)
            if (Names.contains(Window->lbMain->item(i)->text())) {
                Window->lbMain->setCurrentRow(i, QItemSelectionModel::NoUpdate);
                Window->lbMain->item(i)->setSelected(true);
            }
        Window->UpdateActions();
    }
    // The file as another reader sees it: names with IDs.
    static QStringList OnDisk(const QString& File) {
        TQueryLibraryFile L(File);
        L.Open();
        QStringList R;
        for (int i = 0; i < L.Count(); ++i)
            R << L.Name(i) + QLatin1Char('#') + QString::number(L.ID(i));
        return R;
    }
    // Another program's change: a query of its own, and the text of b.
    void ChangeOnDisk() {
        TQueryLibraryFile Other(LibraryFile());
        Other.Open();
        Other.Add(QStringLiteral("чужой"), QStringLiteral("Select * From u"), false);
        Other.Update(2, QStringLiteral("b"), QStringLiteral("Select * From v"), true);
    }

    QTemporaryDir Folder;
    QByteArray SavedConfig;
    TScriptedUiServices Ui;
    TUiServicesScope UiScope{Ui};
    std::unique_ptr<TfmQueryLibrary> Window;
    std::function<int(QDialog&)> Answer;
    QStringList Failures;
};

} // namespace

TEST_F(QueryLibraryShared, RefreshListsTheFileAsItIsNow) {
    EXPECT_EQ(Listed(), QStringList({"a", "b", "c"}));
    ChangeOnDisk();
    TQueryLibraryFile Other(LibraryFile());
    Other.Open();
    Other.Remove({1});
    Window->ActionRefresh->trigger();
    EXPECT_EQ(Listed(), QStringList({"b", "c", "чужой"}));
    EXPECT_EQ(Window->Library().Query(0).Text, QStringLiteral("Select * From v"));
    EXPECT_TRUE(Failures.isEmpty()) << Failures.value(0).toStdString();
}

// Every change the window makes after another program changed the file keeps that program's change.
TEST_F(QueryLibraryShared, EveryChangeAfterADiskChangeKeepsIt) {
    const struct {
        const char* Case;
        std::function<void(QueryLibraryShared&)> Act;
        QStringList OnDisk;
    } Cases[] = {
        {"add", [](QueryLibraryShared& t) { t.Add(QStringLiteral("d")); }, {"a#1", "b#2", "c#3", "чужой#4", "d#5"}},
        {"edit",
         [](QueryLibraryShared& t) {
             t.Select({QStringLiteral("c")});
             t.Answer = [](QDialog& D) { return FillQuery(D, QStringLiteral("c2"), QStringLiteral("Select 1")); };
             t.Window->ActionEdit->trigger();
         },
         {"a#1", "b#2", "c2#3", "чужой#4"}},
        {"delete",
         [](QueryLibraryShared& t) {
             t.Select({QStringLiteral("a"), QStringLiteral("c")});
             t.Ui.Answers = {TMsgResult::Yes};
             t.Window->ActionDelete->trigger();
         },
         {"b#2", "чужой#4"}},
        {"move up",
         [](QueryLibraryShared& t) {
             t.Select({QStringLiteral("c")});
             t.Window->ActionUp->trigger();
         },
         {"a#1", "c#3", "b#2", "чужой#4"}},
        {"move down",
         [](QueryLibraryShared& t) {
             t.Select({QStringLiteral("a")});
             t.Window->ActionDown->trigger();
         },
         {"b#2", "a#1", "c#3", "чужой#4"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Case);
        Start();
        ChangeOnDisk();
        C.Act(*this);
        EXPECT_TRUE(Failures.isEmpty()) << Failures.value(0).toStdString();
        EXPECT_EQ(OnDisk(LibraryFile()), C.OnDisk);
        TQueryLibraryFile Disk(LibraryFile());
        Disk.Open();
        const int B = Disk.IndexOfID(2);
        ASSERT_GE(B, 0);
        EXPECT_EQ(Disk.Query(B).Text, QStringLiteral("Select * From v"));
        EXPECT_TRUE(Disk.Query(B).Browse);
        QStringList Names;
        for (const QString& N : C.OnDisk)
            Names << N.section(QLatin1Char('#'), 0, 0);
        EXPECT_EQ(Listed(), Names);
    }
}

// A query another program deleted while it was edited here keeps what was typed.
TEST_F(QueryLibraryShared, AnEditOfAQueryDeletedMeanwhileIsKept) {
    Select({QStringLiteral("b")});
    TQueryLibraryFile Other(LibraryFile());
    Other.Open();
    Other.Remove({2});
    Answer = [](QDialog& D) { return FillQuery(D, QStringLiteral("b2"), QStringLiteral("Select 2")); };
    Window->ActionEdit->trigger();
    EXPECT_EQ(OnDisk(LibraryFile()), QStringList({"a#1", "c#3", "b2#4"}));
    EXPECT_EQ(Window->lbMain->currentItem()->text(), QStringLiteral("b2"));
}

// Two programs, each with its window over one library.ini, add a query at the same instant, round
// after round: after each round both queries are in the file, which reads back whole with every ID
// once.
TEST_F(QueryLibraryShared, TwoProgramsAddingAtOnceBothKeepTheirQueries) {
    Window.reset();
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Folder.path());
    TwoPrograms::TTwoPrograms Programs(QStringLiteral("QueryLibraryTwoProgramsChild.AddsOneQueryEachRound"), Env);
    constexpr int Rounds = 50;
    for (int N = 1; N <= Rounds; ++N) {
        SCOPED_TRACE(N);
        ASSERT_EQ(Programs.Round(N), QString());
        TQueryLibraryFile Disk(LibraryFile());
        ASSERT_NO_THROW(Disk.Open()); // whole, with no ID twice
        ASSERT_EQ(Disk.Count(), 3 + 2 * N);
        QSet<QString> Names;
        for (int i = 0; i < Disk.Count(); ++i)
            Names.insert(Disk.Name(i));
        for (int K = 1; K <= N; ++K)
            for (int P = 0; P < 2; ++P)
                ASSERT_TRUE(Names.contains(QStringLiteral("Программа %1 шаг %2").arg(P).arg(K))) << P << " " << K;
    }
}

// One of the two programs above: the window as the program makes it, adding one query through its
// dialog each time it is released.
TEST(QueryLibraryTwoProgramsChild, AddsOneQueryEachRound) {
    const int Me = TwoPrograms::ChildIndex();
    if (Me < 0)
        GTEST_SKIP() << "run by TwoProgramsAddingAtOnceBothKeepTheirQueries";
    TScriptedUiServices Ui;
    TUiServicesScope Scope(Ui);
    QStringList Failures;
    ExceptionReportHook = [&](std::exception_ptr E) { Failures << Failure(E); };
    TfmQueryLibrary Window{QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(QStringLiteral("library.ini"))};
    Window.show();
    TwoPrograms::ServeRounds([&](int Round) {
        Failures.clear();
        Window.ExecDialog = [&](QDialog& D) {
            return FillQuery(D, QStringLiteral("Программа %1 шаг %2").arg(Me).arg(Round), QStringLiteral("Select * From t"));
        };
        Window.ActionAdd->trigger();
        return Failures.isEmpty() ? QString() : Failures.first();
    });
    ExceptionReportHook = nullptr;
}
