// The counts of a table's rows by stretches of a column's values, which the
// server keeps as the rows are written (see Engine::keptValueCounts).
//
// A count over a range of an index on the server visits the table's rows for
// every entry whose page its visibility map does not show as settled (pages
// written since the last vacuum): at a million rows a count of half of them
// took 0.2 to 0.5 s after ordinary writes, whatever the plan. The counts kept
// instead are rows of layer_value_counts (one table for every counted column):
// each statement that inserts or deletes rows of a counted table adds a row of
// its change for each stretch it touched, an update that moves a row to another
// value two, all in the writing transaction, so that a reader sums the rows it
// sees and has the counts of the table as it sees it, exactly, whatever other
// workstations write meanwhile (their uncommitted changes are as invisible as
// their rows). No row is ever updated: two workstations writing the same
// stretch never wait for each other. Every 256th counted write of the
// database (layer_value_counts_writes) sums the rows of its table's counts up
// into one a stretch, in the writing transaction and one workstation at a
// time; another workstation's rows not committed yet stay as they are.
//
// Stretches: a date's week from its Monday, an integer's 1,024 values from a
// multiple of 1,024, a text's first three characters (texts of the binary
// collation only, whose order keeps a text after its first characters). The
// counting of a column is set up the first time a connection asks for it,
// under a lock of the table that lets no write in between (its rows counted
// once, about a second at a million rows); what was set up is checked at every
// read (its triggers there and enabled), and set up again when it is not.
#include "pgengine_p.h"
#include "connectionlost.h"
#include "dberror.h"
#include "sqltext.h"

#include <QDate>
#include <QDebug>

