/*
 * Shows the chart of a run in a dialog with buttons for its scale, printing and closing. The
 * caller fills the chart, the run's data and the result series first; showing the window then
 * places the cut-off line and scales the axes. A scatter's full points are kept in the window
 * while its series hold only the thinned ones, so code that needs the values asks the window and
 * not the series. Changing the value axis therefore also means thinning again and renewing the
 * label formats, which depend on the ticks.
 */
#include "statisticresultwindow.h"
#include "core/windows/helpviewer.h"
#include "ui/helprequest.h"
#include "statisticsprintout.h"
#include "yaxisscaledialog.h"

#include "core/settings.h"
#include "ui/scatterthinning.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"

#include "ui/dialogs.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ossira5 {

using platform::ui::guarded;
using platform::ui::showErrorsOf;

using platform::ui::setTag;
using platform::ui::ScatterView;
using platform::ui::ThinScatterPoints;

namespace {

// The values of a series on the value axis.
std::vector<double> valuesOf(const TfRes& res, QAbstractSeries* s) {
    // Points are read through PointsOf, because a scatter series itself may hold only its thinned
    // points and a scale made from those could miss an extreme. A series of another kind yields no
    // values.
    std::vector<double> v;
    if (auto* xy = qobject_cast<QXYSeries*>(s))
        for (const QPointF& p : res.PointsOf(xy))
            v.push_back(p.y());
    if (auto* bars = qobject_cast<QAbstractBarSeries*>(s))
        for (QBarSet* set : bars->barSets())
            for (int i = 0; i < set->count(); ++i)
                v.push_back(set->at(i));
    return v;
}

QString generalNumber(double v) { return QLocale().toString(v, 'g', 15); }

// The tick values a value axis labels.
std::vector<double> ticksOf(const QValueAxis* v) {
    std::vector<double> ticks;
    const double lo = v->min(), hi = v->max();
    if (v->tickType() == QValueAxis::TicksDynamic && v->tickInterval() > 0) {
        // Starts at the first multiple of the step, counted from the anchor, that is not below the
        // axis: anchor 0, step 0.5 and minimum 0.7 give ceil(1.4) = 2 steps, so 1.0. The small
        // allowance keeps a last tick that rounding pushed just past the maximum, and the cap of
        // 1000 bounds the list for a tiny step.
        const double step = v->tickInterval();
        for (double t = v->tickAnchor() + std::ceil((lo - v->tickAnchor()) / step) * step;
             t <= hi + step * 1e-9 && ticks.size() < 1000; t += step)
            ticks.push_back(t);
    } else {
        // Fixed ticks divide the range evenly, both ends included: 0 to 10 with 5 ticks gives 0,
        // 2.5, 5, 7.5 and 10. At least two ticks keep the divisor n - 1 from being zero.
        const int n = std::max(2, v->tickCount());
        for (int i = 0; i < n; ++i)
            ticks.push_back(lo + (hi - lo) * i / (n - 1));
    }
    return ticks;
}

std::vector<double> ticksOf(const QLogValueAxis* v) {
    std::vector<double> ticks;
    const double base = v->base() > 1 ? v->base() : 10;
    // A logarithm needs positive bounds; otherwise no ticks are returned.
    if (v->min() <= 0 || v->max() <= 0)
        return ticks;
    // The exponent of the first power of the base inside the axis: with base 10, a minimum of 0.5
    // gives 0 and so the tick 1. The 1e-9 taken off keeps a minimum that is itself a power from
    // being skipped when its logarithm comes out slightly too high.
    const double first = std::ceil(std::log(v->min()) / std::log(base) - 1e-9);
    for (double k = first; std::pow(base, k) <= v->max() * (1 + 1e-9) && ticks.size() < 1000; ++k)
        ticks.push_back(std::pow(base, k));
    return ticks;
}

} // namespace

QString ChartLabelFormat(const QString& numberFormat, const std::vector<double>& ticks) {
    int required = 0, optional = 0;
    // Without a point the index is -1, the loop does not run and the labels get no decimals.
    const qsizetype point = numberFormat.indexOf(QLatin1Char('.'));
    for (qsizetype i = point + 1; point >= 0 && i < numberFormat.size(); ++i) {
        if (numberFormat[i] == QLatin1Char('0'))
            ++required;
        else if (numberFormat[i] == QLatin1Char('#'))
            ++optional;
        else
            break;
    }
    int decimals = required;
    for (; decimals < required + optional; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        const bool exact = std::all_of(ticks.begin(), ticks.end(), [&](double t) {
            // The tolerance grows with the tick's size above 1, since the rounding error of a
            // double does too.
            return std::abs(std::round(t * scale) / scale - t) <= 1e-9 * std::max(1.0, std::abs(t));
        });
        if (exact)
            break;
    }
    return QStringLiteral("%.%1f").arg(decimals);
}

