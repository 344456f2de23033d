/*
 * Shows one marker's measurements against weight, draws the stored regression and a newly fitted
 * one over them, and offers the new fit for printing or for storing as a new list. Choosing a
 * marker stands the shared weight-regression table on that marker's Actual row, and the dates and
 * old coefficients are read from that row. BitBtn1Click reads the measurements, draws the chart
 * and leaves a new fit in Fit with its count in FitRecordCount. displayShown then ties the display
 * to its inputs, and Print and Apply go on only while DisplayInputs still gives the same marker,
 * exclusions and row.
 */
#include "weightregressionwindow.h"

#include "core/measurementvalues.h"

#include "listprintout.h"
#include "medianchart.h"
#include "selectionwidgets.h"

#include "core/changelog.h"
#include "medians/medianfits.h"
#include "medians/weightregression.h"

#include "core/config.h"
#include "core/settingscatalog.h"
#include "core/dm.h"
#include "core/globals.h"
#include "core/markers.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"
#include "core/windows/helpviewer.h"
#include "core/windows/righttoleft.h"
#include "core/windows/translateform.h"
#include "db/connectionlost.h"
#include "db/query.h"
#include "db/table.h"
#include "report/output.h"
#include "report/report.h"
#include "ui/helprequest.h"
#include "ui/dbdateedit.h"
#include "ui/dbtext.h"
#include "ui/dialogs.h"
#include "ui/workprogress.h"
#include "ui/tag.h"
#include "ui/guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>

