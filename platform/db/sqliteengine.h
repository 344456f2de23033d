#pragma once
// The local engine: a database folder holding one SQLCipher file for the
// tables under the main table password and one for the tables under the
// second password. A table is encrypted when its file is.
#include "engine.h"
#include "filelock.h"

#include <QHash>
#include <QSet>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::db {

class SqliteEngine final : public Engine {
public:
    static constexpr const char* kMainFile = "tables.db";
    static constexpr const char* kPrivateFile = "private.db";
    // The page cache of a connection, in KiB: a bound, taken only as pages are
    // read. Chosen for 1,000,000 examinations: an index of a million keys (the
    // one COUNT(*) walks) takes 20-30 MB of pages. Measured with db_bench on
    // 1,000,000 rows of an enciphered file (Release; raw engine / layer):
    //   cache     COUNT(*) again   walk in name order   100,000 appends
    //    2 MB      199 / 172 ms      13.6 / 14.5 s         11.4 / 8.6 s
    //   32 MB      1.4 / 7.2 ms       9.2 / 13.9 s          3.9 / 3.6 s
    // A forward-only walk of the million rows then peaks at 57 MB of the
    // process (21 MB with 2 MB). The bound is in KiB, whatever the page size.
    static constexpr int kCacheKib = 32768;
    // Every file the engine writes has pages of this size. SQLCipher 3 writes
    // 1024 unless told otherwise, and each page costs a decryption and an
    // HMAC check of its own. On 1,000,000 examinations, each statement on a
    // new connection with kCacheKib, warm / cold ms:
    //                              filled in 1 KB   copied in 1 KB   in 4 KB
    //   count(*) of OsPatMark         816 / 783        112 / 118      42 / 50
    //   sum(AFP) of OsPatMark         926 / 1048       215 / 218     108 / 110
    //   200,000 by SampleDate          57 / 245         59 / 62       33 / 34
    // (a file filled over time keeps its tables' pages interleaved; a copy,
    // such as the rewrite of an older file, lays each table out in order).
    static constexpr int kPageSize = 4096;
    // The pages of the files written by earlier versions (SQLCipher 3's
    // default). They open and work as before; an enciphered file keeps no
    // readable page size (its first bytes are the salt), so the key check
    // finds it: kPageSize first, then this.
    static constexpr int kOlderPageSize = 1024;
    // How long a statement waits for another program's lock on a file.
    static constexpr int kBusyTimeoutMs = 10000;

    // `privateTables`: the tables that live in the second file.
    explicit SqliteEngine(QStringList privateTables = {});
    ~SqliteEngine() override;

    QString kind() const override { return QStringLiteral("local"); }
    void open(const QString& folder) override;
    void close() override;
    bool isOpen() const override { return m_db != nullptr; }

    RowSet select(const QString& sql, const QVariantList& params,
                  const std::vector<FieldType>* types = nullptr) override;
    std::shared_ptr<const RowPage> selectPage(const QString& sql, const QVariantList& params,
                                              const std::vector<FieldType>& types, int expectedRows = 0) override;
    std::unique_ptr<RowStream> selectStream(const QString& sql, const QVariantList& params) override;
    ExecResult execute(const QString& sql, const QVariantList& params) override;
    void executeScript(const QString& sql) override;
    void setPageCacheKib(int kib) override;

    void begin() override;
    void commit() override;
    void rollback() override;
    bool inTransaction() const override;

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
    QString qualifiedTable(const QString& table) const override;
    QString rowKeyColumn() const override { return QStringLiteral("rowid"); }
    QString caseInsensitive(const QString& expression) const override;

    bool isEncrypted(const QString& table) override;
    bool isReadable(const QString& table) override;
    void enableEncryption(const QString& table, const QString& password) override;
    void encryptTable(const QString& table) override;
    void decryptTable(const QString& table) override;

    std::unique_ptr<TableLock> lockTable(const QString& table, bool exclusive) override;
    std::unique_ptr<TableLock> lockRow(const QString& table, qint64 key) override;
    void lockForTransaction(const QString& name, bool exclusive, int waitMs) override;
    quint64 writeGeneration() const override { return m_generation; }
    QString changeStamp() override; // with the file's data version, which other connections' commits change
    // Uses the engine's online backup; refused while a transaction of this
    // engine is active (its changes are not yet part of the database).
    BackupCopy backupTo(const QString& targetFolder) override;

    // The files of the database (by name) that this connection can read and
    // that were written in pages of another size than kPageSize, in the order
    // rewriteOlderPages writes them: the second file first, so that the main
    // file in the engine's pages tells that both are.
    QStringList filesWithOlderPages();
    // Hears the bytes written so far of the files being written anew and the
    // bytes expected in all (about their old size). An exception it throws
    // ends the rewrite: the file being written stays as it was.
    using RewriteProgress = std::function<void(qint64 written, qint64 expected)>;
    // Writes each of those files anew in pages of kPageSize, with the same
    // password: beside the original, checked, then moved into its place, as
    // an encryption is, so that a crash leaves the old file or the new one,
    // whole. Needs the database to itself: while another connection has it
    // open it throws ErrLockFailed and the files stay as they are.
    void rewriteOlderPages(const RewriteProgress& progress = {});

