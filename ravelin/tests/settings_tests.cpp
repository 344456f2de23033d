// Where the run finds its installation, its database folder and its file:
// the settings beside the program, ads.ini, Ravelin.INI and FIRSTSTART.
#include "databasefolder.h"
#include "installationfixture.h"
#include "installationplace.h"
#include "maintenancerun.h"
#include "ravelinini.h"

#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace ravelin;
using ravelin::test::writeFile;

namespace {

// Runs f and returns the text of the std::exception it throws, or an empty string when it throws
// nothing. An empty string contains none of the expected parts and equals none of the expected
// messages, so the checks below also fail when no exception came.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The first parameter has to match as a whole: a longer word or a leading blank is not taken, and
// FIRSTSTART in second place does not count.
TEST(FirstStart, TheFirstParameterInAnyCase) {
    const struct {
        QStringList parameters;
        bool firstStart;
    } cases[] = {
        {{"FIRSTSTART"}, true},          {{"firststart"}, true}, {{"FirstStart", "more"}, true},
        {{}, false},                     {{"other", "FIRSTSTART"}, false},
        {{"FIRSTSTART2"}, false},        {{" FIRSTSTART"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsFirstStart(c.parameters), c.firstStart) << c.parameters.join(' ').toStdString();
}

// Only the installation folder is created here, not the database folders, so the rule has to give
// its answer from the text of ads.ini.
TEST(DatabaseFolderRule, AliasOfAdsIniInTheInstallationFolder) {
    QTemporaryDir dir;
    const QString inst = dir.filePath("Program Files/Lab");
    ASSERT_TRUE(QDir().mkpath(inst));
    const struct {
        const char* adsIni; // empty: no ads.ini
        const char* alias;
        QString expected;
    } cases[] = {
        {"[Databases]\r\nOssira5=.\\db;A\r\n", "Ossira5", inst + "/db/"},       // ".\" and the ";A" marker
        {"[Databases]\r\nOssira5=./Data;L\r\n", "Ossira5", inst + "/Data/"},    // as the first start writes it
        {"[Databases]\r\nossira5=.\\db\\\r\n", "OSSIRA5", inst + "/db/"},       // alias in any case, trailing "\"
        {"[Databases]\r\nLab=/srv/lab data/db;L\r\n", "Lab", "/srv/lab data/db/"}, // absolute
        {"[Databases]\r\nOther=./x;L\r\n", "Ossira5", inst + "/db/"},          // no entry: the default
        {"", "Ossira5", inst + "/db/"},                                         // no ads.ini: the default
    };
    for (const auto& c : cases) {
        // The rows share one folder. Without this the last row would still find the ads.ini of the
        // row before it and would not test the missing file.
        QFile::remove(inst + "/ads.ini");
        // An empty text stands for no file at all, not for an empty file.
        if (*c.adsIni)
            writeFile(inst + "/ads.ini", c.adsIni);
        // The result ends in one "/" however the entry ends: ".\db;A" and ".\db\" both give the
        // installation folder followed by "/db/".
        EXPECT_EQ(FindDatabaseFolder(inst, c.alias).folder, c.expected) << c.adsIni;
    }
}

TEST(InstallationFolder, TheProgramFolderOrAnAbsoluteSetting) {
    QTemporaryDir program;
    QTemporaryDir other;
    // Without settings: the program's own folder and the default timeout.
    InstallationPlace place = LocateInstallation(program.path());
    EXPECT_EQ(place.folder, program.path());
    EXPECT_EQ(place.batchTimeoutSeconds, 300);

    // The settings are looked for in the program's folder, also when they move the installation to
    // another one.
    const QString settings = program.filePath("tablepasswords.ini");
    writeFile(settings, ("[Ravelin]\r\nInstallationFolder=" + other.path() + "\r\nBatchTimeoutSeconds=20\r\n").toUtf8());
    place = LocateInstallation(program.path());
    EXPECT_EQ(place.folder, other.path());
    EXPECT_EQ(place.batchTimeoutSeconds, 20);

    // Each row has one bad value and is otherwise valid. The timeout rows name no folder, so the
    // program's own existing folder applies and the timeout alone makes them fail; 0 is refused
    // just as a word is.
    const struct {
        QByteArray settings;
        const char* expected; // a part of the message
    } errors[] = {
        {"[Ravelin]\r\nInstallationFolder=relative/inst\r\n", "must be an absolute folder, not \"relative/inst\""},
        {"[Ravelin]\r\nInstallationFolder=/no/such/installation\r\n",
         "The installation folder /no/such/installation ([Ravelin] InstallationFolder in "},
        {"[Ravelin]\r\nBatchTimeoutSeconds=0\r\n", "BatchTimeoutSeconds in "},
        {"[Ravelin]\r\nBatchTimeoutSeconds=ten\r\n", "not \"ten\""},
    };
    for (const auto& e : errors) {
        writeFile(settings, e.settings);
        const std::string message = failureOf([&] { LocateInstallation(program.path()); });
        EXPECT_NE(message.find(e.expected), std::string::npos) << message;
    }
    // Settings that others may change are not taken.
    writeFile(settings, "[Ravelin]\r\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteGroup);
    // The file's content sets nothing and would give the defaults, so the group's write permission
    // is the one cause of this failure.
    EXPECT_NE(failureOf([&] { LocateInstallation(program.path()); }).find(settings.toStdString() + " may be changed"),
              std::string::npos);
}

TEST(InstallationFolder, AMissingProgramFolderIsNamed) {
    // The part in parentheses tells where the folder came from: here the program's own folder, in
    // the test above the setting and its file.
    EXPECT_EQ(failureOf([] { LocateInstallation("/no/such/program"); }),
              "The installation folder /no/such/program (the program's own folder) does not exist.");
}

// One file is written again and again under the same path, so each check depends on the text
// written last before it.
TEST(RavelinIniFile, SectionsInFileOrderAndItsChecks) {
    QTemporaryDir dir;
    const QString path = RavelinIniPath(dir.path());
    writeFile(path, "[General]\r\nCaption=Lab maintenance\r\nDBAlias=Lab\r\nSQL2Path=./Second\r\n"
                    "[Batch]\r\n02=echo two\r\n01=echo one\r\n"
                    "[SQL]\r\n01=UPDATE a SET b = 1;\r\n"
                    "[FinalMessage]\r\n01=Done.\r\n02=\r\n03=Call the laboratory.\r\n");
    const RavelinIni ini = ReadRavelinIni(path);
    EXPECT_EQ(ini.dbAlias, "Lab");
    EXPECT_EQ(ini.sql2Path, "./Second");
    // The numbers do not sort the entries: 02 stands before 01 in the file and stays first in the
    // list.
    EXPECT_EQ(ini.batch, QStringList({"echo two", "echo one"}));
    EXPECT_EQ(ini.sql, QStringList({"UPDATE a SET b = 1;"}));
    // A list without a section in the file is empty and is no error.
    EXPECT_TRUE(ini.sql2.isEmpty());
    // The entry 02 has no text and is left out, so three entries give two lines.
    EXPECT_EQ(ini.finalMessage, QStringList({"Done.", "Call the laboratory."}));
    EXPECT_EQ(ReadCaption(path), "Lab maintenance");
    // Reading the caption does not fail on a missing file but falls back to a fixed title, whereas
    // ReadRavelinIni throws for the same case below.
    EXPECT_EQ(ReadCaption(dir.filePath("missing.ini")), "OSSIRA");

    // Defaults of [General].
    writeFile(path, "[Batch]\r\n01=true\r\n");
    EXPECT_EQ(ReadRavelinIni(path).dbAlias, "Ossira5");

    // Keys of one digit and of three digits are refused where 01 is accepted, and the message
    // quotes the line with its section. The last row has valid content, so its write permission
    // for others alone makes it fail.
    const struct {
        QByteArray content;
        QFileDevice::Permissions permissions;
        std::string expected;
    } errors[] = {
        {"[SQL]\r\n1=DELETE FROM OsPatient\r\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner,
         "The line \"1=DELETE FROM OsPatient\" of [SQL] in " + path.toStdString()},
        {"[Batch]\r\n001=rm -r x\r\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner, "\"001=rm -r x\" of [Batch]"},
        {"[Batch]\r\n01=true\r\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteOther,
         "The maintenance file " + path.toStdString() + " may be changed by other users"},
    };
    for (const auto& e : errors) {
        writeFile(path, e.content, e.permissions);
        const std::string message = failureOf([&] { ReadRavelinIni(path); });
        EXPECT_NE(message.find(e.expected), std::string::npos) << message;
    }
    QFile::remove(path);
    // The whole message is compared here, not a part of it, so a change of its wording has to be
    // made in this test too.
    EXPECT_EQ(failureOf([&] { ReadRavelinIni(path); }),
              "The maintenance file " + path.toStdString() + " does not exist. Nothing was run.");
}

} // namespace
