#pragma once
// The server engine: one database on a PostgreSQL server, shared by several
// workstations, behind the same interface as the local engine.
//
// How the tables look on the server:
// - names are folded to lower case (quoteIdentifier folds); the names as
//   defined are kept as comments on the table, its columns and its indexes and
//   come back from tableNames, tableDef and as result column names;
// - every table has a hidden row key column _rowkey (rowKeyColumn): for a table
//   with an auto-increment column it is generated from that column (so it is
//   the key, as the rowid is in SQLite), otherwise an identity of its own;
//   SELECT * does not show it;
// - auto-increment: an identity column; a trigger moves its counter past a
//   value that is written explicitly, so later keys are larger (as SQLite's
//   AUTOINCREMENT);
// - text columns use the binary collation "C" (the order of SQLite's BINARY);
//   fixed text is varchar(n) (the server refuses a longer value), memo is
//   text; Booleans are the domain `logical` (smallint 0/1); dates are date,
//   date-times timestamp(3); binary is bytea;
// - case-insensitive indexes and comparisons use the collation `nocase`
//   (ICU, nondeterministic, case ignored); see pgfunctions.h.
//
// Statements inside a transaction run under a savepoint each, so a failing
// statement leaves the transaction usable, as in SQLite; in a transaction
// for work that is all or nothing (beginAllOrNothing) they run without one. Exclusive opens and
// the edit locks of tables are session advisory locks on a hash of the folded
// table name: they hold across workstations and go with the connection.
// Table passwords are accepted and change nothing: access is the server login.
#include "dberror.h"
#include "engine.h"
#include "pgsqltext.h"
#include "serversettings.h"

#include <QHash>
#include <QSet>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

struct pg_conn;
struct pg_result;

namespace platform::db {

namespace pgdetail {
struct Bound;
}

class PgEngine final : public Engine {
public:
    PgEngine();
    ~PgEngine() override;

    QString kind() const override { return QStringLiteral("server"); }
    // `location`: a libpq connection string ("host=... port=... dbname=... user=...").
    void open(const QString& location) override;
    void open(const ServerSettings& settings);
    void close() override;
    bool isOpen() const override { return m_conn != nullptr; }

    RowSet select(const QString& sql, const QVariantList& params,
                  const std::vector<FieldType>* types = nullptr) override;
    // Read page by page from a cursor on the server (see PgStream in pgstream.cpp).
    std::unique_ptr<RowStream> selectStream(const QString& sql, const QVariantList& params) override;
    std::unique_ptr<RowStream> selectLongWalk(const QString& sql, const QVariantList& params) override;
    ExecResult execute(const QString& sql, const QVariantList& params) override;
    void executeScript(const QString& sql) override;
    // Reads of statements prepared before (the others are left to their own
    // selects), in one exchange.
    quint64 readAhead(const std::vector<PlannedRead>& reads) override;
    void forgetReadsAhead(quint64 id) override;

    void begin() override;
    // Its statements run without a savepoint of their own (a statement of
    // several rows still has one, to name the row the server refuses).
    void beginAllOrNothing() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override { return m_inTransaction; }

    QStringList tableNames() override;
    bool tableExists(const QString& table) override;
    TableDef tableDef(const QString& table) override;
    void createTable(const TableDef& def) override;
    void dropTable(const QString& table) override;
    void addColumn(const QString& table, const ColumnDef& column) override;
    void createIndex(const QString& table, const IndexDef& index) override;
    void dropIndex(const QString& table, const QString& index) override;
    void reindex(const QString& table) override;

    QString quoteIdentifier(const QString& name) const override;
    QString qualifiedTable(const QString& table) const override { return quoteIdentifier(table); }
    QString rowKeyColumn() const override { return QString::fromLatin1(kPgRowKey); }
    QString caseInsensitive(const QString& expression) const override;

    bool isEncrypted(const QString&) override { return false; }
    bool isReadable(const QString&) override { return isOpen(); }
    void enableEncryption(const QString& table, const QString& password) override;
    void encryptTable(const QString& table) override;
    void decryptTable(const QString& table) override;

