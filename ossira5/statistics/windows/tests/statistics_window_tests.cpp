// The statistics window offscreen on a new installation: a run of each
// method shows its series, titles and colours in the result window; the
// printout goes to PDF; a saved definition loads back; the scale dialog
// checks its entries.
#include "statistics/tests/statfixture.h"

#include "ui/tests/screenshots.h"
#include "statistics/windows/recordidcombobox.h"
#include "statistics/windows/statisticsprintout.h"
#include "statistics/windows/statisticresultwindow.h"
#include "statistics/windows/yaxisscaledialog.h"
#include "statistics/windows/statistics.h"
#include "statistics/windows/statrunprogress.h"

#include "core/calendar.h"
#include "core/translation.h"
#include "ui/tag.h"

#include "core/dm.h"
#include "core/windows/translateform.h"
#include "db/table.h"
#include "report/output.h"
#include "report/report.h"
#include "report/tests/pdfpages.h"
#include "ui/scripteddialogs.h"
#include "ui/tests/datetyping.h"
#include "ui/tests/testinput.h"
#include "ui/typeddateedit.h"

#include <QAbstractBarSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeAxis>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QRegularExpression>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QLocale>
#include <QLogValueAxis>
#include <QProgressDialog>
#include <QPushButton>
#include <QPainter>
#include <QPdfDocument>
#include <QImage>
#include <QRandomGenerator>
#include <QRadioButton>
#include <QScatterSeries>
#include <QSpinBox>
#include <QTimer>
#include <QValueAxis>
#include <gtest/gtest.h>
#include <cmath>

namespace ossira5 {
namespace {



using platform::report::test::PdfPageTexts;
using platform::ui::Button;
using platform::ui::ScriptedDialogs;


class StatisticsWindow : public test::StatFixture {
protected:
    void SetUp() override {
        StatFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const int smith = addDoctor("SMITH", "Smith", "Anna");
        const int jones = addDoctor("JONES", "Jones", "Carl");
        for (int i = 0; i < 24; ++i)
            addSample(i + 1, QDate(2025, 1 + i / 2, 3 + i), 0.6 + 0.05 * i, 80 + 40 * i,
                      {{"Refer1_ID", i % 3 ? smith : jones}});
        loadEnglishTexts(QStringLiteral(OSSIRA5_SOURCE_DIR));
        if (HasFatalFailure())
            return;
        dm = std::make_unique<TDM>();
        w = std::make_unique<Tf_Statistics>(*dm);
        w->show();
    }
    void TearDown() override {
        w.reset();
        dm.reset();
        // The result window lives for the program's run; each test starts with a new one.
        FreeStatisticResultWindow();
        StatFixture::TearDown();
    }
    // Sets up a statistic over 2025 and runs it; `inspect` sees the result
    // window while it is shown. A bound not ticked is set to a date of 2026
    // in its picker, which the run must not use.
    // `from` and `to` in place of 2025's first and last day.
    void run(int param, StatGrouping g, StatMethod m, StatGraph graph, const std::function<void(TfRes&)>& inspect,
             bool fromTicked = true, bool toTicked = true, QDate from = QDate(2025, 1, 1),
             QDate to = QDate(2025, 12, 31)) {
        w->NewButtonClick();
        w->DescripCombo->setCurrentIndex(param);
        w->GraphCombo->setCurrentIndex(static_cast<int>(graph));
        w->FromCheck->setChecked(fromTicked);
        w->FromDate->setDate(fromTicked ? from : QDate(2026, 12, 17));
        w->ToCheck->setChecked(toTicked);
        w->ToDate->setDate(toTicked ? to : QDate(2026, 12, 17));
        w->GroupCombo->setCurrentIndex(static_cast<int>(g));
        w->MethodCombo->setCurrentIndex(static_cast<int>(m));
        bool seen = false;
        uitest::whenShown([this] { return w->fRes; }, [&] {
            seen = true;
            inspect(*w->fRes);
            w->fRes->close();
        });
        ScriptedDialogs dialogs;
        dialogs.reply(Button::No); // the question to save
        ASSERT_TRUE(w->btnRunClick()) << dialogs.texts().join('\n').toStdString();
        EXPECT_TRUE(seen);
    }
    std::unique_ptr<TDM> dm;
    std::unique_ptr<Tf_Statistics> w;
};

TEST_F(StatisticsWindow, OffersEnabledParametersAndMethodsByCutOff) {
    ASSERT_EQ(w->DescripCombo->count(), 3); // the row not enabled is not offered
    EXPECT_EQ(w->DescripCombo->itemText(0), "AFP MoM");
    w->DescripCombo->setCurrentIndex(0);
    EXPECT_EQ(w->MethodCombo->count(), 4);
    w->DescripCombo->setCurrentIndex(1);
    EXPECT_EQ(w->MethodCombo->count(), 8);
    EXPECT_EQ(w->CutOff, 250);
    EXPECT_EQ(w->ParamTable, "OsPatRisks");
    w->RangeLast->click();
    EXPECT_EQ(w->GroupCombo->count(), 11);
    EXPECT_EQ(w->GroupCombo->itemText(6), "Physician 1");
    w->GroupCombo->setCurrentIndex(10);
    EXPECT_FALSE(w->edEach->isHidden());
    w->edMes->setValue(10);
    EXPECT_EQ(w->edEach->maximum(), 10);
    w->RangeDate->click();
    EXPECT_EQ(w->GroupCombo->count(), 10);
    EXPECT_EQ(w->MethodCombo->currentIndex(), 0);
    EXPECT_FALSE(w->MethodCombo->isEnabled());
}

// The texts the chart draws: its axes' labels and the bars' value labels.
QStringList chartTexts(TfRes& r) {
    QApplication::processEvents(); // the chart lays itself out in posted events
    QStringList texts;
    for (QGraphicsItem* item : r.ChartView->scene()->items())
        if (auto* t = dynamic_cast<QGraphicsTextItem*>(item); t && t->isVisible())
            texts << t->toPlainText();
    return texts;
}

// Under a German workstation the chart writes its numbers as the rate texts
// beside it do: a decimal comma, a thousands point, and no exponent for the
// small probabilities of a risk's scatter.
TEST_F(StatisticsWindow, TheChartsNumbersFollowTheWorkstationsSeparators) {
    uitest::DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    static const QRegularExpression exponent(QStringLiteral("\\d[eE][-+]?\\d"));
    run(1, StatGrouping::Physician1, StatMethod::PositiveRate, StatGraph::VerticalBars, [&](TfRes& r) {
        const QStringList texts = chartTexts(r);
        EXPECT_TRUE(texts.contains("18,75%")) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.contains("25%")) << texts.join(" | ").toStdString();
        EXPECT_EQ(w->MarkTexts, (QStringList{"25", "18,75"}));
        EXPECT_FALSE(texts.contains("18.75%"));
    });
    // Means of risks up to 1:980 by month: the axis reaches the thousands.
    run(1, StatGrouping::Months, StatMethod::Mean, StatGraph::VerticalBars, [&](TfRes& r) {
        const QStringList texts = chartTexts(r);
        EXPECT_FALSE(texts.filter(QRegularExpression(QStringLiteral("^1\\.\\d00$"))).isEmpty())
            << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.filter(QRegularExpression(QStringLiteral("^1,\\d00$"))).isEmpty());
        EXPECT_TRUE(texts.filter(exponent).isEmpty()) << texts.join(" | ").toStdString();
    });
    // The scatter plots 1/N: 0,00125 and the like, never 1e-03.
    run(1, StatGrouping::None, StatMethod::None, StatGraph::Points, [&](TfRes& r) {
        const QStringList texts = chartTexts(r);
        EXPECT_FALSE(texts.filter(QRegularExpression(QStringLiteral("^0,\\d+$"))).isEmpty())
            << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.filter(exponent).isEmpty()) << texts.join(" | ").toStdString();
    });
}

