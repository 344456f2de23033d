// Statements on the server: prepared once under their text, run one at a
// time (inside a transaction under a savepoint of their own) or several in
// one exchange, and their results described as the local engine's are.
#include "pgengine_p.h"
#include "dberror.h"

#include <QRegularExpression>
#include <QScopeGuard>

namespace platform::db {

bool PgEngine::needsSavepoint() {
    requireOpen(QStringLiteral("run a statement"));
    return transactionStatus() == PQTRANS_INTRANS && !(m_readTransaction && !m_inTransaction) && !m_allOrNothing;
}

// The savepoint, the statement and the savepoint's release go in one
// exchange; a failure skips the rest of them, and the transaction is brought
// back to the savepoint in a second one.
PGresult* PgEngine::underSavepoint(const Send& statement, const QString& operation) {
    return underSavepoint(std::vector<Send>{statement}, operation).front();
}

std::vector<PGresult*> PgEngine::underSavepoint(const std::vector<Send>& statements, const QString& operation) {
    if (m_allOrNothing && m_inTransaction) {
        // A failure fails the transaction: nothing to go back to.
        std::vector<bool> syncAfter(statements.size(), false);
        syncAfter.back() = true;
        std::vector<Result> results;
        for (PGresult* r : pipelined(statements, operation, syncAfter))
            results.emplace_back(r);
        for (Result& r : results) {
            const auto status = PQresultStatus(r.get());
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
                fail(r.release(), operation);
        }
        std::vector<PGresult*> answers;
        for (Result& r : results)
            answers.push_back(r.release());
        return answers;
    }
    const auto plain = [this](const char* sql) {
        return [this, sql] { return PQsendQueryParams(m_conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); };
    };
    std::vector<Send> sends{plain("SAVEPOINT layer_statement")};
    sends.insert(sends.end(), statements.begin(), statements.end());
    sends.push_back(plain("RELEASE SAVEPOINT layer_statement"));
    std::vector<bool> syncAfter(sends.size(), false);
    syncAfter.back() = true;
    std::vector<Result> results;
    for (PGresult* r : pipelined(sends, operation, syncAfter))
        results.emplace_back(r);
    for (size_t i = 0; i < results.size(); ++i) {
        const auto status = PQresultStatus(results[i].get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            continue;
        if (i > 0 && PQstatus(m_conn) == CONNECTION_OK)
            PQclear(exec("ROLLBACK TO SAVEPOINT layer_statement; RELEASE SAVEPOINT layer_statement"));
        fail(results[i].release(), operation);
    }
    std::vector<PGresult*> answers;
    for (size_t i = 1; i + 1 < results.size(); ++i)
        answers.push_back(results[i].release());
    return answers;
}

// A statement that starts or ends a transaction: never under a savepoint.
void PgEngine::control(const char* sql, const QString& operation) {
    requireOpen(operation);
    PGresult* r = exec(sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK)
        fail(r, operation);
    PQclear(r);
}

PGresult* PgEngine::runText(const QString& sql, const QString& operation) {
    return guarded(operation, [&] {
        PGresult* r = exec(sql.toUtf8().constData());
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(r, operation);
        return r;
    });
}

PGresult* PgEngine::runParams(const QString& sql, const QVariantList& params, const QString& operation) {
    const Bound b = bindValues(params);
    if (needsSavepoint()) {
        const QByteArray text = sql.toUtf8();
        return underSavepoint(
            [&] {
                return PQsendQueryParams(m_conn, text.constData(), static_cast<int>(params.size()), nullptr,
                                         b.values.data(), b.lengths.data(), b.formats.data(), 0);
            },
            operation);
    }
    return guarded(operation, [&] {
        m_prefetched.reset();
        ++m_roundTrips;
        const QByteArray text = sql.toUtf8();
        PGresult* r = m_whileWaiting
                          ? (PQsendQueryParams(m_conn, text.constData(), static_cast<int>(params.size()), nullptr,
                                               b.values.data(), b.lengths.data(), b.formats.data(), 0) == 1
                                 ? awaitedAnswer()
                                 : nullptr)
                          : PQexecParams(m_conn, text.constData(), static_cast<int>(params.size()), nullptr,
                                         b.values.data(), b.lengths.data(), b.formats.data(), 0);
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(r, operation);
        return r;
    });
}

// The answer of a statement sent alone, waited for by awaitAnswer, as
// PQexec gives it: the last result, or the first that failed.
PGresult* PgEngine::awaitedAnswer() {
    awaitAnswer();
    PGresult* answer = nullptr;
    while (PGresult* r = PQgetResult(m_conn)) {
        if (answer && PQresultStatus(answer) == PGRES_FATAL_ERROR) {
            PQclear(r);
            continue;
        }
        PQclear(answer);
        answer = r;
    }
    return answer;
}

PGresult* PgEngine::exec(const char* sql) {
    settle();
    m_prefetched.reset();
    ++m_roundTrips;
    return PQexec(m_conn, sql);
}

// Sends the statements one after the other, each followed by a point of
// synchronisation (so each runs and commits on its own, as if sent alone), and
// then awaits all their answers: one exchange with the server. Returns the
// result of each statement (the caller owns them); throws when the
// connection fails.
std::vector<PGresult*> PgEngine::pipelined(const std::vector<Send>& sends, const QString& operation,
                                           const std::vector<bool>& syncAfter) {
    if (!m_pendingWrites.empty() && !m_sendingWrites)
        return pipelinedAfterWrites(sends, operation, syncAfter);
    const auto synced = [&](size_t i) { return i >= syncAfter.size() || syncAfter[i]; };
    requireOpen(operation);
    settle();
    // The first exchange of a hold of reads takes along the check of the kept
    // tables that the hold's first kept read would make in one of its own.
    const std::optional<ReadStamp> checkFor = keptCheckDue() ? keptReadStamp() : std::nullopt;
    if (checkFor) {
        std::vector<Send> withCheck = sends;
        withCheck.emplace_back(
            [this] { return PQsendQueryParams(m_conn, kKeptTablesCheck, 0, nullptr, nullptr, nullptr, nullptr, 0); });
        std::vector<bool> syncs(withCheck.size(), true);
        for (size_t i = 0; i < sends.size(); ++i)
            syncs[i] = synced(i);
        m_checkingKept = true;
        std::vector<PGresult*> results;
        {
            const auto checked = qScopeGuard([this] { m_checkingKept = false; });
            results = pipelined(withCheck, operation, syncs);
        }
        Result check(results.back());
        results.pop_back();
        if (PQresultStatus(check.get()) == PGRES_TUPLES_OK) {
            takeKeptCheck(check.get());
            m_keptCheckedHold = checkFor->hold;
        }
        return results;
    }
    m_prefetched.reset();
    ++m_roundTrips;
    if (PQenterPipelineMode(m_conn) != 1)
        fail(nullptr, operation);
    size_t queued = 0;
    for (size_t i = 0; i < sends.size(); ++i) {
        if (sends[i]() != 1)
            break;
        ++queued;
        if (synced(i) && PQpipelineSync(m_conn) != 1)
            break;
    }
    if (queued > 0 && !synced(queued - 1))
        PQpipelineSync(m_conn);
    std::vector<PGresult*> results;
    for (size_t i = 0; i < queued; ++i) {
        awaitAnswer();
        PGresult* r = PQgetResult(m_conn);
        if (!r)
            break;
        results.push_back(r);
        // The end of the statement's results, then its point of synchronisation.
        const bool lastOfSync = synced(i) || i + 1 == queued;
        for (int k = 0; k < (lastOfSync ? 2 : 1); ++k) {
            PGresult* rest = PQgetResult(m_conn);
            const bool sync = rest && PQresultStatus(rest) == PGRES_PIPELINE_SYNC;
            PQclear(rest);
            if (sync)
                break;
        }
    }
    // Whatever the server still sends after a failure is read and dropped.
    for (int tries = 0; PQexitPipelineMode(m_conn) != 1 && tries < 64; ++tries)
        PQclear(PQgetResult(m_conn));
    if (results.size() < sends.size() || PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF) {
        for (PGresult* r : results)
            PQclear(r);
        fail(nullptr, operation);
    }
    return results;
}

void PgEngine::settle() {
    if (!m_unsettled)
        return;
    m_unsettled = false;
    while (PGresult* r = PQgetResult(m_conn))
        PQclear(r);
}

int PgEngine::transactionStatus() {
    settle();
    const int status = PQtransactionStatus(m_conn);
    return status == PQTRANS_IDLE && m_beginWaiting ? PQTRANS_INTRANS : status;
}

PgEngine::Statement& PgEngine::prepare(const QString& sql, const QString& operation, bool atFirstRun) {
    requireOpen(operation);
    if (auto it = m_cache.find(sql); it != m_cache.end()) {
        if (!it->onServer && !atFirstRun)
            prepareOnServer(*it, operation);
        return *it;
    }
    if (m_cache.size() > 256)
        clearStatementCache();
    Statement st;
    st.text = translateForPostgres(sql);
    if (!st.text.insertTable.isEmpty() && !st.text.hasReturning && hasRowKey(st.text.insertTable)) {
        st.text.sql = withoutTrailingSemicolons(st.text.sql) + " RETURNING " + QLatin1String(kPgRowKey);
        st.text.mentionsRowKey = true;
        st.returnsKey = true;
    }
    st.heldTable = plainReadTable(st.text.sql);
    st.byKeyTable = st.text.parameterCount == 1 ? byKeyReadTable(st.text.sql) : QString();
    st.updateTable = byKeyUpdateTable(st.text.sql, st.text.parameterCount);
    if (!st.text.insertTable.isEmpty() && st.text.parameterCount > 0)
        st.oneRowInsert = oneRowValuesInsertText(st.text.sql, st.text.parameterCount);
    if (!st.updateTable.isEmpty() && !byKeyUpdateColumns(st.text.sql, st.text.parameterCount).isEmpty())
        st.oneRowUpdate = st.text.sql;
    if (atFirstRun)
        st.name = "layer_" + QByteArray::number(++m_statementCounter);
    else
        prepareOnServer(st, operation);
    return *m_cache.insert(sql, std::move(st));
}

void PgEngine::prepareOnServer(Statement& st, const QString& operation) {
    st.name = "layer_" + QByteArray::number(++m_statementCounter);
    if (needsSavepoint()) {
        const QByteArray text = st.text.sql.toUtf8();
        PQclear(underSavepoint([&] { return PQsendPrepare(m_conn, st.name.constData(), text.constData(), 0, nullptr); },
                               operation));
        st.onServer = true;
        return;
    }
    PQclear(guarded(operation, [&] {
        m_prefetched.reset();
        ++m_roundTrips;
        PGresult* r = PQprepare(m_conn, st.name.constData(), st.text.sql.toUtf8().constData(), 0, nullptr);
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            fail(r, operation);
        return r;
    }));
    st.onServer = true;
}

std::optional<QString> PgEngine::insertReadingRow(const QString& sql, const QString& operation) {
    const Statement& st = m_cache[sql];
    const QString table = st.text.insertTable;
    if (!st.returnsKey || table.isEmpty() || st.text.hasReturning)
        return std::nullopt;
    const auto byKey = m_byKeySql.constFind(table);
    if (byKey == m_byKeySql.constEnd())
        return std::nullopt;
    const QString key = QStringLiteral("\x01with the row of %1\x01").arg(*byKey) + sql;
    if (m_cache.contains(key))
        return key;
    const auto read = m_cache.constFind(*byKey);
    if (read == m_cache.constEnd() || !read->headerKnown)
        return std::nullopt;
    // The read's columns, the row key first, returned by the insert itself.
    static const QRegularExpression list(
        QStringLiteral("^\\s*SELECT\\s+(_rowkey\\s*,.+)\\sFROM\\s+\"[^\"]+\"\\s+WHERE\\s+_rowkey\\s*=\\s*\\$1\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const auto m = list.match(read->text.sql);
    const QString returning = QStringLiteral(" RETURNING ") + QLatin1String(kPgRowKey);
    if (!m.hasMatch() || !st.text.sql.endsWith(returning))
        return std::nullopt;
    Statement withRow = st;
    withRow.text.sql = st.text.sql.chopped(returning.size()) + " RETURNING " + m.captured(1);
    if (m_cache.size() > 256)
        return std::nullopt;
    prepareOnServer(withRow, operation);
    m_cache.insert(key, std::move(withRow));
    return key;
}

void PgEngine::forgetSessionStatements() {
    m_cache.clear();
    m_rowsStatements.clear();
    m_rowsAsOneValueTexts.clear();
    m_updateParameterTypes.clear();
}

void PgEngine::clearStatementCache() {
    if (m_cache.isEmpty() || !m_conn)
        return;
    sendPendingWrites(QStringLiteral("prepare a statement")); // they name statements of the cache
    forgetSessionStatements();
    if (transactionStatus() != PQTRANS_INERROR)
        PQclear(exec("DEALLOCATE ALL"));
}

PGresult* PgEngine::run(Statement& st, const QVariantList& params, const QString& operation) {
    if (params.size() != st.text.parameterCount)
        throw DbError(operation, ErrSqlSyntax,
                      QStringLiteral("the statement has %1 parameters, %2 given").arg(st.text.parameterCount).arg(params.size()));
    const Bound b = bindValues(params);
    const QByteArray name = st.name;
    if (!st.onServer)
        return prepareAndRun(st, b, static_cast<int>(params.size()), operation);
    if (needsSavepoint())
        return underSavepoint(
            [&] {
                return PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(params.size()), b.values.data(),
                                           b.lengths.data(), b.formats.data(), 0);
            },
            operation);
    if (keptCheckDue() && m_pendingWrites.empty() && transactionStatus() == PQTRANS_IDLE) {
        // The first statement of a hold of reads takes the check of the kept
        // tables along (see pipelined).
        PGresult* r = pipelined({[&] {
                                    return PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(params.size()),
                                                               b.values.data(), b.lengths.data(), b.formats.data(), 0);
                                }},
                                operation)
                          .front();
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(r, operation);
        return r;
    }
    return guarded(operation, [&] {
        m_prefetched.reset();
        ++m_roundTrips;
        PGresult* r = m_whileWaiting
                          ? (PQsendQueryPrepared(m_conn, name.constData(), static_cast<int>(params.size()),
                                                 b.values.data(), b.lengths.data(), b.formats.data(), 0) == 1
                                 ? awaitedAnswer()
                                 : nullptr)
                          : PQexecPrepared(m_conn, name.constData(), static_cast<int>(params.size()), b.values.data(),
                                           b.lengths.data(), b.formats.data(), 0);
        const auto status = PQresultStatus(r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(r, operation);
        return r;
    });
}

// A statement prepared in the exchange of its first run: the prepare, then
// the run, which a failed prepare skips (its error is the statement's).
PGresult* PgEngine::prepareAndRun(Statement& st, const Bound& b, int count, const QString& operation) {
    const QByteArray name = st.name, text = st.text.sql.toUtf8();
    const std::vector<Send> sends{
        [&] { return PQsendPrepare(m_conn, name.constData(), text.constData(), 0, nullptr); },
        [&] {
            return PQsendQueryPrepared(m_conn, name.constData(), count, b.values.data(), b.lengths.data(),
                                       b.formats.data(), 0);
        }};
    std::vector<Result> results;
    if (needsSavepoint()) {
        try {
            for (PGresult* r : underSavepoint(sends, operation))
                results.emplace_back(r);
        } catch (...) {
            // Whether the prepare stood is not known: the next run prepares
            // the statement under a name of its own.
            st.name = "layer_" + QByteArray::number(++m_statementCounter);
            throw;
        }
        st.onServer = true;
        return results[1].release();
    }
    return guarded(operation, [&] {
        for (PGresult* r : pipelined(sends, operation, {false, true}))
            results.emplace_back(r);
        if (PQresultStatus(results[0].get()) != PGRES_COMMAND_OK)
            fail(results[0].release(), operation);
        st.onServer = true;
        const auto status = PQresultStatus(results[1].get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            fail(results[1].release(), operation);
        return results[1].release();
    });
}

// Names and declared types of the result columns, as the local engine gives
// them: a column of a table has its defined name and type, an alias or an
// expression its spelling in the statement; the hidden row key shows only when
// the statement names it.
void PgEngine::describe(Statement& st, PGresult* res) {
    const int n = PQnfields(res);
    st.columns.clear();
    st.columnTypes.clear();
    st.visible.clear();
    st.oids.clear();
    for (int i = 0; i < n; ++i) {
        const QString serverName = QString::fromUtf8(PQfname(res, i));
        if (serverName == QLatin1String(kPgRowKey) && !st.text.mentionsRowKey)
            continue;
        QString name = st.text.spellings.value(serverName);
        std::optional<FieldType> type = typeOfOid(PQftype(res, i), PQfmod(res, i));
        const Oid table = PQftable(res, i);
        const int column = PQftablecol(res, i);
        if (table != InvalidOid && column > 0) {
            const auto& cols = columnsOf(table);
            if (auto it = cols.constFind(column); it != cols.constEnd()) {
                if (serverIdentifier(it->name) == serverName)
                    name = it->name; // a column under its own name, as defined (as SQLite names it)
                type = it->type == FieldType::AutoInc ? FieldType::Integer : it->type;
            }
        }
        st.columns << (name.isEmpty() ? serverName : name);
        st.columnTypes.push_back(type);
        st.visible.push_back(i);
        st.oids.push_back(PQftype(res, i));
    }
    st.headerKnown = true;
}

} // namespace platform::db
