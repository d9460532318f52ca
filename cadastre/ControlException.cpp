/*
 * Gathers the helpers that pages share: finding and reading classifier schemas, turning dates and
 * numbers into text, and opening files that belong to a document. Lists go from LoadClassifierList
 * through ReadClassifierFile into a cache guarded by a mutex. Files go from OpenWithShell through
 * ResolveAppliedPath, which makes the path absolute and checks its place and type before anything
 * is opened.
 */
#include "ControlException.h"

#include "widgets/UiServices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QUrl>

#include <charconv>
#include <cmath>

namespace {

QString GClassifierFolder;

} // namespace

QString ClassifierFolder() {
    // Setting an empty folder brings back the default, the GKN folder beside the executable.
    if (!GClassifierFolder.isEmpty())
        return GClassifierFolder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/GKN");
}

void SetClassifierFolder(const QString& Folder) {
    GClassifierFolder = Folder;
}

// Reads the enumerations directly under the restriction found, in file order. An entry without a
// value attribute or a documentation element is skipped, and a file without a restriction gives an
// empty list.
TClassifierList ReadClassifierFile(const QString& FileName) {
    TClassifierList out;
    const TXmlDocument doc = TXmlDocument::ParseFile(FileName);
    if (doc.IsEmpty())
        return out;
    const TXmlNode restriction = Xml::FindQualified(doc.Root(), QStringLiteral("xs:restriction"));
    if (!restriction)
        return out;
    for (TXmlNode e = restriction->children; e; e = e->next) {
        if (e->type != XML_ELEMENT_NODE || Xml::QualifiedName(e) != QLatin1String("xs:enumeration") ||
            !Xml::HasAttr(e, QStringLiteral("value")))
            continue;
        const TXmlNode annotation = Xml::FindQualified(e->children, QStringLiteral("xs:annotation"));
        const TXmlNode documentation =
            annotation ? Xml::FindQualified(annotation->children, QStringLiteral("xs:documentation"))
                       : nullptr;
        if (!documentation)
            continue;
        out << TClassifierInfo{Xml::Attr(e, QStringLiteral("value")), Xml::Text(documentation)};
    }
    return out;
}

QString MissingClassifierMessage(const QString& RelativePath) {
    const QString folder = ClassifierFolder();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("Не найдена папка классификаторов \"%1\". Списки кодов останутся пустыми.")
            .arg(QDir::toNativeSeparators(folder));
    return QStringLiteral("Не найден файл классификатора \"%1\". Список кодов останется пустым.")
        .arg(RelativePath);
}

namespace {

// A schema's name inside the classifier folder ("GKN\dOPF.xsd" -> "dOPF.xsd").
QString NameInFolder(const QString& RelativePath) {
    QString name = RelativePath;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1String("GKN/"), Qt::CaseInsensitive))
        name = name.mid(4);
    return name;
}

} // namespace

QString MissingClassifiersMessage(const QStringList& RelativePaths) {
    const QString folder = ClassifierFolder();
    // With the folder itself absent one message is enough, instead of naming every file. value(0)
    // yields an empty string if no paths were passed.
    if (!QFileInfo(folder).isDir())
        return MissingClassifierMessage(RelativePaths.value(0));
    QStringList missing;
    for (const QString& p : RelativePaths)
        if (!QFileInfo(folder + QLatin1Char('/') + NameInFolder(p)).isFile())
            missing << QStringLiteral("\"%1\"").arg(NameInFolder(p));
    if (missing.isEmpty())
        return {};
    const QString where = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    if (missing.size() == 1)
        return QStringLiteral("Не найден файл классификатора %1. Его место - папка \"%2\" рядом с программой; "
                              "без него список кодов пуст.")
            .arg(missing.front(), where);
    return QStringLiteral("Не найдены файлы классификаторов %1. Их место - папка \"%2\" рядом с программой; "
                          "без них списки кодов пусты.")
        .arg(missing.join(QStringLiteral(", ")), where);
}