// Under a German workstation the scatter's date axis writes its dates in the
// settings' date format, with four-digit years, each tick a date of its own
// and each day with a point on a tick of its date, however few days the
// points span; the axis of risks (1/N) does not run below zero; the title
// names its range with four-digit years.
TEST_F(StatisticsWindow, TheScattersDatesAreEachWrittenOnceAndItsRisksAxisStaysAtOrAboveZero) {
    uitest::DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    static const QRegularExpression dateLabel(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$"));
    const struct {
        QDate from, to;
        std::vector<QDate> pointDays; // the days with points, all on ticks of their own
        const char* title;
    } cases[] = {
        {QDate(2025, 1, 1), QDate(2025, 12, 31), {}, "01.01.2025-31.12.2025"},
        {QDate(2025, 1, 3), QDate(2025, 1, 4), {QDate(2025, 1, 3), QDate(2025, 1, 4)}, "03.01.2025-04.01.2025"},
        {QDate(2025, 1, 3), QDate(2025, 1, 3), {QDate(2025, 1, 3)}, "03.01.2025-03.01.2025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        run(1, StatGrouping::None, StatMethod::None, StatGraph::Points, [&](TfRes& r) {
            auto* dates = qobject_cast<QDateTimeAxis*>(r.Chart->axes(Qt::Horizontal).value(0));
            ASSERT_NE(dates, nullptr);
            EXPECT_EQ(dates->format(), "dd.MM.yyyy");
            const QStringList labels = chartTexts(r).filter(dateLabel);
            EXPECT_EQ(labels.size(), dates->tickCount()) << labels.join(" | ").toStdString();
            EXPECT_EQ(static_cast<qsizetype>(std::set<QString>(labels.begin(), labels.end()).size()), labels.size())
                << labels.join(" | ").toStdString();
            for (const QDate& day : c.pointDays)
                EXPECT_TRUE(labels.contains(day.toString("dd.MM.yyyy"))) << labels.join(" | ").toStdString();
            auto* risks = qobject_cast<QValueAxis*>(r.Chart->axes(Qt::Vertical).value(0));
            ASSERT_NE(risks, nullptr);
            EXPECT_GE(risks->min(), 0.0);
            EXPECT_TRUE(r.Chart->title().endsWith(QLatin1String(c.title))) << r.Chart->title().toStdString();
        }, true, true, c.from, c.to);
    }
}

