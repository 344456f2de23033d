// Tables on the server: their definitions read from the catalog (under the
// names as defined), tables, columns and indexes created and dropped.
#include "pgengine_p.h"
#include "dberror.h"
#include "sqltext.h"

#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <utility>

namespace platform::db {

namespace {

// Identifiers longer than this are cut by the server.
constexpr int kMaxNameBytes = 63;

// A column type of a table, from its catalog entry.
PgEngine::ColumnInfo columnFromCatalog(const QString& name, const QString& typeName, bool isDomain, int typmod,
                                       bool identity) {
    PgEngine::ColumnInfo c;
    c.name = name;
    // For a domain the catalog gives the domain's own name, so this test comes before those of the
    // built-in types. It is the counterpart of ddlType, which creates Boolean columns as logical.
    if (isDomain && typeName == QLatin1String("logical")) {
        c.type = FieldType::Boolean;
    } else if (typeName == QLatin1String("varchar") || typeName == QLatin1String("bpchar")) {
        // The server stores the declared width plus 4: varchar(20) has the modifier 24 and gives
        // size 20. Without a width the modifier is -1, and the column is read as Memo with size 0.
        c.type = typmod > 4 ? FieldType::FixedText : FieldType::Memo;
        c.size = typmod > 4 ? typmod - 4 : 0;
    } else if (typeName == QLatin1String("int2")) {
        c.type = FieldType::SmallInt;
    } else if (typeName == QLatin1String("int4")) {
        // Only a four-byte identity column is an AutoInc, as ddlType creates it. An eight-byte
        // identity, such as the row key of a table without an AutoInc column, is read as Integer.
        c.type = identity ? FieldType::AutoInc : FieldType::Integer;
    } else if (typeName == QLatin1String("int8")) {
        c.type = FieldType::Integer;
    } else if (typeName == QLatin1String("float4") || typeName == QLatin1String("float8") ||
               typeName == QLatin1String("numeric")) {
        c.type = FieldType::Double;
    } else if (typeName == QLatin1String("bool")) {
        c.type = FieldType::Boolean;
    } else if (typeName == QLatin1String("date")) {
        c.type = FieldType::Date;
    } else if (typeName == QLatin1String("timestamp") || typeName == QLatin1String("timestamptz")) {
        c.type = FieldType::DateTime;
    } else if (typeName == QLatin1String("bytea")) {
        c.type = FieldType::Binary;
    } else {
        // Here end text, which is how ddlType creates a Memo, and every type not named above;
        // their columns are read as text and raise no error.
        c.type = FieldType::Memo;
    }
    return c;
}

// The name as defined when `comment` holds it, else the server's name.
QString definedName(const QString& serverName, const QString& comment) {
    // A comment counts only if it converts to exactly the name the server shows. So a remark
    // someone wrote on a table or column is not taken for its name, and a missing comment, which
    // arrives as an empty text, leaves the server's name.
    return !comment.isEmpty() && serverIdentifier(comment) == serverName ? comment : serverName;
}

// The column of an index key the server shows as upper(name), upper((name)::text)
// or schema.upper(...); empty for any other expression.
QString upperKeyField(const QString& keyText, const QHash<int, PgEngine::ColumnInfo>& cols) {
    // The name is captured either quoted, with doubled quotes inside, or bare. From
    // upper((name)::text) it takes name, and from upper("my ""x""") it takes the quoted part,
    // which is unquoted below.
    static const QRegularExpression re(
        QStringLiteral("^(?:\\w+\\.)?upper\\(\\(?(\"(?:[^\"]|\"\")*\"|[^()\":]+)\\)?(?:::[a-z ]+)?\\)$"));
    const auto m = re.match(keyText.trimmed());
    if (!m.hasMatch())
        return {};
    QString name = m.captured(1);
    if (name.startsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
    // The expression holds the server's name, while a definition lists fields under the names as
    // defined, so the column is looked up to translate it. An empty return makes
    // definitionFromCatalog refuse the index.
    for (const auto& c : cols)
        if (serverIdentifier(c.name) == name)
            return c.name;
    return {};
}

void checkName(const QString& folded, const QString& operation) {
    // The limit is in bytes of UTF-8, not in characters: 32 letters of two bytes each make 64 and
    // are refused. Were such a name let through, the server would cut it and it would no longer
    // match what is looked up later.
    if (folded.toUtf8().size() > kMaxNameBytes)
        throw DbError(operation, ErrSqlSyntax,
                      QStringLiteral("the name %1 is longer than the server allows (%2 bytes)").arg(folded).arg(kMaxNameBytes));
}

// A column of the catalog's answer: the attribute number, then the columns of
// columnFromCatalog from `first` on (name, type, domain, modifier, identity,
// comment).
std::pair<int, PgEngine::ColumnInfo> catalogColumn(PGresult* r, int row, int first) {
    // A null, such as the comment of a column without one, becomes an empty text, which
    // definedName takes as no comment.
    const auto v = [&](int c) { return PQgetisnull(r, row, c) ? QString() : QString::fromUtf8(PQgetvalue(r, row, c)); };
    // The attribute number stands just before `first`, so `first` is at least 1: columnsOf passes
    // 1, and readAllDefinitions 2, as its rows begin with the table's oid.
    return {v(first - 1).toInt(),
            columnFromCatalog(definedName(v(first), v(first + 5)), v(first + 1), v(first + 2) == QLatin1String("t"),
                              v(first + 3).toInt(), v(first + 4) == QLatin1String("t"))};
}

// An index of a table as the catalog gives it.
struct CatalogIndex {
    QString relname, comment;
    bool unique = false;
    QStringList keys, options, collations; // the index's key columns (0: an expression), options, collations
    qint64 oid = 0;
};

// An index row of the catalog's answer, its columns from `first` on (name,
// comment, unique, keys, options, collations, oid).
CatalogIndex catalogIndex(PGresult* r, int row, int first) {
    const auto v = [&](int c) { return PQgetisnull(r, row, c) ? QString() : QString::fromUtf8(PQgetvalue(r, row, c)); };
    CatalogIndex i;
    i.relname = v(first);
    i.comment = v(first + 1);
    i.unique = v(first + 2) == QLatin1String("t");
    // The three lists come as numbers with spaces between and run in parallel, one entry for each
    // key. For an index on the second column, descending, with the row key third, keys are "2 3"
    // and options "1 0".
    i.keys = v(first + 3).split(u' ', Qt::SkipEmptyParts);
    i.options = v(first + 4).split(u' ', Qt::SkipEmptyParts);
    i.collations = v(first + 5).split(u' ', Qt::SkipEmptyParts);
    i.oid = v(first + 6).toLongLong();
    return i;
}

// The definition of the table `name` from its columns and indexes in the
// catalog; `keyExpression` gives the text of an index's key expression
// (index oid, key position from 1).
TableDef definitionFromCatalog(const QString& name, const QHash<int, PgEngine::ColumnInfo>& cols,
                               const std::vector<CatalogIndex>& indexes,
                               const std::function<QString(qint64, int)>& keyExpression, unsigned nocaseOid,
                               const QString& op) {
    TableDef def;
    def.name = name;
    // The hash has no order; the map sorts by attribute number, which gives the columns in the
    // order of their creation.
    QMap<int, PgEngine::ColumnInfo> ordered;
    for (auto it = cols.constBegin(); it != cols.constEnd(); ++it)
        ordered.insert(it.key(), it.value());
    // The row key is the engine's own column, so it appears neither among the columns nor, below,
    // among the fields of an index.
    for (const auto& c : ordered)
        if (foldIdentifier(c.name) != QLatin1String(kPgRowKey))
            def.columns.push_back(ColumnDef{c.name, c.type, c.size});
    const QString prefix = serverIdentifier(def.name) + "$";
    for (const CatalogIndex& index : indexes) {
        // Only indexes named as indexSql names them, the table and a $ in front, belong to the
        // definition. The primary key's index and those made by others under other names are
        // passed over.
        if (!index.relname.startsWith(prefix))
            continue;
        IndexDef id;
        // The comment holds the full name as defined, table included, so the same length of prefix
        // is cut from either text. Without a fitting comment the index goes by the server's name.
        id.name = serverIdentifier(index.comment) == index.relname ? index.comment.mid(prefix.size())
                                                                   : index.relname.mid(prefix.size());
        id.unique = index.unique;
        for (int k = 0; k < index.keys.size(); ++k) {
            // Key 0 marks an expression. Its text is asked for by position from 1, while the loop
            // counts from 0.
            if (index.keys[k].toInt() == 0) { // an expression: one of our upper-cased keys
                const QString field = upperKeyField(keyExpression(index.oid, k + 1), cols);
                if (field.isEmpty())
                    throw DbError(op, ErrIndexCorrupt,
                                  QStringLiteral("the index %1 has a key expression that is not upper(field)")
                                      .arg(index.relname));
                id.fields << field;
                id.upperCase = true;
            } else {
                const auto c = cols.constFind(index.keys[k].toInt());
                // This leaves out the row key that ends a non-unique index, before its option and
                // collation are looked at; it would otherwise show up as a field nobody defined.
                if (c == cols.constEnd() || foldIdentifier(c->name) == QLatin1String(kPgRowKey))
                    continue;
                id.fields << c->name;
            }
            // Bit 1 of an option means descending. The definition has one flag for the whole
            // index, so a single descending key sets it for all; the collation below works the
            // same way.
            id.descending = id.descending || (k < index.options.size() && (index.options[k].toInt() & 1));
            id.caseInsensitive =
                id.caseInsensitive || (k < index.collations.size() && index.collations[k].toUInt() == nocaseOid);
        }
        def.indexes.push_back(id);
    }
    return def;
}

} // namespace

// The result refers into m_columns and lasts until that hash changes or invalidateDefs clears it.
// readAllDefinitions fills the same hash, so a table read there needs no query here.
const QHash<int, PgEngine::ColumnInfo>& PgEngine::columnsOf(unsigned oid) {
    if (auto it = m_columns.constFind(oid); it != m_columns.constEnd())
        return *it;
    Result r(runParams(QStringLiteral("SELECT a.attnum, a.attname, t.typname, t.typtype = 'd', a.atttypmod, "
                                      "a.attidentity <> '', col_description(a.attrelid, a.attnum) "
                                      "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
                                      "WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped"),
                       {static_cast<qlonglong>(oid)}, QStringLiteral("read the columns of a table")));
    QHash<int, ColumnInfo> cols;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const auto [number, column] = catalogColumn(r.get(), row, 1);
        cols.insert(number, column);
    }
    return *m_columns.insert(oid, cols);
}

bool PgEngine::hasRowKey(const QString& foldedTable) {
    if (auto it = m_rowKeyTables.constFind(foldedTable); it != m_rowKeyTables.constEnd())
        return *it;
    // to_regclass gives null for an unknown table instead of an error, and the answer is then
    // false. Either answer is remembered until invalidateDefs.
    Result r(runParams(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass($1) "
                                      "AND attname = $2 AND NOT attisdropped)"),
                       {quoteIdentifier(foldedTable), QString::fromLatin1(kPgRowKey)},
                       "look up table " + foldedTable));
    const bool has = value(r.get(), 0, 0) == QLatin1String("t");
    m_rowKeyTables.insert(foldedTable, has);
    return has;
}