TClassifierList LoadClassifierList(const QString& RelativePath, QString* Problem) {
    const QString path = ClassifierFolder() + QLatin1Char('/') + NameInFolder(RelativePath);
    // Problem is written only here; on success it keeps its old content, so a caller should start
    // with an empty string.
    if (!QFileInfo(path).isFile()) {
        if (Problem)
            *Problem = MissingClassifierMessage(RelativePath);
        return {};
    }
    // Every page of a large plan asks for the same lists: each file is read once while unchanged.
    const QFileInfo info(path);
    struct TCached {
        QDateTime Modified;
        qint64 Size = -1;
        TClassifierList List;
    };
    static QHash<QString, TCached> cache;
    static QMutex guard;
    // The lock is held while the file is parsed, so threads asking for the same list read it once.
    // If parsing throws, nothing is stored and the next call tries again.
    const QMutexLocker lock(&guard);
    const auto found = cache.constFind(path);
    // Both time and size must match, otherwise the file is read again and its entry replaced. The
    // key is the full path, so changing the classifier folder cannot return a list of the former
    // one.
    if (found != cache.constEnd() && found->Modified == info.lastModified() && found->Size == info.size())
        return found->List;
    TClassifierList list = ReadClassifierFile(path);
    cache.insert(path, TCached{info.lastModified(), info.size(), list});
    return list;
}

int IndexOfCode(const TClassifierList& List, const QString& Code) {
    for (int i = 0; i < List.size(); ++i)
        if (List[i].FCode == Code)
            return i;
    return -1;
}

QString XmlNodeText(TXmlNode Node) {
    return Xml::Text(Node);
}

// Empty text gives a null date, while text that is not a date throws. A time zone suffix is
// accepted but not applied: the day stays as written. Month 13 fits the pattern but makes an
// invalid QDate, so it throws too.
QDate DateOfVariant(const QString& Text) {
    if (Text.isEmpty())
        return {};
    static const QRegularExpression form(
        QStringLiteral("^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})(Z|[+-]\\d{2}:\\d{2})?\\s*$"));
    const QRegularExpressionMatch m = form.match(Text);
    const QDate d =
        m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
    if (!d.isValid())
        throw EConvertError(QStringLiteral("'%1' - неверная дата").arg(Text));
    return d;
}

QDate XmlNodeDate(TXmlNode Node) {
    return DateOfVariant(XmlNodeText(Node));
}

// An invalid date gives an empty string, the counterpart of DateOfVariant. Month and day are
// padded, so month 3 becomes "03"; the year is not.
QString DateAsVariant(const QDate& Date) {
    if (!Date.isValid())
        return {};
    return QStringLiteral("%1-%2-%3")
        .arg(Date.year())
        .arg(Date.month(), 2, 10, QLatin1Char('0'))
        .arg(Date.day(), 2, 10, QLatin1Char('0'));
}

QString BareGuidText(const QUuid& Guid) {
    return Guid.toString(QUuid::WithoutBraces).toUpper();
}

QString TwoDecimalsText(double X) {
    if (!std::isfinite(X))
        throw EMathError(QStringLiteral("Недопустимое значение числа"));
    // The shortest decimal text that reads back as X, rounded on its digits.
    char buffer[400];
    // Rounding works on the shortest decimal digits, not on the binary value: 1.005 is stored
    // slightly below that number, yet gives "1.01". Fixed notation can take over 300 characters
    // for very large or very small doubles, hence the buffer size.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(X), std::chars_format::fixed);
    QString digits = QString::fromLatin1(buffer, int(r.ptr - buffer));
    qsizetype point = digits.indexOf(QLatin1Char('.'));
    if (point < 0) {
        point = digits.size();
        digits += QLatin1Char('.');
    }
    // Guarantees three decimals to look at: 7 becomes "7." and then "7.000".
    digits += QStringLiteral("000");
    const bool up = digits.at(point + 3) >= QLatin1Char('5');
    QString kept = digits.left(point) + digits.mid(point + 1, 2); // integer digits + 2 decimals
    if (up) {
        qsizetype i = kept.size() - 1;
        // Carries through trailing nines: 9.996 keeps "999", which turns into "000", gets a
        // leading 1 and ends as "10.00".
        while (i >= 0 && kept.at(i) == QLatin1Char('9'))
            kept[i--] = QLatin1Char('0');
        if (i < 0)
            kept.prepend(QLatin1Char('1'));
        else
            kept[i] = QChar(kept.at(i).unicode() + 1);
    }
    const QString text = kept.left(kept.size() - 2) + QLatin1Char('.') + kept.right(2);
    // Keeps a minus sign off a rounded zero: -0.004 gives "0.00".
    const bool zero = kept.count(QLatin1Char('0')) == kept.size();
    return (X < 0 && !zero) ? QLatin1Char('-') + text : text;
}

