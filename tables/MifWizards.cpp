#include "MifWizards.h"

#include "core/IniFile.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

TBatchConfig ImportConfig() {
    TBatchConfig c;
    c.Tag = 400;
    c.FormName = QStringLiteral("ImportMIFDlg");
    c.ClientHeight = 374;
    c.OpenList = TOpenListKind::None;
    TBatchTexts& t = c.Texts = TableWizardTexts();
    t.Caption = QStringLiteral("Импортировать MIF-файлы");
    t.FirstTitle = QStringLiteral("Выбор MIF-файлов для импорта");
    t.RunTitle = QStringLiteral("Импорт MIF-файлов");
    t.FolderRefusal = QStringLiteral("Укажите каталог с импортируемыми MIF-файлами");
    t.ListRefusal = QStringLiteral("Укажите импортируемые MIF-файлы");
    t.WaitText = QStringLiteral("Ждите, идет процесс импорта MIF-файлов...");
    t.FilesPhrase = QStringLiteral("импорта MIF-файлов");
    t.FolderPhrase = QStringLiteral("импорта MIF-файлов из каталога");
    t.EndText = QStringLiteral("Процесс импорта MIF-файлов завершен.");
    t.FolderDialogText = QStringLiteral("Выберите каталог с MIF-файлами");
    t.OpenDialogFilter = QStringLiteral("MIF-файлы (*.mif)|*.mif|Все файлы (*.*)|*.*");
    t.Extension = QStringLiteral("mif");
    return c;
}

TBatchConfig ExportConfig() {
    TBatchConfig c;
    c.Tag = 410;
    c.FormName = QStringLiteral("ExportMIFDlg");
    c.ClientHeight = 374;
    c.OpenList = TOpenListKind::UserTablesWithSelection;
    TBatchTexts& t = c.Texts = TableWizardTexts();
    t.Caption = QStringLiteral("Экспортировать таблицы в MIF-файлы");
    t.FirstTitle = QStringLiteral("Выбор таблиц для экспорта в MIF-файлы");
    t.RunTitle = QStringLiteral("Экспорт таблиц в MIF-файлы");
    t.FolderRefusal = QStringLiteral("Укажите каталог с таблицами MapInfo для экспорта в MIF-файлы");
    t.ListRefusal = QStringLiteral("Укажите файлы таблиц MapInfo для экспорта в MIF-файлы");
    t.WaitText = QStringLiteral("Ждите, идет процесс экспорта таблиц в MIF-файлы...");
    t.FilesPhrase = QStringLiteral("экспорта таблиц в MIF-файлы");
    t.FolderPhrase = QStringLiteral("экспорта таблиц в MIF-файлы из каталога");
    t.OpenPhrase = QStringLiteral("экспорта открытых таблиц в MIF-файлы");
    t.EndText = QStringLiteral("Процесс экспорта таблиц в MIF-файлы завершен.");
    return c;
}

} // namespace

QString WithExtension(const QString& Path, const QString& Extension) {
    const QFileInfo fi(Path);
    const QString name = fi.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString dir = Path.left(Path.size() - name.size());
    return dir + stem + QLatin1Char('.') + Extension;
}

// ---------------------------------------------------------------------------------------------
// Import

TImportMIFDlg::TImportMIFDlg(QWidget* Parent)
    : TFolderOutputWizard(ImportConfig(), QStringLiteral("Сохранить импортированные таблицы в каталог"),
                          QStringLiteral("Выберите каталог для сохранения импортированных таблиц"),
                          QStringLiteral("Укажите каталог для сохранения импортированных таблиц"), Parent) {
    CheckBoxOpenDest = new QCheckBox(QStringLiteral("Открыть импортированные таблицы в новой Карте"), PageFirst);
    CheckBoxOpenDest->setObjectName(QStringLiteral("CheckBoxOpenDest"));
    CheckBoxOpenDest->setChecked(true);
    OwnBox()->addWidget(CheckBoxOpenDest);
    FinishCreate();
}

TImportMIFDlg::~TImportMIFDlg() {
    try {
        SaveSettings();
    } catch (...) {
    }
}

void TImportMIFDlg::LoadOwnSettings(TIniFile& Ini, const QString& Section) {
    TFolderOutputWizard::LoadOwnSettings(Ini, Section);
    CheckBoxOpenDest->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxOpenDest.Checked"), true));
}

