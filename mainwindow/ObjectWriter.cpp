#include "ObjectWriter.h"

#include "core/Errors.h"
#include "gislink/MapInfoChannel.h"

#include <algorithm>

namespace {

enum class TCreateStyle { Row, Flat, None };

const QString& CreateVerb(const QString& AKind, TCreateStyle AStyle) {
    const auto Pick = [AStyle](const QString& ARow, const QString& AFlat,
                               const QString& ANone) -> const QString& {
        return AStyle == TCreateStyle::Row ? ARow : AStyle == TCreateStyle::Flat ? AFlat : ANone;
    };
    if (AKind == KindPoint)
        return Pick(MBVerb::CreatePointWithStyle, MBVerb::CreatePointWithFlatStyle,
                    MBVerb::CreatePointWithOutStyle);
    if (AKind == KindLine)
        return Pick(MBVerb::CreateLineWithStyle, MBVerb::CreateLineWithFlatStyle,
                    MBVerb::CreateLineWithOutStyle);
    if (AKind == KindPolyline)
        return Pick(MBVerb::CreatePLineWithStyle, MBVerb::CreatePLineWithFlatStyle,
                    MBVerb::CreatePLineWithOutStyle);
    return Pick(MBVerb::CreateRegionWithStyle, MBVerb::CreateRegionWithFlatStyle,
                MBVerb::CreateRegionWithOutStyle);
}

void SetPoint(const QString& AX, const QString& AY, const TMyPoint& P) {
    MBVars->SetGlobal(AX, ExponentText(P.X));
    MBVars->SetGlobal(AY, ExponentText(P.Y));
}

// A point is created from node 1 of section 1, a line from nodes 1 and 2; false when the
// section lacks them.
bool SetEnds(bool ALine, const QVector<TMyPoints>& ASections) {
    if (ASections.isEmpty() || ASections.first().size() < (ALine ? 2 : 1))
        return false;
    const TMyPoints& First = ASections.first();
    SetPoint(MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY, First[0]);
    if (ALine)
        SetPoint(MBGlobal::CoordsOfPointX2, MBGlobal::CoordsOfPointY2, First[1]);
    return true;
}

// The two forms the callers hand sections in; each keeps the order of globals its readers were
// written against.
enum class TSectionForm {
    // A point list: every node, the section number set once ahead of its nodes.
    Listed,
    // Rings of the selection model: the closing copy left out, sections with no other node
    // skipped and the rest numbered on without a gap, the section number set with every node.
    ClosedRings,
};

void SendNodes(const QVector<TMyPoints>& ASections, TSectionForm AForm) {
    const bool Closed = AForm == TSectionForm::ClosedRings;
    int32_t Section = 0;
    for (const TMyPoints& Ring : ASections) {
        if (Closed && Ring.size() < 2)
            continue;
        ++Section;
        if (!Closed)
            MBVars->SetGlobal(MBGlobal::CurrentPolygon, QString::number(Section));
        const qsizetype Count = Closed ? Ring.size() - 1 : Ring.size();
        for (qsizetype N = 0; N < Count; ++N) {
            if (Closed)
                MBVars->SetGlobal(MBGlobal::CurrentPolygon, QString::number(Section));
            MBVars->SetGlobal(MBGlobal::CurrentPoint, QString::number(N + 1));
            SetPoint(MBGlobal::CoordsOfPointX, MBGlobal::CoordsOfPointY, Ring[N]);
            GisPostVerb(*MBApp, MBVerb::AddPoint);
        }
    }
}

// Over the bus the verb goes out right behind what was sent on before it, and one round trip
// waits for both; in process it is asked as it stands.
bool Started(const QString& AVerb) {
    const std::vector<TGisAnswer> Answer = GisReadMany(*MBApp, {TGisRead{false, AVerb}});
    if (Answer.empty() || Answer.front().Refused)
        throw EGisRefused(Answer.empty() ? QString() : Answer.front().Text);
    return Answer.front().Text.trimmed() == QLatin1String("1");
}

} // namespace

TDeferredCalls::TDeferredCalls() {
    if (IGisApplication* Gis = MapInfoApp)
        FDeferred.emplace(*Gis);
}

bool HasObjectBuilder(const QString& AKind) {
    return AKind == KindPoint || AKind == KindLine || AKind == KindPolyline || AKind == KindRegion;
}

void WriteObjectFromPoints(const QString& AKind, const QVector<TMyPoints>& ASections, bool AFlat) {
    if (!HasObjectBuilder(AKind))
        throw ETerravox(ObjectNotBuildableMessage);
    const QString& Verb = CreateVerb(AKind, AFlat ? TCreateStyle::Flat : TCreateStyle::None);
    if (AKind == KindPoint || AKind == KindLine) {
        if (!SetEnds(AKind == KindLine, ASections))
            throw ETerravox(ObjectWithoutNodesMessage);
        MBApp->SendVerb(Verb);
        return;
    }
    MBApp->SendVerb(Verb);
    SendNodes(ASections, TSectionForm::Listed);
    if (!AFlat && AKind == KindRegion)
        MBApp->SendVerb(MBVerb::ReConvertRegion);
}

void WriteObjectFromPoints(const TOperation& AOperation, bool AFlat) {
    WriteObjectFromPoints(AOperation.Kind1, AOperation.Rings2, AFlat);
}

bool BuildObjectWithRowStyle(const QString& AKind, const QVector<TMyPoints>& ARings, const QString& ATable,
                             int32_t ARow) {
    if (!HasObjectBuilder(AKind))
        return false;
    const QString& Verb = CreateVerb(AKind, TCreateStyle::Row);
    const auto SetRow = [&] {
        MBVars->SetGlobal(MBGlobal::CurrentObject, QString::number(ARow));
        MBVars->SetGlobal(MBGlobal::CurrentTable, ATable);
    };
    if (AKind == KindPoint || AKind == KindLine) {
        if (!SetEnds(AKind == KindLine, ARings))
            return false;
        SetRow();
        return Started(Verb);
    }
    // Without a node the object would be written back empty.
    if (std::none_of(ARings.begin(), ARings.end(), [](const TMyPoints& R) { return R.size() >= 2; }))
        return false;
    SetRow();
    if (!Started(Verb))
        return false;
    SendNodes(ARings, TSectionForm::ClosedRings);
    if (AKind == KindRegion)
        GisPostVerb(*MBApp, MBVerb::ReConvertRegion);
    return true;
}
