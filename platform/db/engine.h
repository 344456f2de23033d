#pragma once
// The engine interface: what the datasets and connections need of a database
// engine. The local engine stands on SQLCipher; a server engine implements the
// same interface, so datasets never know which one they talk to.
#include "rowpage.h"
#include "rowstream.h"
#include "tabledef.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace platform::db {

struct RowSet {
    QStringList columns;
    std::vector<std::optional<FieldType>> columnTypes; // declared type of each result column, when known
    std::vector<QVariantList> rows;
};

// What a backup of the database files wrote (see Engine::backupTo).
struct BackupCopy {
    QStringList files;     // the copies written into the target folder, by file name
    QStringList liveFiles; // the names of the database folder's files they stand for, logs included
};

// What a value read from a table is checked against before it is used again
// (see Engine::keptReadStamp).
struct ReadStamp {
    quint64 writes = 0; // the engine's write generation
    quint64 hold = 0;   // which holding of reads
    friend bool operator==(const ReadStamp&, const ReadStamp&) = default;
};

struct ExecResult {
    qint64 rowsAffected = 0;
    qint64 lastInsertId = 0;
};

// A lock on a table that holds across processes (and, on a server, across
// workstations) while the object lives.
class TableLock {
public:
    virtual ~TableLock() = default;
    // A row lock that a save is about to end may end in the save's last
    // exchange with the engine: the update of its row, once the update is
    // stored, or, for a save with nothing to store, the read of the row after
    // it; only when no other dataset of the connection holds the lock. A
    // failed update or read keeps it. The object's end then gives nothing back.
    virtual void endWithNextWrite() {}
};

class Engine {
public:
    virtual ~Engine() = default;

    virtual QString kind() const = 0; // "local" or "server"
    virtual void open(const QString& location) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Statements. `sql` is in the suite's common dialect with `?` placeholders;
    // the engine translates it. `types`, when given, converts each result column
    // to the QVariant form of that field type; otherwise columns come in the
    // engine's natural form and the declared types are reported in RowSet.
    virtual RowSet select(const QString& sql, const QVariantList& params,
                          const std::vector<FieldType>* types = nullptr) = 0;
    // The same select for a dataset's cursor: the first result column is the
    // row key; `types` (one a result column, the key's included) give the
    // field forms the other columns take when a row is asked for;
    // `expectedRows` (0: not known) is the most rows the statement can give
    // (its LIMIT, or 1 for a row key): room the page makes at once, and the
    // engine may stop reading after them. Errors of the statement are thrown
    // here. The default converts every row at once.
    virtual std::shared_ptr<const RowPage> selectPage(const QString& sql, const QVariantList& params,
                                                      const std::vector<FieldType>& types, int expectedRows = 0);
    // The same select read on demand (see rowstream.h). Errors of the
    // statement are thrown here or by the stream's fetch. The default reads
    // every row at once.
    virtual std::unique_ptr<RowStream> selectStream(const QString& sql, const QVariantList& params);
    // The same select for a walk over most of a long answer, where the engine
    // gives the whole answer faster in one read than pages of it by an
    // index: a server plans the statement for its last row (hashing its
    // tables and sorting once, which its first row waits for) rather than
    // for its first rows. Null where the engine has no such read (the local
    // engine steps over a statement's rows at the pace of its pages).
    virtual std::unique_ptr<RowStream> selectLongWalk(const QString& sql, const QVariantList& params);
    // Selects (as selectPage makes them) that datasets are about to make one
    // after the other: the first pages of the details of a master that
    // moved. A server reads them together, in one exchange; each is then
    // answered, once, by what was read, until forgetReadsAhead with the
    // returned id (0: nothing was read ahead) or a write. A failed one is
    // left to its own select. The local engine reads each when it is made.
    struct PlannedRead {
        QString sql;
        QVariantList params;
        std::vector<FieldType> types;
    };
    virtual quint64 readAhead(const std::vector<PlannedRead>& /*reads*/) { return 0; }
    virtual void forgetReadsAhead(quint64 /*id*/) {}
    virtual ExecResult execute(const QString& sql, const QVariantList& params) = 0;
    // Runs a site script (several statements) in the engine's own dialect.
    virtual void executeScript(const QString& sql) = 0;
    // The memory this connection keeps of the database's pages, in KiB: more
    // for work that walks large indexes again and again, less for work that
    // only appends. A server keeps its own cache and ignores it.
    virtual void setPageCacheKib(int /*kib*/) {}

