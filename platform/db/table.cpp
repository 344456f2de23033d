/*
 * Serves a table as a scrollable, editable set of rows, reading a window around the cursor by
 * order values and row key rather than the whole result. cursorOpen locks the table and loads its
 * definition, buildOrder settles the sort, and buildBase turns filter, master link and range into
 * conditions the fetches share. The rows land in m_window, where m_pos is the current one.
 * Clearing m_baseValid makes the next use build the conditions again. Counts and positions are
 * kept with the engine's write generation and hold while it stays the same. After keepRows, a
 * small enough result is held whole.
 */
#include "table.h"
#include "connectionlost.h"
#include "connection.h"
#include "datasource.h"
#include "dberror.h"
#include "filter.h"
#include "values.h"

namespace platform::db {

namespace {
// A first page holds a grid's screen of rows and more; a cursor that walks
// on reads larger ones (kLongestRun).
constexpr int kPageSize = 100;
// Four pages of 100 make 400 rows the smallest limit of the window; trimWindow allows more once a
// run reads longer pages.
constexpr int kWindowPages = 4;
// A cursor that keeps moving on in one direction reads ever larger pages, up
// to this many rows: a walk over the whole table then runs a statement per
// thousand rows rather than per hundred (each statement begins a read of the
// database of its own).
constexpr int kLongestRun = 1024;

// "Name; City;;" gives Name and City. Blank entries are dropped, so positions in the list line up
// with the fields of an order or a link.
QStringList splitFields(const QString& s) {
    QStringList out;
    for (const auto& p : s.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty())
            out << p.trimmed();
    return out;
}

// Empty parts are dropped so that an absent condition leaves no stray AND, and no parts at all
// give an empty text. No parentheses are added: a part with OR at its top level must bring its
// own.
QString andJoin(const QStringList& parts) {
    QStringList nonEmpty;
    for (const auto& p : parts)
        if (!p.isEmpty())
            nonEmpty << p;
    return nonEmpty.join(QLatin1String(" AND "));
}

// How a locate compares one field (the statement's condition for it).
enum FindKind { IsNull, Prefix, PrefixNoCase, EqualNoCase, Equal };

// Equal without regard to case as the engine compares: letters A to Z on the
// local engine (its NOCASE), every letter on the server.
bool sameTextNoCase(const QString& a, const QString& b, bool lettersAtoZ) {
    if (!lettersAtoZ)
        return a.compare(b, Qt::CaseInsensitive) == 0;
    if (a.size() != b.size())
        return false;
    // Just a to z are folded, so "abc" equals "ABC" while "é" and "É" stay different. The sizes
    // compared above keep b[i] in range.
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x >= u'a' && x <= u'z')
            x = QChar(x.unicode() - u'a' + u'A');
        if (y >= u'a' && y <= u'z')
            y = QChar(y.unicode() - u'a' + u'A');
        if (x != y)
            return false;
    }
    return true;
}

// Whether a stored value meets one field's condition of a locate, as the
// statement would: `wanted` is in the field's type (a prefix's text for the
// prefix kinds).
bool heldValueMatches(const QVariant& stored, int kind, const QVariant& wanted, bool lettersAtoZ) {
    if (kind == IsNull)
        return stored.isNull();
    // As in SQL, a null meets no comparison; the IsNull kind above is the one that finds it.
    if (stored.isNull())
        return false;
    switch (kind) {
    case Prefix: {
        // For the prefix "Sm" the stored "Smith" is cut to two characters before comparing. A
        // stored text shorter than the prefix stays whole and does not match.
        const QString p = wanted.toString();
        return stored.toString().left(p.size()) == p;
    }
    case PrefixNoCase: {
        const QString p = wanted.toString();
        return stored.toString().left(p.size()).toUpper() == p.toUpper();
    }
    case EqualNoCase: return sameTextNoCase(stored.toString(), wanted.toString(), lettersAtoZ);
    default: return QVariant::compare(stored, wanted) == QPartialOrdering::Equivalent;
    }
}
} // namespace

Table::Table(Connection* connection, QString name, QString tableName) : Dataset(connection, std::move(name)) {
    setTableName(tableName);
}

// The listener's callbacks hold this table's address, so they must be taken off before it goes. If
// the source went first, sourceGone has already cleared both members.
Table::~Table() {
    if (m_master && m_masterListener)
        m_master->removeListener(m_masterListener);
}

Engine& Table::eng() {
    if (!connection())
        throw DbError("use table " + m_tableName, ErrBadState, QStringLiteral("the table has no connection"));
    return connection()->engine();
}

void Table::setTableName(const QString& t) {
    if (active())
        throw DbError("set the table of " + name(), ErrBadState, QStringLiteral("the table is open"));
    // The lower-case key is what the engine is asked with for readability, write generations and
    // the kept definition, so tables opened under differently cased names share them.
    m_tableName = Connection::normalizeTableName(t);
    m_tableKey = m_tableName.toLower();
}

// An index name and a field list exclude each other: setting either clears the other before the
// order is rebuilt.
void Table::setIndexName(const QString& n) {
    m_indexName = n;
    m_indexFieldNames.clear();
    orderChanged();
}

void Table::setIndexFieldNames(const QString& f) {
    m_indexFieldNames = f;
    m_indexName.clear();
    orderChanged();
}

void Table::orderChanged() {
    if (!active() || !m_defLoaded)
        return;
    checkBrowseMode();
    // The row's key is noted before the order changes, with 0 for no row. The base conditions must
    // go as well, since link and range compare with the fields of the order. If the row no longer
    // meets the new conditions, the cursor falls back to the first row.
    const qint64 key = bookmark().valid ? bookmark().key : 0;
    buildOrder();
    m_baseValid = false;
    // The cursor stays on its row in the new order.
    const std::optional<Slot> found = key ? fetchByKey(key, true) : std::nullopt;
    setRowFromCursor(found ? placeSingle(*found) : cursorFirst());
    notifyDataChange(nullptr);
}

void Table::setExclusive(bool e) {
    if (active())
        throw DbError("set exclusive use of " + m_tableName, ErrBadState, QStringLiteral("the table is open"));
    m_exclusive = e;
}

void Table::setMasterSource(DataSource* master, const QString& masterFields) {
    if (m_master && m_masterListener)
        m_master->removeListener(m_masterListener);
    m_master = master;
    m_masterFields = masterFields;
    m_masterListener = 0;
    if (m_master) {
        DataSource::Listener l;
        l.dataChanged = [this](Field* f) { masterChanged(f); };
        l.plannedRead = [this] { return readOnMasterMove(); };
        // Forgetting the source here keeps the destructor and a later setMasterSource from calling
        // into an object that is gone.
        l.sourceGone = [this] {
            m_master = nullptr;
            m_masterListener = 0;
        };
        m_masterListener = m_master->addListener(std::move(l));
    }
    // The link is part of the conditions, so both these and the count taken under them are out of
    // date even when the table is not yet open.
    m_baseValid = false;
    m_countValid = false;
    if (active() && m_defLoaded)
        resetToFirst();
}

QVariantList Table::currentLinkValues() const {
    QVariantList vals;
    Dataset* md = m_master ? m_master->dataSet() : nullptr;
    for (const auto& f : splitFields(m_masterFields)) {
        // A master that is missing or closed, or a field it does not have, gives a null in its
        // place, so value i still belongs to master field i.
        Field* mf = md && md->active() ? md->findField(f) : nullptr;
        vals << (mf ? mf->value() : QVariant());
    }
    return vals;
}

void Table::masterChanged(Field* f) {
    if (!active() || !m_defLoaded)
        return;
    // A null field means that the master's row as a whole may have changed; a named field concerns
    // the detail just when it is one of the link fields.
    if (f) {
        bool isLink = false;
        for (const auto& mf : splitFields(m_masterFields))
            isLink = isLink || mf.compare(f->fieldName(), Qt::CaseInsensitive) == 0;
        if (!isLink)
            return;
    }
    // Nothing changes for the detail while the master row keeps its link
    // values (the master going into edit, a change of another field): a
    // pending edit of the detail stays. A new master row ends it first.
    if (currentLinkValues() == m_linkValues && m_baseValid)
        return;
    // The pending edit is ended while the old conditions are still in force; after that the
    // conditions and the count are dropped and the cursor starts over.
    checkBrowseMode();
    m_baseValid = false;
    m_countValid = false;
    resetToFirst();
}

