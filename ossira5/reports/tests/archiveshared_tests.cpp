// The report archive between two workstations, each a process of its own: a
// report archived by one is opened by the other through the report history,
// on the local engine from the database folder they share, on a server from
// the server database (the workstations' own folders hold no report).
#include "secondworkstation.h"

#include "core/sharedfiles.h"
#include "core/translation.h"
#include "core/windows/histreports.h"

#include "shell/paths.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <sys/stat.h>

namespace ossira5::test {
namespace {

// The second workstation lists the history of the examination 1001 and
// presses Report on its first line.
TEST(ArchiveWorkstation, ShowsTheFirstReportOfTheHistory) {
    if (qEnvironmentVariableIsEmpty(kWorkstation))
        GTEST_SKIP() << "run by SharedArchive*.AReportArchivedByOneWorkstationOpensOnTheOther";
    AsSecondWorkstation([](TDM& dm) {
        dm.QryPatList.setSql(QStringLiteral("SELECT g.PatPreg_ID, p.LastName, p.FirstName, p.PatientCode FROM "
                                            "OsPatient p, OsPatPreg g WHERE p.Pat_ID = g.Pat_ID AND g.PatPreg_ID = 1001"));
        dm.QryPatList.open();
        Tf_HistReports window(dm);
        window.show();
        QApplication::processEvents();
        ASSERT_GE(window.DBGrid1->model()->rowCount(), 1);
        window.DBGrid1->setCurrentIndex(window.DBGrid1->model()->index(0, 0));
        window.BitBtn7->click();
        QApplication::processEvents();
        window.reject();
    });
}

// The second workstation prints and archives the report of patient 1 (pregnancy 1001).
TEST(ArchivingWorkstation, ArchivesTheReportOfPatient1) {
    if (qEnvironmentVariableIsEmpty(kWorkstation))
        GTEST_SKIP() << "run by SharedArchive*.TwoWorkstationsArchivingOnePregnancyKeepBothReports";
    AsSecondWorkstation([](TDM& dm) {
        Tf_reptriple report(dm);
        report.PrintPatientReport(1);
    });
}

template <dbtest::EngineKind Kind>
class SharedArchiveTest : public TwoWorkstationsReportFixture {
protected:
    dbtest::EngineKind engineKind() const override { return Kind; }

