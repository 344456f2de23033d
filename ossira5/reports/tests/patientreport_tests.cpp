// The patient report run on a new installation: the default designs filled
// with calculated examinations, printed to the preview and the printer (PDF
// files here), archived and read back.
#include "reportfixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "reports/designkind.h"
#include "reports/reportlabels.h"

#include "core/config.h"
#include "core/translation.h"
#include "core/windows/histreports.h"
#include "ui/datetext.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace ossira5::test {
namespace {

using platform::report::ElementKind;

// The tests add examinations first, then call build(), which opens the data module and creates the
// report, and then print. What is printed ends up as PDF files, which the helpers here read back
// as text.
class ReportRunTest : public ReportFixture {
protected:
    // Gives the text of a file that must have one page. ASSERT cannot be used in a function that
    // returns a value, so a wrong count is recorded and the caller goes on with the first page, or
    // with an empty text if there is none.
    QString onlyPage(const QString& file) {
        const QStringList pages = PdfPageTexts(file);
        EXPECT_EQ(pages.size(), 1) << file.toStdString();
        return pages.value(0);
    }
    static void expectShows(const QString& page, std::initializer_list<const char*> texts) {
        // Reports each missing text together with the whole page, because the page cannot be seen
        // from the test's output otherwise.
        for (const char* t : texts)
            EXPECT_TRUE(page.contains(QString::fromUtf8(t))) << "missing \"" << t << "\" in:\n" << page.toStdString();
    }
};

TEST_F(ReportRunTest, ACombinedTestPrintsItsComputedRisksOnOnePageAndIsArchived) {
    addCombined(1, "Kombi");
    build();
    report->PrintPatientReport(1);

    EXPECT_EQ(report->DesignKind, kDesignDoubleNT);
    EXPECT_EQ(report->DesignName, "Standard Double NT");
    // Checked with ASSERT because the next line takes the first preview, which would be out of
    // range in an empty list.
    ASSERT_EQ(pdf.previews.size(), 1);
    const QString page = onlyPage(pdf.previews[0]);
    // The risk row as the calculation left it: combined 1:203, biochemical 1:404.
    ASSERT_EQ(dm->TblPatRisk["CombinedRisk"].asInteger(), 203);
    // Against the cut-off of 1:250 the combined 1:203 is above and the biochemical 1:404 is below,
    // so both statements must appear on the page.
    expectShows(page, {"Kombi", "Eva", "1.11", "0.60", "1.65", "1:203", "1:404", "above cut-off", "below CutOff",
                       "1:10", "1:1000", "Cut Off", "1:250", "NT certificate 2024", "12", "10.03.1991"});
    EXPECT_FALSE(page.contains("AFP")); // a double design has no AFP row

    // The archive file is named by pregnancy id and report number: the first report of pregnancy
    // 1001 is 1001_1.raf.
    const QString archive = QDir(reportsFolder()).filePath("1001_1.raf");
    ASSERT_TRUE(QFile::exists(archive));
    expectShows(onlyPage(archive), {"Kombi", "1:203"});
    // The history viewer shows the archive file.
    Tf_ArchivePreview viewer;
    ASSERT_TRUE(viewer.Open(ReportArchivePath(dm->OssiraConnection.folder(), "1001_1.raf")));
    EXPECT_EQ(viewer.Document->pageCount(), 1);
    // The report count on the pregnancy and the row in the history table must agree with the file,
    // as the count supplies the next file's number.
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 1);
    EXPECT_EQ(value("SELECT ReportName FROM OsPatHistReports WHERE PatPreg_ID = 1001").toString(), "1001_1.raf");
    EXPECT_TRUE(report->SelectedPatients.empty()); // the run let its patients go
    EXPECT_FALSE(dm->TblPatient.filtered());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();

    // The second report of the pregnancy gets the next number.
    report->PrintPatientReport(1);
    EXPECT_TRUE(QFile::exists(QDir(reportsFolder()).filePath("1001_2.raf")));
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 2);
}

