// The points of a scatter as the screen can show them.
#include "ui/scatterthinning.h"

#include <QRandomGenerator>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

namespace platform::ui {
namespace {

// A scatter of many measurements draws the points its plot area can show:
// one a cell of a few pixels, each drawn point one of the measurements, the
// rest under them; every measurement is kept for the axes and the cut-off line.
TEST(ScatterThinning, OnePointACellOfThePlotArea) {
    std::vector<QPointF> points;
    QRandomGenerator random(58);
    for (int i = 0; i < 100000; ++i)
        points.emplace_back(random.bounded(1000), random.bounded(1000) / 10.0);
    ScatterView v;
    v.xMin = 0;
    v.xMax = 999;
    v.yMin = 0;
    v.yMax = 99.9;
    v.pixels = QSizeF(300, 150);
    v.cell = 3;
    const std::vector<QPointF> kept = ThinScatterPoints(points, v);
    EXPECT_LE(kept.size(), 101u * 51u);
    EXPECT_GE(kept.size(), 100u * 50u * 9 / 10); // a dense cloud fills nearly every cell
    EXPECT_EQ(kept.front(), points.front());     // the first of a cell is kept
    // Every point lies within a cell of a kept one, and no two kept share one.
    std::set<std::pair<int, int>> cells;
    for (const QPointF& p : kept)
        cells.insert({static_cast<int>(p.x() / 999 * 300 / 3), static_cast<int>((99.9 - p.y()) / 99.9 * 150 / 3)});
    EXPECT_EQ(cells.size(), kept.size()) << "two points kept in one cell";
    for (int i = 0; i < 100000; i += 997)
        EXPECT_TRUE(cells.count({static_cast<int>(points[i].x() / 999 * 300 / 3),
                                 static_cast<int>((99.9 - points[i].y()) / 99.9 * 150 / 3)}));

    const struct {
        const char* what;
        std::vector<QPointF> points;
        ScatterView view;
        size_t kept;
    } cases[] = {
        {"sparse points all kept", {{0, 0}, {500, 50}, {999, 99.9}}, v, 3},
        {"outside the axes left out", {{-1, 5}, {1000, 5}, {5, 100}, {5, 50}}, v, 1},
        {"no number left out", {{std::nan(""), 1}, {1, std::nan("")}, {1, 1}}, v, 1},
        {"one date: a column", {{7, 1}, {7, 50}, {7, 99}}, ScatterView{7, 7, 0, 99.9, false, QSizeF(300, 150), 3}, 3},
        {"logarithmic: at or below 0 left out", {{1, 0}, {1, -1}, {1, 0.01}, {1, 10}},
         ScatterView{0, 999, 0.001, 100, true, QSizeF(300, 150), 3}, 2},
        {"empty", {}, v, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThinScatterPoints(c.points, c.view).size(), c.kept) << c.what;
}

} // namespace
} // namespace platform::ui
