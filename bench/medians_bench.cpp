// Median-window benchmark: the measurements of one marker read by the
// window's statement, their weekly percentiles and the five fits through the
// weekly medians, on a filled installation (1,000,000 examinations unless
// BENCH_EXAMINATIONS says otherwise). Goal: under 2 s for the whole on the
// local engine. Prints the median of the runs.
//
//   medians_bench [runs]
#include "benchinstall.h"

#include "medians/measurementselection.h"
#include "medians/mediandata.h"
#include "medians/medianfits.h"

#include "core/dm.h"
#include "core/globals.h"
#include "core/settings.h"
#include "db/query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace ossira5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
    try {
        const int n = benchsupport::ExaminationsWanted(1000000);
        benchsupport::InstallFilledDatabase(n);
        TDM dm;
        // The filled examinations carry no origin and no dating method: those
        // two boxes are off, every other exclusion is on.
        TMeasurementSelection s;
        s.Analyte = QStringLiteral("AFP");
        s.Exclude.Race = false;
        s.Exclude.LMP = false;
        const TWeekRange range = MarkerWeekRange(1, Settings);
        s.FirstWeek = range.FirstWeek;
        s.LastWeek = range.LastWeek;
        std::vector<double> query, percentiles, fits;
        size_t rows = 0, inRange = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            platform::db::Query& q = dm.QryMeas;
            q.close();
            q.setSql(MedianQueryLines(s, 0).join(QLatin1Char('\n')));
            q.setForwardOnly(true);
            q.open();
            std::vector<double> ga, values;
            const double opened = t.nsecsElapsed() / 1e6;
            const platform::db::Field& gaField = q.field(QStringLiteral("gasample"));
            const platform::db::Field& valueField = q.field(QStringLiteral("AFP"));
            for (; !q.eof(); q.next()) {
                ga.push_back(gaField.asFloat());
                values.push_back(valueField.asFloat());
            }
            q.close();
            rows = ga.size();
            query.push_back(t.nsecsElapsed() / 1e6);
            std::printf("run %d: statement open %.1f ms, all rows %.1f ms\n", r + 1, opened, query.back());
            t.restart();
            TMedianData d;
            d.reset(range);
            const TWeekValues weeks = GroupByWeek(ga, values, range);
            CalcWeekPercentiles(d, weeks, 'L', 5);
            CalcWeekPercentiles(d, weeks, 'M', 50);
            CalcWeekPercentiles(d, weeks, 'H', 95);
            inRange = 0;
            for (const auto& w : weeks)
                inRange += w.size();
            percentiles.push_back(t.nsecsElapsed() / 1e6);
            t.restart();
            const auto five = CalcNewRegressions(d, true);
            const int chosen = five ? SelectBestFit(*five) : -1;
            if (five)
                SetProposedCurve(d, QLatin1String(MedianModels()[static_cast<size_t>(chosen)].Code),
                                 (*five)[static_cast<size_t>(chosen)], true);
            fits.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("median window on %d examinations: %zu measurements read, %zu in weeks %d..%d (median of %d runs)\n",
                    n, rows, inRange, range.FirstWeek, range.LastWeek, runs);
        std::printf("%-36s%10.1f ms\n", "measurement query (rows read)", median(query));
        std::printf("%-36s%10.1f ms\n", "weekly percentiles (5/50/95 %)", median(percentiles));
        std::printf("%-36s%10.1f ms\n", "five fits, weighted, and the choice", median(fits));
        std::vector<double> total;
        for (int r = 0; r < runs; ++r)
            total.push_back(query[r] + percentiles[r] + fits[r]);
        std::printf("%-36s%10.1f ms   (goal 2000 ms)\n", "whole", median(total));
        std::printf("peak memory %.0f MB\n", benchsupport::PeakMemoryMB());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "medians_bench: %s\n", e.what());
        return 1;
    }
    benchsupport::UninstallDefaultDatabase();
    return 0;
}
