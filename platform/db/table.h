#pragma once
// A table dataset: a cursor over one table in the order of its current index,
// fetched page by page, never the whole table at once.
#include "dataset.h"
#include "engine.h"

#include <QHash>
#include <deque>

namespace platform::db {

class DataSource;

// A column of a table's order.
struct OrderColumn {
    int column;      // index into the table's columns
    QString expr;    // column expression with its collation
    bool descending;
    QString value = QStringLiteral("?"); // a value compared with expr: "?", or "UPPER(?)" for an upper-cased key
};

// An order of a table as its datasets use it.
struct TableOrder {
    QStringList fields; // as named by the index or the field list
    bool keysNoCase = false; // a key search compares as the index does, without regard to case
    std::vector<OrderColumn> columns;
    QString asc, desc;     // ORDER BY of the order, both ways
    QString firstPage[2];  // the first page from the start and from the end, with no condition (made when first run)
};

// What every table dataset of a table derives from its definition alike;
// the engine keeps it for the table's next dataset.
struct TableLayout {
    TableDef def;
    QString from;
    QString selectList;
    std::vector<FieldType> types; // of the row key and every column
    std::shared_ptr<const Dataset::Columns> columns;
    // The orders the table's datasets have used, by index name ("i:" and
    // the name folded) or field list ("f:" and the list as given).
    mutable QHash<QString, std::shared_ptr<TableOrder>> orders;
};

class Table : public Dataset {
public:
    explicit Table(Connection* connection = nullptr, QString name = {}, QString tableName = {});
    ~Table() override;

    // "OsPatient.adt" and "OsPatient" name the same table.
    void setTableName(const QString& t);
    const QString& tableName() const { return m_tableName; }

    // The order: an index by name, or a list of fields "A;B". Setting one clears the other.
    void setIndexName(const QString& n);
    const QString& indexName() const { return m_indexName; }
    void setIndexFieldNames(const QString& f);
    const QString& indexFieldNames() const { return m_indexFieldNames; }
    QStringList orderFields() const; // the fields of the current order

    void setExclusive(bool e);
    bool exclusive() const { return m_exclusive; }
    void setReadOnly(bool r) { m_readOnly = r; }
    bool readOnly() const { return m_readOnly; }

    // Master/detail: the leading fields of the current order follow the
    // master's `masterFields` ("Pat_ID" or "A;B").
    void setMasterSource(DataSource* master, const QString& masterFields);
    DataSource* masterSource() const { return m_master; }
    const QString& masterFields() const { return m_masterFields; }

    // Rows whose leading order fields lie between the two key lists.
    void setRange(const QVariantList& start, const QVariantList& end);
    void cancelRange();

    // Locates the first row whose leading order fields equal `values`.
    bool findKey(const QVariantList& values);

    // " ORDER BY ..." of the current order (its columns, then the row key),
    // for a statement over the table itself that lists rows as the table
    // walks them; empty while the table is closed.
    QString orderBy() const { return active() ? orderClause(false) : QString(); }

    const TableDef& tableDef() const { return m_layout ? m_layout->def : m_noDef; }

    // Encryption of the table's storage.
    bool isEncrypted();
    void enableEncryption(const QString& password);
    void encryptTable();
    void decryptTable();

    // Removes every row (the table is walked and emptied in one statement).
    void emptyTable();

