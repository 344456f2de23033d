// scatter_bench: the scatter of a risk over all the examinations of a filled
// installation in the statistics window, from the run to the painted result
// window: the measurements read and sorted into the three series, the series
// thinned to the cells of the plot area, the chart laid out and painted. The
// best of three runs after a first one; the points the chart draws beside the
// measurements.
//
//   scatter_bench   BENCH_SIZES (default 10000,100000), OSSIRA_BENCH_INSTALLS: see benchinstall.h
#include "benchinstall.h"

#include "statistics/windows/recordidcombobox.h"
#include "statistics/windows/statisticresultwindow.h"
#include "statistics/windows/statistics.h"

#include "core/dm.h"

#include <QAbstractSeries>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineSeries>
#include <QPixmap>
#include <QTimer>
#include <QXYSeries>
#include <cstdio>

using namespace ossira5;

namespace {

struct Run {
    double seconds = 0;
    qint64 drawn = 0;
};

// One run of the biochemical risk's scatter over every date, until the chart is painted.
Run runOnce(Tf_Statistics& w) {
    Run r;
    QElapsedTimer t;
    t.start();
    QTimer::singleShot(0, [&] {
        // The result window is shown: its chart painted once, as the screen paints it.
        QApplication::processEvents();
        const QPixmap painted = w.fRes->ChartView->grab();
        r.seconds = t.nsecsElapsed() / 1e9;
        for (QAbstractSeries* s : w.fRes->Chart->series())
            if (auto* xy = qobject_cast<QXYSeries*>(s); xy && s != static_cast<QAbstractSeries*>(w.fRes->Series1))
                r.drawn += xy->count();
        if (painted.isNull())
            r.seconds = -1;
        w.fRes->close();
    });
    w.BuildStatisticChart();
    return r;
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    std::printf("scatter of the biochemical risk over all dates, run to painted chart (best of 3 after a first run)\n");
    std::printf("%12s %10s %14s %12s\n", "examinations", "seconds", "measurements", "drawn");
    for (const int n : benchsupport::SizesWanted("BENCH_SIZES", "10000,100000")) {
        benchsupport::InstallFilledDatabase(n);
        TDM dm;
        Tf_Statistics w(dm);
        w.show();
        w.NewButtonClick();
        int param = -1;
        for (int i = 0; i < w.DescripCombo->count(); ++i)
            if (w.DescripCombo->itemText(i).contains(QLatin1String("iochem"), Qt::CaseInsensitive) &&
                !w.DescripCombo->itemText(i).contains(QLatin1String("18")))
                param = i;
        if (param < 0) {
            std::fprintf(stderr, "no biochemical risk among the statistic parameters\n");
            return 1;
        }
        w.DescripCombo->setCurrentIndex(param);
        w.FromCheck->setChecked(false);
        w.ToCheck->setChecked(false);
        w.GroupCombo->setCurrentIndex(0);
        runOnce(w); // the first: the tables into the cache
        Run best;
        best.seconds = 1e9;
        for (int i = 0; i < 3; ++i) {
            const Run r = runOnce(w);
            if (r.seconds >= 0 && r.seconds < best.seconds)
                best = r;
        }
        std::printf("%12d %10.2f %14d %12lld\n", n, best.seconds, n, static_cast<long long>(best.drawn));
        // The picture of the last size's chart, when a folder is named for it.
        if (const QString folder = qEnvironmentVariable("OSSIRA_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QTimer::singleShot(0, [&] {
                QApplication::processEvents();
                w.fRes->grab().save(folder + QStringLiteral("/statistics-result-scatter-%1.png").arg(n));
                w.fRes->close();
            });
            w.BuildStatisticChart();
        }
        std::fflush(stdout);
    }
    FreeStatisticResultWindow();
    return 0;
}
