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
#include "db/table.h"
#include "report/output.h"
#include "report/reporterror.h"

#include <QDateTime>

namespace ossira5 {

using namespace platform::db;

void Tf_reptriple::ArchiveReport() {
    Table& preg = m_dm.TblPatPreg;
    if (preg.isEmpty())
        throw DbError(QStringLiteral("archive the report"), ErrBadState, QStringLiteral("there is no pregnancy row"));
    const int pregId = preg[QStringLiteral("PatPreg_ID")].asInteger();
    const int n = preg[QStringLiteral("ReportCount")].asInteger() + 1;
    const QString name = QStringLiteral("%1_%2.raf").arg(pregId).arg(n);
    // The report as PDF bytes: the pages the printer got.
    const QByteArray pdf = ArchivePdf();
    // The report count, the history row and (on a server) the report itself
    // are kept together or not at all.
    Connection& c = m_dm.OssiraConnection;
    const bool ownTransaction = !c.inTransaction();
    if (ownTransaction)
        c.beginTransaction();
    try {
        {
            // Neither the user stamp nor the patient's sample data change, and the main window does not react.
            const Detached dataChange(m_dm.SrcPatPreg.onDataChange);
            const Detached beforePost(preg.beforePost);
            const Detached afterPost(preg.afterPost);
            preg.edit();
            preg[QStringLiteral("ReportCount")].setValue(n);
            preg.post();
        }
        Table& hist = m_dm.TblHistReports;
        if (!hist.active())
            hist.open();
        hist.append();
        hist[QStringLiteral("ReportName")].setValue(name);
        hist[QStringLiteral("PatPreg_ID")].setValue(pregId);
        hist[QStringLiteral("Datum")].setValue(QDateTime::currentDateTime());
        hist.post();
        StoreArchivedReport(c, name, pdf);
        if (ownTransaction)
            c.commit();
    } catch (...) {
        if (ownTransaction && c.inTransaction()) {
            for (Table* t : {&preg, &m_dm.TblHistReports})
                if (t->active() && t->state() != DataSetState::Browse)
                    t->cancel();
            c.rollback();
        }
        throw;
    }
}

} // namespace ossira5
