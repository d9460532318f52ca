// Around a dialog of the GIS the program's windows give up staying on top, and take it back after:
// what the window system is told, not only what the widgets note, so that the GIS's dialog opens
// above them. Against the recording fake.

#include "gislink/MapInfoChannel.h"
#include "mainwindow/ButtonsForm.h"
#include "platform/gis/fake/GisRecordingFake.h"
#include "tests/mainwindow/HandedWindows.h"
#include "widgets/UiServices.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

class HostDialogTopmost : public ::testing::Test, public IProgramWindows {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", Folder.path().toUtf8());
        Gis.SetGlobalValue(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        Gis.SetGlobalValue(QStringLiteral("Focused"), QStringLiteral("0"));
        Gis.AnswerVerbMatching(QRegularExpression(QStringLiteral(".*")), QString());
        MapInfoApp = &Gis;
        TButtonsFormWindows windows = MainWindowTest::NoWindows(this);
        windows.SystemTray = false;
        Form = std::make_unique<TButtonsForm>(windows);
        MapInfoApp = &Gis;
        MBApp = &Gis.Program();
        MBVars = &Gis.Program().MBGlobals();
        Form->StartServing();
    }
    void TearDown() override {
        Form.reset();
        Windows.clear();
        MapInfoApp = nullptr;
        MBApp = nullptr;
        MBVars = nullptr;
        qputenv("XDG_CONFIG_HOME", SavedConfig);
    }
    QWidget* Window(TProgramWindow Kind) const override {
        const auto it = Windows.find(Kind);
        return it == Windows.end() ? nullptr : it->second.get();
    }
    IOptionsDialog* OptionsDialog() const override { return nullptr; }
    QList<const ISettingsSection*> SettingsSections() const override { return {}; }

    // A tool window of the program, shown on top as the program shows its windows.
    QWidget* AddWindow(TProgramWindow Kind) {
        auto w = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
        w->setGeometry(300, 200, 120, 80);
        w->show();
        QWidget* raw = w.get();
        Windows[Kind] = std::move(w);
        return raw;
    }
    // Whether the window system holds the window above others.
    static bool NativeOnTop(QWidget* W) {
        QWindow* handle = W->windowHandle();
        return handle && handle->flags().testFlag(Qt::WindowStaysOnTopHint);
    }

    QTemporaryDir Folder;
    QByteArray SavedConfig;
    GisRecordingFake Gis;
    // What creating the window reports (no session bus for its channel here) goes to the script,
    // not to a modal box nobody closes.
    TScriptedUiServices Ui;
    TUiServicesScope UiScope{Ui};
    std::map<TProgramWindow, std::unique_ptr<QWidget>> Windows;
    std::unique_ptr<TButtonsForm> Form;
};

TEST_F(HostDialogTopmost, TheWindowSystemIsToldAroundTheGisDialog) {
    Form->show();
    QWidget* coords = AddWindow(TProgramWindow::CoordsForm);
    QWidget* tool = AddWindow(TProgramWindow::ToolWin);
    const QList<QWidget*> windows = {Form.get(), coords, tool};
    for (QWidget* w : windows)
        ASSERT_TRUE(NativeOnTop(w));
    const QList<QWindow*> handles = {Form->windowHandle(), coords->windowHandle(), tool->windowHandle()};

    BeginHostDialog(0);
    for (QWidget* w : windows) {
        EXPECT_FALSE(NativeOnTop(w));
        // Told, not made again: the same native window, still shown.
        EXPECT_TRUE(w->isVisible());
    }
    EndHostDialog();
    for (int i = 0; i < windows.size(); ++i) {
        EXPECT_TRUE(NativeOnTop(windows[i]));
        EXPECT_EQ(windows[i]->windowHandle(), handles[i]);
    }
}

} // namespace