    // Hears how many of the tables and indexes of both files were read, of all.
    using CheckProgress = std::function<void(int read, int all)>;
    // Reads both files whole, each table and each index to its end with its
    // long values, so that every page they hold is read and deciphered and
    // its check sum compared. A file that does not read back as written is
    // marked damaged and named, with what to do, in the DatabaseDamaged
    // thrown; nothing more is written into the database by this program.
    // Both files need their keys: one not keyed yet throws ErrPasswordRequired.
    void checkFiles(const CheckProgress& progress = {});

    // The program's start: from now on, until endCheckBeforeWrites, the
    // first write of this process into the files of a database folder
    // (a statement that changes rows or tables, a script, a new encryption
    // or page size) waits for checkFiles of that folder, whose tables and
    // indexes `progress` hears. A folder is checked once a process; a start
    // that writes nothing reads only what it uses.
    static void checkBeforeWrites(CheckProgress progress);
    static void endCheckBeforeWrites();

    QString folder() const { return m_folder; }

    struct LockFiles;

private:
    // Streams (sqlitestream.h) step statements of their own on the handle.
    friend class SqliteStream;
    void suspendStreams();
    void suspendStreamsBefore(const QString& sql); // when `sql` changes the schema
    static QVariant naturalValue(sqlite3_stmt* st, int column);
    std::shared_ptr<struct SqliteStreams> m_streams;

    struct File {
        QString path;
        QString schema;      // "main" or "priv"
        bool encrypted = false;
        bool keyed = false;  // readable: plain, or the password was given
        QString password;    // password given for this run (needed to reopen after a re-encryption)
        bool attached = false;
        int pageSize = 0;    // of an encrypted file: the size its key opened it with
    };

    File& fileOf(const QString& table);
    bool isPrivate(const QString& table) const;
    QStringList tablesOf(File& f); // the tables stored in the file, by name
    void openMainHandle();
    void closeHandle();
    void initReadableMain();
    void attachPrivate();
    void requireReadable(File& f, const QString& operation);
    void setFileKey(File& f, const QString& password, const QString& operation);
    void reencryptFile(File& f, const QString& newPassword, const QString& operation,
                       const RewriteProgress& progress = {});
    int pageSizeOf(File& f); // of a readable file
    void backupFile(File& f, const QString& target, const QString& operation);
    // The file copied as stored, under a read that keeps it still; false
    // (nothing written) when its log cannot be emptied first.
    bool copyFileAsStored(File& f, const QString& target, const QString& operation);
    sqlite3_stmt* prepare(const QString& sql, const QString& operation);
    void clearStatementCache();
    std::optional<FieldType> declaredType(const char* decl); // of a result column; memoized by its text
    // The values into a statement just prepared or reset with its values
    // cleared (prepare does both).
    void bindAll(sqlite3_stmt* st, const QVariantList& params, const QString& operation);
    [[noreturn]] void fail(const QString& operation, int rc);
    // Where a DiskFullError of this engine says the disk is full.
    QString diskFullPlace() const;
    // After the engine found a file damaged: which one (of the two, the
    // small private file checked whole), and the error that says so.
    QString damagedFileOf(int rc);
    [[noreturn]] void failDamaged(const QString& operation);
    // Records the damage for this connection and every other one of the
    // process on the folder; the handle that found it stays open until
    // the process ends (see closeHandle).
    void markDamaged(const QString& file, const QString& message, int rc);
    // The damage another connection of the process found in the folder,
    // taken over (the handle then writes nothing either).
    void takeOverDamage();
    // Before a write: the damage refuses it; while the start checks before
    // writes (checkBeforeWrites), an unchecked folder is checked first.
    void beforeWrite(const QString& operation);
    void exec(const QString& sql, const QString& operation);
    // exec, tried again while another program holds the lock it needs.
    void execWaitingForLocks(const QString& sql, const QString& operation);
    void invalidateDefs();
    bool hasTriggers(); // a write may reach other tables than the one it names
    QString ddlType(const ColumnDef& c) const;

    QStringList m_privateTables;
    QString m_folder;
    sqlite3* m_db = nullptr;
    File m_main;
    File m_priv;
    QHash<QString, sqlite3_stmt*> m_cache;
    // The statement asked for last, found again without hashing its text
    // (a dataset runs the same statement again and again).
    QString m_lastSql;
    sqlite3_stmt* m_lastStatement = nullptr;
    QHash<QByteArray, std::optional<FieldType>> m_declTypes;
    QHash<QString, TableDef> m_defs;
    std::optional<bool> m_triggers;
    std::unique_ptr<FileLock> m_folderLock;
    std::shared_ptr<LockFiles> m_lockFiles;
    // The row locks of this connection: one lock file a table, a byte a row.
    std::shared_ptr<class RowLockRegistry> m_rowLocks;
    QHash<QString, std::shared_ptr<ByteLockFile>> m_rowLockFiles;
    bool m_inTransaction = false;
    quint64 m_generation = 0;
    // Set when a file of the database was found damaged: from then on the
    // handle writes nothing (query_only), so that what is left is not made
    // worse; the text says which file and what to do. A damaged handle is
    // not closed but kept until the process ends: the connection that
    // closes last would write the log into the damaged file.
    QString m_damage;
};

} // namespace platform::db
