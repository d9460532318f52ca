/*
 * Keeps report definitions as sections of an ini: a map of names to cells is packed into one key,
 * and the order of reports comes from their SortIndex numbers. Readers go through ListReports, so
 * map sections are not taken for reports, and new numbers come from MaxSortIndex plus one. The
 * functions hold no state; they change the ini they are given.
 */
#include "ReportDefinition.h"

#include "core/Errors.h"

#include <algorithm>

// Nothing is escaped, so a ";" in either part or a "=" in a name must be refused before this call.
QString EncodeColumnMap(const TColumnMap& Map) {
    QString r;
    for (const auto& [k, v] : Map) {
        if (k.trimmed().isEmpty() && v.trimmed().isEmpty())
            continue;
        r += k + QLatin1Char('=') + v + QLatin1Char(';');
    }
    return r;
}

TColumnMap DecodeColumnMap(const QString& Stored) {
    TColumnMap r;
    for (const QString& line : Stored.split(QLatin1Char(';'))) {
        if (line.trimmed().isEmpty())
            continue;
        // The cut is at the first "=": "A=B=5" gives the name "A" and the value "B=5".
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            r.emplace_back(line, QString());
        else
            r.emplace_back(line.left(eq), line.mid(eq + 1));
    }
    return r;
}

TColumnMap ReportColumnMap(const TReportsIni& Ini, const QString& Report) {
    if (Ini.SectionExists(Report + MapSuffix))
        return Ini.ReadSectionValues(Report + MapSuffix);
    return DecodeColumnMap(Ini.ReadString(Report, QStringLiteral("vleMICols0"), QString()));
}

QStringList ListReports(const TReportsIni& Ini) {
    QStringList names = Ini.ReadSections();
    // Runs backwards so that removeAt does not shift names still to be checked.
    for (int i = int(names.size()) - 1; i >= 0; --i)
        if (names[i].contains(QStringLiteral("vleMICols0"), Qt::CaseInsensitive))
            names.removeAt(i);
    std::stable_sort(names.begin(), names.end(), [&](const QString& A, const QString& B) {
        return Ini.ReadInteger(A, QStringLiteral("SortIndex"), 0) < Ini.ReadInteger(B, QStringLiteral("SortIndex"), 0);
    });
    return names;
}

int MaxSortIndex(const TReportsIni& Ini) {
    int m = 0;
    for (const QString& r : ListReports(Ini))
        m = std::max(m, Ini.ReadInteger(r, QStringLiteral("SortIndex"), 0));
    return m;
}

bool EnsureSortIndex(TReportsIni& Ini) {
    bool given = false;
    for (const QString& r : ListReports(Ini))
        if (!Ini.ValueExists(r, QStringLiteral("SortIndex"))) {
            // The maximum is read anew after each write: with 3 as the highest, two unnumbered
            // reports get 4 and 5.
            Ini.WriteInteger(r, QStringLiteral("SortIndex"), MaxSortIndex(Ini) + 1);
            given = true;
        }
    return given;
}

QString ReportNameProblem(const TReportsIni& Ini, const QString& Name, const QString& Except) {
    const QString n = Name.trimmed();
    if (n.isEmpty())
        return QStringLiteral("Не указано наименование отчета");
    if (n.contains(QStringLiteral("vleMICols0"), Qt::CaseInsensitive))
        return QStringLiteral("Недопустимое наименование отчета \"%1\"").arg(n);
    // Tested before the existence check, so a report may keep its name or change just its letter
    // case.
    if (!Except.isEmpty() && n.compare(Except, Qt::CaseInsensitive) == 0)
        return {};
    if (Ini.SectionExists(n) || Ini.SectionExists(n + MapSuffix))
        return QStringLiteral("Отчет \"%1\" уже существует").arg(n);
    return {};
}

void CopyReport(TReportsIni& Ini, const QString& Source, const QString& NewName, const TReportsIni* From) {
    const QString problem = ReportNameProblem(Ini, NewName);
    if (!problem.isEmpty())
        throw ETerravox(problem);
    const TReportsIni& from = From ? *From : Ini;
    const QString target = NewName.trimmed();
    // Number and map are taken before the first write, because the target becomes a listed report
    // itself.
    const int sortIndex = MaxSortIndex(Ini) + 1;
    const TColumnMap map = ReportColumnMap(from, Source);
    for (const auto& [k, v] : from.ReadSectionValues(Source)) {
        if (k.compare(QStringLiteral("Name"), Qt::CaseInsensitive) == 0)
            Ini.WriteString(target, k, target);
        else if (k.compare(QStringLiteral("SortIndex"), Qt::CaseInsensitive) == 0)
            Ini.WriteInteger(target, k, sortIndex);
        else if (k.compare(QStringLiteral("vleMICols0"), Qt::CaseInsensitive) == 0)
            Ini.WriteString(target, k, EncodeColumnMap(map));
        else
            Ini.WriteString(target, k, v);
    }
    if (!Ini.ValueExists(target, QStringLiteral("Name")))
        Ini.WriteString(target, QStringLiteral("Name"), target);
    if (!Ini.ValueExists(target, QStringLiteral("SortIndex")))
        Ini.WriteInteger(target, QStringLiteral("SortIndex"), sortIndex);
    // A map kept in a section of its own gives the loop above no key to meet, so it is written
    // here.
    if (!map.empty())
        Ini.WriteString(target, QStringLiteral("vleMICols0"), EncodeColumnMap(map));
}

void DeleteReports(TReportsIni& Ini, const QStringList& Reports) {
    for (const QString& r : Reports) {
        Ini.EraseSection(r);
        // A map section left behind would make ReportNameProblem refuse the name later.
        Ini.EraseSection(r + MapSuffix);
    }
}

QList<int> MoveReports(TReportsIni& Ini, const QStringList& Listed, QList<int> Selected, bool Up) {
    QStringList list = Listed;
    // Selected reports move starting from the edge they head for, so a block stays together: 1 and
    // 2 moved up become 0 and 1. A valid selection touching that edge returns empty before
    // anything is written.
    std::sort(Selected.begin(), Selected.end());
    if (!Up)
        std::reverse(Selected.begin(), Selected.end());
    const QString key = QStringLiteral("SortIndex");
    QList<int> moved;
    for (int i : Selected) {
        const int j = Up ? i - 1 : i + 1;
        if (i < 0 || i >= list.size() || j < 0 || j >= list.size())
            return {};
        const int a = Ini.ReadInteger(list[i], key, 0), b = Ini.ReadInteger(list[j], key, 0);
        // Equal numbers would make the exchange a no-op: the lower item takes the next one.
        Ini.WriteInteger(list[i], key, b);
        // With both at 5, moving up leaves the moved report 5 and its neighbour 6; moving down
        // leaves them 5 and 4.
        Ini.WriteInteger(list[j], key, a == b ? (Up ? a + 1 : a - 1) : a);
        list.swapItemsAt(i, j);
        moved << j;
    }
    std::sort(moved.begin(), moved.end());
    return moved;
}
