#pragma once
// A map table with the catalogue's fixture selection on the GIS engine and the companion
// program's emulation, the coordinates window that names and measures its nodes, the dialog,
// scripted message boxes and an office output folder.

#include "coords/CoordsWindow.h"
#include "coords/SaveCoords.h"
#include "core/OptionsSettings.h"
#include "mainwindow/SelectionLoader.h"
#include "platform/office/OfficeSession.h"
#include "tests/mainwindow/MainWindowTestSupport.h"
#include "tests/platform_office/OfficeTestSupport.h" // also readable texts in failure messages
#include "widgets/UiServices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace CatalogueTest {

using namespace MainWindowTest;

// A region of an outer ring, a hole and a second polygon; a polyline; two named points; and a
// second region outside the selection.
const SectionList RegionRings = {
    {{5400.12, 7300.34}, {5400.12, 7350.71}, {5460.58, 7350.71}, {5460.58, 7300.34}},
    {{5420, 7310}, {5430, 7310}, {5430, 7320}, {5420, 7320}},
    {{5500.5, 7300}, {5540.25, 7300}, {5540.25, 7330.75}}};
const SectionList PlineNodes = {{{5300, 7400}, {5310.4, 7405.9}, {5325.75, 7398.2}}};
const SectionList OtherRegion = {{{6000, 8000}, {6000, 8010}, {6020, 8010}, {6020, 8000}}};

inline QString FixturePath(const QString& Name) {
    return QStringLiteral(CATALOGUE_FIXTURES) + QLatin1Char('/') + Name;
}

inline QByteArray ReadBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class TCatalogueWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        savedConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
        savedOptions = Options();
        Options() = TOptionsSettings{};
        s.Do(QStringLiteral("Create Table \"Parcels\" (N Integer)"));
        s.Do(QStringLiteral("Create Map For \"Parcels\" %1").arg(QLatin1String(kNonEarth)));
        t = s.RequireTable(QStringLiteral("Parcels"));
        s.Do(QStringLiteral("Map From Parcels"));
        BindChannel(s, e.Program());
        e.Program().DeclareGlobal(QStringLiteral("ActiveWindow"), QStringLiteral("1"));
        region = t->InsertRow({GisValue::Integer(12)}, MakeObject(GisObjectType::Region, RegionRings));
        pline = t->InsertRow({GisValue::Integer(13)}, MakeObject(GisObjectType::Polyline, PlineNodes));
        point1 = t->InsertRow({GisValue::Integer(14)}, MakeObject(GisObjectType::Point, {{{5350.33, 7450.66}}}));
        point2 = t->InsertRow({GisValue::Integer(15)}, MakeObject(GisObjectType::Point, {{{5355.1, 7460.2}}}));
        other = t->InsertRow({GisValue::Integer(16)}, MakeObject(GisObjectType::Region, OtherRegion));
        form = std::make_unique<TCoordsForm>();
        form->show(); // the window computes only while it is shown
        dialog = std::make_unique<TSaveCoords>(form.get());
        dialog->SelectedTable = [this] { return table; };
        ui = std::make_unique<TUiServicesScope>(answers);
        TExcelApplication::ResetSession();
        TWordApplication::ResetSession();
        SetOfficeFailure(0);
        TOfficeEnvironment env;
        env.OutputFolder = Out();
        env.Opener = [this](const QString& Path) { opened << Path; };
        SetOfficeEnvironment(env);
        Select({region, pline, point1, point2});
    }
    void TearDown() override {
        SetOfficeFailure(0);
        TExcelApplication::ResetSession();
        TWordApplication::ResetSession();
        SetOfficeEnvironment({});
        ui.reset();
        dialog.reset();
        form.reset();
        UnbindChannel();
        SelectedObjects.clear();
        Options() = savedOptions;
        qputenv("XDG_CONFIG_HOME", savedConfig);
    }
    // The selection as the companion program reports it, with the window's names and values of
    // the current mode; the two points carry names of their own.
    void Select(const QVector<int>& Rows) {
        s.SetSelection(t, Rows);
        TCoordsRefreshes refreshes(*form);
        LoadSelectionModel(table, &refreshes);
        NamePoints();
    }
    void Mode(int M) {
        form->CoordsBox1->setCurrentIndex(M);
        form->CoordsBox1Change();
        NamePoints();
    }
    void NamePoints() {
        const QStringList names = {QStringLiteral("ОМЗ-1"), QStringLiteral("т.пп 2")};
        int i = 0;
        for (TSelectedObject& o : SelectedObjects)
            if (o.Kind == KindPoint && i < names.size()) {
                for (TMyPoint& p : o.Rings[0])
                    p.Num = names[i];
                ++i;
            }
    }
    QString Out() const { return folder.filePath(QStringLiteral("out")); }
    QString TextFile() const { return folder.filePath(QStringLiteral("catalogue.txt")); }
    // The dialog writes to the text file.
    void ToFile() {
        dialog->rbFile->setChecked(true);
        dialog->edFileName->setText(TextFile());
    }

    QTemporaryDir folder;
    QByteArray savedConfig;
    TOptionsSettings savedOptions;
    GisSession s;
    GisCompanionEmulation e{s, s.AddProgram(QStringLiteral("terravox.mbx"))};
    GisTable* t = nullptr;
    int region = 0, pline = 0, point1 = 0, point2 = 0, other = 0;
    QString table;
    std::unique_ptr<TCoordsForm> form;
    std::unique_ptr<TSaveCoords> dialog;
    TScriptedUiServices answers;
    std::unique_ptr<TUiServicesScope> ui;
    QStringList opened;
};

} // namespace CatalogueTest
