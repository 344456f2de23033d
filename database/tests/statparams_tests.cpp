// The default catalogue of exportable and statistics fields checked on a
// laid-out database: every row names a column of its record table, every
// lookup resolves on the database, every cut-off it names is a configuration
// row with a number, and every description is the English text of its id.
#include "database/layout.h"
#include "database/schema.h"

#include "db/connection.h"
#include "db/query.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace suite::database;

namespace {

std::string str(const QString& t) { return t.toStdString(); }

// The tests share one database, laid out once for the suite. They only read from it, so they can
// run in any order or singly.
class StatParams : public ::testing::Test {
protected:
    // The path and the private tables are set before connect, and layoutDatabase then works on the
    // open connection.
    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        conn = std::make_unique<platform::db::Connection>("statparams");
        conn->setConnectPath(dir->path());
        conn->setPrivateTables(privateTables());
        conn->connect();
        layoutDatabase(*conn);
    }
    // The connection goes before the folder, because the QTemporaryDir destructor deletes the
    // directory the connection was pointed at.
    static void TearDownTestSuite() {
        conn.reset();
        dir.reset();
    }
    // Copies the whole result, so rows outlive the query; no rows give an empty vector. Keys are
    // the field names as the query reports them and are case-sensitive: at() throws on a name
    // spelled otherwise, which fails the test.
    static std::vector<std::map<QString, QVariant>> select(const QString& sql) {
        platform::db::Query q(conn.get());
        q.setSql(sql);
        q.open();
        std::vector<std::map<QString, QVariant>> out;
        for (q.first(); !q.eof(); q.next()) {
            std::map<QString, QVariant> r;
            for (const auto& f : q.fields())
                r[f->fieldName()] = f->value();
            out.push_back(std::move(r));
        }
        return out;
    }
    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline std::unique_ptr<platform::db::Connection> conn;
};

const QStringList kRecordTables = {"OsPatient", "OsPatPreg", "OsPatScan", "OsPatMark", "OsPatRisks", "OsPatBirth"};

TEST_F(StatParams, EveryRowNamesAColumnOfARecordTableOnce) {
    const auto rows = select("select * from OsStatParams order by StatParam_ID");
    // Without a minimum, an empty catalogue would pass every check in the loop.
    ASSERT_GT(rows.size(), 100u);
    QSet<QString> seen;
    QMap<QString, int> perTable;
    for (const auto& r : rows) {
        const QString table = r.at("ParameterTable").toString(), field = r.at("ParameterField").toString();
        // Stops the test here, so that schemaTable is asked only for tables in the list.
        ASSERT_TRUE(kRecordTables.contains(table)) << str(table);
        EXPECT_NE(schemaTable(table).column(field), nullptr) << str(table + "." + field);
        // Compared in lower case, so two rows whose names differ only in case count as the same
        // column.
        EXPECT_FALSE(seen.contains((table + "." + field).toLower())) << "twice: " << str(table + "." + field);
        seen.insert((table + "." + field).toLower());
        if (r.at("ExportEnabled").toBool())
            ++perTable[table];
    }
    // value() gives 0 for a table that was never counted, so a table whose rows all have
    // ExportEnabled off fails too.
    for (const QString& t : kRecordTables)
        EXPECT_GT(perTable.value(t), 0) << "nothing of " << str(t) << " to export";
}

TEST_F(StatParams, LookupsResolveOnTheDatabase) {
    int lookups = 0;
    for (const auto& r : select("select * from OsStatParams where ExportLookupTable is not null and ExportLookupTable <> ''")) {
        const QString table = r.at("ExportLookupTable").toString();
        // Table and column names cannot be bound as parameters, so they go into the text: field F,
        // table T and key K give "select F from T where K is not null".
        const QString sql = QStringLiteral("select %1 from %2 where %3 is not null")
                                .arg(r.at("ExportLookupField").toString(), table, r.at("ExportLookupKeyField").toString());
        EXPECT_NO_THROW(select(sql)) << sql.toStdString();
        EXPECT_FALSE(select(sql).empty()) << "empty lookup " << str(table);
        ++lookups;
    }
    EXPECT_GE(lookups, 9);
}

TEST_F(StatParams, RisksCompareWithCutOffsThatExist) {
    const auto risks = select("select * from OsStatParams where PositiveCompare is not null and PositiveCompare <> ''");
    ASSERT_FALSE(risks.empty());
    for (const auto& r : risks) {
        const QString pc = r.at("PositiveCompare").toString();
        ASSERT_TRUE(pc.contains('.')) << str(pc);
        EXPECT_TRUE(r.at("Enabled").toBool()) << str(pc);
        EXPECT_EQ(r.at("ParameterTable").toString(), "OsPatRisks");
        // Split at the first dot only: "A.B.C" would look for Section A and Entry B.C.
        const auto cfg = select(QStringLiteral("select IntValue from OsConfig where Section='%1' and Entry='%2'")
                                    .arg(pc.section('.', 0, 0), pc.section('.', 1)));
        // Must stop the test on failure, since front() on an empty vector is undefined.
        ASSERT_EQ(cfg.size(), 1u) << str(pc);
        // toInt() turns null or non-numeric text into 0, so this also catches a cut-off without a
        // number.
        EXPECT_GT(cfg.front().at("IntValue").toInt(), 0) << str(pc);
    }
    // The statistics offer the MoMs and the risks.
    for (const char* f : {"AFPMoM", "HCGCorrMoM", "NTCorrMoM", "CombinedRisk", "BioChemRiskT18", "NTDRisk"})
        EXPECT_EQ(select(QStringLiteral("select * from OsStatParams where ParameterField='%1' and Enabled=TRUE").arg(f)).size(),
                  1u)
            << f;
}

TEST_F(StatParams, DescriptionsAreTheEnglishTextsOfTheirIds) {
    QFile eng(QStringLiteral(SUITE_SOURCE_DIR "/ossira5/lang/eng.txt"));
    if (!eng.open(QIODevice::ReadOnly | QIODevice::Text))
        GTEST_SKIP() << "eng.txt not found beside the sources";
    std::map<int, QString> texts;
    // Only the first '=' separates id and text: "12=a=b" stores "a=b" under 12. A key that is no
    // number lands under 0, which is not looked up because ids below 1 are skipped. For a repeated
    // id the last line wins.
    for (const QString& line : QTextStream(&eng).readAll().split('\n'))
        if (!line.startsWith('#') && line.contains('='))
            texts[line.section('=', 0, 0).toInt()] = line.section('=', 1);
    for (const auto& r : select("select * from OsStatParams")) {
        const int id = r.at("Description_ID").toInt();
        const QString desc = r.at("Description").toString();
        if (id < 1)
            continue; // the rows of the own tables keep their descriptions
        // Checked before texts[id] is read, as operator[] would insert an empty text for an
        // unknown id.
        ASSERT_TRUE(texts.count(id)) << id << " " << str(desc);
        // These three ids must still exist in the language file; only the comparison of the
        // wording is left out.
        if (id != 400713 && id != 400714 && id != 400715) { // fixed ids whose English text says more
            EXPECT_EQ(texts[id], desc) << id;
        }
    }
}

} // namespace
