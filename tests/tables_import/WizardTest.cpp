// The cadastre import window over a folder tree and a file list of small documents and archives,
// against the GIS engine in process with the companion program emulated.

#include "Kpt10Parts.h"
#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SettingsFile.h"
#include "core/ValueKinds.h"
#include "mainwindow/TablesServices.h"
#include "platform/gis/GisWindows.h"
#include "platform/gis/companion/CompanionEmulation.h"
#include "tables/ChangeProjDlg.h"
#include "tables/MasterResponseDlg.h"
#include "tables/MergeDlg.h"
#include "tables/MifWizards.h"
#include "tables/PackDlg.h"
#include "tests/common/TempFolder.h"
#include "tests/tables_import/OgrTables.h"
#include "tests/tables/BatchTestSupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QRegularExpression>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

namespace {

// A document written where a test wants it, its folder made first.
void WriteDocument(const QString& Path, const QByteArray& Bytes) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(Bytes), Bytes.size());
}

QString Fixture(const char* Name) {
    return QStringLiteral(TERRAVOX_IMPORT_FIXTURES "/") + QString::fromUtf8(Name);
}

// The coordinate order is the program's option: every test leaves it as it found it.
class TCoordOrderGuard {
public:
    TCoordOrderGuard() : FSaved(Options().FCoordSystem) {}
    ~TCoordOrderGuard() { Options().FCoordSystem = FSaved; }

private:
    int FSaved;
};

class ImportWizard : public ::testing::Test, public BatchFixture {
protected:
    void SetUp() override {
        // Archives are unpacked below the test's own temporary folder.
        QDir().mkpath(Path(QStringLiteral("tmp")));
        FTemp.emplace(Path(QStringLiteral("tmp")));
        Options().FCoordSystem = 0;
    }
    void TearDown() override { FTemp.reset(); }

    void Put(const char* Name, const QString& Relative) {
        const QString to = Path(Relative);
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(Fixture(Name), to)) << Relative.toStdString();
    }
    std::unique_ptr<TMasterResponseDlg> Wizard(const QString& Layers = QStringLiteral("layers")) {
        auto w = std::make_unique<TMasterResponseDlg>();
        w->ClassifierFolder = QStringLiteral(TERRAVOX_GKN_DIR);
        w->show();
        w->DirectoryEditLayers->setText(Layers.isEmpty() ? QString() : Path(Layers));
        return w;
    }
    void Folder(TMasterResponseDlg& W, const QString& Relative) {
        W.RadioButton1->setChecked(true);
        W.DirectoryEdit->setText(Path(Relative));
        W.CheckBoxSubDirs->setChecked(true);
    }
    void Files(TMasterResponseDlg& W, const QStringList& Lines) {
        W.RadioButton2->setChecked(true);
        W.MemoFiles->setPlainText(Lines.join(QLatin1Char('\n')));
    }
    static QStringList Lines(const TMasterResponseDlg& W) { return W.Log().Lines(); }
    // The log from its first line that starts with Prefix.
    static int IndexOf(const TMasterResponseDlg& W, const QString& Prefix) {
        const QStringList& l = W.Log().Lines();
        for (int i = 0; i < l.size(); ++i)
            if (l.at(i).startsWith(Prefix))
                return i;
        return -1;
    }
    GisTable* Table(const QString& Name) { return Gis.Engine.FindTable(Name); }
    QStringList Maps() {
        QStringList out;
        for (const auto& w : Gis.Engine.Windows().All())
            if (w->type == GisWindowType::Map)
                out << w->title;
        return out;
    }
    QStringList TempLeft() {
        return QDir(Path(QStringLiteral("tmp/QARTO"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    GisCompanionEmulation Emulation{Gis.Engine, *Program};
    TCoordOrderGuard OrderGuard;
    std::optional<TTempFolderAt> FTemp;
};

// A folder tree: archives first (".zip", then ".7z"), then the documents, each walk over the whole
// tree; failing documents inside archives are logged and make their archive fail; the copies
// beside the layer tables (the layer root lies inside the source folder) are no sources.
TEST_F(ImportWizard, FolderTreeOfDocumentsAndArchives) {
    Put("kpt10.xml", QStringLiteral("src/kpt10.xml"));
    Put("bad-unknown-kind.xml", QStringLiteral("src/unknown.xml"));
    Put("readme.txt", QStringLiteral("src/readme.txt"));
    Put("bad-inside.zip", QStringLiteral("src/bad-inside.zip"));
    Put("empty.zip", QStringLiteral("src/empty.zip"));
    Put("nested.zip", QStringLiteral("src/sub/nested.zip"));
    Put("kvoks.xml", QStringLiteral("src/sub/kvoks.xml"));
    Put("bad-unknown-kind.xml", QStringLiteral("src/layers/77/01/XML/old.xml"));
    // The archive reader tells the format by the content: a zip under the 7z name stands for a
    // 7z archive here.
    Put("bad-inside.zip", QStringLiteral("src/sub/Plan.7Z"));

    auto w = Wizard(QStringLiteral("src/layers"));
    Folder(*w, QStringLiteral("src"));
    GisChannel.TrackFrontWindow = false;
    w->ButtonNextClick();

    const QString src = Path(QStringLiteral("src/"));
    const QStringList items = {
        QStringLiteral("(1/7) Импортируется XML-документ из архива ") + src + QStringLiteral("bad-inside.zip..."),
        QStringLiteral("(2/7) Импортируется XML-документ из архива ") + src + QStringLiteral("empty.zip..."),
        QStringLiteral("(3/7) Импортируется XML-документ из архива ") + src + QStringLiteral("sub/nested.zip..."),
        QStringLiteral("(4/7) Импортируется XML-документ из архива ") + src + QStringLiteral("sub/Plan.7Z..."),
        QStringLiteral("(5/7) Импортируется XML-документ ") + src + QStringLiteral("kpt10.xml..."),
        QStringLiteral("(6/7) Импортируется XML-документ ") + src + QStringLiteral("unknown.xml..."),
        QStringLiteral("(7/7) Импортируется XML-документ ") + src + QStringLiteral("sub/kvoks.xml..."),
    };
    int last = -1;
    for (const QString& item : items) {
        const int at = int(Lines(*w).indexOf(item));
        EXPECT_GT(at, last) << item.toStdString() << "\n" << Lines(*w).join('\n').toStdString();
        last = at;
    }
    const QStringList& log = Lines(*w);
    EXPECT_TRUE(log.first().endsWith(QStringLiteral(" Начат процесс импорта XML-документов из каталога (7)...")))
        << log.first().toStdString();
    // The failing document inside the archive has its line, then the archive fails as one item.
    // Both name the document by its entry and the archive the user chose.
    const QString cause =
        QStringLiteral("Неизвестный тип XML-документа из ГКН. Документ \"unknown.xml\" из архива \"%1bad-inside.zip\".")
            .arg(src);
    const int inner = int(log.indexOf(QStringLiteral("ОШИБКА: ") + cause));
    const int outer =
        int(log.indexOf(QStringLiteral("ОШИБКА: Документов архива, не импортированных из-за ошибок: 1 из 2. ") + cause));
    EXPECT_GT(inner, IndexOf(*w, items[0]));
    EXPECT_GT(outer, inner);
    EXPECT_LT(outer, IndexOf(*w, items[1]));
    EXPECT_EQ(log.at(IndexOf(*w, items[1]) + 1), QStringLiteral("ОШИБКА: В архиве не найдено XML-документов."));
    EXPECT_TRUE(log.contains(QStringLiteral("Добавлен ЗУ - 77:01:0001001:12")));
    // Nothing of the item lines gets " OK".
    for (const QString& l : log)
        EXPECT_FALSE(l.endsWith(QStringLiteral(" OK"))) << l.toStdString();
    EXPECT_FALSE(log.join('\n').contains(QStringLiteral("old.xml")));
    ASSERT_GE(log.size(), 4);
    EXPECT_TRUE(log.at(log.size() - 4).endsWith(QStringLiteral(" Завершен процесс импорта XML-документов из ГКН...")));
    // Counted by document: each of the two archives of a good and a bad document writes one and
    // refuses one; the nested archive writes its three; the archive without documents is one error.
    EXPECT_EQ(log.mid(log.size() - 3),
              QStringList({QStringLiteral("Всего XML-файлов      : 7"), QStringLiteral("Успешно импортировано : 7"),
                           QStringLiteral("Количество ошибок     : 4")}));
    EXPECT_EQ(w->Counters().Successes, 7);
    EXPECT_EQ(w->Counters().Errors, 4);
    EXPECT_EQ(w->Label1->text(), QStringLiteral("Процесс импорта XML-документов из ГКН завершен."));
    EXPECT_EQ(w->Gauge->maximum(), 100);
    EXPECT_EQ(w->Gauge->value(), 100);
    EXPECT_EQ(w->Notebook1->currentWidget(), w->PageLast);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Шаг 2 из 2 - Импорт XML-документов из ГКН"));
    EXPECT_EQ(w->ButtonNext->text(), QStringLiteral("&Завершить"));
    // The log window shows the same lines.
    EXPECT_EQ(w->MemoStatus->toPlainText(), log.join('\n'));
    EXPECT_TRUE(GisChannel.TrackFrontWindow);

    // Rows of the documents, archives and nested archive, under the layer root.
    ASSERT_TRUE(Table(QStringLiteral("Участки_77_01")));
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("src/layers/77/01/Участки_77_01.tab"))));
    ASSERT_TRUE(Table(QStringLiteral("ОКС_77_01")));
    EXPECT_EQ(Table(QStringLiteral("ОКС_77_01"))->RowCount(), 1); // kvoks, in the folder and the archive, added once
    EXPECT_TRUE(TempLeft().isEmpty()) << TempLeft().join(' ').toStdString();
    Shot(*w, QStringLiteral("importwiz-2-log"));
}

// A list of files: each line is an item; a file of another kind fails; a final line break makes
// no item of its own.
TEST_F(ImportWizard, FileListOfDocumentsAndArchives) {
    auto w = Wizard();
    const QStringList files = {Fixture("kvzu05.xml"), Fixture("readme.txt"), Fixture("nested.zip"), QString(),
                               Fixture("bad-unknown-kind.xml")};
    Files(*w, files);
    w->MemoFiles->appendPlainText(QString()); // the list ends with a line break
    w->ButtonNextClick();

    const QStringList& log = Lines(*w);
    EXPECT_TRUE(log.first().endsWith(QStringLiteral(" Начат процесс импорта XML-документов (5)...")))
        << log.join('\n').toStdString();
    for (int i = 0; i < files.size(); ++i)
        EXPECT_TRUE(log.contains(QStringLiteral("(%1/5) Импортируется документ ").arg(i + 1) + files[i] +
                                 QStringLiteral("...")))
            << i;
    EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Файл не является XML-документом или архивом: \"") +
                             Fixture("readme.txt") + QStringLiteral("\"")));
    EXPECT_TRUE(log.contains(QStringLiteral("ОШИБКА: Неизвестный тип XML-документа из ГКН.")));
    // The nested archive's three documents count each.
    EXPECT_EQ(log.mid(log.size() - 3),
              QStringList({QStringLiteral("Всего XML-файлов      : 5"), QStringLiteral("Успешно импортировано : 4"),
                           QStringLiteral("Количество ошибок     : 3")}));
    EXPECT_TRUE(Table(QStringLiteral("Участки_77_01")));
}

