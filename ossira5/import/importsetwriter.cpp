// The set form's writer of the import's saving (see importrecordwriter.h).
#include "importdatamodule.h"
#include "importrecordwriter.h"
#include "importsql.h"

#include "calc/ages.h"
#include "core/dm.h"
#include "core/globals.h"
#include "rules/editlock.h"
#include "rules/rules_markers.h"
#include "rules/rules_patient.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/table.h"
#include "db/values.h"

#include <QDateTime>
#include <QScopeGuard>

#include <algorithm>
#include <climits>

namespace ossira5 {

using namespace platform::db;

namespace {

const QString kSaveOperation = QStringLiteral("save the imported values");

using Changes = TSetWriter::Changes;

// A change of a row waiting for its save: the last value of each column.
void setChange(Changes& changes, const QString& column, const QVariant& value) {
    for (auto& [c, v] : changes)
        if (c.compare(column, Qt::CaseInsensitive) == 0) {
            v = value;
            return;
        }
    changes.emplace_back(column, value);
}

void addChanges(Changes& into, const Changes& changes) {
    for (const auto& [c, v] : changes)
        setChange(into, c, v);
}

} // namespace

// The rows of a new record as the rules made them, inserted again with the
// keys of another record and the current time. A column the pattern leaves
// empty is left out of the insert (no column of these tables has a default).
struct TSetWriter::Pattern {
    QString table;
    QStringList columns;
    QVariantList values;
    QHash<QString, int> index; // by upper-cased name
    std::vector<int> filled;   // the columns with a value
    int patCol = -1, pregCol = -1, serialCol = -1, createdCol = -1, calculatedCol = -1;
    QString autoIncColumn; // the table's key, which the engine gives a new row
    mutable QHash<QByteArray, QString> insertSql; // by the columns set beside the filled ones (and the key)
    int at(const QString& column) const { return index.value(column.toUpper(), -1); }
    QVariant value(const QString& column) const {
        const int i = at(column);
        return i < 0 ? QVariant() : values[i];
    }
};

// What the writer holds of a pregnancy: the columns the import's save reads
// and writes, as stored (and as changed by this run).
struct TSetWriter::Pregnancy {
    qint64 handle = 0; // what the saving names it by: its PatPreg_ID, or a number below 0 until it is stored
    qint64 id = 0;
    qint64 patId = 0;
    QDate sampleDate;
    QVariant sampleCode;
    qint32 gawSample = 0;
    QDate edd;
    qint32 gaMethod = 0;
    QVariant refer1Id;
    QVariant userAbbrev;
    qint64 markId = 0;       // its first marker row in the marker table's order; 0 for none
    QVariantList lockValues; // that row's columns of MarkerLockColumns
    QHash<QString, QVariant> values, markValues; // of the rows as stored: columns the save writes, by upper-cased name
    qint64 riskId = 0;       // its first risk row; 0 for none
    QVariant ageRisk;        // that row's AgeRisk
    bool isNew = false;      // created in this run, with its linked rows
    // A new pregnancy is stored at the save of its record, its rows as the
    // pattern made them with the record's changes: until then, those changes.
    bool stored = true;
    int serial = 0;
    Changes changes, markChanges, riskChanges;
};

struct TSetWriter::Patient {
    qint64 handle = 0; // as for a pregnancy
    qint64 id = 0;
    QVariant lastName, firstName, dob, code;
    qint32 exportflag = 0;
    QHash<QString, QVariant> values; // of the row as stored: columns the save writes, by upper-cased name
    bool isNew = false;
    bool stored = true;
    Changes changes; // of a new patient until it is stored
    std::vector<Pregnancy> pregnancies; // in key order
    Pregnancy* pregnancy(qint64 handle) {
        for (Pregnancy& g : pregnancies)
            if (g.handle == handle)
                return &g;
        return nullptr;
    }
};

// The current record's edits: rows locked, columns changed.
struct TSetWriter::Pending {
    bool patient = false, pregnancy = false, mark = false, risk = false; // in edit
    QVariant oldLastName; // as stored when the patient's edit began
    Changes patientChanges, pregnancyChanges, markChanges, riskChanges;
    std::vector<std::unique_ptr<TableLock>> locks;
};

TSetWriter::TSetWriter(TdmKORDL& dl, const TImportSettings& settings)
    : m_dl(dl), m_dm(dl.Main), m_settings(settings),
      m_rereadLocked(dl.Main.OssiraConnection.engine().kind() == QLatin1String("server")) {
    Table& pat = m_dm.TblPatient;
    if (pat.active() && !pat.isEmpty())
        m_screenPatient = pat[QStringLiteral("Pat_ID")].value().toLongLong();
}

TSetWriter::~TSetWriter() {
    // The locks of the page and of the record in edit go back together.
    if (m_pending)
        for (auto& l : m_pending->locks)
            m_pageLocks.push_back(std::move(l));
    try {
        m_dm.OssiraConnection.engine().unlockRows(m_pageLocks);
    } catch (...) {
        // They end with the session at the latest; the saving's own error is the one to report.
        m_pageLocks.clear();
    }
}

namespace {

// The columns read of each row: those the save's rules read, and those it
// writes (a column is written only when its value changes).
const QStringList kPatientNames{"Pat_ID",     "LastName",       "FirstName",     "DOB",
                                "PatientCode", "Exportflag",    "LastSampleDate", "LastSampleCode"};
const QString kPatientColumns = kPatientNames.join(QLatin1String(", "));
const std::vector<FieldType> kPatientTypes{FieldType::Integer,   FieldType::FixedText, FieldType::FixedText,
                                           FieldType::Date,      FieldType::FixedText, FieldType::Integer,
                                           FieldType::Date,      FieldType::FixedText};
const QStringList kPregnancyNames{"PatPreg_ID",  "Pat_ID",    "SampleDate",  "SampleCode", "GAWSample", "EDD",
                                  "GAMethod_ID", "Refer1_ID", "UserAbbrev",  "AgeSampling", "AgeDelivery", "Refer1"};
const QString kPregnancyColumns = kPregnancyNames.join(QLatin1String(", "));
const std::vector<FieldType> kPregnancyTypes{FieldType::Integer,   FieldType::Integer,   FieldType::Date,
                                             FieldType::FixedText, FieldType::Integer,   FieldType::Date,
                                             FieldType::Integer,   FieldType::Integer,   FieldType::FixedText,
                                             FieldType::Double,    FieldType::Double,    FieldType::FixedText};

// The names of a row's columns upper-cased, as the values as stored are held by.
QStringList upperCased(const QStringList& names) {
    QStringList out;
    for (const QString& n : names)
        out << n.toUpper();
    return out;
}

QHash<QString, QVariant> storedValues(const QStringList& upperNames, const QVariantList& v, int from = 0) {
    QHash<QString, QVariant> out;
    out.reserve(upperNames.size());
    for (qsizetype i = 0; i < upperNames.size() && from + i < v.size(); ++i)
        out.insert(upperNames[i], v[from + i]);
    return out;
}

// Of the marker row: its keys, the columns the lock reads, the values.
QStringList markNames() {
    QStringList names;
    for (const char* c : MarkerLockColumns())
        names << QLatin1String(c);
    for (const char* c : kAnalyteColumns)
        names << QLatin1String(c);
    return names;
}
// The marker columns a save reads, of the table named `alias` in the select.
QString markColumns(const QString& alias = QStringLiteral("m")) {
    const QString of = alias + QLatin1Char('.');
    QStringList columns{of + QStringLiteral("PatPreg_ID"), of + QStringLiteral("PatMark_ID")};
    for (const QString& c : markNames())
        columns << of + c;
    return columns.join(QLatin1String(", "));
}
std::vector<FieldType> markTypes() {
    std::vector<FieldType> types{FieldType::Integer, FieldType::Integer};
    for (size_t i = 0; i < MarkerLockColumns().size(); ++i)
        types.push_back(i % 2 == 0 ? FieldType::Integer : FieldType::Double); // a list, its corrected MoM
    for (size_t i = 0; i < kAnalyteColumns.size(); ++i)
        types.push_back(FieldType::Double);
    return types;
}
void setMark(QVariantList& lockValues, QHash<QString, QVariant>& stored, const QVariantList& v) {
    static const QStringList names = upperCased(markNames());
    const qsizetype locks = static_cast<qsizetype>(MarkerLockColumns().size());
    lockValues = v.mid(2, locks);
    stored = storedValues(names, v, 2);
}

} // namespace

void TSetWriter::setPatient(Patient& p, const QVariantList& v) {
    p.id = p.handle = v[0].toLongLong();
    p.lastName = v[1];
    p.firstName = v[2];
    p.dob = v[3];
    p.code = v[4];
    p.exportflag = v[5].toInt();
    static const QStringList names = upperCased(kPatientNames);
    p.values = storedValues(names, v);
}

void TSetWriter::setPregnancy(Pregnancy& g, const QVariantList& v) {
    g.id = g.handle = v[0].toLongLong();
    g.patId = v[1].toLongLong();
    g.sampleDate = v[2].toDate();
    g.sampleCode = v[3];
    g.gawSample = v[4].toInt();
    g.edd = v[5].toDate();
    g.gaMethod = v[6].toInt();
    g.refer1Id = v[7];
    g.userAbbrev = v[8];
    static const QStringList names = upperCased(kPregnancyNames);
    g.values = storedValues(names, v);
}

QString TSetWriter::rowKey() const { return m_dm.OssiraConnection.engine().rowKeyColumn(); }

QVariantList TSetWriter::storedRow(const Table& table, const QString& what, const QString& columns, qint64 key,
                                   const std::vector<FieldType>& types) {
    SendNewRows(); // the read finds what the saving wrote
    const QString sql = QStringLiteral("SELECT %1 FROM %2 r WHERE r.%3 = ?")
                            .arg(columns, Connection::normalizeTableName(table.tableName()), rowKey());
    const RowSet rs =
        SelectRows(m_dm.OssiraConnection, QStringLiteral("read the %1 row again").arg(what), sql, {key}, types);
    if (rs.rows.empty())
        throw DbError("edit " + table.name(), ErrBadState, QStringLiteral("the record was deleted by another user"));
    return rs.rows.front();
}

void TSetWriter::reread(Patient& p) {
    setPatient(p, storedRow(m_dm.TblPatient, QStringLiteral("patient"), kPatientColumns, p.id, kPatientTypes));
}

void TSetWriter::reread(Pregnancy& g) {
    setPregnancy(g, storedRow(m_dm.TblPatPreg, QStringLiteral("pregnancy"), kPregnancyColumns, g.id, kPregnancyTypes));
    setMark(g.lockValues, g.markValues,
            storedRow(m_dm.TblPatMark, QStringLiteral("marker"), markColumns(QStringLiteral("r")), g.markId,
                      markTypes()));
    if (g.riskId != 0)
        g.ageRisk = storedRow(m_dm.TblPatRisk, QStringLiteral("risk"), QStringLiteral("AgeRisk"), g.riskId,
                              {FieldType::Double})[0];
}

void TSetWriter::Load(const std::vector<qint64>& patIds, const std::vector<Edit>& edits, const PageNames& pageNames) {
    SendNewRows();
    QHash<qint64, std::shared_ptr<Patient>> kept;
    if (m_current)
        kept.insert(m_current->handle, m_current);
    std::vector<qint64> toRead;
    for (qint64 id : patIds) {
        if (kept.contains(id))
            continue;
        if (auto it = m_patients.find(id); it != m_patients.end())
            kept.insert(id, *it);
        else
            toRead.push_back(id);
    }
    m_patients = std::move(kept);
    read(toRead);
    if (!m_rereadLocked)
        return;
    lockAhead(patIds, edits);
    // What was read before the locks is read again under them.
    for (qint64 id : toRead)
        m_patients.remove(id);
    read(toRead);
    PageNames names = pageNames;
    for (const auto& p : std::as_const(m_patients))
        if (p->stored) {
            if (!p->lastName.isNull())
                names.lastNames << p->lastName.toString();
            if (!p->firstName.isNull())
                names.firstNames << p->firstName.toString();
            if (p->dob.isValid())
                names.births << p->dob.toDate();
        }
    readDuplicates(names);
}

void TSetWriter::readDuplicates(const PageNames& pageNames) {
    SendNewRows();
    // A copy first: the names may be those of the read before (the read
    // again after the record tables wrote), which the reset below empties.
    const PageNames asked = pageNames;
    m_duplicates = Duplicates();
    m_duplicates.asked = asked;
    m_writtenSinceRead.clear();
    const auto distinct = [](const auto& values, auto& set) {
        QVariantList out;
        for (const auto& v : values)
            if (!set.contains(v)) {
                set.insert(v);
                out << QVariant(v);
            }
        return out;
    };
    QStringList lastNames;
    for (const QString& n : asked.lastNames)
        if (!n.isEmpty())
            lastNames << n;
    const QVariantList names = distinct(lastNames, m_duplicates.lastNames);
    const QVariantList firstNames = distinct(asked.firstNames, m_duplicates.firstNames);
    const QVariantList births = distinct(asked.births, m_duplicates.births);
    // The patients of the page's last names, of its first names and birth
    // dates where a statement takes them all (a patient without one among
    // them), with their pregnancies' sample dates.
    m_duplicates.everyFirstName = firstNames.size() > static_cast<qsizetype>(kKeysAtATime);
    m_duplicates.everyBirth = births.size() > static_cast<qsizetype>(kKeysAtATime);
    QString sql = QStringLiteral("SELECT p.Pat_ID, p.LastName, p.FirstName, p.DOB, g.SampleDate FROM OsPatient p "
                                 "JOIN OsPatPreg g ON g.Pat_ID = p.Pat_ID WHERE p.LastName IN (%1)")
                      .arg(KeyPlaceholders());
    const auto padded = [](const QVariantList& values, QMetaType::Type type) {
        QVariantList out = values;
        while (out.size() < static_cast<qsizetype>(kKeysAtATime))
            out << QVariant(QMetaType(type));
        return out;
    };
    QVariantList restriction;
    if (!m_duplicates.everyFirstName) {
        sql += QStringLiteral(" AND (p.FirstName IN (%1) OR p.FirstName IS NULL)").arg(KeyPlaceholders());
        restriction << padded(firstNames, QMetaType::QString);
    }
    if (!m_duplicates.everyBirth) {
        sql += QStringLiteral(" AND (p.DOB IN (%1) OR p.DOB IS NULL)").arg(KeyPlaceholders());
        restriction << padded(births, QMetaType::QDate);
    }
    QHash<qint64, size_t> at;
    for (qsizetype from = 0; from < names.size(); from += static_cast<qsizetype>(kKeysAtATime)) {
        QVariantList params = padded(names.mid(from, static_cast<qsizetype>(kKeysAtATime)), QMetaType::QString);
        params << restriction;
        for (const QVariantList& v :
             SelectRows(m_dm.OssiraConnection, QStringLiteral("check the imported patients for duplicates"), sql, params,
                        {FieldType::Integer, FieldType::FixedText, FieldType::FixedText, FieldType::Date, FieldType::Date})
                 .rows) {
            const qint64 id = v[0].toLongLong();
            auto it = at.constFind(id);
            if (it == at.constEnd()) {
                it = at.insert(id, m_duplicates.patients.size());
                m_duplicates.patients.push_back({id, v[1], v[2], v[3], {}});
            }
            m_duplicates.patients[*it].samples.push_back(v[4].toDate());
        }
    }
    for (size_t i = 0; i < m_duplicates.patients.size(); ++i) {
        const StoredName& q = m_duplicates.patients[i];
        m_duplicates.byName.insert(nameKey(q.lastName, q.firstName, q.dob), i);
    }
    m_duplicates.valid = true;
}

QString TSetWriter::nameKey(const QVariant& lastName, const QVariant& firstName, const QVariant& dob) {
    QString key;
    for (const QVariant* v : {&lastName, &firstName, &dob}) {
        key += v->isNull() ? QStringLiteral("\x01-") : QStringLiteral("\x01+");
        if (!v->isNull())
            key += v->typeId() == QMetaType::QDate ? v->toDate().toString(Qt::ISODate) : v->toString();
    }
    return key;
}

bool TSetWriter::duplicateFromPage(const Patient& p, const QDate& sampleDate, bool& unique) {
    if (!m_rereadLocked || p.lastName.isNull())
        return false;
    if (!m_duplicates.valid) {
        // The record tables wrote since the page's read.
        SendNewRows();
        readDuplicates(m_duplicates.asked);
    }
    if (!m_duplicates.lastNames.contains(p.lastName.toString()) ||
        !(m_duplicates.everyFirstName || p.firstName.isNull() ||
          m_duplicates.firstNames.contains(p.firstName.toString())) ||
        !(m_duplicates.everyBirth || p.dob.isNull() || m_duplicates.births.contains(p.dob.toDate())))
        return false;
    // Values compared as the database compares them: a null only with a null.
    const auto same = [](const QVariant& a, const QVariant& b) {
        return a.isNull() == b.isNull() && (a.isNull() || a == b);
    };
    const auto sameName = [&](const QVariant& last, const QVariant& first, const QVariant& dob) {
        return same(last, p.lastName) && same(first, p.firstName) && same(dob, p.dob);
    };
    unique = false;
    // The patients this saving wrote since the read as it left them, the others as read.
    QSet<qint64> held;
    for (const auto& q : m_patients) {
        if (!q->stored || !m_writtenSinceRead.contains(q->id))
            continue;
        held.insert(q->id);
        if ((p.stored && q->id == p.id) || !sameName(q->lastName, q->firstName, q->dob))
            continue;
        for (const Pregnancy& g : q->pregnancies)
            if (g.stored && g.sampleDate == sampleDate)
                return true;
    }
    const auto candidates = m_duplicates.byName.equal_range(nameKey(p.lastName, p.firstName, p.dob));
    for (auto c = candidates.first; c != candidates.second; ++c) {
        const StoredName& q = m_duplicates.patients[*c];
        if (held.contains(q.id) || (p.stored && q.id == p.id) || !sameName(q.lastName, q.firstName, q.dob))
            continue;
        for (const QDate& d : q.samples)
            if (d == sampleDate)
                return true;
    }
    unique = true;
    return true;
}

bool TSetWriter::fresh(const Table& table, qint64 key) const { return m_fresh.contains({table.tableName(), key}); }

void TSetWriter::lockAhead(const std::vector<qint64>& patIds, const std::vector<Edit>& edits) {
    // The patient rows, and of each row to save the pregnancy it goes to
    // (as the rows read now place it) with its marker row, and its risk row
    // when it clears derived values.
    std::vector<std::pair<QString, qint64>> rows;
    QSet<QPair<QString, qint64>> asked;
    const auto ask = [&](const Table& table, qint64 key) {
        if (key > 0 && !asked.contains({table.tableName(), key})) {
            asked.insert({table.tableName(), key});
            rows.emplace_back(table.tableName(), key);
        }
    };
    for (qint64 id : patIds)
        if (m_patients.contains(id))
            ask(m_dm.TblPatient, id);
    for (const Edit& e : edits) {
        const auto p = m_patients.value(e.patId);
        if (!p)
            continue;
        const int s = NearestSample(SamplesOf(e.patId), e.date);
        if (s < 0)
            continue;
        const Pregnancy& g = p->pregnancies[static_cast<size_t>(s)];
        ask(m_dm.TblPatPreg, g.id);
        ask(m_dm.TblPatMark, g.markId);
        if (e.clearsDerivedValues)
            ask(m_dm.TblPatRisk, g.riskId);
    }
    Engine& engine = m_dm.OssiraConnection.engine();
    std::vector<std::unique_ptr<TableLock>> locks = engine.lockRows(rows);
    // The rows of the page before go back once these are held (those of both pages stay held).
    engine.unlockRows(m_pageLocks);
    m_fresh.clear();
    for (size_t i = 0; i < rows.size(); ++i)
        if (locks[i]) {
            m_fresh.insert({rows[i].first, rows[i].second});
            m_pageLocks.push_back(std::move(locks[i]));
        }
}

void TSetWriter::read(const std::vector<qint64>& toRead) {
    Connection& c = m_dm.OssiraConnection;
    const QString op = QStringLiteral("read the records of the imported values");
    const QString key = c.engine().rowKeyColumn();
    // The first marker and risk rows of each pregnancy in the order the
    // record tables show them.
    const QString ofPregnancies =
        QStringLiteral("PatPreg_ID IN (SELECT g.PatPreg_ID FROM OsPatPreg g WHERE g.Pat_ID IN (%1))").arg(KeyPlaceholders());
    // The patients, their pregnancies, marker and risk rows of a chunk of keys.
    const std::vector<Engine::PlannedRead> reads{
        {QStringLiteral("SELECT %1 FROM OsPatient WHERE Pat_ID IN (%2)").arg(kPatientColumns, KeyPlaceholders()),
         {},
         kPatientTypes},
        {QStringLiteral("SELECT %1 FROM OsPatPreg WHERE Pat_ID IN (%2) ORDER BY Pat_ID, PatPreg_ID")
             .arg(kPregnancyColumns, KeyPlaceholders()),
         {},
         kPregnancyTypes},
        {QStringLiteral("SELECT %1 FROM OsPatMark m WHERE m.%2 ORDER BY m.PatPreg_ID, m.SampleDate, m.%3")
             .arg(markColumns(), ofPregnancies, key),
         {},
         markTypes()},
        {QStringLiteral("SELECT r.PatPreg_ID, r.PatRisk_ID, r.AgeRisk FROM OsPatRisks r WHERE r.%1 ORDER "
                        "BY r.PatPreg_ID, r.%2")
             .arg(ofPregnancies, key),
         {},
         {FieldType::Integer, FieldType::Integer, FieldType::Double}}};
    for (size_t at = 0; at < toRead.size(); at += kKeysAtATime) {
        const QVariantList ids = KeyChunk(toRead, at);
        // A server answers the four in one exchange once it knows them.
        std::vector<Engine::PlannedRead> planned = reads;
        for (Engine::PlannedRead& r : planned)
            r.params = ids;
        const quint64 ahead = c.engine().readAhead(planned);
        const auto forget = qScopeGuard([&] { c.engine().forgetReadsAhead(ahead); });
        const auto rowsOf = [&](const Engine::PlannedRead& r) { return SelectRows(c, op, r.sql, r.params, r.types).rows; };
        for (const QVariantList& v : rowsOf(planned[0])) {
            auto p = std::make_shared<Patient>();
            setPatient(*p, v);
            m_patients.insert(p->id, p);
        }
        for (const QVariantList& v : rowsOf(planned[1])) {
            const auto p = m_patients.find(v[1].toLongLong());
            if (p == m_patients.end())
                continue; // the pregnancies of a patient that is gone are not reached
            Pregnancy g;
            setPregnancy(g, v);
            (*p)->pregnancies.push_back(g);
        }
        QHash<qint64, Pregnancy*> byId;
        for (qint64 patId : toRead)
            if (const auto p = m_patients.value(patId))
                for (Pregnancy& g : p->pregnancies)
                    byId.insert(g.id, &g);
        for (const QVariantList& v : rowsOf(planned[2])) {
            Pregnancy* g = byId.value(v[0].toLongLong());
            if (!g || g->markId != 0)
                continue;
            g->markId = v[1].toLongLong();
            setMark(g->lockValues, g->markValues, v);
        }
        for (const QVariantList& v : rowsOf(planned[3])) {
            Pregnancy* g = byId.value(v[0].toLongLong());
            if (!g || g->riskId != 0)
                continue;
            g->riskId = v[1].toLongLong();
            g->ageRisk = v[2];
        }
    }
}

std::vector<TStoredSample> TSetWriter::SamplesOf(qint64 patId) const {
    std::vector<TStoredSample> out;
    if (const auto p = m_patients.value(patId))
        for (const Pregnancy& g : p->pregnancies)
            out.push_back({g.handle, g.sampleDate, {}});
    return out;
}

bool TSetWriter::NeedsRecordTables(qint64 patId, bool clearsDerivedValues) const {
    if (const auto p = m_patients.value(patId))
        for (const Pregnancy& g : p->pregnancies)
            if (g.markId == 0 || (clearsDerivedValues && g.riskId == 0))
                return true;
    return false;
}

// ---- values as the record tables' fields take them ----

QVariant TSetWriter::typed(const Table& table, const QString& column, const QVariant& value) const {
    const QPair<const Table*, QString> key{&table, column};
    auto found = m_columns.constFind(key);
    if (found == m_columns.constEnd())
        found = m_columns.insert(key, table.tableDef().column(column));
    const ColumnDef* c = *found;
    if (!c)
        throw DbError("set " + table.name() + QLatin1Char('.') + column, ErrFieldNotFound,
                      QStringLiteral("the field is not part of the open dataset"));
    const auto what = [&] { return table.name() + "." + c->name; };
    const QVariant v = convertToFieldType(value, c->type, what);
    if (c->type == FieldType::Double)
        requireFinite(v, what);
    if (c->type == FieldType::FixedText && !v.isNull() && v.toString().size() > c->size)
        throw DbError("set " + what(), ErrValueTooLong,
                      QStringLiteral("the value has %1 characters, the field holds %2").arg(v.toString().size()).arg(c->size));
    return v;
}

void TSetWriter::change(Changes& changes, const Table& table, const QString& column, const QVariant& value) const {
    setChange(changes, column, typed(table, column, value));
}

// ---- patterns ----

std::unique_ptr<TSetWriter::Pattern> TSetWriter::takePattern(const QString& table, const QString& keyColumn,
                                                             qint64 key) {
    SendNewRows(); // the read finds what the saving wrote
    Engine& e = m_dm.OssiraConnection.engine();
    const TableDef def = e.tableDef(table);
    auto p = std::make_unique<Pattern>();
    p->table = table;
    QStringList quoted;
    std::vector<FieldType> types;
    for (const ColumnDef& c : def.columns) {
        if (c.type == FieldType::AutoInc) {
            p->autoIncColumn = c.name;
            continue;
        }
        p->index.insert(c.name.toUpper(), static_cast<int>(p->columns.size()));
        p->columns << c.name;
        quoted << e.quoteIdentifier(c.name);
        types.push_back(c.type);
    }
    const RowSet rs = SelectRows(m_dm.OssiraConnection, QStringLiteral("read the new record's rows of ") + table,
                                 QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                     .arg(quoted.join(QLatin1String(", ")), e.qualifiedTable(table), keyColumn),
                                 {key}, types);
    if (rs.rows.size() != 1)
        throw DbError(kSaveOperation, ErrEngine,
                      QStringLiteral("the new record's row of %1 was not found (%2 rows)").arg(table).arg(rs.rows.size()));
    p->values = rs.rows.front();
    for (qsizetype i = 0; i < p->values.size(); ++i)
        if (!p->values[i].isNull())
            p->filled.push_back(static_cast<int>(i));
    p->patCol = p->at(QStringLiteral("Pat_ID"));
    p->pregCol = p->at(QStringLiteral("PatPreg_ID"));
    p->serialCol = table.compare(QLatin1String("OsPatPreg"), Qt::CaseInsensitive) == 0
                       ? p->at(QStringLiteral("PregSerialNum"))
                       : -1;
    p->createdCol = p->at(QStringLiteral("CreatedDate"));
    p->calculatedCol = p->at(QStringLiteral("CalculationDate"));
    return p;
}

void TSetWriter::TakePatientPattern(qint64 patId, qint64 pregId) {
    m_patientPattern = takePattern(QStringLiteral("OsPatient"), QStringLiteral("Pat_ID"), patId);
    m_miscPattern = takePattern(QStringLiteral("OspatMisc"), QStringLiteral("Pat_ID"), patId);
    if (!m_pregnancyPattern)
        TakePregnancyPattern(pregId);
}

void TSetWriter::TakePregnancyPattern(qint64 pregId) {
    m_pregnancyPattern = takePattern(QStringLiteral("OsPatPreg"), QStringLiteral("PatPreg_ID"), pregId);
    m_linkedPatterns.clear();
    // In the order the record tables create them.
    for (const char* t : {"OsPatScan", "OsPatBirth", "OsPatMark", "OsPatRisks"})
        m_linkedPatterns.push_back(takePattern(QLatin1String(t), QStringLiteral("PatPreg_ID"), pregId));
    // What a new pregnancy of the pattern holds of the columns the save reads.
    const Pattern& preg = *m_pregnancyPattern;
    m_newPregnancyHeld = std::make_unique<Pregnancy>();
    Pregnancy& g = *m_newPregnancyHeld;
    g.sampleDate = preg.value(QStringLiteral("SampleDate")).toDate();
    g.sampleCode = preg.value(QStringLiteral("SampleCode"));
    g.gawSample = preg.value(QStringLiteral("GAWSample")).toInt();
    g.edd = preg.value(QStringLiteral("EDD")).toDate();
    g.gaMethod = preg.value(QStringLiteral("GAMethod_ID")).toInt();
    g.refer1Id = preg.value(QStringLiteral("Refer1_ID"));
    g.userAbbrev = preg.value(QStringLiteral("UserAbbrev"));
    g.lockValues.clear();
    for (const char* c : MarkerLockColumns())
        g.lockValues << m_linkedPatterns[kMarkPattern]->value(QLatin1String(c));
    g.ageRisk = m_linkedPatterns[kRiskPattern]->value(QStringLiteral("AgeRisk"));
}

qint64 TSetWriter::insert(const Pattern& pattern, const QVariant& patId, const QVariant& pregId,
                          const QVariant& serial, const Changes& changes, const QDateTime& now) {
    // The pattern's filled columns, the keys, the times and the changes,
    // in the order of the table's columns.
    std::vector<std::pair<int, QVariant>> set{{pattern.patCol, patId},
                                              {pattern.pregCol, pregId},
                                              {pattern.serialCol, serial},
                                              {pattern.createdCol, now},
                                              {pattern.calculatedCol, now}};
    for (const auto& [column, value] : changes) {
        const int i = pattern.at(column);
        if (i < 0)
            throw DbError(kSaveOperation, ErrFieldNotFound,
                          QStringLiteral("the new row of %1 has no column %2").arg(pattern.table, column));
        set.emplace_back(i, value);
    }
    std::erase_if(set, [](const auto& s) { return s.first < 0; });
    // By column, the last value set for a column kept (a change after a key or a time).
    std::stable_sort(set.begin(), set.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<int, QVariant>> unique;
    for (auto& e : set) {
        if (!unique.empty() && unique.back().first == e.first)
            unique.back().second = std::move(e.second);
        else
            unique.push_back(std::move(e));
    }
    QByteArray key; // the columns set beside the pattern's filled ones
    for (const auto& [i, v] : unique)
        key += QByteArray::number(i) + ',';
    // The two lists merged in the order of the table's columns.
    QVariantList params;
    params.reserve(static_cast<qsizetype>(pattern.filled.size() + unique.size()));
    std::vector<int> columns;
    size_t f = 0, u = 0;
    while (f < pattern.filled.size() || u < unique.size()) {
        const int fi = f < pattern.filled.size() ? pattern.filled[f] : INT_MAX;
        const int ui = u < unique.size() ? unique[u].first : INT_MAX;
        if (ui <= fi) {
            params << unique[u].second;
            columns.push_back(ui);
            ++u;
            if (ui == fi)
                ++f;
        } else {
            params << pattern.values[fi];
            columns.push_back(fi);
            ++f;
        }
    }
    // An engine that sends writes later (a server) gets them with the new
    // row's key taken from the table's counter, and sends them together with
    // the statements that follow.
    Engine& e = m_dm.OssiraConnection.engine();
    const bool later = e.defersWrites() && !pattern.autoIncColumn.isEmpty();
    if (later)
        key += "key";
    QString& sql = pattern.insertSql[key];
    if (sql.isEmpty()) {
        QStringList names, marks;
        if (later) {
            names << e.quoteIdentifier(pattern.autoIncColumn);
            marks << QStringLiteral("?");
        }
        for (int i : columns) {
            names << e.quoteIdentifier(pattern.columns[i]);
            marks << QStringLiteral("?");
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(e.qualifiedTable(pattern.table), names.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    }
    const QVariant code = m_current ? m_current->code : QVariant();
    if (!later) {
        try {
            return RunStatement(m_dm.OssiraConnection, kSaveOperation, sql, params).lastInsertId;
        } catch (const DbError& error) {
            rethrowUnder(rowOperation(pattern.table, 0, code), error);
        }
    }
    const qint64 id = e.nextAutoIncValue(pattern.table, pattern.autoIncColumn);
    params.prepend(id);
    m_newRows[queueOf(pattern)].push_back({sql, std::move(params), rowOperation(pattern.table, id, code)});
    m_newRowKeys.insert({pattern.table.toLower(), id});
    return id;
}

size_t TSetWriter::queueOf(const Pattern& pattern) const {
    if (&pattern == m_patientPattern.get())
        return 0;
    if (&pattern == m_pregnancyPattern.get())
        return 1;
    for (size_t i = 0; i < m_linkedPatterns.size(); ++i)
        if (&pattern == m_linkedPatterns[i].get())
            return 2 + i;
    return m_newRows.size() - 1; // the misc row
}

void TSetWriter::SendNewRows() {
    Engine& e = m_dm.OssiraConnection.engine();
    for (auto& table : m_newRows) {
        for (const Waiting& w : table)
            e.executeLater(w.sql, w.params, w.operation);
        table.clear();
    }
    m_newRowKeys.clear();
    // Each row once: the rows of a table that write the same columns one after the other.
    for (WaitingUpdates& table : std::exchange(m_waitingUpdates, {})) {
        std::vector<QString> order;
        QHash<QString, std::vector<size_t>> byColumns;
        for (size_t i = 0; i < table.rows.size(); ++i) {
            QString columns;
            for (const auto& [c, v] : table.rows[i].second)
                columns += c + QLatin1Char(',');
            auto it = byColumns.find(columns);
            if (it == byColumns.end()) {
                order.push_back(columns);
                it = byColumns.insert(columns, {});
            }
            it->push_back(i);
        }
        for (const QString& columns : order)
            for (const size_t i : byColumns.value(columns))
                writeUpdate(table.table, table.rows[i].first, table.rows[i].second, table.operations[i]);
    }
}

// The new rows of the current patient, stored with the changes of their
// record in the order the record tables create them: the patient, each new
// pregnancy with its scan, birth, marker and risk rows, and a new patient's
// misc row after its first pregnancy.
void TSetWriter::storeNewRows(Patient& p) {
    const bool patientIsNew = !p.stored;
    const QDateTime now = QDateTime::currentDateTime();
    if (patientIsNew) {
        p.id = insert(*m_patientPattern, {}, {}, {}, p.changes, now);
        p.changes.clear();
        p.stored = true;
    }
    m_writtenSinceRead.insert(p.id);
    bool first = patientIsNew;
    for (Pregnancy& g : p.pregnancies) {
        if (g.stored)
            continue;
        g.patId = p.id;
        g.id = insert(*m_pregnancyPattern, p.id, {}, g.serial, g.changes, now);
        for (size_t i = 0; i < m_linkedPatterns.size(); ++i) {
            const Changes& changes = i == kMarkPattern ? g.markChanges : i == kRiskPattern ? g.riskChanges : Changes{};
            const qint64 id = insert(*m_linkedPatterns[i], p.id, g.id, {}, changes, now);
            if (i == kMarkPattern)
                g.markId = id;
            if (i == kRiskPattern)
                g.riskId = id;
        }
        g.changes.clear();
        g.markChanges.clear();
        g.riskChanges.clear();
        g.stored = true;
        if (first) {
            insert(*m_miscPattern, p.id, g.id, {}, {}, now);
            first = false;
        }
    }
}

// ---- the record ----

TSetWriter::Patient& TSetWriter::current() {
    if (!m_current)
        throw DbError(kSaveOperation, ErrBadState, QStringLiteral("no patient is current"));
    return *m_current;
}

TSetWriter::Pregnancy& TSetWriter::currentPregnancy() {
    Pregnancy* g = current().pregnancy(m_currentPreg);
    if (!g)
        throw DbError(kSaveOperation, ErrBadState, QStringLiteral("no pregnancy is current"));
    return *g;
}

void TSetWriter::lock(const Table& table, qint64 key) {
    m_pending->locks.push_back(m_dm.OssiraConnection.engine().lockRow(table.tableName(), key));
}

// What a pregnancy's save does to its patient row: the export flag, and the
// pregnancy's sample as the patient's last one.
void TSetWriter::notePregnancyOnPatient(const Pregnancy& g, Changes& patientChanges) {
    change(patientChanges, m_dm.TblPatient, QStringLiteral("Exportflag"), 1);
    if (g.sampleDate.isValid())
        change(patientChanges, m_dm.TblPatient, QStringLiteral("LastSampleDate"), g.sampleDate);
    change(patientChanges, m_dm.TblPatient, QStringLiteral("LastSampleCode"), g.sampleCode);
}

// The marker value of the lock's `column` the pregnancy holds (an empty
// value where it holds none); no value for a column the lock does not read.
std::optional<QVariant> TSetWriter::lockValue(const Pregnancy& g, QLatin1String column) {
    // The lock asks by the names it lists, as spelt there: those first.
    const auto& columns = MarkerLockColumns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (column == QLatin1String(columns[i]))
            return g.lockValues.value(static_cast<qsizetype>(i));
    for (size_t i = 0; i < columns.size(); ++i)
        if (column.compare(QLatin1String(columns[i]), Qt::CaseInsensitive) == 0)
            return g.lockValues.value(static_cast<qsizetype>(i));
    return std::nullopt;
}

// The record's lock as the rules' check of it finds it now.
void TSetWriter::checkLock() {
    const Pregnancy& g = currentPregnancy();
    m_lock = RecordLockOf(
        m_dm, QStringLiteral("TblPatPreg"),
        [&](const char* column) {
            return lockValue(g, QLatin1String(column)).value_or(QVariant());
        },
        g.gaMethod);
}

bool TSetWriter::gotoPatient(qint64 patId) {
    if (m_current && m_current->handle == patId)
        return true;
    settle();
    if (patId != m_screenPatient)
        RecalcInProgress = false; // as the patient table's move ends it
    m_current = m_patients.value(patId);
    m_currentPreg = 0;
    return m_current != nullptr;
}

std::pair<qint64, qint64> TSetWriter::createPatient() {
    if (!m_patientPattern || !m_miscPattern || !m_pregnancyPattern)
        throw DbError(kSaveOperation, ErrBadState, QStringLiteral("no pattern of a new patient was taken"));
    settle();
    // Stored at the save of its record, with what the record's rows bring.
    auto p = std::make_shared<Patient>();
    p->handle = --m_lastHandle;
    p->isNew = true;
    p->stored = false;
    p->lastName = m_patientPattern->value(QStringLiteral("LastName"));
    p->firstName = m_patientPattern->value(QStringLiteral("FirstName"));
    p->dob = m_patientPattern->value(QStringLiteral("DOB"));
    p->code = m_patientPattern->value(QStringLiteral("PatientCode"));
    p->exportflag = m_patientPattern->value(QStringLiteral("Exportflag")).toInt();
    m_patients.insert(p->handle, p);
    m_current = p;
    return {p->handle, addPregnancy(*p, 1)};
}

qint64 TSetWriter::createPregnancy(qint64 patId, int serial) {
    if (!m_pregnancyPattern)
        throw DbError(kSaveOperation, ErrBadState, QStringLiteral("no pattern of a new pregnancy was taken"));
    if (!gotoPatient(patId))
        throw DbError(kSaveOperation, ErrBadState, QStringLiteral("the patient %1 was not found").arg(patId));
    settle();
    Patient& p = current();
    const qint64 handle = addPregnancy(p, serial);
    if (p.isNew)
        return handle; // the new patient's pattern holds what the pregnancy's save does to it
    // The pregnancy's save: the patient row gets the export flag and the new
    // pregnancy's (empty) sample as its last one, and is saved with the
    // duplicate check, which runs against what is stored now; the row itself
    // is written with the record's next save.
    m_pending = std::make_unique<Pending>();
    editPatient();
    const Pregnancy& g = currentPregnancy();
    notePregnancyOnPatient(g, m_pending->patientChanges);
    checkDuplicate(p);
    return handle;
}

// A new pregnancy of the patient from the pattern, current; stored with its record.
qint64 TSetWriter::addPregnancy(Patient& patient, int serial) {
    Pregnancy g = *m_newPregnancyHeld;
    g.handle = --m_lastHandle;
    g.patId = patient.id;
    g.serial = serial;
    g.stored = false;
    g.isNew = true;
    g.markId = g.riskId = -1; // its marker and risk rows come with it
    patient.pregnancies.push_back(g);
    m_currentPreg = g.handle;
    checkLock();
    return g.handle;
}

void TSetWriter::gotoPregnancy(qint64 handle) {
    if (m_currentPreg == handle)
        return;
    settle();
    if (!current().pregnancy(handle))
        throw DbError(kSaveOperation, ErrEngine, QStringLiteral("the pregnancy %1 was not found").arg(handle));
    m_currentPreg = handle;
    checkLock();
}

void TSetWriter::editPatient() {
    Patient& p = current();
    if (!m_pending)
        m_pending = std::make_unique<Pending>();
    if (m_pending->patient)
        return;
    if (p.stored && !p.isNew) {
        lock(m_dm.TblPatient, p.id);
        if (m_rereadLocked && !fresh(m_dm.TblPatient, p.id))
            reread(p);
    }
    m_pending->patient = true;
    m_pending->oldLastName = p.lastName;
}

void TSetWriter::store(const TWorkRow& row, int marker) {
    Patient& p = current();
    Pregnancy& g = currentPregnancy();
    if (g.markId == 0 || (row.delRisk == 1 && g.riskId == 0))
        throw std::logic_error("a pregnancy without its marker or risk row is saved through the record tables");
    if (!m_pending)
        m_pending = std::make_unique<Pending>();
    Pending& pending = *m_pending;
    Table& pat = m_dm.TblPatient;
    Table& preg = m_dm.TblPatPreg;
    Table& mark = m_dm.TblPatMark;

    // The imported name, birth date and code; an empty one never replaces a
    // stored one. A locked record's last name keeps the value it had when
    // its edit began (the lock as the rules' last check left it).
    if (row.useDBName.has_value() && !*row.useDBName) {
        editPatient();
        const bool nameless = row.lastname.isEmpty() && row.firstname.isEmpty() && !row.birth.isValid();
        QString last = row.lastname;
        if (nameless && (m_settings.createNameFromPatId || m_settings.createNameFromLabId) && p.lastName.isNull())
            last = row.patId;
        if (!last.isEmpty()) {
            QVariant now = typed(pat, QStringLiteral("LastName"), last);
            const QVariant& old = pending.oldLastName;
            if (!(m_lock.mediansCurrent && m_lock.protocolMatch) && (old.isNull() != now.isNull() || old != now))
                now = old;
            p.lastName = now;
            setChange(pending.patientChanges, QStringLiteral("LastName"), now);
        }
        if (!row.firstname.isEmpty()) {
            p.firstName = typed(pat, QStringLiteral("FirstName"), row.firstname);
            setChange(pending.patientChanges, QStringLiteral("FirstName"), p.firstName);
        }
        if (row.birth.isValid()) {
            p.dob = typed(pat, QStringLiteral("DOB"), row.birth);
            setChange(pending.patientChanges, QStringLiteral("DOB"), p.dob);
        }
        if (!row.patId.isEmpty()) {
            p.code = typed(pat, QStringLiteral("PatientCode"), row.patId);
            setChange(pending.patientChanges, QStringLiteral("PatientCode"), p.code);
        }
    }
    // The rows the record's edit locks; a row is read again once locked
    // where another workstation may have changed it meanwhile.
    if (!pending.pregnancy) {
        if (!g.isNew)
            lock(preg, g.id);
        pending.pregnancy = true;
    }
    if (!pending.mark) {
        if (!g.isNew) {
            lock(mark, g.markId);
            if (m_rereadLocked && !(fresh(preg, g.id) && fresh(mark, g.markId)))
                reread(g);
        }
        pending.mark = true;
    }
    change(pending.markChanges, mark, QLatin1String(kAnalyteColumns[static_cast<size_t>(marker)]), row.analyt);
    if (m_settings.useSamplingDate && row.date.isValid()) {
        g.sampleDate = row.date;
        change(pending.pregnancyChanges, preg, QStringLiteral("SampleDate"), g.sampleDate);
    }
    const TMaternalAges ages =
        MaternalAgesOf(p.dob.toDate(), g.sampleDate, g.gawSample, g.edd, QDateTime::currentDateTime());
    if (ages.dobMoved) {
        editPatient();
        p.dob = typed(pat, QStringLiteral("DOB"), ages.dob);
        setChange(pending.patientChanges, QStringLiteral("DOB"), p.dob);
    }
    change(pending.pregnancyChanges, preg, QStringLiteral("AgeSampling"), ages.sampling ? QVariant(*ages.sampling) : QVariant());
    change(pending.pregnancyChanges, preg, QStringLiteral("AgeDelivery"), ages.delivery ? QVariant(*ages.delivery) : QVariant());
    // The changes of the pregnancy row are checked against the lock.
    checkLock();
    // The derived values of a replaced value are cleared (the risk row's save recomputes what its rule does).
    if (row.delRisk == 1) {
        if (!pending.risk) {
            if (!g.isNew)
                lock(m_dm.TblPatRisk, g.riskId);
            pending.risk = true;
        }
        for (const QString& c : DerivedMarkColumns())
            setChange(pending.markChanges, c, QVariant());
        const auto& lockColumns = MarkerLockColumns();
        for (size_t i = 0; i < lockColumns.size(); ++i)
            if (DerivedMarkColumns().contains(QLatin1String(lockColumns[i]), Qt::CaseInsensitive))
                g.lockValues[static_cast<qsizetype>(i)] = QVariant();
        for (const QString& c : DerivedRiskColumns())
            setChange(pending.riskChanges, c, QVariant());
    }
}

void TSetWriter::update(const QString& table, qint64 key, const Changes& changes, QHash<QString, QVariant>* stored) {
    // A column that keeps its value is not written (its indexes stay as they are).
    Changes columns;
    for (const auto& [c, v] : changes) {
        if (stored) {
            const QString name = c.toUpper();
            if (const auto it = stored->constFind(name);
                it != stored->constEnd() && it->isNull() == v.isNull() && (v.isNull() || *it == v))
                continue;
            stored->insert(name, v);
        }
        columns.emplace_back(c, v);
    }
    if (columns.empty())
        return;
    // A row still waiting for its insert goes first.
    if (m_newRowKeys.contains({table.toLower(), key}))
        SendNewRows();
    const QVariant code = m_current ? m_current->code : QVariant();
    if (!m_dm.OssiraConnection.engine().defersWrites()) {
        writeUpdate(table, key, columns, QString());
        return;
    }
    // It waits with the new rows, to go with the other rows of its table.
    auto waiting = std::find_if(m_waitingUpdates.begin(), m_waitingUpdates.end(),
                                [&](const WaitingUpdates& w) { return w.table == table; });
    if (waiting == m_waitingUpdates.end())
        waiting = m_waitingUpdates.insert(m_waitingUpdates.end(), WaitingUpdates{table, {}, {}, {}});
    if (const auto at = waiting->at.constFind(key); at != waiting->at.constEnd()) {
        addChanges(waiting->rows[*at].second, columns);
        return;
    }
    waiting->at.insert(key, waiting->rows.size());
    waiting->rows.emplace_back(key, std::move(columns));
    waiting->operations.push_back(rowOperation(table, key, code));
}

QString TSetWriter::rowOperation(const QString& table, qint64 key, const QVariant& code) {
    const QString who = TextOf(code);
    return (who.isEmpty() ? kSaveOperation : kSaveOperation + QStringLiteral(" of ") + who) +
           (key > 0 ? QStringLiteral(" (%1 row %2)").arg(table).arg(key) : QStringLiteral(" (a new row of %1)").arg(table));
}

void TSetWriter::writeUpdate(const QString& table, qint64 key, const Changes& columns, const QString& operation) {
    // One text a table and set of columns, kept prepared by the engine.
    QString statement = table;
    QVariantList values;
    values.reserve(static_cast<qsizetype>(columns.size() + 1));
    for (const auto& [c, v] : columns) {
        statement += QLatin1Char(',') + c;
        values << v;
    }
    values << key;
    Engine& e = m_dm.OssiraConnection.engine();
    QString& sql = m_updateSql[statement];
    if (sql.isEmpty()) {
        QStringList sets;
        for (const auto& [c, v] : columns)
            sets << e.quoteIdentifier(c) + QStringLiteral(" = ?");
        // By the row key (the auto-increment key of these tables), which both engines index.
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                  .arg(e.qualifiedTable(table), sets.join(QLatin1String(", ")), e.rowKeyColumn());
    }
    // An engine that sends writes later (a server) sends the update together
    // with the statements that follow.
    if (!operation.isEmpty()) {
        e.executeLater(sql, values, operation);
        return;
    }
    try {
        RunStatement(m_dm.OssiraConnection, kSaveOperation, sql, values);
    } catch (const DbError& error) {
        rethrowUnder(rowOperation(table, key, m_current ? m_current->code : QVariant()), error);
    }
}

void TSetWriter::checkDuplicate(const Patient& p) {
    const Pregnancy* g = const_cast<Patient&>(p).pregnancy(m_currentPreg);
    const QVariant sampleDate = g && g->sampleDate.isValid() ? QVariant(g->sampleDate) : QVariant();
    // A patient not stored yet is no duplicate of its own.
    if (bool unique = true; duplicateFromPage(p, sampleDate.toDate(), unique)) {
        if (!unique)
            throw DuplicatePatientError();
        return;
    }
    SendNewRows(); // the check reads what is stored
    if (!IsPatientUnique(m_dm, p.lastName, p.firstName, p.dob, p.stored ? QVariant(p.id) : QVariant(), sampleDate))
        throw DuplicatePatientError();
}

void TSetWriter::writePatient(Patient& p, Changes& changes) {
    m_writtenSinceRead.insert(p.id);
    if (p.stored)
        update(QStringLiteral("OsPatient"), p.id, changes, &p.values);
    else
        addChanges(p.changes, changes);
    changes.clear();
}

void TSetWriter::writePregnancy(Pregnancy& g, Changes& changes) {
    m_writtenSinceRead.insert(g.patId);
    if (g.stored)
        update(QStringLiteral("OsPatPreg"), g.id, changes, &g.values);
    else
        addChanges(g.changes, changes);
    changes.clear();
}

// The patient row's save: Exportflag 1, the duplicate check against what is
// stored now (with the current pregnancy's sample date), then the row; after
// it the current pregnancy gets the user's stamp, saved at once without its
// own rules (a pregnancy still in edit with all its changes).
void TSetWriter::postPatient() {
    Patient& p = current();
    Pending& pending = *m_pending;
    change(pending.patientChanges, m_dm.TblPatient, QStringLiteral("Exportflag"), 1);
    checkDuplicate(p);
    writePatient(p, pending.patientChanges);
    p.exportflag = 1;
    pending.patient = false;
    if (Pregnancy* g = p.pregnancy(m_currentPreg);
        g && g->userAbbrev.toString() != CurrentUserName && g->patId != 0) {
        g->userAbbrev = CurrentUserName;
        change(pending.pregnancyChanges, m_dm.TblPatPreg, QStringLiteral("UserAbbrev"), CurrentUserName);
        writePregnancy(*g, pending.pregnancyChanges);
        pending.pregnancy = false;
    }
}

// The patient row's export flag after the save of one of its record's rows
// (SetPatientExportFlag): saved when it is 0.
void TSetWriter::setExportFlag() {
    Patient& p = current();
    if (p.exportflag != 0)
        return;
    editPatient();
    change(m_pending->patientChanges, m_dm.TblPatient, QStringLiteral("Exportflag"), 1);
    postPatient();
}

// The risk row's save: its rule, on the row as stored and its changes, and
// the marker row's corrected MoMs as they are now.
void TSetWriter::saveRisk(Pregnancy& g) {
    Pending& pending = *m_pending;
    struct Values final : TRiskRowValues {
        TSetWriter& writer;
        Pregnancy& g;
        Changes& changes;
        Values(TSetWriter& w, Pregnancy& g, Changes& c) : writer(w), g(g), changes(c) {}
        QVariant Risk(const QString& column) override {
            for (const auto& [c, v] : changes)
                if (c.compare(column, Qt::CaseInsensitive) == 0)
                    return v;
            if (column.compare(QLatin1String("AgeRisk"), Qt::CaseInsensitive) == 0)
                return g.ageRisk;
            throw DbError(kSaveOperation, ErrFieldNotFound,
                          QStringLiteral("the risk row's save reads %1, which the import does not hold").arg(column));
        }
        void SetRisk(const QString& column, const QVariant& value) override {
            writer.change(changes, writer.m_dm.TblPatRisk, column, value);
        }
        double Mark(const QString& column) override {
            const QByteArray name = column.toLatin1();
            if (const std::optional<QVariant> v = lockValue(g, QLatin1String(name)))
                return v->toDouble();
            throw DbError(kSaveOperation, ErrFieldNotFound,
                          QStringLiteral("the risk row's save reads %1, which the import does not hold").arg(column));
        }
    } values(*this, g, pending.riskChanges);
    SaveRiskRow(m_dm, values);
    if (g.stored)
        update(QStringLiteral("OsPatRisks"), g.riskId, pending.riskChanges);
    else
        addChanges(g.riskChanges, pending.riskChanges);
    pending.riskChanges.clear();
    pending.risk = false;
}

const QHash<qint64, QVariant>& TSetWriter::doctorCodes() {
    if (!m_doctorCodes) {
        m_doctorCodes.emplace();
        for (const QVariantList& v :
             SelectRows(m_dm.OssiraConnection, QStringLiteral("read the referring doctors' codes"),
                        QStringLiteral("SELECT Refer_ID, DoctorCode FROM OsRefer ORDER BY Refer_ID"), {},
                        {FieldType::Integer, FieldType::FixedText})
                 .rows)
            if (!m_doctorCodes->contains(v[0].toLongLong()))
                m_doctorCodes->insert(v[0].toLongLong(), v[1]);
    }
    return *m_doctorCodes;
}

// Saves the record in the order of the rules: the risk row, the pregnancy
// (and after it the patient), the marker row, the patient.
void TSetWriter::settle() {
    if (!m_pending) {
        if (m_current)
            storeNewRows(*m_current);
        return;
    }
    Pending& pending = *m_pending;
    Patient& p = current();
    Table& preg = m_dm.TblPatPreg;
    if (pending.risk) {
        saveRisk(currentPregnancy());
        setExportFlag();
    }
    if (pending.pregnancy) {
        Pregnancy& g = currentPregnancy();
        // The pregnancy's save: the referring doctor's code while the record
        // is not locked, and the user's stamp.
        if (m_lock.mediansCurrent && m_lock.protocolMatch && !g.refer1Id.isNull()) {
            const auto& codes = doctorCodes();
            if (const auto it = codes.constFind(g.refer1Id.toLongLong()); it != codes.constEnd())
                change(pending.pregnancyChanges, preg, QStringLiteral("Refer1"), *it);
            g.userAbbrev = CurrentUserName;
            change(pending.pregnancyChanges, preg, QStringLiteral("UserAbbrev"), CurrentUserName);
        }
        // The patient's save that follows stamps the pregnancy with the user.
        if (g.userAbbrev.toString() != CurrentUserName && g.patId != 0) {
            g.userAbbrev = CurrentUserName;
            change(pending.pregnancyChanges, preg, QStringLiteral("UserAbbrev"), CurrentUserName);
        }
        writePregnancy(g, pending.pregnancyChanges);
        pending.pregnancy = false;
        // After it the patient row: the export flag (when it is 0, saved
        // first with the same duplicate check, which this save repeats), the
        // last sample, saved.
        editPatient();
        notePregnancyOnPatient(g, pending.patientChanges);
        postPatient();
    }
    if (pending.mark) {
        Pregnancy& g = currentPregnancy();
        if (g.stored)
            update(QStringLiteral("OsPatMark"), g.markId, pending.markChanges, &g.markValues);
        else
            addChanges(g.markChanges, pending.markChanges);
        pending.markChanges.clear();
        pending.mark = false;
        setExportFlag();
    }
    if (pending.patient && !pending.patientChanges.empty())
        postPatient();
    storeNewRows(p);
    // The row locks end with the edits (the connection keeps some until the commit).
    m_pending.reset();
}

} // namespace ossira5
