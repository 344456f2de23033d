#pragma once
// Array props: props that hold an ordered list of items, all of one class
// (in practice one model class). A model declares one as an Object property
// of a TArrayProp descendant that names its item class in its constructor:
//
//   class TFileInfoList : public TArrayProp {
//       MODELSTUFF_PROP_CLASS(TFileInfoList)
//   public:
//       TFileInfoList() { SetItemClass(PropClass::Of<TFileInfo>()); }
//   };
#include "model.h"

#include <functional>
#include <vector>

namespace modelstuff {

// Orders two items: negative, 0 or positive as A sorts before, with or
// after B. Func is called when set, else Method, both with Tag.
class TModelCompareFunc {
public:
    using Function = int (*)(TProp* a, TProp* b, int tag);
    using MethodType = std::function<int(TProp* a, TProp* b, int tag)>;

    int Compare(TProp* a, TProp* b) const;

    Function Func = nullptr;
    MethodType Method;
    int Tag = 0;
};

TModelCompareFunc MakeCompareFunc(int tag, TModelCompareFunc::MethodType method);

class TArrayProp : public TProp {
    MODELSTUFF_PROP_CLASS(TArrayProp)
public:
    TArrayProp();

    void SetItemClass(const PropClass& itemClass) { m_itemClass = &itemClass; }
    const PropClass* ItemClass() const { return m_itemClass; }

    // Contract failure when the item class is not set.
    void Initialize() override;
    // Appends the item, which must be of the item class exactly; the array
    // owns it from then on.
    void Add(TProp* item);
    // A new item of the item class, appended; OnNewItem is called with it.
    TProp* AddNew();
    template <class T>
    T* AddNew() { return static_cast<T*>(AddNew()); }
    int Count() const { return int(m_items.size()); }
    // "Index [i] out of bounds [0 - Count()-1]" outside the list.
    TProp* Items(int index) const;
    template <class T>
    T* Items(int index) const { return static_cast<T*>(Items(index)); }
    // Destroys the item and moves the later items down by one.
    void Delete(int index);
    // Destroys the items when the array owns them; empties the list.
    void Clear() override;
    // The destination (an array prop) ends with copies of the items.
    void AssignTo(TProp* destination, bool includeCalculated) override;
    // Not stable: items that compare equal may change their order.
    void Sort(const TModelCompareFunc& compare);

    bool OwnsItems = true;
    std::function<void(TProp* item)> OnNewItem;

protected:
    ~TArrayProp() override;
    // Called before every change of the list.
    virtual void BeforeModify() {}

private:
    void CheckIndex(int index) const;
    void ReleaseItems();
    void QuickSortItems(int left, int right, const TModelCompareFunc& compare);

    std::vector<TProp*> m_items;
    const PropClass* m_itemClass = nullptr;
};

} // namespace modelstuff
