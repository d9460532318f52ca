#pragma once
// The parcel pages of a schema-04 plan without widgets: the child page lists every parcel page
// keeps (children with stable ids in tree order), the formation section, the new and changed
// parcels, the parcel parts and the section of new parts. The page widgets show these states.

#include "Encumbrance4Model.h"
#include "Geodata4Model.h"

#include "cadastre/Address.h"
#include "cadastre/PageModel.h"
#include "cadastre/ParcelModels.h" // TViewed, what new parcels of both schemas share

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One child kind: how its node and the caption field of its row look.
struct TChildKind4 {
    QString ChildClass;      // "TFormNewParcel4"
    int Image = 0;           // image and selected image in the structure tree
    QString Placeholder;     // caption of a new child until its identifying edit changes
    QString CaptionField;    // field of the parent's link row ("DEFINITION")
    QString IdentifyingEdit; // "EditDefinition"
    QString EmptyCaption;    // caption once the identifying edit was emptied
    QString Element;         // element the child writes ("NewParcel")
};
// The child kinds of the parcel pages; nullptr for an unknown class.
const QList<TChildKind4>& ChildKinds4();
const TChildKind4* ChildKind4(const QString& ChildClass);

// One link table of a page: its grid's columns and the kinds of children it holds.
struct TChildList4 : TChildList {
    QStringList ChildClasses; // the first is what "Добавить" makes when there is no menu
};

class TChildPages4;

// A page that is a child of another page.
// Its id is unique in the program's run.
class TChildPage4 : public TChildPage {
public:
    const TChildKind4* Kind = nullptr;
    const TChildList4* List = nullptr;
    QString ClassName() const { return Kind ? Kind->ChildClass : QString(); }
    const TChildList* ListOf() const override { return List; }
    int Image() const override { return Kind ? Kind->Image : 7; }
    TChildSet* OwnChildren() override;

    // The identifying value (what the identifying edit holds).
    virtual QString IdentifyingText() const = 0;
    // The identifying edit's change: the caption follows it from now on.
    virtual void SetIdentifyingText(const QString& Text) = 0;
    // Node caption: the identifying text; while empty the placeholder, or the empty caption once
    // the edit was changed.
    QString Caption() const override;
    // The grid's text of one field of its row; the caption field shows Caption().
    QString RowField(const QString& Field) const override;
    // The page's own child lists, nullptr when it has none.
    virtual TChildPages4* Children() { return nullptr; }
    // The plan's coordinate systems, for the geodata frame (set by the plan's sections).
    std::function<TClassifierList()> CoordSystems;

protected:
    // The identifying edit's change into Target: the caption follows it from now on.
    void Identify(QString& Target, const QString& Text) {
        Target = Text;
        FCaptionEdited = true;
    }
    bool FCaptionEdited = false;
};

// The pages of child classes that are built elsewhere: registered at start-up; until then a
// child of that kind is kept as read and written back unchanged.
using TChildFactory4 = std::function<std::unique_ptr<TChildPage4>()>;
void RegisterChildClass4(const QString& ChildClass, TChildFactory4 Factory);
bool HasChildClass4(const QString& ChildClass);

// A child whose page is not built: its element kept as read.
class TKeptChildPage4 : public TChildPage4 {
public:
    QString IdentifyingText() const override { return FText; }
    void SetIdentifyingText(const QString& Text) override { Identify(FText, Text); }
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;

private:
    TXmlDocument FElement;
    QString FText;
};

// The children of one page, whatever their list, in tree order.
class TChildPages4 : public TChildSetOf<TChildPage4> {
public:
    // A new last child of that class in List; nullptr when the class has no page (not built).
    TChildPage4* Add(const TChildList4& List, const QString& ChildClass);
    // Add followed by the child's LoadFromXml; a class without page keeps the element.
    TChildPage4& Load(const TChildList4& List, const QString& ChildClass, TXmlNode Element);
    // The child or a descendant with that id.
    TChildPage4* FindDeep(int Id) const;
    // Coordinate systems handed to every child (and to children added later).
    std::function<TClassifierList()> CoordSystems;
};

