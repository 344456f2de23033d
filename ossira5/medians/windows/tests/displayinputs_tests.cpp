// What the median and weight-regression windows print and apply is what
// they show: each input changed between Display and Apply (Calculate both
// ways, the marker, an overview chart after it, a date, a box, a level, a
// typed coefficient) withdraws the display's Print and Apply, an apply past
// the button is refused, and the next Display and Apply store exactly the
// curve then shown; on both engines, through the real widgets with key and
// mouse events. Also: a long display lets events through and can be
// cancelled, and both windows write the workstation's notation.
#include "windowfixture.h"

#include "medians/windows/medianchart.h"
#include "medians/windows/medianwindow.h"
#include "medians/windows/weightregressionwindow.h"

#include "calc/regression.h"
#include "core/dm.h"
#include "core/globals.h"
#include "core/settings.h"
#include "db/table.h"
#include "ui/dbcheckbox.h"
#include "ui/dbdateedit.h"
#include "ui/dbedit.h"
#include "ui/dbtext.h"
#include "ui/scripteddialogs.h"
#include "ui/tests/datetyping.h"
#include "ui/tests/screenfit.h"
#include "ui/tests/testinput.h"
#include "ui/workprogress.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QRegularExpression>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <optional>

namespace ossira5::test {
namespace {

using dbtest::EngineKind;
using platform::ui::Button;

const char* engineName(const ::testing::TestParamInfo<EngineKind>& info) {
    return info.param == EngineKind::Server ? "Server" : "Local";
}

// A click, and the events it left pending let through, as the event loop
// does before the user's next action (a display long enough to show its
// progress window gives the activation back to the window then).
void click(QWidget* w) {
    uitest::mouseClick(w, w->rect().center());
    QApplication::processEvents();
}
// A check box is clicked on its box, where a user clicks it.
void clickBox(QAbstractButton* b) { uitest::mouseClick(b, QPoint(8, b->height() / 2)); }

// Types `text` over an edit's whole text, then Tab leaves it.
void typeOver(QWidget* edit, const QString& text) {
    edit->setFocus(Qt::MouseFocusReason);
    uitest::keyClick(edit, Qt::Key_A, {}, Qt::ControlModifier);
    uitest::keyClicks(edit, text);
    uitest::keyClick(edit, Qt::Key_Tab);
}

// A number as the workstation's user types it.
QString typed(const char* number) { return QString::fromLatin1(number).replace('.', QLocale().decimalPoint()); }

// A curve typed by hand: a, b and the type typed, Calculate unticked.
void TypeManualCurve(TF_Mediane& w, const QString& a, const QString& b) {
    if (w.CheckBox1->isChecked())
        clickBox(w.CheckBox1);
    ASSERT_FALSE(w.CheckBox1->isChecked());
    typeOver(w.Edit1, a);
    typeOver(w.Edit2, b);
    typeOver(w.Edit3, QString());
    w.ComboBox1->setFocus();
    uitest::keyClick(w.ComboBox1, Qt::Key_Home); // Exponential
    ASSERT_EQ(w.ComboBox1->currentIndex(), 0);
}

class MedianInputsTest : public FitWindowTest<TF_Mediane>, public ::testing::WithParamInterface<EngineKind> {
protected:
    void installDatabase() override { install(GetParam()); }
    void addData() override {
        AddAfpMeasurements([this](const QString& sql, const Params& params) { exec(sql, params); }, 300);
    }
    void prepare() override {
        for (int w = 14; w <= 18; ++w)
            Settings.MinRecords[w] = 40;
    }
    // The window shown and active, on its first marker (AFP).
    void open() {
        if (window->isVisible())
            window->reject();
        ASSERT_TRUE(uitest::showActive(window.get()));
        ASSERT_EQ(window->ChosenMarker(), 1);
    }
    void typeManualCurve(const char* a, const char* b) { TypeManualCurve(*window, typed(a), typed(b)); }
    int lists() { return count("SELECT COUNT(*) FROM OsMedlists"); }
    int percentiles() { return count("SELECT COUNT(*) FROM OsMedPerc"); }