TEST_F(ReportRunTest, AQuadrupleTestShowsItsFourMarkersAndTheNtdStatement) {
    addQuadruple(2, "Quadrat");
    build();
    report->PrintPatientReport(2);
    EXPECT_EQ(report->DesignKind, kDesignQuadruple);
    ASSERT_EQ(pdf.previews.size(), 1);
    // Fixes the risk that the page must quote as 1:120, so a changed calculation shows up here
    // first.
    ASSERT_EQ(dm->TblPatRisk["BioChemRisk"].asInteger(), 120);
    const QString page = onlyPage(pdf.previews[0]);
    expectShows(page, {"Quadrat", "AFP", "HCG", "uE3", "Inhibin A", "1:120", "above cut-off",
                       "Last menstrual period", "10.11.2025"});
    EXPECT_TRUE(report->Component("tx_ue3")->visible);
}

// The design is looked up in two steps: the method gives the kind, then the referring doctor may
// name a design of their own for that kind. Without a usable doctor the kind's default design is
// taken.
TEST_F(ReportRunTest, ADoctorsDesignOverridesTheDefaultAndAMissingDoctorGetsTheDefault) {
    addCombined(1, "Kombi");
    // A copy of the default design with a title of its own.
    const QString tmpl = value("SELECT Template FROM Designs WHERE Name = 'Standard Double NT'").toString();
    // The copy differs just in its title, so the printed title tells which of the two designs was
    // used.
    exec("INSERT INTO Designs (ID_Design, Name, Sprache, Template) VALUES (50, 'Doctor design', 'all', :t)",
         {{"t", QString(tmpl).replace("Prenatal screening report", "Report for Dr. Own")}});
    // DoubleNTDesign_idx holds the doctor's design for this one kind and points to ID_Design 50
    // above.
    exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, LastName, DoubleNTDesign_idx) VALUES (70, 'OWN', 'Own', 50)");
    exec("UPDATE OsPatPreg SET Refer1_ID = 70 WHERE PatPreg_ID = 1001");
    build();
    report->PrintPatientReport(1);
    EXPECT_EQ(report->DesignName, "Doctor design");
    ASSERT_EQ(pdf.previews.size(), 1);
    expectShows(onlyPage(pdf.previews[0]), {"Report for Dr. Own", "Own", "1:203"});

    // A doctor who is gone: a message, and the kind's default design.
    exec("UPDATE OsPatPreg SET Refer1_ID = 71 WHERE PatPreg_ID = 1001");
    // The data module has the pregnancy open, so without the refresh the second run would still
    // see doctor 70.
    dm->TblPatPreg.refresh();
    report->PrintPatientReport(1);
    EXPECT_EQ(report->DesignName, "Standard Double NT");
    // The previews collect over the test; the second run adds its own at index 1.
    ASSERT_EQ(pdf.previews.size(), 2);
    expectShows(onlyPage(pdf.previews[1]), {"Prenatal screening report"});
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_TRUE(messages.texts().last().contains("could not locate the referring doctor"));
}

