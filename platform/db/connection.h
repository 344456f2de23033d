#pragma once
// A connection to a database folder, by alias (ads.ini) or by path, or to a
// database server, tried first when one is set.
#include "dberror.h"
#include "engine.h"
#include "serversettings.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace platform::db {

class Dataset;

// The server that a connection must use cannot be used; the text names the
// server and why (never the password), and nothing of the folder was opened.
class ServerUnavailable : public DbError {
public:
    using DbError::DbError;
};

class Connection {
public:
    using EngineFactory = std::function<std::unique_ptr<Engine>(const QStringList& privateTables)>;

    explicit Connection(QString name = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& name() const { return m_name; }

    // Where the database is: an alias looked up in [Databases] of ads.ini, or a
    // folder path (which wins when both are set).
    void setAliasName(const QString& alias) { m_alias = alias; }
    const QString& aliasName() const { return m_alias; }
    void setAdsIniPath(const QString& path) { m_adsIni = path; } // default: ads.ini in the program folder
    void setConnectPath(const QString& folder) { m_connectPath = folder; }
    // The resolved database folder (after connect, or resolved now when not
    // connected); on a server connection the server ("host:port/database").
    QString connectPath() const;
    // The database folder of the alias or path, also while the server is in
    // use: the files that lie beside the database (help, language folders)
    // are found there.
    QString folder() const { return resolveFolder(); }

    // The database server to use: connect() opens the server engine; when the
    // server cannot be used it throws ServerUnavailable, or, only where the
    // settings allow it (localFallback), opens the folder (alias or path) and
    // keeps the reason in serverError(). Settings without a host: no server.
    void setServer(const ServerSettings& settings) { m_server = settings; }
    const ServerSettings& server() const { return m_server; }
    // Why the last connect() did not use the server; empty when it did or none is set.
    const QString& serverError() const { return m_serverError; }

    // Tables kept under the second password, in a file of their own.
    void setPrivateTables(const QStringList& tables) { m_privateTables = tables; }
    void setEngineFactory(EngineFactory f) { m_factory = std::move(f); }

    void connect();
    void disconnect(); // closes every dataset of the connection first
    bool isConnected() const { return m_engine && m_engine->isOpen(); }
    Engine& engine(); // throws when not connected

    void beginTransaction();
    // A commit that fails has ended its transaction, stored nothing of it
    // and shown the stored rows again before its error leaves.
    void commit();
    void rollback();
    bool inTransaction() const { return m_engine && m_engine->inTransaction(); }

    // Runs `work` in a transaction: committed when it returns, rolled back when it throws.
    void inTransaction(const std::function<void()>& work);
    // The same for work that is all or nothing (see Engine::beginAllOrNothing):
    // the first failure that leaves it rolls everything back.
    void inAllOrNothingTransaction(const std::function<void()>& work);

    // Schema conveniences.
    QStringList tableNames() { return engine().tableNames(); }
    bool tableExists(const QString& table) { return engine().tableExists(normalizeTableName(table)); }
    void createTable(const TableDef& def) { engine().createTable(def); }

    // "OsPatient.adt" and "OSPATIENT" name the same table.
    static QString normalizeTableName(const QString& name);

    const std::vector<Dataset*>& datasets() const { return m_datasets; }

private:
    friend class Dataset;
    void attachDataset(Dataset* d) { m_datasets.push_back(d); }
    void detachDataset(Dataset* d);
    QString resolveFolder() const;
    // The datasets in browse state read again as stored; a failed read is
    // thrown, or dropped when `failuresThrow` is false.
    void showStoredRows(bool failuresThrow);
    // `work` in the transaction begun: committed when it returns, rolled back when it throws.
    void runAndCommit(const std::function<void()>& work);

    QString m_name;
    QString m_alias;
    QString m_adsIni;
    QString m_connectPath;
    QString m_resolved;
    QStringList m_privateTables;
    ServerSettings m_server;
    QString m_serverError;
    EngineFactory m_factory;
    std::unique_ptr<Engine> m_engine;
    std::vector<Dataset*> m_datasets;
};

} // namespace platform::db