std::optional<std::pair<Engine*, Engine::PlannedRead>> Table::readOnMasterMove() {
    // As masterChanged decides: a detail in browse mode whose link values
    // changed reads its first page (one being edited is posted or cancelled
    // first, which may write).
    if (!active() || !m_defLoaded || state() != DataSetState::Browse)
        return std::nullopt;
    if (currentLinkValues() == m_linkValues && m_baseValid)
        return std::nullopt;
    m_baseValid = false;
    // buildBase stores the new link values in m_linkValues. Were the base left valid afterwards,
    // masterChanged would find the values equal, take the row as unchanged and skip its read.
    buildBase();
    Engine::PlannedRead read{firstPageSql(false), m_baseParams, m_types};
    // masterChanged builds it again, and reads.
    m_baseValid = false;
    return std::pair{&eng(), std::move(read)};
}

std::vector<std::pair<QString, QVariant>> Table::linkValues() {
    std::vector<std::pair<QString, QVariant>> out;
    if (!m_master)
        return out;
    const QStringList detail = orderFields();
    const QVariantList vals = currentLinkValues();
    // Field i of the order goes with value i of the master. The shorter list ends the pairing, so
    // surplus values or fields are left out.
    for (int i = 0; i < vals.size() && i < detail.size(); ++i)
        out.emplace_back(detail[i], vals[i]);
    return out;
}

// The bounds are taken field by field along the current order, null leaving a side open. Start (5,
// 2) means first field >= 5 and second field >= 2, not a comparison of the pair.
void Table::setRange(const QVariantList& start, const QVariantList& end) {
    m_rangeActive = true;
    m_rangeStart = start;
    m_rangeEnd = end;
    m_baseValid = false;
    m_countValid = false;
    if (active() && m_defLoaded)
        resetToFirst();
}

void Table::cancelRange() {
    if (!m_rangeActive)
        return;
    m_rangeActive = false;
    m_baseValid = false;
    m_countValid = false;
    if (active() && m_defLoaded)
        resetToFirst();
}

bool Table::findKey(const QVariantList& values) {
    // The values go with the leading fields of the order: with an order of three fields, two
    // values search the first two. None, or more values than fields, is an error, so a table
    // without an order cannot be searched this way.
    const QStringList fields = m_defLoaded ? m_ord->fields : orderFields();
    if (values.isEmpty() || values.size() > fields.size())
        throw DbError("find key in " + m_tableName, ErrBadState,
                      QStringLiteral("the current order has %1 fields, %2 values given").arg(fields.size()).arg(values.size()));
    LocateOptions o;
    o.caseInsensitive = m_defLoaded ? m_ord->keysNoCase : indexKeysNoCase();
    return locate(values.size() == fields.size() ? fields : fields.mid(0, values.size()), values, o);
}

// Whether the keys of the current index compare as the index does, without regard to case.
bool Table::indexKeysNoCase() const {
    const IndexDef* idx = m_indexName.isEmpty() ? nullptr : tableDef().index(m_indexName);
    return idx && (idx->caseInsensitive || idx->upperCase);
}

// ---- encryption ---------------------------------------------------------

bool Table::isEncrypted() { return eng().isEncrypted(m_tableName); }

void Table::enableEncryption(const QString& password) {
    eng().enableEncryption(m_tableName, password);
    // A table opened before its password was given has no definition yet. Once the engine can read
    // it, the definition is loaded and the dataset is told of the columns.
    if (active() && !m_defLoaded && eng().isReadable(m_tableKey)) {
        loadDefinition();
        columnsBecameKnown(m_layout->columns);
    }
}

void Table::encryptTable() { eng().encryptTable(m_tableName); }
void Table::decryptTable() { eng().decryptTable(m_tableName); }

void Table::emptyTable() {
    requireBrowse("empty " + m_tableName);
    // The statement has no condition, so rows outside the filter, link or range go too.
    eng().execute(QStringLiteral("DELETE FROM %1").arg(m_from), {});
    // The count is known to be zero without a query. The generation is read after the delete, so
    // that the delete itself does not make the count look stale.
    m_count = 0;
    m_countValid = true;
    m_countGeneration = eng().tableWriteGeneration(m_tableKey);
    resetToFirst();
}

// ---- definition and order ----------------------------------------------

std::shared_ptr<const Dataset::Columns> Table::cursorOpen() {
    if (m_tableName.isEmpty())
        throw DbError("open " + name(), ErrBadState, QStringLiteral("no table name is set"));
    Engine& e = eng();
    // The lock is taken before anything is read and stays in m_lock until cursorClose. Both ways
    // of failing below give it back, as a failed open must not keep others out.
    m_lock = e.lockTable(m_tableName, m_exclusive);
    m_defLoaded = false;
    m_window.clear();
    m_pos = -1;
    m_baseValid = false;
    m_countValid = false;
    if (e.isReadable(m_tableKey)) {
        try {
            loadDefinition();
        } catch (...) {
            m_lock.reset();
            throw;
        }
        return m_layout->columns;
    }
    // An encrypted table that is not readable yet opens with no columns and m_defLoaded false,
    // which the other methods test; enableEncryption completes it. A table unreadable for another
    // reason is an error.
    if (!e.isEncrypted(m_tableName)) {
        m_lock.reset();
        throw DbError("open " + m_tableName, ErrPasswordRequired, QStringLiteral("the table cannot be read"));
    }
    static const auto none = std::make_shared<const Columns>();
    return none;
}

// The insert of a row, with or without the auto-increment column (left out, the engine fills it).
QString Table::insertSql(bool withAutoInc) const {
    Engine& e = connection()->engine();
    QStringList cols, marks;
    for (const auto& c : tableDef().columns) {
        if (c.type == FieldType::AutoInc && !withAutoInc)
            continue;
        cols << e.quoteIdentifier(c.name);
        marks << QStringLiteral("?");
    }
    // When the auto-increment column is left out and was the sole one, the list is empty; SQL
    // takes no empty column list, hence DEFAULT VALUES.
    return cols.isEmpty() ? "INSERT INTO " + m_from + " DEFAULT VALUES"
                          : "INSERT INTO " + m_from + " (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ")";
}

const QString& Table::byKeySql() {
    if (m_byKeySql.isEmpty())
        m_byKeySql = "SELECT " + m_selectList + " FROM " + m_from + " WHERE " + eng().rowKeyColumn() + " = ?";
    return m_byKeySql;
}

const TableDef Table::m_noDef;

void Table::loadDefinition() {
    Engine& e = eng();
    // What is derived from the definition is kept with the engine under the table's key, so
    // further datasets of the table reuse it. The cast is unchecked: nothing but a TableLayout may
    // be kept under that key.
    auto layout = std::static_pointer_cast<const TableLayout>(e.keptFromDefinition(m_tableKey));
    if (!layout) {
        auto made = std::make_shared<TableLayout>();
        made->def = e.tableDef(m_tableName);
        made->from = e.qualifiedTable(made->def.name);
        // The row key leads both the select list and the types, so column i of the definition
        // stands at item i + 1 of a row as selected.
        QStringList sel{e.rowKeyColumn()};
        made->types.push_back(FieldType::Integer);
        for (const auto& c : made->def.columns) {
            sel << e.quoteIdentifier(c.name);
            made->types.push_back(c.type);
        }
        made->selectList = sel.join(QLatin1String(", "));
        std::vector<ColumnInfo> cols;
        for (const auto& c : made->def.columns)
            cols.push_back({c.name, c.type, c.size});
        made->columns = std::make_shared<const Columns>(std::move(cols));
        e.keepFromDefinition(m_tableKey, made);
        layout = std::move(made);
    }
    m_layout = layout;
    m_from = layout->from;
    m_types = layout->types;
    m_selectList = layout->selectList;
    // These texts name the columns and the table of the former definition and are made again on
    // first use. buildOrder needs m_layout, which is why it runs after the assignment above and
    // before m_defLoaded is set.
    m_byKeySql.clear();
    m_insertSql.clear();
    m_insertNoAutoIncSql.clear();
    buildOrder();
    m_defLoaded = true;
}

int Table::columnIndex(const QString& field) const { return m_layout ? m_layout->columns->find(field) : -1; }

QString Table::columnExpr(const QString& field) const {
    const int i = columnIndex(field);
    if (i < 0)
        throw DbError("use field " + field, ErrFieldNotFound,
                      QStringLiteral("%1 has no field %2").arg(m_tableName, field));
    return connection()->engine().quoteIdentifier(tableDef().columns[i].name);
}