// The preview and its print job (a PDF's default name) are named for the
// patient's report, not for the design's document; a batch's one job for
// the batch.
TEST_F(ReportRunTest, ThePreviewAndThePrintJobAreNamedForThePatientsReport) {
    addCombined(1, "Kombi");
    addCombined(2, "Ober/Unter"); // a slash cannot stand in a file name
    build();
    // The date follows the workstation's format, which may contain slashes; these become hyphens
    // just like the one in the second patient's name.
    const QString sampled = QDate(2026, 3, 2).toString(platform::ui::workstationDateFormat()).replace('/', '-');
    const QString word = GetText(330040, QStringLiteral("Report"));
    const struct {
        int patient;
        QString name;
    } reports[] = {{1, word + " Kombi, Eva " + sampled}, {2, word + " Ober-Unter, Eva " + sampled}};
    for (const auto& r : reports) {
        SCOPED_TRACE(r.name.toStdString());
        // Cleared so that the lists compared below hold the names of this run alone.
        pdf.previewTitles.clear();
        pdf.jobNames.clear();
        report->PrintPatientReport(r.patient);
        EXPECT_EQ(pdf.previewTitles, QStringList{r.name});
        EXPECT_EQ(pdf.jobNames, QStringList{r.name});
    }
    EXPECT_EQ(report->ppReport.documentName, "RepTripleAlt"); // the design's document keeps its name

    pdf.jobNames.clear();
    // Two reports go out as one print job, so the job list must hold one name, that of the batch.
    report->PrintReportBatch({1, 2});
    EXPECT_EQ(pdf.jobNames, QStringList{GetText(400273, QStringLiteral("Reports"))});
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

// A batch goes to the printer, not to the preview, and asks for the printer once for the whole run
// of the program.
TEST_F(ReportRunTest, ABatchArchivesEverySelectedPatientAndShowsThePrintDialogOnce) {
    addCombined(1, "Erste");
    addQuadruple(2, "Zweite");
    addCombined(3, "Dritte");
    addCombined(4, "Vierte"); // not selected
    build();
    report->PrintReportBatch({1, 2, 3});
    EXPECT_EQ(pdf.printDialogs, 1);
    EXPECT_TRUE(pdf.previews.isEmpty());
    // Each archive is checked for its own patient's name, so files that exist but hold swapped
    // reports do not pass.
    for (const auto& [file, name] : {std::pair{"1001_1.raf", "Erste"}, {"1002_1.raf", "Zweite"}, {"1003_1.raf", "Dritte"}}) {
        const QString path = QDir(reportsFolder()).filePath(QLatin1String(file));
        ASSERT_TRUE(QFile::exists(path)) << file;
        EXPECT_TRUE(onlyPage(path).contains(QLatin1String(name))) << file;
    }
    EXPECT_FALSE(QFile::exists(QDir(reportsFolder()).filePath("1004_1.raf")));
    EXPECT_TRUE(report->SelectedPatients.empty()); // the run let its patients go
    EXPECT_FALSE(dm->TblPatient.filtered());
    EXPECT_TRUE(report->BatchPrintDialogShown);

    // A later batch of the same run prints without the dialog.
    report->PrintReportBatch({4});
    // The count is still 1: BatchPrintDialogShown stays set after the first batch and suppresses
    // the second dialog.
    EXPECT_EQ(pdf.printDialogs, 1);
    EXPECT_TRUE(QFile::exists(QDir(reportsFolder()).filePath("1004_1.raf")));
}

// The order of the patients puts a quadruple design between two of the same double design, so a
// design has to be changed twice within one print job.
TEST_F(ReportRunTest, ABatchToAPdfFileHoldsEveryReportInOrderAndTheArchiveHoldsThePrintedPages) {
    addCombined(1, "Erste");
    addQuadruple(2, "Zweite");
    addCombined(3, "Dritte");
    build();
    report->PrintReportBatch({1, 2, 3});
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    // The fixture's print dialog directs the printer to this PDF file.
    const PopplerPages printed = ReadWithPoppler(QDir(program.path()).filePath("printer.pdf"));
    ASSERT_EQ(printed.count, 3);
    ASSERT_EQ(printed.texts.size(), 3);
    const char* const files[] = {"1001_1.raf", "1002_1.raf", "1003_1.raf"};
    const char* const names[] = {"Erste", "Zweite", "Dritte"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        EXPECT_TRUE(printed.texts[i].contains(QLatin1String(names[i]))) << printed.texts[i].toStdString();
        const QString archive = QDir(reportsFolder()).filePath(QLatin1String(files[i]));
        const PopplerPages archived = ReadWithPoppler(archive);
        ASSERT_EQ(archived.count, 1);
        // The same page, word for word and where each word stands, and drawn
        // the same to the pixel: the texts, the chart, the lines and the logo
        // (a few pixels of an edge may round the other way).
        EXPECT_EQ(archived.texts.value(0), printed.texts[i]);
        // The pages of the printed file count from 1, so report i is on page i + 1, while each
        // archive has just its page 1.
        const QImage printedPage = RenderPdfPage(QDir(program.path()).filePath("printer.pdf"), i + 1, 100);
        ASSERT_FALSE(printedPage.isNull());
        EXPECT_LT(DifferingShare(printedPage, RenderPdfPage(archive, 1, 100)), 0.00005);
        // (The report of another patient on the same design differs by more: its name.)
        if (i == 0) {
            // Shows that the limit above can tell two reports apart: the first and third patients
            // share a design, and even so their pages differ by more than twice that limit.
            EXPECT_GT(DifferingShare(printedPage, RenderPdfPage(QDir(reportsFolder()).filePath("1003_1.raf"), 1, 100)),
                      0.0001);
        }
    }
    // Three patients with one report each; a report counted twice or left out would change the
    // sum.
    EXPECT_EQ(count("SELECT SUM(ReportCount) FROM OsPatPreg"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 3);
}

// What a batch reads once for all its reports (the rules, the logo, the
// archive's thread) leaves each report as the record's own single report.
TEST_F(ReportRunTest, EachReportOfABatchIsTheRecordsOwnSingleReport) {
    addCombined(1, "Erste");
    addCombined(3, "Dritte");
    // Written before build(), because the risks are calculated there from these markers.
    exec("UPDATE OsPatMark SET FB = 20, PAPP = 2.5 WHERE Pat_ID = 3"); // a much lower risk
    build();
    const int risk1 = count("SELECT CombinedRisk FROM OsPatRisks WHERE Pat_ID = 1");
    const int risk3 = count("SELECT CombinedRisk FROM OsPatRisks WHERE Pat_ID = 3");
    // With equal risks, a report that took over the other patient's values could not be noticed by
    // its risk.
    ASSERT_NE(risk1, risk3);
    // A fixed print time keeps the pages of the batch and of the later single runs equal word for
    // word; otherwise the printed time could differ.
    report->ppReport.printTime = QDateTime(QDate(2026, 3, 5), QTime(9, 30));
    report->PrintReportBatch({1, 3});
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    const struct {
        int patId;
        const char* archive;
        const char* name;
        const char* other;
        int risk;
    } records[] = {{1, "1001_1.raf", "Erste", "Dritte", risk1}, {3, "1003_1.raf", "Dritte", "Erste", risk3}};
    QStringList archived;
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        const QString page = onlyPage(QDir(reportsFolder()).filePath(QLatin1String(r.archive)));
        expectShows(page, {r.name});
        EXPECT_TRUE(page.contains(QStringLiteral("1:%1").arg(r.risk))) << page.toStdString();
        // Nothing of the other patient may be left on the page from what the batch keeps between
        // reports.
        EXPECT_FALSE(page.contains(QLatin1String(r.other)));
        archived << page;
    }
    EXPECT_NE(archived[0], archived[1]);
    // Each record printed alone gives the page its batch report archived.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(records[i].name);
        report->PrintPatientReport(records[i].patId);
        ASSERT_FALSE(pdf.previews.isEmpty());
        // The single report appears as the newest preview, and its text must equal what the batch
        // archived for the same patient.
        EXPECT_EQ(onlyPage(pdf.previews.back()), archived[i]);
    }
}

