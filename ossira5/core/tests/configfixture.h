#pragma once
// A database folder with the configuration table laid out from the default
// schema, emptied, and opened twice: `config` as the main data module opens
// it (index SECTIONENTRY, filtered to protocol 40101) and `raw` without a
// filter for arranging and checking rows.
#include "database/layout.h"

#include "db/connection.h"
#include "db/table.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace ossira5::test {

using Columns = std::vector<std::pair<const char*, QVariant>>;

class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        conn.setConnectPath(dir.path());
        conn.connect();
        suite::database::createDefaultTable(conn, QStringLiteral("OsConfig"));
        suite::database::createDefaultTable(conn, QStringLiteral("OsMedlists"));
        raw.open();
        raw.emptyTable();
        config.setIndexName(QStringLiteral("SECTIONENTRY"));
        config.setFilter(QStringLiteral("ZProtocol=NULL OR ZProtocol=40101"));
        config.setFiltered(true);
        config.open();
        medianLists.open();
    }

    // Sets `columns` of the row Section/Entry of `protocol` (null: general),
    // adding the row when there is none. Names are stored exactly as given.
    void store(const QString& section, const QString& entry, const Columns& columns, const QVariant& protocol = {}) {
        const QStringList key{QStringLiteral("Section"), QStringLiteral("Entry"), QStringLiteral("ZProtocol")};
        if (raw.locate(key, QVariantList{section, entry, protocol})) {
            raw.edit();
        } else {
            raw.append();
            raw[QStringLiteral("Section")].setValue(section);
            raw[QStringLiteral("Entry")].setValue(entry);
            raw[QStringLiteral("ZProtocol")].setValue(protocol);
        }
        for (const auto& [column, value] : columns)
            raw[QLatin1String(column)].setValue(value);
        raw.post();
    }

    // `column` of the first row Section/Entry/protocol as stored (exact names).
    QVariant stored(const QString& section, const QString& entry, const char* column, const QVariant& protocol = {}) {
        const QStringList key{QStringLiteral("Section"), QStringLiteral("Entry"), QStringLiteral("ZProtocol")};
        return raw.locate(key, QVariantList{section, entry, protocol}) ? raw[QLatin1String(column)].value()
                                                                         : QVariant();
    }

    int rowCount() {
        raw.refresh();
        return raw.recordCount();
    }

    QTemporaryDir dir;
    platform::db::Connection conn{QStringLiteral("config")};
    platform::db::Table raw{&conn, QStringLiteral("raw"), QStringLiteral("OsConfig")};
    platform::db::Table config{&conn, QStringLiteral("TblConfig"), QStringLiteral("OsConfig")};
    platform::db::Table medianLists{&conn, QStringLiteral("TblMedList"), QStringLiteral("OsMedlists")};
};

} // namespace ossira5::test