// Archives holding one written and one refused document each (an entry damaged, locked by a
// password, of a name already unpacked, a document of an unknown kind): the summary counts each
// document, written or refused, not each archive.
TEST_F(ImportWizard, ArchivesAreSummedUpByDocument) {
    auto w = Wizard();
    Files(*w, {Fixture("damaged-entry.zip"), Fixture("password-entry.zip"), Fixture("same-named.zip"),
               Fixture("bad-inside.zip")});
    w->ButtonNextClick();
    const QStringList& log = Lines(*w);
    EXPECT_EQ(log.filter(QStringLiteral("Документов архива, не импортированных из-за ошибок: 1 из 2.")).size(), 4)
        << log.join('\n').toStdString();
    EXPECT_EQ(log.mid(log.size() - 3),
              QStringList({QStringLiteral("Всего XML-файлов      : 4"), QStringLiteral("Успешно импортировано : 4"),
                           QStringLiteral("Количество ошибок     : 4")}))
        << log.join('\n').toStdString();
    w.reset();
    // The tables of an archive's three documents not saved: none of them is written.
    auto v = Wizard(QStringLiteral("unsaved"));
    Files(*v, {Fixture("nested.zip")});
    Gis.BeforeDo = [](const QString& S) {
        if (S.startsWith(QStringLiteral("Commit Table")))
            throw EGisRefused(QStringLiteral("Диск заполнен."));
    };
    v->ButtonNextClick();
    Gis.BeforeDo = nullptr;
    const QStringList& unsaved = Lines(*v);
    // The GIS's words first, then how many documents were not saved whole and what to do.
    EXPECT_TRUE(std::any_of(unsaved.begin(), unsaved.end(), [](const QString& Line) {
        return Line.startsWith(QStringLiteral("ОШИБКА: Диск заполнен. Документов, сохраненных не полностью: 3 из 3;")) &&
               Line.contains(QStringLiteral("Повторите импорт"));
    })) << unsaved.join('\n').toStdString();
    EXPECT_EQ(unsaved.mid(unsaved.size() - 2),
              QStringList({QStringLiteral("Успешно импортировано : 0"), QStringLiteral("Количество ошибок     : 3")}))
        << unsaved.join('\n').toStdString();
}

// A document refused for one coordinate of a parcel (beyond the layer tables' bounds, too large for
// a number, or no number, in X or in Y, in the parcel's ring or in a part's) changes no row of that
// parcel, its parts or the points table, as GDAL reads the tables back; the document is checked whole
// before anything of it is written, so no row of it is written and no value blanked. The message
// names the document, the parcel and the point as the document gives them.
TEST_F(ImportWizard, ARefusedParcelLeavesItsRowsAsTheyWere) {
    const QString bounds = QStringLiteral(" вне границ таблиц слоев (допустимо от -5000000 до 15000000).");
    const QString notNumber = QStringLiteral(" не является числом.");
    // A parcel of the plan before :12, not written either.
    const QByteArray parcel11 = Kpt10Parcel11 + "\n        ";
    const struct {
        const char* Name;
        const char* Fixture;
        QByteArray From, To;
        QString Told;           // after "Документ "far.xml", "
        QStringList Updated = {}; // tables whose rows written before the parcel may change
        QStringList Grows = {};   // tables that may gain rows before the parcel
        QString Kept = {};        // a row before the parcel that the refused document adds
        QByteArray From2 = {}, To2 = {}; // a second change
    } cases[] = {
        {"parcel X 1e9", "kvzu07.xml", "X=\"412100.1\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"12\"",
         "X=\"1000000000\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"12\"",
         QStringLiteral("участок 47:20:0101001:64, точка 12: X = 1000000000") + bounds},
        {"parcel X -1.8e308", "kvzu07.xml", "X=\"412000.1\" Y=\"1302100.2\" OrdNmb=\"4\" NumGeopoint=\"14\"",
         "X=\"-1.8e308\" Y=\"1302100.2\" OrdNmb=\"4\" NumGeopoint=\"14\"",
         QStringLiteral("участок 47:20:0101001:64, точка 14: X = -1.8e308") + bounds},
        {"part Y -1.8e308", "kvzu07.xml", "Y=\"1302050.0\" OrdNmb=\"1\" NumGeopoint=\"17\"",
         "Y=\"-1.8e308\" OrdNmb=\"1\" NumGeopoint=\"17\"",
         QStringLiteral("участок 47:20:0101001:64, часть 2, точка 17: Y = -1.8e308") + bounds},
        {"part Y 1e9", "kvzu07.xml", "Y=\"1302050.0\" OrdNmb=\"1\" NumGeopoint=\"17\"",
         "Y=\"1e9\" OrdNmb=\"1\" NumGeopoint=\"17\"",
         QStringLiteral("участок 47:20:0101001:64, часть 2, точка 17: Y = 1e9") + bounds},
        {"part X NaN", "kvzu07.xml", "X=\"412010.0\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"15\"",
         "X=\"NaN\" Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"15\"",
         QStringLiteral("участок 47:20:0101001:64, часть 1, точка 15: X = \"NaN\"") + notNumber},
        {"parcel Y NaN", "kvzu07.xml", "Y=\"1302000.2\" OrdNmb=\"2\" NumGeopoint=\"12\"",
         "Y=\"NaN\" OrdNmb=\"2\" NumGeopoint=\"12\"",
         QStringLiteral("участок 47:20:0101001:64, точка 12: Y = \"NaN\"") + notNumber},
        {"part error no number", "kvzu07.xml", "NumGeopoint=\"18\" DeltaGeopoint=\"0.1\"",
         "NumGeopoint=\"18\" DeltaGeopoint=\"0,1,2\"",
         QStringLiteral("участок 47:20:0101001:64, часть 2, точка 18: DeltaGeopoint = \"0,1,2\"") + notNumber},
        // The plan's block row waits for the first object taken: a plan refused at its first
        // parcel leaves the block as it was.
        {"plan's first parcel", "kpt10.xml", "<Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\"",
         "<Ordinate X=\"1e9\" Y=\"200\" OrdNmb=\"2\"",
         QStringLiteral("участок 77:01:0001001:12, точка 2: X = 1e9") + bounds},
        // A document is checked whole before anything of it is written: the good parcel before
        // the refused one is not written either.
        {"plan's second parcel", "kpt10.xml", "<Parcel CadastralNumber=\":12\"", parcel11 + "<Parcel CadastralNumber=\":12\"",
         QStringLiteral("участок 77:01:0001001:12, точка 2: Y = 1e9") + bounds},
        {"contour number", "kpt10.xml", "<EntitySpatial EntSys=\"ID1\">\n            <SpatialElement xmlns=\"urn://x-artefacts-rosreestr-ru/commons/complex-types/entity-spatial/5.0.1\">",
         "<Contours><Contour NumberRecord=\"2a\"><EntitySpatial EntSys=\"ID1\"><SpatialElement>",
         QStringLiteral("участок 77:01:0001001:12: номер контура NumberRecord = \"2a\" не является целым числом."),
         {}, {}, {}, "</SpatialElement>\n          </EntitySpatial>",
         "</SpatialElement></EntitySpatial></Contour></Contours>"},
        {"circle radius", "kpt10.xml", "</SpatialElement>\n          </EntitySpatial>",
         "</SpatialElement><SpatialElement><SpelementUnit TypeUnit=\"Окружность\" SuNmb=\"1\"><Ordinate X=\"20\" "
         "Y=\"20\"/><R>2,5,0</R></SpelementUnit></SpatialElement></EntitySpatial>",
         QStringLiteral("участок 77:01:0001001:12: радиус окружности R = \"2,5,0\" не является числом.")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile source(Fixture(c.Fixture));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray good = source.readAll();
        ASSERT_TRUE(good.contains(c.From));
        QByteArray far = QByteArray(good).replace(c.From, c.To);
        if (!c.From2.isEmpty()) {
            ASSERT_TRUE(good.contains(c.From2));
            far.replace(c.From2, c.To2);
        }
        if (QByteArray(c.Name) == "plan's second parcel")
            far.replace("<Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\"", "<Ordinate X=\"130\" Y=\"1e9\" OrdNmb=\"2\"");
        ASSERT_NE(far, good);
        const QString root = QStringLiteral("layers%1").arg(++n);
        const QString farPath = Path(QStringLiteral("far%1/far.xml").arg(n));
        WriteDocument(farPath, far);
        auto w = Wizard(root);
        Files(*w, {Fixture(c.Fixture)});
        w->ButtonNextClick();
        ASSERT_EQ(w->Counters().Errors, 0) << Lines(*w).join('\n').toStdString();
        const TOgrTables before = ReadOgrTables(Path(root));
        ASSERT_FALSE(before.isEmpty());

        w->ButtonPrevClick();
        Files(*w, {farPath});
        w->ButtonNextClick();
        const QStringList& log = Lines(*w);
        EXPECT_EQ(w->Counters().Errors, 1);
        const QString error = QStringLiteral("ОШИБКА: Документ \"far.xml\", ") + c.Told +
                              QStringLiteral(" Документ не импортирован.");
        EXPECT_TRUE(log.contains(error)) << error.toStdString() << "\n" << log.join('\n').toStdString();
        for (const QString& line : log)
            EXPECT_FALSE(line.startsWith(QStringLiteral("Обновлен")) && !line.startsWith(QStringLiteral("Обновлен КК")))
                << line.toStdString();
        if (!c.Kept.isEmpty()) {
            EXPECT_TRUE(log.contains(c.Kept)) << log.join('\n').toStdString();
        }
        const TOgrTables after = ReadOgrTables(Path(root));
        EXPECT_EQ(OgrDifferences(before, after, c.Updated, c.Grows).join('\n').toStdString(), "")
            << log.join('\n').toStdString();
        // No copy of the refused document lies beside the tables unless a row names it.
        if (c.Updated.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(Path(root + QStringLiteral("/47/20/XML/far.xml"))));
        }
        w.reset();
        QStringList open;
        for (const auto& t : Gis.Engine.Tables())
            if (!t->IsView() && !t->filePath.isEmpty())
                open << t->name;
        for (const QString& t : open)
            Gis.Engine.Do(QStringLiteral("Close Table ") + MBName(t));
    }
}

// Doc with the attribute Name of the element that starts at Anchor (found once) set to Value, or
// taken away when there is no Value.
QByteArray WithAttribute(const QByteArray& Doc, const QByteArray& Anchor, const QByteArray& Name,
                         const std::optional<QByteArray>& Value) {
    const qsizetype start = Doc.indexOf(Anchor);
    EXPECT_GE(start, 0) << Anchor.constData();
    EXPECT_EQ(Doc.indexOf(Anchor, start + 1), -1) << Anchor.constData();
    const qsizetype end = Doc.indexOf('>', start);
    const QByteArray tag = Doc.mid(start, end - start);
    const QRegularExpression attribute(QStringLiteral("\\s") + QString::fromLatin1(Name) + QStringLiteral("=\"[^\"]*\""));
    const QRegularExpressionMatch m = attribute.match(QString::fromUtf8(tag));
    EXPECT_TRUE(m.hasMatch()) << Name.constData() << " in " << tag.constData();
    const QByteArray found = m.captured().toUtf8();
    QByteArray changed = tag;
    changed.replace(found, Value ? " " + Name + "=\"" + *Value + "\"" : QByteArray());
    return Doc.left(start) + changed + Doc.mid(end);
}

