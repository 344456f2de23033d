#include "medianchart.h"

#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QValueAxis>
#include <limits>

namespace ossira5 {

namespace {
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

TMedianChart::TMedianChart(const QString& name, bool overview, QWidget* parent) : QChartView(parent) {
    setObjectName(name);
    auto* c = new QChart();
    c->legend()->setAlignment(Qt::AlignBottom);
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
    for (QAbstractSeries* s : c->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    if (overview) {
        x->setVisible(false);
        y->setVisible(false);
        setCursor(Qt::PointingHandCursor);
    }
    clearAll();
}

void TMedianChart::clearAll() {
    for (QAbstractSeries* s : chart()->series()) {
        static_cast<QXYSeries*>(s)->clear();
        setInLegend(static_cast<QXYSeries*>(s), false);
    }
    chart()->setTitle(QString());
}

void TMedianChart::setInLegend(QXYSeries* series, bool shown) {
    for (QLegendMarker* m : chart()->legend()->markers(series))
        m->setVisible(shown);
}

void TMedianChart::fitAxes() {
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    for (QAbstractSeries* s : chart()->series())
        for (const QPointF& p : static_cast<QXYSeries*>(s)->points()) {
            x0 = std::min(x0, p.x()), x1 = std::max(x1, p.x());
            y0 = std::min(y0, p.y()), y1 = std::max(y1, p.y());
        }
    if (x0 > x1)
        return;
    const double dx = x1 > x0 ? (x1 - x0) * 0.02 : 1, dy = y1 > y0 ? (y1 - y0) * 0.05 : 1;
    const auto axes = chart()->axes();
    for (QAbstractAxis* a : axes) {
        auto* v = static_cast<QValueAxis*>(a);
        if (a->orientation() == Qt::Horizontal)
            v->setRange(x0 - dx, x1 + dx);
        else
            v->setRange(y0 - dy, y1 + dy);
    }
}

void TMedianChart::setBackground(const QColor& color) { chart()->setBackgroundBrush(color); }

void TMedianChart::mousePressEvent(QMouseEvent* event) {
    if (onClick && event->button() == Qt::LeftButton) {
        onClick(this);
        return;
    }
    QChartView::mousePressEvent(event);
}

} // namespace ossira5
