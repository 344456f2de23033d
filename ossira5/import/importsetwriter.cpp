// The set form's writer of the import's saving (see importrecordwriter.h).
#include "importdatamodule.h"
#include "importrecordwriter.h"
#include "importsql.h"

#include "calc/ages.h"
#include "core/dm.h"
#include "core/globals.h"
#include "rules/editlock.h"
#include "rules/rules_patient.h"

#include "db/dberror.h"
#include "db/table.h"
#include "db/values.h"

#include <QDateTime>

namespace ossira5 {

using namespace platform::db;

namespace {

const QString kSaveOperation = QStringLiteral("save the imported values");

// A change of a row waiting for its save: the last value of each column.
using Changes = std::vector<std::pair<QString, QVariant>>;
void setChange(Changes& changes, const QString& column, const QVariant& value) {
    for (auto& [c, v] : changes)
        if (c == column) {
            v = value;
            return;
        }
    changes.emplace_back(column, value);
}

QVariant nullDouble() { return QVariant(QMetaType(QMetaType::Double)); }

int columnIndex(const QStringList& columns, QStringView name) {
    for (qsizetype i = 0; i < columns.size(); ++i)
        if (columns[i].compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// The rows of a new record as the rules made them, inserted again with the
// keys of another record and the current time.
struct TSetWriter::Pattern {
    QString insertSql;
    QStringList columns;
    QVariantList values; // one a column of insertSql
    int patCol = -1, pregCol = -1, serialCol = -1, createdCol = -1, calculatedCol = -1;
    QVariant value(const QString& column) const {
        const int i = columnIndex(columns, column);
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
    bool isNew = false;      // created in this run, with its marker row
    // A new pregnancy is stored at the save of its record, its rows as the
    // pattern made them with the record's changes: until then, those changes.
    bool stored = true;
    int serial = 0;
    Changes changes, markChanges;
};

struct TSetWriter::Patient {
    qint64 handle = 0; // as for a pregnancy
    qint64 id = 0;
    QVariant lastName, firstName, dob, code;
    qint32 exportflag = 0;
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
    bool patient = false, pregnancy = false, mark = false; // in edit
    QVariant oldLastName;                                   // as stored when the patient's edit began
    Changes patientChanges, pregnancyChanges, markChanges;
    TRecordLock lock; // the record's lock as the rules' last check of it left it
    std::vector<std::unique_ptr<TableLock>> locks;
};

TSetWriter::TSetWriter(TdmKORDL& dl, const TImportSettings& settings)
    : m_dl(dl), m_dm(dl.Main), m_settings(settings),
      m_rereadLocked(dl.Main.OssiraConnection.engine().kind() == QLatin1String("server")) {
    Table& pat = m_dm.TblPatient;
    if (pat.active() && !pat.isEmpty())
        m_screenPatient = pat[QStringLiteral("Pat_ID")].value().toLongLong();
}

TSetWriter::~TSetWriter() = default;

namespace {

const QString kPatientColumns = QStringLiteral("Pat_ID, LastName, FirstName, DOB, PatientCode, Exportflag");
const std::vector<FieldType> kPatientTypes{FieldType::Integer,   FieldType::FixedText, FieldType::FixedText,
                                           FieldType::Date,      FieldType::FixedText, FieldType::Integer};
const QString kPregnancyColumns =
    QStringLiteral("PatPreg_ID, Pat_ID, SampleDate, SampleCode, GAWSample, EDD, GAMethod_ID, Refer1_ID, UserAbbrev");
const std::vector<FieldType> kPregnancyTypes{FieldType::Integer, FieldType::Integer,   FieldType::Date,
                                             FieldType::FixedText, FieldType::Integer, FieldType::Date,
                                             FieldType::Integer, FieldType::Integer,   FieldType::FixedText};

QString markColumns() {
    QStringList columns{QStringLiteral("m.PatPreg_ID"), QStringLiteral("m.PatMark_ID")};
    for (const char* c : MarkerLockColumns())
        columns << QStringLiteral("m.") + QLatin1String(c);
    return columns.join(QLatin1String(", "));
}
std::vector<FieldType> markTypes() {
    std::vector<FieldType> types{FieldType::Integer, FieldType::Integer};
    for (size_t i = 0; i < MarkerLockColumns().size(); ++i)
        types.push_back(i % 2 == 0 ? FieldType::Integer : FieldType::Double); // a list, its corrected MoM
    return types;
}

void setPatientValues(QVariant& lastName, QVariant& firstName, QVariant& dob, QVariant& code, qint32& exportflag,
                      const QVariantList& v) {
    lastName = v[1];
    firstName = v[2];
    dob = v[3];
    code = v[4];
    exportflag = v[5].toInt();
}

} // namespace

void TSetWriter::setPatient(Patient& p, const QVariantList& v) {
    p.id = p.handle = v[0].toLongLong();
    setPatientValues(p.lastName, p.firstName, p.dob, p.code, p.exportflag, v);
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
}

void TSetWriter::reread(Patient& p) {
    const RowSet rs = SelectRows(m_dm.OssiraConnection, QStringLiteral("read the patient row again"),
                                 QStringLiteral("SELECT %1 FROM OsPatient WHERE Pat_ID = ?").arg(kPatientColumns),
                                 {p.id}, kPatientTypes);
    if (rs.rows.empty())
        throw DbError("edit " + m_dm.TblPatient.name(), ErrBadState, QStringLiteral("the record was deleted by another user"));
    setPatient(p, rs.rows.front());
}

void TSetWriter::reread(Pregnancy& g) {
    Connection& c = m_dm.OssiraConnection;
    const RowSet rs = SelectRows(c, QStringLiteral("read the pregnancy row again"),
                                 QStringLiteral("SELECT %1 FROM OsPatPreg WHERE PatPreg_ID = ?").arg(kPregnancyColumns),
                                 {g.id}, kPregnancyTypes);
    if (rs.rows.empty())
        throw DbError("edit " + m_dm.TblPatPreg.name(), ErrBadState, QStringLiteral("the record was deleted by another user"));
    setPregnancy(g, rs.rows.front());
    const RowSet marks = SelectRows(c, QStringLiteral("read the marker row again"),
                                    QStringLiteral("SELECT %1 FROM OsPatMark m WHERE m.PatMark_ID = ?").arg(markColumns()),
                                    {g.markId}, markTypes());
    if (marks.rows.empty())
        throw DbError("edit " + m_dm.TblPatMark.name(), ErrBadState, QStringLiteral("the record was deleted by another user"));
    g.lockValues = marks.rows.front().mid(2);
}

void TSetWriter::Load(const std::vector<qint64>& patIds) {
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
    Connection& c = m_dm.OssiraConnection;
    const QString op = QStringLiteral("read the records of the imported values");
    const QString key = c.engine().rowKeyColumn();
    for (size_t at = 0; at < toRead.size(); at += kKeysAtATime) {
        const QVariantList ids = KeyChunk(toRead, at);
        for (const QVariantList& v :
             SelectRows(c, op, QStringLiteral("SELECT %1 FROM OsPatient WHERE Pat_ID IN (%2)").arg(kPatientColumns, KeyPlaceholders()),
                        ids, kPatientTypes)
                 .rows) {
            auto p = std::make_shared<Patient>();
            setPatient(*p, v);
            m_patients.insert(p->id, p);
        }
        QHash<qint64, Pregnancy*> byId;
        for (const QVariantList& v :
             SelectRows(c, op,
                        QStringLiteral("SELECT %1 FROM OsPatPreg WHERE Pat_ID IN (%2) ORDER BY Pat_ID, PatPreg_ID")
                            .arg(kPregnancyColumns, KeyPlaceholders()),
                        ids, kPregnancyTypes)
                 .rows) {
            const auto p = m_patients.find(v[1].toLongLong());
            if (p == m_patients.end())
                continue; // the pregnancies of a patient that is gone are not reached
            Pregnancy g;
            setPregnancy(g, v);
            (*p)->pregnancies.push_back(g);
        }
        for (auto& p : m_patients)
            for (Pregnancy& g : p->pregnancies)
                if (g.stored)
                    byId.insert(g.id, &g);
        // The first marker row of each pregnancy in the order the marker table shows them.
        for (const QVariantList& v :
             SelectRows(c, op,
                        QStringLiteral("SELECT %1 FROM OsPatMark m WHERE m.PatPreg_ID IN (SELECT g.PatPreg_ID FROM "
                                       "OsPatPreg g WHERE g.Pat_ID IN (%2)) ORDER BY m.PatPreg_ID, m.SampleDate, m.%3")
                            .arg(markColumns(), KeyPlaceholders(), key),
                        ids, markTypes())
                 .rows) {
            Pregnancy* g = byId.value(v[0].toLongLong());
            if (!g || g->markId != 0)
                continue;
            g->markId = v[1].toLongLong();
            g->lockValues = v.mid(2);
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

bool TSetWriter::NeedsRecordTables(qint64 patId) const {
    if (const auto p = m_patients.value(patId))
        for (const Pregnancy& g : p->pregnancies)
            if (g.markId == 0)
                return true;
    return false;
}

// ---- patterns ----

std::unique_ptr<TSetWriter::Pattern> TSetWriter::takePattern(const QString& table, const QString& keyColumn,
                                                             qint64 key) {
    Engine& e = m_dm.OssiraConnection.engine();
    const TableDef def = e.tableDef(table);
    auto p = std::make_unique<Pattern>();
    QStringList quoted, marks;
    std::vector<FieldType> types;
    for (const ColumnDef& c : def.columns) {
        if (c.type == FieldType::AutoInc)
            continue;
        p->columns << c.name;
        quoted << e.quoteIdentifier(c.name);
        marks << QStringLiteral("?");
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
    p->insertSql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                       .arg(e.qualifiedTable(table), quoted.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    const auto at = [&](const char* column) {
        return columnIndex(p->columns, QString::fromLatin1(column));
    };
    p->patCol = at("Pat_ID");
    p->pregCol = at("PatPreg_ID");
    p->serialCol = table.compare(QLatin1String("OsPatPreg"), Qt::CaseInsensitive) == 0 ? at("PregSerialNum") : -1;
    p->createdCol = at("CreatedDate");
    p->calculatedCol = at("CalculationDate");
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
}

qint64 TSetWriter::insert(const Pattern& pattern, const QVariant& patId, const QVariant& pregId,
                          const QVariant& serial, const Changes& changes) {
    QVariantList values = pattern.values;
    const QDateTime now = QDateTime::currentDateTime();
    if (pattern.patCol >= 0)
        values[pattern.patCol] = patId;
    if (pattern.pregCol >= 0)
        values[pattern.pregCol] = pregId;
    if (pattern.serialCol >= 0)
        values[pattern.serialCol] = serial;
    if (pattern.createdCol >= 0)
        values[pattern.createdCol] = now;
    if (pattern.calculatedCol >= 0)
        values[pattern.calculatedCol] = now;
    for (const auto& [column, value] : changes) {
        const int i = columnIndex(pattern.columns, column);
        if (i < 0)
            throw DbError(kSaveOperation, ErrFieldNotFound, QStringLiteral("the new row has no column %1").arg(column));
        values[i] = value;
    }
    return RunStatement(m_dm.OssiraConnection, kSaveOperation, pattern.insertSql, values).lastInsertId;
}

// The new rows of the current patient, stored with the changes of their
// record in the order the record tables create them: the patient, each new
// pregnancy with its scan, birth, marker and risk rows, and a new patient's
// misc row after its first pregnancy.
void TSetWriter::storeNewRows(Patient& p) {
    const bool patientIsNew = !p.stored;
    if (patientIsNew) {
        p.id = insert(*m_patientPattern, {}, {}, {}, p.changes);
        p.changes.clear();
        p.stored = true;
    }
    bool first = patientIsNew;
    for (Pregnancy& g : p.pregnancies) {
        if (g.stored)
            continue;
        g.patId = p.id;
        g.id = insert(*m_pregnancyPattern, p.id, {}, g.serial, g.changes);
        for (size_t i = 0; i < m_linkedPatterns.size(); ++i) {
            const bool isMark = i == kMarkPattern;
            const qint64 id = insert(*m_linkedPatterns[i], p.id, g.id, {}, isMark ? g.markChanges : Changes{});
            if (isMark)
                g.markId = id;
        }
        g.changes.clear();
        g.markChanges.clear();
        g.stored = true;
        if (first) {
            insert(*m_miscPattern, p.id, g.id, {}, {});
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

QVariant TSetWriter::checkedText(const Dataset& table, const QString& column, const QVariant& value) const {
    const auto* t = dynamic_cast<const Table*>(&table);
    const ColumnDef* c = t ? t->tableDef().column(column) : nullptr;
    if (c && c->type == FieldType::FixedText && !value.isNull() && value.toString().size() > c->size)
        throw DbError("set " + table.name() + "." + column, ErrValueTooLong,
                      QStringLiteral("the value has %1 characters, the field holds %2")
                          .arg(value.toString().size())
                          .arg(c->size));
    return value;
}

bool TSetWriter::gotoPatient(qint64 patId) {
    if (m_current && m_current->handle == patId)
        return true;
    settle();
    if (patId != m_screenPatient)
        RecalcInProgress = false;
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
    setChange(m_pending->patientChanges, QStringLiteral("Exportflag"), 1);
    if (g.sampleDate.isValid())
        setChange(m_pending->patientChanges, QStringLiteral("LastSampleDate"), g.sampleDate);
    setChange(m_pending->patientChanges, QStringLiteral("LastSampleCode"), g.sampleCode);
    checkDuplicate(p);
    return handle;
}

// A new pregnancy of the patient from the pattern, current; stored with its record.
qint64 TSetWriter::addPregnancy(Patient& patient, int serial) {
    const Pattern& pattern = *m_pregnancyPattern;
    Pregnancy g;
    g.handle = --m_lastHandle;
    g.patId = patient.id;
    g.serial = serial;
    g.stored = false;
    g.sampleDate = pattern.value(QStringLiteral("SampleDate")).toDate();
    g.sampleCode = pattern.value(QStringLiteral("SampleCode"));
    g.gawSample = pattern.value(QStringLiteral("GAWSample")).toInt();
    g.edd = pattern.value(QStringLiteral("EDD")).toDate();
    g.gaMethod = pattern.value(QStringLiteral("GAMethod_ID")).toInt();
    g.refer1Id = pattern.value(QStringLiteral("Refer1_ID"));
    g.userAbbrev = pattern.value(QStringLiteral("UserAbbrev"));
    g.isNew = true;
    g.markId = -1; // its marker row comes with it
    for (const char* c : MarkerLockColumns())
        g.lockValues << m_linkedPatterns[kMarkPattern]->value(QLatin1String(c));
    patient.pregnancies.push_back(g);
    m_currentPreg = g.handle;
    return g.handle;
}

void TSetWriter::gotoPregnancy(qint64 handle) {
    if (m_currentPreg == handle)
        return;
    settle();
    if (!current().pregnancy(handle))
        throw DbError(kSaveOperation, ErrEngine, QStringLiteral("the pregnancy %1 was not found").arg(handle));
    m_currentPreg = handle;
}

void TSetWriter::editPatient() {
    Patient& p = current();
    if (!m_pending)
        m_pending = std::make_unique<Pending>();
    if (m_pending->patient)
        return;
    if (!p.isNew && p.stored) {
        lock(m_dm.TblPatient, p.id);
        if (m_rereadLocked)
            reread(p);
    }
    m_pending->patient = true;
    m_pending->oldLastName = p.lastName;
}

void TSetWriter::store(const TWorkRow& row, int marker) {
    if (row.delRisk == 1)
        throw std::logic_error("a row that clears derived values is saved through the record tables");
    Patient& p = current();
    Pregnancy& g = currentPregnancy();
    if (g.markId == 0)
        throw std::logic_error("a pregnancy without a marker row is saved through the record tables");
    if (!p.stored && !g.isNew)
        throw std::logic_error("a stored pregnancy of a patient not stored");
    if (!m_pending)
        m_pending = std::make_unique<Pending>();
    Pending& pending = *m_pending;
    // The rows the record's edit locks: the patient row when the row brings
    // its names, the pregnancy and its marker row.
    const bool withNames = row.useDBName.has_value() && !*row.useDBName;
    if (withNames)
        editPatient();
    if (!pending.pregnancy) {
        if (!g.isNew)
            lock(m_dm.TblPatPreg, g.id);
        pending.pregnancy = true;
    }
    if (!pending.mark) {
        if (!g.isNew) {
            lock(m_dm.TblPatMark, g.markId);
            if (m_rereadLocked)
                reread(g);
        }
        pending.mark = true;
    }
    // The record's lock as the rules' last check of it leaves it.
    pending.lock = RecordLockOf(
        m_dm, QStringLiteral("TblPatPreg"),
        [&](const char* column) {
            const auto& columns = MarkerLockColumns();
            for (size_t i = 0; i < columns.size(); ++i)
                if (qstrcmp(columns[i], column) == 0)
                    return g.lockValues.value(static_cast<qsizetype>(i));
            return QVariant();
        },
        g.gaMethod);
    const bool locked = !(pending.lock.mediansCurrent && pending.lock.protocolMatch);

    // The imported name, birth date and code; an empty one never replaces a stored one.
    if (withNames) {
        Table& pat = m_dm.TblPatient;
        const bool nameless = row.lastname.isEmpty() && row.firstname.isEmpty() && !row.birth.isValid();
        QString last = row.lastname;
        if (nameless && (m_settings.createNameFromPatId || m_settings.createNameFromLabId) && p.lastName.isNull())
            last = row.patId;
        if (!last.isEmpty()) {
            QVariant now = checkedText(pat, QStringLiteral("LastName"), last);
            // A locked record's last name keeps the value it had when its edit began.
            const QVariant& old = pending.oldLastName;
            if (locked && (old.isNull() != now.isNull() || old != now))
                now = old;
            p.lastName = now;
            setChange(pending.patientChanges, QStringLiteral("LastName"), now);
        }
        if (!row.firstname.isEmpty()) {
            p.firstName = checkedText(pat, QStringLiteral("FirstName"), row.firstname);
            setChange(pending.patientChanges, QStringLiteral("FirstName"), p.firstName);
        }
        if (row.birth.isValid()) {
            p.dob = row.birth;
            setChange(pending.patientChanges, QStringLiteral("DOB"), p.dob);
        }
        if (!row.patId.isEmpty()) {
            p.code = checkedText(pat, QStringLiteral("PatientCode"), row.patId);
            setChange(pending.patientChanges, QStringLiteral("PatientCode"), p.code);
        }
    }
    const QString valueColumn = QLatin1String(kAnalyteColumns[static_cast<size_t>(marker)]);
    const QVariant value(row.analyt);
    requireFinite(value, [&] { return m_dm.TblPatMark.name() + "." + valueColumn; });
    setChange(pending.markChanges, valueColumn, value);
    if (m_settings.useSamplingDate && row.date.isValid()) {
        g.sampleDate = row.date;
        setChange(pending.pregnancyChanges, QStringLiteral("SampleDate"), g.sampleDate);
    }
    const TMaternalAges ages =
        MaternalAgesOf(p.dob.toDate(), g.sampleDate, g.gawSample, g.edd, QDateTime::currentDateTime());
    if (ages.dobMoved) {
        editPatient();
        p.dob = ages.dob;
        setChange(pending.patientChanges, QStringLiteral("DOB"), p.dob);
    }
    setChange(pending.pregnancyChanges, QStringLiteral("AgeSampling"), ages.sampling ? QVariant(*ages.sampling) : nullDouble());
    setChange(pending.pregnancyChanges, QStringLiteral("AgeDelivery"), ages.delivery ? QVariant(*ages.delivery) : nullDouble());
}

void TSetWriter::update(const QString& table, const QString& keyColumn, qint64 key, const Changes& columns) {
    if (columns.empty())
        return;
    Engine& e = m_dm.OssiraConnection.engine();
    QStringList sets;
    QVariantList values;
    for (const auto& [c, v] : columns) {
        sets << e.quoteIdentifier(c) + QStringLiteral(" = ?");
        values << v;
    }
    values << key;
    RunStatement(m_dm.OssiraConnection, kSaveOperation,
                 QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                     .arg(e.qualifiedTable(table), sets.join(QLatin1String(", ")), keyColumn),
                 values);
}

void TSetWriter::checkDuplicate(const Patient& p) {
    const Pregnancy* g = const_cast<Patient&>(p).pregnancy(m_currentPreg);
    const QVariant sampleDate = g && g->sampleDate.isValid() ? QVariant(g->sampleDate) : QVariant();
    // A patient not stored yet is no duplicate of its own.
    if (!IsPatientUnique(m_dm, p.lastName, p.firstName, p.dob, p.stored ? QVariant(p.id) : QVariant(), sampleDate))
        throw DuplicatePatientError();
}

void TSetWriter::writePatient(Patient& p, Changes& changes) {
    if (p.stored) {
        update(QStringLiteral("OsPatient"), QStringLiteral("Pat_ID"), p.id, changes);
    } else {
        for (auto& [c, v] : changes)
            setChange(p.changes, c, v);
    }
    changes.clear();
}

void TSetWriter::writePregnancy(Pregnancy& g, Changes& changes) {
    if (g.stored) {
        update(QStringLiteral("OsPatPreg"), QStringLiteral("PatPreg_ID"), g.id, changes);
    } else {
        for (auto& [c, v] : changes)
            setChange(g.changes, c, v);
    }
    changes.clear();
}

// The patient row's save: Exportflag 1, the duplicate check against what is
// stored now (with the current pregnancy's sample date), then the row.
void TSetWriter::postPatient() {
    Patient& p = current();
    Pending& pending = *m_pending;
    setChange(pending.patientChanges, QStringLiteral("Exportflag"), 1);
    checkDuplicate(p);
    writePatient(p, pending.patientChanges);
    p.exportflag = 1;
    pending.patient = false;
    // After its save the patient row stamps the current pregnancy with the user.
    if (Pregnancy* current = p.pregnancy(m_currentPreg);
        current && current->userAbbrev.toString() != CurrentUserName && current->patId != 0) {
        current->userAbbrev = CurrentUserName;
        Changes stamp{{QStringLiteral("UserAbbrev"), checkedText(m_dm.TblPatPreg, QStringLiteral("UserAbbrev"), CurrentUserName)}};
        writePregnancy(*current, stamp);
    }
}

void TSetWriter::settle() {
    if (!m_pending) {
        if (m_current)
            storeNewRows(*m_current);
        return;
    }
    Pending& pending = *m_pending;
    Patient& p = current();
    if (pending.pregnancy) {
        Pregnancy& g = currentPregnancy();
        // The pregnancy's save: the referring doctor's code while the record
        // is not locked, and the user's stamp.
        if (pending.lock.mediansCurrent && pending.lock.protocolMatch && !g.refer1Id.isNull()) {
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
            if (const auto it = m_doctorCodes->constFind(g.refer1Id.toLongLong()); it != m_doctorCodes->constEnd())
                setChange(pending.pregnancyChanges, QStringLiteral("Refer1"),
                          checkedText(m_dm.TblPatPreg, QStringLiteral("Refer1"), *it));
            g.userAbbrev = CurrentUserName;
            setChange(pending.pregnancyChanges, QStringLiteral("UserAbbrev"),
                      checkedText(m_dm.TblPatPreg, QStringLiteral("UserAbbrev"), CurrentUserName));
        }
        // The patient's save that follows stamps the pregnancy with the user.
        if (g.userAbbrev.toString() != CurrentUserName && g.patId != 0) {
            g.userAbbrev = CurrentUserName;
            setChange(pending.pregnancyChanges, QStringLiteral("UserAbbrev"),
                      checkedText(m_dm.TblPatPreg, QStringLiteral("UserAbbrev"), CurrentUserName));
        }
        writePregnancy(g, pending.pregnancyChanges);
        pending.pregnancy = false;
        // After it the patient row: the export flag, the last sample, saved.
        editPatient();
        setChange(pending.patientChanges, QStringLiteral("Exportflag"), 1);
        if (g.sampleDate.isValid())
            setChange(pending.patientChanges, QStringLiteral("LastSampleDate"), g.sampleDate);
        setChange(pending.patientChanges, QStringLiteral("LastSampleCode"), g.sampleCode);
        postPatient();
    }
    if (pending.mark) {
        Pregnancy& g = currentPregnancy();
        if (g.stored) {
            update(QStringLiteral("OsPatMark"), QStringLiteral("PatMark_ID"), g.markId, pending.markChanges);
        } else {
            for (auto& [c, v] : pending.markChanges)
                setChange(g.markChanges, c, v);
        }
        pending.markChanges.clear();
        pending.mark = false;
    }
    if (pending.patient && !pending.patientChanges.empty())
        postPatient();
    storeNewRows(p);
    // The row locks end with the edits (the connection keeps some until the commit).
    m_pending.reset();
}

} // namespace ossira5
