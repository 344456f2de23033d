/*
 * Carries the analyser's downloaded lines from KVT_REC4 through the work table OsKORVal and
 * compares them with the stored patients and samples. A run starts with BeginRun, whose exclusive
 * opening of the work table is the lock that keeps out a second workstation, and ends with EndRun.
 * In between, lines are read by key, grouped as replicates, copied to work rows, checked against
 * value ranges and patients, and deleted again by key. Reads go through select or ForEachRow,
 * changes through run or write, and write may leave a statement with the engine until later in the
 * transaction. The run flag, the passwords given and the larger page cache are state shared by
 * these steps.
 */
#include "importdatamodule.h"

#include "importsql.h"

#include "core/tablepasswords.h"

#include "database/layout.h"
#include "db/connectionlost.h"
#include "db/dberror.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace ossira5 {

using namespace platform::db;

namespace {

// The markers of each map entry as OsMarkers names them (its column
// Parameter): the names of the default database; for free beta-hCG also the
// companion's spelling of them (its set-up renames the two rows) and the
// single name of older databases.
const std::array<QStringList, 6>& markerParameters() {
    // U+00DF is the letter sharp s, not the Greek beta U+03B2. The rows are looked up with exactly
    // this character, so replacing it by a real beta would make the three names built with it miss
    // their rows.
    static const QString beta(QChar(0x00DF));
    // The position in this array is the position in AnalyteNameMap, and CheckValueRanges uses the
    // same position for the ranges. Reordering the entries here without the ranges would check a
    // marker against another marker's limits.
    static const std::array<QStringList, 6> names{
        QStringList{QStringLiteral("AFP")},
        {QStringLiteral("HCG")},
        {QStringLiteral("uE3")},
        {QStringLiteral("fbHCG 1st"), QStringLiteral("fbHCG 2nd"), "f" + beta + "hCG 1st", "f" + beta + "hCG 2nd",
         "free " + beta + "HCG"},
        {QStringLiteral("PAPP-A")},
        {QStringLiteral("Inh")}};
    return names;
}

// A null field and one of blanks both come back as an empty string, so callers need only test
// isEmpty.
QString text(Field& f) { return f.isNull() ? QString() : f.asString().trimmed(); }

} // namespace

// Keeps the holder's name beside the message text, so that a handler can show it without taking
// the message apart.
TImportBusy::TImportBusy(const QString& holder)
    : std::runtime_error(("the analyser import is running at another workstation: " + holder).toStdString()),
      holder(holder) {}

// The data sets are created here but none is opened: KorValTable opens in BeginRun and tblMarkers
// in LoadAnalyteNameMap. All of them work on the connection of dm, which therefore has to outlive
// this object. qryImport has no statement of its own, as its users set one each time.
TdmKORDL::TdmKORDL(TDM& dm)
    : Main(dm),
      KorValTable(addTable("KorValTable", &dm.OssiraConnection, "OsKORVal.ADT")),
      KorValSource(addDataSource("KorValSource", &KorValTable)),
      tblMarkers(addTable("tblMarkers", &dm.OssiraConnection, "OsMarkers.ADT")),
      AdsQuery1(addQuery("AdsQuery1", &dm.OssiraConnection, "UPDATE KVT_REC4 SET Replicant = NULL WHERE Replicant IS NOT NULL")),
      qryPatValues(addQuery("qryPatValues", &dm.OssiraConnection,
                            "SELECT g.PatPreg_ID, g.SampleDate, m.AFP, m.HCG, m.UE3, m.FB, m.PAPP, m.Inh, m.PatMark_ID "
                            "FROM OsPatPreg g LEFT JOIN OsPatMark m ON m.PatPreg_ID = g.PatPreg_ID "
                            "WHERE g.Pat_ID = :pat ORDER BY g.PatPreg_ID, m.PatMark_ID")),
      qryImport(addQuery("qryImport", &dm.OssiraConnection)) {
    KorValTable.setIndexName(QStringLiteral("PRIMARY"));
    AttachPasswordHandlers(*this);
    qryPatValues.setForwardOnly(true);
    qryImport.setForwardOnly(true);
}

// EndRun comes first because CloseImportDataSets clears the run flag, after which EndRun would
// return without removing the holder row or giving back the page cache. An exception must not
// leave a destructor, so a failure of EndRun is dropped and the data sets are closed all the same.
TdmKORDL::~TdmKORDL() {
    try {
        EndRun();
    } catch (...) {
        // The lock ends with the table; the holder row only names it.
    }
    CloseImportDataSets();
}

// Creates whichever of the three tables is absent and leaves existing ones as they are. BeginRun
// calls it before anything else, since it opens OsKORVal and reads or writes OsKORRun right
// afterwards.
void TdmKORDL::prepareTables() {
    Connection& c = Main.OssiraConnection;
    for (const char* t : {"KVT_REC4", "OsKORVal", "OsKORRun"})
        if (!c.tableExists(QLatin1String(t)))
            suite::database::createDefaultTable(c, QLatin1String(t));
}

// Switches between two ways of supplying the passwords. During a run they are set once and the
// beforeOpen handlers are taken off, so that the many statements of a run do not repeat the work.
// Outside a run the handlers are back, and givePasswordsOutsideRun sets the passwords before each
// statement. The flag must change together with the handlers, as that method relies on it.
void TdmKORDL::givePasswordsForRun(bool given) {
    if (given) {
        SetStatementPasswords(qryImport);
        for (Query* q : {&qryImport, &qryPatValues})
            q->beforeOpen = nullptr;
    } else {
        for (Query* q : {&qryImport, &qryPatValues})
            q->beforeOpen = EnableQueryEncryption;
    }
    m_passwordsGiven = given;
}

// Fills each map entry with the analyser's names for one marker, in the order of markerParameters
// and without duplicates. If the rows for fbHCG 1st and fbHCG 2nd both carry the name FB, the
// entry holds FB once. A missing OsMarkers table is an error, whereas a single missing row is not.
void TdmKORDL::LoadAnalyteNameMap() {
    if (!Main.OssiraConnection.tableExists(QStringLiteral("OsMarkers")))
        throw DbError(QStringLiteral("load the analyser's marker names"), ErrTableNotFound,
                      QStringLiteral("the marker table OsMarkers is missing from the database"));
    if (!tblMarkers.active())
        tblMarkers.open();
    const auto& parameters = markerParameters();
    for (size_t i = 0; i < parameters.size(); ++i) {
        QStringList names;
        bool found = false;
        for (const QString& parameter : parameters[i]) {
            if (!tblMarkers.locate(QStringLiteral("Parameter"), parameter, LocateOptions{true, false}))
                continue;
            found = true;
            const QString name = text(tblMarkers[QStringLiteral("KORVENTAName")]);
            if (!name.isEmpty() && !names.contains(name))
                names << name;
        }
        // An entry is replaced when at least one of its rows exists, even if their names are
        // blank, which leaves it empty. Without any row the entry keeps the names it had before.
        if (found)
            AnalyteNameMap[i] = names;
    }
}

