#pragma once
// The channel to the GIS and to the program's own companion program: statements, expressions,
// verbs and globals, all as text.

#include "MapBasicText.h"
#include "platform/gis/GisInterfaces.h"

#include <QString>
#include <QtGui/qwindowdefs.h>

// One of the channel objects. It converts to the bare pointer, so it tests and passes like
// one; calling through it while it is unset raises EGisGone with Gone's text instead of
// touching a null pointer (the path after the GIS or the companion program went away).
template <class I> class TChannelRef {
public:
    explicit TChannelRef(const char16_t* Gone) : FGone(Gone) {}
    TChannelRef(const TChannelRef&) = delete;

    TChannelRef& operator=(I* P) noexcept {
        FPtr = P;
        return *this;
    }
    TChannelRef& operator=(const TChannelRef&) = delete;

    operator I*() const noexcept { return FPtr; }
    I* get() const noexcept { return FPtr; }
    I* operator->() const { return &**this; }
    I& operator*() const {
        if (!FPtr)
            throw EGisGone(QString::fromUtf16(FGone));
        return *FPtr;
    }

private:
    I* FPtr = nullptr;
    const char16_t* FGone;
};

// The GIS application, bound at start-up; unset when the program is detached.
extern TChannelRef<IGisApplication> MapInfoApp;
// The program's own companion program and its globals; unset until the main tool window binds
// them and again after the program ended.
extern TChannelRef<IMapBasicApplication> MBApp;
extern TChannelRef<IMBGlobals> MBVars;
// What the main tool window lends the channel around the GIS's own dialogs.
class IHostWindow {
public:
    virtual void RemoveDeactivateHandler() = 0;
    virtual void ReleaseTopmost() = 0;
    virtual void RestoreTopmost() = 0;
    // Queues a message to the main tool window, as a posted window message.
    virtual void PostToMainWindow(int Message) = 0;

protected:
    ~IHostWindow() = default;
};

// The state of the one channel to the GIS and the companion program, beside its references.
struct TChannelState {
    // The receiver of the GIS's status bar that the main tool window hands to SetCallback.
    IStatusCallback* CallBackObj = nullptr;
    // The companion program's file name: "terravox64.mbx" under a 64-bit GIS, else "terravox.mbx".
    QString MBXName;
    // Set around a cosmetic delete so that the selection event it causes is ignored.
    bool SuppressSelChange = false;
    // Front-window events pass only while this is set (batch wizards clear it).
    bool TrackFrontWindow = true;
    // True when the GIS was found under "MapInfo.Application.x64".
    bool MapInfoIs64 = false;
    // The main tool window while it serves; nullptr: nothing is lent around the GIS's dialogs.
    IHostWindow* HostWindow = nullptr;
};
extern TChannelState GisChannel;

// --- Guards

// Whether the companion program answers: MBVars is set and "ActiveWindow" can be read.
bool MapBasicReachable();

// A row drawn in a map window's cosmetic layer, with the window it was drawn in; RowID 0 is none.
struct TCosmeticRow {
    int WindowID = 0;
    int RowID = 0;
};

// The cosmetic layer of a map window as a table in a statement: draw into it and remember the
// window with the RowID, so that the row is later removed from that map and no other.
QString CosmeticLayerOf(int WindowID);

// Deletes a remembered cosmetic row. Nothing when RowID is 0. Otherwise, while a map is the
// front window ("ActiveWindow" is 1) and the row's window still exists, deletes the row from that
// window's cosmetic layer with GisChannel.SuppressSelChange set around the delete. The row is forgotten in
// every case, also when the GIS fails (the failure still propagates). Callers check
// MapBasicReachable first.
void RemoveCosmeticRow(TCosmeticRow& Row);

// Position (1-based) of the running companion program with this file name, letter case ignored;
// -1 when none runs. Program, when given, receives that program (nullptr when none runs), so
// that nobody asks the GIS for it again.
int LocateMapBasicProgram(const QString& FileName, IMapBasicApplication** Program = nullptr);

