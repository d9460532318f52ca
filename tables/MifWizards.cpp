/*
 * Turns batch items into MapBasic statements sent through MapInfoApp->Do, with the checks placed
 * ahead of them. An import first reads the MIF header and the MID records through
 * CheckMifForImport, lets MapInfo build the table in a temporary folder, then commits it to its
 * destination. An export derives the MIF name from the item and has MapInfo write that file
 * directly. In both, the destination goes to Destinations().Check before the work and to
 * Destinations().Add only once it has succeeded. Refusals raised here are EBatchRefusal
 * exceptions.
 */
#include "MifWizards.h"

#include "core/IniFile.h"
#include "gislink/MapBasicText.h"
#include "gislink/MapInfoChannel.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// The chained assignment leaves t referring to c.Texts itself, so a text not overridden below
// keeps its value from TableWizardTexts(). Tag 400 is also the number of the wizard object behind
// ImportMIFDlg in TablesServices.cpp.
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

// Extension and the dialog filter stay as TableWizardTexts() sets them, because the files chosen
// here are tables. Open tables and the selection can be exported too, so OpenPhrase is needed here
// though the import does without it.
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

// ---------------------------------------------------------------------------------------------
// What a MIF file would store

namespace {

// The widest Char column a table holds.
constexpr int MifMaxCharWidth = 254;

// The closing sentence is added here, so callers pass only the cause, with its own full stop. The
// checks rely on the throw to stop at the first fault.
[[noreturn]] void RefuseMif(const QString& Text) {
    throw EBatchRefusal(Text + QStringLiteral(" Файл не импортирован."));
}

// The MID file beside a MIF file, whatever the letter case of its extension.
QString MidOf(const QString& MifPath) {
    // completeBaseName drops only the last extension, so roads.v2.mif leads to roads.v2.mid. An
    // empty result means no MID file was found, and the caller then skips the record checks.
    const QFileInfo fi(MifPath);
    for (const char* ext : {"mid", "MID", "Mid"}) {
        const QString p = fi.absoluteDir().absoluteFilePath(fi.completeBaseName() + QLatin1Char('.') + QLatin1String(ext));
        if (QFileInfo::exists(p))
            return p;
    }
    return {};
}

// One MID record split into its fields (bytes as written, quotes of a text removed).
QList<QByteArray> MidFields(const QByteArray& Line, char Delimiter) {
    // Delimiters inside quotes belong to the text, and a doubled quote there stands for one: with
    // a comma as delimiter, 1,"a,""b""" gives the two fields 1 and a,"b". Working on bytes keeps
    // the sizes that are later compared with column widths.
    QList<QByteArray> out;
    QByteArray field;
    bool quoted = false;
    for (qsizetype i = 0; i < Line.size(); ++i) {
        const char c = Line.at(i);
        if (quoted) {
            if (c == '"') {
                // The second quote of a pair is skipped; otherwise it would be taken for the
                // closing one and the rest of the text split at its delimiters.
                if (i + 1 < Line.size() && Line.at(i + 1) == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == Delimiter) {
            out << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no delimiter after it. An empty line therefore gives one empty field, not
    // an empty list.
    out << field;
    return out;
}

bool IsUtf8Charset(const QString& Charset) {
    return Charset.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
           Charset.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0;
}

// A field's text for a message: decoded from the file's character set where it is known.
QString MifText(const QByteArray& Bytes, const QString& Charset) {
    if (IsUtf8Charset(Charset))
        return QString::fromUtf8(Bytes);
    if (Charset.compare(QLatin1String("WindowsCyrillic"), Qt::CaseInsensitive) == 0) {
        // Whether this decoder exists depends on the Qt build, hence the isValid test; the Latin-1
        // fallback still yields a text for the message.
        QStringDecoder d("windows-1251");
        if (d.isValid())
            return d.decode(Bytes);
    }
    return QString::fromLatin1(Bytes);
}

} // namespace

// Reads the header up to Data for the character set, the delimiter and the Char columns, then
// loads the MID file whole and tests its encoding before its values. A normal return means nothing
// was found to refuse, which includes a MID file that is absent or cannot be opened.
void CheckMifForImport(const QString& MifPath) {
    QFile mif(MifPath);
    if (!mif.open(QIODevice::ReadOnly))
        return; // the import itself says why it cannot read the file
    const QString file = QDir::toNativeSeparators(MifPath);
    QString charset;
    // Tab separates the fields when the header has no Delimiter line.
    char delimiter = '\t';
    struct TCharColumn {
        // Zero-based position among all columns, which is also the index into the list MidFields
        // returns.
        int Field;
        QString Name;
        int Width;
    };
    QList<TCharColumn> chars;
    // columns stays at -1 until the Columns line is read, so no line before it can be taken for a
    // column.
    int columns = -1, column = 0, lineNo = 0;
    static const QRegularExpression charsetRe(QStringLiteral("^Charset\\s+\"([^\"]*)\""),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression delimiterRe(QStringLiteral("^Delimiter\\s+\"(.)\""),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression columnsRe(QStringLiteral("^Columns\\s+(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression charRe(QStringLiteral("^(\\S+)\\s+Char\\s*\\(\\s*(\\d+)\\s*\\)"),
                                           QRegularExpression::CaseInsensitiveOption);
    while (!mif.atEnd()) {
        ++lineNo;
        // Latin-1 turns each byte into one character, so the keywords can be matched before the
        // character set is known.
        const QString line = QString::fromLatin1(mif.readLine()).trimmed();
        // After "Columns 3" the next three lines go through this branch and the fourth is tested
        // as a keyword again. Columns of other types must be counted too, or Field would point at
        // the wrong value.
        if (columns >= 0 && column < columns) {
            // A column line: "name type".
            if (const auto m = charRe.match(line); m.hasMatch()) {
                bool ok = false;
                const int width = m.captured(2).toInt(&ok);
                // ok is false for a number too large for int. Char(254) passes; Char(0) and
                // Char(255) are refused.
                if (!ok || width < 1 || width > MifMaxCharWidth)
                    RefuseMif(QStringLiteral("Файл %1, строка %2, колонка %3: ширина Char(%4) недопустима (от 1 до %5 "
                                             "символов), такая таблица не может быть записана.")
                                  .arg(file)
                                  .arg(lineNo)
                                  .arg(m.captured(1), m.captured(2))
                                  .arg(MifMaxCharWidth));
                chars.push_back({column, m.captured(1), width});
            }
            ++column;
            continue;
        }
        if (line.compare(QLatin1String("Data"), Qt::CaseInsensitive) == 0)
            break;
        if (const auto m = charsetRe.match(line); m.hasMatch())
            charset = m.captured(1);
        else if (const auto d = delimiterRe.match(line); d.hasMatch())
            delimiter = d.captured(1).at(0).toLatin1();
        else if (const auto c = columnsRe.match(line); c.hasMatch())
            columns = c.captured(1).toInt();
    }
    const QString midPath = MidOf(MifPath);
    if (midPath.isEmpty())
        return;
    QFile mid(midPath);
    if (!mid.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = mid.readAll();
    const QString midFile = QDir::toNativeSeparators(midPath);
    const bool utf8 = IsUtf8Charset(charset);
    // Without a Charset line, or with Neutral, neither encoding test below applies, but the widths
    // are still checked.
    const bool singleByte = !utf8 && !charset.isEmpty() && charset.compare(QLatin1String("Neutral"), Qt::CaseInsensitive) != 0;
    // A file that ends in a line feed yields an empty piece after it, which is not a record.
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Text in UTF-8 under a single-byte character set would be stored as other letters.
    if (singleByte && FirstLineNotUtf8(bytes) == 0) {
        // A file of pure ASCII is valid UTF-8 as well and must pass, so only a byte from 0x80 up
        // leads to a refusal; "Д", for instance, is D0 94 in UTF-8. The cast is needed because
        // char may be signed, and D0 would then compare as a negative number.
        for (qsizetype i = 0; i < lines.size(); ++i)
            for (const char c : lines.at(i))
                if (static_cast<unsigned char>(c) >= 0x80)
                    RefuseMif(QStringLiteral("Файл %1, строка %2: текст записан в UTF-8, а не в кодировке \"%3\", "
                                             "указанной в файле %4.")
                                  .arg(midFile)
                                  .arg(i + 1)
                                  .arg(charset, file));
    }
    if (utf8 && FirstLineNotUtf8(bytes) != 0)
        RefuseMif(QStringLiteral("Файл %1, строка %2: текст не в кодировке UTF-8, указанной в файле %3.")
                      .arg(midFile)
                      .arg(FirstLineNotUtf8(bytes))
                      .arg(file));
    // This return has to stay below the encoding tests, which also concern tables without Char
    // columns.
    if (chars.isEmpty())
        return;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // With Windows line ends each piece keeps its carriage return, which would make an
        // unquoted last field one byte too long.
        if (line.endsWith('\r'))
            line.chop(1);
        const QList<QByteArray> fields = MidFields(line, delimiter);
        for (const TCharColumn& c : chars) {
            // A record with fewer fields than columns has no value to measure here.
            if (c.Field >= fields.size())
                continue;
            // "Дом" takes 3 bytes in Windows-1251 and 6 in UTF-8, so Char(5) accepts the first and
            // refuses the second. A value exactly as long as the width passes.
            const QByteArray& value = fields.at(c.Field);
            // As written: a Char column's width counts the bytes of the file's character set (two
            // bytes a Cyrillic letter in UTF-8).
            if (value.size() > c.Width)
                RefuseMif(QStringLiteral("Файл %1, строка %2, колонка %3: значение \"%4\" длиннее ширины колонки "
                                         "Char(%5).")
                              .arg(midFile)
                              .arg(i + 1)
                              .arg(c.Name, MifText(value, charset))
                              .arg(c.Width));
        }
    }
}

QString WithExtension(const QString& Path, const QString& Extension) {
    // The dot is sought in the file name alone, so C:/maps.old/roads with "tab" becomes
    // C:/maps.old/roads.tab. A name without a dot just gains the extension.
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
    // The box has to exist before LoadOwnSettings or AfterWork runs, since both use the pointer
    // without a test.
    CheckBoxOpenDest = new QCheckBox(QStringLiteral("Открыть импортированные таблицы в новой Карте"), PageFirst);
    CheckBoxOpenDest->setObjectName(QStringLiteral("CheckBoxOpenDest"));
    CheckBoxOpenDest->setChecked(true);
    OwnBox()->addWidget(CheckBoxOpenDest);
    FinishCreate();
}

TImportMIFDlg::~TImportMIFDlg() {
    // An exception leaving a destructor would end the program, so a failed save is dropped.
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
    // Without this a second run of the same dialog would open the tables of the first one again.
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
    // The refusals come before ConfirmReplace, so the user is not asked to replace a file for an
    // import that cannot go ahead.
    Destinations().Check(Dest);
    // Everything that would keep the table from being written whole is refused before a file is touched.
    CheckMifForImport(Source);
    if (const QString open = TTableLease::OpenTableOfFile(Dest); !open.isEmpty())
        throw EBatchRefusal(QStringLiteral("Файл %1 открыт как таблица %2. Закройте ее и повторите импорт.")
                                .arg(QDir::toNativeSeparators(Dest), open));
    ConfirmReplace(Dest, QStringLiteral("импортированной таблицей"));
    MakeFolderFor(Dest);
    // The import is made apart and saved as Dest only once it is whole; a failed import leaves
    // Dest as it was. The staged table takes a name free among the open tables.
    const QString alias = TTableLease::FreeAlias(Dest);
    // The folder is deleted when scratch goes out of scope, so once the import has opened the
    // staged table, it must be closed on every way out.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw EBatchRefusal(QStringLiteral("Не удается создать временный каталог для импорта"));
    const QString staged = scratch.filePath(alias + QStringLiteral(".tab"));
    MapInfoApp->Do(QStringLiteral("Import ") + MBString(Source) + QStringLiteral(" Type \"MIF\" Into ") +
                   MBString(staged) + QStringLiteral(" Overwrite"));
    // The name MapInfo gave the table is looked up by its file rather than assumed to equal alias.
    const QString opened = TTableLease::OpenTableOfFile(staged);
    try {
        MapInfoApp->Do(QStringLiteral("Commit Table ") + MBName(opened) + QStringLiteral(" As ") + MBString(Dest));
    } catch (...) {
        // Closed before the exception goes on, or the table would stay open in MapInfo while its
        // files are being deleted.
        MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(opened));
        throw;
    }
    MapInfoApp->Do(QStringLiteral("Close Table ") + MBName(opened));
    // Reached only after the commit, so a failed item is neither recorded as a destination nor
    // opened by AfterWork.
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
    // Needed before the first item, because ProcessItem exports an open table without a
    // MakeFolderFor call of its own.
    MakeDestinationFolder();
}

void TExportMIFDlg::ProcessItem(const TBatchItem& Item) {
    // Each kind of item first yields a table file name, whose extension is then replaced:
    // roads.tab ends as roads.mif. The selection gets a fixed name and ends as Selection.mif.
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
    ConfirmReplace(mif, QStringLiteral("экспортированным MIF-файлом"));
    // An open table is exported under the name it already has; a file goes through
    // TTableLease::Use, which hands the export an alias.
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
    // Replacing the extension again changes nothing for a path that already ends in .mif, so the
    // file written is the one ProcessItem checked. Overwrite means the question about replacing
    // must come before this call.
    MapInfoApp->Do(QStringLiteral("Export ") + MBName(T) + QStringLiteral(" Into ") +
                   MBString(WithExtension(Dest, QStringLiteral("mif"))) + QStringLiteral(" Type \"MIF\" Overwrite"));
}
