#pragma once
// The electronic document of a schema-04 plan: its GUID, the kind of information package
// (eDocument) and the coordinate systems of the plan (Coord_Systems, written where the plan
// puts it), the one source of the systems every geodata frame offers.
//
// Frames reach the systems through TFormMP::ListCoordSystems (or ListCoordSystems here): one
// entry per system, code Cs_Id, name Name, shown by FillCoordSystemCombo as the name or
// "<Cs_Id>"; a frame writes the chosen code as Ent_Sys.

#include "cadastre/DocumentPage.h"
#include "cadastre/KeptPages.h"

// Name and Cs_Id only: the schema keeps no description or bounds.
using TCoordSystem4Row = TCoordSystemRow;

class TDocument4Page : public TDocument4Base, public TCoordSystemsOfPage {
public:
    TDocument4Page() : TCoordSystemsOfPage(CoordSystems04) {}
    // The page's typed fields: the names of the coordinate systems ("GridCoordSys:Name").
    static const TFieldTable& Fields();
    // Index 0 "014", 1 "015"; the texts as the list shows them.
    static const TClassifierList& CodeTypes();

    // As written; empty: none chosen. A code the list lacks is kept and written back. A new
    // plan starts with the first kind.
    QString CodeType = QStringLiteral("014");

    // eDocument: GUID, Version "04", CodeType; the cadastre refuses a plan without it, so outside
    // a template none chosen is the required-field failure at "Тип информации". The systems'
    // names are read by their field first, so that a refused one stops the save at the grid.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // CodeType, the file's GUID (kept, so that it keeps matching the file's name), and the
    // Coord_Systems beside the element; a name its field refuses refuses the plan (one longer than
    // the schema's opens, to be mended).
    void LoadFromXml(TXmlNode Element) override;
    // Nothing for no systems; Name and Cs_Id only when not empty.
    void SaveCoordSystems(TXmlNode Parent) const override;
    TClassifierList ListCoordSystems() const override;
};