    // While kept (keepRows(true) as often as keepRows(false), so that the
    // holds of several pieces of work nest), the rows under the filter,
    // range and link are read once, in the order, and every move, locate,
    // findKey, lookup, record count and position is answered from them.
    // They are read again after a write of the table through the
    // connection, a change of the order, filter, range or link, and a
    // refresh. Rows that other connections write meanwhile are not seen: for
    // a small table that one piece of work reads many times (the start's
    // settings, design rows and constants). A table of more than
    // kKeptRowsMax rows is read as usual.
    void keepRows(bool keep);
    static constexpr int kKeptRowsMax = 2000;

protected:
    std::shared_ptr<const Columns> cursorOpen() override;
    bool cursorReady() override { return m_defLoaded; }
    void cursorClose() override;
    std::optional<Row> cursorFirst() override;
    std::optional<Row> cursorLast() override;
    std::optional<Row> cursorNext() override;
    std::optional<Row> cursorPrior() override;
    std::optional<Row> cursorFind(const QStringList& fields, const QVariantList& values, LocateOptions o) override;
    std::optional<Row> cursorGoto(qint64 key) override;
    std::optional<Row> cursorReread() override;
    std::unique_ptr<TableLock> cursorLockRow(qint64 key) override;
    int cursorRecordCount() override;
    bool cursorHasMoreThan(int n) override;
    int cursorRecNo() override;
    void cursorForget() override { m_rowsHeld = false; }
    QVariant cursorLookup(const QStringList& keyFields, const QVariantList& values, const QString& result) override;
    Row cursorInsert(const QVariantList& values) override;
    Row cursorUpdate(qint64 key, const QVariantList& values, const std::vector<bool>& changed) override;
    std::optional<Row> cursorDelete(qint64 key) override;
    void cursorFilterChanged() override { m_baseValid = false; m_countValid = false; }
    bool cursorEditable() const override { return !m_readOnly; }
    std::vector<std::pair<QString, QVariant>> linkValues() override;

private:
    // A row of the window: its key, and where its values wait in the page it
    // came with (turned into field values when the row is visited).
    struct Slot {
        qint64 key = 0;
        std::shared_ptr<const RowPage> page;
        int index = 0;
    };

    Engine& eng();
    void loadDefinition();
    QString insertSql(bool withAutoInc) const;
    const QString& byKeySql();
    void buildOrder();
    void buildBase();
    QString columnExpr(const QString& field) const;
    int columnIndex(const QString& field) const;
    std::vector<OrderColumn> orderColumns() const;
    bool indexKeysNoCase() const;
    const std::vector<OrderColumn>& order() const { return m_ord->columns; }
    const QString& orderClause(bool reverse) const;
    QString orderClause(const std::vector<OrderColumn>& columns, bool reverse) const;
    QString keysetCondition(const Row& anchor, bool after, QVariantList& params) const;
    static std::vector<Slot> slotsOf(const std::shared_ptr<const RowPage>& page);
    // A row with every value read (for the order values of an anchor).
    static Row rowOf(const Slot& s) { return Row{s.key, s.page->values(s.index), nullptr, -1}; }
    // A row for the dataset: its values stay in the page until asked for.
    static Row cursorRowOf(const Slot& s) { return Row{s.key, {}, s.page, s.index}; }
    Row rowAt(int i) const { return cursorRowOf(m_window[static_cast<size_t>(i)]); }
    QString selectSql(const QString& extraWhere, bool reverse, int limit) const;
    std::vector<Slot> fetch(const QString& extraWhere, const QVariantList& extraParams, bool reverse, int limit);
    const QString& firstPageSql(bool reverse); // under the base conditions (built)
    // The first page the detail reads when its master's row changes, when it reads one.
    std::optional<std::pair<Engine*, Engine::PlannedRead>> readOnMasterMove();
    std::vector<Slot> fetchWith(const QString& sql, const QVariantList& extraParams, int expectedRows = 0);
    std::vector<Slot> fetchBeyond(const Row& anchor, bool after, int limit);
    std::optional<Slot> fetchOne(const QString& extraWhere, const QVariantList& extraParams);
    std::optional<Slot> fetchByKey(qint64 key, bool withinBase);
    Row placeSingle(const Slot& s); // the window holds the one row, which is returned
    // Whether the window holds every row of the base (see keepRows), read
    // first when they are to be kept and are not held, or were changed.
    bool holdRows();
    // The first held row from `from` on whose `fields` compare with
    // `values` as a locate or a lookup compares them (`kinds` from the
    // locate's comparisons); -1 when there is none.
    int heldRowMatching(const std::vector<int>& columns, const std::vector<int>& kinds, const QVariantList& values,
                        int from = 0) const;
    Row placeWritten(qint64 key, const QVariantList& values, const std::vector<bool>* changed = nullptr);
    // The insert sent later by the engine (see Engine::defersWrites), when it can be.
    std::optional<Row> insertLater(const QVariantList& values);
    std::function<void()> whenRefused(qint64 key); // for a write sent later
    std::shared_ptr<int> m_alive = std::make_shared<int>(0); // for what outlives the table
    void trimWindow(bool keepBack);
    int runPage(bool forward); // the rows of the next page read on in that direction
    bool countKnown();                   // m_count holds for the table as it is now
    bool inBase(qint64 key);             // the row lies within the filter, range and link
    void countChanged(bool counted, int delta); // after a write of this dataset
    void masterChanged(Field* f);
    QVariantList currentLinkValues() const;
    void orderChanged();