    // Inside the program's transaction the writes of datasets wait and go
    // with the next statement sent, or the commit, in one exchange (after
    // kMaxPendingWrites of them they go on their own). An update or delete
    // that finds no row fails as an error of the server would.
    bool defersWrites() override;
    // From a block of the table's counter taken in one statement: 1 value,
    // then twice as many each time in a transaction, at most kKeyBlock.
    qint64 nextAutoIncValue(const QString& table, const QString& column) override;
    void executeLater(const QString& sql, const QVariantList& params, const QString& operation,
                      std::function<void()> refused = {}) override;
    QVariant storedForm(const QVariant& value, FieldType type) const override;
    bool rowAsWritten(const QString& table, qint64 key, quint64 written) override;
    void lockRowsAhead(const std::vector<std::pair<QString, qint64>>& rows) override;
    // The rows not held yet in one statement; their end in one exchange.
    std::vector<std::unique_ptr<TableLock>> lockRows(const std::vector<std::pair<QString, qint64>>& rows) override;
    void unlockRows(std::vector<std::unique_ptr<TableLock>>& locks) override;
    static constexpr int kMaxPendingWrites = 1000;
    static constexpr size_t kRowsAStatement = 256; // rows of one insert that waited, at most
    static constexpr int kKeyBlock = 1024;

    std::unique_ptr<TableLock> lockTable(const QString& table, bool exclusive) override;
    std::unique_ptr<TableLock> lockTablesTogether(const QStringList& tables) override;
    std::unique_ptr<TableLock> lockRow(const QString& table, qint64 key) override;
    void lockForTransaction(const QString& name, bool exclusive, int waitMs) override;
    quint64 writeGeneration() const override { return m_generation; }
    QString changeStamp() override;
    // Counts of dates, integers and texts of the binary collation, kept in
    // layer_value_counts by triggers of the table, set up the first time a
    // connection asks for a column (see pgcounts.cpp).
    std::optional<ValueCounts> keptValueCounts(const QString& table, const QString& column,
                                               const QString& leftOut) override; // with the server's current snapshot, which other sessions' transactions change

    // Tables read far more often than they are written (settings, reference
    // lists), whose reads a piece of work holding its reads (HeldReads) may
    // take from an earlier piece. Each table named gets the statement trigger
    // layer_changes (once, by the first connection that asks), which counts
    // its writes in layer_table_changes in the writing transaction; while
    // reads are held, an answer of a plain read of such a table outlives the
    // hold it was read in. At the first read of one of them in a hold, one
    // query reads every count: the answers of a table whose count moved (or
    // whose trigger went) are dropped before anything is answered. A write of
    // this connection drops them at once, as for every held answer. Without
    // the right to create the triggers the tables are read anew at every
    // hold (a warning is logged).
    void keepReadsOf(const QStringList& tables);

    // Dumps the whole database with the server's own dump tool (pg_dump,
    // custom format, for pg_restore) into `targetFolder` as "<database>.pgdump",
    // logging in as this connection does; the password reaches pg_dump only in
    // its environment, never on its command line. A failed dump leaves no file
    // and throws DbError with pg_dump's message.
    BackupCopy backupTo(const QString& targetFolder) override;

    void setWhileWaiting(std::function<void()> hook) override {
        m_whileWaiting = std::move(hook);
        m_waitEnded = nullptr;
    }

    // "host:port/database" of the open connection.
    QString serverName() const { return m_serverName; }

    // The exchanges with the server so far: a statement sent and its answer
    // awaited, or several statements sent at once and their answers awaited.
    quint64 roundTrips() const { return m_roundTrips; }

    // Column metadata of a table on the server, by attribute number.
    struct ColumnInfo {
        QString name; // as defined
        FieldType type = FieldType::Memo;
        int size = 0;
    };

private:
    friend class PgStream;
    struct Statement {
        QByteArray name;
        PgSql text;
        // Prepared on the server under `name`; a read's statement is
        // prepared in the exchange of its first run (see run).
        bool onServer = false;
        bool returnsKey = false; // RETURNING _rowkey was added to an INSERT
        bool headerKnown = false;
        QStringList columns;                            // result names, as spelled
        std::vector<std::optional<FieldType>> columnTypes;
        std::vector<int> visible;                       // result columns shown (the row key hidden)
        std::vector<unsigned> oids;                     // server type of each visible column
        QString heldTable;   // a plain read of this one table: its answer may be kept while reads are held
        QString byKeyTable;  // the read of one row of this table by its row key
        QString updateTable; // an update of one row of this table by its row key (the last parameter)
        // Of an insert of one row, or of an update of one row by its row key
        // that gives each column a parameter: what its writes that wait join
        // into statements of several rows by (see PendingWrite); else empty.
        QString oneRowInsert, oneRowUpdate;
        // Of an update or delete sent later: the statement prepared for it
        // that fails when it finds no row.
        QByteArray oneRowName;
    };
    class Lock;
    friend class Lock;
    class Locks;
    friend class Locks;
    struct LockCount {
        int shared = 0;
        bool exclusive = false;
    };

