// Writes on the server: those that wait in the program's transaction for
// the next statement sent (inserts of one statement as statements of several
// rows), keys taken by blocks, an update with its row read again in the same
// exchange, and the statements run at once.
#include "pgengine_p.h"
#include "connectionlost.h"
#include "dberror.h"
#include "rowlocks.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <deque>

#include <algorithm>

namespace platform::db {

// The waiting writes go first, with the statements up to their first point
// of synchronisation: a failure skips the rest of them (and, in the
// program's transaction, fails it, so that the statements after them fail
// as well). Inserts of one statement that follow each other go as
// statements of several rows; when one of those fails, the writes from it on
// go again one by one (it undone to its savepoint) to name the row refused,
// and the statements after them with them.
std::vector<PGresult*> PgEngine::pipelinedAfterWrites(const std::vector<Send>& sends, const QString& operation,
                                                      const std::vector<bool>& syncAfter) {
    const std::vector<PendingWrite> writes = std::exchange(m_pendingWrites, {});
    m_beginWaiting = false; // it goes first
    m_sendingWrites = true;
    const auto sent = qScopeGuard([this] { m_sendingWrites = false; });

    // The sends of `writes` from `from` on, inserts of one statement that
    // follow each other as statements of several rows when `merged` (each
    // under a savepoint, so that its failure can be undone to name the row),
    // then `sends`: what each result stands for.
    struct Part {
        Part(size_t first, size_t rows, bool merged = false, bool control = false)
            : first(first), rows(rows), merged(merged), control(control) {}
        size_t first = 0, rows = 1; // the writes it sends
        bool merged = false;
        bool control = false;       // a savepoint's statement or a prepare: no write of its own
        QByteArray prepared;        // a prepare that succeeded makes this statement known
        QString preparedText;
    };
    struct Exchange {
        std::vector<Send> all;
        std::vector<bool> sync;
        std::vector<Part> parts;
        std::vector<std::vector<const char*>> values;
        std::vector<std::vector<int>> lengths, formats;
        std::vector<QByteArray> texts;
        std::deque<QByteArray> rowsParams; // the parameters of statements of rows as one value
    };
    const auto plain = [this](const char* sql) {
        return [this, sql] { return PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); };
    };
    const auto build = [&](size_t from, bool merged, Exchange& x) {
        // Room for every pointer first: the sends refer to the vectors.
        x.values.reserve(writes.size() * 2 + 2);
        x.lengths.reserve(writes.size() * 2 + 2);
        x.formats.reserve(writes.size() * 2 + 2);
        x.texts.reserve(writes.size() * 2 + 2);
        const auto addStatement = [&](const QByteArray& statement, size_t first, size_t rows, Part part) {
            std::vector<const char*>& v = x.values.emplace_back();
            std::vector<int>& l = x.lengths.emplace_back();
            std::vector<int>& f = x.formats.emplace_back();
            for (size_t i = first; i < first + rows; ++i) {
                const PendingWrite& w = writes[i];
                for (size_t k = 0; k < w.data.size(); ++k) {
                    v.push_back(w.nulls[k] ? nullptr : w.data[k].constData());
                    l.push_back(static_cast<int>(w.data[k].size()));
                }
                f.insert(f.end(), w.formats.begin(), w.formats.end());
            }
            x.all.emplace_back([this, statement, &v, &l, &f] {
                return PQsendQueryPrepared(m_conn, statement.constData(), static_cast<int>(v.size()), v.data(),
                                           l.data(), f.data(), 0);
            });
            x.sync.push_back(false);
            x.parts.push_back(part);
        };
        // Rows `first`.. of the writes as the statement `rows` of one value
        // (and, for an update, their keys and number), under the savepoint
        // that a failure goes back to, to name the row one by one.
        const auto addRowsAsOneValue = [&](const RowsStatement& rows, size_t first, size_t n, bool prepare) {
            if (prepare) {
                const QByteArray& text = x.texts.emplace_back(rows.text);
                x.all.emplace_back([this, name = rows.name, &text] {
                    return PQsendPrepare(m_conn, name.constData(), text.constData(), 0, nullptr);
                });
                x.sync.push_back(false);
                Part p{first, 0, false, true};
                p.prepared = rows.name;
                p.preparedText = QString::fromUtf8(rows.text);
                x.parts.push_back(p);
            }
            std::vector<const char*>& v = x.values.emplace_back();
            std::vector<int>& l = x.lengths.emplace_back();
            std::vector<int>& f = x.formats.emplace_back();
            for (QByteArray& p : rowsAsOneValueParameters(writes, first, n, !writes[first].oneRowUpdate.isEmpty())) {
                const QByteArray& kept = x.rowsParams.emplace_back(std::move(p));
                v.push_back(kept.constData());
                l.push_back(static_cast<int>(kept.size()));
                f.push_back(0);
            }
            x.all.emplace_back(plain("SAVEPOINT layer_rows"));
            x.sync.push_back(false);
            x.parts.push_back(Part{first, 0, true, true});
            x.all.emplace_back([this, name = rows.name, &v, &l, &f] {
                return PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(v.size()), v.data(), l.data(),
                                           f.data(), 0);
            });
            x.sync.push_back(false);
            x.parts.push_back(Part{first, n, true});
            x.all.emplace_back(plain("RELEASE SAVEPOINT layer_rows"));
            x.sync.push_back(false);
            x.parts.push_back(Part{first, 0, true, true});
        };
        for (size_t i = from; i < writes.size();) {
            const PendingWrite& w = writes[i];
            size_t run = 1;
            if (merged && !w.rowsText().isEmpty()) {
                // An update's rows each once: a statement updates a row once.
                QSet<qint64> keys{w.rowKey};
                while (i + run < writes.size() && writes[i + run].rowsText() == w.rowsText() &&
                       (w.oneRowUpdate.isEmpty() || !keys.contains(writes[i + run].rowKey))) {
                    keys.insert(writes[i + run].rowKey);
                    ++run;
                }
                if (run > 1) {
                    // The rows as one value each statement, whatever their number.
                    if (const std::optional<RowsStatement> rows = rowsAsOneValueStatement(w)) {
                        for (size_t left = run; left > 0;) {
                            const size_t n = std::min(left, kRowsAsOneValue);
                            addRowsAsOneValue(*rows, i, n, rows->prepare && left == run);
                            i += n;
                            left -= n;
                        }
                        continue;
                    }
                }
                if (run > 1 && !w.oneRowUpdate.isEmpty() && updateParameterTypes(w).empty())
                    run = 1;
            }
            if (run == 1) {
                if (!w.text.isEmpty()) {
                    const QByteArray& text = x.texts.emplace_back(w.text);
                    x.all.emplace_back([this, &text] {
                        return PQsendQueryParams(m_conn, text.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
                    });
                    x.sync.push_back(false);
                    x.parts.push_back(Part{i, 1});
                } else {
                    addStatement(w.statement, i, 1, Part{i, 1});
                }
                ++i;
                continue;
            }
            // Statements of 2, 4, ... rows, as many as the server takes parameters.
            const int perRow = static_cast<int>(w.data.size());
            const size_t most = std::max<size_t>(1, std::min<size_t>(kRowsAStatement, 65535 / std::max(perRow, 1)));
            for (size_t left = run; left > 0;) {
                size_t rows = 1;
                while (rows * 2 <= std::min(left, most))
                    rows *= 2;
                if (rows == 1) {
                    addStatement(writes[i].statement, i, 1, Part{i, 1});
                } else {
                    const RowsStatement ins = rowsStatement(w, perRow, static_cast<int>(rows));
                    if (ins.prepare) {
                        const QByteArray& text = x.texts.emplace_back(ins.text);
                        x.all.emplace_back([this, name = ins.name, &text, types = ins.parameterTypes] {
                            return PQsendPrepare(m_conn, name.constData(), text.constData(),
                                                 static_cast<int>(types.size()), types.empty() ? nullptr : types.data());
                        });
                        x.sync.push_back(false);
                        Part p{i, 0, false, true};
                        p.prepared = ins.name;
                        p.preparedText = QString::fromUtf8(ins.text);
                        x.parts.push_back(p);
                    }
                    x.all.emplace_back(plain("SAVEPOINT layer_rows"));
                    x.sync.push_back(false);
                    x.parts.push_back(Part{i, 0, true, true});
                    addStatement(ins.name, i, rows, Part{i, rows, true});
                    x.all.emplace_back(plain("RELEASE SAVEPOINT layer_rows"));
                    x.sync.push_back(false);
                    x.parts.push_back(Part{i, 0, true, true});
                }
                i += rows;
                left -= rows;
            }
        }
        // The first statements after the writes run with them: a refused
        // write skips them (the transaction is then failed, and a commit
        // among them has not ended it yet).
        if (!x.sync.empty() && sends.empty())
            x.sync.back() = true;
        for (size_t i = 0; i < sends.size(); ++i) {
            x.all.push_back(sends[i]);
            x.sync.push_back(i >= syncAfter.size() || syncAfter[i]);
        }
    };
    const auto writeFailed = [&](std::vector<PGresult*>& results, const Exchange& x, size_t k) {
        const PendingWrite& w = writes[x.parts[k].first];
        PGresult* failed = results[k];
        if (w.refused)
            m_refused.push_back(w.refused);
        for (size_t j = 0; j < results.size(); ++j)
            if (j != k)
                PQclear(results[j]);
        // An update or delete of one row that found none divides by its count.
        if (const char* state = PQresultErrorField(failed, PG_DIAG_SQLSTATE);
            state && QByteArray(state) == "22012" && PQstatus(m_conn) == CONNECTION_OK) {
            PQclear(failed);
            throw RefusedWriteError(w.operation, ErrBadState, QStringLiteral("the record was deleted by another user"));
        }
        try {
            fail(failed, w.operation);
        } catch (const ConnectionLostError&) {
            throw;
        } catch (const DbError& e) {
            throw RefusedWriteError(e.operation(), e.code(), e.message());
        }
    };
    const auto ok = [](PGresult* r) {
        const auto status = PQresultStatus(r);
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    };

