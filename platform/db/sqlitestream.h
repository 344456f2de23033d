#pragma once
// The rows of a SQLite select read as its statement steps. The statement is
// the stream's own. A pending statement stands in the way of some work of the
// engine (closing the file, schema changes, a rollback, keys): before such
// work the engine suspends its streams, finalizing their statements; the next
// fetch runs the statement again and steps over the rows already delivered.
#include "rowstream.h"

#include <QString>
#include <QVariantList>
#include <memory>

struct sqlite3_stmt;

namespace platform::db {

class SqliteEngine;
class SqliteStream;

// The open streams of an engine.
struct SqliteStreams {
    std::vector<SqliteStream*> open;
    void suspendAll();
};

class SqliteStream final : public RowStream {
public:
    // Prepares the statement; its errors are thrown here.
    SqliteStream(SqliteEngine& engine, std::shared_ptr<SqliteStreams> registry, QString sql, QVariantList params);
    ~SqliteStream() override;
    SqliteStream(const SqliteStream&) = delete;
    SqliteStream& operator=(const SqliteStream&) = delete;

    bool fetch(int count, std::vector<QVariantList>& rows) override;
    qint64 skip(qint64 count) override;
    bool fetchNumbers(int count, const std::vector<int>& columns, std::vector<double>& numbers,
                      OtherCells& others) override;
    void suspend();

private:
    void start(); // prepares and binds, then steps over the rows delivered before
    // Whether rows may follow, the statement prepared again when it was put
    // aside.
    bool readyToStep();
    // The next row: false at the end (the statement goes), errors thrown.
    bool step(SqliteEngine& engine);
    SqliteEngine& engine();

    SqliteEngine* m_engine;
    std::weak_ptr<SqliteStreams> m_registry; // expired once the engine is gone
    QString m_sql;
    QVariantList m_params;
    sqlite3_stmt* m_st = nullptr;
    qint64 m_delivered = 0;
    bool m_done = false;
};

} // namespace platform::db
