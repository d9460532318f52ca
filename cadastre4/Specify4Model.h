#pragma once
// The boundary refinement pages of a schema-04 plan without widgets: the two refinement
// sections, the specified parcel and the adjacent parcel whose boundary changes with it (with
// the parts of that parcel). The unified land use pages are in EZ4Model.h.

#include "NeighbourModel.h"
#include "Parcels4Model.h"

// "Уточнение границ участка": one SpecifyParcel in Package with the specified parcels, unified
// land uses and adjacent parcels in tree order.
class TSpecifyParcel4Page : public TChildLoadedPage {
public:
    TSpecifyParcel4Page();
    static const TChildList4& ChangeParcelList(); // TableChangeParcel: TFormExistParcel4
    static const TChildList4& EZList();           // TableEZ: TFormExistEZ4
    static const TChildList4& SpecifyRelatedParcelList();
    static QList<const TChildList4*> Lists();

    TChildPages4 Children;
    // Nothing without children.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Given SpecifyParcel; other children are skipped.
    void BeginLoad(TXmlNode Element) override;
    void LoadChild(TXmlNode Child) override;
    bool TakesFlatPoints(const QString& ChildName) const override;
};

// "Уточнение границ нескольких смежных земельных участков": one SpecifyParcelsApproximal in
// Package per child, holding that child's ExistParcel or ExistEZ.
class TSpecifyParcelsApproximal4Page : public TChildLoadedPage {
public:
    TSpecifyParcelsApproximal4Page();
    static QList<const TChildList4*> Lists();

    TChildPages4 Children;
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Read from Package: of each SpecifyParcelsApproximal the first ExistParcel, then the first ExistEZ.
    void BeginLoad(TXmlNode Element) override;
    void LoadChild(TXmlNode Child) override;
    bool TakesFlatPoints(const QString& ChildName) const override;
};

// The part menu of specified parcels and unified land uses: caption, child class, and the label
// the new page gets (empty: its own).
using TSpecifyPartMenuItem = TPartMenuItem4;
const QList<TSpecifyPartMenuItem>& SpecifyPartMenu4();
// The parts list of specified parcels and unified land uses (TableSubParcel).
const TChildList4& SpecifySubParcelList4();
// A part of the menu's kind at the end of Parts, renamed as the menu says.
TChildPage4* AddSpecifyPart4(TChildPages4& Parts, const QString& ChildClass);
// The SubParcels children of Element of the three part kinds, as read (no renaming).
void LoadSpecifyParts4(TChildPages4& Parts, TXmlNode SubParcels);

// The typed fields of the refinement pages (specified parcels, unified land uses), as those pages
// declare them; their area and the parcel's identifiers are those of the parcel pages.
const TFieldTable& Specify4Fields();
// The list typed in one field of the specified parcel's page (its items as NumberListItems4 says).
const TFieldTable& ExistParcelLists4();

// The record number of a part of an adjacent parcel (its page's only typed field): required by
// the state's schema, a whole number above zero of at most 10 digits.
const TFieldTable& SRPSubParcel4Fields();

// The cells of the changed stretches and of the removed contour of an adjacent parcel
// ("GridChange:<column>", "GridDelete:<column>"): point designations as the geodata tree's point
// names, coordinates by the typed coordinate rule, accuracies as Delta_Geopoint.
const TFieldTable& BorderRows4Fields();

// The optional areas of a specified parcel or unified land use.
struct TSpecifyAreas4 {
    TTextField AreaInGKN = DeclaredText(Specify4Fields(), QStringLiteral("EditAreaInGKN"));
    // The caption is "Погрешность", as the edit's messages say.
    TTextField DeltaArea = DeclaredText(Specify4Fields(), QStringLiteral("EditDeltaArea"));
    TTextField MinArea = DeclaredText(Specify4Fields(), QStringLiteral("EditMinArea"));
    TTextField MaxArea = DeclaredText(Specify4Fields(), QStringLiteral("EditMaxArea"));
    TTextField Note = DeclaredText(Parcels4Fields(), QStringLiteral("MemoNote"));
    // Area_In_GKN, Delta_Area, Min_Area, Max_Area, Note; each only when filled, numbers whole
    // and above zero.
    void SaveToXml(TXmlNode Element, const TSaveContext& Context) const;
    void LoadFromXml(TXmlNode Element);
};

// "Уточнение участка" (ExistParcel).
class TExistParcel4Page : public TChildPage4 {
public:
    TExistParcel4Page();
    QString IdentifyingText() const override { return ZU.Text; }
    void SetIdentifyingText(const QString& Text) override { Identify(ZU.Text, Text); }
    QString RowField(const QString& Field) const override;
    TChildPages4* Children() override { return &Parts; }