    // Archives the report of one combined test here, then lets the second
    // workstation open it; returns what that one showed and said.
    QString archiveHereAndShowThere() {
        addCombined(1, "Kombi");
        build();
        report->PrintPatientReport(1);
        EXPECT_EQ(value("SELECT ReportName FROM OsPatHistReports WHERE PatPreg_ID = 1001").toString(), "1001_1.raf");
        return runSecondWorkstation("ArchiveWorkstation.*");
    }
    // Runs the child test `filter` as the second workstation; returns what it wrote down.
    QString runSecondWorkstation(const char* filter) {
        SecondWorkstation other(Kind, program.path(), second.path());
        return other.run(filter);
    }
    // Two workstations print pregnancy 1001: this one has its row on screen
    // (the report count read, 0) when the other archives its report; then
    // this one archives. Both reports are kept, each its own number.
    void archiveThereThenHere() {
        addCombined(1, "Kombi");
        build();
        ASSERT_TRUE(dm->TblPatient.locate("Pat_ID", 1));
        ASSERT_EQ(dm->TblPatPreg["ReportCount"].asInteger(), 0);
        ASSERT_TRUE(report->SelectReportDesign());
        report->PrepareReport();
        const QString there = runSecondWorkstation("ArchivingWorkstation.*");
        EXPECT_TRUE(there.endsWith("--messages--\n")) << there.toStdString();
        const QByteArray first = ReadArchivedReport(dm->OssiraConnection, "1001_1.raf");
        ASSERT_TRUE(first.startsWith("%PDF"));
        ASSERT_EQ(dm->TblPatPreg["ReportCount"].asInteger(), 0); // as read before the other archived
        report->ArchiveReport();
        EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 2);
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports WHERE PatPreg_ID = 1001"), 2);
        EXPECT_EQ(count("SELECT COUNT(DISTINCT ReportName) FROM OsPatHistReports WHERE PatPreg_ID = 1001"), 2);
        EXPECT_EQ(value("SELECT ReportName FROM OsPatHistReports WHERE PatPreg_ID = 1001 ORDER BY ReportName DESC")
                      .toString(),
                  "1001_2.raf");
        // The other workstation's report is as it stored it.
        EXPECT_EQ(ReadArchivedReport(dm->OssiraConnection, "1001_1.raf"), first);
        EXPECT_TRUE(ReadArchivedReport(dm->OssiraConnection, "1001_2.raf").startsWith("%PDF"));
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    }
    // The page the other workstation's preview showed is the archived page.
    void expectShownAsArchived() {
        const QString archived = program.filePath("archived.pdf");
        QFile file(archived);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ReadArchivedReport(dm->OssiraConnection, "1001_1.raf"));
        file.close();
        // Both as the program's viewer draws them, at the resolution of the picture shown.
        const QSize a4At300Dpi(2480, 3508);
        const QImage shown = platform::report::test::ViewerPage(program.filePath("shown.txt.pdf"), 0, a4At300Dpi);
        ASSERT_FALSE(shown.isNull());
        EXPECT_LT(platform::report::test::DifferingShare(
                      shown, platform::report::test::ViewerPage(archived, 0, a4At300Dpi), 1),
                  0.001);
    }
};

using SharedArchiveLocal = SharedArchiveTest<dbtest::EngineKind::Local>;
using SharedArchiveServer = SharedArchiveTest<dbtest::EngineKind::Server>;

TEST_F(SharedArchiveLocal, AReportArchivedByOneWorkstationOpensOnTheOther) {
    const QString shown = archiveHereAndShowThere();
    // The patient's first report, not its archive's file name.
    EXPECT_EQ(shown, GetText(330040, QStringLiteral("Report")) + " 1 Kombi, Eva\n--messages--\n");
    EXPECT_TRUE(QFile::exists(QDir(reportsFolder()).filePath("1001_1.raf")));
    expectShownAsArchived();
}

TEST_F(SharedArchiveServer, AReportArchivedByOneWorkstationOpensOnTheOther) {
    const QString shown = archiveHereAndShowThere();
    // The patient's first report, not its archive's file name.
    EXPECT_EQ(shown, GetText(330040, QStringLiteral("Report")) + " 1 Kombi, Eva\n--messages--\n");
    expectShownAsArchived();
    // The report lies in the server database, in no workstation's folder.
    EXPECT_FALSE(QFileInfo::exists(reportsFolder()));
    EXPECT_FALSE(QFileInfo::exists(second.filePath("Data/reports")));
    EXPECT_TRUE(ReadArchivedReport(dm->OssiraConnection, "1001_1.raf").startsWith("%PDF"));
}

TEST_F(SharedArchiveLocal, TwoWorkstationsArchivingOnePregnancyKeepBothReports) {
    archiveThereThenHere();
    for (const char* name : {"1001_1.raf", "1001_2.raf"})
        EXPECT_TRUE(QFile::exists(QDir(reportsFolder()).filePath(QLatin1String(name)))) << name;
}

TEST_F(SharedArchiveServer, TwoWorkstationsArchivingOnePregnancyKeepBothReports) {
    archiveThereThenHere();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsArchivedReports"), 2);
    EXPECT_FALSE(QFileInfo::exists(reportsFolder()));
}

unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0u;
}