// Tells whether a write may change tables other than the one it names. The question covers the
// whole database and is asked once, until invalidateDefs resets it. In the LIKE pattern the
// underscores are escaped, as a bare one would match any character.
bool PgEngine::hasTriggers() {
    if (!m_triggers) {
        // The tables' own triggers (the auto-increment counters) write nowhere
        // else; the change counts of the kept tables and the kept counts of
        // rows (layer_counts_*) are read by this engine only.
        // A foreign key that cascades or sets values writes the referencing table.
        Result r(runText(QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_trigger WHERE NOT tgisinternal "
                                        "AND tgname NOT LIKE '%$autoinc' AND tgname <> 'layer_changes' "
                                        "AND tgname NOT LIKE 'layer\\_counts\\_%') OR EXISTS (SELECT 1 FROM pg_constraint "
                                        "WHERE contype = 'f' AND (confupdtype NOT IN ('a', 'r') "
                                        "OR confdeltype NOT IN ('a', 'r')))"),
                         QStringLiteral("look up the triggers")));
        m_triggers = value(r.get(), 0, 0) == QLatin1String("t");
    }
    return *m_triggers;
}

// To be called after each change of tables, columns or indexes: everything learned from the
// catalog goes together, since the caches are filled from one another. m_allDefinitionsRead stays
// set, so tableDef then reads the tables one at a time, as they are asked for.
void PgEngine::invalidateDefs() {
    definitionsChanged();
    forgetHeldAnswers();
    m_prefetched.reset();
    m_triggers.reset();
    m_defs.clear();
    m_sequences.clear();
    m_columns.clear();
    m_rowKeyTables.clear();
    m_plainTables.clear();
    m_countedColumns.clear();
    // The statements stay in the cache, but select must describe their columns again, and
    // readAhead passes them over until it has.
    for (auto& st : m_cache)
        st.headerKnown = false;
}

