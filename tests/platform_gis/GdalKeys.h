#pragma once
// A table as another reader finds it: GDAL's MapInfo driver, the tests' outside world.

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <ogrsf_frmts.h>

// The K of each feature, the columns, and GDAL's error (empty when it read the table whole).
struct TGdalKeys {
    QSet<int> keys;
    QStringList columns;
    QString error;
};

inline TGdalKeys ReadKeysWithGdal(const QString& tab) {
    TGdalKeys out;
    CPLErrorReset();
    const char* const drivers[] = {"MapInfo File", nullptr};
    GDALDataset* ds = static_cast<GDALDataset*>(
        GDALOpenEx(QFile::encodeName(tab).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!ds || !ds->GetLayer(0)) {
        out.error = QStringLiteral("not opened: ") + QString::fromUtf8(CPLGetLastErrorMsg());
        GDALClose(ds);
        return out;
    }
    OGRLayer* layer = ds->GetLayer(0);
    for (int i = 0; i < layer->GetLayerDefn()->GetFieldCount(); ++i)
        out.columns << QString::fromUtf8(layer->GetLayerDefn()->GetFieldDefn(i)->GetNameRef());
    layer->ResetReading();
    while (OGRFeature* f = layer->GetNextFeature()) {
        out.keys.insert(f->GetFieldAsInteger("K"));
        OGRFeature::DestroyFeature(f);
    }
    if (CPLGetLastErrorType() >= CE_Failure)
        out.error = QString::fromUtf8(CPLGetLastErrorMsg());
    GDALClose(ds);
    return out;
}
