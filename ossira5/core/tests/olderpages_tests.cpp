// The start on an installation whose database files an earlier version wrote
// in pages of 1024 bytes: it writes them anew in the engine's pages, once,
// with its progress shown; while another program has the database open it
// leaves them for a later start; killed at any moment of it, the next start
// finds whole files and ends the work.
#include "installeddatabase.h"
#include "olderpages.h"

#include "core/userpasswords.h"
#include "db/sqliteengine.h"
#include "shell/inifile.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <cstdio>

using namespace ossira5;
using platform::db::Engine;
using platform::db::SqliteEngine;

namespace {

// Rows in each of the three filled tables. SetUp compares the count of OsPatMark with it, so
// fillScript and the check change together.
constexpr int kExaminations = 40000;

// The examinations of the filled installation (the benchmarks' kind of rows).
QString fillScript() {
    // Counts from 1 to kExaminations: a row below the limit yields its successor, so 39999 adds
    // 40000 and the recursion stops there. The text is put in front of each INSERT, which reads
    // its i from it.
    const QString n = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ")
                          .arg(kExaminations);
    // The values follow from i alone, so two runs give the same sums. For i = 1 the patient is
    // 10000001, the sample date lies 37 days after 2016-01-04, on 2016-02-10, AFP is 21 and HCG
    // 20001. The shared offset links patient, pregnancy and markers by equal IDs. One transaction
    // spares a commit for each statement.
    return QStringList{
        "BEGIN",
        n + "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, PatientCode) SELECT 10000000 + i, "
            "'Name' || (i % 997), 'First' || (i % 31), 'P' || i FROM n",
        n + "INSERT INTO OsPatPreg (PatPreg_ID, Pat_ID, PregSerialNum, PatientCode, SampleDate) SELECT "
            "10000000 + i, 10000000 + i, 1, 'P' || i, date('2016-01-04', '+' || ((i * 37) % 3650) || ' days') FROM n",
        n + "INSERT INTO OsPatMark (PatMark_ID, PatPreg_ID, Pat_ID, AFP, HCG) SELECT 10000000 + i, 10000000 + i, "
            "10000000 + i, 20 + i % 40, 20000 + i % 50000 FROM n",
        "COMMIT"}
               .join(";\n") +
           ";";
}

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        // Cutting off `from` leaves a path such as "/Data/tables.db" with its leading slash, so
        // neither folder may be passed with a slash at its end. QFile::copy does not overwrite, so
        // the target has to be free of these files.
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            ASSERT_TRUE(QFile::copy(path, target)) << path.toStdString();
    }
}

// What a database holds, read through a connection of its own: the rows of
// the filled tables, a sum over the markers and the page sizes of both files.
struct Contents {
    // In the order of the queries in contentsOf, so index 2 is the count of OsPatMark.
    QVariantList rows;
    // The main file's page size, then the private one's.
    std::pair<int, int> pages;
    bool sound = false;
    // Compares rows, page sizes and soundness together, so one EXPECT_EQ covers the whole state of
    // both files.
    bool operator==(const Contents&) const = default;
};

// The connection is local and gone on return. That matters, because a connection still open would
// keep the following start from writing the files anew.
Contents contentsOf() {
    platform::db::Connection c("check");
    c.setAliasName("Ossira5");
    c.setPrivateTables({"OsParam", "Users41"});
    c.connect();
    Engine& e = c.engine();
    // Two passwords, one for the main file's tables and one for the private file's; the queries
    // below read from both.
    e.enableEncryption("OsPatient", MainTablePassword());
    e.enableEncryption("Users41", SecondTablePassword());
    Contents out;
    for (const char* sql : {"SELECT COUNT(*) FROM OsPatient", "SELECT COUNT(*) FROM OsPatPreg",
                            "SELECT COUNT(*) FROM OsPatMark", "SELECT SUM(AFP) + SUM(HCG) FROM OsPatMark",
                            "SELECT COUNT(*) FROM OsConfig", "SELECT COUNT(*) FROM priv.Users41"})
        out.rows << e.select(sql, {}).rows.at(0).at(0);
    out.pages = {e.select("PRAGMA main.page_size", {}).rows.at(0).at(0).toInt(),
                 e.select("PRAGMA priv.page_size", {}).rows.at(0).at(0).toInt()};
    // quick_check answers with the single row "ok" for a sound file and with its findings
    // otherwise, so the first row decides.
    out.sound = e.select("PRAGMA main.quick_check", {}).rows.at(0).at(0).toString() == "ok" &&
                e.select("PRAGMA priv.quick_check", {}).rows.at(0).at(0).toString() == "ok";
    return out;
}

