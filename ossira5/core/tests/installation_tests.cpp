// A new installation beside the program, and a second start on it.
#include "core/dminit.h"
#include "core/installation.h"
#include "core/tablepasswordconfig.h"
#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/table.h"
#include "shell/inifile.h"
#include "shell/paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ossira5;

namespace {

class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override { platform::shell::setProgramFolderForTesting(program.path()); }
    void TearDown() override { platform::shell::setProgramFolderForTesting({}); }
    QTemporaryDir program;
};

TEST_F(InstallationTest, ANewInstallationGetsADatabaseAUserAndItsSettings) {
    const InstallationReport r = EnsureInstallation();
    EXPECT_TRUE(r.databaseCreated);
    EXPECT_EQ(r.dataFolder, program.path() + "/Data");
    EXPECT_TRUE(QFile::exists(program.path() + "/ads.ini"));
    EXPECT_TRUE(QFile::exists(FirstStartMarkerPath()));
    EXPECT_EQ(r.superuserPassword.size(), 10);
    // The guide of the Help buttons lies in the data folder.
    QFile guide(program.path() + "/Data/Ossira5Help.pdf");
    ASSERT_TRUE(guide.open(QIODevice::ReadOnly));
    EXPECT_TRUE(guide.readAll().startsWith("%PDF-"));

    platform::shell::IniFile settings(DefaultTablePasswordConfigPath());
    EXPECT_EQ(settings.readString("InitialUser", "Password"), r.superuserPassword);

    platform::db::Connection c("check");
    c.setAliasName("Ossira5");
    c.setPrivateTables({"OsParam", "Users41"});
    c.connect();
    platform::db::Table users(&c, "u", "Users41");
    EXPECT_TRUE(users.isEncrypted());
    users.afterOpen = SecondPasswordAfterOpen;
    users.open();
    ASSERT_EQ(users.recordCount(), 1);
    EXPECT_EQ(users["Username"].asString(), r.superuserName);
    EXPECT_EQ(users["Level"].asInteger(), 1);
    EXPECT_EQ(DecryptWithKey(users["Password"].asString(), CurrentTablePasswordConfig().UserPasswordKeyText),
              r.superuserPassword);
    EXPECT_TRUE(c.tableExists("OsConfig"));
}

TEST_F(InstallationTest, ASecondStartKeepsTheDatabase) {
    EnsureInstallation();
    const auto second = EnsureInstallation();
    EXPECT_FALSE(second.databaseCreated);
}

TEST_F(InstallationTest, ADatabaseWithoutItsSettingsIsAnError) {
    EnsureInstallation();
    QFile::remove(DefaultTablePasswordConfigPath());
    EXPECT_THROW(EnsureInstallation(), std::runtime_error);
}

} // namespace

namespace {

TEST_F(InstallationTest, ANewDatabaseHasTheStructureOfThisVersion) {
    EnsureInstallation();
    TdmInit dm;
    EXPECT_EQ(ReadLastStructUpdate(dm), VersionToInt(QStringLiteral(OSSIRA5_VERSION)));
}

} // namespace