TEST_F(ReportRunTest, ABatchWhosePrinterCannotBeOpenedArchivesAndCountsNothing) {
    addCombined(1, "Erste");
    addCombined(3, "Dritte");
    build();
    // Acts like a user who confirms the dialog but picks a file in a folder that does not exist.
    // choosePrinter returns true, so the failure comes when the printer is opened and not from a
    // cancelled dialog.
    struct Unwritable final : platform::report::PrintDialogs {
        void preview(platform::report::Report&, QPrinter&) override {}
        bool choosePrinter(QPrinter& printer) override {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QStringLiteral("/nonexistent-folder/printer.pdf"));
            return true;
        }
    } unwritable;
    // setHandler returns the handler it replaces. The old one is put back right after the batch,
    // before an ASSERT can leave the test, because the local handler must not stay registered
    // after it is destroyed.
    auto* old = platform::report::PrintDialogs::setHandler(&unwritable);
    report->PrintReportBatch({1, 3});
    platform::report::PrintDialogs::setHandler(old);
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_TRUE(messages.texts().last().contains("print the report")) << messages.texts().last().toStdString();
    EXPECT_FALSE(QFile::exists(QDir(reportsFolder()).filePath("1001_1.raf")));
    // Neither file, history row nor count may exist: a report that was not printed must not look
    // like one that was.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatPreg WHERE ReportCount > 0"), 0);
}

