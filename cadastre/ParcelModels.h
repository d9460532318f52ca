#pragma once
// The parcel sections of a schema-03 plan without widgets: the three section pages with their
// child-page lists, the new, changed and existing parcels, the border changes of adjacent
// parcels and the parcel parts. Every child has a stable id; the window mirrors these lists in
// its tree.

#include "Address.h"
#include "ChildPages.h"
#include "EncumbranceModel.h"
#include "GeodataModel.h"
#include "PageModel.h"

#include <functional>
#include <memory>
#include <vector>

// A value that a frame may show while its page widget lives: the frame's copy is the value then,
// and it is taken back when the frame goes.
template <class T> class TViewed {
public:
    T& operator()() { return FView ? *FView : FOwn; }
    const T& operator()() const { return FView ? *FView : FOwn; }
    // View: the frame's copy (gets the value now); nullptr takes the frame's value back.
    void Bind(T* View) {
        if (View) {
            *View = FOwn;
        } else if (FView) {
            FOwn = *FView;
        }
        FView = View;
    }

private:
    T FOwn;
    T* FView = nullptr;
};

enum TParcelChildKind { pkNewParcel, pkChangeParcel, pkExistParcel, pkSpecifyRelated, pkNewSubParcel, pkSubParcel };
enum TParcelSectionKind { psFormParcels, psSpecifyParcels, psNewSubParcels };

// One child-page list of a page with the one kind of child it holds.
struct TChildListConfig : TChildList {
    QString Owner; // the page class holding the list
    QString CaptionField;
    TParcelChildKind Kind;
    int Image = 0;
    QString Placeholder;
    QString Element; // empty: any element
};
// The lists of the system, in the order of the pages.
const QList<TChildListConfig>& ChildListConfigs();
QList<const TChildListConfig*> ChildListsOf(const QString& Owner);
const TChildListConfig& PartListOf(TParcelChildKind ParcelKind);

class TParcelChild : public TChildPage {
public:
    virtual TParcelChildKind Kind() const = 0;
    // The list this child belongs to (placeholder, image, fields); set when it is added.
    const TChildListConfig* Config = nullptr;
    const TChildListConfig& List() const { return *Config; }
    const TChildList* ListOf() const override { return Config; }
    int Image() const override { return Config->Image; }
    // The text of a display field of its row (also the caption field, without placeholder).
    virtual QString FieldValue(const QString& Field) const = 0;
    // The tree caption: the caption field, or the list's placeholder when it is empty.
    QString Caption() const override;
    // The caption field shows the caption.
    QString RowField(const QString& Field) const override;
};

// Children in tree order, whatever their list.
class TChildPages : public TChildSetOf<TParcelChild> {
public:
    // A new child of that kind at the end; answers it.
    TParcelChild& Add(TParcelChildKind Kind, const TChildListConfig& List);

private:
    int FNextId = 1;
};

// "Образование участков", "Уточнение границ", "Сведения об образуемых частях".
class TParcelSectionPage : public TChildLoadedPage {
public:
    explicit TParcelSectionPage(TParcelSectionKind Kind) : FKind(Kind) {}
    TParcelSectionKind SectionKind() const { return FKind; }
    QString OwnerClass() const;
    QList<const TChildListConfig*> Lists() const { return ChildListsOf(OwnerClass()); }
    TChildPages Children;

    // FormParcels / SpecifyParcels with the children, none without children; the parts of
    // NewSubParcels directly under Parent.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Read from the section element (NewSubParcels: Package); children of other names are skipped.
    void BeginLoad(TXmlNode Element) override;
    void LoadChild(TXmlNode Child) override;
    bool TakesFlatPoints(const QString& ChildName) const override;

private:
    TParcelSectionKind FKind;
};

// What the new, changed and existing parcels share: block, number, the part list and encumbrances.
class TParcelWithParts : public TParcelChild {
public:
    // Fields: the table of the page's window, which declares the fields shared here too.
    explicit TParcelWithParts(const TFieldTable& Fields);
    TTextField Block;
    TTextField InnerNumbers;
    TChildPages Parts;
    TViewed<TEncumbranceList> Encumbrances;
    TChildSet* OwnChildren() override { return &Parts; }

protected:
    void SaveParts(TXmlNode Element, TSaveContext& Context) const;
    void LoadParts(TXmlNode Element);
    void LoadEncumbrances(TXmlNode Element);
    // Block and InnerNumbers as the element gives them, each read by its declared rule.
    void LoadShared(TXmlNode Element);
};

