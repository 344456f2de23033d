// The start-up data module on a real database folder: structure version,
// conversion, first-start encryption, the restructure script and the language rows.
#include "core/dminit.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"

#include "db/dberror.h"
#include "shell/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ossira5;
using namespace platform::db;

namespace {

// Columns mix text and number values in one table: a setting is found by Section and Entry and
// keeps its value in IntValue or StringValue. Config_ID is assigned by the engine unless an insert
// names it, which is how setStoredVersion can place a row at 285.
TableDef configDef() {
    TableDef d;
    d.name = "OsConfig";
    d.columns = {{"Section", FieldType::FixedText, 20}, {"Entry", FieldType::FixedText, 20},
                 {"IntValue", FieldType::Integer, 0},   {"StringValue", FieldType::FixedText, 100},
                 {"ZProtocol", FieldType::Integer, 0},  {"Config_ID", FieldType::AutoInc, 0}};
    d.indexes = {{"SECTIONENTRY", {"Section", "Entry", "ZProtocol"}, false, false, false}};
    return d;
}

class DmInitTest : public ::testing::Test {
protected:
    // Builds a plain, unencrypted database in the data folder. A test may call this again itself
    // after swapping in a new data folder.
    void SetUp() override {
        ASSERT_TRUE(program.isValid() && data.isValid() && work.isValid());
        platform::shell::setProgramFolderForTesting(program.path());
        previousCurrent = QDir::currentPath();
        // The tests look for the Rebuild.sql that RunRestructureScript writes in the work folder,
        // so that folder has to be the current one.
        QDir::setCurrent(work.path());
        // The password configuration is shared by the whole process, so each setup replaces it
        // with a new one.
        SetTablePasswordConfig(NewTablePasswordConfig());
        // This connection ends with the method. Left open, it would count as another user of the
        // tables and block the first-start encryption.
        Connection c("setup");
        c.setConnectPath(data.path());
        c.connect();
        c.createTable(configDef());
        TableDef pat;
        pat.name = "OsPatient";
        pat.columns = {{"Pat_ID", FieldType::AutoInc, 0}, {"LastName", FieldType::FixedText, 30}};
        c.createTable(pat);
        c.engine().execute("INSERT INTO OsPatient (LastName) VALUES ('Keepme')", {});
        for (const auto& [section, entry, value] :
             std::vector<std::tuple<QString, QString, QString>>{{"Language", "Language", "ENG"},
                                                                 {"Language", "PreviousLanguage", "DEU"},
                                                                 {"Backup", "Directory", ""}})
            c.engine().execute("INSERT INTO OsConfig (Section, \"Entry\", StringValue) VALUES (?, ?, ?)",
                               {section, entry, value});
    }
    void TearDown() override {
        QDir::setCurrent(previousCurrent);
        platform::shell::setProgramFolderForTesting({});
        // The environment outlives a test. A value left by one converter run would break a later
        // check that no converter ran.
        unsetenv("FAKE_CONVERTER_GOT");
    }

    // Adds the stored version row and, when configId285 is not negative, a second row whose
    // Config_ID is 285. The parameter is that row's IntValue, not its id: setStoredVersion(0,
    // 4100) stores version 0 and the value 4100 in row 285.
    void setStoredVersion(int version, int configId285 = -1) {
        Connection c("v");
        c.setConnectPath(data.path());
        c.connect();
        c.engine().execute("INSERT INTO OsConfig (Section, \"Entry\", IntValue) VALUES ('Startup', 'LastStructUpdate', ?)",
                           {version});
        if (configId285 >= 0)
            c.engine().execute("INSERT INTO OsConfig (Config_ID, Section, \"Entry\", IntValue) VALUES (285, 'Old', 'Version', ?)",
                               {configId285});
    }

