/*
 * Creates the schema's tables in a database, fills them with default rows from CSV resources, and
 * adds certain indexes to tables that already exist. Definitions come from schemaTable, and
 * parseCsv turns the resource text into values that are inserted through the connection's engine.
 * layoutDatabase does this for the whole schema and createDefaultTable for one table, both inside
 * a transaction, while addMissingIndexes works on its own.
 */
#include "layout.h"
#include "csvrows.h"
#include "schema.h"

#include "db/dberror.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>

namespace suite::database {

QStringList privateTables() { return {QStringLiteral("OsParam"), QStringLiteral("Users41")}; }

// Opens no transaction itself; both callers here wrap it in one.
void loadDefaultRows(platform::db::Connection& connection, const QString& table) {
    const auto def = schemaTable(table);
    QFile f(QStringLiteral(":/database/data/%1.csv").arg(def.name));
    // A table without a resource file simply has no default rows, which is not an error.
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read the default rows of " + def.name).toStdString());
    // The whole file is parsed before the first insert, so a fault in its last line is raised with
    // no row yet written.
    const TableRows rows = parseCsv(QString::fromUtf8(f.readAll()), def, def.name + ".csv");
    auto& engine = connection.engine();
    QStringList cols, marks;
    for (const auto& c : rows.columns) {
        cols << engine.quoteIdentifier(c);
        marks << QStringLiteral("?");
    }
    // Columns A and B give (A, B) VALUES (?, ?) with the names quoted by the engine. The parser
    // refuses rows whose field count differs from the header's, so the values match the marks in
    // number and order.
    const QString sql = "INSERT INTO " + engine.qualifiedTable(def.name) + " (" + cols.join(", ") + ") VALUES (" +
                        marks.join(", ") + ")";
    for (const auto& r : rows.rows)
        engine.execute(sql, r);
}

void createDefaultTable(platform::db::Connection& connection, const QString& table) {
    connection.inTransaction([&] {
        connection.engine().createTable(schemaTable(table));
        loadDefaultRows(connection, table);
    });
}

// The list is static, built on the first call and reused, as this runs for index after index.
bool isAddedLater(const platform::db::IndexDef& index) {
    static const QStringList later{QStringLiteral("PAT_ID"),       QStringLiteral("PATSAMPLEDATE"),
                                   QStringLiteral("SELECTION"),    QStringLiteral("PATPREG_AFP"),
                                   QStringLiteral("PATPREG_HCG"),  QStringLiteral("PATPREG_UE3"),
                                   QStringLiteral("PATPREG_PAPP"), QStringLiteral("PATPREG_FB"),
                                   QStringLiteral("PATPREG_INH"),  QStringLiteral("PAT_RACE"),
                                   QStringLiteral("STATISTICS"),   QStringLiteral("PATPREG_BIOCHEMRISK"),
                                   QStringLiteral("PATPREG_COMBINEDRISK"),   QStringLiteral("PATPREG_BIOCHEMRISKT18"),
                                   QStringLiteral("PATPREG_COMBINEDRISKT18"), QStringLiteral("PATPREG_NTDRISK"),
                                   QStringLiteral("PATPREG_AFPMOM"), QStringLiteral("PATPREG_HCGMOM"),
                                   QStringLiteral("PATPREG_FBMOM"),  QStringLiteral("PATPREG_PAPPMOM"),
                                   QStringLiteral("PATPREG_UE3MOM"), QStringLiteral("PATPREG_INHMOM"),
                                   QStringLiteral("PATPREG_AGERISK"), QStringLiteral("SELECTED"),
                                   QStringLiteral("PATPREG_AFPCORRMOM"), QStringLiteral("PATPREG_HCGCORRMOM"),
                                   QStringLiteral("PATPREG_FBCORRMOM"),  QStringLiteral("PATPREG_PAPPCORRMOM"),
                                   QStringLiteral("PATPREG_UE3CORRMOM"), QStringLiteral("PATPREG_INHCORRMOM")};
    // Either condition is enough: an upperCase index qualifies whatever its name, and a listed
    // name qualifies in any letter case.
    return index.upperCase || later.contains(index.name, Qt::CaseInsensitive);
}

int addMissingIndexes(platform::db::Connection& connection) {
    auto& engine = connection.engine();
    int created = 0;
    for (const auto& name : schemaTableNames()) {
        const auto def = schemaTable(name);
        // none_of is also true for an empty list, so tables without indexes are passed over before
        // the database is asked anything.
        if (std::none_of(def.indexes.begin(), def.indexes.end(), isAddedLater) || !connection.tableExists(def.name))
            continue;
        const auto present = engine.tableDef(def.name);
        for (const auto& index : def.indexes) {
            // Presence is judged by name alone: an index of the same name is left as it is, even
            // if its columns differ from the schema's.
            if (!isAddedLater(index) || present.index(index.name))
                continue;
            engine.createIndex(def.name, index);
            ++created;
        }
    }
    return created;
}

// All names are checked before anything is created, so a single existing table stops the layout
// with the database untouched.
void layoutDatabase(platform::db::Connection& connection, const std::function<void()>& alsoInTheTransaction) {
    const QStringList names = schemaTableNames();
    for (const auto& n : names)
        if (connection.tableExists(n))
            throw platform::db::DbError("lay out the database " + connection.connectPath(), platform::db::ErrBadState,
                                        "the database already holds the table " + n);
    connection.inTransaction([&] {
        for (const auto& n : names)
            connection.engine().createTable(schemaTable(n));
        // A second loop, so that all the tables exist before the first row goes in, whatever the
        // order of the names.
        for (const auto& n : names)
            loadDefaultRows(connection, n);
        // Runs last, when tables and default rows are in place. An empty function is skipped,
        // since calling one would throw std::bad_function_call.
        if (alsoInTheTransaction)
            alsoInTheTransaction();
    });
}

} // namespace suite::database