    // Cursors live in a transaction. Outside the program's own, the engine
    // opens one for them (reads only) and commits it before anything else
    // than a read runs, when the last cursor closes, and at the close.
    void beginReadTransaction();
    // Ends the engine's read transaction; without `awaited` its answer is
    // read before the next statement instead (see settle).
    void endReadTransaction(bool awaited = true);
    void endReadTransactionIfUnused();
    void suspendStreams();
    void abandonReadTransaction(); // after a failed read in it
    std::shared_ptr<struct PgStreams> m_streams;
    bool m_readTransaction = false;
    quint64 m_cursorCounter = 0;

    void connectWith(pg_conn* conn, const QString& where);

    // A connection the server has dropped (the server stopped, restarted or
    // ended the session) is made again at the start of the next operation
    // outside a transaction, with the same settings and a bounded wait; what
    // lived in the old session (prepared statements, cursors, the read
    // transaction) is set up anew and its locks are taken again. Inside the
    // program's transaction nothing reconnects: the transaction is gone, and
    // its statements fail until it is rolled back.
    class Step;
    friend class Step;
    int m_depth = 0; // the operations running (one calls another)
    void reconnectIfLost(const QString& operation);
    bool sessionEndedByServer(); // the idle session's socket says the server ended it
    void reconnect(const QString& operation);
    void takeLocksAgain(const QString& operation);
    void setUpSession();
    void installFunctions();
    // With `atFirstRun`, the statement is prepared on the server by its
    // first run, in the same exchange.
    Statement& prepare(const QString& sql, const QString& operation, bool atFirstRun = false);
    void prepareOnServer(Statement& st, const QString& operation); // names it and prepares its text
    // The insert `sql` (prepared) returning the row as the by-key read of its
    // table reads it, once that read is known: its key in the statement cache.
    std::optional<QString> insertReadingRow(const QString& sql, const QString& operation);
    void clearStatementCache();
    // Forgets the statements prepared in the server's session (the cache's
    // and the multi-row inserts'): the session that knew them is gone, or
    // they are deallocated.
    void forgetSessionStatements();
    pg_result* run(Statement& st, const QVariantList& params, const QString& operation);
    pg_result* prepareAndRun(Statement& st, const pgdetail::Bound& b, int count, const QString& operation);
    pg_result* runText(const QString& sql, const QString& operation); // a statement without parameters
    pg_result* runParams(const QString& sql, const QVariantList& params, const QString& operation);
    template <typename Work>
    auto guarded(const QString& operation, Work work);
    // Whether a statement runs under a savepoint of its own (see guarded).
    bool needsSavepoint();
    template <typename Work>
    void atomically(const QString& operation, Work work);
    void control(const char* sql, const QString& operation);
    void requireOpen(const QString& operation) const;
    [[noreturn]] void fail(pg_result* res, const QString& operation);
    // Waits for the answer to what was sent, calling the hook of
    // setWhileWaiting meanwhile (a return at once without one: libpq's own
    // wait follows). A hook that throws has the statement cancelled; its
    // exception waits in m_waitEnded for the statement's failure (fail),
    // or for the end of the hook.
    void awaitAnswer();
    pg_result* awaitedAnswer();
    std::function<void()> m_whileWaiting;
    bool m_inWaitingHook = false;
    std::exception_ptr m_waitEnded;
    void describe(Statement& st, pg_result* res);
    const QHash<int, ColumnInfo>& columnsOf(unsigned tableOid);
    void readAllDefinitions();
    unsigned tableOid(const QString& table);
    bool hasRowKey(const QString& foldedTable);
    QString indexSql(const TableDef& def, const IndexDef& index) const;
    void invalidateDefs();
    bool hasTriggers(); // a write may reach other tables than the one it names
    // The kept counts of a column (see keptValueCounts): how its values are
    // stretched ("date", "integer", "text"; empty: not counted), and whether
    // the counts could not be set up in this session.
    struct CountedColumn {
        unsigned oid = 0; // the table's
        QString kind;
        bool refused = false;
    };
    QHash<QString, CountedColumn> m_countedColumns; // by "table.column", folded
    CountedColumn countedColumn(const QString& table, const QString& column);
    bool setUpValueCounts(const QString& table, const QString& column, const QString& kind);
    QString currentSchema();
    QString m_schema;
    void releaseLock(qint32 key, bool exclusive);
    void releaseSharedLocks(const std::vector<qint32>& keys);
    void unlockOnServer(qint32 key, bool exclusive);
    void flushPendingUnlocks();

