/*
 * Packs the chosen tables through MapBasic statements, each with an optional commit of its edits
 * just before. The run is bracketed: BeforeWork asks for the map window states to be saved and
 * AfterWork for them to be restored, both under the same check box, while ProcessTable handles the
 * tables in between. The state requests are verbs sent through MBApp, whereas the table statements
 * go through MapInfoApp.
 */
#include "PackDlg.h"

#include "core/IniFile.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"

#include <QCheckBox>
#include <QVBoxLayout>

namespace {

// The texts start from a plain TBatchTexts, not from TableWizardTexts() as in the MIF wizards, so
// one that is not set here keeps that type's default. Tag 290 is also the number of the wizard
// object behind PackDlg in TablesServices.cpp.
TBatchConfig PackConfig() {
    TBatchConfig c;
    c.Tag = 290;
    c.FormName = QStringLiteral("PackDlg");
    c.ClientHeight = 363;
    c.OpenList = TOpenListKind::UserTables;
    TBatchTexts& t = c.Texts;
    t.Caption = QStringLiteral("Упаковать таблицы");
    t.FirstTitle = QStringLiteral("Выбор таблиц для упаковки");
    t.RunTitle = QStringLiteral("Упаковка таблиц");
    t.FolderRefusal = QStringLiteral("Укажите каталог с таблицами MapInfo для упаковки");
    t.ListRefusal = QStringLiteral("Укажите файлы таблиц MapInfo для упаковки");
    t.WaitText = QStringLiteral("Ждите, идет процесс упаковки таблиц...");
    t.FilesPhrase = QStringLiteral("упаковки файлов");
    t.FolderPhrase = QStringLiteral("упаковки файлов каталога");
    t.OpenPhrase = QStringLiteral("упаковки таблиц");
    t.Verb = QStringLiteral("Упаковывается");
    t.EndText = QStringLiteral("Процесс упаковки таблиц завершен.");
    t.TotalFiles = QStringLiteral("Всего файлов            : ");
    t.TotalTables = QStringLiteral("Всего таблиц            : ");
    t.SuccessCaption = QStringLiteral("Успешно упаковано : ");
    t.ErrorCaption = QStringLiteral("Количество ошибок : ");
    t.FolderDialogText = QStringLiteral("Выберите каталог с таблицами MapInfo");
    t.OpenDialogFilter = QStringLiteral("Таблицы MapInfo (*.tab)|*.tab|Все файлы (*.*)|*.*");
    return c;
}

} // namespace

TPackDlg::TPackDlg(QWidget* Parent) : TBatchWizard(PackConfig(), Parent) {
    // Both boxes must exist before the settings are loaded, since LoadOwnSettings uses the
    // pointers without a test.
    CheckBoxAutoSave = new QCheckBox(QStringLiteral("Автоматически сохранять несохраненные таблицы"), PageFirst);
    CheckBoxAutoSave->setObjectName(QStringLiteral("CheckBoxAutoSave"));
    CheckBoxAutoSave->setChecked(true);
    CheckBoxAutoRestore =
        new QCheckBox(QStringLiteral("Автоматически восстанавливать окна Карт после упаковки"), PageFirst);
    CheckBoxAutoRestore->setObjectName(QStringLiteral("CheckBoxAutoRestore"));
    CheckBoxAutoRestore->setChecked(true);
    OwnBox()->addWidget(CheckBoxAutoSave);
    OwnBox()->addWidget(CheckBoxAutoRestore);
    FinishCreate();
}

TPackDlg::~TPackDlg() {
    // A failed save is dropped, because an exception leaving a destructor would end the program.
    try {
        SaveSettings();
    } catch (...) {
    }
}

void TPackDlg::LoadOwnSettings(TIniFile& Ini, const QString& Section) {
    CheckBoxAutoSave->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxAutoSave.Checked"), true));
    CheckBoxAutoRestore->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxAutoRestore.Checked"), true));
}

void TPackDlg::SaveOwnSettings(TIniFile& Ini, const QString& Section) {
    Ini.WriteBool(Section, QStringLiteral("CheckBoxAutoSave.Checked"), CheckBoxAutoSave->isChecked());
    Ini.WriteBool(Section, QStringLiteral("CheckBoxAutoRestore.Checked"), CheckBoxAutoRestore->isChecked());
}

void TPackDlg::BeforeWork() {
    if (CheckBoxAutoRestore->isChecked())
        MBApp->SendVerb(QStringLiteral("SaveCurrentMapStates"));
}

void TPackDlg::AfterWork() {
    // Front-window changes caused by the restore do not reach the main tool window.
    GisChannel.TrackFrontWindow = false;
    // Tracking is switched on again on both ways out, so a failed RestoreMapStates cannot leave it
    // off; the exception still reaches the caller.
    try {
        if (CheckBoxAutoRestore->isChecked())
            MBApp->SendVerb(QStringLiteral("RestoreMapStates"));
    } catch (...) {
        GisChannel.TrackFrontWindow = true;
        throw;
    }
    GisChannel.TrackFrontWindow = true;
}

void TPackDlg::PackOpenTable(const QString& T) {
    // The commit has to precede the pack, so that pending edits are already saved when the table
    // is rewritten. With the box off, only Pack Table is sent.
    const QString name = MBName(T);
    if (CheckBoxAutoSave->isChecked())
        MapInfoApp->Do(QStringLiteral("Commit Table ") + name);
    MapInfoApp->Do(QStringLiteral("Pack Table ") + name + QStringLiteral(" Graphic Data"));
}

void TPackDlg::ProcessTable(const QString& Table, const TBatchItem&) {
    PackOpenTable(Table);
}