    Exchange x;
    build(0, true, x);
    std::vector<PGresult*> results = pipelined(x.all, operation, x.sync);
    const size_t parts = x.parts.size();
    for (size_t k = 0; k < parts; ++k) {
        if (!x.parts[k].prepared.isEmpty() && ok(results[k]))
            m_rowsStatements.insert(x.parts[k].preparedText, x.parts[k].prepared);
        if (ok(results[k]))
            continue;
        if (!x.parts[k].merged || PQstatus(m_conn) != CONNECTION_OK) {
            if (x.parts[k].control && !x.parts[k].merged) { // a prepare refused
                for (PGresult* r : results)
                    PQclear(r);
                fail(nullptr, writes[x.parts[k].first].operation);
            }
            writeFailed(results, x, k);
        }
        // A statement of several rows failed: undone to its savepoint, its
        // rows and the writes after them go again one by one, so that the
        // row refused is named (and what follows runs as it would have).
        const size_t from = x.parts[k].first;
        for (PGresult* r : results)
            PQclear(r);
        Exchange again;
        again.all.emplace_back(plain("ROLLBACK TO SAVEPOINT layer_rows"));
        again.all.emplace_back(plain("RELEASE SAVEPOINT layer_rows"));
        again.sync = {false, false};
        again.parts = {Part{from, 0, false, true}, Part{from, 0, false, true}};
        build(from, false, again);
        results = pipelined(again.all, operation, again.sync);
        for (size_t j = 0; j < again.parts.size(); ++j)
            if (!ok(results[j])) {
                if (again.parts[j].control) {
                    for (PGresult* r : results)
                        PQclear(r);
                    fail(nullptr, writes[from].operation);
                }
                writeFailed(results, again, j);
            }
        for (size_t j = 0; j < again.parts.size(); ++j)
            PQclear(results[j]);
        return {results.begin() + static_cast<std::ptrdiff_t>(again.parts.size()), results.end()};
    }
    for (size_t k = 0; k < parts; ++k)
        PQclear(results[k]);
    return {results.begin() + static_cast<std::ptrdiff_t>(parts), results.end()};
}

