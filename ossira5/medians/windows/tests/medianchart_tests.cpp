// The chart of the median windows with many measurements: the scene holds a
// few items whatever their number, the marks are painted where measurements
// are and nowhere else, none against axes not yet fitted to them, and the
// thinning is made again for the plot area of a new size.
#include "medians/windows/medianchart.h"

#include "ui/tests/testinput.h"

#include <QApplication>
#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QPixmap>
#include <QRandomGenerator>
#include <QScatterSeries>
#include <gtest/gtest.h>
#include <memory>

namespace ossira5::test {
namespace {

// 200,000 measurements spread over days 100..200 and values 10..20, and one
// at day 300 and value 40: the right part of the plot area and its top part
// hold no measurement but that one.
TChartPoints spreadMeasurements() {
    auto points = std::make_shared<std::vector<QPointF>>();
    QRandomGenerator random(7);
    for (int i = 0; i < 200'000; ++i)
        points->emplace_back(100 + random.generateDouble() * 100, 10 + random.generateDouble() * 10);
    points->emplace_back(300, 40);
    return points;
}

// Dark pixels (the marks are black) of the chart as painted, in the part
// of its plot area spanning the values `from`..`to`.
int darkPixels(TMedianChart& chart, QPointF from, QPointF to) {
    const QImage image = chart.grab().toImage();
    const QPoint a = chart.mapFromScene(chart.chart()->mapToPosition(from)),
                 b = chart.mapFromScene(chart.chart()->mapToPosition(to));
    const QRect area = QRect(a, b).normalized().adjusted(2, 2, -2, -2);
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 80 ? 1 : 0;
    return dark;
}

class MedianChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        chart = std::make_unique<TMedianChart>("Chart", false);
        chart->resize(600, 400);
        ASSERT_TRUE(uitest::showActive(chart.get()));
    }
    std::unique_ptr<TMedianChart> chart;
};

TEST_F(MedianChartTest, ManyMeasurementsArePaintedAsFewMarksWhereTheyAreAndNowhereElse) {
    const TChartPoints points = spreadMeasurements();
    const qsizetype itemsBefore = chart->scene()->items().size();
    chart->setMeasurements(points);
    chart->fitAxes();
    QApplication::processEvents();
    EXPECT_EQ(chart->measurementCount(), qsizetype(points->size()));
    // Not an item a measurement: the scene is as it was.
    EXPECT_EQ(chart->scene()->items().size(), itemsBefore);
    const QRectF area = chart->chart()->plotArea();
    const double cells = (area.width() / chart->thinningCell() + 1) * (area.height() / chart->thinningCell() + 1);
    const std::vector<QPointF>& drawn = chart->measurementsDrawn();
    EXPECT_LE(double(drawn.size()), cells);
    EXPECT_GT(drawn.size(), 1000u);
    EXPECT_LT(drawn.size(), points->size() / 10);
    // The far measurement has a cell of its own: it is drawn.
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), QPointF(300, 40)), drawn.end());

    // Black where the measurements are; nothing where there are none.
    EXPECT_GT(darkPixels(*chart, {110, 19}, {190, 11}), 1000);
    EXPECT_EQ(darkPixels(*chart, {220, 38}, {290, 22}), 0);
}

TEST_F(MedianChartTest, NewMeasurementsWaitForTheirAxesAndAreThinnedAgainForANewSize) {
    chart->setMeasurements(spreadMeasurements());
    chart->fitAxes();
    EXPECT_GT(darkPixels(*chart, {110, 19}, {190, 11}), 1000);
    // Others, in the empty part of the axes: not drawn against the axes
    // before, drawn once the axes are fitted to them.
    auto others = std::make_shared<std::vector<QPointF>>();
    for (int i = 0; i < 20'000; ++i)
        others->emplace_back(220 + (i % 100) * 0.7, 22 + (i / 100) * 0.08);
    others->emplace_back(100, 10);
    others->emplace_back(300, 40);
    chart->setMeasurements(others);
    QApplication::processEvents();
    EXPECT_EQ(darkPixels(*chart, {222, 37}, {288, 23}), 0);
    chart->fitAxes();
    EXPECT_GT(darkPixels(*chart, {222, 37}, {288, 23}), 1000);
    EXPECT_EQ(darkPixels(*chart, {110, 19}, {190, 11}), 0);

    chart->setMeasurements(spreadMeasurements());
    chart->fitAxes();
    const size_t small = chart->measurementsDrawn().size();

    chart->resize(1200, 800);
    QApplication::processEvents();
    EXPECT_GT(darkPixels(*chart, {110, 19}, {190, 11}), 4000);
    // Four times the cells under the measurements: more of them drawn.
    EXPECT_GT(chart->measurementsDrawn().size(), small * 3);

    // Cleared: nothing drawn, nothing kept.
    chart->clearAll();
    EXPECT_EQ(chart->measurementCount(), 0);
    EXPECT_TRUE(chart->measurementsDrawn().empty());
    EXPECT_EQ(darkPixels(*chart, {110, 19}, {190, 11}), 0);
}

} // namespace
} // namespace ossira5::test
