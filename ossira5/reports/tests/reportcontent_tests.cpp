// What the printed page says around the figures: the chart's basis and age
// of the record printed, one cut-off rule for the labels, the statements and
// the main window, the risks within their display bounds as the main window
// shows them, every statement printed whole in every shipped design, the
// units in force, and a batch whose print dialog is cancelled.
#include "reportfixture.h"

#include "reports/reportstatements.h"

#include "calc/maternalagerisk.h"
#include "core/unitcheck.h"
#include "workflow/riskdisplay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace ossira5::test {
namespace {

using platform::report::Element;
using platform::report::ElementKind;

class ReportContentTest : public ReportFixture {
protected:
    QString text(const char* component) {
        Element* e = report->Component(QLatin1String(component));
        if (!e)
            return QStringLiteral("<no %1>").arg(QLatin1String(component));
        return e->kind() == ElementKind::Memo ? e->document().toPlainText() : e->text;
    }
    // The page of the last preview as pdftotext reads it, its blanks and line ends as single blanks.
    QString lastPage() {
        EXPECT_FALSE(pdf.previews.isEmpty());
        return pdf.previews.isEmpty() ? QString() : PopplerTextOf(pdf.previews.back());
    }
    static QString PopplerTextOf(const QString& file) {
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), file, QStringLiteral("-")});
        if (!text.waitForFinished(30000) || text.exitCode() != 0)
            return {};
        // Ligatures of the page's font ("ff" of "cut-off") as their letters.
        return QString::fromUtf8(text.readAllStandardOutput()).normalized(QString::NormalizationForm_KC).simplified();
    }
    void refreshRecord() {
        for (platform::db::Table* t : {&dm->TblPatPreg, &dm->TblPatMark, &dm->TblPatScan, &dm->TblPatRisk})
            t->refresh();
    }
    void print(int patId) {
        refreshRecord();
        report->PrintPatientReport(patId);
    }
};

