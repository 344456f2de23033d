// The examination record tables on a real database folder: one whole record
// through the master/detail chain, the unique keys, and the calculated and
// lookup fields of the record datasets.
#include "core/recordtables.h"

#include "database/layout.h"
#include "database/schema.h"

#include "db/connection.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/table.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace ossira5;
using namespace platform::db;

namespace {

// SetUp creates these from the default definitions. The spelling differs from the file names
// RecordModule opens (OsPatPreg here, OsPatpreg.adt there), so the tests also rely on table names
// matching without regard to case.
const QStringList kRecordTables{"OsPatient",  "OsPatPreg",  "OsPatMark", "OsPatScan",
                                "OsPatRisks", "OsPatBirth", "OspatMisc"};
// These tables bring rows of their own: the tests expect "Yes", "No", "Unknown" and "Present"
// without inserting them.
const QStringList kLookupTables{"OsOrigin", "OsGamethod", "OsYesNo", "OsNasal"};
// Marker value columns as the calculation writes them (names compare without case).
const QStringList kMarkers{"AFP", "HCG", "FB", "PAPP", "uE3", "Inh"};

// The referring-doctor and risk-test tables with the columns the lookups read.
TableDef referTable() {
    // Refer_ID counts up by itself, so the one doctor SetUp inserts gets 1, the value appendRecord
    // stores in Refer1_ID and Ultrasoner_ID.
    TableDef t;
    t.name = "OsRefer";
    t.columns = {{"Refer_ID", FieldType::AutoInc, 0},  {"DoctorCode", FieldType::FixedText, 30},
                 {"Title", FieldType::FixedText, 40},  {"LastName", FieldType::FixedText, 40},
                 {"adress1", FieldType::FixedText, 40}, {"adress2", FieldType::FixedText, 40},
                 {"adress3", FieldType::FixedText, 40}, {"NTQualification", FieldType::FixedText, 100}};
    return t;
}
// Index is a plain integer that the inserting statement sets itself; the risk rows refer to it
// through their test ids.
TableDef testsTable() {
    TableDef t;
    t.name = "OsTests";
    t.columns = {{"Index", FieldType::Integer, 0}, {"Bemerkung", FieldType::FixedText, 100}};
    return t;
}

// The record datasets and their lookups, ordered and linked as the data module has them.
struct RecordModule {
    // The order in the body matters: indexes and master links first, then the record fields, and
    // opening last, because addRecordFields refuses a dataset that is already open.
    explicit RecordModule(Connection* c)
        : origin(c, "TblOrigin", "OsOrigin.adt"), gaMethod(c, "TblGAMethod", "OsGamethod.adt"),
          refer(c, "TblRefer", "OsRefer.adt"), yesNo(c, "TblYesNo", "OsYesNo.adt"), nasal(c, "tblNasalBone", "osnasal.adt"),
          tests(c, "TblTests", "OsTests.adt"), pat(c, "TblPatient", "OsPatient.adt"), srcPat(&pat, "SrcPat"),
          preg(c, "TblPatPreg", "OsPatpreg.adt"), srcPatPreg(&preg, "SrcPatPreg"), mark(c, "TblPatMark", "OsPatmark.adt"),
          scan(c, "TblPatScan", "OsPatScan.adt"), risk(c, "TblPatRisk", "OsPatRisks.adt"),
          birth(c, "TblPatBirth", "OsPatbirth.adt"), misc(c, "tblPatMisc", "OspatMisc.adt") {
        origin.setIndexName("RACE_ID");
        pat.setIndexName("IXLASTSAMPLEDATE");
        // The index starts with the linking field PAT_ID, so the rows of one patient lie together,
        // and PregSerialNum orders them within the patient.
        preg.setIndexFieldNames("PAT_ID;PREGSERIALNUM");
        preg.setMasterSource(&srcPat, "Pat_ID");
        mark.setIndexFieldNames("PATPREG_ID;SAMPLEDATE");
        scan.setIndexFieldNames("PATPREG_ID;SCANDATE");
        risk.setIndexName("PATPREG_ID");
        birth.setIndexName("PRIMARY");
        // These four follow the current pregnancy, so an appended row takes its PatPreg_ID from
        // there and appendRecord does not set it.
        for (Table* t : {&mark, &scan, &risk, &birth})
            t->setMasterSource(&srcPatPreg, "PatPreg_ID");
        // Unlike the other details this one hangs on the patient: the link fills Pat_ID, and
        // PatPreg_ID has to be written by hand.
        misc.setIndexFieldNames("PAT_ID");
        misc.setMasterSource(&srcPat, "Pat_ID");

        // The members are filled by position, so this order must stay that of RecordLookupSets;
        // two tables swapped would still compile, as they have the same type.
        const RecordLookupSets lookups{&origin, &gaMethod, &refer, &yesNo, &nasal, &tests};
        for (Table* t : records())
            addRecordFields(*t, lookups);
        // The lookup tables open before the record tables, so that a lookup field finds its source
        // open as soon as a record row is read.
        for (Table* t : {&origin, &gaMethod, &refer, &yesNo, &nasal, &tests})
            t->open();
        for (Table* t : records())
            t->open();
    }
    // Masters stand before their details. The constructor opens the tables in this order, so a
    // detail finds its master open.
    std::vector<Table*> records() { return {&pat, &preg, &mark, &scan, &risk, &birth, &misc}; }