void TImportMIFDlg::SaveOwnSettings(TIniFile& Ini, const QString& Section) {
    TFolderOutputWizard::SaveOwnSettings(Ini, Section);
    Ini.WriteBool(Section, QStringLiteral("CheckBoxOpenDest.Checked"), CheckBoxOpenDest->isChecked());
}

void TImportMIFDlg::BeforeWork() {
    FResultFiles.clear();
}

void TImportMIFDlg::AfterWork() {
    if (CheckBoxOpenDest->isChecked())
        OpenResultsInMap(FResultFiles);
}

void TImportMIFDlg::ProcessItem(const TBatchItem& Item) {
    // The table never takes the MIF's own name: with the destination equal to the source folder
    // that would name the source file.
    ImportMIFFile(Item.Path, WithExtension(ItemDestination(Item, QFileInfo(Item.Path).fileName()),
                                           QStringLiteral("tab")));
}

void TImportMIFDlg::ImportMIFFile(const QString& Source, const QString& Dest) {
    Destinations().Check(Dest);
    MakeFolderFor(Dest);
    const QString alias = TTableLease::FreeAlias(Dest);
    if (alias == TTableLease::OwnAlias(Dest)) {
        MapInfoApp->Do(QStringLiteral("Import ") + MBString(Source) + QStringLiteral(" Type \"MIF\" Into ") +
                       MBString(Dest) + QStringLiteral(" Overwrite"));
        // The table the import opened, found by its file: never another table that happens to be last.
        const QString opened = TTableLease::OpenTableOfFile(Dest);
        if (!opened.isEmpty())
            MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(opened));
    } else {
        // The import opens its table under the file's name, which an open table of another file
        // has: it is imported under a free name beside, and saved from there as Dest.
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw EBatchRefusal(QStringLiteral("Не удается создать временный каталог для импорта"));
        const QString staged = scratch.filePath(alias + QStringLiteral(".tab"));
        MapInfoApp->Do(QStringLiteral("Import ") + MBString(Source) + QStringLiteral(" Type \"MIF\" Into ") +
                       MBString(staged) + QStringLiteral(" Overwrite"));
        const QString opened = TTableLease::OpenTableOfFile(staged);
        try {
            MapInfoApp->Do(QStringLiteral("Commit Table ") + MBName(opened) + QStringLiteral(" As ") +
                           MBString(Dest));
        } catch (...) {
            MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(opened));
            throw;
        }
        MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(opened));
    }
    Destinations().Add(Dest);
    FResultFiles << Dest;
}

// ---------------------------------------------------------------------------------------------
// Export

TExportMIFDlg::TExportMIFDlg(QWidget* Parent)
    : TFolderOutputWizard(ExportConfig(), QStringLiteral("Сохранить MIF-файлы в каталог"),
                          QStringLiteral("Выберите каталог для сохранения MIF-файлов"),
                          QStringLiteral("Укажите каталог для сохранения MIF-файлов"), Parent) {
    FinishCreate();
}

TExportMIFDlg::~TExportMIFDlg() {
    try {
        SaveSettings();
    } catch (...) {
    }
}

void TExportMIFDlg::BeforeWork() {
    MakeDestinationFolder();
}

void TExportMIFDlg::ProcessItem(const TBatchItem& Item) {
    QString dest;
    if (Item.IsFile()) {
        dest = ItemDestination(Item, QFileInfo(Item.Path).fileName());
    } else if (Item.Table == QLatin1String("Selection")) {
        dest = ItemDestination(Item, QStringLiteral("Selection.tab"));
    } else {
        dest = ItemDestination(Item, QFileInfo(FileOfTable(Item.Table)).fileName());
    }
    const QString mif = WithExtension(dest, QStringLiteral("mif"));
    Destinations().Check(mif);
    if (!Item.IsFile()) {
        ExportTableToMIF(Item.Table, mif);
        Destinations().Add(mif);
        return;
    }
    MakeFolderFor(mif);
    TTableLease::Use(Item.Path, [&](const QString& Alias) { ExportTableToMIF(Alias, mif); });
    Destinations().Add(mif);
}

void TExportMIFDlg::ExportTableToMIF(const QString& T, const QString& Dest) {
    MapInfoApp->Do(QStringLiteral("Export ") + MBName(T) + QStringLiteral(" Into ") +
                   MBString(WithExtension(Dest, QStringLiteral("mif"))) + QStringLiteral(" Type \"MIF\" Overwrite"));
}