// The axes are swapped on purpose here and in PlanYText, so change them only together: a point
// with X = 10 and Y = 20 has the plan X "20.00" and the plan Y "10.00".
QString PlanXText(const TMyPoint& P) {
    return TwoDecimalsText(P.Y);
}

QString PlanYText(const TMyPoint& P) {
    return TwoDecimalsText(P.X);
}

// Only computes a path and refuses nothing: "scans\a.pdf" in "/w/doc" gives "/w/doc/scans/a.pdf",
// but "..\a.pdf" gives "/w/a.pdf", outside the folder. InsideFolder is the check for that.
QString AppliedFilePath(const QString& Name, const QString& Folder) {
    QString name = Name;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive letter or a leading separator: written on another system, absolute there.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    if (drive.match(name).hasMatch() || name.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(name);
    return QDir::cleanPath(QFileInfo(Folder).absoluteFilePath() + QLatin1Char('/') + name);
}

bool InsideFolder(const QString& Path, const QString& Folder) {
    if (Folder.isEmpty() || !QDir::isAbsolutePath(Path))
        return false;
    QString base = QDir::cleanPath(QFileInfo(Folder).absoluteFilePath());
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // Strictly below: "/a/bc" is no place in "/a/b".
    const QString path = QDir::cleanPath(Path);
    if (!path.startsWith(base) || path.size() == base.size())
        return false;
    // A link may point out of the folder: its target must lie inside as well.
    const QFileInfo info(path);
    // A path that does not exist has no link target to resolve, so the comparison of texts
    // decides; OpenWithShell reports the missing file later.
    if (!info.exists())
        return true;
    // The folder is resolved as well, since it may itself be reached through a link and would then
    // not match the file's canonical path.
    QString realBase = QFileInfo(base).canonicalFilePath();
    if (realBase.isEmpty())
        return true;
    if (!realBase.endsWith(QLatin1Char('/')))
        realBase += QLatin1Char('/');
    return info.canonicalFilePath().startsWith(realBase);
}

QString ResolveAppliedPath(const QString& FileName, const QString& Folder) {
    const QString full = AppliedFilePath(FileName, Folder);
    static const QStringList allowed = {QStringLiteral("pdf"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                        QStringLiteral("png"), QStringLiteral("tif"), QStringLiteral("tiff"),
                                        QStringLiteral("bmp"), QStringLiteral("doc"), QStringLiteral("docx"),
                                        QStringLiteral("odt"), QStringLiteral("xml")};
    if (!InsideFolder(full, Folder))
        throw ETerravox(
            QStringLiteral("Файл \"%1\" лежит вне папки документа и не будет открыт.").arg(FileName));
    // Only the part after the last dot counts, in any letter case: "Scan.PDF" passes, "a.pdf.exe"
    // does not.
    if (!allowed.contains(QFileInfo(full).suffix().toLower()))
        throw ETerravox(
            QStringLiteral("Файл \"%1\" не является документом или изображением и не будет открыт.")
                .arg(FileName));
    return full;
}

void OpenWithShell(const QString& FileName, const QString& Folder) {
    const QString full = ResolveAppliedPath(FileName, Folder);
    // Existence is tested after the path is resolved, so a path outside the folder gets that
    // refusal whether or not the file exists.
    if (!QFileInfo(full).isFile())
        throw ETerravox(QStringLiteral("Файл \"%1\" не найден.").arg(FileName));
    UiServices().OpenUrl(QUrl::fromLocalFile(full));
}