// Closes the work table too and with it the lock, so calling this in the middle of a run gives the
// run up without removing the holder row. The flag and the password handlers are reset to match.
void TdmKORDL::CloseImportDataSets() {
    for (Dataset* d : datasets())
        if (d->active())
            d->close();
    m_runHeld = false;
    givePasswordsForRun(false);
}

// Both conditions are needed: the flag alone would still say yes if the table had been closed in
// some other way, and an open table alone does not show that BeginRun took it.
bool TdmKORDL::RunHeld() const { return m_runHeld && KorValTable.active(); }

namespace {

// The saving writes some forty index entries for an examination, into the
// record tables' indexes, far apart from each other in a large database;
// the steps before it write the work table's rows and indexes and mark the
// download lines: a cache of this size holds the pages a run touches, so
// that a line costs about the same at 10,000 and at 1,000,000 examinations.
constexpr int kImportCacheKib = 128 * 1024;

} // namespace

// Raises the page cache for the life of this object and remembers the old size. SQLite reports
// cache_size as a negative number when it is in KiB and as a positive one when it is in pages. For
// example, -2000 means 2000 KiB, so the cache goes up to 131072 KiB and m_before becomes 2000.
TImportPageCache::TImportPageCache(Connection& c) : m_engine(c.engine()) {
    if (m_engine.kind() == QLatin1String("server"))
        return;
    const RowSet rs = SelectRows(c, QStringLiteral("read the page cache's size"), QStringLiteral("PRAGMA cache_size"),
                                 {}, {FieldType::Integer});
    const qint64 size = rs.rows.empty() ? 0 : rs.rows.front().value(0).toLongLong();
    if (size >= 0 || -size >= kImportCacheKib)
        return; // a size in pages, or as large already
    // The old size is stored after the change has succeeded. If the engine refuses, the exception
    // leaves the constructor, and no destructor runs to restore anything.
    m_engine.setPageCacheKib(kImportCacheKib);
    m_before = static_cast<int>(-size);
}

// A positive m_before is the sign that the constructor raised the size. An error while setting it
// back is caught here because a destructor must not throw.
TImportPageCache::~TImportPageCache() {
    if (m_before <= 0)
        return;
    try {
        m_engine.setPageCacheKib(m_before);
    } catch (const DbError&) {
        // The larger cache stays until the connection closes: no data depends on it.
    }
}

// Takes the work table for this workstation or throws TImportBusy with the name of the one that
// has it. The exclusive opening decides; the row in OsKORRun only tells others whom to ask.
// Calling it again during a run closes the table first and takes the lock anew.
void TdmKORDL::BeginRun(const QString& holder) {
    prepareTables();
    CloseImportDataSets();
    KorValTable.setExclusive(true);
    try {
        KorValTable.open();
    } catch (const DbError& e) {
        // Only a refused lock means that another import is running. Any other error, such as a
        // damaged table, goes on to the caller unchanged, so that it is not shown as a busy
        // import.
        if (e.code() != ErrLockFailed)
            throw;
        QString who;
        // The run's passwords are not given yet at this point. CloseImportDataSets has put the
        // beforeOpen handler back on qryImport, and the query is opened with it.
        Query& q = qryImport;
        q.close();
        q.setSql(QStringLiteral("SELECT Holder, Started FROM OsKORRun"));
        q.open();
        // The row may be absent, for instance when the other workstation has the lock but has not
        // yet written its name. The text for an unknown workstation then stands in for it.
        if (!q.eof())
            who = text(q[QStringLiteral("Holder")]) + QStringLiteral(" since ") +
                  q[QStringLiteral("Started")].value().toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"));
        q.close();
        throw TImportBusy(who.isEmpty() ? QStringLiteral("(workstation not known)") : who);
    }
    // Set as soon as the lock is held, so that EndRun or the destructor releases the table even if
    // one of the following steps throws.
    m_runHeld = true;
    givePasswordsForRun(true);
    m_runCache = std::make_unique<TImportPageCache>(Main.OssiraConnection);
    // Removing and inserting in one transaction leaves exactly one row, also when an earlier run
    // ended without deleting its own. A reader never finds the table empty between the two
    // statements.
    Main.OssiraConnection.inTransaction([&] {
        run(QStringLiteral("name the holder of the import"), QStringLiteral("DELETE FROM OsKORRun"));
        run(QStringLiteral("name the holder of the import"),
            QStringLiteral("INSERT INTO OsKORRun (Holder, Started) VALUES (?, ?)"),
            {holder.left(60), QDateTime::currentDateTime()});
    });
}

// Does nothing unless a run is held, so it may be called twice or after a failed BeginRun.
void TdmKORDL::EndRun() {
    if (!RunHeld())
        return;
    // The row goes while the table is still locked. Were the table closed first, another
    // workstation could take the lock and write its name, and this statement would then delete
    // that name. Inside an open transaction the row is left alone, and the next BeginRun replaces
    // it.
    if (!Main.OssiraConnection.inTransaction())
        run(QStringLiteral("end the import's run"), QStringLiteral("DELETE FROM OsKORRun"));
    KorValTable.close();
    m_runHeld = false;
    m_runCache.reset();
    givePasswordsForRun(false);
}

// Clears the replicate numbers of all download lines before they are numbered again. The
// statement's condition leaves out lines that have no number, so these are not written needlessly.
void TdmKORDL::ResetReplicants() {
    AdsQuery1.close();
    ExecuteWithStatementPasswords(AdsQuery1);
}

QString TdmKORDL::PreDownloadScriptPath() const {
    return Main.OssiraConnection.folder() + QStringLiteral("/PreDownload.sql");
}