    // The marker's list in force is the curve the window shows: its function,
    // and its value at every point of the new curve drawn; a calculated curve
    // has its weeks' MoMs as the week table shows them, one typed by hand none.
    void expectStoredAsShown(bool calculated) {
        const int marker = window->ChosenMarker();
        const QString where = QStringLiteral(" FROM OsMedlists WHERE Marker_ID = %1 AND Actual = true").arg(marker);
        const QString function = value("SELECT Function" + where).toString().trimmed();
        const double a = value("SELECT A" + where).toDouble(), b = value("SELECT B" + where).toDouble(),
                     c = value("SELECT C" + where).toDouble();
        const int list = count("SELECT MedianList" + where);
        EXPECT_EQ(function, window->MedianData.Function);
        EXPECT_EQ(value("SELECT FunctionFull" + where).toString(), FitCaption(function));
        const QList<QPointF> shown = window->Chart1->Series.New->points();
        ASSERT_EQ(shown.size(), 5);
        for (const QPointF& p : shown) {
            const double stored = EvalRegression(function, a, b, c, 0, 0, p.x()).value_or(-1);
            EXPECT_NEAR(stored, p.y(), 1e-9 * std::abs(p.y())) << "day " << p.x();
        }
        const QString perc = QStringLiteral(" FROM OsMedPerc WHERE MedianList = %1 AND Analyte = 'AFP'").arg(list);
        EXPECT_EQ(count("SELECT COUNT(*)" + perc), calculated ? 5 : 0);
        if (calculated)
            for (int w = 14; w <= 18; ++w) {
                const double mom = value("SELECT MoM" + perc + QStringLiteral(" AND Week = %1").arg(w)).toDouble();
                EXPECT_GT(mom, 0) << "week " << w;
                EXPECT_EQ(QLocale().toString(mom, 'f', 2), window->StringGrid1->item(w - 13, 6)->text()) << w;
            }
    }
};

struct MedianChange {
    const char* what;
    enum Display { Calculated, Manual, ManualThenCalculated } display;
    std::function<void(MedianInputsTest&, TF_Mediane&)> change;
    bool calculatedAfter; // the display after the change calculates its curve
};

const MedianChange kMedianChanges[] = {
    {"Calculate unticked after a calculated display", MedianChange::Calculated,
     [](MedianInputsTest&, TF_Mediane& w) { clickBox(w.CheckBox1); }, false},
    {"Calculate ticked after a display of a curve typed by hand", MedianChange::Manual,
     [](MedianInputsTest&, TF_Mediane& w) { clickBox(w.CheckBox1); }, true},
    {"Calculate unticked after a typed and then a calculated display", MedianChange::ManualThenCalculated,
     [](MedianInputsTest&, TF_Mediane& w) { clickBox(w.CheckBox1); }, false},
    {"a typed coefficient changed after its display", MedianChange::Manual,
     [](MedianInputsTest&, TF_Mediane& w) { typeOver(w.Edit2, typed("0.021")); }, false},
    {"the type changed after a typed display", MedianChange::Manual,
     [](MedianInputsTest&, TF_Mediane& w) {
         w.ComboBox1->setFocus();
         uitest::keyClick(w.ComboBox1, Qt::Key_Down); // Linear
     },
     false},
    {"an exclusion box", MedianChange::Calculated,
     [](MedianInputsTest&, TF_Mediane& w) { clickBox(w.Exclusions.Diab); }, true},
    {"weighted regression", MedianChange::Calculated,
     [](MedianInputsTest&, TF_Mediane& w) { clickBox(w.cbWeightedRegression); }, true},
    {"a bound: the start date typed", MedianChange::Calculated,
     [](MedianInputsTest&, TF_Mediane& w) {
         w.EdMinDate->setFocus(Qt::MouseFocusReason);
         uitest::typeOver(w.EdMinDate, uitest::TypeOver::SelectAll,
                          uitest::typedAs(QDate(2026, 1, 1), w.EdMinDate->displayFormat()));
         uitest::keyClick(w.EdMinDate, Qt::Key_Tab);
     },
     true},
    {"a percentile level typed", MedianChange::Calculated,
     [](MedianInputsTest&, TF_Mediane& w) { typeOver(w.DBEdit7, QStringLiteral("7")); }, true},
    {"a percentile curve shown", MedianChange::Calculated,
     [](MedianInputsTest&, TF_Mediane& w) { clickBox(w.DBcbHighPerc); }, true},
};

TEST_P(MedianInputsTest, EachInputChangedAfterTheDisplayWithdrawsItsApplyAndTheNextDisplayIsWhatIsStored) {
    for (const MedianChange& c : kMedianChanges) {
        SCOPED_TRACE(c.what);
        open();
        if (c.display != MedianChange::Calculated) {
            typeManualCurve("1.36", "0.0204");
            click(window->BitBtn1);
            ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
        }
        if (c.display != MedianChange::Manual) {
            if (!window->CheckBox1->isChecked())
                clickBox(window->CheckBox1);
            click(window->BitBtn1);
        }
        ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
        ASSERT_TRUE(window->BtnPrint->isEnabled());
        const int listsBefore = lists(), percBefore = percentiles();
        const size_t asked = dialogs.shown().size();

        c.change(*this, *window);
        EXPECT_FALSE(window->BtnUseNew->isEnabled());
        EXPECT_FALSE(window->BtnPrint->isEnabled());
        click(window->BtnUseNew); // a disabled button: nothing happens
        EXPECT_EQ(dialogs.shown().size(), asked);
        // Past the button: refused, and nothing is written.
        window->BtnUseNewClick();
        ASSERT_EQ(dialogs.shown().size(), asked + 1);
        EXPECT_TRUE(dialogs.texts().back().startsWith("The inputs were changed after the display"))
            << dialogs.texts().back().toStdString();
        EXPECT_EQ(lists(), listsBefore);
        EXPECT_EQ(percentiles(), percBefore);

        // Displayed again: Apply stores what is now shown.
        click(window->BitBtn1);
        ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
        dialogs.reply(Button::Yes);
        click(window->BtnUseNew);
        EXPECT_EQ(dialogs.pendingReplies(), 0);
        EXPECT_EQ(lists(), listsBefore + 1);
        expectStoredAsShown(c.calculatedAfter);
    }
}

// The marker changed after a display, then its Exponential overview chart
// clicked: the earlier marker's fits are gone, nothing is offered, and no
// list of the other marker is written.
TEST_P(MedianInputsTest, AnOverviewChartClickedAfterAMarkerChangeOffersNoCurveOfTheMarkerBefore) {
    open();
    click(window->BitBtn1);
    ASSERT_TRUE(window->BtnUseNew->isEnabled());
    ASSERT_EQ(window->PageControl1->currentWidget(), window->TabSheet3);
    const int hcgLists = count("SELECT COUNT(*) FROM OsMedlists WHERE Marker_ID = 2");
    window->cbParameter->setFocus();
    uitest::keyClick(window->cbParameter, Qt::Key_Down);
    ASSERT_EQ(window->ChosenMarker(), 2);
    EXPECT_FALSE(window->BtnUseNew->isEnabled());
    EXPECT_TRUE(window->MedianData.Function.isEmpty());
    uitest::mouseClick(window->Chart4->viewport(), window->Chart4->viewport()->rect().center());
    EXPECT_FALSE(window->BtnUseNew->isEnabled());
    EXPECT_TRUE(window->MedianData.Function.isEmpty());
    EXPECT_TRUE(window->Label2->text().isEmpty());
    window->BtnUseNewClick();
    EXPECT_TRUE(dialogs.texts().back().startsWith("The inputs were changed after the display"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Marker_ID = 2"), hcgLists);
    // Back on AFP, displayed again, its overview chart chooses its curve.
    uitest::keyClick(window->cbParameter, Qt::Key_Up);
    click(window->BitBtn1);
    uitest::mouseClick(window->Chart5->viewport(), window->Chart5->viewport()->rect().center());
    EXPECT_EQ(window->MedianData.Function, "Rec");
    ASSERT_TRUE(window->BtnUseNew->isEnabled());
    dialogs.reply(Button::Yes);
    click(window->BtnUseNew);
    expectStoredAsShown(true);
}

// A display lets the events through while it reads (a timer fires), shows
// its progress and can be cancelled there; a cancelled display offers
// nothing; once its progress window goes, the window takes the input again.
TEST_P(MedianInputsTest, ALongDisplayLetsEventsThroughItsProgressWindowCancelsItAndHandsTheWindowBack) {
    open();
    int firedWhileBusy = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { firedWhileBusy += window->Busy() ? 1 : 0; });
    tick.start();
    click(window->BitBtn1);
    EXPECT_GT(firedWhileBusy, 0);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());

    // Shown at once, the progress window's Cancel ends the display.
    platform::ui::WorkProgress::setShowAfterMsForTesting(0);
    bool progressShown = false;
    QObject::disconnect(&tick, nullptr, nullptr, nullptr);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible() && !p->wasCanceled()) {
                progressShown = true;
                EXPECT_TRUE(p->labelText().contains("measurements read")) << p->labelText().toStdString();
                auto* cancel = p->findChild<QPushButton*>();
                ASSERT_TRUE(cancel);
                click(cancel);
            }
    });
    click(window->BitBtn1);
    platform::ui::WorkProgress::setShowAfterMsForTesting(-1);
    tick.stop();
    EXPECT_TRUE(progressShown);
    EXPECT_FALSE(window->Busy());
    EXPECT_FALSE(window->BtnUseNew->isEnabled());
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    EXPECT_EQ(window->Chart1->measurementCount(), 0);
    EXPECT_TRUE(window->MedianData.Function.isEmpty());
    // The next display runs whole.
    click(window->BitBtn1);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
    EXPECT_EQ(window->Chart1->measurementCount(), 300);

    // A display whose progress window showed leaves the window active: a
    // level typed next withdraws its Apply, and an apply past the button
    // stores nothing.
    platform::ui::WorkProgress::setShowAfterMsForTesting(0);
    click(window->BitBtn1);
    platform::ui::WorkProgress::setShowAfterMsForTesting(-1);
    ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
    EXPECT_TRUE(window->isActiveWindow());
    const int before = lists();
    typeOver(window->DBEdit7, QStringLiteral("7"));
    EXPECT_FALSE(window->BtnUseNew->isEnabled());
    EXPECT_FALSE(window->BtnPrint->isEnabled());
    window->BtnUseNewClick();
    EXPECT_EQ(lists(), before);
    EXPECT_TRUE(dialogs.texts().back().startsWith("The inputs were changed after the display"))
        << dialogs.texts().back().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, MedianInputsTest, ::testing::Values(EngineKind::Local, EngineKind::Server),
                         engineName);

