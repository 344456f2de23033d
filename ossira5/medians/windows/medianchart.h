#pragma once
// The charts of the median and weight-regression windows: the selected chart
// and the five overview charts, each with the series of the old curve, the
// measurements, the three percentile curves and a new curve. The
// measurements are kept whole by the chart and drawn as one picture of the
// points its plot area can show, one a cell of the marker's size: a million
// measurements are a few thousand marks, with no chart item of their own
// (their series stays empty and names them in the legend, in their colour
// and size). A change of the measurements, the axes or the plot area only
// marks the thinning out of date; it is made once, when the chart is
// painted next (or asked what it draws), against the axes and area then.
#include <QChartView>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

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

// Measurements several charts show, shared between them.
using TChartPoints = std::shared_ptr<const std::vector<QPointF>>;
// The measurements (x[i], y[i]) as a chart's points; x and y of one size.
TChartPoints ChartPoints(const std::vector<double>& x, const std::vector<double>& y);

class TMedianChart : public QChartView {
public:
    // `overview`: axes hidden, clickable.
    TMedianChart(const QString& name, bool overview, QWidget* parent = nullptr);
    TMedianSeries Series;
    std::function<void(TMedianChart*)> onClick;

    // The measurements the chart shows (none: null); drawn, thinned to what
    // the plot area shows, at the first paint after fitAxes.
    void setMeasurements(TChartPoints points);
    // All the measurements, as set (not only those drawn).
    qsizetype measurementCount() const { return m_measurements ? qsizetype(m_measurements->size()) : 0; }
    // The measurements drawn: one a cell of the plot area, as the axes and
    // the plot area stand now.
    const std::vector<QPointF>& measurementsDrawn() const;
    // Every series cleared and out of the legend; title lines cleared.
    void clearAll();
    // Shows or hides a series' entry in the legend.
    void setInLegend(QXYSeries* series, bool shown);
    // The axes span all the measurements and what the other series hold.
    void fitAxes();
    void setBackground(const QColor& color);
    // The side of a thinning cell, in pixels: the marker's size.
    double thinningCell() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    class MeasurementLayer;
    // The thinning no longer fits: it is made again when next needed.
    void drawnOutOfDate();
    TChartPoints m_measurements;
    mutable std::vector<QPointF> m_drawn;
    mutable bool m_drawnOutOfDate = true;
    // Measurements set, their axes not fitted yet: nothing drawn.
    bool m_awaitingAxes = false;
    MeasurementLayer* m_layer = nullptr;
};

} // namespace ossira5
