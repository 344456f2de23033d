#pragma once
// A query dataset: an SQL statement with named parameters (":name"). Opening
// runs a SELECT and reads its first rows; the cursor reads on page by page as
// it moves. A buffered query keeps a window of rows around where it reads,
// never the whole result, and besides it the pages of the rows it last went
// to by a bookmark or First (a grid that reads its next page and returns to
// its current row finds both kept). A move to a row kept nowhere runs the
// statement again and steps over the rows before it. The row count is a
// counted statement and the last row is reached by stepping over the rows
// between. A forward-only query keeps no row behind its cursor, for a result
// walked once. execSql runs statements that return none.
//
// A query given its paged order (setPagedOrder) reads a page of its order
// wherever it is asked for, by the driving table's index, without the rows
// before it: the first and last pages, any page between and the row count
// cost alike however long the result is. A row's position is then its
// driving row's position in that order: exact where each driving row gives
// one row of the result (the rows themselves are always those of the
// statement, in its order, each once).
//
// Given the order's first column as well (PagedOrder's value statements), a
// page far from both ends is found by the values of that column: a value
// between two known boundaries is estimated from their positions, the
// driving rows before it are counted from the nearer known boundary (a count
// over the index, several times cheaper than stepping over the rows), and
// the page is read from the nearest boundary. The boundaries found are kept
// for the pages read next (a walk over the rows counts only the rows between
// two pages), and together with the kept pages and the row count dropped
// once the engine's change stamp shows a write by this or another
// connection.
//
// A walk forward over many pages with much of the order still ahead goes on
// by one read of the rest of the order (PagedOrder's walk statement) where
// the engine reads a whole answer faster than pages of it by the index
// (Engine::selectLongWalk, a server); its rows come with their driving rows'
// positions, so that its pages hold the rows the index would give them. A
// jump, a walk back and a write go back to pages.
#include "dataset.h"
#include "engine.h"
#include "sqltext.h"

#include <deque>
#include <unordered_map>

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

    // Forward only: the rows are walked once from the first to the last and
    // none is kept behind the cursor. Prior and moves back before the current
    // row are refused; First runs the statement again. Set while closed.
    void setForwardOnly(bool forwardOnly);
    bool forwardOnly() const { return m_forwardOnly; }
    // A summary of a few rows: the statement's whole answer is read at the
    // open in one exchange rather than page by page, so that a server plans
    // it to be computed whole (in parallel where it can; a server cursor
    // plans for its first rows and alone). Only for statements whose answer
    // is small whatever the tables hold. Set while closed.
    void setReadWhole(bool readWhole);
    // Every row is read, however many (a forward-only walk over a long
    // answer): a server plans the statement for its whole answer rather than
    // for its first rows, and sends it in larger pages (see
    // Engine::selectLongWalk). Set while closed.
    void setReadToTheEnd(bool toTheEnd);

    // The statement read by pages of its order. `pageSql` gives, for its
    // parameters :pageRows and :pageOffset, the rows of the driving rows
    // [offset, offset + rows) of the order, in the statement's order;
    // `pageFromEndSql` the same with the offset counted back from the last
    // driving row (the driving rows read in the reverse order), and
    // `countSql` counts the driving rows. All three bind the statement's own
    // parameters by name. Set after setSql (which clears it); empty: the
    // statement is read as it runs. Not used under a filter or forward only.
    //
    // The value statements, all or none, name the order's first column, with
    // :pageValue and :pageUntil values of it: `pageFromValueSql` is `pageSql`
    // over the driving rows at or after :pageValue in the order,
    // `pageBeforeValueSql` is `pageFromEndSql` over those before it;
    // `countRangeSql` counts the driving rows at or after :pageValue and
    // before :pageUntil, `countFromValueSql` those at or after :pageValue;
    // `nullCountSql` counts the driving rows without a value; `valueSql` and
    // `valueFromEndSql` give the value of the driving row :pageOffset counted
    // from the first and from the last. Comparisons leave the rows without a
    // value out, wherever the engine sorts them.
    //
    // `walkSql`, when given, is `pageSql` with the position of each row's
    // driving row in the order (from 0) as its last column, for a long walk.
    //
    // `countedTable` and `countedColumn`, when given, name the driving table
    // and the order's first column as the engine may keep counts of its
    // values (Engine::keptValueCounts), `leftOut` the driving rows the order
    // leaves out (a condition on the table; empty: none), `descending` the
    // order's direction. Where the engine keeps them, the driving rows are
    // counted by them and a page far from both ends is read from the first
    // value of the stretch of values it lies in, without counting over the
    // index (the engine's counts of a range visit the table's rows as often
    // as its statistics of the table make them).
    struct PagedOrder {
        QString pageSql;
        QString pageFromEndSql;
        QString countSql;
        QString pageFromValueSql;
        QString pageBeforeValueSql;
        QString countRangeSql;
        QString countFromValueSql;
        QString nullCountSql;
        QString valueSql;
        QString valueFromEndSql;
        QString walkSql;
        QString countedTable;
        QString countedColumn;
        QString leftOut;
        bool descending = false;
    };
    void setPagedOrder(PagedOrder order);
    bool readsByPages() const { return m_pagedOn; }
    // Pages found by the values of the order since the query opened (for
    // measurement and tests).
    int pagesFoundByValue() const { return m_pagesByValue; }
    // Pages read by a long walk's one read of the statement since the query
    // opened (for measurement and tests).
    int pagesOfLongWalks() const { return m_pagesOfLongWalks; }

    // Passwords with which the statement opens encrypted tables.
    void setStatementPassword(const QString& table, const QString& password);
    void clearStatementPasswords() {}

