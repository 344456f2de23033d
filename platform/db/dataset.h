#pragma once
// The dataset: a cursor over the rows of a table or a query with the states,
// navigation, editing, fields and events the suite's code expects.
#include "engine.h"
#include "field.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::db {


class Connection;
class DataSource;

enum class DataSetState { Inactive, Browse, Edit, Insert };

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

struct Bookmark {
    qint64 key = 0;
    bool valid = false;
};

class Dataset {
public:
    // The data fields of a row source (name, type, size) in row order.
    struct ColumnInfo {
        QString name;
        FieldType type;
        int size;
    };

    // The data columns of a row source in row order, and the column each
    // name finds (the first of that name, as spelt or case-folded).
    class Columns {
    public:
        explicit Columns(std::vector<ColumnInfo> columns = {});
        const std::vector<ColumnInfo>& list() const { return m_list; }
        int find(const QString& name) const; // -1: none of that name
        // The first column of the name of column `i` (i itself, or an earlier one).
        int firstOfName(size_t i) const { return m_firstOfName[i]; }

    private:
        std::vector<ColumnInfo> m_list;
        std::vector<int> m_firstOfName;
        QHash<QString, int> m_bySpelling;
        QHash<QString, int> m_byFolded;
    };

    using Event = std::function<void(Dataset&)>;

    explicit Dataset(Connection* connection = nullptr, QString name = {});
    virtual ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const QString& name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }
    Connection* connection() const { return m_connection; }
    void setConnection(Connection* c);
    int tag = 0;

    // Opening and closing.
    void open();
    void close();
    bool active() const { return m_state != DataSetState::Inactive; }
    void setActive(bool a) { a ? open() : close(); }
    DataSetState state() const { return m_state; }

    // Navigation. Every move first ends a pending edit (CheckBrowseMode).
    void first();
    void last();
    void next();
    void prior();
    int moveBy(int distance);
    bool bof() const { return m_bof; }
    bool eof() const { return m_eof; }
    bool isEmpty() const { return !m_hasRow && m_state != DataSetState::Insert; }
    int recNo();        // 1-based position of the current row, 0 when empty
    int recordCount();  // rows of the dataset under its filter, range and link
    // Whether the dataset holds more than `n` rows under its filter, range and
    // link, asked without counting them all ("is there a second row" is
    // hasMoreThan(1)); an index answers it.
    bool hasMoreThan(int n);
    // False while recordCount() would first have to read the rest of the rows.
    bool recordCountKnown() { return !active() || cursorCountKnown(); }
    // Whether a row at any position is reached without reading the rows
    // before it (a query read by pages of its order, see Query::setPagedOrder).
    bool positionsSeekable() { return active() && cursorSeeksPositions(); }
    // The positions moveToRecNo reaches: recordCount(), or where positions
    // are seekable the rows of the order that pages it (the driving rows of
    // a query read by pages, which recNo() counts; as many as the rows
    // where each driving row gives one).
    int positionCount();
    // False while positionCount() would first have to count the rows (a
    // query read by pages counts them when first asked, not to show its
    // first rows).
    bool positionCountKnown() { return !active() || cursorPositionCountKnown(); }
    // Moves to the row at the 1-based position `recNo`: the last row beyond
    // the end, the first before the start. Reads no row before it where
    // positionsSeekable(); otherwise steps from the first row.
    void moveToRecNo(int recNo);
    bool locate(const QStringList& fields, const QVariantList& values, LocateOptions options = {});
    bool locate(const QString& fields, const QVariant& value, LocateOptions options = {});
    // The value of `resultField` in the row whose `keyFields` equal `values`,
    // without moving the cursor; null when there is none.
    QVariant lookup(const QString& keyFields, const QVariantList& values, const QString& resultField);

    Bookmark bookmark() const;
    void gotoBookmark(const Bookmark& b);
    bool bookmarkValid(const Bookmark& b);

    // Editing.
    void edit();
    void append();
    void insert();
    void post();
    void cancel();
    void deleteRecord();
    void checkBrowseMode();
    // Whether post and deleteRecord, with their before and after events, run
    // in a transaction of their own when the connection has none open: a
    // rule that a before event checks then holds for the write (see
    // Engine::lockForTransaction), and a write refused by an after event is
    // not stored.
    void setWritesInOwnTransaction(bool on) { m_ownTransaction = on; }
    bool modified() const { return m_modified; }
    void refresh();

    // Fields.
    Field& field(const QString& name); // throws ErrFieldNotFound
    Field* findField(const QString& name) const;
    Field& operator[](const QString& name) { return field(name); }
    const std::vector<std::unique_ptr<Field>>& fields() const { return m_fields; }
    int fieldCount() const { return static_cast<int>(m_fields.size()); }
    // Calculated and lookup fields are defined while the dataset is closed.
    Field& addCalculatedField(const QString& name, FieldType type, int size = 0);
    Field& addLookupField(const QString& name, FieldType type, int size, const QString& keyFields,
                          Dataset* lookupDataSet, const QString& lookupKeyFields, const QString& lookupResultField);

    // Filter text (see filter.h) applied while `filtered` is true.
    const QString& filter() const { return m_filter; }
    void setFilter(const QString& f);
    bool filtered() const { return m_filtered; }
    void setFiltered(bool f);

    // Controls: while disabled, data sources hear nothing; enabling tells them the row changed.
    void disableControls() { ++m_controlsDisabled; }
    void enableControls();
    bool controlsDisabled() const { return m_controlsDisabled > 0; }

    // Events (nullptr detaches).
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, onNewRecord;
    Event beforeEdit, afterEdit, beforePost, afterPost, beforeCancel, afterCancel;
    Event beforeDelete, afterDelete, beforeScroll, afterScroll;
    Event onCalcFields;