TEST(ChartLabelFormat, TheDecimalsTheTicksNeedWithinTheFormat) {
    const struct {
        const char* format;
        std::vector<double> ticks;
        const char* expected;
    } cases[] = {
        {"#,##0.#####", {0, 5, 10, 15}, "%.0f"},
        {"#,##0.#####", {0, 0.5, 1, 1.5}, "%.1f"},
        {"#,##0.#####", {0.3, 0.30000000000000004, 0.9}, "%.1f"}, // a tick's rounding error needs no digit
        {"#,##0.#####", {0, 0.00001, 0.00002}, "%.5f"},          // not 1e-05
        {"#,##0.#####", {0, 0.000001}, "%.5f"},                  // at most the format's five
        {"###0,#0", {0, 250.5, 1200}, "%.0f"},                   // whole numbers
        {"0.00", {1, 2}, "%.2f"},                                // the required decimals
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChartLabelFormat(QLatin1String(c.format), c.ticks), QLatin1String(c.expected)) << c.format;
}

TEST_F(StatisticsWindow, ScatterOfARiskWithTheCutOffLine) {
    run(1, StatGrouping::None, StatMethod::None, StatGraph::VerticalBars, [](TfRes& r) {
        const auto series = r.Chart->series();
        ASSERT_EQ(series.size(), 4); // the cut-off line first, then the scatter's three
        EXPECT_EQ(series[0]->name(), "Cut off = 1/250");
        auto* above = qobject_cast<QScatterSeries*>(series[1]);
        ASSERT_TRUE(above); // point series whatever the graph type
        EXPECT_EQ(above->name(), "Above Cut-off");
        EXPECT_EQ(above->color(), QColor(255, 0, 0));
        EXPECT_EQ(above->count(), 5); // risks 1:80 .. 1:240
        EXPECT_EQ(series[2]->name(), "Below Age Risk");
        EXPECT_EQ(static_cast<QScatterSeries*>(series[2])->color(), QColor(0, 128, 0));
        EXPECT_EQ(series[3]->name(), "Above Age Risk");
        const auto* line = r.Series1;
        ASSERT_EQ(line->count(), 2);
        EXPECT_DOUBLE_EQ(line->at(0).y(), 0.004);
        EXPECT_TRUE(r.Chart->legend()->markers(r.Series1).front()->isVisible());
        EXPECT_TRUE(r.Chart->title().startsWith("Combined risk T21<br>"));
        EXPECT_EQ(r.Chart->axes(Qt::Horizontal).front()->titleText(), "Date");
        r.grab().save(platform::ui::test::screenshotPath("statistics-result-scatter.png"));
    });
}

