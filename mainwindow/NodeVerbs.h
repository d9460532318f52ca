#pragma once
// Node verbs: one or two nodes of the selection model handed to the companion program, which
// changes the map object; and the line extension, which moves the nearest end of a line live.
//
// Node addresses are 1-based: object = position in SelectedObjects + 1, section + 1, node + 1.
// The coordinates sent are those of the model, so a caller that moves a node writes the new
// position into SelectedObjects first (MoveModelNode) and then calls the verb.

#include "core/SelectionTypes.h"

#include <QString>
#include <QVector>
#include <cstdint>

class TStateMachine;

// "SetPosition": the node's kind, address and position.
void SetNodePosition(int32_t AObject, int32_t APolygon, int32_t APoint);
// "AddNode": moves the first node as SetNodePosition does and inserts (AX, AY) before node APoint2
// of section APolygon2 of object AObject2.
void AddNode(int32_t AObject, int32_t APolygon, int32_t APoint, int32_t AObject2, int32_t APolygon2,
             int32_t APoint2, double AX, double AY);
// "SetIntersection": both nodes at their positions in the model.
void SetIntersection(int32_t AObject, int32_t APolygon, int32_t APoint, int32_t AObject2, int32_t APolygon2,
                     int32_t APoint2);

// Deletes the nodes of polylines and regions that lie closer than 0.001 to a later node of the
// same section that stays, then asks the companion program to report the selection again. Each
// node goes once, sections and nodes from the last to the first, so every number is right
// whether the companion program applies each deletion at once or all of them against the order
// it published. The first and last vertex of a closed polyline are both kept.
void RemoveDuplicateNodes();

// The 0-based nodes of a section that RemoveDuplicateNodes deletes, in the order it sends them.
QVector<int32_t> DuplicateNodesOf(const TSelectedObject& AObject, int32_t ARing);

// Moves node APoint of section ARing in the model; the closing copy follows the first node.
void MoveModelNode(TSelectedObject& AObject, int32_t ARing, int32_t APoint, double AX, double AY);

// The query table Temp of the selected rows, hidden from the user unless the table is the
// cosmetic layer.
void MakeTempOfSelection(const QString& ATable);

// Writes sections back into one row of a table with the object-building verbs, in the row's own
// style. Kinds other than point, line, polyline and region send nothing.
void WriteObjectToRow(const QString& ATable, int32_t ARow, const QString& AKind,
                      const QVector<TMyPoints>& ARings);

// --- Line extension (code 2)

// The extension in progress. Until the accepting click the moved end lives in a preview row of
// the scratch table, never in the user's row: a save, a commit or a quit of the GIS meanwhile
// writes the line as it was. RowID 0: no extension in progress.
struct TExtensionTarget {
    QString Table;
    int32_t RowID = 0;
    // The line with its end where the last preview put it, as the selection model holds sections.
    QVector<TMyPoints> Moved;
    // The preview's row in the scratch table; 0 while there is none.
    int32_t PreviewRow = 0;
};

// Takes the first selected object into the running record with the end nearest the cursor (and
// its neighbour), makes the query table Temp and shows the line as a preview in the scratch
// table, animated.
void StartExtension(TStateMachine& AMachine, TExtensionTarget& ATarget);
// One preview: moves the captured end by the tool window's distance or to the cursor, in the
// direction chosen there, and redraws the preview. Always computed from the end as captured.
void TrackExtension(TStateMachine& AMachine, TExtensionTarget& ATarget);
// The accepting click: the preview goes and the line as previewed is written into its row.
// False when no extension is in progress.
bool AcceptExtension(TStateMachine& AMachine, TExtensionTarget& ATarget);
// Left without the accepting click: the preview goes; the user's row was never touched.
void AbandonExtension(TStateMachine& AMachine, TExtensionTarget& ATarget);
