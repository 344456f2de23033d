// The default reports as a laboratory prints them, in its language: every
// text found, nothing cut off the page. With OSSIRA_REPORT_PAGES set to a
// folder the pages are kept there as report-combined.pdf and
// report-quadruple.pdf (for the page images of the documentation); with
// OSSIRA_DESIGN_PREVIEWS set, every default design's page on the combined
// record is written there as <name>.jpg (the design lists' previews).
#include "reportfixture.h"

#include "reports/reportlabels.h"

#include "core/globals.h"
#include "core/translation.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <ctime>

namespace ossira5::test {
namespace {

class ReportPagesTest : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        if (HasFatalFailure())
            return;
        loadEnglishTexts();
        if (HasFatalFailure())
            return;
        // The letterhead the laboratory has set over the placeholders.
        const char* letterhead[] = {"Laboratory of Prenatal Screening", "Example Street 1, 12345 Example Town",
                                    "Phone +00 123 4567"};
        for (int i = 0; i < 3; ++i)
            exec("UPDATE OsConfig SET StringValue = :t WHERE Section = 'Report' AND Entry = :e",
                 {{"t", letterhead[i]}, {"e", QStringLiteral("Letterhead%1").arg(i + 1)}});
        exec("INSERT INTO OsRefer (Refer_ID, DoctorCode, LastName, adress1, adress2, adress3) VALUES "
             "(20, 'DOC', 'Dr. Example', 'Practice for Gynaecology', 'Main Road 5', '12345 Example Town')");
        savedVersion = VersionText;
        VersionText = QStringLiteral("5.0.3");
    }
    void TearDown() override {
        VersionText = savedVersion;
        FreeLanguageIds();
        LoadLanguageLibrary({});
        ReportFixture::TearDown();
    }
    void printAndKeep(int patId, const char* keptAs, std::initializer_list<const char*> texts) {
        exec("UPDATE OsPatPreg SET Refer1_ID = 20 WHERE Pat_ID = :p", {{"p", patId}});
        build();
        report->PrintPatientReport(patId);
        ASSERT_EQ(pdf.previews.size(), 1);
        const QStringList pages = PdfPageTexts(pdf.previews[0]);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_FALSE(pages[0].contains("##")) << pages[0].toStdString();
        for (const char* t : texts)
            EXPECT_TRUE(pages[0].contains(QLatin1String(t))) << t << "\n" << pages[0].toStdString();
        const QString keep = qEnvironmentVariable("OSSIRA_REPORT_PAGES");
        if (!keep.isEmpty()) {
            const QString target = QDir(keep).filePath(QLatin1String(keptAs));
            QFile::remove(target);
            EXPECT_TRUE(QFile::copy(pdf.previews[0], target));
        }
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    }
    QString savedVersion;
};

// The processor time this thread has taken, in seconds (not the time on the
// clock: other work on a loaded machine does not count).
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A risk comment of one word without a space (a pasted value, a key held
// down) prints broken at the memo's edge as a word processor breaks it, on
// lines filled to the edge, with the words before it whole; however long it
// is, the report takes no more than a time that grows with its length as
// that of a short comment does (a layout that looked for the word's end again
// on every line took 85 s for 1 MB). The bound is measured against the
// report with the short comment, in the same test, with a generous factor.
TEST_F(ReportPagesTest, ARiskCommentWithoutASpaceIsBrokenAtTheMemosEdgeInATimeLinearInItsLength) {
    addCombined(1, "Musterfrau");
    exec("UPDATE OsPatPreg SET Refer1_ID = 20 WHERE Pat_ID = 1");
    build();
    const auto printWithComment = [&](int characters) {
        const QString comment = QStringLiteral("See the note: ") + QString(characters, u'x');
        exec("UPDATE OsPatRisks SET Comment = :c WHERE Pat_ID = 1", {{"c", comment}});
        dm->TblPatRisk.refresh();
        const double started = threadSeconds();
        report->PrintPatientReport(1);
        const double took = threadSeconds() - started;
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
        return took;
    };
    const int shortLength = 16 * 1024;
    // The first report reads and sets up what every later one finds ready.
    printWithComment(shortLength);
    const double shortTook = printWithComment(shortLength);
    for (const int length : {64 * 1024, 512 * 1024, 1024 * 1024}) {
        SCOPED_TRACE(length);
        const double took = printWithComment(length);
        const double bound = 8.0 * shortTook * length / shortLength + 1.0;
        EXPECT_LT(took, bound) << "the short comment took " << shortTook << " s";
    }
    ASSERT_FALSE(pdf.previews.isEmpty());
    // Read as laid out on the page, one printed line a text line.
    const QStringList pages = ReadWithPoppler(pdf.previews.back()).texts;
    ASSERT_EQ(pages.size(), 1);
    // The words before the long one whole on its first line, then lines of
    // it filled to the edge, no character that breaks it printed, the cut
    // marked; the rest of the page as without the comment.
    const QStringList lines = pages[0].split(u'\n');
    const QStringList comment = lines.filter(QRegularExpression(QStringLiteral("^x{20,}")));
    ASSERT_GE(comment.size(), 3) << pages[0].toStdString();
    const qsizetype first = lines.indexOf(comment[0]);
    ASSERT_GT(first, 0);
    EXPECT_EQ(lines[first - 1].trimmed(), "See the note:") << pages[0].toStdString();
    for (int i = 1; i + 1 < comment.size(); ++i)
        EXPECT_EQ(comment[i].trimmed().size(), comment[0].trimmed().size()) << comment[i].toStdString();
    EXPECT_FALSE(pages[0].contains(QChar(0x200B)));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("[\u2026]"))) << pages[0].toStdString();
    for (const char* t : {"Musterfrau", "1:203", "Tr.21 risk", "Version"})
        EXPECT_TRUE(pages[0].contains(QLatin1String(t))) << t;
    const QString keep = qEnvironmentVariable("OSSIRA_REPORT_PAGES");
    if (!keep.isEmpty()) {
        const QString target = QDir(keep).filePath(QStringLiteral("report-long-comment.pdf"));
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(pdf.previews.back(), target));
    }
}