    // Statements sent in one exchange (see pipelined in pgstatements.cpp).
    using Send = std::function<int()>;
    // `syncAfter` (all when empty): whether a point of synchronisation follows
    // each statement; statements between two points run in one transaction,
    // and an error skips the rest of them.
    std::vector<pg_result*> pipelined(const std::vector<Send>& sends, const QString& operation,
                                      const std::vector<bool>& syncAfter = {});
    // `statement` under a savepoint of its own, in one exchange: its result.
    pg_result* underSavepoint(const Send& statement, const QString& operation);
    std::vector<pg_result*> underSavepoint(const std::vector<Send>& statements, const QString& operation); // their results
    pg_result* updateRow(Statement& st, const QVariantList& params, qint64 key, bool endsLock, const QString& operation);
    pg_result* readRowEndingLock(Statement& st, qint64 key, const QString& operation);
    QByteArray unlockIfRowSql(const QString& table) const; // $1 the lock's key, $2 the row key
    void noteUnlockWithRow(const QString& table, qint64 key, pg_result* unlocked);
    pg_result* exec(const char* sql); // a statement without parameters, its answer awaited
    // A statement sent without awaiting its answer (the end of a read
    // transaction) has its answer read: before anything else is sent and
    // before the state of the connection is asked.
    bool m_unsettled = false;
    void settle();
    int transactionStatus(); // PQtransactionStatus, once settled

    // The read of a row by its key that followed a lock of the row or an
    // update of it in the same exchange, for the statement that asks for it
    // next; anything else sent to the server drops it.
    struct Prefetched {
        QString sql;
        qint64 key = 0;
        std::shared_ptr<pg_result> result;
    };
    std::optional<Prefetched> m_prefetched;
    // The answers of readAhead, each for one select of its statement and
    // values while nothing is written.
    struct ReadAheadAnswer {
        quint64 id = 0;
        quint64 generation = 0;
        QString sql;
        QVariantList params;
        std::shared_ptr<pg_result> result;
    };
    std::vector<ReadAheadAnswer> m_readsAhead;
    quint64 m_readAheadCounter = 0;
    std::shared_ptr<pg_result> takeReadAhead(const QString& sql, const QVariantList& params);
    QHash<QString, QString> m_byKeySql; // by folded table: the statement of its by-key read
    // Whether the by-key read of `table` is known and no transaction is open,
    // so that withRowRead can send it.
    bool canReadRowWith(const QString& table);
    bool canReadRowInTransaction(const QString& table);
    bool lockAndReadInTransaction(const QString& table, qint64 key); // whether the lock was granted
    // `first`, then the by-key read of row `key` of `table`, in one exchange:
    // their results.
    std::pair<pg_result*, pg_result*> withRowRead(const QString& table, qint64 key, const Send& first,
                                                  const QString& operation);
    void keepPrefetched(const QString& table, qint64 key, pg_result* read);
    std::shared_ptr<pg_result> takePrefetched(const QString& sql, const QVariantList& params);