protected:
    std::shared_ptr<const Columns> cursorOpen() override;
    void cursorClose() override;
    std::optional<Row> cursorFirst() override;
    std::optional<Row> cursorLast() override;
    std::optional<Row> cursorNext() override;
    std::optional<Row> cursorPrior() override;
    std::optional<Row> cursorFind(const QStringList& fields, const QVariantList& values, LocateOptions o) override;
    std::optional<Row> cursorGoto(qint64 key) override;
    std::optional<Row> cursorReread() override;
    int cursorRecordCount() override;
    bool cursorHasMoreThan(int n) override;
    bool cursorCountKnown() override;
    int cursorRecNo() override {
        return m_pagedOn ? static_cast<int>(m_page * kPage + std::min<qint64>(m_inPage, kPage - 1) + 1)
                         : static_cast<int>(m_pos + 1);
    }
    QVariant cursorLookup(const QStringList& keyFields, const QVariantList& values, const QString& result) override;
    Row cursorInsert(const QVariantList& values) override;
    Row cursorUpdate(qint64 key, const QVariantList& values, const std::vector<bool>& changed) override;
    std::optional<Row> cursorDelete(qint64 key) override;
    void cursorFilterChanged() override;
    bool cursorSeeksPositions() override { return m_pagedOn; }
    int cursorPositionCount() override;
    bool cursorPositionCountKnown() override;
    std::optional<Row> cursorAtPosition(qint64 index) override;
    bool cursorEditable() const override { return false; }