QStringList Table::orderFields() const {
    if (!m_indexFieldNames.isEmpty())
        return splitFields(m_indexFieldNames);
    if (!m_indexName.isEmpty())
        if (const IndexDef* idx = tableDef().index(m_indexName))
            return idx->fields;
    return {};
}

void Table::buildOrder() {
    // Made once a table and order, for every dataset of the table.
    const QString key = m_indexName.isEmpty() ? "f:" + m_indexFieldNames : "i:" + m_indexName.toCaseFolded();
    if (const auto kept = m_layout->orders.value(key)) {
        m_ord = kept;
    } else {
        auto made = std::make_shared<TableOrder>();
        // For an unknown index or field this throws before anything is inserted, so the map holds
        // complete orders.
        made->columns = orderColumns();
        made->fields = orderFields();
        made->keysNoCase = indexKeysNoCase();
        made->asc = orderClause(made->columns, false);
        made->desc = orderClause(made->columns, true);
        m_layout->orders.insert(key, made);
        m_ord = std::move(made);
    }
    // The kept page and find statements end in the old ORDER BY and would return rows in the wrong
    // order.
    m_pageSql[0].clear();
    m_pageSql[1].clear();
    m_findSql.clear();
}

std::vector<OrderColumn> Table::orderColumns() const {
    const IndexDef* idx = nullptr;
    if (!m_indexName.isEmpty()) {
        idx = tableDef().index(m_indexName);
        if (!idx)
            throw DbError("set index " + m_indexName + " of " + m_tableName, ErrIndexCorrupt,
                          QStringLiteral("the table has no such index"));
    }
    const QStringList fields = orderFields();
    // A field list follows the collation of an index that starts with the same fields.
    bool nocase = idx && idx->caseInsensitive;
    const bool upper = idx && idx->upperCase;
    bool desc = idx && idx->descending;
    // With the field list "Name" and a case-insensitive index on Name and City, the leading fields
    // agree and the order ignores case. One such index is enough; an index shorter than the list
    // is passed over.
    if (!idx && !fields.isEmpty())
        for (const auto& i : tableDef().indexes)
            if (i.fields.size() >= fields.size() && i.caseInsensitive) {
                bool same = true;
                for (int k = 0; k < fields.size(); ++k)
                    same = same && i.fields[k].compare(fields[k], Qt::CaseInsensitive) == 0;
                nocase = nocase || same;
            }
    Engine& e = connection()->engine();
    std::vector<OrderColumn> out;
    for (const auto& f : fields) {
        const int ci = columnIndex(f);
        if (ci < 0)
            throw DbError("set the order of " + m_tableName, ErrFieldNotFound,
                          QStringLiteral("%1 has no field %2").arg(m_tableName, f));
        const ColumnDef& c = tableDef().columns[ci];
        QString expr = e.quoteIdentifier(c.name);
        QString value = QStringLiteral("?");
        const bool text = c.type == FieldType::FixedText || c.type == FieldType::Memo;
        if (upper && text) {
            // Ordered by the index's keys; values compare upper-cased as well.
            expr = "UPPER(" + expr + ")";
            value = QStringLiteral("UPPER(?)");
        }
        // This wraps what is there already: for an index that is both upper-cased and
        // case-insensitive, the expression becomes the engine's case-insensitive form of
        // UPPER(column), compared with UPPER(?).
        if (nocase && text)
            expr = e.caseInsensitive(expr);
        out.push_back({ci, expr, desc, value});
    }
    return out;
}

// Gathers the conditions of filter, link and range into m_baseWhere with their values in
// m_baseParams. The values are bound by position, so each condition and its value must be added in
// the same order, and callers with further conditions must put theirs after these.
void Table::buildBase() {
    if (m_baseValid)
        return;
    Engine& e = eng();
    QStringList parts;
    m_baseParams.clear();
    if (filtered() && !filter().trimmed().isEmpty()) {
        const FilterSql fs = translateFilter(filter(), [this, &e](const QString& f) -> std::optional<QString> {
            const int i = columnIndex(f);
            if (i < 0)
                return std::nullopt;
            return e.quoteIdentifier(tableDef().columns[i].name);
        });
        if (!fs.where.isEmpty()) {
            parts << fs.where;
            m_baseParams << fs.params;
        }
    }
    m_linkActive = m_master != nullptr;
    m_linkValues.clear();
    if (m_master) {
        const QStringList detail = orderFields();
        const QStringList masterFields = splitFields(m_masterFields);
        // Link field i is compared with order column i below, so the order needs at least as many
        // columns as the link; this check keeps order()[i] in range.
        if (detail.size() < masterFields.size())
            throw DbError("link " + m_tableName + " to its master", ErrFieldNotFound,
                          QStringLiteral("the order of the table has fewer fields than the master link"));
        // The values are remembered as used, so that masterChanged can tell a new master row from
        // one whose link values stayed the same.
        m_linkValues = currentLinkValues();
        for (int i = 0; i < masterFields.size(); ++i) {
            // A master without a row (or a new one without its key) has no detail rows.
            parts << order()[i].expr + " = " + order()[i].value;
            m_baseParams << m_linkValues[i];
        }
    }
    if (m_rangeActive) {
        // A null bound adds no condition for its field, and bounds beyond the columns of the order
        // are ignored. Start (5) with end (9) gives the two conditions first field >= 5 and first
        // field <= 9.
        for (int i = 0; i < m_rangeStart.size() && i < static_cast<int>(order().size()); ++i) {
            if (!m_rangeStart[i].isNull()) {
                parts << order()[i].expr + " >= " + order()[i].value;
                m_baseParams << m_rangeStart[i];
            }
        }
        for (int i = 0; i < m_rangeEnd.size() && i < static_cast<int>(order().size()); ++i) {
            if (!m_rangeEnd[i].isNull()) {
                parts << order()[i].expr + " <= " + order()[i].value;
                m_baseParams << m_rangeEnd[i];
            }
        }
    }
    m_baseWhere = andJoin(parts);
    m_baseValid = true;
    // A position was counted under the old conditions, and the kept statements contain them, so
    // all of these go together. The shared first page in m_ord can stay, as it is used just when
    // there are no conditions.
    m_known.reset();
    m_pageSql[0].clear();
    m_pageSql[1].clear();
    m_findSql.clear();
}

const QString& Table::orderClause(bool reverse) const { return reverse ? m_ord->desc : m_ord->asc; }

QString Table::orderClause(const std::vector<OrderColumn>& columns, bool reverse) const {
    // The order A, B DESC becomes "A, B DESC, key", and reversed "A DESC, B, key DESC". The row
    // key at the end makes the order total: rows with equal fields would otherwise have no fixed
    // place, and paging by the last row read could skip or repeat them.
    QStringList parts;
    for (const auto& o : columns)
        parts << o.expr + ((o.descending != reverse) ? " DESC" : "");
    parts << connection()->engine().rowKeyColumn() + (reverse ? " DESC" : "");
    return " ORDER BY " + parts.join(QLatin1String(", "));
}

