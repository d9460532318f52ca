// Fuzz target: the INI files of the program (any INI file, the program's settings file with its
// window placements, and the registry store), every section and key read back.
#include "FuzzSupport.h"

#include "core/IniFile.h"
#include "core/OptionsSettings.h"
#include "core/SettingsFile.h"
#include "platform/registry/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool settingsHere = [] {
        // The settings file is looked up in the user's folder: the scratch folder stands in.
        qputenv("XDG_CONFIG_HOME", (fuzz::Scratch() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", (fuzz::Scratch() + QStringLiteral("/none")).toUtf8());
        return true;
    }();
    (void)settingsHere;
    const QString path = fuzz::PutFile(QStringLiteral("any.ini"), data, size);
    try {
        const TIniFile ini(path);
        for (const QString& s : ini.ReadSections())
            for (const QString& k : ini.ReadSection(s)) {
                (void)ini.ReadString(s, k, QString());
                (void)ini.ReadInteger(s, k, 0);
                (void)ini.ReadFloat(s, k, 0);
                (void)ini.ReadBool(s, k, false);
            }
    } catch (const ETerravox&) {
    }
    try {
        const QString settings = SettingsFilePath();
        QFile::remove(settings);
        QFile::copy(path, settings);
        TOptionsSettings options;
        LoadSettings(options, [](const QString&) { return QString(); });
        (void)ReadWindowPlacement(QStringLiteral("FormMP"), QStringLiteral("Open"), TWindowPlacement{});
    } catch (const ETerravox&) {
    }
    try {
        const TRegistry registry(path);
        // The store's keys are its sections.
        for (const QString& key : TIniFile(path).ReadSections()) {
            (void)registry.KeyExists(key);
            for (const QString& v : registry.ValueNames(key)) {
                (void)registry.ValueType(key, v);
                (void)registry.ReadString(key, v);
                (void)registry.ReadInteger(key, v);
                (void)registry.ReadBinary(key, v);
            }
        }
    } catch (const ETerravox&) {
    }
    return 0;
}
