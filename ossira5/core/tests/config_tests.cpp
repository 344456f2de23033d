// The typed accessors of the configuration table.
#include "configfixture.h"

#include "core/config.h"

#include "db/dberror.h"

#include <functional>

namespace ossira5::test {
namespace {

using platform::db::DataSetState;
using platform::db::DbError;

using ConfigFixtureTest = ConfigFixture;

// Covers the three states a row can be in for a reader: its value column is set, only its default
// column is set, or neither is. A fourth read asks for a row that does not exist. The same steps
// run for all four types, with each reader's result wrapped in a QVariant so that one loop can
// compare them.
TEST_F(ConfigFixtureTest, ReadersTakeValueThenDefaultColumnThenCallersDefault) {
    using Read = std::function<QVariant(const QString& entry, const QVariant& callerDefault)>;
    auto& t = config;
    const struct {
        const char* section;
        const char* valueColumn;
        const char* defaultColumn;
        // Int, String and Float use four different results, such as 7, 5, 9 and 0, so a wrong
        // source shows up at once. Bool has only two values: its DefaultOnly step cannot tell the
        // default column from the caller's default, as both are true.
        QVariant value, defaultValue, callerDefault, empty;
        Read read;
    } cases[] = {
        {"Bool", "BoolValue", "DefaultBoolValue", false, true, true, false,
         [&](const QString& e, const QVariant& d) { return QVariant(ReadConfigBool(t, "Bool", e, d.toBool())); }},
        {"Int", "IntValue", "DefaultIntValue", 7, 5, 9, 0,
         [&](const QString& e, const QVariant& d) { return QVariant(ReadConfigInt(t, "Int", e, d.toInt())); }},
        {"String", "StringValue", "DefaultStringValue", "value", "default", "caller", "",
         [&](const QString& e, const QVariant& d) { return QVariant(ReadConfigString(t, "String", e, d.toString())); }},
        {"Float", "FloatValue", "DefaultFloatValue", 1.5, 2.5, 3.5, 0.0,
         [&](const QString& e, const QVariant& d) { return QVariant(ReadConfigFloat(t, "Float", e, d.toDouble())); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        store(c.section, "Both", {{c.valueColumn, c.value}, {c.defaultColumn, c.defaultValue}});
        store(c.section, "DefaultOnly", {{c.defaultColumn, c.defaultValue}});
        // ConfigLevel is neither of the typed columns, so the row exists while both columns the
        // reader looks at stay null.
        store(c.section, "Neither", {{"ConfigLevel", 1}});
        EXPECT_EQ(c.read("Both", c.callerDefault), c.value);
        EXPECT_EQ(c.read("DefaultOnly", c.callerDefault), c.defaultValue);
        EXPECT_EQ(c.read("Neither", c.callerDefault), c.empty); // never the caller's default
        // Only a row that is not there at all brings the caller's default back.
        EXPECT_EQ(c.read("Missing", c.callerDefault), c.callerDefault);
    }
    // Four sections with three stored entries each make 12. Had the reads of "Missing" added rows,
    // there would be 16.
    EXPECT_EQ(rowCount(), 12); // reading wrote nothing
}

TEST_F(ConfigFixtureTest, NamesCompareWithoutCaseButEveryBlankCounts) {
    store("startup", "lastexportdate", {{"FloatValue", 45000.5}});
    // The entry name holds two blanks. The read with both finds the stored false; the read with a
    // single blank finds no row and returns the caller's true.
    store("2nd Trimester", "Prefer  HCG", {{"BoolValue", false}});
    EXPECT_EQ(ReadConfigFloat(config, "Startup", "LastExportDate", 0), 45000.5);
    EXPECT_FALSE(ReadConfigBool(config, "2nd Trimester", "Prefer  HCG", true));
    EXPECT_TRUE(ReadConfigBool(config, "2nd Trimester", "Prefer HCG", true));
}

TEST_F(ConfigFixtureTest, OnlyGeneralRowsAndThoseOfTheCurrentProtocolAreSeen) {
    // Rows go in through `raw`, which has no filter. `config` admits only a null ZProtocol or
    // 40101, so this row is hidden from the readers and T21 falls back to the caller's 250, while
    // T18 yields its stored 120.
    store("Cut Off", "T21", {{"IntValue", 300}}, 40102);
    store("Cut Off", "T18", {{"IntValue", 120}}, 40101);
    EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T21", 250), 250);
    EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T18", 100), 120);

    WriteConfigInt(config, "Cut Off", "T21", 270); // a general row beside the other protocol's
    EXPECT_EQ(stored("Cut Off", "T21", "IntValue"), QVariant(270));
    EXPECT_EQ(stored("Cut Off", "T21", "IntValue", 40102), QVariant(300));
    EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T21", 250), 270);
}

// A batch of reports reads its settings once: a change made beside the
// readers meanwhile is not seen until the kept settings go; a write through
// the writers is.
TEST_F(ConfigFixtureTest, KeptSettingsAreReadOnceWhileTheyLive) {
    store("Cut Off", "T21", {{"IntValue", 250}});
    store("Units", "AFP", {{"StringValue", "IU/ml"}});
    // A second, unfiltered table object on the same OsConfig and connection. It shows that kept
    // readings belong to the table object they were read through, not to the stored table.
    platform::db::Table other{&conn, QStringLiteral("other"), QStringLiteral("OsConfig")};
    other.open();
    {
        const KeptSettings kept(config);
        EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T21", 1), 250);
        // This store goes through `raw` and not through the writers, so it does not drop what is
        // kept. The refresh after it lets `config` see the 300, which means the 250 read next can
        // only be the kept reading.
        store("Cut Off", "T21", {{"IntValue", 300}});
        config.refresh();
        EXPECT_EQ(ReadConfigInt(config, "cut off", "t21", 1), 250);     // kept, whatever the case of its names
        EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T21", 2), 300);     // another default is another reading
        EXPECT_EQ(ReadConfigString(config, "Cut Off", "T21", ""), "");  // another type too
        EXPECT_EQ(ReadConfigInt(other, "Cut Off", "T21", 1), 300);      // another table is not kept
        EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T18", 100), 100);   // a missing row: the default, kept too
        store("Cut Off", "T18", {{"IntValue", 120}});
        config.refresh();
        EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T18", 100), 100);
        // The write concerns Units/AFP, yet the next read of Cut Off/T21 gives 300 instead of the
        // kept 250: a write drops the other entries' readings too, not just its own.
        WriteConfigString(config, "Units", "AFP", "ng/ml");              // a write forgets what was kept
        EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T21", 1), 300);
        EXPECT_EQ(ReadConfigString(config, "Units", "AFP", ""), "ng/ml");
    }
    EXPECT_EQ(ReadConfigInt(config, "Cut Off", "T18", 100), 120);
}

TEST_F(ConfigFixtureTest, WriteAppendsAGeneralRowOnceAndThenUpdatesIt) {
    WriteConfigFloat(config, "Backup", "LastCleanup", 45123.25);
    ASSERT_EQ(rowCount(), 1);
    // rowCount() has just refreshed `raw`, and the table holds one row, so the first row is the
    // one written.
    raw.first();
    EXPECT_EQ(raw["Section"].asString(), "Backup");
    EXPECT_EQ(raw["Entry"].asString(), "LastCleanup");
    EXPECT_EQ(raw["FloatValue"].asFloat(), 45123.25);
    EXPECT_TRUE(raw["ZProtocol"].isNull());
    EXPECT_TRUE(raw["UserConfigurable"].isNull());

    WriteConfigFloat(config, "backup", "LASTCLEANUP", 45124.0);
    EXPECT_EQ(rowCount(), 1);
    // stored() looks names up exactly as given, so finding the new value under "Backup" and
    // "LastCleanup" also shows that the update left the names as first written.
    EXPECT_EQ(stored("Backup", "LastCleanup", "FloatValue"), QVariant(45124.0));
    EXPECT_EQ(config.state(), DataSetState::Browse);
}

TEST_F(ConfigFixtureTest, WriteChangesOnlyTheColumnOfItsType) {
    store("ActMedian", "AFP", {{"BoolValue", true}, {"IntValue", 3}, {"StringValue", "x"}});
    WriteConfigInt(config, "ActMedian", "AFP", 4);
    WriteConfigString(config, "ActMedian", "AFP", "y");
    EXPECT_EQ(stored("ActMedian", "AFP", "BoolValue"), QVariant(true));
    EXPECT_EQ(stored("ActMedian", "AFP", "IntValue"), QVariant(4));
    EXPECT_EQ(stored("ActMedian", "AFP", "StringValue"), QVariant("y"));
    EXPECT_TRUE(stored("ActMedian", "AFP", "FloatValue").isNull());
}

// Runs `write`, expects a DbError with `code` whose text names `operation`,
// and returns the text.
QString expectRefused(const std::function<void()>& write, int code, const QString& operation) {
    try {
        write();
        // A non-fatal failure is used because the fatal assertions of GoogleTest return without a
        // value and so cannot stand in a function that returns a QString.
        ADD_FAILURE() << "the write succeeded";
    } catch (const DbError& e) {
        EXPECT_EQ(e.code(), code) << e.what();
        // The colon closes the name: the text must begin with the whole operation, such as
        // "WriteConfigFloat Backup;NewEntry:", and not merely with a part of it.
        EXPECT_TRUE(e.text().startsWith(operation + ":")) << e.what();
        return e.text();
    }
    return {};
}

TEST_F(ConfigFixtureTest, AFailedWriteCancelsTheEditAndReports) {
    store("Backup", "LastCleanup", {{"FloatValue", 1.0}});
    // The hook throws when the row is about to be posted, after the writer has begun its edit or
    // append. Its own text starts with "post TblConfig", so the check of the prefix also shows
    // that the writer puts its operation in front while keeping the code and the reason.
    config.beforePost = [](platform::db::Dataset&) {
        throw DbError("post TblConfig", platform::db::ErrLockFailed, "the row is locked by another program");
    };
    for (const char* entry : {"LastCleanup", "NewEntry"}) { // an existing row, a new row
        SCOPED_TRACE(entry);
        const QString text = expectRefused([&] { WriteConfigFloat(config, "Backup", entry, 2.0); },
                                           platform::db::ErrLockFailed, QStringLiteral("WriteConfigFloat Backup;") + entry);
        EXPECT_TRUE(text.contains("locked by another program")) << text.toStdString();
        EXPECT_EQ(config.state(), DataSetState::Browse);
    }
    // The cancelled append of NewEntry left no row behind.
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(stored("Backup", "LastCleanup", "FloatValue"), QVariant(1.0));

    config.beforePost = nullptr; // the table is usable again
    WriteConfigFloat(config, "Backup", "LastCleanup", 3.0);
    EXPECT_EQ(stored("Backup", "LastCleanup", "FloatValue"), QVariant(3.0));
}

TEST_F(ConfigFixtureTest, TextLongerThanItsColumnIsRefused) {
    store("Report", "DesignTriple", {{"StringValue", "Old"}});
    // Exactly the 100 characters that StringValue holds. One more is refused below, and this
    // length itself is accepted at the end and read back uncut.
    const QString fits(100, QLatin1Char('x'));
    const struct {
        const char* section;
        QString entry;
        QString value;
    } cases[] = {
        {"Report", "DesignTriple", fits + "x"},           // value over the 100 characters of StringValue
        {"Report", "DesignTriple4567890X", fits + "x"},   // the same for a new row
        {"Report", QString(41, QLatin1Char('e')), "v"},   // entry name over the 40 characters of Entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        const QString text = expectRefused([&] { WriteConfigString(config, c.section, c.entry, c.value); },
                                           platform::db::ErrValueTooLong,
                                           QStringLiteral("WriteConfigString %1;%2").arg(c.section, c.entry));
        EXPECT_TRUE(text.contains("characters")) << text.toStdString();
        EXPECT_EQ(config.state(), DataSetState::Browse);
    }
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(stored("Report", "DesignTriple", "StringValue"), QVariant("Old"));

    WriteConfigString(config, "Report", "DesignTriple", fits);
    EXPECT_EQ(ReadConfigString(config, "Report", "DesignTriple", {}), fits);
}

// Does without the fixture, whose SetUp empties the table and would remove the very rows checked
// here.
TEST(ConfigDefaultRows, ANewDatabaseHasItsVersionAndProtocolRows) {
    // Declared before the connection and the table, so it is destroyed after them and the folder
    // outlives their use of it.
    QTemporaryDir dir;
    platform::db::Connection conn(QStringLiteral("newdb"));
    conn.setConnectPath(dir.path());
    conn.connect();
    suite::database::createDefaultTable(conn, QStringLiteral("OsConfig"));
    platform::db::Table config(&conn, QStringLiteral("TblConfig"), QStringLiteral("OsConfig"));
    // Only general rows pass, so the settings below must be found in rows without a protocol.
    config.setFilter(QStringLiteral("ZProtocol=NULL"));
    config.setFiltered(true);
    config.open();
    // Each caller's default here and below differs from the expected value, so a missing row fails
    // the check: for Harvel it would give -1 instead of 0.
    EXPECT_EQ(ReadConfigInt(config, "Startup", "LastStructUpdate", 0), 5003);
    EXPECT_EQ(ReadConfigInt(config, "Used Markers", "Protocol", 0), 40101);
    // The demonstration median lists are active: the median program is not demanded at every start.
    EXPECT_TRUE(ReadConfigBool(config, "Startup", "MediansAvailable", false));
    EXPECT_EQ(ReadConfigInt(config, "Startup", "Harvel", -1), 0); // no shared-database export until set up
    EXPECT_EQ(ReadConfigFloat(config, "Startup", "LastExportDate", -1), 0.0); // never exported
}

} // namespace
} // namespace ossira5::test
