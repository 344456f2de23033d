/*
 * Gives a derived test its own database: SetUp connects to the temporary folder, creates and opens
 * the table, then fills it by append and post. Controls bind to the source and so follow what the
 * test does on the table. The members stand in order of dependence, folder, connection, table,
 * source, so destruction runs from the source back to the folder.
 */
#pragma once
// A small table on the real database engine in a temporary folder, with a
// data source for the controls under test: two rows of a patient-like table.
#include "db/connection.h"
#include "db/datasource.h"
#include "db/query.h"
#include "db/table.h"
#include "db/tabledef.h"

#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace uitest {

class TableFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT leaves just this function, so a derived SetUp has to check
        // HasFatalFailure() itself.
        ASSERT_TRUE(dir.isValid());
        conn.setConnectPath(dir.path());
        conn.connect();
        platform::db::TableDef def;
        def.name = QStringLiteral("People");
        using platform::db::FieldType;
        def.columns = {{"Id", FieldType::AutoInc, 0}, {"Name", FieldType::FixedText, 20},
                       {"Born", FieldType::Date, 0},  {"Weight", FieldType::Double, 0},
                       {"Smoker", FieldType::SmallInt, 0}, {"Origin", FieldType::Integer, 0},
                       {"Note", FieldType::Memo, 0}};
        conn.createTable(def);
        table.open();
        add("Adler", QDate(1990, 3, 15), 61.5, 1, 2, "first");
        add("Brandt", {}, 72.0, -1, {}, {});
        // Posting leaves the cursor on the new row; the tests expect to start on Adler.
        table.first();
    }
    void add(const QString& name, const QDate& born, double weight, const QVariant& smoker, const QVariant& origin,
             const QVariant& note) {
        table.append();
        table["Name"].setValue(name);
        table["Born"].setValue(born.isValid() ? QVariant(born) : QVariant());
        table["Weight"].setValue(weight);
        table["Smoker"].setValue(smoker);
        table["Origin"].setValue(origin);
        table["Note"].setValue(note);
        table.post();
    }

    QTemporaryDir dir;
    platform::db::Connection conn{QStringLiteral("ui")};
    platform::db::Table table{&conn, QStringLiteral("TblPeople"), QStringLiteral("People")};
    platform::db::DataSource source{&table, QStringLiteral("SrcPeople")};
};

} // namespace uitest
