// The restructure statements of Ravelin.INI change the database that the
// workstations share: they run once a database, whichever workstation's first
// start comes first, again for other statements (a new version's) and after a
// copy of language tables into it. Another workstation is this test program
// run again as a child process on the installation (the folder, or the
// server its settings name).
#include "installeddatabase.h"
#include "pausedworkstation.h"

#include "shell/paths.h"
#include <QDir>


namespace ossira5::test {
namespace {

constexpr const char* kOtherFolder = "OSSIRA_RESTRUCTURE_OTHER_WORKSTATION"; // its program folder

// Run as a child process: the first start of another workstation runs the restructure.
TEST(RestructureOtherWorkstation, FirstStart) {
    const QString folder = qEnvironmentVariable(kOtherFolder);
    if (folder.isEmpty())
        GTEST_SKIP() << "run by Engines/RestructureTest.*";
    platform::shell::setProgramFolderForTesting(folder);
    qputenv("XDG_DATA_HOME", (folder + "/home-other").toUtf8());
    EnsureInstallation();
    {
        TdmInit init;
        QStringList messages;
        init.showMessage = [&](const QString& m) { messages << m; };
        RunRestructureScript(init, false);
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    }
    platform::shell::setProgramFolderForTesting({});
}

class RestructureTest : public ::testing::TestWithParam<dbtest::EngineKind>, protected InstalledDatabase {
protected:
    // The restructure writes its Rebuild.sql into the current folder: this
    // installation's, not one other test programs share.
    void SetUp() override {
        install(GetParam());
        previousCurrent = QDir::currentPath();
        QDir::setCurrent(program.path());
    }
    void TearDown() override {
        QDir::setCurrent(previousCurrent);
        uninstall();
    }
    QString previousCurrent;

    void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A workstation's first start: its marker, then the restructure.
    void firstStart(bool languageTablesCopied = false) {
        writeFile(FirstStartMarkerPath(), "");
        TdmInit init;
        QStringList messages;
        init.showMessage = [&](const QString& m) { messages << m; };
        RunRestructureScript(init, languageTablesCopied);
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    }
    int runs() { return count("SELECT COUNT(*) FROM OsRefer WHERE DoctorCode = 'RESTRUCTURED'"); }
};

TEST_P(RestructureTest, TheStatementsRunOnceADatabaseWhicheverWorkstationStartsFirst) {
    writeFile(RavelinIniPath(), "[SQL]\r\n01=INSERT INTO OsRefer (DoctorCode) VALUES ('RESTRUCTURED')\r\n");
    // Another workstation's first start claims the statements and stands
    // there; this one's first start meanwhile leaves them, and its marker.
    writeFile(FirstStartMarkerPath(), "");
    PausedWorkstation other;
    other.start(program.path(), QStringLiteral("RestructureOtherWorkstation.FirstStart"), "restructure-claimed",
                {{kOtherFolder, program.path()}});
    if (HasFatalFailure())
        return;
    {
        TdmInit init;
        EXPECT_TRUE(RunRestructureScript(init, false).isEmpty());
    }
    EXPECT_EQ(runs(), 0);
    EXPECT_TRUE(QFile::exists(FirstStartMarkerPath()));
    other.goOn();
    other.expectPassed();
    EXPECT_EQ(runs(), 1);

    const struct {
        const char* what;
        QByteArray ini; // empty: as before
        bool languageTablesCopied;
        int runs;
    } starts[] = {
        {"this workstation's first start finds them run", {}, false, 1},
        {"a new version's statements", "[SQL]\r\n01=INSERT INTO OsRefer (DoctorCode) VALUES ('RESTRUCTURED')\r\n"
                                       "02=UPDATE OsRefer SET Title = 'v2' WHERE DoctorCode = 'RESTRUCTURED'\r\n",
         false, 2},
        {"another first start of that version", {}, false, 2},
        {"language tables copied into the database", {}, true, 3},
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.what);
        if (!s.ini.isEmpty())
            writeFile(RavelinIniPath(), s.ini);
        firstStart(s.languageTablesCopied);
        EXPECT_EQ(runs(), s.runs);
        EXPECT_FALSE(QFile::exists(FirstStartMarkerPath())); // the installation is encrypted
    }
}

INSTANTIATE_ON_BOTH_ENGINES(RestructureTest);

} // namespace
} // namespace ossira5::test
