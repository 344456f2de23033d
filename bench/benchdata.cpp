/*
 * Computes synthetic patients from nothing but the row number, so two sides of a benchmark can
 * produce the same rows without sharing data. The number is hashed into two 64-bit values, and
 * separate bit ranges of these choose the names, dates and weight; the patient code comes from the
 * number by a multiplication instead, which keeps it unique. The column and index definitions
 * describe the table for these rows, and their text widths have to fit what the generator makes.
 * Name lists are built at their first use and kept for the life of the process.
 */
#include "benchdata.h"

#include <QStringList>

namespace bench {

using platform::db::ColumnDef;
using platform::db::FieldType;
using platform::db::IndexDef;
using platform::db::TableDef;

namespace {

// splitmix64: a good spread of bits from consecutive numbers.
quint64 mix(quint64 x) {
    // The additions and multiplications overflow on purpose: unsigned arithmetic wraps, which the
    // mixing relies on.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// About 1,600 surnames and 300 first names, a few of them outside ASCII.
const QStringList& surnames() {
    // 40 beginnings times 40 endings give 1,600 entries, built once. Changing either list changes
    // the rows, since the remainder by the list's size picks the name.
    static const QStringList names = [] {
        const char* heads[] = {"Ab",  "Ber", "Cal",  "Dor", "Ek",  "Fen", "Gar", "Hol", "Ist", "Jan",
                               "Kor", "Lin", "Mar",  "Nor", "Ost", "Pel", "Ros", "Sten", "Tor", "Ul",
                               "Ver", "Wen", "Yor",  "Zel", "Brun", "Krag", "Lund", "Mol", "Sal", "Tam",
                               "Vik", "Hag", "Dahl", "Fal", "Gund", "Har", "Sø",  "Jö",  "Mül", "Bé"};
        const char* tails[] = {"berg", "son",  "sen", "mann", "ley",  "ström", "dal",  "ton", "field", "ez",
                               "ić",   "ova",  "ini", "ard",  "ell",  "holm",  "quist", "by", "wick",  "stad",
                               "kamp", "horn", "lin", "oni",  "ford", "gaard", "rup",  "ner", "stein", "au",
                               "vik",  "land", "ers", "mark", "sby",  "lund",  "ich",  "ens", "wald",  "ke"};
        QStringList out;
        for (const char* h : heads)
            for (const char* t : tails)
                out << QString::fromUtf8(h) + QString::fromUtf8(t);
        return out;
    }();
    return names;
}

const QStringList& firstNames() {
    // 20 beginnings times 15 endings, 300 entries.
    static const QStringList names = [] {
        const char* heads[] = {"An", "Be", "Car", "Da", "El", "Fre", "Gi", "Han", "In", "Jo",
                               "Ka", "Li", "Ma",  "Ni", "Ol", "Pe",  "Ro", "Sa",  "Te", "Vi"};
        const char* tails[] = {"na", "ra", "lia", "ne", "tte", "ssa", "rie", "da", "la", "ja", "ke", "ny", "ah", "ine", "ona"};
        QStringList out;
        for (const char* h : heads)
            for (const char* t : tails)
                out << QString::fromUtf8(h) + QString::fromUtf8(t);
        return out;
    }();
    return names;
}

} // namespace

PatientRow patientRow(qint64 i) {
    // The two hash inputs are odd and even, so no two rows share one: row 0 uses 1 and 2, row 1
    // uses 3 and 4.
    const quint64 r1 = mix(static_cast<quint64>(i) * 2 + 1);
    const quint64 r2 = mix(static_cast<quint64>(i) * 2 + 2);
    static const QDate dobBase(1960, 1, 1);
    static const QDate sampleBase(2015, 1, 1);
    PatientRow row;
    row.lastName = surnames()[static_cast<qsizetype>(r1 % surnames().size())];
    // A different stretch of bits from the surname's, so that the first name does not follow from
    // the surname.
    row.firstName = firstNames()[static_cast<qsizetype>((r1 >> 16) % firstNames().size())];
    // 0 to 15,999 days after the base: births from 1960-01-01 to 2003-10-21.
    row.dob = dobBase.addDays(static_cast<qint64>((r1 >> 32) % 16000));
    // Multiplying by a number prime to 10 permutes 0..10^10-1, so codes are unique.
    const quint64 code = (static_cast<quint64>(i) * 6700417ULL) % 10000000000ULL;
    // Eleven digits padded with zeros after the P make 12 characters, the width of the PatCode
    // column. Row 1 gives P00006700417.
    row.patCode = QStringLiteral("P%1").arg(code, 11, 10, QLatin1Char('0'));
    // From 45.0 to 124.9 in steps of a tenth.
    row.weight = 45.0 + static_cast<double>(r2 % 800) / 10.0;
    // A remainder of 0 leaves the date null, so readers meet null dates as well.
    if ((r2 >> 16) % 10 != 0)
        row.lastSampleDate = sampleBase.addDays(static_cast<qint64>((r2 >> 24) % 3650));
    return row;
}

TableDef patientColumns(const QString& table) {
    TableDef d;
    d.name = table;
    d.columns = {
        ColumnDef{"Pat_ID", FieldType::AutoInc, 0},  ColumnDef{"LastName", FieldType::FixedText, 40},
        ColumnDef{"FirstName", FieldType::FixedText, 30}, ColumnDef{"DOB", FieldType::Date, 0},
        ColumnDef{"PatCode", FieldType::FixedText, 12},   ColumnDef{"Weight", FieldType::Double, 0},
        ColumnDef{"LastSampleDate", FieldType::Date, 0},
    };
    return d;
}

std::vector<IndexDef> patientIndexes() {
    return {
        IndexDef{"IXLASTNAME", {"LastName", "FirstName"}, false, true, false},
        IndexDef{"IXCODE", {"PatCode"}, true, false, false},
    };
}

// Returns a fixed array by value, so no memory is allocated per date. The array starts zeroed and
// out[10] is not written, which terminates the text. A null date gives 0000-00-00, so callers have
// to test for null themselves.
std::array<char, 11> dateText(const QDate& d) {
    std::array<char, 11> out{};
    // Writes the digits from the last to the first, which pads with zeros: month 3 in two digits
    // becomes 03.
    const auto put = [&out](int at, int value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            out[static_cast<size_t>(at + k)] = static_cast<char>('0' + value % 10);
    };
    put(0, d.year(), 4);
    out[4] = '-';
    put(5, d.month(), 2);
    out[7] = '-';
    put(8, d.day(), 2);
    return out;
}

} // namespace bench
