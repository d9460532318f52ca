#pragma once
// The page base of the document editors without widgets: the values of a page's controls, the
// save context of one save command, the validators that turn control values into XML values,
// the comma-list readers and writers, area units and document rows.

#include "ControlException.h"
#include "PlanValues.h"
#include "XmlDom.h"

#include "core/ValueKinds.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>

// The value of an edit: Name is the control's objectName (where a failed check points), Hint
// the field name in messages.
struct TTextField {
    QString Name;
    QString Hint;
    int MaxLength = 0; // 0: no limit (the edit's limit on typing)
    QString Text;
    // The field as its window's table declares it (DeclaredText); nullptr for one not yet declared.
    const TFieldDecl* Decl = nullptr;
};

// The value of a date edit; a null date is no date.
struct TDateField {
    QString Name;
    QString Hint;
    QDate Date;
    // What the user typed when it is no date ("31.02.2014"): the field is refused while it stands.
    QString Refused = {};
    const TFieldDecl* Decl = nullptr;
};

// A page's field made from its window's table: the control, the caption and the width come from
// the declaration, which the field then reads by.
TTextField DeclaredText(const TFieldTable& Table, const QString& Control);
TDateField DeclaredDate(const TFieldTable& Table, const QString& Control);
// "'31.02.2014' - неверная дата"
QString WrongDateMessage(const QString& Text);
// The earliest date a date field shows and takes (the day before it marks an empty field): an
// earlier one, typed or read, is refused rather than shown blank and written.
QDate EarliestDate();

// One save command: the window's template flag, the applied-file service, and what must happen
// only once the file is written.
struct TSaveContext {
    bool TemplateMode = false;
    // Applied file named in a document -> reference in the plan ("Images\x"); unset keeps the name.
    std::function<QString(const QString&)> PlaceAppliedFile;
    QList<std::function<void()>> AfterWrite;
    // Told when a child page of a list has appended its element under Parent, so that a writer of
    // a large document may write that element out and free it.
    std::function<void(TXmlNode Parent)> ChildSaved;
    // Told when a page has appended part of a large element's children (the points of a ring)
    // under Element, so that a writer may write out what Element holds so far and free it. Those
    // children are then no longer in the tree.
    std::function<void(TXmlNode Element)> PartMade;
};

// A page's state: what the window saves, loads and asks.
class TPageModel {
public:
    virtual ~TPageModel() = default;
    // Checks the page and appends its element(s) under Parent; a failed check raises
    // EControlException naming the control.
    virtual void SaveToXml(TXmlNode Parent, TSaveContext& Context) = 0;
    // Fills the page from Element; nullptr leaves it as created.
    virtual void LoadFromXml(TXmlNode Element) = 0;
    // A list section of a large plan read as the file streams in, so that no more than one child
    // is held parsed at a time: BeginLoad with the element without its children, then LoadChild
    // with each element child in the file's order; the same as LoadFromXml of the whole element.
    virtual bool LoadsByChild() const { return false; }
    virtual void BeginLoad(TXmlNode) {}
    virtual void LoadChild(TXmlNode) {}
    // Whether LoadChild takes a child of that name read with its points flat (Xml::TFlatScope):
    // only a page that reads them through the geometry models, and keeps no copy of the element
    // (the Borders of an Entity_Spatial are read without their children too).
    virtual bool TakesFlatPoints(const QString&) const { return false; }
    virtual TClassifierList ListCoordSystems() const { return {}; }
};

// A list section that is always read child by child: the whole element is read by the same steps.
class TChildLoadedPage : public TPageModel {
public:
    void LoadFromXml(TXmlNode Element) final;
    bool LoadsByChild() const final { return true; }
};

// Saves one child page of a list and tells ChildSaved; a failed check names the innermost page
// that failed, so that the window finds the control on its page.
void SaveChildPage(TPageModel& Page, TXmlNode Parent, TSaveContext& Context);

// Text as read from a document, shared with every equal short text read before it: the values a
// large plan repeats from parcel to parcel and point to point (codes, accuracies, names of places)
// are then held once. A long text is returned as it is.
QString SharedText(const QString& Text);

QString RequiredFieldMessage(const QString& Hint);
QString PositiveIntMessage(const QString& Hint);
QString RealNumberMessage(const QString& Hint, int MaxLength, int MaxFraction);

// "Недопустимый символ в поле ..." naming the field and the value with the character shown.
QString ForbiddenCharMessage(const QString& Hint, const QString& Text);
// Raises EControlException at the field when its text holds a character XML cannot hold.
void RefuseForbiddenChars(const TTextField& Field);
// The field's text as it is, checked as above: for a field written whatever it holds.
const QString& TextOf(const TTextField& Field);
// The text as typed, or nothing for an empty text; a text with a character XML cannot hold is
// refused at the field, in a template too; a required empty value raises the
// required-field message unless the window saves a template.
std::optional<QString> ValueOfControl(const TTextField& Field, bool Optional, const TSaveContext& Context);
std::optional<QString> ValueOfControl(const TDateField& Field, bool Optional, const TSaveContext& Context);
// A whole number above 0, written without leading zeros; format errors raise in template mode too.
std::optional<QString> PositiveIntOfControl(const TTextField& Field, bool Optional,
                                            const TSaveContext& Context);
// A decimal of at most MaxLength characters and MaxFraction decimals, typed with "." or ",";
// written with "." as the digits were typed, without trailing zeros of the fraction.
std::optional<QString> RealOfControl(const TTextField& Field, bool Optional, int MaxLength, int MaxFraction,
                                     const TSaveContext& Context);
void RequireFilled(const TTextField& Field, const TSaveContext& Context);
void RequireFilled(const TDateField& Field, const TSaveContext& Context);

