#include "connection.h"
#include "connectionlost.h"
#include "dataset.h"
#include "dberror.h"
#include "pgengine.h"
#include "sqliteengine.h"

#include "shell/adsini.h"
#include "shell/paths.h"

#include <algorithm>

namespace platform::db {

Connection::Connection(QString name) : m_name(std::move(name)) {}

Connection::~Connection() {
    for (auto* d : std::vector<Dataset*>(m_datasets)) {
        try {
            d->close();
        } catch (...) {
            // A close event that fails cannot stop the connection from going.
        }
        d->m_connection = nullptr;
    }
    if (m_engine)
        m_engine->close();
}

QString Connection::normalizeTableName(const QString& name) {
    QString n = name.trimmed();
    if (n.endsWith(QLatin1String(".adt"), Qt::CaseInsensitive))
        n.chop(4);
    return n;
}

void Connection::detachDataset(Dataset* d) { std::erase(m_datasets, d); }

QString Connection::resolveFolder() const {
    if (!m_connectPath.isEmpty())
        return shell::resolveProgramRelative(m_connectPath);
    if (m_alias.isEmpty())
        throw DbError("connect " + m_name, ErrBadState, QStringLiteral("neither an alias nor a folder is set"));
    const QString ini = m_adsIni.isEmpty() ? shell::defaultAdsIniPath() : m_adsIni;
    const auto entry = shell::resolveAlias(m_alias, ini);
    if (!entry)
        throw DbError("connect " + m_name, ErrTableNotFound,
                      QStringLiteral("the alias %1 is not defined in %2").arg(m_alias, ini));
    return entry->folder;
}

QString Connection::connectPath() const {
    if (isConnected())
        return m_resolved;
    return resolveFolder();
}

void Connection::connect() {
    if (isConnected())
        return;
    m_serverError.clear();
    if (m_server.isSet()) {
        auto server = std::make_unique<PgEngine>();
        try {
            server->open(m_server);
            m_engine = std::move(server);
            m_resolved = m_server.describe();
            return;
        } catch (const DbError& e) {
            m_serverError = e.text();
            // The folder is a second database that no other workstation
            // sees: it is opened only where the installation allows it.
            if (!m_server.localFallback)
                throw ServerUnavailable(e.operation(), e.code(), e.message());
        }
    }
    // The local folder; when it fails too, its error also tells why the server was not used.
    try {
        const QString folder = resolveFolder();
        auto engine = m_factory ? m_factory(m_privateTables) : std::make_unique<SqliteEngine>(m_privateTables);
        engine->open(folder);
        m_engine = std::move(engine);
        m_resolved = folder;
    } catch (const DbError& e) {
        if (m_serverError.isEmpty())
            throw;
        throw DbError(e.operation(), e.code(), e.message() + "; the database server was not used either: " + m_serverError);
    }
}

void Connection::disconnect() {
    if (!m_engine)
        return;
    for (auto* d : std::vector<Dataset*>(m_datasets))
        d->close();
    m_engine->close();
    m_engine.reset();
}

Engine& Connection::engine() {
    if (!isConnected())
        throw DbError("use connection " + m_name, ErrBadState, QStringLiteral("the connection is not open"));
    return *m_engine;
}

void Connection::beginTransaction() { engine().begin(); }

void Connection::commit() {
    try {
        engine().commit();
    } catch (const DbError& e) {
        // A refused commit stores nothing: its transaction is ended here
        // (the engines end it themselves), so that the next one can begin,
        // and the rows on show are read again as stored (not after a lost
        // connection: nothing could be read, and each read would wait for
        // the server again). The commit's error is the one reported.
        if (isConnected() && m_engine->inTransaction()) {
            try {
                m_engine->rollback();
            } catch (const DbError&) {
            }
        }
        if (!dynamic_cast<const ConnectionLostError*>(&e))
            showStoredRows(false);
        throw;
    }
}

void Connection::rollback() {
    engine().rollback();
    showStoredRows(true);
}

void Connection::showStoredRows(bool failuresThrow) {
    // Rows of the rolled-back work must not stay on show.
    for (auto* d : std::vector<Dataset*>(m_datasets)) {
        if (d->state() != DataSetState::Browse)
            continue;
        try {
            d->refresh();
        } catch (const DbError&) {
            if (failuresThrow)
                throw;
        }
    }
}

void Connection::inTransaction(const std::function<void()>& work) {
    beginTransaction();
    runAndCommit(work);
}

void Connection::inAllOrNothingTransaction(const std::function<void()>& work) {
    engine().beginAllOrNothing();
    runAndCommit(work);
}

void Connection::runAndCommit(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        // The work's error is the one reported: a rollback that fails as well
        // (the server cannot be reached to show the rows as stored again)
        // leaves the transaction ended all the same.
        if (inTransaction()) {
            try {
                rollback();
            } catch (const DbError&) {
            }
        }
        throw;
    }
    commit(); // a refused commit ends the transaction itself
}

} // namespace platform::db
