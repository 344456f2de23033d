// The hand-off: the configuration file, the installation's key settings,
// UniqueTargetName, and the mail and save actions.
#include "exportcontainer.h"
#include "exportfixture.h"
#include "handoff.h"

#include "modelxml.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace harvel;

namespace {

// Creates an empty file. A failed ASSERT in a helper leaves just the helper: the test is marked as
// failed but its caller carries on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(HandOff, UniqueTargetName)
{
    struct Case { QStringList existing; const char* name; const char* expected; };
    // The counter is one above the highest found for the same base and extension, and gaps stay
    // unfilled: 0 and 4 give 5, while "other_9.oxp" has another base and does not count. A suffix
    // that is no number, such as "_x", or another extension leaves the counter at 0.
    const Case cases[] = {
        {{}, "IN4711_20261215.oxp", "IN4711_20261215_0.oxp"},
        {{"IN4711_20261215_0.oxp"}, "IN4711_20261215.oxp", "IN4711_20261215_1.oxp"},
        {{"IN4711_20261215_0.oxp", "IN4711_20261215_4.oxp", "other_9.oxp"}, "IN4711_20261215.oxp", "IN4711_20261215_5.oxp"},
        // A regular export's file of the same base: its date digits read as a counter.
        {{"IN4711_20261215.oxp"}, "IN4711_20261215.oxp", "IN4711_20261215_20261216.oxp"},
        {{"IN4711_20261215_x.oxp"}, "IN4711_20261215.oxp", "IN4711_20261215_0.oxp"},
        {{"IN4711_20261215_2.zip"}, "IN4711_20261215.oxp", "IN4711_20261215_0.oxp"},
    };
    for (const Case& c : cases) {
        // A fresh folder per case, since files left by an earlier case would raise the next
        // counter.
        QTemporaryDir dir;
        for (const QString& name : c.existing)
            touch(dir.filePath(name));
        EXPECT_EQ(UniqueTargetName(dir.path(), c.name), QString(c.expected)) << c.existing.join(",").toStdString();
    }
}

TEST(HandOff, ConfigFileRoundTrip)
{
    QTemporaryDir dir;
    const QString path = ConfigFilePath(dir.path());
    EXPECT_TRUE(path.endsWith("/Harvel.config"));
    auto config = Owned<TConfig>::make();
    // A missing file is an error for LoadConfig; it does not quietly yield defaults.
    EXPECT_THROW(LoadConfig(path, *config), std::exception);
    config->ExportToPath = "/data/out/";
    config->LastFileAction = TFileAction::faSave;
    config->SplitToDiskettes = true;
    SaveConfig(path, *config);
    // Pins the text on disk as well as the round trip: faSave is stored as 2 and true as 1.
    // Renumbering the enum would still pass the round trip alone, yet would misread configurations
    // already saved.
    EXPECT_TRUE(ReadFileBytes(path).contains("<Config ExportToPath=\"/data/out/\" LastFileAction=\"2\" SplitToDiskettes=\"1\"/>"));
    auto back = Owned<TConfig>::make();
    LoadConfig(path, *back);
    EXPECT_EQ(back->LastFileAction, TFileAction::faSave);
    EXPECT_EQ(back->ExportToPath, "/data/out/");
}

TEST(HandOff, TheInstallationNamesTheReceivingSidesKey)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("tablepasswords.ini");
    // Truncate makes each call replace the whole file, so no setting carries over from one case to
    // the next.
    const auto write = [&](const QByteArray& text) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    const auto& key = test::ReceivingSideKeys().publicKey;
    // A 2048-bit key: odd, its most significant byte C3 last.
    const QByteArray key2048 = "5b" + QByteArray(254, '\x5a').toHex() + "c3";
    // Key numbers are held most significant byte first, the reverse of the settings file: the
    // modulus written there as 3B92...4E58 is 584E...923B here, and the exponent B1C7 is C7B1.
    const platform::crypto::RsaKey defaultKey{
        QByteArray::fromHex("584EF7A1C6D30B29854E6DF1A7C0923B"), QByteArray::fromHex("C7B1")};
    struct Case {
        const char* what;
        QByteArray text;
        std::optional<platform::crypto::RsaKey> key; // none: refused
    };
    // Missing settings fall back to the default key, while a setting that is present but unusable
    // is refused rather than replaced by the default. Parity is decided by the first byte in the
    // file, the least significant one: 3B is odd, 3A is even. The modulus that is too short has 10
    // bytes.
    const Case cases[] = {
        {"no section", "", defaultKey},
        {"no key", "[SharedDatabase]\r\nSupportMailAddress=support@example.org\r\n", defaultKey},
        {"the default written in", "[SharedDatabase]\r\nPublicKeyModulus=3B92C0A7F16D4E85290BD3C6A1F74E58\r\nPublicKeyExponent=B1C7\r\n",
         defaultKey},
        {"a key of 1024 bits", "[SharedDatabase]\r\nPublicKeyModulus=" + test::KeyText(key.modulus) + "\r\n", key},
        {"a key of 2048 bits", "[SharedDatabase]\r\nPublicKeyModulus=" + key2048 + "\r\n", std::nullopt},
        {"not hexadecimal", "[SharedDatabase]\r\nPublicKeyModulus=XYZ\r\n", std::nullopt},
        {"an even modulus", "[SharedDatabase]\r\nPublicKeyModulus=3A92C0A7F16D4E85290BD3C6A1F74E58\r\n", std::nullopt},
        {"too short to pad", "[SharedDatabase]\r\nPublicKeyModulus=3B92C0A7F16D4E85290B\r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        write(c.text);
        if (!c.key) {
            // A refusal has to be a std::runtime_error that names the setting, so the user knows
            // which line to correct. ADD_FAILURE does not leave the function, so the remaining
            // cases still run.
            try {
                LoadSharedDbInstallation(ini);
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const std::runtime_error& e) {
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains("PublicKeyModulus")) << c.what << ": " << e.what();
            }
            continue;
        }
        const TSharedDbInstallation installation = LoadSharedDbInstallation(ini);
        EXPECT_EQ(installation.PublicKey.modulus, c.key->modulus) << c.what;
        EXPECT_EQ(installation.PublicKey.exponent, c.key->exponent) << c.what;
        // None of the cases sets a mail command, so this is the default.
        EXPECT_EQ(installation.MailCommand, "xdg-email");
    }
    // The loop above already checks that this key is refused; this part looks at the wording. The
    // size is given both ways, 2048 bits being 256 bytes.
    write("[SharedDatabase]\r\nPublicKeyModulus=" + key2048 + "\r\n");
    try {
        LoadSharedDbInstallation(ini);
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("2048 bits")) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("256 bytes")) << e.what();
    }
    // The address is the main program's setting, given by the host, not the file's.
    write("[SharedDatabase]\r\nSupportMailAddress=support@example.org\r\n");
    EXPECT_EQ(LoadSharedDbInstallation(ini).SupportMailAddress, "");
}