    void writeFile(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // Takes the converter library from the converter folder beside the test executable and puts it
    // in the program folder. QFile::copy does not overwrite, so a second call in one test fails
    // unless the earlier copy has been removed.
    void installConverter() {
        const QString built = QFileInfo("/proc/self/exe").canonicalPath() + "/converter/libQuellar.so";
        ASSERT_TRUE(QFile::copy(built, program.path() + "/libQuellar.so"));
    }

    // Messages go to the list instead of the screen. The handler captures the fixture, so the
    // returned object must not outlive it.
    std::unique_ptr<TdmInit> newDm() {
        auto dm = std::make_unique<TdmInit>(data.path());
        dm->showMessage = [this](const QString& m) { messages << m; };
        return dm;
    }

    // Looks through a connection of its own, so the answer comes from the database in the data
    // folder and not from the state of a TdmInit. OsPatient stands for the whole database here.
    bool mainFileEncrypted() {
        Connection c("check");
        c.setConnectPath(data.path());
        c.connect();
        return c.engine().isEncrypted("OsPatient");
    }

    QTemporaryDir program, data, work;
    QString previousCurrent;
    // Gathers the messages of every TdmInit made in a test, so a test with several starts has to
    // clear it to judge one start alone.
    QStringList messages;
};

TEST(VersionToInt, JoinsTheFirstThreeNumbers) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"5.0.3.1", 5003}, {"5.1.12.0", 5112}, {"4.0.5.0", 4005}, {"abc", 0}, {"", 0}, {"5.x.3.1", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VersionToInt(c.text), c.expected) << c.text;
    EXPECT_EQ(SplitAtFirstDot("a.b.c"), std::make_pair(QString("a"), QString("b.c")));
    EXPECT_EQ(SplitAtFirstDot("abc"), std::make_pair(QString("abc"), QString()));
}

TEST_F(DmInitTest, AnAliasThatCannotBeResolvedEndsTheCreation) {
    EXPECT_THROW(TdmInit(QString(), program.path() + "/ads.ini"), DbError);
}

TEST_F(DmInitTest, StoredZeroWithoutRow285CountsAs4005AndIsConverted) {
    setStoredVersion(0);
    installConverter();
    auto dm = newDm();
    // The reader hands back the plain 0. Replacing it by 4005 happens later, inside
    // CheckDatabaseVersion.
    EXPECT_EQ(ReadLastStructUpdate(*dm), 0);
    CheckDatabaseVersion(*dm, "5.0.3.1");
    // The converter library runs inside this process, so the variable it sets with the version it
    // was given can be read here.
    EXPECT_STREQ(getenv("FAKE_CONVERTER_GOT"), "4005");
    EXPECT_TRUE(dm->OssiraConnection.isConnected());
    EXPECT_EQ(dm->OssiraConnection.connectPath(), data.path()); // from now on by folder
}

TEST_F(DmInitTest, Row285StandsInForAMissingVersion) {
    setStoredVersion(0, 4100);
    auto dm = newDm();
    EXPECT_EQ(ReadLastStructUpdate(*dm), 4100);
}

TEST_F(DmInitTest, AMissingConverterIsReportedAndTheStartGoesOn) {
    // 4500 lies below the program's 5003 and needs conversion, but no converter library is
    // installed in this test.
    setStoredVersion(4500);
    auto dm = newDm();
    CheckDatabaseVersion(*dm, "5.0.3.1");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("converter")) << messages[0].toStdString();
    EXPECT_TRUE(dm->OssiraConnection.isConnected());
}

TEST_F(DmInitTest, OldOrCurrentVersionsAreNotConvertedAndTheMarkerEncrypts) {
    // The two values lie on either side of the range that is converted: 4000 is too old, while
    // 5003 equals the program version 5.0.3.1.
    for (int stored : {4000, 5003}) {
        SCOPED_TRACE(stored);
        QTemporaryDir fresh;
        // The new folder is needed because SetUp creates the tables again. The previous database
        // moves into the local object and is deleted at the end of the round.
        data.swap(fresh);
        SetUp();
        setStoredVersion(stored);
        installConverter();
        {
            // The block closes this start's connection before the encryption state is checked and
            // the next start begins.
            auto dm = newDm();
            CheckDatabaseVersion(*dm, "5.0.3.1");
            EXPECT_EQ(getenv("FAKE_CONVERTER_GOT"), nullptr);
        }
        EXPECT_FALSE(mainFileEncrypted()); // no marker: nothing encrypted
        writeFile(FirstStartMarkerPath(), "");
        {
            auto dm = newDm();
            CheckDatabaseVersion(*dm, "5.0.3.1");
        }
        EXPECT_TRUE(mainFileEncrypted());
        // The program folder stays the same for both rounds. A marker left behind would make the
        // next round encrypt too early, and a library left behind would make the copy fail.
        QFile::remove(FirstStartMarkerPath());
        QFile::remove(program.path() + "/libQuellar.so");
    }
}