// A declared field read by its rule: nothing for an empty field its rule lets be empty (or any
// empty field of a template), the text exactly as typed or the date as the document writes it
// otherwise. A required empty field, or a value its kind refuses, raises EControlException at the
// control, naming the field's caption; a template refuses a value that cannot be written too.
std::optional<QString> ValueOfField(const TTextField& Field, const TSaveContext& Context);
std::optional<QString> ValueOfField(const TDateField& Field, const TSaveContext& Context);
// A declared field that its page requires only in some states (a mode, a kind of contour): when
// Required, an empty one is refused outside a template with the required-field words, naming the
// field's caption; the rest of its rule is its table's.
void RequireFilledIf(const TTextField& Field, bool Required, const TSaveContext& Context);
// The table with the refusal of each of its numbers in the words of PositiveIntOfControl, which
// the page reads them with after their reader.
TFieldTable WithPositiveIntWords(TFieldTable Table);

// Area-unit codes of the state cadastre; an unknown input gives an empty text.
QString AreaUnitCode(const QString& Name);
QString AreaUnitName(const QString& Code);
QString AreaCodeOfMapUnit(const QString& MapUnit);
QString MapUnitOfAreaCode(const QString& Code);
QStringList AreaUnitNames();

// The items of a comma list as the writers take them: a double-quoted item keeps its commas
// and blanks (a doubled quote is one quote), items are trimmed, empty items are dropped. With
// BlanksSeparate, runs of blanks separate items as commas do.
QStringList SplitCommaList(const QString& Text, bool BlanksSeparate);
// The items joined by commas, quoting an item that holds a comma, a quote or outer blanks, so
// that SplitCommaList gives them back.
QString JoinCommaList(const QStringList& Items);

// Child texts of Element joined by commas; empty for nullptr.
QString TextListOf(TXmlNode Element);
// CadastralNumber followed by Definition of each child, joined by commas.
QString NumberDefinitionListOf(TXmlNode Element);

void SaveNumberList(const QString& Text, TXmlNode Parent, const QString& ElementName);

// A list field of a version-04 plan's page (NumberListItems4): the field read by its declaration,
// then its items sorted and read as ReadNumberList4 does; a refusal raises EControlException at
// the field, naming its caption and the item.
TNumberList4 NumberListOf4(const TTextField& Field, const TSaveContext& Context);
// ElementName under Parent holding the list's children in the schema's order: the cadastral
// numbers, then the other numbers (Number) or designations (Definition), or the one Other;
// nothing for an empty list.
void WriteNumberList4(const TNumberList4& List, TXmlNode Parent, const QString& ElementName);
// The list element Name of Element joined as Field shows it (TextListOf), read by the field's rule
// as the plan opens: empty when absent; what the rule refuses (a control character) raises
// GeoCommon::EPointValueError naming the element and the field.
QString LoadedListText(const TTextField& Field, TXmlNode Element, const QString& Name);

// Area, Innccuracy (so spelled in the schema) and Unit children of an area group.
struct TAreaTexts {
    QString Area;
    QString Inaccuracy;
    QString UnitName; // AreaUnitName of Unit; empty for an unknown code
};
TAreaTexts LoadAreaWithUnit(TXmlNode Element);

// Surname, first name and patronymic, each right-trimmed, joined by blanks, right-trimmed.
QString JoinFullName(const QString& Surname, const QString& First, const QString& Patronymic);
// The same of the Surname, First and Patronymic children of a FIO element.
QString FullNameOfFio(TXmlNode Fio);

// A document kept by a page: display copies and the document's element as a complete UTF-8
// XML document.
struct TDocumentRow {
    int Id = 0;
    QString Name, Series, Number;
    QDate Date;
    QByteArray Xml;
};

// Nothing for nullptr; a malformed Date raises and leaves no row.
std::optional<TDocumentRow> LoadDocumentRow(TXmlNode Element);
// The rows of the documents under the Documents child of Element, in order; none when it is absent.
// A malformed Date raises.
QList<TDocumentRow> LoadDocumentsOf(TXmlNode Element);
// Rows of a record's list, found by their Id. A new row takes NextId, which moves on, so that an
// id is not given again after a deletion; answers it.
template <class TRow> int AddRowWithId(QList<TRow>& Rows, TRow Row, int& NextId) {
    Row.Id = NextId++;
    Rows << Row;
    return Row.Id;
}
// The first "ID_n", n counting up from From, that no row's CsId holds.
template <class TRow> QString FreeCsIdOf(const QList<TRow>& Rows, int From) {
    for (int n = From;; ++n) {
        const QString id = QStringLiteral("ID_%1").arg(n);
        if (std::none_of(Rows.begin(), Rows.end(), [&](const TRow& r) { return r.CsId == id; }))
            return id;
    }
}
// A coordinate system row added without a Cs_Id takes the first free one from From on.
template <class TRow> int AddCoordSystemRow(QList<TRow>& Rows, TRow Row, int& NextId, int From) {
    if (Row.CsId.isEmpty())
        Row.CsId = FreeCsIdOf(Rows, From);
    return AddRowWithId(Rows, std::move(Row), NextId);
}
template <class TRow> void ReplaceRowById(QList<TRow>& Rows, const TRow& Row) {
    for (TRow& r : Rows)
        if (r.Id == Row.Id)
            r = Row;
}
template <class TRow> void RemoveRowById(QList<TRow>& Rows, int Id) {
    Rows.removeIf([Id](const TRow& r) { return r.Id == Id; });
}
// Appends the row's element under Parent with its AppliedFiles names placed through the
// context; the row takes the rewritten references only after the plan was written.
void SaveDocumentRow(TXmlNode Parent, TDocumentRow& Row, TSaveContext& Context);
