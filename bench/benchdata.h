#pragma once
// Synthetic patient rows for the database benchmark, the table that holds
// them, and what both sides of the benchmark compute from the rows they read
// so that their results can be checked against each other.
#include "db/tabledef.h"

#include <QDate>
#include <QString>
#include <array>
#include <vector>

namespace bench {

struct PatientRow {
    QString lastName;
    QString firstName;
    QDate dob;
    QString patCode;
    double weight = 0;
    QDate lastSampleDate; // null in about one row in ten
};

// Row `i` of the synthetic set: the same `i` always gives the same row, and
// PatCode is unique for every i below 10^10.
PatientRow patientRow(qint64 i);

// The benchmark table: the columns, and the indexes created after the rows.
platform::db::TableDef patientColumns(const QString& table);
std::vector<platform::db::IndexDef> patientIndexes();

// A date in the engine's stored form, yyyy-MM-dd (with its terminating 0).
std::array<char, 11> dateText(const QDate& d);

// What a side read: the row ids in order and the sizes of what it copied.
struct Digest {
    quint64 rows = 0;
    quint64 order = 1469598103934665603ULL; // hash of the sequence of row ids
    quint64 textChars = 0;                   // characters of LastName, FirstName and PatCode
    quint64 dates = 0;                       // non-null dates
    double weight = 0;

    void add(qint64 id, qsizetype chars, double w, int nonNullDates) {
        ++rows;
        order = (order ^ static_cast<quint64>(id)) * 1099511628211ULL;
        textChars += static_cast<quint64>(chars);
        weight += w;
        dates += static_cast<quint64>(nonNullDates);
    }
    bool sameRows(const Digest& o) const {
        return rows == o.rows && order == o.order && textChars == o.textChars && dates == o.dates;
    }
};

} // namespace bench