TfRes::TfRes(QWidget* parent)
    : QDialog(parent), ChartView(new QChartView(this)), Chart(new QChart), Series1(new QLineSeries),
      ToolButton1(new QToolButton(this)), ToolButton5(new QToolButton(this)), ToolButton4(new QToolButton(this)),
      ScaleDlg(new TScaleDlg(this)), F_QRStat(new TF_QRStat(this)) {
    setObjectName(QStringLiteral("fRes"));
    platform::ui::onHelpRequest(this, [] { ShowHelp(QStringLiteral("Statistics")); });
    setWindowTitle(QStringLiteral("Graph"));
    setTag(this, 340091);
    resize(565, 465);
    setSizeGripEnabled(true);
    Chart->setBackgroundBrush(Qt::white);
    Chart->setPlotAreaBackgroundBrush(Qt::white);
    Chart->setPlotAreaBackgroundVisible(true);
    // The view takes ownership of the chart, and the chart takes ownership of the series added to
    // it, so neither is deleted by the destructor.
    ChartView->setChart(Chart);
    ChartView->setRenderHint(QPainter::Antialiasing);
    // The workstation's separators on the axes and the points (the run sets
    // the locale before it adds its series).
    Chart->setLocalizeNumbers(true);
    Series1->setName(QStringLiteral("Cut off"));
    QPen pen = Series1->pen();
    pen.setWidth(3);
    Series1->setPen(pen);
    Series1->setPointLabelsVisible(true);
    Chart->addSeries(Series1);
    auto* bar = new QToolBar(this);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setText(QStringLiteral("Log"));
    setTag(ToolButton1, 400388);
    ToolButton5->setObjectName(QStringLiteral("ToolButton5"));
    ToolButton5->setText(QStringLiteral("Print"));
    ToolButton5->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    ToolButton4->setObjectName(QStringLiteral("ToolButton4"));
    ToolButton4->setText(QStringLiteral("Close"));
    ToolButton4->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    for (QToolButton* b : {ToolButton1, ToolButton5})
        bar->addWidget(b);
    bar->addSeparator();
    bar->addWidget(ToolButton4);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(ChartView, 1);
    // A scatter shows the points its plot area can show, at every size.
    connect(Chart, &QChart::plotAreaChanged, this, guarded([this] { ThinScatter(); }));
    connect(ToolButton1, &QToolButton::clicked, this, guarded([this] { ToolButton1Click(); }));
    connect(ToolButton5, &QToolButton::clicked, this, guarded([this] { ToolButton5Click(); }));
    connect(ToolButton4, &QToolButton::clicked, this, guarded([this] { ToolButton4Click(); }));
    m_mirrored = false;
    TranslateForm(this);
}

// Clearing the global pointer lets StatisticResultWindow make a new window after this one is gone,
// instead of returning a dead one.
TfRes::~TfRes() {
    if (fRes == this)
        fRes = nullptr;
}

TfRes* fRes = nullptr;

TfRes& StatisticResultWindow() {
    if (!fRes)
        fRes = new TfRes;
    return *fRes;
}

void FreeStatisticResultWindow() { delete fRes; }

// Horizontal bars carry their values along the bottom. The scatter is excepted because it keeps
// its values on the left whatever graph type is set. Null means that the chart has no axis in that
// direction yet.
QAbstractAxis* TfRes::ValueAxis() const {
    const Qt::Orientation o =
        Run.definition.graph == StatGraph::HorizontalBars && Run.definition.method != StatMethod::None
            ? Qt::Horizontal
            : Qt::Vertical;
    const auto axes = Chart->axes(o);
    return axes.isEmpty() ? nullptr : axes.front();
}

QAbstractAxis* TfRes::GroupAxis() const {
    const Qt::Orientation o =
        Run.definition.graph == StatGraph::HorizontalBars && Run.definition.method != StatMethod::None
            ? Qt::Vertical
            : Qt::Horizontal;
    const auto axes = Chart->axes(o);
    return axes.isEmpty() ? nullptr : axes.front();
}

