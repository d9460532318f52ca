#pragma once
// The unified land use pages of a schema-04 plan without widgets: the unified land use being
// specified, the new parcels that enter it and the entry parcels whose boundary is specified.

#include "Specify4Model.h"

// "Уточнение ЕЗ" (ExistEZ). Its children, in tree order, are parts, new entry parcels and
// entry parcels being specified; each writer step picks only its own kind.
class TExistEZ4Page : public TChildPage4 {
public:
    TExistEZ4Page();
    // The page's typed fields, as it declares them; its areas are those of the parcel and
    // refinement pages.
    static const TFieldTable& Fields();
    static const TChildList4& NewEntryParcelList();      // TableNewEntryParcel
    static const TChildList4& ExistEZEntryParcelList();  // TableExistEZEntryParcel

    QString IdentifyingText() const override { return ZU.Text; }
    void SetIdentifyingText(const QString& Text) override;
    QString RowField(const QString& Field) const override;
    TChildPages4* Children() override { return &Items; }

    TTextField Block = DeclaredText(Fields(), QStringLiteral("EditBlock"));
    TTextField ZU = DeclaredText(Fields(), QStringLiteral("EditZU"));
    TTextField InnerNumbers = DeclaredText(Fields(), QStringLiteral("EditInnerNumbers"));
    TArea4 Area;
    // Existing parcels that enter the unified land use, separated by commas or blanks; each one
    // a cadastral number of at most 40 characters, as are those it leaves.
    TTextField ExistEntryParcel = DeclaredText(Fields(), QStringLiteral("EditExistEntryParcel"));
    TTextField DeleteNumbers = DeclaredText(Fields(), QStringLiteral("EditDeleteNumbers"));
    TSpecifyAreas4 Other; // its note reads by this page's MemoNote
    TNeighbourList Neighbours;
    TChildPages4 Items;

    TChildPage4* AddPart(const QString& ChildClass) { return AddSpecifyPart4(Items, ChildClass); }
    TChildPage4* AddNewEntryParcel();
    TChildPage4* AddExistEZEntryParcel();

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// "Новый участок, включаемый в состав ЕЗ" (NewEntryParcel).
class TNewEntryParcel4Page : public TChildPage4 {
public:
    TNewEntryParcel4Page();
    static const TFieldTable& Fields();
    static QStringList KindNames(); // "Обособленный" ("03"), "Условный" ("04")
    static QString KindCodeOf(int Index);
    static int KindIndexOf(const QString& Code); // -1 for a code kept as read

    QString IdentifyingText() const override { return Definition.Text; }
    void SetIdentifyingText(const QString& Text) override;

    QString NameCode = QStringLiteral("03"); // kept as read when unknown
    TTextField Definition = DeclaredText(Fields(), QStringLiteral("EditDefinition"));
    TArea4 Area;
    TViewed<TEncumbrance4> Encumbrance;
    TViewed<Geo04::TGeodataModel> Geo; // new contours

    static QString MultiContourMessage();
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// "Уточняемый участок, входящий в состав ЕЗ" (ExistEZEntryParcel).
class TExistEZEntryParcel4Page : public TChildPage4 {
public:
    TExistEZEntryParcel4Page();
    static const TFieldTable& Fields();
    QString IdentifyingText() const override { return Number.Text; }
    void SetIdentifyingText(const QString& Text) override;

    TTextField Number = DeclaredText(Fields(), QStringLiteral("EditNumber"));
    TArea4 Area;
    TTextField AreaInGKN = DeclaredText(Fields(), QStringLiteral("EditAreaInGKN"));
    TViewed<TEncumbrance4> Encumbrance;
    TViewed<Geo04::TGeodataModel> Geo; // existing contours
    TTextField Note = DeclaredText(Fields(), QStringLiteral("MemoNote"));

    static QString MultiContourMessage();
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// Message of both entry parcel pages when the frame holds no contour.
QString NoEntryGeodataMessage4();
