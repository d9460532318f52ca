#pragma once
// Child pages of the parcel pages, for both plan schemas: a page lists its children in grids
// (one grid per list) and hangs them under its node in the window's tree. The schemas differ in
// their kinds tables (ParcelModels.h, cadastre4/Parcels4Model.h); what a list, a child and a set
// of children are is said once here.

#include "PageModel.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

// One grid column of a list: the field its rows show.
struct TChildListField {
    QString Name;  // BLOCK, ZU, DEFINITION, NUMBERPP
    QString Title; // grid title
    int Width = 0; // characters
};

// One list of a page: its controls are named by the suffix (TableNewParcel, GridNewParcel,
// ButtonAddNewParcel ...).
struct TChildList {
    QString Suffix;
    QString Heading; // label above the grid
    QList<TChildListField> Fields;
};

class TChildSet;

// A page that is a child of another page: a row of one of its parent's lists and a node under the
// parent's node.
class TChildPage : public TPageModel {
public:
    int Id = 0;
    // The list it stands in.
    virtual const TChildList* ListOf() const = 0;
    // Node caption.
    virtual QString Caption() const = 0;
    // The grid's text of one field of its row.
    virtual QString RowField(const QString& Field) const = 0;
    // Image of its node in the structure tree.
    virtual int Image() const = 0;
    // The children its own page lists; nullptr when it has none.
    virtual TChildSet* OwnChildren() { return nullptr; }
};

// The children of one page in tree order, whatever their list.
class TChildSet {
public:
    virtual ~TChildSet() = default;
    virtual int Count() const = 0;
    virtual TChildPage* PageAt(int Index) const = 0;
    // With all its descendants.
    virtual void Remove(int Id) = 0;
    bool IsEmpty() const { return Count() == 0; }
    TChildPage* FindPage(int Id) const;
    // The children of one list, in tree order.
    QList<TChildPage*> PagesOf(const TChildList& List) const;
    // Each child appends its element under Parent, in tree order; a failed check names the child
    // (or the descendant that failed) as its source.
    void SaveEach(TXmlNode Parent, TSaveContext& Context) const;
};

// The set over one schema's child class.
template <class TChild> class TChildSetOf : public TChildSet {
public:
    int Count() const override { return int(FItems.size()); }
    TChild* PageAt(int Index) const override { return FItems[size_t(Index)].get(); }
    void Remove(int Id) override {
        std::erase_if(FItems, [Id](const std::unique_ptr<TChild>& c) { return c->Id == Id; });
    }
    void Clear() { FItems.clear(); }
    const std::vector<std::unique_ptr<TChild>>& Items() const { return FItems; }
    TChild* Find(int Id) const { return static_cast<TChild*>(FindPage(Id)); }
    QList<TChild*> OfList(const TChildList& List) const {
        QList<TChild*> out;
        for (const auto& c : FItems)
            if (c->ListOf() == &List)
                out << c.get();
        return out;
    }

protected:
    TChild& Append(std::unique_ptr<TChild> Child) {
        FItems.push_back(std::move(Child));
        return *FItems.back();
    }

private:
    std::vector<std::unique_ptr<TChild>> FItems;
};
