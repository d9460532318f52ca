// The main tool window's action table and the button-bar layout files.

#include "mainwindow/ButtonBar.h"
#include "MainWindowTestSupport.h"
#include "core/Errors.h"
#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "mainwindow/CoordsServices.h"
#include "mainwindow/DocumentServices.h"
#include "mainwindow/Operations.h"
#include "mainwindow/ReportsServices.h"
#include "mainwindow/TablesServices.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/mainwindow/CoordsDoubles.h"
#include "tests/mainwindow/HandedWindows.h"
#include "widgets/UiServices.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QBoxLayout>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace {

// Checks the button bar from the bottom up: the fixed action table, the layout as text and as a
// file with its fallbacks, and then the real window built on them. The window tests share a
// fixture in which a recording fake plays the GIS: a test prepares globals and answers, creates
// the window, clears the transcript or the log where it compares one, acts, and looks at what was
// sent. Where other windows matter, doubles write what they are told into one common log, so the
// order across windows can be compared as a single list.
void WriteFile(const QString& Name, const QByteArray& Data) {
    QFile f(Name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Data);
}

TEST(ButtonBarActions, TableIsCompleteAndConsistent) {
    const auto& actions = BarActions();
    ASSERT_EQ(actions.size(), 47u);
    QSet<QString> names;
    for (const TBarAction& a : actions) {
        SCOPED_TRACE(a.Name.toStdString());
        EXPECT_FALSE(names.contains(a.Name));
        names.insert(a.Name);
        // Tags are multiples of ten because the last digit belongs to the steps of an operation:
        // beginning 140 puts the machine into 141, so a tag such as 145 could be mistaken for a
        // step.
        EXPECT_EQ(a.Tag % 10, 0);
        EXPECT_FALSE(a.Caption.isEmpty());
    }
    // The built-in bar holds every action but one, each once.
    QStringList onBar;
    for (const TBarCategory& c : BuiltInLayout().Categories)
        onBar << c.Items;
    // The two counts work together: 46 entries in the list and 46 in the set mean that no action
    // is repeated, and 46 of 47 leaves ActionBublik as the one missing.
    EXPECT_EQ(onBar.size(), 46);
    EXPECT_EQ(QSet<QString>(onBar.begin(), onBar.end()).size(), 46);
    EXPECT_FALSE(onBar.contains(QStringLiteral("ActionBublik")));
    for (const QString& n : onBar)
        EXPECT_NE(FindBarAction(n), nullptr) << n.toStdString();
}

TEST(ButtonBarActions, SampleEntries) {
    // Tag 0 stands on several rows, so a tag does not identify an action; the lookup goes by name.
    // The help keywords are compared letter for letter, in the spelling the table has.
    const struct {
        const char* name;
        const char* caption;
        int tag, group, image;
        const char* help;
    } cases[] = {
        {"ActionUndo", "Отмена", 0, 0, 0, ""},
        {"ActionCoordsForm", "Скрыть окно \"Координаты и сообщения\"", 0, 0, 26, "CoordEndMesage"},
        {"ActionOrthoRegion", "Ортогональная область", 130, 1, 12, ""},
        {"ActionBublik", "Сетка ДКК", 350, 0, 39, ""},
        {"ActionExtractObjects", "Создание объектов по кадастровым выпискам", 370, 1, 50, ""},
        {"ActionGrid", "Показать/скрыть координатную сетку", 0, 0, 40, "KoordLine"},
        {"ActionZone", "Территориальные зоны и зоны с особыми условиями использования территорий в XML", 440,
         0, 48, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TBarAction* a = FindBarAction(QString::fromUtf8(c.name));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(a->Tag, c.tag);
        EXPECT_EQ(a->GroupIndex, c.group);
        EXPECT_EQ(a->ImageIndex, c.image);
        EXPECT_EQ(a->HelpKeyword, QString::fromUtf8(c.help));
    }
    // An unknown name gives null, not an exception, so callers have to check the result.
    EXPECT_EQ(FindBarAction(QStringLiteral("ActionNone")), nullptr);
}

TEST(ButtonBarLayout, BuiltInCategories) {
    const TButtonLayout l = BuiltInLayout();
    ASSERT_EQ(l.Categories.size(), 4);
    EXPECT_EQ(l.Categories[0].Caption, QStringLiteral("Окна"));
    EXPECT_EQ(l.Categories[1].Caption, QStringLiteral("Мастера"));
    EXPECT_EQ(l.Categories[2].Caption, QStringLiteral("Редактирование"));
    EXPECT_EQ(l.Categories[3].Caption, QStringLiteral("Создание"));
    // qRgb fills in full opacity, so a colour must be stored opaque to compare equal, not just
    // with the same red, green and blue.
    EXPECT_EQ(l.Categories[2].Color, qRgb(0xE1, 0xFF, 0xE1));
    EXPECT_EQ(l.Categories[3].GradientColor, qRgb(0xFF, 0xD7, 0x49));
    EXPECT_EQ(l.Categories[0].Items.first(), QStringLiteral("ActionUndo"));
    EXPECT_EQ(l.Categories[3].Items.last(), QStringLiteral("ActionShowNodes"));
}

TEST(ButtonBarLayout, FindButtonByTagTakesTheFirstInBarOrder) {
    TButtonLayout l = BuiltInLayout();
    EXPECT_EQ(l.FindButtonByTag(130), QStringLiteral("ActionOrthoRegion"));
    // Tag 0 is shared, and ActionUndo wins as the first item of the first category. A tag that is
    // in the action table but not on this bar gives an empty name, as does 7, which no action can
    // have.
    EXPECT_EQ(l.FindButtonByTag(0), QStringLiteral("ActionUndo"));
    EXPECT_EQ(l.FindButtonByTag(350), QString()); // ActionBublik is not on the built-in bar
    EXPECT_EQ(l.FindButtonByTag(370), QStringLiteral("ActionExtractObjects"));
    EXPECT_EQ(l.FindButtonByTag(7), QString());
}

TEST(ButtonBarLayout, FileRoundTrip) {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("customactions.ini"));
    TButtonLayout l = BuiltInLayout();
    SaveButtonLayoutFile(name, l);
    EXPECT_EQ(LoadButtonLayoutFile(name), l);

    // The user's changes: reordered, collapsed, renamed, a removed and an added button.
    std::swap(l.Categories[0], l.Categories[3]);
    l.Categories[1].Collapsed = true;
    // The caption holds an equals sign and ends in a space: the line must be split at its first
    // "=" alone and the value kept untrimmed, or the caption would not come back the same.
    l.Categories[2].Caption = QStringLiteral("Мои = кнопки ");
    l.Categories[2].Color = qRgb(1, 2, 3);
    // After the swap index 0 is the former fourth category, the one that holds ActionGrid.
    l.Categories[0].Items.removeAll(QStringLiteral("ActionGrid"));
    l.Categories[0].Items.prepend(QStringLiteral("ActionBublik"));
    // A category without buttons has to survive as well, though no action line follows it in the
    // file.
    l.Categories.append(
        TBarCategory{QStringLiteral("Пустая"), qRgb(0, 0, 0), qRgb(255, 255, 255), false, {}});
    SaveButtonLayoutFile(name, l);
    const TButtonLayout back = LoadButtonLayoutFile(name);
    EXPECT_EQ(back, l);
    // The same tag gave an empty name on the built-in bar; the lookup follows the buttons the
    // layout holds, not the action table.
    EXPECT_EQ(back.FindButtonByTag(350), QStringLiteral("ActionBublik"));
}

