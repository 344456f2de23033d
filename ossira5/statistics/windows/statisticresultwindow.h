#pragma once
// TResRun
// The result window of a statistic: the chart the evaluation filled, with the
// cut-off line, the Y-axis scale dialog and the printout.
#include "statistics/printlines.h"
#include "statistics/statdefinition.h"

#include <QDialog>
#include <QPointF>
#include <QStringList>

#include <array>
#include <vector>

class QAbstractAxis;
class QAbstractSeries;
class QChart;
class QChartView;
class QLineSeries;
class QToolButton;
class QXYSeries;

namespace ossira5 {

class TScaleDlg;
class TF_QRStat;

// What the result window knows of the run it shows.
struct TResRun {
    StatDefinition definition;
    StatCaptions captions;
    bool dateX = false; // the X values are date-times (the scatter)
    // The laboratory's letterhead of the printout: title, name, telephone and
    // fax, street, post code and town.
    std::array<QString, 5> letterhead;
};

// The label format of a chart axis (Qt's "%.Nf", written in the chart's
// locale) for a number format of the form "#,##0.#####" or "###0,#0" over
// the axis's tick values: at least the format's required decimals ("0"
// after the point), at most its optional ones ("#"), and no more than the
// ticks need.
QString ChartLabelFormat(const QString& numberFormat, const std::vector<double>& ticks);

class TfRes : public QDialog {
public:
    explicit TfRes(QWidget* parent = nullptr);
    ~TfRes() override;

    QChartView* ChartView;
    QChart* Chart;
    QLineSeries* Series1; // "Cut off", the chart's first series
    QAbstractSeries* ResultSeries = nullptr;
    QAbstractSeries* BelowAgeRiskSeries = nullptr;
    QAbstractSeries* AboveAgeRiskSeries = nullptr;
    QToolButton* ToolButton1; // Y scale
    QToolButton* ToolButton5; // print
    QToolButton* ToolButton4; // close
    TScaleDlg* ScaleDlg;
    TF_QRStat* F_QRStat;
    TResRun Run;

    // The value axis (left, or bottom for horizontal bars) and the group or date axis.
    QAbstractAxis* ValueAxis() const;
    QAbstractAxis* GroupAxis() const;
    // Replaces the value axis by a linear or logarithmic one, keeping every series on it.
    void SetLogarithmic(bool logarithmic);
    // The value axis scaled to the values of every series.
    void SetAutomaticScale();
    bool AutomaticScale() const { return m_automatic; }

    // The bottom axis's number format and increment: a mean in the vertical
    // layout sets the format "###0,#0" (whole numbers with thousands
    // separators), a positive rate the increment 1. The window keeps both for
    // every later run, and they act wherever the bottom axis shows numbers
    // (the value axis of horizontal bars); a group axis shows every group's
    // label anyway, a text no number format changes.
    QString BottomAxisFormat;
    double BottomAxisIncrement = 0; // 0: the axis's own
    void ApplyBottomAxisSettings();

    // The value axis's number format. Numbers on the axes and on the points
    // follow the workstation's decimal and thousands separators.
    static inline const QString kValueAxisFormat = QStringLiteral("#,##0.#####");
    // Writes the labels of every value axis in its number format, with the
    // decimals its ticks need; after every change of an axis's range or steps.
    void FormatAxisLabels();

    // The points of a scatter series: kept here whole, the series holding
    // those the plot area shows (ThinScatterPoints), thinned again whenever
    // the plot area or an axis changes. Without `thin` the series is
    // thinned at the next ThinScatter (a caller that sets several series
    // thins once, after the last: each thinning goes over every point).
    void SetScatterPoints(QXYSeries* series, std::vector<QPointF> points, bool thin = true);
    void ClearScatterPoints() { m_scatter.clear(); }
    // All the points of a series: the kept ones of a scatter, else its own.
    std::vector<QPointF> PointsOf(QXYSeries* series) const;
    void ThinScatter();
    // The marker size and the side of a thinning cell of a scatter, pixels:
    // markers small enough that a dense cloud stays a cloud of points, cells
    // half a marker, so a point left out lies under the one drawn.
    static constexpr double kScatterMarkerSize = 6;
    static constexpr double kScatterCell = 3;

    // Axis and cut-off line for the run (the display of the window).
    void FormShow();
    void ToolButton1Click();
    void ToolButton5Click();
    void ToolButton4Click();
    // The cut-off line's title and points; none unless the run has a cut-off,
    // the method [none] and no horizontal bars.
    void PrepareCutOffLine();

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool m_mirrored = false;
    bool m_automatic = true;
    struct Scatter {
        QXYSeries* series;
        std::vector<QPointF> points;
    };
    std::vector<Scatter> m_scatter;
};

// The result window of the run, made once (at the program's start, or at
// the first run) and kept with its scale dialog and printout: the axis
// formats and the dialog's entries stay from one statistics window to the next.
extern TfRes* fRes;
TfRes& StatisticResultWindow();
// Frees the result window at the program's end (and between tests).
void FreeStatisticResultWindow();

} // namespace ossira5