TEST_F(StatisticsWindow, GroupedMethodsChartOnePointPerGroup) {
    struct Case {
        int param;
        StatGrouping grouping;
        StatMethod method;
        StatGraph graph;
        QStringList labels;
        std::vector<double> values;
        const char* groupTitle;
    };
    const Case cases[] = {
        {0, StatGrouping::Months, StatMethod::Median, StatGraph::Points, {}, {}, "months"},
        {0, StatGrouping::Quarter, StatMethod::Mean, StatGraph::PointsWithLines, {"2025.1", "2025.2", "2025.3", "2025.4"}, {}, "quarter"},
        {0, StatGrouping::Year, StatMethod::Count, StatGraph::VerticalBars, {"2025"}, {24}, "year"},
        {1, StatGrouping::Physician1, StatMethod::PositiveCount, StatGraph::HorizontalBars, {"Jones", "Smith"}, {2, 3}, "Doctor"},
        {1, StatGrouping::Physician1, StatMethod::NegativeCount, StatGraph::VerticalBars, {"Jones", "Smith"}, {6, 13}, "Doctor"},
        {1, StatGrouping::Physician1, StatMethod::PositiveRate, StatGraph::VerticalBars, {"Jones", "Smith"}, {25, 18.75}, "Doctor"},
        {1, StatGrouping::Physician1, StatMethod::NegativeRate, StatGraph::Points, {"Jones", "Smith"}, {75, 81.25}, "Doctor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        run(c.param, c.grouping, c.method, c.graph, [&](TfRes& r) {
            ASSERT_TRUE(r.ResultSeries);
            EXPECT_EQ(r.Chart->series().front(), r.Series1);
            EXPECT_TRUE(r.Series1->points().isEmpty()); // no cut-off line for a method
            EXPECT_EQ(r.GroupAxis()->titleText(), c.groupTitle);
            EXPECT_EQ(r.ValueAxis()->titleText(), w->MethodCombo->currentText());
            std::vector<double> values;
            if (auto* bars = qobject_cast<QAbstractBarSeries*>(r.ResultSeries)) {
                EXPECT_EQ(bars->barSets().front()->color(), QColor(255, 0, 0));
                for (int i = 0; i < bars->barSets().front()->count(); ++i)
                    values.push_back(bars->barSets().front()->at(i));
                EXPECT_EQ(c.graph == StatGraph::HorizontalBars, r.ResultSeries->type() == QAbstractSeries::SeriesTypeHorizontalBar);
            } else {
                auto* xy = qobject_cast<QXYSeries*>(r.ResultSeries);
                ASSERT_TRUE(xy);
                EXPECT_EQ(xy->color(), QColor(255, 0, 0));
                EXPECT_EQ(c.graph == StatGraph::PointsWithLines, r.ResultSeries->type() == QAbstractSeries::SeriesTypeLine);
                for (const QPointF& p : xy->points())
                    values.push_back(p.y());
                if (IsRateMethod(c.method)) {
                    EXPECT_EQ(xy->pointLabelsFormat(), "@yPoint%");
                }
            }
            auto* axis = qobject_cast<QBarCategoryAxis*>(r.GroupAxis());
            ASSERT_TRUE(axis);
            if (!c.labels.isEmpty())
                EXPECT_EQ(axis->categories(), c.labels);
            else
                EXPECT_EQ(axis->categories().size(), 12);
            if (!c.values.empty()) {
                EXPECT_EQ(values, c.values);
            }
            if (c.method == StatMethod::PositiveRate) {
                // In the workstation's decimal separator.
                EXPECT_EQ(w->MarkTexts, (QStringList{"25", QLocale().toString(18.75)}));
                r.grab().save(platform::ui::test::screenshotPath("statistics-result-rate.png"));
            }
        });
    }
}

TEST_F(StatisticsWindow, ThePrintoutCarriesTheLinesAndTheChart) {
    const QString pdf = QDir(program.path()).filePath("stat.pdf");
    QGuiApplication::clipboard()->setText("the user's clipboard");
    run(0, StatGrouping::Months, StatMethod::Median, StatGraph::VerticalBars, [&](TfRes& r) {
        platform::report::printToPdf(r.F_QRStat->Build(r), pdf);
    });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the user's clipboard"); // the chart went straight into the page
    const QStringList pages = PdfPageTexts(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].contains("Statistical Report"));
    EXPECT_TRUE(pages[0].contains("Median AFP MoM"));
    EXPECT_TRUE(pages[0].contains("Date of sampling: "));
    EXPECT_TRUE(pages[0].contains("Grouped by: months"));
    EXPECT_TRUE(pages[0].contains("2025.12")); // a label of the chart, drawn as text into the page
    // The five lines of the laboratory's letterhead (the placeholders a new installation ships).
    for (const char* line : {"EXAMPLE LABORATORY", "Laboratory of Prenatal Screening",
                             "Phone +00 000 0000, fax +00 000 0001", "1 Example Street", "00000 Example Town"})
        EXPECT_TRUE(pages[0].contains(QLatin1String(line))) << line;
    // The documentation's picture of this printout: bench/printout_shots.
}

TEST_F(StatisticsWindow, SavedDefinitionsLoadBackAndAMissingParameterIsRefused) {
    w->NewButtonClick();
    w->DescripCombo->setCurrentIndex(1);
    w->edName->setText("Weekly 'risk'");
    w->RangeLast->click();
    w->edMes->setValue(10);
    w->GroupCombo->setCurrentIndex(10);
    w->edEach->setValue(3);
    w->MethodCombo->setCurrentIndex(6);
    w->btnSaveClick();
    w->Button1Click();
    w->NewButtonClick();
    w->Button1Click();
    ASSERT_FALSE(w->TblStats->isEmpty());
    w->btnLoadNewClick(false);
    EXPECT_EQ(w->edName->text(), "Weekly 'risk'");
    EXPECT_EQ(w->DescripCombo->currentIndex(), 1);
    EXPECT_TRUE(w->RangeLast->isChecked());
    EXPECT_EQ(w->GroupCombo->currentIndex(), 10);
    EXPECT_EQ(w->edEach->value(), 3);
    EXPECT_EQ(w->MethodCombo->currentIndex(), 6);
    EXPECT_FALSE(w->IsStatModified());
    w->btnLoadNewClick(true);
    EXPECT_TRUE(w->IsStatModified());
    EXPECT_EQ(w->FromDate->date(), QDate(1899, 12, 31)); // the zero date plus one day
    // A definition whose parameter is no longer in the list is refused.
    exec("UPDATE OsStats SET Param = 9");
    w->Button1Click();
    w->edName->setText("unchanged");
    ScriptedDialogs dialogs;
    w->btnLoadNewClick(false);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.texts().front().contains("no longer"));
    EXPECT_EQ(w->edName->text(), "unchanged");
}