TEST_F(DmInitTest, AFirstEncryptionThatFailsIsReportedAndKeepsItsMarker) {
    setStoredVersion(5003);
    writeFile(FirstStartMarkerPath(), "");
    {
        // Another workstation has the database open: the file cannot be re-encrypted.
        Connection other("other workstation");
        other.setConnectPath(data.path());
        other.connect();
        auto dm = newDm();
        CheckDatabaseVersion(*dm, "5.0.3.1");
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains("could not encrypt")) << messages[0].toStdString();
        // One line per table, and the reason once.
        const QStringList lines = messages[0].split(u'\n');
        for (const char* table : {"OsPatient", "OsConfig"}) {
            // The first count finds lines that consist of the table name alone, the second finds
            // the name anywhere in the text. Together they show that the reason does not repeat
            // it.
            EXPECT_EQ(lines.count(QLatin1String(table)), 1) << messages[0].toStdString();
            EXPECT_EQ(messages[0].count(QLatin1String(table)), 1) << messages[0].toStdString();
        }
        EXPECT_EQ(lines.filter("Reason: ").size(), 1) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains("in use by another connection")) << messages[0].toStdString();
        // With the tables still plain, this call must leave the marker in place. After a
        // successful encryption the same call deletes it.
        RunRestructureScript(*dm, false);
    }
    EXPECT_FALSE(mainFileEncrypted());
    EXPECT_TRUE(QFile::exists(FirstStartMarkerPath())); // the next start tries again
    messages.clear();
    {
        // The other connection is closed by now, so this start can encrypt. The order matters:
        // CheckDatabaseVersion encrypts first, then RunRestructureScript removes the marker.
        auto dm = newDm();
        CheckDatabaseVersion(*dm, "5.0.3.1");
        RunRestructureScript(*dm, false);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
    EXPECT_TRUE(mainFileEncrypted());
    EXPECT_FALSE(QFile::exists(FirstStartMarkerPath()));
}

TEST_F(DmInitTest, APlainDatabaseIsRefusedOnceTheInstallationWasEncrypted) {
    setStoredVersion(5003);
    const QString settings = DefaultTablePasswordConfigPath();
    SaveTablePasswordConfig(CurrentTablePasswordConfig(), settings);
    // Keep a plain copy of the database as it was before the first start.
    QTemporaryDir plain;
    for (const QString& f : QDir(data.path()).entryList(QDir::Files))
        ASSERT_TRUE(QFile::copy(data.filePath(f), plain.filePath(f)));
    writeFile(FirstStartMarkerPath(), "");
    {
        auto dm = newDm();
        CheckDatabaseVersion(*dm, "5.0.3.1");
    }
    // Without the marker the next start is an ordinary one, so a plain file is no longer something
    // to encrypt but something to refuse.
    QFile::remove(FirstStartMarkerPath());
    EXPECT_TRUE(InstallationMarkedEncrypted(settings));
    // The encrypted file replaced by the plain one: the start stops and says which file.
    for (const QString& f : QDir(data.path()).entryList(QDir::Files)) {
        // Files that did not exist before the encryption are only deleted, so the folder ends up
        // exactly as it was copied.
        QFile::remove(data.filePath(f));
        if (QFile::exists(plain.filePath(f))) {
            ASSERT_TRUE(QFile::copy(plain.filePath(f), data.filePath(f)));
        }
    }
    // Created outside the try block: opening the plain database must still work, and the refusal
    // has to come from CheckDatabaseVersion.
    auto dm = newDm();
    try {
        CheckDatabaseVersion(*dm, "5.0.3.1");
        ADD_FAILURE() << "the start went on with a plain database";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromLocal8Bit(e.what()).contains(data.path() + "/tables.db")) << e.what();
    }
    EXPECT_FALSE(mainFileEncrypted());
}