// The rows after (or before) `anchor` in the current order. Nulls sort first
// in ascending order.
QString Table::keysetCondition(const Row& anchor, bool after, QVariantList& params) const {
    const QString rk = connection()->engine().rowKeyColumn();
    // The single comparison of (A, B, key) with the anchor's values works for walking on through
    // ascending columns without nulls. A descending column would need the opposite sign, and a
    // null inside such a comparison makes the result unknown, so those cases take the nested form
    // below.
    bool simple = after;
    for (const auto& o : order())
        simple = simple && !o.descending && !anchor.values[o.column].isNull();
    if (simple) {
        // One row-value comparison, which the engine serves from the index.
        QStringList l, r;
        for (const auto& o : order()) {
            l << o.expr;
            r << o.value;
            params << anchor.values[o.column];
        }
        l << rk;
        r << QStringLiteral("?");
        params << anchor.key;
        if (order().empty())
            return rk + " > ?";
        return "(" + l.join(", ") + ") > (" + r.join(", ") + ")";
    }
    if (!after && order().empty()) {
        params << anchor.key;
        return rk + " < ?";
    }
    if (!after && order().size() == 1 && !order().front().descending &&
        !anchor.values[order().front().column].isNull()) {
        // The rows before in one ascending column: the nulls, then one
        // row-value comparison the engine serves from the index.
        const OrderColumn& o = order().front();
        params << anchor.values[o.column] << anchor.key;
        return "(" + o.expr + " IS NULL OR (" + o.expr + ", " + rk + ") < (" + o.value + ", ?))";
    }
    // The nested form grows from the inside out, beginning with the row key and wrapping one order
    // column around it per turn, last column first. For A descending, anchor 5 and key 42, the
    // rows after are (A < ? OR A IS NULL OR (A = ? AND key > ?)) with the values 5, 5, 42.
    QString cond = rk + (after ? " > ?" : " < ?");
    QVariantList tail{anchor.key};
    for (auto it = order().rbegin(); it != order().rend(); ++it) {
        const QVariant v = anchor.values[it->column];
        // Rows further on have greater values when walking forward in an ascending column or back
        // in a descending one. Nulls sort lowest: going up from a null, every non-null value lies
        // beyond; going down from a value, the nulls do.
        const bool greater = after != it->descending;
        QVariantList p;
        QString c;
        if (v.isNull()) {
            if (greater)
                c = "(" + it->expr + " IS NOT NULL OR (" + it->expr + " IS NULL AND " + cond + "))";
            else
                c = "(" + it->expr + " IS NULL AND " + cond + ")";
        } else {
            if (greater) {
                c = "(" + it->expr + " > " + it->value + " OR (" + it->expr + " = " + it->value + " AND " + cond + "))";
            } else {
                c = "(" + it->expr + " < " + it->value + " OR " + it->expr + " IS NULL OR (" + it->expr + " = " +
                    it->value + " AND " + cond + "))";
            }
            // The value appears twice in the text, both times ahead of the inner condition, so
            // both copies go before the values gathered so far.
            p << v << v;
        }
        p << tail;
        tail = p;
        cond = c;
    }
    params << tail;
    return cond;
}

std::vector<Table::Slot> Table::fetch(const QString& extraWhere, const QVariantList& extraParams, bool reverse,
                                       int limit) {
    buildBase();
    // An empty condition with the standard page size is the one case served by a kept text. Other
    // conditions and limits get a text built for the call.
    if (extraWhere.isEmpty() && limit == kPageSize)
        return fetchWith(firstPageSql(reverse), extraParams, limit);
    return fetchWith(selectSql(extraWhere, reverse, limit), extraParams, limit);
}

// The statement of a first page is kept: it is the one every open runs.
const QString& Table::firstPageSql(bool reverse) {
    // Without base conditions the text depends on table and order alone, so it is kept in the
    // shared order for other datasets too. With conditions it belongs to this dataset and is
    // cleared by buildBase. The returned reference is to the kept text itself.
    QString& kept = m_baseWhere.isEmpty() ? m_ord->firstPage[reverse ? 1 : 0] : m_pageSql[reverse ? 1 : 0];
    if (kept.isEmpty())
        kept = selectSql({}, reverse, kPageSize);
    return kept;
}

// The rows of `sql`, a select of the rows under the base conditions and more
// with `extraParams`.
std::vector<Table::Slot> Table::fetchWith(const QString& sql, const QVariantList& extraParams, int expectedRows) {
    if (extraParams.isEmpty())
        return slotsOf(eng().selectPage(sql, m_baseParams, m_types, expectedRows));
    if (m_baseParams.isEmpty())
        return slotsOf(eng().selectPage(sql, extraParams, m_types, expectedRows));
    // The base values come first because selectSql writes the base conditions before the extra
    // ones. The two cases above spare joining the lists when one of them is empty.
    QVariantList params = m_baseParams;
    params << extraParams;
    return slotsOf(eng().selectPage(sql, params, m_types, expectedRows));
}

// The select of at most `limit` rows under the base conditions and `extraWhere`, in the order or reversed.
QString Table::selectSql(const QString& extraWhere, bool reverse, int limit) const {
    const QString where = andJoin({m_baseWhere, extraWhere});
    return "SELECT " + m_selectList + " FROM " + m_from + (where.isEmpty() ? "" : " WHERE " + where) +
           orderClause(reverse) + QStringLiteral(" LIMIT %1").arg(limit);
}

std::vector<Table::Slot> Table::slotsOf(const std::shared_ptr<const RowPage>& page) {
    // A slot holds the key, a share of the page and an index into it, not the values. A page
    // therefore stays in memory while any slot of it remains in the window.
    std::vector<Slot> out;
    const int n = page->size();
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(Slot{page->key(i), page, i});
    return out;
}

