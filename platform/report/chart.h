#pragma once
// A chart drawn as vectors into a report page: area and line series over a
// linear horizontal axis and a linear or logarithmic vertical axis, each
// point with an optional mark text.
#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <vector>

namespace platform::report {

struct ChartPoint {
    double x = 0;
    double y = 0;
    QString label;
};

enum class SeriesKind { Area, Line };

struct ChartSeries {
    SeriesKind kind = SeriesKind::Line;
    QColor color = Qt::black;
    double penWidth = 1;   // in screen pixels (1/96 inch)
    bool flatCaps = false; // line ends cut at the points
    bool outline = true;   // areas: the outline drawn in the series colour
    bool showLine = true;
    bool marksVisible = false; // the points' labels are drawn beside them
    double arrowLength = 0;    // distance of a mark from its point, in millimetres
    std::vector<ChartPoint> points;

    void clear() { points.clear(); }
    void add(double x, double y, const QString& label = {}) { points.push_back({x, y, label}); }
};

struct ChartAxis {
    double minimum = 0;
    double maximum = 1;
    double increment = 0; // 0: no tick labels
    bool logarithmic = false;
    bool labels = true;
    QString title;
};

struct Chart {
    ChartAxis bottom;
    ChartAxis left;
    bool frame = true;
    std::vector<ChartSeries> series; // earlier series lie behind later ones

    ChartSeries& addSeries(SeriesKind kind, QColor color) {
        series.push_back(ChartSeries{});
        series.back().kind = kind;
        series.back().color = color;
        return series.back();
    }
};

// The most ticks an axis draws (plus the one at its minimum).
constexpr int kMaxAxisTicks = 200;

// The values at which the axis draws its ticks: from the minimum up to the
// maximum by the increment; none without an increment or with a range that is
// not a number. An increment that would give more than kMaxAxisTicks ticks (a
// range of 100 by 0.00001) is widened to the smallest multiple of itself that
// gives no more.
std::vector<double> axisTicks(const ChartAxis& axis);

// Draws the chart into `rect` (device units); `mm` is the device units of one
// millimetre. Points outside the axes are clamped to the plot area; a
// logarithmic axis ignores values not above 0.
void paintChart(QPainter& painter, const QRectF& rect, const Chart& chart, double mm, const QFont& font);

} // namespace platform::report