PgEngine::RowsStatement PgEngine::rowsStatement(const PendingWrite& w, int parameters, int rows) {
    RowsStatement out;
    // The rows' parameters as a VALUES list: "($1, $2), ($3, $4)".
    QByteArray text;
    const auto addRows = [&] {
        for (int r = 0; r < rows; ++r) {
            text += r == 0 ? "(" : ", (";
            for (int c = 0; c < parameters; ++c) {
                if (c > 0)
                    text += ", ";
                text += '$' + QByteArray::number(r * parameters + c + 1);
            }
            text += ')';
        }
    };
    if (!w.oneRowInsert.isEmpty()) {
        const qsizetype values = w.oneRowInsert.lastIndexOf(QLatin1String(" VALUES ("));
        text = w.oneRowInsert.left(values + 8).toUtf8();
        addRows();
    } else {
        // The rows' values as a table joined by the row key, each typed as
        // the one-row update types it; every row must be there, as for one.
        // The keys also as a list, so that the server finds the rows by its
        // index of the row key rather than by reading the whole table.
        const QStringList columns = byKeyUpdateColumns(w.oneRowUpdate, parameters);
        const QByteArray table = '"' + byKeyUpdateTable(w.oneRowUpdate, parameters).toUtf8() + '"';
        QByteArrayList names, sets;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            names << "layer_v" + QByteArray::number(c + 1);
            sets << columns[c].toUtf8() + " = layer_rows." + names.back();
        }
        names << "layer_key";
        text = "WITH layer_rows (" + names.join(", ") + ") AS (VALUES ";
        addRows();
        QByteArrayList keys;
        for (int r = 0; r < rows; ++r)
            keys << '$' + QByteArray::number((r + 1) * parameters);
        const QByteArray rowKey = table + "." + kPgRowKey;
        text += "), layer_written AS (UPDATE " + table + " SET " + sets.join(", ") + " FROM layer_rows WHERE " + rowKey +
                " = layer_rows.layer_key AND " + rowKey + " = ANY (ARRAY[" + keys.join(", ") +
                "]) RETURNING 1) SELECT 1 / (count(*) = " + QByteArray::number(rows) + ")::integer FROM layer_written";
        const std::vector<unsigned>& types = updateParameterTypes(w);
        for (int r = 0; r < rows; ++r)
            out.parameterTypes.insert(out.parameterTypes.end(), types.begin(), types.end());
    }
    out.text = text;
    if (const auto it = m_rowsStatements.constFind(QString::fromUtf8(text)); it != m_rowsStatements.constEnd()) {
        out.name = *it;
    } else {
        out.name = "layer_" + QByteArray::number(++m_statementCounter);
        out.prepare = true;
    }
    return out;
}