std::optional<Table::Slot> Table::fetchOne(const QString& extraWhere, const QVariantList& extraParams) {
    auto rows = fetch(extraWhere, extraParams, false, 1);
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

// At most `limit` rows after (or before) `anchor` in the current order. They
// are read level by level, each level one statement the engine serves with an
// index seek: rows equal to the anchor on its whole key and beyond it on the
// row key, then rows equal on the first n-1 order fields and beyond it on the
// n-th, and so on up to rows beyond it on the first field. Nulls sort first.
std::vector<Table::Slot> Table::fetchBeyond(const Row& anchor, bool after, int limit) {
    const QString rk = eng().rowKeyColumn();
    std::vector<Slot> out;
    QStringList prefix; // equality on the order fields before the current level
    QVariantList prefixParams;
    std::vector<std::pair<QStringList, QVariantList>> levels; // deepest last
    // Moving on from (A 5, B 7, key 42) in ascending order prepares these levels: A > 5, then A =
    // 5 and B > 7, then A = 5 and B = 7 and key > 42. They are read from the last to the first,
    // which is the order of the rows themselves.
    for (const auto& o : order()) {
        const QVariant& v = anchor.values[o.column];
        const bool greater = after != o.descending;
        if (v.isNull()) {
            if (greater)
                levels.push_back({prefix + QStringList{o.expr + " IS NOT NULL"}, prefixParams});
        } else if (greater) {
            levels.push_back({prefix + QStringList{o.expr + " > " + o.value}, prefixParams + QVariantList{v}});
        } else {
            // Walking down: smaller values first, then the nulls below them.
            levels.push_back({prefix + QStringList{o.expr + " IS NULL"}, prefixParams});
            levels.push_back({prefix + QStringList{o.expr + " < " + o.value}, prefixParams + QVariantList{v}});
        }
        // Deeper levels require equality with the anchor on this column. An equals sign would not
        // match a null, so a null anchor value is written as IS NULL and brings no parameter.
        prefix << (v.isNull() ? o.expr + " IS NULL" : o.expr + " = " + o.value);
        if (!v.isNull())
            prefixParams << v;
    }
    levels.push_back({prefix + QStringList{rk + (after ? " > ?" : " < ?")}, prefixParams + QVariantList{anchor.key}});
    // Reading stops as soon as enough rows are gathered, and each statement asks for just the
    // number still missing: with 100 wanted and 30 found, the next level has a limit of 70. The
    // rows come nearest to the anchor first, also when walking back.
    for (auto it = levels.rbegin(); it != levels.rend() && static_cast<int>(out.size()) < limit; ++it) {
        auto rows = fetch(andJoin(it->first), it->second, !after, limit - static_cast<int>(out.size()));
        for (auto& r : rows)
            out.push_back(std::move(r));
    }
    return out;
}

std::optional<Table::Slot> Table::fetchByKey(qint64 key, bool withinBase) {
    // Within the base, a row outside filter, link or range counts as absent. The read without it
    // below finds the row wherever it went, which a post needs to show what it stored.
    if (withinBase)
        return fetchOne(eng().rowKeyColumn() + " = ?", {key});
    auto page = eng().selectPage(byKeySql(), {key}, m_types, 1);
    if (page->size() == 0)
        return std::nullopt;
    return Slot{page->key(0), page, 0};
}

Dataset::Row Table::placeSingle(const Slot& s) {
    // The window shrinks to this one row, and neither end is known, so the next move in either
    // direction reads from the database. Held rows are given up as well, because the window is no
    // longer the whole result.
    m_rowsHeld = false;
    m_window.clear();
    m_window.push_back(s);
    m_pos = 0;
    m_atStart = m_atEnd = false;
    m_runPage = 0;
    return cursorRowOf(s);
}

int Table::runPage(bool forward) {
    // A change of direction, or a fresh window with m_runPage at 0, starts again at 100. One run
    // then asks for 100, 200, 400, 800, 1024 and 1024 rows from there on.
    if (m_runForward != forward || m_runPage == 0) {
        m_runForward = forward;
        m_runPage = kPageSize;
    }
    const int rows = m_runPage;
    m_runPage = std::min(m_runPage * 2, kLongestRun);
    return rows;
}

void Table::trimWindow(bool keepBack) {
    // runPage has already raised m_runPage for the next read, so the limit is at least twice the
    // page just added. The trimmed side is the one the cursor is leaving; the row it stood on and
    // the new ones stay.
    const size_t max = std::max(kPageSize * kWindowPages, 2 * m_runPage);
    while (m_window.size() > max) {
        if (keepBack) {
            // Dropping a row at the front shifts the rest down by one, so m_pos follows. The front
            // is then no longer the first row of the result, and going back must read again.
            m_window.pop_front();
            --m_pos;
            m_atStart = false;
        } else {
            m_window.pop_back();
            m_atEnd = false;
        }
    }
}

// ---- rows kept in memory ----------------------------------------------

void Table::keepRows(bool keep) {
    // Requests are counted, so rows stay kept until as many calls with false have come as with
    // true; surplus calls stop at zero.
    m_keepRows = std::max(0, m_keepRows + (keep ? 1 : -1));
    if (m_keepRows == 0) {
        m_rowsHeld = false;
        m_heldSql.clear();
    }
}

bool Table::holdRows() {
    if (m_keepRows == 0 || !m_defLoaded)
        return false;
    buildBase();
    // One row more than may be kept is asked for: if it arrives, the result is too large, without
    // counting the table.
    const QString sql = selectSql({}, false, kKeptRowsMax + 1);
    const quint64 generation = eng().tableWriteGeneration(m_tableKey);
    // The rows in memory are good while the statement, its values and the table's write generation
    // are the same. A result found too large is remembered in the same way, so that it is not read
    // again at each call.
    const bool same = sql == m_heldSql && m_baseParams == m_heldParams && generation == m_heldGeneration;
    if (same && (m_rowsHeld || m_heldTooLarge))
        return m_rowsHeld;
    // The key of the current row is saved before the window is replaced, since m_pos means nothing
    // in the new one; 0 stands for no row.
    const qint64 here = m_pos >= 0 && m_pos < static_cast<int>(m_window.size()) ? m_window[static_cast<size_t>(m_pos)].key
                                                                                : 0;
    auto rows = fetchWith(sql, {}, kKeptRowsMax + 1);
    m_heldSql = sql;
    m_heldParams = m_baseParams;
    m_heldGeneration = generation;
    m_heldTooLarge = static_cast<int>(rows.size()) > kKeptRowsMax;
    // The window has not been touched at this point, so the caller can carry on with it in the
    // paged way.
    if (m_heldTooLarge) {
        m_rowsHeld = false;
        return false;
    }
    m_window.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    // The window is now the whole result, so both ends are known and moving needs no further
    // statement.
    m_atStart = m_atEnd = true;
    m_runPage = 0;
    m_known.reset();
    m_pos = -1;
    // The cursor returns to its former row. If that row is gone, m_pos stays at -1 and the caller
    // has to place it.
    for (size_t i = 0; here && i < m_window.size(); ++i)
        if (m_window[i].key == here)
            m_pos = static_cast<int>(i);
    m_rowsHeld = true;
    return true;
}

int Table::heldRowMatching(const std::vector<int>& columns, const std::vector<int>& kinds, const QVariantList& values,
                           int from) const {
    // The comparison has to ignore case just as the engine's own would, or a search in memory and
    // one by statement would find different rows.
    const bool lettersAtoZ = connection()->engine().kind() == QLatin1String("local");
    // The window is in the current order, so the first row that meets the conditions is the one a
    // select with LIMIT 1 would give.
    for (int i = from; i < static_cast<int>(m_window.size()); ++i) {
        const Slot& row = m_window[static_cast<size_t>(i)];
        bool all = true;
        for (size_t f = 0; all && f < columns.size(); ++f)
            all = heldValueMatches(row.page->value(row.index, columns[f]), kinds[f], values[static_cast<qsizetype>(f)],
                                   lettersAtoZ);
        if (all)
            return i;
    }
    return -1;
}

// ---- cursor -------------------------------------------------------------

void Table::cursorClose() {
    m_rowsHeld = false;
    m_heldSql.clear();
    m_window.clear();
    m_runPage = 0;
    m_pos = -1;
    m_known.reset();
    m_lock.reset();
    m_defLoaded = false;
    m_baseValid = false;
    m_countValid = false;
}

std::optional<Dataset::Row> Table::cursorFirst() {
    // Held rows need no reading; holdRows has made them current, and the cursor is just set to the
    // front.
    if (holdRows()) {
        m_pos = m_window.empty() ? -1 : 0;
        return m_pos < 0 ? std::nullopt : std::optional<Row>(rowAt(0));
    }
    m_rowsHeld = false;
    auto rows = fetch({}, {}, false, kPageSize);
    m_window.assign(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    m_runPage = 0;
    m_atStart = true;
    // Fewer rows than asked for means the end was reached. Exactly 100 leaves it open: the next
    // read beyond them may find nothing and then sets the end. Moving the slots out has not
    // changed the size of rows.
    m_atEnd = static_cast<int>(rows.size()) < kPageSize;
    m_pos = m_window.empty() ? -1 : 0;
    if (m_window.empty())
        return std::nullopt;
    // The first row has number 1 by definition, which gives cursorRecNo a starting point that
    // needs no count.
    knowPosition(m_window.front().key, 1);
    return rowAt(0);
}

std::optional<Dataset::Row> Table::cursorLast() {
    if (holdRows()) {
        m_pos = static_cast<int>(m_window.size()) - 1;
        return m_pos < 0 ? std::nullopt : std::optional<Row>(rowAt(m_pos));
    }
    m_rowsHeld = false;
    auto rows = fetch({}, {}, true, kPageSize);
    // The rows were read in the reversed order, last one first; taking them from back to front
    // puts the window in the normal order.
    m_window.assign(std::make_move_iterator(rows.rbegin()), std::make_move_iterator(rows.rend()));
    m_runPage = 0;
    m_atEnd = true;
    m_atStart = static_cast<int>(rows.size()) < kPageSize;
    m_pos = static_cast<int>(m_window.size()) - 1;
    if (m_window.empty())
        return std::nullopt;
    // The last row's number equals the count, but a count is not run for its sake.
    if (countKnown())
        knowPosition(m_window.back().key, m_count);
    return rowAt(m_pos);
}

std::optional<Dataset::Row> Table::cursorNext() {
    if (m_pos < 0)
        return std::nullopt;
    // The key is taken before the move, as reading more rows may trim the window and shift m_pos.
    const qint64 from = m_window[static_cast<size_t>(m_pos)].key;
    auto r = nextRow();
    if (r)
        movedBy(from, 1);
    return r;
}

std::optional<Dataset::Row> Table::nextRow() {
    if (m_pos + 1 < static_cast<int>(m_window.size()))
        return rowAt(++m_pos);
    if (m_atEnd)
        return std::nullopt;
    // The limit must be noted here because runPage has already moved on to the next, larger size;
    // the comparison below decides whether this read came back short.
    const int limit = runPage(true);
    auto rows = fetchBeyond(rowOf(m_window.back()), true, limit);
    if (static_cast<int>(rows.size()) < limit)
        m_atEnd = true;
    if (rows.empty())
        return std::nullopt;
    for (auto& r : rows)
        m_window.push_back(std::move(r));
    // trimWindow lowers m_pos by the rows it drops, so m_pos still stands on the old row and one
    // step up reaches the first new one.
    trimWindow(true);
    return rowAt(++m_pos);
}

std::optional<Dataset::Row> Table::cursorPrior() {
    if (m_pos < 0)
        return std::nullopt;
    const qint64 from = m_window[static_cast<size_t>(m_pos)].key;
    auto r = priorRow();
    if (r)
        movedBy(from, -1);
    return r;
}

std::optional<Dataset::Row> Table::priorRow() {
    if (m_pos > 0)
        return rowAt(--m_pos);
    if (m_atStart)
        return std::nullopt;
    const int limit = runPage(false);
    auto rows = fetchBeyond(rowOf(m_window.front()), false, limit);
    if (static_cast<int>(rows.size()) < limit)
        m_atStart = true;
    if (rows.empty())
        return std::nullopt;
    // The rows come nearest first, so pushing them to the front one by one leaves the farthest in
    // front and the window in order.
    for (auto& r : rows)
        m_window.push_front(std::move(r));
    // The old row sits further back by the number of rows put before it: at position 0 with 100
    // new rows it is now at 100, and the step below leads to 99.
    m_pos += static_cast<int>(rows.size());
    trimWindow(false);
    return rowAt(--m_pos);
}

std::optional<Dataset::Row> Table::cursorFind(const QStringList& fields, const QVariantList& values, LocateOptions o) {
    // The kind of comparison each field takes; the statement of the same
    // kinds on the same fields is kept.
    std::vector<int> shape;
    QVariantList params;
    std::vector<int> columns, kinds;
    QVariantList wanted;
    for (int i = 0; i < fields.size(); ++i) {
        const int ci = columnIndex(fields[i]);
        const ColumnDef& c = tableDef().columns[ci];
        QVariant v = convertToFieldType(values[i], c.type, [&] { return m_tableName + "." + c.name; });
        const bool text = c.type == FieldType::FixedText || c.type == FieldType::Memo;
        FindKind kind = Equal;
        if (v.isNull()) {
            kind = IsNull;
        } else if (text && o.partialKey) {
            // A prefix takes two parameters, its length for SUBSTR and then its text, in the order
            // in which the condition is written below.
            kind = o.caseInsensitive ? PrefixNoCase : Prefix;
            const QString s = v.toString();
            params << static_cast<qlonglong>(s.size()) << s;
        } else {
            kind = text && o.caseInsensitive ? EqualNoCase : Equal;
            params << v;
        }
        // Column and comparison share one number: column 3 with PrefixNoCase (2) gives 26, and 26
        // / 8 = 3 and 26 % 8 = 2 give them back. Eight leaves room for the five kinds.
        shape.push_back(ci * 8 + kind);
        columns.push_back(ci);
        kinds.push_back(kind);
        wanted << v;
    }
    if (holdRows()) {
        const int found = heldRowMatching(columns, kinds, wanted);
        if (found < 0)
            return std::nullopt;
        m_pos = found;
        return rowAt(found);
    }
    buildBase();
    // The kept statement fits while the same fields are compared in the same way; the values are
    // bound anew. A null changes the shape, since IS NULL takes no parameter. buildBase, run just
    // before, clears the text if the conditions were out of date.
    if (m_findSql.isEmpty() || shape != m_findShape) {
        Engine& e = eng();
        QStringList conds;
        for (const int part : shape) {
            const QString col = e.quoteIdentifier(tableDef().columns[static_cast<size_t>(part / 8)].name);
            switch (part % 8) {
            case IsNull: conds << col + " IS NULL"; break;
            case Prefix: conds << "SUBSTR(" + col + ", 1, ?) = ?"; break;
            case PrefixNoCase: conds << "UPPER(SUBSTR(" + col + ", 1, ?)) = UPPER(?)"; break;
            case EqualNoCase: conds << e.caseInsensitive(col) + " = ?"; break;
            default: conds << col + " = ?"; break;
            }
        }
        m_findSql = selectSql(andJoin(conds), false, 1);
        m_findShape = std::move(shape);
    }
    const auto rows = fetchWith(m_findSql, params, 1);
    if (rows.empty())
        return std::nullopt;
    return placeSingle(rows.front());
}

std::optional<Dataset::Row> Table::cursorGoto(qint64 key) {
    if (holdRows()) {
        // Held rows are the whole result, so a key not among them is outside the dataset and no
        // statement is needed.
        for (size_t i = 0; i < m_window.size(); ++i)
            if (m_window[i].key == key) {
                m_pos = static_cast<int>(i);
                return rowAt(m_pos);
            }
        return std::nullopt;
    }
    const auto found = fetchByKey(key, true);
    if (!found)
        return std::nullopt;
    return placeSingle(*found);
}

std::unique_ptr<TableLock> Table::cursorLockRow(qint64 key) { return eng().lockRow(m_tableName, key); }

std::optional<Dataset::Row> Table::cursorReread() {
    if (m_pos < 0)
        return std::nullopt;
    // The reference is into the window and is used before the slot is replaced below.
    const Slot& here = m_window[static_cast<size_t>(m_pos)];
    // A row stored as this table's own update left it is not read again.
    if (m_ownWrite && m_ownWrite->key == here.key && eng().rowAsWritten(m_tableName, here.key, m_ownWrite->generation))
        return cursorRowOf(here);
    // The row is read without the base conditions, so a row that another change moved out of the
    // filter can still be refreshed; nothing is returned when it no longer exists.
    const auto found = fetchByKey(here.key, false);
    if (!found)
        return std::nullopt;
    m_window[static_cast<size_t>(m_pos)] = *found;
    return cursorRowOf(*found);
}

// The count is kept until something else than this dataset's own posts and
// deletes may have changed the table through the connection (another
// dataset, a statement, a rollback); those update it.
bool Table::countKnown() { return m_countValid && m_countGeneration == eng().tableWriteGeneration(m_tableKey); }

bool Table::inBase(qint64 key) {
    buildBase();
    // Without conditions the row counts as in without being read, so callers ask this for rows
    // they know to exist.
    return m_baseWhere.isEmpty() || fetchByKey(key, true).has_value();
}

void Table::countChanged(bool counted, int delta) {
    // `counted` must come from countKnown before the write. If the count was stale then, adding to
    // it would make a wrong number look valid; if it was good, it is adjusted and stamped with the
    // generation after the write.
    if (!counted) {
        m_countValid = false;
        return;
    }
    m_count += delta;
    m_countGeneration = eng().tableWriteGeneration(m_tableKey);
}

int Table::cursorRecordCount() {
    if (!m_defLoaded)
        return 0;
    if (holdRows())
        return static_cast<int>(m_window.size());
    if (countKnown())
        return m_count;
    Engine& e = eng();
    buildBase();
    const QString sql =
        "SELECT COUNT(*) FROM " + m_from + (m_baseWhere.isEmpty() ? QString() : " WHERE " + m_baseWhere);
    // The count uses the same conditions and values as the fetches, so it agrees with the rows the
    // cursor can reach. The number is stamped with the table's generation and answers later calls
    // until that changes.
    const RowSet rs = e.select(sql, m_baseParams);
    m_count = rs.rows.empty() ? 0 : rs.rows[0][0].toInt();
    m_countValid = true;
    m_countGeneration = e.tableWriteGeneration(m_tableKey);
    return m_count;
}

bool Table::cursorHasMoreThan(int n) {
    if (!m_defLoaded)
        return false;
    if (holdRows())
        return static_cast<int>(m_window.size()) > n;
    if (countKnown())
        return m_count > n;
    // For n = 10 the inner select stops at 11 rows, so the cost does not grow with the table. The
    // number found is cut off by the limit and is therefore not kept as the count.
    buildBase();
    // Reads at most n + 1 keys of the first rows, in no order.
    const QString sql = "SELECT COUNT(*) FROM (SELECT 1 FROM " + m_from +
                        (m_baseWhere.isEmpty() ? QString() : " WHERE " + m_baseWhere) + " LIMIT " +
                        QString::number(n + 1) + ") AS probe";
    const RowSet rs = eng().select(sql, m_baseParams);
    return !rs.rows.empty() && rs.rows[0][0].toInt() > n;
}

std::optional<Table::KnownPosition> Table::knownPosition() {
    // A position is good for one state of the table and one set of conditions; any write to the
    // table or a change of conditions may have shifted the numbers.
    if (m_known && (!m_baseValid || m_known->generation != eng().tableWriteGeneration(m_tableKey)))
        m_known.reset();
    return m_known;
}

void Table::knowPosition(qint64 key, int recNo) {
    // This must run before the assignment, since building the conditions clears m_known.
    buildBase();
    m_known = KnownPosition{key, recNo, eng().tableWriteGeneration(m_tableKey)};
}

// Carries the known number along as the cursor steps, so that showing it needs no count: from row
// 7, a step of 1 gives 8. If the known position was of another row, the step says nothing about it
// and it is dropped.
void Table::movedBy(qint64 fromKey, int step) {
    // Whether the rows changed meanwhile is asked when the position is.
    if (m_known && m_known->key == fromKey) {
        m_known->key = m_window[static_cast<size_t>(m_pos)].key;
        m_known->recNo += step;
    } else {
        m_known.reset();
    }
}

int Table::countWhere(const QString& where, const QVariantList& params) {
    const RowSet rs = eng().select("SELECT COUNT(*) FROM " + m_from + " WHERE " + where, params);
    return rs.rows.empty() ? 0 : rs.rows[0][0].toInt();
}

// The position of the current row: known, counted from the position known
// last (the rows between the two), or counted from the start.
int Table::cursorRecNo() {
    if (m_pos < 0)
        return 0;
    // holdRows may read the rows again after a write and then not find the current one, hence the
    // second test of m_pos.
    if (m_rowsHeld && holdRows())
        return m_pos < 0 ? 0 : m_pos + 1;
    buildBase();
    const qint64 hereKey = m_window[static_cast<size_t>(m_pos)].key;
    const auto known = knownPosition();
    if (known && known->key == hereKey)
        return known->recNo;
    const Row here = rowOf(m_window[static_cast<size_t>(m_pos)]);
    // The row of the known position as stored (its order values), unless it went.
    std::optional<Row> knownRow;
    // The row is looked up under the conditions, as a number counted from a row outside the
    // dataset would mean nothing. If it is gone, the count starts from the first row.
    if (known)
        if (const auto slot = fetchByKey(known->key, true))
            knownRow = rowOf(*slot);
    int recNo = 0;
    if (knownRow) {
        QVariantList params = m_baseParams;
        // Which of the two rows comes first is left to the engine: the statement counts the
        // current row if it lies after the known one. Its values follow the text, first the base,
        // then the keyset condition, then the key.
        const QString afterKnown = keysetCondition(*knownRow, true, params);
        params << here.key;
        const bool after = countWhere(andJoin({m_baseWhere, afterKnown, eng().rowKeyColumn() + " = ?"}), params) > 0;
        QVariantList between = m_baseParams;
        // The two conditions enclose the rows strictly between the two, from the earlier row
        // forward and from the later one back.
        const QString from = keysetCondition(after ? *knownRow : here, true, between);
        const QString to = keysetCondition(after ? here : *knownRow, false, between);
        const int n = countWhere(andJoin({m_baseWhere, from, to}), between);
        // With the known row at 10 and 4 rows between, the current row is 10 + 4 + 1 = 15 when it
        // lies after, and 10 - 4 - 1 = 5 when before.
        recNo = after ? known->recNo + n + 1 : known->recNo - n - 1;
    } else {
        QVariantList params = m_baseParams;
        // The rows before this one are counted and one is added, so the first row, with none
        // before it, gets 1.
        const QString cond = keysetCondition(here, false, params);
        recNo = countWhere(andJoin({m_baseWhere, cond}), params) + 1;
    }
    knowPosition(hereKey, recNo);
    return recNo;
}

QVariant Table::cursorLookup(const QStringList& keyFields, const QVariantList& values, const QString& result) {
    if (keyFields.size() != values.size() || keyFields.isEmpty())
        throw DbError("look up in " + m_tableName, ErrBadState, QStringLiteral("key fields and values do not match"));
    if (holdRows()) {
        const int ri = columnIndex(result);
        if (ri < 0)
            throw DbError("look up in " + m_tableName, ErrFieldNotFound,
                          QStringLiteral("%1 has no field %2").arg(m_tableName, result));
        std::vector<int> columns, kinds;
        QVariantList wanted;
        for (int i = 0; i < keyFields.size(); ++i) {
            const int ci = columnIndex(keyFields[i]);
            if (ci < 0)
                throw DbError("use field " + keyFields[i], ErrFieldNotFound,
                              QStringLiteral("%1 has no field %2").arg(m_tableName, keyFields[i]));
            const ColumnDef& c = tableDef().columns[static_cast<size_t>(ci)];
            QVariant v;
            try {
                v = convertToFieldType(values[i], c.type, [&] { return m_tableName + "." + c.name; });
            } catch (const DbError&) {
                return {}; // no stored value of the field's type equals it
            }
            columns.push_back(ci);
            // The value is converted to the field's type first, because the comparison in memory
            // has no engine to do it; a null looks for a null.
            kinds.push_back(v.isNull() ? IsNull : Equal);
            wanted << v;
        }
        const int found = heldRowMatching(columns, kinds, wanted);
        if (found < 0)
            return {};
        const Slot& row = m_window[static_cast<size_t>(found)];
        return row.page->value(row.index, ri);
    }
    buildBase();
    // Only what was read with these names before is kept.
    if (const QVariant* kept = keptLookup(keyFields, values, result))
        return *kept;
    QStringList conds;
    // The base values lead, followed by one value per key field that is not null, in step with the
    // conditions; a null is written as IS NULL and binds nothing.
    QVariantList params = m_baseParams;
    for (int i = 0; i < keyFields.size(); ++i) {
        if (values[i].isNull()) {
            conds << columnExpr(keyFields[i]) + " IS NULL";
        } else {
            conds << columnExpr(keyFields[i]) + " = ?";
            params << values[i];
        }
    }
    const int ri = columnIndex(result);
    if (ri < 0)
        throw DbError("look up in " + m_tableName, ErrFieldNotFound,
                      QStringLiteral("%1 has no field %2").arg(m_tableName, result));
    const std::vector<FieldType> types{tableDef().columns[ri].type};
    // The current order with a limit of 1 settles which row answers when several match: the first
    // one, as in the held rows.
    const RowSet rs = eng().select("SELECT " + columnExpr(result) + " FROM " + m_from + " WHERE " +
                                       andJoin({m_baseWhere, andJoin(conds)}) + orderClause(false) + " LIMIT 1",
                                   params, &types);
    // No matching row gives a null value, and that is kept like a found one, so repeating a lookup
    // that finds nothing does not query again.
    const QVariant value = rs.rows.empty() ? QVariant() : rs.rows[0][0];
    keepLookup(keyFields, values, result, value);
    return value;
}

namespace {

// Equal values of the same type: a key compares in the statement by its type.
bool sameKeys(const QVariantList& a, const QVariantList& b) {
    if (a.size() != b.size())
        return false;
    // The types are compared besides the values because 1 as an integer and 1.0 as a double are
    // equal variants, yet the engine may treat them differently against a column.
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].metaType() != b[i].metaType() || a[i] != b[i])
            return false;
    return true;
}

constexpr size_t kKeptLookups = 64;

} // namespace