// The area group of parcels and parts: Area, Unit, Innccuracy.
struct TAreaFields {
    // Fields: the table of the page's window, which declares EditArea and EditAreaInnc.
    explicit TAreaFields(const TFieldTable& Fields);
    TTextField Area;
    QString UnitCode = QStringLiteral("055"); // kept as read, also when unknown
    TTextField Innc;
    // Nothing when both numbers are empty (a template); checks as the page requires.
    void SaveToXml(TXmlNode Parent, const TSaveContext& Context) const;
    // Where: the element's place, as a refusal of a number it holds names it.
    void LoadFromXml(TXmlNode Area, const QString& Where);
};

// The rule of an area or its inaccuracy typed on a parcel page: a decimal of 20 characters, two
// of its digits after the separator, read as its text.
TValueRule ParcelAreaRule();

struct TUtilizationRow {
    int Id = 0;
    QString Kind; // classifier code, kept as read
    QString ByDoc;
};

class TNewParcelPage : public TParcelWithParts {
public:
    TNewParcelPage();
    static const TFieldTable& Fields();
    TParcelChildKind Kind() const override { return pkNewParcel; }
    QString FieldValue(const QString& Field) const override;

    static QStringList MethodNames();   // "Выдел" ... codes "1".."6"
    static QStringList ParcelNames();   // "Землепользование" ... codes "01".."05"
    static QStringList ForestUseNames(); // "<не указано>", then codes 234001000000 ...
    static QString MethodCodeOf(int Index) { return Index < 0 ? QString() : QString::number(Index + 1); }
    static QString NameCodeOf(int Index) { return Index < 0 ? QString() : QStringLiteral("0%1").arg(Index + 1); }
    static QString ForestUseCodeOf(int Index);
    static int MethodIndexOf(const QString& Code);
    static int NameIndexOf(const QString& Code);
    static int ForestUseIndexOf(const QString& Code);
    static inline const QString MultiContourName = QStringLiteral("05");

    TTextField PrevNumbers = DeclaredText(Fields(), QStringLiteral("EditPrevNumbers"));
    TTextField ProvNumbers = DeclaredText(Fields(), QStringLiteral("EditProvNumbers"));
    TAreaFields Area{Fields()};
    QString CategoryCode; // empty: none chosen; kept as read
    TClassifierList Categories;
    QString NameCode = QStringLiteral("01");  // empty: none; kept as read
    TTextField AdditionalName = DeclaredText(Fields(), QStringLiteral("EditAdditionalName"));
    QString MethodCode = QStringLiteral("1"); // empty: none; kept as read
    TTextField Definition = DeclaredText(Fields(), QStringLiteral("EditDefinition"));
    TAddress Address;
    bool NaturalObject = false;
    QString ForestUseCode; // empty: "<не указано>"; kept as read
    TTextField ForestCategory = DeclaredText(Fields(), QStringLiteral("EditForestCategory"));
    QList<TUtilizationRow> Utilizations;
    int AddUtilization(TUtilizationRow Row);
    // The declared cell of a row's ByDoc in the grid of kinds of use.
    static QString UtilizationByDocControl() { return QStringLiteral("GridUtilization:ByDoc"); }
    TViewed<Geo03::TGeodataModel> Geo;

    // The kind against the contours; a Yes raises at ComboBoxName telling that nothing was saved.
    void CheckMultiContourKind();
    // Brings a control into view before a question about it (set by the page widget).
    std::function<void(const QString& ControlName)> Reveal;
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;

private:
    int FNextUtilizationId = 1;
};

// The changed parcel (ChangeParcel) and the existing parcel (ExistParcel).
class TChangeParcelPage : public TParcelWithParts {
public:
    TChangeParcelPage() : TParcelWithParts(Fields()) {}
    static const TFieldTable& Fields();
    TParcelChildKind Kind() const override { return pkChangeParcel; }
    QString FieldValue(const QString& Field) const override;