    // Master, its source, then the details: members are destroyed in reverse, so every
    // detail goes before the source it follows.
    Table origin, gaMethod, refer, yesNo, nasal, tests;
    Table pat;
    // Construction follows the declaration order too: the source takes the address of the table
    // above it and is itself passed to the details below.
    DataSource srcPat;
    Table preg;
    DataSource srcPatPreg;
    Table mark, scan, risk, birth, misc;
};

class RecordTablesTest : public ::testing::Test {
protected:
    // Tables and lookup rows must exist before RecordModule is made at the end, because its
    // constructor opens them. The record tables stay empty until a test calls appendRecord.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        conn = connect();
        for (const auto& t : kRecordTables + kLookupTables)
            suite::database::createDefaultTable(*conn, t);
        conn->createTable(referTable());
        conn->createTable(testsTable());
        auto& e = conn->engine();
        // Emptied first, so that the row inserted next is the sole origin and its number 2 cannot
        // meet a row that is already there.
        e.execute("DELETE FROM OsOrigin", {});
        e.execute("INSERT INTO OsOrigin (Race_ID, Race) VALUES (?, ?)", {2, "Group two"});
        // An update, not an insert: it counts on the default table having a method 4. Without that
        // row nothing would change here, and the _GAMethode check would fail later.
        e.execute("UPDATE OsGamethod SET GAMethod = ? WHERE GAMethod_ID = ?", {"CRL Robinson", 4});
        e.execute("INSERT INTO OsRefer (DoctorCode, Title, LastName, adress1, NTQualification) VALUES (?, ?, ?, ?, ?)",
                  {"DRB", "Dr.", "Berger", "Hauptstrasse 1", "FMF 2019"});
        // Index is a reserved word in SQL, so the engine has to quote it.
        e.execute("INSERT INTO OsTests (" + e.quoteIdentifier("Index") + ", Bemerkung) VALUES (?, ?)",
                  {3, "Triple test, study A"});
        m = std::make_unique<RecordModule>(conn.get());
    }

    // Each call opens the same temporary folder, so a second connection reads what the first one
    // stored. The private tables are named before connecting.
    std::unique_ptr<Connection> connect() {
        auto c = std::make_unique<Connection>("records");
        c->setConnectPath(dir.path());
        c->setPrivateTables(suite::database::privateTables());
        c->connect();
        return c;
    }