// Every number the import writes, wrong in each way a document can have it, in every kind of
// object, in the layouts real documents have: imported over the good document, the document is
// refused by its object, point and value as written, counted as an error, and leaves every table as
// GDAL read it before and no copy of itself. (The refused object is the document's first: what
// comes before it may be taken.)
TEST_F(ImportWizard, ARefusedDocumentLeavesNoTrace) {
    const QByteArray parcels = "<Parcels>.*</Parcels>", realty = "<ObjectsRealty>.*</ObjectsRealty>";
    const struct TSite {
        const char* Name;
        const char* Fixture;
        QByteArrayList Cut;  // taken out of both documents: the site's object becomes the first
        QByteArray Anchor;   // the start of the ordinate that goes wrong
        QString Where;       // the object and point as the message names them
        QByteArray Delta;    // the name of the point's error, where the document kind reads one
        QByteArray UnitNumber;
    } sites[] = {
        {"KVZU 07 parcel", "kvzu07.xml", {}, ":Ordinate X=\"412100.1\" Y=\"1302000.2\" OrdNmb=\"2\"",
         QStringLiteral("участок 47:20:0101001:64, точка 12"), "DeltaGeopoint", "OrdNmb"},
        {"KVZU 07 part", "kvzu07.xml", {}, ":Ordinate X=\"412060.0\" Y=\"1302050.0\" OrdNmb=\"2\"",
         QStringLiteral("участок 47:20:0101001:64, часть 2, точка 18"), "DeltaGeopoint", {}},
        {"KVZU 06 member of a unified land use", "kvzu6.xml", {}, ":Ordinate X=\"9\" Y=\"0\"",
         QStringLiteral("участок 77:01:0001002:80, входящий участок 77:01:0001002:82, точка 2"), {}, {}},
        {"KVZU 04 member, older spelling", "kvzu04.xml", {}, "<Ordinate X=\"10\" Y=\"0\" Num_Geopoint=\"2\"",
         QStringLiteral("участок 77:01:0001001:20, входящий участок 77:01:0001001:21, точка 2"), "Delta_Geopoint", {}},
        {"KPT 09 parcel", "kpt09.xml", {}, ":Ordinate X=\"462330.41\" Y=\"2187630.5\" OrdNmb=\"2\"",
         QStringLiteral("участок 50:20:0030105:286, точка 102"), "DeltaGeopoint", {}},
        {"KPT 09 parcel of contours", "kpt09.xml", {"<Parcel CadastralNumber=\"50:20:0030105:286\".*?</Parcel>"},
         ":Ordinate X=\"462460\" Y=\"2187700\" OrdNmb=\"2\"", QStringLiteral("участок 50:20:0030105:287, точка 212"),
         "DeltaGeopoint", {}},
        {"KPT 09 building", "kpt09.xml", {parcels}, ":Ordinate X=\"462325\" Y=\"2187635\" OrdNmb=\"2\"",
         QStringLiteral("объект 50:20:0030105:410, точка 302"), "DeltaGeopoint", "OrdNmb"},
        {"KPT 09 construction", "kpt09.xml", {parcels, "<ObjectRealty>\\s*<Building.*?</ObjectRealty>"},
         ":Ordinate X=\"462327.5\" Y=\"2187650\"", QStringLiteral("объект 50:20:0030105:411, точка 311"), "DeltaGeopoint", {}},
        {"KPT 09 zone", "kpt09.xml", {parcels, realty}, ":Ordinate X=\"462500\" Y=\"2187510\" OrdNmb=\"2\"",
         QStringLiteral("зона 50.20.2.35, точка 402"), "DeltaGeopoint", "OrdNmb"},
        {"KPT 09 block outline", "kpt09.xml", {parcels, realty}, ":Ordinate X=\"462600\" Y=\"2187500\"",
         QStringLiteral("квартал 50:20:0030105, точка 2"), {}, {}},
        {"KPT 10 parcel", "kpt10.xml", {}, "<Ordinate X=\"130\" Y=\"200\" OrdNmb=\"2\"",
         QStringLiteral("участок 77:01:0001001:12, точка 2"), "DeltaGeopoint", "OrdNmb"},
        {"KVOKS building", "kvoks.xml", {}, "<Ordinate X=\"5\" Y=\"0\" NumGeopoint=\"2\"",
         QStringLiteral("объект 77:01:0001003:90, точка 2"), {}, {}},
    };
    const QString bounds = QStringLiteral(" вне границ таблиц слоев (допустимо от -5000000 до 15000000).");
    // A value as the document has it: none for an attribute taken away.
    struct TBad {
        const char* Label;
        std::optional<QByteArray> Value;
    };
    const TBad numbers[] = {{"empty", QByteArray("")}, {"blank", QByteArray(" ")}, {"absent", std::nullopt},
                            {"abc", QByteArray("abc")}, {"NaN", QByteArray("NaN")}, {"inf", QByteArray("inf")}};
    const auto told = [](const QByteArray& Name, const std::optional<QByteArray>& Value, const char* Kind) {
        return Value ? QString::fromUtf8(Name + " = \"" + *Value + "\" не является ") + QString::fromUtf8(Kind) + QStringLiteral(".")
                     : QString::fromUtf8(Name) + QStringLiteral(" отсутствует.");
    };
    struct TRow {
        QString Name;
        const TSite* Site;
        std::function<QByteArray(const QByteArray&)> Break;
        QString Told; // after "Документ "far.xml", "
    };
    std::vector<TRow> rows;
    for (const TSite& site : sites) {
        const QByteArray anchor = site.Anchor;
        const auto attribute = [anchor](const QByteArray& Name, const std::optional<QByteArray>& Value) {
            return [=](const QByteArray& Doc) { return WithAttribute(Doc, anchor, Name, Value); };
        };
        const QString where = site.Where + QStringLiteral(": ");
        for (const TBad& bad : numbers)
            rows.push_back({QStringLiteral("%1, X %2").arg(QLatin1String(site.Name), QLatin1String(bad.Label)), &site,
                            attribute("X", bad.Value), where + told("X", bad.Value, "числом")});
        for (const char* far : {"1e9", "-1.8e308"})
            rows.push_back({QStringLiteral("%1, X %2").arg(QLatin1String(site.Name), QLatin1String(far)), &site,
                            attribute("X", QByteArray(far)), where + QStringLiteral("X = ") + QLatin1String(far) + bounds});
        for (const TBad& bad : {numbers[0], numbers[2]})
            rows.push_back({QStringLiteral("%1, Y %2").arg(QLatin1String(site.Name), QLatin1String(bad.Label)), &site,
                            attribute("Y", bad.Value), where + told("Y", bad.Value, "числом")});
        // A point's error may be left out; given, it is a number.
        if (!site.Delta.isEmpty())
            for (const TBad& bad : numbers)
                if (bad.Value)
                    rows.push_back({QStringLiteral("%1, error %2").arg(QLatin1String(site.Name), QLatin1String(bad.Label)),
                                    &site, attribute(site.Delta, bad.Value), where + told(site.Delta, bad.Value, "числом")});
        // The numbers that order the points are whole numbers.
        if (!site.UnitNumber.isEmpty())
            for (const char* n : {"2.5", "", "x2"})
                rows.push_back({QStringLiteral("%1, point number \"%2\"").arg(QLatin1String(site.Name), QLatin1String(n)),
                                &site, attribute(site.UnitNumber, QByteArray(n)),
                                where + told("номер точки " + site.UnitNumber, QByteArray(n), "целым числом")});
    }
    // A contour's number is a whole number.
    const TSite& contours = sites[5];
    for (const TBad& bad : {numbers[0], numbers[1], numbers[2], numbers[3], TBad{"2.5", QByteArray("2.5")},
                            TBad{"beyond an int", QByteArray("99999999999")}})
        rows.push_back({QStringLiteral("contour number %1").arg(QLatin1String(bad.Label)), &contours,
                        [bad](const QByteArray& Doc) {
                            return WithAttribute(Doc, "<Contour NumberRecord=\"2\"", "NumberRecord", bad.Value);
                        },
                        QStringLiteral("участок 50:20:0030105:287: ") + told("номер контура NumberRecord", bad.Value, "целым числом")});
    // A circle's radius may be left out (0.03); given, it is a number.
    const TSite& circle = sites[7];
    for (const TBad& bad : numbers)
        if (bad.Value)
            rows.push_back({QStringLiteral("radius %1").arg(QLatin1String(bad.Label)), &circle,
                            [bad](const QByteArray& Doc) {
                                QByteArray d = Doc;
                                EXPECT_EQ(d.count("<ns2:R>0.75</ns2:R>"), 1);
                                return d.replace("<ns2:R>0.75</ns2:R>", "<ns2:R>" + *bad.Value + "</ns2:R>");
                            },
                            QStringLiteral("объект 50:20:0030105:411: радиус окружности ") +
                                told("R", bad.Value, "числом")});

    const auto closeAll = [&] {
        QStringList open;
        for (const auto& t : Gis.Engine.Tables())
            if (!t->IsView() && !t->filePath.isEmpty())
                open << t->name;
        for (const QString& t : open)
            Gis.Engine.Do(QStringLiteral("Close Table ") + MBName(t));
    };
    const auto copyFolder = [](const QString& From, const QString& To) {
        QDirIterator it(From, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = To + QLatin1Char('/') + QDir(From).relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
    };
    // Each site's good document is imported once; every row imports its bad one over a copy of
    // those layers.
    int n = 0;
    const TSite* site = nullptr;
    QString goodRoot;
    TOgrTables before;
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name.toStdString());
        QFile source(Fixture(row.Site->Fixture));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray good = source.readAll();
        for (const QByteArray& cut : row.Site->Cut) {
            const QRegularExpression re(QString::fromUtf8(cut), QRegularExpression::DotMatchesEverythingOption);
            const QString text = QString::fromUtf8(good);
            ASSERT_TRUE(re.match(text).hasMatch()) << cut.constData();
            good = QString(text).remove(re).toUtf8();
        }
        ++n;
        if (row.Site != site) {
            site = row.Site;
            goodRoot = QStringLiteral("good%1").arg(n);
            const QString goodPath = Path(goodRoot + QStringLiteral("-doc/good.xml"));
            WriteDocument(goodPath, good);
            auto w = Wizard(goodRoot);
            Files(*w, {goodPath});
            w->ButtonNextClick();
            ASSERT_EQ(w->Counters().Errors, 0) << Lines(*w).join('\n').toStdString();
            w.reset();
            closeAll();
            before = ReadOgrTables(Path(goodRoot));
            ASSERT_FALSE(before.isEmpty());
        }
        const QByteArray far = row.Break(good);
        ASSERT_NE(far, good);
        const QString root = QStringLiteral("trace%1").arg(n);
        copyFolder(Path(goodRoot), Path(root));
        const QString farPath = Path(QStringLiteral("trace%1-far/far.xml").arg(n));
        WriteDocument(farPath, far);
        auto w = Wizard(root);
        Files(*w, {farPath});
        w->ButtonNextClick();
        const QStringList& log = Lines(*w);
        EXPECT_EQ(w->Counters().Errors, 1);
        EXPECT_EQ(w->Counters().Successes, 0);
        const QString error = QStringLiteral("ОШИБКА: Документ \"far.xml\", ") + row.Told +
                              QStringLiteral(" Документ не импортирован.");
        EXPECT_TRUE(log.contains(error)) << error.toStdString() << "\n" << log.join('\n').toStdString();
        for (const QString& line : log)
            EXPECT_FALSE(line.startsWith(QStringLiteral("Обновлен")) || line.startsWith(QStringLiteral("Добавлен")))
                << line.toStdString();
        EXPECT_EQ(OgrDifferences(before, ReadOgrTables(Path(root))).join('\n').toStdString(), "")
            << log.join('\n').toStdString();
        QDirIterator copies(Path(root), {QStringLiteral("far*")}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(copies.hasNext()) << copies.next().toStdString();
        w.reset();
        closeAll();
    }
}