// A file that holds the layout already keeps its inode (nothing was written over it); any other
// content, a shorter or longer file, or no file gets the layout, read back the same.
TEST(ButtonBarLayout, SaveWritesOnlyWhatDiffers) {
    const QByteArray builtIn = WriteButtonLayout(BuiltInLayout());
    QByteArray sameSize = builtIn;
    // The middle byte becomes x, or y where it was x already, so the content surely differs while
    // the length stays the same. A comparison by size alone would miss this case.
    sameSize[sameSize.size() / 2] = sameSize[sameSize.size() / 2] == 'x' ? 'y' : 'x';
    struct TCase {
        const char* Label;
        // No value means that no file is made beforehand, which is a different case from an empty
        // file.
        std::optional<QByteArray> Present;
        bool Untouched;
    };
    const TCase cases[] = {
        {"no file", std::nullopt, false},
        {"the same bytes", builtIn, true},
        {"one byte changed", sameSize, false},
        {"cut short", builtIn.left(builtIn.size() - 1), false},
        {"one line more", builtIn + "\n", false},
        {"empty", QByteArray(), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("defaultactions.ini"));
        struct stat before = {};
        if (c.Present) {
            QFile f(name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.Present);
            // Closing writes the buffered bytes out; otherwise the save below could compare
            // against a file that is still empty.
            f.close();
            ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &before), 0);
        }
        SaveButtonLayoutFile(name, BuiltInLayout());
        QFile back(name);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), builtIn);
        struct stat after = {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &after), 0);
        if (c.Present) {
            // The check works both ways: equal content must keep the inode, and different content
            // must arrive as a new file put in the old one's place, not as a rewrite of it.
            // Without a file beforehand there is no inode to compare.
            EXPECT_EQ(after.st_ino == before.st_ino, c.Untouched);
        }
    }
}

TEST(ButtonBarLayout, EmptyFileNameDoesNothing) {
    // An empty name stands for no file at all: saving is a quiet no-op and loading gives the
    // built-in layout.
    EXPECT_NO_THROW(SaveButtonLayoutFile(QString(), BuiltInLayout()));
    EXPECT_EQ(LoadButtonLayoutFile(QString()), BuiltInLayout());
}

TEST(ButtonBarLayout, UnknownActionsAreSkippedAndCrlfIsRead) {
    // The unknown action is dropped while its category and its neighbour stay. A carriage return
    // left on the line would make "ActionUndo" unknown too, and the list would come out empty.
    const TButtonLayout l = ReadButtonLayout(QByteArrayLiteral(
        "TerravoxButtonBar=1\r\n[Category]\r\nCaption=X\r\nAction=ActionGone\r\nAction=ActionUndo\r\n"));
    ASSERT_EQ(l.Categories.size(), 1);
    EXPECT_EQ(l.Categories[0].Items, QStringList{QStringLiteral("ActionUndo")});
}

TEST(ButtonBarLayout, DamagedContentIsRefused) {
    // The reader is strict about everything but action names: the header line, a key before any
    // category, a colour of the wrong digits or the wrong length, a flag that is not in its own
    // form, a line without "=" and an unknown key are all refused. Empty content is refused here
    // as well, although the start treats an empty custom file as none.
    const char* cases[] = {
        "",
        "TPF0 binary",
        "TerravoxButtonBar=1\nCaption=before any category\n",
        "TerravoxButtonBar=1\n[Category]\nColor=GGHHII\n",
        "TerravoxButtonBar=1\n[Category]\nColor=FFF\n",
        "TerravoxButtonBar=1\n[Category]\nCollapsed=yes\n",
        "TerravoxButtonBar=1\n[Category]\nno separator\n",
        "TerravoxButtonBar=1\n[Category]\nWidth=3\n",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_THROW(ReadButtonLayout(QByteArray(c)), EButtonLayoutError);
    }
}

