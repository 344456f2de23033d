#include "ui/scatterthinning.h"

#include <cmath>
#include <unordered_set>

namespace platform::ui {

std::vector<QPointF> ThinScatterPoints(const std::vector<QPointF>& points, const ScatterView& v) {
    std::vector<QPointF> kept;
    const double cell = v.cell > 0 ? v.cell : 1;
    const double width = std::max(1.0, v.pixels.width()), height = std::max(1.0, v.pixels.height());
    const bool log = v.logY && v.yMin > 0 && v.yMax > 0;
    const double y0 = log ? std::log(v.yMin) : v.yMin, y1 = log ? std::log(v.yMax) : v.yMax;
    const double xSpan = v.xMax - v.xMin, ySpan = y1 - y0;
    if (!(xSpan >= 0) || !(ySpan >= 0))
        return kept;
    const auto columns = static_cast<qint64>(std::ceil(width / cell)) + 1;
    const auto rows = static_cast<qint64>(std::ceil(height / cell)) + 1;
    // The cells of a plot area of a screen are few: one flag each, else
    // (an area of absurd size) a set of the cells filled.
    constexpr qint64 kDenseCells = qint64(1) << 24;
    const bool dense = columns * rows <= kDenseCells;
    std::vector<quint8> filledDense(dense ? static_cast<size_t>(columns * rows) : 0);
    std::unordered_set<qint64> filled;
    if (!dense)
        filled.reserve(std::min<size_t>(points.size(), 1u << 16));
    for (const QPointF& p : points) {
        const double x = p.x(), yv = p.y();
        if (!(x >= v.xMin && x <= v.xMax && yv >= v.yMin && yv <= v.yMax))
            continue; // outside the axes, or no number
        if (log && yv <= 0)
            continue;
        const double y = log ? std::log(yv) : yv;
        // A range of one value puts every point into the middle.
        const double px = xSpan > 0 ? (x - v.xMin) / xSpan * width : width / 2;
        const double py = ySpan > 0 ? (y1 - y) / ySpan * height : height / 2;
        const qint64 key = static_cast<qint64>(py / cell) * columns + static_cast<qint64>(px / cell);
        if (dense) {
            quint8& cellFilled = filledDense[static_cast<size_t>(key)];
            if (cellFilled)
                continue;
            cellFilled = 1;
            kept.push_back(p);
        } else if (filled.insert(key).second) {
            kept.push_back(p);
        }
    }
    return kept;
}

} // namespace platform::ui
