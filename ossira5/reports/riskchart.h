#pragma once
// The risk chart of the patient report: the trisomy 21 risk of the
// examination against the maternal-age risk, on a logarithmic probability
// axis over the maternal age.
#include "report/chart.h"

namespace ossira5 {

class Tf_reptriple;

struct TRiskChartInput {
    int minAge = 17, maxAge = 50;
    int cutOff = 250;          // T21 cut-off N of 1:N
    bool atDelivery = true;    // risks at delivery, else at sampling
    int gaSample = 0;          // days
    double yearFraction = 0.5; // from sampling to term, years
    double patientAge = 0;     // 0: unknown
    int risk = 0;              // N of 1:N, 0: none
};

// The year fraction from sampling to term for the age risk at sampling: the
// time left to 280 days in years, 0.5 outside 0.2 .. 0.8.
double SamplingYearFraction(int gaSample);

// The nine series and the axes of the chart.
void FillRiskChart(platform::report::Chart& chart, const TRiskChartInput& in);

// Builds the chart of the template's ppTeeChart for the current examination;
// a template without it, or any failure, leaves the report without a chart.
void BuildRiskChart(Tf_reptriple& r);

} // namespace ossira5
