// The server engine's connection: opening it and setting up its session,
// making it again once the server has dropped it, closing it, and the
// server's errors as the layer's.
#include "pgengine_p.h"
#include "connectionlost.h"
#include "dberror.h"
#include "pgfunctions.h"
#include "rowlocks.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <cerrno>
#include <poll.h>

#include <algorithm>

namespace platform::db {

namespace {

int mapSqlState(const QByteArray& state) {
    if (state == "23505")
        return ErrDuplicateKey;
    if (state == "42P01")
        return ErrTableNotFound;
    if (state == "22001")
        return ErrValueTooLong;
    if (state == "55P03" || state == "40P01" || state == "40001")
        return ErrLockFailed;
    if (state == "XX001" || state == "XX002")
        return ErrIndexCorrupt;
    if (state == "42501" || state == "42P07" || state == "42710" || state == "42P06")
        return ErrEngine; // no permission, or the object exists already
    const QByteArray cls = state.left(2);
    if (cls == "42")
        return ErrSqlSyntax;
    if (cls == "22")
        return ErrConversion;
    if (cls == "28")
        return ErrWrongPassword;
    if (cls == "08" || cls == "53" || cls == "58" || cls == "57")
        return ErrIo;
    return ErrEngine;
}

// The version marker of the layer's functions as installed (see pgfunctions.h).
const char* const kFunctionsMarkerSql = "obj_description(to_regprocedure('parse_stored_datetime(text)'), 'pg_proc')";

void forwardNotice(void*, const char* message) {
    qWarning("database server: %s", message);
}

} // namespace

PgEngine::PgEngine() = default;

PgEngine::~PgEngine() { close(); }

void PgEngine::open(const ServerSettings& s) {
    close();
    const QByteArray host = s.host.toUtf8(), port = QByteArray::number(s.port), db = s.database.toUtf8(),
                     user = s.user.toUtf8(), password = s.password.toUtf8(),
                     timeout = QByteArray::number(std::max(1, s.connectTimeoutSeconds));
    std::vector<const char*> keys{"host", "port", "dbname", "user", "connect_timeout", "client_encoding"};
    std::vector<const char*> values{host.constData(), port.constData(), db.constData(), user.constData(),
                                    timeout.constData(), "UTF8"};
    if (!s.password.isEmpty()) {
        keys.push_back("password");
        values.push_back(password.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    connectWith(PQconnectdbParams(keys.data(), values.data(), 0), s.describe());
}

void PgEngine::open(const QString& location) {
    close();
    PGconn* c = PQconnectdb(location.toUtf8().constData());
    QString where = QStringLiteral("(connection string)");
    if (c && PQhost(c))
        where = QStringLiteral("%1:%2/%3")
                    .arg(QString::fromUtf8(PQhost(c)), QString::fromUtf8(PQport(c)), QString::fromUtf8(PQdb(c)));
    connectWith(c, where);
}

void PgEngine::connectWith(PGconn* c, const QString& where) {
    const QString op = "connect to the database server " + where;
    if (!c)
        throw DbError(op, ErrIo, QStringLiteral("the connection could not be set up (out of memory)"));
    if (PQstatus(c) != CONNECTION_OK) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        const bool login = PQconnectionUsedPassword(c) && msg.contains(QLatin1String("password authentication failed"));
        const bool noPassword = PQconnectionNeedsPassword(c);
        const bool reached = msg.contains(QLatin1String("FATAL"));
        PQfinish(c);
        if (login || noPassword)
            throw DbError(op, ErrWrongPassword, "the server refused the login: " + msg);
        throw DbError(op, ErrIo, (reached ? "the server refused the connection: " : "the server cannot be reached: ") + msg);
    }
    PQsetNoticeProcessor(c, forwardNotice, nullptr);
    if (PQsetClientEncoding(c, "UTF8") != 0) {
        const QString msg = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        PQfinish(c);
        throw DbError(op, ErrIo, "the server does not take UTF-8: " + msg);
    }
    m_conn = c;
    m_serverName = where;
    try {
        setUpSession();
    } catch (...) {
        close();
        throw;
    }
    m_self = std::make_shared<PgEngine*>(this);
}

// The session's settings, and whether the layer's functions are installed
// in their version, in one exchange; they are installed when not.
void PgEngine::setUpSession() {
    const QString op = "set up the session on " + m_serverName;
    // The layer's functions stand before the server's own (pg_catalog) in the path.
    // No JIT compilation: the server decides it by the cost of the whole
    // result, and a cursor of a large list (a million rows, of which a page
    // is read) paid some hundred milliseconds of compiling at every opening.
    // The last statement's answer: the installed version's marker and the
    // collation that the functions bring.
    Result r(runText(QStringLiteral(
                         "SET client_min_messages TO warning; SET datestyle TO 'ISO, YMD'; SET timezone TO 'UTC'; "
                         "SET jit TO off; SET extra_float_digits TO 1; SET standard_conforming_strings TO on; "
                         "SET bytea_output TO hex; "
                         "SELECT set_config('search_path', CASE WHEN current_setting('search_path') = '' THEN "
                         "'pg_catalog' ELSE current_setting('search_path') || ', pg_catalog' END, false); "
                         "SELECT %1, to_regcollation('nocase')::oid")
                         .arg(QLatin1String(kFunctionsMarkerSql)),
                     op));
    const bool installed = value(r.get(), 0, 0) == QLatin1String(kPgFunctionsVersion);
    m_nocaseOid = value(r.get(), 0, 1).toUInt();
    if (!installed)
        installFunctions();
    if (m_nocaseOid == 0)
        throw DbError(op, ErrEngine, QStringLiteral("the collation nocase is missing"));
}

void PgEngine::installFunctions() {
    const QString op = "install the SQL functions in " + m_serverName;
    const QString marker = QString::fromLatin1(kPgFunctionsVersion);
    // One workstation at a time; a second one finds them installed.
    atomically(op, [&] {
        PQclear(runText(QStringLiteral("SELECT pg_advisory_xact_lock(%1, 0)").arg(kSetupLockClass), op));
        Result r(runText(QStringLiteral("SELECT %1").arg(QLatin1String(kFunctionsMarkerSql)), op));
        if (value(r.get(), 0, 0) != marker)
            PQclear(runText(pgFunctionsScript(), op));
    });
    Result r(runText(QStringLiteral("SELECT to_regcollation('nocase')::oid"), op));
    m_nocaseOid = value(r.get(), 0, 0).toUInt();
}

void PgEngine::close() {
    if (!m_conn)
        return;
    suspendStreams();
    m_readTransaction = false;
    m_self.reset(); // session locks end with the connection
    PQfinish(m_conn);
    m_conn = nullptr;
    m_unsettled = false;
    transactionClosed();
    m_refused.clear();
    forgetSessionStatements();
    m_byKeySql.clear();
    m_prefetched.reset();
    m_locks.clear();
    m_pendingUnlocks.clear();
    if (m_rowLocks)
        m_rowLocks->forget();
    m_rowLocks.reset();
    m_pendingRowUnlocks.clear();
    m_inTransaction = false;
    invalidateDefs();
    m_allDefinitionsRead = false;
}

void PgEngine::requireOpen(const QString& operation) const {
    if (!m_conn)
        throw DbError(operation, ErrBadState, QStringLiteral("the database is not open"));
    if (m_inWaitingHook)
        throw DbError(operation, ErrBadState,
                      QStringLiteral("the connection is waiting for the server's answer to another statement"));
}

void PgEngine::awaitAnswer() {
    if (!m_whileWaiting || m_inWaitingHook)
        return;
    QElapsedTimer waited;
    waited.start();
    // Once cancelled, what follows (the transaction brought back) is only waited for.
    bool cancelled = static_cast<bool>(m_waitEnded);
    while (PQisBusy(m_conn)) {
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        const int left = kWaitingStepMs - static_cast<int>(waited.elapsed());
        if (::poll(&p, 1, std::max(left, 0)) < 0 && errno != EINTR)
            return; // libpq's own wait finds what failed
        if (p.revents != 0 && PQconsumeInput(m_conn) == 0)
            return;
        if (cancelled || waited.elapsed() < kWaitingStepMs)
            continue;
        waited.restart();
        try {
            m_inWaitingHook = true;
            const auto done = qScopeGuard([this] { m_inWaitingHook = false; });
            m_whileWaiting();
        } catch (...) {
            // The server is asked to stop; the statement's answer, its failure, follows.
            m_waitEnded = std::current_exception();
            cancelled = true;
            if (PGcancel* c = PQgetCancel(m_conn)) {
                char error[256];
                PQcancel(c, error, sizeof error);
                PQfreeCancel(c);
            }
        }
    }
}

void PgEngine::reconnectIfLost(const QString& operation) {
    if (!m_conn || m_inTransaction)
        return;
    if (PQstatus(m_conn) == CONNECTION_OK && !sessionEndedByServer())
        return;
    reconnect(operation);
}

bool PgEngine::sessionEndedByServer() {
    // A server that ended the idle session (stopped, restarted, or the
    // session terminated) has said so on the socket: what is there is read
    // without waiting, and an end of the stream marks the connection lost.
    // Without this the first statement after a restart would be sent into
    // the dead session and fail, though nothing of the operation had begun.
    // Rows of a stream still on their way are only taken into the buffer,
    // where the stream finds them.
    for (int reads = 0; reads < 8; ++reads) {
        pollfd p{PQsocket(m_conn), POLLIN, 0};
        if (p.fd < 0)
            return true;
        if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
            return false;
        if (PQconsumeInput(m_conn) == 0 || PQstatus(m_conn) != CONNECTION_OK)
            return true;
        PQisBusy(m_conn); // what came while idle (the server's farewell) is taken as a notice
    }
    return false;
}

void PgEngine::reconnect(const QString& operation) {
    // What lived in the lost session went with it.
    suspendStreams();
    m_readTransaction = false;
    m_unsettled = false;
    forgetSessionStatements();
    m_byKeySql.clear();
    m_prefetched.reset();
    forgetHeldAnswers();
    forgetKnownRows();
    m_pendingUnlocks.clear();
    m_pendingRowUnlocks.clear();
    invalidateDefs();
    m_allDefinitionsRead = false;
    ++m_generation; // other workstations may have written meanwhile

    // The settings of the lost connection, with a bounded wait.
    constexpr int kReconnectTimeoutSeconds = 5;
    std::vector<QByteArray> keys, values;
    bool timeout = false;
    if (PQconninfoOption* options = PQconninfo(m_conn)) {
        for (PQconninfoOption* o = options; o->keyword; ++o) {
            if (!o->val || !*o->val)
                continue;
            keys.emplace_back(o->keyword);
            values.emplace_back(o->val);
            timeout = timeout || keys.back() == "connect_timeout";
        }
        PQconninfoFree(options);
    }
    if (!timeout) {
        keys.emplace_back("connect_timeout");
        values.emplace_back(QByteArray::number(kReconnectTimeoutSeconds));
    }
    std::vector<const char*> k, v;
    for (size_t i = 0; i < keys.size(); ++i) {
        k.push_back(keys[i].constData());
        v.push_back(values[i].constData());
    }
    k.push_back(nullptr);
    v.push_back(nullptr);
    PGconn* fresh = PQconnectdbParams(k.data(), v.data(), 0);
    if (!fresh || PQstatus(fresh) != CONNECTION_OK || PQsetClientEncoding(fresh, "UTF8") != 0) {
        const QString msg = fresh ? QString::fromUtf8(PQerrorMessage(fresh)).trimmed() : QStringLiteral("out of memory");
        PQfinish(fresh);
        throw ConnectionLostError(operation, QStringLiteral("the connection to the database server %1 was lost and "
                                                            "it cannot be reached again (%2)")
                                                 .arg(m_serverName, msg));
    }
    PQsetNoticeProcessor(fresh, forwardNotice, nullptr);
    // The lost connection stays until the new one is set up, so that a
    // failure here is met again (and tried again) by the next operation.
    PGconn* lost = std::exchange(m_conn, fresh);
    try {
        setUpSession();
    } catch (...) {
        PQfinish(std::exchange(m_conn, lost));
        throw;
    }
    PQfinish(lost);
    takeLocksAgain(operation);
}

// The session's locks (exclusive opens, table and row edit locks) ended with
// the lost session: they are taken again, and one that another user took
// meanwhile is an error of the operation that reconnected.
void PgEngine::takeLocksAgain(const QString& operation) {
    int lost = 0;
    const auto take = [&](const QString& sql, const QVariantList& params) {
        Result r(runParams(sql, params, operation));
        if (value(r.get(), 0, 0) != QLatin1String("t"))
            ++lost;
    };
    for (auto it = m_locks.constBegin(); it != m_locks.constEnd(); ++it) {
        if (it->exclusive)
            take(QStringLiteral("SELECT pg_try_advisory_lock($1::integer, $2::integer)"), {kTableLockClass, it.key()});
        if (it->shared > 0)
            take(QStringLiteral("SELECT pg_try_advisory_lock_shared($1::integer, $2::integer)"),
                 {kTableLockClass, it.key()});
    }
    if (m_rowLocks)
        for (const auto& [table, key] : m_rowLocks->held())
            take(QStringLiteral("SELECT pg_try_advisory_lock($1::bigint)"), {rowLockKey(table, key)});
    if (lost > 0)
        throw DbError(operation, ErrLockFailed,
                      QStringLiteral("the connection to the database server %1 is made again, but another user "
                                     "took %2 of this program's locks on tables or records meanwhile: close the "
                                     "windows open on them and open them again")
                          .arg(m_serverName)
                          .arg(lost));
}

void PgEngine::fail(PGresult* res, const QString& operation) {
    QByteArray state;
    QString msg;
    if (res && PQresultErrorField(res, PG_DIAG_SQLSTATE)) {
        state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        msg = QString::fromUtf8(PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY));
    } else {
        msg = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    }
    PQclear(res);
    // A statement the hook of a wait cancelled fails with the hook's exception.
    if (std::exception_ptr ended = std::exchange(m_waitEnded, nullptr); ended && PQstatus(m_conn) == CONNECTION_OK)
        std::rethrow_exception(ended);
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw ConnectionLostError(
            operation, QStringLiteral("the connection to the database server %1 was lost (%2)").arg(m_serverName, msg));
    const QString text = QStringLiteral("%1 (engine code %2)").arg(msg, QString::fromLatin1(state));
    // The statements after a failure in the program's transaction fail with
    // the server's "transaction is aborted": the first failure is the one to
    // tell (a write sent later names its row).
    if (state == "25P02" && m_inTransaction) {
        if (m_writeFailure)
            throw RefusedWriteError(m_writeFailure->operation(), m_writeFailure->code(), m_writeFailure->message());
        if (m_allOrNothingFailure)
            throw DbError(operation, mapSqlState(state),
                          QStringLiteral("the transaction failed at an earlier statement: ") + *m_allOrNothingFailure);
    }
    if (m_allOrNothing && m_inTransaction && !m_allOrNothingFailure)
        m_allOrNothingFailure = operation + QStringLiteral(": ") + text;
    // No space left on the server's disk: the statement (a commit
    // included) was refused and its transaction ended on the server.
    if (state == "53100")
        throw DiskFullError(operation, text, QStringLiteral("the database server %1").arg(m_serverName), true);
    throw DbError(operation, mapSqlState(state), text);
}

} // namespace platform::db