TEST_F(StatisticsWindow, ScaleDialogChecksItsEntries) {
    TScaleDlg& d = *w->fRes->ScaleDlg;
    struct Case {
        bool automatic;
        const char *min, *max, *inc;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {false, "x", "5", "1", "Minimum: Must be a numeric value!"},
        {false, "1", "y", "1", "Maximum: Must be a numeric value!"},
        {false, "6", "5", "1", "Maximum must be grater then Minimum!"},
        {false, "5", "5", "z", "Increment: Must be a numeric value!"},
        {false, "5", "5", "1", nullptr},
        {true, "x", "y", "z", nullptr},
    };
    for (const Case& c : cases) {
        d.Auto->setChecked(c.automatic);
        d.AutoClick();
        EXPECT_EQ(d.Min->isEnabled(), !c.automatic);
        d.Min->setText(c.min);
        d.Max->setText(c.max);
        d.Inc->setText(c.inc);
        ScriptedDialogs dialogs;
        EXPECT_EQ(d.FormCloseQuery(), c.message == nullptr);
        if (c.message) {
            EXPECT_EQ(dialogs.texts(), QStringList{c.message});
        }
    }
}

TEST_F(StatisticsWindow, EachYesToTheSaveQuestionStoresAFurtherRow) {
    w->NewButtonClick(); // a new definition counts as modified
    w->DescripCombo->setCurrentIndex(0);
    for (int run = 1; run <= 2; ++run) {
        uitest::whenShown([this] { return w->fRes; }, [this] { w->fRes->close(); });
        ScriptedDialogs dialogs;
        dialogs.reply(Button::Yes);
        ASSERT_TRUE(w->btnRunClick());
        ASSERT_EQ(dialogs.shown().size(), 1u);
        EXPECT_EQ(dialogs.texts().front(), "Do you want to save the changes?");
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsStats WHERE Name = 'NewStat'"), run);
    }
}

TEST_F(StatisticsWindow, ALanguageChangeKeepsTheSelections) {
    w->NewButtonClick();
    w->GraphCombo->setCurrentIndex(2);
    w->DateCombo->setCurrentIndex(3);
    w->RangeLast->click();
    TranslateForm(w.get());
    EXPECT_EQ(w->GraphCombo->currentIndex(), 2);
    EXPECT_EQ(w->GraphCombo->itemText(2), "Vertical bars");
    EXPECT_EQ(w->DateCombo->currentIndex(), 3);
    EXPECT_EQ(w->DateCombo->currentText(), "Date of report");
    EXPECT_TRUE(w->RangeLast->isChecked());
    EXPECT_EQ(w->RangeLast->text(), "Last");
    w->DescripCombo->setCurrentIndex(1);
    w->GroupCombo->setCurrentIndex(3);
    w->MethodCombo->setCurrentIndex(6);
    w->grab().save(platform::ui::test::screenshotPath("statistics-definition.png"));
    w->edName->setText("Positive rate per month");
    w->btnSaveClick();
    w->Button1Click();
    EXPECT_EQ(w->TblStats->field("Name").asString(), "Positive rate per month");
    w->grab().save(platform::ui::test::screenshotPath("statistics-list.png"));
}