// Runs the statements of PreDownload.sql from the database folder. The script is optional: without
// the file the result is false and nothing happens. A file that exists but cannot be opened is an
// error, so that its steps are not skipped unnoticed.
bool TdmKORDL::RunPreDownloadScript() {
    const QString path = PreDownloadScriptPath();
    if (!QFileInfo::exists(path))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("read ") + path, ErrIo, f.errorString());
    Query& q = qryImport;
    q.close();
    // The file is taken as UTF-8, so a script saved in another encoding would have its letters
    // outside ASCII changed.
    q.setSql(QString::fromUtf8(f.readAll()));
    SetStatementPasswords(q);
    q.execScript();
    q.close();
    // qryImport is shared with other steps, so the script's text is not left in it.
    q.clearSql();
    return true;
}

namespace {

using platform::db::FieldType;

// The columns of a work row as ReadWorkRows reads them, and their types.
const QString kWorkRowColumns = QStringLiteral(
    "ZKorVal, Lastname, Firstname, Birth, AnalytName, \"Date\", Analyt, Validated, ZPatient, UseDBName, PatID, "
    "Accepted, DelRisk, KVTLine");
// One type for each of the 14 names in kWorkRowColumns, in the same order. workRowOf reads by
// position as well, so a new column has to be added in all three places at the same index.
const std::vector<FieldType>& workRowTypes() {
    static const std::vector<FieldType> types{FieldType::Integer,   FieldType::FixedText, FieldType::FixedText,
                                              FieldType::Date,      FieldType::FixedText, FieldType::Date,
                                              FieldType::Double,    FieldType::Boolean,   FieldType::Integer,
                                              FieldType::Boolean,   FieldType::FixedText, FieldType::Integer,
                                              FieldType::Integer,   FieldType::Integer};
    return types;
}

TWorkRow workRowOf(const QVariantList& v) {
    TWorkRow r;
    r.id = v[0].toLongLong();
    r.lastname = TextOf(v[1]);
    r.firstname = TextOf(v[2]);
    r.birth = v[3].toDate();
    r.analytName = TextOf(v[4]);
    r.date = v[5].toDate();
    r.analyt = v[6].toDouble();
    r.validated = v[7].toBool();
    r.zPatient = v[8].toInt();
    // UseDBName has three states. A null stays an empty optional, meaning that nothing has been
    // decided, and must not turn into false.
    if (!v[9].isNull())
        r.useDBName = v[9].toBool();
    r.patId = TextOf(v[10]);
    r.accepted = v[11].toInt();
    r.delRisk = v[12].toInt();
    r.kvtLine = v[13].toLongLong();
    return r;
}

// Reads five values beginning at position from, in the order of kPatientTypes. The start is 0 when
// the patient's columns stand alone and 1 when a code stands before them.
TPatientInfo patientOf(const QVariantList& v, int from) {
    return TPatientInfo{v[from].toLongLong(), TextOf(v[from + 1]), TextOf(v[from + 2]), TextOf(v[from + 3]),
                        v[from + 4].toDate()};
}
const std::vector<FieldType> kPatientTypes{FieldType::Integer, FieldType::FixedText, FieldType::FixedText,
                                           FieldType::FixedText, FieldType::Date};

// The samples of rows (a patient's pregnancies in key order, each with its
// marker rows in key order: PatPreg_ID, SampleDate, the six values) added
// to `out`: each pregnancy once, with its first marker row's values.
void addSample(const QVariantList& v, int from, std::vector<TStoredSample>& out) {
    // Only the last sample added is compared, so the rows of a pregnancy have to come one after
    // the other, as the ORDER BY of both callers ensures. Rows for pregnancies 10, 10 and 11 give
    // two samples, the first with the values of the lower PatMark_ID.
    const qint64 preg = v[from].toLongLong();
    if (!out.empty() && out.back().pregId == preg)
        return; // the pregnancy's first marker row counts
    TStoredSample s;
    s.pregId = preg;
    s.sampleDate = v[from + 1].toDate();
    for (size_t i = 0; i < kAnalyteColumns.size(); ++i)
        s.values[i] = v[from + 2 + static_cast<int>(i)].toDouble();
    out.push_back(s);
}
// PatMark_ID is selected last and is not read by addSample; kSampleTypes still needs an entry for
// it, as the types are given column by column.
const QString kSampleColumns =
    QStringLiteral("g.PatPreg_ID, g.SampleDate, m.AFP, m.HCG, m.UE3, m.FB, m.PAPP, m.Inh, m.PatMark_ID");
const std::vector<FieldType> kSampleTypes{FieldType::Integer, FieldType::Date,   FieldType::Double,
                                          FieldType::Double,  FieldType::Double, FieldType::Double,
                                          FieldType::Double,  FieldType::Double, FieldType::Integer};

} // namespace

// Reads at once and returns all rows in memory. Reads whose size grows with the whole table go
// through ForEachRow instead, one row at a time.
RowSet TdmKORDL::select(const QString& operation, const QString& sql, const QVariantList& params,
                        const std::vector<FieldType>& types) {
    givePasswordsOutsideRun();
    return SelectRows(Main.OssiraConnection, operation, sql, params, types);
}

ExecResult TdmKORDL::run(const QString& operation, const QString& sql, const QVariantList& params) {
    givePasswordsOutsideRun();
    return RunStatement(Main.OssiraConnection, operation, sql, params);
}

// Both conditions count: a statement is put off only inside a transaction, and outside one even an
// engine that defers writes runs it directly.
bool TdmKORDL::writesLater() {
    return Main.OssiraConnection.inTransaction() && Main.OssiraConnection.engine().defersWrites();
}

// For changes whose result the caller does not need at once. A deferred statement has no result
// yet, so nothing is returned; a caller that needs the ExecResult has to use run.
void TdmKORDL::write(const QString& operation, const QString& sql, const QVariantList& params) {
    if (!writesLater()) {
        run(operation, sql, params);
        return;
    }
    givePasswordsOutsideRun();
    try {
        Main.OssiraConnection.engine().executeLater(sql, params, operation);
    } catch (const DbError& e) {
        rethrowUnder(operation, e);
    }
}

void TdmKORDL::givePasswordsOutsideRun() {
    // Within a run the passwords were given when it began.
    if (!m_passwordsGiven)
        SetStatementPasswords(qryImport);
}

