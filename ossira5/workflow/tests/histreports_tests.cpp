// The report history of a list row, opened from the list tab: the archived
// reports of the row's examination, each shown from its own archive file.
#include "listtoolsfixture.h"

#include "core/translation.h"
#include "core/windows/histreports.h"

#include "report/output.h"
#include "report/report.h"
#include "report/tests/pdfpages.h"
#include "ui/dbedit.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPushButton>
#include <QTimer>

namespace ossira5::test {
namespace {

TEST(ReportArchivePathTest, OnlyPlainFileNamesLeadIntoTheReportsFolder) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {{"r1.pdf", "/data/reports/r1.pdf"},
                 {" r 2.pdf ", "/data/reports/r 2.pdf"},
                 {"", ""},
                 {".", ""},
                 {"..", ""},
                 {"../r1.pdf", ""},
                 {"sub/r1.pdf", ""},
                 {"..\\r1.pdf", ""},
                 {"/etc/passwd", ""},
                 {"C:r1.pdf", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReportArchivePath("/data", QLatin1String(c.name)), QLatin1String(c.expected));
    }
}

// The history shows an archived report in words, and its printing goes by a
// name a PDF file can take.
TEST(ReportWordsTest, AnArchivedReportIsShownByItsNumberAndAPrintingByAFileName) {
    const QString report = GetText(330040, QStringLiteral("Report"));
    const struct {
        const char* file;
        QString caption;
    } archives[] = {{"1234_2.raf", report + " 2"}, {" 7_10.RAF ", report + " 10"}, {"1234_02.raf", report + " 2"},
                    {"old.raf", "old"},            {"adler-1.pdf", "adler-1.pdf"}, {"", ""}};
    for (const auto& a : archives)
        EXPECT_EQ(ArchivedReportCaption(QLatin1String(a.file)), a.caption) << a.file;
    const struct {
        QStringList parts;
        const char* name;
    } printings[] = {{{"Report", "Ober/Unter, Eva", "02.03.2026"}, "Report Ober-Unter, Eva 02.03.2026"},
                     {{"Report", "", "03/02/2026"}, "Report 03-02-2026"},
                     {{"Report 2", " Adler ", "a\\b:c*d?e\"f<g>h|i"}, "Report 2 Adler a-b-c-d-e-f-g-h-i"},
                     {{"", ""}, ""}};
    for (const auto& p : printings)
        EXPECT_EQ(PrintingName(p.parts), QLatin1String(p.name)) << p.name;
}

class HistReportsTest : public ShownListTest {
protected:
    void SetUp() override {
        ShownListTest::SetUp();
        if (HasFatalFailure())
            return;
        reports = QDir(dm->OssiraConnection.folder()).filePath("reports");
        ASSERT_TRUE(QDir().mkpath(reports));
    }
    // A report archive of that many pages.
    void writeArchive(const QString& name, int pages) {
        QPdfWriter writer(QDir(reports).filePath(name));
        writer.setTitle(name);
        QPainter painter(&writer);
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.drawText(100, 100, QStringLiteral("%1 page %2").arg(name).arg(page + 1));
        }
    }
    void archive(int pregId, const QString& name, QDate date) {
        exec("INSERT INTO OsPatHistReports (PatPreg_ID, ReportName, Datum) VALUES (:g, :n, :d)",
             {{"g", pregId}, {"n", name}, {"d", date}});
    }
    // An archived report as the report archives it now: with the moment it was printed and its design.
    void archive(int pregId, const QString& name, const QDateTime& printed, const QString& design) {
        exec("INSERT INTO OsPatHistReports (PatPreg_ID, ReportName, Datum, Printed, Design) VALUES (:g, :n, :d, :p, :s)",
             {{"g", pregId}, {"n", name}, {"d", printed.date()}, {"p", printed}, {"s", design}});
    }
    // Opens the history of the patient's row and runs `inside` while it is shown.
    void openHistory(int patId, const std::function<void(Tf_HistReports&)>& inside) {
        choose({patId});
        form->DBGrid1->setCurrentIndex(form->DBGrid1->model()->index(lineOf(patId), 0));
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* window = dynamic_cast<Tf_HistReports*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr) << "the history window is not shown modally";
            seen = true;
            inside(*window);
            window->reject();
        });
        form->Button3->click();
        EXPECT_TRUE(seen);
    }
    // Presses Report on the line and returns what the report preview showed:
    // the report's name and its page count ("" when no preview opened). What
    // the preview prints goes to `printed` when given.
    QString showLine(Tf_HistReports& window, int line, const QString& printed = {}) {
        window.DBGrid1->setCurrentIndex(window.DBGrid1->model()->index(line, 0));
        QApplication::processEvents();
        struct Preview final : platform::report::PrintDialogs {
            void preview(platform::report::Report& report, QPrinter&) override {
                int pages = 0;
                for (const auto& band : report.bands())
                    pages += band->kind() == platform::report::BandKind::Detail;
                shown = QStringLiteral("%1 %2").arg(report.title()).arg(pages);
                // Printed from the preview as its Print button prints it.
                if (!file.isEmpty())
                    platform::report::printToPdf(report, file);
            }
            bool choosePrinter(QPrinter&) override { return true; }
            QString shown, file;
        } preview;
        preview.file = printed;
        auto* old = platform::report::PrintDialogs::setHandler(&preview);
        window.BitBtn7->click();
        QApplication::processEvents();
        platform::report::PrintDialogs::setHandler(old);
        return preview.shown;
    }
    QString reports;
};