    // Transactions of the connection.
    virtual void begin() = 0;
    // A transaction for work that is all or nothing: once a statement in it
    // fails, the work ends it with a rollback (a commit after a failure may
    // store nothing). An engine that keeps every statement of a transaction
    // undoable on its own, at a cost for each (a server: a savepoint), spares
    // that cost here; its statements after a failure fail as well. A failed
    // write still names its row, and a refused post still goes back to its
    // dataset at the rollback (see executeLater).
    virtual void beginAllOrNothing() { begin(); }
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;

    // Schema.
    virtual QStringList tableNames() = 0;
    virtual bool tableExists(const QString& table) = 0;
    virtual TableDef tableDef(const QString& table) = 0; // throws ErrTableNotFound
    virtual void createTable(const TableDef& def) = 0;
    virtual void dropTable(const QString& table) = 0;
    virtual void addColumn(const QString& table, const ColumnDef& column) = 0;
    virtual void createIndex(const QString& table, const IndexDef& index) = 0;
    virtual void dropIndex(const QString& table, const QString& index) = 0;
    virtual void reindex(const QString& table) = 0;

    // SQL pieces that differ between engines.
    virtual QString quoteIdentifier(const QString& name) const = 0;
    virtual QString qualifiedTable(const QString& table) const = 0;
    virtual QString rowKeyColumn() const = 0; // hidden row key used for bookmarks and updates
    virtual QString caseInsensitive(const QString& expression) const = 0; // expression compared without regard to case

    // Table encryption. Passwords open a table's storage; on a server they are
    // accepted and change nothing.
    virtual bool isEncrypted(const QString& table) = 0;
    virtual bool isReadable(const QString& table) = 0; // plain, or encrypted with its password given
    virtual void enableEncryption(const QString& table, const QString& password) = 0;
    virtual void encryptTable(const QString& table) = 0;
    virtual void decryptTable(const QString& table) = 0;

    // Cross-process locks.
    virtual std::unique_ptr<TableLock> lockTable(const QString& table, bool exclusive) = 0;
    // The shared locks of tables about to be opened together, taken at once
    // (on a server in one exchange) and held until the returned lock goes:
    // each open then takes its own lock from them. A table another user has
    // opened exclusively is left out, for its own open to be refused. Null
    // where each open's own lock costs no more.
    virtual std::unique_ptr<TableLock> lockTablesTogether(const QStringList& /*tables*/) { return nullptr; }
    // The lock of one row (by its row key) while it is edited; the datasets of
    // one connection share it, another connection is refused with
    // ErrLockFailed until it ends.
    virtual std::unique_ptr<TableLock> lockRow(const QString& table, qint64 key) = 0;
    // A lock named `name` that holds across processes and workstations until
    // the connection's transaction ends, for a rule that is checked and then
    // acted on in that transaction: another connection's transaction that
    // asks for the same name waits until this one has ended, and its check
    // then sees what this one committed. Holds of one name that are not
    // `exclusive` go together. The wait lasts `waitMs` at most, then
    // ErrLockFailed; outside a transaction ErrBadState. The local engine's
    // transaction holds the database's write lock from its start, which no
    // other connection's transaction shares: every name is held by it.
    static constexpr int kTransactionLockWaitMs = 10000;
    virtual void lockForTransaction(const QString& name, bool exclusive = true,
                                    int waitMs = kTransactionLockWaitMs) = 0;