// Gives each test its own folder, configuration and action context, with callbacks that record
// instead of asking a user. The folder chooser notes where it was opened in starts and answers
// with chosen, where an empty optional stands for Cancel; resets counts how often the reminder was
// reset. The context points at config and its callbacks capture the test object, so neither may be
// replaced without setting the context up again.
class FileActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = Owned<TConfig>::make();
        context.Config = config.get();
        context.ConfigPath = ConfigFilePath(dir.path());
        context.ExportTempFolder = ExportTempDir(dir.path());
        context.ResetReminder = [this] { ++resets; };
        context.SelectFolder = [this](const QString& start) -> std::optional<QString> {
            starts << start;
            return chosen;
        };
        QDir(dir.path()).mkdir("out");
    }
    // Writes an executable shell script to serve as the mail program. The path is the same on each
    // call, so a new script replaces the previous one.
    QString script(const char* body)
    {
        const QString path = dir.filePath("mailer.sh");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\n") + body + "\n");
        // Closing flushes the text and releases the file; Linux refuses to execute a file that is
        // still open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QTemporaryDir dir;
    Owned<TConfig> config;
    TFileActionContext context;
    int resets = 0;
    QStringList starts;
    std::optional<QString> chosen;
};

TEST_F(FileActions, SaveIntoAChosenFolder)
{
    context.ExportFolderSetting = dir.filePath("out");
    // Cancelled: nothing written, the reminder stays.
    THandOffResult r = DoFileAction(context, TFileAction::faSave, "container", "IN1_20261215.oxp");
    EXPECT_EQ(r.Action, TFileAction::faNone);
    // The chooser opens at the configured folder with a slash appended. value(0) gives an empty
    // string if the chooser was not called, where an index would be out of range.
    EXPECT_EQ(starts.value(0), dir.filePath("out") + "/");
    EXPECT_EQ(resets, 0);
    chosen = dir.filePath("out");
    r = DoFileAction(context, TFileAction::faSave, "container", "IN1_20261215.oxp");
    EXPECT_EQ(r.Action, TFileAction::faSave);
    EXPECT_EQ(r.Path, dir.filePath("out/IN1_20261215.oxp"));
    EXPECT_EQ(ReadFileBytes(r.Path), QByteArray("container"));
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(config->ExportToPath, dir.filePath("out") + "/");
    EXPECT_EQ(config->LastFileAction, TFileAction::faSave);
    // The historical export's files get a counter.
    context.ExportMode = 2;
    // The first save left IN1_20261215.oxp in the folder, so its date digits are taken as the
    // counter and 20261215 + 1 gives 20261216. Without mode 2 the file keeps the plain name, as
    // the save before shows.
    EXPECT_EQ(DoFileAction(context, TFileAction::faSave, "c", "IN1_20261215.oxp").Path,
              dir.filePath("out/IN1_20261215_20261216.oxp"));
    EXPECT_EQ(starts.last(), dir.filePath("out") + "/");
}