TEST_F(StatisticsWindow, TheScaleDialogSetsTheValueAxis) {
    run(0, StatGrouping::Months, StatMethod::Median, StatGraph::VerticalBars, [](TfRes& r) {
        auto answer = [&r](bool automatic, const char* min, const char* max, const char* inc, bool log) {
            QTimer::singleShot(0, [&r, automatic, min, max, inc, log] {
                // Typed as the workstation writes numbers ("0,5" under de_DE).
                const auto typed = [](const char* t) {
                    return QString::fromLatin1(t).replace(QLatin1Char('.'), QLocale().decimalPoint());
                };
                r.ScaleDlg->Auto->setChecked(automatic);
                r.ScaleDlg->AutoClick();
                r.ScaleDlg->Min->setText(typed(min));
                r.ScaleDlg->Max->setText(typed(max));
                r.ScaleDlg->Inc->setText(typed(inc));
                r.ScaleDlg->Log->setChecked(log);
                r.ScaleDlg->OKBtn->click();
            });
            r.ToolButton1Click();
        };
        answer(false, "0.5", "2", "0.25", false);
        auto* axis = qobject_cast<QValueAxis*>(r.ValueAxis());
        ASSERT_TRUE(axis);
        EXPECT_EQ(axis->min(), 0.5);
        EXPECT_EQ(axis->max(), 2);
        EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
        EXPECT_EQ(axis->tickInterval(), 0.25);
        EXPECT_FALSE(r.AutomaticScale());
        answer(false, "0.5", "2", "0", true);
        ASSERT_TRUE(qobject_cast<QLogValueAxis*>(r.ValueAxis()));
        EXPECT_EQ(r.ValueAxis()->titleText(), "Median");
        EXPECT_TRUE(r.ResultSeries->attachedAxes().contains(r.ValueAxis()));
        // The dialog opens on the axis as it is.
        QTimer::singleShot(0, [&r] {
            EXPECT_TRUE(r.ScaleDlg->Log->isChecked());
            EXPECT_FALSE(r.ScaleDlg->Auto->isChecked());
            r.ScaleDlg->CancelBtn->click();
        });
        r.ToolButton1Click();
        ASSERT_TRUE(qobject_cast<QLogValueAxis*>(r.ValueAxis())); // cancelled: unchanged
        {
            ScriptedDialogs dialogs;
            answer(true, "", "", "x", false); // automatic; a wrong increment is reported, the log switch kept
            EXPECT_EQ(dialogs.shown().size(), 1u);
            EXPECT_TRUE(r.AutomaticScale());
            EXPECT_TRUE(qobject_cast<QLogValueAxis*>(r.ValueAxis()));
        }
        answer(true, "", "", "0", false);
        ASSERT_TRUE(qobject_cast<QValueAxis*>(r.ValueAxis()));
    });
}

TEST_F(StatisticsWindow, EveryRunStartsWithAnAutomaticAxis) {
    run(0, StatGrouping::Months, StatMethod::Mean, StatGraph::VerticalBars, [](TfRes& r) {
        auto* v = qobject_cast<QValueAxis*>(r.ValueAxis());
        ASSERT_TRUE(v);
        v->setTickType(QValueAxis::TicksDynamic);
        v->setTickInterval(0.01);
        v->setLabelFormat("%.3f");
    });
    run(1, StatGrouping::Physician1, StatMethod::PositiveRate, StatGraph::VerticalBars, [](TfRes& r) {
        auto* v = qobject_cast<QValueAxis*>(r.ValueAxis());
        ASSERT_TRUE(v);
        EXPECT_EQ(v->tickType(), QValueAxis::TicksFixed);
        EXPECT_EQ(v->labelFormat(), "%.0f"); // the rates' axis in steps of 5
        EXPECT_TRUE(r.AutomaticScale());
        EXPECT_EQ(r.Chart->axes().size(), 2);
    });
}

TEST_F(StatisticsWindow, AVerticalMeanAndAPositiveRateSetTheBottomAxisForEveryLaterRun) {
    const auto bottomValues = [](TfRes& r) {
        const auto axes = r.Chart->axes(Qt::Horizontal);
        return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
    };
    // Before either: the horizontal bars' value axis has its own format and steps.
    run(0, StatGrouping::Months, StatMethod::Count, StatGraph::HorizontalBars, [&](TfRes& r) {
        QValueAxis* v = bottomValues(r);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->tickType(), QValueAxis::TicksFixed);
        EXPECT_TRUE(r.BottomAxisFormat.isEmpty());
    });
    run(0, StatGrouping::Months, StatMethod::Mean, StatGraph::VerticalBars, [&](TfRes& r) {
        EXPECT_EQ(r.BottomAxisFormat, "###0,#0");
        EXPECT_EQ(r.BottomAxisIncrement, 0.0);
    });
    run(0, StatGrouping::Months, StatMethod::Count, StatGraph::HorizontalBars, [&](TfRes& r) {
        QValueAxis* v = bottomValues(r);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->labelFormat(), "%.0f");
        EXPECT_EQ(v->tickType(), QValueAxis::TicksFixed);
    });
    run(1, StatGrouping::Physician1, StatMethod::PositiveRate, StatGraph::VerticalBars,
        [&](TfRes& r) { EXPECT_EQ(r.BottomAxisIncrement, 1.0); });
    run(1, StatGrouping::Physician1, StatMethod::PositiveRate, StatGraph::HorizontalBars, [&](TfRes& r) {
        QValueAxis* v = bottomValues(r);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->labelFormat(), "%.0f");
        EXPECT_EQ(v->tickType(), QValueAxis::TicksDynamic);
        EXPECT_EQ(v->tickInterval(), 1.0);
        EXPECT_EQ(qobject_cast<QValueAxis*>(r.ValueAxis()), v); // the value axis of horizontal bars
    });
}

