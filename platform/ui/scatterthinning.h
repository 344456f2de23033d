#pragma once
// The points of a scatter as the screen can show them: of the points that
// fall into one cell of a few pixels of the plot area, the first is kept; the
// others would be drawn on it. A scatter of 100,000 measurements becomes at
// most one point a cell, which the chart draws at once.
#include <QPointF>
#include <QSizeF>
#include <vector>

namespace platform::ui {

struct ScatterView {
    double xMin = 0, xMax = 1; // the axes' ranges
    double yMin = 0, yMax = 1;
    bool logY = false;         // the value axis is logarithmic (values at or below 0 are not drawn)
    QSizeF pixels;             // the plot area
    double cell = 3;           // the side of a cell, pixels
};

// The points of `points` that the view shows, one a cell, in their order;
// points outside the axes' ranges are left out (they are not drawn).
std::vector<QPointF> ThinScatterPoints(const std::vector<QPointF>& points, const ScatterView& view);

} // namespace platform::ui