// Messages the companion program and the channel post to the main tool window.
inline constexpr int WM_MB_REPAINTGRID = 0x464;
inline constexpr int WM_MB_RESTOREWINDOWS = 0x465;
inline constexpr int WM_MB_FRONTWINDOWCHANGED = 0x466;
inline constexpr int WM_MB_REHOOKDEACTIVATE = 0x467;
inline constexpr int WM_MB_LAYERSCHANGED = 0x468;
inline constexpr int WM_MB_SELCHANGED = 0x469;
// Escape pressed in a map window of the GIS: the running operation ends.
inline constexpr int WM_MB_ENDOPERATION = 0x46A;

// Around one of the GIS's own dialogs opened from one of the program's windows: the GIS parents
// its dialog to Handle, the companion program knows a GIS dialog is open, and the tool windows
// stop staying on top. Pair them, EndHostDialog in a finally step.
void BeginHostDialog(WId Handle);
// Undoes BeginHostDialog; the program's own windows are restored even when the GIS fails.
void EndHostDialog();

// --- Globals of the companion program (names fixed by that program)

namespace MBGlobal {
// Read from the program.
inline const QString ActiveWindow = QStringLiteral("ActiveWindow"); // "1": a map is in front
inline const QString Focused = QStringLiteral("Focused");           // "1": the GIS has the focus
inline const QString SelectedTable = QStringLiteral("SelectedTable");
inline const QString NonEarthSelection = QStringLiteral("NonEarthSelection");
inline const QString XYunit = QStringLiteral("XYunit");
inline const QString AreaUnit = QStringLiteral("AreaUnit");
inline const QString DistUnit = QStringLiteral("DistUnit");
inline const QString LineX1 = QStringLiteral("LineX1");
inline const QString LineY1 = QStringLiteral("LineY1");
inline const QString LineX2 = QStringLiteral("LineX2");
inline const QString LineY2 = QStringLiteral("LineY2");
inline const QString FixTempLayer = QStringLiteral("FixTempLayer"); // read and written

// Written by the program.
inline const QString TempDirectory = QStringLiteral("TempDirectory");
inline const QString bformhandle = QStringLiteral("bformhandle");
inline const QString EndClient = QStringLiteral("EndClient");
inline const QString SelfIconic = QStringLiteral("SelfIconic");
inline const QString EditableLayer = QStringLiteral("EditableLayer");
inline const QString EditableLayerName = QStringLiteral("EditableLayerName");
inline const QString SelInfoFlag = QStringLiteral("SelInfoFlag");
inline const QString LayerInfoFlag = QStringLiteral("LayerInfoFlag");
inline const QString CurrentStyle = QStringLiteral("CurrentStyle");
inline const QString DrawArrowsFlag = QStringLiteral("DrawArrowsFlag");
inline const QString DrawNumPointsFlag = QStringLiteral("DrawNumPointsFlag");
inline const QString AllowOverlap = QStringLiteral("AllowOverlap");

// The node addressed by the node and object-building verbs, and the second node.
inline const QString CurrentTable = QStringLiteral("CurrentTable");
inline const QString CurrentObjectType = QStringLiteral("CurrentObjectType");
inline const QString CurrentObject = QStringLiteral("CurrentObject");
inline const QString CurrentPolygon = QStringLiteral("CurrentPolygon");
inline const QString CurrentPoint = QStringLiteral("CurrentPoint");
inline const QString CoordsOfPointX = QStringLiteral("CoordsOfPointX");
inline const QString CoordsOfPointY = QStringLiteral("CoordsOfPointY");
inline const QString CurrentObjectType2 = QStringLiteral("CurrentObjectType2");
inline const QString CurrentObject2 = QStringLiteral("CurrentObject2");
inline const QString CurrentPolygon2 = QStringLiteral("CurrentPolygon2");
inline const QString CurrentPoint2 = QStringLiteral("CurrentPoint2");
inline const QString CoordsOfPointX2 = QStringLiteral("CoordsOfPointX2");
inline const QString CoordsOfPointY2 = QStringLiteral("CoordsOfPointY2");

// Point numbering and labels.
inline const QString CoordSystem = QStringLiteral("CoordSystem");
inline const QString FDegrees = QStringLiteral("FDegrees");
inline const QString FSec = QStringLiteral("FSec");
inline const QString FThroughMethod = QStringLiteral("FThroughMethod");
inline const QString FcbExcludeAdjacent = QStringLiteral("FcbExcludeAdjacent");
inline const QString FcbNumShowCoords = QStringLiteral("FcbNumShowCoords");
inline const QString FcbThroughNumbering = QStringLiteral("FcbThroughNumbering");
inline const QString FirstNumber = QStringLiteral("FirstNumber");
inline const QString IntelliLabeling = QStringLiteral("IntelliLabeling");
inline const QString LabelPrefix = QStringLiteral("LabelPrefix");
inline const QString LabelPostfix = QStringLiteral("LabelPostfix");
inline const QString LabelStyle = QStringLiteral("LabelStyle");
inline const QString NumberSymbol = QStringLiteral("NumberSymbol");
inline const QString XYLRound = QStringLiteral("XYLRound");
inline const QString ReSetupNumPoints = QStringLiteral("ReSetupNumPoints");

// The coordinate grid.
inline const QString OldGridLayer = QStringLiteral("OldGridLayer");
inline const QString GridLayer = QStringLiteral("GridLayer");
inline const QString GridBegX = QStringLiteral("GridBegX");
inline const QString GridBegY = QStringLiteral("GridBegY");
inline const QString GridStep = QStringLiteral("GridStep");
inline const QString GridSymbol = QStringLiteral("GridSymbol");
inline const QString GridScaleEffect = QStringLiteral("GridScaleEffect");
inline const QString GridScaleMin = QStringLiteral("GridScaleMin");
inline const QString GridScaleMax = QStringLiteral("GridScaleMax");
inline const QString GridLabel = QStringLiteral("GridLabel");
inline const QString ShowGrid = QStringLiteral("ShowGrid");

// The node-point table.
inline const QString FCheckBoxPointTable = QStringLiteral("FCheckBoxPointTable");
inline const QString FEditPointTable = QStringLiteral("FEditPointTable");
inline const QString FEditPointNameCol = QStringLiteral("FEditPointNameCol");
inline const QString FEditPointXCol = QStringLiteral("FEditPointXCol");
inline const QString FEditPointYCol = QStringLiteral("FEditPointYCol");
inline const QString FPointInObject = QStringLiteral("FPointInObject");
inline const QString LabelPTable = QStringLiteral("LabelPTable");
inline const QString CurrentNum = QStringLiteral("CurrentNum");
} // namespace MBGlobal