namespace ossira5 {

using platform::ui::guarded;

using platform::db::entriesKeptText;
using platform::db::LostOutcome;
using platform::db::operationErrorText;
using platform::db::Table;
using platform::ui::Button;
using platform::ui::Dialogs;

// Null until ShowWeightRegressionWindow first builds the window; the destructor sets it back to
// null, so a later call builds a new one.
TF_WeightRegression* F_WeightRegression = nullptr;

using medianwidgets::box;
using medianwidgets::named;

// The query lists the rows marked Actual, in marker order. It depends on the flags that
// MarkActualWeightLists sets, which is why FormShow marks the lists before it fills the marker
// box.
TF_WeightRegression::TF_WeightRegression(TDM& dm, QWidget* parent)
    : TFitWindow(dm, "F_WeightRegression", 400128, "Weight Regression",
                 QStringLiteral("SELECT Analyte, AnalyteDisplay, Marker_ID AS ID, WeightRegrList FROM OsWeightRegr "
                                "WHERE Actual=true ORDER BY Marker_ID"),
                 parent) {
    buildLayout();
    // Must follow buildLayout, since the controls to be translated do not exist before it.
    TranslateForm(this);
}

TF_WeightRegression::~TF_WeightRegression() {
    // Another instance may be destroyed while the global points elsewhere, so the pointer is
    // cleared only when it is this window's own.
    if (F_WeightRegression == this)
        F_WeightRegression = nullptr;
}

// The order matters here: addSelectionColumn, addExclusions and addButtons supply members that the
// lines after each of them use, and the signals are connected last, when the controls exist.
void TF_WeightRegression::buildLayout() {
    resize(1000, 640);
    using medianwidgets::fieldNumberText;
    QHBoxLayout* root = nullptr;
    QGridLayout* gp = nullptr;
    // Fills in root and gp, both null until now. The rows added to gp below also rely on
    // gbParameter being there as parent.
    QVBoxLayout* left = addSelectionColumn(root, gp);
    Label1 = named(new QLabel(QStringLiteral("Old regression curve"), gbParameter), "Label1", 400261);
    DBText1 = named(new platform::ui::DBText(gbParameter), "DBText1");
    Label2 = named(new QLabel(QStringLiteral("a="), gbParameter), "Label2");
    DBText2 = named(new platform::ui::DBText(gbParameter), "DBText2");
    Label3 = named(new QLabel(QStringLiteral("b="), gbParameter), "Label3");
    DBText3 = named(new platform::ui::DBText(gbParameter), "DBText3");
    Label10 = named(new QLabel(QStringLiteral("Date range"), gbParameter), "Label10", 400459);
    EdMinDat = named(new platform::ui::DBDateEdit(gbParameter), "EdMinDat");
    EdMaxDat = named(new platform::ui::DBDateEdit(gbParameter), "EdMaxDat");
    // The two coefficients go through a formatter of their own instead of the field's plain text;
    // FunctionFull in DBText1 needs none.
    DBText2->shownText = fieldNumberText;
    DBText3->shownText = fieldNumberText;
    gp->addWidget(Label1, 0, 0, 1, 4);
    gp->addWidget(DBText1, 1, 0, 1, 4);
    gp->addWidget(Label2, 2, 0);
    gp->addWidget(DBText2, 2, 1, 1, 3);
    gp->addWidget(Label3, 3, 0);
    gp->addWidget(DBText3, 3, 1, 1, 3);
    gp->addWidget(Label10, 4, 0, 1, 4);
    gp->addWidget(EdMinDat, 5, 0, 1, 2);
    gp->addWidget(new QLabel(QStringLiteral("-"), gbParameter), 5, 2);
    gp->addWidget(EdMaxDat, 5, 3);
    left->addWidget(gbParameter);

    // Has to run before Exclusions.Options is put into the column on the next line.
    addExclusions(false);
    left->addWidget(Exclusions.Options);

    gbDisplayOptions = named(new QGroupBox(QStringLiteral("Display options"), this), "gbDisplayOptions", 400260);
    auto* gd = new QGridLayout(gbDisplayOptions);
    cbOldRegression = box("cbOldRegression", 400261, "Old Regression curve", gbDisplayOptions);
    cbNewRegression = box("cbNewRegression", 400262, "New Regression curve", gbDisplayOptions);
    Label4 = named(new QLabel(QStringLiteral("a="), gbDisplayOptions), "Label4");
    Label5 = named(new QLabel(QStringLiteral("..."), gbDisplayOptions), "Label5");
    Label6 = named(new QLabel(QStringLiteral("b="), gbDisplayOptions), "Label6");
    Label7 = named(new QLabel(QStringLiteral("..."), gbDisplayOptions), "Label7");
    gd->addWidget(cbOldRegression, 0, 0, 1, 2);
    gd->addWidget(cbNewRegression, 1, 0, 1, 2);
    gd->addWidget(Label4, 2, 0);
    gd->addWidget(Label5, 2, 1);
    gd->addWidget(Label6, 3, 0);
    gd->addWidget(Label7, 3, 1);
    left->addWidget(gbDisplayOptions);

    addButtons(left);
    // Both buttons start disabled because no fit exists yet. BitBtn1Click enables them, and
    // displayWithdrawn disables them again.
    BtnPrint->setEnabled(false);
    BtnUseNew->setEnabled(false);
    left->addStretch(1);

    // Old, measured and new values are separate series of one chart, so a run can fill one and
    // leave another empty. Measurements are small green dots, and the new curve is a blue line two
    // pixels wide, to stand out over them.
    Chart1 = new TMedianChart(QStringLiteral("Chart1"), false, this);
    Chart1->Series.Measurements->setColor(Qt::green);
    Chart1->Series.Measurements->setBorderColor(Qt::green);
    Chart1->Series.Measurements->setMarkerSize(3);
    Chart1->Series.New->setPen(QPen(Qt::blue, 2));
    root->addWidget(Chart1, 1);

    QObject::connect(cbParameter, &QComboBox::currentIndexChanged, this, guarded([this] { wwDBLookupCombo1Change(); }));
    // A display withdraws the fit it offers once an input it was made of changes.
    watchInputs(m_dm.findDataSource(QStringLiteral("srcWeightRegr")));
    // Ticking the box shows or hides the coefficient labels at once; a curve is fitted only when
    // BitBtn1 is pressed.
    QObject::connect(cbNewRegression, &QCheckBox::toggled, this, guarded([this] { cbNewRegressionClick(); }));
    QObject::connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
    QObject::connect(BtnPrint, &QPushButton::clicked, this, guarded([this] { BtnPrintClick(); }));
    QObject::connect(BtnUseNew, &QPushButton::clicked, this, guarded([this] { BtnUseNewClick(); }));
    QObject::connect(BitBtn4, &QPushButton::clicked, this, guarded([] { ShowHelp(QStringLiteral("Weightregression")); }));
    platform::ui::onHelpRequest(this, guarded([] { ShowHelp(QStringLiteral("Weightregression")); }));
    QObject::connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { reject(); }));
}

