#pragma once
// A list of text-and-number pairs (the names and ordinals of an enumeration).
#include <QString>

#include <cstdint>
#include <vector>

namespace modelstuff {

struct TStrAndInt {
    QString Str;
    std::int32_t Int = 0;
    QString GetStr() const { return Str; }
    std::int32_t GetInt() const { return Int; }
};

class TStrAndIntList {
public:
    TStrAndIntList() { m_items.reserve(32); }
    void Clear() { m_items.clear(); }
    void Add(const QString& text, std::int32_t number) { m_items.push_back({text, number}); }
    // Contract failure outside 0 .. Count() - 1.
    const TStrAndInt& Items(int index) const;
    int Count() const { return int(m_items.size()); }

private:
    std::vector<TStrAndInt> m_items;
};

} // namespace modelstuff
