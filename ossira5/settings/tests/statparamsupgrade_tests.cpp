// The one-time upgrade of the statistics catalogue on a laid-out database and
// language folders beside it, with catalogues of the columns the export and
// the statistics use (some without the two text-id columns).
#include "settings/statparamsupgrade.h"

#include "core/dminit.h"
#include "core/tablepasswords.h"
#include "core/tests/installeddatabase.h"
#include "core/tests/pausedworkstation.h"

#include "db/connection.h"
#include "db/engine.h"
#include "db/query.h"
#include "db/tabledef.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>

using namespace ossira5;
using platform::db::Connection;
using platform::db::FieldType;
using platform::db::Query;

namespace {

// The two switches give the shapes the tests need. withTextIds adds the two text-id columns;
// withField = false leaves out ParameterField, which the INSERTs of fillCatalogue name and without
// which the upgrade is expected to fail.
platform::db::TableDef catalogueDef(bool withTextIds, bool withField = true) {
    platform::db::TableDef def;
    def.name = "OsStatParams";
    def.columns = {{"StatParam_ID", FieldType::AutoInc, 0}, {"Description", FieldType::FixedText, 60}};
    // The comma operator makes both pushes one statement, so the if without braces governs the two
    // columns together. Written as two statements, the second column would go into every
    // catalogue.
    if (withTextIds)
        def.columns.push_back({"Description_ID", FieldType::Integer, 0}), def.columns.push_back({"DescriptionParam_ID", FieldType::Integer, 0});
    def.columns.push_back({"ParameterTable", FieldType::FixedText, 20});
    if (withField)
        def.columns.push_back({"ParameterField", FieldType::FixedText, 30});
    for (const char* b : {"ExportEnabled", "Checked", "Enabled"})
        def.columns.push_back({b, FieldType::Boolean, 0});
    for (const char* t : {"ExportLookupTable", "ExportLookupField", "ExportLookupKeyField"})
        def.columns.push_back({t, FieldType::FixedText, 30});
    def.columns.push_back({"PositiveCompare", FieldType::FixedText, 10});
    return def;
}

// Changes go through the password helper; the reads in snapshot() and scalar() set
// EnableQueryEncryption instead, and must do so before open().
void run(Connection& c, const QString& sql) {
    Query q(&c, "exec");
    q.setSql(sql);
    ExecuteWithStatementPasswords(q);
}

// The rows are chosen for what the upgrade has to do with them: a table name without its final s,
// an old field name, a row entered twice, an outdated description, and Refer2 and Weight, which
// differ in whether they may still be exported afterwards. ExportEnabled starts as true in each
// row, so a false found later comes from the upgrade.
void fillCatalogue(Connection& c) {
    for (const char* row : {"'OsPatRisk', 'AFPAge', 'AFP age'", "'OsPatRisks', 'InhibinAge', 'Inhibin age'",
                            "'OsPatScan', 'CRL2', 'CRL 2'", "'OsPatScan', 'Nasal1', 'Nasal'", "'OsPatScan', 'Nasal1', 'Nasal'",
                            "'OsPatScan', 'GABPDOwnScan', 'old'", "'OsPatPreg', 'Refer2', 'Doctor 2'",
                            "'OsPatPreg', 'Weight', 'Weight'"})
        run(c, QStringLiteral("INSERT INTO OsStatParams (ParameterTable, ParameterField, Description, ExportEnabled) "
                               "VALUES (%1, true)").arg(QLatin1String(row)));
}

// Every row of a catalogue as text, in a fixed order.
QStringList snapshot(Connection& c) {
    // Sorted by contents and not by StatParam_ID, because a re-created row has another key and
    // would change its place.
    Query q(&c, "snapshot");
    q.beforeOpen = EnableQueryEncryption;
    q.setSql("SELECT * FROM OsStatParams ORDER BY ParameterTable, ParameterField, Description");
    q.open();
    QStringList rows;
    for (q.first(); !q.eof(); q.next()) {
        QStringList values;
        // The re-created rows get new keys: the catalogue is its contents.
        for (const auto& f : q.fields())
            if (f->fieldName().compare("StatParam_ID", Qt::CaseInsensitive) != 0)
                values << f->fieldName() + "=" + f->asString();
        // The field names go into the text with the values, so a column added or dropped between
        // two snapshots shows as a difference too.
        rows << values.join(';');
    }
    return rows;
}

// Without a row the result is an invalid QVariant, which reads as 0, false or an empty string.
// SELECT COUNT(*) gives a row even when nothing matches, so its 0 is a real count.
QVariant scalar(Connection& c, const QString& sql) {
    Query q(&c, "scalar");
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.fields().front()->value();
}

// Counts the steps, so that a test can compare them with the announced maximum and see that a run
// with nothing to do made none.
class RecordingProgress : public UpgradeProgress {
public:
    void setMaximum(int m) override { maximum = m; }
    void step() override { ++steps; }
    int maximum = 0, steps = 0;
};

// Each test gets its own installation, whose main folder holds an old catalogue; addLanguage puts
// language folders beneath it. engineKind() is virtual so that the two-workstation tests can reuse
// all this on another engine; SetUp runs after construction, when the override already answers.
class StatParamsUpgradeTest : public ::testing::Test, protected test::InstalledDatabase {
protected:
    virtual dbtest::EngineKind engineKind() const { return dbtest::EngineKind::Local; }
    void SetUp() override {
        install(engineKind());
        // A skip or fatal failure inside install() ends only install() itself, so SetUp has to
        // look and stop here before it uses a database that may not be there.
        if (IsSkipped() || HasFatalFailure())
            return;
        init = std::make_unique<TdmInit>();
        // Points into init and is valid only until TearDown resets it.
        data = &init->OssiraConnection;
        data->engine().enableEncryption("OsStatParams", MainTablePassword());
        // A catalogue of an older layout in place of the one a new database ships.
        if (data->tableExists("OsStatParams"))
            data->engine().dropTable("OsStatParams");
        // The main catalogue starts without the text-id columns, so the upgrade has to add them
        // here as well as in a language folder made with withTextIds = false.
        data->createTable(catalogueDef(false));
        fillCatalogue(*data);
        // ... and without the guard row a new database ships.
        data->engine().enableEncryption("OsConfig", MainTablePassword());
        // A run that finds the SP2 row reports ran as false and takes no step. Left in place, the
        // row would keep the tests from reaching the upgrade.
        data->engine().execute("DELETE FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" = 'SP2'", {});
    }
    // The connections close before uninstall(), since their folders belong to the installation. It
    // also runs when SetUp stopped early: the list is then empty and init null, and both lines do
    // nothing.
    void TearDown() override {
        languages.clear();
        init.reset();
        uninstall();
    }
    // Makes the folder below the main data folder, named by its code, as the upgrade looks for it.
    // The connection stays open for the test's queries until TearDown.
    Connection& addLanguage(const QString& code, bool withTextIds, bool withField = true) {
        const QString path = QDir(data->folder()).filePath(code);
        QDir().mkpath(path);
        auto c = std::make_unique<Connection>(code);
        c->setConnectPath(path);
        c->connect();
        c->createTable(catalogueDef(withTextIds, withField));
        // The rows name ParameterField, so a catalogue without that column stays empty.
        if (withField)
            fillCatalogue(*c);
        // The list holds pointers, so the references handed out earlier stay valid when it grows
        // with the next language.
        languages.push_back(std::move(c));
        return *languages.back();
    }
    std::unique_ptr<TdmInit> init;
    Connection* data = nullptr;
    std::vector<std::unique_ptr<Connection>> languages;
};

// The code is sought anywhere in the path and without regard to case: /data/ptg counts, and
// /DEUx/ENG counts through its DEU although the last folder is ENG.
TEST_F(StatParamsUpgradeTest, LocalisedFolders) {
    EXPECT_TRUE(IsLocalisedFolder("/data/DEU"));
    EXPECT_TRUE(IsLocalisedFolder("/data/ptg"));
    EXPECT_FALSE(IsLocalisedFolder("/data/ENG"));
    EXPECT_FALSE(IsLocalisedFolder("DEU/x")); // the first character does not count
    EXPECT_TRUE(IsLocalisedFolder("/DEUx/ENG"));
}

// Three starting shapes are upgraded in one run: the main catalogue and ENG without the text-id
// columns, DEU with them.
TEST_F(StatParamsUpgradeTest, UpgradesEveryFolderOnceAndTheSecondRunChangesNothing) {
    Connection& deu = addLanguage("DEU", true);
    Connection& eng = addLanguage("ENG", false);
    RecordingProgress progress;
    const auto first = InstallServicePack2(*init, &progress);
    EXPECT_TRUE(first.ran);
    EXPECT_TRUE(first.failed.isEmpty()) << first.failed.join('\n').toStdString();
    // The main folder comes first and is named by the empty string; the language folders follow by
    // their codes.
    EXPECT_EQ(first.upgraded, QStringList({"", "DEU", "ENG"}));
    EXPECT_EQ(progress.steps, progress.maximum);
    // Without this, 0 steps of 0 would pass the comparison above.
    EXPECT_GT(progress.steps, 0);

    // What is checked in the loop holds for each of the three catalogues; the trace names the
    // folder when one of them differs.
    for (Connection* c : {data, &deu, &eng}) {
        SCOPED_TRACE(c->folder().toStdString());
        const auto def = c->engine().tableDef("OsStatParams");
        EXPECT_TRUE(def.column("Description_ID"));
        EXPECT_TRUE(def.column("DescriptionParam_ID"));
        // Two equal Nasal1 rows went in and one is left.
        EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM OsStatParams WHERE ParameterField = 'Nasal1'").toInt(), 1);
        // Nasal1 and CRL2 carry their text ids in the main and the ENG catalogue too, unlike
        // InhAge, AFPAge and Weight, whose ids are checked for DEU after the loop.
        EXPECT_EQ(scalar(*c, "SELECT Description_ID FROM OsStatParams WHERE ParameterField = 'Nasal1'").toInt(), 400713);
        EXPECT_EQ(scalar(*c, "SELECT ExportLookupTable FROM OsStatParams WHERE ParameterField = 'Nasal1'").toString(), "OsNasal");
        // The row described as 'old' is replaced: one row is left, with the new description, not a
        // second one beside it.
        EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM OsStatParams WHERE ParameterField = 'GABPDOwnScan'").toInt(), 1);
        EXPECT_EQ(scalar(*c, "SELECT Description FROM OsStatParams WHERE ParameterField = 'GABPDOwnScan'").toString(),
                  "Gest.age BPD(own) at scan date");
        // Four OsPatScan rows went in, two of them the same Nasal1. Eight come out, so the upgrade
        // adds rows besides mending the old ones.
        EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM OsStatParams WHERE ParameterTable = 'OsPatScan'").toInt(), 8);
        EXPECT_EQ(scalar(*c, "SELECT Description FROM OsStatParams WHERE ParameterField = 'CRL2'").toString(), "CRL own table");
        EXPECT_EQ(scalar(*c, "SELECT Description_ID FROM OsStatParams WHERE ParameterField = 'CRL2'").toInt(), 400714);
        // InhibinAge has become InhAge. Asking for the table of the new name as well tells a
        // renamed row from a deleted one.
        EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM OsStatParams WHERE ParameterField = 'InhibinAge'").toInt(), 0);
        EXPECT_EQ(scalar(*c, "SELECT ParameterTable FROM OsStatParams WHERE ParameterField = 'InhAge'").toString(), "OsPatRisks");
        EXPECT_EQ(scalar(*c, "SELECT ParameterTable FROM OsStatParams WHERE ParameterField = 'AFPAge'").toString(), "OsPatRisks");
        // Both rows went in with true: Refer2 loses its export and Weight keeps it, so the upgrade
        // does not simply switch everything off.
        EXPECT_FALSE(scalar(*c, "SELECT ExportEnabled FROM OsStatParams WHERE ParameterField = 'Refer2'").toBool());
        EXPECT_TRUE(scalar(*c, "SELECT ExportEnabled FROM OsStatParams WHERE ParameterField = 'Weight'").toBool());
    }
    // Text ids only in the localised copies.
    EXPECT_EQ(scalar(deu, "SELECT Description_ID FROM OsStatParams WHERE ParameterField = 'InhAge'").toInt(), 400148);
    // A row filed under the old table name gets its id in the same run.
    EXPECT_EQ(scalar(deu, "SELECT Description_ID FROM OsStatParams WHERE ParameterField = 'AFPAge'").toInt(), 400143);
    EXPECT_EQ(scalar(deu, "SELECT Description_ID FROM OsStatParams WHERE ParameterField = 'Weight'").toInt(), 123);
    // The loop has shown that ENG now has the column and the Weight row, so a null here means that
    // the id was left unset.
    EXPECT_TRUE(scalar(eng, "SELECT Description_ID FROM OsStatParams WHERE ParameterField = 'Weight'").isNull());
    EXPECT_EQ(scalar(*data, "SELECT COUNT(*) FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" = 'SP2'").toInt(), 1);
    // Once all folders are done the plain SP2 row stands alone; no entry that continues after SP2
    // and a space may stay behind.
    EXPECT_EQ(scalar(*data, "SELECT COUNT(*) FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" LIKE 'SP2 %'").toInt(), 0);

    // Taken after the first run, one for each catalogue, to be compared with the state after the
    // second.
    const QStringList before[] = {snapshot(*data), snapshot(deu), snapshot(eng)};
    RecordingProgress again;
    const auto second = InstallServicePack2(*init, &again);
    EXPECT_FALSE(second.ran);
    EXPECT_EQ(again.steps, 0);
    EXPECT_EQ(snapshot(*data), before[0]);
    EXPECT_EQ(snapshot(deu), before[1]);
    EXPECT_EQ(snapshot(eng), before[2]);
}

// Calls the statements directly, past the guard row that stops a second InstallServicePack2. This
// shows that they can themselves be repeated on a catalogue already upgraded without adding or
// changing a row.
TEST_F(StatParamsUpgradeTest, TheStatementsGiveTheSameCatalogueWhenRunTwice) {
    UpgradeStatParams(*data, true, nullptr);
    const QStringList once = snapshot(*data);
    UpgradeStatParams(*data, true, nullptr);
    // Compared as one text with a row on each line, so that a failure prints the rows that differ.
    EXPECT_EQ(snapshot(*data).join('\n').toStdString(), once.join('\n').toStdString());
}

TEST_F(StatParamsUpgradeTest, AFolderThatFailsIsNamedAndTheOthersAreNotUpgradedAgain) {
    Connection& deu = addLanguage("DEU", true);
    addLanguage("FRA", true, false); // a catalogue without ParameterField cannot be upgraded
    const auto first = InstallServicePack2(*init);
    // One failing folder does not hold up the others: the main catalogue and DEU are reported as
    // upgraded in the same run.
    EXPECT_EQ(first.upgraded, QStringList({"", "DEU"}));
    // Asserted, since front() on an empty list is undefined.
    ASSERT_EQ(first.failed.size(), 1);
    EXPECT_TRUE(first.failed.front().contains("FRA")) << first.failed.front().toStdString();
    // The guard row waits until no folder fails; that is why the second run below reports ran as
    // true.
    EXPECT_EQ(scalar(*data, "SELECT COUNT(*) FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" = 'SP2'").toInt(), 0);
    // The failing folder's statements were undone together.
    // A row changed after the first run stays: DEU is not upgraded again.
    run(deu, "UPDATE OsStatParams SET ExportEnabled = true WHERE ParameterField = 'Refer2'");
    const auto second = InstallServicePack2(*init);
    EXPECT_TRUE(second.ran);
    EXPECT_TRUE(second.upgraded.isEmpty());
    EXPECT_EQ(second.failed.size(), 1);
    // The upgrade switches Refer2 off, so the true set by hand could not have lived through a
    // second upgrade of DEU.
    EXPECT_TRUE(scalar(deu, "SELECT ExportEnabled FROM OsStatParams WHERE ParameterField = 'Refer2'").toBool());
}

// Making the catalogue and dropping it again leaves a language folder that can be connected to but
// has no OsStatParams.
TEST_F(StatParamsUpgradeTest, AFolderWithoutTheCatalogueIsLeftAlone) {
    const QString path = QDir(data->folder()).filePath("ITA");
    QDir().mkpath(path);
    {
        // The inner block closes this connection before the upgrade opens the same folder.
        Connection c("ITA");
        c.setConnectPath(path);
        c.connect();
        c.createTable(catalogueDef(true));
        c.engine().dropTable("OsStatParams");
    }
    const auto result = InstallServicePack2(*init);
    EXPECT_TRUE(result.failed.isEmpty());
    // With nothing to upgrade, the folder counts as done and not as failed.
    EXPECT_EQ(result.upgraded, QStringList({"", "ITA"}));
}

// ---- Two workstations starting at one moment ----

constexpr const char* kOtherFolder = "OSSIRA_STATPARAMS_OTHER_WORKSTATION"; // its program folder

// Run as a child process: another workstation's start upgrades the catalogue.
TEST(StatParamsOtherWorkstation, Upgrades) {
    const QString folder = qEnvironmentVariable(kOtherFolder);
    // The variable is set only for the child process, so an ordinary run of all tests passes over
    // this one.
    if (folder.isEmpty())
        GTEST_SKIP() << "run by Engines/StatParamsTwoWorkstationsTest.*";
    platform::shell::setProgramFolderForTesting(folder);
    // The child shares the program folder with its parent but gets a data home of its own, which
    // keeps the per-user files of the two apart.
    qputenv("XDG_DATA_HOME", (folder + "/home-other").toUtf8());
    EnsureInstallation();
    {
        // The inner block destroys init before the program folder is set back.
        TdmInit init;
        const auto result = InstallServicePack2(init);
        EXPECT_TRUE(result.ran);
        EXPECT_TRUE(result.failed.isEmpty()) << result.failed.join('\n').toStdString();
    }
    platform::shell::setProgramFolderForTesting({});
}

class StatParamsTwoWorkstationsTest : public StatParamsUpgradeTest,
                                      public ::testing::WithParamInterface<dbtest::EngineKind> {
protected:
    dbtest::EngineKind engineKind() const override { return GetParam(); }
};

// The other workstation upgrades and stands in its transaction; this one
// starts meanwhile and leaves the upgrade to it (the other goes on a moment
// later, while this one may be waiting): one upgrade, no row made twice.
TEST_P(StatParamsTwoWorkstationsTest, TwoStartsAtOneMomentUpgradeTheCatalogueOnce) {
    test::PausedWorkstation other;
    // The child learns this installation's program folder through the environment, so both
    // processes work on the same database.
    other.start(program.path(), QStringLiteral("StatParamsOtherWorkstation.Upgrades"), "statparams-upgrading",
                {{kOtherFolder, program.path()}});
    if (HasFatalFailure())
        return;
    StatParamsUpgradeResult here;
    other.whileItStands([&] { here = InstallServicePack2(*init); });
    // Waits for the child's result before the counts below, which need its upgrade to be complete.
    other.expectPassed();
    EXPECT_FALSE(here.ran);
    EXPECT_EQ(scalar(*data, "SELECT COUNT(*) FROM OsStatParams WHERE ParameterField = 'Nasal1'").toInt(), 1);
    // Eight, as after a single upgrade; had both workstations added their rows, there would be
    // more.
    EXPECT_EQ(scalar(*data, "SELECT COUNT(*) FROM OsStatParams WHERE ParameterTable = 'OsPatScan'").toInt(), 8);
    EXPECT_EQ(scalar(*data, "SELECT COUNT(*) FROM OsConfig WHERE Section = 'Startup' AND \"Entry\" = 'SP2'").toInt(), 1);
    // A later start finds the guard row the other workstation wrote and leaves the catalogue
    // alone.
    EXPECT_FALSE(InstallServicePack2(*init).ran);
}

INSTANTIATE_ON_BOTH_ENGINES(StatParamsTwoWorkstationsTest);

} // namespace
