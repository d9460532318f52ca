/*
 * Gives a test its own query library window over a library file in a temporary folder, with
 * XDG_CONFIG_HOME and the global options replaced for its duration. Dialogs the window opens
 * through ExecDialog go to Answer, and their object names collect in Shown. Tests set Answer,
 * trigger an action, then look at the list, the selection or the session's windows.
 */
#pragma once
// The query library window against the GIS engine, five rows of "Parcels", its dialogs answered
// by the test (Answer) and the message boxes scripted.

#include "QueryLibraryDriving.h"

#include "core/OptionsSettings.h"
#include "editor/EEditor.h"
#include "gislink/MapInfoChannel.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisWindows.h"
#include "querylib/QueryLibrary.h"
#include "widgets/UiServices.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class QueryLibraryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Folder.isValid());
        SavedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder.path()));
        Options() = TOptionsSettings();
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer, Name Char(20))"));
        // One arg fills both %1 places, so N = 3 inserts (3, "П3").
        for (int N = 1; N <= 5; ++N)
            s.Do(QStringLiteral("Insert Into Parcels (N, Name) Values (%1, \"П%1\")").arg(N));
        MapInfoApp = &s;
        Window = std::make_unique<TfmQueryLibrary>(LibraryFile());
        Window->ExecDialog = [this](QDialog& D) {
            Shown << D.objectName();
            // With no Answer set a dialog is cancelled, but its name is still in Shown.
            return Answer ? Answer(D) : int(QDialog::Rejected);
        };
    }
    void TearDown() override {
        // The window goes while MapInfoApp still points at the session; the pointer is cleared
        // before the session is destroyed with the fixture.
        Window.reset();
        MapInfoApp = nullptr;
        Options() = TOptionsSettings();
        qputenv("XDG_CONFIG_HOME", SavedConfig);
    }

    QString LibraryFile() const { return QDir(Folder.path()).filePath(QStringLiteral("library.ini")); }

    // The query dialog filled in as a user would, then "OK".
    std::function<int(QDialog&)> Fill(const QString& Name, const QString& Text, bool Browse) {
        // Captured by value: the function outlives the arguments given to Fill.
        return [=](QDialog& D) { return FillQuery(D, Name, Text, Browse); };
    }
    void Add(const QString& Name, const QString& Text, bool Browse = false) {
        Answer = Fill(Name, Text, Browse);
        Window->ActionAdd->trigger();
        Answer = nullptr;
    }
    QStringList Listed() const { return ListedQueries(*Window); }
    QList<int> Selected() const {
        QList<int> R;
        for (int i = 0; i < Window->lbMain->count(); ++i)
            if (Window->lbMain->item(i)->isSelected())
                R << i;
        return R;
    }
    void Select(const QList<int>& Rows) {
        Window->lbMain->clearSelection();
        // Rows must not be empty. NoUpdate moves the current row without selecting it, so {3, 1}
        // makes row 3 current, while Selected() gives {1, 3} in list order.
        Window->lbMain->setCurrentRow(Rows.first(), QItemSelectionModel::NoUpdate);
        for (int R : Rows)
            Window->lbMain->item(R)->setSelected(true);
    }
    int Browsers() {
        int N = 0;
        for (const auto& W : s.Windows().All())
            N += W->type == GisWindowType::Browser;
        return N;
    }
    void FiveQueries() {
        Window->show();
        for (const char* N : {"a", "b", "c", "d", "e"})
            Add(QLatin1String(N), QStringLiteral("Select * From Parcels"));
        ASSERT_EQ(Listed(), QStringList({"a", "b", "c", "d", "e"}));
    }

    QTemporaryDir Folder;
    QByteArray SavedConfig;
    GisSession s;
    TScriptedUiServices Ui;
    // Built from Ui, so it must stay declared after it.
    TUiServicesScope UiScope{Ui};
    std::unique_ptr<TfmQueryLibrary> Window;
    std::function<int(QDialog&)> Answer;
    QStringList Shown;
};