private:
    Engine& eng();
    QVariantList boundValues(const QStringList& names, const QString& operation) const;
    void run();
    int columnIndex(const QString& name) const;
    std::unique_ptr<RowStream> stream(const QString& operation); // the statement as run, from its first row
    std::unique_ptr<RowStream> openRows(const QString& sql, const QVariantList& params); // streamed, or read whole
    std::optional<Row> at(qint64 i);
    bool reach(qint64 i);            // row `i` (from 0) kept; false when the result has none
    const Row* kept(qint64 i) const; // row `i` in the window or a pinned page
    void pin(qint64 i);              // keeps the page of row `i` when the window lets it go
    void letGo(Row&& row);           // a row leaves the window: kept when its page is pinned
    void clearWindow();
    void restart();                  // the statement again, before its first row
    void skipTo(qint64 i);           // the stream on to row `i`, the rows between not kept
    bool readPage(qint64 target);    // reads the next page; false when there was none
    void keepRows(std::vector<QVariantList>& rows);
    bool rowMatches(const QVariantList& values, const std::vector<int>& columns, const QVariantList& want,
                    LocateOptions o) const;
    qint64 front() const { return m_window.empty() ? m_next : m_window.front().key - 1; }
    std::optional<qint64> countedRows(const QString& sql, const QString& operation);

    // Reading by pages (m_pagedOn): a row's key is its page * kPageStride
    // plus its place in the page, from 1.
    QVariantList pagedValues(const ParsedSql& p, qint64 rows, qint64 offset, const QVariant& value = {},
                             const QVariant& until = {}) const;
    qint64 pagedNumber(const QString& sql, const QVariant& value, const QVariant& until, const QString& operation);
    QVariant pagedValueAt(const QString& sql, qint64 offset, const QString& operation);
    // The driving rows [begin, end) of `n` found by the order's values; none
    // when the values cannot find them (the page is then counted from an end).
    void dropIfChanged(); // the kept pages, boundaries and count, after a write anywhere
    std::optional<std::vector<Row>> pageByValue(qint64 begin, qint64 end, qint64 n, const QString& operation);
    qint64 pagedCount();
    const std::vector<Row>& page(qint64 p); // read when it is not kept
    bool pageKept(qint64 p) const;
    std::vector<Row> readPageRows(const QString& sql, const QVariantList& params, const QString& operation);
    std::vector<Row> pageRowsOf(std::vector<QVariantList>& read); // in the fields' forms, keys unset
    // Pages from `p` on of a long walk forward (see the top), when it goes
    // on by the walk statement; `last` is the last page of `n` driving rows.
    std::optional<std::vector<std::vector<Row>>> pagesOfLongWalk(qint64 p, int step, qint64 last, qint64 n);
    std::optional<Row> pagedAt(qint64 p, qint64 i); // row `i` of page `p`, made current
    std::optional<Row> pagedFrom(qint64 p, int step); // first row of the next page that has one
    qint64 pages() { return (pagedCount() + kPage - 1) / kPage; }

    static constexpr int kPage = 256;              // rows read at a time
    static constexpr int kWindow = 16 * kPage;     // rows a buffered query keeps where it reads
    static constexpr int kPinnedPages = 4;         // pages of rows last gone to, kept besides
    static constexpr int kMaxStepOver = 16 * kPage; // rows a page read steps over within a kept stretch
    static constexpr int kPagesToTheEnd = 8;         // pages a fetch of a query read to its end

    QString m_sql;
    QStringList m_paramOrder;                  // distinct names as first written
    std::vector<std::pair<QString, QVariant>> m_params;
    std::vector<ColumnInfo> m_columns;
    bool m_forwardOnly = false;
    bool m_readWhole = false;
    bool m_readToTheEnd = false;
    QString m_runSql;                      // the statement as run (with the filter) and its values
    QVariantList m_runParams;
    std::deque<Row> m_window;              // rows read and kept; a row's key is its position from 1
    std::deque<qint64> m_pinned;           // pages (row / kPage) last gone to, the latest last
    std::unordered_map<qint64, Row> m_pinnedRows; // rows of pinned pages the window let go, by row
    std::unique_ptr<RowStream> m_stream;   // the rows after the window, until they end
    qint64 m_next = 0;                     // position (from 0) of the row the stream gives next
    std::optional<qint64> m_total;         // the rows of the result, once the stream reached its end
    std::optional<qint64> m_counted;       // the rows of the result by a counted statement
    quint64 m_countedGeneration = 0;
    qint64 m_pos = -1;

    static constexpr qint64 kPageStride = qint64(1) << 20;
    static constexpr int kKeptPages = 16;
    PagedOrder m_paged;
    bool m_pagedOn = false;
    std::deque<std::pair<qint64, std::vector<Row>>> m_pages; // read last at the back
    std::optional<qint64> m_pagedRows;                          // the driving rows
    quint64 m_pagedGeneration = 0;
    std::optional<Engine::ValueCounts> m_keptCounts; // read with m_pagedRows, where the engine keeps them
    qint64 m_page = 0, m_inPage = -1; // the current row
    // A walk over the pages (see page): the page read last, the direction of
    // the walk and the pages the next read takes at once.
    static constexpr int kMaxRun = 8; // within kKeptPages: the run's pages stay kept
    qint64 m_lastPage = -2;
    int m_runStep = 0;
    int m_run = 1;
    bool m_runAligned = true; // the rows are one a driving row (as far as runs showed)
    std::unordered_map<qint64, int> m_runOf; // kept pages split from a run: the run's number
    int m_runs = 0;
    int m_pagesByValue = 0;
    // A long walk (pagesOfLongWalk): the pages walked forward in a row, the
    // walk statement's read, its rows read and not yet given to a page, the
    // page it gives next; tried once until a write.
    static constexpr int kLongWalkAfter = 32; // pages
    qint64 m_walkedPages = 0;
    std::unique_ptr<RowStream> m_walk;
    std::vector<QVariantList> m_walkRead;
    bool m_walkEnded = false;
    qint64 m_walkNext = -1;
    bool m_walkTried = false;
    int m_pagesOfLongWalks = 0;
    void endWalk(bool tryAgain);
    struct ValueBounds; // the order's values and boundaries found, see pageByValue
    std::shared_ptr<ValueBounds> m_bounds;
    QString m_stamp;    // the engine's change stamp when the kept pages and boundaries were read
};

} // namespace platform::db
