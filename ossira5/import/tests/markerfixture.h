#pragma once
// The marker table with the analyser's names of the six markers, for the
// tests and the benchmarks of the import (the default database gets its
// marker table from the companion's set-up), and the value ranges they use.
#include "core/dm.h"
#include "core/tablepasswords.h"

#include "database/schema.h"
#include "db/connection.h"
#include "db/query.h"

#include <utility>
#include <vector>

namespace ossira5::test {

// Names the analyser gives the markers (entries 0 to 5 of the name map).
inline const std::vector<std::pair<QString, QString>>& FixtureMarkerNames() {
    static const std::vector<std::pair<QString, QString>> names{{"AFP", "AFP"},      {"HCG", "HCG"},
                                                                {"uE3", "UE3"},      {"free \u00dfHCG", "FBHCG"},
                                                                {"PAPP-A", "PAPPA"}, {"Inh", "INHA"}};
    return names;
}

inline void CreateFixtureMarkers(platform::db::Connection& c) {
    platform::db::Query q(&c, QStringLiteral("markers"));
    q.setSql(QStringLiteral("UPDATE OsConfig SET Section = Section WHERE 1 = 0"));
    ExecuteWithStatementPasswords(q); // the database's password before its schema is read
    if (c.tableExists(QStringLiteral("OsMarkers")))
        return;
    const auto defs = suite::database::parseSchema(QStringLiteral("table OsMarkers\n"
                                                                  "Marker_ID integer\n"
                                                                  "Parameter char 40\n"
                                                                  "In_use logical\n"
                                                                  "KORVENTAName char 10\n"
                                                                  "Parameter_ID integer\n"),
                                                   QStringLiteral("fixture"));
    c.createTable(defs.front());
    q.setSql(QStringLiteral("INSERT INTO OsMarkers (Marker_ID, Parameter, In_use, KORVENTAName) VALUES (:i, :p, TRUE, "
                            ":k)"));
    int id = 1;
    for (const auto& [p, k] : FixtureMarkerNames()) {
        q.setParam("i", id++);
        q.setParam("p", p);
        q.setParam("k", k);
        ExecuteWithStatementPasswords(q);
    }
}

// Leaves out the plausible limits the data module derives from the default
// medians, so that the ranges are the defaults and the values need no units,
// and lets the configuration table show it.
inline void LeaveOutDerivedValueRanges(TDM& dm) {
    platform::db::Query q(&dm.OssiraConnection, QStringLiteral("leave out the derived value ranges"));
    q.setSql(QStringLiteral("DELETE FROM OsConfig WHERE Section = 'MinMax' AND (\"Entry\" LIKE '%MinValue' OR "
                            "\"Entry\" LIKE '%MaxValue')"));
    ExecuteWithStatementPasswords(q);
    dm.TblConfig.refresh();
}

} // namespace ossira5::test