// The work map lives in the hidden panel during the run and is closed at its end; the new rows
// are shown in one new map, the whole tables when the run added nothing, no map when not asked.
TEST_F(ImportWizard, WorkMapAndImportedLayers) {
    auto w = Wizard();
    Files(*w, {Fixture("kpt09.xml")});
    const QString parent = QStringLiteral("Set Next Document Parent %1 Style 1").arg(quintptr(w->PanelMap->winId()));
    QStringList mapsDuringRun;
    Gis.BeforeDo = [&](const QString& S) {
        if (S.startsWith(QStringLiteral("INSERT INTO")) && mapsDuringRun.isEmpty())
            mapsDuringRun = Maps();
    };
    w->ButtonNextClick();
    EXPECT_TRUE(Gis.Statements.contains(parent));
    EXPECT_EQ(mapsDuringRun.size(), 1);
    EXPECT_FALSE(w->PanelMap->isVisible());
    // After the work: the work map closed, then the new rows in a new map, then events back on.
    const int close = int(Gis.Statements.indexOf(QRegularExpression(QStringLiteral("^Close Window \\d+$"))));
    const int map = int(Gis.Statements.indexOf(QRegularExpression(QStringLiteral("^Map From .*_tv"))));
    const int add = int(Gis.Statements.indexOf(QRegularExpression(QStringLiteral("^Add Map Window \\d+ Layer .*"))));
    const int on = int(Gis.Statements.lastIndexOf(QStringLiteral("Set Event Processing On")));
    EXPECT_GE(close, 0);
    EXPECT_GT(map, close);
    EXPECT_GT(add, map) << Gis.Statements.mid(close).join('\n').toStdString();
    EXPECT_GT(on, add);
    EXPECT_EQ(Gis.Statements.at(map),
              QStringLiteral("Map From Точки_50_20_tv,ОКС_50_20_tv,Участки_50_20_tv,Кварталы_50_20_tv,Зоны_50_20_tv"));
    ASSERT_EQ(Maps().size(), 1);
    for (const auto& win : Gis.Engine.Windows().All())
        EXPECT_EQ(win->parentHandle, 0) << win->title.toStdString();
    for (const QString& t : OpenTables())
        EXPECT_FALSE(t.endsWith(QStringLiteral("_tv"))) << t.toStdString();

    // The same document again adds no row: the whole tables are shown.
    Gis.Statements.clear();
    w->ButtonPrevClick();
    w->ButtonNextClick();
    EXPECT_TRUE(Gis.Statements.contains(
        QStringLiteral("Map From Точки_50_20,ОКС_50_20,Участки_50_20,Кварталы_50_20,Зоны_50_20")))
        << Gis.Statements.join('\n').toStdString();
    EXPECT_EQ(Maps().size(), 2);
    // The log window shows the second run's lines only.
    EXPECT_EQ(w->MemoStatus->toPlainText(), w->Log().Lines().join('\n'));

    // Not asked for: no map at all, the work map closed all the same.
    Gis.Statements.clear();
    w->ButtonPrevClick();
    w->CheckBoxOpenLayers->setChecked(false);
    w->ButtonNextClick();
    EXPECT_EQ(Gis.Matching(QStringLiteral("Map From")).size(), 1); // the work map
    EXPECT_EQ(Gis.Matching(QStringLiteral("Close Window")).size(), 1);
    EXPECT_EQ(Maps().size(), 2);
}

// The user's own steps: a run into one layer root, back, another root, a run again: the second
// root gets its own live tables (added rows, shown in the new map), the first root's stay as
// they were.
TEST_F(ImportWizard, SecondLayerRootGetsItsOwnTables) {
    auto w = Wizard(QStringLiteral("gkn1"));
    Files(*w, {Fixture("kpt10.xml")});
    w->ButtonNextClick();
    ASSERT_GE(IndexOf(*w, QStringLiteral("Добавлен ЗУ - 77:01:0001001:12")), 0) << Lines(*w).join('\n').toStdString();
    GisTable* first = Table(QStringLiteral("Участки_77_01"));
    ASSERT_TRUE(first);

    Gis.Statements.clear();
    w->ButtonPrevClick();
    w->DirectoryEditLayers->setText(Path(QStringLiteral("gkn2")));
    w->ButtonNextClick();
    EXPECT_GE(IndexOf(*w, QStringLiteral("Добавлен ЗУ - 77:01:0001001:12")), 0) << Lines(*w).join('\n').toStdString();
    EXPECT_LT(IndexOf(*w, QStringLiteral("Обновлен")), 0) << Lines(*w).join('\n').toStdString();
    EXPECT_TRUE(Gis.Statements.contains(
        QStringLiteral("Map From Точки_77_01_2_tv,Участки_77_01_2_tv,Кварталы_77_01_2_tv")))
        << Gis.Statements.join('\n').toStdString();
    GisTable* second = Table(QStringLiteral("Участки_77_01_2"));
    ASSERT_TRUE(second);
    EXPECT_EQ(QFileInfo(second->filePath).absoluteFilePath(),
              QFileInfo(Path(QStringLiteral("gkn2/77/01/Участки_77_01.tab"))).absoluteFilePath());
    EXPECT_EQ(second->LiveRowCount(), 1);
    EXPECT_EQ(first->LiveRowCount(), 1);
    EXPECT_FALSE(Table(QStringLiteral("АрхивныеУчастки_77_01")));
}

// Refusals show an error box and leave the wizard on its first page; Next is enabled by the
// source alone.
TEST_F(ImportWizard, RefusalsShowTheirBox) {
    const struct {
        int mode;
        const char* source;
        const char* layers;
        const char* message;
    } cases[] = {
        {1, "", "layers", "Укажите каталог с XML-файлами или архивами XML-документов."},
        {2, "", "layers", "Укажите XML-файлы или архивы XML-документов для импорта."},
        {1, "src", "", "Укажите корневой каталог слоев ГКН, куда будет производиться импорт."},
        {2, "src/a.xml", "", "Укажите корневой каталог слоев ГКН, куда будет производиться импорт."},
    };
    QDir().mkpath(Path(QStringLiteral("src")));
    for (const auto& c : cases) {
        Ui.Messages.clear();
        auto w = Wizard(QString::fromUtf8(c.layers));
        const QString source = *c.source ? Path(QString::fromUtf8(c.source)) : QString();
        if (c.mode == 1) {
            w->RadioButton1->setChecked(true);
            w->DirectoryEdit->setText(source);
        } else {
            Files(*w, source.isEmpty() ? QStringList() : QStringList{source});
        }
        w->RadioButton1Click();
        w->Timer1Timer();
        EXPECT_EQ(w->ButtonNext->isEnabled(), !source.isEmpty()) << c.message;
        w->ButtonNextClick();
        ASSERT_EQ(Ui.Messages.size(), 1) << c.message;
        EXPECT_EQ(Ui.Messages[0].Text, QString::fromUtf8(c.message));
        EXPECT_EQ(Ui.Messages[0].Icon, TMsgIcon::Error);
        EXPECT_EQ(Ui.Messages[0].Buttons, TMsgButtons::Ok);
        EXPECT_EQ(w->Notebook1->currentWidget(), w->PageFirst) << c.message;
        EXPECT_TRUE(w->Log().Lines().isEmpty()) << c.message;
    }
}

// The root folder of the layers is read as its declared field on the first page: every bad text of
// its kind, a relative path and a folder that cannot be made (a file stands in its way) are
// refused in the wizard's box naming the field; the wizard stays on its page and writes nothing.
TEST_F(ImportWizard, TheLayersFolderIsReadByItsField) {
    const TFieldDecl& f = MasterResponseFields().Field(QStringLiteral("DirectoryEditLayers"));
    Put("kpt10.xml", QStringLiteral("src/a.xml"));
    QVector<QString> bad = BadTextsOf(f.Rule);
    bad << QStringLiteral("layers") << QStringLiteral(" ") + Path(QStringLiteral("layers"))
        << Path(QStringLiteral("src/a.xml")) << Path(QStringLiteral("src/a.xml/layers"));
    const auto entries = [this] {
        QStringList out;
        QDirIterator it(Path(QStringLiteral("src")), QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    };
    const QStringList before = entries();
    for (const QString& text : bad) {
        SCOPED_TRACE("\"" + text.toStdString() + "\"");
        Ui.Messages.clear();
        auto w = Wizard(QString());
        Files(*w, {Path(QStringLiteral("src/a.xml"))});
        w->DirectoryEditLayers->setText(text);
        w->ButtonNextClick();
        EXPECT_EQ(w->Notebook1->currentWidget(), w->PageFirst);
        EXPECT_TRUE(w->Log().Lines().isEmpty());
        ASSERT_EQ(Ui.Messages.size(), 1);
        // An empty folder is asked for in the wizard's own words.
        if (text.isEmpty())
            continue;
        EXPECT_TRUE(Ui.Messages[0].Text.startsWith(QStringLiteral("«%1»").arg(f.Caption))) << Ui.Messages[0].Text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("layers"))));
    }
    EXPECT_EQ(entries(), before);
}

// Cancel inside a document: the document ends with its error line, no further file is imported;
// a folder run still sums up, a list run does not; the wizard closes after the run.
TEST_F(ImportWizard, CancelStopsTheRun) {
    Put("kpt10.xml", QStringLiteral("src/a.xml"));
    Put("kvoks.xml", QStringLiteral("src/b.xml"));
    Put("nested.zip", QStringLiteral("src/c.zip"));
    for (const int mode : {1, 2}) {
        auto w = Wizard(QStringLiteral("layers%1").arg(mode));
        if (mode == 1)
            Folder(*w, QStringLiteral("src"));
        else
            Files(*w, {Path(QStringLiteral("src/a.xml")), Path(QStringLiteral("src/b.xml"))});
        // The user presses Cancel while the first row of a.xml is written.
        const QString first = mode == 1 ? QStringLiteral("(2/3) Импортируется XML-документ ") + Path(QStringLiteral("src/a.xml"))
                                        : QStringLiteral("(1/2) Импортируется документ ") + Path(QStringLiteral("src/a.xml"));
        bool pressed = false;
        Gis.BeforeDo = [&](const QString& S) {
            if (!pressed && S.startsWith(QStringLiteral("INSERT INTO")) && IndexOf(*w, first) >= 0) {
                pressed = true;
                w->ButtonCancelClick();
            }
        };
        w->ButtonNextClick();
        Gis.BeforeDo = nullptr;
        const QStringList& log = Lines(*w);
        EXPECT_TRUE(pressed);
        const int at = IndexOf(*w, first);
        ASSERT_GE(at, 0) << mode << log.join('\n').toStdString();
        EXPECT_TRUE(log.mid(at).contains(QStringLiteral("ОШИБКА: Операция отменена"))) << mode;
        EXPECT_FALSE(log.join('\n').contains(QStringLiteral("b.xml"))) << mode;
        if (mode == 1)
            EXPECT_EQ(log.mid(log.size() - 3),
                      QStringList({QStringLiteral("Всего XML-файлов      : 3"),
                                   QStringLiteral("Успешно импортировано : 3"), // the archive's three documents
                                   QStringLiteral("Количество ошибок     : 1")}));
        else
            EXPECT_EQ(log.last(), QStringLiteral("ОШИБКА: Операция отменена"));
        EXPECT_FALSE(w->isVisible()) << mode;
        EXPECT_TRUE(TempLeft().isEmpty());
    }
}