QString PgEngine::quoteIdentifier(const QString& name) const {
    // The name is converted first and its quotes doubled after, so a"b becomes "a""b". Every name
    // put into the text of a statement goes through here, since names cannot be sent as
    // parameters.
    QString n = serverIdentifier(name);
    n.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

// The collation is the one definitionFromCatalog recognises by m_nocaseOid when it reads an index
// back.
QString PgEngine::caseInsensitive(const QString& expression) const { return expression + QStringLiteral(" COLLATE nocase"); }

QStringList PgEngine::tableNames() {
    const Step step(*this, QStringLiteral("list tables"));
    Result r(runText(QStringLiteral("SELECT c.relname, obj_description(c.oid, 'pg_class') FROM pg_class c "
                                    "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') "
                                    "AND c.relname NOT IN ('layer_table_changes', 'layer_value_counts', "
                                    "'layer_value_counted')"),
                     QStringLiteral("list tables")));
    QStringList names;
    for (int row = 0; row < PQntuples(r.get()); ++row)
        names << definedName(value(r.get(), row, 0), value(r.get(), row, 1));
    // Sorted here and not by the server, because the names as defined may order differently from
    // the server's names.
    std::sort(names.begin(), names.end());
    return names;
}

unsigned PgEngine::tableOid(const QString& table) {
    // A table of the connection's own schema (as tableNames lists them), not
    // one of the same name further along the search path.
    Result r(runParams(QStringLiteral("SELECT c.oid FROM pg_class c WHERE c.oid = to_regclass($1) "
                                      "AND c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p')"),
                       {quoteIdentifier(table)}, "look up table " + table));
    // 0 stands for no such table; isPlainTable, tableExists and tableDef all rely on it.
    return PQntuples(r.get()) > 0 ? value(r.get(), 0, 0).toUInt() : 0;
}

bool PgEngine::tableExists(const QString& table) {
    const Step step(*this, "look up table " + table);
    return tableOid(table) != 0;
}

// The definitions of every table of the schema in one exchange (the
// tables, their columns, their indexes and the keys of the upper-cased
// ones), once a connection: a start opens some forty tables.
void PgEngine::readAllDefinitions() {
    const QString op = QStringLiteral("read the definitions of the tables");
    // Set before the exchange, so after a failure tableDef does not try the whole schema again but
    // reads the single table it needs.
    m_allDefinitionsRead = true;
    static const char* const statements[] = {
        "SELECT c.oid, c.relname, obj_description(c.oid, 'pg_class') FROM pg_class c "
        "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p')",
        "SELECT a.attrelid, a.attnum, a.attname, t.typname, t.typtype = 'd', a.atttypmod, a.attidentity <> '', "
        "col_description(a.attrelid, a.attnum) FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
        "JOIN pg_class c ON c.oid = a.attrelid WHERE c.relnamespace = current_schema()::regnamespace "
        "AND c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped",
        "SELECT i.indrelid, ic.relname, obj_description(ic.oid, 'pg_class'), i.indisunique, i.indkey::text, "
        "i.indoption::text, i.indcollation::text, i.indexrelid FROM pg_index i "
        "JOIN pg_class ic ON ic.oid = i.indexrelid JOIN pg_class c ON c.oid = i.indrelid "
        "WHERE c.relnamespace = current_schema()::regnamespace AND c.relkind IN ('r', 'p') ORDER BY ic.relname",
        "SELECT i.indexrelid, k.n, pg_get_indexdef(i.indexrelid, k.n, false) FROM pg_index i "
        "JOIN pg_class c ON c.oid = i.indrelid CROSS JOIN LATERAL generate_series(1, i.indnatts) AS k(n) "
        "WHERE c.relnamespace = current_schema()::regnamespace AND i.indkey[k.n - 1] = 0",
    };
    std::vector<Send> sends;
    // PQsendQueryParams takes one command a call, hence four sends. The results come back in the
    // order of the statements, and the indexes 0 to 3 below depend on it.
    for (const char* sql : statements)
        sends.push_back([this, sql] { return PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); });
    std::vector<Result> results;
    // All results get an owner before the first is tested, so the rest are cleared when one of
    // them fails. The failed one is released to fail, or it would be cleared here as well.
    for (PGresult* r : pipelined(sends, op))
        results.emplace_back(r);
    for (Result& r : results)
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK)
            fail(r.release(), op);
    PGresult* const tables = results[0].get();
    PGresult* const columns = results[1].get();
    PGresult* const indexes = results[2].get();
    PGresult* const keys = results[3].get();
    QHash<unsigned, QHash<int, ColumnInfo>> columnsByTable;
    for (int row = 0; row < PQntuples(columns); ++row) {
        const auto [number, column] = catalogColumn(columns, row, 2);
        columnsByTable[value(columns, row, 0).toUInt()].insert(number, column);
    }
    QHash<unsigned, std::vector<CatalogIndex>> indexesByTable;
    // The rows arrive sorted by index name, so each table's indexes end up in the same order as
    // when tableDef reads that table alone.
    for (int row = 0; row < PQntuples(indexes); ++row)
        indexesByTable[value(indexes, row, 0).toUInt()].push_back(catalogIndex(indexes, row, 1));
    // Keyed by index oid and position from 1, just as definitionFromCatalog asks. Only expression
    // keys are fetched; the server counts indkey from 0, which is why the query looks at k.n - 1.
    QHash<QPair<qint64, int>, QString> expressions;
    for (int row = 0; row < PQntuples(keys); ++row)
        expressions.insert({value(keys, row, 0).toLongLong(), value(keys, row, 1).toInt()}, value(keys, row, 2));
    const auto keyExpression = [&](qint64 index, int position) { return expressions.value({index, position}); };
    for (int row = 0; row < PQntuples(tables); ++row) {
        const unsigned oid = value(tables, row, 0).toUInt();
        const QString name = definedName(value(tables, row, 1), value(tables, row, 2));
        const QString key = foldIdentifier(name);
        // A definition already known is left as it is, and its columns are not replaced either.
        if (m_defs.contains(key))
            continue;
        // Stored in the hash first and used from there, so that a later columnsOf of this table
        // finds them too. A table without columns gets an empty entry.
        const auto& cols = *m_columns.insert(oid, columnsByTable.value(oid));
        m_defs.insert(key, definitionFromCatalog(name, cols, indexesByTable.value(oid), keyExpression, m_nocaseOid,
                                                 "open table " + name));
    }
}

