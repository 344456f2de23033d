// The patients a report prints are those its own workstation chose: two
// workstations, each a process of its own on one folder or one server,
// print at the same moment, and each prints, archives and counts only its
// own patients; a mark that a run of an earlier version left in the shared
// patient table prints nothing.
#include "secondworkstation.h"

#include "core/config.h"

#include <QFileInfo>

namespace ossira5::test {
namespace {

constexpr const char* kPauseInPreview = "OSSIRA_SECOND_WORKSTATION_PAUSE"; // its first preview waits

void touch(const QString& file) {
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.close();
}

// The second workstation prints a batch of patients 1 and 3 to the screen;
// with kPauseInPreview its first preview writes batch-waiting beside what it
// writes down and waits for batch-go there.
TEST(ChoosingWorkstation, PrintsABatchOf1And3) {
    if (qEnvironmentVariableIsEmpty(kWorkstation))
        GTEST_SKIP() << "run by WorkstationChoice*";
    const QString meet = QFileInfo(qEnvironmentVariable(kShown)).absolutePath();
    std::function<void()> pause;
    if (!qEnvironmentVariableIsEmpty(kPauseInPreview))
        pause = [meet] {
            touch(meet + QStringLiteral("/batch-waiting"));
            WaitForFile(meet + QStringLiteral("/batch-go"));
        };
    AsSecondWorkstation(
        [](TDM& dm) {
            Tf_reptriple report(dm);
            report.PrintReportBatch({1, 3});
        },
        pause);
}

// This workstation's preview: the patient it shows is noted, and `during`
// runs (once) while it is open.
class PreviewNoting final : public platform::report::PrintDialogs {
public:
    PreviewNoting(TDM& dm, std::function<void()> during) : m_dm(dm), m_during(std::move(during)) {
        m_old = setHandler(this);
    }
    ~PreviewNoting() override { setHandler(m_old); }
    void preview(platform::report::Report&, QPrinter&) override {
        patients << m_dm.TblPatient[QStringLiteral("LastName")].asString();
        if (auto during = std::exchange(m_during, {}))
            during();
    }
    bool choosePrinter(QPrinter&) override { return false; }
    QStringList patients;

private:
    TDM& m_dm;
    std::function<void()> m_during;
    PrintDialogs* m_old = nullptr;
};

template <dbtest::EngineKind Kind>
class WorkstationChoiceTest : public TwoWorkstationsReportFixture {
protected:
    dbtest::EngineKind engineKind() const override { return Kind; }
    void SetUp() override {
        TwoWorkstationsReportFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        addCombined(1, "Erste");
        addCombined(2, "Zweite");
        addCombined(3, "Dritte");
        build();
        WriteConfigString(dm->TblConfig, QStringLiteral("Report"), QStringLiteral("BatchDeviceType"),
                          QStringLiteral("Screen"));
    }
    // The reports archived and counted of each of the three pregnancies.
    void expectReports(int first, int second, int third) {
        const int expected[] = {first, second, third};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i + 1);
            const Params preg{{"g", 1001 + i}};
            EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatHistReports WHERE PatPreg_ID = :g", preg), expected[i]);
            EXPECT_EQ(count("SELECT COALESCE(ReportCount, 0) FROM OsPatPreg WHERE PatPreg_ID = :g", preg),
                      expected[i]);
        }
    }

    // B's batch of 1 and 3 is chosen and printing (its first report in the
    // preview) when A presses Report on patient 2.
    void reportWhileTheOtherBatchIsUnderWay() {
        SecondWorkstation b(Kind, program.path(), second.path());
        QFile::remove(b.file(QStringLiteral("batch-waiting")));
        QFile::remove(b.file(QStringLiteral("batch-go")));
        b.start("ChoosingWorkstation.PrintsABatchOf1And3", {{QLatin1String(kPauseInPreview), QStringLiteral("1")}});
        ASSERT_TRUE(b.waitFor(QStringLiteral("batch-waiting"))) << "the other workstation's batch did not start";
        PreviewNoting a(*dm, {});
        report->PrintPatientReport(2);
        touch(b.file(QStringLiteral("batch-go")));
        const QString there = b.finish();
        EXPECT_EQ(a.patients, QStringList({"Zweite"}));
        EXPECT_EQ(b.shownPatients(), QStringList({"Erste", "Dritte"})) << "its choice was kept";
        EXPECT_TRUE(there.endsWith("--messages--\n")) << there.toStdString();
        expectReports(1, 1, 1);
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    }

    // A's single report of patient 2 is in its preview when B prints its
    // batch of 1 and 3.
    void batchWhileTheOtherReportIsInItsPreview() {
        SecondWorkstation b(Kind, program.path(), second.path());
        QString there;
        PreviewNoting a(*dm, [&] { there = b.run("ChoosingWorkstation.PrintsABatchOf1And3"); });
        report->PrintPatientReport(2);
        EXPECT_EQ(a.patients, QStringList({"Zweite"}));
        EXPECT_EQ(b.shownPatients(), QStringList({"Erste", "Dritte"}));
        EXPECT_TRUE(there.endsWith("--messages--\n")) << there.toStdString();
        expectReports(1, 1, 1);
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    }

    // Marks left in the shared column (by a run of an earlier version that
    // ended abnormally, or by the record's own tick box) choose nothing: a
    // single report and a batch print the patients of their call, and the
    // marks stay as they are, no workstation's to clear.
    void marksInTheSharedColumnChooseNothing() {
        exec("UPDATE OsPatient SET Selected = :t WHERE Pat_ID IN (1, 3)", {{"t", true}});
        dm->TblPatient.refresh();
        PreviewNoting a(*dm, {});
        report->PrintPatientReport(2);
        report->PrintReportBatch({2});
        EXPECT_EQ(a.patients, QStringList({"Zweite", "Zweite"}));
        expectReports(0, 2, 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM OsPatient WHERE Selected = :t", {{"t", true}}), 2);
        EXPECT_TRUE(report->SelectedPatients.empty());
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join("\n").toStdString();
    }

};

using WorkstationChoiceLocal = WorkstationChoiceTest<dbtest::EngineKind::Local>;
using WorkstationChoiceServer = WorkstationChoiceTest<dbtest::EngineKind::Server>;

TEST_F(WorkstationChoiceLocal, AReportWhileAnotherWorkstationsBatchIsUnderWayPrintsItsOwnPatientAndLeavesTheOthers) {
    reportWhileTheOtherBatchIsUnderWay();
}
TEST_F(WorkstationChoiceServer, AReportWhileAnotherWorkstationsBatchIsUnderWayPrintsItsOwnPatientAndLeavesTheOthers) {
    reportWhileTheOtherBatchIsUnderWay();
}
TEST_F(WorkstationChoiceLocal, ABatchWhileAnotherWorkstationsReportIsInItsPreviewPrintsOnlyItsOwnPatients) {
    batchWhileTheOtherReportIsInItsPreview();
}
TEST_F(WorkstationChoiceServer, ABatchWhileAnotherWorkstationsReportIsInItsPreviewPrintsOnlyItsOwnPatients) {
    batchWhileTheOtherReportIsInItsPreview();
}
TEST_F(WorkstationChoiceLocal, MarksInTheSharedColumnChooseNothing) { marksInTheSharedColumnChooseNothing(); }
TEST_F(WorkstationChoiceServer, MarksInTheSharedColumnChooseNothing) { marksInTheSharedColumnChooseNothing(); }

} // namespace
} // namespace ossira5::test