// Opens the table if it was closed in the meantime, since locating the marker's row and reading
// its dates need it open.
void TF_WeightRegression::activated() {
    if (!m_dm.TblWeightRegr.active())
        m_dm.TblWeightRegr.open();
}

// The weight-regression table stays open when the window closes: the
// corrected-MoM calculation reads it.
void TF_WeightRegression::FormShow() {
    if (!m_dm.TblWeightRegr.active())
        m_dm.TblWeightRegr.open();
    // Comes before the marker box is filled, because the list is selected by the Actual flag set
    // here.
    MarkActualWeightLists();
    // Filling the box and resetting its index would otherwise fire wwDBLookupCombo1Change for
    // markers nobody chose. The blocker lasts to the end of the method, so clearDisplay is called
    // by hand below.
    const QSignalBlocker block(cbParameter);
    medianwidgets::fillMarkerList(cbParameter, *AdsQuery1);
    AdsQuery1->close();
    cbParameter->setCurrentIndex(-1);
    clearDisplay();
}

// The lambda gives the list number in force for each marker, and the rows are flagged by comparing
// it with WeightRegrList.
void TF_WeightRegression::MarkActualWeightLists() {
    medianwidgets::markActualLists(m_dm.TblWeightRegr, QStringLiteral("WeightRegrList"),
                                   [](int marker) { return ActWeightRegrListOf(marker); });
}

// The chart is cleared in both cases. With keepFit the method stops there, so the coefficients,
// the count and the state of both buttons outlive the redraw.
void TF_WeightRegression::clearDisplay(bool keepFit) {
    Chart1->clearAll();
    if (keepFit)
        return;
    displayWithdrawn();
    displayCleared();
}

void TF_WeightRegression::displayWithdrawn() {
    // The chart stays to look at; Print and Apply take only a fit made of
    // the inputs as they stand.
    Label5->setText(QStringLiteral("..."));
    Label7->setText(QStringLiteral("..."));
    // Fit and its count are reset together, so that the minimum check in BtnUseNewClick cannot
    // pair a count with a fit it does not belong to.
    Fit = TFitResult{};
    FitRecordCount = 0;
    BtnUseNew->setEnabled(false);
    BtnPrint->setEnabled(false);
}

// A snapshot to be compared with a later one. Moving the table to another list or changing one of
// its dates gives a different snapshot, just as another marker or exclusion does.
TDisplayInputs TF_WeightRegression::DisplayInputs() const {
    TDisplayInputs in;
    in.Marker = ChosenMarker();
    in.Exclude = Exclusions.exclusions();
    const Table& t = m_dm.TblWeightRegr;
    const bool row = t.active() && !t.isEmpty();
    for (const char* f : {"Marker_ID", "WeightRegrList", "DateMin", "DateMax"}) {
        // A closed or empty table, or an absent field, gives an invalid QVariant instead of being
        // skipped. Others thus has four entries in a fixed order, and two snapshots compare
        // position by position.
        const platform::db::Field* field = row ? t.findField(QLatin1String(f)) : nullptr;
        in.Others << (field ? field->value() : QVariant());
    }
    return in;
}

void TF_WeightRegression::wwDBLookupCombo1Change() {
    // Nothing of the marker before is shown, printed or applied under this one.
    clearDisplay();
    // A marker of 0 means that nothing is chosen. In that case, or when the marker has no Actual
    // row, the method ends with the display cleared.
    const int marker = ChosenMarker();
    if (marker == 0 ||
        !m_dm.TblWeightRegr.locate(QStringList{"Marker_ID", "Actual"}, QVariantList{marker, true}))
        return;
    // The controls are bound once the table stands on the marker's row, so they show that row's
    // function, coefficients and dates, and a date typed into them belongs to that list.
    platform::db::DataSource* src = m_dm.findDataSource(QStringLiteral("srcWeightRegr"));
    medianwidgets::bindControls(
        {{DBText1, "FunctionFull"}, {DBText2, "A"}, {DBText3, "B"}, {EdMinDat, "DateMin"}, {EdMaxDat, "DateMax"}}, src);
}