// The progress window of the start, as lines on the standard output.
class PrintedProgress : public RestructureProgress {
public:
    void setLines(const QStringList& lines) override { print("files " + lines.join(", ")); }
    void setMaximum(int max) override { print("maximum " + QString::number(max)); }
    void step() override { print("step " + QString::number(++m_steps)); }

private:
    static void print(const QString& line) {
        std::printf("%s\n", qPrintable(line));
        // In the child the standard output is a pipe and therefore buffered in blocks. Without the
        // flush the parent would see a line long after its step and kill the child at some other
        // moment.
        std::fflush(stdout);
    }
    int m_steps = 0;
};

// The start up to the version check, as the program runs it.
void startUpToTheVersionCheck(const RestructureProgressFactory& showRewrite, QStringList* messages) {
    EnsureInstallation();
    TdmInit init;
    init.showMessage = [messages](const QString& m) { *messages << m; };
    // The factory may be empty: several tests pass {} and still expect the files to be rewritten,
    // just without a window.
    CheckDatabaseVersion(init, QStringLiteral(OSSIRA5_VERSION), showRewrite);
}

// Environment variable through which the killing test tells its child process the folder to start
// on.
const char* const kOlderPagesFolder = "OSSIRA_TEST_OLDER_PAGES_FOLDER";