    // Writes of a dataset's rows that the engine may send later, together
    // with the statements that follow, in one exchange with the server: a
    // dataset asks defersWrites before each post, and when it is true gives
    // its insert (with the key of the row set, see nextAutoIncValue) or its
    // update or delete of one row by the row key to executeLater, and takes
    // the row as stored from its own values in their storedForm instead of
    // reading it back. Inside the program's transaction a write sent later
    // that fails (or finds no row to change) fails the transaction: the
    // statement that sends it, or the commit, throws its error, which names
    // the write's operation and row, and the commit rolls everything back.
    // The local engine writes at once (defersWrites is false).
    virtual bool defersWrites() { return false; }
    // The value the next row of `table` takes in its auto-increment column
    // `column`, taken from the table's counter now (several at once), for an
    // insert that executeLater sends.
    virtual qint64 nextAutoIncValue(const QString& table, const QString& column) {
        (void)table, (void)column;
        return 0;
    }
    // `sql` in the common dialect: an INSERT of one row, or an UPDATE or
    // DELETE of the row whose row key is the last parameter. `operation`
    // names the write in its error. `refused`, when the server refuses the
    // write, is called once the transaction has ended (rolled back).
    virtual void executeLater(const QString& sql, const QVariantList& params, const QString& operation,
                              std::function<void()> refused = {}) {
        (void)operation, (void)refused;
        execute(sql, params);
    }
    // In the program's transaction, before a piece of work edits `rows`
    // (table, row key): their edit locks are taken and the rows read once
    // locked, all in one exchange, and the locks kept for the transaction; an
    // edit of one of them then asks the engine for neither while nothing was
    // written to the row since. A row another connection is editing is left
    // alone (its edit is refused as it would be). Nothing where the engine
    // gains nothing by it.
    virtual void lockRowsAhead(const std::vector<std::pair<QString, qint64>>& rows) { (void)rows; }
    // The edit locks of many rows (table, row key) as lockRow gives them, in
    // the order given, taken in one exchange where the engine can; none for
    // a row another connection is editing (its edit is then refused as it
    // would be). And their end, what goes back to the other connections
    // given back in one exchange where the engine can.
    virtual std::vector<std::unique_ptr<TableLock>> lockRows(const std::vector<std::pair<QString, qint64>>& rows);
    virtual void unlockRows(std::vector<std::unique_ptr<TableLock>>& locks) { locks.clear(); }
    // Whether row `key` of `table` is stored as this connection's update of
    // it through executeLater left it, `written` being writeGeneration()
    // right after that update: in the open transaction, under the row's edit
    // lock held since, and nothing else written to the row since (no trigger
    // of the database writes rows). A dataset that edits the row again then
    // starts from the values it wrote instead of reading the row. False
    // where the engine does not know.
    virtual bool rowAsWritten(const QString& table, qint64 key, quint64 written) {
        (void)table, (void)key, (void)written;
        return false;
    }
    // `value` written into a column of type `type`, in the form a read of
    // that column gives it back.
    virtual QVariant storedForm(const QVariant& value, FieldType type) const {
        (void)type;
        return value;
    }

    // Counts of the rows of `table` by stretches of the values of `column`
    // that the engine keeps as the rows are written, so that the rows before
    // any stretch are known without counting them (a server counts a range
    // of an index by visiting the table's rows it names, as long as its map
    // of the pages written since its last vacuum says so). Read in the
    // connection's current view of the table; the rows matching `leftOut` (a
    // condition on `table` in the common dialect; empty: none) are not
    // counted. None where the engine keeps no counts of the column (the local
    // engine, a column of another type than dates, integers and texts of the
    // binary collation, a login that may not set them up, or inside the
    // program's transaction before they are set up).
    struct ValueStretch {
        QVariant start;         // the stretch's first value, in the column's field form
        qint64 rows = 0;        // the rows at or after it and before the next stretch's first value
        qint64 rowsAtStart = 0; // the rows of the value `start` itself
    };
    struct ValueCounts {
        std::vector<ValueStretch> stretches; // in the engine's ascending order of the column
        qint64 nulls = 0;                    // the rows without a value
        QVariant least, greatest;            // of the rows counted; null when none has a value
    };
    virtual std::optional<ValueCounts> keptValueCounts(const QString& table, const QString& column,
                                                       const QString& leftOut) {
        (void)table, (void)column, (void)leftOut;
        return std::nullopt;
    }

    // Monotonic counter bumped by every write through this engine; datasets use
    // it to drop cached counts.
    virtual quint64 writeGeneration() const = 0;
    // A stamp that differs whenever the database may have changed since it
    // was last taken: by a write through this engine or by what another
    // connection committed. Costs one short statement at most.
    virtual QString changeStamp() { return QString::number(writeGeneration()); }
    // The generation of the last write through this engine that may have
    // changed `table`: a write known to change one other table only leaves
    // it as it was. A dataset keeps its row count while this stays the same.
    quint64 tableWriteGeneration(const QString& table) const;