// Linear and logarithmic axes are separate classes in Qt, so switching replaces the axis object
// and pointers to the old one become invalid. Nothing happens when the axis is already of the
// wanted kind.
void TfRes::SetLogarithmic(bool logarithmic) {
    QAbstractAxis* old = ValueAxis();
    if (!old || (qobject_cast<QLogValueAxis*>(old) != nullptr) == logarithmic)
        return;
    QAbstractAxis* axis = nullptr;
    if (logarithmic)
        axis = new QLogValueAxis;
    else
        axis = new QValueAxis;
    axis->setTitleText(old->titleText());
    const Qt::Alignment side = old->alignment();
    const auto series = Chart->series();
    for (QAbstractSeries* s : series)
        if (s->attachedAxes().contains(old))
            s->detachAxis(old);
    Chart->removeAxis(old);
    delete old;
    // The axis must belong to the chart before a series can be attached to it, so the attaching
    // comes after this call.
    Chart->addAxis(axis, side);
    for (QAbstractSeries* s : series)
        s->attachAxis(axis);
    // The new axis does not take over the old range. In manual mode the caller has to set it, as
    // ToolButton1Click does.
    if (m_automatic)
        SetAutomaticScale();
    FormatAxisLabels();
    ThinScatter();
}

void TfRes::SetAutomaticScale() {
    m_automatic = true;
    QAbstractAxis* axis = ValueAxis();
    if (!axis)
        return;
    // The limits start the wrong way round, so lo > hi afterwards means that no value was found.
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    for (QAbstractSeries* s : Chart->series())
        for (double v : valuesOf(*this, s)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    const bool bars = qobject_cast<QAbstractBarSeries*>(ResultSeries) != nullptr;
    if (auto* log = qobject_cast<QLogValueAxis*>(axis)) {
        // Half the lowest to twice the highest value: 2 to 50 gives 1 to 100. Zero has no place on
        // a logarithmic axis, so with a lowest value of 0 and a highest of 50 the axis starts at
        // 50 / 1000 = 0.05.
        if (lo > hi || hi <= 0)
            log->setRange(0.1, 10);
        else
            log->setRange(lo > 0 ? lo / 2 : hi / 1000, hi * 2);
        ThinScatter();
        return;
    }
    if (lo > hi) {
        lo = 0;
        hi = 1;
    }
    // Bars are drawn from zero, so zero must lie within the axis for their lengths to compare.
    if (bars)
        lo = std::min(lo, 0.0);
    // Room above the highest value for its mark, then round tick values;
    // values none of which is below zero (risks, MoMs, counts) keep the
    // axis at zero or above.
    const double margin = hi > lo ? (hi - lo) * 0.1 : std::max(std::abs(hi) * 0.1, 0.5);
    // Points from 2 to 12 get a margin of 1 and the range 1 to 13; from 0.5 to 10.5 the lower end
    // would be -0.5 and is held at 0. A single value of 3 gets the minimum margin, 2.5 to 3.5, so
    // the range is never empty.
    axis->setRange(lo >= 0 ? std::max(0.0, bars ? lo : lo - margin) : lo - margin, hi + margin);
    if (auto* v = qobject_cast<QValueAxis*>(axis)) {
        v->setTickType(QValueAxis::TicksFixed);
        // This can widen the range and change the tick count, so labels and thinning come after
        // it.
        v->applyNiceNumbers();
    }
    FormatAxisLabels();
    ThinScatter();
}

// Keeps the full points of a series, replacing those it had before. With thin false the series is
// left as it is, so that several can be loaded and then thinned once by a call to ThinScatter.
void TfRes::SetScatterPoints(QXYSeries* series, std::vector<QPointF> points, bool thin) {
    const auto kept = std::find_if(m_scatter.begin(), m_scatter.end(), [&](const Scatter& s) { return s.series == series; });
    if (kept != m_scatter.end())
        kept->points = std::move(points);
    else
        m_scatter.push_back({series, std::move(points)});
    if (thin)
        ThinScatter();
}

// Gives the full points where the window keeps them, otherwise the series' own, as for the cut-off
// line or a grouped result.
std::vector<QPointF> TfRes::PointsOf(QXYSeries* series) const {
    for (const Scatter& s : m_scatter)
        if (s.series == series)
            return s.points;
    const QList<QPointF> own = series->points();
    return {own.begin(), own.end()};
}

// Each pass starts from the full points and not from those last shown, so points dropped in a
// small window return when it grows. An axis of a kind not handled here leaves the series
// unchanged.
void TfRes::ThinScatter() {
    if (m_scatter.empty())
        return;
    ScatterView view;
    const auto horizontal = Chart->axes(Qt::Horizontal), vertical = Chart->axes(Qt::Vertical);
    if (horizontal.isEmpty() || vertical.isEmpty())
        return;
    // The dates become milliseconds since the epoch, the unit in which the scatter's x values are
    // stored.
    if (auto* dates = qobject_cast<QDateTimeAxis*>(horizontal.front())) {
        view.xMin = static_cast<double>(dates->min().toMSecsSinceEpoch());
        view.xMax = static_cast<double>(dates->max().toMSecsSinceEpoch());
    } else if (auto* x = qobject_cast<QValueAxis*>(horizontal.front())) {
        view.xMin = x->min();
        view.xMax = x->max();
    } else {
        return;
    }
    if (auto* log = qobject_cast<QLogValueAxis*>(vertical.front())) {
        view.yMin = log->min();
        view.yMax = log->max();
        view.logY = true;
    } else if (auto* y = qobject_cast<QValueAxis*>(vertical.front())) {
        view.yMin = y->min();
        view.yMax = y->max();
    } else {
        return;
    }
    // Before the first layout the plot area is not known yet: the window's
    // own size stands in, and the layout thins again.
    const QRectF area = Chart->plotArea();
    view.pixels = area.isEmpty() ? QSizeF(std::max(100, width() - 100), std::max(100, height() - 150)) : area.size();
    view.cell = kScatterCell;
    for (const Scatter& s : m_scatter) {
        const std::vector<QPointF> shown = ThinScatterPoints(s.points, view);
        // Replacing the whole list makes the chart update once instead of once a point.
        s.series->replace(QList<QPointF>(shown.begin(), shown.end()));
    }
}

void TfRes::FormatAxisLabels() {
    const auto bottom = Chart->axes(Qt::Horizontal);
    for (QAbstractAxis* a : Chart->axes()) {
        // A vertical mean's format acts on the bottom axis wherever it shows numbers.
        const QString format =
            BottomAxisFormat.isEmpty() || !bottom.contains(a) ? kValueAxisFormat : BottomAxisFormat;
        // The decimals follow from the current ticks, so this has to run again after a change of
        // range or increment. Date and category axes match neither cast and keep their own labels.
        if (auto* v = qobject_cast<QValueAxis*>(a))
            v->setLabelFormat(ChartLabelFormat(format, ticksOf(v)));
        else if (auto* log = qobject_cast<QLogValueAxis*>(a))
            log->setLabelFormat(ChartLabelFormat(format, ticksOf(log)));
    }
}

// The order matters: the automatic scale counts the cut-off line among its values, so the line
// comes first, and it resets a linear axis to fixed ticks, so the bottom axis's increment comes
// last.
void TfRes::FormShow() {
    QCheckBox* a = ScaleDlg->Auto;
    a->setChecked(true);
    ScaleDlg->AutoClick();
    PrepareCutOffLine();
    SetAutomaticScale();
    ApplyBottomAxisSettings();
}

void TfRes::PrepareCutOffLine() {
    Series1->clear();
    const StatDefinition& d = Run.definition;
    // Only a scatter gets the line, and only for a cut-off other than zero, which also keeps the
    // division for a risk below from being by zero.
    const bool drawn = d.cutOff != 0 && d.graph != StatGraph::HorizontalBars && d.method == StatMethod::None;
    const auto markers = Chart->legend()->markers(Series1);
    for (QLegendMarker* m : markers)
        m->setVisible(drawn);
    auto* result = qobject_cast<QXYSeries*>(ResultSeries);
    if (!drawn || !result)
        return;
    const bool risk = d.parameter.isRisk();
    Series1->setName(risk ? QStringLiteral("Cut off = 1/%1").arg(d.cutOff)
                          : QStringLiteral("Cut off = %1").arg(d.cutOff));
    double lo = 0, hi = 0;
    bool any = false;
    // Extends the line's x range over one series. The result series sets both ends; later ones
    // only widen them, and their lowest x counts only if it is not 0. A series without points has
    // no say.
    auto widen = [&](QXYSeries* s, bool first) {
        if (!s)
            return;
        const std::vector<QPointF> points = PointsOf(s);
        if (points.empty())
            return;
        double mn = points.front().x(), mx = mn;
        for (const QPointF& p : points) {
            mn = std::min(mn, p.x());
            mx = std::max(mx, p.x());
        }
        if (first || !any) {
            lo = mn;
            hi = mx;
            any = true;
            return;
        }
        if (mn < lo && mn != 0)
            lo = mn;
        hi = std::max(hi, mx);
    };
    widen(result, true);
    for (QAbstractSeries* s : Chart->series())
        if (s != Series1 && s != ResultSeries)
            widen(qobject_cast<QXYSeries*>(s), false);
    if (!any)
        return;
    // A risk cut-off is stored as the denominator: 250 draws the line at 1 / 250 = 0.004. Other
    // parameters use the number itself.
    const double y = risk ? 1.0 / d.cutOff : d.cutOff;
    Series1->append(lo, y);
    Series1->append(hi, y);
    Series1->setPointLabelsFormat(QString());
}

namespace {

// An increment on a linear axis; an increment that would crowd the axis
// with more than 200 steps leaves the axis's own steps.
void setIncrement(QValueAxis* v, double increment) {
    // On an axis from 0 to 100 an increment of 0.5 makes 200 steps and is taken, while 0.4 would
    // make 250 and is not. Zero or less also selects fixed ticks.
    if (increment > 0 && (v->max() - v->min()) / increment <= 200) {
        v->setTickType(QValueAxis::TicksDynamic);
        // Counting from the lower end puts the first tick exactly there: a minimum of 0.3 with
        // increment 1 gives 0.3, 1.3 and so on.
        v->setTickAnchor(v->min());
        v->setTickInterval(increment);
    } else {
        v->setTickType(QValueAxis::TicksFixed);
    }
}

} // namespace

void TfRes::ApplyBottomAxisSettings() {
    const auto axes = Chart->axes(Qt::Horizontal);
    // Only a linear axis takes these settings. The dates of a scatter and the groups of upright
    // charts lie on other axis classes, so the method ends there.
    auto* v = axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
    if (!v)
        return;
    if (BottomAxisIncrement > 0)
        setIncrement(v, BottomAxisIncrement);
    FormatAxisLabels();
}

void TfRes::ToolButton1Click() {
    QAbstractAxis* axis = ValueAxis();
    if (!axis)
        return;
    auto* lin = qobject_cast<QValueAxis*>(axis);
    auto* log = qobject_cast<QLogValueAxis*>(axis);
    const double min = lin ? lin->min() : log ? log->min() : 0;
    const double max = lin ? lin->max() : log ? log->max() : 0;
    // Fixed ticks have no increment of their own and show as 0, which setIncrement turns back into
    // fixed ticks if the field is left alone.
    const double inc = lin && lin->tickType() == QValueAxis::TicksDynamic ? lin->tickInterval() : 0;
    ScaleDlg->Auto->setChecked(m_automatic);
    ScaleDlg->AutoClick();
    ScaleDlg->Min->setText(generalNumber(min));
    ScaleDlg->Max->setText(generalNumber(max));
    ScaleDlg->Inc->setText(generalNumber(inc));
    ScaleDlg->Log->setChecked(log != nullptr);
    if (ScaleDlg->exec() != QDialog::Accepted)
        return;
    m_automatic = ScaleDlg->Auto->isChecked();
    const auto lo = ScaleNumber(ScaleDlg->Min->text()), hi = ScaleNumber(ScaleDlg->Max->text());
    if (m_automatic)
        SetAutomaticScale();
    else
        axis->setRange(*lo, *hi);
    const auto increment = ScaleNumber(ScaleDlg->Inc->text());
    // The new range is already in force at this point, so labels and points are brought up to date
    // before the message.
    if (!increment) {
        FormatAxisLabels();
        ThinScatter();
        // The increment and the logarithmic switch keep their values.
        platform::ui::Dialogs::error(
            QStringLiteral("set the increment of the axis: \"%1\" is no number").arg(ScaleDlg->Inc->text()), {}, this);
        return;
    }
    SetLogarithmic(ScaleDlg->Log->isChecked());
    // The switch may have deleted the axis, so the pointer is fetched anew; a manual range is then
    // set again because a new axis does not have it.
    axis = ValueAxis();
    if (!m_automatic)
        axis->setRange(*lo, *hi);
    // This follows the automatic scale, which would otherwise undo the increment. A logarithmic
    // axis takes none.
    if (auto* v = qobject_cast<QValueAxis*>(axis))
        setIncrement(v, *increment);
    FormatAxisLabels();
    ThinScatter();
}

void TfRes::ToolButton5Click() { F_QRStat->Print(*this, Settings.Report.Preview); }

void TfRes::ToolButton4Click() { close(); }

bool TfRes::event(QEvent* e) {
    MirrorAtFirstActivation(this, e, m_mirrored);
    return QDialog::event(e);
}

// The preparation runs again at each showing, so a scale set by hand earlier gives way to the
// automatic one.
void TfRes::showEvent(QShowEvent* e) {
    showErrorsOf([this] { FormShow(); });
    QDialog::showEvent(e);
}

} // namespace ossira5