// The typed fields of the parcel pages (new, changed and existing parcels and their parts), as
// those pages declare them: a control of one name means one field on every page that has it.
const TFieldTable& Parcels4Fields();
// The kind of use of a new parcel, chosen from the classifier's list: a code of it, or none. A plan
// giving another is refused as it opens.
const TFieldTable& Utilization4Fields();
// The lists typed in one field of the new and of the changed parcel's pages, under each page's
// captions; their items are read as NumberListItems4 says.
const TFieldTable& NewParcelLists4();
const TFieldTable& ChangeParcelLists4();
// The identifying field (EditDefinition) of each kind of part, as its page declares it: the
// designation of a formed or new part, the record number or entry parcel of an existing part,
// the record number of an unchanged part.
const TFieldTable& FormSubParcel4Fields();
const TFieldTable& ExistSubParcel4Fields();
const TFieldTable& InvariableSubParcel4Fields();
const TFieldTable& NewSubParcel4Fields();

// Area, Unit "055" and Innccuracy of parcels and parts; whole numbers above zero.
struct TArea4 {
    TTextField Area = DeclaredText(Parcels4Fields(), QStringLiteral("EditArea"));
    TTextField Innc = DeclaredText(Parcels4Fields(), QStringLiteral("EditAreaInnc"));
    QString Unit = QStringLiteral("055"); // kept as read
    enum TInnc { InncRequired, InncOptional, InncNone };
    // Appends Area under Parent; required values may be empty in template mode (written empty).
    void SaveToXml(TXmlNode Parent, TInnc Mode, const TSaveContext& Context) const;
    void LoadFromXml(TXmlNode AreaElement);
};

// Messages of these pages.
QString NoParcelGeodataMessage4();     // new parcel
QString NoPartGeodataMessage4();       // parts of parcels
QString NoNewPartGeodataMessage4();    // new parts
QString ContourNumberMissingMessage4();
QString ContourAreaMissingMessage4();

// "Образование участков" (FormParcels).
class TParcels4Page : public TChildLoadedPage {
public:
    TParcels4Page();
    static QStringList MethodNames(); // codes "1".."6"
    static const TChildList4& NewParcelList();
    static const TChildList4& ChangeParcelList();
    static const TChildList4& SpecifyRelatedParcelList();
    static QList<const TChildList4*> Lists();

    // Empty: none chosen (a file without a method); another text is kept as read.
    QString MethodCode = QStringLiteral("1");
    TChildPages4 Children;

    // The children as FormParcels holds them: new, changed, then adjacent parcels, each kind in
    // tree order (the state's schema fixes that order, whatever order they were added in).
    QList<TChildPage4*> WrittenOrder() const;

    // Nothing without children; a missing method is a required field.
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void BeginLoad(TXmlNode Element) override;
    void LoadChild(TXmlNode Child) override;
    bool TakesFlatPoints(const QString& ChildName) const override;
};

// The pages ordered by the rank of the element each writes in Elements (stable: tree order within a
// kind; an element not named goes last).
QList<TChildPage4*> InElementOrder4(QList<TChildPage4*> Pages, const QStringList& Elements);
QList<TChildPage4*> InElementOrder4(const TChildPages4& Pages, const QStringList& Elements);
// Each page appends its element under Parent in that order; a failed check names the page (or the
// descendant that failed) as its source, as TChildSet::SaveEach does.
void SaveInOrder4(const QList<TChildPage4*>& Pages, TXmlNode Parent, TSaveContext& Context);
// The parts of a parcel under SubParcels: formed, existing, then unchanged parts, as the state's
// schema orders them.
const QStringList& PartElements4();
void SaveParts4(const TChildPages4& Parts, TXmlNode SubParcels, TSaveContext& Context);

// "Сведения об образуемых частях": the NewSubParcel elements of Package.
class TNewSubParcels4Page : public TChildLoadedPage {
public:
    TNewSubParcels4Page();
    static const TChildList4& NewSubParcelList();
    TChildPages4 Children;
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    // Read from Package.
    void BeginLoad(TXmlNode Element) override;
    void LoadChild(TXmlNode Child) override;
    bool TakesFlatPoints(const QString& ChildName) const override;
};