// Reads only the key and a hash of the replicate key for each line, so that a large download does
// not have to be held in memory as a whole. The two lists run in parallel: entry i of both belongs
// to the same line. Different replicate keys can share a hash, so equal hashes only suggest
// replicates, and the lines themselves have to be compared.
TDownloadLineKeys TdmKORDL::DownloadLineKeys(bool useLabId) {
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    givePasswordsOutsideRun();
    TDownloadLineKeys out;
    TKvtLine l;
    ForEachRow(Main.OssiraConnection, QStringLiteral("read the download lines of KVT_REC4"),
               QStringLiteral("SELECT %1, Lastname, Firstname, Analyt, PatID, LabID FROM KVT_REC4 ORDER BY Lastname, "
                              "Firstname, \"Date\", \"Time\", Analyt, \"Result\", %1")
                   .arg(key),
               {}, [&](const QVariantList& v) {
                   l.lastname = TextOf(v[1]);
                   l.firstname = TextOf(v[2]);
                   l.analyt = TextOf(v[3]);
                   l.patId = TextOf(v[4]);
                   l.labId = TextOf(v[5]);
                   out.keys.push_back(v[0].toLongLong());
                   out.replicateHashes.push_back(qHash(ReplicateKey(l, useLabId)));
               });
    return out;
}

// Returns the lines for count keys beginning at from, in the order of the keys. The database may
// return the rows of an IN list in any order, so they are collected by key first and then put in
// order. The result can be shorter than count, so a position in it is not necessarily a position
// in keys.
std::vector<TKvtLine> TdmKORDL::ReadDownloadLines(const std::vector<qint64>& keys, size_t from, size_t count) {
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    const QString sql = QStringLiteral("SELECT %1, Lastname, Firstname, \"Date\", Analyt, \"Result\", Birth, PatID, "
                                       "LabID FROM KVT_REC4 WHERE %1 IN (%2)")
                            .arg(key, KeyPlaceholders());
    static const std::vector<FieldType> types{FieldType::Integer,   FieldType::FixedText, FieldType::FixedText,
                                              FieldType::Date,      FieldType::FixedText, FieldType::FixedText,
                                              FieldType::Date,      FieldType::FixedText, FieldType::FixedText};
    const size_t end = std::min(keys.size(), from + count);
    QHash<qint64, TKvtLine> read;
    for (size_t at = from; at < end; at += kKeysAtATime) {
        // KeyChunk is told where to start but not where this page ends, so the part wanted is cut
        // out first. Otherwise keys beyond the page would be read as well.
        std::vector<qint64> chunk(keys.begin() + static_cast<qint64>(at),
                                  keys.begin() + static_cast<qint64>(std::min(end, at + kKeysAtATime)));
        const RowSet rs = select(QStringLiteral("read the download lines of KVT_REC4"), sql, KeyChunk(chunk, 0), types);
        for (const QVariantList& v : rs.rows) {
            const qint64 k = v[0].toLongLong();
            read.insert(k, {k, TextOf(v[1]), TextOf(v[2]), v[3].toDate(), TextOf(v[4]), TextOf(v[5]), v[6].toDate(),
                            TextOf(v[7]), TextOf(v[8])});
        }
    }
    // A line deleted since the keys were read is gone from the page.
    std::vector<TKvtLine> lines;
    // If from lies past the last key, end is smaller than from, and a plain unsigned subtraction
    // would wrap to a huge number. The inner minimum makes it 0.
    lines.reserve(end - std::min(end, from));
    for (size_t i = from; i < end; ++i)
        if (const auto it = read.constFind(keys[i]); it != read.constEnd())
            lines.push_back(*it);
    return lines;
}

void TdmKORDL::WriteReplicants(const std::vector<TKvtLine>& lines, const std::vector<TReplicateGroup>& groups,
                               const std::vector<int>& chosen) {
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    const QString sql = QStringLiteral("UPDATE KVT_REC4 SET Replicant = ? WHERE %1 = ?").arg(key);
    Main.OssiraConnection.inAllOrNothingTransaction([&] {
        for (size_t g = 0; g < groups.size(); ++g)
            for (int i : groups[g].lines) {
                // A group beyond the end of chosen has no chosen line, and all of its lines get
                // the number. An index that is not in the group has the same effect.
                const bool isChosen = g < chosen.size() && chosen[g] == i;
                write(QStringLiteral("number the replicates of KVT_REC4"), sql,
                    {isChosen ? QVariant(QMetaType(QMetaType::Int)) : QVariant(groups[g].number),
                     lines[static_cast<size_t>(i)].key});
            }
    });
}

// Refuses to work unless the table is open here, because emptying it without the run's lock could
// remove the rows of another workstation's import.
void TdmKORDL::EmptyWorkTable() {
    if (!KorValTable.active())
        throw DbError(QStringLiteral("empty the work table OsKORVal"), ErrBadState,
                      QStringLiteral("the import does not hold the work table"));
    KorValTable.emptyTable();
}

// Inserts the work rows and marks their download lines as done. Both must share the caller's
// transaction: if only the marks were committed, lines would count as copied without a work row.
// Hence the error when no transaction is open.
void TdmKORDL::CopyToWorkTable(const std::vector<TWorkRow>& rows, const std::vector<qint64>& lineKeys) {
    const QString op = QStringLiteral("fill the work table OsKORVal");
    if (!Main.OssiraConnection.inTransaction())
        throw DbError(op, ErrBadState, QStringLiteral("the rows are written inside the step's transaction"));
    // Many rows a statement (the statement of a full chunk kept prepared);
    // an engine that sends writes later joins the inserts of one row that
    // wait one after the other into statements of many rows itself.
    const bool later = writesLater();
    const size_t kRowsAtATime = later ? 1 : 50;
    const QString head = QStringLiteral(
        "INSERT INTO OsKORVal (Lastname, Firstname, Birth, AnalytName, \"Date\", Analyt, Validated, ZPatient, "
        "UseDBName, PatID, Accepted, DelRisk, KVTLine) VALUES ");
    // Every value a parameter, so that the engine can join the rows.
    const QString one = QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // A null of type Bool for UseDBName, so that a new row starts undecided. Validated, Accepted
    // and DelRisk start as false, 0 and 0 whatever the TWorkRow holds.
    const QVariant noName(QMetaType(QMetaType::Bool));
    QHash<size_t, QString> statements;
    for (size_t at = 0; at < rows.size(); at += kRowsAtATime) {
        // The last chunk may be shorter, and its text is then built for its own size. 120 rows at
        // 50 a time make chunks of 50, 50 and 20 and so only two statement texts.
        const size_t n = std::min(kRowsAtATime, rows.size() - at);
        QString& sql = statements[n];
        if (sql.isEmpty()) {
            QStringList values;
            for (size_t i = 0; i < n; ++i)
                values << one;
            sql = head + values.join(QLatin1String(", "));
        }
        QVariantList params;
        // 13 is the number of columns in head, of marks in one and of values added for each row
        // below. The three must change together.
        params.reserve(static_cast<qsizetype>(n * 13));
        for (size_t i = at; i < at + n; ++i) {
            const TWorkRow& r = rows[i];
            params << NullableText(r.lastname) << NullableText(r.firstname) << NullableDate(r.birth)
                   << NullableText(r.analytName) << NullableDate(r.date) << r.analyt << false << r.zPatient
                   << noName << NullableText(r.patId) << 0 << 0 << r.kvtLine;
        }
        write(op, sql, params);
    }
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    const QString done = QStringLiteral("UPDATE KVT_REC4 SET Done = TRUE WHERE %1 IN (%2)").arg(key, KeyPlaceholders());
    for (size_t i = 0; i < lineKeys.size(); i += kKeysAtATime)
        write(QStringLiteral("mark the copied lines of KVT_REC4"), done, KeyChunk(lineKeys, i));
}