namespace platform::db {

namespace {

// How a column's values fall into stretches ("date", "integer", "text"; empty: not counted).
enum class Stretching { None, Date, Integer, Text };

QString kindName(Stretching s) {
    switch (s) {
    case Stretching::Date: return QStringLiteral("date");
    case Stretching::Integer: return QStringLiteral("integer");
    case Stretching::Text: return QStringLiteral("text");
    case Stretching::None: break;
    }
    return {};
}

Stretching stretchingNamed(const QString& kind) {
    for (Stretching s : {Stretching::Date, Stretching::Integer, Stretching::Text})
        if (kindName(s) == kind)
            return s;
    return Stretching::None;
}

// A folded name as an identifier.
QString quoted(const QString& name) { return '"' + QString(name).replace('"', QLatin1String("\"\"")) + '"'; }

// The stretch of a value `x` (an SQL expression): its first value as a number
// (dates as days since 2000-01-01) or as a text, the other one null, and
// whether `x` is that first value.
QString startNumber(Stretching s, const QString& x) {
    switch (s) {
    case Stretching::Date: return "(date_trunc('week', " + x + ")::date - DATE '2000-01-01')::bigint";
    case Stretching::Integer: return "(" + x + "::bigint & -1024)";
    default: return QStringLiteral("NULL::bigint");
    }
}
QString startText(Stretching s, const QString& x) {
    return s == Stretching::Text ? "(left(" + x + "::text, 3) COLLATE \"C\")" : QStringLiteral("NULL::text");
}
QString isStart(Stretching s, const QString& x) {
    switch (s) {
    case Stretching::Date: return "(extract(isodow FROM " + x + ") = 1)";
    case Stretching::Integer: return "((" + x + "::bigint & 1023) = 0)";
    case Stretching::Text: return "(char_length(" + x + ") <= 3)";
    case Stretching::None: break;
    }
    return QStringLiteral("false");
}
// The first value of a stretch as text, from the columns of layer_value_counts.
QString startAsText(Stretching s) {
    switch (s) {
    case Stretching::Date: return QStringLiteral("(DATE '2000-01-01' + s.start_number::integer)::text");
    case Stretching::Integer: return QStringLiteral("s.start_number::text");
    default: return QStringLiteral("s.start_text");
    }
}

// A value as the server gives it as text, in the column's field form.
QVariant fieldForm(Stretching s, const QString& text, bool isNull) {
    if (isNull)
        return {};
    switch (s) {
    case Stretching::Date: return QDate::fromString(text, Qt::ISODate);
    case Stretching::Integer: return text.toLongLong();
    default: return text;
    }
}

const char* const kTriggers[] = {"layer_counts_insert", "layer_counts_delete", "layer_counts_update",
                                 "layer_counts_truncate"};

QString triggerNames() {
    QStringList names;
    for (const char* t : kTriggers)
        names << quoteSqlString(QLatin1String(t));
    return names.join(QStringLiteral(", "));
}

using Columns = std::vector<std::pair<QString, Stretching>>; // folded names

// The counts of `columns` of `table` from the rows of `source` (a table or a
// transition table), with `sign`: rows for layer_value_counts.
QString countsOf(const QString& table, const Columns& columns, const QString& source, const QString& sign) {
    QStringList parts;
    for (const auto& [column, s] : columns) {
        const QString x = "src." + quoted(column);
        parts << "SELECT " + quoteSqlString(table) + ", " + quoteSqlString(column) + ", " + startNumber(s, x) + ", " +
                     startText(s, x) + ", " + sign + "count(*), " + sign + "count(*) FILTER (WHERE " + isStart(s, x) +
                     ") FROM " + source + " AS src GROUP BY 3, 4";
    }
    return parts.join(QStringLiteral(" UNION ALL "));
}

// The trigger function of a counted table: the statement-level triggers of
// inserts and deletes count their transition tables, the row-level trigger of
// updates the rows whose counted columns changed (its condition spares every
// other update a call), a truncate empties the table's counts. It runs with
// its owner's rights (the login that set the counting up), so that a
// workstation allowed to write the table writes its counts too; a counted
// column or a table of the counts that went (a script changed the table or
// dropped them) ends the counting of the table instead of the write, and the
// readers set it up again.
QString triggerFunctionSql(const QString& schema, const QString& table, const Columns& columns) {
    const QString counts = schema + QStringLiteral(".layer_value_counts");
    const QString name = quoteSqlString(table);
    const QString into =
        "INSERT INTO " + counts + " (tablename, columnname, start_number, start_text, rows, rows_at_start) ";
    QStringList moved;
    for (const auto& [column, s] : columns) {
        const QString changed = "OLD." + quoted(column) + " IS DISTINCT FROM NEW." + quoted(column);
        for (const auto& [row, sign] : {std::pair{"OLD.", "-1"}, std::pair{"NEW.", "1"}}) {
            const QString x = QLatin1String(row) + quoted(column);
            moved << "SELECT " + quoteSqlString(column) + ", " + startNumber(s, x) + ", " + startText(s, x) + ", " +
                         QLatin1String(sign) + "::bigint, " + QLatin1String(sign) + " * coalesce(" + isStart(s, x) +
                         "::integer, 0)::bigint WHERE " + changed;
        }
    }
    return "CREATE OR REPLACE FUNCTION " + schema + "." + quoted("layer_counts_" + table) +
           "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $layer$\n"
           "BEGIN\n"
           "  IF TG_LEVEL = 'ROW' THEN\n"
           "    " + into + "SELECT " + name + ", c, n, s, sum(r), sum(a) FROM (" + moved.join(QStringLiteral(" UNION ALL ")) +
           ") AS v(c, n, s, r, a) GROUP BY c, n, s HAVING sum(r) <> 0 OR sum(a) <> 0;\n"
           "    RETURN NULL;\n"
           "  ELSIF TG_OP = 'INSERT' THEN\n"
           "    " + into + countsOf(table, columns, QStringLiteral("layer_new"), QString()) + ";\n"
           "  ELSIF TG_OP = 'DELETE' THEN\n"
           "    " + into + countsOf(table, columns, QStringLiteral("layer_old"), QStringLiteral("-")) + ";\n"
           "  ELSE\n"
           "    DELETE FROM " + counts + " WHERE tablename = " + name + ";\n"
           "    RETURN NULL;\n"
           "  END IF;\n"
           "  IF nextval(" + quoteSqlString(schema + ".layer_value_counts_writes") + ") % 256 = 0 "
           "AND current_setting('transaction_isolation') = 'read committed' "
           "AND pg_try_advisory_xact_lock(" + QString::number(kCountsLockClass) + ", hashtext(" + name + ")) THEN\n"
           "    WITH gone AS (DELETE FROM " + counts + " WHERE tablename = " + name +
           " RETURNING columnname, start_number, start_text, rows, rows_at_start)\n"
           "    " + into + "SELECT " + name + ", columnname, start_number, start_text, sum(rows), sum(rows_at_start) "
           "FROM gone GROUP BY 2, 3, 4 HAVING sum(rows) <> 0;\n"
           "  END IF;\n"
           "  RETURN NULL;\n"
           "EXCEPTION WHEN undefined_column OR undefined_table THEN\n"
           "  BEGIN\n"
           "    DELETE FROM " + schema + ".layer_value_counted WHERE tablename = " + name + ";\n"
           "  EXCEPTION WHEN undefined_table THEN NULL;\n"
           "  END;\n"
           "  RETURN NULL;\n"
           "END $layer$";
}

} // namespace

QString PgEngine::currentSchema() {
    if (m_schema.isEmpty()) {
        Result r(runText(QStringLiteral("SELECT current_schema()"), QStringLiteral("look up the schema")));
        m_schema = value(r.get(), 0, 0);
    }
    return m_schema;
}

PgEngine::CountedColumn PgEngine::countedColumn(const QString& table, const QString& column) {
    const QString key = table + QLatin1Char('.') + column;
    if (auto it = m_countedColumns.constFind(key); it != m_countedColumns.constEnd())
        return *it;
    CountedColumn c;
    c.oid = tableOid(table);
    if (c.oid != 0) {
        // Dates, integers (not the Booleans' domain) and texts of the binary collation.
        Result r(runParams(QStringLiteral("SELECT format_type(a.atttypid, NULL), a.attcollation = "
                                          "'pg_catalog.\"C\"'::regcollation FROM pg_attribute a WHERE a.attrelid = $1 "
                                          "AND a.attname = $2 AND a.attnum > 0 AND NOT a.attisdropped"),
                           {static_cast<qint64>(c.oid), column}, "look up the column " + column + " of " + table));
        if (PQntuples(r.get()) == 1) {
            const QString type = value(r.get(), 0, 0);
            const bool binary = value(r.get(), 0, 1) == QLatin1String("t");
            if (type == QLatin1String("date"))
                c.kind = kindName(Stretching::Date);
            else if (type == QLatin1String("smallint") || type == QLatin1String("integer") ||
                     type == QLatin1String("bigint"))
                c.kind = kindName(Stretching::Integer);
            else if (binary && (type == QLatin1String("text") || type == QLatin1String("character varying")))
                c.kind = kindName(Stretching::Text);
        }
    }
    m_countedColumns.insert(key, c);
    return c;
}

std::optional<Engine::ValueCounts> PgEngine::keptValueCounts(const QString& table, const QString& column,
                                                             const QString& leftOut) {
    const QString op = "count the rows of " + table;
    requireOpen(op);
    const Step step(*this, op);
    const QString t = serverIdentifier(table), c = serverIdentifier(column);
    const QString schema = quoted(currentSchema());
    const QString quotedTable = schema + QLatin1Char('.') + quoted(t);
    // The rows left out, by their row keys.
    QString leftOutKeys;
    if (!leftOut.trimmed().isEmpty())
        leftOutKeys = translateForPostgres("SELECT " + table + QLatin1Char('.') + rowKeyColumn() + " FROM " + table +
                                               " WHERE " + leftOut,
                                           false)
                          .sql;
    const auto read = [&]() -> std::optional<ValueCounts> {
        const CountedColumn counted = countedColumn(t, c);
        const Stretching s = stretchingNamed(counted.kind);
        if (s == Stretching::None || counted.refused)
            return std::nullopt;
        const QString x = "src." + quoted(c);
        const QString countedRows = leftOutKeys.isEmpty() ? QString() : " WHERE src._rowkey NOT IN (" + leftOutKeys + ")";
        QString kept = "SELECT start_number, start_text, rows, rows_at_start FROM " + schema +
                       ".layer_value_counts WHERE tablename = $1 AND columnname = $2";
        if (!leftOutKeys.isEmpty())
            kept += " UNION ALL SELECT " + startNumber(s, x) + ", " + startText(s, x) +
                    ", -count(*), -count(*) FILTER (WHERE " + isStart(s, x) + ") FROM " + quotedTable +
                    " AS src WHERE src._rowkey IN (" + leftOutKeys + ") GROUP BY 1, 2";
        const QString sql =
            "WITH kept AS (" + kept + "), header AS (SELECT (SELECT count(*) FROM pg_trigger WHERE tgrelid = " +
            QString::number(counted.oid) + " AND tgname IN (" + triggerNames() +
            ") AND tgenabled IN ('O', 'A')) = 4 AND EXISTS (SELECT 1 FROM " + schema +
            ".layer_value_counted WHERE tablename = $1 AND columnname = $2) AS valid, (SELECT min(" + x + ") FROM " +
            quotedTable + " AS src" + countedRows + ")::text AS least, (SELECT max(" + x + ") FROM " + quotedTable +
            " AS src" + countedRows +
            ")::text AS greatest), stretches AS (SELECT start_number, start_text, sum(rows) AS rows, "
            "sum(rows_at_start) AS at_start FROM kept GROUP BY 1, 2 HAVING sum(rows) <> 0) SELECT h.valid, h.least, "
            "h.greatest, " + startAsText(s) + ", s.rows, s.at_start FROM header h LEFT JOIN stretches s ON true "
            "ORDER BY s.start_number, s.start_text";
        Result r(runParams(sql, {t, c}, op));
        if (PQntuples(r.get()) == 0 || value(r.get(), 0, 0) != QLatin1String("t"))
            return std::nullopt;
        ValueCounts counts;
        counts.least = fieldForm(s, value(r.get(), 0, 1), PQgetisnull(r.get(), 0, 1));
        counts.greatest = fieldForm(s, value(r.get(), 0, 2), PQgetisnull(r.get(), 0, 2));
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            if (PQgetisnull(r.get(), row, 4))
                continue; // no stretch: the table holds no rows
            const qint64 rows = value(r.get(), row, 4).toLongLong();
            if (PQgetisnull(r.get(), row, 3))
                counts.nulls += rows;
            else
                counts.stretches.push_back(
                    {fieldForm(s, value(r.get(), row, 3), false), rows, value(r.get(), row, 5).toLongLong()});
        }
        return counts;
    };
    // A read the server refuses (the tables of the counts dropped by hand,
    // a login that may not read them) leaves the column counted over its
    // index for the rest of the session, as before the counts were kept.
    const auto readOrRefuse = [&]() -> std::optional<ValueCounts> {
        try {
            return read();
        } catch (const ConnectionLostError&) {
            throw;
        } catch (const DbError& e) {
            qWarning().noquote() << e.operation() + ":" << e.message();
            m_countedColumns[t + QLatin1Char('.') + c].refused = true;
            return std::nullopt;
        }
    };
    if (auto counts = readOrRefuse())
        return counts;
    // Not set up yet, or what was set up went (a trigger dropped or
    // disabled): set up, and counted, anew; not inside the program's
    // transaction, whose end the lock of the table would wait for.
    const CountedColumn counted = countedColumn(t, c);
    if (m_inTransaction || counted.refused || stretchingNamed(counted.kind) == Stretching::None ||
        !setUpValueCounts(t, c, counted.kind))
        return std::nullopt;
    return readOrRefuse();
}