// One start situation. The number of categories tells which source was used: 1 is the small layout
// written into one of the files, 4 the built-in one. The "-" marks a missing file, since an empty
// array already means an empty one.
struct TStartCase {
    const char* label;
    QByteArray custom; // "-" for no file
    QByteArray fallback;
    int expectedCategories;
    int messages;
};

TEST(ButtonBarLayout, StartLayoutAndFallback) {
    TButtonLayout one;
    one.Categories.append(TBarCategory{
        QStringLiteral("Одна"), qRgb(0, 0, 0), qRgb(0, 0, 0), false, {QStringLiteral("ActionUndo")}});
    const QByteArray oneData = WriteButtonLayout(one);
    const QByteArray builtIn = WriteButtonLayout(BuiltInLayout());
    // Without a custom file, or with an empty one, the built-in layout is taken and the default
    // file is not consulted: it holds one category, yet four come out. The default file is read
    // when the custom one is damaged. If that fails too, the built-in layout follows, still with a
    // single message.
    const TStartCase cases[] = {
        {"no custom file", "-", oneData, 4, 0},
        {"empty custom file", "", oneData, 4, 0},
        {"custom file", oneData, builtIn, 1, 0},
        {"damaged custom, default read", "garbage", oneData, 1, 1},
        {"damaged custom and default", "garbage", "garbage", 4, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        const QString custom = dir.filePath(QStringLiteral("customactions.ini"));
        const QString fallback = dir.filePath(QStringLiteral("defaultactions.ini"));
        if (c.custom != "-")
            WriteFile(custom, c.custom);
        WriteFile(fallback, c.fallback);
        TScriptedUiServices ui;
        // While the scope lives, messages are collected in ui instead of being shown. It is
        // declared after ui and so ends before it.
        TUiServicesScope scope(ui);
        const TButtonLayout l = LoadStartLayout(custom, fallback);
        EXPECT_EQ(l.Categories.size(), c.expectedCategories);
        ASSERT_EQ(ui.Messages.size(), c.messages);
        if (c.messages) {
            // The message names the custom file, also when the default file was damaged as well.
            EXPECT_TRUE(ui.Messages[0].Text.contains(custom));
        }
    }
}

TEST(ButtonBarLayout, SaveToAnUnwritablePlaceRaises) {
    QTemporaryDir dir;
    // The temporary folder exists but its subfolder "missing" does not. The save does not create
    // folders; it reports the failure as an exception.
    EXPECT_THROW(
        SaveButtonLayoutFile(dir.filePath(QStringLiteral("missing/customactions.ini")), BuiltInLayout()),
        EInOutError);
}

// The windows an operation entry tells its state, each telling what it hears into one log; the
// wizards and the selection windows are handed to the window (Windows()), the coordinate windows
// put in place of the program's for the life of the object, which must outlive the window created
// with them.
class TToldWindows {
public:
    // Declared ahead of the doubles, because they take a reference to it while they are
    // constructed. For the same reason an object of this class should not be copied: the copy's
    // doubles would go on writing into the first object's log.
    QStringList Log;

    TButtonsFormWindows Windows() {
        // Slots not named here keep what NoWindows gives. The pointers lead into this object and
        // hand over no ownership.
        TButtonsFormWindows W = MainWindowTest::NoWindows();
        W.CoordsForm = &Coords;
        W.ToolWin = &Tool;
        W.ToolWin2 = &Tool2;
        W.TeodolitForm2 = &Teodolit;
        W.PackDlg = &Pack;
        W.MergeDlg = &Merge;
        W.TransformDlg = &Transform;
        W.MasterResponseDlg = &MasterResponse;
        W.ChangeProjDlg = &ChangeProj;
        W.ImportMIFDlg = &ImportMIF;
        W.ExportMIFDlg = &ExportMIF;
        W.Reports = &Reports;
        W.FormMP = &Document;
        return W;
    }
    // The log of a state told to the windows in the order of an operation entry.
    static QStringList EntryOrder(int ATag) {
        QStringList L;
        // The names must be spelled as the doubles write them. For 290 the list runs from
        // "ToolWin: 290" to "ExportMIFDlg: 290", ten lines.
        for (const char* Name :
             {"ToolWin", "TeodolitForm2", "ToolWin2", "PackDlg", "MergeDlg", "TransformDlg",
              "MasterResponseDlg", "ChangeProjDlg", "ImportMIFDlg", "ExportMIFDlg"})
            L << QStringLiteral("%1: %2").arg(QLatin1String(Name)).arg(ATag);
        return L;
    }

private:
    struct TWizard : IBatchWizard {
        TWizard(QStringList& ALog, const char* AName) : Log(ALog), Name(QLatin1String(AName)) {}
        void ShowForOperation(int ATag) override { Log << QStringLiteral("%1: %2").arg(Name).arg(ATag); }
        bool Visible() const override { return false; }
        QStringList& Log;
        QString Name;
    };
    // Logs the refresh of the selection apart from the state, so a test can tell a reloaded
    // selection from a new operation.
    struct TTransform : ITransformDlg {
        explicit TTransform(QStringList& ALog) : Log(ALog) {}
        void ShowForOperation(int ATag) override { Log << QStringLiteral("TransformDlg: %1").arg(ATag); }
        bool Visible() const override { return false; }
        void UpdateSelectionSource() override { Log << QStringLiteral("UpdateSelectionSource"); }
        bool PickPointDown() const override { return false; }
        QStringList& Log;
    };
    struct TWindow : IOperationWindow {
        TWindow(QStringList& ALog, const char* AName) : Log(ALog), Name(QLatin1String(AName)) {}
        void ShowForOperation(int ATag) override { Log << QStringLiteral("%1: %2").arg(Name).arg(ATag); }
        bool Visible() const override { return false; }
        QStringList& Log;
        QString Name;
    };
    struct TTool : MainWindowTest::TToolWinStub {
        explicit TTool(QStringList& ALog) : Log(ALog) {}
        void ShowForOperation(int ATag) override { Log << QStringLiteral("ToolWin: %1").arg(ATag); }
        QStringList& Log;
    };
    // The prefixes keep the two memos apart in the common log, where a cleared memo is an entry
    // just like an added line.
    struct TCoords : MainWindowTest::TCoordsFormStub {
        explicit TCoords(QStringList& ALog) : Log(ALog) {}
        void ClearInfo() override { Log << QStringLiteral("Info: clear"); }
        void AddInfo(const QString& L) override { Log << QStringLiteral("Info: ") + L; }
        void ClearCritical() override { Log << QStringLiteral("Critical: clear"); }
        void AddCritical(const QString& L) override { Log << QStringLiteral("Critical: ") + L; }
        void LoadPointNames() override { Log << QStringLiteral("LoadPointNames"); }
        void CoordsBox1Change() override { Log << QStringLiteral("CoordsBox1Change"); }
        QStringList& Log;
    };
    // Keeps a flag and logs nothing, so showing the reports or the document leaves the compared
    // log as it was.
    struct TVisible : IReports, IDocumentWindow {
        bool Shown = false;
        bool Visible() const override { return Shown; }
        void SetVisible(bool AVisible) override { Shown = AVisible; }
    };

public:
    TWizard Pack{Log, "PackDlg"}, Merge{Log, "MergeDlg"}, MasterResponse{Log, "MasterResponseDlg"},
        ChangeProj{Log, "ChangeProjDlg"}, ImportMIF{Log, "ImportMIFDlg"}, ExportMIF{Log, "ExportMIFDlg"};
    TTransform Transform{Log};
    TWindow Teodolit{Log, "TeodolitForm2"}, Tool2{Log, "ToolWin2"};
    TTool Tool{Log};
    TCoords Coords{Log};
    TVisible Reports, Document;
};

// The window against the recording fake, with its settings in a private folder.
class ButtonBarForm : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        // Set before any window is created, since the window reads and writes its layout files
        // during creation; otherwise the tests would touch the user's own settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder.path()));
        Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        Gis.AnswerVerbMatching(QRegularExpression(QStringLiteral("TableExists")), QStringLiteral("1"));
        // The catch-all gives an empty answer to verbs that a test has not prepared. It matches
        // TableExists as well, which is why that pattern is registered ahead of it.
        Gis.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
        // The tracked tools hold the map display; a map in zoom mode is in front.
        Gis.AnswerEval(QStringLiteral("MapperInfo(FrontWindow(), 15)"), QStringLiteral("1"));
        Gis.AnswerEval(QStringLiteral("FrontWindow()"), QStringLiteral("1"));
        MapInfoApp = &Gis;
    }
    void TearDown() override {
        // The window goes first, while the channel pointers still lead to the fake; clearing them
        // earlier would leave its destruction without a GIS to talk to.
        Form.reset();
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        qputenv("XDG_CONFIG_HOME", SavedConfig);
    }
    QString SettingsFile(const char* Name) const {
        // An empty name gives the settings folder itself. Tests that put a file there before the
        // window exists create the folder with it first.
        return QDir(Folder.path()).filePath(QStringLiteral("QARTO/5.0/") + QLatin1String(Name));
    }
    // Creates the window; whatever of the binding the test program's surroundings refuse, the
    // channel is the fake's afterwards.
    void Create(const TButtonsFormWindows& Windows = MainWindowTest::NoWindows()) {
        Form = std::make_unique<TButtonsForm>(Windows);
        MapInfoApp = &Gis;
        MBApp = &Gis.Program();
        MBVars = &Gis.Program().MBGlobals();
    }
    // The search goes down through the category widgets, so the count is that of the whole bar.
    QList<QToolButton*> Buttons() const { return Form->CategoryButtonsMain()->findChildren<QToolButton*>(); }
    QToolButton* Button(const char* Action) const {
        // Buttons are found by object name, "Button" followed by the action's name; null means
        // that the action is not on the bar at present, though it may still exist in the form.
        return Form->CategoryButtonsMain()->findChild<QToolButton*>(QStringLiteral("Button") +
                                                                    QLatin1String(Action));
    }

    // The coordinates and construction tool windows the operations reach, without the windows.
    TCoordsDoubles Doubles;
    QTemporaryDir Folder;
    QByteArray SavedConfig;
    GisRecordingFake Gis;
    TScriptedUiServices Ui;
    TUiServicesScope UiScope{Ui};
    // Declared last, so it would be destroyed ahead of the fake and the doubles above. A test that
    // hands it windows or a chooser of its own must reset it before those locals go out of scope,
    // which is sooner than TearDown.
    std::unique_ptr<TButtonsForm> Form;
};