// The basis of the chart (term or sampling) and the age of its bar are the
// printed record's, whichever record was recalculated before.
TEST_F(ReportContentTest, TheChartShowsTheBasisAndAgeOfThePrintedRecord) {
    firstTrimesterAtTerm = false; // first trimester at sampling, second at term (the default)
    addCombined(1, "Kombi");      // 12+0 weeks: at sampling, the bar at the age at sampling 34.6
    addQuadruple(2, "Quadrat");   // 16+0 weeks: at term, the bar at the age at delivery 35.0
    build();
    struct Shown {
        double barAge = 0;
        std::vector<double> curve; // the age-risk curve, 17 to 50
        QString riskTime;
    };
    const auto printedAfter = [&](int printed, int recalculated) {
        recalculate(recalculated);
        print(printed);
        Shown s;
        const Element* chart = report->Component("ppTeeChart");
        if (!chart || chart->chart.series.size() != 9)
            return s;
        if (!chart->chart.series[3].points.empty())
            s.barAge = chart->chart.series[3].points.front().x;
        for (const auto& p : chart->chart.series[4].points)
            s.curve.push_back(p.y);
        s.riskTime = text("lb_RisksAtSampleTerm");
        return s;
    };
    const struct {
        int printed, other;
        double age;
        bool atTerm;
    } cases[] = {{2, 1, 35.0, true}, {1, 2, 34.6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        const Shown afterOther = printedAfter(c.printed, c.other);
        const Shown afterOwn = printedAfter(c.printed, c.printed);
        EXPECT_DOUBLE_EQ(afterOther.barAge, c.age);
        EXPECT_DOUBLE_EQ(afterOwn.barAge, c.age);
        EXPECT_EQ(afterOther.curve, afterOwn.curve);
        ASSERT_EQ(afterOwn.curve.size(), 34u);
        // At 35 the curve is the term curve (1:427 there), or above it at sampling.
        const double term35 = 1.0 / AgeRiskT21AtTerm(35);
        if (c.atTerm) {
            EXPECT_DOUBLE_EQ(afterOwn.curve[35 - 17], term35);
        } else {
            EXPECT_GT(afterOwn.curve[35 - 17], term35 * 1.1);
        }
        // The chart's basis is the one the risk heading names.
        EXPECT_EQ(afterOther.riskTime.contains("at term"), c.atTerm) << afterOther.riskTime.toStdString();
        EXPECT_EQ(afterOther.riskTime, afterOwn.riskTime);
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

// One rule everywhere: a risk at its cut-off, or a MoM at its cut-off, is
// above it (screen positive), on the page's labels, in the statements and in
// the main window's colour.
TEST_F(ReportContentTest, AtTheCutOffTheLabelsTheStatementsAndTheMainWindowAgree) {
    loadEnglishTexts();
    addCombined(1, "Kombi");    // a design with NT: the combined and the trisomy 18 labels
    addQuadruple(2, "Quadrat"); // a design without: the biochemical trisomy 21 and the NTD labels
    build();
    ASSERT_EQ(Settings.CutOffT21, 250);
    ASSERT_EQ(Settings.CutOffT18, 100);
    ASSERT_EQ(Settings.NTDRiskCO, 50);
    TMinMax mainWindow; // the main window's risk displays with the shipped settings
    mainWindow.Min = Settings.T21MinRisk;
    mainWindow.Max = Settings.T21MaxRisk;
    mainWindow.T21 = Settings.CutOffT21;
    mainWindow.T18 = Settings.CutOffT18;
    mainWindow.NTDRiskCO = Settings.NTDRiskCO;
    const struct {
        const char* what;
        int patId;
        const char* table;
        const char* column;
        double values[3]; // below the cut-off, at it, above it
        bool positive[3];
        const char* label;      // null: the page has none
        const char* memo;       // null: no statement
        const char* statement;  // what the statement speaks of
        bool coloured;          // the main window colours the risk
    } cases[] = {
        {"trisomy 21", 2, "OsPatRisks", "BioChemRisk", {249, 250, 251}, {true, true, false},
         "lb_aboveBelowTri21CutOff", "Memo_Tri21", "biochemical risk of 1:", true},
        {"trisomy 18", 1, "OsPatRisks", "CombinedRiskT18", {99, 100, 101}, {true, true, false},
         "lb_aboveBelowTri18CutOff", "Memo_Tri18", "combined risk of 1:", true},
        {"NT", 1, "OsPatRisks", "CombinedRisk", {249, 250, 251}, {true, true, false}, "lb_aboveBelowNuchalCutOff",
         "Memo_Tri21", "combined risk of 1:", true},
        {"AFP", 2, "OsPatMark", "AFPCorrMoM", {2.49, 2.5, 2.51}, {false, true, true}, "lb_aboveBelowNTDCutOff",
         "Memo_NTD", "AFP of", false},
        {"NTD", 2, "OsPatRisks", "NTDRisk", {49, 50, 51}, {true, true, false}, nullptr, nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(QStringLiteral("%1 at %2").arg(QLatin1String(c.what)).arg(c.values[i]).toStdString());
            exec(QStringLiteral("UPDATE %1 SET %2 = :v WHERE Pat_ID = :p").arg(QLatin1String(c.table), QLatin1String(c.column)),
                 {{"v", c.values[i]}, {"p", c.patId}});
            print(c.patId);
            if (c.label) {
                EXPECT_EQ(text(c.label), c.positive[i] ? "above cut-off" : "below CutOff");
            }
            if (c.memo) {
                const QString memo = text(c.memo);
                EXPECT_TRUE(memo.contains(QLatin1String(c.statement))) << memo.toStdString();
                EXPECT_TRUE(memo.contains(c.positive[i] ? "(screen positive)" : "(screen negative)")) << memo.toStdString();
                EXPECT_FALSE(memo.contains(c.positive[i] ? "(screen negative)" : "(screen positive)")) << memo.toStdString();
            }
            if (QLatin1String(c.table) == QLatin1String("OsPatRisks")) {
                const TRiskDisplay shown =
                    FormatRiskDisplay(mainWindow, QLatin1String(c.column), static_cast<qint64>(c.values[i]), QString());
                if (c.coloured) {
                    EXPECT_EQ(shown.Color, c.positive[i] ? platform::ui::clRed : platform::ui::clLime);
                } else {
                    EXPECT_FALSE(shown.Color.has_value()); // the NTD risk keeps its colour
                }
            }
        }
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

// The NTD statement and its label judge the corrected AFP MoM as the page
// prints it (two decimals): every MoM printed as 2.50 is at the cut-off of
// 2.50 MoM, screen positive, in both; one printed as 2.49 is below it.
TEST_F(ReportContentTest, TheNtdStatementAndLabelJudgeTheMoMAsThePagePrintsIt) {
    loadEnglishTexts();
    addQuadruple(2, "Quadrat");
    build();
    ASSERT_DOUBLE_EQ(Settings.NTDMoMCO, 2.5);
    const struct {
        double mom;
        const char* printed;
        bool positive;
    } cases[] = {{2.4974, "2.50", true}, {2.5, "2.50", true}, {2.5026, "2.50", true}, {2.4949, "2.49", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mom);
        exec("UPDATE OsPatMark SET AFPCorrMoM = :v WHERE Pat_ID = 2", {{"v", c.mom}});
        print(2);
        const QString memo = text("Memo_NTD");
        EXPECT_TRUE(memo.contains(QStringLiteral("AFP of %1 MoM").arg(QLatin1String(c.printed)))) << memo.toStdString();
        EXPECT_TRUE(memo.contains(c.positive ? "at or above the cut-off of 2.50 MoM (screen positive)"
                                             : "below the cut-off of 2.50 MoM (screen negative)"))
            << memo.toStdString();
        EXPECT_EQ(text("lb_aboveBelowNTDCutOff"), c.positive ? "above cut-off" : "below CutOff");
        EXPECT_TRUE(lastPage().contains(QLatin1String(c.printed))) << lastPage().toStdString();
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

// A risk beyond the display bounds (1:50 .. 1:10000) is printed as the main
// window shows it, on its line and in the statement quoting it.
TEST_F(ReportContentTest, RisksBeyondTheDisplayBoundsPrintAsTheMainWindowShowsThem) {
    loadEnglishTexts();
    addCombined(1, "Kombi");
    addQuadruple(2, "Quadrat");
    build();
    const struct {
        int patId;
        const char* column;
        int value;
        const char* line;      // the risk's line on the page
        const char* statement; // in the statement memo
        const char* memo;
    } cases[] = {
        {2, "BioChemRisk", 2, ">1:50", "biochemical risk of >1:50 is at or above", "Memo_Tri21"},
        {2, "BioChemRisk", 50, "1:50", "biochemical risk of 1:50 is at or above", "Memo_Tri21"},
        {2, "BioChemRiskT18", 214776, "<1:10000", "biochemical risk of <1:10000 is below", "Memo_Tri18"},
        {1, "CombinedRisk", 31000, "<1:10000", "combined risk of <1:10000 is below", "Memo_Tri21"},
        {1, "CombinedRiskT18", 3, ">1:50", "combined risk of >1:50 is at or above", "Memo_Tri18"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(c.column)).arg(c.value).toStdString());
        exec(QStringLiteral("UPDATE OsPatRisks SET %1 = :v WHERE Pat_ID = :p").arg(QLatin1String(c.column)),
             {{"v", c.value}, {"p", c.patId}});
        print(c.patId);
        const QString page = lastPage();
        EXPECT_TRUE(page.contains(QLatin1String(c.line))) << page.toStdString();
        EXPECT_TRUE(page.contains(QLatin1String(c.statement))) << page.toStdString();
        EXPECT_TRUE(text(c.memo).contains(QLatin1String(c.statement))) << text(c.memo).toStdString();
        EXPECT_FALSE(page.contains(QStringLiteral("1:%1 ").arg(c.value)) && c.value != 50) << page.toStdString();
    }
}

// Every shipped statement, in each shipped design, printed whole: the
// statements of screen-positive and of screen-negative risks, the general
// note, the weight note and the NT statement.
TEST_F(ReportContentTest, EveryShippedStatementPrintsWholeInEveryShippedDesign) {
    loadEnglishTexts();
    addCombined(1, "Kombi");
    addQuadruple(2, "Quadrat");
    build();
    // A long comment as a laboratory types one, with letters beyond Windows-1252.
    const QString comment = QStringLiteral("Kontrolle in zwei Wochen empfohlen; Ärztin informiert (Łódź, "
                                           "Ünal-Øvergård). Wiederholung der Messung wegen Lagerung der Probe.");
    exec("UPDATE OsPatRisks SET Comment = :c", {{"c", comment}});
    // The NT statement of the shipped NT median set on the designs with NT.
    exec("UPDATE OsPatScan SET ID_NTMedian = 1 WHERE Pat_ID = 1");
    const struct {
        const char* what;
        const char* sql;
    } risks[] = {
        {"screen positive", "UPDATE OsPatRisks SET CombinedRisk = 40, BioChemRisk = 60, CombinedRiskT18 = 20, "
                            "BioChemRiskT18 = 30; UPDATE OsPatMark SET AFPCorrMoM = 3.1"},
        {"screen negative", "UPDATE OsPatRisks SET CombinedRisk = 0, BioChemRisk = 9000, CombinedRiskT18 = 0, "
                            "BioChemRiskT18 = 9500; UPDATE OsPatMark SET AFPCorrMoM = 1.1"},
        {"screen negative, combined", "UPDATE OsPatRisks SET CombinedRisk = 9000, CombinedRiskT18 = 9500"},
    };
    dm->tblDesigns.open();
    QStringList designs;
    for (dm->tblDesigns.first(); !dm->tblDesigns.eof(); dm->tblDesigns.next())
        designs << dm->tblDesigns["Name"].asString();
    ASSERT_EQ(designs.size(), 7);
    int memosChecked = 0;
    bool ntStatementSeen = false;
    for (const auto& r : risks) {
        db->engine().executeScript(QLatin1String(r.sql));
        for (int patId : {1, 2}) {
            refreshRecord();
            ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", patId));
            for (const QString& design : designs) {
                SCOPED_TRACE((QStringLiteral("%1, %2, patient %3").arg(design, QLatin1String(r.what)).arg(patId)).toStdString());
                ASSERT_TRUE(dm->tblDesigns.locate("Name", design));
                report->ppReport.loadTemplate(dm->tblDesigns["Template"].asString());
                report->DesignKind = design == QLatin1String("DesignNTD") ? QStringLiteral("DesignNTD") : QString();
                report->PrepareReport();
                const QString file = program.filePath("statements.pdf");
                platform::report::printToPdf(report->ppReport, file);
                const QString page = PopplerTextOf(file);
                ASSERT_FALSE(page.isEmpty());
                EXPECT_FALSE(page.contains(QStringLiteral("[\u2026]"))) << "a text was cut:\n" << page.toStdString();
                for (Element* e : report->ppReport.elements()) {
                    if (e->kind() != ElementKind::Memo || !e->visible)
                        continue;
                    const QString memo =
                        e->document().toPlainText().normalized(QString::NormalizationForm_KC).simplified();
                    if (memo.isEmpty())
                        continue;
                    ++memosChecked;
                    ntStatementSeen = ntStatementSeen || memo.endsWith("Calculated risks have no diagnostic value!");
                    EXPECT_TRUE(page.contains(memo)) << e->name().toStdString() << ": \"" << memo.toStdString()
                                                     << "\" is not whole on the page:\n"
                                                     << page.toStdString();
                }
            }
        }
    }
    EXPECT_GT(memosChecked, 100);
    EXPECT_TRUE(ntStatementSeen) << "no design printed the NT statement";
}

// The unit printed beside a marker is the unit of the median list its MoM was
// computed with (the marker row's list), whatever the Units setting says; a
// list without a unit, or a record without its list, prints the setting's.
// A list in force whose unit is not the setting's is named.
TEST_F(ReportContentTest, TheUnitPrintedIsTheUnitOfTheRecordsMedianList) {
    addQuadruple(2, "Quadrat");
    build();
    ASSERT_EQ(count("SELECT AFPMedianList FROM OsPatMark WHERE Pat_ID = 2"), 1);
    // List 2: the list 1 curve in IU/mL; list 3 without a unit.
    for (const auto& [list, unit] : {std::pair{2, QVariant("IU/mL")}, std::pair{3, QVariant()}})
        exec("INSERT INTO OsMedlists (MedianList, Analyte, AnalyteDisplay, Unit, Function, A, B, Actual) "
             "SELECT :l, Analyte, AnalyteDisplay, :u, Function, A, B, false FROM OsMedlists "
             "WHERE MedianList = 1 AND Analyte = 'AFP'",
             {{"l", list}, {"u", unit}});
    const struct {
        QVariant list; // the record's AFP median list
        const char* printed;
    } cases[] = {{1, "ng/ml"}, {2, "IU/mL"}, {3, "ng/ml"}, {QVariant(), "ng/ml"}, {99, "ng/ml"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.toString().toStdString());
        exec("UPDATE OsPatMark SET AFPMedianList = :l WHERE Pat_ID = 2", {{"l", c.list}});
        print(2);
        EXPECT_EQ(text("lb_AFPUnit"), c.printed);
        // (hCG's "mIU/mL" is not AFP's unit)
        EXPECT_EQ(lastPage().contains(QRegularExpression(QStringLiteral("(?<!m)IU/mL"))),
                  QLatin1String(c.printed) == QLatin1String("IU/mL"))
            << lastPage().toStdString();
    }
    EXPECT_EQ(Settings.Units.AFP, "ng/ml");
    EXPECT_TRUE(FindUnitDisagreements(dm->OssiraConnection).isEmpty()); // list 1 is in force

    exec("UPDATE OsMedlists SET Unit = 'IU/mL' WHERE Analyte = 'AFP'");
    exec("UPDATE OsMedlists SET Unit = 'miu/ML' WHERE Analyte = 'HCG'"); // the same unit, written otherwise
    const QList<TUnitDisagreement> found = FindUnitDisagreements(dm->OssiraConnection);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].marker, "AFP");
    EXPECT_EQ(found[0].setting, "ng/ml");
    EXPECT_EQ(found[0].listUnit, "IU/mL");
    const QString message = UnitDisagreementText(found);
    EXPECT_TRUE(message.contains("Units / AFP is \"ng/ml\", the median list 1 is in \"IU/mL\"")) << message.toStdString();
    // With the setting mended there is nothing to say.
    Settings.Units.AFP = QStringLiteral("IU/mL");
    EXPECT_TRUE(FindUnitDisagreements(dm->OssiraConnection).isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

// A batch whose print dialog is cancelled prints, archives and counts nothing.
TEST_F(ReportContentTest, ACancelledBatchPrintsArchivesAndCountsNothing) {
    addCombined(1, "Erste");
    addQuadruple(2, "Zweite");
    addCombined(3, "Dritte");
    build();
    struct Refused final : platform::report::PrintDialogs {
        void preview(platform::report::Report&, QPrinter&) override { ++previews; }
        bool choosePrinter(QPrinter&) override {
            ++asked;
            return false;
        }
        int asked = 0, previews = 0;
    } refused;
    auto* old = platform::report::PrintDialogs::setHandler(&refused);
    report->PrintReportBatch({1, 2, 3});
    platform::report::PrintDialogs::setHandler(old);
    EXPECT_EQ(refused.asked, 1);
    EXPECT_EQ(refused.previews, 0);
    EXPECT_FALSE(QFile::exists(program.filePath("printer.pdf")));
    EXPECT_FALSE(QFileInfo::exists(QDir(reportsFolder()).filePath("1001_1.raf")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE ReportCount > 0"), 0);
    EXPECT_TRUE(report->SelectedPatients.empty()); // the run let its patients go
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    // The next batch asks again, and prints.
    EXPECT_FALSE(report->BatchPrintDialogShown);
    report->PrintReportBatch({2});
    EXPECT_EQ(pdf.printDialogs, 1);
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE Pat_ID = 2"), 1);
}

// A design whose static memo nests tables 22 deep (about 700 bytes; its
// layout took minutes for one report) is refused at once with what is wrong,
// and no report is printed with it; tables nested a few deep print.
TEST_F(ReportContentTest, ADesignWithAMemoOfDeeplyNestedTablesIsRefusedAtOnce) {
    addCombined(1, "Kombi");
    build();
    const QString original = value("SELECT Template FROM Designs WHERE Name = 'Standard Double NT'").toString();
    const auto withStaticMemo = [&](int depth) {
        QString html;
        for (int i = 0; i < depth; ++i)
            html += QStringLiteral("<table><tr><td>");
        html += QStringLiteral("Laboratory note");
        for (int i = 0; i < depth; ++i)
            html += QStringLiteral("</td></tr></table>");
        QJsonObject t = QJsonDocument::fromJson(original.toUtf8()).object();
        QJsonArray bands = t["bands"].toArray();
        QJsonObject footer = bands.last().toObject();
        QJsonArray elements = footer["elements"].toArray();
        elements.append(QJsonObject{{"kind", "memo"}, {"name", "Memo_Note"}, {"rect", QJsonArray{72, 1.5, 46, 5}},
                                    {"richText", html}});
        footer["elements"] = elements;
        bands[bands.size() - 1] = footer;
        t["bands"] = bands;
        exec("UPDATE Designs SET Template = :t WHERE Name = 'Standard Double NT'",
             {{"t", QString::fromUtf8(QJsonDocument(t).toJson(QJsonDocument::Compact))}});
        dm->tblDesigns.close();
    };
    withStaticMemo(22);
    print(1);
    EXPECT_TRUE(pdf.previews.isEmpty());
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_TRUE(messages.texts().last().contains("cannot be used")) << messages.texts().last().toStdString();
    EXPECT_TRUE(messages.texts().last().contains("nests tables 22 deep")) << messages.texts().last().toStdString();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 0);
    EXPECT_TRUE(report->SelectedPatients.empty()); // the run let its patients go

    withStaticMemo(3);
    print(1);
    ASSERT_EQ(pdf.previews.size(), 1);
    EXPECT_TRUE(lastPage().contains("Laboratory note"));
}

} // namespace
} // namespace ossira5::test

