// The statement of the patient list, built from the PatList design rows.
#include "dm.h"
#include "settings.h"
#include "translation.h"

#include "db/dberror.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QtDebug>

namespace ossira5 {

using namespace platform::db;

namespace {

const QStringList kListTables{"OsPatient", "OsPatPreg", "OsPatMark", "OsPatScan", "OsPatRisks"};

// "FROM ..." with `orderTable` first and once, or the record tables alone.
// With `drive` the tables are joined with CROSS JOIN, which fixes the join
// order on the local engine: the first table drives the join, so an index
// of it can deliver the rows in the order asked for and the first screen of a
// million rows comes without sorting them all. The rows are the same either
// way; the server engine still plans the join freely.
QString tableList(const QString& orderTable, bool drive) {
    if (orderTable.isEmpty())
        return "FROM " + kListTables.join(", ");
    QStringList tables = kListTables;
    tables.removeIf([&](const QString& t) { return t.compare(orderTable, Qt::CaseInsensitive) == 0; });
    tables.prepend(orderTable);
    return "FROM " + tables.join(drive ? QStringLiteral(" CROSS JOIN ") : QStringLiteral(", "));
}

// Replaces the file; a failure is logged, never raised: the file only records
// the last statement for support.
void writeStatementFile(const QString& path, const QString& sql) {
    QString error;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = "the folder cannot be created";
    } else {
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(sql.toUtf8()) < 0 || !f.commit())
            error = f.errorString();
    }
    if (!error.isEmpty())
        qWarning().noquote() << "write the patient-list statement to" << path << ":" << error;
}

} // namespace

QString TDM::patListSqlPath() const { return QDir(patListSqlFolder).filePath("PatListSQL.txt"); }

void TDM::RefreshPatientList(const QString& OrderBy, const QString& OrderTable, const QString& ExtraCondition,
                             const QString& ParamValue, const QVariantMap& ExtraParams) {
    const QString op = QStringLiteral("refresh the patient list");
    QryPatList.close();
    QStringList lines{"SELECT"};
    QString orderTable = OrderTable;
    QString defaultOrder;
    for (TblPatList.first(); !TblPatList.eof(); TblPatList.next()) {
        const QString table = TblPatList["TableName"].asString();
        const QString column = table + "." + TblPatList["FieldName"].asString();
        lines << column << ",";
        const QString sortOrder = TblPatList["SortOrder"].asString();
        if (!sortOrder.isEmpty()) {
            defaultOrder = "ORDER BY " + column + " " + sortOrder;
            if (orderTable.isEmpty())
                orderTable = table;
        }
        if (TblPatList["SearchField"].asBoolean())
            Settings.StartPage.SearchCaption =
                GetText(TblPatList["Description_ID"].asInteger(), TblPatList["Description"].asString());
    }
    if (lines.size() > 1)
        lines.removeLast();
    // The order table drives the join when the caller names it, or when the
    // design's default order sorts the list by it.
    const bool drive = !OrderTable.isEmpty() || (OrderBy.isEmpty() && !defaultOrder.isEmpty());
    lines << tableList(orderTable, drive);
    lines << "WHERE OsPatPreg.pat_id=OsPatient.pat_id"
          << "AND OsPatMark.patpreg_id=OsPatPreg.patpreg_id"
          << "AND OsPatScan.patpreg_id=OsPatPreg.patpreg_id"
          << "AND OsPatRisks.patpreg_id=OsPatPreg.patpreg_id";
    if (!ExtraCondition.isEmpty())
        lines << ExtraCondition;
    if (OrderBy.isEmpty()) {
        if (!defaultOrder.isEmpty())
            lines << defaultOrder;
    } else if (OrderBy != QLatin1String("(None)")) {
        lines << OrderBy;
    }
    QryPatList.setSql(lines.join(QLatin1Char('\n')));
    writeStatementFile(patListSqlPath(), QryPatList.sql());

    if (!ParamValue.isEmpty()) {
        if (QryPatList.hasParam("pText")) {
            QryPatList.setParam("pText", ParamValue);
        } else {
            const QDate date = QLocale().toDate(ParamValue, QLocale::ShortFormat);
            if (!date.isValid())
                throw DbError(op, ErrConversion,
                              QStringLiteral("'%1' is not a date of the form %2")
                                  .arg(ParamValue, QLocale().dateFormat(QLocale::ShortFormat)));
            QryPatList.setParam("pDate", QDateTime(date, QTime(0, 0)));
        }
    }
    for (auto it = ExtraParams.constBegin(); it != ExtraParams.constEnd(); ++it)
        if (QryPatList.hasParam(it.key()))
            QryPatList.setParam(it.key(), it.value());
    QryPatList.open();
}

} // namespace ossira5
