/*
 * Checks how folder settings written in Windows or Unix style become clean paths, and how the
 * program folder they may start from is overridden and found by default. The fixture sets a
 * made-up folder before each test and clears it afterwards, because the override outlives a single
 * test. Expected results are plain text, and the folders need not exist.
 */
#include "shell/paths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace platform::shell;

namespace {

class PathsTest : public ::testing::Test {
protected:
    void SetUp() override { setProgramFolderForTesting(QStringLiteral("/opt/suite")); }
    void TearDown() override { setProgramFolderForTesting({}); }
};

TEST_F(PathsTest, ResolveProgramRelative)
{
    struct Case { const char* folder; const char* expected; };
    const Case cases[] = {
        {".\\Data", "/opt/suite/Data"},
        {".\\Data\\", "/opt/suite/Data"},
        {"./Data/Sub/", "/opt/suite/Data/Sub"},
        {".", "/opt/suite"},
        {".\\", "/opt/suite"},
        {".\\a\\..\\b", "/opt/suite/b"},
        {"/srv/ossira/", "/srv/ossira"},
        {"\\srv\\ossira", "/srv/ossira"},
        {"/srv//ossira/./db", "/srv/ossira/db"},
        {"..\\Data", "../Data"},       // only ".\" belongs to the program folder
        {".Data", ".Data"},
        {"Data\\Sub", "Data/Sub"},
        {"", ""},
    };
    // For ".\a\..\b" the separators turn round, the leading dot becomes /opt/suite, and "a/.."
    // cancels out, which leaves /opt/suite/b.
    for (const Case& c : cases)
        EXPECT_EQ(resolveProgramRelative(c.folder), c.expected) << c.folder;
}

TEST_F(PathsTest, WithTrailingSeparator)
{
    struct Case { const char* path; const char* expected; };
    const Case cases[] = {
        {"/opt/suite", "/opt/suite/"}, {"/opt/suite/", "/opt/suite/"}, {"/", "/"}, {"", ""},
    };
    // The root already ends in a separator, and an empty path stays empty, since adding one would
    // turn it into the root.
    for (const Case& c : cases)
        EXPECT_EQ(withTrailingSeparator(c.path), c.expected) << c.path;
}

TEST_F(PathsTest, ProgramFolderOverrideAndDefault)
{
    EXPECT_EQ(programFolder(), "/opt/suite");
    setProgramFolderForTesting(QStringLiteral("/tmp/x/"));
    // The override is stored without its trailing separator.
    EXPECT_EQ(programFolder(), "/tmp/x");
    setProgramFolderForTesting({});
    // Without an application object: the folder of this test program.
    EXPECT_TRUE(QFileInfo(programFolder() + QStringLiteral("/shell_tests")).isExecutable()) << programFolder().toStdString();
}

} // namespace