// The bar made at creation is the one the first show shows; another flow builds it again, as
// flowing that way, and the same flow again keeps it.
TEST_F(ButtonBarForm, TheBarIsBuiltAgainOnlyForAnotherFlow) {
    Create();
    // The guarded pointer turns null when the bar is deleted. Comparing addresses alone could be
    // fooled by a new bar allocated at the old one's place.
    const QPointer<QWidget> made = Form->CategoryButtonsMain();
    Form->show();
    EXPECT_TRUE(made);
    EXPECT_EQ(Form->CategoryButtonsMain(), made.data());
    EXPECT_NE(qobject_cast<QVBoxLayout*>(Form->CategoryButtonsMain()->layout()), nullptr);
    // The bar starts out vertical, so the three steps are a rebuild, no change, and a rebuild
    // back.
    for (const bool horizontal : {true, true, false}) {
        SCOPED_TRACE(horizontal);
        const QPointer<QWidget> before = Form->CategoryButtonsMain();
        // Taken before the call, which changes the flow it is compared with.
        const bool changed = horizontal != Form->HorizontalLayout();
        Form->SetBarFlow(horizontal);
        // The old bar has to be gone when SetBarFlow returns; a deletion put off to the event loop
        // would leave the pointer set here.
        EXPECT_EQ(before.isNull(), changed);
        QWidget* bar = Form->CategoryButtonsMain();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(qobject_cast<QHBoxLayout*>(bar->layout()) != nullptr, horizontal);
        EXPECT_EQ(bar->findChildren<QToolButton*>().size(), 46);
    }
}

