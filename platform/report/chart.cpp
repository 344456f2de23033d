/*
 * Paints a chart's series, marks, frame and axis labels into a rectangle. paintChart first sets
 * aside room for the labels, then builds an AxisMap for each axis over the plot that remains, and
 * points, marks and ticks get their coordinates from these two maps. axisTicks supplies the tick
 * values and axisNumber their text. Drawing runs from back to front, so the order of the steps
 * decides what covers what. A plot without room or an axis without a usable range draws nothing.
 */
#include "chart.h"
#include "pagerecording.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::report {
namespace {

// Maps axis values to a coordinate between `from` and `to`.
class AxisMap {
public:
    AxisMap(const ChartAxis& axis, double from, double to) : m_axis(axis), m_from(from), m_to(to) {
        m_lo = transform(axis.minimum);
        m_hi = transform(axis.maximum);
    }
    // False for an axis of no length, which would divide by zero in operator(), and for a
    // logarithmic axis with an end at or below 0, whose transform is NaN.
    bool usable() const { return std::isfinite(m_lo) && std::isfinite(m_hi) && m_hi != m_lo; }
    // The coordinate of v, clamped to the axis; NaN for a value a log axis cannot show.
    double operator()(double v) const {
        const double t = transform(v);
        if (!std::isfinite(t))
            return std::nan("");
        // On a logarithmic axis from 1 to 1000 the value 10 gives t = 1 and f = 1/3, a third of
        // the way from m_from to m_to.
        const double f = std::clamp((t - m_lo) / (m_hi - m_lo), 0.0, 1.0);
        return m_from + f * (m_to - m_from);
    }
    // The coordinate for an area's base: the low end of the axis.
    double base() const { return m_from; }

private:
    double transform(double v) const {
        if (!m_axis.logarithmic)
            return v;
        return v > 0 ? std::log10(v) : std::nan("");
    }
    // Held by reference: the axis must outlive the map.
    const ChartAxis& m_axis;
    double m_from, m_to, m_lo = 0, m_hi = 1;
};

QString axisNumber(double v) {
    // A tick that rounding left at 2.9999999999 reads 3; other values get four significant digits,
    // 12.3456 reading 12.35.
    return std::fabs(v - std::round(v)) < 1e-9 ? QString::number(std::llround(v)) : QString::number(v, 'g', 4);
}

} // namespace

std::vector<double> axisTicks(const ChartAxis& axis) {
    std::vector<double> ticks;
    const double range = axis.maximum - axis.minimum;
    // Written as a negated comparison so that a NaN increment is refused along with zero and
    // negative ones.
    if (!(axis.increment > 0) || !std::isfinite(axis.increment) || !std::isfinite(range) || range < 0)
        return ticks;
    // A finer increment is widened to a multiple of itself, so that the ticks
    // stay on its grid.
    const double wanted = range / axis.increment;
    // A range of 100 by 0.3 wants 333.3 steps; 333.3 / 200 rounds up to 2, so the step becomes
    // 0.6.
    double step = wanted <= kMaxAxisTicks ? axis.increment : axis.increment * std::ceil(wanted / kMaxAxisTicks);
    if (!std::isfinite(step))
        step = range; // an increment too fine to count: the two ends
    if (!(step > 0))
        return {axis.minimum};
    // The small addition saves the last tick: 0.3 / 0.1 comes out just under 3, and floor alone
    // would give 2.
    const auto count = static_cast<int>(std::floor(range / step + 1e-9));
    ticks.reserve(static_cast<size_t>(count) + 1);
    // Each tick is computed from the minimum, so rounding errors don't add up along the axis.
    for (int i = 0; i <= count; ++i)
        ticks.push_back(axis.minimum + i * step);
    return ticks;
}