namespace {

// The name of a column or table as the server holds it: a quoted one as
// written, another folded to lower case; empty for anything else.
QString storedName(const QString& identifier) {
    static const QRegularExpression quoted(QStringLiteral("^\"([^\"]+)\"$"));
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (const auto m = quoted.match(identifier); m.hasMatch())
        return m.captured(1);
    return plain.match(identifier).hasMatch() ? identifier.toLower() : QString();
}

// `text` as a JSON string: the text a parameter of it gives the server (up
// to a zero byte, as a text parameter ends there).
void appendJsonString(QByteArray& out, const QByteArray& text) {
    static const char* const hex = "0123456789abcdef";
    out += '"';
    for (const char* p = text.constData(); *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

QByteArray jsonKey(const QString& name) {
    QByteArray out;
    appendJsonString(out, name.toUtf8());
    return out + ':';
}

} // namespace

std::optional<PgEngine::RowsStatement> PgEngine::rowsAsOneValueStatement(const PendingWrite& w) {
    for (const int f : w.formats)
        if (f != 0)
            return std::nullopt;
    const QString& oneRow = w.rowsText();
    auto known = m_rowsAsOneValueTexts.constFind(oneRow);
    if (known == m_rowsAsOneValueTexts.constEnd()) {
        std::optional<QByteArray> text;
        const int parameters = static_cast<int>(w.data.size());
        if (!w.oneRowInsert.isEmpty()) {
            // INSERT INTO table (columns) VALUES ($1, ..., $n)
            static const QRegularExpression insert(
                QStringLiteral("^\\s*INSERT\\s+INTO\\s+((?:\"[^\"]+\"|[A-Za-z_][A-Za-z0-9_]*)(?:\\.(?:\"[^\"]+\"|[A-Za-z_]["
                               "A-Za-z0-9_]*))?)\\s*\\(([^()]*)\\)\\s+VALUES\\s+\\("),
                QRegularExpression::CaseInsensitiveOption);
            const auto m = insert.match(w.oneRowInsert);
            QStringList columns;
            for (const QString& c : m.captured(2).split(u','))
                columns << c.trimmed();
            QStringList names;
            for (const QString& c : columns)
                if (const QString n = storedName(c); !n.isEmpty())
                    names << n;
            if (m.hasMatch() && names.size() == parameters && columns.size() == parameters) {
                const QString list = columns.join(QLatin1String(", "));
                text = ("INSERT INTO " + m.captured(1) + " (" + list + ") SELECT " + list +
                        " FROM jsonb_populate_recordset(NULL::" + m.captured(1) + ", $1::jsonb)")
                           .toUtf8();
            }
        } else {
            // UPDATE "table" SET "c1" = $1, ... WHERE _rowkey = $n
            const QString table = byKeyUpdateTable(w.oneRowUpdate, parameters);
            const QStringList columns = byKeyUpdateColumns(w.oneRowUpdate, parameters);
            bool plain = !table.isEmpty() && !columns.isEmpty() && !storedName('"' + table + '"').isEmpty();
            QStringList sets, read{QLatin1String(kPgRowKey)};
            for (const QString& c : columns) {
                plain = plain && !storedName(c).isEmpty();
                sets << c + QStringLiteral(" = layer_rows.") + c;
                read << c;
            }
            if (plain) {
                const QString quotedTable = '"' + table + '"';
                const QString rowKey = quotedTable + '.' + QLatin1String(kPgRowKey);
                // The keys also as a list, so that the server finds the rows
                // by its index of the row key; every row must be there, as for one.
                text = ("WITH layer_rows AS (SELECT " + read.join(QLatin1String(", ")) +
                        " FROM jsonb_populate_recordset(NULL::" + quotedTable + ", $1::jsonb)), layer_written AS (UPDATE " +
                        quotedTable + " SET " + sets.join(QLatin1String(", ")) + " FROM layer_rows WHERE " + rowKey +
                        " = layer_rows." + QLatin1String(kPgRowKey) + " AND " + rowKey +
                        " = ANY ($2::bigint[]) RETURNING 1) SELECT 1 / (count(*) = $3::bigint)::integer FROM layer_written")
                           .toUtf8();
            }
        }
        known = m_rowsAsOneValueTexts.insert(oneRow, text);
    }
    if (!*known)
        return std::nullopt;
    RowsStatement out;
    out.text = **known;
    if (const auto it = m_rowsStatements.constFind(QString::fromUtf8(out.text)); it != m_rowsStatements.constEnd()) {
        out.name = *it;
    } else {
        out.name = "layer_" + QByteArray::number(++m_statementCounter);
        out.prepare = true;
    }
    return out;
}

std::vector<QByteArray> PgEngine::rowsAsOneValueParameters(const std::vector<PendingWrite>& writes, size_t first,
                                                           size_t rows, bool update) {
    // The keys of a row's values, from its one-row text (as the statement reads them).
    const PendingWrite& w = writes[first];
    std::vector<QByteArray> keys;
    if (update) {
        for (const QString& c : byKeyUpdateColumns(w.oneRowUpdate, static_cast<int>(w.data.size())))
            keys.push_back(jsonKey(storedName(c)));
        keys.push_back(jsonKey(QLatin1String(kPgRowKey)));
    } else {
        static const QRegularExpression list(QStringLiteral("\\(([^()]*)\\)\\s+VALUES\\s+\\("),
                                             QRegularExpression::CaseInsensitiveOption);
        for (const QString& c : list.match(w.oneRowInsert).captured(1).split(u','))
            keys.push_back(jsonKey(storedName(c.trimmed())));
    }
    QByteArray json = "[";
    QByteArray keyList = "{";
    for (size_t r = first; r < first + rows; ++r) {
        const PendingWrite& row = writes[r];
        json += r == first ? "{" : ",{";
        for (size_t k = 0; k < row.data.size() && k < keys.size(); ++k) {
            if (k > 0)
                json += ',';
            json += keys[k];
            if (row.nulls[k])
                json += "null";
            else
                appendJsonString(json, row.data[k]);
        }
        json += '}';
        if (update) {
            if (r > first)
                keyList += ',';
            keyList += QByteArray::number(row.rowKey);
        }
    }
    json += ']';
    if (!update)
        return {json};
    return {json, keyList + '}', QByteArray::number(static_cast<qulonglong>(rows))};
}

const std::vector<unsigned>& PgEngine::updateParameterTypes(const PendingWrite& w) {
    if (const auto it = m_updateParameterTypes.constFind(w.statement); it != m_updateParameterTypes.constEnd())
        return *it;
    std::vector<unsigned> types;
    settle();
    ++m_roundTrips;
    Result r(PQdescribePrepared(m_conn, w.statement.constData()));
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK)
        for (int i = 0; i < PQnparams(r.get()); ++i)
            types.push_back(PQparamtype(r.get(), i));
    if (types.size() != w.data.size())
        types.clear();
    return *m_updateParameterTypes.insert(w.statement, std::move(types));
}

void PgEngine::sendLater(const QByteArray& sql, const QString& operation) {
    PendingWrite w;
    w.text = sql;
    w.operation = operation;
    m_pendingWrites.push_back(std::move(w));
}

void PgEngine::sendPendingWrites(const QString& operation) {
    if (m_pendingWrites.empty() || m_sendingWrites)
        return;
    pipelinedAfterWrites({}, operation, {});
}

bool PgEngine::defersWrites() {
    return m_conn && m_inTransaction && PQstatus(m_conn) == CONNECTION_OK && transactionStatus() == PQTRANS_INTRANS;
}

void PgEngine::executeLater(const QString& sql, const QVariantList& params, const QString& operation,
                            std::function<void()> refused) {
    const Step step(*this, operation);
    const QString head = sql.trimmed().left(6).toUpper();
    const bool insert = head == QLatin1String("INSERT");
    if (!defersWrites() || !(insert || head == QLatin1String("UPDATE") || head == QLatin1String("DELETE"))) {
        execute(sql, params);
        return;
    }
    const Statement& plain = prepare(sql, operation);
    if (params.size() != plain.text.parameterCount)
        throw DbError(operation, ErrSqlSyntax,
                      QStringLiteral("the statement has %1 parameters, %2 given").arg(plain.text.parameterCount).arg(params.size()));
    // What is needed of the statement (the cache may grow below).
    QByteArray name = insert ? plain.name : plain.oneRowName;
    const QString oneRowInsert = plain.oneRowInsert, oneRowUpdate = plain.oneRowUpdate, updateTable = plain.updateTable;
    if (name.isEmpty()) {
        // The row must be there: a statement that fails when it is not.
        Statement oneRow = plain;
        oneRow.text.sql = "WITH layer_written AS (" + withoutTrailingSemicolons(plain.text.sql) +
                          " RETURNING 1) SELECT 1 / count(*) FROM layer_written";
        prepareOnServer(oneRow, operation);
        name = oneRow.name;
        m_cache.insert(QStringLiteral("\x01one row\x01") + sql, std::move(oneRow));
        m_cache[sql].oneRowName = name;
    }
    Bound b = bindValues(params);
    PendingWrite w;
    w.statement = name;
    w.data = std::move(b.data);
    w.formats = std::move(b.formats);
    w.operation = operation;
    w.refused = std::move(refused);
    for (const char* v : b.values)
        w.nulls.push_back(v == nullptr);
    if (insert) {
        w.oneRowInsert = oneRowInsert;
    } else if (!oneRowUpdate.isEmpty() && isRowKeyValue(params.back())) {
        w.oneRowUpdate = oneRowUpdate;
        w.rowKey = params.back().toLongLong();
    }
    m_pendingWrites.push_back(std::move(w));
    if (m_rowLocks)
        m_rowLocks->takeEndWithWrite(QString(), 0); // the edit's lock stays for the transaction
    m_prefetched.reset();
    ++m_generation;
    noteWrite(m_generation, sql, hasTriggers());
    if (!insert) {
        const QString table = foldIdentifier(updateTable);
        const qint64 key = isRowKeyValue(params.back()) ? params.back().toLongLong() : 0;
        if (table.isEmpty() || key == 0 || hasTriggers()) {
            forgetKnownRows(); // a delete, or a write that may reach other rows
        } else {
            forgetKnownRow(rowLockKey(table, key));
            if (m_rowLocks && m_rowLocks->holdsRow(table, key))
                m_writtenRows.insert(rowLockKey(table, key), m_generation);
        }
    } else if (hasTriggers()) {
        forgetKnownRows();
    }
    if (static_cast<int>(m_pendingWrites.size()) >= kMaxPendingWrites)
        sendPendingWrites(operation);
}

qint64 PgEngine::nextAutoIncValue(const QString& table, const QString& column) {
    const QString op = "take a key for a new row of " + table;
    const Step step(*this, op);
    const QString folded = foldIdentifier(table);
    KeyBlock& block = m_keyBlocks[folded];
    if (block.keys.empty()) {
        // The counter's name is looked up once (until a definition changes).
        const auto known = m_sequences.constFind(folded);
        Result r(known != m_sequences.constEnd()
                     ? runParams(QStringLiteral("SELECT NULL, nextval($1::regclass) FROM generate_series(1, $2)"),
                                 {*known, block.nextBlock}, op)
                     : runParams(QStringLiteral("WITH s AS (SELECT pg_get_serial_sequence($1, $2)::regclass AS q) "
                                                "SELECT s.q::text, nextval(s.q) FROM s, generate_series(1, $3)"),
                                 {quoteIdentifier(table), serverIdentifier(column), block.nextBlock}, op));
        if (known == m_sequences.constEnd() && PQntuples(r.get()) > 0)
            m_sequences.insert(folded, value(r.get(), 0, 0));
        for (int row = 0; row < PQntuples(r.get()); ++row)
            block.keys.push_back(value(r.get(), row, 1).toLongLong());
        if (block.keys.empty())
            throw DbError(op, ErrEngine, QStringLiteral("the counter gave no value"));
        std::sort(block.keys.begin(), block.keys.end(), std::greater<>());
        block.nextBlock = std::min(block.nextBlock * 2, kKeyBlock);
    }
    const qint64 key = block.keys.back();
    block.keys.pop_back();
    return key;
}

bool PgEngine::rowAsWritten(const QString& table, qint64 key, quint64 written) {
    if (!m_conn || !m_inTransaction || written == 0 || transactionStatus() != PQTRANS_INTRANS || !m_rowLocks)
        return false;
    const QString folded = foldIdentifier(table);
    const auto it = m_writtenRows.constFind(rowLockKey(folded, key));
    return it != m_writtenRows.constEnd() && *it == written && m_rowLocks->holdsRow(folded, key);
}

void PgEngine::tellRefused() {
    for (const auto& refused : std::exchange(m_refused, {}))
        try {
            refused();
        } catch (...) {
            // The write's own error has been thrown already.
        }
}

void PgEngine::transactionClosed() {
    m_allOrNothing = false;
    m_allOrNothingFailure.reset();
    m_pendingWrites.clear();
    m_beginWaiting = false;
    forgetKnownRows();
    m_keyBlocks.clear();
    m_writeFailure.reset();
}

// A lock is given back after the writes made under it are sent (in the same
// exchange): another user who takes it then reads them once committed. Null
// when the writes failed (the failure is kept for the commit).
PGresult* PgEngine::unlockAfterWrites(const QByteArray& sql) {
    if (m_pendingWrites.empty())
        return exec(sql.constData());
    try {
        return pipelined({[&] { return PQsendQueryParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0); }},
                         QStringLiteral("give back a lock"))
            .front();
    } catch (const DbError& e) {
        m_writeFailure = e;
        return nullptr;
    }
}