// The archived reports are patient data: their folder and every report in it
// for the owner's eyes only, whatever the umask; an archived report is never
// replaced, not even one an archive that did not finish left uncounted.
TEST_F(SharedArchiveLocal, ArchivedReportsAreOwnerOnlyAndNeverReplaced) {
    addCombined(1, "Kombi");
    build();
    const mode_t umaskBefore = ::umask(0);
    report->PrintPatientReport(1);
    ::umask(umaskBefore);
    const QString first = QDir(reportsFolder()).filePath("1001_1.raf");
    ASSERT_TRUE(QFile::exists(first)) << messages.texts().join("\n").toStdString();
    EXPECT_EQ(modeOf(reportsFolder()), 0700u);
    EXPECT_EQ(modeOf(first), 0600u);
    // A report left by an archive that did not finish: number 2, not counted.
    const QString left = QDir(reportsFolder()).filePath("1001_2.raf");
    QFile leftOver(left);
    ASSERT_TRUE(leftOver.open(QIODevice::WriteOnly));
    leftOver.write("%PDF-1.4 left over");
    leftOver.close();
    report->PrintPatientReport(1);
    QFile kept(left);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "%PDF-1.4 left over");
    EXPECT_TRUE(QFile::exists(QDir(reportsFolder()).filePath("1001_3.raf")));
    EXPECT_EQ(modeOf(QDir(reportsFolder()).filePath("1001_3.raf")), 0600u);
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 3);
    EXPECT_EQ(value("SELECT ReportName FROM OsPatHistReports ORDER BY ReportName DESC").toString(), "1001_3.raf");
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 2);
    // The archive of an earlier version, open to every user, made private as the start does.
    ASSERT_EQ(::chmod(QFile::encodeName(reportsFolder()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(first).constData(), 0644), 0);
    EXPECT_EQ(RestrictReportArchive(dm->OssiraConnection), 3); // the folder, 1001_1 and the left-over report
    EXPECT_EQ(modeOf(reportsFolder()), 0700u);
    EXPECT_EQ(modeOf(first), 0600u);
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
}

// On the server too an archived report is never replaced: a report of the
// next number there already (put back from a backup, uncounted) is kept as it
// is, and the report printed now takes the number after it, with its count
// and its history row (sent to the server with the commit, then again with
// each number asked for).
TEST_F(SharedArchiveServer, AReportOfTheNextNumberThereAlreadyIsKeptAndPassedOver) {
    addCombined(1, "Kombi");
    build();
    report->PrintPatientReport(1);
    ASSERT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 1)
        << messages.texts().join("\n").toStdString();
    db->engine().execute("INSERT INTO OsArchivedReports (ReportName, Data, Stored) VALUES (?, ?, ?)",
                         {QStringLiteral("1001_2.raf"), QByteArray("%PDF-1.4 put back"), QDateTime::currentDateTime()});
    report->PrintPatientReport(1);
    EXPECT_EQ(ReadArchivedReport(dm->OssiraConnection, "1001_2.raf"), QByteArray("%PDF-1.4 put back"));
    EXPECT_TRUE(ReadArchivedReport(dm->OssiraConnection, "1001_3.raf").startsWith("%PDF"));
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 2);
    EXPECT_EQ(value("SELECT ReportName FROM OsPatHistReports ORDER BY ReportName DESC").toString(), "1001_3.raf");
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    // The next report goes on from the count.
    report->PrintPatientReport(1);
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsArchivedReports"), 4);
}

// The history row and the report are kept together: a report that cannot be
// stored leaves no history row and no count behind.
TEST_F(SharedArchiveServer, AReportThatCannotBeStoredLeavesNoHistoryRow) {
    addCombined(1, "Kombi");
    build();
    db->engine().execute("CREATE TABLE OsArchivedReports (ReportName VARCHAR(100))", {}); // no room for the bytes
    report->PrintPatientReport(1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 0);
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 0);
    EXPECT_FALSE(messages.texts().isEmpty()) << "the failed archive must be reported";
}

} // namespace
} // namespace ossira5::test