    TTextField ZU = DeclaredText(Fields(), QStringLiteral("EditZU"));
    TTextField ProvNumbers = DeclaredText(Fields(), QStringLiteral("EditProvNumbers"));
    bool EZ = false;
    TTextField DeleteNumbers = DeclaredText(Fields(), QStringLiteral("EditDeleteNumbers"));
    TTextField InsertNumbers = DeclaredText(Fields(), QStringLiteral("EditInsertNumbers"));
    // Items of InsertNumbers read from a Definition attribute: written back as Definition.
    QStringList ReadDefinitions;

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

class TExistParcelPage : public TParcelWithParts {
public:
    TExistParcelPage() : TParcelWithParts(Fields()) {}
    static const TFieldTable& Fields();
    TParcelChildKind Kind() const override { return pkExistParcel; }
    QString FieldValue(const QString& Field) const override;

    TTextField ZU = DeclaredText(Fields(), QStringLiteral("EditZU"));
    TAreaFields Area{Fields()};
    TViewed<Geo03::TGeodataModel> Geo;
    bool EZ = false;
    TTextField DeleteNumbers = DeclaredText(Fields(), QStringLiteral("EditDeleteNumbers"));
    TTextField InsertNumbers = DeclaredText(Fields(), QStringLiteral("EditInsertNumbers"));

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// One changed border point of an adjacent parcel, as typed (numbers with "." or ",").
struct TBorderChangeRow {
    int Id = 0;
    QString OldNum, OldX, OldY, NewNum, NewX, NewY, Delta, Zacrep;
    // The Point_Pref and Num_Geopoint OldNum and NewNum were read from: written back as given while
    // the name is still theirs joined.
    struct TGivenName {
        QString Pref, Number;
    };
    TGivenName OldGiven{}, NewGiven{};
    bool HasCoordinates() const;
};

class TSpecifyRelatedParcelPage : public TParcelChild {
public:
    static inline const QString GridName = QStringLiteral("GridChange");
    // The page's own edits; the grid's cells are BorderChangeFields (PlanValues.h).
    static const TFieldTable& Fields();
    TParcelChildKind Kind() const override { return pkSpecifyRelated; }
    QString FieldValue(const QString& Field) const override;

    TTextField ZU = DeclaredText(Fields(), QStringLiteral("EditZU"));
    QList<TBorderChangeRow> Rows;
    int AddRow(TBorderChangeRow Row);
    TClassifierList ZacrepKinds;

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;

private:
    int FNextRowId = 1;
};

// A part of a parcel (SubParcel in SubParcels) or a part being formed (NewSubParcel in Package).
class TSubParcelPage : public TParcelChild {
public:
    // New: a part being formed, named by the parcel's cadastral number.
    explicit TSubParcelPage(bool New);
    // "Часть участка" (New false) and "Образуемая часть участка" (New true).
    static const TFieldTable& Fields(bool New);
    TParcelChildKind Kind() const override { return FNew ? pkNewSubParcel : pkSubParcel; }
    QString FieldValue(const QString& Field) const override;
    bool IsNew() const { return FNew; }

    // NumberPP only on a part, ZU only on a part being formed.
    TTextField NumberPP;
    TTextField ZU;
    TTextField Definition;
    TAreaFields Area;
    bool Realty = false;
    TViewed<TEncumbrance> Encumbrance;
    TViewed<Geo03::TGeodataModel> Geo;
    // The element name read (a part list reads any child of SubParcels) and written back.
    QString ElementName;

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;

private:
    bool FNew;
};

std::unique_ptr<TParcelChild> CreateParcelChild(TParcelChildKind Kind);

// NaturalObject of a new parcel (both schemas): the forest's name code, the forest use when chosen
// and the category of protective forests.
void SaveNaturalObject(TXmlNode Parcel, const QString& ForestUseCode, const QString& ForestCategory);

// Messages of these pages.
QString NoGeodataMessage();    // parcels
QString NoPartGeodataMessage(); // parts
QString MultiContourPartMessage();
QString NoBorderChangeMessage();
QString EZWithGeodataMessage();
QString MultiContourQuestion();
QString SingleContourQuestion();
QString KindChangedNotSavedMessage();
QString KindToFixNotSavedMessage();
QString OneCoordinateMessage(int Row);
QString BorderNumberMessage(const QString& Refusal, int Row);

// Lists of cadastral numbers: split at commas only (SaveNumberList) or at commas and blanks.
QStringList EZItems(const QString& Text);