TEST(TComBox, FillKeepsAnIdBesideEachText) {
    TComBox box;
    box.Fill(true); // no query: empty, the style kept
    EXPECT_EQ(box.count(), 0);
    EXPECT_FALSE(box.isEditable());
    box.AddEntry("a", 7);
    box.AddEntry("b", 3);
    box.AddEntry("c", 9);
    box.setCurrentIndex(1);
    EXPECT_EQ(box.SelectedId(), 3);
    box.ClearEntries();
    EXPECT_EQ(box.SelectedId(), -1);
    box.Fill(false);
    EXPECT_TRUE(box.isEditable());
}

// The title and the printout name the date range the run used: a bound left
// open is the first or the last sampling date of the data (10 Jan and 26 Dec
// 2025 here), not the date its picker shows.
TEST_F(StatisticsWindow, TheTitleAndThePrintoutNameTheDateRangeUsed) {
    const auto shortDate = [](QDate d) { return d.toString(CurrentShortDateFormat().pattern); };
    const struct {
        bool from, to;
        QDate first, last;
    } cases[] = {
        {true, true, QDate(2025, 1, 1), QDate(2025, 12, 31)},
        {false, false, QDate(2025, 1, 3), QDate(2025, 12, 26)},
        {true, false, QDate(2025, 1, 1), QDate(2025, 12, 26)},
        {false, true, QDate(2025, 1, 3), QDate(2025, 12, 31)},
    };
    for (const auto& c : cases) {
        for (const StatMethod method : {StatMethod::None, StatMethod::Median}) {
            SCOPED_TRACE(testing::Message() << "from " << c.from << ", to " << c.to << ", method "
                                            << static_cast<int>(method));
            const StatGrouping grouping = method == StatMethod::None ? StatGrouping::None : StatGrouping::Months;
            run(0, grouping, method, StatGraph::Points, [&](TfRes& r) {
                const QString range = shortDate(c.first) + QLatin1Char('-') + shortDate(c.last);
                EXPECT_TRUE(r.Chart->title().endsWith(range)) << r.Chart->title().toStdString();
                platform::report::Report& printout = r.F_QRStat->Build(r);
                QString line;
                for (const platform::report::Element* e : printout.elements())
                    if (e->name() == QLatin1String("QRLabel14"))
                        line = e->text;
                EXPECT_EQ(line, QStringLiteral("Date of sampling: %1 - %2").arg(shortDate(c.first), shortDate(c.last)));
            }, c.from, c.to);
        }
    }
}

// A scatter's value axis is titled by the parameter's caption; only a risk's
// scatter shows the legend.
TEST_F(StatisticsWindow, AScatterTitlesItsValueAxisByTheParameterAndOnlyARiskShowsALegend) {
    run(0, StatGrouping::None, StatMethod::None, StatGraph::Points, [](TfRes& r) {
        EXPECT_EQ(r.ValueAxis()->titleText(), "AFP MoM");
        EXPECT_FALSE(r.Chart->legend()->isVisible());
    });
    run(1, StatGrouping::None, StatMethod::None, StatGraph::Points, [](TfRes& r) {
        EXPECT_EQ(r.ValueAxis()->titleText(), "Combined risk T21");
        EXPECT_TRUE(r.Chart->legend()->isVisible());
    });
}

// The result window with its scale dialog and printout is made once and kept:
// a later statistics window shows its runs in the same one, with the axis
// format an earlier run set.
TEST_F(StatisticsWindow, TheResultWindowAndItsScaleDialogAreKeptFromWindowToWindow) {
    TfRes* first = w->fRes;
    TScaleDlg* scale = first->ScaleDlg;
    run(0, StatGrouping::Months, StatMethod::Mean, StatGraph::VerticalBars, [](TfRes&) {});
    EXPECT_EQ(first->BottomAxisFormat, "###0,#0");
    w.reset();
    w = std::make_unique<Tf_Statistics>(*dm);
    w->show();
    EXPECT_EQ(w->fRes, first);
    EXPECT_EQ(w->fRes->ScaleDlg, scale);
    run(0, StatGrouping::Months, StatMethod::Count, StatGraph::HorizontalBars,
        [&](TfRes& r) { EXPECT_EQ(r.BottomAxisFormat, "###0,#0"); });
    // The list's Delete button carries its text id.
    EXPECT_EQ(platform::ui::tag(w->btnDelete), 4148);
    EXPECT_EQ(w->btnDelete->text(), GetText(4148, "Delete"));
}