namespace pgdetail {

std::function<int()> sendRowRead(PGconn* conn, const QByteArray& name, const QByteArray& keyText) {
    return [conn, &name, &keyText] {
        const char* values[] = {keyText.constData()};
        return PQsendQueryPrepared(conn, name.constData(), 1, values, nullptr, nullptr, 0);
    };
}

std::function<int()> sendUnlockIfRow(PGconn* conn, const QByteArray& unlockSql, const QByteArray& lockKey,
                                     const QByteArray& keyText) {
    return [conn, &unlockSql, &lockKey, &keyText] {
        const char* values[] = {lockKey.constData(), keyText.constData()};
        return PQsendQueryParams(conn, unlockSql.constData(), 2, nullptr, values, nullptr, nullptr, 0);
    };
}

} // namespace pgdetail

std::pair<PGresult*, PGresult*> PgEngine::withRowRead(const QString& table, qint64 key, const Send& first,
                                                      const QString& operation) {
    const QByteArray name = m_cache.value(m_byKeySql.value(table)).name, keyText = QByteArray::number(key);
    const auto results = pipelined({first, sendRowRead(m_conn, name, keyText)}, operation);
    return {results[0], results[1]};
}

bool PgEngine::canReadRowWith(const QString& table) {
    // Only outside any transaction: a failure then ends nothing but the statement.
    const auto byKey = m_byKeySql.constFind(table);
    return m_conn && transactionStatus() == PQTRANS_IDLE && byKey != m_byKeySql.constEnd() &&
           m_cache.contains(*byKey);
}

