/*
 * Turns the stored risk of an examination into a chart of probability over maternal age.
 * BuildRiskChart gathers settings and table values into a TRiskChartInput, and FillRiskChart draws
 * from that alone. Risks travel as N of 1:N and are inverted just before they are plotted, so a
 * smaller N lies higher. Series are numbered from 1 in the comments and from 0 in the array.
 */
#include "riskchart.h"

#include "patientreport.h"
#include "reportlabels.h"

#include "calc/calcglobals.h"
#include "calc/maternalagerisk.h"
#include "core/dm.h"
#include "core/settings.h"
#include "core/translation.h"

#include "db/table.h"

#include <algorithm>
#include <cmath>

namespace ossira5 {

using platform::report::Chart;
using platform::report::ChartSeries;
using platform::report::SeriesKind;

// Day 112 gives 168 / 365.25, about 0.46. Day 206 is the last that keeps its own value (0.203);
// day 207 falls just under 0.2 and gives 0.5. Day 0 gives about 0.77, which is within the range.
double SamplingYearFraction(int gaSample) {
    const double d = (280 - gaSample) / 365.25;
    return d >= 0.2 && d <= 0.8 ? d : 0.5;
}

namespace {

// Each series is filled on its own: a failure leaves that series as far as it got.
template <class F>
void guarded(F&& fill) {
    try {
        fill();
    } catch (...) {
    }
}

} // namespace

void FillRiskChart(Chart& chart, const TRiskChartInput& in) {
    chart.series.clear();
    const QColor colours[] = {QColor(0xFF, 0x86, 0x7D), QColor(0xFF, 0xFF, 0x00), QColor(0x00, 0x80, 0x00)};
    chart.series.resize(9);
    // These pointers lead into chart.series, so the series must not be added to or resized from
    // here on.
    ChartSeries* s[9];
    for (int i = 0; i < 9; ++i) {
        s[i] = &chart.series[static_cast<size_t>(i)];
        s[i]->kind = i < 3 ? SeriesKind::Area : SeriesKind::Line;
        s[i]->color = i < 3 ? colours[i] : QColor(Qt::black);
    }
    s[3]->flatCaps = true;

    // Gives N of 1:N for age a. At sampling, a is the age on that day: yearFraction moves it to
    // term, and the term risk is then adjusted back to the day of sampling as a probability.
    const auto ageRisk = [&](int a) {
        if (in.atDelivery)
            return AgeRiskT21AtTerm(a);
        return 1.0 / AdjustRiskToGA(in.gaSample, 1.0 / AgeRiskT21AtTerm(a + in.yearFraction));
    };
    const double cut = 1.0 / in.cutOff;

    guarded([&] { // 3: the age-risk area, capped at the cut-off
        s[2]->clear();
        s[2]->outline = false;
        for (int a = in.minAge; a <= in.maxAge; ++a) {
            double n = ageRisk(a);
            // A smaller N is a higher risk, so raising N to the cut-off flattens the area there:
            // with 250, N = 100 is drawn at 0.004 and N = 1000 at 0.001.
            if (n < in.cutOff)
                n = in.cutOff;
            s[2]->add(a, 1.0 / n, QString::number(a));
        }
    });
    guarded([&] { // 1: the upper band
        s[0]->clear();
        const double p = 1.0 / AgeRiskT21AtTerm(in.maxAge);
        s[0]->add(in.minAge, p);
        s[0]->add(in.maxAge, p);
    });
    guarded([&] { // 2: the cut-off band
        s[1]->clear();
        s[1]->add(in.minAge, cut);
        s[1]->add(in.maxAge, cut);
    });
    guarded([&] { // 4: the patient's bar
        if (in.risk == 0 || in.patientAge == 0)
            return;
        // Keeps the top of the bar at 1/1800 (0.00056) or higher, above the axis minimum of about
        // 0.00032. The label shows the limited number as well.
        const int n = std::min(in.risk, 1800);
        s[3]->clear();
        s[3]->penWidth = 7;
        const QString label = GetText(148, QStringLiteral("risk")) + QStringLiteral(" = 1: ") + QString::number(n);
        // The foot lies below the axis minimum, so the bar reaches down to the edge of the chart.
        s[3]->add(in.patientAge, 0.0001, label);
        s[3]->add(in.patientAge, 1.0 / n, label);
    });
    guarded([&] { // 6: the cut-off line with its marks
        s[5]->clear();
        s[5]->marksVisible = true;
        s[5]->arrowLength = 2;
        const int age = static_cast<int>(std::lround(in.patientAge));
        // Keeps the caption off the patient's bar: at age 42 it stands at 38, while for ages under
        // 40 it stands at 45 if the axis ends at 50.
        const int x = age >= 40 ? age - 4 : in.maxAge - 5;
        s[5]->add(in.minAge, cut, QStringLiteral("1:") + QString::number(in.cutOff));
        s[5]->add(in.maxAge, cut, QStringLiteral(" "));
        s[5]->add(x, cut, GetText(67, QStringLiteral("Cut Off")));
        // Drawn from the lowest age to the highest.
        std::sort(s[5]->points.begin(), s[5]->points.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    });
    guarded([&] { // axes and 5: the age-risk curve, not capped
        chart.bottom.minimum = in.minAge;
        chart.bottom.maximum = in.maxAge;
        chart.bottom.increment = 2;
        chart.bottom.labels = true;
        s[4]->clear();
        for (int a = in.minAge; a <= in.maxAge; ++a)
            s[4]->add(a, 1.0 / ageRisk(a), QString::number(a));
    });
    guarded([&] { // 7 to 9: the reference marks standing in for the axis labels
        const struct {
            double p;
            const char* label;
        } marks[] = {{0.1, "1:10"}, {0.01, "1:100"}, {0.001, "1:1000"}};
        for (int i = 0; i < 3; ++i) {
            ChartSeries& m = *s[6 + i];
            m.clear();
            m.marksVisible = true;
            m.arrowLength = 0;
            m.showLine = false;
            m.add(in.minAge, marks[i].p, QLatin1String(marks[i].label));
            m.add(in.minAge, marks[i].p, QLatin1String(marks[i].label));
        }
        chart.left.logarithmic = true;
        chart.left.labels = false;
        // About 0.00032, or 1:3162. A logarithmic axis cannot start at zero.
        chart.left.minimum = std::pow(10.0, -3.5);
        chart.left.maximum = 0.1;
    });
}

void BuildRiskChart(Tf_reptriple& r) {
    try {
        platform::report::Element* e = r.Component(QStringLiteral("ppTeeChart"));
        if (!e)
            return;
        TDM& dm = r.dm();
        TRiskChartInput in;
        in.minAge = Settings.MinAgeWarning;
        in.maxAge = Settings.MaxAgeWarning;
        // A cut-off of zero or less would make 1 / cutOff useless, so 250 takes its place.
        in.cutOff = Settings.CutOffT21 > 0 ? Settings.CutOffT21 : 250;
        auto& preg = dm.TblPatPreg;
        auto& risk = dm.TblPatRisk;
        // The basis of the stored risk, as the page's labels give it.
        in.atDelivery = RiskTimeFlag(r) == 1;
        if (!preg.isEmpty()) {
            in.gaSample = preg[QStringLiteral("GASample")].asInteger();
            // Depends on atDelivery being set above: age and risk curve must refer to the same
            // point in time.
            in.patientAge = preg[QLatin1String(in.atDelivery ? "AgeDelivery" : "AgeSampling")].asFloat();
        }
        in.yearFraction = SamplingYearFraction(in.gaSample);
        if (!risk.isEmpty())
            in.risk = risk[QLatin1String(ReportMarkers.contains(TMarker::NT) ? "CombinedRisk" : "BioChemRisk")].asInteger();
        FillRiskChart(e->chart, in);
    } catch (...) {
        // The report prints with what was drawn.
    }
}

} // namespace ossira5
