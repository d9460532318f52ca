#include "HelpAccess.h"
#include "UiServices.h"
#include "core/Errors.h"
#include "core/ProgramText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

namespace {

const QString MissingHelp = QStringLiteral("Компонент Microsoft HTML Help отсутствует");

// Asked anew at every call, so a browser installed later is found. Without one the user is told
// which page to open by hand, as a document left open is named by its file.
void Open(const QUrl& Url) {
    if (!UiServices().OpenUrl(Url))
        throw ETerravox(MissingHelp + QStringLiteral("\r\nСтраница справки:\r\n") +
                        QDir::toNativeSeparators(Url.toLocalFile()) +
                        QStringLiteral("\r\nОткрыть ее не удалось: нет программы для просмотра страниц HTML."));
}

QUrl PageUrl(const QString& HelpFile, const QString& Page) {
    return QUrl::fromLocalFile(QDir(HelpFolderFor(HelpFile)).filePath(Page));
}

// The page when the help has it, else the index.
QString PageOrIndex(const QString& HelpFile, const QString& Page) {
    const bool known = !Page.isEmpty() && QFileInfo(QDir(HelpFolderFor(HelpFile)).filePath(Page)).isFile();
    return known ? Page : QStringLiteral("index.htm");
}

// A keyword names its page; characters a file name cannot hold are left out.
QString KeywordPage(const QString& Keyword) {
    QString name = Keyword.trimmed();
    name.remove('/').remove('\\');
    return name.isEmpty() ? QString() : name + QStringLiteral(".htm");
}

} // namespace

QString HelpFolderFor(const QString& HelpFile) {
    QFileInfo file(HelpFile);
    if (file.isRelative())
        file.setFile(QDir(QCoreApplication::applicationDirPath()).filePath(HelpFile));
    return QDir(file.absolutePath()).filePath(QStringLiteral("help"));
}

bool HelpInstalled(const QString& HelpFile) {
    return QFileInfo(HelpFolderFor(HelpFile)).isDir();
}

QString HelpNotInstalledText(const QString& HelpFile) {
    return StartupText::HelpNotInstalled.arg(QDir::toNativeSeparators(HelpFolderFor(HelpFile)));
}

bool CheckHelpInstalled(const QString& HelpFile) {
    if (HelpInstalled(HelpFile))
        return true;
    UiServices().MessageBox(nullptr, HelpNotInstalledText(HelpFile), StartupText::AppTitle, TMsgIcon::Warning,
                            TMsgButtons::Ok);
    return false;
}

void ShowHelpTopic(const QString& HelpFile, const QString& Topic) {
    if (!CheckHelpInstalled(HelpFile))
        return;
    const qsizetype at = Topic.indexOf(QLatin1String("::/"));
    const QString page = at >= 0 ? Topic.mid(at + 3) : Topic;
    Open(PageUrl(HelpFile, PageOrIndex(HelpFile, page.contains(QLatin1Char('/')) ? QString() : page)));
}

void ShowHelpKeyword(const QString& HelpFile, const QString& Keyword) {
    if (!CheckHelpInstalled(HelpFile))
        return;
    Open(PageUrl(HelpFile, PageOrIndex(HelpFile, KeywordPage(Keyword))));
}

void SearchHelpText(const QString& HelpFile, const QString& Query) {
    if (!CheckHelpInstalled(HelpFile))
        return;
    QUrl url = PageUrl(HelpFile, QStringLiteral("search.htm"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), Query);
    url.setQuery(query);
    Open(url);
}
