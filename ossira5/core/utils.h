#pragma once
// Small operations used across the program.
#include "calendar.h"
#include "curves.h"
#include "fileutils.h"
#include "markers.h"
#include "maskedfield.h"
#include "numbertext.h"
#include "question.h"

#include <algorithm>

namespace ossira5 {

inline int MinOf(int a, int b) { return std::min(a, b); }
inline int MaxOf(int a, int b) { return std::max(a, b); }

} // namespace ossira5