// The dates come from the table's current row, not from the edit fields. The caller must therefore
// have committed typed dates and located the marker's Actual row, as BitBtn1Click does.
TMeasurementSelection TF_WeightRegression::selection() const {
    TMeasurementSelection s;
    s.Exclude = Exclusions.exclusions();
    TakeSelectionDates(m_dm.TblWeightRegr, s);
    return s;
}

bool TF_WeightRegression::OpenWeightQuery(int marker, platform::ui::WorkProgress* progress) {
    // The range is checked before anything is read. On a false return WeightX, WeightY and the
    // counts still hold the previous query, and the caller has to clear them.
    const TMeasurementSelection s = selection();
    if (DateRangeInverted(s)) {
        Dialogs::message(GetText(330094, QStringLiteral("Start date is later than end date!")), this);
        return false;
    }
    // The weight limits from the settings bound the query here and also the range over which
    // BitBtn1Click draws both curves, so points and curves cover the same weights.
    const QStringList lines = WeightQueryLines(s, marker, Settings.MinWeight, Settings.MaxWeight);
    // Weights and MoMs that cannot be real measurements are left out and counted.
    LeftOutCount = ReadMeasurements(
        m_dm.QryMeas, Settings.Language.Specialversion == 424 ? &m_dm.ArchiveConnection : nullptr, lines, s,
        QDir(m_dm.patListSqlFolder).filePath(QStringLiteral("WeightregrSQL.txt")), QStringLiteral("weight"), true,
        MarkerShortName(marker, false) + QStringLiteral("MoM"), true, WeightX, WeightY, [progress](qint64 read) {
            // A caller without a progress display passes null, and the reading then goes on
            // without reports.
            if (progress)
                progress->step(measurementsReadText(read));
        });
    // Counts the measurements that were kept; those left out are in LeftOutCount alone.
    RecordCount = static_cast<int>(WeightX.size());
    return true;
}