// The weight window: MoM = 0.3 + 50 / weight, weights 50..99 kg, sampled in
// March 2026; its current AFP list a linear one.
class WeightInputsTest : public FitWindowTest<TF_WeightRegression>, public ::testing::WithParamInterface<EngineKind> {
protected:
    void installDatabase() override { install(GetParam()); }
    void addData() override {
        AddWeightMeasurements([this](const QString& sql, const Params& params) { exec(sql, params); });
        exec("UPDATE OsWeightRegr SET Function = 'Lin2', FunctionFull = 'Linear A + B * weight' WHERE Marker_ID = 1");
    }
    void prepare() override { Settings.MinRecordsWeight = 20; }
    void opened() override {
        ASSERT_TRUE(uitest::showActive(window.get()));
        window->cbParameter->setFocus();
        uitest::keyClick(window->cbParameter, Qt::Key_Home); // AFP, the first
        ASSERT_EQ(window->ChosenMarker(), 1);
    }
    int lists() { return count("SELECT COUNT(*) FROM OsWeightRegr"); }
    // The marker's current list is the fit shown, under the function the
    // apply stores (the reciprocal curve the window fits).
    void expectStoredAsShown() {
        const QString where =
            QStringLiteral(" FROM OsWeightRegr WHERE Marker_ID = %1 AND Actual = true").arg(window->ChosenMarker());
        EXPECT_EQ(value("SELECT Function" + where).toString().trimmed(), "Rec");
        EXPECT_EQ(value("SELECT FunctionFull" + where).toString(), "A + B / weight");
        EXPECT_DOUBLE_EQ(value("SELECT A" + where).toDouble(), window->Fit.A);
        EXPECT_DOUBLE_EQ(value("SELECT B" + where).toDouble(), window->Fit.B);
        EXPECT_EQ(QLocale().toString(value("SELECT A" + where).toDouble(), 'f', 4), window->Label5->text());
        EXPECT_EQ(QLocale().toString(value("SELECT B" + where).toDouble(), 'f', 4), window->Label7->text());
    }
};