TEST_F(ButtonBarForm, FirstStartShowsTheBuiltInBarAndWritesTheDefaultFile) {
    Create();
    // The default file is there right after creation, before the window is shown or closed.
    EXPECT_EQ(LoadButtonLayoutFile(SettingsFile("defaultactions.ini")), BuiltInLayout());
    EXPECT_EQ(Form->DefaultLayoutFile(), SettingsFile("defaultactions.ini"));
    EXPECT_EQ(Form->CustomLayoutFile(), SettingsFile("customactions.ini"));
    EXPECT_EQ(Buttons().size(), 46);
    for (int c = 0; c < 4; ++c)
        EXPECT_NE(Form->CategoryButtonsMain()->findChild<QWidget*>(QStringLiteral("Category%1").arg(c)),
                  nullptr);
    ASSERT_NE(Button("ActionUndo"), nullptr);
    EXPECT_EQ(Button("ActionUndo")->defaultAction()->toolTip(), QStringLiteral("Отмена"));
    EXPECT_EQ(Button("ActionBublik"), nullptr);
    // An action without a button still exists in the form, so that a custom layout can put it on
    // the bar later.
    EXPECT_NE(Form->Action(QStringLiteral("ActionBublik")), nullptr);
    EXPECT_EQ(Form->FindButtonByTag(130), Button("ActionOrthoRegion"));
}

TEST_F(ButtonBarForm, CustomLayoutIsShownAndTheCurrentOneWrittenAtClose) {
    TButtonLayout custom = BuiltInLayout();
    // ActionGrid sits in the fourth category of the built-in bar; taking it out leaves 45 of the
    // 46 buttons.
    custom.Categories[3].Items.removeAll(QStringLiteral("ActionGrid"));
    ASSERT_TRUE(QDir().mkpath(SettingsFile("")));
    SaveButtonLayoutFile(SettingsFile("customactions.ini"), custom);
    Create();
    EXPECT_EQ(Button("ActionGrid"), nullptr);
    EXPECT_EQ(Buttons().size(), 45);

    custom.Categories[0].Items.append(QStringLiteral("ActionBublik"));
    // The new layout shows at once but reaches the file at close, replacing the one saved above.
    // Reading it back must give ActionBublik present and ActionGrid still absent.
    Form->SetButtonLayout(custom);
    EXPECT_NE(Button("ActionBublik"), nullptr);
    Form->close();
    EXPECT_EQ(LoadButtonLayoutFile(SettingsFile("customactions.ini")), custom);
}

TEST_F(ButtonBarForm, DamagedCustomLayoutFallsBackWithAMessage) {
    ASSERT_TRUE(QDir().mkpath(SettingsFile("")));
    WriteFile(SettingsFile("customactions.ini"), "TPF0 garbage");
    Create();
    EXPECT_EQ(Buttons().size(), 46);
    // Creation may report other things too, so the messages are searched for the file's name
    // instead of being counted.
    bool reported = false;
    for (const auto& m : Ui.Messages)
        reported = reported || m.Text.contains(SettingsFile("customactions.ini"));
    EXPECT_TRUE(reported);
}

TEST_F(ButtonBarForm, ToolButtonEntersAndLeavesItsOperation) {
    Create();
    QToolButton* rect = Button("ActionRotatedRect");
    ASSERT_NE(rect, nullptr);
    Gis.ClearTranscript();
    rect->click();
    // The code is compared, not the raw state, because an operation moves through several states
    // of its own after it is entered.
    EXPECT_EQ(OperationCodeOf(Form->FState), ocRotatedRect);
    EXPECT_TRUE(rect->defaultAction()->isChecked());
    EXPECT_TRUE(Gis.Transcript().contains(QStringLiteral("Set: CurrentTable=terravox_tmp")));
    // Pressing the tool's own button again is the way out: the state falls back to 10, idle, and
    // the button comes up.
    rect->click();
    EXPECT_EQ(Form->FState, 10);
    EXPECT_FALSE(rect->defaultAction()->isChecked());

    // Begun without a button, the operation must still reach the runner: the form and the runner
    // each hold a state, and the two have to agree.
    Form->BeginOperation(300);
    EXPECT_EQ(OperationCodeOf(Form->FState), ocMergeTables);
    EXPECT_EQ(Form->Runner().FState, Form->FState);
}