void TF_WeightRegression::BitBtn1Click() {
    // Busy is tested first, so nothing is committed while another run is going on. The commit then
    // writes a date still being typed into the row, from which selection reads it.
    if (Busy() || !commitTypedChange())
        return;
    const int marker = ChosenMarker();
    if (marker == 0) {
        Dialogs::message(GetText(400066, QStringLiteral("Please select analyte")), this);
        return;
    }
    // Besides checking that the list exists, locate moves the table to the row whose dates,
    // function and coefficients A to E are used further down.
    Table& t = m_dm.TblWeightRegr;
    if (!t.locate(QStringList{"Marker_ID", "Actual"}, QVariantList{marker, true})) {
        Dialogs::message(QStringLiteral("error u_weightRegr 1. Please contact the hotline of Kelmora Software: ") +
                             SupportAddressText(m_dm.TblConfig),
                         this);
        return;
    }
    t.checkBrowseMode();
    // A display that fits no new curve ("New Regression curve" not ticked)
    // keeps the fit on offer, which was made of these very inputs.
    const bool keepFit = !cbNewRegression->isChecked() && DisplayMatchesInputs() && FitState(Fit) == TFitState::Fitted;
    // Example: a fit is on offer, the user unticks the new curve and draws again. The chart is
    // rebuilt without it, while Fit, FitRecordCount and both buttons stay as they were. With the
    // box ticked the old fit is always dropped first.
    clearDisplay(keepFit);
    // Lives to the end of the method, past the dialogs and the catch block, and supplies the
    // progress that the reading reports to.
    BusyScope busy(*this);
    try {
        // An inverted range stops the run: nothing of an earlier query is shown.
        if (!OpenWeightQuery(marker, &busy.progress())) {
            // OpenWeightQuery returned before reading, so the arrays would still hold the points
            // of the query before.
            RecordCount = 0;
            WeightX.clear();
            WeightY.clear();
            return;
        }
        // Told before the check for too few, because it may explain it. With 5 left out and 2 kept
        // both messages appear; with none kept this one is enough and the run ends.
        if (LeftOutCount > 0) {
            Dialogs::message(LeftOutMeasurementsText(LeftOutCount, RecordCount), this);
            if (RecordCount == 0)
                return;
        }
        // Fewer than three points are neither drawn nor fitted, and the chart stays empty as
        // clearDisplay left it.
        if (RecordCount < 3) {
            Dialogs::message(GetText(400067, QStringLiteral("Not enough measurements to display")), this);
            return;
        }
        busy.progress().step(GetText(635711, QStringLiteral("The chart is drawn")));
        Chart1->chart()->setTitle(MarkerShortName(marker, false));
        Chart1->setMeasurements(ChartPoints(WeightX, WeightY));
        Chart1->Series.Measurements->setName(GetText(350052, QStringLiteral("Measurements")));
        Chart1->setInLegend(Chart1->Series.Measurements, true);
        // Turns the weight and value pairs of WeightCurve into the point list that a chart series
        // takes; both curves use it.
        auto curve = [](const std::vector<std::pair<double, double>>& c) {
            QList<QPointF> l;
            for (const auto& [x, y] : c)
                l.append(QPointF(x, y));
            return l;
        };
        if (cbOldRegression->isChecked()) {
            // The stored coefficients are put into a TFitResult so that WeightCurve can draw the
            // old curve too. The row's own Function selects the formula here, whereas the new
            // curve is drawn as "Rec".
            TFitResult old;
            old.A = t["A"].asFloat(), old.B = t["B"].asFloat(), old.C = t["C"].asFloat();
            old.D = t["D"].asFloat(), old.E = t["E"].asFloat();
            Chart1->Series.Old->replace(
                curve(WeightCurve(t["Function"].asString().trimmed(), old, Settings.MinWeight, Settings.MaxWeight)));
            Chart1->Series.Old->setName(GetText(400392, QStringLiteral("Old regression")));
            Chart1->setInLegend(Chart1->Series.Old, true);
        }
        QString refusal; // said once the chart is drawn, over it
        if (cbNewRegression->isChecked()) {
            TFitPoints p{WeightX, WeightY};
            Fit = FitWeightRegression(p);
            // Enabled before the outcome is known: a display whose fit is refused can still be
            // printed, with "..." in place of the coefficients. Apply stays disabled until a fit
            // succeeds.
            BtnPrint->setEnabled(true);
            if (const TFitState state = FitState(Fit); state != TFitState::Fitted) {
                // No curve to show, print or apply.
                Fit = TFitResult{};
                // The coefficients are dropped but the reason is kept, so FitState has the refusal
                // to go by and not an empty result.
                Fit.State = state;
                refusal = GetText(635428, QStringLiteral("The new weight regression cannot be applied: %1"))
                              .arg(FitStateText(state));
            } else {
                // Kept apart from RecordCount because a later run without the new curve overwrites
                // RecordCount while this fit stays on offer.
                FitRecordCount = RecordCount;
                Chart1->Series.New->replace(
                    curve(WeightCurve(QStringLiteral("Rec"), Fit, Settings.MinWeight, Settings.MaxWeight)));
                // Rounded for display and printing: 0.12346 is shown as 0.1235. Apply passes Fit
                // itself, so the stored list does not take over this rounding.
                Label5->setText(medianwidgets::numberText(Fit.A, 'f', 4));
                Label7->setText(medianwidgets::numberText(Fit.B, 'f', 4));
                BtnUseNew->setEnabled(true);
                Chart1->Series.New->setName(GetText(400393, QStringLiteral("New regression")));
                Chart1->setInLegend(Chart1->Series.New, true);
            }
        }
        // Done after the last series is filled, so that the axes take in the points and whichever
        // curves were drawn.
        Chart1->fitAxes();
        if (!refusal.isEmpty()) {
            busy.progress().step(GetText(635711, QStringLiteral("The chart is drawn")));
            Dialogs::message(refusal, this);
        }
    } catch (const platform::ui::WorkCancelled&) {
        // Cancelled: nothing of it is shown or offered.
        clearDisplay();
        // The clearDisplay call above has no keepFit, so a cancelled run also withdraws a fit it
        // had meant to keep. The arrays may be partly filled by then and are emptied with the
        // count.
        RecordCount = 0;
        WeightX.clear();
        WeightY.clear();
        return;
    }
    // What is on screen now (or the fit kept) is what Print prints and
    // Apply stores, until an input changes.
    if (BtnPrint->isEnabled())
        displayShown();
}