TEST_F(FileActions, MailThroughTheDesktopsMailProgram)
{
    const QString log = dir.filePath("args.txt");
    // The script prints each argument on a line of its own. Quoting "$@" keeps arguments whole, so
    // "exported data" on one line proves that the subject arrived as a single argument.
    context.Installation.MailCommand = script(("printf '%s\\n' \"$@\" > '" + log + "'").toUtf8().constData());
    context.Installation.SupportMailAddress = "support@example.org";
    const THandOffResult r = DoFileAction(context, TFileAction::faEMail, "container", "IN1_20261215.oxp");
    EXPECT_EQ(r.Action, TFileAction::faEMail);
    EXPECT_EQ(r.Path, QDir(context.ExportTempFolder).filePath("IN1_20261215.oxp"));
    // Reading the log straight after the call relies on DoFileAction waiting for the mail program
    // to end. The exit code checked below needs the same.
    EXPECT_EQ(ReadFileBytes(log), ("--utf8\n--subject\nexported data\n--attach\n" + r.Path + "\nsupport@example.org\n").toUtf8());
    EXPECT_EQ(resets, 1);
    // A mail program that fails: the error names the file; the reminder stays.
    context.Installation.MailCommand = script("exit 3");
    try {
        DoFileAction(context, TFileAction::faEMail, "container", "IN1_20261215.oxp");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString(e.what()).startsWith("Can't launch default e-mail client"));
        EXPECT_TRUE(QString(e.what()).contains(r.Path));
    }
    // Still 1 from the mail that succeeded: a failed action must not silence the reminder, because
    // the data has not gone out.
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(config->LastFileAction, TFileAction::faEMail);
}

// A folder whose name holds a letter outside Windows-1252 cannot be
// remembered in the configuration: it is refused at once, nothing is written
// or remembered, and the next action of the run (a mail, a save elsewhere)
// goes as if it had not been chosen.
TEST_F(FileActions, AFolderTheConfigurationCannotStoreIsRefusedAndTheNextActionsGo)
{
    chosen = dir.filePath("out");
    // A first save that works gives the configuration a folder to keep, so the checks below can
    // tell "unchanged" from "empty".
    ASSERT_EQ(DoFileAction(context, TFileAction::faSave, "first", "IN1_20261214.oxp").Action, TFileAction::faSave);
    const QString remembered = dir.filePath("out") + "/";
    // The name mixes both kinds of letter: U+0141 is outside Windows-1252, while U+00F3 is inside
    // it, so the message should blame just the first.
    const QString lodz = dir.filePath(u"\u0141\u00F3dz-exports"_qs);
    ASSERT_TRUE(QDir().mkpath(lodz));
    chosen = lodz;
    try {
        DoFileAction(context, TFileAction::faSave, "container", "IN1_20261215.oxp");
        FAIL() << "the folder was taken";
    } catch (const std::runtime_error& e) {
        const QString text = QString::fromUtf8(e.what());
        EXPECT_TRUE(text.contains(lodz)) << e.what();
        EXPECT_TRUE(text.contains(u"(\u0141)"_qs)) << e.what();
        // The closing bracket matters in this check. The message also quotes the folder, where
        // U+00F3 is followed by "d", so searching for the letter alone would match there.
        EXPECT_FALSE(text.contains(u"\u00F3)"_qs)) << "a letter Windows-1252 has is named: " << e.what();
    }
    EXPECT_TRUE(QDir(lodz).isEmpty());
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(config->ExportToPath, remembered);
    // The mail of the same run.
    context.Installation.MailCommand = script("exit 0");
    const THandOffResult mailed = DoFileAction(context, TFileAction::faEMail, "container", "IN1_20261215.oxp");
    EXPECT_EQ(mailed.Action, TFileAction::faEMail);
    EXPECT_EQ(ReadFileBytes(mailed.Path), QByteArray("container"));
    EXPECT_EQ(resets, 2);
    // Read from the file, not from the config in memory, to show that the mail was stored together
    // with the earlier folder and not the refused one.
    auto stored = Owned<TConfig>::make();
    LoadConfig(context.ConfigPath, *stored);
    EXPECT_EQ(stored->LastFileAction, TFileAction::faEMail);
    EXPECT_EQ(stored->ExportToPath, remembered);
    // A folder of Western letters is stored as it is named.
    const QString western = dir.filePath(u"B\u00FCcher \u00C9t\u00E9"_qs);
    ASSERT_TRUE(QDir().mkpath(western));
    chosen = western;
    EXPECT_EQ(DoFileAction(context, TFileAction::faSave, "container", "IN1_20261215.oxp").Path,
              QDir(western).filePath("IN1_20261215.oxp"));
    LoadConfig(context.ConfigPath, *stored);
    EXPECT_EQ(stored->ExportToPath, western + "/");
}

