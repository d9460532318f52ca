#pragma once
// An environment variable set while an object lives, then as it was; the process's temporary
// folder (TMPDIR) pointed elsewhere this way: programs that unpack into the shared one run beside
// the tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

class TVariableAt {
public:
    TVariableAt(const char* Name, const QByteArray& Value)
        : FName(Name), FHad(qEnvironmentVariableIsSet(Name)), FOld(qgetenv(Name)) {
        qputenv(Name, Value);
    }
    ~TVariableAt() {
        if (FHad)
            qputenv(FName, FOld);
        else
            qunsetenv(FName);
    }
    TVariableAt(const TVariableAt&) = delete;
    TVariableAt& operator=(const TVariableAt&) = delete;

private:
    const char* FName;
    bool FHad;
    QByteArray FOld;
};

class TTempFolderAt : public TVariableAt {
public:
    explicit TTempFolderAt(const QString& Path) : TVariableAt("TMPDIR", QFile::encodeName(Path)) {}
};
