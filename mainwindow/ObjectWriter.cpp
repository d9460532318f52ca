#include "ObjectWriter.h"

#include "Errors.h"
#include "MapInfoChannel.h"

namespace {

void SetPoint(const QString& AX, const QString& AY, const TMyPoint& P) {
    MBVars->SetGlobal(AX, ExponentText(P.X));
    MBVars->SetGlobal(AY, ExponentText(P.Y));
}

} // namespace

void WriteObjectFromPoints(const QString& AKind, const QVector<TMyPoints>& ASections, bool AFlat) {
    const TMyPoints FirstSection = ASections.isEmpty() ? TMyPoints() : ASections.first();
    if (AKind == KindPoint) {
        if (FirstSection.isEmpty())
            throw ETerravox(ObjectWithoutNodesMessage);
        SetPoint(MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY, FirstSection[0]);
        MBApp->SendVerb(AFlat ? MBVerb::CreatePointWithFlatStyle : MBVerb::CreatePointWithOutStyle);
        return;
    }
    if (AKind == KindLine) {
        if (FirstSection.size() < 2)
            throw ETerravox(ObjectWithoutNodesMessage);
        SetPoint(MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY, FirstSection[0]);
        SetPoint(MBGlobal::CoordsOfPointX2, MBGlobal::CoordsOfPointY2, FirstSection[1]);
        MBApp->SendVerb(AFlat ? MBVerb::CreateLineWithFlatStyle : MBVerb::CreateLineWithOutStyle);
        return;
    }
    const bool Region = AKind == KindRegion;
    if (!Region && AKind != KindPolyline)
        throw ETerravox(ObjectNotBuildableMessage);
    if (Region)
        MBApp->SendVerb(AFlat ? MBVerb::CreateRegionWithFlatStyle : MBVerb::CreateRegionWithOutStyle);
    else
        MBApp->SendVerb(AFlat ? MBVerb::CreatePLineWithFlatStyle : MBVerb::CreatePLineWithOutStyle);
    for (qsizetype S = 0; S < ASections.size(); ++S) {
        MBVars->SetGlobal(MBGlobal::CurrentPolygon, QString::number(S + 1));
        for (qsizetype N = 0; N < ASections[S].size(); ++N) {
            MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(N + 1));
            SetPoint(MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY, ASections[S][N]);
            MBApp->SendVerb(MBVerb::AddPoint);
        }
    }
    if (!AFlat && Region)
        MBApp->SendVerb(MBVerb::ReConvertRegion);
}

void WriteObjectFromPoints(const TOperation& AOperation, bool AFlat) {
    WriteObjectFromPoints(AOperation.Kind1, AOperation.Rings2, AFlat);
}