bool PgEngine::setUpValueCounts(const QString& table, const QString& column, const QString& kind) {
    const QString op = "set up the counts of " + table + "." + column;
    const QString schema = quoted(currentSchema());
    const QString quotedTable = schema + QLatin1Char('.') + quoted(table);
    try {
        atomically(op, [&] {
            // One workstation at a time, and no write of the table in between:
            // a write already under way is waited for a while, after which the
            // rows are counted as before for the rest of the session.
            PQclear(runText("SET LOCAL lock_timeout = '2s'; SELECT pg_advisory_xact_lock(" +
                                QString::number(kSetupLockClass) + ", 2); LOCK TABLE " + quotedTable +
                                " IN SHARE ROW EXCLUSIVE MODE",
                            op));
            PQclear(runParams("INSERT INTO " + schema +
                                  ".layer_value_counted (tablename, columnname, kind) VALUES ($1, $2, $3) ON CONFLICT "
                                  "(tablename, columnname) DO UPDATE SET kind = EXCLUDED.kind",
                              {table, column, kind}, op));
            // Every counted column of the table as it is now: one it no
            // longer has (or not of its kind) is counted no more.
            Columns columns;
            Result r(runParams("SELECT columnname, kind FROM " + schema +
                                   ".layer_value_counted WHERE tablename = $1 ORDER BY columnname",
                               {table}, op));
            for (int row = 0; row < PQntuples(r.get()); ++row) {
                const QString name = value(r.get(), row, 0);
                m_countedColumns.remove(table + QLatin1Char('.') + name);
                const QString now = countedColumn(table, name).kind;
                if (!now.isEmpty() && now == value(r.get(), row, 1))
                    columns.emplace_back(name, stretchingNamed(now));
                else
                    PQclear(runParams("DELETE FROM " + schema +
                                          ".layer_value_counted WHERE tablename = $1 AND columnname = $2",
                                      {table, name}, op));
            }
            QString script = "DELETE FROM " + schema + ".layer_value_counts WHERE tablename = " + quoteSqlString(table) + ";\n";
            for (const char* trigger : kTriggers)
                script += "DROP TRIGGER IF EXISTS " + QLatin1String(trigger) + " ON " + quotedTable + ";\n";
            if (!columns.empty()) {
                script += "INSERT INTO " + schema +
                          ".layer_value_counts (tablename, columnname, start_number, start_text, rows, "
                          "rows_at_start) " + countsOf(table, columns, quotedTable, QString()) + ";\n";
                script += triggerFunctionSql(schema, table, columns) + ";\n";
                const QString function = schema + "." + quoted("layer_counts_" + table) + "()";
                QStringList names, changed;
                for (const auto& [name, s] : columns) {
                    names << quoted(name);
                    changed << "OLD." + quoted(name) + " IS DISTINCT FROM NEW." + quoted(name);
                }
                script += "CREATE TRIGGER layer_counts_insert AFTER INSERT ON " + quotedTable +
                          " REFERENCING NEW TABLE AS layer_new FOR EACH STATEMENT EXECUTE FUNCTION " + function + ";\n" +
                          "CREATE TRIGGER layer_counts_delete AFTER DELETE ON " + quotedTable +
                          " REFERENCING OLD TABLE AS layer_old FOR EACH STATEMENT EXECUTE FUNCTION " + function + ";\n" +
                          "CREATE TRIGGER layer_counts_update AFTER UPDATE OF " + names.join(QStringLiteral(", ")) +
                          " ON " + quotedTable + " FOR EACH ROW WHEN (" + changed.join(QStringLiteral(" OR ")) +
                          ") EXECUTE FUNCTION " + function + ";\n" + "CREATE TRIGGER layer_counts_truncate AFTER "
                          "TRUNCATE ON " + quotedTable + " FOR EACH STATEMENT EXECUTE FUNCTION " + function + ";\n";
            }
            PQclear(runText(script, op));
        });
        return true;
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const DbError& e) {
        // A login that may not set them up, or a table written all the while:
        // counted over its index as before, for the rest of the session.
        qWarning().noquote() << e.operation() + ":" << e.message();
        m_countedColumns[table + QLatin1Char('.') + column].refused = true;
        return false;
    }
}

} // namespace platform::db