TEST_F(ReportRunTest, NoDesignToPrintWithGivesAMessageAndNoReport) {
    addCombined(1, "Kombi");
    addExamination(5, {{"LastName", "Leer"}}, {{"PregSerialNum", 1}}); // no risk calculated: "NotFound"
    build();
    // The cases run in order on one database and their changes add up: the template broken in the
    // second case is the one renamed in the third. sql is null where the data stays as it is.
    const struct {
        const char* what;
        const char* sql;
        int patId;
        const char* message;
    } cases[] = {
        {"no kind fits", nullptr, 5, "Printing not possible for: Leer"},
        {"a template that does not parse", "UPDATE Designs SET Template = '{\"format\": ' WHERE Name = 'Standard Double NT'", 1,
         "does not parse"},
        {"a design name that names no design", "UPDATE Designs SET Name = 'Renamed' WHERE Name = 'Standard Double NT'", 1,
         "is not in the design table"},
    };
    // A design that loads first, so that nothing of it may print later.
    report->PrintPatientReport(1);
    ASSERT_EQ(pdf.previews.size(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sql)
            exec(QLatin1String(c.sql));
        // The design table is closed so that the next run opens it again and reads the changed
        // row.
        dm->tblDesigns.close();
        const auto shownBefore = messages.texts().size();
        report->PrintPatientReport(c.patId);
        // Still the one preview of the run before the loop.
        EXPECT_EQ(pdf.previews.size(), 1); // nothing printed
        ASSERT_GT(messages.texts().size(), shownBefore);
        EXPECT_TRUE(messages.texts().last().contains(QLatin1String(c.message))) << messages.texts().last().toStdString();
        // The chart component belonged to the design loaded before the loop. It must be gone, so
        // that a refused design cannot leave the earlier one ready to print.
        EXPECT_FALSE(report->TemplateHasComponent("ppTeeChart"));
        EXPECT_TRUE(report->SelectedPatients.empty()); // the run let its patients go
        EXPECT_FALSE(dm->TblPatient.filtered());
    }
    // Just the successful first run was counted, although patient 1 was tried twice more.
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 1);
}

// Printing and archiving can fail separately: the page still goes out, but neither the history nor
// the count may record an archive that does not exist.
TEST_F(ReportRunTest, AnArchiveThatCannotBeWrittenIsReportedAndNotCounted) {
    addCombined(1, "Kombi");
    build();
    // A file where the reports folder should be.
    ASSERT_TRUE(QDir(reportsFolder()).removeRecursively());
    // A plain file with the folder's name stands in the way, so the folder can be neither used nor
    // created.
    QFile blocker(reportsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    report->PrintPatientReport(1);
    EXPECT_EQ(pdf.previews.size(), 1); // printed, not archived
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_TRUE(messages.texts().last().contains("archive the report")) << messages.texts().last().toStdString();
    // COALESCE reads a count that was never set as 0.
    EXPECT_EQ(count("SELECT COALESCE(ReportCount, 0) FROM OsPatPreg WHERE PatPreg_ID = 1001"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 0);
    EXPECT_TRUE(report->SelectedPatients.empty()); // the run let its patients go
}

TEST_F(ReportRunTest, AFailingPreparationIsReportedAndStillClearsTheSelection) {
    addCombined(1, "Kombi");
    build();
    // Removed after build(), so the missing logo is first noticed while the report is being
    // prepared, before a preview is shown.
    ASSERT_TRUE(QFile::remove(QDir(program.path()).filePath("Designs/logo.bmp")));
    report->PrintPatientReport(1);
    EXPECT_TRUE(pdf.previews.isEmpty());
    ASSERT_FALSE(messages.texts().isEmpty());
    EXPECT_TRUE(messages.texts().last().contains("logo.bmp")) << messages.texts().last().toStdString();
    // The selection and the table's filter are set for the run, so they must be undone on the
    // failing path too; otherwise the patient table would stay limited to this patient.
    EXPECT_TRUE(report->SelectedPatients.empty()); // the run let its patients go
    EXPECT_FALSE(dm->TblPatient.filtered());
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 0);
}

TEST_F(ReportRunTest, TheArchiveSwitchesAndTheFooterOfTheDesign) {
    addCombined(1, "Kombi");
    build();
    WriteConfigString(dm->TblConfig, "Report", "Dummy", "x"); // the configuration table in use
    // This is the switch for single reports, in section Report; the batch below reads the entry of
    // the same name in section Backup.
    exec("UPDATE OsConfig SET BoolValue = :f WHERE Section = 'Report' AND Entry = 'ArchiveReports'", {{"f", false}});
    // The footer height is found by "FOOT " and the design's name, written in lower case here, and
    // is taken from FloatValue in millimetres.
    exec("INSERT INTO OsConfig (Section, Entry, FloatValue) VALUES ('Report', 'FOOT standard double nt', 31.5)");
    dm->TblConfig.refresh();
    report->PrintPatientReport(1);
    EXPECT_EQ(pdf.previews.size(), 1);
    EXPECT_DOUBLE_EQ(report->ppReport.page.bottomMargin, 31.5);
    EXPECT_FALSE(QFile::exists(QDir(reportsFolder()).filePath("1001_1.raf")));
    // The batch reads its own switch (Backup / ArchiveReports, default true).
    report->PrintReportBatch({1});
    // The file still has number 1, because the single run before it archived nothing and so
    // counted nothing.
    EXPECT_TRUE(QFile::exists(QDir(reportsFolder()).filePath("1001_1.raf")));
}

// The top of the first word `word` on the first page of a PDF file, in points.
double WordTop(const QString& file, const QString& word) {
    QProcess text;
    // With -bbox pdftotext writes a word element with its coordinates for each word; -l 1 ends
    // after the first page and the final "-" sends the result to standard output.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-l"), QStringLiteral("1"), file,
                                              QStringLiteral("-")});
    // A tool that is missing, takes longer than 30 seconds or reports an error gives -1, the same
    // as a word that is not found.
    if (!text.waitForFinished(30000) || text.exitCode() != 0)
        return -1;
    const QString html = QString::fromUtf8(text.readAllStandardOutput());
    // The word goes into the pattern unescaped, so it must not contain characters with a meaning
    // in regular expressions. The captured yMin is the word's upper edge, counted from the top of
    // the page.
    const QRegularExpression box(QStringLiteral("<word xMin=\"[0-9.]+\" yMin=\"([0-9.]+)\"[^>]*>%1</word>").arg(word));
    const QRegularExpressionMatch m = box.match(html);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// A batch reads each design's template and footer once: every report still