    // While reads are held (Engine::keptReadStamp), the answers of plain reads
    // of one table, given again for the same statement and values until the
    // table is written through this engine; never for a table with a row
    // lock of this connection taken or held during the hold.
    struct HeldAnswer {
        QVariantList params;
        std::optional<std::vector<FieldType>> types;
        quint64 tableWrites = 0;
        RowSet rows;
    };
    QHash<QString, std::vector<HeldAnswer>> m_heldAnswers; // by statement
    // The answers of the tables kept across holds: by folded table, then by
    // statement; with each table's trigger and change count as the last
    // check read them (a table without its trigger is not there).
    QHash<QString, QHash<QString, std::vector<HeldAnswer>>> m_keptAnswers;
    struct KeptVersion {
        unsigned trigger = 0;
        qint64 changes = 0;
        friend bool operator==(const KeptVersion&, const KeptVersion&) = default;
    };
    QSet<QString> m_keptTables;                 // folded
    QHash<QString, KeptVersion> m_keptVersions; // by folded table
    bool m_checkingKept = false;                // the check of the kept tables is under way
    bool keptCheckDue();                        // this hold has not checked them yet
    void takeKeptCheck(pg_result* r);           // the kept answers of tables changed since go
    quint64 m_keptCheckedHold = 0;              // the hold whose first kept read checked the counts
    int m_keptCount = 0;
    void checkKeptTables();
    QSet<QString> m_lockedInHold;                          // folded tables
    quint64 m_heldHold = 0;
    int m_heldCount = 0;
    QHash<QString, bool> m_plainTables;                    // by folded name: a table, not a view over others
    bool heldAnswerable(const Statement& st);
    // The answer held (or kept) for the statement with these values; a kept
    // one once the kept tables are checked in this hold.
    const HeldAnswer* heldAnswer(const Statement& st, const QString& sql, const QVariantList& params,
                                 const std::vector<FieldType>* types);
    QHash<QString, QString> m_streamTables; // by statement: the table of a plain read, folded (else empty)
    bool isPlainTable(const QString& foldedTable);
    // The answers of the current hold; with `alsoKept` those kept across holds too.
    void forgetHeldAnswers(bool alsoKept = true);

