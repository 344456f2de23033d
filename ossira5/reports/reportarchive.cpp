// The report archive: every printed report, the pages the printer got, as a
// PDF file in the folder "reports" of the database folder, named by the
// pregnancy and its running report number, counted on the pregnancy row and
// logged in OsPatHistReports.
#include "reptriple.h"

#include "core/dm.h"

#include "db/dberror.h"
#include "db/detached.h"
#include "db/table.h"
#include "report/output.h"
#include "report/reporterror.h"

#include <QDateTime>
#include <QDir>

namespace ossira5 {

using namespace platform::db;

void Tf_reptriple::ArchiveReport() {
    Table& preg = m_dm.TblPatPreg;
    if (preg.isEmpty())
        throw DbError(QStringLiteral("archive the report"), ErrBadState, QStringLiteral("there is no pregnancy row"));
    const int pregId = preg[QStringLiteral("PatPreg_ID")].asInteger();
    const int n = preg[QStringLiteral("ReportCount")].asInteger() + 1;
    const QString name = QStringLiteral("%1_%2.raf").arg(pregId).arg(n);
    // A new database folder gets its reports folder with the first archived report.
    const QDir data(m_dm.OssiraConnection.folder());
    if (!data.exists(QStringLiteral("reports")) && !data.mkpath(QStringLiteral("reports")))
        throw DbError(QStringLiteral("archive the report"), ErrBadState,
                      QStringLiteral("the folder %1 cannot be made").arg(QDir::toNativeSeparators(data.filePath("reports"))));
    const QString path = data.filePath(QStringLiteral("reports/") + name);
    try {
        platform::report::printToPdf(PrintedPages(), path);
    } catch (const platform::report::ReportError& e) {
        throw DbError(QStringLiteral("archive the report"), ErrBadState, e.message());
    }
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
}

} // namespace ossira5