// --- Texts handed to the companion program with SendVerb

namespace MBVerb {
inline const QString IsEditableLayer = QStringLiteral("IsEditableLayer"); // -1 or a layer number
inline const QString ReHandleSaveWorkSpace = QStringLiteral("ReHandleSaveWorkSpace");
inline const QString End = QStringLiteral("End");
inline const QString TableExists = QStringLiteral("TableExists"); // "1": CurrentTable is open
inline const QString RepaintGrid = QStringLiteral("RepaintGrid");
inline const QString CheckGridSettings = QStringLiteral("CheckGridSettings"); // node count
inline const QString SetupNumPoints = QStringLiteral("SetupNumPoints");
inline const QString SetLabelStyle = QStringLiteral("SetLabelStyle");
inline const QString ClearLabelPrefix = QStringLiteral("ClearLabelPrefix");
inline const QString ClearLabelPostfix = QStringLiteral("ClearLabelPostfix");
inline const QString ClearEditPointCol = QStringLiteral("ClearEditPointCol");
inline const QString SaveNumPoint = QStringLiteral("SaveNumPoint");
inline const QString SetFormatNumberMapInfo = QStringLiteral("Set Format Number MapInfo");
inline const QString SetFormatNumberLocal = QStringLiteral("Set Format Number Local");
inline const QString MakeLayersEditable = QStringLiteral("MakeLayersEditable");
inline const QString MakeLayersNonEditable = QStringLiteral("MakeLayersNonEditable");
inline const QString GetEditableLayerName = QStringLiteral("GetEditableLayerName");
inline const QString AnimateOn = QStringLiteral("Animate On");
inline const QString AnimateOff = QStringLiteral("Animate Off");
inline const QString CallSelChangedHandler = QStringLiteral("Call SelChangedHandler");
inline const QString UBoundObjects = QStringLiteral("UBound(_Objects)");
inline const QString DeleteCutObject = QStringLiteral("DeleteCutObject");
inline const QString DrawObjectInfo = QStringLiteral("DrawObjectInfo");
inline const QString DrawObjectInfoForAll = QStringLiteral("DrawObjectInfoForAll");
inline const QString GetLinesInPoint = QStringLiteral("GetLinesInPoint");
inline const QString OverlayNodes = QStringLiteral("OverlayNodes");
inline const QString SetNodes = QStringLiteral("Set Nodes");

// Styles: the getters answer a style clause, the setters take "CurrentStyle".
inline const QString GetLineStyle = QStringLiteral("GetLineStyle");
inline const QString GetRegionStyle = QStringLiteral("GetRegionStyle");
inline const QString GetSymbolStyle = QStringLiteral("GetSymbolStyle");
inline const QString GetTextStyle = QStringLiteral("GetTextStyle");
inline const QString SetLineStyle = QStringLiteral("SetLineStyle");
inline const QString SetRegionStyle = QStringLiteral("SetRegionStyle");
inline const QString SetSymbolStyle = QStringLiteral("SetSymbolStyle");
inline const QString SetTextStyle = QStringLiteral("SetTextStyle");

// Node edits addressed by the Current* globals.
inline const QString SetPosition = QStringLiteral("SetPosition");
inline const QString AddNode = QStringLiteral("AddNode");
inline const QString SetIntersection = QStringLiteral("SetIntersection");
inline const QString DeleteNode = QStringLiteral("DeleteNode");

// Object building: start an object ("1" when started), add nodes, then insert or update.
inline const QString CreatePointWithStyle = QStringLiteral("Create Point With Style");
inline const QString CreateLineWithStyle = QStringLiteral("Create Line With Style");
inline const QString CreatePLineWithStyle = QStringLiteral("Create PLine With Style");
inline const QString CreateRegionWithStyle = QStringLiteral("Create Region With Style");
inline const QString CreatePointWithFlatStyle = QStringLiteral("Create Point With Flat Style");
inline const QString CreateLineWithFlatStyle = QStringLiteral("Create Line With Flat Style");
inline const QString CreatePLineWithFlatStyle = QStringLiteral("Create PLine With Flat Style");
inline const QString CreateRegionWithFlatStyle = QStringLiteral("Create Region With Flat Style");
inline const QString CreatePointWithOutStyle = QStringLiteral("Create Point WithOut Style");
inline const QString CreateLineWithOutStyle = QStringLiteral("Create Line WithOut Style");
inline const QString CreatePLineWithOutStyle = QStringLiteral("Create PLine WithOut Style");
inline const QString CreateRegionWithOutStyle = QStringLiteral("Create Region WithOut Style");
inline const QString AddPoint = QStringLiteral("Add Point");
inline const QString ReConvertRegion = QStringLiteral("ReConvertRegion");
inline const QString UpdateObject = QStringLiteral("Update Object");
inline const QString InsertObject = QStringLiteral("Insert Object");
inline const QString InsertObjectWithData = QStringLiteral("Insert Object With Data");
inline const QString TableInfo = QStringLiteral("TableInfo"); // the last row of CurrentTable

// Scratch layers, with the program folder as the companion program expects it.
QString CreateTempLayerForEditing(const QString& ProgramFolder);
QString CreateTempLayerForSelection(const QString& ProgramFolder);
} // namespace MBVerb
