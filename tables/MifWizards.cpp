#include "MifWizards.h"

#include "core/IniFile.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

TBatchTexts CommonTexts() {
    TBatchTexts t;
    t.Verb = QStringLiteral("Обрабатывается");
    t.TotalFiles = QStringLiteral("Всего файлов              : ");
    t.TotalTables = QStringLiteral("Всего таблиц              : ");
    t.SuccessCaption = QStringLiteral("Успешно обработано : ");
    t.ErrorCaption = QStringLiteral("Количество ошибок   : ");
    return t;
}

TBatchConfig ImportConfig() {
    TBatchConfig c;
    c.Tag = 400;
    c.FormName = QStringLiteral("ImportMIFDlg");
    c.ClientHeight = 374;
    c.OpenList = TOpenListKind::None;
    TBatchTexts& t = c.Texts = CommonTexts();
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
    TBatchTexts& t = c.Texts = CommonTexts();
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
    t.FolderDialogText = QStringLiteral("Выберите каталог с таблицами MapInfo");
    t.OpenDialogFilter = QStringLiteral("Таблицы MapInfo (*.tab)|*.tab|Все файлы (*.*)|*.*");
    return c;
}

// "Label2" and the destination folder edit with its browse button.
QLineEdit* DestinationRow(TBatchWizard* W, QVBoxLayout* Box, const QString& Caption, const QString& DialogText,
                          QPushButton*& Button) {
    auto* label2 = new QLabel(Caption, W->PageFirst);
    label2->setObjectName(QStringLiteral("Label2"));
    Box->addWidget(label2);
    auto* row = new QHBoxLayout;
    auto* edit = new QLineEdit(W->PageFirst);
    edit->setObjectName(QStringLiteral("DirectoryEditDest"));
    Button = new QPushButton(QStringLiteral("..."), W->PageFirst);
    Button->setObjectName(QStringLiteral("DirectoryEditDestButton"));
    Button->setToolTip(QStringLiteral("Выбрать каталог"));
    Button->setAutoDefault(false);
    row->addWidget(edit, 1);
    row->addWidget(Button);
    Box->addLayout(row);
    QObject::connect(Button, &QPushButton::clicked, W, [W, edit, DialogText] {
        const QString dir = QFileDialog::getExistingDirectory(W, DialogText, edit->text());
        if (!dir.isEmpty())
            edit->setText(dir);
    });
    return edit;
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

TImportMIFDlg::TImportMIFDlg(QWidget* Parent) : TBatchWizard(ImportConfig(), Parent) {
    DirectoryEditDest =
        DestinationRow(this, OwnBox(), QStringLiteral("Сохранить импортированные таблицы в каталог"),
                       QStringLiteral("Выберите каталог для сохранения импортированных таблиц"), DirectoryDestButton);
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

bool TImportMIFDlg::OwnInputsFilled() const {
    return !DirectoryEditDest->text().isEmpty();
}

void TImportMIFDlg::CheckOwnInputs() {
    if (DirectoryEditDest->text().isEmpty())
        throw EBatchRefusal(QStringLiteral("Укажите каталог для сохранения импортированных таблиц"));
}

void TImportMIFDlg::LoadOwnSettings(TIniFile& Ini, const QString& Section) {
    DirectoryEditDest->setText(Ini.ReadString(Section, QStringLiteral("DirectoryEditDest.Text"), QString()));
    CheckBoxOpenDest->setChecked(Ini.ReadBool(Section, QStringLiteral("CheckBoxOpenDest.Checked"), true));
}

void TImportMIFDlg::SaveOwnSettings(TIniFile& Ini, const QString& Section) {
    Ini.WriteString(Section, QStringLiteral("DirectoryEditDest.Text"), DirectoryEditDest->text());
    Ini.WriteBool(Section, QStringLiteral("CheckBoxOpenDest.Checked"), CheckBoxOpenDest->isChecked());
}

QString TImportMIFDlg::DestinationFolder() const {
    return DirectoryEditDest->text();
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
    MapInfoApp->Do(QStringLiteral("Import ") + MBString(Source) + QStringLiteral(" Type \"MIF\" Into ") +
                   MBString(Dest) + QStringLiteral(" Overwrite"));
    // The table the import opened, found by its file: never another table that happens to be last.
    const QString opened = TTableLease::OpenTableOfFile(Dest);
    if (!opened.isEmpty())
        MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(opened));
    Destinations().Add(Dest);
    FResultFiles << Dest;
}

// ---------------------------------------------------------------------------------------------
// Export

TExportMIFDlg::TExportMIFDlg(QWidget* Parent) : TBatchWizard(ExportConfig(), Parent) {
    DirectoryEditDest = DestinationRow(this, OwnBox(), QStringLiteral("Сохранить MIF-файлы в каталог"),
                                       QStringLiteral("Выберите каталог для сохранения MIF-файлов"),
                                       DirectoryDestButton);
    FinishCreate();
}

TExportMIFDlg::~TExportMIFDlg() {
    try {
        SaveSettings();
    } catch (...) {
    }
}

bool TExportMIFDlg::OwnInputsFilled() const {
    return !DirectoryEditDest->text().isEmpty();
}

void TExportMIFDlg::CheckOwnInputs() {
    if (DirectoryEditDest->text().isEmpty())
        throw EBatchRefusal(QStringLiteral("Укажите каталог для сохранения MIF-файлов"));
}

void TExportMIFDlg::LoadOwnSettings(TIniFile& Ini, const QString& Section) {
    DirectoryEditDest->setText(Ini.ReadString(Section, QStringLiteral("DirectoryEditDest.Text"), QString()));
}

void TExportMIFDlg::SaveOwnSettings(TIniFile& Ini, const QString& Section) {
    Ini.WriteString(Section, QStringLiteral("DirectoryEditDest.Text"), DirectoryEditDest->text());
}

QString TExportMIFDlg::DestinationFolder() const {
    return DirectoryEditDest->text();
}

void TExportMIFDlg::BeforeWork() {
    if (!QDir().mkpath(DirectoryEditDest->text()))
        throw EBatchRefusal(QStringLiteral("Не удается создать каталог %1").arg(DirectoryEditDest->text()));
}

void TExportMIFDlg::ProcessItem(const TBatchItem& Item) {
    QString dest;
    if (Item.IsFile()) {
        dest = ItemDestination(Item, QFileInfo(Item.Path).fileName());
    } else if (Item.Table == QLatin1String("Selection")) {
        dest = ItemDestination(Item, QStringLiteral("Selection.tab"));
    } else {
        const QString file = MapInfoApp->Eval(QStringLiteral("TableInfo(%1,19)").arg(MBString(Item.Table)));
        if (file.isEmpty())
            throw EBatchRefusal(QStringLiteral("Таблица %1 не связана с файлом.").arg(Item.Table));
        dest = ItemDestination(Item, QFileInfo(file).fileName());
    }
    const QString mif = WithExtension(dest, QStringLiteral("mif"));
    Destinations().Check(mif);
    if (!Item.IsFile()) {
        ExportTableToMIF(Item.Table, mif);
        Destinations().Add(mif);
        return;
    }
    MakeFolderFor(mif);
    TTableLease lease(Item.Path);
    try {
        ExportTableToMIF(lease.Alias(), mif);
    } catch (...) {
        try {
            lease.Release();
        } catch (...) {
        }
        throw;
    }
    lease.Release();
    Destinations().Add(mif);
}

void TExportMIFDlg::ExportTableToMIF(const QString& T, const QString& Dest) {
    MapInfoApp->Do(QStringLiteral("Export ") + MBName(T) + QStringLiteral(" Into ") +
                   MBString(WithExtension(Dest, QStringLiteral("mif"))) + QStringLiteral(" Type \"MIF\" Overwrite"));
}