    // One row in each record table, as New makes them: the detail rows carry
    // the patient and pregnancy ids.
    void appendRecord() {
        // Each master is posted before its details are appended, because they take their link from
        // its current row. The ids are not set here but read after the post.
        m->pat.append();
        m->pat["LastName"].setValue("Muster");
        m->pat["FirstName"].setValue("Anna");
        m->pat["DOB"].setValue(QDate(1990, 5, 17));
        m->pat["LastSampleDate"].setValue(kSampleDate);
        m->pat["PatientCode"].setValue("P-1");
        m->pat["Race_ID"].setValue(2);
        m->pat.post();
        patId = m->pat["Pat_ID"].asInteger();

        m->preg.append();
        // Pat_ID is left to the master link; the read-back test checks that it arrived.
        m->preg["PregSerialNum"].setValue(1);
        m->preg["PatientCode"].setValue("P-1");
        m->preg["SampleDate"].setValue(kSampleDate);
        m->preg["SampleCode"].setValue("S-1");
        // Keys for the lookup fields: method 4 gives "CRL Robinson", and for the yes/no columns 1
        // gives "Yes", 0 "No" and -1 "Unknown". Refer2_ID stays unset, so _Refer2 must come out
        // empty.
        m->preg["GAMethod_ID"].setValue(4);
        m->preg["GASample"].setValue(90);
        m->preg["Weight"].setValue(62.5);
        m->preg["Smoking"].setValue(1);
        m->preg["IVF"].setValue(0);
        m->preg["Diabetes"].setValue(-1);
        m->preg["PrevT21"].setValue(-1);
        m->preg["Refer1_ID"].setValue(1);
        m->preg["CreatedDate"].setValue(QDateTime(kSampleDate, QTime(9, 30)));
        m->preg.post();
        pregId = m->preg["PatPreg_ID"].asInteger();

        m->mark.append();
        copyIds(m->mark);
        m->mark["SampleDate"].setValue(kSampleDate);
        // Each marker gets values of its own, so that a mixed-up column shows. For uE3 (i = 4)
        // they are 14.0, a corrected MoM of 1.4 and the time 11:04.
        for (int i = 0; i < kMarkers.size(); ++i) {
            m->mark[kMarkers[i]].setValue(10.0 + i);
            m->mark[kMarkers[i] + "CorrMoM"].setValue(1.0 + i / 10.0);
            m->mark[kMarkers[i] + "Date"].setValue(QDateTime(kSampleDate, QTime(11, i)));
        }
        m->mark["KitNameInh"].setValue("Inhibin kit");
        m->mark.post();

        m->scan.append();
        copyIds(m->scan);
        m->scan["ScanDate"].setValue(QDate(2024, 2, 20));
        m->scan["CRL1"].setValue(45.2);
        m->scan["Nasal1"].setValue(1);
        m->scan["Ultrasoner_ID"].setValue(1);
        m->scan.post();

        m->risk.append();
        copyIds(m->risk);
        m->risk["BioChemRisk"].setValue(250);
        // Three cases for the test lookups: 3 has a row in OsTests, 99 has none, and the T18 test
        // id is not set at all.
        m->risk["BioChemRiskTest_ID"].setValue(3);
        m->risk["CombinedRiskTest_ID"].setValue(99); // no such test
        m->risk.post();

        m->birth.append();
        copyIds(m->birth);
        m->birth["DeliveryDate1"].setValue(QDate(2024, 9, 1));
        m->birth.post();

        m->misc.append();
        m->misc["PatPreg_ID"].setValue(pregId);
        m->misc["CVS"].setValue(0);
        m->misc.post();
    }

    // Fills what the link to the pregnancy does not: that link carries PatPreg_ID alone, and the
    // patient id and the codes are copies the detail rows keep. Needs patId, so the patient must
    // be posted before.
    void copyIds(Table& t) {
        t["Pat_ID"].setValue(patId);
        t["PatientCode"].setValue("P-1");
        t["SampleCode"].setValue("S-1");
    }

    const QDate kSampleDate{2024, 3, 1};
    QTemporaryDir dir;
    std::unique_ptr<Connection> conn;
    // Declared after the connection and the folder, so it is destroyed before them: its tables
    // hold a plain pointer to the connection.
    std::unique_ptr<RecordModule> m;
    int patId = 0;
    int pregId = 0;
};