    TTextField Block = DeclaredText(Parcels4Fields(), QStringLiteral("EditBlock"));
    TTextField ZU = DeclaredText(Parcels4Fields(), QStringLiteral("EditZU"));
    TTextField InnerNumbers = DeclaredText(ExistParcelLists4(), QStringLiteral("EditInnerNumbers"));
    TArea4 Area;
    TChildPages4 Parts;
    TViewed<Geo04::TGeodataModel> Geo; // existing contours
    TSpecifyAreas4 Other;
    TNeighbourList Neighbours;

    TChildPage4* AddPart(const QString& ChildClass) { return AddSpecifyPart4(Parts, ChildClass); }

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// One row of the changed stretches or of the removed contour, as typed (coordinates and
// accuracy with "." or ","). Fixing is the fixing method's name text (Geopoint_Zacrep).
struct TBorderPointRow {
    int Id = 0;
    QString OldName, OldX, OldY;
    QString NewName, NewX, NewY; // unused by the removed contour
    QString Delta;
    QString Fixing;
    // The Point_Pref of a name as read: written back as read while the name is still the one read.
    struct TReadName {
        QString Name, Pref;
    };
    TReadName OldRead{}, NewRead{};
};

// "Уточнение границ смежного участка" (SpecifyRelatedParcel).
class TSpecifyRelatedParcel4Page : public TChildPage4 {
public:
    enum TBorderKind { bkNone = 0, bkAllBorder = 1, bkContours = 2, bkChangeBorder = 3, bkDeleteAllBorder = 4 };

    TSpecifyRelatedParcel4Page();
    static const TChildList4& SubParcelList(); // TFormSRPSubParcel4
    static QStringList KindCaptions();         // the four radio buttons
    static inline const QString KindLabelName = QStringLiteral("Label2");
    static inline const QString ChangeGridName = QStringLiteral("GridChange");
    static inline const QString DeleteGridName = QStringLiteral("GridDelete");

    QString IdentifyingText() const override { return ZU.Text; }
    void SetIdentifyingText(const QString& Text) override { Identify(ZU.Text, Text); }
    TChildPages4* Children() override { return &Parts; }

    TTextField ZU{QStringLiteral("EditZU"), QStringLiteral("Кадастровый номер смежного земельного участка"), 40, {}};
    TTextField NumberRecord = DeclaredText(Specify4Fields(), QStringLiteral("EditNumberRecord"));
    TBorderKind Kind = bkNone;
    TViewed<Geo04::TGeodataModel> AllBorder; // FrameAllBorder
    TViewed<Geo04::TGeodataModel> Contours;  // FrameContours
    QList<TBorderPointRow> ChangeRows;       // TableChange
    QList<TBorderPointRow> DeleteRows;       // TableDelete
    TChildPages4 Parts;
    // The fixing methods of "GKN\dGeopoint_Zacrep.xsd" for the look-up column.
    TClassifierList Fixings;

    // Rows get ids unique within their table, also after deletions; answers it.
    int AddChangeRow(TBorderPointRow Row);
    int AddDeleteRow(TBorderPointRow Row);
    void DeleteChangeRow(int Id);
    void DeleteDeleteRow(int Id);

    static QString NoKindMessage();
    static QString NoAllBorderMessage();
    static QString SeveralAllBorderMessage();
    static QString NoContoursMessage();
    static QString OneContourMessage();
    static QString NoChangeMessage();
    static QString NoDeleteMessage();
    static QString NoOrdinateMessage();
    static QString MissingCoordinateMessage(const QString& Column);

    // Only the checked kind is written.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Every kind the file holds is read; the last one found stays checked.
    void LoadFromXml(TXmlNode Element) override;

private:
    int FNextRowId = 1;
};

// "Часть участка" of an adjacent parcel (ExistSubParcel with Number_Record).
class TSRPSubParcel4Page : public TChildPage4 {
public:
    TSRPSubParcel4Page();
    QString IdentifyingText() const override { return NumberRecord.Text; }
    void SetIdentifyingText(const QString& Text) override { Identify(NumberRecord.Text, Text); }
    TTextField NumberRecord = DeclaredText(SRPSubParcel4Fields(), QStringLiteral("EditNumberRecord"));
    TViewed<Geo04::TGeodataModel> Geo;
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// Registers the child classes of these pages and of the unified land use pages (once; also
// done by the sections and by the program when it is made).
void RegisterSpecify4Children();