    // The writes waiting to be sent (see defersWrites), with their values
    // in the form they are sent in.
    struct PendingWrite {
        QByteArray statement; // the name of the prepared statement
        std::vector<QByteArray> data;
        std::vector<int> formats;
        std::vector<bool> nulls;
        QString operation;
        std::function<void()> refused;
        QByteArray text; // instead of a prepared statement: a statement without parameters
        // An insert of one row: its text for the server without RETURNING
        // (inserts of one statement that wait one after the other go in one
        // statement of several rows); else empty.
        QString oneRowInsert;
        // An update of one row by its row key (rowKey) that gives each column
        // a parameter: its text for the server (updates of one statement
        // that wait one after the other, each of another row, go in one
        // statement of several rows); else empty.
        QString oneRowUpdate;
        qint64 rowKey = 0;
        // What a statement of several rows joins (see PendingWrite): inserts
        // or updates of the same text.
        const QString& rowsText() const { return oneRowInsert.isEmpty() ? oneRowUpdate : oneRowInsert; }
    };
    // The statement writing `rows` rows by `w`'s one-row text (see
    // PendingWrite), prepared with the exchange that first uses it: `prepare`
    // is then set, with the types of its parameters (an update's, whose
    // values are read without a column to take their type from).
    struct RowsStatement {
        QByteArray name;
        QByteArray text;
        bool prepare = false;
        std::vector<unsigned> parameterTypes;
    };
    RowsStatement rowsStatement(const PendingWrite& w, int parameters, int rows);
    // The statement writing any number of rows by `w`'s one-row text with
    // the rows as one value (a JSON array of them, each column's value as
    // the text the one-row statement would be given, taken in by the
    // column's type as a parameter of it is); none where a value goes in
    // binary form or the text is not of the plain form it reads.
    std::optional<RowsStatement> rowsAsOneValueStatement(const PendingWrite& w);
    // Its parameters for writes[first, first + rows): the rows, and for an
    // update their keys and their number.
    static std::vector<QByteArray> rowsAsOneValueParameters(const std::vector<PendingWrite>& writes, size_t first,
                                                            size_t rows, bool update);
    static constexpr size_t kRowsAsOneValue = 1024; // rows of such a statement, at most
    QHash<QString, std::optional<QByteArray>> m_rowsAsOneValueTexts; // by one-row text
    QHash<QString, QByteArray> m_rowsStatements; // prepared, by their text
    // The server's types of the parameters of the one-row update `w` (from
    // the statement prepared for it, asked once a session); empty when the
    // server does not tell them (its updates then go one by one).
    const std::vector<unsigned>& updateParameterTypes(const PendingWrite& w);
    QHash<QByteArray, std::vector<unsigned>> m_updateParameterTypes; // by prepared statement
    // `sql` (no parameters, nothing it returns is wanted) sent with the next
    // statement in the program's transaction.
    void sendLater(const QByteArray& sql, const QString& operation);
    std::vector<PendingWrite> m_pendingWrites;
    std::vector<std::function<void()>> m_refused; // of the failed transaction's refused write
    void tellRefused(); // once the transaction has ended
    bool m_sendingWrites = false;
    // The waiting writes, sent in one exchange of their own (nothing when none wait).
    void sendPendingWrites(const QString& operation);
    // `sends` after the waiting writes, in one exchange (see pipelined).
    std::vector<pg_result*> pipelinedAfterWrites(const std::vector<std::function<int()>>& sends,
                                                 const QString& operation, const std::vector<bool>& syncAfter);
    // The values of auto-increment counters taken for the transaction, by folded table.
    struct KeyBlock {
        QString sequence;
        std::vector<qint64> keys; // the next one last
        int nextBlock = 1;
    };
    QHash<QString, KeyBlock> m_keyBlocks;
    QHash<QString, QString> m_sequences; // the counters' names by folded table, until a definition changes
    // The rows this connection updated in the transaction under their edit
    // locks held since: the row's lock key and the write's generation (see
    // rowAsWritten). Another write than an update by row key or an insert
    // forgets them all; a row whose lock is given back or taken again, its own.
    QHash<qint64, quint64> m_writtenRows;
    // The rows read by lockRowsAhead once locked, by the row's lock key, until
    // an edit takes the read (by the same statement), or the row is written
    // or its lock given back.
    struct ReadAhead {
        QString sql; // the table's by-key read that read it
        std::shared_ptr<pg_result> result;
    };
    QHash<qint64, ReadAhead> m_readAhead;
    // A write may have changed rows: what is known of rows goes (see
    // m_writtenRows, m_readAhead); with a lock key, of that row only.
    void forgetKnownRows() {
        m_writtenRows.clear();
        m_readAhead.clear();
    }
    void forgetKnownRow(qint64 lockKey) {
        m_writtenRows.remove(lockKey);
        m_readAhead.remove(lockKey);
    }
    class RowLockRegistry& rowLocks(); // made with the first row lock
    // The transaction's BEGIN waits to go with its first statement (or, when
    // none comes, is dropped): the transaction counts as open meanwhile.
    bool m_beginWaiting = false;
    void transactionClosed(); // what lived for the program's transaction only
    std::optional<DbError> m_writeFailure; // of writes sent with a lock given back
    pg_result* unlockAfterWrites(const QByteArray& sql);

    pg_conn* m_conn = nullptr;
    quint64 m_roundTrips = 0;
    QString m_serverName;
    bool m_inTransaction = false;
    // The program's transaction is all or nothing (see beginAllOrNothing),
    // with the first failure of its statements once one failed.
    bool m_allOrNothing = false;
    std::optional<QString> m_allOrNothingFailure;
    quint64 m_generation = 0;
    quint64 m_statementCounter = 0;
    unsigned m_nocaseOid = 0;
    QHash<QString, Statement> m_cache;
    QHash<QString, TableDef> m_defs;
    bool m_allDefinitionsRead = false; // once a connection: later changes are read table by table
    std::optional<bool> m_triggers;
    QHash<unsigned, QHash<int, ColumnInfo>> m_columns;
    QHash<QString, bool> m_rowKeyTables;
    QHash<qint32, LockCount> m_locks;
    std::vector<std::pair<qint32, bool>> m_pendingUnlocks;
    // The row locks of this session (advisory locks on one 64-bit key: the
    // table's hash and the row key), and those to give back after a failed
    // transaction.
    std::shared_ptr<class RowLockRegistry> m_rowLocks;
    std::vector<qint64> m_pendingRowUnlocks;
    void unlockRowsOnServer(const std::vector<qint64>& lockKeys); // in one exchange
    std::shared_ptr<PgEngine*> m_self; // the locks' way back to the engine while it is open
};

} // namespace platform::db
