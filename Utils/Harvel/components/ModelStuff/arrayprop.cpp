/*
 * Keeps an ordered list of raw item pointers of one exact class, and creates, copies, sorts and
 * destroys those items. Items are destroyed through AdvDestroy, so one that is still referenced
 * leaves the list at once but is freed only with its last reference.
 */
#include "arrayprop.h"

#include <utility>

namespace modelstuff {

int TModelCompareFunc::Compare(TProp* a, TProp* b) const
{
    if (Func)
        return Func(a, b, Tag);
    if (Method)
        return Method(a, b, Tag);
    throw ContractFailure(QStringLiteral("TModelCompareFunc.Compare: no compare function"));
}

TModelCompareFunc MakeCompareFunc(int tag, TModelCompareFunc::MethodType method)
{
    TModelCompareFunc compare;
    compare.Method = std::move(method);
    compare.Tag = tag;
    return compare;
}

TArrayProp::TArrayProp()
{
    m_items.reserve(32);
    SetStandalone(true);
}

TArrayProp::~TArrayProp()
{
    ReleaseItems();
}

void TArrayProp::Initialize()
{
    Check(m_itemClass != nullptr, GetClassName());
}

void TArrayProp::Add(TProp* item)
{
    BeforeModify();
    Check(item != nullptr && m_itemClass != nullptr && m_itemClass->IsExactly(*item),
          (item ? item->GetClassName() : QStringLiteral("(none)")) + u':'
              + (m_itemClass ? m_itemClass->name : QStringLiteral("(none)")));
    m_items.push_back(item);
}

TProp* TArrayProp::AddNew()
{
    Check(m_itemClass != nullptr && m_itemClass->create != nullptr, GetClassName());
    TProp* item = m_itemClass->create();
    try {
        Add(item);
    } catch (...) {
        // Add refused the item or the list could not grow, so the array does not own it and it has
        // to be destroyed here.
        item->AdvDestroy();
        throw;
    }
    if (OnNewItem)
        OnNewItem(item);
    return item;
}

void TArrayProp::CheckIndex(int index) const
{
    if (index < 0 || index >= Count())
        throw ModelError(QStringLiteral("Index [%1] out of bounds [%2 - %3]").arg(index).arg(0).arg(Count() - 1));
}

TProp* TArrayProp::Items(int index) const
{
    CheckIndex(index);
    return m_items[std::size_t(index)];
}

void TArrayProp::Delete(int index)
{
    CheckIndex(index);
    BeforeModify();
    TProp* item = m_items[std::size_t(index)];
    // The pointer leaves the list before the item is destroyed, so the list never holds a dead
    // item.
    m_items.erase(m_items.begin() + index);
    item->AdvDestroy();
}

void TArrayProp::ReleaseItems()
{
    // The list is emptied first, so code run by an item's destruction finds no half-destroyed
    // items in it.
    std::vector<TProp*> items = std::exchange(m_items, {});
    m_items.reserve(items.capacity());
    if (OwnsItems) {
        for (TProp* item : items)
            item->AdvDestroy();
    }
}

void TArrayProp::Clear()
{
    BeforeModify();
    ReleaseItems();
    Changed();
}

void TArrayProp::AssignTo(TProp* destination, bool includeCalculated)
{
    auto* target = dynamic_cast<TArrayProp*>(destination);
    Check(target != nullptr, destination ? destination->GetClassName() : QStringLiteral("(none)"));
    Changing();
    target->Clear();
    // The target's own AddNew creates each copy, so OnNewItem sees the item before its values are
    // copied.
    for (TProp* item : m_items)
        item->AssignTo(target->AddNew(), includeCalculated);
    target->Changed();
}

void TArrayProp::Sort(const TModelCompareFunc& compare)
{
    // An empty list would give right = -1 and still read item 0.
    if (Count() > 0)
        QuickSortItems(0, Count() - 1, compare);
}

// Partitions around the middle item, recurses into the left part and loops on the right. With 3,
// 1, 2 the pivot is 1: the first pass gives 1, 3, 2, and the loop then sorts positions 1 and 2.
// The scans have no bounds check, so the compare function must be consistent and answer 0 for an
// item against itself.
void TArrayProp::QuickSortItems(int left, int right, const TModelCompareFunc& compare)
{
    int i = left;
    do {
        i = left;
        int j = right;
        TProp* pivot = m_items[std::size_t((left + right) / 2)];
        do {
            while (compare.Compare(m_items[std::size_t(i)], pivot) < 0)
                ++i;
            while (compare.Compare(m_items[std::size_t(j)], pivot) > 0)
                --j;
            if (i <= j) {
                std::swap(m_items[std::size_t(i)], m_items[std::size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j)
            QuickSortItems(left, j, compare);
        left = i;
    } while (i < right);
}

} // namespace modelstuff