// Returns the next rows after a key, so the caller passes the last key of the previous page, and
// for the first page a value below every key. Unlike counting an offset, this neither skips nor
// repeats rows when earlier ones are deleted between two pages.
std::vector<TWorkRow> TdmKORDL::ReadWorkRowPage(qint64 afterId, int count) {
    const RowSet rs = select(QStringLiteral("read the work table OsKORVal"),
                             QStringLiteral("SELECT %1 FROM OsKORVal WHERE ZKorVal > ? ORDER BY ZKorVal LIMIT %2")
                                 .arg(kWorkRowColumns)
                                 .arg(count),
                             {afterId}, workRowTypes());
    std::vector<TWorkRow> rows;
    rows.reserve(rs.rows.size());
    for (const QVariantList& v : rs.rows)
        rows.push_back(workRowOf(v));
    return rows;
}

// Returns the rows in the order of ids and leaves out those that no longer exist, so a result
// shorter than ids tells the caller that rows are gone.
std::vector<TWorkRow> TdmKORDL::ReadWorkRowsById(const std::vector<qint64>& ids) {
    const QString sql =
        QStringLiteral("SELECT %1 FROM OsKORVal WHERE ZKorVal IN (%2)").arg(kWorkRowColumns, KeyPlaceholders());
    QHash<qint64, TWorkRow> read;
    for (size_t at = 0; at < ids.size(); at += kKeysAtATime)
        for (const QVariantList& v :
             select(QStringLiteral("read the work table OsKORVal"), sql, KeyChunk(ids, at), workRowTypes()).rows)
            read.insert(v[0].toLongLong(), workRowOf(v));
    std::vector<TWorkRow> rows;
    rows.reserve(ids.size());
    for (qint64 id : ids)
        if (auto it = read.find(id); it != read.end())
            rows.push_back(std::move(*it));
    return rows;
}

int TdmKORDL::WorkRowCount() {
    const RowSet rs = select(QStringLiteral("count the rows of the work table OsKORVal"),
                             QStringLiteral("SELECT COUNT(*) FROM OsKORVal"), {}, {FieldType::Integer});
    return rs.rows.empty() ? 0 : rs.rows.front()[0].toInt();
}

// ZPatient -1 marks a row that is not to be imported. A null ZPatient is left out as well, since
// in SQL a comparison with null is not true.
std::vector<qint64> TdmKORDL::ImportRowIds() {
    givePasswordsOutsideRun();
    std::vector<qint64> ids;
    ForEachRow(Main.OssiraConnection, QStringLiteral("read the rows to import of the work table OsKORVal"),
               QStringLiteral("SELECT ZKorVal FROM OsKORVal WHERE ZPatient <> -1 ORDER BY ZKorVal"), {},
               [&](const QVariantList& v) { ids.push_back(v[0].toLongLong()); });
    return ids;
}

// Validates the accepted rows and returns true when at least one row to import was left out
// because it is not accepted. Of three rows with Accepted 1, 0 and null, the first is validated
// and the result is true. Rows already validated are not written again.
bool TdmKORDL::ValidateAcceptedRows() {
    const QString op = QStringLiteral("validate the rows of the work table OsKORVal");
    Main.OssiraConnection.inTransaction([&] {
        run(op, QStringLiteral("UPDATE OsKORVal SET Validated = TRUE WHERE ZPatient <> -1 AND Accepted = 1 AND "
                               "(Validated IS NULL OR Validated = FALSE)"));
    });
    return !select(op, QStringLiteral("SELECT ZKorVal FROM OsKORVal WHERE ZPatient <> -1 AND (Accepted IS NULL OR "
                                      "Accepted <> 1) LIMIT 1"),
                   {}, {FieldType::Integer})
                .rows.empty();
}

// The keys are read once here and fix the number and order of the rows for the life of the object.
// Rows added later do not appear.
TWorkTableRows::TWorkTableRows(TdmKORDL& dl, bool setStatements)
    : m_dl(dl), m_set(setStatements), m_ids(dl.ImportRowIds()) {}

// Returns the row at index from the page held in memory and loads another page when needed. The
// reference is valid only until the next call that loads a page or until the page is cleared,
// which is why Row returns a copy. A negative index becomes a very large unsigned number and fails
// the range check.
TWorkRow& TWorkTableRows::cached(int index) {
    const size_t i = static_cast<size_t>(index);
    if (i >= m_ids.size())
        throw DbError(QStringLiteral("read the work table OsKORVal"), ErrBadState,
                      QStringLiteral("row %1 of %2").arg(index).arg(m_ids.size()));
    if (m_page.empty() || i < m_pageStart || i >= m_pageStart + m_page.size()) {
        // Pages begin at multiples of the page size. With 100 rows a page, index 250 loads rows
        // 200 to 299 and is entry 50 of them, so going forwards or backwards within the page needs
        // no further read.
        m_pageStart = i - i % TdmKORDL::kWorkRowPage;
        const auto from = m_ids.begin() + static_cast<qint64>(m_pageStart);
        const std::vector<qint64> ids(from, from + static_cast<qint64>(std::min<size_t>(TdmKORDL::kWorkRowPage,
                                                                                          m_ids.size() - m_pageStart)));
        m_page = m_dl.ReadWorkRowsById(ids);
        // With a row missing, the entries after it would move up and an index would reach the
        // wrong patient's row, so the import stops here.
        if (m_page.size() != ids.size())
            throw DbError(QStringLiteral("read the work table OsKORVal"), ErrBadState,
                          QStringLiteral("rows of the work table were deleted while the import ran"));
    }
    return m_page[i - m_pageStart];
}