// Looks in three places: the definitions known, then, once, the whole schema in one exchange, then
// this table alone with several queries. The key is the folded name, so spellings that fold alike
// share one definition.
TableDef PgEngine::tableDef(const QString& table) {
    const Step step(*this, "read the definition of table " + table);
    const QString key = foldIdentifier(table);
    if (auto it = m_defs.constFind(key); it != m_defs.constEnd())
        return *it;
    if (!m_allDefinitionsRead) {
        readAllDefinitions();
        if (auto it = m_defs.constFind(key); it != m_defs.constEnd())
            return *it;
    }
    // A table made since the definitions were read, or after a change of
    // them by this connection.
    const QString op = "open table " + table;
    // A missing table ends here with ErrTableNotFound and leaves nothing in the caches, so it is
    // found as soon as it exists.
    const unsigned oid = tableOid(table);
    if (oid == 0)
        throw DbError(op, ErrTableNotFound, QStringLiteral("the table does not exist"));
    QString name;
    {
        Result r(runParams(QStringLiteral("SELECT relname, obj_description(oid, 'pg_class') FROM pg_class WHERE oid = $1"),
                           {static_cast<qlonglong>(oid)}, op));
        name = definedName(value(r.get(), 0, 0), value(r.get(), 0, 1));
    }
    const auto& cols = columnsOf(oid);
    Result idx(runParams(QStringLiteral("SELECT ic.relname, obj_description(ic.oid, 'pg_class'), i.indisunique, "
                                        "i.indkey::text, i.indoption::text, i.indcollation::text, i.indexrelid "
                                        "FROM pg_index i JOIN pg_class ic ON ic.oid = i.indexrelid "
                                        "WHERE i.indrelid = $1 ORDER BY ic.relname"),
                         {static_cast<qlonglong>(oid)}, op));
    std::vector<CatalogIndex> indexes;
    for (int row = 0; row < PQntuples(idx.get()); ++row)
        indexes.push_back(catalogIndex(idx.get(), row, 0));
    // Here the text of an expression costs an exchange for each upper-cased key, acceptable for
    // one table; readAllDefinitions gets them all with one statement.
    const auto keyExpression = [&](qint64 index, int position) {
        Result r(runParams(QStringLiteral("SELECT pg_get_indexdef($1, $2, false)"), {index, position}, op));
        return value(r.get(), 0, 0);
    };
    const TableDef def = definitionFromCatalog(name, cols, indexes, keyExpression, m_nocaseOid, op);
    m_defs.insert(key, def);
    return def;
}

