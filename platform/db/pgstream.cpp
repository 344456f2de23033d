// The rows of a server select read page by page from a cursor, and the
// engine's own read transaction the cursors live in outside the program's.
#include "pgengine_p.h"
#include "dberror.h"
#include "rowstream.h"

#include <algorithm>

namespace platform::db {

// The open streams of an engine.
struct PgStreams {
    std::vector<class PgStream*> open;
};

// The rows of a select read from a cursor on the server, a page a fetch, so
// that neither the program nor the server's answer holds the whole result.
// The cursor lives in the transaction it was declared in (the program's, or
// the engine's own for reads); when that ends, the next fetch declares it
// again and moves over the rows already read. Outside the program's
// transaction the read transaction, the cursor and its first page are asked
// for in one exchange, and a cursor read to its end goes with the read
// transaction when no other cursor is open in it.
class PgStream final : public RowStream {
public:
    // `wholeAnswer`: the cursor planned for its last row, not its first
    // (a walk over the whole answer; see Engine::selectLongWalk).
    PgStream(PgEngine& engine, std::shared_ptr<PgStreams> registry, const QString& sql, QVariantList params,
             bool wholeAnswer = false)
        : m_engine(&engine), m_registry(registry), m_params(std::move(params)), m_wholeAnswer(wholeAnswer) {
        m_statement.text = translateForPostgres(sql);
        if (m_params.size() != m_statement.text.parameterCount)
            throw DbError(kOp, ErrSqlSyntax,
                          QStringLiteral("the statement has %1 parameters, %2 given")
                              .arg(m_statement.text.parameterCount)
                              .arg(m_params.size()));
        registry->open.push_back(this);
        try {
            openWithFirstPage();
        } catch (...) {
            unregister();
            throw;
        }
        m_columns = m_statement.columns;
        m_columnTypes = m_statement.columnTypes;
    }
    ~PgStream() override {
        closeCursor();
        unregister();
    }
    PgStream(const PgStream&) = delete;
    PgStream& operator=(const PgStream&) = delete;

    bool live() const { return !m_cursor.isEmpty(); }
    void suspend() { m_cursor.clear(); }

    bool fetch(int count, std::vector<QVariantList>& rows) override {
        const int buffered = takeBuffered(count, &rows);
        if (buffered < count && !m_exhausted) {
            PgEngine& e = engine();
            const PgEngine::Step step(e, kOp);
            if (!live())
                declare();
            const int wanted = count - buffered;
            Result r(e.runParams(QStringLiteral("FETCH FORWARD %1 FROM %2").arg(wanted).arg(QString::fromLatin1(m_cursor)), {}, kOp));
            const int got = PQntuples(r.get());
            appendRows(r.get(), 0, got, rows);
            m_delivered += got;
            if (got < wanted)
                finish();
        }
        return !(m_exhausted && bufferedRows() == 0);
    }

    qint64 skip(qint64 count) override {
        if (count <= 0)
            return 0;
        const qint64 buffered = std::min<qint64>(count, bufferedRows());
        m_pageNext += static_cast<int>(buffered);
        if (buffered == count || m_exhausted)
            return buffered;
        PgEngine& e = engine();
        const PgEngine::Step step(e, kOp);
        if (!live())
            declare();
        const qint64 wanted = count - buffered;
        Result r(e.runParams(QStringLiteral("MOVE FORWARD %1 IN %2").arg(wanted).arg(QString::fromLatin1(m_cursor)), {}, kOp));
        const qint64 moved = QByteArray(PQcmdTuples(r.get())).toLongLong();
        m_delivered += moved;
        if (moved < wanted)
            finish();
        return buffered + moved;
    }

private:
    static inline const QString kOp = QStringLiteral("select");
    static constexpr int kFirstPage = 256; // a query's first page
    // A cursor is planned for the fraction of its rows the server expects to
    // be fetched (a tenth by default): all of them for a whole answer, for the
    // cursor declared between the two and for no other statement.
    static constexpr const char* kPlanWhole = "SET LOCAL cursor_tuple_fraction = 1";
    static constexpr const char* kPlanAsUsual = "SET LOCAL cursor_tuple_fraction TO DEFAULT";

    PgEngine& engine() {
        if (m_registry.expired() || !m_engine->m_conn)
            throw DbError(kOp, ErrBadState, QStringLiteral("the database is not open"));
        return *m_engine;
    }

    QString declareSql(const QByteArray& name) const {
        return QStringLiteral("DECLARE %1 NO SCROLL CURSOR FOR %2")
            .arg(QString::fromLatin1(name), withoutTrailingSemicolons(m_statement.text.sql));
    }

