// Applying a median list and the free beta-hCG patch on a new installation.
#include "core/tests/installeddatabase.h"

#include "core/changelog.h"
#include "medians/fbpatch.h"
#include "medians/medianapply.h"
#include "medians/medianfits.h"
#include "medians/weightregression.h"

#include "calc/medians.h"
#include "core/dm.h"
#include "db/table.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <csignal>
#include <cstring>
#include <QFile>
#include <QLocale>

#include "shell/paths.h"

namespace ossira5::test {
namespace {

// A calculated proposal for AFP, weeks 14 to 18, on a linear curve.
TMedianData AfpProposal() {
    // A free function and not a fixture member, since ApplyChild.AppliesAndLogs has no fixture and
    // must apply the same proposal in a second process.
    TMedianData d;
    d.reset({14, 18});
    d.Analyte = "AFP";
    for (int w = 14; w <= 18; ++w) {
        // Each week gets figures of its own, so a row stored under the wrong week shows: week 16
        // has 26, 36 and 46, from 216 records.
        const size_t i = d.at(w);
        d.Low[i] = 10 + w, d.Mid[i] = 20 + w, d.High[i] = 30 + w, d.Counts[i] = 200 + w;
    }
    // The curve is 3.5 + 0.25 × gestational age in days. It lies apart from the weekly medians
    // above, so the MoM stored for a week is not simply 1.
    SetProposedCurve(d, "Lin2", {3.5, 0.25}, true);
    return d;
}

// FBPatchTest builds on this fixture as well and takes its row counts from `rows`.
class MedianApplyTest : public InstalledDataModuleTest {
protected:
    TMedianData afpProposal() { return AfpProposal(); }
    int rows(const QString& table) { return count("SELECT COUNT(*) FROM " + table); }
    // A fixed moment, so that the text of a log line can be compared exactly.
    const QDateTime now{QDate(2026, 12, 15), QTime(20, 0)};
};

TEST_F(MedianApplyTest, WritesTheClosedListTheNewListItsPercentilesAndTheActiveList) {
    // Counted beforehand because the installation brings lists of its own. The apply may add
    // exactly one row: the list it replaces keeps its row and only loses Actual.
    const int lists = rows("OsMedlists");
    const TMedianApplyResult r = ApplyMedianList(*dm, 1, afpProposal(), true, now);
    ASSERT_EQ(r.outcome, TMedianApplyResult::Applied);
    // AFP starts with list 1 in force, so the new list takes number 2.
    EXPECT_EQ(r.NewList, 2);
    EXPECT_EQ(r.Analyte, "AFP");
    EXPECT_EQ(rows("OsMedlists"), lists + 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 1 AND Actual = false "
                    "AND Start IS NULL"),
              1);
    EXPECT_EQ(value("SELECT Function FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2 AND Actual = true"),
              "Lin2");
    EXPECT_DOUBLE_EQ(value("SELECT B FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2").toDouble(), 0.25);
    EXPECT_EQ(value("SELECT LowPercentile FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2").toDouble(), 5);
    EXPECT_EQ(value("SELECT Marker_ID FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = 2").toInt(), 1);
    // One percentile row for each week from 14 to 18.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedPerc WHERE MedianList = 2 AND Analyte = 'AFP'"), 5);
    // `count` serves here to read a single integer, not to count rows: 200 + 16 for week 16.
    EXPECT_EQ(count("SELECT RecCount FROM OsMedPerc WHERE MedianList = 2 AND Week = 16"), 216);
    // The MoM of a week is the curve at its middle day over the week's median. Week 16 has day 16
    // × 7 + 3 = 115, where the curve gives 32.25; its median is 36, so the MoM is about 0.896.
    EXPECT_DOUBLE_EQ(value("SELECT MoM FROM OsMedPerc WHERE MedianList = 2 AND Week = 16").toDouble(),
                     (3.5 + 0.25 * 115) / 36);
    // The number in force is kept twice, in OsConfig and in the Settings in memory, and an apply
    // must move both.
    EXPECT_EQ(count("SELECT IntValue FROM OsConfig WHERE Section = 'ActMedian' AND Entry = 'AFP'"), 2);
    EXPECT_EQ(Settings.MedianListAFP, 2);
    EXPECT_TRUE(Settings.MedianAppliedAFP);
    // The head is the system's short date and long time, as every line of the log has it.
    const QLocale locale = QLocale::system();
    EXPECT_EQ(MedianChangeLine(now, "lab", r), locale.toString(now.date(), QLocale::ShortFormat) + " " +
                                                   locale.toString(now.time(), QLocale::LongFormat) +
                                                   " - lab - [Medians].[AFP] New list = 2");