namespace {

// Must stay the reverse of columnFromCatalog, so that a table reads back as it was defined: a
// FixedText of size 10 becomes varchar(10), whose modifier 14 gives 10 again.
QString ddlType(const ColumnDef& c) {
    switch (c.type) {
    case FieldType::FixedText:
        if (c.size <= 0)
            throw DbError("define column " + c.name, ErrSqlSyntax, QStringLiteral("a fixed text column needs a width"));
        // The "C" collation compares by byte values, whatever the language of the database.
        // Comparison without regard to case is asked for with the nocase collation instead.
        return QStringLiteral("varchar(%1) COLLATE \"C\"").arg(c.size);
    case FieldType::Memo: return QStringLiteral("text COLLATE \"C\"");
    case FieldType::SmallInt: return QStringLiteral("smallint");
    case FieldType::Integer: return QStringLiteral("integer");
    case FieldType::AutoInc: return QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY");
    case FieldType::Double: return QStringLiteral("double precision");
    case FieldType::Boolean: return QStringLiteral("logical");
    case FieldType::Date: return QStringLiteral("date");
    case FieldType::DateTime: return QStringLiteral("timestamp(3)");
    case FieldType::Binary: return QStringLiteral("bytea");
    }
    return {};
}

} // namespace

// A non-unique index ends with the row key, so that the order of a dataset
// (its fields, then the row key) is read from the index as in SQLite. Nulls
// come first, as in SQLite.
QString PgEngine::indexSql(const TableDef& def, const IndexDef& index) const {
    const QString op = "create index " + index.name + " on " + def.name;
    if (index.fields.isEmpty())
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an index needs at least one field"));
    // Table and index name share the 63 bytes with the $ between them: 40 and 22 just fit, 40 and
    // 23 are refused. The table's name in front is also what definitionFromCatalog and dropIndex
    // go by.
    const QString name = def.name + "$" + index.name;
    checkName(foldIdentifier(name), op);
    QStringList parts;
    bool anyUpper = false;
    for (const auto& f : index.fields) {
        const ColumnDef* c = def.column(f);
        if (!c)
            throw DbError(op, ErrSqlSyntax, QStringLiteral("no such column: %1").arg(f));
        const bool text = c->type == FieldType::FixedText || c->type == FieldType::Memo;
        // Only text fields are upper-cased or given the nocase collation; a number in the same
        // index stays a plain key. The outer parentheses are needed, as the server wants them
        // around an expression with a collation or an order after it.
        const QString key = index.upperCase && text ? "(upper(" + quoteIdentifier(c->name) + "))" : quoteIdentifier(c->name);
        anyUpper = anyUpper || (index.upperCase && text);
        // Descending is the exact reverse of ascending, nulls included, so nulls count as the
        // lowest value in both.
        parts << key + (index.caseInsensitive && text ? " COLLATE nocase" : "") +
                     (index.descending ? " DESC NULLS LAST" : " NULLS FIRST");
    }
    // An index with no upper() in it would be read back from the catalog as not upper-cased, so
    // such a definition is refused.
    if (index.upperCase && !anyUpper)
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an upper-cased index needs a text field"));
    if (!index.unique)
        parts << QString::fromLatin1(kPgRowKey);
    // The comment keeps the name as defined, which definitionFromCatalog restores. All five texts
    // are put in by one arg call, so a % inside a name is not taken for a place to fill.
    return QStringLiteral("CREATE %1INDEX %2 ON %3 (%4); COMMENT ON INDEX %2 IS %5")
        .arg(index.unique ? "UNIQUE " : "", quoteIdentifier(name), quoteIdentifier(def.name), parts.join(", "),
             quoteSqlString(name));
}