// The printout's chart is stretched into its box of 145.8 mm x 84.1 mm,
// whatever the window's shape.
TEST_F(StatisticsWindow, ThePrintoutStretchesTheChartIntoItsBox) {
    run(0, StatGrouping::Months, StatMethod::Median, StatGraph::VerticalBars, [&](TfRes& r) {
        r.resize(700, 300); // far wider than the box's shape
        QApplication::processEvents();
        platform::report::Report& printout = r.F_QRStat->Build(r);
        const platform::report::Element* chart = nullptr;
        for (const platform::report::Element* e : printout.elements())
            if (e->name() == QLatin1String("QRImage1"))
                chart = e;
        ASSERT_NE(chart, nullptr);
        EXPECT_DOUBLE_EQ(chart->rect.width(), 145.8);
        EXPECT_DOUBLE_EQ(chart->rect.height(), 84.1);
        // Drawn into its box at 10 pixels a millimetre, the chart's texts and
        // bars span most of its height and width (a chart kept at the
        // window's shape would leave bands of the box empty).
        QImage page(1458, 841, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        chart->onPaint(painter, QRectF(0, 0, 1458, 841), 10);
        painter.end();
        int top = page.height(), bottom = -1, left = page.width(), right = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 200) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Kept at the window's shape the chart would span about half the box's height.
        EXPECT_GT(bottom - top, 841 * 65 / 100) << top << " to " << bottom;
        EXPECT_GT(right - left, 1458 * 80 / 100) << left << " to " << right;
    });
}

// A run's progress lets the events that came meanwhile through from its
// first step on (a timer fires before its window shows); once shown, its
// window's Cancel ends the run at the next step it hears of.
TEST(StatRunProgress, LetsEventsThroughAndItsCancelEndsTheRun) {
    QWidget owner;
    owner.show();
    {
        StatRunProgress quiet(&owner);
        bool fired = false;
        QTimer::singleShot(0, [&fired] { fired = true; });
        quiet.Read(4096);
        EXPECT_TRUE(fired);
        EXPECT_FALSE(quiet.Shown()); // within its first second
    }
    StatRunProgress progress(&owner, 0);
    progress.Read(4096);
    ASSERT_TRUE(progress.Shown());
    auto* dialog = owner.findChild<QProgressDialog*>(QStringLiteral("StatRunProgress"));
    ASSERT_NE(dialog, nullptr);
    auto* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), GetText(41501, QStringLiteral("Cancel")));
    uitest::mouseClick(cancel, cancel->rect().center());
    EXPECT_THROW(progress.Read(8192), StatRunCancelled);
    EXPECT_THROW(progress.Step(QStringLiteral("The chart is drawn")), StatRunCancelled);
}

// A scatter of 30,000 measurements on the result window: the series hold
// the points their plot area shows, the scale and the cut-off line span all
// the measurements, and a larger window shows more of them.
TEST(StatisticResultWindow, AScatterOfManyMeasurementsDrawsThePointsItsPlotAreaShows) {
    TfRes r;
    auto* dates = new QDateTimeAxis;
    auto* values = new QValueAxis;
    r.Chart->addAxis(dates, Qt::AlignBottom);
    r.Chart->addAxis(values, Qt::AlignLeft);
    auto* s = new QScatterSeries;
    r.Chart->addSeries(s);
    s->attachAxis(dates);
    s->attachAxis(values);
    r.ResultSeries = s;
    r.Run.definition.cutOff = 3;
    r.Run.definition.parameter.table = QStringLiteral("OsPatMark");
    const qint64 day = 86400000, start = QDateTime(QDate(2025, 1, 1), QTime()).toMSecsSinceEpoch();
    std::vector<QPointF> points;
    for (int i = 0; i < 30000; ++i)
        points.emplace_back(static_cast<double>(start + (i % 365) * day), 0.5 + (i * 7919 % 3000) / 1000.0);
    points.emplace_back(static_cast<double>(start + 400 * day), 9.0); // the one highest and last
    dates->setRange(QDateTime::fromMSecsSinceEpoch(start - day), QDateTime::fromMSecsSinceEpoch(start + 401 * day));
    r.SetScatterPoints(s, points);
    r.resize(400, 300);
    r.show();
    QApplication::processEvents();
    const qint64 small = s->count();
    EXPECT_EQ(r.PointsOf(s).size(), points.size());
    EXPECT_LT(small, 30000 / 5);
    EXPECT_GT(small, 100);
    EXPECT_TRUE(s->points().contains(points.back())) << "a point alone in its cell is drawn";
    EXPECT_GE(qobject_cast<QValueAxis*>(r.ValueAxis())->max(), 9.0);
    ASSERT_EQ(r.Series1->count(), 2);
    EXPECT_DOUBLE_EQ(r.Series1->at(0).x(), points.front().x());
    EXPECT_DOUBLE_EQ(r.Series1->at(1).x(), points.back().x());
    r.resize(1200, 900);
    QApplication::processEvents();
    EXPECT_GT(s->count(), small);
    EXPECT_LE(s->count(), static_cast<qsizetype>(points.size()));
    r.close();
}

} // namespace
} // namespace ossira5