// The coordinate order chosen in the popup is the program's option and exchanges X and Y.
TEST_F(ImportWizard, GeodeticOrderFromThePopup) {
    auto w = Wizard();
    EXPECT_EQ(w->LabelCurCoordSys->text(), QStringLiteral("Математическая"));
    EXPECT_TRUE(w->PopupMathCoords->isChecked());
    w->PopupGeoCoords->trigger();
    EXPECT_EQ(Options().FCoordSystem, 1);
    EXPECT_EQ(w->LabelCurCoordSys->text(), QStringLiteral("Геодезическая"));
    EXPECT_TRUE(w->PopupGeoCoords->isChecked());
    EXPECT_FALSE(w->PopupMathCoords->isChecked());
    Files(*w, {Fixture("kpt10.xml")});
    w->ButtonNextClick();
    GisTable* points = Table(QStringLiteral("Точки_77_01"));
    ASSERT_TRUE(points);
    EXPECT_EQ(points->Value(2, points->ColumnIndex(QStringLiteral("X"))).ToText(), QStringLiteral("200"));
    EXPECT_EQ(points->Value(2, points->ColumnIndex(QStringLiteral("Y"))).ToText(), QStringLiteral("130"));

    // Another value than 0 and 1 changes nothing on show.
    Options().FCoordSystem = 7;
    w->hide();
    w->show();
    EXPECT_EQ(w->LabelCurCoordSys->text(), QStringLiteral("Геодезическая"));
}

// The section of the wizard: its own keys and the frame's, read back by the next instance.
TEST_F(ImportWizard, SettingsRoundTrip) {
    {
        auto w = Wizard(QStringLiteral("root"));
        Files(*w, {QStringLiteral("/a/1.zip"), QStringLiteral("/b/2.xml")});
        w->CheckBoxOpenLayers->setChecked(false);
        w->CheckBoxFileMask->setChecked(true);
        w->EditFileMask->setText(QStringLiteral("kpt*"));
    }
    {
        TIniFile ini(SettingsFilePath());
        const QString s = QStringLiteral("MasterResponseDlg");
        EXPECT_EQ(ini.ReadString(s, QStringLiteral("DirectoryEditLayers.Text"), QString()), Path(QStringLiteral("root")));
        EXPECT_EQ(ini.ReadString(s, QStringLiteral("CheckBoxOpenLayers"), QString()), QStringLiteral("0"));
        EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Mode"), 0), 2);
        EXPECT_EQ(ini.ReadString(s, QStringLiteral("MemoFiles.Lines.Text"), QString()), QStringLiteral("/a/1.zip;/b/2.xml"));
    }
    {
        TMasterResponseDlg w;
        EXPECT_EQ(w.DirectoryEditLayers->text(), Path(QStringLiteral("root")));
        EXPECT_FALSE(w.CheckBoxOpenLayers->isChecked());
        EXPECT_TRUE(w.RadioButton2->isChecked());
        EXPECT_EQ(w.MemoFiles->toPlainText(), QStringLiteral("/a/1.zip\n/b/2.xml"));
        EXPECT_EQ(w.EditFileMask->text(), QStringLiteral("kpt*"));
    }
    // A section without the wizard's keys, and a source it does not have.
    {
        TIniFile ini(SettingsFilePath());
        ini.EraseSection(QStringLiteral("MasterResponseDlg"));
        ini.WriteInteger(QStringLiteral("MasterResponseDlg"), QStringLiteral("Mode"), 3);
    }
    TMasterResponseDlg w;
    EXPECT_TRUE(w.CheckBoxOpenLayers->isChecked());
    EXPECT_TRUE(w.RadioButton1->isChecked());
    EXPECT_TRUE(w.DirectoryEditLayers->text().isEmpty());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Шаг 1 из 2 - Выбор XML-документов из ГКН для импорта"));
}

// The mask picks documents and archives alike; the first page with the layer root.
TEST_F(ImportWizard, FileMaskAppliesToEveryWalk) {
    Put("kpt10.xml", QStringLiteral("src/kpt10.xml"));
    Put("kvoks.xml", QStringLiteral("src/kvoks.xml"));
    Put("nested.zip", QStringLiteral("src/kpt-old.zip"));
    Put("empty.zip", QStringLiteral("src/other.zip"));
    auto w = Wizard();
    Folder(*w, QStringLiteral("src"));
    w->CheckBoxFileMask->setChecked(true);
    w->EditFileMask->setText(QStringLiteral("kpt*"));
    w->RadioButton1Click();
    w->Timer1Timer();
    Shot(*w, QStringLiteral("importwiz-1-first"));
    w->ButtonNextClick();
    EXPECT_EQ(w->Total(), 2);
    EXPECT_EQ(w->Log().Lines().last(), QStringLiteral("Количество ошибок     : 0"));
}

// The window shows for its own operation code only, as the main tool window tells every wizard of
// each new operation.
TEST_F(ImportWizard, ShowsForItsOperation) {
    TMasterResponseDlg window;
    EXPECT_EQ(window.objectName(), QStringLiteral("MasterResponseDlg"));
    IBatchWizard& wizard = window;
    wizard.ShowForOperation(380);
    EXPECT_TRUE(window.isVisible());
    wizard.ShowForOperation(290);
    EXPECT_FALSE(window.isVisible());
}

} // namespace

// The import opens no table per item: a list of 200 documents starts without the question the
// table wizards ask.
TEST_F(ImportWizard, TwoHundredDocumentsStartWithoutAQuestion) {
    auto w = Wizard();
    QStringList files;
    for (int i = 0; i < 200; ++i)
        files << Path(QStringLiteral("missing-%1.xml").arg(i));
    Files(*w, files);
    w->ButtonNextClick();
    for (const auto& m : Ui.Messages)
        EXPECT_FALSE(m.Text.startsWith(QStringLiteral("ВНИМАНИЕ!"))) << m.Text.toStdString();
    const QStringList& log = w->Log().Lines();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.at(log.size() - 3), QStringLiteral("Всего XML-файлов      : 200"));
}