void PgEngine::createTable(const TableDef& def) {
    const QString op = "create table " + def.name;
    requireOpen(op);
    const Step step(*this, op);
    // The name of the counter's function is the longest made from the table's name: $autoinc takes
    // 8 of the 63 bytes, which leaves 55 for the table. It is checked even if no column counts.
    checkName(foldIdentifier(def.name + "$autoinc"), op);
    const ColumnDef* autoInc = nullptr;
    QStringList cols;
    QStringList comments{QStringLiteral("COMMENT ON TABLE %1 IS %2").arg(quoteIdentifier(def.name), quoteSqlString(def.name))};
    for (const auto& c : def.columns) {
        if (foldIdentifier(c.name) == QLatin1String(kPgRowKey))
            throw DbError(op, ErrSqlSyntax, QStringLiteral("the column name %1 is reserved").arg(c.name));
        checkName(serverIdentifier(c.name), op);
        cols << quoteIdentifier(c.name) + " " + ddlType(c);
        comments << QStringLiteral("COMMENT ON COLUMN %1.%2 IS %3")
                        .arg(quoteIdentifier(def.name), quoteIdentifier(c.name), quoteSqlString(c.name));
        if (c.type == FieldType::AutoInc) {
            if (autoInc)
                throw DbError(op, ErrSqlSyntax, QStringLiteral("a table can have one auto-increment column only"));
            autoInc = &c;
        }
    }
    if (cols.isEmpty())
        throw DbError(op, ErrSqlSyntax, QStringLiteral("a table needs at least one column"));
    const QString key = QString::fromLatin1(kPgRowKey);
    // With an AutoInc column the row key is a stored copy of it, so the two are always equal;
    // without one the server numbers the rows itself. Either way it is the last column and the
    // primary key.
    cols << (autoInc ? QStringLiteral("%1 bigint GENERATED ALWAYS AS (%2) STORED PRIMARY KEY").arg(key, quoteIdentifier(autoInc->name))
                     : QStringLiteral("%1 bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY").arg(key));
    // Built before the server is asked for anything, so a bad index definition throws while
    // nothing has been created.
    std::vector<QString> indexes;
    for (const auto& i : def.indexes)
        indexes.push_back(indexSql(def, i));
    clearStatementCache(); // statements prepared before know nothing of the table's row key
    try {
        atomically(op, [&] {
            PQclear(runText(QStringLiteral("CREATE TABLE %1 (%2); ").arg(quoteIdentifier(def.name), cols.join(", ")) +
                                comments.join("; "),
                            op));
            if (autoInc) {
                // The sequence exists only once the table does, so its name is asked for inside
                // the transaction. The function reads its first argument as an identifier, which
                // needs quotes, and its second as the bare column name.
                Result seq(runParams(QStringLiteral("SELECT pg_get_serial_sequence($1, $2)"),
                                     {quoteIdentifier(def.name), serverIdentifier(autoInc->name)}, op));
                // An explicit value moves the counter past itself: later keys are larger.
                const QString s = quoteSqlString(value(seq.get(), 0, 0));
                const QString c = "NEW." + quoteIdentifier(autoInc->name);
                const QString f = quoteIdentifier(def.name + "$autoinc");
                // With the counter at 7, an inserted 20 moves it to 20 and the next key is 21,
                // while an inserted 5 changes nothing. The first test spares ordinary inserts the
                // lock; the second, under the lock, keeps a session that waited from setting the
                // counter back below a value set meanwhile. A sequence not yet used counts as 0.
                PQclear(runText(QStringLiteral(
                                    "CREATE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                                    "IF %2 > coalesce(pg_sequence_last_value(%3::regclass), 0) THEN "
                                    "PERFORM pg_advisory_xact_lock(%3::regclass::oid::bigint); "
                                    "IF %2 > coalesce(pg_sequence_last_value(%3::regclass), 0) THEN "
                                    "PERFORM setval(%3::regclass, %2); END IF; END IF; RETURN NEW; END $f$; "
                                    "CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OF %4 ON %5 FOR EACH ROW EXECUTE FUNCTION %1()")
                                    .arg(f, c, s, quoteIdentifier(autoInc->name), quoteIdentifier(def.name)),
                                op));
            }
            for (const auto& sql : indexes)
                PQclear(runText(sql, op));
        });
    } catch (...) {
        // The caches are dropped after a failure too, and the error goes on unchanged. The
        // generation moves only when the table was made.
        invalidateDefs();
        throw;
    }
    invalidateDefs();
    // The new generation makes takeReadAhead discard what was read before, and changes
    // changeStamp.
    ++m_generation;
}

