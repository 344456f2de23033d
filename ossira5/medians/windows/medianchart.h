#pragma once
// The charts of the median window: the selected chart and the five
// overview charts, each with the series of the old curve, the measurements,
// the three percentile curves and a new curve.
#include <QChartView>
#include <QString>
#include <functional>

class QLineSeries;
class QScatterSeries;
class QXYSeries;

namespace ossira5 {

struct TMedianSeries {
    QLineSeries* Old = nullptr;
    QScatterSeries* Measurements = nullptr;
    QLineSeries* Low = nullptr;
    QLineSeries* Mid = nullptr;
    QLineSeries* High = nullptr;
    QLineSeries* New = nullptr;
};

class TMedianChart : public QChartView {
public:
    // `overview`: axes hidden, clickable.
    TMedianChart(const QString& name, bool overview, QWidget* parent = nullptr);
    TMedianSeries Series;
    std::function<void(TMedianChart*)> onClick;

    // Every series cleared and out of the legend; title lines cleared.
    void clearAll();
    // Shows or hides a series' entry in the legend.
    void setInLegend(QXYSeries* series, bool shown);
    // The axes span what the series hold now.
    void fitAxes();
    void setBackground(const QColor& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace ossira5