const QVariant* Table::keptLookup(const QStringList& keyFields, const QVariantList& values, const QString& result) {
    // Everything kept goes when the engine wrote what may have changed this
    // table or ended its hold of reads, or the table's selection, range, link
    // or order changed.
    std::optional<ReadStamp> stamp = eng().keptReadStamp();
    // The stamp is narrowed to the writes of this table, so that writes to other tables leave the
    // kept values standing.
    if (stamp)
        stamp->writes = eng().tableWriteGeneration(m_tableKey);
    if (!stamp) {
        m_keptLookups.clear();
        m_lookupStamp.reset();
        return nullptr;
    }
    // Table, conditions and order together decide which row a lookup finds. If any of these or the
    // stamp differs, the kept values are cleared and the new state is noted for those to come.
    const QString sql = m_from + m_baseWhere + orderClause(false);
    if (stamp != m_lookupStamp || sql != m_lookupSql || m_baseParams != m_lookupParams) {
        m_keptLookups.clear();
        m_lookupStamp = stamp;
        m_lookupSql = sql;
        m_lookupParams = m_baseParams;
        return nullptr;
    }
    // The pointer returned leads into m_keptLookups and is good until the next lookup is kept or
    // the list is cleared; the caller copies the value at once.
    for (const KeptLookup& k : m_keptLookups)
        if (k.result == result && k.keyFields == keyFields && sameKeys(k.values, values))
            return &k.value;
    return nullptr;
}

