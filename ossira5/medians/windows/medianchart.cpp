/*
 * Shows measurements as a scatter with curves above it, and stays quick with many points by
 * drawing only a thinned set. The full set stays in m_measurements; the series named Measurements
 * is never filled here and only lends its mark size, colour and legend entry. measurementsDrawn
 * thins the points for the present axes and plot area and caches the result, which
 * MeasurementLayer paints in one call. drawnOutOfDate drops that cache when the points, an axis
 * range or the plot area change. After setMeasurements with points, fitAxes has to be called,
 * since the layer paints nothing until then.
 */
#include "medianchart.h"

#include "ui/guard.h"
#include "ui/scatterthinning.h"

#include <QGraphicsItem>
#include <QLegendMarker>
#include <QLocale>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <limits>

namespace ossira5 {

// The measurements drawn in one paint: a mark of the series' size and colour
// at each point drawn, over the plot area's grid and under the curves.
class TMedianChart::MeasurementLayer : public QGraphicsItem {
public:
    explicit MeasurementLayer(TMedianChart& chart) : m_chart(chart) {
        // Above the grid and the axes, below the series (the curves).
        setZValue(3.5);
    }
    QRectF boundingRect() const override { return m_chart.chart()->plotArea(); }
    void areaChanged() { prepareGeometryChange(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
        // New measurements wait for the axes fitted to them: against the
        // axes before, they would be thinned (and drawn) for nothing.
        if (m_chart.m_awaitingAxes)
            return;
        // The thinning itself happens inside this call when the cache is out of date, so several
        // changes before a repaint cost one thinning.
        const std::vector<QPointF>& points = m_chart.measurementsDrawn();
        const auto horizontal = m_chart.chart()->axes(Qt::Horizontal), vertical = m_chart.chart()->axes(Qt::Vertical);
        if (points.empty() || horizontal.isEmpty() || vertical.isEmpty())
            return;
        const auto* x = static_cast<const QValueAxis*>(horizontal.front());
        const auto* y = static_cast<const QValueAxis*>(vertical.front());
        const QRectF area = m_chart.chart()->plotArea();
        const double xSpan = x->max() - x->min(), ySpan = y->max() - y->min();
        // Written as !(span > 0) so that a NaN span is refused as well as zero or a negative one;
        // both spans are divisors below.
        if (area.isEmpty() || !(xSpan > 0) || !(ySpan > 0))
            return;
        const QScatterSeries* series = m_chart.Series.Measurements;
        const double size = series->markerSize(), half = size / 2;
        std::vector<QRectF> marks;
        marks.reserve(points.size());
        for (const QPointF& p : points) {
            // Linear mapping from axis to pixels: with an axis from 10 to 20 and an area 200 wide
            // starting at 50, x = 15 lands at 50 + 0.5 * 200 = 150.
            const double px = area.left() + (p.x() - x->min()) / xSpan * area.width();
            // Pixels count downwards, so y is taken from the bottom: on an axis from 0 to 4, with
            // the bottom at 300 and a height of 240, y = 1 lands at 300 - 60 = 240.
            const double py = area.bottom() - (p.y() - y->min()) / ySpan * area.height();
            marks.emplace_back(px - half, py - half, size, size);
        }
        painter->save();
        // A mark is centred on its point and may reach over the edge of the plot area; the clip
        // cuts it there.
        painter->setClipRect(area);
        // The view turns antialiasing on for the curves; without it these tiny squares keep sharp
        // edges. save and restore keep the change from the items painted after this one.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(Qt::NoPen);
        painter->setBrush(series->color());
        painter->drawRects(marks.data(), static_cast<int>(marks.size()));
        painter->restore();
    }

private:
    TMedianChart& m_chart;
};

namespace {
// The series is added to the chart here because the constructor attaches the axes afterwards by
// going through the chart's series.
QLineSeries* line(QChart* chart, const char* name, const QColor& color, qreal width = 1) {
    auto* s = new QLineSeries(chart);
    s->setObjectName(QLatin1String(name));
    QPen pen(color);
    pen.setWidthF(width);
    s->setPen(pen);
    chart->addSeries(s);
    return s;
}
} // namespace

// Pairs the values by index up to the shorter list: five x and four y values give four points.
TChartPoints ChartPoints(const std::vector<double>& x, const std::vector<double>& y) {
    auto points = std::make_shared<std::vector<QPointF>>();
    const size_t n = std::min(x.size(), y.size());
    points->reserve(n);
    for (size_t i = 0; i < n; ++i)
        points->emplace_back(x[i], y[i]);
    return points;
}

TMedianChart::TMedianChart(const QString& name, bool overview, QWidget* parent) : QChartView(parent) {
    setObjectName(name);
    auto* c = new QChart();
    c->legend()->setAlignment(Qt::AlignBottom);
    // The workstation's decimal separator on the axes.
    c->setLocale(QLocale());
    c->setLocalizeNumbers(true);
    setChart(c);
    setRenderHint(QPainter::Antialiasing);
    Series.Old = line(c, "Old", Qt::red);
    Series.Measurements = new QScatterSeries(c);
    Series.Measurements->setObjectName(QStringLiteral("Measurements"));
    Series.Measurements->setMarkerSize(overview ? 2 : 3);
    Series.Measurements->setColor(Qt::black);
    Series.Measurements->setBorderColor(Qt::black);
    c->addSeries(Series.Measurements);
    Series.Low = line(c, "Low", QColor(0, 255, 255));
    Series.Mid = line(c, "Mid", Qt::blue);
    Series.High = line(c, "High", QColor(0, 255, 255));
    Series.New = line(c, "New", Qt::red, 2);
    auto* x = new QValueAxis(c);
    auto* y = new QValueAxis(c);
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    // attachAxis needs both the series and the axis to be in the chart already, so this loop
    // follows all the addSeries and addAxis calls. A series added later would have to be attached
    // on its own.
    for (QAbstractSeries* s : c->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    if (overview) {
        x->setVisible(false);
        y->setVisible(false);
        setCursor(Qt::PointingHandCursor);
    }
    // In the chart's own coordinates, among its items.
    m_layer = new MeasurementLayer(*this);
    // As a child item the layer is deleted together with the chart. It has to exist before the
    // connections and clearAll below, since drawnOutOfDate uses it without a test.
    m_layer->setParentItem(c);
    // The points the plot area shows, at every size.
    QObject::connect(c, &QChart::plotAreaChanged, this, platform::ui::guarded([this] {
        m_layer->areaChanged();
        drawnOutOfDate();
    }));
    for (QValueAxis* a : {x, y})
        QObject::connect(a, &QValueAxis::rangeChanged, this, [this] { drawnOutOfDate(); });
    // Also hides the legend entries, which would otherwise show for series that have no points
    // yet.
    clearAll();
}

void TMedianChart::setMeasurements(TChartPoints points) {
    m_measurements = std::move(points);
    // An empty or null set has nothing to wait for, so only real points hold back the painting
    // until fitAxes.
    m_awaitingAxes = m_measurements && !m_measurements->empty();
    drawnOutOfDate();
}

// Leaves the axis ranges as they were. The casts hold because the constructor adds only line and
// scatter series, both of which derive from QXYSeries; another kind of series would break them
// here and in fitAxes.
void TMedianChart::clearAll() {
    m_measurements.reset();
    m_awaitingAxes = false;
    drawnOutOfDate();
    for (QAbstractSeries* s : chart()->series()) {
        static_cast<QXYSeries*>(s)->clear();
        setInLegend(static_cast<QXYSeries*>(s), false);
    }
    chart()->setTitle(QString());
}

// Affects only the legend entry; the points of the series are drawn either way.
void TMedianChart::setInLegend(QXYSeries* series, bool shown) {
    for (QLegendMarker* m : chart()->legend()->markers(series))
        m->setVisible(shown);
}

// Takes the range over the full measurements, not the thinned ones, and over the points of the
// curves. The limits start reversed, so x0 > x1 afterwards means that there was no point at all,
// and the axes keep their ranges.
void TMedianChart::fitAxes() {
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    const auto take = [&](const QPointF& p) {
        x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
        y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
    };
    if (m_measurements)
        for (const QPointF& p : *m_measurements)
            take(p);
    for (QAbstractSeries* s : chart()->series())
        for (const QPointF& p : static_cast<QXYSeries*>(s)->points())
            take(p);
    m_awaitingAxes = false;
    if (x0 > x1)
        return;
    chart()->setLocale(QLocale());
    // The margin is 2 % of the width and 5 % of the height on each side: x from 10 to 60 gives 9
    // to 61, y from 0 to 4 gives -0.2 to 4.2. Where all values are equal it is 1, so the span is
    // never zero.
    const double dx = x1 > x0 ? (x1 - x0) * 0.02 : 1, dy = y1 > y0 ? (y1 - y0) * 0.05 : 1;
    const auto axes = chart()->axes();
    for (QAbstractAxis* a : axes) {
        auto* v = static_cast<QValueAxis*>(a);
        if (a->orientation() == Qt::Horizontal)
            v->setRange(x0 - dx, x1 + dx);
        else
            v->setRange(y0 - dy, y1 + dy);
    }
    // Needed although rangeChanged is connected: when the new range equals the old one no signal
    // comes, and points held back by m_awaitingAxes would stay unpainted.
    drawnOutOfDate();
}

// A cell is as large as a mark, 2 pixels in an overview and 3 otherwise, and never below 1.
double TMedianChart::thinningCell() const { return std::max<qreal>(1, Series.Measurements->markerSize()); }

// Only marks the cache and asks for a repaint. It also empties the list measurementsDrawn returned
// by reference, so a caller must not hold on to that.
void TMedianChart::drawnOutOfDate() {
    m_drawnOutOfDate = true;
    m_drawn.clear();
    m_layer->update();
}

const std::vector<QPointF>& TMedianChart::measurementsDrawn() const {
    if (!m_drawnOutOfDate)
        return m_drawn;
    // Cleared before the tests below, so an empty result is cached too, until the next
    // drawnOutOfDate.
    m_drawnOutOfDate = false;
    m_drawn.clear();
    if (!m_measurements || m_measurements->empty())
        return m_drawn;
    const auto horizontal = chart()->axes(Qt::Horizontal), vertical = chart()->axes(Qt::Vertical);
    if (horizontal.isEmpty() || vertical.isEmpty())
        return m_drawn;
    const auto* x = static_cast<const QValueAxis*>(horizontal.front());
    const auto* y = static_cast<const QValueAxis*>(vertical.front());
    platform::ui::ScatterView view;
    view.xMin = x->min();
    view.xMax = x->max();
    view.yMin = y->min();
    view.yMax = y->max();
    // Before the first layout the plot area is not known yet: the view's own
    // size stands in, until the layout gives the area.
    const QRectF area = chart()->plotArea();
    // A view of 400 by 300 counts as 340 by 220 here, the difference standing for the axes and the
    // legend; neither side goes below 100.
    view.pixels = area.isEmpty() ? QSizeF(std::max(100, width() - 60), std::max(100, height() - 80)) : area.size();
    view.cell = thinningCell();
    m_drawn = platform::ui::ThinScatterPoints(*m_measurements, view);
    return m_drawn;
}

void TMedianChart::setBackground(const QColor& color) { chart()->setBackgroundBrush(color); }

void TMedianChart::mousePressEvent(QMouseEvent* event) {
    // With a handler set, a left click ends here and does not reach QChartView; other buttons, and
    // charts without a handler, keep the usual behaviour.
    if (onClick && event->button() == Qt::LeftButton) {
        platform::ui::showErrorsOf([this] { onClick(this); });
        return;
    }
    QChartView::mousePressEvent(event);
}

} // namespace ossira5