class OlderPagesTest : public ::testing::Test {
protected:
    // One installation of an earlier version for every test, copied for each.
    static void SetUpTestSuite() {
        older = new QTemporaryDir;
        test::InstalledDatabase installed;
        installed.install();
        // A failed assertion inside install() returns from that function alone, so it has to be
        // asked for here. The folder `older` then stays empty, and SetUp stops the tests at the
        // missing tables.db.
        if (HasFatalFailure())
            return;
        Engine& e = installed.db->engine();
        e.enableEncryption("OsPatient", MainTablePassword());
        e.executeScript(fillScript());
        // Read before the reset, since it comes from the connection that the next line destroys.
        // The files are converted after the connection is gone.
        const QString data = installed.db->folder();
        installed.db.reset();
        dbtest::writeInOlderPages(data + "/" + SqliteEngine::kMainFile, MainTablePassword());
        dbtest::writeInOlderPages(data + "/" + SqliteEngine::kPrivateFile, SecondTablePassword());
        // Has to come before uninstall(), as the installed program folder is the source of the
        // copy.
        copyFolder(installed.program.path(), older->path());
        installed.uninstall();
    }
    static void TearDownTestSuite() {
        delete older;
        older = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(older && QFile::exists(older->filePath("Data/tables.db")));
        copyFolder(older->path(), program.path());
        platform::shell::setProgramFolderForTesting(program.path());
        previousDataHome = qgetenv("XDG_DATA_HOME");
        // Keeps the user's data inside the copied installation, so a test neither reads nor
        // changes that of the real user.
        qputenv("XDG_DATA_HOME", program.filePath("home").toUtf8());
        EnsureInstallation(); // the installation's settings, as a start reads them
        before = contentsOf();
        // Guards against a hollow success: with files already in the new page size a start would
        // have nothing to do, and the tests would prove nothing.
        ASSERT_EQ(before.pages, std::make_pair(SqliteEngine::kOlderPageSize, SqliteEngine::kOlderPageSize));
        ASSERT_TRUE(before.sound);
        ASSERT_EQ(before.rows.at(2).toInt(), kExaminations);
    }
    void TearDown() override {
        platform::shell::setProgramFolderForTesting({});
        // A null value means that the variable was not set before. Writing back an empty text
        // instead would leave it defined.
        if (previousDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", previousDataHome);
    }

    // The expected state after the work: what was there before, with just the page sizes changed.
    Contents rewritten() const {
        Contents c = before;
        c.pages = {SqliteEngine::kPageSize, SqliteEngine::kPageSize};
        return c;
    }
    // Files that the rewriting makes beside the old ones while it runs. After a completed or a
    // postponed start none may remain.
    QStringList leftovers() const {
        return QDir(program.filePath("Data")).entryList({"*.new", "*.new-journal"}, QDir::Files);
    }
    // Checks the rewritten private file in use: Users41 is opened with its password, and the
    // initial user's password from the settings has to match the stored hash.
    void expectTheUserLogsIn() {
        platform::shell::IniFile settings(DefaultTablePasswordConfigPath());
        platform::db::Connection c("users");
        c.setAliasName("Ossira5");
        c.setPrivateTables({"OsParam", "Users41"});
        c.connect();
        platform::db::Query keys(&c, "keys");
        SetStatementPasswords(keys);
        platform::db::Table users(&c, "u", "Users41");
        users.afterOpen = SecondPasswordAfterOpen;
        users.open();
        ASSERT_EQ(users.recordCount(), 1);
        EXPECT_EQ(CheckUserPassword(settings.readString("InitialUser", "Password"), users["PasswordHash"].asString(), {}),
                  UserPasswordCheck::Right);
    }

    static QTemporaryDir* older;
    QTemporaryDir program;
    QByteArray previousDataHome;
    Contents before;
    QStringList messages;
};

QTemporaryDir* OlderPagesTest::older = nullptr;

// Records what the start's window is given.
struct RecordedProgress : RestructureProgress {
    // Pointers to variables of the test, because the start owns the window and destroys it before
    // the test looks at the numbers.
    QStringList* lines;
    int* maximum;
    int* steps;
    void setLines(const QStringList& l) override { *lines = l; }
    void setMaximum(int max) override { *maximum = max; }
    void step() override { ++*steps; }
};

TEST_F(OlderPagesTest, TheStartWritesThemAnewOnceWithItsProgressAndEveryRowStays) {
    QStringList lines;
    int maximum = 0, steps = 0, windows = 0;
    const RestructureProgressFactory window = [&] {
        ++windows;
        auto p = std::make_unique<RecordedProgress>();
        p->lines = &lines;
        p->maximum = &maximum;
        p->steps = &steps;
        return std::unique_ptr<RestructureProgress>(std::move(p));
    };
    startUpToTheVersionCheck(window, &messages);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_EQ(windows, 1);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("private.db (")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("tables.db (")) << lines[1].toStdString();
    EXPECT_EQ(maximum, 100);
    // The 100 steps cover both files together, not each of them.
    EXPECT_EQ(steps, 100);
    EXPECT_EQ(contentsOf(), rewritten());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    expectTheUserLogsIn();

    // The next start has nothing to write.
    startUpToTheVersionCheck(window, &messages);
    // The count stays at 1: the second start does not even ask for a window.
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(OlderPagesTest, WhileAnotherProgramHasTheDatabaseOpenTheyStayForALaterStart) {
    {
        // Holds the database open during the start. The postponement is silent: no message, the
        // contents and page sizes as before, and no half-made file left. The connection ends with
        // the block, and the same start then does the work.
        platform::db::Connection other("companion");
        other.setAliasName("Ossira5");
        other.connect();
        startUpToTheVersionCheck({}, &messages);
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
        EXPECT_EQ(contentsOf(), before);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(", ").toStdString();
    }
    startUpToTheVersionCheck({}, &messages);
    EXPECT_EQ(contentsOf(), rewritten());
}

} // namespace

