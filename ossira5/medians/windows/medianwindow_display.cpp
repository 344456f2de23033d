// The median window's display: the measurements, the old curve, the weekly
// percentiles, the five fits with their overview, and the week table.
#include "medianwindow.h"

#include "medianchart.h"
#include "selectionwidgets.h"

#include "calc/regression.h"
#include "core/dm.h"
#include "core/markers.h"
#include "core/measurementvalues.h"
#include "core/translation.h"
#include "db/dberror.h"
#include "db/table.h"
#include "medians/measurementselection.h"
#include "ui/dbedit.h"
#include "ui/dialogs.h"
#include "ui/workprogress.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScatterSeries>
#include <QTabWidget>
#include <QTableWidget>

#include <cmath>

namespace ossira5 {

using medianwidgets::numberText;
using platform::ui::Dialogs;

// The position in this list is the model's index in MedianModels(), which Fits shares, so the
// charts stand here in model order and not in the order of their numbers. Changing the order would
// put curves and titles on the wrong charts.
std::array<TMedianChart*, 5> TF_Mediane::OverviewCharts() const { return {Chart4, Chart3, Chart2, Chart6, Chart5}; }
// The index is not checked: a caller passes 0 to kMedianModels - 1, never the -1 that stands for
// no model.
TMedianChart* TF_Mediane::OverviewChart(int model) const { return OverviewCharts()[static_cast<size_t>(model)]; }

// Clears the window, reads the measurements, draws them with the old curve and the percentiles,
// then fits a new curve or takes the typed one. A return before the end leaves the window cleared,
// with nothing to print or apply. Only a run that reaches the last lines marks the display as
// matching its inputs.
void TF_Mediane::BitBtn1Click() {
    if (Busy() || !commitTypedChange())
        return;
    const int marker = ChosenMarker();
    if (marker == 0) {
        Dialogs::message(GetText(400066, QStringLiteral("Please select analyte")), this);
        return;
    }
    const QString analyte = MarkerShortName(marker, false);
    m_dm.TblMedList.checkBrowseMode();
    // Every figure of an earlier display or marker goes.
    const auto clearAll = [&] {
        ResetMedianDisplay();
        MedianData.reset(MarkerWeekRange(marker, Settings));
        clearProposal();
        InitWeekGrid();
    };
    // Cleared before the query, so that a display that ends early cannot leave an older curve on
    // offer for the marker now chosen.
    clearAll();
    // "Calculate" is read once, because events are handled while the work goes on; every later
    // step follows this one answer.
    const bool calculate = CheckBox1->isChecked();
    BusyScope busy(*this);
    try {
        const bool ok = OpenMedianQuery(analyte, 0, &busy.progress());
        // Values that cannot be real are reported before the count is judged. When they were all
        // there was, the display ends here, for a typed curve too.
        if (LeftOutCount > 0) {
            Dialogs::message(LeftOutMeasurementsText(LeftOutCount, MeasurementCount), this);
            if (MeasurementCount == 0)
                return;
        }
        // A calculated curve needs at least six measurements: five end here, six go on. A typed
        // curve does not depend on them and is shown even with few or none.
        if (calculate && (!ok || MeasurementCount <= 5)) {
            QString text = GetText(400067, QStringLiteral("Not enough measurements to display"));
            // The exclusions are counted only after a query that succeeded, since otherwise they
            // are not the reason for the missing values.
            if (ok)
                text += NotEnoughMeasurementsReason(analyte, &busy.progress());
            Dialogs::message(text, this);
            return;
        }
        const QString drawing = GetText(635711, QStringLiteral("The chart is drawn"));
        busy.progress().step(drawing);
        // Said once the charts are drawn, over them.
        QStringList later;
        // A calculation error is kept as text and shown after the charts are drawn, so what was
        // plotted before it still appears.
        QString failure;
        try {
            PlotMeasurements(analyte);
            if (cbOldRegression->isChecked())
                DrawOldRegression();
            // Tested again because a typed curve gets here with any count; with five or fewer the
            // weekly percentiles are left out.
            if (MeasurementCount > 5) {
                const TWeekValues weeks =
                    GroupByWeek(PointsX, PointsY, {MedianData.FirstWeek, MedianData.LastWeek});
                platform::db::Table& l = m_dm.TblMedList;
                // Each row ties the list's show flag to its percentile kind and to the field
                // holding the level, so only the percentiles the list shows are calculated.
                const struct {
                    const char* show;
                    char kind;
                    const char* level;
                } kinds[] = {{"ShowLowPercentile", 'L', "LowPercentile"},
                             {"ShowMidPercentile", 'M', "MidPercentile"},
                             {"ShowHighPercentile", 'H', "HighPercentile"}};
                for (const auto& k : kinds)
                    if (l[QLatin1String(k.show)].asBoolean())
                        CalcWeekPercentiles(weeks, k.kind, l[QLatin1String(k.level)].asFloat());
                MedianData.ListId = ActMedianListOrOne(marker);
                MedianData.Analyte = analyte;
                ShowPercentileCurves();
            }
            // A new curve is fitted only when the new regression is to be shown. The fit works on
            // MedianData, so it has to follow the weekly percentiles filled in above.
            if (cbNewRegression->isChecked() && calculate) {
                PageControl1->setCurrentWidget(TabSheet3);
                CalcNewRegressions();
                // Apply reads this flag to decide whether the weekly minimums are checked and how
                // the list is stored, so it is set only on the calculating path.
                m_proposalCalculated = true;
                offerCurve(MedianData.Function, MedianData.Fit, &later);
            }
            if (!calculate) {
                PageControl1->setCurrentWidget(TabSheet1);
                QString code;
                // A value not accepted or no type: nothing to propose (the
                // messages said why).
                if (readManualFit(code)) {
                    MedianData.Analyte = analyte;
                    MedianData.ListId = ActMedianListOrOne(marker);
                    // The typed curve becomes the proposal whether or not the new regression is
                    // ticked; the tick only decides whether it is drawn. It has to be set before
                    // the week grid is filled, because the grid reads its figures from MedianData.
                    SetProposedCurve(MedianData, code, ManualFit, false);
                    if (cbNewRegression->isChecked()) {
                        DrawRegressionCurve(Chart1->Series.New, code, ManualFit);
                        FillWeekGrid(false);
                        Chart1->Series.New->setName(GetText(400393, QStringLiteral("New regression")));
                        Chart1->setInLegend(Chart1->Series.New, true);
                    }
                    offerCurve(code, ManualFit, &later);
                }
            }
        } catch (const MathError& e) {
            // Apply is switched off here because the error may have come before offerCurve could
            // judge the curve.
            BtnUseNew->setEnabled(false);
            failure = QString::fromStdString(e.what());
        }
        // The charts' axes fitted one by one, the events going on between
        // them; each chart thins its measurements when it is painted.
        busy.progress().step(drawing);
        // The axes come after all series have their points, including a curve drawn last.
        Chart1->fitAxes();
        for (TMedianChart* c : OverviewCharts()) {
            busy.progress().step(drawing);
            c->fitAxes();
        }
        if (!failure.isEmpty() || !later.isEmpty())
            busy.progress().step(drawing);
        if (!failure.isEmpty())
            Dialogs::error(failure, {}, this);
        for (const QString& text : later)
            Dialogs::message(text, this);
    } catch (const platform::ui::WorkCancelled&) {
        // Cancelled: nothing of it is shown or offered.
        clearAll();
        // The values read so far go too, and the count with them, so that the members never hold
        // part of a cancelled reading.
        PointsX.clear();
        PointsY.clear();
        MeasurementCount = 0;
        return;
    }
    BtnPrint->setEnabled(true);
    // What is on screen now is what Print prints and Apply stores, until an
    // input changes.
    displayShown();
}

// Counts, with the boxes as they stand now, what each ticked exclusion removes. A cancel during
// the count is not caught here and ends the whole display in BitBtn1Click.
QString TF_Mediane::NotEnoughMeasurementsReason(const QString& analyte, platform::ui::WorkProgress* progress) {
    TMeasurementSelection s = Selection(ChosenMarker());
    s.Analyte = analyte;
    TExclusionCounts counts;
    try {
        counts = CountExcludedMeasurements(m_dm.QryMeas, s, [progress] {
            if (progress)
                progress->step(GetText(635431, QStringLiteral("The measurements the exclusions leave out are counted")));
        });
    } catch (const platform::db::DbError& e) {
        // A database error becomes part of the returned text, so the message about too few
        // measurements still appears.
        return QStringLiteral("\n\n") + QStringLiteral("count the measurements left out: ") + e.text();
    }
    // The order has to match that of counts.ByExclusion, which has no names of its own: a swapped
    // pair would show a count under the wrong box. A new exclusion needs its box added here.
    const QCheckBox* boxes[] = {Exclusions.Mult, Exclusions.Diab, Exclusions.IVF, Exclusions.Smoker,
                                Exclusions.LMP,  Exclusions.Own,  Exclusions.Race};
    QStringList lines;
    for (size_t i = 0; i < counts.ByExclusion.size(); ++i)
        if (counts.ByExclusion[i] > 0 && boxes[i])
            lines << QStringLiteral("%1: %2").arg(boxes[i]->text().remove(QLatin1Char('&')),
                                                  QLocale().toString(counts.ByExclusion[i]));
    if (lines.isEmpty())
        return {};
    // The counts overlap, since each exclusion is counted alone: a record that falls under two of
    // them is in both lines, so the lines can add up to more than the total.
    return QStringLiteral("\n\n") +
           GetText(635712, QStringLiteral("Of the %1 measurements of %2 in the date range, the exclusions ticked "
                                          "leave out (each on its own):"))
               .arg(QLocale().toString(counts.All), analyte) +
           QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

// Too few measurements is tested first, as there is then no fitted curve whose days could be
// checked.
void TF_Mediane::offerCurve(const QString& code, const TFitResult& fit, QStringList* later) {
    const QString defect = m_fitsTooFew ? GetText(635425, QStringLiteral("There are too few measurements to fit a "
                                                                           "new curve."))
                                        : CurveDefect(code, fit, MarkerDayRange(ChosenMarker(), Settings));
    // Set in both directions, so choosing a usable model after an unusable one makes Apply
    // available again.
    BtnUseNew->setEnabled(defect.isEmpty());
    if (defect.isEmpty())
        return;
    const QString text = GetText(635426, QStringLiteral("The new median curve cannot be applied: %1")).arg(defect);
    if (later)
        *later << text;
    else
        Dialogs::message(text, this);
}

// Reads the three fields into A, B and C of ManualFit. It goes on after a bad value, so each bad
// field gets its message and the focus ends on the last one. A bad field keeps its earlier number
// in ManualFit, which must therefore not be used when the result is false.
bool TF_Mediane::readManualFit(QString& code) {
    QLineEdit* edits[] = {Edit1, Edit2, Edit3};
    double* members[] = {&ManualFit.A, &ManualFit.B, &ManualFit.C};
    bool allRead = true;
    for (int i = 0; i < 3; ++i) {
        const QString text = edits[i]->text().trimmed();
        // An empty field counts as 0, so a curve with two coefficients needs no entry in the
        // third.
        if (text.isEmpty()) {
            *members[i] = 0;
            continue;
        }
        // In the workstation's notation or with a full stop; "nan" and "inf"
        // are no coefficient.
        if (const std::optional<double> v = medianwidgets::typedNumber(text)) {
            *members[i] = *v;
        } else {
            Dialogs::message(GetText(400042, QStringLiteral("Value not accepted")), this);
            edits[i]->setFocus();
            allRead = false;
        }
    }
    // Only three coefficients can be typed. The others are zeroed so that nothing from an earlier
    // entry enters the curve.
    ManualFit.D = ManualFit.E = ManualFit.R = 0;
    code.clear();
    if (ComboBox1->currentText().isEmpty()) {
        Dialogs::message(GetText(400043, QStringLiteral("No regression type selected.")), this);
        return false;
    }
    // The box's index is used directly as the model index, so its entries have to stand in the
    // order of MedianModels().
    const int model = ComboBox1->currentIndex();
    if (model >= 0 && model < kMedianModels)
        code = QLatin1String(MedianModels()[static_cast<size_t>(model)].Code);
    return allRead;
}

void TF_Mediane::PlotMeasurements(const QString& analyte) {
    Chart1->chart()->setTitle(analyte);
    const TChartPoints points = ChartPoints(PointsX, PointsY);
    // One copy for the six charts; each draws what its plot area shows.
    Chart1->setMeasurements(points);
    Chart1->Series.Measurements->setName(GetText(350052, QStringLiteral("Measurements")));
    Chart1->setInLegend(Chart1->Series.Measurements, true);
    for (TMedianChart* c : OverviewCharts()) {
        c->setMeasurements(points);
        // The measurements are named in the legend of the large chart only.
        c->setInLegend(c->Series.Measurements, false);
    }
}

// Reads the coefficients from the current row of the median list table, which therefore has to
// stand on the marker's actual list.
void TF_Mediane::DrawOldRegression() {
    platform::db::Table& l = m_dm.TblMedList;
    const QString code = l["Function"].asString().trimmed();
    QList<QPointF> points;
    // One point per day, from the first day of the first week to the last day of the last: weeks
    // 14 to 20 give days 98 to 146. A day on which the formula has no value is drawn at 0.
    for (int x = 7 * MedianData.FirstWeek; x <= 7 * MedianData.LastWeek + 6; ++x)
        points.append(QPointF(x, EvalRegression(code, l["A"].asFloat(), l["B"].asFloat(), l["C"].asFloat(),
                                                l["D"].asFloat(), l["E"].asFloat(), x)
                                     .value_or(0.0)));
    Chart1->Series.Old->replace(points);
    Chart1->Series.Old->setName(GetText(400392, QStringLiteral("Old regression")));
    Chart1->setInLegend(Chart1->Series.Old, true);
    for (TMedianChart* c : OverviewCharts()) {
        c->Series.Old->replace(points);
        c->setInLegend(c->Series.Old, false);
    }
}

void TF_Mediane::CalcWeekPercentiles(const TWeekValues& weeks, char kind, double level) {
    // A level of 0 means no percentile is wanted, and the values in MedianData stay as they are.
    if (level == 0)
        return;
    ProgressBar1->setRange(MedianData.FirstWeek, MedianData.LastWeek);
    for (int w = MedianData.FirstWeek; w <= MedianData.LastWeek; ++w)
        ProgressBar1->setValue(w);
    // The namespace is needed: without it the name would find this method, which takes other
    // arguments.
    ossira5::CalcWeekPercentiles(MedianData, weeks, kind, level);
}

void TF_Mediane::drawPercentileCurve(char kind, TMedianChart* chart, QLineSeries* series, bool inLegend) {
    const std::vector<double>& values = kind == 'L' ? MedianData.Low : kind == 'M' ? MedianData.Mid : MedianData.High;
    QList<QPointF> points;
    // Each week's value is placed on its middle day: week 16 runs from day 112 to 118 and is drawn
    // at 115.
    for (int w = MedianData.FirstWeek; w <= MedianData.LastWeek; ++w) {
        const size_t i = MedianData.at(w);
        // A week without a value or with three or fewer measurements gets no point, and the line
        // joins its neighbours across the gap.
        if (values[i] != 0 && MedianData.Counts[i] > 3)
            points.append(QPointF(7.0 * w + 3, values[i]));
    }
    series->replace(points);
    series->setName(kind == 'L'   ? GetText(400263, QStringLiteral("Low Percentile"))
                    : kind == 'M' ? GetText(5044, QStringLiteral("Median"))
                                  : GetText(400265, QStringLiteral("High Percentile")));
    chart->setInLegend(series, inLegend);
}

void TF_Mediane::ShowPercentileCurves() {
    platform::db::Table& l = m_dm.TblMedList;
    const struct {
        const char* show;
        char kind;
        // A pointer to the member, so that one table finds the matching series in the large chart
        // and in each overview chart.
        QLineSeries* TMedianSeries::*series;
    } kinds[] = {{"ShowLowPercentile", 'L', &TMedianSeries::Low},
                 {"ShowMidPercentile", 'M', &TMedianSeries::Mid},
                 {"ShowHighPercentile", 'H', &TMedianSeries::High}};
    for (const auto& k : kinds) {
        if (!l[QLatin1String(k.show)].asBoolean())
            continue;
        drawPercentileCurve(k.kind, Chart1, Chart1->Series.*k.series, true);
        for (TMedianChart* c : OverviewCharts())
            drawPercentileCurve(k.kind, c, c->Series.*k.series, false);
    }
}

// Fits the models, draws each in its overview chart and proposes the best. When it returns early
// no curve is proposed, and offerCurve then states the reason.
void TF_Mediane::CalcNewRegressions() {
    const auto fits = ossira5::CalcNewRegressions(MedianData, cbWeightedRegression->isChecked());
    // Kept for offerCurve, which runs after this method and cannot see the missing result.
    m_fitsTooFew = !fits;
    if (!fits)
        return;
    Fits = *fits;
    // From here a click on an overview chart may choose its model, even if no best one is found
    // below.
    m_fitsReady = true;
    for (int m = 0; m < kMedianModels; ++m) {
        const TFitResult& f = Fits[static_cast<size_t>(m)];
        if (FitState(f) == TFitState::Fitted)
            DrawRegressionCurve(OverviewChart(m)->Series.New,
                                QLatin1String(MedianModels()[static_cast<size_t>(m)].Code), f);
        else
            OverviewChart(m)->Series.New->clear();
    }
    const int chosen = SelectBestFit(Fits);
    if (chosen < 0) {
        // No model is fitted: the overview says so and nothing is proposed.
        ShowFitOverview(-1);
        return;
    }
    ShowFitOverview(chosen);
    OverviewChart(chosen)->setBackground(palette().color(QPalette::ToolTipBase));
    const QString code = QLatin1String(MedianModels()[static_cast<size_t>(chosen)].Code);
    // The proposal comes first, because the labels, the curve and the week grid below read it back
    // from MedianData.
    SetProposedCurve(MedianData, code, Fits[static_cast<size_t>(chosen)], true);
    // These two replace the five decimals that ShowFitOverview has just written with four.
    Label16->setText(numberText(MedianData.Fit.A, 'f', 4));
    Label18->setText(numberText(MedianData.Fit.B, 'f', 4));
    DrawRegressionCurve(Chart1->Series.New, code, MedianData.Fit);
    FillWeekGrid(true);
    Chart1->Series.New->setName(GetText(400393, QStringLiteral("New regression")));
    Chart1->setInLegend(Chart1->Series.New, true);
}

// Titles all the charts from Fits, then shows the coefficients of one model; with -1 only the
// titles are written. R is shown without its sign, so -0.98 reads 0.9800.
void TF_Mediane::ShowFitOverview(int model) {
    for (int m = 0; m < kMedianModels; ++m) {
        const TMedianModel& info = MedianModels()[static_cast<size_t>(m)];
        const TFitResult& f = Fits[static_cast<size_t>(m)];
        OverviewChart(m)->chart()->setTitle(
            GetText(info.NameId, QLatin1String(info.Name)) +
            (FitState(f) == TFitState::Fitted
                 ? QStringLiteral(" (R=%1)").arg(numberText(std::abs(f.R), 'f', 4))
                 : QStringLiteral(" (") + GetText(635427, QStringLiteral("not fitted")) + QLatin1Char(')')));
    }
    if (model < 0)
        return;
    const TMedianModel& info = MedianModels()[static_cast<size_t>(model)];
    const TFitResult& f = Fits[static_cast<size_t>(model)];
    Label2->setText(FitTitle(QLatin1String(info.Code)));
    Label30->setText(numberText(f.A, 'f', 5));
    Label31->setText(numberText(f.B, 'f', 5));
    // Only the parabolic model shows a third coefficient; for the others its labels are emptied,
    // so no value of an earlier choice remains.
    const bool parabolic = QLatin1String(info.Code) == QLatin1String("Par3");
    Label32->setText(parabolic ? numberText(f.C, 'f', 5) : QString());
    Label29->setText(parabolic ? QStringLiteral("c=") : QString());
    // The labels beside the display options repeat those of the overview, so they are copied only
    // after those are set.
    Label7->setText(Label2->text());
    Label16->setText(Label30->text());
    Label18->setText(Label31->text());
    Label14->setText(Label32->text());
    Label9->setText(Label29->text());
}

void TF_Mediane::DrawRegressionCurve(QXYSeries* series, const QString& code, const TFitResult& fit) {
    QList<QPointF> points;
    // One point per week on the same middle day as the percentile curves, so both can be compared
    // directly.
    for (int w = MedianData.FirstWeek; w <= MedianData.LastWeek; ++w)
        points.append(QPointF(7.0 * w + 3, CurveAt(code, fit, 7.0 * w + 3)));
    series->replace(points);
}

void TF_Mediane::FillWeekGrid(bool withPercentiles) {
    // The table takes ownership of each new item and deletes the one it replaces.
    auto set = [&](int r, int c, const QString& t) { StringGrid1->setItem(r, c, new QTableWidgetItem(t)); };
    set(0, 2, DBEdit7->text() + QStringLiteral(" %"));
    set(0, 4, DBEdit9->text() + QStringLiteral(" %"));
    const TMedianData& d = MedianData;
    for (int w = d.FirstWeek; w <= d.LastWeek; ++w) {
        // Row 0 holds the headings, so with a first week of 14, week 16 is in row 3.
        const int r = w - d.FirstWeek + 1;
        const size_t i = d.at(w);
        set(r, 0, QString::number(w));
        set(r, 1, numberText(d.Regression[i], 'f', 2));
        // A typed curve comes without weekly percentiles, so its rows end after the regression
        // column.
        if (!withPercentiles)
            continue;
        set(r, 2, numberText(d.Low[i], 'f', 2));
        set(r, 3, numberText(d.Mid[i], 'f', 2));
        set(r, 4, numberText(d.High[i], 'f', 2));
        set(r, 5, numberText(d.Counts[i], 'f', 0));
        set(r, 6, numberText(d.MoM[i], 'f', 2));
    }
}

void TF_Mediane::SelectChartClick(TMedianChart* chart) {
    int model = -1;
    for (int m = 0; m < kMedianModels; ++m)
        if (OverviewChart(m) == chart)
            model = m;
    // Only the fits of the display on screen, made of the inputs as they
    // stand (a marker changed since has none).
    if (model < 0 || !m_fitsReady || !DisplayMatchesInputs())
        return;
    // A click on a model without a fit only gives the reason; the curve proposed before stays in
    // place.
    if (const TFitState state = FitState(Fits[static_cast<size_t>(model)]); state != TFitState::Fitted) {
        Dialogs::message(GetText(635426, QStringLiteral("The new median curve cannot be applied: %1"))
                             .arg(FitStateText(state)),
                         this);
        return;
    }
    chooseModel(model);
    // The charts are already drawn here, so a defect is reported at once and not collected.
    offerCurve(MedianData.Function, MedianData.Fit);
}

// Makes a fitted model the proposal in place of the current one. SelectChartClick has checked that
// the fits are ready and this one is usable; nothing is checked again here.
void TF_Mediane::chooseModel(int model) {
    // All backgrounds go back first, so that only the chosen chart is highlighted.
    for (TMedianChart* c : OverviewCharts())
        c->setBackground(palette().color(QPalette::Button));
    OverviewChart(model)->setBackground(palette().color(QPalette::ToolTipBase));
    ShowFitOverview(model);
    const QString code = QLatin1String(MedianModels()[static_cast<size_t>(model)].Code);
    DrawRegressionCurve(Chart1->Series.New, code, Fits[static_cast<size_t>(model)]);
    SetProposedCurve(MedianData, code, Fits[static_cast<size_t>(model)], true);
    FillWeekGrid(true);
    // Only the large chart got a new curve, so only its axes are fitted again.
    Chart1->fitAxes();
}

void TF_Mediane::cbNewRegressionClick() {
    // Only the labels follow the tick here; this method neither draws nor removes a curve.
    for (QLabel* l : {Label8, Label16, Label17, Label18})
        l->setVisible(cbNewRegression->isChecked());
}

} // namespace ossira5