TEST_F(ReportPagesTest, TheCombinedReport) {
    addCombined(1, "Musterfrau");
    printAndKeep(1, "report-combined.pdf",
                 {"Laboratory of Prenatal Screening", "Dr. Example", "Main Road 5", "Musterfrau", "IU/L", "1:203",
                  "Tr.21 risk", "above cut-off", "Version", "5.0.3", "NT certificate 2024"});
}

TEST_F(ReportPagesTest, EveryDefaultDesignPrintsOnOnePage) {
    addCombined(1, "Musterfrau");
    exec("UPDATE OsPatPreg SET Refer1_ID = 20 WHERE Pat_ID = 1");
    build();
    const QString previews = qEnvironmentVariable("OSSIRA_DESIGN_PREVIEWS");
    platform::db::Table& designs = dm->tblDesigns;
    designs.open();
    int count = 0;
    for (designs.first(); !designs.eof(); designs.next(), ++count) {
        const QString name = designs["Name"].asString();
        SCOPED_TRACE(name.toStdString());
        report->ppReport.loadTemplate(designs["Template"].asString());
        report->DesignName = name;
        report->OpenReferQuery();
        report->PrepareReport();
        const QString file = QDir(program.path()).filePath(name + ".pdf");
        // Its pages are kept as drawn (for the printer and the archive alike),
        // not as pictures for Qt's writer.
        const platform::report::ReportPages drawn(report->ppReport);
        EXPECT_TRUE(drawn.recording());
        platform::report::printToPdf(drawn, file);
        const QStringList pages = PdfPageTexts(file);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_TRUE(pages[0].contains("Musterfrau"));
        // The whole page: the detail band with the examination and the statements, and the footer.
        EXPECT_TRUE(pages[0].contains("Examination"));
        EXPECT_TRUE(pages[0].contains("The risks are statistical estimates"));
        EXPECT_TRUE(pages[0].contains("Printed on"));
        EXPECT_FALSE(pages[0].contains("##"));
        if (!previews.isEmpty()) {
            QImage page(420, 594, QImage::Format_RGB32); // A4 at 2 dots a millimetre
            page.fill(Qt::white);
            page.setDotsPerMeterX(2000);
            page.setDotsPerMeterY(2000);
            QPainter painter(&page);
            painter.setRenderHint(QPainter::Antialiasing);
            report->ppReport.generate(painter, 50.8, {});
            painter.end();
            EXPECT_TRUE(page.save(QDir(previews).filePath(name + ".jpg"), "JPG", 85));
        }
    }
    EXPECT_EQ(count, 7);
}

// A risk without a value says why on its line; the risks that have one say nothing more.
TEST_F(ReportPagesTest, ARecordWithoutTrisomy18ParametersPrintsTheReasonOnItsTrisomy18Line) {
    exec("DELETE FROM OsTests WHERE Syndrom = 'T18'");
    addCombined(1, "Musterfrau");
    const QString reason = QStringLiteral("not calculated: no parameters for this risk");
    printAndKeep(1, "report-no-t18.pdf", {"Tr.18 risk", "1:203", "not calculated: no parameters for this risk"});
    EXPECT_EQ(report->Component("lb_NoRisk_CombinedRiskT18")->text, reason);
    EXPECT_EQ(report->Component("lb_NoRisk_CombinedRisk")->text, "");
    EXPECT_EQ(report->Component("lb_NoRisk_AgeRisk")->text, "");
    EXPECT_EQ(PdfPageTexts(pdf.previews[0])[0].count(reason), 1);
}

TEST_F(ReportPagesTest, TheSonographerAndTheCaptionsOfTheReport) {
    addCombined(1, "Musterfrau");
    exec("UPDATE OsRefer SET Title = 'Dr.', FirstName = 'Anna' WHERE Refer_ID = 3");
    // An empty letterhead line keeps the design's own text.
    exec("UPDATE OsConfig SET StringValue = '' WHERE Section = 'Report' AND Entry = 'Letterhead3'");
    printAndKeep(1, "report-sonographer.pdf", {"Dr. Anna Sonographer", "NT certificate 2024", "Printed on",
                                               "Laboratory of Prenatal Screening"});
    EXPECT_EQ(report->Component("lb_Sonographer")->text, "Dr. Anna Sonographer");
    EXPECT_EQ(LetterheadLine3, "");
    EXPECT_EQ(report->Component("lb_Header1")->text, "Laboratory of Prenatal Screening");
    report->Component("lb_Header3")->text = "The design's own line";
    FillHeaderLines(*report);
    EXPECT_EQ(report->Component("lb_Header3")->text, "The design's own line");
}

TEST_F(ReportPagesTest, TheQuadrupleReport) {
    addQuadruple(2, "Beispiel");
    printAndKeep(2, "report-quadruple.pdf",
                 {"Laboratory of Prenatal Screening", "Dr. Example", "Beispiel", "ng/ml", "mIU/mL", "1:120",
                  "above cut-off", "below CutOff"});
}

} // namespace
} // namespace ossira5::test
