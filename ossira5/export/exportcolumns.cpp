/*
 * Reads the exportable catalogue rows into six lists, one per record table, and turns the ticked
 * items into a single select statement with matching titles. ExportTables fixes which table
 * belongs to which list index, and both loading and building walk the lists by that index.
 * BuildExportSQL looks up catalogue names through TNames, which asks the database for its columns
 * and remembers the answer for the length of the call, and it writes the tick marks back through
 * StoreTickMark as it goes. The small functions between them turn format texts into formats and
 * formats into file kinds.
 */
#include "exportcolumns.h"

#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/table.h"

#include <QRegularExpression>
#include <map>

namespace ossira5 {

using namespace platform::db;

// The names are compared with ParameterTable and also written into the statement as column
// qualifiers, so each of them has to appear in the FROM part that BuildExportSQL writes.
const std::array<QString, kExportLists>& ExportTables() {
    static const std::array<QString, kExportLists> tables = {
        QStringLiteral("OsPatient"), QStringLiteral("OsPatPreg"),  QStringLiteral("OsPatScan"),
        QStringLiteral("OsPatMark"), QStringLiteral("OsPatRisks"), QStringLiteral("OsPatBirth")};
    return tables;
}

TExportLists LoadExportColumns(Connection& connection) {
    TExportLists lists;
    Query qryExportColumns(&connection, QStringLiteral("qryExportColumns"));
    qryExportColumns.beforeOpen = EnableQueryEncryption;
    qryExportColumns.setForwardOnly(true);
    qryExportColumns.setSql(QStringLiteral(
        "SELECT StatParam_ID, Description, Description_ID, ParameterField, ExportLookupTable, ExportLookupField, "
        "ExportLookupKeyField, Checked FROM OsStatParams WHERE ExportEnabled = TRUE AND ParameterTable = :tab "
        "ORDER BY StatParam_ID"));
    // One query serves all tables: it is closed at the end of each round so that the next open
    // runs with the new value of :tab.
    for (int n = 0; n < kExportLists; ++n) {
        qryExportColumns.setParam(QStringLiteral("tab"), ExportTables()[n]);
        qryExportColumns.open();
        for (qryExportColumns.first(); !qryExportColumns.eof(); qryExportColumns.next()) {
            TExportItem item;
            item.StatParam_ID = qryExportColumns[QStringLiteral("StatParam_ID")].asInteger();
            item.Description = qryExportColumns[QStringLiteral("Description")].asString().trimmed();
            item.Description_ID = qryExportColumns[QStringLiteral("Description_ID")].asInteger();
            // A Description_ID below 1 means there is no text id, so the stored description is
            // shown. BuildExportSQL chooses its titles by the same test.
            item.Caption = item.Description_ID < 1 ? item.Description : GetText(item.Description_ID, item.Description);
            item.ParameterField = qryExportColumns[QStringLiteral("ParameterField")].asString().trimmed();
            item.ExportLookupTable = qryExportColumns[QStringLiteral("ExportLookupTable")].asString().trimmed();
            item.ExportLookupField = qryExportColumns[QStringLiteral("ExportLookupField")].asString().trimmed();
            item.ExportLookupKeyField = qryExportColumns[QStringLiteral("ExportLookupKeyField")].asString().trimmed();
            item.Checked = qryExportColumns[QStringLiteral("Checked")].asBoolean();
            lists[n].push_back(item);
        }
        qryExportColumns.close();
    }
    return lists;
}

const QStringList& ExportFormatNames() {
    // The order has to follow TExportFormat, because ExportFormatOfText casts the position to the
    // enum: "SPSS" stands at index 3 and becomes TExportFormat::SPSS.
    static const QStringList names = {QStringLiteral("MS Excel"), QStringLiteral("MS Access"), QStringLiteral("MS Word"),
                                      QStringLiteral("SPSS"), QStringLiteral("ASCII")};
    return names;
}

std::optional<TExportFormat> ExportFormatOfText(const QString& text) {
    if (text.isEmpty())
        return TExportFormat::Excel;
    // The comparison is case-sensitive, so "ms excel" names no format.
    const qsizetype i = ExportFormatNames().indexOf(text);
    if (i < 0)
        return std::nullopt;
    return TExportFormat(i);
}

platform::exportfile::FileFormat FileFormatOf(TExportFormat format) {
    using platform::exportfile::FileFormat;
    switch (format) {
    case TExportFormat::Excel: return FileFormat::Xlsx;
    case TExportFormat::Access: return FileFormat::Sqlite;
    case TExportFormat::Word: return FileFormat::Rtf;
    case TExportFormat::SPSS: return FileFormat::Sav;
    // ASCII leaves the switch for the return below it. Having no default lets the compiler warn
    // when a new format gets no case.
    case TExportFormat::ASCII: break;
    }
    return FileFormat::Text;
}

bool ExportsAllRows(TExportFormat format) { return format == TExportFormat::Access || format == TExportFormat::Word; }

// Does nothing when the table is closed or has no row with this id. When the row is found the
// table stays on it; the caller's position is not restored.
void StoreTickMark(Table& tblStatParams, int id, bool value) {
    if (!tblStatParams.active())
        return;
    // Exceptions end here so that a failed mark does not stop the building of the statement. A
    // pending edit is cancelled, which leaves the table usable for the next item.
    try {
        if (!tblStatParams.locate(QStringLiteral("StatParam_ID"), id))
            return;
        tblStatParams.edit();
        tblStatParams[QStringLiteral("Checked")].setValue(value);
        tblStatParams.post();
    } catch (const std::exception&) {
        // The mark is only remembered for the next use of the window.
        if (tblStatParams.state() != DataSetState::Browse)
            tblStatParams.cancel();
    }
}

namespace {

// Quote marks inside the name are not doubled, so this is meant for column names returned by
// TNames and for tables that passed its identifier test.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// The record and lookup tables of the database with their columns, as the
// database spells them, read once per statement.
class TNames {
public:
    explicit TNames(Connection& connection) : m_connection(connection) {}

