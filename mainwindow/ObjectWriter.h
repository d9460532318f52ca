#pragma once
// Builds the companion program's working object node by node from sections. The caller stores
// it right after with "Insert Object" or "Update Object".

#include "Operations.h"
#include "core/SelectionTypes.h"
#include "platform/gis/GisDeferred.h"

#include <QString>
#include <QVector>
#include <optional>

// Raised before anything is sent when the kind cannot be built (a text, a rectangle, an ellipse:
// an empty kind) or the list lacks the nodes the kind needs.
inline const QString ObjectNotBuildableMessage = QStringLiteral("Объект этого типа не может быть построен");
inline const QString ObjectWithoutNodesMessage = QStringLiteral("Недостаточно узлов для построения объекта");

// Point, line, polyline and region: the kinds the program can build.
bool HasObjectBuilder(const QString& AKind);

// AKind is a kind caption ("Точка", "Линия", "Полилиния", "Область"); ASections are sent as they
// stand, without closing copies. AFlat: the flat preview style, else the object's normal style.
// A point sends node 1 of section 1, a line the first two nodes of section 1; polylines and
// regions every node, a region then converted unless it is a preview.
void WriteObjectFromPoints(const QString& AKind, const QVector<TMyPoints>& ASections, bool AFlat);

// The running operation's new geometry (Rings2) with the kind of the object it captured (Kind1):
// the selection may have been reloaded since the capture.
void WriteObjectFromPoints(const TOperation& AOperation, bool AFlat);

// Starts the object of AKind in the style of row ARow of ATable (CurrentObject, CurrentTable) and
// sends its nodes from ARings as the selection model holds them: closing copies left out,
// sections with no other node skipped. A point's or a line's ends are set ahead of the row, as
// the program reads them with the create verb. False when the kind has no builder, there is no
// node to send or the program does not start the object: then nothing may be stored.
bool BuildObjectWithRowStyle(const QString& AKind, const QVector<TMyPoints>& ARings, const QString& ATable,
                             int32_t ARow);

// While it lives, statements, globals set and verbs posted (GisPostVerb) whose answer is not read
// go to a GIS in another process without waiting one by one; a value read waits for them first.
// Done() waits for the rest and raises a refusal among them. Nothing when no GIS is bound.
class TDeferredCalls {
public:
    TDeferredCalls();
    void Done() {
        if (FDeferred)
            FDeferred->Done();
    }

private:
    std::optional<TGisDeferred> FDeferred;
};
