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

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(HandOff, UniqueTargetName)
{
    struct Case { QStringList existing; const char* name; const char* expected; };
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
    EXPECT_THROW(LoadConfig(path, *config), std::exception);
    config->ExportToPath = "/data/out/";
    config->LastFileAction = TFileAction::faSave;
    config->SplitToDiskettes = true;
    SaveConfig(path, *config);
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
    const auto write = [&](const QByteArray& text) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    write("[SharedDatabase]\r\n");
    EXPECT_THROW(LoadSharedDbInstallation(ini), std::runtime_error);
    // The key the old program had built in: even, and far too short.
    write("[SharedDatabase]\r\nPublicKeyModulus=3B92C0A7F16D4E85290BD3C6A1F74E58\r\nPublicKeyExponent=B1C7\r\n");
    EXPECT_THROW(LoadSharedDbInstallation(ini), std::runtime_error);
    write("[SharedDatabase]\r\nPublicKeyModulus=XYZ\r\n");
    EXPECT_THROW(LoadSharedDbInstallation(ini), std::runtime_error);
    const auto& key = test::ReceivingSideKeys().publicKey;
    write("[SharedDatabase]\r\nPublicKeyModulus=" + key.modulus.toHex() + "\r\nSupportMailAddress=support@example.org\r\n");
    const TSharedDbInstallation installation = LoadSharedDbInstallation(ini);
    EXPECT_EQ(installation.PublicKey.modulus, key.modulus);
    EXPECT_EQ(installation.PublicKey.exponent, key.exponent);
    // The address is the main program's setting, given by the host, not the file's.
    EXPECT_EQ(installation.SupportMailAddress, "");
    EXPECT_EQ(installation.MailCommand, "xdg-email");
}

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
    QString script(const char* body)
    {
        const QString path = dir.filePath("mailer.sh");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#!/bin/sh\n") + body + "\n");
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
    EXPECT_EQ(DoFileAction(context, TFileAction::faSave, "c", "IN1_20261215.oxp").Path,
              dir.filePath("out/IN1_20261215_20261216.oxp"));
    EXPECT_EQ(starts.last(), dir.filePath("out") + "/");
}

TEST_F(FileActions, MailThroughTheDesktopsMailProgram)
{
    const QString log = dir.filePath("args.txt");
    context.Installation.MailCommand = script(("printf '%s\\n' \"$@\" > '" + log + "'").toUtf8().constData());
    context.Installation.SupportMailAddress = "support@example.org";
    const THandOffResult r = DoFileAction(context, TFileAction::faEMail, "container", "IN1_20261215.oxp");
    EXPECT_EQ(r.Action, TFileAction::faEMail);
    EXPECT_EQ(r.Path, QDir(context.ExportTempFolder).filePath("IN1_20261215.oxp"));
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
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(config->LastFileAction, TFileAction::faEMail);
}

TEST(HandOff, ResetReminderCounter)
{
    test::TExportFixture f;
    ResetReminderCounter(f.Db(), {});
    EXPECT_EQ(f.Value("select Ignored from SDBRemind").toInt(), 0);
    f.Exec("delete from SDBRemind");
    ResetReminderCounter(f.Db(), {});
    EXPECT_EQ(f.Value("select count(*) from SDBRemind where Ignored = 0").toInt(), 1);
}

} // namespace
