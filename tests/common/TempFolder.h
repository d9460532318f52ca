#pragma once
// The process's temporary folder (TMPDIR) pointed elsewhere while this lives: programs that unpack
// into the shared one run beside the tests.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

class TTempFolderAt {
public:
    explicit TTempFolderAt(const QString& Path) : FHad(qEnvironmentVariableIsSet("TMPDIR")), FOld(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", QFile::encodeName(Path));
    }
    ~TTempFolderAt() {
        if (FHad)
            qputenv("TMPDIR", FOld);
        else
            qunsetenv("TMPDIR");
    }
    TTempFolderAt(const TTempFolderAt&) = delete;
    TTempFolderAt& operator=(const TTempFolderAt&) = delete;

private:
    bool FHad;
    QByteArray FOld;
};