    // The database's own spelling of a column of `table`, empty when it has none.
    QString columnOf(const QString& table, const QString& column) {
        if (column.isEmpty())
            return {};
        // Case is ignored in the search, but the database's spelling is what goes into the
        // statement, since quoted identifiers are case-sensitive in standard SQL.
        for (const QString& c : columnsOf(table))
            if (c.compare(column, Qt::CaseInsensitive) == 0)
                return c;
        return {};
    }

private:
    // The columns as a statement on the table sees them (with its password);
    // none for a name that is no plain identifier or no table.
    const QStringList& columnsOf(const QString& table) {
        static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
        // Lower case lets "OsOrigin" and "osorigin" share one entry.
        const QString key = table.toLower();
        auto it = m_columns.find(key);
        if (it != m_columns.end())
            return it->second;
        QStringList columns;
        if (identifier.match(table).hasMatch() && m_connection.tableExists(table)) {
            Query q(&m_connection, QStringLiteral("ExportColumnNames"));
            q.beforeOpen = EnableQueryEncryption;
            // The condition is never true, so the query delivers its fields without any rows.
            q.setSql(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(quoted(table)));
            q.open();
            for (const auto& f : q.fields())
                columns << f->fieldName();
            q.close();
        }
        // A refused name is stored too, with an empty list, and is not looked up again. The
        // returned reference stays valid when more tables are added, because a std::map does not
        // move its entries.
        return m_columns.emplace(key, columns).first->second;
    }