TWorkRow TWorkTableRows::Row(int index) { return cached(index); }

// Writes only the columns that differ from the cached row. The cache takes the new row after the
// write has succeeded, so a failed write does not leave a value there that the table was never
// given.
void TWorkTableRows::SetRow(int index, const TWorkRow& row) {
    TWorkRow& stored = cached(index);
    const std::vector<TWorkRow> before{stored};
    m_dl.UpdateWorkRows({row}, &before);
    stored = row;
}

// With m_set the whole table is changed by one statement, without going through the cached rows;
// otherwise the base class does the work.
bool TWorkTableRows::ValidateAccepted() {
    if (!m_set)
        return TValidationRows::ValidateAccepted();
    const bool skipped = m_dl.ValidateAcceptedRows();
    // The cached rows still carry the old Validated values, so the page is dropped and the next
    // access reads it again.
    m_page.clear();
    return skipped;
}

// Ignores case and looks only outside the given key range, both ends included. With the range 101
// to 200, rows 100 and 201 are searched and rows 101 and 200 are not, so a caller can check the
// rows it holds itself.
bool TdmKORDL::WorkRowIdExists(const QString& id, qint64 outsideFrom, qint64 outsideTo) {
    const RowSet rs = select(QStringLiteral("look for an identification in the work table OsKORVal"),
                             QStringLiteral("SELECT ZKorVal FROM OsKORVal WHERE UPPER(PatID) = UPPER(?) AND (ZKorVal "
                                            "< ? OR ZKorVal > ?) LIMIT 1"),
                             {id, outsideFrom, outsideTo}, {FieldType::Integer});
    return !rs.rows.empty();
}

std::vector<TWorkRow> TdmKORDL::FirstInconsistentRows() {
    // The rows to import walked by identification (the index by PatID), each
    // identification's rows in key order: an identification is inconsistent
    // when two of its rows conflict (TIdentityRows). The identification whose
    // first row comes first wins. Only one identification is held at a time.
    const QString op = QStringLiteral("look for inconsistent names in the work table OsKORVal");
    givePasswordsOutsideRun();
    // Starts without a value, so that the first row opens a group even when its identification is
    // empty.
    std::optional<QString> patId;
    qint64 firstId = 0;           // the first row of the identification walked
    TIdentityRows identity;
    qint64 conflicting = 0; // the first row of the identification that wins so far
    ForEachRow(Main.OssiraConnection, op,
               QStringLiteral("SELECT ZKorVal, PatID, Lastname, Firstname, Birth FROM OsKORVal WHERE ZPatient <> -1 "
                              "ORDER BY PatID, ZKorVal"),
               {}, [&](const QVariantList& v) {
                   const QString id = TextOf(v[1]);
                   if (!patId || *patId != id) {
                       patId = id;
                       firstId = v[0].toLongLong();
                       identity = TIdentityRows();
                   } else if (identity.Conflicts()) {
                       return;
                   }
                   // The birth date in the engine's own form, the same for every row.
                   if (identity.Add(TextOf(v[2]), TextOf(v[3]), v[4].isNull() ? QString() : v[4].toString()) &&
                       (conflicting == 0 || firstId < conflicting))
                       conflicting = firstId;
               });
    if (conflicting == 0)
        return {};
    // COALESCE puts rows with a null PatID and rows with an empty one into the same group, where a
    // plain comparison would not match null at all. All rows of the identification are returned,
    // not just the two that conflict.
    const RowSet rs = select(op,
                             QStringLiteral("SELECT %1 FROM OsKORVal WHERE ZPatient <> -1 AND COALESCE(PatID, '') = "
                                            "(SELECT COALESCE(PatID, '') FROM OsKORVal WHERE ZKorVal = ?) ORDER BY "
                                            "ZKorVal")
                                 .arg(kWorkRowColumns),
                             {conflicting}, workRowTypes());
    std::vector<TWorkRow> rows;
    for (const QVariantList& v : rs.rows)
        rows.push_back(workRowOf(v));
    return rows;
}

