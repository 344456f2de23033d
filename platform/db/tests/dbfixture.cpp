#include "dbfixture.h"

#include "db/engine.h"

namespace dbtest {

TableDef patientTableDef(const QString& name) {
    TableDef d;
    d.name = name;
    d.columns = {
        {"Pat_ID", FieldType::AutoInc, 0},      {"LastName", FieldType::FixedText, 20},
        {"FirstName", FieldType::FixedText, 20}, {"DOB", FieldType::Date, 0},
        {"PatCode", FieldType::FixedText, 10},  {"Weight", FieldType::Double, 0},
        {"Smoker", FieldType::Boolean, 0},      {"Fetuses", FieldType::SmallInt, 0},
        {"LastSampleDate", FieldType::Date, 0}, {"Created", FieldType::DateTime, 0},
        {"Remark", FieldType::Memo, 0},
    };
    d.indexes = {
        {"PRIMARY", {"Pat_ID"}, true, false, false},
        {"IXLASTNAME", {"LastName", "FirstName"}, false, true, false},
        {"IXCODE", {"PatCode"}, true, false, false},
        {"IXLASTSAMPLEDATE", {"LastSampleDate"}, false, false, false},
    };
    return d;
}

void DbFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    folder = dir.path();
    conn = newConnection();
    conn->connect();
    conn->createTable(patientTableDef());
}

void DbFixture::TearDown() { conn.reset(); }

std::unique_ptr<Connection> DbFixture::newConnection(const QStringList& privateTables) {
    auto c = std::make_unique<Connection>(QStringLiteral("test"));
    c->setConnectPath(folder);
    c->setPrivateTables(privateTables);
    return c;
}

void DbFixture::addPatient(Table& t, const QString& last, const QString& first, const QDate& dob,
                           const QVariant& code) {
    t.append();
    t["LastName"].setValue(last);
    t["FirstName"].setValue(first);
    t["DOB"].setValue(dob);
    t["PatCode"].setValue(code);
    t.post();
}

int DbFixture::countRows(const QString& table) {
    return conn->engine().select("SELECT COUNT(*) FROM " + table, {}).rows[0][0].toInt();
}

} // namespace dbtest
