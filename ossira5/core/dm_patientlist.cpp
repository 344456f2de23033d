// The statement of the patient list, built from the PatList design rows.
#include "dm.h"
#include "listsearchdate.h"
#include "settings.h"
#include "translation.h"

#include "db/dberror.h"
#include "db/table.h"
#include "ui/datetext.h"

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

// The key of a record table that can drive the list's paging: one row per
// examination (the pregnancy) or per patient; empty for the others.
QString drivingKey(const QString& table) {
    if (table.compare(QLatin1String("OsPatPreg"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("OsPatPreg.PatPreg_ID");
    if (table.compare(QLatin1String("OsPatient"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("OsPatient.Pat_ID");
    return {};
}

// The sort column ("Table.Field") and direction ("", "ASC" or "DESC") of an
// order "ORDER BY Table.Field [ASC|DESC]" of one column; false for any other order.
bool singleColumnOrder(const QString& order, QString& column, QString& direction) {
    static const QRegularExpression re(QStringLiteral("^\\s*ORDER\\s+BY\\s+(\\w+)\\.(\\w+)(?:\\s+(ASC|DESC))?\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(order);
    if (!m.hasMatch())
        return false;
    column = m.captured(1) + QLatin1Char('.') + m.captured(2);
    direction = m.captured(3).toUpper();
    return true;
}

// The same for an order of one column of `table` (the column named with `table` as given).
bool orderColumnOf(const QString& order, const QString& table, QString& column, QString& direction) {
    QString c, d;
    if (!singleColumnOrder(order, c, d) || c.section(QLatin1Char('.'), 0, 0).compare(table, Qt::CaseInsensitive) != 0)
        return false;
    column = table + QLatin1Char('.') + c.section(QLatin1Char('.'), 1);
    direction = d;
    return true;
}

// The driving table's key as its index entries end: the engine's row key
// where the key is the table's auto-increment column (the same values; the
// server keeps the row key in its indexes, not the column), else the key.
QString indexedKey(const Table& table, const QString& key) {
    const QString field = key.section(QLatin1Char('.'), 1);
    for (const ColumnDef& c : table.tableDef().columns)
        if (c.type == FieldType::AutoInc && c.name.compare(field, Qt::CaseInsensitive) == 0)
            return key.section(QLatin1Char('.'), 0, 0) + QLatin1Char('.') +
                   table.connection()->engine().rowKeyColumn();
    return key;
}

// Whether an index of `table` leads with the column `column` ("Table.Field"),
// so that the engine reads its order without sorting the table.
bool indexLeadsWith(const Table& table, const QString& column) {
    const QString field = column.section(QLatin1Char('.'), 1);
    for (const IndexDef& index : table.tableDef().indexes)
        if (!index.upperCase && !index.fields.isEmpty() && index.fields.front().compare(field, Qt::CaseInsensitive) == 0)
            return true;
    return false;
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
    QString order = OrderBy.isEmpty() ? defaultOrder : OrderBy == QLatin1String("(None)") ? QString() : OrderBy;
    {
        QString column, direction;
        PatientListOrder = singleColumnOrder(order, column, direction)
                               ? TListOrder{column, direction == QLatin1String("DESC")}
                               : TListOrder{};
    }
    // The whole list in an order of one column of the pregnancy or patient
    // table is read by pages of that table's index (Query::setPagedOrder), so
    // that its end and any line between come at once. Its key follows the
    // sort column in the same direction, so that rows of equal values keep
    // one order (the index delivers it as it stands), and the unordered list
    // is the examinations in the order they were entered.
    QString sortColumn, direction;
    if (ExtraCondition.isEmpty() && order.isEmpty() && OrderTable.isEmpty()) {
        orderTable = QStringLiteral("OsPatPreg");
        sortColumn = QStringLiteral("OsPatPreg.PatPreg_ID");
    }
    const QString key = drivingKey(orderTable);
    bool paged = ExtraCondition.isEmpty() && !key.isEmpty() &&
                 (!sortColumn.isEmpty() || orderColumnOf(order, orderTable, sortColumn, direction));
    const Table& drivingTable =
        key.startsWith(QLatin1String("OsPatPreg")) ? static_cast<const Table&>(TblPatPreg) : TblPatient;
    if (paged && sortColumn.compare(key, Qt::CaseInsensitive) != 0)
        paged = indexLeadsWith(drivingTable, sortColumn);
    QStringList terms;
    if (paged) {
        const QString dir = direction.isEmpty() ? QString() : QLatin1Char(' ') + direction;
        terms << sortColumn + dir;
        if (sortColumn.compare(key, Qt::CaseInsensitive) != 0)
            terms << key + dir;
        if (key != QLatin1String("OsPatPreg.PatPreg_ID"))
            terms << QStringLiteral("OsPatPreg.PatPreg_ID") + dir;
        order = "ORDER BY " + terms.join(QStringLiteral(", "));
    }
    // The order table drives the join when the caller names it, or when the
    // design's default order sorts the list by it.
    const bool drive = paged || !OrderTable.isEmpty() || (OrderBy.isEmpty() && !defaultOrder.isEmpty());
    const QString select = lines.join(QLatin1Char('\n'));
    QStringList joins{"OsPatPreg.pat_id=OsPatient.pat_id", "AND OsPatMark.patpreg_id=OsPatPreg.patpreg_id",
                      "AND OsPatScan.patpreg_id=OsPatPreg.patpreg_id",
                      "AND OsPatRisks.patpreg_id=OsPatPreg.patpreg_id"};
    // An examination that holds nothing (New leaves one until something is
    // typed into it) is no line of the list. Without one, the statements
    // stay as they are.
    const std::vector<qint64> empty = EmptyExaminationPatients();
    if (!empty.empty())
        joins << "AND " + LeaveOutPatientsCondition(QStringLiteral("OsPatient.Pat_ID"), empty);
    lines << tableList(orderTable, drive);
    lines << "WHERE " + joins.join(QLatin1Char('\n'));
    if (!ExtraCondition.isEmpty())
        lines << ExtraCondition;
    if (!order.isEmpty())
        lines << order;
    QryPatList.setSql(lines.join(QLatin1Char('\n')));
    writeStatementFile(patListSqlPath(), QryPatList.sql());
    if (paged) {
        // A page: the keys of a stretch of the driving table's order, then
        // the list's rows of those keys in the list's order.
        // The driving rows are ordered and found by their key as the
        // driving table's index holds it, so that the index delivers the
        // order and the page's rows are found by the table's own key.
        const QString driving = orderTable;
        const QString rowKey = indexedKey(drivingTable, key);
        const auto isKey = [&](const QString& term) {
            return term.section(QLatin1Char(' '), 0, 0).compare(key, Qt::CaseInsensitive) == 0;
        };
        const auto byRowKey = [&](const QString& term) { return isKey(term) ? rowKey + term.mid(key.size()) : term; };
        QStringList ownTerms{byRowKey(terms.value(0))}, reversed;
        if (terms.size() > 1 && isKey(terms[1]))
            ownTerms << byRowKey(terms[1]);
        const QString valueColumn = byRowKey(sortColumn);
        for (const QString& t : ownTerms)
            reversed << (t.endsWith(QLatin1String(" DESC")) ? t.chopped(5) : t.section(QLatin1Char(' '), 0, 0) + " DESC");
        // The driving rows of the patients left out are not counted either.
        const QString leftOut = LeaveOutPatientsCondition(driving + QStringLiteral(".Pat_ID"), empty);
        const auto drivingWhere = [&](const QString& condition) {
            QStringList parts;
            for (const QString& c : {condition, leftOut})
                if (!c.isEmpty())
                    parts << c;
            return parts.isEmpty() ? QString() : " WHERE " + parts.join(QStringLiteral(" AND "));
        };
        // With `positions`, each row with its driving row's position in the
        // order, for a long walk.
        const auto pageSql = [&](const QStringList& keyOrder, const QString& condition, bool positions = false) {
            const QString where = drivingWhere(condition);
            const QString keys = keyOrder.join(QStringLiteral(", "));
            return select + (positions ? "\n,\nPageKeys.PagePos" : "") + "\nFROM (SELECT " + rowKey + " AS PageKey" +
                   (positions ? ", ROW_NUMBER() OVER (ORDER BY " + keys + ") - 1 AS PagePos" : QString()) + " FROM " +
                   driving + where + " ORDER BY " + keys + " LIMIT :pageRows OFFSET :pageOffset) AS PageKeys CROSS JOIN " +
                   tableList(orderTable, true).mid(5) + "\nWHERE " + rowKey + " = PageKeys.PageKey\nAND " +
                   joins.join(QLatin1Char('\n')) + "\n" + order;
        };
        // A page far from both ends is found by the values of the sort column
        // (Query::PagedOrder): the rows at or after a value, or before it.
        const bool descending = direction == QLatin1String("DESC");
        const QString atOrAfter = valueColumn + (descending ? " <= " : " >= ");
        const QString before = valueColumn + (descending ? " > " : " < ");
        const auto count = [&](const QString& condition) { return "SELECT COUNT(*) FROM " + driving + drivingWhere(condition); };
        const auto valueAt = [&](const QStringList& keyOrder) {
            return "SELECT " + valueColumn + " FROM " + driving + drivingWhere(QString()) + " ORDER BY " +
                   keyOrder.join(QStringLiteral(", ")) + " LIMIT :pageRows OFFSET :pageOffset";
        };
        Query::PagedOrder paging;
        paging.pageSql = pageSql(ownTerms, QString());
        paging.pageFromEndSql = pageSql(reversed, QString());
        paging.countSql = count(QString());
        paging.pageFromValueSql = pageSql(ownTerms, atOrAfter + ":pageValue");
        paging.pageBeforeValueSql = pageSql(reversed, before + ":pageValue");
        paging.countRangeSql = count(atOrAfter + ":pageValue AND " + before + ":pageUntil");
        paging.countFromValueSql = count(atOrAfter + ":pageValue");
        paging.nullCountSql = count(valueColumn + " IS NULL");
        paging.valueSql = valueAt(ownTerms);
        paging.valueFromEndSql = valueAt(reversed);
        paging.walkSql = pageSql(ownTerms, QString(), true);
        // Where the engine keeps counts of the sort column's values, the
        // pregnancies or patients before a value are known without counting.
        paging.countedTable = driving;
        paging.countedColumn = valueColumn.section(QLatin1Char('.'), 1);
        paging.descending = descending;
        if (!empty.empty())
            paging.leftOut = LeftOutPatientsCondition(driving + QStringLiteral(".Pat_ID"), empty);
        QryPatList.setPagedOrder(std::move(paging));
    }

    if (!ParamValue.isEmpty()) {
        if (QryPatList.hasParam("pText")) {
            QryPatList.setParam("pText", ParamValue);
        } else {
            const QDate date = ListSearchDate(ParamValue);
            if (!date.isValid())
                throw DbError(op, ErrConversion,
                              QStringLiteral("'%1' is not a date of the form %2")
                                  .arg(ParamValue, platform::ui::workstationDateFormat()));
            QryPatList.setParam("pDate", QDateTime(date, QTime(0, 0)));
        }
    }
    for (auto it = ExtraParams.constBegin(); it != ExtraParams.constEnd(); ++it)
        if (QryPatList.hasParam(it.key()))
            QryPatList.setParam(it.key(), it.value());
    QryPatList.open();
}

} // namespace ossira5