// Writes the changed columns of rows. With asRead, entry i is the earlier state of row i and only
// differences are written, so both lists must have the same length and order. Without it every
// listed column is written. A row equal to its earlier state causes no statement.
void TdmKORDL::UpdateWorkRows(const std::vector<TWorkRow>& rows, const std::vector<TWorkRow>* asRead) {
    const QString op = QStringLiteral("write the work table OsKORVal");
    if (asRead && rows.size() != asRead->size())
        throw DbError(op, ErrBadState,
                      QStringLiteral("%1 rows to write against %2 read").arg(rows.size()).arg(asRead->size()));
    // The columns a step may change, each with its value of a row.
    struct Column {
        const char* name;
        QVariant (*value)(const TWorkRow&);
        bool (*same)(const TWorkRow&, const TWorkRow&);
    };
    // The position in this list is the bit in Group::changed: a change of Accepted alone gives
    // 256, one of Validated and Accepted gives 272. AnalytName, Date and KVTLine are not listed,
    // so a change to them in a TWorkRow does not reach the table. The mask has room for 32
    // columns.
    static const Column columns[] = {
        {"Lastname", [](const TWorkRow& r) { return NullableText(r.lastname); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.lastname == b.lastname; }},
        {"Firstname", [](const TWorkRow& r) { return NullableText(r.firstname); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.firstname == b.firstname; }},
        {"Birth", [](const TWorkRow& r) { return NullableDate(r.birth); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.birth == b.birth; }},
        {"Analyt", [](const TWorkRow& r) { return QVariant(r.analyt); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.analyt == b.analyt; }},
        {"Validated", [](const TWorkRow& r) { return QVariant(r.validated); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.validated == b.validated; }},
        {"ZPatient", [](const TWorkRow& r) { return QVariant(r.zPatient); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.zPatient == b.zPatient; }},
        {"UseDBName",
         [](const TWorkRow& r) { return r.useDBName ? QVariant(*r.useDBName) : QVariant(QMetaType(QMetaType::Bool)); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.useDBName == b.useDBName; }},
        {"PatID", [](const TWorkRow& r) { return NullableText(r.patId); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.patId == b.patId; }},
        {"Accepted", [](const TWorkRow& r) { return QVariant(r.accepted); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.accepted == b.accepted; }},
        {"DelRisk", [](const TWorkRow& r) { return QVariant(r.delRisk); },
         [](const TWorkRow& a, const TWorkRow& b) { return a.delRisk == b.delRisk; }},
    };
    // The rows that change alike (the same columns to the same values) in
    // one statement for as many of them as its key list holds (8, 64 or
    // 500, filled up with a key no row has), one statement a text kept
    // prepared by the engine.
    struct Group {
        // The values stand in the order of the columns, and the SET lists below are built in that
        // same order. This is what joins each value to its column.
        quint32 changed = 0;
        QVariantList values;
        std::vector<qint64> ids;
    };
    std::vector<Group> groups;
    QHash<QByteArray, size_t> groupOf;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TWorkRow& r = rows[i];
        const TWorkRow* before = asRead ? &(*asRead)[i] : nullptr;
        Group g;
        QByteArray key;
        for (size_t c = 0; c < std::size(columns); ++c)
            if (!before || !columns[c].same(r, *before)) {
                g.changed |= 1u << c;
                const QVariant v = columns[c].value(r);
                g.values << v;
                // The key has to differ whenever a column or value differs, or rows would be
                // written with another row's values. It therefore holds the column's number, a
                // marker that sets null apart from the text null, and 17 digits for a double,
                // enough to tell any two apart. The zero byte ends each value.
                key += QByteArray::number(c) + (v.isNull() ? QByteArray("\x01null")
                                                           : v.typeId() == QMetaType::Double
                                                               ? QByteArray::number(v.toDouble(), 'g', 17)
                                                               : v.toString().toUtf8()) +
                       '\x00';
            }
        if (g.changed == 0)
            continue;
        if (const auto it = groupOf.constFind(key); it != groupOf.constEnd()) {
            groups[*it].ids.push_back(r.id);
            continue;
        }
        g.ids.push_back(r.id);
        groupOf.insert(key, groups.size());
        groups.push_back(std::move(g));
    }
    QHash<QPair<quint32, int>, QString> statements;
    const auto writeGroups = [&] {
        if (writesLater()) {
            // Each row by its key, the rows of the same columns one after the
            // other: the engine joins them into statements of many rows.
            Engine& e = Main.OssiraConnection.engine();
            // Collects the distinct column sets in order of first appearance. Groups with the same
            // columns but different values share one statement text, and their rows are sent
            // together.
            std::vector<quint32> masks;
            for (const Group& g : groups)
                if (std::find(masks.begin(), masks.end(), g.changed) == masks.end())
                    masks.push_back(g.changed);
            for (const quint32 mask : masks) {
                QStringList sets;
                for (size_t c = 0; c < std::size(columns); ++c)
                    if (mask & (1u << c))
                        sets << e.quoteIdentifier(QLatin1String(columns[c].name)) + QStringLiteral(" = ?");
                const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                        .arg(e.qualifiedTable(QStringLiteral("OsKORVal")), sets.join(QLatin1String(", ")),
                                             e.rowKeyColumn());
                for (const Group& g : groups)
                    if (g.changed == mask)
                        for (const qint64 id : g.ids) {
                            QVariantList params = g.values;
                            params << id;
                            write(op, sql, params);
                        }
            }
            return;
        }
        for (const Group& g : groups)
            for (size_t at = 0; at < g.ids.size();) {
                const size_t left = g.ids.size() - at;
                // 3 rows use a list of 8 with 5 fillers, and 70 rows a list of 500 with 430. 510
                // rows take one full list of 500 and then one of 64 for the remaining 10. Fixed
                // widths keep the number of different texts small.
                const int width = left == 1 ? 1 : left <= 8 ? 8 : left <= 64 ? 64 : 500;
                QString& sql = statements[qMakePair(g.changed, width)];
                if (sql.isEmpty()) {
                    QStringList sets, marks;
                    for (size_t c = 0; c < std::size(columns); ++c)
                        if (g.changed & (1u << c))
                            sets << QLatin1String(columns[c].name) + QStringLiteral(" = ?");
                    for (int k = 0; k < width; ++k)
                        marks << QStringLiteral("?");
                    sql = QStringLiteral("UPDATE OsKORVal SET %1 WHERE ZKorVal %2")
                              .arg(sets.join(QLatin1String(", ")),
                                   width == 1 ? QStringLiteral("= ?")
                                              : QStringLiteral("IN (%1)").arg(marks.join(QLatin1String(", "))));
                }
                QVariantList params = g.values;
                // The position moves on with the fillers too, so it may pass the end of ids, which
                // then ends the outer loop.
                for (int k = 0; k < width; ++k, ++at)
                    params << (at < g.ids.size() ? g.ids[at] : qint64(-1));
                write(op, sql, params);
            }
    };
    // Inside the caller's transaction when there is one.
    if (Main.OssiraConnection.inTransaction())
        writeGroups();
    else
        Main.OssiraConnection.inAllOrNothingTransaction(writeGroups);
}

void TdmKORDL::CheckValueRanges(const TValueRanges& ranges) {
    // Every row to import in one statement: accepted within the range of its
    // marker (the first entry of the map that names its analyte), not
    // accepted for an analyte that is none of the markers; only the rows
    // whose Accepted changes are written.
    QStringList cases;
    QVariantList params;
    QStringList knownNames;
    for (size_t i = 0; i < AnalyteNameMap.size(); ++i) {
        QStringList marks;
        QVariantList names;
        for (const QString& n : AnalyteNameMap[i])
            if (!n.isEmpty() && !knownNames.contains(n)) {
                marks << QStringLiteral("?");
                names << n;
                knownNames << n;
            }
        if (marks.isEmpty())
            continue;
        cases << QStringLiteral("WHEN AnalytName IN (%1) THEN CASE WHEN ? <= Analyt AND Analyt <= ? THEN 1 ELSE 0 END")
                     .arg(marks.join(QLatin1String(", ")));
        // The order must follow the question marks in the text: first the names of the entry, then
        // its lower and upper limit. With one name and the range 0.5 to 500, a value of 500 is
        // still accepted and 500.1 is not. A null Analyt fails the comparison and gives 0.
        params << names << ranges[i].min << ranges[i].max;
    }
    // Without any known name a CASE would have no WHEN and would not be valid SQL, so the plain 0
    // is used and no row is accepted.
    const QString accepted =
        cases.isEmpty() ? QStringLiteral("0") : QStringLiteral("CASE %1 ELSE 0 END").arg(cases.join(QLatin1Char(' ')));
    Main.OssiraConnection.inTransaction([&] {
        run(QStringLiteral("check the ranges of the imported values"),
            QStringLiteral("UPDATE OsKORVal SET Accepted = %1 WHERE ZPatient <> -1 AND (Accepted IS NULL OR Accepted <> %1)")
                .arg(accepted),
            params + params);
    });
}

