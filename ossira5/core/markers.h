#pragma once
// Per-marker lookups. Marker numbers: 1 AFP, 2 HCG, 3 uE3, 4 PAPP-A, 5 free
// beta-hCG first trimester, 6 free beta-hCG second trimester, 7 inhibin.
//
// The list lookups read the active list ids of the settings record
// (`Settings`); their two-argument forms take any record with the fields
// MedianListAFP .. MedianListInh and WeightRegrListAFP .. WeightRegrListInh.
#include <QString>

namespace ossira5 {

// "AFP", "HCG", "UE3", "PAPP", "FB1st", "FB2nd", "Inh"; "FB" for 5 and 6
// when `trimester` is false; empty for any other number.
QString MarkerShortName(int marker, bool trimester);

namespace detail {
template <class Settings>
const int* medianListField(const Settings& s, int marker) {
    switch (marker) {
    case 1: return &s.MedianListAFP;
    case 2: return &s.MedianListHCG;
    case 3: return &s.MedianListuE3;
    case 4: return &s.MedianListPAPP;
    case 5: return &s.MedianListFB1st;
    case 6: return &s.MedianListFB2nd;
    case 7: return &s.MedianListInh;
    default: return nullptr;
    }
}
template <class Settings>
const int* weightRegrListField(const Settings& s, int marker) {
    switch (marker) {
    case 1: return &s.WeightRegrListAFP;
    case 2: return &s.WeightRegrListHCG;
    case 3: return &s.WeightRegrListuE3;
    case 4: return &s.WeightRegrListPAPP;
    case 5: return &s.WeightRegrListFB1st;
    case 6: return &s.WeightRegrListFB2nd;
    case 7: return &s.WeightRegrListInh;
    default: return nullptr;
    }
}
} // namespace detail

// The marker's active median-list id; 1 for any other number.
template <class Settings>
int ActMedianListOrOne(const Settings& settings, int marker) {
    const int* f = detail::medianListField(settings, marker);
    return f ? *f : 1;
}

// The marker's active median-list id; 0 for any other number.
template <class Settings>
int ActMedianListOf(const Settings& settings, int marker) {
    const int* f = detail::medianListField(settings, marker);
    return f ? *f : 0;
}

// The marker's active weight-regression-list id; 0 for any other number.
template <class Settings>
int ActWeightRegrListOf(const Settings& settings, int marker) {
    const int* f = detail::weightRegrListField(settings, marker);
    return f ? *f : 0;
}

// The same on `Settings`.
int ActMedianListOrOne(int marker);
int ActMedianListOf(int marker);
int ActWeightRegrListOf(int marker);

} // namespace ossira5