TEST_F(ButtonBarForm, LoadSelectionKeepsTheSelectedTable) {
    Create();
    Gis.SetGlobalValue(QStringLiteral("SelectedTable"), QStringLiteral("Parcels"));
    Gis.SetGlobalValue(QStringLiteral("NonEarthSelection"), QStringLiteral("0"));
    for (const char* unit : {"XYunit", "AreaUnit", "DistUnit"})
        Gis.SetGlobalValue(QLatin1String(unit), QStringLiteral("m"));
    Gis.AnswerVerb(QStringLiteral("UBound(_Objects)"), QStringLiteral("0"));
    Form->LoadSelection();
    EXPECT_EQ(Form->SelectedTable(), QStringLiteral("Parcels"));

    // A broken answer later in the load still leaves the table read first.
    Gis.SetGlobalValue(QStringLiteral("SelectedTable"), QStringLiteral("Roads"));
    // "many" is no number, so reading the object count throws. The table's name has been stored by
    // then, and the expected "Roads" shows that the failure does not take it back.
    Gis.AnswerVerb(QStringLiteral("UBound(_Objects)"), QStringLiteral("many"));
    EXPECT_THROW(Form->LoadSelection(), EConvertError);
    EXPECT_EQ(Form->SelectedTable(), QStringLiteral("Roads"));
}

// The user changed the selection while the program read it, and the GIS emptied the objects it
// was asked for: what is selected now is read instead of the refusal being shown; a refusal that
// stays is thrown to the handler that shows it.
TEST_F(ButtonBarForm, ASelectionChangedWhileItIsReadIsReadAgain) {
    Create();
    Gis.SetGlobalValue(QStringLiteral("SelectedTable"), QStringLiteral("Parcels"));
    Gis.SetGlobalValue(QStringLiteral("NonEarthSelection"), QStringLiteral("0"));
    for (const char* unit : {"XYunit", "AreaUnit", "DistUnit"})
        Gis.SetGlobalValue(QLatin1String(unit), QStringLiteral("m"));
    // The two answers are used in turn. The first count of 1 leads to the refused object, the load
    // starts over, and the second count of 0 asks for no object, so the selection ends up empty.
    Gis.AnswerVerb(QStringLiteral("UBound(_Objects)"), QStringLiteral("1"));
    Gis.AnswerVerb(QStringLiteral("UBound(_Objects)"), QStringLiteral("0"));
    Gis.RefuseVerb(QStringLiteral("_Objects(1).Type"),
                   QStringLiteral("Программа terravox.mbx не обрабатывает сообщение «_Objects(1).Type»."));
    EXPECT_NO_THROW(Form->LoadSelection());
    EXPECT_TRUE(SelectedObjects.isEmpty());

    // Now the count stays at 1, the second reading meets the same refusal, and the exception gets
    // out.
    Gis.AnswerVerb(QStringLiteral("UBound(_Objects)"), QStringLiteral("1"));
    EXPECT_THROW(Form->LoadSelection(), EGisRefused);
}

// Saved beside the test program for a look by eye; the checks only catch an empty or cut bar.
TEST_F(ButtonBarForm, Screenshot) {
    Create();
    Form->show();
    const QImage shot = Form->CategoryButtonsMain()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QCoreApplication::applicationDirPath() + QStringLiteral("/buttonbar.png")));
    // Every button lies inside the grabbed bar.
    for (QToolButton* b : Buttons()) {
        // The buttons lie inside category widgets, so their own positions are relative to those;
        // mapTo brings them into the bar's coordinates, which are those of the picture.
        const QRect r(b->mapTo(Form->CategoryButtonsMain(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(r)) << b->objectName().toStdString();
    }
    // The first category is painted in its colour at its left edge.
    const QColor edge = shot.pixelColor(0, 1);
    // The tolerance of 4 allows for small differences in painting: red passes from 0xCE to 0xD6.
    EXPECT_NEAR(edge.red(), 0xD2, 4);
    EXPECT_NEAR(edge.green(), 0xE6, 4);
    EXPECT_NEAR(edge.blue(), 0xFF, 4);
}

TEST_F(ButtonBarForm, FrontWindowChangeIsIgnoredWhileNotTracked) {
    Create();
    // The channel's flags are global to the test program, so the old value is put back before the
    // checks.
    const bool saved = GisChannel.TrackFrontWindow;
    GisChannel.TrackFrontWindow = false;
    Gis.ClearTranscript();
    DispatchWindowMessage(*Form, WM_MB_FRONTWINDOWCHANGED);
    GisChannel.TrackFrontWindow = saved;
    // The empty list is exact: an ignored message may not even ask the GIS which window is in
    // front.
    Gis.ExpectTranscript({});
}

TEST_F(ButtonBarForm, LeavingTheMapAbandonsTheToolAndComingBackEnablesTheMapActions) {
    Create();
    const bool saved = GisChannel.TrackFrontWindow;
    GisChannel.TrackFrontWindow = true;
    Button("ActionOrthoRegion")->click();
    // Preview rows are planted by hand, as if the tool had drawn them. Leaving the map has to
    // delete precisely these rows from the temporary table and then forget them.
    Form->Runner().FPreviewRows = {4, 7};
    Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("0"));
    for (const char* unit : {"XYunit", "AreaUnit", "DistUnit"})
        Gis.SetGlobalValue(QLatin1String(unit), QStringLiteral("m"));
    Gis.ClearTranscript();
    DispatchWindowMessage(*Form, WM_MB_FRONTWINDOWCHANGED);
    // The order is checked, not completeness: other calls may stand between these. The layers are
    // made editable before the rows are deleted.
    EXPECT_TRUE(Gis.ContainsInOrder({QStringLiteral("Verb: Set Format Number MapInfo -> "),
                                     QStringLiteral("Verb: MakeLayersEditable -> "),
                                     QStringLiteral("Do: Delete From terravox_tmp Where RowID = 4"),
                                     QStringLiteral("Do: Delete From terravox_tmp Where RowID = 7"),
                                     QStringLiteral("Menu: 1701")}));
    EXPECT_EQ(Form->FState, 10);
    EXPECT_TRUE(Form->Runner().FPreviewRows.isEmpty());
    EXPECT_FALSE(Button("ActionOrthoRegion")->defaultAction()->isChecked());
    for (const char* name : {"ActionUndo", "ActionOrthoRegion", "ActionExtension", "ActionGrid"})
        EXPECT_FALSE(Form->Action(QLatin1String(name))->isEnabled()) << name;
    // Merging tables needs no map in front, so its action stays enabled while the map tools turn
    // grey.
    EXPECT_TRUE(Form->Action(QStringLiteral("ActionMergeTables"))->isEnabled());

    Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
    DispatchWindowMessage(*Form, WM_MB_FRONTWINDOWCHANGED);
    GisChannel.TrackFrontWindow = saved;
    EXPECT_TRUE(Form->Action(QStringLiteral("ActionExtension"))->isEnabled());
    EXPECT_FALSE(Form->Action(QStringLiteral("ActionUndo"))->isEnabled()); // nothing to undo
    // The units were set in the globals before the map was left; having them here shows that they
    // have been read by the time the map is back.
    EXPECT_EQ(SelectionUnits.XYUnit, QStringLiteral("m"));
}