protected:
    // A row as the cursor holds it: the row key and the data-field values,
    // or, in place of the values, the page they wait in (each field's value
    // is then made when the field is first asked for).
    struct Row {
        qint64 key = 0;
        QVariantList values;
        std::shared_ptr<const RowPage> page;
        int index = -1;
    };
    // The server refused the last post of row `key` after it had returned
    // (see Engine::executeLater): a dataset still on that row in browse
    // state takes the posted values up again, in insert or edit state, for
    // the user to correct and post again.
    void postRefused(qint64 key);
    // The data-field values of `r`, read from its page when they wait there.
    static QVariantList takeValues(Row& r) { return r.page ? r.page->values(r.index) : std::move(r.values); }
    // Prepares the cursor; returns its data columns.
    virtual std::shared_ptr<const Columns> cursorOpen() = 0;
    virtual bool cursorReady() { return true; }      // false while the rows cannot be read yet
    virtual void cursorClose() = 0;
    virtual std::optional<Row> cursorFirst() = 0;
    virtual std::optional<Row> cursorLast() = 0;
    virtual std::optional<Row> cursorNext() = 0;   // the row after the current one
    virtual std::optional<Row> cursorPrior() = 0;
    virtual std::optional<Row> cursorFind(const QStringList& fields, const QVariantList& values,
                                          LocateOptions options) = 0; // first match in order; becomes current
    virtual std::optional<Row> cursorGoto(qint64 key) = 0;           // becomes current when found
    virtual std::optional<Row> cursorReread() = 0;                   // the current row as stored now
    virtual int cursorRecordCount() = 0;
    virtual bool cursorHasMoreThan(int n) { return cursorRecordCount() > n; }
    virtual bool cursorCountKnown() { return true; } // false: counting reads the rows still unread
    virtual int cursorRecNo() = 0;
    virtual bool cursorSeeksPositions() { return false; }
    virtual int cursorPositionCount() { return cursorRecordCount(); }
    virtual bool cursorPositionCountKnown() { return cursorCountKnown(); }
    // The row at position `index` (from 0) made current; only asked where
    // cursorSeeksPositions().
    virtual std::optional<Row> cursorAtPosition(qint64 /*index*/) { return std::nullopt; }
    virtual QVariant cursorLookup(const QStringList& keyFields, const QVariantList& values,
                                  const QString& resultField) = 0;
    // Writes. `changed` marks the data fields the edit changed.
    virtual Row cursorInsert(const QVariantList& values) = 0;
    virtual Row cursorUpdate(qint64 key, const QVariantList& values, const std::vector<bool>& changed) = 0;
    // Removes the row and makes its successor (or predecessor) current.
    virtual std::optional<Row> cursorDelete(qint64 key) = 0;
    virtual void cursorFilterChanged() {}
    // Drops what the cursor keeps of the rows beyond the current row (a refresh reads them anew).
    virtual void cursorForget() {}
    virtual bool cursorEditable() const { return true; }
    // The lock of the row `key` while it is edited (null: the rows need none).
    // Throws DbError ErrLockFailed when another connection edits it.
    virtual std::unique_ptr<TableLock> cursorLockRow(qint64 /*key*/) { return nullptr; }

    // For subclasses: run the row-change protocol after the cursor moved on its own.
    void resetToFirst();
    void requireActive(const QString& operation) const;
    void requireBrowse(const QString& operation);
    void setRowFromCursor(std::optional<Row> r);
    // The columns became known after the dataset was opened (an encrypted
    // table whose password came in its after-open event).
    void columnsBecameKnown(std::shared_ptr<const Columns> cols);
    void notifyDataChange(Field* f);
    void notifyStateChange();
    // The values the link from a master fills in a new row (name -> value).
    virtual std::vector<std::pair<QString, QVariant>> linkValues() { return {}; }
    int dataFieldIndex(const QString& name) const;