    // Held by reference, so the connection has to outlive this object; BuildExportSQL creates one
    // for a single call.
    Connection& m_connection;
    std::map<QString, QStringList> m_columns;
};

} // namespace

TExportSQL BuildExportSQL(Connection& connection, Table& tblStatParams, const TExportLists& lists,
                          TExportFormat format, const TExportCheckOptions& options) {
    TExportSQL out;
    // T is the number of ticked items, C below counts those already reached. The column at which C
    // equals T is the last and gets no comma: with two ticked items the first is written at C = 1
    // with ", " and the second at C = 2 with an empty separator.
    int T = 0;
    for (const auto& list : lists)
        for (const TExportItem& item : list)
            T += item.Checked ? 1 : 0;
    QString separator = QStringLiteral(", ");
    QStringList lines{QStringLiteral("select ")};
    QString joins;
    if (options.SaveExportSettings) {
        Query qry_UpdateStatparams(&connection, QStringLiteral("qry_UpdateStatparams"));
        qry_UpdateStatparams.setSql(QStringLiteral("Update OsStatParams set Checked=false;"));
        ExecuteWithStatementPasswords(qry_UpdateStatparams);
        // The update went through a query of its own, so the open table is read again before the
        // loop edits its rows.
        tblStatParams.refresh();
    }
    TNames names(connection);
    int C = 0, L = 0;
    for (int n = 0; n < kExportLists; ++n) {
        const QString& table = ExportTables()[n];
        for (const TExportItem& item : lists[n]) {
            if (item.Checked) {
                // The mark is stored before the names are checked, so an item with an unknown name
                // keeps its tick.
                StoreTickMark(tblStatParams, item.StatParam_ID, true);
                ++C;
                QString title = item.Description_ID > 0 ? GetText(item.Description_ID, item.Description) : item.Description;
                if (format == TExportFormat::Access)
                    title.replace(QLatin1Char('+'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
                out.Titles << title;
                if (C == T)
                    separator.clear();
                const QString field = names.columnOf(table, item.ParameterField);
                // Only the first unknown name is kept. Building goes on with an empty name in the
                // text, so a caller has to look at UnknownName before it uses Sql.
                if (field.isEmpty() && out.UnknownName.isEmpty())
                    out.UnknownName = table + QLatin1Char('.') + item.ParameterField;
                if (!item.ExportLookupTable.isEmpty()) {
                    // Lookups have a count of their own, so the same lookup table can be joined
                    // several times under different aliases. The first one becomes L1, with a
                    // column such as "L1_Race".
                    ++L;
                    const QString shown = names.columnOf(item.ExportLookupTable, item.ExportLookupField);
                    const QString key = names.columnOf(item.ExportLookupTable, item.ExportLookupKeyField);
                    if (shown.isEmpty() && out.UnknownName.isEmpty())
                        out.UnknownName = item.ExportLookupTable + QLatin1Char('.') + item.ExportLookupField;
                    if (key.isEmpty() && out.UnknownName.isEmpty())
                        out.UnknownName = item.ExportLookupTable + QLatin1Char('.') + item.ExportLookupKeyField;
                    const QString alias = QStringLiteral("L%1").arg(L);
                    lines << alias + QLatin1Char('.') + quoted(shown) + QStringLiteral(" AS ") +
                                 quoted(alias + QLatin1Char('_') + shown) + separator;
                    // An outer join: a record whose code has no lookup row is
                    // exported with an empty text, not left out.
                    joins += QStringLiteral(" LEFT OUTER JOIN %1 %2 ON (%3.%4= %2.%5)")
                                 .arg(quoted(item.ExportLookupTable), alias, table, quoted(field), quoted(key));
                } else {
                    lines << table + QLatin1Char('.') + quoted(field) + QStringLiteral(" AS ") +
                                 quoted(table + QLatin1Char('_') + field) + separator;
                }
            } else {
                StoreTickMark(tblStatParams, item.StatParam_ID, false);
            }
            // This leaves only the current list. Each later list still gets the mark of its first
            // item written before the test ends it; with nothing ticked T is 0, and the same holds
            // from the first list on.
            if (!options.ExactCheck && C == T)
                break;
        }
    }
    // These are inner joins: a patient's data is exported only where each of the other five tables
    // has a matching row, and several matches in one table give several result rows.
    lines << QStringLiteral(" from OsPatient")
          << QStringLiteral(" INNER JOIN OsPatPreg ON (Ospatient.Pat_ID = OsPatPreg.Pat_ID)")
          << QStringLiteral(" INNER JOIN OsPatRisks ON (OsPatRisks.PatPreg_ID = OsPatPreg.PatPreg_ID)")
          << QStringLiteral(" INNER JOIN OsPatScan ON (OsPatScan.PatPreg_ID = OsPatPreg.PatPreg_ID)")
          << QStringLiteral(" INNER JOIN OsPatMark ON (OsPatMark.PatPreg_ID = OsPatPreg.PatPreg_ID)")
          << QStringLiteral(" INNER JOIN OsPatBirth ON (OsPatBirth.PatPreg_ID = OsPatPreg.PatPreg_ID)");
    // The lookup joins come last because their ON conditions name record tables, which have to be
    // joined before them.
    if (!joins.isEmpty())
        lines << joins;
    out.Sql = lines.join(QLatin1Char('\n'));
    return out;
}

} // namespace ossira5
