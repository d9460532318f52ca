/*
 * Finds, filters and saves children through Count and PageAt alone, whatever container a set uses.
 */
#include "ChildPages.h"

TChildPage* TChildSet::FindPage(int Id) const {
    for (int i = 0; i < Count(); ++i)
        if (TChildPage* p = PageAt(i); p->Id == Id)
            return p;
    return nullptr;
}

QList<TChildPage*> TChildSet::PagesOf(const TChildList& List) const {
    QList<TChildPage*> out;
    for (int i = 0; i < Count(); ++i)
        if (TChildPage* p = PageAt(i); p->ListOf() == &List)
            out << p;
    return out;
}

void TChildSet::SaveEach(TXmlNode Parent, TSaveContext& Context) const {
    for (int i = 0; i < Count(); ++i)
        SaveChildPage(*PageAt(i), Parent, Context);
}