bool PgEngine::canReadRowInTransaction(const QString& table) {
    const auto byKey = m_byKeySql.constFind(table);
    return m_conn && m_inTransaction && transactionStatus() == PQTRANS_INTRANS && byKey != m_byKeySql.constEnd() &&
           m_cache.contains(*byKey);
}

// The update of row `key` by `st`, and the row read again, in one exchange.
// With `endsLock` the update runs in a transaction of its own, and once it is
// committed the row's lock is given back (when the row is still there).
PGresult* PgEngine::updateRow(Statement& st, const QVariantList& params, qint64 key, bool endsLock,
                              const QString& operation) {
    const Bound b = bindValues(params);
    const QByteArray name = st.name, keyText = QByteArray::number(key);
    const QString table = st.updateTable;
    const Send update = [&] {
        return PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(params.size()), b.values.data(),
                                   b.lengths.data(), b.formats.data(), 0);
    };
    if (!endsLock) {
        auto [updated, read] = withRowRead(table, key, update, operation);
        Result r(updated);
        const auto status = PQresultStatus(updated);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            PQclear(read);
            fail(r.release(), operation);
        }
        keepPrefetched(table, key, read);
        return r.release();
    }
    const QByteArray lockKey = QByteArray::number(rowLockKey(table, key));
    const QByteArray unlock = unlockIfRowSql(table);
    const QByteArray readName = m_cache.value(m_byKeySql.value(table)).name;
    const auto plain = [this](const char* sql) {
        return [this, sql] { return PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); };
    };
    std::vector<Result> results;
    for (PGresult* r : pipelined({plain("BEGIN"), update, plain("COMMIT"),
                                  sendUnlockIfRow(m_conn, unlock, lockKey, keyText),
                                  sendRowRead(m_conn, readName, keyText)},
                                 operation, {false, false, false, true, true}))
        results.emplace_back(r);
    for (int i = 0; i < 3; ++i) {
        const auto status = PQresultStatus(results[i].get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // The lock stays with a failed update.
            if (transactionStatus() != PQTRANS_IDLE)
                PQclear(exec("ROLLBACK"));
            fail(results[i].release(), operation);
        }
    }
    noteUnlockWithRow(table, key, results[3].get());
    keepPrefetched(table, key, results[4].release());
    return results[1].release();
}

