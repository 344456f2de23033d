// The result chart of a run: the evaluation's points as Qt Charts series of
// the graph type's class, on a category axis of the group labels, or the
// scatter's three series on a date-time axis.
#include "statisticresultwindow.h"
#include "statistics.h"
#include "statrunprogress.h"

#include "core/measurementvalues.h"
#include "core/settingscatalog.h"
#include "core/dm.h"
#include "core/translation.h"
#include "db/dberror.h"
#include "statistics/statisticworktable.h"
#include "ui/datetext.h"
#include "ui/dialogs.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QDateTimeAxis>
#include <QHorizontalBarSeries>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>

#include <tuple>

namespace ossira5 {

using platform::db::DbError;
using platform::ui::Dialogs;

QAbstractSeries* Tf_Statistics::CreateSeries(const QString& className) {
    if (className == QLatin1String("TPointSeries"))
        return new QScatterSeries;
    if (className == QLatin1String("TLineSeries")) {
        auto* s = new QLineSeries;
        s->setPointsVisible(true);
        return s;
    }
    if (className == QLatin1String("TBarSeries"))
        return new QBarSeries;
    if (className == QLatin1String("THorizBarSeries"))
        return new QHorizontalBarSeries;
    return nullptr;
}

namespace {

QValueAxis* valueAxis(const QString& title) {
    auto* a = new QValueAxis;
    a->setLabelFormat(QStringLiteral("%g"));
    a->setTitleText(title);
    return a;
}

// The scatter's date axis: whole days from the day before the first date to
// at least the day after the last, its ticks at noon a whole number of days
// apart (at most kMaxDayIntervals between them), so that no two ticks fall on
// one date, even where a day is an hour short or long. A point stands at noon
// of its date, on its date's tick.
constexpr int kMaxDayIntervals = 10;
QDateTime noonOf(const QDate& d) { return QDateTime(d, QTime(12, 0)); }
struct DayAxis {
    QDateTime min, max;
    int ticks = 2;
};
DayAxis dayAxis(const QDate& first, const QDate& last) {
    const int days = static_cast<int>(first.daysTo(last)) + 2;
    const int step = (days + kMaxDayIntervals - 1) / kMaxDayIntervals;
    const int intervals = (days + step - 1) / step;
    const QDate start = first.addDays(-1);
    return {noonOf(start), noonOf(start.addDays(qint64(intervals) * step)), intervals + 1};
}

void styleMarker(QScatterSeries* s) {
    s->setMarkerSize(8);
    s->setBorderColor(s->color());
}

} // namespace

void Tf_Statistics::BuildStatisticChart() {
    const auto d = Definition();
    if (!d)
        return;
    const StatCaptions c = Captions();
    StatEvaluation e;
    try {
        e = EvaluateRun(m_dm.OssiraConnection, *d, [this](qint64 read) {
            if (m_progress)
                m_progress->Read(read);
        });
    } catch (const StatRunCancelled&) {
        return; // the user's Cancel: no result, nothing to say
    } catch (const StatError& err) {
        Dialogs::warning(err.message(), {}, this);
        return;
    } catch (const DbError& err) {
        Dialogs::error(QStringLiteral("evaluate the statistic: ") + err.text(), {}, this);
        return;
    }
    // Stored values that cannot be real measurements took no part; a run
    // that has nothing left says so and shows no empty chart.
    if (e.leftOut > 0) {
        Dialogs::message(LeftOutMeasurementsText(e.leftOut, e.measurements), this);
        if (e.measurements == 0)
            return;
    }
    ScatterPoints points;
    try {
        if (m_progress)
            m_progress->Step(GetText(635711, QStringLiteral("The chart is drawn")));
        points = scatterPoints(e);
    } catch (const StatRunCancelled&) {
        return;
    }
    chartResult(*d, c, e, std::move(points));
    m_progress.reset(); // the run is done: the result window takes over
    fRes->exec();
    // The run's series and axes go; the cut-off line stays for the next run to reset.
    QChart* chart = fRes->Chart;
    fRes->ClearScatterPoints();
    for (QAbstractSeries* s : chart->series())
        if (s != fRes->Series1) {
            chart->removeSeries(s);
            delete s;
        }
    for (QAbstractAxis* a : chart->axes()) {
        fRes->Series1->detachAxis(a);
        chart->removeAxis(a);
        delete a;
    }
    fRes->ResultSeries = fRes->BelowAgeRiskSeries = fRes->AboveAgeRiskSeries = nullptr;
    MarkTexts.clear();
}

void Tf_Statistics::AddResultPoints(const std::vector<StatPoint>& points) {
    QAbstractSeries* series = fRes->ResultSeries;
    if (auto* bars = qobject_cast<QAbstractBarSeries*>(series)) {
        // One bar a group, in the series' own colour; bars lie along the group axis.
        auto* set = new QBarSet(series->name());
        set->setColor(Color);
        set->setLabelColor(Qt::black);
        for (const StatPoint& p : points)
            *set << p.value;
        bars->append(set);
    } else if (auto* xy = qobject_cast<QXYSeries*>(series)) {
        // X the point's position, Y its value.
        xy->setColor(Color);
        for (int i = 0; i < static_cast<int>(points.size()); ++i)
            xy->append(i, points[i].value);
    }
}

Tf_Statistics::ScatterPoints Tf_Statistics::scatterPoints(const StatEvaluation& e) {
    constexpr size_t kPointsAStep = 16384;
    ScatterPoints all;
    size_t made = 0;
    for (const StatScatterSeries& series : e.scatter) {
        std::vector<QPointF>& points = all.emplace_back();
        points.reserve(series.points.size());
        for (const StatScatterPoint& p : series.points) {
            points.emplace_back(static_cast<double>(noonOf(p.date.date()).toMSecsSinceEpoch()), p.value);
            if (++made % kPointsAStep == 0 && m_progress)
                m_progress->Step(GetText(635711, QStringLiteral("The chart is drawn")));
        }
    }
    return all;
}

void Tf_Statistics::chartResult(const StatDefinition& d, const StatCaptions& shown, const StatEvaluation& e,
                                ScatterPoints scatterPoints) {
    TfRes& res = *fRes;
    QChart* chart = res.Chart;
    chart->setLocale(QLocale()); // the workstation's separators, before any label is written
    res.Series1->clear();
    // The title and the printout name the range the run used: a bound the
    // user left open is the first or the last date of the data.
    StatCaptions c = shown;
    if (d.range == StatRange::DateRange)
        std::tie(c.fromShown, c.toShown) = StatRangeUsed(d, e);
    res.Run = {d, c, d.method == StatMethod::None, ReadStatisticsLetterhead(m_dm.TblConfig)};
    chart->setTitle(c.parameter + QStringLiteral("<br>") + StatRangeTitle(d, c));
    chart->legend()->setVisible(d.parameter.isRisk());
    const bool horizontal = d.graph == StatGraph::HorizontalBars;
    if (d.method == StatMethod::None) {
        // The scatter always uses point series, in their own colours.
        auto* dates = new QDateTimeAxis;
        dates->setFormat(platform::ui::workstationDateFormat());
        dates->setTitleText(QStringLiteral("Date"));
        dates->setLabelsAngle(-90);
        QValueAxis* values = valueAxis(c.parameter); // the parameter's caption, not its column
        chart->addAxis(dates, Qt::AlignBottom);
        chart->addAxis(values, Qt::AlignLeft);
        res.Series1->attachAxis(dates);
        res.Series1->attachAxis(values);
        QAbstractSeries** targets[] = {&res.ResultSeries, &res.BelowAgeRiskSeries, &res.AboveAgeRiskSeries};
        qint64 lo = 0, hi = 0;
        bool any = false;
        for (size_t i = 0; i < e.scatter.size() && i < 3; ++i) {
            auto* s = static_cast<QScatterSeries*>(CreateSeries(QStringLiteral("TPointSeries")));
            s->setName(e.scatter[i].title);
            s->setColor(e.scatter[i].color);
            styleMarker(s);
            s->setMarkerSize(TfRes::kScatterMarkerSize);
            // Made before the chart was touched (see scatterPoints), each at the noon of its day.
            std::vector<QPointF> points = i < scatterPoints.size() ? std::move(scatterPoints[i]) : std::vector<QPointF>{};
            for (const QPointF& p : points) {
                const qint64 x = static_cast<qint64>(p.x());
                lo = any ? std::min(lo, x) : x;
                hi = any ? std::max(hi, x) : x;
                any = true;
            }
            chart->addSeries(s);
            s->attachAxis(dates);
            s->attachAxis(values);
            *targets[i] = s;
            // The series draws the points its plot area shows; the window keeps them all (thinned below, once).
            res.SetScatterPoints(s, std::move(points), false);
        }
        if (any) {
            const DayAxis axis =
                dayAxis(QDateTime::fromMSecsSinceEpoch(lo).date(), QDateTime::fromMSecsSinceEpoch(hi).date());
            dates->setRange(axis.min, axis.max);
            dates->setTickCount(axis.ticks);
        }
        res.ThinScatter();
        return;
    }
    // Grouped methods: one point per group, labelled on a category axis.
    const QString groupTitle = StatGroupTitle(d, c.grouping);
    const QString methodTitle = c.method;
    QAbstractSeries* series = CreateSeries(SeriesClassNames.value(static_cast<int>(d.graph)));
    res.ResultSeries = series;
    series->setName(c.parameter);
    auto* categories = new QBarCategoryAxis;
    categories->setTitleText(groupTitle);
    QValueAxis* values = valueAxis(methodTitle);
    QStringList labels;
    for (const StatPoint& p : e.points)
        labels << p.label;
    categories->append(labels);
    MarkTexts.clear();
    if (IsRateMethod(d.method))
        for (const StatPoint& p : e.points)
            MarkTexts << p.markText.chopped(1);
    AddResultPoints(e.points);
    if (auto* bars = qobject_cast<QAbstractBarSeries*>(series)) {
        bars->setLabelsVisible(true);
        bars->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
        bars->setLabelsFormat(IsRateMethod(d.method) ? QStringLiteral("@value%") : QStringLiteral("@value"));
        bars->setLabelsPrecision(15);
    } else if (auto* xy = qobject_cast<QXYSeries*>(series)) {
        xy->setPointLabelsFormat(IsRateMethod(d.method) ? QStringLiteral("@yPoint%") : QStringLiteral("@yPoint"));
        xy->setPointLabelsVisible(true);
        xy->setPointLabelsClipping(false);
        if (auto* sc = qobject_cast<QScatterSeries*>(xy))
            styleMarker(sc);
    }
    chart->addSeries(series);
    chart->addAxis(categories, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
    chart->addAxis(values, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    if (!horizontal)
        categories->setLabelsAngle(-90);
    series->attachAxis(categories);
    series->attachAxis(values);
    res.Series1->attachAxis(values);
    if (d.method == StatMethod::Mean && !horizontal)
        res.BottomAxisFormat = QStringLiteral("###0,#0");
    if (d.method == StatMethod::PositiveRate)
        res.BottomAxisIncrement = 1;
    // The result series stays out of the legend.
    for (QLegendMarker* m : chart->legend()->markers(series))
        m->setVisible(false);
}

} // namespace ossira5