TEST_F(ButtonBarForm, EveryWizardHearsTheNewStateAndLeavingTheMapHidesThemAll) {
    TToldWindows Told;
    Create(Told.Windows());
    // What the windows heard during creation is dropped, so the comparison covers the one
    // operation.
    Told.Log.clear();
    Form->BeginOperation(290);
    // The exact log of an entry: the ten windows hear 290 in their fixed order, and after them the
    // hint in the coordinates window is replaced. A hint written earlier or a window told twice
    // would fail the comparison.
    const QStringList entry =
        TToldWindows::EntryOrder(290) +
        QStringList{QStringLiteral("Info: clear"), QStringLiteral("Info: Следуйте указаниям мастера")};
    EXPECT_EQ(Told.Log, entry);

    // A browser comes to the front: the windows hide in their own order, both memos are cleared.
    const bool saved = GisChannel.TrackFrontWindow;
    GisChannel.TrackFrontWindow = true;
    Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("0"));
    for (const char* unit : {"XYunit", "AreaUnit", "DistUnit"})
        Gis.SetGlobalValue(QLatin1String(unit), QStringLiteral("m"));
    Told.Log.clear();
    DispatchWindowMessage(*Form, WM_MB_FRONTWINDOWCHANGED);
    GisChannel.TrackFrontWindow = saved;
    // State 0 tells a window to hide. The order is a different one from the entry's, with the
    // wizards ahead of the tool windows, and the list is exact: MasterResponseDlg is not among
    // those told.
    EXPECT_EQ(Told.Log, (QStringList{QStringLiteral("PackDlg: 0"), QStringLiteral("MergeDlg: 0"),
                                     QStringLiteral("ChangeProjDlg: 0"), QStringLiteral("ImportMIFDlg: 0"),
                                     QStringLiteral("ExportMIFDlg: 0"), QStringLiteral("ToolWin: 0"),
                                     QStringLiteral("TeodolitForm2: 0"), QStringLiteral("ToolWin2: 0"),
                                     QStringLiteral("TransformDlg: 0"), QStringLiteral("Info: clear"),
                                     QStringLiteral("Critical: clear")}));
    EXPECT_EQ(Form->FState, 10);
    // The window still holds pointers into Told, a local that is gone before TearDown runs.
    Form.reset();
}

TEST_F(ButtonBarForm, GoingIdleKeepsSelectionReportsWhileTheReportsOrThePlanShowTheSelection) {
    TToldWindows Told;
    Create(Told.Windows());
    // The three rounds are nothing shown, the reports shown, and the document shown.
    for (int shown = 0; shown < 3; ++shown) {
        SCOPED_TRACE(shown);
        Told.Reports.Shown = shown == 1;
        Told.Document.Shown = shown == 2;
        Gis.ClearTranscript();
        Form->BeginOperation(10);
        // Selection reports are switched off just in round 0, when neither window needs them; the
        // layer flag is set in all three rounds.
        EXPECT_EQ(Gis.Transcript().contains(QStringLiteral("Set: SelInfoFlag=0")), shown == 0);
        EXPECT_TRUE(Gis.Transcript().contains(QStringLiteral("Set: LayerInfoFlag=1")));
    }
    Form.reset();
}

TEST_F(ButtonBarForm, LoadingTheSelectionRefreshesTheTransformWizardAndTheCoordinatesWindow) {
    TToldWindows Told;
    Create(Told.Windows());
    Gis.SetGlobalValue(QStringLiteral("SelectedTable"), QStringLiteral("Parcels"));
    Gis.SetGlobalValue(QStringLiteral("NonEarthSelection"), QStringLiteral("0"));
    for (const char* unit : {"XYunit", "AreaUnit", "DistUnit"})
        Gis.SetGlobalValue(QLatin1String(unit), QStringLiteral("m"));
    Gis.AnswerVerb(QStringLiteral("UBound(_Objects)"), QStringLiteral("0"));
    Told.Log.clear();
    Form->LoadSelection();
    // The exact log fixes the order: the transform wizard takes the new selection first, then the
    // coordinates window loads its point names and refreshes its box.
    EXPECT_EQ(Told.Log, (QStringList{QStringLiteral("UpdateSelectionSource"),
                                     QStringLiteral("LoadPointNames"), QStringLiteral("CoordsBox1Change")}));
    Form.reset();
}

