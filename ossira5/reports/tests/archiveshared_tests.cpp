// The report archive between two workstations, each a process of its own: a
// report archived by one is opened by the other through the report history,
// on the local engine from the database folder they share, on a server from
// the server database (the workstations' own folders hold no report).
#include "reportfixture.h"

#include "core/sharedfiles.h"
#include "core/windows/histreports.h"

#include "shell/paths.h"
#include "ui/dbgrid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace ossira5::test {
namespace {

constexpr const char* kWorkstation = "OSSIRA_ARCHIVE_WORKSTATION"; // the second workstation's program folder
constexpr const char* kShown = "OSSIRA_ARCHIVE_SHOWN";             // where it writes what it showed

// Run as a child process: the second workstation lists the history of the
// examination 1001, presses Report on its first line and writes down what the
// preview showed (name, pages, the text of page 1) and every message.
TEST(ArchiveWorkstation, ShowsTheFirstReportOfTheHistory) {
    const QString folder = qEnvironmentVariable(kWorkstation);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by SharedArchive*.AReportArchivedByOneWorkstationOpensOnTheOther";
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", (folder + "/home-2").toUtf8());
    platform::ui::ScriptedDialogs dialogs;
    EnsureInstallation();
    QStringList shown;
    {
        TDM dm;
        dm.QryPatList.setSql(QStringLiteral("SELECT g.PatPreg_ID, p.LastName, p.FirstName, p.PatientCode FROM "
                                            "OsPatient p, OsPatPreg g WHERE p.Pat_ID = g.Pat_ID AND g.PatPreg_ID = 1001"));
        dm.QryPatList.open();
        Tf_HistReports window(dm);
        window.show();
        QApplication::processEvents();
        ASSERT_GE(window.DBGrid1->model()->rowCount(), 1);
        window.DBGrid1->setCurrentIndex(window.DBGrid1->model()->index(0, 0));
        QTimer::singleShot(0, [&] {
            if (auto* preview = dynamic_cast<Tf_ArchivePreview*>(QApplication::activeModalWidget())) {
                shown << preview->FileName() << QString::number(preview->Document->pageCount())
                      << preview->Document->getAllText(0).text();
                preview->reject();
            }
        });
        window.BitBtn7->click();
        QApplication::processEvents();
        window.reject();
    }
    QFile out(qEnvironmentVariable(kShown));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write((shown.join(u'\n') + QStringLiteral("\n--messages--\n") + dialogs.texts().join(u'\n')).toUtf8());
    platform::shell::setProgramFolderForTesting({});
}

template <dbtest::EngineKind Kind>
class SharedArchiveTest : public ReportFixture {
protected:
    dbtest::EngineKind engineKind() const override { return Kind; }
    void SetUp() override {
        ReportFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(second.isValid());
    }

    // Archives the report of one combined test here, then lets the second
    // workstation open it; returns what that one showed and said.
    QString archiveHereAndShowThere() {
        addCombined(1, "Kombi");
        build();
        select({1});
        report->PrintPatientReport();
        EXPECT_EQ(value("SELECT ReportName FROM OsPatHistReports WHERE PatPreg_ID = 1001").toString(), "1001_1.raf");
        // The second workstation: on a server a program folder of its own
        // with the installation's settings (its server); on the local engine
        // a second process on this installation.
        QString folder = program.path();
        if (Kind == dbtest::EngineKind::Server) {
            folder = second.path();
            EXPECT_TRUE(QFile::copy(DefaultTablePasswordConfigPath(), second.filePath("tablepasswords.ini")));
            QFile::setPermissions(second.filePath("tablepasswords.ini"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kWorkstation, folder);
        env.insert(kShown, program.filePath("shown.txt"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ArchiveWorkstation.*"});
        EXPECT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        QFile shown(program.filePath("shown.txt"));
        EXPECT_TRUE(shown.open(QIODevice::ReadOnly)) << output.toStdString();
        return QString::fromUtf8(shown.readAll());
    }
    QTemporaryDir second;
};

using SharedArchiveLocal = SharedArchiveTest<dbtest::EngineKind::Local>;
using SharedArchiveServer = SharedArchiveTest<dbtest::EngineKind::Server>;

TEST_F(SharedArchiveLocal, AReportArchivedByOneWorkstationOpensOnTheOther) {
    const QString shown = archiveHereAndShowThere();
    EXPECT_TRUE(shown.startsWith("1001_1.raf\n1\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Kombi")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("--messages--\n")) << shown.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(reportsFolder()).filePath("1001_1.raf")));
}

TEST_F(SharedArchiveServer, AReportArchivedByOneWorkstationOpensOnTheOther) {
    const QString shown = archiveHereAndShowThere();
    EXPECT_TRUE(shown.startsWith("1001_1.raf\n1\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Kombi")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("--messages--\n")) << shown.toStdString();
    // The report lies in the server database, in no workstation's folder.
    EXPECT_FALSE(QFileInfo::exists(reportsFolder()));
    EXPECT_FALSE(QFileInfo::exists(second.filePath("Data/reports")));
    EXPECT_TRUE(ReadArchivedReport(dm->OssiraConnection, "1001_1.raf").startsWith("%PDF"));
}

// The history row and the report are kept together: a report that cannot be
// stored leaves no history row and no count behind.
TEST_F(SharedArchiveServer, AReportThatCannotBeStoredLeavesNoHistoryRow) {
    addCombined(1, "Kombi");
    build();
    db->engine().execute("CREATE TABLE OsArchivedReports (ReportName VARCHAR(100))", {}); // no room for the bytes
    select({1});
    report->PrintPatientReport();
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports"), 0);
    EXPECT_EQ(count("SELECT ReportCount FROM OsPatPreg WHERE PatPreg_ID = 1001"), 0);
    EXPECT_FALSE(messages.texts().isEmpty()) << "the failed archive must be reported";
}

} // namespace
} // namespace ossira5::test