void PgEngine::dropTable(const QString& table) {
    const QString op = "drop table " + table;
    requireOpen(op);
    const Step step(*this, op);
    clearStatementCache();
    atomically(op, [&] {
        // The table goes first, since its trigger depends on the function and would keep the
        // server from dropping it. Only tables with an AutoInc column have the function, hence IF
        // EXISTS.
        PQclear(runText(QStringLiteral("DROP TABLE %1; DROP FUNCTION IF EXISTS %2()")
                            .arg(quoteIdentifier(table), quoteIdentifier(table + "$autoinc")),
                        op));
    });
    invalidateDefs();
    ++m_generation;
}

void PgEngine::addColumn(const QString& table, const ColumnDef& column) {
    const QString op = "add column " + column.name + " to " + table;
    const Step step(*this, op);
    // The counter's trigger and the row key that copies the column are set up by createTable
    // alone.
    if (column.type == FieldType::AutoInc)
        throw DbError(op, ErrSqlSyntax, QStringLiteral("an auto-increment column cannot be added to a table"));
    if (foldIdentifier(column.name) == QLatin1String(kPgRowKey))
        throw DbError(op, ErrSqlSyntax, QStringLiteral("the column name %1 is reserved").arg(column.name));
    requireOpen(op);
    checkName(serverIdentifier(column.name), op);
    clearStatementCache();
    atomically(op, [&] {
        // The column is added without a default, so the rows already there hold null in it. The
        // comment keeps its name as defined, as in createTable.
        PQclear(runText(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3; COMMENT ON COLUMN %1.%2 IS %4")
                            .arg(quoteIdentifier(table), quoteIdentifier(column.name), ddlType(column),
                                 quoteSqlString(column.name)),
                        op));
    });
    invalidateDefs();
    ++m_generation;
}

