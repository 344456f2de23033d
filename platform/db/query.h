#pragma once
// A query dataset: an SQL statement with named parameters (":name"). Opening
// runs a SELECT and reads its first rows; the cursor reads on as it moves
// (the row count, the last row, a locate or a lookup may read to the end).
// The rows read are held until the query closes. execSql runs statements
// that return none.
#include "dataset.h"
#include "engine.h"

namespace platform::db {

class Query : public Dataset {
public:
    explicit Query(Connection* connection = nullptr, QString name = {});

    void setSql(const QString& sql);
    void clearSql() { setSql(QString()); }
    void addSql(const QString& line); // appends a line
    const QString& sql() const { return m_sql; }

    // Parameters by name, without regard to case. Names come from the SQL text.
    QStringList paramNames() const;
    bool hasParam(const QString& name) const;
    void setParam(const QString& name, const QVariant& value); // throws for an unknown name
    QVariant param(const QString& name) const;

    // Runs the statement(s) of the SQL text (several separated by ";");
    // returns the rows changed. Does not fire the open events.
    qint64 execSql();
    // Runs the SQL text as a site script in the engine's own dialect: no
    // parameters, any number of statements; errors are raised, never dropped.
    void execScript();

    // Passwords with which the statement opens encrypted tables.
    void setStatementPassword(const QString& table, const QString& password);
    void clearStatementPasswords() {}

protected:
    std::vector<ColumnInfo> cursorOpen() override;
    void cursorClose() override;
    std::optional<Row> cursorFirst() override;
    std::optional<Row> cursorLast() override;
    std::optional<Row> cursorNext() override;
    std::optional<Row> cursorPrior() override;
    std::optional<Row> cursorFind(const QStringList& fields, const QVariantList& values, LocateOptions o) override;
    std::optional<Row> cursorGoto(qint64 key) override;
    std::optional<Row> cursorReread() override;
    int cursorRecordCount() override;
    bool cursorCountKnown() override { return !m_stream; }
    int cursorRecNo() override { return m_pos + 1; }
    QVariant cursorLookup(const QStringList& keyFields, const QVariantList& values, const QString& result) override;
    Row cursorInsert(const QVariantList& values) override;
    Row cursorUpdate(qint64 key, const QVariantList& values, const std::vector<bool>& changed) override;
    std::optional<Row> cursorDelete(qint64 key) override;
    void cursorFilterChanged() override;
    bool cursorEditable() const override { return false; }

private:
    Engine& eng();
    QVariantList boundValues(const QStringList& names, const QString& operation) const;
    void run();
    int columnIndex(const QString& name) const;
    std::optional<Row> at(int i);
    bool readMore();       // reads the next page; false when there was none
    bool hasRow(int i);    // reads on until row `i` is read or the rows end
    void keepRows(std::vector<QVariantList>& rows);

    static constexpr int kPage = 256; // rows read at a time

    QString m_sql;
    QStringList m_paramOrder;                  // distinct names as first written
    std::vector<std::pair<QString, QVariant>> m_params;
    std::vector<ColumnInfo> m_columns;
    std::vector<Row> m_rows;               // the rows read so far
    std::unique_ptr<RowStream> m_stream;   // the rest, until it ends
    int m_pos = -1;
};

} // namespace platform::db
