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
    quint64 idSum = 0;                       // hash of the set of row ids, in no order
    quint64 asciiOrder = 1469598103934665603ULL; // the sequence of the rows whose names are ASCII only
    quint64 textChars = 0;                   // characters of LastName, FirstName and PatCode
    quint64 dates = 0;                       // non-null dates
    double weight = 0;

    void add(qint64 id, qsizetype chars, double w, int nonNullDates, bool asciiNames = true) {
        ++rows;
        order = (order ^ static_cast<quint64>(id)) * 1099511628211ULL;
        idSum += (static_cast<quint64>(id) + 0x9E3779B97F4A7C15ULL) * 0xBF58476D1CE4E5B9ULL;
        if (asciiNames)
            asciiOrder = (asciiOrder ^ static_cast<quint64>(id)) * 1099511628211ULL;
        textChars += static_cast<quint64>(chars);
        weight += w;
        dates += static_cast<quint64>(nonNullDates);
    }
    bool sameRows(const Digest& o) const {
        return rows == o.rows && order == o.order && textChars == o.textChars && dates == o.dates;
    }
    // The same rows, in the same order but for the rows whose names hold
    // letters beyond ASCII (which engines may collate differently).
    bool sameRowsButNonAsciiOrder(const Digest& o) const {
        return rows == o.rows && idSum == o.idSum && asciiOrder == o.asciiOrder && textChars == o.textChars &&
               dates == o.dates;
    }
    static bool isAscii(const QString& s) {
        for (const QChar c : s)
            if (c.unicode() > 0x7F)
                return false;
        return true;
    }
};

} // namespace bench