TEST_F(DmInitTest, RestructureRunsEachStatementReportsFailuresAndDeletesTheMarker) {
    writeFile(FirstStartMarkerPath(), "");
    {
        // The first start's encryption is done.
        Connection c("encrypt");
        c.setConnectPath(data.path());
        c.connect();
        // Inside this block the name hides the fixture's work folder, which is used again further
        // down.
        Table work(&c, "AdsTable1", "");
        ASSERT_TRUE(EncryptTablesInFolder(0, c, work).isEmpty());
    }
    // The results match a cut of three characters from each line: "01=" goes completely, while
    // "4=XUPDATE" loses "4=X" and leaves a valid UPDATE. The empty entry 03 is skipped, and the
    // failing 02 does not stop the entries after it.
    writeFile(RavelinIniPath(), "[SQL]\r\n"
                                "01=UPDATE OsPatient SET LastName = 'Changed'\r\n"
                                "02=THIS IS NOT SQL\r\n"
                                "03=\r\n"
                                "01=UPDATE OsPatient SET LastName = 'Twice'\r\n"
                                "4=XUPDATE OsConfig SET IntValue = 7 WHERE Section = 'Backup'\r\n");
    auto dm = newDm();
    EXPECT_TRUE(RunRestructureScript(*dm, false).isEmpty()); // rows changed, no structure: no index rebuilt
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Error in 02=THIS IS NOT SQL : ")) << messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(FirstStartMarkerPath()));
    QFile rebuild(work.path() + "/Rebuild.sql");
    ASSERT_TRUE(rebuild.open(QIODevice::ReadOnly));
    // The file also lists the statement that failed, and without its key, whereas the error
    // message quotes the whole line with the key.
    EXPECT_EQ(QString::fromUtf8(rebuild.readAll()).split("\r\n", Qt::SkipEmptyParts),
              QStringList({"UPDATE OsPatient SET LastName = 'Changed'", "THIS IS NOT SQL",
                           "UPDATE OsConfig SET IntValue = 7 WHERE Section = 'Backup'"}));
    Query q(&dm->OssiraConnection, "q");
    // The tables were encrypted at the start of this test, so the query needs the password handler
    // before it opens.
    q.beforeOpen = EnableQueryEncryption;
    q.setSql("SELECT LastName FROM OsPatient");
    q.open();
    EXPECT_EQ(q.field("LastName").asString(), "Changed"); // a repeated key runs once, with its first text
    q.close();
    q.setSql("SELECT IntValue FROM OsConfig WHERE Section = 'Backup'");
    q.open();
    EXPECT_EQ(q.field("IntValue").asInteger(), 7); // a one-character key loses one character of its statement
}

TEST_F(DmInitTest, RestructureWithoutMarkerOrLanguageCopyDoesNothing) {
    writeFile(RavelinIniPath(), "[SQL]\r\n01=UPDATE OsPatient SET LastName = 'Changed'\r\n");
    auto dm = newDm();
    RunRestructureScript(*dm, false);
    EXPECT_FALSE(QFile::exists(work.path() + "/Rebuild.sql"));
    RunRestructureScript(*dm, true); // a language change runs it
    EXPECT_TRUE(QFile::exists(work.path() + "/Rebuild.sql"));
}

TEST_F(DmInitTest, RestructureRebuildsTheIndexesOfTheTablesItChangedOnly) {
    writeFile(FirstStartMarkerPath(), "");
    writeFile(RavelinIniPath(), "[SQL]\r\n"
                                "01=ALTER TABLE OsPatient ADD COLUMN Hospital CHAR(30)\r\n"
                                "02=UPDATE OsConfig SET IntValue = 1\r\n");
    auto dm = newDm();
    // Only the ALTER TABLE counts as a change of structure. OsConfig merely has rows updated and
    // is therefore missing from the result.
    EXPECT_EQ(RunRestructureScript(*dm, false), QStringList({"OsPatient"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    EXPECT_TRUE(dm->OssiraConnection.engine().tableDef("OsPatient").column("Hospital"));
}

TEST_F(DmInitTest, LanguageRowsAreReadAndWrittenAsValues) {
    auto dm = newDm();
    EXPECT_EQ(ReadLanguageSetting(*dm), "ENG");
    EXPECT_EQ(ReadPreviousLanguage(*dm), "DEU");
    // The apostrophe would end a text literal if the value were pasted into the SQL. Writing the
    // language also overwrites the previous one, so DEU is gone afterwards.
    WriteLanguageSetting(*dm, "F'R");
    EXPECT_EQ(ReadLanguageSetting(*dm), "F'R");
    EXPECT_EQ(ReadPreviousLanguage(*dm), "F'R");
    SetBackupDirectory(*dm);
    Query q(&dm->OssiraConnection, "q");
    q.setSql("SELECT StringValue FROM OsConfig WHERE Section = 'Backup'");
    q.open();
    // The setup stored an empty directory. SetBackupDirectory replaces it with the program folder,
    // closed by a slash.
    EXPECT_EQ(q.field("StringValue").asString(), program.path() + "/");
}

} // namespace
