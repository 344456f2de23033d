#pragma once
// A temporary database folder with tables of the default schema laid out
// (with their default rows) for the calculation's tests.
#include "database/layout.h"
#include "database/schema.h"

#include "db/connection.h"
#include "db/table.h"

#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace ossira5::test {

using Columns = std::vector<std::pair<const char*, QVariant>>;

class CalcDb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        conn.setConnectPath(dir.path());
        conn.connect();
    }
    void create(const char* table) { suite::database::createDefaultTable(conn, QLatin1String(table)); }
    // The table of the default schema without its default rows (for tests
    // that bring their own).
    void createEmpty(const char* table) {
        conn.engine().createTable(suite::database::schemaTable(QLatin1String(table)));
    }

    // Appends a row with `columns` to the open `table`.
    static void add(platform::db::Dataset& table, const Columns& columns) {
        table.append();
        for (const auto& [column, value] : columns)
            table[QLatin1String(column)].setValue(value);
        table.post();
    }

    QTemporaryDir dir;
    platform::db::Connection conn{QStringLiteral("calc")};
};

} // namespace ossira5::test