TEST_F(RecordTablesTest, AWholeRecordIsReadBackThroughTheChainWithItsLookups) {
    appendRecord();
    ASSERT_GT(patId, 0);
    ASSERT_GT(pregId, 0);
    // A fresh connection and data module see what was stored.
    m.reset();
    conn = connect();
    m = std::make_unique<RecordModule>(conn.get());
    m->pat.first();
    ASSERT_FALSE(m->pat.isEmpty());
    EXPECT_EQ(m->pat["Pat_ID"].asInteger(), patId);
    EXPECT_EQ(m->pat["_Race"].asString(), "Group two");

    // Moving the patient table to its first row was enough: the details follow through their
    // sources without a search of their own.
    ASSERT_EQ(m->preg.recordCount(), 1);
    EXPECT_EQ(m->preg["PatPreg_ID"].asInteger(), pregId);
    EXPECT_EQ(m->preg["Pat_ID"].asInteger(), patId);
    EXPECT_EQ(m->preg["CreatedDate"].asDateTime(), QDateTime(kSampleDate, QTime(9, 30)));
    const struct {
        const char* field;
        const char* text;
    } pregLookups[] = {
        {"_GAMethode", "CRL Robinson"}, {"_Refer1", "DRB"},       {"_Refer2", ""},         {"_ReferLastName", "Berger"},
        {"_Refer_Title", "Dr."},        {"_refer_adress1", "Hauptstrasse 1"},             {"_Refer_NTQuali", "FMF 2019"},
        {"_Smoking", "Yes"},            {"_IVF", "No"},           {"_Diabetes", "Unknown"}, {"_stIsDiabetes", "Unknown"},
        {"_PrevT21", "Unknown"},
    };
    for (const auto& c : pregLookups)
        EXPECT_EQ(m->preg[c.field].asString(), c.text) << c.field;

    for (Table* t : {&m->mark, &m->scan, &m->risk, &m->birth}) {
        ASSERT_EQ(t->recordCount(), 1) << t->tableName().toStdString();
        EXPECT_EQ((*t)["PatPreg_ID"].asInteger(), pregId) << t->tableName().toStdString();
        EXPECT_EQ((*t)["Pat_ID"].asInteger(), patId) << t->tableName().toStdString();
        EXPECT_EQ((*t)["SampleCode"].asString(), "S-1") << t->tableName().toStdString();
    }
    for (int i = 0; i < kMarkers.size(); ++i) {
        const auto& k = kMarkers[i];
        EXPECT_DOUBLE_EQ(m->mark[k].asFloat(), 10.0 + i) << k.toStdString();
        EXPECT_DOUBLE_EQ(m->mark[k + "CorrMoM"].asFloat(), 1.0 + i / 10.0) << k.toStdString();
        EXPECT_EQ(m->mark[k + "Date"].asDateTime(), QDateTime(kSampleDate, QTime(11, i))) << k.toStdString();
    }
    EXPECT_EQ(m->mark["KitNameInh"].asString(), "Inhibin kit");
    EXPECT_EQ(m->scan["_Nasal1"].asString(), "Present");
    EXPECT_EQ(m->scan["_UltrasLastName"].asString(), "Berger");
    EXPECT_EQ(m->scan["_UltrasTitle"].asString(), "Dr.");
    EXPECT_EQ(m->risk["_BiochemRiskTest"].asString(), "Triple test, study A");
    // A key without a matching row gives null and no error, the same result as a key that is not
    // set.
    EXPECT_TRUE(m->risk["_CombinedRiskTest"].isNull());
    EXPECT_TRUE(m->risk["_BiochemRiskT18Test"].isNull()); // no test id
    EXPECT_EQ(m->birth["DeliveryDate1"].asDate(), QDate(2024, 9, 1));

    ASSERT_EQ(m->misc.recordCount(), 1);
    EXPECT_EQ(m->misc["Pat_ID"].asInteger(), patId);
    EXPECT_EQ(m->misc["PatPreg_ID"].asInteger(), pregId);
}

// The handlers are attached to tables that are already open and take effect for the rows appended
// afterwards.
TEST_F(RecordTablesTest, CalculatedFieldsHoldTheHandlersValuesInTheirFormats) {
    m->pat.onCalcFields = [](Dataset& d) {
        d["_NameVorname"].setValue(nameVorname(d["FirstName"].asString(), d["LastName"].asString()));
    };
    m->mark.onCalcFields = [](Dataset& d) {
        for (const char* f : {"_rResult1", "_rCorrMoM1", "_rMedian1", "_rResult2", "_rCorrMoM2", "_rMedian2"})
            d[f].setValue(1.236);
    };
    appendRecord();
    EXPECT_EQ(m->pat["_NameVorname"].asString(), "Anna Muster");
    // The text is compared, not the number: 1.236 shows as "1.24", which proves the two-decimal
    // display format of these fields.
    for (const char* f : {"_rResult1", "_rCorrMoM1", "_rMedian1", "_rResult2", "_rCorrMoM2", "_rMedian2"})
        EXPECT_EQ(m->mark[f].displayText(), "1.24") << f;
}