// The read of row `key` by `st` at the end of a save that wrote nothing, and
// the row's lock given back after it (when the row is still there), in one
// exchange; a failed read keeps the lock.
PGresult* PgEngine::readRowEndingLock(Statement& st, qint64 key, const QString& operation) {
    const QString table = st.byKeyTable;
    const QByteArray name = st.name, keyText = QByteArray::number(key),
                     lockKey = QByteArray::number(rowLockKey(table, key));
    const QByteArray unlock = unlockIfRowSql(table);
    std::vector<Result> results;
    for (PGresult* r : pipelined({sendRowRead(m_conn, name, keyText),
                                  sendUnlockIfRow(m_conn, unlock, lockKey, keyText)},
                                 operation, {false, true}))
        results.emplace_back(r);
    if (PQresultStatus(results[0].get()) != PGRES_TUPLES_OK)
        fail(results[0].release(), operation);
    noteUnlockWithRow(table, key, results[1].get());
    return results[0].release();
}

QByteArray PgEngine::unlockIfRowSql(const QString& table) const {
    return ("SELECT pg_advisory_unlock($1::bigint) FROM " + quoteIdentifier(table) + " WHERE " +
            QLatin1String(kPgRowKey) + " = $2")
        .toUtf8();
}

void PgEngine::noteUnlockWithRow(const QString& table, qint64 key, PGresult* unlocked) {
    if (PQresultStatus(unlocked) == PGRES_TUPLES_OK && PQntuples(unlocked) == 1 &&
        value(unlocked, 0, 0) == QLatin1String("t"))
        m_rowLocks->endedWithWrite(table, key);
}

