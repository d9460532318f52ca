#pragma once
// The layer tables below a root as GDAL's MapInfo driver reads them from their files: every row's
// values and object, by table file, to compare a root before and after an import.

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>
#include <gdal.h>
#include <ogr_api.h>
#include <cpl_conv.h>

struct TOgrRow {
    QMap<QString, QString> Values; // column -> value ("" for empty or null)
    QString Object;                // WKT, empty for none
    bool operator==(const TOgrRow& O) const { return Values == O.Values && Object == O.Object; }
};

// Table file (relative to Root) -> its rows in order.
using TOgrTables = QMap<QString, QList<TOgrRow>>;

inline TOgrTables ReadOgrTables(const QString& Root) {
    GDALAllRegister();
    TOgrTables tables;
    QDirIterator it(Root, {QStringLiteral("*.tab"), QStringLiteral("*.TAB")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const char* const drivers[] = {"MapInfo File", nullptr};
        GDALDatasetH ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr);
        QList<TOgrRow>& rows = tables[QDir(Root).relativeFilePath(path)];
        if (!ds) {
            rows.append({{{QStringLiteral("<GDAL>"), QStringLiteral("не открыта")}}, {}});
            continue;
        }
        for (int l = 0; l < GDALDatasetGetLayerCount(ds); ++l) {
            OGRLayerH layer = GDALDatasetGetLayer(ds, l);
            OGR_L_ResetReading(layer);
            OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
            while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
                TOgrRow row;
                for (int i = 0; i < OGR_FD_GetFieldCount(defn); ++i) {
                    const QString name = QString::fromUtf8(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, i)));
                    row.Values.insert(name, OGR_F_IsFieldSetAndNotNull(f, i) ? QString::fromUtf8(OGR_F_GetFieldAsString(f, i))
                                                                             : QString());
                }
                if (OGRGeometryH g = OGR_F_GetGeometryRef(f)) {
                    char* wkt = nullptr;
                    OGR_G_ExportToWkt(g, &wkt);
                    row.Object = QString::fromUtf8(wkt);
                    CPLFree(wkt);
                }
                rows.append(row);
                OGR_F_Destroy(f);
            }
        }
        GDALClose(ds);
    }
    return tables;
}

// What changed from Before to After, one line per difference: a table gone or new, a row changed
// or gone, a row added (unless Grows names the table), and in Updated tables only a value that
// was there and is now empty.
inline QStringList OgrDifferences(const TOgrTables& Before, const TOgrTables& After, const QStringList& Updated = {},
                                  const QStringList& Grows = {}) {
    QStringList out;
    const auto named = [](const QStringList& Names, const QString& File) {
        for (const QString& n : Names)
            if (QFileInfo(File).completeBaseName() == n)
                return true;
        return false;
    };
    for (auto it = Before.cbegin(); it != Before.cend(); ++it) {
        if (!After.contains(it.key())) {
            out << it.key() + QStringLiteral(": нет таблицы");
            continue;
        }
        const QList<TOgrRow>& was = it.value();
        const QList<TOgrRow>& now = After.value(it.key());
        const bool updated = named(Updated, it.key());
        for (qsizetype r = 0; r < was.size(); ++r) {
            if (r >= now.size()) {
                out << it.key() + QStringLiteral(": нет строки %1").arg(r + 1);
                continue;
            }
            if (!updated) {
                if (!(was[r] == now[r]))
                    out << it.key() + QStringLiteral(": строка %1 изменена").arg(r + 1);
                continue;
            }
            for (auto v = was[r].Values.cbegin(); v != was[r].Values.cend(); ++v)
                if (!v.value().isEmpty() && now[r].Values.value(v.key()).isEmpty())
                    out << it.key() + QStringLiteral(": строка %1, %2 \"%3\" стало пустым").arg(r + 1).arg(v.key(), v.value());
            if (!was[r].Object.isEmpty() && now[r].Object.isEmpty())
                out << it.key() + QStringLiteral(": строка %1 без объекта").arg(r + 1);
        }
        if (now.size() > was.size() && !named(Grows, it.key()))
            out << it.key() + QStringLiteral(": добавлено строк %1").arg(now.size() - was.size());
    }
    for (auto it = After.cbegin(); it != After.cend(); ++it)
        if (!Before.contains(it.key()) && !named(Grows, it.key()))
            out << it.key() + QStringLiteral(": новая таблица");
    return out;
}