// Changes visibility and nothing else: the label texts, Fit and the buttons stay, so ticking the
// box again brings back the same coefficients.
void TF_WeightRegression::cbNewRegressionClick() {
    for (QLabel* l : {Label4, Label5, Label6, Label7})
        l->setVisible(cbNewRegression->isChecked());
}

// The checks run in order: inputs unchanged, fit usable, user level, enough measurements, and last
// the question to the user. Each failure returns before anything is stored and leaves the fit on
// offer.
void TF_WeightRegression::BtnUseNewClick() {
    // A date typed into the list's row is written first: it may withdraw the fit.
    if (Busy() || !commitTypedChange())
        return;
    // Only the fit of the inputs as they stand (the marker, the exclusions,
    // the dates) is put in force.
    if (!DisplayMatchesInputs()) {
        refuseChangedInputs();
        return;
    }
    if (const TFitState state = FitState(Fit); state != TFitState::Fitted) {
        Dialogs::message(GetText(635428, QStringLiteral("The new weight regression cannot be applied: %1"))
                             .arg(FitStateText(state)),
                         this);
        return;
    }
    // Level 1 alone may change the list; other users can still display, fit and print.
    if (UserLevel != 1) {
        Dialogs::message(GetText(400068, QStringLiteral("You do not have the administrative right to make changes in "
                                                        "the weight regression")),
                         this);
        return;
    }
    // The count of the measurements the fit was made of.
    if (FitRecordCount < Settings.MinRecordsWeight) {
        // The text's two %d take the count and the minimum in turn.
        QString text = GetText(400069, QStringLiteral("Only %d records avaliable, but %d data records required."));
        // Each pass replaces the first "%d" still in the text. With 40 measurements and a minimum
        // of 100 the first becomes 40 and the second 100. A translation with fewer placeholders is
        // left as it is after the last one.
        for (const QString& n : {QString::number(FitRecordCount), QString::number(Settings.MinRecordsWeight)})
            if (const int at = text.indexOf(QStringLiteral("%d")); at >= 0)
                text.replace(at, 2, n);
        Dialogs::message(text, this);
        return;
    }
    const Button answer = Dialogs::show(platform::ui::DialogRequest{
        platform::ui::DialogType::Confirmation, QStringLiteral("question"),
        GetText(400070, QStringLiteral("Do you want to apply the weight regression for future data records?")),
        platform::ui::Buttons(Button::Yes) | Button::No,
        {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))}, this});
    // Tested against Yes and not for No, so that closing the dialog in another way stores nothing
    // either.
    if (answer != Button::Yes)
        return;
    // The apply's own move of the list's row is no change of the inputs.
    BusyScope busy(*this);
    // Read once, so the list's date and the time of the change come from the same moment even
    // around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    TWeightApplyResult r;
    try {
        r = ApplyWeightRegression(m_dm, ChosenMarker(), Fit, now.date(), CurrentUserName, now);
    } catch (const std::exception& e) {
        // The window stays as it was, with the fit on offer, so Apply can be pressed again.
        Dialogs::error(operationErrorText({}, e, LostOutcome::NothingSaved, entriesKeptText(BtnUseNew->text())),
                       {}, this);
        return;
    }
    switch (r.outcome) {
    case TWeightApplyResult::Applied: break;
    // The new list's number is already taken. The message names the number and the analyte, and
    // the display is left alone.
    case TWeightApplyResult::Collision:
        Dialogs::message(GetText(635004, QStringLiteral("The weight-regression list number %1 of %2 is already used. "
                                                        "Nothing was changed."))
                             .arg(r.NewList)
                             .arg(r.AnalyteDisplay),
                         this);
        return;
    // Takes in each outcome other than Applied and Collision, so a value added later is reported
    // as a failure and not as success.
    default:
        Dialogs::message(GetText(400071, QStringLiteral("Not possible to apply weight regression.")), this);
        return;
    }
    // The window stands on the new list, of the fit shown: Print and Apply
    // stay on offer.
    displayShown();
    // The line went with the change; only its copy into the log file is late.
    if (!r.LogError.isEmpty())
        Dialogs::error(GetText(635005, QStringLiteral("The new weight regression is in force, but the change log "
                                                      "could not be written: %1"))
                           .arg(r.LogError + QStringLiteral("\nThe line is kept in the database and written into the "
                                                            "log at the next start.")),
                       {}, this);
}