    // The read transaction (when none is open), the cursor and its first
    // page, in one exchange.
    void openWithFirstPage() {
        PgEngine& e = engine();
        PGconn* conn = e.m_conn;
        // In the program's transaction under a savepoint, as every statement there.
        const bool inProgram = e.m_inTransaction;
        const bool begin = !inProgram && !e.m_readTransaction;
        const QByteArray name = "layer_cursor_" + QByteArray::number(++e.m_cursorCounter);
        const QByteArray declare = declareSql(name).toUtf8();
        const QByteArray fetch = "FETCH FORWARD " + QByteArray::number(kFirstPage) + " FROM " + name;
       
        const Bound b = bindValues(m_params);
        const auto plain = [conn](const char* sql) {
            return [conn, sql] { return PQsendQueryParams(conn, sql, 0, nullptr, nullptr, nullptr, nullptr, 0); };
        };
        std::vector<PgEngine::Send> sends;
        if (begin)
            sends.emplace_back(plain("BEGIN"));
        if (inProgram)
            sends.emplace_back(plain("SAVEPOINT layer_statement"));
        if (m_wholeAnswer)
            sends.emplace_back(plain(kPlanWhole));
        sends.emplace_back([&] {
            return PQsendQueryParams(conn, declare.constData(), static_cast<int>(m_params.size()), nullptr,
                                     b.values.data(), b.lengths.data(), b.formats.data(), 0);
        });
        if (m_wholeAnswer)
            sends.emplace_back(plain(kPlanAsUsual));
        sends.emplace_back(plain(fetch.constData()));
        if (inProgram)
            sends.emplace_back(plain("RELEASE SAVEPOINT layer_statement"));
        // In the program's transaction the statements go as one, under their
        // savepoint (the last one synchronises).
        std::vector<bool> syncAfter;
        if (inProgram) {
            syncAfter.assign(sends.size(), false);
            syncAfter.back() = true;
        }
        std::vector<Result> results;
        try {
            for (PGresult* r : e.pipelined(sends, kOp, syncAfter))
                results.emplace_back(r);
        } catch (...) {
            if (begin)
                e.abandonReadTransaction();
            throw;
        }
        if (begin && PQresultStatus(results[0].get()) == PGRES_COMMAND_OK)
            e.m_readTransaction = true;
        for (auto& r : results) {
            const auto status = PQresultStatus(r.get());
            if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
                if (inProgram && PQstatus(conn) == CONNECTION_OK && &r != &results.front())
                    PQclear(e.exec("ROLLBACK TO SAVEPOINT layer_statement; RELEASE SAVEPOINT layer_statement"));
                else if (!inProgram)
                    e.abandonReadTransaction(); // a failed read ends the read transaction
                e.fail(r.release(), kOp);
            }
        }
        m_cursor = name;
        m_page = std::move(results[results.size() - (inProgram ? 2 : 1)]);
        m_pageNext = 0;
        e.describe(m_statement, m_page.get());
        m_delivered = PQntuples(m_page.get());
        if (m_delivered < kFirstPage)
            finish();
    }

    void declare() {
        PgEngine& e = engine();
        e.beginReadTransaction();
        const QByteArray name = "layer_cursor_" + QByteArray::number(++e.m_cursorCounter);
        if (m_wholeAnswer)
            PQclear(e.runParams(QString::fromLatin1(kPlanWhole), {}, kOp));
        PQclear(e.runParams(declareSql(name), m_params, kOp));
        if (m_wholeAnswer)
            PQclear(e.runParams(QString::fromLatin1(kPlanAsUsual), {}, kOp));
        m_cursor = name;
        if (m_delivered > 0) {
            // Declared again: on past the rows read before.
            Result r(e.runParams(QStringLiteral("MOVE FORWARD %1 IN %2").arg(m_delivered).arg(QString::fromLatin1(name)), {}, kOp));
            if (QByteArray(PQcmdTuples(r.get())).toLongLong() < m_delivered)
                finish(); // fewer rows than before: the rest is gone
        }
    }

    int bufferedRows() const { return m_page ? PQntuples(m_page.get()) - m_pageNext : 0; }

    // Up to `count` rows of the first page not yet delivered, appended to `rows`.
    int takeBuffered(int count, std::vector<QVariantList>* rows) {
        const int n = std::min(count, bufferedRows());
        if (n > 0)
            appendRows(m_page.get(), m_pageNext, m_pageNext + n, *rows);
        m_pageNext += n;
        if (bufferedRows() == 0)
            m_page.reset();
        return n;
    }

    void appendRows(PGresult* r, int from, int to, std::vector<QVariantList>& rows) const {
        const int n = static_cast<int>(m_statement.visible.size());
        for (int row = from; row < to; ++row) {
            QVariantList values;
            values.reserve(n);
            for (int k = 0; k < n; ++k) {
                const int c = m_statement.visible[static_cast<size_t>(k)];
                values.append(PQgetisnull(r, row, c) ? QVariant()
                                                     : naturalValue(PQgetvalue(r, row, c), PQgetlength(r, row, c),
                                                                    m_statement.oids[static_cast<size_t>(k)]));
            }
            rows.push_back(std::move(values));
        }
    }

