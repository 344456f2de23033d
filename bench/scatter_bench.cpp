// scatter_bench: the scatter of a risk over all the examinations of a filled
// installation in the statistics window, from the run to the painted result
// window: the measurements read and sorted into the three series, the series
// thinned to the cells of the plot area, the chart laid out and painted. The
// best of three runs after a first one, run as the Run button runs it (with
// its progress window); the points the chart draws beside the measurements,
// and the longest time the window's events waited meanwhile. With
// OSSIRA_BENCH_SERVER on that server (one size a run, a database each).
//
//   scatter_bench   BENCH_SIZES (default 10000,100000), OSSIRA_BENCH_INSTALLS: see benchinstall.h
#include "benchinstall.h"

#include "statistics/windows/recordidcombobox.h"
#include "statistics/windows/statisticresultwindow.h"
#include "statistics/windows/statistics.h"

#include "core/dm.h"
#include "ui/scripteddialogs.h"
#include "ui/tests/testinput.h"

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
#include <algorithm>
#include <cstdio>

using namespace ossira5;

namespace {

struct Run {
    double seconds = 0;
    qint64 drawn = 0;
    double longestGap = 0; // the longest time the window's events waited, from the run to the shown result
};

// One run of the biochemical risk's scatter over every date, until the chart is painted.
Run runOnce(Tf_Statistics& w) {
    Run r;
    QElapsedTimer t, sinceEvent;
    t.start();
    sinceEvent.start();
    // A timer due at every turn of the event loop: the longest time between
    // two of its turns is the longest the window's events waited.
    QTimer events;
    events.setInterval(0);
    QObject::connect(&events, &QTimer::timeout, [&] {
        r.longestGap = std::max(r.longestGap, sinceEvent.nsecsElapsed() / 1e9);
        sinceEvent.restart();
    });
    events.start();
    uitest::whenShown([&w] { return w.fRes; }, [&] {
        events.stop();
        r.longestGap = std::max(r.longestGap, sinceEvent.nsecsElapsed() / 1e9);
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
    // As the Run button runs it, with its progress window.
    platform::ui::ScriptedDialogs dialogs;
    dialogs.reply(platform::ui::Button::No); // the question to save the definition
    if (!w.btnRunClick())
        r.seconds = -1;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QApplication app(argc, argv);
    std::printf("scatter of the biochemical risk over all dates, run to painted chart (best of 3 after a first run)\n");
    std::printf("%12s %10s %14s %12s %16s\n", "examinations", "seconds", "measurements", "drawn", "longest gap (s)");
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
        double longestGap = 0; // of the three runs
        for (int i = 0; i < 3; ++i) {
            const Run r = runOnce(w);
            longestGap = std::max(longestGap, r.longestGap);
            if (r.seconds >= 0 && r.seconds < best.seconds)
                best = r;
        }
        std::printf("%12d %10.2f %14d %12lld %16.3f\n", n, best.seconds, n, static_cast<long long>(best.drawn),
                    longestGap);
        // The picture of the last size's chart, when a folder is named for it.
        if (const QString folder = qEnvironmentVariable("OSSIRA_SCREENSHOT_DIR"); !folder.isEmpty()) {
            uitest::whenShown([&w] { return w.fRes; }, [&] {
                QApplication::processEvents();
                w.fRes->grab().save(folder + QStringLiteral("/statistics-result-scatter-%1.png").arg(n));
                w.fRes->close();
            });
            platform::ui::ScriptedDialogs dialogs;
            dialogs.reply(platform::ui::Button::No);
            w.btnRunClick();
        }
        std::fflush(stdout);
    }
    FreeStatisticResultWindow();
    return 0;
}
