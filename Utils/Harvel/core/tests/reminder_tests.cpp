/*
 * Tests how long the program holds back a close when no export was made, and also the export file
 * name, the alias taken from ads.ini and the language file. The delay tests prepare rows of
 * SDBRemind, ask for the wait and then count the ignored close, in that order, because the wait
 * comes from the counter as it stood before. CloseDelay joins both steps in CloseQuery and hands
 * the wait to a timer, which the tests fire by hand. ExportAttempted and DelayElapsed are globals
 * that let a close through, so the base fixture clears them in its set-up.
 */
#include "harvelfixture.h"

#include "core/reminder.h"
#include "core/startup.h"
#include "handoff.h"

#include "core/tablepasswords.h"
#include "db/query.h"

#include <limits>

namespace harvel::test {
namespace {

// The delay is the stay multiplied by the ignored closes, kept between 0 and kMaxCloseDelayMs: 3
// closes give 12000, while 150 would give 600000 and are cut to the cap.
TEST(CloseDelayFor, IsComputedIn64BitsAndCapped) {
    EXPECT_EQ(CloseDelayFor(4000, 0), 0);
    EXPECT_EQ(CloseDelayFor(4000, 1), 4000);
    EXPECT_EQ(CloseDelayFor(4000, 3), 12000);
    EXPECT_EQ(CloseDelayFor(4000, 150), kMaxCloseDelayMs);
    // 4000 x 2^31-1 overflows 32 bits; the program can still be closed.
    EXPECT_EQ(CloseDelayFor(4000, std::numeric_limits<qint32>::max()), kMaxCloseDelayMs);
    // The largest product, about 4.6e18, still fits a signed 64-bit number, so the cap can be
    // applied after multiplying.
    EXPECT_EQ(CloseDelayFor(std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::max()), kMaxCloseDelayMs);
    EXPECT_EQ(CloseDelayFor(-4000, 3), 0);
    EXPECT_EQ(CloseDelayFor(4000, -3), 0);
}

// Records the requested wait instead of running it, so no test has to wait or needs an event loop.
// A value of -1 means not started, or stopped.
class FakeTimer final : public DelayTimer {
public:
    void start(int ms) override { started = ms; }
    void stop() override { started = -1; }
    void fire() {
        if (onTimeout)
            onTimeout();
    }
    int started = -1;
};

class ReminderTest : public HarvelDatabase {
protected:
    void SetUp() override {
        HarvelDatabase::SetUp();
        if (HasFatalFailure())
            return;
        setUpDatabase();
    }
    // The update has no WHERE and inserts nothing: it changes every row present and has no effect
    // on an empty table.
    void setRemind(const QVariant& ignored, int stay, int status) {
        exec("UPDATE SDBRemind SET Ignored = :i, Stay = :s, Status = :st", {{"i", ignored}, {"s", stay}, {"st", status}});
    }
    int ignored() { return value("SELECT Ignored FROM SDBRemind ORDER BY Export_ID").toInt(); }
};

// The reminder table: the delay of the next close and the counter after it.
TEST_F(ReminderTest, TheDelayFollowsTheCounterAndItsSwitches) {
    struct Case {
        const char* name;
        qint64 ignored;
        int stay, status, delaySwitch; // delaySwitch -1: no Delay row
        int wantDelay;
    };
    // Both switches are on at 0 and off at 1, but a missing Delay row also means no delay.
    const Case cases[] = {
        {"fresh row", 0, 4000, 0, 0, 0},
        {"three closes ignored", 3, 4000, 0, 0, 12000},
        {"Delay switched off", 3, 4000, 0, 1, 0},
        {"Status switched off", 3, 4000, 1, 0, 0},
        {"no Delay row", 3, 4000, 0, -1, 0},
        {"a counter beyond 32 bits of delay", std::numeric_limits<qint32>::max(), 4000, 0, 0, int(kMaxCloseDelayMs)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRemind(QVariant::fromValue(c.ignored), c.stay, c.status);
        // Removes the row of the previous case, which would otherwise decide this one too.
        exec("DELETE FROM OsConfig WHERE Entry = 'Delay'");
        if (c.delaySwitch >= 0)
            exec("INSERT INTO OsConfig (Section, Entry, IntValue) VALUES ('ImportExport', 'Delay', :v)", {{"v", c.delaySwitch}});
        EXPECT_EQ(ReminderDelayMs(*dm), c.wantDelay);
        CountIgnoredReminder(*dm);
        // The counter rises even when a switch suppresses the delay, and it stays at the 32-bit
        // maximum instead of wrapping.
        EXPECT_EQ(ignored(), std::min<qint64>(c.ignored + 1, std::numeric_limits<qint32>::max()));
    }
}

// An export hand-off on an empty table creates the row the close delay
// works with: the next close counts, the one after it waits.
TEST_F(ReminderTest, TheHandOffsResetOnAnEmptyTableKeepsTheDelayWorking) {
    exec("DELETE FROM SDBRemind");
    ResetReminderCounter(dm->AdsConnection, [](platform::db::Query& q) { ossira5::SetStatementPasswords(q); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM SDBRemind WHERE Ignored = 0 AND Stay = 4000 AND Status = 0"), 1);
    // The reset leaves the counter at 0, so the wait is 0 x 4000; one counted close makes it 1 x
    // 4000.
    EXPECT_EQ(ReminderDelayMs(*dm), 0);
    CountIgnoredReminder(*dm);
    EXPECT_EQ(ReminderDelayMs(*dm), 4000);
}

TEST_F(ReminderTest, AnEmptyTableGivesNoDelayAndTheFirstRow) {
    exec("DELETE FROM SDBRemind");
    EXPECT_EQ(ReminderDelayMs(*dm), 0);
    CountIgnoredReminder(*dm);
    // The new row starts at 1, not 0, because the close being counted is itself the first ignored
    // one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM SDBRemind WHERE Ignored = 1 AND Stay = 4000 AND Status = 0"), 1);
}

TEST_F(ReminderTest, TheCloseSequenceGrowsByStayPerIgnoredClose) {
    FakeTimer timer;
    CloseDelay delay(*dm, timer);
    int warnings = 0, elapsed = 0;
    delay.onWaiting = [&] { ++warnings; };
    delay.onElapsed = [&] { ++elapsed; };
    // The first close without export closes at once and counts 1.
    EXPECT_TRUE(delay.CloseQuery());
    EXPECT_EQ(ignored(), 1);
    // The next is refused, waits 4 s and counts 2.
    EXPECT_FALSE(delay.CloseQuery());
    EXPECT_EQ(timer.started, 4000);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(ignored(), 2);
    // Another request while waiting counts again and restarts the wait.
    EXPECT_FALSE(delay.CloseQuery());
    // The counter stood at 2 when this request came, hence 2 x 4000.
    EXPECT_EQ(timer.started, 8000);
    timer.fire();
    EXPECT_EQ(elapsed, 1);
    EXPECT_TRUE(DelayElapsed);
    EXPECT_TRUE(delay.CloseQuery()); // the close after the delay passes, uncounted
    EXPECT_EQ(ignored(), 3);
}

TEST_F(ReminderTest, AnExportOrAPostedLotLetsTheCloseThroughUncounted) {
    setRemind(3, 4000, 0);
    FakeTimer timer;
    CloseDelay delay(*dm, timer);
    // A posted lot sets this same flag, so one case covers both. Without it the counter of 3 would
    // mean a wait of 12000.
    ExportAttempted = true;
    EXPECT_TRUE(delay.CloseQuery());
    EXPECT_EQ(ignored(), 3);
    EXPECT_EQ(timer.started, -1);
}

TEST(ExportFileName, TakesTheSharedDbIdAsAFileNamePartOnly) {
    const QDate day(2024, 1, 31);
    bool none = false;
    EXPECT_EQ(ExportFileNameFor("4711", day, none), "IN4711_20240131.oxp");
    EXPECT_FALSE(none);
    EXPECT_EQ(ExportFileNameFor("", day, none), "INParam_20240131.oxp");
    EXPECT_TRUE(none);
    // Dots, slashes and the blank are dropped, so an id cannot lead the file into another folder.
    EXPECT_EQ(ExportFileNameFor("../../etc/x y", day, none), "INetcxy_20240131.oxp");
    EXPECT_EQ(ExportFileNameFor("lab-7_A", day, none), "INlab-7_A_20240131.oxp");
    // Whether the id is empty is judged after the filtering, so an id of nothing but forbidden
    // characters also gets "Param_".
    EXPECT_EQ(ExportFileNameFor("/\\:*", day, none), "INParam_20240131.oxp");
    EXPECT_TRUE(none);
}

TEST(AdsIniAlias, OnlyTheWordOssira4KeepsThePreviousAlias) {
    QTemporaryDir dir;
    const auto alias = [&](const QByteArray& content) {
        const QString path = dir.filePath("ads.ini");
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        return AliasFromAdsIni(path);
    };
    // The path itself is not returned: a value other than Ossira4 yields the alias Ossira5, and a
    // missing key or file yields Ossira4.
    EXPECT_EQ(alias("[Databases]\r\nOssira5=C:\\data\r\n"), "Ossira5");
    EXPECT_EQ(alias("[databases]\r\nossira5 = ./Data;L\r\n"), "Ossira5");
    EXPECT_EQ(alias("[Databases]\r\nOssira5=Ossira4\r\n"), "Ossira4");
    EXPECT_EQ(alias("[Databases]\r\nOther=x\r\n"), "Ossira4");
    EXPECT_EQ(AliasFromAdsIni(dir.filePath("missing.ini")), "Ossira4");
}

TEST(LanguageFile, TheLocaleFileOrTheEnglishOne) {
    QTemporaryDir dir;
    QFile(dir.filePath("Lang_DEU.ini")).open(QIODevice::WriteOnly);
    EXPECT_EQ(LanguageFilePath(dir.path(), "DEU"), dir.filePath("Lang_DEU.ini"));
    // The English path is returned although no such file exists here; the caller may get a path
    // that cannot be opened.
    EXPECT_EQ(LanguageFilePath(dir.path(), "FRA"), dir.filePath("Lang_ENG.ini"));
}

TEST_F(ReminderTest, TheLanguageFileGivesItsTextsAndDefaultsForWhatItLacks) {
    QFile file(QDir(installed.program.path()).filePath("Lang_ENG.ini"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Windows ini rules: Windows-1252, names without regard to case, the first key counts.
    file.write("; comment\r\n[messages]\r\nm34 = Bitte ein g\xFCltiges Datum\r\nM34=second\r\n");
    file.close();
    // The fixture's dm was created before this file was written, so a new module is needed to read
    // it.
    TDM other;
    EXPECT_EQ(other.LangText("Messages", "M34", "Please enter a valid date"), QString::fromUtf8("Bitte ein g\u00FCltiges Datum"));
    EXPECT_EQ(other.LangText("Messages", "M12", "Startdate not in sorting order"), "Startdate not in sorting order");
    EXPECT_EQ(other.LangText("Nowhere", "Info1", ""), "");
}

} // namespace
} // namespace harvel::test