// Changed inputs end this without a message, unlike in BtnUseNewClick, which tells the user.
void TF_WeightRegression::BtnPrintClick() {
    // The printout shows the display on screen, made of the inputs as they stand.
    if (Busy() || !commitTypedChange() || !DisplayMatchesInputs())
        return;
    // Lets pending repaints finish before the chart is taken as a picture. User input is held
    // back, so no other button can act in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    platform::report::Report report;
    // A blank date is handed on as an empty string, so no placeholder text of the edit field gets
    // into the date range.
    auto dateText = [](platform::ui::DBDateEdit* e) { return e->isBlank() ? QString() : e->text(); };
    platform::report::Band& band = AddListPrintoutHead(
        report, windowTitle(), cbParameter->currentText(),
        ListDateRangeText(dateText(EdMinDat), dateText(EdMaxDat),
                          TodayText()),
        160);
    report.name = QStringLiteral("QRWeightRegr");
    // The captions stand at 25.9, the old regression at 90.5 and the new one at 160.3. Function, a
    // and b follow as rows at 36.0, 42.3 and 48.7, so a moved column or row has to be changed in
    // each of its calls.
    AddRightAligned(band, QStringLiteral("QRLabel5"), 90.5, 29.6, 70, cbOldRegression->text(), true);
    AddRightAligned(band, QStringLiteral("QRLabel6"), 160.3, 29.6, 68, cbNewRegression->text(), true);
    AddRightAligned(band, QStringLiteral("QRLabel2"), 25.9, 36.0, 25.9, GetText(400391, QStringLiteral("Formula")));
    AddRightAligned(band, QStringLiteral("QRLabel3"), 25.9, 42.3, 25.9, Label2->text());
    AddRightAligned(band, QStringLiteral("QRLabel4"), 25.9, 48.7, 25.9, Label3->text());
    const Table& t = m_dm.TblWeightRegr;
    const QString function = t.findField(QStringLiteral("FunctionFull"))->asString();
    // The new column names the function the apply would store.
    const QString newFunction =
        NewWeightListFunction(t.findField(QStringLiteral("Function"))->asString(), function).FunctionFull;
    // The old coefficients as stored, in the workstation's notation.
    const auto stored = [&](const char* name) {
        // A NULL coefficient prints as an empty cell and not as 0, which would read as a real
        // value.
        const platform::db::Field* f = t.findField(QLatin1String(name));
        return f->isNull() ? QString() : medianwidgets::numberText(f->asFloat(), 'g', 15);
    };
    AddRightAligned(band, QStringLiteral("QRLabel8"), 90.5, 36.0, 62, function);
    AddRightAligned(band, QStringLiteral("QRLabel9"), 160.3, 36.0, 68, newFunction);
    AddRightAligned(band, QStringLiteral("QRLabel10"), 90.5, 42.3, 62, stored("A"));
    // Taken from the label, so the printout shows the same four decimals as the window, or "..."
    // after a refused fit.
    AddRightAligned(band, QStringLiteral("QRLabel11"), 160.3, 42.3, 68, Label5->text());
    AddRightAligned(band, QStringLiteral("QRLabel12"), 90.5, 48.7, 62, stored("B"));
    AddRightAligned(band, QStringLiteral("QRLabel13"), 160.3, 48.7, 68, Label7->text());
    // The picture is the chart as it stands on screen, with the curves chosen at the last display.
    AddChartPicture(band, QStringLiteral("QRImage1"), QRectF(22, 62, 146, 84), Chart1);
    platform::report::ReportPrinter printer;
    printer.device = platform::report::Device::Screen;
    printer.print(report);
}

// One window is built on first use and used again afterwards. What it showed before is cleared by
// FormShow, not by building it anew.
void ShowWeightRegressionWindow(TDM& dm) {
    if (!F_WeightRegression)
        F_WeightRegression = new TF_WeightRegression(dm);
    F_WeightRegression->exec();
}

} // namespace ossira5