// Whether the pages that read an element of that name (a parcel, a part, a package's list item)
// read its points through the geometry models only, so that it may be read with its points flat;
// true for a name no page reads.
bool ReadsPointsFlat4(const QString& Element);

// "Образование участка" (NewParcel).
class TNewParcel4Page : public TChildPage4 {
public:
    TNewParcel4Page();
    static const TChildList4& SubParcelList();
    static QStringList ForestUseNames(); // "<не указано>", then codes 234001000000 ...
    static QString ForestUseCodeOf(int Index); // empty for 0
    static int ForestUseIndexOf(const QString& Code); // -1 for an unknown code

    QString IdentifyingText() const override { return Definition.Text; }
    void SetIdentifyingText(const QString& Text) override { Identify(Definition.Text, Text); }
    QString RowField(const QString& Field) const override;
    TChildPages4* Children() override { return &Parts; }

    TTextField Block = DeclaredText(Parcels4Fields(), QStringLiteral("EditBlock"));
    TTextField Definition = DeclaredText(Parcels4Fields(), QStringLiteral("EditDefinition"));
    TTextField PrevNumbers = DeclaredText(NewParcelLists4(), QStringLiteral("EditPrevNumbers"));
    TTextField ProvNumbers = DeclaredText(NewParcelLists4(), QStringLiteral("EditProvNumbers"));
    TTextField InnerNumbers = DeclaredText(NewParcelLists4(), QStringLiteral("EditInnerNumbers"));
    TArea4 Area;
    TAddress Address;
    TClassifierList Categories;   // "GKN\dCategories.xsd"
    TClassifierList Utilizations; // "GKN\dUtilizations.xsd"
    QString CategoryCode;         // first category when created; kept as read
    std::optional<TDocumentRow> DocCategory;
    bool NaturalObject = false;
    QString ForestUseCode; // empty: "<не указано>"; kept as read
    TTextField ForestCategory = DeclaredText(Parcels4Fields(), QStringLiteral("EditForestCategory"));
    QString UtilizationCode; // empty: none chosen; kept as read
    TTextField ByDoc = DeclaredText(Parcels4Fields(), QStringLiteral("EditByDoc"));
    TTextField AdditionalName = DeclaredText(Parcels4Fields(), QStringLiteral("EditAdditionalName"));
    std::optional<TDocumentRow> DocUtilization;
    TChildPages4 Parts;
    TViewed<Geo04::TGeodataModel> Geo;
    TTextField MinArea = DeclaredText(Parcels4Fields(), QStringLiteral("EditMinArea"));
    TTextField MaxArea = DeclaredText(Parcels4Fields(), QStringLiteral("EditMaxArea"));
    TTextField Note = DeclaredText(Parcels4Fields(), QStringLiteral("MemoNote"));

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// An item of the menu of "Добавить" of a parts list: caption, child class, and the label the new
// page gets (empty: its own).
struct TPartMenuItem4 {
    QString Name, Caption, ChildClass, Rename;
};
// The parts list of changed and specified parcels and of unified land uses (TableSubParcel):
// formed, existing and unchanged parts.
const TChildList4& PartList4();
// A part of the menu's kind at the end of Parts, renamed as the menu says.
TChildPage4* AddPart4(TChildPages4& Parts, const QList<TPartMenuItem4>& Menu, const QString& ChildClass);
// The SubParcels children of the menu's kinds, as read (no renaming).
void LoadParts4(TChildPages4& Parts, const QList<TPartMenuItem4>& Menu, TXmlNode SubParcels);

// "Изменение участка" (ChangeParcel).
class TChangeParcel4Page : public TChildPage4 {
public:
    static const TChildList4& SubParcelList() { return PartList4(); }
    using TMenuItem = TPartMenuItem4;
    static const QList<TMenuItem>& SubParcelMenu();

    QString IdentifyingText() const override { return ZU.Text; }
    void SetIdentifyingText(const QString& Text) override { Identify(ZU.Text, Text); }
    QString RowField(const QString& Field) const override;
    TChildPages4* Children() override { return &Parts; }