    // The server has no more rows: the cursor goes.
    void finish() {
        m_exhausted = true;
        closeCursor();
        m_engine->endReadTransactionIfUnused();
    }

    // Closes the cursor; the engine's read transaction goes with it when no
    // other cursor is open in it (its end closes the cursor).
    void closeCursor() {
        if (!live())
            return;
        PgEngine& e = *m_engine;
        bool alone = e.m_readTransaction && !e.m_inTransaction;
        if (alone)
            if (auto registry = m_registry.lock())
                for (const PgStream* s : registry->open)
                    alone = alone && (s == this || !s->live());
        if (alone) {
            m_cursor.clear();
            e.endReadTransaction(false);
            return;
        }
        if (e.m_conn && e.m_inTransaction)
            e.sendLater("CLOSE " + m_cursor, kOp); // goes with the next statement
        else if (e.m_conn && e.transactionStatus() == PQTRANS_INTRANS)
            PQclear(e.exec(("CLOSE " + m_cursor).constData()));
        m_cursor.clear();
    }

    void unregister() {
        if (auto registry = m_registry.lock()) {
            std::erase(registry->open, this);
            m_engine->endReadTransactionIfUnused();
        }
    }

    PgEngine* m_engine;
    std::weak_ptr<PgStreams> m_registry; // expired once the engine is gone
    PgEngine::Statement m_statement;     // the text and the result's description
    QVariantList m_params;
    QByteArray m_cursor;                 // empty while no cursor is declared
    Result m_page;                       // the first page, while rows of it are not delivered
    int m_pageNext = 0;
    qint64 m_delivered = 0;              // rows read from the cursor
    bool m_exhausted = false;            // the cursor has no more rows
    bool m_wholeAnswer = false;          // planned for its last row
};

std::unique_ptr<RowStream> PgEngine::selectStream(const QString& sql, const QVariantList& params) {
    requireOpen(QStringLiteral("select"));
    const Step step(*this, QStringLiteral("select"));
    if (keptReadStamp() && !m_keptTables.isEmpty()) {
        // A reference table, small by nature, read whole while reads are
        // held: its answer is kept as a select's (see keepReadsOf).
        auto known = m_streamTables.constFind(sql);
        if (known == m_streamTables.constEnd()) {
            if (m_streamTables.size() > 256)
                m_streamTables.clear();
            known = m_streamTables.insert(sql, plainReadTable(translateForPostgres(sql).sql));
        }
        if (!known->isEmpty() && m_keptTables.contains(*known))
            return std::make_unique<ReadStream>(select(sql, params));
    }
    if (!m_streams)
        m_streams = std::make_shared<PgStreams>();
    return std::make_unique<PgStream>(*this, m_streams, sql, params);
}

std::unique_ptr<RowStream> PgEngine::selectLongWalk(const QString& sql, const QVariantList& params) {
    requireOpen(QStringLiteral("select"));
    const Step step(*this, QStringLiteral("select"));
    if (!m_streams)
        m_streams = std::make_shared<PgStreams>();
    return std::make_unique<PgStream>(*this, m_streams, sql, params, true);
}

void PgEngine::suspendStreams() {
    if (m_streams)
        for (PgStream* s : m_streams->open)
            s->suspend();
}

void PgEngine::beginReadTransaction() {
    if (m_inTransaction || m_readTransaction)
        return;
    control("BEGIN", QStringLiteral("select"));
    m_readTransaction = true;
}

void PgEngine::endReadTransaction(bool awaited) {
    if (!m_readTransaction)
        return;
    suspendStreams();
    m_readTransaction = false;
    if (!m_conn || transactionStatus() == PQTRANS_IDLE)
        return;
    // The end of a transaction that only read cannot fail in a way that
    // matters: its answer may be read with the next statement's.
    if (!awaited && PQsendQuery(m_conn, "COMMIT") == 1) {
        m_prefetched.reset();
        m_unsettled = true;
        return;
    }
    PQclear(exec("COMMIT"));
}

void PgEngine::endReadTransactionIfUnused() {
    if (!m_readTransaction || !m_streams)
        return;
    for (const PgStream* s : m_streams->open)
        if (s->live())
            return;
    endReadTransaction();
}

void PgEngine::abandonReadTransaction() {
    suspendStreams();
    m_readTransaction = false;
    if (m_conn && transactionStatus() != PQTRANS_IDLE)
        PQclear(exec("ROLLBACK"));
}

} // namespace platform::db
