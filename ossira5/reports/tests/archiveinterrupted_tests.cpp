// A batch with archiving that is killed (a real child process stopped at a
// chosen write and ended with SIGKILL), then the next start and the next
// batch: every archived report is listed in the history with its count, and
// nothing of an unfinished one is left, on the local engine (the reports
// folder) and on a server (the report a row of the database).
#include "reportfixture.h"

#include "core/sharedfiles.h"

#include "shell/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>

namespace ossira5::test {
namespace {

constexpr const char* kBatchFolder = "OSSIRA_ARCHIVE_BATCH_FOLDER"; // the child's program folder
const std::vector<qint64> kBatch{1, 2, 3};                              // the patients of each batch

// In the child: the batch of the patients kBatch, printed to PDF files
// and archived, on the installation of its program folder.
TEST(ArchivingBatchChild, PrintsAndArchivesTheSelectedPatients) {
    const QString folder = qEnvironmentVariable(kBatchFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by ArchiveInterrupted*.AKilledBatchLeavesEveryArchivedReportListedAndNothingHalf";
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", (folder + "/home-batch").toUtf8());
    platform::ui::ScriptedDialogs dialogs;
    EnsureInstallation();
    PdfDialogs pdf(folder);
    {
        TDM dm;
        Tf_reptriple report(dm);
        report.PrintReportBatch(kBatch);
    }
    EXPECT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join("\n").toStdString();
    platform::shell::setProgramFolderForTesting({});
}

template <dbtest::EngineKind Kind>
class ArchiveInterruptedTest : public ReportFixture {
protected:
    dbtest::EngineKind engineKind() const override { return Kind; }
    bool onServer() const { return Kind == dbtest::EngineKind::Server; }

    // The child's program folder: this installation's on the local engine;
    // on a server one of its own with the installation's settings.
    QString childFolder() {
        if (!onServer())
            return program.path();
        QFile::remove(second.filePath("tablepasswords.ini"));
        EXPECT_TRUE(QFile::copy(DefaultTablePasswordConfigPath(), second.filePath("tablepasswords.ini")));
        QFile::setPermissions(second.filePath("tablepasswords.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QDir(second.path()).mkpath(QStringLiteral("Designs"));
        QFile::copy(QDir(program.path()).filePath(QStringLiteral("Designs/logo.bmp")), second.filePath("Designs/logo.bmp"));
        return second.path();
    }
    // The batch in a child process, stopped at `point` and killed there
    // (run to its end when `point` is empty).
    void runBatchKilledAt(const QString& point) {
        const QString folder = childFolder();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kBatchFolder, folder);
        env.insert("OSSIRA_PAUSE_AT", point);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.setWorkingDirectory(folder);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ArchivingBatchChild.PrintsAndArchivesTheSelectedPatients")});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray output;
        while (!output.contains("paused at") && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            output += child.readAll();
        }
        if (!point.isEmpty()) {
            ASSERT_TRUE(output.contains("paused at")) << output.toStdString();
            child.kill();
        }
        child.waitForFinished(120000);
        output += child.readAll();
        if (point.isEmpty()) {
            EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        }
    }
    // The archived reports as stored: the files of the reports folder (the
    // hidden ones apart), or the rows of the server's archive table.
    QSet<QString> archived() {
        QSet<QString> names;
        if (onServer()) {
            if (db->tableExists(QStringLiteral("OsArchivedReports")))
                for (const QVariantList& row :
                     db->engine().select(QStringLiteral("SELECT ReportName FROM OsArchivedReports"), {}).rows)
                    names << row.value(0).toString().trimmed();
            return names;
        }
        for (const QString& f : QDir(reportsFolder()).entryList(QDir::Files))
            names << f;
        return names;
    }
    static std::string sortedText(const QSet<QString>& names) {
        QStringList list(names.begin(), names.end());
        list.sort();
        return list.join(u' ').toStdString();
    }
    QStringList hiddenFiles() {
        return QDir(reportsFolder()).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }
    QSet<QString> listed() {
        QSet<QString> names;
        for (const QVariantList& row :
             db->engine().select(QStringLiteral("SELECT ReportName FROM OsPatHistReports"), {}).rows)
            names << row.value(0).toString().trimmed();
        return names;
    }
    // Every archived report listed once and counted on its pregnancy, and
    // nothing half of one.
    void expectEveryReportListedAndCounted(const char* when) {
        SCOPED_TRACE(when);
        const QSet<QString> stored = archived();
        EXPECT_EQ(sortedText(stored), sortedText(listed()));
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), stored.size());
        EXPECT_EQ(hiddenFiles(), QStringList());
        for (int preg : {1001, 1002, 1003}) {
            const int rows = count("SELECT COUNT(*) FROM OsPatHistReports WHERE PatPreg_ID = :g", {{"g", preg}});
            EXPECT_EQ(count("SELECT COALESCE(ReportCount, 0) FROM OsPatPreg WHERE PatPreg_ID = :g", {{"g", preg}}), rows)
                << preg;
            for (int n = 1; n <= rows; ++n)
                EXPECT_TRUE(stored.contains(QStringLiteral("%1_%2.raf").arg(preg).arg(n))) << preg << "_" << n;
        }
    }
    void killedAtChosenWrites() {
        for (int p = 1; p <= 3; ++p)
            addCombined(p, QStringLiteral("Batch%1").arg(p));
        build();
        const char* const points[] = {
            "archive-written#1",   // the first report written, nothing of it committed
            "archive-commit#2",    // the second counted and listed, before its commit
            "archive-committed#1", // the first committed, before it takes its name
            "archive-committed#3", // the third committed, the first two whole
            "",                    // a whole batch
        };
        int batches = 0;
        for (const char* point : points) {
            SCOPED_TRACE(*point ? point : "to its end");
            runBatchKilledAt(QLatin1String(point));
            if (HasFatalFailure())
                return;
            ++batches;
            // The next start, then its batch.
            const ArchiveCompletion done = CompleteArchivedReports(dm->OssiraConnection);
            if (onServer()) {
                EXPECT_EQ(done.placed + done.removed, 0);
            }
            expectEveryReportListedAndCounted("after the next start");
            report->PrintReportBatch(kBatch);
            expectEveryReportListedAndCounted("after the next batch");
            EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
        }
        // A report of each patient for each whole batch here, and those the
        // killed batches committed.
        EXPECT_GE(listed().size(), 3 * batches);
    }
    QTemporaryDir second;
};

using ArchiveInterruptedLocal = ArchiveInterruptedTest<dbtest::EngineKind::Local>;
using ArchiveInterruptedServer = ArchiveInterruptedTest<dbtest::EngineKind::Server>;

TEST_F(ArchiveInterruptedLocal, AKilledBatchLeavesEveryArchivedReportListedAndNothingHalf) { killedAtChosenWrites(); }

TEST_F(ArchiveInterruptedServer, AKilledBatchLeavesEveryArchivedReportListedAndNothingHalf) { killedAtChosenWrites(); }

// What an earlier run left: a report committed but not yet in place is put
// in place, an uncounted one removed, one whose name is taken removed and
// the report of that name kept; a report of a pregnancy being archived now
// (its row held by another connection) is left to the next start.
TEST_F(ArchiveInterruptedLocal, TheStartCompletesOnlyWhatItsHistorySaysAndLeavesAHeldPregnancyAlone) {
    addCombined(1, "Left");
    addCombined(2, "Held");
    build();
    ASSERT_TRUE(QDir().mkpath(reportsFolder()));
    const QDir reports(reportsFolder());
    const auto leave = [&](const QString& name, const QByteArray& bytes) {
        QFile f(reports.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    exec("INSERT INTO OsPatHistReports (PatPreg_ID, ReportName, Datum) VALUES (1001, '1001_1.raf', :d)",
         {{"d", QDateTime::currentDateTime()}});
    exec("UPDATE OsPatPreg SET ReportCount = 1 WHERE PatPreg_ID = 1001");
    leave(".1001_1.raf.Ab12Cd", "%PDF committed");   // listed: put in place
    leave(".1001_2.raf.Ef34Gh", "%PDF uncounted");   // not listed: removed
    leave("1001_3.raf", "%PDF kept");                // a report there already
    leave(".1001_3.raf.Ij56Kl", "%PDF other");       // its name taken: removed
    leave(".1002_1.raf.Mn78Op", "%PDF being written"); // its pregnancy held: left
    leave(".notes.txt.Qr90St", "not a report");      // not a report: left
    {
        // The test's own connection is another workstation's.
        const auto held = LockArchivingPregnancy(*db, 1002);
        ASSERT_NE(held, nullptr);
        const ArchiveCompletion done = CompleteArchivedReports(dm->OssiraConnection);
        EXPECT_EQ(done.placed, 1);
        EXPECT_EQ(done.removed, 2);
    }
    const auto bytesOf = [&](const QString& name) {
        QFile f(reports.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(bytesOf("1001_1.raf"), "%PDF committed");
    EXPECT_EQ(bytesOf("1001_3.raf"), "%PDF kept");
    EXPECT_FALSE(reports.exists(".1001_2.raf.Ef34Gh"));
    EXPECT_FALSE(reports.exists(".1001_3.raf.Ij56Kl"));
    EXPECT_TRUE(reports.exists(".1002_1.raf.Mn78Op"));
    EXPECT_TRUE(reports.exists(".notes.txt.Qr90St"));
    // Released, the next start removes it (never counted).
    const ArchiveCompletion again = CompleteArchivedReports(dm->OssiraConnection);
    EXPECT_EQ(again.placed, 0);
    EXPECT_EQ(again.removed, 1);
    EXPECT_FALSE(reports.exists(".1002_1.raf.Mn78Op"));
}

} // namespace
} // namespace ossira5::test