    QString m_tableName;
    QString m_tableKey; // folded, as the engine keeps what it knows of tables
    QString m_indexName;
    QString m_indexFieldNames;
    bool m_exclusive = false;
    bool m_readOnly = false;

    DataSource* m_master = nullptr;
    QString m_masterFields;
    int m_masterListener = 0;
    QVariantList m_linkValues; // master values the rows are restricted to now
    bool m_linkActive = false;

    bool m_rangeActive = false;
    QVariantList m_rangeStart, m_rangeEnd;

    std::shared_ptr<const TableLayout> m_layout; // of the open table
    static const TableDef m_noDef;
    bool m_defLoaded = false;
    std::vector<FieldType> m_types;
    QString m_selectList;
    QString m_byKeySql;           // the row with a given row key (built when first needed, as are the inserts)
    QString m_insertSql;          // a new row with every column
    QString m_insertNoAutoIncSql; // a new row whose auto-increment value the engine fills
    QString m_from;
    std::shared_ptr<TableOrder> m_ord = std::make_shared<TableOrder>(); // the current order, shared with the layout
    std::unique_ptr<TableLock> m_lock;

    bool m_baseValid = false;
    QString m_pageSql[2];  // a first page from the start, and from the end, under base conditions (built on first use)
    std::vector<int> m_findShape; // the fields and comparisons of the last locate, and its statement
    QString m_findSql;
    QString m_baseWhere;
    QVariantList m_baseParams;

    std::deque<Slot> m_window;
    int m_pos = -1;
    // The rows kept (keepRows): the holds asked, whether the window holds
    // every row of the base, and the read and write generation it was read at.
    int m_keepRows = 0;
    bool m_rowsHeld = false;
    QString m_heldSql;
    QVariantList m_heldParams;
    quint64 m_heldGeneration = 0;
    bool m_heldTooLarge = false;
    int m_runPage = 0; // the next page read on in m_runForward's direction (0: a first one)
    bool m_runForward = true;
    bool m_atStart = false;
    bool m_atEnd = false;

    bool m_countValid = false;
    int m_count = 0;
    quint64 m_countGeneration = 0;

    // The position of the row reached or asked last, kept while the rows
    // and their order stay: a move on or back from it, First and Last give
    // the next position without counting, a row elsewhere is counted from it.
    struct KnownPosition {
        qint64 key = 0;
        int recNo = 0;
        quint64 generation = 0;
    };
    std::optional<KnownPosition> m_known;
    std::optional<KnownPosition> knownPosition();
    void knowPosition(qint64 key, int recNo);
    void movedBy(qint64 fromKey, int step); // the cursor moved on (1) or back (-1) from the row `fromKey`
    int countWhere(const QString& where, const QVariantList& params);
    std::optional<Row> nextRow();  // the cursor's moves, without the position
    std::optional<Row> priorRow();

    // Lookups answered while the engine holds its reads and the statement
    // they were read with stays the same. Lookup fields ask again at every
    // field change of their dataset, mostly for the same keys.
    struct KeptLookup {
        QStringList keyFields;
        QVariantList values;
        QString result;
        QVariant value;
    };
    const QVariant* keptLookup(const QStringList& keyFields, const QVariantList& values, const QString& result);
    void keepLookup(const QStringList& keyFields, const QVariantList& values, const QString& result,
                    const QVariant& value);
    std::optional<ReadStamp> m_lookupStamp;
    // The row this table last updated through a write the engine sends
    // later, and the engine's write generation right after it (see
    // Engine::rowAsWritten).
    struct OwnWrite {
        qint64 key = 0;
        quint64 generation = 0;
    };
    std::optional<OwnWrite> m_ownWrite;
    QString m_lookupSql;
    QVariantList m_lookupParams;
    std::vector<KeptLookup> m_keptLookups;
};

// Keeps the rows of the tables given while it lives (see Table::keepRows).
class KeptRows {
public:
    explicit KeptRows(std::initializer_list<Table*> tables) : m_tables(tables) {
        for (Table* t : m_tables)
            t->keepRows(true);
    }
    ~KeptRows() {
        for (Table* t : m_tables)
            t->keepRows(false);
    }
    KeptRows(const KeptRows&) = delete;
    KeptRows& operator=(const KeptRows&) = delete;

private:
    std::vector<Table*> m_tables;
};

} // namespace platform::db
