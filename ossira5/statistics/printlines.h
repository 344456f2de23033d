#pragma once
// The texts of a statistic's chart title and printout, from the definition
// and the captions the window shows.
#include "statdefinition.h"

#include <QString>

namespace ossira5 {

struct StatCaptions {
    QString parameter; // the parameter's description
    QString method;    // the method's caption
    QString grouping;  // the grouping's caption
    QString dateKind;  // the date kind's caption
    QDate fromShown;   // the pickers' dates, shown also when a picker sets no bound
    QDate toShown;
};

// Second title line of the chart: "from-to" in the short date format, or
// "Last N measurements".
QString StatRangeTitle(const StatDefinition& d, const StatCaptions& c);
// The printout's parameter line: method and parameter ("%s %s"; [none] gives
// an empty method, so the line begins with a blank).
QString StatParameterLine(const StatDefinition& d, const StatCaptions& c);
// "%s: %s - %s" with the date kind and both dates, or "Last %d measurements".
QString StatDateRangeLine(const StatDefinition& d, const StatCaptions& c);
// Empty for [none]; "Grouped by each %d measurements"; else "Grouped by: %s".
QString StatGroupingLine(const StatDefinition& d, const StatCaptions& c);

} // namespace ossira5
