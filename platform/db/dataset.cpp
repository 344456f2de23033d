/*
 * Keeps the current row of a cursor and takes it through opening, scrolling, editing, posting and
 * deleting. Rows enter through setRowFromCursor, which takes their values at once or leaves them
 * in their page until a field is read. An edit works on m_values, with m_changed marking columns
 * and m_oldValues holding the row before it; a post sends them to the cursor and takes the stored
 * row back. Moves first call checkBrowseMode, so leaving a changed row posts it. Data sources hear
 * of the results through two notify methods, which can be held back.
 */
#include "dataset.h"
#include "connectionlost.h"
#include "engine.h"
#include "connection.h"
#include "datasource.h"
#include "dberror.h"
#include "values.h"

#include <algorithm>

namespace platform::db {

namespace {
QStringList splitFieldList(const QString& s) {
    // Most lists hold one name, which needs no split. Blank parts are dropped: "a; ;b " gives "a"
    // and "b", and a blank text gives an empty list.
    if (!s.contains(QLatin1Char(';'))) {
        QString one = s.trimmed();
        return one.isEmpty() ? QStringList() : QStringList{std::move(one)};
    }
    QStringList out;
    for (const auto& part : s.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

// Runs an event and keeps running if it is detached meanwhile.
void fire(const Dataset::Event& e, Dataset& ds) {
    if (e) {
        const auto copy = e;
        copy(ds);
    }
}
} // namespace

Dataset::Dataset(Connection* connection, QString name) : m_name(std::move(name)) { setConnection(connection); }

Dataset::~Dataset() {
    // A source may outlive its dataset and must not keep a pointer to it.
    for (auto* s : std::vector<DataSource*>(m_sources))
        s->m_dataSet = nullptr;
    if (m_connection)
        m_connection->detachDataset(this);
}

void Dataset::setConnection(Connection* c) {
    // An open cursor belongs to the connection it was opened on, so the change is refused until
    // the dataset is closed. Null is allowed and leaves the dataset without a connection.
    if (active())
        throw DbError("set the connection of " + m_name, ErrBadState, QStringLiteral("the dataset is open"));
    if (m_connection)
        m_connection->detachDataset(this);
    m_connection = c;
    if (m_connection)
        m_connection->attachDataset(this);
}

void Dataset::addDataSource(DataSource* s) {
    // A source added twice is still told of a change once.
    if (std::find(m_sources.begin(), m_sources.end(), s) == m_sources.end())
        m_sources.push_back(s);
}

void Dataset::removeDataSource(DataSource* s) { std::erase(m_sources, s); }

void Dataset::notifyDataChange(Field* f) {
    // Only the fact of a change is kept, not the field: enableControls later reports the whole
    // row, with null as the field.
    if (m_controlsDisabled > 0) {
        m_pendingNotify = true;
        return;
    }
    // A handler may add or remove sources, so the loop runs over a copy. The search in the live
    // list skips a source that an earlier handler removed, which may be destroyed by now.
    for (auto* s : std::vector<DataSource*>(m_sources))
        if (std::find(m_sources.begin(), m_sources.end(), s) != m_sources.end())
            s->notifyDataChange(f);
}

void Dataset::notifyStateChange() {
    if (m_controlsDisabled > 0) {
        m_pendingNotify = true;
        return;
    }
    for (auto* s : std::vector<DataSource*>(m_sources))
        if (std::find(m_sources.begin(), m_sources.end(), s) != m_sources.end())
            s->notifyStateChange();
}

void Dataset::enableControls() {
    // Disabling nests: after two disables only the second enable notifies. An enable too many does
    // nothing, so the count never falls below zero. The flag is cleared before the calls, so that
    // a change made by a handler is not lost.
    if (m_controlsDisabled > 0 && --m_controlsDisabled == 0 && m_pendingNotify) {
        m_pendingNotify = false;
        notifyStateChange();
        notifyDataChange(nullptr);
    }
}

void Dataset::setState(DataSetState s) {
    // Sources are told at once, so this suits only a row that is already complete. Methods that
    // still have to fill the row set m_state themselves, drop the lock and notify later.
    if (s == m_state)
        return;
    m_state = s;
    // The row's edit lock ends with the edit (posted, cancelled, closed).
    if (s != DataSetState::Edit)
        m_rowLock.reset();
    notifyStateChange();
}

void Dataset::requireActive(const QString& operation) const {
    if (!active())
        throw DbError(operation + " in " + m_name, ErrBadState, QStringLiteral("the dataset is not open"));
}

void Dataset::requireBrowse(const QString& operation) {
    // May write to the database: a changed row is posted here, and an error of that post leaves
    // the caller before it has moved.
    requireActive(operation);
    checkBrowseMode();
}

// There are no columns before the first open, so the answer is -1 then.
int Dataset::dataFieldIndex(const QString& name) const { return m_columns ? m_columns->find(name) : -1; }

Dataset::Columns::Columns(std::vector<ColumnInfo> columns) : m_list(std::move(columns)) {
    m_firstOfName.reserve(m_list.size());
    m_bySpelling.reserve(static_cast<qsizetype>(m_list.size()));
    m_byFolded.reserve(static_cast<qsizetype>(m_list.size()));
    for (size_t i = 0; i < m_list.size(); ++i) {
        // For columns ID, Name, id the folded map holds id at 0 and name at 1, m_firstOfName
        // becomes 0, 1, 0, and both spellings "ID" and "id" lead to column 0.
        const QString folded = m_list[i].name.toCaseFolded();
        auto it = m_byFolded.find(folded);
        if (it == m_byFolded.end())
            it = m_byFolded.insert(folded, static_cast<int>(i));
        if (!m_bySpelling.contains(m_list[i].name))
            m_bySpelling.insert(m_list[i].name, *it);
        m_firstOfName.push_back(*it);
    }
}

int Dataset::Columns::find(const QString& name) const {
    // The exact spelling is tried first because it saves folding the name; both maps lead to the
    // first column of a name, so the result is the same.
    if (const auto it = m_bySpelling.constFind(name); it != m_bySpelling.constEnd())
        return *it;
    return m_byFolded.value(name.toCaseFolded(), -1);
}

// ---- fields -------------------------------------------------------------

// A data field of the open columns comes before a calculated field of the same name.
Field* Dataset::findField(const QString& name) const {
    // Misses are kept too, as null. Whatever adds or replaces fields must therefore clear
    // m_fieldsByName, or a new field would stay unfound.
    if (const auto kept = m_fieldsByName.constFind(name); kept != m_fieldsByName.constEnd())
        return *kept;
    Field* found = nullptr;
    if (const int i = dataFieldIndex(name); i >= 0 && static_cast<size_t>(i) < m_dataFields.size())
        found = m_dataFields[static_cast<size_t>(i)];
    for (auto it = m_calcFields.begin(); !found && it != m_calcFields.end(); ++it)
        if ((*it)->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            found = *it;
    if (m_fieldsByName.size() >= 1024)
        m_fieldsByName.clear(); // names built at run time: keep the answers few
    m_fieldsByName.insert(name, found);
    return found;
}

Field& Dataset::field(const QString& name) {
    if (Field* f = findField(name))
        return *f;
    throw DbError("find field " + name, ErrFieldNotFound, QStringLiteral("%1 has no field %2").arg(m_name, name));
}

Field& Dataset::addCalculatedField(const QString& name, FieldType type, int size) {
    if (active())
        throw DbError("add field " + name + " to " + m_name, ErrBadState, QStringLiteral("the dataset is open"));
    auto f = std::make_unique<Field>(this, name, type, size, FieldKind::Calculated);
    // The index of a calculated field counts within m_calcFields and m_calcValues, that of a data
    // field within m_dataFields and m_values. Check m_kind before using it.
    f->m_index = static_cast<int>(m_calcFields.size());
    m_calcFields.push_back(f.get());
    m_fieldsByName.clear();
    // m_fields owns the object and the other lists hold plain pointers to it. Moving the owning
    // pointer does not move the field, so the pointer stored above stays good.
    m_fields.push_back(std::move(f));
    return *m_fields.back();
}

Field& Dataset::addLookupField(const QString& name, FieldType type, int size, const QString& keyFields,
                               Dataset* lookupDataSet, const QString& lookupKeyFields,
                               const QString& lookupResultField) {
    // Only the settings are stored here; calculateFields does the lookup for each row. Names that
    // do not exist are not noticed before that.
    Field& f = addCalculatedField(name, type, size);
    f.m_kind = FieldKind::Lookup;
    f.keyFields = keyFields;
    f.lookupDataSet = lookupDataSet;
    f.lookupKeyFields = lookupKeyFields;
    f.lookupResultField = lookupResultField;
    return f;
}

void Dataset::loadFields(std::shared_ptr<const Columns> cols) {
    // Field objects outlive a close and open, so references to them stay good.
    for (auto* f : m_dataFields)
        f->m_index = -1;
    m_dataFields.clear();
    // A column takes the data field of its name made before, if any.
    QHash<QString, Field*> made;
    for (const auto& f : m_fields)
        if (f->m_kind == FieldKind::Data)
            made.insert(f->fieldName().toCaseFolded(), f.get());
    const auto& list = cols->list();
    for (size_t i = 0; i < list.size(); ++i) {
        const ColumnInfo& c = list[i];
        Field* found = nullptr;
        // m_dataFields keeps one entry per column, so a repeated name puts the same pointer in
        // twice. The entry at `first` exists already because it is smaller than i.
        if (const auto first = static_cast<size_t>(cols->firstOfName(i)); first < i)
            found = m_dataFields[first]; // a second column of a name shares its field
        else if (!made.isEmpty())
            found = made.value(c.name.toCaseFolded());
        if (!found) {
            m_fields.push_back(std::make_unique<Field>(this, c.name, c.type, c.size, FieldKind::Data));
            found = m_fields.back().get();
        }
        // A field kept from an earlier open takes the type and size of the present column, which
        // may differ.
        found->m_type = c.type;
        found->m_size = c.size;
        found->m_index = static_cast<int>(m_dataFields.size());
        m_dataFields.push_back(found);
    }
    m_columns = std::move(cols);
    m_fieldsByName.clear();
    // Calculated fields come after the data fields, as they were defined.
    std::stable_partition(m_fields.begin(), m_fields.end(),
                          [](const auto& f) { return f->m_kind == FieldKind::Data && f->m_index >= 0; });
}

// Gives a reference into the value lists, or to a shared null when the field has no value here.
// Copy the value before anything sets or moves the row, since that may replace the list.
const QVariant& Dataset::fieldValueRef(const Field& f) const {
    static const QVariant null;
    if (f.m_index < 0 || !active())
        return null;
    if (f.m_kind == FieldKind::Data) {
        if (f.m_index >= m_values.size())
            return null;
        const auto i = static_cast<size_t>(f.m_index);
        // An empty m_unread means that all values are present. Otherwise the value is fetched from
        // the page on first use and its mark removed, so a row with many columns costs only those
        // that are read.
        if (i < m_unread.size() && m_unread[i]) {
            m_values[f.m_index] = m_rowPage->value(m_rowIndex, f.m_index);
            m_unread[i] = 0;
        }
        // Without as_const the list would be copied here whenever it is shared, for instance with
        // m_oldValues.
        return std::as_const(m_values)[f.m_index];
    }
    return f.m_index < m_calcValues.size() ? m_calcValues[f.m_index] : null;
}

void Dataset::setValues(QVariantList values) {
    m_values = std::move(values);
    // The page and the marks go together with the old values: a mark left behind would make the
    // next read overwrite a new value with one from the page.
    m_rowPage.reset();
    m_rowIndex = -1;
    m_unread.clear();
}

void Dataset::readUnread() const {
    // Call this before m_values is used as a whole. Slots still marked hold values of an earlier
    // row.
    for (size_t i = 0; i < m_unread.size(); ++i)
        if (m_unread[i])
            m_values[static_cast<qsizetype>(i)] = m_rowPage->value(m_rowIndex, static_cast<int>(i));
    m_unread.clear();
}

QVariant Dataset::fieldOldValue(const Field& f) const {
    // Outside an edit or insert m_oldValues is empty, so the old value is the current one;
    // calculated fields have no old value of their own.
    if (f.m_kind != FieldKind::Data || f.m_index < 0 || f.m_index >= m_oldValues.size())
        return fieldValue(f);
    return m_oldValues[f.m_index];
}

void Dataset::setFieldValue(Field& f, const QVariant& v) {
    // The texts for errors are built only when one is thrown.
    const auto what = [&] { return m_name + "." + f.fieldName(); };
    // Comes first because a field that lost its column has no slot in the lists used below.
    if (f.m_index < 0)
        throw DbError("set " + what(), ErrFieldNotFound, QStringLiteral("the field is not part of the open dataset"));
    if (!active())
        requireActive("set " + what());
    // Calculated values are not stored, so they may be set in browse mode and do not mark the row
    // as modified.
    if (f.m_kind != FieldKind::Data) {
        if (m_calcValues.size() <= f.m_index)
            m_calcValues.resize(m_calcFields.size());
        m_calcValues[f.m_index] = convertToFieldType(v, f.dataType(), what);
        // While calculateFields runs, its callers notify once at the end instead of once for each
        // field.
        if (!m_calculating)
            notifyDataChange(&f);
        return;
    }
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw DbError("set " + what(), ErrBadState, QStringLiteral("the dataset is not in edit or insert mode"));
    if (f.readOnly)
        throw DbError("set " + what(), ErrBadState, QStringLiteral("the field is read-only"));
    QVariant nv = convertToFieldType(v, f.dataType(), what);
    if (f.dataType() == FieldType::Double)
        requireFinite(nv, what);
    if (f.dataType() == FieldType::FixedText && !nv.isNull()) {
        // A fixed text of size 10 takes 10 characters and refuses 11. Null has no length and
        // passes.
        const int len = static_cast<int>(nv.toString().size());
        if (len > f.size())
            throw DbError("set " + what(), ErrValueTooLong,
                          QStringLiteral("the value has %1 characters, the field holds %2").arg(len).arg(f.size()));
    }
    // The new value goes in before onValidate, so the handler can read it through the field. A
    // handler refuses it by throwing; the old value returns, and as the marks are set later, the
    // row does not count as changed.
    const QVariant previous = m_values[f.m_index];
    m_values[f.m_index] = nv;
    if (f.onValidate) {
        try {
            f.onValidate(f);
        } catch (...) {
            m_values[f.m_index] = previous;
            throw;
        }
    }
    // Marks the column for cursorUpdate. The row stays modified even if the value equals the old
    // one.
    m_changed[f.m_index] = true;
    m_modified = true;
    if (f.onChange)
        f.onChange(f);
    // Runs after onChange, so that calculated fields also see what that handler set in other
    // fields.
    calculateFields();
    notifyDataChange(&f);
}

void Dataset::calculateFields() {
    // The flag stops a loop: a handler of onCalcFields that sets a data field comes back here
    // through setFieldValue.
    if (m_calcFields.empty() || m_calculating)
        return;
    m_calculating = true;
    try {
        // Every value starts as null, so nothing of the row before remains when a lookup is
        // skipped or a handler leaves a field alone.
        m_calcValues = QVariantList(static_cast<qsizetype>(m_calcFields.size()));
        if (m_hasRow || m_state == DataSetState::Insert) {
            // Lookups run in the order of definition. A key may be a lookup field defined earlier;
            // one defined later is still null here. A closed lookup dataset leaves the field null
            // without an error.
            for (auto* f : m_calcFields) {
                if (f->m_kind != FieldKind::Lookup || !f->lookupDataSet || !f->lookupDataSet->active())
                    continue;
                QVariantList keys;
                bool anyNull = false;
                for (const auto& k : splitFieldList(f->keyFields)) {
                    keys << field(k).value();
                    anyNull = anyNull || keys.back().isNull();
                }
                // One null key is enough to skip the search: with keys 5 and null the result stays
                // null.
                if (!anyNull)
                    m_calcValues[f->m_index] = convertToFieldType(
                        f->lookupDataSet->lookup(f->lookupKeyFields, keys, f->lookupResultField), f->dataType(),
                        m_name + "." + f->fieldName());
            }
            // After the lookups, so the handler can use their results.
            fire(onCalcFields, *this);
        }
    } catch (...) {
        // A flag left set would turn off all later calculations.
        m_calculating = false;
        throw;
    }
    m_calculating = false;
}

// ---- open and close -----------------------------------------------------

void Dataset::open() {
    if (active())
        return;
    fire(beforeOpen, *this);
    loadFields(cursorOpen());
    // Set before the first row is read, since fields and events work only on an active dataset. An
    // error in beforeOpen or cursorOpen comes earlier and leaves the dataset closed.
    m_state = DataSetState::Browse;
    m_rowLock.reset();
    m_loaded = false;
    m_hasRow = false;
    m_bof = m_eof = true;
    setValues(QVariantList(static_cast<qsizetype>(m_dataFields.size())));
    m_changed.assign(m_dataFields.size(), false);
    m_modified = false;
    try {
        // A cursor that is not ready lacks its password. The first row then waits, and the
        // afterOpen handler has the chance to supply it; only after that does a cursor still not
        // ready make the open fail.
        if (cursorReady())
            finishOpen();
        fire(afterOpen, *this);
        if (!m_loaded) {
            if (!cursorReady())
                throw DbError("open " + m_name, ErrPasswordRequired,
                              QStringLiteral("the table is encrypted and no password was given"));
            finishOpen();
        }
    } catch (...) {
        // Makes a failed open look closed again. The sources have not been told of the open, so
        // they need no word of its end.
        m_state = DataSetState::Inactive;
        m_rowLock.reset();
        cursorClose();
        throw;
    }
    notifyStateChange();
    notifyDataChange(nullptr);
}

void Dataset::columnsBecameKnown(std::shared_ptr<const Columns> cols) {
    // Replaces the fields and the empty row of an open that could not know its columns. When this
    // happens inside afterOpen, finishOpen sets m_loaded and open does not load the first row
    // again.
    loadFields(std::move(cols));
    setValues(QVariantList(static_cast<qsizetype>(m_dataFields.size())));
    m_changed.assign(m_dataFields.size(), false);
    m_loaded = false;
    finishOpen();
    notifyDataChange(nullptr);
}

void Dataset::finishOpen() {
    if (m_loaded)
        return;
    // Set before the read, because the events of the first calculation may come back here.
    m_loaded = true;
    setRowFromCursor(cursorFirst());
    // setRowFromCursor lowers both flags when there is a row. An empty dataset has both raised
    // already.
    m_bof = true;
}

void Dataset::close() {
    if (!active())
        return;
    fire(beforeClose, *this);
    // No cancel events are fired on this path, and nothing is written.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        // Closing drops an unposted edit, as a cancel would.
        m_state = DataSetState::Browse;
        m_rowLock.reset();
    }
    cursorClose();
    m_state = DataSetState::Inactive;
    m_rowLock.reset();
    m_hasRow = false;
    // The field objects and m_columns stay for the next open; the fields read as null while the
    // dataset is inactive.
    setValues({});
    m_oldValues.clear();
    m_calcValues.clear();
    m_modified = false;
    m_loaded = false;
    fire(afterClose, *this);
    notifyStateChange();
    notifyDataChange(nullptr);
}

void Dataset::setRowFromCursor(std::optional<Row> r) {
    // Takes over a row, or none for an empty dataset. Any edit data is dropped, so the edit must
    // have ended before.
    if (r) {
        m_hasRow = true;
        m_key = r->key;
        if (r->page) {
            // The values stay in the page until a field asks for its own;
            // the list keeps its room (the values it holds are stale).
            const auto n = static_cast<qsizetype>(m_dataFields.size());
            if (m_values.size() != n)
                m_values = QVariantList(n);
            m_rowPage = std::move(r->page);
            m_rowIndex = r->index;
            // Marks every value as unread; without this the stale values in the list would be
            // shown as those of the new row.
            m_unread.assign(m_dataFields.size(), 1);
        } else {
            setValues(std::move(r->values));
        }
        // Being on a row says nothing about the ends. Callers that know they are at one raise the
        // flag afterwards.
        m_bof = m_eof = false;
    } else {
        m_hasRow = false;
        m_key = 0;
        setValues(QVariantList(static_cast<qsizetype>(m_dataFields.size())));
        m_bof = m_eof = true;
    }
    m_oldValues.clear();
    m_changed.assign(m_dataFields.size(), false);
    m_modified = false;
    // Last, since calculated fields read the new row.
    calculateFields();
}

void Dataset::resetToFirst() {
    if (!active())
        return;
    // The edit ends before the row is replaced, otherwise its values would be lost without a post
    // or cancel.
    checkBrowseMode();
    fire(beforeScroll, *this);
    setRowFromCursor(cursorFirst());
    m_bof = true;
    fire(afterScroll, *this);
    notifyDataChange(nullptr);
}

// ---- navigation ---------------------------------------------------------

void Dataset::scrollTo(std::optional<Row> (Dataset::*move)(), bool isNext, bool isPrior) {
    fire(beforeScroll, *this);
    auto r = (this->*move)();
    // Running out of rows means different things: next and prior stay where they are, while first
    // and last find nothing only in an empty dataset.
    if (isNext || isPrior) {
        if (r) {
            setRowFromCursor(std::move(r));
        } else {
            // Stay on the last (or first) row and raise the flag.
            if (isNext)
                m_eof = true;
            else
                m_bof = true;
            if (!m_hasRow)
                m_bof = m_eof = true;
            // The row is the same as before, so the sources get no data change.
            fire(afterScroll, *this);
            return;
        }
    } else {
        setRowFromCursor(std::move(r));
    }
    // The controls and the detail tables follow the new row first, so that
    // an after-scroll handler sees the whole record of the row.
    notifyDataChange(nullptr);
    fire(afterScroll, *this);
}

void Dataset::first() {
    requireBrowse(QStringLiteral("first row"));
    scrollTo(&Dataset::cursorFirst, false, false);
    // Raised after the move because taking the new row lowers it.
    m_bof = true;
}

void Dataset::last() {
    requireBrowse(QStringLiteral("last row"));
    scrollTo(&Dataset::cursorLast, false, false);
    m_eof = true;
}

void Dataset::next() {
    requireBrowse(QStringLiteral("next row"));
    // Without a row there is nothing to step from, so only the flag is raised and no scroll event
    // is fired.
    if (!m_hasRow) {
        m_eof = true;
        return;
    }
    // The end shows only on the step past it: from the first of three rows, the third call raises
    // eof and the dataset still stands on row three.
    scrollTo(&Dataset::cursorNext, true, false);
}

void Dataset::prior() {
    requireBrowse(QStringLiteral("prior row"));
    if (!m_hasRow) {
        m_bof = true;
        return;
    }
    scrollTo(&Dataset::cursorPrior, false, true);
}

int Dataset::moveBy(int distance) {
    // Steps that only raise a flag are not counted. On row 4 of 5, a distance of 3 reaches row 5,
    // then meets the end, and the result is 1. A move back gives a negative count, so -3 from row
    // 2 gives -1. Each step fires its own scroll events.
    int moved = 0;
    while (distance > 0 && !eof()) {
        next();
        if (!eof())
            ++moved;
        --distance;
    }
    while (distance < 0 && !bof()) {
        prior();
        if (!bof())
            --moved;
        ++distance;
    }
    return moved;
}

int Dataset::positionCount() {
    requireActive("count positions");
    return cursorPositionCount();
}

void Dataset::moveToRecNo(int recNo) {
    requireBrowse(QStringLiteral("move to row %1").arg(recNo));
    // A cursor that cannot seek walks there row by row: row 4 is first() and three steps.
    if (!cursorSeeksPositions()) {
        first();
        if (recNo > 1)
            moveBy(recNo - 1);
        return;
    }
    if (recNo <= 1) { // the first row needs no count
        first();
        return;
    }
    const int count = cursorPositionCount();
    if (count <= 0) {
        first();
        return;
    }
    // A number past the end goes to the last row: 500 of 120 rows becomes index 119. Positions
    // count from 0, record numbers from 1.
    const qint64 index = std::clamp<qint64>(recNo, 1, count) - 1;
    fire(beforeScroll, *this);
    auto r = cursorAtPosition(index);
    if (!r) // fewer rows than counted: the last one
        r = cursorLast();
    setRowFromCursor(std::move(r));
    // Index 0 is possible here only when the count is 1, since smaller record numbers left above.
    m_bof = m_hasRow && index == 0;
    if (!m_hasRow)
        m_bof = m_eof = true;
    notifyDataChange(nullptr);
    fire(afterScroll, *this);
}

int Dataset::recNo() {
    requireActive("record number");
    // A new row has no number before it is posted, so the result is 0, as in an empty dataset.
    if (m_state == DataSetState::Insert || !m_hasRow)
        return 0;
    return cursorRecNo();
}

int Dataset::recordCount() {
    requireActive("count records");
    return cursorRecordCount();
}

bool Dataset::hasMoreThan(int n) {
    requireActive("count records");
    // Every count is greater than -1, so smaller limits need no case of their own in the cursor.
    return cursorHasMoreThan(std::max(n, -1));
}

bool Dataset::locate(const QStringList& fields, const QVariantList& values, LocateOptions options) {
    // The text for errors is built only when one is thrown.
    const auto op = [this] { return "locate in " + m_name; };
    if (!active())
        requireActive(op());
    // An edit ends even if the search then finds nothing.
    checkBrowseMode();
    if (fields.size() != values.size() || fields.isEmpty())
        throw DbError(op(), ErrBadState, QStringLiteral("%1 fields, %2 values").arg(fields.size()).arg(values.size()));
    // The cursor searches stored columns, so a calculated or lookup field is refused.
    for (const auto& f : fields)
        if (dataFieldIndex(f) < 0)
            throw DbError(op(), ErrFieldNotFound, QStringLiteral("%1 has no data field %2").arg(m_name, f));
    fire(beforeScroll, *this);
    auto r = cursorFind(fields, values, options);
    // beforeScroll has run by now, but afterScroll and the data change follow only a match.
    if (!r)
        return false; // the cursor stays where it was
    setRowFromCursor(std::move(r));
    fire(afterScroll, *this);
    notifyDataChange(nullptr);
    return true;
}

bool Dataset::locate(const QString& fields, const QVariant& value, LocateOptions options) {
    const QStringList fl = splitFieldList(fields);
    // A single field takes the value as it is. For "a;b" the value must hold a list of two, or the
    // check of the counts refuses it.
    if (fl.size() == 1)
        return locate(fl, QVariantList{value}, options);
    return locate(fl, value.toList(), options);
}

QVariant Dataset::lookup(const QString& keyFields, const QVariantList& values, const QString& resultField) {
    // Asks only for an open dataset and does not end an edit, so calculating one dataset cannot
    // post a row of another.
    requireActive("look up in " + m_name);
    return cursorLookup(splitFieldList(keyFields), values, resultField);
}

Bookmark Dataset::bookmark() const {
    if (!active() || !m_hasRow)
        return {};
    return Bookmark{m_key, true};
}

bool Dataset::bookmarkValid(const Bookmark& b) {
    if (!b.valid || !active())
        return false;
    // cursorGoto moves the cursor, so it is sent back to the row it stood on. The values, flags
    // and state of the dataset are not touched, and no event is fired.
    const qint64 keyBefore = m_key;
    const bool hadRow = m_hasRow;
    const bool found = cursorGoto(b.key).has_value();
    if (hadRow)
        cursorGoto(keyBefore);
    return found;
}

void Dataset::gotoBookmark(const Bookmark& b) {
    const QString op = "go to bookmark in " + m_name;
    requireBrowse(op);
    if (!b.valid)
        throw DbError(op, ErrBadState, QStringLiteral("the bookmark is empty"));
    fire(beforeScroll, *this);
    // A record deleted meanwhile raises an error here, and the dataset keeps its present row and
    // values.
    auto r = cursorGoto(b.key);
    if (!r) {
        throw DbError(op, ErrBadState, QStringLiteral("the bookmarked record no longer exists"));
    }
    setRowFromCursor(std::move(r));
    fire(afterScroll, *this);
    notifyDataChange(nullptr);
}

// ---- editing ------------------------------------------------------------

void Dataset::edit() {
    const QString op = "edit " + m_name;
    requireActive(op);
    // A second call keeps the running edit and its changes.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (!cursorEditable())
        throw DbError(op, ErrBadState, QStringLiteral("the dataset cannot be changed"));
    if (!m_hasRow) {
        // Editing an empty dataset starts a new row.
        insert();
        return;
    }
    // The row of the last post is kept only for postRefused; once a new edit begins it must not
    // come back over it.
    m_lastPost.reset();
    fire(beforeEdit, *this);
    // Another user editing the row refuses the edit; once locked, the edit
    // starts from the row as stored now.
    auto rowLock = cursorLockRow(m_key);
    auto fresh = cursorReread();
    // The throw also frees the row, as the lock is still held only by the local variable.
    if (!fresh)
        throw DbError(op, ErrBadState, QStringLiteral("the record was deleted by another user"));
    setValues(takeValues(*fresh));
    // The stored values become the old values of the edit; cancel and fieldOldValue use them.
    m_oldValues = m_values;
    m_changed.assign(m_dataFields.size(), false);
    m_modified = false;
    calculateFields();
    setState(DataSetState::Edit);
    // Handed over only when the edit stands, so that any error before this line gives the lock
    // back.
    m_rowLock = std::move(rowLock);
    fire(afterEdit, *this);
    notifyDataChange(nullptr);
}

void Dataset::beginInsert() {
    const QString op = "insert into " + m_name;
    requireBrowse(op);
    if (!cursorEditable())
        throw DbError(op, ErrBadState, QStringLiteral("the dataset cannot be changed"));
    m_lastPost.reset();
    fire(beforeInsert, *this);
    // The copy below needs the whole row; values still in the page would be saved as stale ones.
    readUnread();
    m_oldValues = m_values;
    setValues(QVariantList(static_cast<qsizetype>(m_dataFields.size())));
    m_changed.assign(m_dataFields.size(), false);
    // Set directly, because the sources should hear of the new row only when its defaults are in.
    // m_hasRow and m_key still describe the row before, to which cancel returns.
    m_state = DataSetState::Insert;
    try {
        // The link values go in before onNewRecord, so the handler can see or replace them. They
        // are written straight to the list, so onValidate and onChange do not run, but they are
        // marked for the write.
        for (const auto& [name, value] : linkValues()) {
            const int i = dataFieldIndex(name);
            if (i >= 0) {
                m_values[i] = convertToFieldType(value, m_dataFields[i]->dataType(), m_name + "." + name);
                m_changed[i] = true;
            }
        }
        fire(onNewRecord, *this);
    } catch (...) {
        // A failed default brings back the row before from m_oldValues, without asking the cursor.
        m_state = DataSetState::Browse;
        m_rowLock.reset();
        setValues(m_oldValues);
        m_oldValues.clear();
        m_changed.assign(m_dataFields.size(), false);
        throw;
    }
    // Defaults of a new row do not count as a change of its own.
    m_modified = false;
    calculateFields();
    notifyStateChange();
    notifyDataChange(nullptr);
    fire(afterInsert, *this);
}

void Dataset::append() { beginInsert(); }
void Dataset::insert() { beginInsert(); }

void Dataset::inOwnTransaction(void (Dataset::*write)()) {
    // A transaction already running is joined: its owner decides on the commit. Without a
    // connection, or with this setting off, the write is called directly.
    if (m_ownTransaction && m_connection && m_connection->isConnected() && !m_connection->inTransaction())
        m_connection->inTransaction([&] { (this->*write)(); });
    else
        (this->*write)();
}

void Dataset::post() {
    requireActive("post " + m_name);
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    inOwnTransaction(&Dataset::postRow);
}

void Dataset::postRow() {
    const QString op = "post " + m_name;
    fire(beforePost, *this);
    // Checked after beforePost, which may still fill in a missing value. The lists can be read
    // directly, since an edit or insert has no unread values.
    for (auto* f : m_dataFields)
        if (f->required && m_values[f->m_index].isNull())
            throw DbError(op, ErrRefused, QStringLiteral("field %1 must have a value").arg(f->fieldName()));
    if (m_rowLock)
        m_rowLock->endWithNextWrite(); // the save may give the lock back with its update
    // Copied before the write, since the steps after it replace all of these. postRefused needs
    // them to bring the edit back.
    PostedRow posted{m_key, m_state == DataSetState::Insert, m_values, m_oldValues, m_changed};
    // An error here leaves the state, the values and the marks as they are, so the user can
    // correct the row and post again. An update also passes on which columns changed.
    Row r = m_state == DataSetState::Insert ? cursorInsert(m_values) : cursorUpdate(m_key, m_values, m_changed);
    // An inserted row has its key only now.
    posted.key = r.key;
    m_lastPost = std::move(posted);
    m_hasRow = true;
    m_key = r.key;
    // The row is shown as the cursor returned it, which may differ from what was entered.
    setValues(takeValues(r));
    m_bof = m_eof = false;
    m_oldValues.clear();
    m_changed.assign(m_dataFields.size(), false);
    m_modified = false;
    // Set directly, so that calculated fields are ready before the sources are told.
    m_state = DataSetState::Browse;
    m_rowLock.reset();
    calculateFields();
    notifyStateChange();
    notifyDataChange(nullptr);
    fire(afterPost, *this);
}

void Dataset::postRefused(qint64 key) {
    // The refused edit returns only if the user is still browsing the row it came from. After
    // posting key 7 and moving to key 8, or starting another edit, the call does nothing.
    if (!m_lastPost || m_lastPost->key != key || m_state != DataSetState::Browse || !m_hasRow || m_key != key)
        return;
    // Moved out before the kept copy is cleared, so the same refusal cannot restore it twice.
    PostedRow posted = std::move(*m_lastPost);
    m_lastPost.reset();
    if (!posted.inserted) {
        // The refused update's row is edited again under its lock.
        try {
            m_rowLock = cursorLockRow(m_key);
        } catch (const DbError&) {
            // Without the lock the edit cannot go on; the dataset stays in browse mode.
            return;
        }
    }
    setValues(std::move(posted.values));
    m_oldValues = std::move(posted.oldValues);
    m_changed = std::move(posted.changed);
    // Leaving the row will try the post again instead of dropping the values.
    m_modified = true;
    m_state = posted.inserted ? DataSetState::Insert : DataSetState::Edit;
    calculateFields();
    notifyStateChange();
    notifyDataChange(nullptr);
}

void Dataset::cancel() {
    requireActive("cancel " + m_name);
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    fire(beforeCancel, *this);
    const bool wasInsert = m_state == DataSetState::Insert;
    m_state = DataSetState::Browse;
    m_rowLock.reset();
    if (wasInsert) {
        if (m_hasRow) {
            // Goes back to the row the insert started from, or to the first one if that row is
            // gone. If there was no row before, the dataset is empty again.
            auto r = cursorGoto(m_key);
            setRowFromCursor(r ? r : cursorFirst());
        } else {
            setRowFromCursor(std::nullopt);
        }
    } else {
        // The values from the start of the edit are at hand, so nothing is read again.
        setValues(m_oldValues);
        m_oldValues.clear();
        m_changed.assign(m_dataFields.size(), false);
        m_modified = false;
        calculateFields();
    }
    notifyStateChange();
    notifyDataChange(nullptr);
    fire(afterCancel, *this);
}

void Dataset::deleteRecord() {
    const QString op = "delete from " + m_name;
    requireActive(op);
    // A new row is not stored yet, so deleting it only drops the entry. A row being edited is
    // deleted without posting its changes.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (!m_hasRow)
        throw DbError(op, ErrBadState, QStringLiteral("the dataset is empty"));
    if (!cursorEditable())
        throw DbError(op, ErrBadState, QStringLiteral("the dataset cannot be changed"));
    inOwnTransaction(&Dataset::deleteRow);
}

void Dataset::deleteRow() {
    const QString op = "delete from " + m_name;
    // A row another user is editing cannot be deleted (its editor would lose
    // the edit); the lock holds from before the delete events, which may
    // delete other rows with it, until the row is gone.
    std::unique_ptr<TableLock> rowLock;
    try {
        rowLock = cursorLockRow(m_key);
    } catch (const DbError& e) {
        // The error then names the delete and not the lock, and keeps its kind for callers that
        // catch by type.
        rethrowUnder(op, e);
    }
    fire(beforeDelete, *this);
    // Gives the row to show next, or none when no row is left. If this or beforeDelete throws, the
    // local lock is released on the way out.
    auto next = cursorDelete(m_key);
    m_state = DataSetState::Browse;
    m_rowLock.reset();
    rowLock.reset();
    setRowFromCursor(next);
    notifyStateChange();
    notifyDataChange(nullptr);
    fire(afterDelete, *this);
}

void Dataset::checkBrowseMode() {
    if (!active()) // the text is built only for the error
        requireActive("end the edit of " + m_name);
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        // An untouched new row is cancelled, not stored: its defaults do not set m_modified. A
        // changed row is posted with all its events, and may be refused.
        if (m_modified)
            post();
        else
            cancel();
    }
}

void Dataset::refresh() {
    requireBrowse("refresh " + m_name);
    // Comes before the search, so the row is not taken from what the cursor held.
    cursorForget();
    std::optional<Row> r;
    if (m_hasRow)
        r = cursorGoto(m_key);
    // A row deleted meanwhile, or an empty dataset, leads to the first row. Scroll events are not
    // fired.
    if (!r)
        r = cursorFirst();
    setRowFromCursor(std::move(r));
    notifyDataChange(nullptr);
}

void Dataset::setFilter(const QString& f) {
    if (f == m_filter)
        return;
    m_filter = f;
    // With filtering off the text is only stored, and setFiltered puts it to use later.
    if (active() && m_filtered) {
        cursorFilterChanged();
        resetToFirst();
    }
}

void Dataset::setFiltered(bool f) {
    if (f == m_filtered)
        return;
    m_filtered = f;
    // Rows may appear or vanish with the filter, so the dataset starts again at the first row and
    // does not look for the present one.
    if (active()) {
        cursorFilterChanged();
        resetToFirst();
    }
}

} // namespace platform::db
