// The GIS engine as the import loads it: the plugin file beside the program, refused with a
// Russian message when it is missing or is not the engine; loaded, its tables answer lookups of
// keys as the GIS would. This program links no engine, as the program itself does not.

#include "platform/gis/GisInterfaces.h"
#include "tables/CadastreEngine.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

bool Mapped(const char* Library) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(Library);
}

QString Refusal(const QString& Folder) {
    try {
        CadastreLoadEngine(Folder);
    } catch (const ECadastreEngineMissing& e) {
        return e.Message();
    }
    return QStringLiteral("(loaded)");
}

TEST(CadastreEngineLoading, AFolderWithoutTheEngineIsToldInRussian) {
    const QString name = CadastreEngineFileName();
    const QString notFound = QStringLiteral("Не найден модуль ГИС-движка \"%1\": он должен лежать рядом с программой.");
    const QString notLoaded = QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": ");
    const QString otherPlugin = QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": это модуль другой версии программы.");
    const QString somePlugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqminimal.so");
    struct TCase {
        const char* What;
        std::function<void(const QString& File)> Make;
        const QString& Expected; // %1: the file; a text ending in ": " is followed by the loader's reason
    };
    const TCase cases[] = {
        {"nothing there", [](const QString&) {}, notFound},
        {"a folder of its name", [](const QString& F) { QDir().mkpath(F); }, notFound},
        {"an empty file", [](const QString& F) { QFile(F).open(QIODevice::WriteOnly); }, notLoaded},
        {"a file of text",
         [](const QString& F) {
             QFile f(F);
             f.open(QIODevice::WriteOnly);
             f.write("not a library\n");
         },
         notLoaded},
        {"a plugin of another kind", [&](const QString& F) { QFile::copy(somePlugin, F); }, otherPlugin},
    };
    for (const TCase& c : cases) {
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        c.Make(file);
        const QString expected = c.Expected.arg(QDir::toNativeSeparators(file));
        const QString told = Refusal(dir.path());
        if (expected.endsWith(QLatin1String(": "))) {
            EXPECT_TRUE(told.startsWith(expected)) << c.What << ": " << told.toStdString();
            EXPECT_GT(told.size(), expected.size()) << c.What << ": the reason is missing";
        } else {
            EXPECT_EQ(told, expected) << c.What;
        }
    }
}