// The help page of every table wizard names only the buttons, switches and flags the wizard has
// (the first name quoted is the button of the main tool window that opens it).
TEST_F(ImportWizard, HelpPagesNameTheControlsTheWizardsHave) {
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> pages = {
        {"290.htm", [] { return std::unique_ptr<QWidget>(new TPackDlg); }},
        {"300.htm", [] { return std::unique_ptr<QWidget>(new TMergeDlg); }},
        {"380.htm", [] { return std::unique_ptr<QWidget>(new TMasterResponseDlg); }},
        {"390.htm", [] { return std::unique_ptr<QWidget>(new TChangeProjDlg); }},
        {"400.htm", [] { return std::unique_ptr<QWidget>(new TImportMIFDlg); }},
        {"410.htm", [] { return std::unique_ptr<QWidget>(new TExportMIFDlg); }}};
    for (const auto& [page, make] : pages) {
        SCOPED_TRACE(page);
        QFile file(QStringLiteral(TERRAVOX_HELP_DIR "/") + QLatin1String(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        text.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        const std::unique_ptr<QWidget> wizard = make();
        // Its buttons, switches, flags and field labels; Next reads "Завершить" on the last page.
        QStringList names{QStringLiteral("Завершить")};
        for (const QAbstractButton* b : wizard->findChildren<QAbstractButton*>())
            names << b->text().remove(QLatin1Char('&')) << b->toolTip();
        for (const QLabel* l : wizard->findChildren<QLabel*>())
            names << l->text();
        static const QRegularExpression title(QStringLiteral("<h1>([^<]*)</h1>"));
        const QString bar = title.match(text).captured(1);
        ASSERT_FALSE(bar.isEmpty());
        static const QRegularExpression quoted(QStringLiteral("«([^»]*)»"));
        QStringList quotes;
        for (auto it = quoted.globalMatch(text); it.hasNext();)
            quotes << it.next().captured(1);
        ASSERT_GE(quotes.size(), 3);
        EXPECT_TRUE(quotes.contains(QStringLiteral("Вперед >")));
        EXPECT_FALSE(quotes.contains(QStringLiteral("OK")));
        EXPECT_FALSE(quotes.contains(QStringLiteral("Построить")));
        for (const QString& q : quotes)
            EXPECT_TRUE(q == bar || names.contains(q)) << q.toStdString();
    }
    // The merged tables need not share one structure.
    QFile merge(QStringLiteral(TERRAVOX_HELP_DIR "/300.htm"));
    ASSERT_TRUE(merge.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(merge.readAll()).contains(QStringLiteral("одинаковой структурой")));
}

namespace {
// The rows of a table file as GDAL reads them, by the value of one column.
QString OgrValue(const TOgrTables& Tables, const QString& Table, const QString& KeyColumn, const QString& Key,
                 const QString& Column) {
    for (const TOgrRow& row : Tables.value(Table))
        if (row.Values.value(KeyColumn) == Key)
            return row.Values.value(Column, QStringLiteral("<нет столбца>"));
    return QStringLiteral("<нет строки>");
}
} // namespace

// Every value the import stores, per kind of value and kind of object, given as real documents
// give it and in each way a document can get it wrong, imported by the wizard over the layers of the
// good document: either the value is stored as given (GDAL reads it back so), or the document is
// refused naming itself, the object, the field and the value as written, counted as an error, and
// every table is as GDAL read it before.
TEST_F(ImportWizard, EveryStoredValueIsReadWholeOrRefusedByName) {
    const QString parcel07 = QStringLiteral("47/20/Участки_47_20.tab");
    struct TRow {
        const char* Name;
        const char* Fixture;
        QByteArray From, To; // From occurs once in the fixture
        // Refused: the texts the error line holds after "ОШИБКА: Документ "far.xml"".
        QStringList Told;
        // Stored: the table, the key column and key of the row, the column and what it holds.
        QString Table = {}, KeyColumn = {}, Key = {}, Column = {}, Stored = {};
        QString Warning = {}; // a line the log holds besides
    };
    const QString kv = QStringLiteral(", участок 47:20:0101001:64: ");
    const QString date = QStringLiteral(" не является датой (ожидается ГГГГ-ММ-ДД).");
    const QString nan = QStringLiteral(" не является числом.");
    const QByteArray area07 = "<Area><Area>10000</Area><Unit>055</Unit><Inaccuracy>35</Inaccuracy></Area>";
    const QByteArray longText(300, 'z');
    std::vector<TRow> rows = {
        // The document's date, which every row carries.
        {"date absent", "kvzu07.xml", "<Cer1:Date>2016-04-11</Cer1:Date>", "", {}, parcel07, "КадастровыйНомер",
         "47:20:0101001:64", "ДатаДок", ""},
        {"date with time and zone", "kvzu07.xml", "<Cer1:Date>2016-04-11</Cer1:Date>", "<Cer1:Date>2016-04-12T10:00:00+03:00</Cer1:Date>", {},
         parcel07, "КадастровыйНомер", "47:20:0101001:64", "ДатаДок", "2016/04/12"},
    };
    for (const char* bad : {"abc", "", " ", "2016-02-30", "0000-01-01", "16.04.2016"})
        rows.push_back({"date", "kvzu07.xml", "<Cer1:Date>2016-04-11</Cer1:Date>", "<Cer1:Date>" + QByteArray(bad) + "</Cer1:Date>",
                        {QStringLiteral(": ДатаДок (Date) = \"%1\"").arg(QLatin1String(bad)) + date}});
    // A plan names its coordinate systems and its certification after its objects: what they give
    // the rows is checked before anything is written all the same.
    rows.push_back({"plan's date after its objects", "kpt10.xml", ">2015-03-12</Date>",
                    ">2015-02-30</Date>", {QStringLiteral(": ДатаДок (Date) = \"2015-02-30\"") + date}});
    rows.push_back({"plan's number after its objects too long", "kpt10.xml", ">77/501/15-1</Number>",
                    ">77/501/15-1-0123456789-0123456789</Number>",
                    {QStringLiteral(": НомерДок (Number) длиной 33 символов не помещается в столбец шириной 30")}});
    rows.push_back({"plan's coordinate system after its objects too long", "kpt10.xml", "Name=\"МСК-77\"",
                    "Name=\"" + longText + "\"",
                    {QStringLiteral(", участок 77:01:0001001:12: СистемаКоорд длиной 300 символов не помещается в столбец "
                                    "шириной 254")}});
    // Areas and their errors: a number, finite, not negative, of digits a Float keeps.
    for (const char* bad : {"", " ", "abc", "NaN", "inf", "-5", "1e400", "12345678901234567"})
        rows.push_back({"parcel area", "kvzu07.xml", area07,
                        "<Area><Area>" + QByteArray(bad) + "</Area><Unit>055</Unit><Inaccuracy>35</Inaccuracy></Area>",
                        {kv + QStringLiteral("ПлощадьУточ (Area) = \"%1\"").arg(QLatin1String(bad))}});
    rows.push_back({"parcel area 9421.5", "kvzu07.xml", area07, "<Area><Area>9421.5</Area><Unit>055</Unit><Inaccuracy>35</Inaccuracy></Area>",
                    {}, parcel07, "КадастровыйНомер", "47:20:0101001:64", "ПлощадьУточ", "9421.5"});
    rows.push_back({"parcel area of 15 digits", "kvzu07.xml", area07,
                    "<Area><Area>123456789.012345</Area><Unit>055</Unit><Inaccuracy>35</Inaccuracy></Area>", {}, parcel07,
                    "КадастровыйНомер", "47:20:0101001:64", "ПлощадьУточ", "123456789.012345"});
    rows.push_back({"parcel area without value", "kvzu07.xml", area07, "<Area><Unit>055</Unit></Area>",
                    {kv + QStringLiteral("площадь Area без значения")}});
    rows.push_back({"parcel inaccuracy", "kvzu07.xml", area07, "<Area><Area>10000</Area><Unit>055</Unit><Inaccuracy>x</Inaccuracy></Area>",
                    {kv + QStringLiteral("ПогрешностьУточ (Inaccuracy) = \"x\"") + nan}});
    rows.push_back({"part area", "kvzu07.xml", "<Area><Area>50</Area>", "<Area><Area>abc</Area>",
                    {QStringLiteral(", участок 47:20:0101001:64, часть 1: ПлощадьИная (Area) = \"abc\"") + nan}});
    rows.push_back({"area list, specified", "kpt07.xml", "<AreaCode>009</AreaCode><Area>500</Area>",
                    "<AreaCode>009</AreaCode><Area></Area>",
                    {QStringLiteral(", участок 77:01:0001001:40: ПлощадьУточ (Area) = \"\"") + nan}});
    rows.push_back({"area list, other", "kpt07.xml", "<AreaCode>002</AreaCode><Area>1300</Area>",
                    "<AreaCode>002</AreaCode><Area>-1300</Area>",
                    {QStringLiteral(", участок 77:01:0001001:40: ПлощадьИная (Area) = \"-1300\" отрицательно.")}});
    // Version 08 of the plan gives a block's total as an attribute: read there, refused as ever.
    rows.push_back({"block area as an attribute", "kpt08.xml", "<Area Total=\"50.23\" Unit=\"059\"/>",
                    "<Area Total=\"5x\" Unit=\"059\"/>",
                    {QStringLiteral(", квартал 77:01:0001001: Площадь (Total) = \"5x\"") + nan}});
    rows.push_back({"block without its total", "kpt08.xml", "<Area Total=\"50.23\" Unit=\"059\"/>", "<Area Unit=\"059\"/>",
                    {QStringLiteral(", квартал 77:01:0001001: площадь Area без значения (нет Total).")}});
    rows.push_back({"accuracy of the older spelling", "kpt08.xml", "<Innccuracy>8</Innccuracy>", "<Innccuracy>8,5,1</Innccuracy>",
                    {QStringLiteral(", участок 77:01:0001001:50: ПогрешностьУточ (Innccuracy) = \"8,5,1\"") + nan}});
    // A zone without its number is refused; one without the description version 08 does not have
    // is stored with an empty one.
    rows.push_back({"zone without its number", "kpt08.xml", "<AccountNumber>77.01.2.15</AccountNumber>", "",
                    {QStringLiteral(", зона : УчетныйНомер (AccountNumber) отсутствует.")}});
    rows.push_back({"block area", "kpt09.xml", "<Total>8.125</Total>", "<Total>abc</Total>",
                    {QStringLiteral(", квартал 50:20:0030105: Площадь (Total) = \"abc\"") + nan}});
    for (const char* bad : {"", "-1"})
        rows.push_back({"building area", "kvoks.xml", "<Area>150.5</Area>", "<Area>" + QByteArray(bad) + "</Area>",
                        {QStringLiteral(", объект 77:01:0001003:90: Площадь (Area) = \"%1\"").arg(QLatin1String(bad))}});
    // A cost of a Decimal(20,2) column: no more than two decimals.
    for (const char* bad : {"12.345", "abc"})
        rows.push_back({"building cost", "kvoks.xml", "<Area>150.5</Area>",
                        "<Area>150.5</Area><CadastralCost Value=\"" + QByteArray(bad) + "\"/>",
                        {QStringLiteral(", объект 77:01:0001003:90: КадастроваяСтоимость (CadastralCost Value) = \"%1\"")
                             .arg(QLatin1String(bad))}});
    rows.push_back({"building cost 1234567.89", "kvoks.xml", "<Area>150.5</Area>",
                    "<Area>150.5</Area><CadastralCost Value=\"1234567.89\"/>", {}, QStringLiteral("77/01/ОКС_77_01.tab"),
                    "КадастровыйНомер", "77:01:0001003:90", "КадастроваяСтоимость", "1234567.89"});
    // A block outline that comes after the block's parcels and zones: refused before any of them
    // is written.
    rows.push_back({"block outline after its objects", "kpt10.xml", "<Ordinate X=\"1000\" Y=\"0\"/>",
                    "<Ordinate X=\"1000\" Y=\"\"/>",
                    {QStringLiteral(", квартал 77:01:0001001, точка 2: Y = \"\"") + nan}});
    // Numbers that key a row: none is left out while the document passes for imported.
    rows.push_back({"member without number", "kvzu04.xml", "<SubParcel Number_PP=\"1\"",
                    "<SubParcel Number_PP=\"4\"><Areas><Area><AreaCode>009</AreaCode><Area>10</Area><Unit>055</Unit></Area></Areas>"
                    "<Object_Entry CadastralNumber=\"\" Type=\"002001001000\"/></SubParcel><SubParcel Number_PP=\"1\"",
                    {QStringLiteral(", участок 77:01:0001001:20, входящий участок без номера: КадастровыйНомер "
                                    "(Object_Entry CadastralNumber) = \"\" пуст")}});
    rows.push_back({"parcel without number", "kvzu07.xml", "<Parcel CadastralNumber=\"47:20:0101001:64\"",
                    "<Parcel CadastralNumber=\"\"", {QStringLiteral("КадастровыйНомер = \"\" не задает регион и район")}});
    rows.push_back({"parcel number out of the layer root", "kpt10.xml", "<Parcel CadastralNumber=\":12\"",
                    "<Parcel CadastralNumber=\"..:..:0001001:13\" State=\"06\"><Name>01</Name></Parcel><Parcel CadastralNumber=\":12\"",
                    {QStringLiteral(", участок ..:..:0001001:13: КадастровыйНомер = \"..:..:0001001:13\" не задает регион и район")}});
    rows.push_back({"part without number", "kvzu07.xml", "NumberRecord=\"1\"", "NumberRecord=\"\"",
                    {QStringLiteral(", участок 47:20:0101001:64, часть : НомерЧЗУ (NumberRecord) = \"\" пуст")}});
    rows.push_back({"zone without number", "kpt09.xml", "<AccountNumber>50.20.2.35</AccountNumber>",
                    "<AccountNumber> </AccountNumber>", {QStringLiteral(", зона : УчетныйНомер (AccountNumber) = \" \" пуст")}});
    rows.push_back({"part start date", "kvzu04.xml", "DateCreated=\"2010-05-12\"", "DateCreated=\"2010-13-01\"",
                    {QStringLiteral(", участок 77:01:0001001:20, часть 1: ДатаНачала (DateCreated) = \"2010-13-01\"") + date}});
    // Texts of a width: too long, or with a character the table's encoding lacks, refused; tabs
    // and characters of the encoding stored as given.
    const QByteArray address07 = "<adrOut4:Note>Ленинградская обл., Гатчинский р-н, д. Ивановка, уч. 5</adrOut4:Note>";
    rows.push_back({"address too long", "kvzu07.xml", address07, "<adrOut4:Note>" + longText + "</adrOut4:Note>",
                    {kv + QStringLiteral("Адрес длиной 300 символов не помещается в столбец шириной 254")}});
    rows.push_back({"address in another encoding", "kvzu07.xml", address07, "<adrOut4:Note>Café 中</adrOut4:Note>",
                    {kv + QStringLiteral("Адрес содержит символ \"é\" (U+00E9), которого нет в кодировке таблицы")}});
    rows.push_back({"address with a tab and the encoding's signs", "kvzu07.xml", address07,
                    "<adrOut4:Note>д. Ивановка,\tуч. №5 «Ёлки» — 2</adrOut4:Note>", {}, parcel07, "КадастровыйНомер",
                    "47:20:0101001:64", "Адрес", QStringLiteral("д. Ивановка,\tуч. №5 «Ёлки» — 2")});
    rows.push_back({"building address in another encoding", "kvoks.xml", "<Note>г. Москва, пр. Мира, 1</Note>",
                    "<Note>Straße 1</Note>",
                    {QStringLiteral(", объект 77:01:0001003:90: Адрес содержит символ \"ß\"")}});
    rows.push_back({"document number too long", "kvzu07.xml", "<Cer1:Number>47/201/16-120345</Cer1:Number>",
                    "<Cer1:Number>47/201/16-120345-0123456789-0123</Cer1:Number>",
                    {QStringLiteral(": НомерДок (Number) длиной 32 символов не помещается в столбец шириной 30")}});
    rows.push_back({"parcel number too long", "kvzu07.xml", "<Parcel CadastralNumber=\"47:20:0101001:64\"",
                    "<Parcel CadastralNumber=\"47:20:0101001:6412345678901\"",
                    {QStringLiteral(", участок 47:20:0101001:6412345678901: НомерЗУ длиной 14 символов")}});
    rows.push_back({"point number too long", "kvzu07.xml", "OrdNmb=\"2\" NumGeopoint=\"12\"",
                    "OrdNmb=\"2\" NumGeopoint=\"12-0123456789-xyz\"",
                    {kv.chopped(2) + QStringLiteral(", точка 12-0123456789-xyz: Номер (NumGeopoint) длиной 17 символов не "
                                                    "помещается в столбец шириной 15")}});
    rows.push_back({"point number in another encoding", "kvzu07.xml", "OrdNmb=\"2\" NumGeopoint=\"12\"",
                    "OrdNmb=\"2\" NumGeopoint=\"12ä\"", {QStringLiteral("Номер (NumGeopoint) = \"12ä\" содержит символ U+00e4")}});
    rows.push_back({"control character", "kvzu07.xml", address07, "<adrOut4:Note>a&#11;b</adrOut4:Note>", {QStringLiteral("far.xml")}});
    // The texts the tables take cut to their width: cut, and the cut told.
    rows.push_back({"use by the document cut", "kvzu07.xml", "ByDoc=\"для ведения личного подсобного хозяйства\"",
                    "ByDoc=\"" + longText + "\"", {}, parcel07, "КадастровыйНомер", "47:20:0101001:64", "РазрИспПоДок",
                    QString(254, QLatin1Char('z')),
                    QStringLiteral("Предупреждение: Документ \"far.xml\", участок 47:20:0101001:64: РазрИспПоДок длиной 300 "
                                   "символов сохранено первыми 254 символами (ширина столбца).")});

    const auto closeAll = [&] {
        QStringList open;
        for (const auto& t : Gis.Engine.Tables())
            if (!t->IsView() && !t->filePath.isEmpty())
                open << t->name;
        for (const QString& t : open)
            Gis.Engine.Do(QStringLiteral("Close Table ") + MBName(t));
    };
    const auto copyFolder = [](const QString& From, const QString& To) {
        QDirIterator it(From, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = To + QLatin1Char('/') + QDir(From).relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).path());
            QFile::copy(file, target);
        }
    };
    QMap<QString, QString> goodRoots;
    int n = 0;
    for (const TRow& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1: %2").arg(QLatin1String(row.Name), QString::fromUtf8(row.To)).toStdString());
        QFile source(Fixture(row.Fixture));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray good = source.readAll();
        ASSERT_EQ(good.count(row.From), 1) << row.From.constData();
        const QString fixture = QString::fromLatin1(row.Fixture);
        if (!goodRoots.contains(fixture)) {
            const QString root = QStringLiteral("stored-good-") + fixture;
            auto w = Wizard(root);
            Files(*w, {Fixture(row.Fixture)});
            w->ButtonNextClick();
            ASSERT_EQ(w->Counters().Errors, 0) << Lines(*w).join('\n').toStdString();
            w.reset();
            closeAll();
            goodRoots.insert(fixture, root);
        }
        const TOgrTables before = ReadOgrTables(Path(goodRoots.value(fixture)));
        const QString root = QStringLiteral("stored%1").arg(++n);
        copyFolder(Path(goodRoots.value(fixture)), Path(root));
        const QString farPath = Path(QStringLiteral("stored%1-doc/far.xml").arg(n));
        WriteDocument(farPath, QByteArray(good).replace(row.From, row.To));
        auto w = Wizard(root);
        Files(*w, {farPath});
        w->ButtonNextClick();
        const QStringList log = Lines(*w);
        w.reset();
        closeAll();
        const TOgrTables after = ReadOgrTables(Path(root));
        if (!row.Told.isEmpty()) {
            const QStringList errors = log.filter(QRegularExpression(QStringLiteral("^ОШИБКА: ")));
            ASSERT_EQ(errors.size(), 1) << log.join('\n').toStdString();
            for (const QString& told : row.Told)
                EXPECT_TRUE(errors.first().contains(told)) << told.toStdString() << "\n" << errors.first().toStdString();
            if (row.Told.size() == 1 && row.Told.first() != QLatin1String("far.xml")) {
                EXPECT_TRUE(errors.first().startsWith(QStringLiteral("ОШИБКА: Документ \"far.xml\"")))
                    << errors.first().toStdString();
            }
            EXPECT_TRUE(log.contains(QStringLiteral("Количество ошибок     : 1"))) << log.join('\n').toStdString();
            EXPECT_EQ(OgrDifferences(before, after).join('\n').toStdString(), "") << log.join('\n').toStdString();
        } else {
            EXPECT_TRUE(log.contains(QStringLiteral("Успешно импортировано : 1"))) << log.join('\n').toStdString();
            EXPECT_EQ(OgrValue(after, row.Table, row.KeyColumn, row.Key, row.Column), row.Stored)
                << log.join('\n').toStdString();
            if (!row.Warning.isEmpty()) {
                EXPECT_TRUE(log.contains(row.Warning)) << log.join('\n').toStdString();
            }
        }
    }
}