    // While reads are held (see HeldReads), a value read from a table may be
    // used again as long as this stamp stays the same: nothing was written
    // through this engine since. Other connections' commits made meanwhile
    // are not seen by what is reused: hold reads only around one short piece
    // of work. Outside a hold the stamp is none and nothing is reused.
    std::optional<ReadStamp> keptReadStamp() const {
        if (m_readHolds == 0)
            return std::nullopt;
        return ReadStamp{writeGeneration(), m_readHold};
    }
    void holdReads() {
        if (m_readHolds++ == 0)
            ++m_readHold;
    }
    void releaseReads() {
        if (m_readHolds > 0)
            --m_readHolds;
    }

    // What a dataset derived from a table's definition (its statements'
    // pieces), kept for the table's next dataset until a definition may have
    // changed; null when nothing is kept. Only one kind of dataset keeps
    // something under a table's name.
    std::shared_ptr<const void> keptFromDefinition(const QString& table) const {
        return m_fromDefinitions.value(table.toLower());
    }
    void keepFromDefinition(const QString& table, std::shared_ptr<const void> derived) {
        m_fromDefinitions.insert(table.toLower(), std::move(derived));
    }

    // While set (see WhileWaiting), `hook` is called every kWaitingStepMs
    // while the engine waits for a server's answer to a statement, so that a
    // long statement lets the program's events through. The hook may throw
    // to end the wait: the server is asked to cancel the statement, which
    // then fails as a cancelled statement does (its transaction brought
    // back as after any failure), and the hook's exception is thrown in
    // place of the statement's error. While the hook runs, the engine
    // refuses every other operation. The local engine answers from the
    // caller's own steps (nothing waits for a server) and never calls it.
    virtual void setWhileWaiting(std::function<void()> hook) { (void)hook; }
    static constexpr int kWaitingStepMs = 50;

    // Writes a consistent copy of each file of the database into
    // `targetFolder` (an existing folder) while the database stays open and
    // in use, each under its own file name and opened by the password of the
    // original. A server writes a dump of its database made by its own dump
    // tool instead; it stands for no file of the folder (no liveFiles).
    virtual BackupCopy backupTo(const QString& targetFolder) {
        (void)targetFolder;
        return {};
    }

protected:
    // After the write `generation` of `sql`: records the one table it changed
    // when the statement names it (INSERT INTO, UPDATE, DELETE FROM) and
    // `reachesOtherTables` is false (no trigger of the database writes
    // elsewhere). A generation recorded for no table counts for every table.
    void noteWrite(quint64 generation, const QString& sql, bool reachesOtherTables);
    // A table definition may have changed: what was derived from them goes.
    void definitionsChanged() { m_fromDefinitions.clear(); }

private:
    QHash<QString, std::shared_ptr<const void>> m_fromDefinitions; // by lower-cased table name
    QHash<QString, quint64> m_tableWrites; // by folded table name
    // The table each statement noted writes, folded (empty: it names no one
    // table it writes): rows are written by a few statements again and again.
    QHash<QString, QString> m_writtenTables;
    quint64 m_chainStart = 0;              // generations after this one up to m_chainEnd are recorded by table
    quint64 m_chainEnd = 0;
    int m_readHolds = 0;
    quint64 m_readHold = 0;
};

// The hook of an engine's waits for its server while it lives (see
// Engine::setWhileWaiting); none at its end.
class WhileWaiting {
public:
    WhileWaiting(Engine& engine, std::function<void()> hook) : m_engine(engine) {
        m_engine.setWhileWaiting(std::move(hook));
    }
    ~WhileWaiting() { m_engine.setWhileWaiting({}); }
    WhileWaiting(const WhileWaiting&) = delete;
    WhileWaiting& operator=(const WhileWaiting&) = delete;

private:
    Engine& m_engine;
};

// Holds the reads of an engine while it lives (see Engine::keptReadStamp).
class HeldReads {
public:
    explicit HeldReads(Engine& engine) : m_engine(engine) { m_engine.holdReads(); }
    ~HeldReads() { m_engine.releaseReads(); }
    HeldReads(const HeldReads&) = delete;
    HeldReads& operator=(const HeldReads&) = delete;

private:
    Engine& m_engine;
};

} // namespace platform::db