void Table::keepLookup(const QStringList& keyFields, const QVariantList& values, const QString& result,
                       const QVariant& value) {
    // Without a stamp there is nothing to tell when the value goes stale, so it is not kept.
    if (!m_lookupStamp)
        return;
    // At 64 values the oldest makes room, as new ones are added at the back.
    if (m_keptLookups.size() >= kKeptLookups)
        m_keptLookups.erase(m_keptLookups.begin());
    m_keptLookups.push_back({keyFields, values, result, value});
}

// The row as stored by a write the engine sends later: `values` (one a
// column) in the form a read gives them back, under `key`.
Dataset::Row Table::placeWritten(qint64 key, const QVariantList& values, const std::vector<bool>* changed) {
    Engine& e = eng();
    QVariantList row;
    row.reserve(values.size() + 1);
    // The key goes first, as in a row that was selected, so that the page made from it is laid out
    // like one read from the engine.
    row << key;
    // The columns an update left hold what was read (or written and placed) before.
    for (size_t i = 0; i < tableDef().columns.size(); ++i)
        row << (changed && i < changed->size() && !(*changed)[i]
                    ? values[static_cast<qsizetype>(i)]
                    : e.storedForm(values[static_cast<qsizetype>(i)], tableDef().columns[i].type));
    std::vector<QVariantList> rows;
    rows.push_back(std::move(row));
    // The row becomes a page of its own, so the cursor and the window treat it like any row that
    // was read.
    return placeSingle(Slot{key, std::make_shared<DecodedPage>(std::move(rows)), 0});
}