// Every kind and version the import reads, one fixture each that validates against its schema:
// imported alone by the wizard, the tables as GDAL reads them hold every block, parcel, part,
// building and zone with the values the document gives, read where its version puts them
// (attributes or elements, either spelling of the accuracy, namespaces and prefixes as issued);
// a value the version leaves out or makes optional leaves its field empty, told in one line.
TEST_F(ImportWizard, EveryKindAndVersionStoresTheValuesItsDocumentGives) {
    struct TValue {
        const char* Column;
        QString Value;
    };
    struct TObject {
        const char* Table; // file below the layer root
        const char* KeyColumn;
        const char* Key;
        std::vector<TValue> Values;
        bool Object = true; // has a map object
        const char* Wkt = nullptr; // a point of it, as GDAL writes its coordinates
    };
    struct TCase {
        const char* Fixture;
        QMap<QString, int> Rows; // table file -> rows
        std::vector<TObject> Objects;
        QString Absent = {}; // what the one line of absent values names
    };
    const QString plan = QStringLiteral("Кадастровый план территории");
    const QString extract = QStringLiteral("Кадастровая выписка о земельном участке");
    const QString farm = QStringLiteral("Земли сельскохозяйственного назначения");
    const QString use = QStringLiteral("Землепользование");
    const QString issuer = QStringLiteral("Инженер Петров Петр");
    const char* P = "77/01/Участки_77_01.tab";
    const char* B = "77/01/Кварталы_77_01.tab";
    const std::vector<TCase> cases = {
        {"kpt05.xml", {{P, 1}, {B, 1}},
         {{B, "НомерКК", "77:01:0001001", {{"Площадь", "0.1"}, {"ТипДок", plan}}, false},
          {P, "КадастровыйНомер", "77:01:0001001:405",
           {{"НомерЗУ", ":405"}, {"ТипЗУ", use}, {"ПлощадьУточ", "500"}, {"ПогрешностьУточ", "8"}, {"Категория", farm},
            {"РазрИспКод", "014001000000"}, {"РазрИспПоДок", "под огород"}, {"Адрес", "д. Ромашково"},
            {"ТипДок", plan}, {"НомерДок", "77/11-5"}, {"ДатаДок", "2011/02/03"}, {"ВыдалДок", issuer},
            {"ФайлДок", "\\XML\\kpt05.xml"}, {"СистемаКоорд", ""}},
           false}}},
        {"kpt06.xml", {{P, 1}, {B, 1}},
         {{P, "КадастровыйНомер", "77:01:0001001:406",
           {{"ПлощадьУточ", "500"}, {"ПогрешностьУточ", "8"}, {"СистемаКоорд", "МСК-77 зона 1"}, {"ВыдалДок", issuer}}}}},
        {"kpt07.xml", {{P, 1}, {B, 1}},
         {{B, "НомерКК", "77:01:0001001", {{"Площадь", "0.1"}}, false},
          {P, "КадастровыйНомер", "77:01:0001001:40",
           {{"ПлощадьУточ", "500"}, {"ПогрешностьУточ", "8"}, {"ПлощадьИная", "1300"}, {"ПогрешностьИная", "4.5"},
            {"ТипИнойПлощади", "Общая площадь"}, {"РазрИспКод", "141001000000"}, {"СистемаКоорд", "МСК-77 зона 1"},
            {"Категория", farm}}}}},
        {"kpt08.xml",
         {{P, 2}, {B, 1}, {"77/01/ЧЗУ_77_01.tab", 1}, {"77/01/Зоны_77_01.tab", 1}, {"77/01/Точки_77_01.tab", 12}},
         {{B, "НомерКК", "77:01:0001001", {{"Площадь", "50.23"}, {"СистемаКоорд", "МСК-77 зона 1"}}},
          {P, "КадастровыйНомер", "77:01:0001001:50",
           {{"ПлощадьУточ", "500"}, {"ПогрешностьУточ", "8"}, {"ПлощадьИная", "0"}, {"Категория", farm},
            {"РазрИспКод", "141001000000"}, {"РазрИспПоДок", "под огород"}, {"Адрес", "д. Ромашково"},
            {"ВыдалДок", issuer}, {"ДатаДок", "2011/02/03"}}},
          {P, "КадастровыйНомер", "77:01:0001001:51",
           {{"ПлощадьУточ", "0"}, {"ПлощадьИная", "320.5"}, {"РазрИспКод", ""}, {"Адрес", ""}}, true, "300 300"},
          {"77/01/ЧЗУ_77_01.tab", "НомерЧЗУ", ":50/1", {{"КадастровыйНомер", "77:01:0001001:50"}}, false},
          {"77/01/Зоны_77_01.tab", "УчетныйНомер", "77.01.2.15",
           {{"Наименование", ""}, {"Тип", "Зона с особыми условиями использования территорий"}, {"НомерКК", "77:01:0001001"}}}},
         QStringLiteral("Наименование (Description)")},
        {"kpt09.xml",
         {{"50/20/Участки_50_20.tab", 2}, {"50/20/ОКС_50_20.tab", 2}, {"50/20/Зоны_50_20.tab", 1}, {"50/20/Кварталы_50_20.tab", 1}},
         {{"50/20/Кварталы_50_20.tab", "НомерКК", "50:20:0030105", {{"Площадь", "8.125"}, {"СистемаКоорд", "МСК-50"}}},
          {"50/20/Участки_50_20.tab", "КадастровыйНомер", "50:20:0030105:286",
           {{"ПлощадьУточ", "544"}, {"ПогрешностьУточ", "8.16"}, {"РазрИспКод", "141001000000"},
            {"Адрес", "Московская обл., Одинцовский р-н, д. Лесная, уч. 12"}, {"ВыдалДок", "Инженер Кузнецова Ольга"},
            {"НомерДок", "50/14-512330"}, {"ДатаДок", "2014/09/23"}}},
          {"50/20/Участки_50_20.tab", "КадастровыйНомер", "50:20:0030105:287", {{"ПлощадьУточ", "820"}, {"ПогрешностьУточ", "10"}}},
          {"50/20/ОКС_50_20.tab", "КадастровыйНомер", "50:20:0030105:410",
           {{"Площадь", "96.3"}, {"Адрес", "Московская обл., Одинцовский р-н, д. Лесная, д. 12"}}},
          // A circle alone makes no region: the row has no object.
          {"50/20/ОКС_50_20.tab", "КадастровыйНомер", "50:20:0030105:411", {{"Назначение", "колодец"}}, false},
          {"50/20/Зоны_50_20.tab", "УчетныйНомер", "50.20.2.35", {{"Наименование", "Охранная зона ВЛ-10 кВ"}}}}},
        {"kpt10.xml", {{P, 1}, {B, 1}, {"77/01/Точки_77_01.tab", 4}},
         {{B, "НомерКК", "77:01:0001001", {{"Площадь", "5.20005"}, {"ВыдалДок", "Инженер Иванов И. И."}}},
          {P, "КадастровыйНомер", "77:01:0001001:12",
           {{"НомерЗУ", ":12"}, {"ПлощадьУточ", "1200"}, {"ПогрешностьУточ", "12"}, {"СистемаКоорд", "МСК-77"},
            {"Адрес", "г. Москва, ул. \"Тверская\", д. 1"}, {"ДатаДок", "2015/03/12"}},
           true, "130 230"}}},
        {"kpzu03.xml", {{P, 1}},
         {{P, "КадастровыйНомер", "77:01:0001001:30",
           {{"ТипДок", QStringLiteral("Кадастровый паспорт земельного участка")}, {"ПлощадьУточ", "500"},
            {"ПогрешностьУточ", "8"}, {"РазрИспКод", "014001000000"}, {"ВыдалДок", issuer}}}}},
        {"kvzu04.xml", {{P, 3}, {"77/01/ЧЗУ_77_01.tab", 1}},
         {{P, "КадастровыйНомер", "77:01:0001001:20",
           {{"ТипДок", extract}, {"ТипЗУ", QStringLiteral("Единое землепользование")}, {"ПлощадьУточ", "500"}}},
          {P, "КадастровыйНомер", "77:01:0001001:21",
           {{"ТипЗУ", use}, {"ПлощадьУточ", "100"}, {"ПогрешностьУточ", "3"}, {"НомерЕЗ", "77:01:0001001:20"}}},
          {P, "КадастровыйНомер", "77:01:0001001:22", {{"ПлощадьУточ", "100"}, {"ПогрешностьУточ", "0"}}},
          {"77/01/ЧЗУ_77_01.tab", "НомерЧЗУ", ":20/1", {{"ПлощадьУточ", "50"}, {"ДатаНачала", "2010/05/12"}}}}},
        {"kvzu05.xml", {{P, 1}},
         {{P, "КадастровыйНомер", "77:01:0001001:70",
           {{"ПлощадьУточ", "500"}, {"ПогрешностьУточ", "8"}, {"ВыдалДок", issuer}, {"ТипДок", extract}}}}},
        {"kvzu6.xml", {{"77/01/Участки_77_01.tab", 3}},
         {{P, "КадастровыйНомер", "77:01:0001002:80", {{"ТипЗУ", QStringLiteral("Единое землепользование")}, {"ПлощадьИная", "700"}}, false},
          {P, "КадастровыйНомер", "77:01:0001002:81", {{"ПлощадьИная", "25"}, {"НомерЕЗ", "77:01:0001002:80"}, {"НомерДок", "K-6"}}},
          {P, "КадастровыйНомер", "77:01:0001002:82", {{"ПлощадьИная", "20.5"}, {"СистемаКоорд", "МСК-77"}}}}},
        {"kvzu07.xml", {{"47/20/Участки_47_20.tab", 1}, {"47/20/ЧЗУ_47_20.tab", 3}},
         {{"47/20/Участки_47_20.tab", "КадастровыйНомер", "47:20:0101001:64",
           {{"ПлощадьУточ", "10000"}, {"ПогрешностьУточ", "35"}, {"ВыдалДок", "Инженер Сидорова Анна Павловна"},
            {"ОсобыеОтметки", "Граница земельного участка установлена в соответствии с требованиями земельного "
                              "законодательства"}}},
          {"47/20/ЧЗУ_47_20.tab", "НомерЧЗУ", ":64/2", {{"ПлощадьИная", "100"}, {"КадастровыйНомер", "47:20:0101001:64"}}}}},
        {"kpzu06.xml", {{"47/20/Участки_47_20.tab", 1}, {"47/20/Точки_47_20.tab", 3}},
         {{"47/20/Участки_47_20.tab", "КадастровыйНомер", "47:20:0101002:7",
           {{"НомерЗУ", ":7"}, {"ТипЗУ", ""}, {"ПредНомера", "47:20:0101002:3,47:20:0101002:4"}, {"ПлощадьУточ", "1500"},
            {"ПогрешностьУточ", "14"}, {"РазрИспКод", ""}, {"РазрИспПоДок", "для сенокошения"},
            {"СистемаКоорд", "МСК-47 зона 2"}, {"ДатаДок", "2017/03/05"}, {"ТипДок", extract}},
           true, "412540.5 1302537.75"},
          {"47/20/Точки_47_20.tab", "Номер", "72", {{"X", "412540.5"}, {"Y", "1302500.25"}, {"Mt", "0.2"}}}},
         QStringLiteral("ТипЗУ (Name)")},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fixture);
        const QString root = QStringLiteral("every%1").arg(++n);
        auto w = Wizard(root);
        Files(*w, {Fixture(c.Fixture)});
        w->ButtonNextClick();
        const QStringList log = Lines(*w);
        ASSERT_EQ(w->Counters().Errors, 0) << log.join('\n').toStdString();
        w.reset();
        QStringList open;
        for (const auto& t : Gis.Engine.Tables())
            if (!t->IsView() && !t->filePath.isEmpty())
                open << t->name;
        for (const QString& t : open)
            Gis.Engine.Do(QStringLiteral("Close Table ") + MBName(t));
        const TOgrTables tables = ReadOgrTables(Path(root));
        for (auto it = c.Rows.cbegin(); it != c.Rows.cend(); ++it)
            EXPECT_EQ(tables.value(it.key()).size(), it.value()) << it.key().toStdString();
        for (const TObject& o : c.Objects) {
            SCOPED_TRACE(o.Key);
            for (const TValue& v : o.Values)
                EXPECT_EQ(OgrValue(tables, QString::fromUtf8(o.Table), QString::fromUtf8(o.KeyColumn),
                                   QString::fromUtf8(o.Key), QString::fromUtf8(v.Column)),
                          v.Value)
                    << v.Column;
            if (o.Object)
                for (const TOgrRow& row : tables.value(QString::fromUtf8(o.Table))) {
                    if (row.Values.value(QString::fromUtf8(o.KeyColumn)) == QString::fromUtf8(o.Key)) {
                        EXPECT_TRUE(!row.Object.isEmpty() && (!o.Wkt || row.Object.contains(QLatin1String(o.Wkt))))
                            << "map object: " << row.Object.toStdString();
                    }
                }
        }
        const QStringList absent = log.filter(QStringLiteral("нет необязательных значений"));
        if (c.Absent.isEmpty()) {
            EXPECT_TRUE(absent.isEmpty()) << absent.join('\n').toStdString();
        } else {
            ASSERT_EQ(absent.size(), 1) << log.join('\n').toStdString();
            EXPECT_TRUE(absent.first().contains(c.Absent)) << absent.first().toStdString();
        }
    }
}