// Finds a patient by code without regard to case, taking the lowest Pat_ID if several match. A
// blank code returns nothing without asking the database; otherwise a patient stored with an empty
// code could be found for it.
std::optional<TPatientInfo> TdmKORDL::FindPatientByCode(const QString& code) {
    if (code.trimmed().isEmpty())
        return std::nullopt;
    const RowSet rs = select(QStringLiteral("find the patient of an identification"),
                             QStringLiteral("SELECT Pat_ID, PatientCode, LastName, FirstName, DOB FROM OsPatient "
                                            "WHERE UPPER(PatientCode) = UPPER(?) ORDER BY Pat_ID LIMIT 1"),
                             {code.trimmed()}, kPatientTypes);
    if (rs.rows.empty())
        return std::nullopt;
    return patientOf(rs.rows.front(), 0);
}

// Does for a page of work rows in one query what FindPatientByCode does for one code. Both ends of
// the range belong to it. The result is keyed by the trimmed code as the work rows spell it, so
// ab1 and AB1 are two entries for the same patient, and codes without a patient have no entry.
QHash<QString, TPatientInfo> TdmKORDL::PatientsOfWorkRows(qint64 fromId, qint64 toId) {
    std::vector<FieldType> types{FieldType::FixedText};
    types.insert(types.end(), kPatientTypes.begin(), kPatientTypes.end());
    const RowSet rs = select(
        QStringLiteral("find the patients of the identifications"),
        QStringLiteral("SELECT k.Code, p.Pat_ID, p.PatientCode, p.LastName, p.FirstName, p.DOB "
                       "FROM (SELECT DISTINCT TRIM(PatID) AS Code FROM OsKORVal WHERE ZKorVal BETWEEN ? AND ? "
                       "AND TRIM(PatID) <> '') k JOIN OsPatient p ON UPPER(p.PatientCode) = UPPER(k.Code) "
                       "ORDER BY p.Pat_ID"),
        {fromId, toId}, types);
    QHash<QString, TPatientInfo> found;
    for (const QVariantList& v : rs.rows) {
        const QString code = TextOf(v[0]);
        if (!found.contains(code))
            found.insert(code, patientOf(v, 1)); // the first patient of the code by Pat_ID
    }
    return found;
}

// Returns one sample for each pregnancy of the patient, in key order, and an empty list if there
// is none.
std::vector<TStoredSample> TdmKORDL::StoredSamples(qint64 patId) {
    const RowSet rs = select(QStringLiteral("read the stored values of a patient"),
                             QStringLiteral("SELECT %1 FROM OsPatPreg g LEFT JOIN OsPatMark m ON m.PatPreg_ID = "
                                            "g.PatPreg_ID WHERE g.Pat_ID = ? ORDER BY g.PatPreg_ID, m.PatMark_ID")
                                 .arg(kSampleColumns),
                             {patId}, kSampleTypes);
    std::vector<TStoredSample> out;
    for (const QVariantList& v : rs.rows)
        addSample(v, 0, out);
    return out;
}

// The same as StoredSamples for all patients assigned to a range of work rows, keyed by Pat_ID.
// Rows with ZPatient 0 or below have no patient and are left out. A patient without pregnancies
// has no entry, so a lookup has to allow for that.
QHash<qint64, std::vector<TStoredSample>> TdmKORDL::StoredSamplesOfWorkRows(qint64 fromId, qint64 toId) {
    std::vector<FieldType> types{FieldType::Integer};
    types.insert(types.end(), kSampleTypes.begin(), kSampleTypes.end());
    const RowSet rs = select(
        QStringLiteral("read the stored values of the patients"),
        QStringLiteral("SELECT g.Pat_ID, %1 FROM OsPatPreg g LEFT JOIN OsPatMark m ON m.PatPreg_ID = g.PatPreg_ID "
                       "WHERE g.Pat_ID IN (SELECT ZPatient FROM OsKORVal WHERE ZPatient > 0 AND ZKorVal BETWEEN ? "
                       "AND ?) ORDER BY g.Pat_ID, g.PatPreg_ID, m.PatMark_ID")
            .arg(kSampleColumns),
        {fromId, toId}, types);
    QHash<qint64, std::vector<TStoredSample>> out;
    for (const QVariantList& v : rs.rows)
        addSample(v, 1, out[v[0].toLongLong()]);
    return out;
}

void TdmKORDL::DeleteDownloadLines(const std::vector<qint64>& lineKeys) {
    const QString op = QStringLiteral("delete the imported lines of KVT_REC4");
    // Every line of the table in one statement, where the transaction keeps
    // out any other writer (on the local engine) and the table holds no other.
    if (Main.OssiraConnection.engine().kind() == QLatin1String("local") && !lineKeys.empty() &&
        select(op, QStringLiteral("SELECT COUNT(*) FROM KVT_REC4"), {}, {FieldType::Integer}).rows.front()[0].toLongLong() ==
            static_cast<qint64>(lineKeys.size())) {
        run(op, QStringLiteral("DELETE FROM KVT_REC4"));
        return;
    }
    const QString key = Main.OssiraConnection.engine().rowKeyColumn();
    const QString sql = QStringLiteral("DELETE FROM KVT_REC4 WHERE %1 IN (%2)").arg(key, KeyPlaceholders());
    for (size_t i = 0; i < lineKeys.size(); i += kKeysAtATime)
        run(op, sql, KeyChunk(lineKeys, i));
}

// Deletes the given work rows, in chunks if others are to stay. As the numbers alone decide on
// emptying the whole table, ids must be distinct and must all exist.
void TdmKORDL::DeleteWorkRows(const std::vector<qint64>& ids) {
    const QString op = QStringLiteral("delete the saved rows of OsKORVal");
    // The import holds the work table: when every row goes, one statement.
    if (!ids.empty() && WorkRowCount() == static_cast<int>(ids.size())) {
        run(op, QStringLiteral("DELETE FROM OsKORVal"));
        return;
    }
    const QString sql = QStringLiteral("DELETE FROM OsKORVal WHERE ZKorVal IN (%1)").arg(KeyPlaceholders());
    for (size_t i = 0; i < ids.size(); i += kKeysAtATime)
        run(op, sql, KeyChunk(ids, i));
}

} // namespace ossira5