void PgEngine::createIndex(const QString& table, const IndexDef& index) {
    const QString op = "create index " + index.name + " on " + table;
    requireOpen(op);
    const Step step(*this, op);
    // tableDef supplies the field types, which decide on upper() and the collation, and throws for
    // a missing table before the transaction begins.
    const QString sql = indexSql(tableDef(table), index);
    atomically(op, [&] { PQclear(runText(sql, op)); });
    invalidateDefs();
    ++m_generation;
}

void PgEngine::dropIndex(const QString& table, const QString& index) {
    const QString op = "drop index " + index + " on " + table;
    requireOpen(op);
    const Step step(*this, op);
    clearStatementCache();
    // Inside an open read transaction the lock that DROP INDEX takes on the table would last until
    // that transaction ended.
    endReadTransaction();
    PQclear(runText(QStringLiteral("DROP INDEX %1").arg(quoteIdentifier(table + "$" + index)), op));
    invalidateDefs();
}

void PgEngine::reindex(const QString& table) {
    const QString op = "rebuild the indexes of " + table;
    const Step step(*this, op);
    // Ended first for the same reason as in dropIndex: the locks of the rebuild would outlast it.
    // Names, columns and rows stay as they are, so no cache is dropped.
    endReadTransaction();
    PQclear(runText(QStringLiteral("REINDEX TABLE %1").arg(quoteIdentifier(table)), op));
}

// ---- table passwords: access is the server's login -----------------------------

void PgEngine::enableEncryption(const QString& table, const QString&) { requireOpen("set the password of " + table); }
// Asks only for an open connection, and throws without one; the table and its data stay as they
// are.
void PgEngine::encryptTable(const QString& table) { requireOpen("encrypt table " + table); }
void PgEngine::decryptTable(const QString& table) { requireOpen("decrypt table " + table); }

} // namespace platform::db
