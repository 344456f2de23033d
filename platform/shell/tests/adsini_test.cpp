/*
 * Checks how an alias in an ads.ini file is resolved to a folder and its server type letters. The
 * fixture writes the same file into a new temporary folder for each test and fixes the program
 * folder, a setting that outlives the fixture object and is therefore cleared in TearDown. Entries
 * that start with a dot are resolved against that program folder.
 */
#include "shell/adsini.h"
#include "shell/paths.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform::shell;

namespace {

class AdsIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProgramFolderForTesting(QStringLiteral("/opt/suite"));
        path_ = dir_.filePath("ads.ini");
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The Ossira5 entries in [Settings] and at the end are decoys: a lookup that ignored
        // sections would give /wrong/section, one that took the last repeat would give /repeated.
        file.write("[Settings]\r\n"
                   "Ossira5=/wrong/section;L\r\n"
                   "[Databases]\r\n"
                   "Ossira5=.\\Data;L\r\n"
                   "Remote=\\srv\\ossira\\;R\r\n"
                   "Absolute=/var/lib/ossira/;LR\r\n"
                   "NoLetters=.\\Data\\Sub\r\n"
                   "Spaced = .\\My Data ; L \r\n"
                   "NoFolder=;L\r\n"
                   "Empty=\r\n"
                   "Ossira5=/repeated;R\r\n");
    }
    void TearDown() override { setProgramFolderForTesting({}); }

    QTemporaryDir dir_;
    QString path_;
};

TEST_F(AdsIniTest, ResolvesAliases)
{
    struct Case { const char* alias; const char* folder; const char* serverTypes; };
    const Case cases[] = {
        {"Ossira5", "/opt/suite/Data", "L"},
        {"OSSIRA5", "/opt/suite/Data", "L"},
        {"Remote", "/srv/ossira", "R"},
        {"Absolute", "/var/lib/ossira", "LR"},
        {"NoLetters", "/opt/suite/Data/Sub", ""},
        {"Spaced", "/opt/suite/My Data", "L"},
    };
    for (const Case& c : cases) {
        const std::optional<AliasEntry> entry = resolveAlias(c.alias, path_);
        ASSERT_TRUE(entry.has_value()) << c.alias;
        EXPECT_EQ(entry->folder, c.folder) << c.alias;
        EXPECT_EQ(entry->serverTypes, c.serverTypes) << c.alias;
    }
}

TEST_F(AdsIniTest, NothingWithoutAFolder)
{
    // NoFolder has a type letter but no folder, which counts as no alias.
    for (const char* alias : {"Missing", "NoFolder", "Empty", ""})
        EXPECT_FALSE(resolveAlias(alias, path_).has_value()) << alias;
    EXPECT_FALSE(resolveAlias("Ossira5", dir_.filePath("missing.ini")).has_value());
}

TEST_F(AdsIniTest, DefaultPathIsInProgramFolder)
{
    EXPECT_EQ(defaultAdsIniPath(), "/opt/suite/ads.ini");
}

} // namespace
