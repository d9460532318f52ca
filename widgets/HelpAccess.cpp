#include "HelpAccess.h"
#include "UiServices.h"
#include "core/Errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

namespace {

const QString MissingHelp = QStringLiteral("Компонент Microsoft HTML Help отсутствует");

// Asked anew at every call, so a browser installed later is found.
void Open(const QUrl& Url) {
    if (!UiServices().OpenUrl(Url))
        throw ETerravox(MissingHelp);
}

QUrl PageUrl(const QString& HelpFile, const QString& Page) {
    return QUrl::fromLocalFile(QDir(HelpFolderFor(HelpFile)).filePath(Page));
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

void ShowHelpTopic(const QString& HelpFile, const QString& Topic) {
    const qsizetype at = Topic.indexOf(QLatin1String("::/"));
    Open(PageUrl(HelpFile, at >= 0 ? Topic.mid(at + 3) : Topic));
}

void ShowHelpKeyword(const QString& HelpFile, const QString& Keyword) {
    const QString page = KeywordPage(Keyword);
    const bool known = !page.isEmpty() && QFileInfo::exists(QDir(HelpFolderFor(HelpFile)).filePath(page));
    Open(PageUrl(HelpFile, known ? page : QStringLiteral("index.htm")));
}

void SearchHelpText(const QString& HelpFile, const QString& Query) {
    QUrl url = PageUrl(HelpFile, QStringLiteral("search.htm"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("q"), Query);
    url.setQuery(query);
    Open(url);
}
