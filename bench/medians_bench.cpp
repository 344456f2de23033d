// Median-window benchmark: the measurements of one marker read by the
// window's statement as the window reads them (beside the same statement
// stepped alone by the engine), their weekly percentiles and the five fits through the
// weekly medians (each weighted by its count), on the filled installations
// of BENCH_SIZES (default 10000,100000,1000000), a process each, the median
// of the runs beside each other. Beside the fits: the same five fits of the
// former form, each weekly median repeated once per measurement, and the
// largest difference of their results. Then the window itself: its Display
// of AFP from the click to its six charts painted (the first of the process
// on its own, the next ones as the median of the runs), with the longest gap
// between two events the window's thread served meanwhile, and the six
// charts alone given as many measurements spread over the plane (the filled
// installations' values take few distinct points). Goal: the fits under
// 0.5 s at 1,000,000 (they are five weighted points), the window's Display
// with its charts under 2 s, no gap between events longer than a fraction
// of a second.
//
//   medians_bench [runs]
#include "benchinstall.h"

#include "medians/measurementselection.h"
#include "medians/mediandata.h"
#include "medians/medianfits.h"

#include "medians/windows/medianchart.h"
#include "medians/windows/medianwindow.h"

#include "core/dm.h"
#include "core/globals.h"
#include "core/settings.h"
#include "db/query.h"
#include "db/statements.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScatterSeries>
#include <QTimer>
#include <QStringList>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace ossira5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The window's Display of AFP, run to its charts painted; the longest gap
// between two events served meanwhile (a timer due at every turn of the
// event loop).
struct WindowRun {
    double displayMs = 0;
    double longestGapMs = 0; // while the Display works
    double paintMs = 0;      // the page and the selected chart painted afterwards
    qint64 drawn = 0;
    qint64 kept = 0;
};

WindowRun displayOnce(TF_Mediane& w) {
    WindowRun r;
    QElapsedTimer t, gap;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        r.longestGapMs = std::max(r.longestGapMs, gap.nsecsElapsed() / 1e6);
        gap.restart();
    });
    tick.start();
    t.start();
    gap.start();
    w.BitBtn1->click();
    r.longestGapMs = std::max(r.longestGapMs, gap.nsecsElapsed() / 1e6);
    tick.stop();
    // Painted as the screen paints them: the page shown (the overview) and
    // the selected chart.
    QElapsedTimer paint;
    paint.start();
    const QPixmap page = w.grab();
    const QPixmap selected = w.Chart1->grab();
    r.paintMs = paint.nsecsElapsed() / 1e6;
    r.displayMs = t.nsecsElapsed() / 1e6;
    r.kept = w.Chart1->measurementCount();
    r.drawn = qint64(w.Chart1->measurementsDrawn().size());
    for (TMedianChart* c : w.OverviewCharts())
        r.drawn += qint64(c->measurementsDrawn().size());
    if (page.isNull() || selected.isNull())
        r.displayMs = -1;
    return r;
}

// The six charts of the window given `n` measurements spread over the plane
// (each a point of its own), thinned and painted.
double spreadChartsMs(int n, qint64& drawn) {
    auto points = std::make_shared<std::vector<QPointF>>();
    points->reserve(static_cast<size_t>(n));
    QRandomGenerator random(7);
    for (int i = 0; i < n; ++i)
        points->emplace_back(98 + 35 * random.generateDouble(), 20 * std::exp(0.5 * random.generateDouble()));
    TMedianChart selected(QStringLiteral("Chart1"), false);
    selected.resize(700, 560);
    selected.show();
    std::vector<std::unique_ptr<TMedianChart>> overview;
    for (int i = 0; i < 5; ++i) {
        overview.push_back(std::make_unique<TMedianChart>(QStringLiteral("Chart%1").arg(i + 2), true));
        overview.back()->resize(340, 180);
        overview.back()->show();
    }
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    drawn = 0;
    selected.setMeasurements(points);
    selected.fitAxes();
    QPixmap p = selected.grab();
    drawn += qint64(selected.measurementsDrawn().size());
    for (auto& c : overview) {
        c->setMeasurements(points);
        c->fitAxes();
        p = c->grab();
        drawn += qint64(c->measurementsDrawn().size());
    }
    return t.nsecsElapsed() / 1e6;
}