TEST_F(RecordTablesTest, UniqueKeysRefuseASecondRowAndOtherIndexesDoNot) {
    appendRecord();
    using Fill = std::function<void(Table&)>;
    // Makes a filler that sets one date column. It keeps the column name as a pointer, so callers
    // must pass a literal or other text that outlives the case.
    const auto date = [](const char* col, QDate d) { return Fill([=](Table& t) { t[col].setValue(d); }); };
    const struct {
        const char* what;
        // A pointer to member, so the case names its table without needing the module object; the
        // loop applies it to the current one.
        Table RecordModule::*table;
        // Sets just the columns that decide the case, as the links supply the ids. The second risk
        // row sets nothing: its PatPreg_ID alone repeats the key.
        Fill fill;
        bool accepted;
    } cases[] = {
        {"pregnancy with the same serial number", &RecordModule::preg,
         [](Table& t) { t["PregSerialNum"].setValue(1); }, false},
        {"pregnancy with the next serial number", &RecordModule::preg,
         [](Table& t) { t["PregSerialNum"].setValue(2); }, true},
        {"marker row of the same sample date", &RecordModule::mark, date("SampleDate", kSampleDate), false},
        {"marker row of another sample date", &RecordModule::mark, date("SampleDate", kSampleDate.addDays(7)), true},
        {"second risk row", &RecordModule::risk, [](Table&) {}, false},
        {"birth row of the same delivery date", &RecordModule::birth, date("DeliveryDate1", QDate(2024, 9, 1)), false},
        {"birth row of another delivery date", &RecordModule::birth, date("DeliveryDate1", QDate(2024, 9, 2)), true},
        {"scan row of the same scan date", &RecordModule::scan, date("ScanDate", QDate(2024, 2, 20)), true},
        {"patient with the same names, birth and sample date", &RecordModule::pat,
         [](Table& t) {
             t["LastName"].setValue("Muster");
             t["FirstName"].setValue("Anna");
             t["DOB"].setValue(QDate(1990, 5, 17));
             // The same day as kSampleDate, written out because this lambda captures nothing and
             // cannot reach the fixture's member.
             t["LastSampleDate"].setValue(QDate(2024, 3, 1));
         },
         true},
    };
    for (const auto& c : cases) {
        // Positions both masters anew, as accepted rows stay and move them: after pregnancy 2 is
        // posted, the marker cases would otherwise hang on it. The patient comes first, because
        // the pregnancies are limited to the current patient.
        ASSERT_TRUE(m->pat.locate("Pat_ID", patId));
        ASSERT_TRUE(m->preg.locate("PatPreg_ID", pregId));
        Table& t = (*m).*c.table;
        t.append();
        c.fill(t);
        try {
            t.post();
            EXPECT_TRUE(c.accepted) << c.what << ": accepted";
        } catch (const DbError& e) {
            // A refusal must be the duplicate-key error; another failure, such as a missing
            // required value, does not count as the unique key working.
            EXPECT_FALSE(c.accepted) << c.what << ": " << e.what();
            EXPECT_EQ(e.code(), ErrDuplicateKey) << c.what << ": " << e.what();
            // Drops the refused row, so that the table is not left in the middle of an insert when
            // the next case moves it.
            t.cancel();
        }
    }
}

