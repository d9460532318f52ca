// Fuzz target: reports.ini, the report definitions, as the report window reads them: the list in
// its order, each report's column map and name checks.
#include "FuzzSupport.h"

#include "reports/ReportDefinition.h"
#include "reports/ReportsIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::PutFile(QStringLiteral("reports.ini"), data, size);
    try {
        TReportsIni ini(path);
        const QStringList reports = ListReports(ini);
        (void)MaxSortIndex(ini);
        for (const QString& r : reports) {
            for (const auto& [column, cell] : ReportColumnMap(ini, r))
                (void)EncodeColumnMap({{column, cell}});
            (void)ReportNameProblem(ini, r, QString());
        }
        EnsureSortIndex(ini);
        if (reports.size() >= 2)
            (void)MoveReports(ini, ListReports(ini), {1}, true);
    } catch (const ETerravox&) {
    }
    return 0;
}