// A configuration that cannot be written fails its action and takes the
// change back: the run holds what is stored, and once the file can be
// written again the next action stores its own choice.
TEST_F(FileActions, AConfigurationThatCannotBeWrittenKeepsWhatIsStored)
{
    chosen = dir.filePath("out");
    ASSERT_EQ(DoFileAction(context, TFileAction::faSave, "first", "IN1_20261214.oxp").Action, TFileAction::faSave);
    const QString path = context.ConfigPath;
    // A folder in the file's place makes the write fail even for root, which a read-only
    // permission would not.
    context.ConfigPath = dir.filePath("blocked");
    ASSERT_TRUE(QDir().mkpath(context.ConfigPath)); // a folder where the file should be
    // The mail program succeeds, so the exception below can be put down to the configuration.
    context.Installation.MailCommand = script("exit 0");
    EXPECT_THROW(DoFileAction(context, TFileAction::faEMail, "container", "IN1_20261215.oxp"), std::exception);
    // Memory has to go back to faSave along with the failure. If it kept faEMail, the run would
    // act on a choice that the file does not hold.
    EXPECT_EQ(config->LastFileAction, TFileAction::faSave);
    EXPECT_EQ(resets, 1);
    context.ConfigPath = path;
    EXPECT_EQ(DoFileAction(context, TFileAction::faEMail, "container", "IN1_20261215.oxp").Action, TFileAction::faEMail);
    auto stored = Owned<TConfig>::make();
    // The retry stores its own action and leaves the folder of the first save alone, as a mail has
    // no folder to remember.
    LoadConfig(path, *stored);
    EXPECT_EQ(stored->LastFileAction, TFileAction::faEMail);
    EXPECT_EQ(stored->ExportToPath, dir.filePath("out") + "/");
}

TEST(HandOff, ResetReminderCounter)
{
    test::TExportFixture f;
    // The fixture's row starts with Ignored at 3, so this call takes the branch that updates an
    // existing row; after the delete below, the second call has to insert one.
    ResetReminderCounter(f.Db(), {});
    EXPECT_EQ(f.Value("select Ignored from SDBRemind").toInt(), 0);
    f.Exec("delete from SDBRemind");
    ResetReminderCounter(f.Db(), {});
    // The row of an empty table carries the delay of a close and its switch on.
    EXPECT_EQ(f.Value("select count(*) from SDBRemind where Ignored = 0 and Stay = 4000 and Status = 0").toInt(), 1);
}


// RemoveClearTextLeftovers empties the work folder and returns the names of what it removed, at
// the top level only: DataForView stands for everything below it, even when that is just an empty
// subfolder.
TEST(ClearTextLeftovers, EverythingInTheWorkFolderGoesAndIsNamed)
{
    QTemporaryDir dir;
    const QString temp = dir.filePath("ExportTemp");
    EXPECT_EQ(RemoveClearTextLeftovers(temp), QStringList()); // no folder: nothing
    ASSERT_TRUE(QDir().mkpath(temp + "/DataForView/TempDB"));
    EXPECT_EQ(RemoveClearTextLeftovers(temp), QStringList({"DataForView"}));
    // The call before removed this tree, so it has to be made again before files can be placed in
    // it.
    ASSERT_TRUE(QDir().mkpath(temp + "/DataForView/TempDB"));
    for (const char* name : {"/DataForView/TempDB/tables.db", "/OsPatient.xml", "/.hidden", "/export_1.oxp"}) {
        QFile f(temp + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("clear text");
    }
    // The names come sorted by character code: the dot first, then capitals, then small letters,
    // which puts "export_1.oxp" after "OsPatient.xml". The nested tables.db is not listed by
    // itself.
    EXPECT_EQ(RemoveClearTextLeftovers(temp), QStringList({".hidden", "DataForView", "OsPatient.xml", "export_1.oxp"}));
    EXPECT_TRUE(QDir(temp).exists());
    // The work folder itself stays. Hidden is passed because isEmpty() skips hidden entries by
    // default and would overlook a surviving ".hidden".
    EXPECT_TRUE(QDir(temp).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(RemoveClearTextLeftovers(temp), QStringList());
    EXPECT_EQ(LeftoversRemovedText({"DataForView", "a.xml"}),
              "Removed what an earlier export left unencrypted in the work folder: DataForView, a.xml");
}

} // namespace