// Run by OlderPagesTest.KilledAtAnyMomentTheNextStartFindsWholeFilesAndEndsTheWork.
TEST(OlderPagesChild, StartsOnTheInstallation) {
    // In an ordinary run of the tests the variable is missing and this test is skipped; it does
    // its work when the parent has set the folder.
    const QString folder = qEnvironmentVariable(kOlderPagesFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by OlderPagesTest.KilledAtAnyMomentTheNextStartFindsWholeFilesAndEndsTheWork";
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", QDir(folder).filePath("home").toUtf8());
    QStringList messages;
    startUpToTheVersionCheck([] { return std::make_unique<PrintedProgress>(); }, &messages);
    // Shown to the parent, which prints the lines it has read if the child ends before the awaited
    // one.
    for (const QString& m : messages)
        std::printf("message %s\n", qPrintable(m));
    std::printf("done\n");
    platform::shell::setProgramFolderForTesting({});
}

namespace {

TEST_F(OlderPagesTest, KilledAtAnyMomentTheNextStartFindsWholeFilesAndEndsTheWork) {
    // The child is killed once it has shown `line`; the first start after it
    // (in this process) finds the old files or the new ones, whole. The
    // second file is written first (a few pages), then the main one, whose
    // copy is smaller than the old file: up to about 85 % it is being
    // written, at 100 it is whole beside the old file, about to replace it.
    for (const char* line : {"files", "step 1", "step 40", "step 80", "step 100"}) {
        SCOPED_TRACE(std::string("killed after \"") + line + "\"");
        QTemporaryDir installation;
        copyFolder(older->path(), installation.path());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kOlderPagesFolder, installation.path());
        child.setProcessEnvironment(env);
        // Errors go straight to this process's error output, while the standard output stays
        // readable for the loop below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setWorkingDirectory(installation.path());
        // Starts this same test program again, with the filter narrowed to the child's test.
        child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=OlderPagesChild.StartsOnTheInstallation"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray shown;
        bool reached = false;
        for (;;) {
            while (!reached && child.canReadLine()) {
                const QByteArray l = child.readLine().trimmed();
                shown += l + "\n";
                // The "files" line goes on with the file names, so its beginning is enough. The
                // others must match whole, or "step 1" would already be found in "step 10".
                reached = l == line || (QByteArray(line) == "files" && l.startsWith("files "));
            }
            // A child that has ended may still have unread lines, so the loop stops for that
            // reason once both the process and its output are at an end.
            if (reached || (child.state() != QProcess::Running && !child.canReadLine()))
                break;
            // Waits at most 100 ms, then the state is looked at again, so a child that ends
            // without output does not hang the test.
            child.waitForReadyRead(100);
        }
        child.kill();
        // The killed process must be gone before the database is opened here; while it lives, its
        // hold on the files would count as another program's.
        child.waitForFinished();
        ASSERT_TRUE(reached) << "the child ended without showing it:\n" << shown.constData();

        platform::shell::setProgramFolderForTesting(installation.path());
        qputenv("XDG_DATA_HOME", QDir(installation.path()).filePath("home").toUtf8());
        EnsureInstallation();
        // Read before the version check, so it shows what the kill left behind and not what the
        // next start repaired. The page sizes are not compared, as old and new files are both
        // right at this point.
        const Contents found = contentsOf();
        EXPECT_EQ(found.rows, before.rows);
        EXPECT_TRUE(found.sound);
        startUpToTheVersionCheck({}, &messages);
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
        EXPECT_EQ(contentsOf(), rewritten());
        EXPECT_TRUE(QDir(installation.filePath("Data")).entryList({"*.new", "*.new-journal"}, QDir::Files).isEmpty());
        expectTheUserLogsIn();
    }
    // Back to the fixture's own folder, because the last `installation` was removed at the end of
    // its pass.
    platform::shell::setProgramFolderForTesting(program.path());
    qputenv("XDG_DATA_HOME", program.filePath("home").toUtf8());
}

} // namespace