private:
    friend class Field;
    friend class DataSource;
    friend class Connection;
    void addDataSource(DataSource* s);
    void removeDataSource(DataSource* s);
    void setState(DataSetState s);
    void loadFields(std::shared_ptr<const Columns> cols);
    void finishOpen();
    void calculateFields();
    void scrollTo(std::optional<Row> (Dataset::*move)(), bool isNext, bool isPrior);
    void beginInsert();
    void postRow();
    void deleteRow();
    // Runs `write` in a transaction of its own where the dataset asks for one.
    void inOwnTransaction(void (Dataset::*write)());
    QVariant fieldValue(const Field& f) const { return fieldValueRef(f); }
    const QVariant& fieldValueRef(const Field& f) const;
    QVariant fieldOldValue(const Field& f) const;
    void setFieldValue(Field& f, const QVariant& v);

    Connection* m_connection = nullptr;
    QString m_name;
    DataSetState m_state = DataSetState::Inactive;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<Field*> m_dataFields;
    std::vector<Field*> m_calcFields;
    // findField's answers by the name as asked (null: no such field), until
    // the fields change (an open, a field added).
    mutable QHash<QString, Field*> m_fieldsByName;
    std::shared_ptr<const Columns> m_columns; // of the data fields, since the last open
    std::vector<DataSource*> m_sources;

    bool m_hasRow = false;
    bool m_bof = true;
    bool m_eof = true;
    qint64 m_key = 0;
    std::unique_ptr<TableLock> m_rowLock; // held while the row is edited
    // Data fields of the current row or edit buffer. While the row's values
    // wait in m_rowPage, a field whose m_unread flag is set is read from
    // there when asked (m_unread is empty when every value is in m_values).
    mutable QVariantList m_values;
    std::shared_ptr<const RowPage> m_rowPage;
    int m_rowIndex = -1;
    mutable std::vector<char> m_unread;
    void setValues(QVariantList values); // every value given
    void readUnread() const;             // the values still waiting, read
    // A data field's value still waiting in the row's page, read by `read`
    // straight into `out` (nothing kept); false when it does not wait there
    // or the page cannot read it so.
    template <typename T>
    bool readWaiting(const Field& f, bool (RowPage::*read)(int, int, T&) const, T& out) const {
        if (f.m_kind != FieldKind::Data || f.m_index < 0)
            return false;
        const auto i = static_cast<size_t>(f.m_index);
        return i < m_unread.size() && m_unread[i] && (m_rowPage.get()->*read)(m_rowIndex, f.m_index, out);
    }
    QVariantList m_oldValues; // data fields when the edit began
    struct PostedRow {         // the last post, until the next edit or insert
        qint64 key = 0;
        bool inserted = false;
        QVariantList values, oldValues;
        std::vector<bool> changed;
    };
    std::optional<PostedRow> m_lastPost;
    QVariantList m_calcValues;
    std::vector<bool> m_changed;
    bool m_modified = false;
    bool m_ownTransaction = false;
    bool m_calculating = false;
    bool m_loaded = false;
    int m_controlsDisabled = 0;
    bool m_pendingNotify = false;
    QString m_filter;
    bool m_filtered = false;
};

} // namespace platform::db
