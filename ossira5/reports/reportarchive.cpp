// The report archive: every printed report, the pages the printer got, as a
// PDF kept as the file "reports/<name>" of the database folder or, on a
// server, in the server database (core/sharedfiles.h), named by the pregnancy
// and its running report number, counted on the pregnancy row and logged in
// OsPatHistReports.
#include "patientreport.h"

#include "core/dm.h"
#include "core/sharedfiles.h"

#include "db/dberror.h"
#include "db/detached.h"
#include "db/field.h"
#include "db/table.h"
#include "report/output.h"
#include "report/reporterror.h"
#include "shell/privatefiles.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace ossira5 {

using namespace platform::db;

namespace {

// How long an archive waits for another workstation archiving a report of
// the same pregnancy (its lock is held for a moment), and how often it asks.
constexpr int kLockWaitMs = 10000;
constexpr int kLockRetryMs = 50;

// Starts the edit of the pregnancy row, waiting a while for another
// workstation that holds the row. Throws DbError ErrLockFailed (with what
// to do) when the row stays held.
void editWhenFree(Table& preg) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        try {
            preg.edit();
            return;
        } catch (const DbError& e) {
            if (e.code() != ErrLockFailed)
                throw;
            if (waited.elapsed() >= kLockWaitMs)
                throw DbError(QStringLiteral("archive the report"), ErrLockFailed,
                              QStringLiteral("the examination is being edited at another workstation; print the "
                                             "report again once it has been saved there"));
        }
        QThread::msleep(kLockRetryMs);
    }
}

} // namespace

void Tf_reptriple::ArchiveReport() {
    Table& preg = m_dm.TblPatPreg;
    if (preg.isEmpty())
        throw DbError(QStringLiteral("archive the report"), ErrBadState, QStringLiteral("there is no pregnancy row"));
    // The report as PDF bytes: the pages the printer got.
    const QByteArray pdf = ArchivePdf();
    Connection& c = m_dm.OssiraConnection;
    const bool ownTransaction = !c.inTransaction();
    // On a server the report's row, its count and its history row go to the
    // server together with the commit, in one exchange. Should a report of
    // that number be there already, the server refuses the whole of it and
    // the archive is made again, asking for each number in turn.
    bool withTheCommit = ownTransaction && SharedFilesInDatabase(c);
    for (;;) {
        try {
            archiveOnce(pdf, withTheCommit);
            return;
        } catch (const ArchivedNameTaken&) {
            withTheCommit = false;
        }
    }
}

void Tf_reptriple::archiveOnce(const QByteArray& pdf, bool withTheCommit) {
    Table& preg = m_dm.TblPatPreg;
    const int pregId = preg[QStringLiteral("PatPreg_ID")].asInteger();
    // The report count, the history row and the report itself are kept
    // together or not at all. The number is taken under the pregnancy row's
    // lock, from the row as stored then, and the lock is held to the commit:
    // two workstations printing the pregnancy at once get the next numbers.
    // (The row is locked before the transaction begins: waiting for it holds
    // up no other writer.)
    Connection& c = m_dm.OssiraConnection;
    const bool ownTransaction = !c.inTransaction();
    // On the local engine the report takes its name only once its count and
    // its history row are committed, so that a report in the folder always
    // has its row; what a run ended in between left (its hidden temporary
    // file) is put in place or removed by the next start. The pregnancy's
    // lock is held until then, so that the start leaves this one alone.
    std::unique_ptr<TableLock> held;
    ArchivedReportWrite stored; // the report stored, until it is in place
    try {
        {
            // Neither the user stamp nor the patient's sample data change, and the main window does not react.
            const Detached dataChange(m_dm.SrcPatPreg.onDataChange);
            const Detached beforePost(preg.beforePost);
            const Detached afterPost(preg.afterPost);
            editWhenFree(preg);
            if (!SharedFilesInDatabase(c))
                held = LockArchivingPregnancy(c, pregId);
            if (ownTransaction)
                c.beginTransaction();
            // An archived report is never replaced: a number whose report is
            // there already (left by an archive that did not finish, or by a
            // database put back from a backup) is passed over.
            int n = preg[QStringLiteral("ReportCount")].asInteger();
            for (int tried = 0; !stored.stored; ++tried) {
                ++n;
                if (tried == 1000)
                    throw DbError(QStringLiteral("archive the report"), ErrBadState,
                                  QStringLiteral("the reports %1_%2.raf to %1_%3.raf are all there already")
                                      .arg(pregId)
                                      .arg(n - 1000)
                                      .arg(n - 1));
                stored = StoreArchivedReport(c, QStringLiteral("%1_%2.raf").arg(pregId).arg(n), pdf, withTheCommit);
            }
            platform::shell::PausePoint("archive-written");
            preg[QStringLiteral("ReportCount")].setValue(n);
            preg.post();
        }
        logArchivedReport(pregId, stored.name);
        platform::shell::PausePoint("archive-commit");
        if (ownTransaction)
            c.commit();
    } catch (...) {
        for (Table* t : {&preg, &m_dm.TblHistReports})
            if (t->active() && t->state() != DataSetState::Browse)
                t->cancel();
        if (ownTransaction && c.inTransaction())
            c.rollback();
        // Nothing of it is counted: nor is its report kept.
        if (ownTransaction)
            DiscardArchivedReport(c, stored);
        if (stored.refused && *stored.refused) {
            // Refused for its name alone (else the error is the commit's).
            try {
                throw;
            } catch (const DbError& e) {
                if (e.code() == ErrDuplicateKey)
                    throw ArchivedNameTaken();
            }
        }
        throw;
    }
    platform::shell::PausePoint("archive-committed");
    // Counted and listed: the report takes its name (inside a caller's
    // transaction at once, as that one's commit is not known here).
    PlaceArchivedReport(c, stored);
}

void Tf_reptriple::logArchivedReport(int pregId, const QString& name) {
    // The row goes as the count does: on a server with the commit (the
    // table keeps no key of the program's that its post would wait for).
    Table& hist = m_dm.TblHistReports;
    if (!hist.active())
        hist.open();
    Engine& engine = m_dm.OssiraConnection.engine();
    const QDateTime now = QDateTime::currentDateTime();
    QStringList columns{QStringLiteral("ReportName"), QStringLiteral("PatPreg_ID"), QStringLiteral("Datum")};
    QVariantList values{name, pregId, now.date()};
    // The moment and the design, for the history's list.
    if (hist.findField(QStringLiteral("Printed"))) {
        columns << QStringLiteral("Printed");
        values << now;
    }
    if (const Field* design = hist.findField(QStringLiteral("Design"))) {
        columns << QStringLiteral("Design");
        values << DesignName.left(design->size() > 0 ? design->size() : 100);
    }
    QStringList quoted, marks;
    for (const QString& column : columns) {
        quoted << engine.quoteIdentifier(column);
        marks << QStringLiteral("?");
    }
    engine.executeLater(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(engine.qualifiedTable(hist.tableName()), quoted.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", "))),
                        values, QStringLiteral("list the archived report %1").arg(name));
}

} // namespace ossira5