std::function<void()> Table::whenRefused(qint64 key) {
    // The engine may call this long after the post. The weak pointer shows whether the table still
    // exists; if it does not, the captured address must not be touched and the refusal is dropped
    // here.
    return [this, alive = std::weak_ptr<int>(m_alive), key] {
        if (alive.lock())
            postRefused(key);
    };
}

std::optional<Dataset::Row> Table::insertLater(const QVariantList& values) {
    Engine& e = eng();
    const auto& columns = tableDef().columns;
    const auto autoInc = std::find_if(columns.begin(), columns.end(),
                                      [](const ColumnDef& c) { return c.type == FieldType::AutoInc; });
    // The row key of a table without an auto-increment column is the
    // engine's own; a count under a filter or range would ask for the row.
    const bool counted = countKnown();
    buildBase();
    // Returning nothing sends cursorInsert on to the immediate insert, so this must be decided
    // before a value is drawn or a statement handed over.
    if (autoInc == columns.end() || (counted && !m_baseWhere.isEmpty()))
        return std::nullopt;
    QVariantList params = values;
    // This refers into the copied list, so a value drawn from the engine is also what gets
    // inserted and shown. The key has to be known now, as the row is placed before the statement
    // has run.
    QVariant& keyValue = params[static_cast<qsizetype>(autoInc - columns.begin())];
    if (keyValue.isNull())
        keyValue = e.nextAutoIncValue(m_tableName, autoInc->name);
    const qint64 key = keyValue.toLongLong();
    if (m_insertSql.isEmpty())
        m_insertSql = insertSql(true);
    e.executeLater(m_insertSql, params, QStringLiteral("post a new row to %1 (row %2)").arg(m_tableName).arg(key),
                   whenRefused(key));
    // A known count gets here just when there are no conditions, so the new row surely belongs to
    // the dataset and adds one.
    countChanged(counted, 1);
    return placeWritten(key, params);
}

Dataset::Row Table::cursorInsert(const QVariantList& values) {
    Engine& e = eng();
    if (e.defersWrites())
        if (auto row = insertLater(values))
            return *row;
    QVariantList params;
    bool withAutoInc = true;
    for (size_t i = 0; i < tableDef().columns.size(); ++i) {
        const ColumnDef& c = tableDef().columns[i];
        // A null auto-increment value is left out together with its column, and the engine then
        // assigns one. The flag selects the matching statement, so parameters and placeholders
        // stay equal in number.
        if (c.type == FieldType::AutoInc && values[static_cast<qsizetype>(i)].isNull()) {
            withAutoInc = false;
            continue;
        }
        params << values[static_cast<qsizetype>(i)];
    }
    QString& sql = withAutoInc ? m_insertSql : m_insertNoAutoIncSql;
    if (sql.isEmpty())
        sql = insertSql(withAutoInc);
    // This is asked before the insert, because the write makes the kept generation out of date.
    const bool counted = countKnown();
    ExecResult r;
    try {
        r = e.execute(sql, params);
    } catch (const DbError& err) {
        rethrowUnder("post a new row to " + m_tableName, err);
    }
    // The new row raises the count just when it meets the filter, link and range; whether it does
    // is not asked when no count is known.
    countChanged(counted, counted && inBase(r.lastInsertId) ? 1 : 0);
    // The row is read back for the values the engine filled in, and without the conditions, so it
    // remains the current row even if the filter would hide it.
    const auto row = fetchByKey(r.lastInsertId, false);
    if (!row)
        throw DbError("post a new row to " + m_tableName, ErrEngine, QStringLiteral("the new row cannot be read back"));
    return placeSingle(*row);
}

Dataset::Row Table::cursorUpdate(qint64 key, const QVariantList& values, const std::vector<bool>& changed) {
    Engine& e = eng();
    QStringList sets;
    QVariantList params;
    for (size_t i = 0; i < tableDef().columns.size(); ++i) {
        // Unchanged columns are left out of the statement, so it does not write old values over
        // them.
        if (!changed[i])
            continue;
        sets << e.quoteIdentifier(tableDef().columns[i].name) + " = ?";
        params << values[static_cast<qsizetype>(i)];
    }
    const QString op = "post the changes of " + m_tableName;
    // A filter, range or link may take the row out of the dataset, or in.
    const bool counted = countKnown();
    buildBase();
    // Just with a known count, real changes and conditions can the update alter the count. In that
    // case the membership must be read before and after, which also rules out sending the write
    // later.
    const bool bounded = counted && !sets.isEmpty() && !m_baseWhere.isEmpty();
    const bool wasIn = bounded && inBase(key);
    if (!bounded && e.defersWrites()) {
        // The row as stored: as read at the edit (the edit's lock keeps the
        // other users off it) with the changes.
        if (!sets.isEmpty()) {
            params << key;
            e.executeLater("UPDATE " + m_from + " SET " + sets.join(", ") + " WHERE " + e.rowKeyColumn() + " = ?",
                           params, QStringLiteral("%1 (row %2)").arg(op).arg(key), whenRefused(key));
            // The generation is read after the update was handed over, so cursorReread can ask the
            // engine whether the row is still as this write left it.
            m_ownWrite = OwnWrite{key, e.writeGeneration()};
        }
        countChanged(counted, 0);
        return placeWritten(key, values, &changed);
    }
    if (!sets.isEmpty()) {
        params << key;
        ExecResult r;
        try {
            r = e.execute("UPDATE " + m_from + " SET " + sets.join(", ") + " WHERE " + e.rowKeyColumn() + " = ?",
                          params);
        } catch (const DbError& err) {
            rethrowUnder(op, err);
        }
        // No row affected means that the key no longer exists, as the statement has no other
        // condition.
        if (r.rowsAffected == 0)
            throw DbError(op, ErrBadState, QStringLiteral("the record was deleted by another user"));
    }
    // The difference of the two memberships is -1, 0 or 1: a row that was in and no longer meets
    // the filter gives 0 - 1 = -1.
    countChanged(counted, bounded ? int(inBase(key)) - int(wasIn) : 0);
    const auto row = fetchByKey(key, false);
    if (!row)
        throw DbError(op, ErrBadState, QStringLiteral("the record was deleted by another user"));
    // A changed key moves the row: the window is read again around it.
    return placeSingle(*row);
}

std::optional<Dataset::Row> Table::cursorDelete(qint64 key) {
    Engine& e = eng();
    // The order values are copied before the delete, since the neighbours are searched from them
    // when the row itself can no longer be read. Without a current row just the key is known, and
    // the cursor goes to the first row instead.
    const Row anchor = m_pos >= 0 ? rowOf(m_window[static_cast<size_t>(m_pos)]) : Row{key, {}, nullptr, -1};
    const bool counted = countKnown();
    // Membership has to be read before the delete, while the row is there. The count goes down
    // just if the row was in the dataset and the statement really removed it.
    const bool wasIn = counted && inBase(key);
    ExecResult r;
    try {
        r = e.execute("DELETE FROM " + m_from + " WHERE " + e.rowKeyColumn() + " = ?", {key});
    } catch (const DbError& err) {
        rethrowUnder("delete from " + m_tableName, err);
    }
    countChanged(counted, wasIn && r.rowsAffected > 0 ? -1 : 0);
    if (anchor.values.isEmpty())
        return cursorFirst();
    // The cursor moves to the next row, or to the one before if the deleted row was the last; with
    // neither, the dataset is empty.
    auto rows = fetchBeyond(anchor, true, 1);
    if (!rows.empty())
        return placeSingle(rows.front());
    rows = fetchBeyond(anchor, false, 1);
    if (!rows.empty()) {
        Row r = placeSingle(rows.front());
        // The search forward has just found nothing, so the end is known. placeSingle has reset
        // the flag, which is why it is set after that call.
        m_atEnd = true;
        return r;
    }
    m_window.clear();
    m_pos = -1;
    return std::nullopt;
}

} // namespace platform::db