// prints with its own design's.
TEST_F(ReportRunTest, EachReportOfABatchHasItsOwnDesignsFooter) {
    addCombined(1, "Erste");
    addQuadruple(2, "Zweite");
    addCombined(3, "Dritte");
    build();
    // The setting applies to the design of the first and third reports. The quadruple report
    // between them has no such entry, so the footer has to change and change back.
    exec("INSERT INTO OsConfig (Section, Entry, FloatValue) VALUES ('Report', 'FOOT standard double nt', 31.5)");
    dm->TblConfig.refresh();
    report->PrintReportBatch({1, 2, 3});
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    // The word Version is printed in the footer, so its position shows where the footer stands.
    const double first = WordTop(QDir(reportsFolder()).filePath("1001_1.raf"), QStringLiteral("Version"));
    const double quadruple = WordTop(QDir(reportsFolder()).filePath("1002_1.raf"), QStringLiteral("Version"));
    const double third = WordTop(QDir(reportsFolder()).filePath("1003_1.raf"), QStringLiteral("Version"));
    // WordTop gives -1 for a failure; without this check two failures would agree with each other
    // in the next comparison.
    ASSERT_GT(first, 0);
    EXPECT_NEAR(third, first, 0.5);
    // The quadruple design has no footer setting: its footer stays 12 mm from the bottom, 19.5 mm lower.
    EXPECT_NEAR(quadruple - first, 19.5 / 25.4 * 72, 1);
    // The last report printed uses the double design again, so its margin is the one left on the
    // page.
    EXPECT_DOUBLE_EQ(report->ppReport.page.bottomMargin, 31.5);
}