// One size in a process of its own.
int measure(int n, int runs) {
    using benchsupport::PrintFigure;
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
    std::vector<double> stepped, query, percentiles, fits, former;
    QTemporaryDir logs;
    const QString logPath = logs.filePath(QStringLiteral("MedianSQL0.txt"));
    size_t rows = 0, inRange = 0;
    double largestDifference = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        // The anchor: the same statement stepped alone by the engine.
        t.start();
        {
            platform::db::Query& q = dm.QryMeas;
            if (q.beforeOpen)
                q.beforeOpen(q);
            qint64 n = 0;
            platform::db::ForEachRow(dm.OssiraConnection, QStringLiteral("bench"), MedianQueryLines(s, 0).join(QLatin1Char('\n')),
                                     {}, [&](const QVariantList&) { ++n; }, 4096);
            (void)n;
        }
        stepped.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // As the window reads them.
        std::vector<double> ga, values;
        const qint64 leftOut = ReadMedianMeasurements(dm.QryMeas, nullptr, s, 0, logPath, ga, values);
        rows = ga.size() + size_t(leftOut);
        query.push_back(t.nsecsElapsed() / 1e6);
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
        if (five && chosen >= 0)
            SetProposedCurve(d, QLatin1String(MedianModels()[static_cast<size_t>(chosen)].Code),
                             (*five)[static_cast<size_t>(chosen)], true);
        fits.push_back(t.nsecsElapsed() / 1e6);
        // The former form: each weekly median once per measurement.
        t.restart();
        TFitPoints repeated;
        for (int w = d.FirstWeek; w <= d.LastWeek; ++w) {
            const size_t i = d.at(w);
            if (d.Mid[i] == 0 || d.Counts[i] <= 0)
                continue;
            repeated.X.insert(repeated.X.end(), static_cast<size_t>(d.Counts[i]), 7.0 * w + 3);
            repeated.Y.insert(repeated.Y.end(), static_cast<size_t>(d.Counts[i]), d.Mid[i]);
        }
        for (int m = 0; m < kMedianModels && five; ++m) {
            TFitResult f;
            try {
                FitCurve(repeated, MedianModels()[static_cast<size_t>(m)].FitType, f);
            } catch (const MathError&) {
                continue;
            }
            const TFitResult& g = (*five)[static_cast<size_t>(m)];
            for (const auto& [a, b] : {std::pair{g.A, f.A}, std::pair{g.B, f.B}, std::pair{g.C, f.C}, std::pair{g.R, f.R}})
                largestDifference = std::max(largestDifference, std::abs(a - b) / std::max(1.0, std::abs(b)));
        }
        former.push_back(t.nsecsElapsed() / 1e6);
    }
    PrintFigure(QStringLiteral("measurements read"), double(rows));
    PrintFigure(QStringLiteral("in the weeks"), double(inRange));
    PrintFigure(QStringLiteral("measurements read as the window reads them (ms)"), median(query));
    PrintFigure(QStringLiteral("anchor: the statement stepped alone by the engine (ms)"), median(stepped));
    PrintFigure(QStringLiteral("weekly percentiles 5/50/95 % (ms)"), median(percentiles));
    PrintFigure(QStringLiteral("five fits, weighted, and the choice (us)"), 1000.0 * median(fits));
    PrintFigure(QStringLiteral("former: each median repeated (ms)"), median(former));
    std::printf("@figure largest relative difference of the two forms\t%.1e\n", largestDifference);
    std::vector<double> total;
    for (size_t r = 0; r < query.size(); ++r)
        total.push_back(query[r] + percentiles[r] + fits[r]);
    PrintFigure(QStringLiteral("whole (ms)"), median(total));

    // The window, as a laboratory uses it: Display, charts painted.
    platform::ui::ScriptedDialogs dialogs; // no question is expected; none blocks
    UserLevel = 1;
    {
        TF_Mediane w(dm);
        w.show();
        QApplication::processEvents();
        w.cbParameter->setCurrentIndex(w.cbParameter->findData(1));
        w.Exclusions.Race->setChecked(false);
        w.Exclusions.LMP->setChecked(false);
        // The first: the indexes it walks read and deciphered into the page
        // cache, where the next displays find them.
        const WindowRun first = displayOnce(w);
        std::vector<double> shown, gaps, paints;
        WindowRun last;
        for (int r = 0; r < runs; ++r) {
            last = displayOnce(w);
            shown.push_back(last.displayMs);
            gaps.push_back(last.longestGapMs);
            paints.push_back(last.paintMs);
        }
        PrintFigure(QStringLiteral("window: the first Display, six charts painted (ms)"), first.displayMs);
        PrintFigure(QStringLiteral("window: Display, six charts painted (ms)"), median(shown));
        PrintFigure(QStringLiteral("window: longest gap between events while it works (ms)"), median(gaps));
        PrintFigure(QStringLiteral("window: page and selected chart painted (ms)"), median(paints));
        PrintFigure(QStringLiteral("window: measurements shown"), double(last.kept));
        PrintFigure(QStringLiteral("window: points drawn by the six charts"), double(last.drawn));
        if (!dialogs.texts().isEmpty())
            std::fprintf(stderr, "medians_bench: the window said: %s\n", qPrintable(dialogs.texts().join("; ")));
        w.reject();
    }
    qint64 drawn = 0;
    PrintFigure(QStringLiteral("six charts, as many spread measurements (ms)"), spreadChartsMs(n, drawn));
    PrintFigure(QStringLiteral("six charts: spread points drawn"), double(drawn));
    PrintFigure(QStringLiteral("peak memory (MB)"), benchsupport::PeakMemoryMB());
    benchsupport::UninstallDefaultDatabase();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    try {
        if (argc == 4 && QByteArray(argv[1]) == "--run")
            return measure(QString::fromLocal8Bit(argv[2]).toInt(), std::max(1, QString::fromLocal8Bit(argv[3]).toInt()));
        const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3;
        std::printf("medians_bench: the AFP medians of the filled installations, median of %d runs, load average %.1f\n",
                    runs, benchsupport::LoadAverage());
        std::vector<benchsupport::FigureRun> columns;
        for (int n : benchsupport::SizesWanted("BENCH_SIZES", "10000,100000,1000000"))
            columns.push_back({QStringLiteral("%1 ex.").arg(n),
                               {QStringLiteral("--run"), QString::number(n), QString::number(runs)}, {}});
        const int rc = benchsupport::PrintRunsSideBySide(columns, "", 14);
        std::printf("goal: the fits under 500 ms, the whole and the window's Display with its charts under 2000 ms at "
                    "1,000,000, no gap between events over a fraction of a second\n");
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "medians_bench: %s\n", e.what());
        return 1;
    }
}