    // A record's median now comes from the new list.
    const TMedianSet medians = MediansAtGA(112, dm->TblMedList);
    // Without a median the optional is empty, and reading it in the next check would be undefined;
    // hence an assertion that ends the test.
    ASSERT_TRUE(medians.AFP);
    // Day 112 is 16 weeks and 0 days: 3.5 + 28 = 31.5.
    EXPECT_NEAR(*medians.AFP, 3.5 + 0.25 * 112, 1e-9);

    // A second apply in the same showing replaces the first new list.
    const TMedianApplyResult again = ApplyMedianList(*dm, 1, afpProposal(), false, now);
    // List 2 stays stored with its percentiles, so the number goes on to 3; only its place as the
    // list in force is given up.
    ASSERT_EQ(again.outcome, TMedianApplyResult::Applied);
    EXPECT_EQ(again.NewList, 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedPerc WHERE MedianList = 3"), 0); // a manual curve has no percentiles
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND Actual = true"), 1);
}

TEST_F(MedianApplyTest, ATakenNumberAMissingConfigurationRowAndAnErrorInTheMiddleChangeNothing) {
    // Everything an apply can change: the lists in force, all lists, the percentile rows, the
    // configured number and the number in memory. Comparing it before and after a refused apply
    // shows a partial write in any of them.
    auto snapshot = [&] {
        return QStringList{value("SELECT COUNT(*) FROM OsMedlists WHERE Actual = true").toString(),
                           value("SELECT COUNT(*) FROM OsMedlists").toString(),
                           value("SELECT COUNT(*) FROM OsMedPerc").toString(),
                           value("SELECT IntValue FROM OsConfig WHERE Section = 'ActMedian' AND Entry = 'AFP'").toString(),
                           QString::number(Settings.MedianListAFP)};
    };
    // Number 2 is taken by a percentile row alone, with no list behind it. That must be enough for
    // a collision, or the new list would share its number with foreign percentiles.
    exec("INSERT INTO OsMedPerc (MedianList, Analyte, Week) VALUES (2, 'AFP', 17)");
    dm->TblMedPerc.open();
    const QStringList before = snapshot();
    EXPECT_EQ(ApplyMedianList(*dm, 1, afpProposal(), true, now).outcome, TMedianApplyResult::Collision);
    EXPECT_EQ(snapshot(), before);

    // With the percentiles gone, the next collision can come only from the list table.
    exec("DELETE FROM OsMedPerc");
    dm->TblMedPerc.refresh();
    // The list in force is still 1, so the apply tries 2 and collides. Had it counted on from the
    // highest stored number, it would have applied list 3 instead.
    exec("INSERT INTO OsMedlists (MedianList, Analyte, Marker_ID) VALUES (2, 'AFP', 1)");
    dm->TblMedList.refresh();
    // Taken anew because the inserted row already changed the number of lists.
    const QStringList withTaken = snapshot();
    EXPECT_EQ(ApplyMedianList(*dm, 1, afpProposal(), true, now).outcome, TMedianApplyResult::Collision);
    EXPECT_EQ(snapshot(), withTaken);
    exec("DELETE FROM OsMedlists WHERE MedianList = 2");
    dm->TblMedList.refresh();

    // The percentile rows fail after the lists were written: all is rolled back.
    TMedianData bad = afpProposal();
    bad.Analyte = "AFPTOOLONG";
    const QStringList clean = snapshot();
    EXPECT_THROW(ApplyMedianList(*dm, 1, bad, true, now), std::runtime_error);
    EXPECT_EQ(snapshot(), clean);
    // The table must be back in Browse after the exception; a row left half edited would reach
    // into the cases below.
    EXPECT_EQ(dm->TblMedList.state(), platform::db::DataSetState::Browse);

    // Marker 2 is HCG, and its row for the active list is removed. With nowhere to record the new
    // number, the apply must refuse instead of storing a list that never comes into force.
    exec("DELETE FROM OsConfig WHERE Section = 'ActMedian' AND Entry = 'HCG'");
    dm->TblConfig.refresh();
    const QStringList noRow = snapshot();
    EXPECT_EQ(ApplyMedianList(*dm, 2, afpProposal(), true, now).outcome, TMedianApplyResult::ConfigMissing);
    EXPECT_EQ(snapshot(), noRow);

    // A curve that gives no median on a day of the marker's list: refused
    // before anything is written.
    TMedianData falling = afpProposal();
    // 1 - 0.01 × days is still 0.02 on day 98, the first of week 14, reaches 0 on day 100 and is
    // negative from then on. Testing only the first day of the range would let this curve through.
    SetProposedCurve(falling, "Lin2", {1.0, -0.01}, true);
    EXPECT_THROW(ApplyMedianList(*dm, 1, falling, true, now), std::invalid_argument);
    // The snapshot from before the previous case still holds, as that case wrote nothing either.
    EXPECT_EQ(snapshot(), noRow);
}

TEST_F(MedianApplyTest, TheChangeLogTakesTheProgramFoldersLogAndAppends) {
    QTemporaryDir data, prog;
    QFile old(QDir(prog.path()).filePath("changes.log"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Written without a line end: the append has to add one, or "first" would continue this line.
    old.write("earlier line");
    old.close();
    // The program folder is a setting of the whole process, so it is put back after the appends
    // and later tests do not look into this temporary folder.
    platform::shell::setProgramFolderForTesting(prog.path());
    AppendChangeLog(data.path(), {"first"}, EarlierChangeLog::Copy);
    // Copy is asked for again, but the data folder has its log by now. A second copy would repeat
    // "earlier line" or drop "first".
    AppendChangeLog(data.path(), {"second"}, EarlierChangeLog::Copy);
    platform::shell::setProgramFolderForTesting({});
    QFile log(QDir(data.path()).filePath("changes.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "earlier line\nfirst\nsecond\n");
    // The earlier log is copied, not moved.
    EXPECT_TRUE(QFile::exists(old.fileName()));
}

// ---- A kill around the commit of an apply ----

const char* const kApplyFolder = "OSSIRA_TEST_APPLY_FOLDER";
// "median" applies a median list; any other value applies a weight regression.
const char* const kApplyWhat = "OSSIRA_TEST_APPLY_WHAT";
const char* const kApplyOutcome = "OSSIRA_TEST_APPLY_OUTCOME"; // "collision": the outcome it expects

} // namespace

// Run by MedianApplyTest.AKillAroundAnApplysCommitLeavesItsListsAndItsLogAgreeing.
TEST(ApplyChild, AppliesAndLogs) {
    // The variables are the only way the parent can pass arguments to a gtest. In an ordinary run
    // of the whole program the folder is empty and the test skips itself.
    const QString folder = qEnvironmentVariable(kApplyFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by MedianApplyTest.AKillAroundAnApplysCommitLeavesItsListsAndItsLogAgreeing";
    // Set before the installation is looked up and TDM is created, so that both work on the
    // parent's installation.
    platform::shell::setProgramFolderForTesting(folder);
    EnsureInstallation();
    TDM dm;
    const QDateTime now(QDate(2026, 12, 15), QTime(20, 0));
    // The child judges the outcome itself, so the parent needs only to see whether this test
    // passed.
    const bool collides = qEnvironmentVariable(kApplyOutcome) == "collision";
    if (qEnvironmentVariable(kApplyWhat) == "median")
        EXPECT_EQ(ApplyMedianList(dm, 1, AfpProposal(), true, now, QStringLiteral("tester")).outcome,
                  collides ? TMedianApplyResult::Collision : TMedianApplyResult::Applied);
    else
        EXPECT_EQ(ApplyWeightRegression(dm, 1, TFitResult{0.5, 40.0}, now.date(), QStringLiteral("tester"), now).outcome,
                  collides ? TWeightApplyResult::Collision : TWeightApplyResult::Applied);
}

namespace {

// Starts ApplyChild.AppliesAndLogs on the installation of `folder`, applying
// `what` and expecting `outcome` ("collision", or an apply when empty), and
// waits until it stops at `point` (when one is named) or ends; `output`
// gets what it wrote.
void startApplyChild(QProcess& child, const QString& folder, const char* what, const char* point,
                     const QString& outcome, QByteArray& output) {
    // Starts from the parent's environment, so the child finds the same libraries and settings,
    // and adds the four variables to it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kApplyFolder, folder);
    env.insert(kApplyWhat, what);
    env.insert(kApplyOutcome, outcome);
    // An empty name matches no point, and the child runs to its end.
    env.insert("OSSIRA_PAUSE_AT", point);
    child.setProcessEnvironment(env);
    // One channel for both streams: the pause message is found whichever stream carries it, and a
    // failed check can print all the child wrote.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setWorkingDirectory(folder);
    // Runs this same test program again, narrowed to the one child test.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=ApplyChild.AppliesAndLogs"});
    // An assertion here leaves only this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(child.waitForStarted());
    // Reads in steps of at most 200 ms, so that the end of a child that never pauses is noticed
    // too. Text arriving after the pause is left to the caller.
    while (!output.contains("paused at") && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        output += child.readAll();
    }
}

// Killed before the commit, after it, after the log's line reached the file,
// or not at all; then the next start completes the log: the new list is in
// force exactly when the log has its line, once.
TEST_F(MedianApplyTest, AKillAroundAnApplysCommitLeavesItsListsAndItsLogAgreeing) {
    // The cases run in order on one installation, and the lists of one stay for the next.
    const struct {
        // Passed on to the child as the kind of apply, and also chooses the table that gives the
        // next number.
        const char* what;
        const char* point;
        const char* newList; // the query of the new list
        const char* line;    // its line in the log
    } cases[] = {
        {"median", "median-apply-commit", "SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = %1",
         "[Medians].[AFP] New list = %1"},
        {"median", "median-apply-committed", "SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = %1",
         "[Medians].[AFP] New list = %1"},
        {"median", "changelog-written", "SELECT COUNT(*) FROM OsMedlists WHERE Analyte = 'AFP' AND MedianList = %1",
         "[Medians].[AFP] New list = %1"},
        {"weight", "weight-apply-commit", "SELECT COUNT(*) FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = %1",
         "[Weight regression]."},
        {"weight", "weight-apply-committed",
         "SELECT COUNT(*) FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = %1", "[Weight regression]."},
        {"weight", "", "SELECT COUNT(*) FROM OsWeightRegr WHERE Analyte = 'AFP' AND WeightRegrList = %1",
         "[Weight regression]."},
    };
    const QString log = ChangeLogPath(db->folder());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + (*c.point ? c.point : "to its end"));
        // Read again for each case, since it depends on how the last one ended: the first median
        // case leaves no list, so the second expects number 2 again and the third expects 3.
        const int next =
            value(QString::fromLatin1(std::strcmp(c.what, "median") == 0
                                          ? "SELECT MAX(MedianList) FROM OsMedlists WHERE Analyte = 'AFP'"
                                          : "SELECT MAX(WeightRegrList) FROM OsWeightRegr WHERE Analyte = 'AFP'"))
                .toInt() +
            1;
        QProcess child;
        QByteArray output;
        ASSERT_NO_FATAL_FAILURE(startApplyChild(child, program.path(), c.what, c.point, {}, output));
        if (*c.point) {
            // A child that ended without pausing would make this a plain run to the end, and the
            // kill would test nothing.
            ASSERT_TRUE(output.contains("paused at")) << output.toStdString();
            // On Unix this is SIGKILL, which also ends a stopped process and lets none of its own
            // clean-up run, much like a power cut for the program.
            child.kill();
        }
        // The child must be gone before its database and log are looked at from here.
        child.waitForFinished();
        // The next start.
        CompletePendingChangeLog(*db);
        // Asks whether the new list's row exists at all, which tells if the commit took effect.
        const bool inForce = value(QString::fromLatin1(c.newList).arg(next)).toInt() == 1;
        QFile f(log);
        // No log file counts as a log without lines, which is right after a kill before the very
        // first commit.
        const QStringList lines = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n') : QStringList();
        const QString line = QString::fromLatin1(c.line).contains("%1") ? QString::fromLatin1(c.line).arg(next)
                                                                         : QString::fromLatin1(c.line);
        // Filters twice because the weight line is given without its number, and a median list may
        // have the same one. Counting the lines instead of looking for one also catches a line
        // written by the child and again on completion.
        const qsizetype logged = lines.filter(line).filter(QStringLiteral("New list = %1").arg(next)).size();
        EXPECT_EQ(logged, inForce ? 1 : 0) << "in force: " << inForce << "; log:\n" << lines.join("\n").toStdString();
        // Only a stop before the commit may lose the list. "-commit" is also the beginning of
        // "-committed", hence the second search: "median-apply-commit" gives false, while
        // "median-apply-committed", "changelog-written" and the empty name give true.
        EXPECT_EQ(inForce, std::string(c.point).find("-commit") == std::string::npos ||
                               std::string(c.point).find("-committed") != std::string::npos);
    }
}

// ---- Two workstations apply a list of one marker ----

class ApplyOnTwoWorkstationsTest : public InstalledDataModuleTest,
                                   public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    // The fixture asks for its engine here, so each test runs once on either.
    dbtest::EngineKind engineKind() const override { return GetParam(); }
};

// B reads the list of AFP in force (list 1) to replace it, and stops there
// while A applies list 2; then B goes on: it finds the number taken and
// writes nothing. One list 2, the one in force, and no list that two
// workstations count as their own.
TEST_P(ApplyOnTwoWorkstationsTest, AnApplyOverAListAnotherWorkstationReplacedMeanwhileIsACollisionAndWritesNothing) {
    const struct {
        const char* what;
        const char* point; // where B stops, the list it replaces read
        const char* lists; // the table and its number column
        const char* number;
    } cases[] = {{"median", "median-apply-read", "OsMedlists", "MedianList"},
                 {"weight", "weight-apply-read", "OsWeightRegr", "WeightRegrList"}};
    const QDateTime now(QDate(2026, 12, 15), QTime(20, 0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString lists = QString::fromLatin1(c.lists), number = QString::fromLatin1(c.number);
        auto rowsOf = [&](const QString& where) {
            return count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Analyte = 'AFP' AND %2").arg(lists, where));
        };
        const int next =
            value(QStringLiteral("SELECT MAX(%1) FROM %2 WHERE Analyte = 'AFP'").arg(number, lists)).toInt() + 1;

        QProcess other;
        QByteArray output;
        // The child plays B and is told to expect a collision; if its apply went through, its own
        // test would fail.
        ASSERT_NO_FATAL_FAILURE(startApplyChild(other, program.path(), c.what, c.point, "collision", output));
        ASSERT_TRUE(output.contains("paused at")) << output.toStdString();

        // The tables of `dm` were read before the child started on the same database, so A reads
        // them afresh before it applies.
        dm->TblMedList.refresh();
        dm->TblWeightRegr.refresh();
        dm->TblConfig.refresh();
        if (std::strcmp(c.what, "median") == 0)
            ASSERT_EQ(ApplyMedianList(*dm, 1, AfpProposal(), true, now, QStringLiteral("lab")).outcome,
                      TMedianApplyResult::Applied);
        else
            ASSERT_EQ(ApplyWeightRegression(*dm, 1, TFitResult{0.5, 40.0}, now.date(), QStringLiteral("lab"), now).outcome,
                      TWeightApplyResult::Applied);
        // Counted after A's apply and before B goes on, so that any row more can only be B's.
        const int allRows = rowsOf(QStringLiteral("1 = 1"));

        ::kill(static_cast<pid_t>(other.processId()), SIGCONT);
        // The child was stopped by a signal and goes on with SIGCONT. The limit of two minutes
        // turns a B that waits forever on a lock into a failure instead of a hanging run.
        ASSERT_TRUE(other.waitForFinished(120000));
        output += other.readAll();
        EXPECT_EQ(other.exitCode(), 0) << output.toStdString();
        // The exit code alone is not enough: a skipped test, or a filter that matches none, also
        // ends with 0.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        EXPECT_EQ(rowsOf(QStringLiteral("1 = 1")), allRows);
        // Three views of the result: one list in force, that list is A's, and its number occurs
        // once even among lists not in force.
        EXPECT_EQ(rowsOf(QStringLiteral("Actual = true")), 1);
        EXPECT_EQ(rowsOf(QStringLiteral("%1 = %2 AND Actual = true").arg(number).arg(next)), 1);
        EXPECT_EQ(rowsOf(QStringLiteral("%1 = %2").arg(number).arg(next)), 1);
    }
}

INSTANTIATE_ON_BOTH_ENGINES(ApplyOnTwoWorkstationsTest);

class FBPatchTest : public MedianApplyTest {
protected:
    // Changes only the configuration table. Settings is left as it is, so a number found there
    // afterwards was put there by the patch.
    void setActive(int fb1, int fb2) {
        exec("UPDATE OsConfig SET IntValue = :v WHERE Section = 'ActMedian' AND Entry = 'FB1st'", {{"v", fb1}});
        exec("UPDATE OsConfig SET IntValue = :v WHERE Section = 'ActMedian' AND Entry = 'FB2nd'", {{"v", fb2}});
        dm->TblConfig.refresh();
    }
    // Marker 5 goes with FB1 and 6 with FB2. The lists are added as not in force and without an
    // end; a null start leaves them open on that side too.
    void addList(const char* code, int list, int marker, const QVariant& start = {}) {
        exec("INSERT INTO OsMedlists (MedianList, Analyte, AnalyteDisplay, Function, A, B, Actual, Marker_ID, Start) "
             "VALUES (:l, :c, 'FB', 'Exp2', 5.0, -0.01, false, :m, :s)",
             {{"l", list}, {"c", QString::fromLatin1(code)}, {"m", marker}, {"s", start}});
    }
    TFBPatchResult run() {
        // `addList` writes past the open table, which would otherwise hand the patch its old rows.
        // `setActive` refreshes the configuration itself.
        dm->TblMedList.refresh();
        return RunFBMedianPatch(dm->OssiraConnection, dm->TblMedList, dm->TblConfig, Settings, today);
    }
    // Puts the flag and the end date into one text: "1/-" is a list in force without an end,
    // "0/2026-12-15" one closed on that day.
    QString listRow(const char* code, int list) {
        return value("SELECT CAST(Actual AS INTEGER) || '/' || COALESCE(CAST(\"End\" AS TEXT), '-') FROM OsMedlists "
                     "WHERE Analyte = :c AND MedianList = :l",
                     {{"c", QString::fromLatin1(code)}, {"l", list}})
            .toString();
    }
    // Passed to the patch as the current day, so the end date of the lists it closes is known.
    const QDate today{2026, 12, 15};
};

TEST_F(FBPatchTest, TheLaggingSeriesIsCopiedUpAndEveryRowGetsItsValidList) {
    // FB1 has its list 1 from the installation and so gets 1 to 5, while FB2 stops at 3.
    for (int l = 2; l <= 5; ++l)
        addList("FB1", l, 5);
    for (int l = 1; l <= 3; ++l)
        addList("FB2", l, 6, QDate(2020, 1, 1));
    setActive(5, 3);
    // Second trimester by its row; a pregnancy without trimester and GA 23 weeks; first trimester by GA.
    addExamination(1, {{"LastName", "A"}}, {{"GAWSample", 16}, {"CreatedDate", QDateTime(QDate(2026, 12, 1), QTime(9, 0))}});
    // The stored trimester sends this row to the FB2 lists; its old number 1 must give way.
    exec("UPDATE OsPatMark SET FBTrimester = 2, FBMedianList = 1 WHERE Pat_ID = 1");
    addExamination(2, {{"LastName", "B"}}, {{"GAWSample", 23}, {"SampleDate", QDate(2026, 12, 1)}});
    // Neither the trimester 0 nor week 23 leads to a series, so the 7, which no list here has,
    // must stay.
    exec("UPDATE OsPatMark SET FBTrimester = 0, FBMedianList = 7 WHERE Pat_ID = 2");
    addExamination(3, {{"LastName", "C"}}, {{"GAWSample", 12}, {"SampleDate", QDate(2026, 11, 2)}});

    const TFBPatchResult r = run();
    ASSERT_EQ(r.outcome, TFBPatchResult::Aligned) << r.Reason.toStdString();
    EXPECT_EQ(r.Lagging, "FB2");
    EXPECT_EQ(r.From, 3);
    EXPECT_EQ(r.To, 5);
    // List 3 was in force and is closed today. List 4 is only a step on the way to 5: it is
    // created so that the numbers have no gap, and closed on the same day.
    EXPECT_EQ(listRow("FB2", 3), "0/2026-12-15");
    EXPECT_EQ(listRow("FB2", 4), "0/2026-12-15");
    EXPECT_EQ(listRow("FB2", 5), "1/-");
    // Both entries must show 5, the one that was raised and the one that already led.
    EXPECT_EQ(count("SELECT COUNT(*) FROM OsConfig WHERE Section = 'ActMedian' AND IntValue = 5 "
                    "AND Entry IN ('FB1st', 'FB2nd')"),
              2);
    EXPECT_EQ(Settings.MedianListFB2nd, 5);
    // List 5 of FB2 is open on both sides and the highest: it wins.
    EXPECT_EQ(count("SELECT FBMedianList FROM OsPatMark WHERE Pat_ID = 1"), 5);
    EXPECT_EQ(count("SELECT FBMedianList FROM OsPatMark WHERE Pat_ID = 2"), 7);
    // Week 12 belongs to the first trimester, so this 5 is the list of FB1, not the one just
    // copied for FB2.
    EXPECT_EQ(count("SELECT FBMedianList FROM OsPatMark WHERE Pat_ID = 3"), 5);

    // Once aligned, a second run changes nothing.
    EXPECT_EQ(run().outcome, TFBPatchResult::NothingToAlign);
}

TEST_F(FBPatchTest, NothingChangesWithoutBothListsOrWhenTheLeadingNumberIsNotAbove) {
    // The shipped database: FB1 list 1 and no FB2 list.
    setActive(1, -1);
    const int before = rows("OsMedlists");
    // With no FB2 list there is nothing to copy up from, so the patch refuses before it writes.
    EXPECT_EQ(run().outcome, TFBPatchResult::Refused);
    EXPECT_EQ(rows("OsMedlists"), before);
    addList("FB2", 3, 6);
    setActive(1, 3); // FB1 lags but its highest number is not below FB2's: refused
    // FB1 now has 4 as its highest number while its active one is 1. Raising it to FB2's 3 would
    // put a number in force below one already used.
    addList("FB1", 4, 5);
    EXPECT_EQ(run().outcome, TFBPatchResult::Refused);
    // The two rows more are those added by this test; the refused runs left none.
    EXPECT_EQ(rows("OsMedlists"), before + 2);
    EXPECT_EQ(count("SELECT IntValue FROM OsConfig WHERE Section = 'ActMedian' AND Entry = 'FB1st'"), 1);
}

} // namespace
} // namespace ossira5::test