ExecResult PgEngine::execute(const QString& sql, const QVariantList& params) {
    const QString op = QStringLiteral("execute");
    const Step step(*this, op);
    endReadTransaction();
    const Statement& prepared = prepare(sql, op);
    const bool returnsKey = prepared.returnsKey;
    const QString insertTable = prepared.text.insertTable;
    // An insert that a read of its row by the key follows returns that row
    // itself, for the read to take without an exchange.
    const std::optional<QString> withRow = insertReadingRow(sql, op);
    Statement& st = m_cache[withRow ? *withRow : sql]; // the cache may have grown meanwhile
    Result res;
    const bool byKey = !st.updateTable.isEmpty() && isRowKeyValue(params.value(params.size() - 1));
    const qint64 key = byKey ? params.last().toLongLong() : 0;
    const bool endsLock = m_rowLocks && m_rowLocks->takeEndWithWrite(byKey ? st.updateTable : QString(), key);
    if (byKey && canReadRowWith(st.updateTable)) {
        // The table reads the row again after its update: in the same exchange,
        // and the edit's lock goes with it once the update is stored.
        if (params.size() != st.text.parameterCount)
            throw DbError(op, ErrSqlSyntax,
                          QStringLiteral("the statement has %1 parameters, %2 given").arg(st.text.parameterCount).arg(params.size()));
        res.reset(updateRow(st, params, key, endsLock, op));
    } else {
        res.reset(run(st, params, op));
    }
    ExecResult r;
    const QByteArray status(PQcmdStatus(res.get()));
    if (!status.startsWith("SELECT"))
        r.rowsAffected = QByteArray(PQcmdTuples(res.get())).toLongLong();
    if (returnsKey && PQntuples(res.get()) > 0)
        r.lastInsertId = value(res.get(), PQntuples(res.get()) - 1, 0).toLongLong();
    ++m_generation;
    forgetKnownRows();
    noteWrite(m_generation, sql, hasTriggers());
    if (isDdl(sql)) {
        invalidateDefs();
        clearStatementCache();
    } else if (withRow && PQntuples(res.get()) == 1) {
        keepPrefetched(insertTable, r.lastInsertId, res.release());
    }
    return r;
}

void PgEngine::executeScript(const QString& sql) {
    const QString op = QStringLiteral("execute script");
    requireOpen(op);
    const Step step(*this, op);
    endReadTransaction();
    PQclear(runText(translateForPostgres(sql, false).sql, op));
    ++m_generation;
    forgetKnownRows();
    invalidateDefs();
    clearStatementCache();
}

} // namespace platform::db
