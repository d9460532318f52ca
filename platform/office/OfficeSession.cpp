/*
 * Keeps process-wide state for documents written out for the user: the environment settings, the
 * list of shown files and a countdown that makes one later call fail. The output folder comes from
 * the environment, or else from the user's documents or home folder.
 */
#include "OfficeSession.h"

#include "OfficeError.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
TOfficeEnvironment& Environment() {
    static TOfficeEnvironment E;
    return E;
}
}  // namespace

TOfficeEnvironment& OfficeEnvironment() { return Environment(); }

void SetOfficeEnvironment(TOfficeEnvironment E) { Environment() = std::move(E); }

QString OfficeOutputFolder() {
    QString Folder = Environment().OutputFolder;
    if (Folder.isEmpty()) {
        QString Documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (Documents.isEmpty()) Documents = QDir::homePath();
        Folder = Documents + QStringLiteral("/Терравокс");
    }
    QDir().mkpath(Folder);
    return Folder;
}

QString OfficeFreeFileName(const QString& Folder, const QString& Stem, const QString& Extension) {
    // The lazy prefix leaves all trailing digits to the second group: "Книга12" splits into
    // "Книга" and "12". The old number is then dropped, so the search tries "Книга1" first.
    static const QRegularExpression Numbered(QStringLiteral("^(.*?)(\\d+)$"));
    const auto Match = Numbered.match(Stem);
    // A numbered name ("catalog3") is counted from 1: the first number free in the folder.
    if (Match.hasMatch())
        for (long long N = 1;; ++N) {
            const QString Path = Folder + "/" + Match.captured(1) + QString::number(N) + Extension;
            if (!QFileInfo::exists(Path)) return Path;
        }
    const QString First = Folder + "/" + Stem + Extension;
    if (!QFileInfo::exists(First)) return First;
    for (int N = 2;; ++N) {
        const QString Path = Folder + "/" + Stem + QStringLiteral(" (%1)").arg(N) + Extension;
        if (!QFileInfo::exists(Path)) return Path;
    }
}

QStringList& OfficeShownFiles() {
    static QStringList Files;
    return Files;
}

namespace {
int GFailureCountdown = 0;
}  // namespace

void SetOfficeFailure(int CallNumber) { GFailureCountdown = CallNumber; }

// With the countdown set to 2, the first call lowers it to 1 and the second reaches 0 and raises.
// Later calls pass, since 0 means off.
void OfficeCall() {
    if (GFailureCountdown <= 0) return;
    if (--GFailureCountdown == 0) {
        throw EOfficeError(QStringLiteral("Ошибка табличного или текстового процессора (проверка)."));
    }
}
