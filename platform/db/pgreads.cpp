// Reads on the server: selects, answered where they can be without an
// exchange (from a hold of reads, the tables kept across holds, a read ahead,
// the row read with its lock or its update), and reads of several statements
// in one exchange.
#include "pgengine_p.h"
#include "connectionlost.h"
#include "dberror.h"
#include "rowlocks.h"

#include <QDebug>
#include <QScopeGuard>

namespace platform::db {

// Takes ownership of the result in every case: the shared pointer is made before the test, so a
// failed read is cleared on the early return. A good one is filed under the SQL that select last
// noted for reading this table by key, since takePrefetched compares that text.
void PgEngine::keepPrefetched(const QString& table, qint64 key, PGresult* read) {
    std::shared_ptr<PGresult> kept(read, PQclear);
    if (!read || PQresultStatus(read) != PGRES_TUPLES_OK)
        return;
    m_prefetched = Prefetched{m_byKeySql.value(table), key, std::move(kept)};
}

// Serves once. The answer is moved out and the member emptied before anything is compared, so a
// select of another row uses it up too: with row 7 kept, a select of row 8 finds nothing, and a
// later one of row 7 needs another source.
std::shared_ptr<PGresult> PgEngine::takePrefetched(const QString& sql, const QVariantList& params) {
    if (!m_prefetched)
        return {};
    Prefetched p = std::move(*m_prefetched);
    m_prefetched.reset();
    if (p.sql != sql || params.size() != 1 || !isRowKeyValue(params[0]) || params[0].toLongLong() != p.key)
        return {};
    return p.result;
}

// Besides answering, this keeps the held answers in step with the current hold, so it has to run
// before heldAnswer looks anything up. Without a hold, or in a new one, the answers of the earlier
// hold go; those kept across holds stay.
bool PgEngine::heldAnswerable(const Statement& st) {
    const std::optional<ReadStamp> stamp = keptReadStamp();
    if (!stamp) {
        if (m_heldCount > 0 || !m_lockedInHold.isEmpty())
            forgetHeldAnswers(false);
        return false;
    }
    if (stamp->hold != m_heldHold) {
        forgetHeldAnswers(false);
        m_heldHold = stamp->hold;
    }
    if (st.heldTable.isEmpty() || m_lockedInHold.contains(st.heldTable))
        return false;
    // The table is noted for the rest of the hold, so the test above refuses it even after the
    // lock has ended.
    if (m_rowLocks && m_rowLocks->holds(st.heldTable)) {
        // A row being edited is read as stored now, every time.
        m_lockedInHold.insert(st.heldTable);
        return false;
    }
    // A view reads other tables, whose writes leave its own generation as it was.
    return isPlainTable(st.heldTable);
}

// The pointer returned leads into the engine's own containers and lasts only until they change;
// select copies the rows at once.
const PgEngine::HeldAnswer* PgEngine::heldAnswer(const Statement& st, const QString& sql, const QVariantList& params,
                                                 const std::vector<FieldType>* types) {
    const quint64 tableWrites = tableWriteGeneration(st.heldTable);
    const auto find = [&]() -> const HeldAnswer* {
        const QHash<QString, std::vector<HeldAnswer>>* answers = &m_heldAnswers;
        // A table with a known version has its answers in the store kept across holds, any other
        // in that of the current hold. The same choice is made in select when an answer is stored;
        // the two must agree.
        if (m_keptVersions.contains(st.heldTable)) {
            const auto table = m_keptAnswers.constFind(st.heldTable);
            if (table == m_keptAnswers.constEnd())
                return nullptr;
            answers = &*table;
        }
        const auto it = answers->constFind(sql);
        if (it == answers->constEnd())
            return nullptr;
        // An answer fits only if this engine has not written the table since, the parameters are
        // equal, and both reads name the same types or both name none: the types decide how the
        // values were converted.
        for (const HeldAnswer& a : *it)
            if (a.tableWrites == tableWrites && a.types.has_value() == (types != nullptr) &&
                (!types || *a.types == *types) && sameValues(a.params, params))
                return &a;
        return nullptr;
    };
    const HeldAnswer* found = find();
    if (found && m_keptTables.contains(st.heldTable) && keptCheckDue()) {
        // What another connection changed since the last hold goes first.
        // (Without an answer kept, the read itself takes the check along:
        // see run.)
        checkKeptTables();
        m_keptCheckedHold = keptReadStamp()->hold;
        // The check may have erased the answer found before, which leaves the first pointer
        // dangling, so the search is repeated.
        found = find();
    }
    return found;
}


void PgEngine::checkKeptTables() {
    // While this is set keptCheckDue says no, so the check's own query does not ask for another
    // check. The guard resets it also when the query throws.
    m_checkingKept = true;
    const auto checked = qScopeGuard([this] { m_checkingKept = false; });
    Result r(runParams(QString::fromLatin1(kKeptTablesCheck), {}, QStringLiteral("check the reference tables for changes")));
    takeKeptCheck(r.get());
}

bool PgEngine::keptCheckDue() {
    const std::optional<ReadStamp> stamp = keptReadStamp();
    return stamp && !m_checkingKept && !m_keptTables.isEmpty() && m_keptCheckedHold != stamp->hold;
}

void PgEngine::takeKeptCheck(PGresult* r) {
    QHash<QString, KeptVersion> now;
    for (int row = 0; row < PQntuples(r); ++row) {
        const QString table = value(r, row, 0);
        if (m_keptTables.contains(table))
            now.insert(table, KeptVersion{value(r, row, 1).toUInt(), value(r, row, 2).toLongLong()});
    }
    // Answers survive only when their table is in the new list with the version seen last time. A
    // table that is absent, or whose version differs in either number, loses them all, and the
    // count falls by as many.
    for (auto it = m_keptAnswers.begin(); it != m_keptAnswers.end();) {
        const auto seen = now.constFind(it.key());
        if (seen == now.constEnd() || *seen != m_keptVersions.value(it.key())) {
            for (const auto& answers : *it)
                m_keptCount -= static_cast<int>(answers.size());
            it = m_keptAnswers.erase(it);
        } else {
            ++it;
        }
    }
    // Replaced only after the loop, which compares against the old versions.
    m_keptVersions = std::move(now);
}

void PgEngine::keepReadsOf(const QStringList& tables) {
    const QString op = "keep the reads of the reference tables on " + m_serverName;
    requireOpen(op);
    const Step step(*this, op);
    QStringList folded;
    for (const QString& t : tables)
        folded << foldIdentifier(t);
    folded.removeDuplicates();
    const QString missing = QStringLiteral(
        "SELECT c.relname FROM pg_class c WHERE c.relnamespace = current_schema()::regnamespace "
        "AND c.relkind = 'r' AND c.relname = ANY (string_to_array($1, E'\\n')) AND NOT EXISTS "
        "(SELECT 1 FROM pg_trigger g WHERE g.tgrelid = c.oid AND g.tgname = 'layer_changes')");
    // Asked twice: first without a lock, so that the usual start with all triggers in place costs
    // one query, then again under the lock, because another workstation may have created them
    // while this one waited.
    const auto untriggered = [&] {
        Result r(runParams(missing, {folded.join(u'\n')}, op));
        QStringList names;
        for (int row = 0; row < PQntuples(r.get()); ++row)
            names << value(r.get(), row, 0);
        return names;
    };
    try {
        if (!untriggered().isEmpty()) {
            // One workstation at a time; a second one finds the triggers there.
            atomically(op, [&] {
                // The lock belongs to the transaction and ends with it, so the next workstation to
                // get it already sees the committed triggers.
                PQclear(runText(QStringLiteral("SELECT pg_advisory_xact_lock(%1, 1)").arg(kSetupLockClass), op));
                QString script;
                for (const QString& t : untriggered())
                    script += QStringLiteral("CREATE TRIGGER layer_changes AFTER INSERT OR UPDATE OR DELETE OR "
                                             "TRUNCATE ON %1 FOR EACH STATEMENT EXECUTE FUNCTION "
                                             "layer_note_table_change();")
                                  .arg(quoteIdentifier(t));
                if (!script.isEmpty())
                    PQclear(runText(script, op));
            });
        }
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const DbError& e) {
        // Without the triggers (a login that may not create them) the tables
        // are read at every hold, as any other.
        qWarning().noquote() << e.operation() + ":" << e.message();
    }
    // Set also when the triggers could not be created. The versions start empty, so until a check
    // reports a table its answers go to the store of the single hold.
    m_keptTables = QSet<QString>(folded.cbegin(), folded.cend());
    m_keptAnswers.clear();
    m_keptCount = 0;
    m_keptVersions.clear();
    m_keptCheckedHold = 0;
}

bool PgEngine::isPlainTable(const QString& foldedTable) {
    if (m_defs.contains(foldedTable))
        return true;
    if (auto it = m_plainTables.constFind(foldedTable); it != m_plainTables.constEnd())
        return *it;
    // tableOid finds ordinary and partitioned tables only, so a view gives 0 and is remembered as
    // not plain until invalidateDefs.
    const bool plain = tableOid(foldedTable) != 0;
    m_plainTables.insert(foldedTable, plain);
    return plain;
}

void PgEngine::forgetHeldAnswers(bool alsoKept) {
    m_heldAnswers.clear();
    m_heldCount = 0;
    m_lockedInHold.clear();
    if (alsoKept) {
        m_keptAnswers.clear();
        m_keptCount = 0;
        m_keptVersions.clear();
        m_keptCheckedHold = 0;
    }
}

// Joins the engine's own generation and the server's snapshot, for example 12/750:752:750, where
// the part after the slash is the lowest running transaction, the next one to be given out, and
// those in progress.
QString PgEngine::changeStamp() {
    const RowSet rs = select(QStringLiteral("SELECT CAST(pg_current_snapshot() AS text)"), {});
    return QString::number(m_generation) + QLatin1Char('/') + (rs.rows.empty() ? QString() : rs.rows[0].value(0).toString());
}

// Sources are tried from the cheapest on: an answer held, the row prefetched, the row read ahead
// under its lock, a read that also ends a lock, a read ahead of several statements, and last an
// exchange of its own. All but the first give a server result, converted by the same loop below.
RowSet PgEngine::select(const QString& sql, const QVariantList& params, const std::vector<FieldType>* types) {
    const QString op = QStringLiteral("select");
    const Step step(*this, op);
    Statement& st = prepare(sql, op, true);
    const bool answerable = heldAnswerable(st);
    if (answerable)
        if (const HeldAnswer* a = heldAnswer(st, sql, params, types)) {
            m_prefetched.reset();
            return a->rows;
        }
    if (!st.byKeyTable.isEmpty() && st.onServer)
        m_byKeySql.insert(st.byKeyTable, sql);
    std::shared_ptr<PGresult> res = takePrefetched(sql, params);
    // Used only while the row's lock is held. If the SQL differs the answer stays where it is.
    if (!res && !st.byKeyTable.isEmpty() && !m_readAhead.isEmpty() && params.size() == 1 && isRowKeyValue(params[0]) &&
        m_rowLocks && m_rowLocks->holdsRow(st.byKeyTable, params[0].toLongLong())) {
        const auto ahead = m_readAhead.constFind(rowLockKey(st.byKeyTable, params[0].toLongLong()));
        if (ahead != m_readAhead.constEnd() && ahead->sql == sql)
            res = m_readAhead.take(ahead.key()).result;
    }
    // takeEndWithWrite comes last in the condition, so it is called only when the select reads one
    // row by its key and no transaction is open.
    if (!res && !st.byKeyTable.isEmpty() && m_rowLocks && params.size() == 1 && isRowKeyValue(params[0]) &&
        transactionStatus() == PQTRANS_IDLE && m_rowLocks->takeEndWithWrite(st.byKeyTable, params[0].toLongLong())) {
        if (!st.onServer)
            prepareOnServer(st, op);
        res.reset(readRowEndingLock(st, params[0].toLongLong(), op), PQclear);
    }
    if (!res)
        res = takeReadAhead(sql, params);
    if (!res)
        res.reset(run(st, params, op), PQclear);
    if (!st.byKeyTable.isEmpty() && st.onServer) // prepared on the server by its run
        m_byKeySql.insert(st.byKeyTable, sql);
    // describe fills the visible columns and their types, on which all below relies. It also runs
    // again after invalidateDefs has cleared the flag.
    if (!st.headerKnown)
        describe(st, res.get());
    const int n = static_cast<int>(st.visible.size());
    if (types && static_cast<int>(types->size()) != n)
        throw DbError(op, ErrEngine, QStringLiteral("result has %1 columns, %2 types given").arg(n).arg(types->size()));
    RowSet rs;
    rs.columns = st.columns;
    rs.columnTypes = st.columnTypes;
    const int rows = PQntuples(res.get());
    rs.rows.reserve(rows);
    for (int r = 0; r < rows; ++r) {
        QVariantList row;
        row.reserve(n);
        for (int k = 0; k < n; ++k) {
            // Types and oids are counted by visible column, the result by its own: with visible
            // {0, 2}, k = 1 reads result column 2 with oids[1] and types[1].
            const int c = st.visible[k];
            // libpq gives an empty string for a null as well, so only this test tells a null from
            // an empty text.
            if (PQgetisnull(res.get(), r, c)) {
                row.append(QVariant());
                continue;
            }
            const char* p = PQgetvalue(res.get(), r, c);
            const int len = PQgetlength(res.get(), r, c);
            row.append(types ? typedValue(p, len, st.oids[k], (*types)[k]) : naturalValue(p, len, st.oids[k]));
        }
        rs.rows.push_back(std::move(row));
    }
    if (answerable && keptReadStamp()) {
        // Kept across holds when the check (this read's own, or an earlier
        // one of the hold) found the table's trigger.
        const quint64 tableWrites = tableWriteGeneration(st.heldTable);
        const bool kept = m_keptVersions.contains(st.heldTable);
        std::vector<HeldAnswer>* held = kept ? &m_keptAnswers[st.heldTable][sql] : &m_heldAnswers[sql];
        constexpr int kHeldAnswers = 512;
        int& count = kept ? m_keptCount : m_heldCount;
        // At 512 answers the whole store is emptied, not just its oldest entry; the new answer
        // then counts as 1.
        if (count >= kHeldAnswers) {
            // `held` pointed into what goes.
            if (kept)
                m_keptAnswers.clear();
            else
                m_heldAnswers.clear();
            count = 0;
            held = kept ? &m_keptAnswers[st.heldTable][sql] : &m_heldAnswers[sql];
        }
        // Answers to this SQL from before a write of the table can no longer match, so they make
        // room first.
        count -= static_cast<int>(
            std::erase_if(*held, [&](const HeldAnswer& a) { return a.tableWrites != tableWrites; }));
        held->push_back(HeldAnswer{params, types ? std::optional(*types) : std::nullopt, tableWrites, rs});
        ++count;
    }
    return rs;
}

// Returns the number under which forgetReadsAhead drops the answers, or 0 when nothing was read.
// It is an attempt only: a select that finds no answer here reads for itself.
quint64 PgEngine::readAhead(const std::vector<PlannedRead>& reads) {
    const QString op = QStringLiteral("read ahead");
    if (!isOpen())
        return 0;
    const Step step(*this, op);
    struct Chosen {
        const PlannedRead* read;
        QByteArray name;
        Bound values;
    };
    std::vector<Chosen> chosen;
    chosen.reserve(reads.size());
    for (const PlannedRead& r : reads) {
        const auto it = m_cache.find(r.sql);
        // The reads are sent by statement name, so only statements already in the cache, with
        // known columns and the right number of parameters, can join.
        if (it == m_cache.end() || !it->headerKnown || it->text.parameterCount != r.params.size())
            continue;
        // What a hold of reads answers needs no exchange.
        if (heldAnswerable(*it) && heldAnswer(*it, r.sql, r.params, &r.types))
            continue;
        chosen.push_back({&r, it->name, bindValues(r.params)});
    }
    // A single read costs one exchange either way.
    if (chosen.size() < 2)
        return 0;
    std::vector<Send> sends;
    // Each send refers to its element of chosen, which must not grow or move until the exchange is
    // done.
    for (const Chosen& c : chosen)
        sends.emplace_back([this, &c] {
            return PQsendQueryPrepared(m_conn, c.name.constData(), static_cast<int>(c.read->params.size()),
                                       c.values.values.data(), c.values.lengths.data(), c.values.formats.data(), 0);
        });
    std::vector<PGresult*> results;
    try {
        results = needsSavepoint() ? underSavepoint(sends, op) : pipelined(sends, op);
    } catch (const ConnectionLostError&) {
        throw;
    } catch (const DbError&) {
        return 0; // each select then runs, and fails, on its own
    }
    const quint64 id = ++m_readAheadCounter;
    for (size_t i = 0; i < results.size(); ++i) {
        std::shared_ptr<PGresult> r(results[i], PQclear);
        if (i < chosen.size() && PQresultStatus(r.get()) == PGRES_TUPLES_OK)
            m_readsAhead.push_back({id, m_generation, chosen[i].read->sql, chosen[i].read->params, std::move(r)});
    }
    return id;
}

void PgEngine::forgetReadsAhead(quint64 id) {
    std::erase_if(m_readsAhead, [id](const ReadAheadAnswer& a) { return a.id == id; });
}

std::shared_ptr<PGresult> PgEngine::takeReadAhead(const QString& sql, const QVariantList& params) {
    if (m_readsAhead.empty())
        return {};
    // Answers read before a change of the generation are dropped, whatever select comes first. Of
    // those left, one match is handed out and removed, so two equal reads planned serve two
    // selects.
    std::erase_if(m_readsAhead, [this](const ReadAheadAnswer& a) { return a.generation != m_generation; });
    for (auto it = m_readsAhead.begin(); it != m_readsAhead.end(); ++it)
        if (it->sql == sql && sameValues(it->params, params)) {
            std::shared_ptr<PGresult> r = std::move(it->result);
            m_readsAhead.erase(it);
            return r;
        }
    return {};
}

} // namespace platform::db
