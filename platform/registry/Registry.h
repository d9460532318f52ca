#pragma once
// The registry keys the program reads and writes, kept as typed values in "registry.ini" in the
// user's settings folder: one section per key path, one line per value. A missing or damaged
// file reads as empty; a failed write raises EInOutError and leaves the file as it was. A file
// that is there but cannot be read is never replaced by a write: that raises too.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

enum class TRegistryType { Text, Integer, Binary };

class TRegistry {
public:
    // The store in FileName; empty: "registry.ini" in the user's settings folder.
    explicit TRegistry(QString FileName = QString());

    const QString& FileName() const { return FFileName; }

    // Key paths are like "Software\\Terravox\\Editor"; letter case is ignored, as on Windows,
    // and so are "\\" at either end and doubled ones. The empty path is the root key, which
    // always exists; an empty value name is the key's unnamed value.
    bool KeyExists(const QString& Key) const;
    bool ValueExists(const QString& Key, const QString& Name) const;
    // The type of a stored value, none when it is missing or unreadable.
    std::optional<TRegistryType> ValueType(const QString& Key, const QString& Name) const;

    // Each read answers Default when the value is missing, unreadable or of another type.
    QString ReadString(const QString& Key, const QString& Name, const QString& Default = QString()) const;
    qint64 ReadInteger(const QString& Key, const QString& Name, qint64 Default = 0) const;
    QByteArray ReadBinary(const QString& Key, const QString& Name, const QByteArray& Default = {}) const;

    void WriteString(const QString& Key, const QString& Name, const QString& Value);
    void WriteInteger(const QString& Key, const QString& Name, qint64 Value);
    void WriteBinary(const QString& Key, const QString& Name, const QByteArray& Value);

    // Value names of a key, in the order they were first written.
    QStringList ValueNames(const QString& Key) const;
    // The key and every key below it; the root is never deleted.
    void DeleteKey(const QString& Key);
    void DeleteValue(const QString& Key, const QString& Name);

private:
    QString FFileName;
};
