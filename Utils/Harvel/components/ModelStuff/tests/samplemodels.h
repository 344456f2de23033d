#pragma once
// Model classes of the tests: one of every kind of prop.
#include "arrayprop.h"
#include "dataprops.h"
#include "model.h"

#include <cstdint>

namespace modelstuff::test {

enum class TColor { Red, Green, Blue };

class TSampleItem : public TModel {
    MODELSTUFF_MODEL(TSampleItem)
public:
    static const PropInfoList& DeclaredProps();
    QString Caption;
    std::int32_t Rank = 0;
};

// Of the item class's family, but not the item class itself.
class TSampleItemDescendant : public TSampleItem {
    MODELSTUFF_MODEL(TSampleItemDescendant)
public:
    static const PropInfoList& DeclaredProps() { return TSampleItem::DeclaredProps(); }
};

class TSampleItemList : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TSampleItemList)
public:
    TSampleItemList() { SetItemClass(PropClass::Of<TSampleItem>()); }
};

// Another array class of the same items.
class TOtherItemList : public TArrayProp {
    MODELSTUFF_PROP_CLASS(TOtherItemList)
public:
    TOtherItemList() { SetItemClass(PropClass::Of<TSampleItem>()); }
};

// Bound props of every type, standalone date-time and binary props, a
// standalone text left null, a sub-model, an array and a calculated prop.
class TSampleModel : public TModel {
    MODELSTUFF_MODEL(TSampleModel)
public:
    static const PropInfoList& DeclaredProps();

    QString Title;
    double Weight = 0.0;
    double Ratio = 0.0;
    std::int32_t Count = 0;
    bool Smoker = false;
    TColor Color = TColor::Red;
    std::uint32_t Markers = 0;
    TDateTimeProp* Seen = nullptr;
    TDateProp* Birth = nullptr;
    TTimeProp* Drawn = nullptr;
    TBinaryProp* Scan = nullptr;
    TStringProp* Remark = nullptr;
    TSampleItem* Main = nullptr;
    TSampleItemList* Items = nullptr;
    std::int32_t Total = 0; // calculated

    // Fills every prop with the values of the golden file.
    void Fill();
};

// Three and two props of the same first names, for copies.
class TThreeProps : public TModel {
    MODELSTUFF_MODEL(TThreeProps)
public:
    static const PropInfoList& DeclaredProps();
    QString FileName;
    std::int32_t Size = 0;
    bool Packed = false;
};

class TTwoProps : public TModel {
    MODELSTUFF_MODEL(TTwoProps)
public:
    static const PropInfoList& DeclaredProps();
    QString FileName;
    std::int32_t Size = 0;
};

// A property with a getter only: its prop is read-only.
struct TReadOnly : TModel {
    MODELSTUFF_MODEL(TReadOnly)
public:
    static const PropInfoList& DeclaredProps()
    {
        static const PropInfoList props = {declare::Integer("Answer", &TReadOnly::Answer)};
        return props;
    }
    std::int32_t Answer() const { return 42; }
};

} // namespace modelstuff::test
