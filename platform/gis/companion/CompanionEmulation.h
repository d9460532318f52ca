#pragma once
// The GIS's companion program, emulated on the engine: its globals, its arrays, the verbs the
// program sends it, its map tools, and the calls it makes into the program.

#include "platform/gis/GisCompanion.h"
#include "platform/gis/GisObject.h"
#include "platform/gis/GisSession.h"
#include "platform/gis/GisWindows.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>
#include <memory>
#include <vector>

// What the companion program calls in the main program: the twelve automation methods (through
// libvexal.so in the session, recorded in tests) and the window messages posted to the handle
// in the global "bformhandle".
class ICompanionCalls {
public:
    virtual ~ICompanionCalls() = default;
    virtual void GetMouseCoords(double x, double y) = 0;
    virtual void GetMouseCoordsStr(const QString& text) = 0;
    virtual void GetNewCoords() = 0;
    virtual void ExtensionXY() = 0;
    virtual void NewFocus() = 0;
    virtual void EndProgram() = 0;
    virtual void MILooseFocus() = 0;
    virtual void TakeLineCoords() = 0;
    virtual void OrthoAddPoint() = 0;
    virtual void OrthoEnd() = 0;
    virtual void LayerChanged() = 0;
    virtual void RefreshReference() = 0;
    // WM_USER + 100 .. 105
    virtual void PostMessage(int message) = 0;
};

class GisCompanionEmulation {
public:
    // Declares the program's globals on `program` and takes over its verbs.
    GisCompanionEmulation(GisSession& session, GisCompanionProgram& program);
    ~GisCompanionEmulation();
    GisCompanionEmulation(const GisCompanionEmulation&) = delete;
    GisCompanionEmulation& operator=(const GisCompanionEmulation&) = delete;

    GisSession& Session() { return FSession; }
    GisCompanionProgram& Program() { return FProgram; }

    // Verbs: a handler is found by the verb's exact text (letter case ignored) or, for verbs with
    // arguments in parentheses such as "IsPointInObject(…)", by the name before "(" registered
    // with a trailing "(". The handler answers the text the program gets back ("" when none).
    using VerbHandler = std::function<QString(GisCompanionEmulation&, const QString& verb)>;
    void RegisterVerb(const QString& name, VerbHandler handler);
    QString SendVerb(const QString& text);

    // Globals as the program reads them (the value the system or the emulation set last).
    QString Global(const QString& name) { return FProgram.GetGlobal(name); }
    void SetGlobal(const QString& name, const QString& value) { FProgram.SetGlobal(name, value); }
    double GlobalNumber(const QString& name); // exponent or plain text, "." or ","
    int GlobalInteger(const QString& name);

    // The program's calls into the main program; null: nobody listens.
    ICompanionCalls* calls = nullptr;

    // The object being built by the "Create … With Style" … "Insert Object" verbs.
    std::shared_ptr<GisObject> workingObject;

    // The number format of the program's own answers ("Set Format Number MapInfo|Local"):
    // with Local the decimal separator is localSeparator.
    bool localNumberFormat = false;
    QChar localSeparator = QLatin1Char(',');
    QString NumberText(double v) const;

    // Publishes the current selection into "_Objects" and the selection globals, then reports it
    // to the program with WM_MB_SELCHANGED when "SelInfoFlag" is "1" (always with reportAlways,
    // as "Call SelChangedHandler" asks for it).
    void PublishSelection(bool reportAlways = false);
    // Publishes the area or length of the selected object at a 1-based position again, after a
    // verb changed its nodes: "_Objects(n).AreaOrLength" and each section's "PAreaOrLength".
    void PublishMeasures(int position);
    // The selection as last published: the node addresses of the node verbs refer to it.
    const std::vector<GisObjectPtr>& PublishedObjects() const { return FPublished; }

    // The scratch table "terravox_tmp" of previews and drawings; made on first use with the front
    // map's system and put on the front map.
    GisTable& ScratchTable();

    // Keeps "ActiveWindow" and "Focused" in step with the session's front window.
    void UpdateWindowGlobals();

    // State kept by the verbs that only store it.
    QString animatedTable;                   // "Animate On" … "Animate Off"
    QStringList nodeTables;                  // "Set Nodes" toggles a table in and out
    int editableLayerBeforeNonEditable = -2; // "MakeLayersNonEditable"; -2: nothing to give back
    // Its table: layers added meanwhile (the program's scratch table goes on top) move it down.
    QString editableTableBeforeNonEditable;
    struct MapState {
        int window = 0;
        double centerX = 0, centerY = 0, zoom = 0;
        std::vector<GisLayerDisplay> displays;
    };
    std::vector<MapState> savedMapStates; // "SaveCurrentMapStates"
    // "DeleteNode" marks: (selection position, section, node) of the published order.
    std::vector<std::array<int, 3>> deletedNodes;

private:
    GisSession& FSession;
    GisCompanionProgram& FProgram;
    QHash<QString, VerbHandler> FVerbs; // lower-case name (with a trailing "(" for prefixed verbs)
    QHash<QString, const VerbHandler*> FVerbSpellings; // a whole verb as sent -> its handler in FVerbs
    // The few verbs sent again and again come as the same text each time: the text's place picks
    // a slot, and the slot's copy of it keeps that place its own, so an equal place is that text.
    struct TVerbSlot {
        QString text;
        const VerbHandler* handler = nullptr;
    };
    std::array<TVerbSlot, 16> FVerbSlots;
    std::vector<GisObjectPtr> FPublished;
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Exponent text of a coordinate as the program writes it: " 1.23450000000000E+0003".
QString CompanionExponentText(double v);

// Each part of the emulation registers its verbs; called by the constructor.
void RegisterObjectVerbs(GisCompanionEmulation& e);  // builder, node verbs, styles, arrays
void RegisterDrawingVerbs(GisCompanionEmulation& e); // cosmetic drawings, tool pages, journal, …
