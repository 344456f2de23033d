/*
 * Reads the catalogue row and cut-off behind a statistic, and moves saved definitions into and out
 * of OsStats. The PositiveCompare text from ReadStatParameter is what ReadCutOff takes: it is
 * split into section and entry, which select the OsConfig row. SaveStatRecord only inserts, so
 * saving the same definition twice leaves two rows. StatRecordOf is its counterpart and reads the
 * row the caller's dataset stands on. Nothing is kept between calls; the connection or dataset
 * comes from the caller.
 */
#include "statstore.h"

#include "core/tablepasswords.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/field.h"
#include "db/query.h"

namespace ossira5 {

using namespace platform::db;

std::optional<StatParameter> ReadStatParameter(Connection& connection, int id) {
    Query q(&connection, QStringLiteral("read the statistic parameter"));
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT Description, ParameterTable, ParameterField, PositiveCompare FROM OsStatParams "
                            "WHERE StatParam_ID = :id"));
    q.setParam(QStringLiteral("id"), id);
    q.open();
    if (q.isEmpty())
        return std::nullopt;
    // Fields are taken by position, so these indexes must follow the SELECT list: 0 Description up
    // to 3 PositiveCompare.
    const auto& f = q.fields();
    return StatParameter{id, f[0]->asString().trimmed(), f[1]->asString().trimmed(), f[2]->asString().trimmed(),
                         f[3]->asString().trimmed()};
}

CutOffKey SplitPositiveCompare(const QString& positiveCompare) {
    const int dot = positiveCompare.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {QString(), positiveCompare};
    // The split is at the first dot, and later dots stay in the entry: "Cut Off.T21" gives "Cut
    // Off" and "T21", "A.B.C" gives "A" and "B.C".
    return {positiveCompare.left(dot), positiveCompare.mid(dot + 1)};
}

int ReadCutOff(Connection& connection, const QString& positiveCompare) {
    if (positiveCompare.isEmpty())
        return 0;
    const CutOffKey key = SplitPositiveCompare(positiveCompare);
    Query q(&connection, QStringLiteral("read the cut-off of the statistic"));
    q.beforeOpen = EnableQueryEncryption;
    q.setSql(QStringLiteral("SELECT IntValue FROM OsConfig WHERE Section LIKE :s AND Entry = :e"));
    // An empty section leaves the bare pattern "%", which is how a text without a dot matches its
    // entry in any section.
    q.setParam(QStringLiteral("s"), QStringLiteral("%") + key.section);
    q.setParam(QStringLiteral("e"), key.entry);
    q.open();
    return q.isEmpty() ? 0 : q.fields().front()->asInteger();
}

void SaveStatRecord(Connection& connection, const StatRecord& r) {
    Query q(&connection, QStringLiteral("save the statistic"));
    q.setSql(QStringLiteral("INSERT INTO OsStats (Created, Param, \"Type\", \"Range\", FromDate, ToDate, \"Last\", "
                            "GroupField, \"Each\", Method, Color, Name) VALUES (:created, :param, :type, :range, "
                            ":from, :to, :last, :group, :each, :method, :color, :name)"));
    q.setParam(QStringLiteral("created"), r.created);
    q.setParam(QStringLiteral("param"), r.param);
    q.setParam(QStringLiteral("type"), r.type);
    q.setParam(QStringLiteral("range"), r.range);
    q.setParam(QStringLiteral("from"), r.fromDate);
    q.setParam(QStringLiteral("to"), r.toDate);
    q.setParam(QStringLiteral("last"), r.last);
    q.setParam(QStringLiteral("group"), r.groupField);
    q.setParam(QStringLiteral("each"), r.each);
    q.setParam(QStringLiteral("method"), r.method);
    q.setParam(QStringLiteral("color"), r.color);
    q.setParam(QStringLiteral("name"), r.name);
    ExecuteWithStatementPasswords(q);
}

StatRecord StatRecordOf(Dataset& row) {
    // Columns are found by name, so the caller's SELECT may list them in any order but must
    // contain all that are read below.
    auto f = [&row](const char* name) { return &row.field(QLatin1String(name)); };
    StatRecord r;
    r.param = f("Param")->asInteger();
    r.type = f("Type")->asInteger();
    r.range = f("Range")->asInteger();
    // A NULL date becomes the zero date, so callers have one value to test for "no bound", however
    // the row stores it.
    r.fromDate = f("FromDate")->isNull() ? StatZeroDate() : f("FromDate")->value().toDate();
    r.toDate = f("ToDate")->isNull() ? StatZeroDate() : f("ToDate")->value().toDate();
    r.last = f("Last")->asInteger();
    r.groupField = f("GroupField")->asInteger();
    r.each = f("Each")->asInteger();
    r.method = f("Method")->asInteger();
    r.color = f("Color")->asInteger();
    r.name = f("Name")->asString();
    r.created = f("Created")->value().toDateTime();
    return r;
}

} // namespace ossira5