// Keys are compared and stored without the blanks around them: a document that writes its numbers
// with blanks updates the rows of the same numbers, whose keys stay as they were.
TEST_F(ImportWizard, NumbersWithBlanksUpdateTheSameRows) {
    QFile source(Fixture("kpt09.xml"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray doc = source.readAll();
    for (const auto& [from, to] : QList<QPair<QByteArray, QByteArray>>{
             {"CadastralNumber=\"50:20:0030105:286\"", "CadastralNumber=\" 50:20:0030105:286 \""},
             {"CadastralNumber=\"50:20:0030105:410\"", "CadastralNumber=\"50:20:0030105:410 \""},
             {"<AccountNumber>50.20.2.35</AccountNumber>", "<AccountNumber> 50.20.2.35\t</AccountNumber>"},
             {"<CadastralBlock CadastralNumber=\"50:20:0030105\"", "<CadastralBlock CadastralNumber=\"50:20:0030105 \""}}) {
        ASSERT_EQ(doc.count(from), 1) << from.constData();
        doc.replace(from, to);
    }
    const QString blanks = Path(QStringLiteral("blanks/kpt09.xml"));
    WriteDocument(blanks, doc);
    auto w = Wizard(QStringLiteral("layers"));
    Files(*w, {Fixture("kpt09.xml"), blanks});
    w->ButtonNextClick();
    const QStringList log = Lines(*w);
    ASSERT_EQ(w->Counters().Errors, 0) << log.join('\n').toStdString();
    for (const char* line : {"Обновлен ЗУ - 50:20:0030105:286", "Обновлен ОКС - 50:20:0030105:410", "Обновлена зона - 50.20.2.35",
                             "Обновлен КК - 50:20:0030105"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.join('\n').toStdString();
    w.reset();
    QStringList open;
    for (const auto& t : Gis.Engine.Tables())
        if (!t->IsView() && !t->filePath.isEmpty())
            open << t->name;
    for (const QString& t : open)
        Gis.Engine.Do(QStringLiteral("Close Table ") + MBName(t));
    const TOgrTables tables = ReadOgrTables(Path(QStringLiteral("layers")));
    const struct {
        const char* Table;
        const char* Column;
        QStringList Keys;
    } expected[] = {
        {"50/20/Участки_50_20.tab", "КадастровыйНомер", {"50:20:0030105:286", "50:20:0030105:287"}},
        {"50/20/ОКС_50_20.tab", "КадастровыйНомер", {"50:20:0030105:410", "50:20:0030105:411"}},
        {"50/20/Зоны_50_20.tab", "УчетныйНомер", {"50.20.2.35"}},
        {"50/20/Кварталы_50_20.tab", "НомерКК", {"50:20:0030105"}},
    };
    for (const auto& e : expected) {
        QStringList keys;
        for (const TOgrRow& row : tables.value(QString::fromUtf8(e.Table)))
            keys << row.Values.value(QString::fromUtf8(e.Column));
        EXPECT_EQ(keys, e.Keys) << e.Table;
    }
    EXPECT_EQ(OgrValue(tables, QStringLiteral("50/20/Участки_50_20.tab"), QStringLiteral("КадастровыйНомер"),
                       QStringLiteral("50:20:0030105:286"), QStringLiteral("НомерЗУ")),
              QStringLiteral(":286"));
}