TEST_P(WeightInputsTest, EachInputChangedAfterTheDisplayWithdrawsItsApplyAndTheNextDisplayIsWhatIsStored) {
    const struct {
        const char* what;
        std::function<void(TF_WeightRegression&)> change;
    } changes[] = {
        {"an exclusion box", [](TF_WeightRegression& w) { clickBox(w.Exclusions.IVF); }},
        {"a bound: the end date typed",
         [](TF_WeightRegression& w) {
             w.EdMaxDat->setFocus(Qt::MouseFocusReason);
             uitest::typeOver(w.EdMaxDat, uitest::TypeOver::SelectAll,
                              uitest::typedAs(QDate(2026, 4, 10), w.EdMaxDat->displayFormat()));
             uitest::keyClick(w.EdMaxDat, Qt::Key_Tab);
         }},
        {"another marker",
         [](TF_WeightRegression& w) {
             w.cbParameter->setFocus();
             uitest::keyClick(w.cbParameter, Qt::Key_Down);
             uitest::keyClick(w.cbParameter, Qt::Key_Up);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        click(window->BitBtn1);
        ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
        const int before = lists();
        const size_t asked = dialogs.shown().size();
        c.change(*window);
        EXPECT_FALSE(window->BtnUseNew->isEnabled());
        EXPECT_FALSE(window->BtnPrint->isEnabled());
        click(window->BtnUseNew);
        EXPECT_EQ(dialogs.shown().size(), asked);
        window->BtnUseNewClick();
        EXPECT_EQ(lists(), before);
        ASSERT_EQ(dialogs.shown().size(), asked + 1);
        EXPECT_TRUE(dialogs.texts().back().startsWith("The inputs were changed after the display"))
            << dialogs.texts().back().toStdString();
        // Displayed again: Apply stores what is now shown.
        click(window->BitBtn1);
        ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
        dialogs.reply(Button::Yes);
        click(window->BtnUseNew);
        EXPECT_EQ(dialogs.pendingReplies(), 0);
        EXPECT_EQ(lists(), before + 1);
        expectStoredAsShown();
    }
}

// A display without "New Regression curve" keeps the fit on offer (made of
// the same inputs): Print names it, with the function the apply stores
// (not the linear one of the list it replaces), and Apply stores it.
TEST_P(WeightInputsTest, ADisplayWithoutANewCurveKeepsTheFitThePrintoutNamesWhatTheApplyStores) {
    click(window->BitBtn1);
    ASSERT_TRUE(window->BtnUseNew->isEnabled());
    const TFitResult fit = window->Fit;
    clickBox(window->cbNewRegression);
    ASSERT_FALSE(window->cbNewRegression->isChecked());
    click(window->BitBtn1);
    EXPECT_TRUE(window->BtnUseNew->isEnabled());
    EXPECT_TRUE(window->BtnPrint->isEnabled());
    EXPECT_EQ(window->Chart1->Series.New->count(), 0);
    EXPECT_DOUBLE_EQ(window->Fit.A, fit.A);
    EXPECT_DOUBLE_EQ(window->Fit.B, fit.B);

    const QString pdf = QDir(program.path()).filePath("weight-kept.pdf");
    PdfPreview preview(pdf);
    click(window->BtnPrint);
    ASSERT_EQ(preview.previews, 1);
    const QString text = PdfText(pdf);
    EXPECT_EQ(text.count("Linear A + B * weight"), 1) << text.toStdString(); // the old column only
    EXPECT_TRUE(text.contains("A + B / weight")) << text.toStdString();
    EXPECT_TRUE(text.contains(window->Label5->text())) << text.toStdString();
    EXPECT_TRUE(text.contains(window->Label7->text())) << text.toStdString();

    dialogs.reply(Button::Yes);
    click(window->BtnUseNew);
    EXPECT_EQ(dialogs.pendingReplies(), 0);
    expectStoredAsShown();
}

INSTANTIATE_TEST_SUITE_P(Engines, WeightInputsTest, ::testing::Values(EngineKind::Local, EngineKind::Server),
                         engineName);

// The workstation's notation: every number the windows and their printouts
// write has its decimal separator, none the other one; a curve typed by hand
// is read in it, and a text in neither notation is refused, never misread.
struct Notation {
    const char* locale;
    QChar decimal; // the workstation's
    QChar other;   // the separator no number may carry
};

void PrintTo(const Notation& n, std::ostream* os) { *os << n.locale; }

const Notation kNotations[] = {{"de_DE", u',', u'.'}, {"en_US", u'.', u','}};

const char* notationName(const ::testing::TestParamInfo<Notation>& info) {
    return info.param.decimal == u',' ? "de_DE" : "en_US";
}

// The numbers in `text` written with `separator` (a date, "01.06.2026", is
// no such number).
QStringList numbersWith(const QString& text, QChar separator) {
    const QString s = QRegularExpression::escape(QString(separator));
    const QRegularExpression number(QStringLiteral("(?<![\\d.,])\\d+%1\\d+(?![\\d.,])").arg(s));
    QStringList found;
    for (auto it = number.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

// Every text the window shows: its labels (the list's fields too), edits,
// week tables and the charts' titles.
QString shownTexts(QWidget* window) {
    QStringList texts;
    for (const QLabel* l : window->findChildren<QLabel*>())
        texts << l->text();
    for (const QLineEdit* e : window->findChildren<QLineEdit*>())
        if (!qobject_cast<const QDateTimeEdit*>(e->parentWidget()))
            texts << e->text();
    for (const QTableWidget* t : window->findChildren<QTableWidget*>())
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->columnCount(); ++c)
                if (t->item(r, c))
                    texts << t->item(r, c)->text();
    for (const TMedianChart* c : window->findChildren<TMedianChart*>())
        texts << c->chart()->title();
    return texts.join(QLatin1Char('\n'));
}

class MedianNotationTest : public FitWindowTest<TF_Mediane>, public ::testing::WithParamInterface<Notation> {
protected:
    void addData() override {
        AddAfpMeasurements([this](const QString& sql, const Params& params) { exec(sql, params); }, 300);
        // The list in force with the coefficients of a laboratory's list.
        exec("UPDATE OsMedlists SET A = 1.401395, B = 0.0263, C = 0 WHERE Marker_ID = 1 AND Actual = true");
    }
    void prepare() override {
        locale.emplace(QLocale(QLatin1String(GetParam().locale)));
        for (int w = 14; w <= 18; ++w)
            Settings.MinRecords[w] = 40;
    }
    std::optional<uitest::DefaultLocale> locale;
};

TEST_P(MedianNotationTest, TheWindowAndItsPrintoutWriteTheWorkstationsNotationAndReadATypedCurveInIt) {
    const Notation& n = GetParam();
    ASSERT_TRUE(uitest::showActive(window.get()));
    ASSERT_EQ(window->ChosenMarker(), 1);
    click(window->BitBtn1);
    ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();

    const QRegularExpression coefficient(QStringLiteral("^-?\\d+%1\\d{4}$").arg(QRegularExpression::escape(n.decimal)));
    EXPECT_TRUE(coefficient.match(window->Label16->text()).hasMatch()) << window->Label16->text().toStdString();
    EXPECT_TRUE(coefficient.match(window->Label18->text()).hasMatch()) << window->Label18->text().toStdString();
    EXPECT_EQ(window->DBText2->text(), typed("1.401395"));
    EXPECT_EQ(window->DBText3->text(), typed("0.0263"));
    for (TMedianChart* c : window->OverviewCharts())
        EXPECT_TRUE(c->chart()->title().contains(QString("(R=0") + n.decimal)) << c->chart()->title().toStdString();
    EXPECT_TRUE(window->StringGrid1->item(1, 3)->text().contains(n.decimal))
        << window->StringGrid1->item(1, 3)->text().toStdString();
    EXPECT_EQ(window->Chart1->chart()->locale().decimalPoint(), QString(n.decimal));
    const QString shown = shownTexts(window.get());
    EXPECT_GT(numbersWith(shown, n.decimal).size(), 20);
    EXPECT_EQ(numbersWith(shown, n.other), QStringList()) << shown.toStdString();

    const QString pdf = QDir(program.path()).filePath("median-notation.pdf");
    PdfPreview preview(pdf);
    click(window->BtnPrint);
    ASSERT_EQ(preview.previews, 1);
    const QString printed = PdfText(pdf);
    EXPECT_TRUE(printed.contains(window->Label16->text())) << printed.toStdString();
    EXPECT_TRUE(printed.contains(window->DBText2->text())) << printed.toStdString();
    EXPECT_GT(numbersWith(printed, n.decimal).size(), 20);
    EXPECT_EQ(numbersWith(printed, n.other), QStringList()) << printed.toStdString();

    // A curve typed by hand in the workstation's notation is the curve applied.
    TypeManualCurve(*window, typed("1.402"), typed("0.021"));
    click(window->BitBtn1);
    ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
    dialogs.reply(Button::Yes);
    click(window->BtnUseNew);
    EXPECT_EQ(dialogs.pendingReplies(), 0);
    const QString inForce = " FROM OsMedlists WHERE Marker_ID = 1 AND Actual = true";
    EXPECT_DOUBLE_EQ(value("SELECT A" + inForce).toDouble(), 1.402);
    EXPECT_DOUBLE_EQ(value("SELECT B" + inForce).toDouble(), 0.021);
    EXPECT_EQ(window->DBText2->text(), typed("1.402"));

    // A group separator where a decimal belongs is refused, not read as
    // another number.
    const int lists = count("SELECT COUNT(*) FROM OsMedlists");
    const size_t said = dialogs.texts().size();
    TypeManualCurve(*window, QString("1") + n.other + "402" + n.decimal + "0", typed("0.021"));
    click(window->BitBtn1);
    EXPECT_FALSE(window->BtnUseNew->isEnabled());
    EXPECT_GT(dialogs.texts().size(), said);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists"), lists);
}

INSTANTIATE_TEST_SUITE_P(Locales, MedianNotationTest, ::testing::ValuesIn(kNotations), notationName);

// The weight window: MoM = 0.3 + 50 / weight, its list in force linear.
class WeightNotationTest : public FitWindowTest<TF_WeightRegression>, public ::testing::WithParamInterface<Notation> {
protected:
    void addData() override {
        AddWeightMeasurements([this](const QString& sql, const Params& params) { exec(sql, params); });
        exec("UPDATE OsWeightRegr SET Function = 'Lin2', FunctionFull = 'Linear A + B * weight', A = 1.25, "
             "B = -0.0035 WHERE Marker_ID = 1");
    }
    void prepare() override {
        locale.emplace(QLocale(QLatin1String(GetParam().locale)));
        Settings.MinRecordsWeight = 20;
    }
    std::optional<uitest::DefaultLocale> locale;
};

TEST_P(WeightNotationTest, TheWindowAndItsPrintoutWriteTheWorkstationsNotation) {
    const Notation& n = GetParam();
    ASSERT_TRUE(uitest::showActive(window.get()));
    window->cbParameter->setFocus();
    uitest::keyClick(window->cbParameter, Qt::Key_Home); // AFP
    ASSERT_EQ(window->ChosenMarker(), 1);
    click(window->BitBtn1);
    ASSERT_TRUE(window->BtnUseNew->isEnabled()) << dialogs.texts().join("; ").toStdString();
    EXPECT_EQ(window->Label5->text(), typed("0.3000"));
    EXPECT_EQ(window->Label7->text(), typed("50.0000"));
    EXPECT_EQ(window->DBText2->text(), typed("1.25"));
    EXPECT_EQ(window->DBText3->text(), typed("-0.0035"));
    EXPECT_EQ(window->Chart1->chart()->locale().decimalPoint(), QString(n.decimal));
    const QString shown = shownTexts(window.get());
    EXPECT_EQ(numbersWith(shown, n.other), QStringList()) << shown.toStdString();

    const QString pdf = QDir(program.path()).filePath("weight-notation.pdf");
    PdfPreview preview(pdf);
    click(window->BtnPrint);
    ASSERT_EQ(preview.previews, 1);
    const QString printed = PdfText(pdf);
    for (const QString& s : {window->Label5->text(), window->Label7->text(), window->DBText2->text(),
                             window->DBText3->text()})
        EXPECT_TRUE(printed.contains(s)) << s.toStdString() << "\n" << printed.toStdString();
    EXPECT_EQ(numbersWith(printed, n.other), QStringList()) << printed.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Locales, WeightNotationTest, ::testing::ValuesIn(kNotations), notationName);

} // namespace
} // namespace ossira5::test