// The line at an angle takes its base line from the chooser the window was handed; the chooser's
// refusal is the step's error, and the operation starts again.
TEST_F(ButtonBarForm, LineAtAnAngleAsksTheHandedChooserForTheBaseLine) {
    struct TChooser final : IBaseLineChooser {
        int Asked = 0;
        void ChooseBaseLine(TOperation&) override {
            ++Asked;
            throw ETerravox(QStringLiteral("Линия не выбрана"));
        }
    } chooser;
    TButtonsFormWindows windows = MainWindowTest::NoWindows();
    windows.LineChooser = &chooser;
    Create(windows);
    // The selection is planted directly in the global list, one line from (0, 0) to (10, 0),
    // without a load from the GIS.
    SelectedObjects = {MainWindowTest::Selected(KindLine, {{{0, 0}, {10, 0}}}, 1)};
    Form->BeginOperation(140);
    ASSERT_EQ(Form->Machine().State(), 141);
    // The chooser's exception must be dealt with inside the machine: nothing here catches it, so
    // one that got out would fail the test. The step to 142 is not taken.
    Form->Machine().ProcessReportedSelection();
    EXPECT_EQ(chooser.Asked, 1);
    EXPECT_NE(Form->Machine().State(), 142);
    // The list is global and would carry the line over into later tests.
    SelectedObjects.clear();
    Form.reset();
}

TEST_F(ButtonBarForm, FixButtonStaysPressedUntilTheReleaseOfTheFix) {
    Create();
    QAction* fix = Form->Action(QStringLiteral("ActionFixNumberPoints"));
    Gis.SetGlobalValue(QStringLiteral("FixTempLayer"), QStringLiteral("0"));
    Button("ActionFixNumberPoints")->click();
    EXPECT_EQ(Gis.Program().MBGlobals().GetGlobal(QStringLiteral("FixTempLayer")), QStringLiteral("1"));
    EXPECT_TRUE(fix->isChecked());
    // Going idle releases the pressed tool, not the fix.
    Form->BeginOperation(10);
    EXPECT_TRUE(fix->isChecked());

    // A tool takes the bar's selection over; the next press releases the fix.
    Button("ActionExtension")->click();
    EXPECT_FALSE(fix->isChecked());
    EXPECT_EQ(Form->HelpKeyword(), QStringLiteral("20"));
    Gis.AnswerEval(QStringLiteral("SelectionInfo(1)"), QStringLiteral("Roads"));
    Button("ActionFixNumberPoints")->click();
    EXPECT_EQ(Gis.Program().MBGlobals().GetGlobal(QStringLiteral("FixTempLayer")), QStringLiteral("0"));
    EXPECT_FALSE(fix->isChecked());
    EXPECT_EQ(Form->HelpKeyword(), QStringLiteral("first"));
    // The release also takes the selected table anew, from the SelectionInfo answer prepared
    // above.
    EXPECT_EQ(Form->SelectedTable(), QStringLiteral("Roads"));

    // A flag that is no integer changes nothing, the button included.
    Gis.SetGlobalValue(QStringLiteral("FixTempLayer"), QStringLiteral("x"));
    Button("ActionFixNumberPoints")->click();
    EXPECT_FALSE(fix->isChecked());
}

TEST_F(ButtonBarForm, LosingTheEditableLayerKeepsThePressedCreationTool) {
    Create();
    Form->EnableCreationActions(true);
    Button("ActionRotatedRect")->click();
    // The layer is lost while the rectangle tool is pressed. That tool stays enabled, so the user
    // can still leave it by its own button, and the other creation tools turn grey.
    Form->EnableCreationActions(false);
    EXPECT_TRUE(Form->Action(QStringLiteral("ActionRotatedRect"))->isEnabled());
    EXPECT_FALSE(Form->Action(QStringLiteral("ActionPoint"))->isEnabled());
    EXPECT_FALSE(Form->Action(QStringLiteral("ActionAngleZasechka"))->isEnabled());
    // A grey button tells why, naming the operation that holds it.
    EXPECT_EQ(Form->Action(QStringLiteral("ActionPoint"))->toolTip(),
              QStringLiteral("Ввод точки по координатам\nНедоступна, пока выполняется операция «Поворачиваемый "
                             "прямоугольник»: завершите её клавишей Esc или повторным нажатием её кнопки."));
    EXPECT_EQ(Form->Action(QStringLiteral("ActionRotatedRect"))->toolTip(), QStringLiteral("Поворачиваемый прямоугольник"));
    Form->EnableCreationActions(true);
    EXPECT_TRUE(Form->Action(QStringLiteral("ActionPoint"))->isEnabled());
    EXPECT_EQ(Form->Action(QStringLiteral("ActionPoint"))->toolTip(), QStringLiteral("Ввод точки по координатам"));
    // With the tool left, just the missing layer remains as a reason, and the same button now
    // names that one.
    Button("ActionRotatedRect")->click();
    Form->EnableCreationActions(false);
    EXPECT_EQ(Form->Action(QStringLiteral("ActionPoint"))->toolTip(),
              QStringLiteral("Ввод точки по координатам\nНедоступна: на карте нет изменяемого слоя."));
}

TEST_F(ButtonBarForm, RepaintAndSuppressedSelectionMessages) {
    Create();
    Gis.ClearTranscript();
    DispatchWindowMessage(*Form, WM_MB_REPAINTGRID);
    // The transcript is compared whole: one verb goes out and nothing else is asked.
    Gis.ExpectTranscript({QStringLiteral("Verb: RepaintGrid -> ")});

    const bool saved = GisChannel.SuppressSelChange;
    // With the flag set the selection message is dropped before the GIS is asked for anything. The
    // old value is put back ahead of the check.
    GisChannel.SuppressSelChange = true;
    Gis.ClearTranscript();
    DispatchWindowMessage(*Form, WM_MB_SELCHANGED);
    GisChannel.SuppressSelChange = saved;
    Gis.ExpectTranscript({});
}

} // namespace