TEST_F(HistReportsTest, TwoArchivedReportsListTwoRowsEachOpeningItsOwnFile) {
    writeArchive("101_1.raf", 1);
    writeArchive("101_2.raf", 2);
    archive(101, "101_1.raf", QDate(2024, 3, 4));
    archive(101, "101_2.raf", QDate(2024, 4, 9));
    archive(102, "102_1.raf", QDate(2024, 3, 5));
    const QString report = GetText(330040, QStringLiteral("Report"));
    openHistory(1, [&](Tf_HistReports& window) {
        EXPECT_EQ(window.DBEdit1->text(), "Adler");
        EXPECT_EQ(window.DBEdit3->text(), "P-1");
        ASSERT_EQ(window.DBGrid1->model()->rowCount(), 2);
        QStringList opened;
        for (int line = 0; line < 2; ++line) {
            const QString name = window.DBGrid1->model()->index(line, 2).data().toString();
            opened << showLine(window, line);
            EXPECT_TRUE(opened.back().startsWith(name)) << name.toStdString();
        }
        opened.sort();
        // Each shown as the patient's report, not as its archive's file.
        EXPECT_EQ(opened, QStringList({report + " 1 Adler, Eva 1", report + " 2 Adler, Eva 2"}));
        EXPECT_TRUE(window.BitBtn7->isEnabled());
    });
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
    EXPECT_FALSE(dm->qryHistReports.active());
}

TEST_F(HistReportsTest, AnExaminationWithoutReportsDisablesReport) {
    archive(101, "adler-1.pdf", QDate(2024, 3, 4));
    openHistory(2, [&](Tf_HistReports& window) {
        EXPECT_EQ(window.DBGrid1->model()->rowCount(), 0);
        EXPECT_EQ(showLine(window, 0), "");
        EXPECT_FALSE(window.BitBtn7->isEnabled());
    });
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

TEST_F(HistReportsTest, MissingUnreadableAndForeignArchivesAreReportedByName) {
    QFile junk(QDir(reports).filePath("junk.pdf"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a document");
    junk.close();
    archive(103, "gone.pdf", QDate(2024, 3, 4));
    archive(103, "junk.pdf", QDate(2024, 3, 5));
    archive(103, "../outside.pdf", QDate(2024, 3, 6));
    openHistory(3, [&](Tf_HistReports& window) {
        ASSERT_EQ(window.DBGrid1->model()->rowCount(), 3);
        for (int line = 0; line < 3; ++line)
            EXPECT_EQ(showLine(window, line), "");
    });
    const QString texts = dialogs->texts().join("\n");
    ASSERT_EQ(dialogs->shown().size(), 3u) << texts.toStdString();
    EXPECT_TRUE(texts.contains("gone.pdf"));
    EXPECT_TRUE(texts.contains("junk.pdf"));
    EXPECT_TRUE(texts.contains("../outside.pdf"));
}

TEST_F(HistReportsTest, WithoutAChosenRowTheUserIsAskedToChooseOne) {
    form->DBGrid1->clearSelection();
    form->Button3->click();
    ASSERT_EQ(dialogs->shown().size(), 1u);
    EXPECT_TRUE(dialogs->texts().front().endsWith("Please chose data from the list bos"));
}

// The list says when each report was printed (date and time) and with
// which design, and a report shown again prints from its preview as it was
// archived.
TEST_F(HistReportsTest, TheListShowsWhenAndWithWhichDesignAndAShownReportPrintsAgain) {
    writeArchive("101_2.raf", 1);
    archive(101, "101_2.raf", QDateTime(QDate(2026, 3, 2), QTime(14, 35)), "Standard Quadruple");
    archive(101, "101_1.raf", QDate(2024, 1, 5)); // archived before the moment and the design were kept
    const QString report = GetText(330040, QStringLiteral("Report"));
    const QString reprint = program.filePath("reprint.pdf");
    openHistory(1, [&](Tf_HistReports& window) {
        QAbstractItemModel* m = window.DBGrid1->model();
        ASSERT_EQ(m->rowCount(), 2);
        ASSERT_EQ(m->columnCount(), 3);
        EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "##Date");
        EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "##Design");
        EXPECT_EQ(m->index(0, 0).data().toString(), "02.03.2026 14:35");
        EXPECT_EQ(m->index(0, 1).data().toString(), "Standard Quadruple");
        EXPECT_EQ(m->headerData(2, Qt::Horizontal).toString(), "##Name of the report");
        EXPECT_EQ(m->index(0, 2).data().toString(), report + " 2");
        EXPECT_EQ(m->index(1, 0).data().toString(), "05.01.2024");
        EXPECT_EQ(m->index(1, 1).data().toString(), "");
        EXPECT_EQ(m->index(1, 2).data().toString(), report + " 1");
        EXPECT_EQ(showLine(window, 0, reprint), report + " 2 Adler, Eva 1");
    });
    // The page printed again is the archived page (both as the program's
    // viewer draws them, at the resolution of the picture printed).
    const QSize a4At300Dpi(2480, 3508);
    const QImage printed = platform::report::test::ViewerPage(reprint, 0, a4At300Dpi);
    ASSERT_FALSE(printed.isNull());
    EXPECT_LT(platform::report::test::DifferingShare(
                  printed, platform::report::test::ViewerPage(QDir(reports).filePath("101_2.raf"), 0, a4At300Dpi), 1),
              0.001);
    EXPECT_TRUE(dialogs->shown().empty()) << dialogs->texts().join("\n").toStdString();
}

} // namespace
} // namespace ossira5::test