TEST(RecordFieldDefs, NameColumnsOfTheirTablesAndDoNotShadowThem) {
    for (const auto& d : recordFieldDefs()) {
        const QString where = QString("%1.%2").arg(d.table, d.name);
        const TableDef def = suite::database::schemaTable(d.table);
        EXPECT_EQ(def.column(d.name), nullptr) << where.toStdString() << " shadows a column";
        // The count includes the definition itself, so 1 means unique. Names compare without case,
        // so "_Race" and "_RACE" of one table would count as 2.
        int same = 0;
        for (const auto& o : recordFieldDefs())
            same += QString(o.table).compare(d.table, Qt::CaseInsensitive) == 0 &&
                    QString(o.name).compare(d.name, Qt::CaseInsensitive) == 0;
        EXPECT_EQ(same, 1) << where.toStdString() << " is defined twice";
        if (d.type == FieldType::FixedText) {
            EXPECT_GT(d.size, 0) << where.toStdString();
        }
        // A plain calculated field has no key or source to check.
        if (d.lookup == RecordLookup::None)
            continue;
        EXPECT_NE(def.column(d.keyField), nullptr) << where.toStdString() << " key " << d.keyField;
        // The lookup tables with a schema of their own must have the key and the result.
        const QString lookupTable = recordLookupTableName(d.lookup);
        if (!suite::database::schemaTableNames().contains(lookupTable, Qt::CaseInsensitive))
            continue;
        const TableDef lt = suite::database::schemaTable(lookupTable);
        EXPECT_NE(lt.column(d.lookupKey), nullptr) << where.toStdString() << " lookup key " << d.lookupKey;
        const ColumnDef* result = lt.column(d.lookupResult);
        // An assertion that ends the test, because the next line reads through the pointer.
        ASSERT_NE(result, nullptr) << where.toStdString() << " result " << d.lookupResult;
        // The field must hold the longest text of its source: a result column of 40 characters
        // needs a field of at least 40.
        EXPECT_LE(result->size, d.size) << where.toStdString() << " is narrower than its result";
    }
}

TEST_F(RecordTablesTest, AddingTheFieldsIsRefusedWholeWhenSomethingIsMissing) {
    Table config(conn.get(), "TblConfig", "OsConfig.adt");
    EXPECT_THROW(addRecordFields(config, {}), DbError);

    Table preg(conn.get(), "TblPatPreg", "OsPatPreg.adt");
    // The third place is the doctors' table. The pregnancy fields need it, so the call must fail
    // and name the missing table.
    RecordLookupSets noRefer{&m->origin, &m->gaMethod, nullptr, &m->yesNo, &m->nasal, &m->tests};
    try {
        addRecordFields(preg, noRefer);
        ADD_FAILURE() << "accepted without the doctors";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains("OsRefer")) << e.what();
    }
    // The sets that were present must not have added their fields before the failure, or a second
    // try would meet half of them already defined.
    EXPECT_EQ(preg.fieldCount(), 0); // nothing added

    // A new table object on the same file, since the module's own is open and has its fields
    // already.
    Table scan(conn.get(), "TblPatScan", "OsPatScan.adt");
    const RecordLookupSets all{&m->origin, &m->gaMethod, &m->refer, &m->yesNo, &m->nasal, &m->tests};
    addRecordFields(scan, all);
    const int count = scan.fieldCount();
    EXPECT_THROW(addRecordFields(scan, all), DbError); // defined twice
    EXPECT_EQ(scan.fieldCount(), count);

    EXPECT_THROW(addRecordFields(m->birth, all), DbError); // open
}

// Zero days mean no age, not 0 weeks and 0 days. Otherwise 90 gives 12 weeks and 6 days (12 * 7 +
// 6), and negative days round towards zero, so -10 gives -1 and -3.
TEST(RecordComputations, GestationalDaysSplitIntoWeeksAndDays) {
    const struct {
        int days;
        std::optional<WeeksDays> expected;
    } cases[] = {
        {0, std::nullopt},       {1, WeeksDays{0, 1}},    {6, WeeksDays{0, 6}},     {7, WeeksDays{1, 0}},
        {90, WeeksDays{12, 6}}, {280, WeeksDays{40, 0}}, {-10, WeeksDays{-1, -3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitGestationalDays(c.days), c.expected) << c.days;
}

// The width is 60 characters: 30 + 1 + 30 would be 61, so the last name loses its final letter. An
// empty first name still leaves the blank in front.
TEST(RecordComputations, NameVornameIsFirstBlankLastWithinItsWidth) {
    EXPECT_EQ(nameVorname("Anna", "Muster"), "Anna Muster");
    EXPECT_EQ(nameVorname("", "Muster"), " Muster");
    const QString first(30, 'F'), last(30, 'L');
    EXPECT_EQ(nameVorname(first, last), first + " " + QString(29, 'L'));
}

} // namespace