TEST_F(ReportRunTest, ATemplateMayBindThePrintingCompleteEventByName) {
    addCombined(1, "Kombi");
    build();
    // The batch's archive switch off: only the bound event archives.
    exec("UPDATE OsConfig SET BoolValue = :f WHERE Section = 'Backup' AND Entry = 'ArchiveReports'", {{"f", false}});
    dm->TblConfig.refresh();
    // Each case starts from this untouched template, so a handler bound by an earlier case is not
    // carried along.
    const QString original = value("SELECT Template FROM Designs WHERE Name = 'Standard Double NT'").toString();
    // Parses the template, sets the one event property and writes the whole text back to the
    // design table.
    const auto bindTo = [&](const QString& handler) {
        QJsonObject o = QJsonDocument::fromJson(original.toUtf8()).object();
        o["onPrintingComplete"] = handler;
        exec("UPDATE Designs SET Template = :t WHERE Name = 'Standard Double NT'",
             {{"t", QString::fromUtf8(QJsonDocument(o).toJson())}});
        // The first batch opens the design table; from then on it must be refreshed to see the new
        // template, while a closed table reads it on opening.
        if (dm->tblDesigns.active())
            dm->tblDesigns.refresh();
    };
    const QString archived = QDir(reportsFolder()).filePath("1001_1.raf");
    struct Case {
        const char* handler;
        bool archived, printed; // not printed: the design is refused with a message
    };
    // An empty name binds nothing, so with the switch off nothing is archived. The known handler
    // archives by itself, and an unknown name makes the run refuse the design with a message that
    // names it.
    const Case cases[] = {{"", false, true}, {"ppReportPrintingComplete", true, true}, {"NoSuchHandler", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // Clears what an earlier case may have archived, so the file's existence speaks for this
        // run alone.
        QFile::remove(archived);
        bindTo(QLatin1String(c.handler));
        const qsizetype messagesBefore = messages.texts().size();
        report->PrintReportBatch({1});
        EXPECT_EQ(QFile::exists(archived), c.archived);
        if (!c.printed) {
            ASSERT_GT(messages.texts().size(), messagesBefore);
            EXPECT_TRUE(messages.texts().last().contains("NoSuchHandler")) << messages.texts().last().toStdString();
        }
    }
}

TEST_F(ReportRunTest, AnEmptySelectionPrintsNothingAndLeavesTheFilterOff) {
    addCombined(1, "Kombi");
    build();
    // No patients must mean no run at all; a filter left on with an empty selection would hide the
    // patients from the rest of the program.
    report->PrintReportBatch({});
    EXPECT_EQ(pdf.printDialogs, 0);
    EXPECT_TRUE(pdf.previews.isEmpty());
    EXPECT_FALSE(dm->TblPatient.filtered());
    EXPECT_EQ(report->Printer.device, platform::report::Device::Screen); // Report / Preview
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Calls the helpers of the report directly instead of printing, so the state that a run would
// prepare is set by hand.
TEST_F(ReportRunTest, TheRiskTimeByTrimesterAndTheFreeBetaColumnOfATripleDesign) {
    addQuadruple(2, "Quadrat");
    build();
    // Written beside the data module: the record's rules do not run.
    exec("UPDATE OsPatRisks SET RiskAtTerm1st = 1, RiskAtTerm2nd = 0 WHERE Pat_ID = 2");
    // The days lie on both sides of the trimester limit. 97 is 13 weeks and 6 days and uses
    // RiskAtTerm1st, which is 1; 98 is 14 weeks and uses RiskAtTerm2nd, which is 0.
    for (const auto& [ga, text] : {std::pair{97, "##at term"}, std::pair{98, "##at sample date:"}}) {
        exec("UPDATE OsPatPreg SET GASample = :g WHERE Pat_ID = 2", {{"g", ga}});
        // Both tables were changed past the data module, and the text depends on the sample age
        // from one and the flags from the other.
        for (platform::db::Table* t : {&dm->TblPatPreg, &dm->TblPatRisk})
            t->refresh();
        EXPECT_EQ(GetRiskTimeText(*report), QLatin1String(text)) << ga;
    }

    dm->tblDesigns.open();
    ASSERT_TRUE(dm->tblDesigns.locate("Name", "Standard Triple"));
    // SwitchHcgColumn changes the components of the loaded template, so a triple design has to be
    // loaded first.
    report->ppReport.loadTemplate(dm->tblDesigns["Template"].asString());
    report->DesignKind = kDesignTriple;
    // ReportMarkers is shared state that SwitchHcgColumn reads; with FB in the second trimester
    // the HCG column is turned over to free beta-hCG.
    ReportMarkers = MarkersOfMethod("AFP - FB - uE3", 2);
    SwitchHcgColumn(*report);
    // Caption, tag and data fields must change together, or the page would show one marker's
    // values under the other's name.
    EXPECT_EQ(report->Component("lb_HCG")->text, "##FB");
    EXPECT_EQ(report->Component("lb_HCG")->tag, 400342);
    EXPECT_EQ(report->Component("db_HCG")->field, "FB");
    EXPECT_EQ(report->Component("db_HCGKorr")->field, "FBCorrMoM");
    // Back to HCG for an examination with it.
    ReportMarkers = MarkersOfMethod("AFP - HCG - uE3", 0);
    // The same loaded template is switched back, as happens when an examination with HCG follows
    // one with free beta-hCG; the first switch must not be final.
    SwitchHcgColumn(*report);
    EXPECT_EQ(report->Component("lb_HCG")->tag, 73);
    EXPECT_EQ(report->Component("db_HCGKorr")->field, "HCGCorrMoM");
    // GA method 2 without an LMP date hides both LMP components.
    exec("UPDATE OsPatPreg SET LMP = NULL WHERE Pat_ID = 2");
    dm->TblPatPreg.refresh();
    UpdateLmpVisibility(*report);
    EXPECT_FALSE(report->Component("lb_LMP")->visible);
    EXPECT_FALSE(report->Component("tx_LMP")->visible);
}

// The code reaches components by name, so one that is missing from a default design would
// otherwise be noticed first when that design is printed.
TEST_F(ReportRunTest, EveryContractComponentOfAKindIsInItsDefaultDesign) {
    build();
    const struct {
        const char* design;
        std::vector<const char*> components;
    } cases[] = {
        {"Standard Triple", {"db_HCG", "db_HCGKorr", "lb_ue3", "tx_ue3", "lb_aboveBelowNTDCutOff", "lb_AFPUnit"}},
        {"Standard Triple NT", {"lb_Qualification", "lb_Sonographer", "lb_aboveBelowNuchalCutOff",
                                "lb_aboveBelowTri18CutOff", "tx_NTDRisk", "lb_NoRisk_NTDRisk", "lb_NoRisk_CombinedRiskT18"}},
        {"Standard Double", {"lb_fbUnit", "lb_PAPPAUnit", "lb_aboveBelowTri21CutOff", "lb_NoRisk_BioChemRiskT18"}},
        {"Standard Double NT", {"lb_Qualification", "lb_aboveBelowNuchalCutOff", "Memo_FMF"}},
        {"Standard Quadruple", {"lb_InhibinUnit", "tx_ue3Median", "lb_ue3KorrMoM", "lb_aboveBelowNTDCutOff",
                                "tx_NTDRisk"}},
        {"Standard Quadruple NT", {"lb_InhibinUnit", "lb_Qualification", "lb_aboveBelowNuchalCutOff"}},
        {"DesignNTD", {"lb_aboveBelowNTDCutOff", "lb_AFPUnit", "tx_NTDRisk", "lb_NoRisk_NTDRisk"}},
    };
    // These are expected in each of the designs above, the other names just in the designs that
    // list them.
    const char* common[] = {"lb_Header1", "lb_Header2", "lb_Header3", "ppImage1", "ppTeeChart", "var_calc",
                            "lb_Versionsnr", "lb_RisksAtSampleTerm", "lb_AgeAtSampleTerm", "lb_OverallRisk",
                            "lb_Tri21RiskAtSampleTerm", "lb_AgeRiskTermSample", "lb_LMP", "tx_LMP",
                            "Memo_Tri21", "Memo_Allg", "Memo_Comment1", "lb_NoRisk_BioChemRisk",
                            "lb_PrintDateCaption"};
    dm->tblDesigns.open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.design);
        ASSERT_TRUE(dm->tblDesigns.locate("Name", QLatin1String(c.design)));
        // Loading replaces the previous design, so a component found below belongs to the design
        // named in the trace.
        report->ppReport.loadTemplate(dm->tblDesigns["Template"].asString());
        for (const char* name : common)
            EXPECT_TRUE(report->TemplateHasComponent(QString(name).toUpper())) << name;
        for (const char* name : c.components)
            EXPECT_TRUE(report->TemplateHasComponent(QLatin1String(name))) << name;
    }
}

} // namespace
} // namespace ossira5::test