// A plugin of another build (the same interface, another build id) is refused by name before its
// code is loaded; the file is looked at once, so a refused file replaced while the program runs,
// even by the right plugin, stays refused and is not loaded from under it, and the refusal then
// says the new file is read at the next start.
TEST(CadastreEngineLoading, APluginOfAnotherBuildIsRefusedUnloadedAndAFileIsReadOnce) {
    QTemporaryDir dir;
    const QString file = dir.filePath(CadastreEngineFileName());
    ASSERT_TRUE(QFile::copy(QStringLiteral(TERRAVOX_OTHER_BUILD_ENGINE), file));
    const QString shown = QDir::toNativeSeparators(file);
    const QString refused = QStringLiteral("Не удалось загрузить модуль ГИС-движка \"%1\": это модуль другой сборки "
                                           "программы (модуль 0.0.0.1+another, программа %2).")
                                .arg(shown, QStringLiteral(TERRAVOX_CADASTRE_ENGINE_BUILD));
    EXPECT_EQ(Refusal(dir.path()), refused);
    EXPECT_FALSE(Mapped(QFile::encodeName(file).constData()));
    EXPECT_FALSE(Mapped("libgdal"));
    // Asked again: the same refusal, the file not opened again.
    EXPECT_EQ(Refusal(dir.path()), refused);

    // The right plugin written over the refused file.
    QFile::remove(file);
    ASSERT_TRUE(QFile::copy(QStringLiteral(TERRAVOX_ENGINE_DIR "/") + CadastreEngineFileName(), file));
    EXPECT_EQ(Refusal(dir.path()), refused + QStringLiteral(" Файл модуля заменен во время работы программы: он будет "
                                                            "прочитан при ее следующем запуске."));
    EXPECT_FALSE(Mapped(QFile::encodeName(file).constData()));

    // A foreign plugin is refused by its id too, without being loaded.
    QTemporaryDir foreign;
    const QString other = foreign.filePath(CadastreEngineFileName());
    ASSERT_TRUE(QFile::copy(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqminimal.so"), other));
    EXPECT_TRUE(Refusal(foreign.path()).endsWith(QStringLiteral("это модуль другой версии программы.")));
    EXPECT_FALSE(Mapped(QFile::encodeName(other).constData()));
}

class TNotAnEngine : public IGisApplication {
public:
    void Do(const QString&) override {}
    QString Eval(const QString&) override { return {}; }
    void RunCommand(const QString&) override {}
    void RunMenuCommand(int) override {}
    void SetCallback(IStatusCallback*) override {}
    int MBApplicationCount() override { return 0; }
    IMapBasicApplication* MBApplication(int) override { return nullptr; }
    QString Version() override { return QStringLiteral("950"); }
};

// The GIS libraries come with the plugin, not before; the plugin's tables read a table file's
// values and find the first row of a key as "Select * From ... Where" would, rows added included.
TEST(CadastreEngineLoading, ThePluginBesideTheProgramBringsTheGisLibrariesAndReadsKeys) {
    EXPECT_EQ(CadastreLinkedEngine(), nullptr);
    for (const char* library : {"libgdal", "libgeos", "libproj"})
        EXPECT_FALSE(Mapped(library)) << library;
    ICadastreEngine& engine = CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR));
    EXPECT_EQ(&CadastreLoadEngine(QStringLiteral(TERRAVOX_ENGINE_DIR)), &engine);
    EXPECT_TRUE(Mapped("libgdal"));

    TNotAnEngine other;
    EXPECT_EQ(engine.InProcess(other), nullptr);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keys.tab"));
    {
        const std::unique_ptr<ICadastreKeyTables> writer = engine.NewTables();
        writer->Do(QStringLiteral("Create Table \"K\" (Name Char(10), N Integer) File \"%1\" TYPE NATIVE").arg(path));
        for (const char* row : {"(\"a\", 1)", "(\"b\", 2)", "(\"a\", 3)"})
            writer->Do(QStringLiteral("Insert Into K (Name, N) Values ") + QLatin1String(row));
        writer->Do(QStringLiteral("Commit Table K"));
    }
    const std::unique_ptr<ICadastreKeyTables> keys = engine.NewTables();
    EXPECT_FALSE(keys->HasTable(QStringLiteral("K")));
    keys->ReadValues(path, QStringLiteral("K"));
    EXPECT_TRUE(keys->HasTable(QStringLiteral("K")));
    EXPECT_FALSE(keys->HasTable(QStringLiteral("L")));
    EXPECT_EQ(keys->RowCount(QStringLiteral("K")), 3);
    EXPECT_EQ(keys->Eval(QStringLiteral("TableInfo(K, 8)")).trimmed(), QStringLiteral("3"));

    keys->Do(QStringLiteral("Insert Into K (Name, N) Values (\"c\", 4)"));
    EXPECT_EQ(keys->RowCount(QStringLiteral("K")), 4);
    const struct {
        const char* Condition;
        int Row;
    } finds[] = {{"Name = \"b\"", 2}, {"Name = \"a\"", 1}, {"Name = \"a\" And N = 3", 3}, {"Name = \"c\"", 4},
                 {"Name = \"z\"", 0}, {"Name = \"B\"", 2}};
    for (const auto& f : finds)
        EXPECT_EQ(keys->FirstRow(QStringLiteral("K"), QString::fromUtf8(f.Condition)), f.Row) << f.Condition;
    for (const auto& [table, condition] : {std::pair{"K", "Nope = 1"}, std::pair{"K", "Name = "}, std::pair{"L", "N = 1"}})
        EXPECT_THROW(keys->FirstRow(QString::fromUtf8(table), QString::fromUtf8(condition)), EGisRefused)
            << table << " " << condition;
    EXPECT_THROW(keys->RowCount(QStringLiteral("L")), EGisRefused);
}

} // namespace