    TTextField Block = DeclaredText(Parcels4Fields(), QStringLiteral("EditBlock"));
    TTextField ZU = DeclaredText(Parcels4Fields(), QStringLiteral("EditZU"));
    TTextField ProvNumbers = DeclaredText(ChangeParcelLists4(), QStringLiteral("EditProvNumbers"));
    TTextField InnerNumbers = DeclaredText(ChangeParcelLists4(), QStringLiteral("EditInnerNumbers"));
    bool EZ = false;
    TTextField DeleteNumbers = DeclaredText(ChangeParcelLists4(), QStringLiteral("EditDeleteNumbers"));
    TTextField Note = DeclaredText(Parcels4Fields(), QStringLiteral("MemoNote"));
    TChildPages4 Parts;

    // A part of the menu's kind at the end, renamed as the menu says.
    TChildPage4* AddPart(const QString& ChildClass);

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// What the three parcel parts share: identifying edit with its label, realty flag, area and
// encumbrance.
class TSubParcel4Base : public TChildPage4 {
public:
    QString IdentifyingText() const override { return Definition.Text; }
    void SetIdentifyingText(const QString& Text) override { Identify(Definition.Text, Text); }

    QString DefinitionLabel; // Label1
    // Declared by each kind of part (its constructor); the edit takes 50 characters.
    TTextField Definition{QStringLiteral("EditDefinition"), {}, 50, {}};
    // The parent's name of the identifying value: label and hint (pages added from a menu).
    void Rename(const QString& Text);
    bool Realty = false;
    TArea4 Area;
    TViewed<TEncumbrance4> Encumbrance;

protected:
    TSubParcel4Base();
    void LoadCommon(TXmlNode Element);
    void SaveRealty(TXmlNode Element) const;
};

// A part with geodata (formed or existing part).
class TGeoSubParcel4Base : public TSubParcel4Base {
public:
    TViewed<Geo04::TGeodataModel> Geo;

protected:
    TGeoSubParcel4Base();
    // Area with accuracy, encumbrance, geodata.
    void SaveBody(TXmlNode Element, TSaveContext& Context);
    void LoadBody(TXmlNode Element);
};

// "Часть участка": FormSubParcel.
class TFormSubParcel4Page : public TGeoSubParcel4Base {
public:
    TFormSubParcel4Page();
    static QString TabCaption();
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// "Часть участка": ExistSubParcel (Number_Record or CadastralNumber_EntryParcel).
class TExistSubParcel4Page : public TGeoSubParcel4Base {
public:
    TExistSubParcel4Page();
    static QString TabCaption();
    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// One contour of an unchanged multi-contour part, as typed (area with "." or ",").
struct TSubContourRow {
    int Id = 0;
    QString Number, Area, Innc;
};

// "Часть участка": InvariableSubParcel, with the contours instead of geodata.
class TInvariableSubParcel4Page : public TSubParcel4Base {
public:
    TInvariableSubParcel4Page();
    static QString TabCaption();
    static inline const QString GridName = QStringLiteral("GridContours");
    QList<TSubContourRow> Contours;
    int AddContour(TSubContourRow Row);
    void DeleteContour(int Id);

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;

private:
    int FNextContourId = 1;
};

// "Образуемая часть участка" (NewSubParcel).
class TNewSubParcel4Page : public TChildPage4 {
public:
    TNewSubParcel4Page();
    QString IdentifyingText() const override { return Definition.Text; }
    void SetIdentifyingText(const QString& Text) override { Identify(Definition.Text, Text); }
    QString RowField(const QString& Field) const override;

    TTextField ZU = DeclaredText(Parcels4Fields(), QStringLiteral("EditZU"));
    TTextField Definition = DeclaredText(NewSubParcel4Fields(), QStringLiteral("EditDefinition"));
    bool Realty = false;
    TArea4 Area;
    TViewed<TEncumbrance4> Encumbrance;
    TViewed<Geo04::TGeodataModel> Geo;

    void SaveToXml(TXmlNode Parent, TSaveContext& Context) override;
    void LoadFromXml(TXmlNode Element) override;
};

// Registers the child classes of these pages (once; the program does it when it is made).
void RegisterParcel4Children();