void paintChart(QPainter& painter, const QRectF& rect, const Chart& chart, double mm, const QFont& font) {
    // Each return below needs its own restore, or the caller's painter keeps this font, pen and
    // clip.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(font);
    const QFontMetricsF fm(font, painter.device());
    // Room for the bottom axis labels; the left axis labels only when shown.
    const double bottomRoom = chart.bottom.labels ? fm.height() + mm : mm;
    double leftRoom = mm;
    if (chart.left.labels && chart.left.increment > 0)
        leftRoom += fm.horizontalAdvance(axisNumber(chart.left.maximum)) + mm;
    const QRectF plot(rect.left() + leftRoom, rect.top() + mm, rect.width() - leftRoom - mm,
                      rect.height() - bottomRoom - mm);
    if (plot.width() <= 0 || plot.height() <= 0) {
        painter.restore();
        return;
    }
    const AxisMap xs(chart.bottom, plot.left(), plot.right());
    // Bottom comes before top because device y grows downwards: larger values get smaller
    // coordinates, and base() is the plot's lower edge.
    const AxisMap ys(chart.left, plot.bottom(), plot.top());
    if (!xs.usable() || !ys.usable()) {
        painter.restore();
        return;
    }
    painter.setClipRect(rect);
    painter.setClipping(true);

    for (const ChartSeries& s : chart.series) {
        QPolygonF line;
        for (const ChartPoint& p : s.points) {
            const double x = xs(p.x), y = ys(p.y);
            // A point without a coordinate is dropped, and the line joins its neighbours directly.
            if (std::isfinite(x) && std::isfinite(y))
                line << QPointF(x, y);
        }
        if (line.isEmpty())
            continue;
        if (s.kind == SeriesKind::Area) {
            QPolygonF area = line;
            // Closes the shape along the axis's low end, from under the last point back to under
            // the first.
            area << QPointF(line.back().x(), ys.base()) << QPointF(line.front().x(), ys.base());
            painter.setPen(s.outline ? QPen(s.color.darker(130), 0.2 * mm) : QPen(Qt::NoPen));
            painter.setBrush(s.color);
            painter.drawPolygon(area);
        } else if (s.showLine && line.size() > 1) {
            // Pixels become device units by way of millimetres: width 2 with mm = 10 gives about
            // 5.3. The floor of 0.1 avoids width 0, which Qt draws one pixel wide at any scale.
            QPen pen(s.color, std::max(0.1, s.penWidth) * mm * 25.4 / 96.0);
            pen.setCapStyle(s.flatCaps ? Qt::FlatCap : Qt::RoundCap);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(line);
        }
    }
    // Marks above everything.
    painter.setPen(Qt::black);
    for (const ChartSeries& s : chart.series) {
        if (!s.marksVisible)
            continue;
        const ChartPoint* previous = nullptr;
        for (const ChartPoint& p : s.points) {
            const QString text = p.label.trimmed();
            const double x = xs(p.x), y = ys(p.y);
            // A mark on the point before it, with its text, is drawn once.
            const bool repeated = previous && previous->x == p.x && previous->y == p.y && previous->label == p.label;
            // Set before the skip, so in a run of equal points each is compared with its direct
            // neighbour and only the first is drawn.
            previous = &p;
            if (repeated || text.isEmpty() || !std::isfinite(x) || !std::isfinite(y))
                continue;
            const double w = fm.horizontalAdvance(text);
            QRectF box(x - w / 2, y - s.arrowLength * mm - fm.height(), w, fm.height());
            box.moveLeft(std::clamp(box.left(), plot.left(), plot.right() - w));
            box.moveTop(std::clamp(box.top(), plot.top(), plot.bottom() - fm.height()));
            PageRecorder::drawText(painter, box, Qt::AlignCenter, text);
        }
    }
    painter.setClipping(false);
    // An area series leaves its colour in the brush, and drawRect would fill the plot with it.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 0.2 * mm));
    if (chart.frame)
        painter.drawRect(plot);
    if (chart.bottom.labels && chart.bottom.increment > 0) {
        // A label that would overlap the one before it is left out (its tick is drawn).
        double labelsEnd = -std::numeric_limits<double>::infinity();
        for (const double v : axisTicks(chart.bottom)) {
            const double x = xs(v);
            painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 0.8 * mm));
            const QString t = axisNumber(v);
            const double w = fm.horizontalAdvance(t);
            // With a label ending at 110 and a blank of 5, one starting at 112 is skipped. Skipped
            // labels leave labelsEnd alone, so the next is measured against the last one drawn.
            if (x - w / 2 < labelsEnd)
                continue;
            PageRecorder::drawText(painter, QRectF(x - w / 2, plot.bottom() + mm, w, fm.height()), Qt::AlignCenter, t);
            labelsEnd = x + w / 2 + fm.horizontalAdvance(QLatin1Char(' '));
        }
    }
    if (chart.left.labels && chart.left.increment > 0 && !chart.left.logarithmic) {
        double labelsTop = std::numeric_limits<double>::infinity();
        for (const double v : axisTicks(chart.left)) {
            const double y = ys(v);
            // Ticks climb the page as values rise, so a label is skipped when its lower edge lies
            // below the top of the last one drawn.
            if (y + fm.height() / 2 > labelsTop)
                continue;
            labelsTop = y - fm.height() / 2;
            const QString t = axisNumber(v);
            PageRecorder::drawText(painter, QRectF(rect.left(), y - fm.height() / 2, leftRoom - mm, fm.height()),
                                   Qt::AlignRight | Qt::AlignVCenter, t);
        }
    }
    painter.restore();
}

} // namespace platform::report
