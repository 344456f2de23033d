#pragma once
// A database folder on a temporary directory, with a patient-like table.
#include "db/connection.h"
#include "db/table.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace dbtest {

using namespace platform::db;

TableDef patientTableDef(const QString& name = QStringLiteral("OsPatient"));

class DbFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A connection on the fixture's folder (a new one each call).
    std::unique_ptr<Connection> newConnection(const QStringList& privateTables = {});
    // Appends one patient row through a table dataset.
    void addPatient(Table& t, const QString& last, const QString& first, const QDate& dob, const QVariant& code = {});
    int countRows(const QString& table);

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<Connection> conn;
};

} // namespace dbtest
