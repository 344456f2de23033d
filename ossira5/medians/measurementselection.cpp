#include "measurementselection.h"

#include "core/measurementvalues.h"

#include "db/connection.h"
#include "db/dataset.h"
#include "db/field.h"
#include "db/connectionlost.h"
#include "db/engine.h"
#include "db/query.h"
#include "db/rowstream.h"
#include "db/sqltext.h"
#include "db/values.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ossira5 {

bool IsMarkerValueColumn(const QString& column) {
    for (const char* c : {"AFP", "HCG", "UE3", "PAPP", "FB", "Inh"})
        if (column.compare(QLatin1String(c), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {
// A yes/no code whose values 0 and -1 and no value keep the record.
QString keptCode(const QString& column) {
    return QStringLiteral("AND (p4.%1=0 OR p4.%1=-1 OR p4.%1 IS NULL)").arg(column);
}
} // namespace

QStringList ExclusionLines(const TMeasurementSelection& s, bool withRace) {
    QStringList lines;
    if (s.Exclude.Mult)
        lines << QStringLiteral("AND p4.Fetuses<=1");
    if (s.Exclude.Diab)
        lines << keptCode(QStringLiteral("diabetes"));
    if (s.Exclude.IVF)
        lines << keptCode(QStringLiteral("IVF"));
    if (s.Exclude.Smoker)
        lines << keptCode(QStringLiteral("Smoking"));
    if (withRace && s.Exclude.Race)
        lines << QStringLiteral("AND (p5.Race_ID=%1)       ").arg(s.DefaultRace);
    if (s.Exclude.LMP)
        lines << QStringLiteral("AND p4.gaMethod_ID<>2");
    return lines;
}

QStringList DateLines(const TMeasurementSelection& s) {
    QStringList lines;
    if (s.DateMin)
        lines << QStringLiteral("AND (p4.SampleDate >= :DateMin)");
    if (s.DateMax)
        lines << QStringLiteral("AND (p4.SampleDate <= :DateMax)");
    return lines;
}

QString OwnExclusionLine() {
    return QStringLiteral(
        "AND (p4.idx_exclusion IS NULL OR p4.idx_exclusion IN (SELECT ExclusionID FROM OsMedExcl WHERE Exclude<>1))");
}

namespace {
// The gestational-age bounds of week `week` (none for week 0).
QStringList weekLines(const TMeasurementSelection& s, int week) {
    if (week == 0)
        return {};
    return {QStringLiteral("AND p4.gaSample>=%1").arg(7 * s.FirstWeek),
            QStringLiteral("AND p4.gaSample<=%1").arg(7 * s.LastWeek + 6),
            QStringLiteral("AND p4.gaSample>=%1").arg(7 * week), QStringLiteral("AND p4.gaSample<=%1").arg(7 * week + 6)};
}
} // namespace

QStringList MedianQueryLines(const TMeasurementSelection& s, int week) {
    if (!IsMarkerValueColumn(s.Analyte))
        throw std::invalid_argument("median measurements: no marker column " + s.Analyte.toStdString());
    const QString& a = s.Analyte;
    // The pregnancy rows lead the join: the engine walks their SELECTION
    // index and finds the marker value and the patient through the indexes
    // PATPREG_<marker> and PAT_RACE, never reading the record tables. The
    // rows come in no particular order: the display's weeks sort their own
    // values, and sorting all measurements in the engine would cost more
    // than the reading.
    QStringList lines{QStringLiteral("SELECT  p4.gasample,"),
                      QStringLiteral("p3.%1 ").arg(a),
                      QStringLiteral("FROM  Ospatpreg p4 CROSS JOIN Ospatmark p3 CROSS JOIN OsPatient p5 "),
                      QStringLiteral("WHERE  p3.patpreg_id=p4.patpreg_id AND p5.Pat_ID = p4.Pat_ID "),
                      QStringLiteral("AND p3.%1 IS NOT NULL").arg(a),
                      QStringLiteral("AND p3.%1<>0").arg(a),
                      QStringLiteral("AND p4.gasample IS NOT NULL")};
    lines << ExclusionLines(s, true) << DateLines(s) << weekLines(s, week);
    if (s.Exclude.Own)
        lines << OwnExclusionLine();
    return lines;
}

namespace {

constexpr int kMeasurementsAtATime = 4096;
// The page cache of a connection that reads measurements, in KiB: a bound,
// taken only as pages are read.
constexpr int kMeasurementsCacheKib = 131072;

// A measurement as the engine delivers it, as a number: a number as it is,
// anything else as the query's field of the column's type reads it.
double measurementValue(const QVariant& natural, const std::optional<platform::db::FieldType>& declared,
                        const QString& column) {
    switch (natural.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int: return natural.toDouble();
    default: break;
    }
    if (natural.isNull())
        return 0.0;
    return platform::db::convertToFieldType(natural, declared.value_or(platform::db::FieldType::Memo), [&] { return column; })
        .toDouble();
}

} // namespace

bool DateRangeInverted(const TMeasurementSelection& s) { return s.DateMin && s.DateMax && *s.DateMin > *s.DateMax; }

void BindSelectionDates(platform::db::Query& query, const TMeasurementSelection& s) {
    if (s.DateMin && query.hasParam(QStringLiteral("DateMin")))
        query.setParam(QStringLiteral("DateMin"), *s.DateMin);
    if (s.DateMax && query.hasParam(QStringLiteral("DateMax")))
        query.setParam(QStringLiteral("DateMax"), *s.DateMax);
}

void TakeSelectionDates(const platform::db::Dataset& list, TMeasurementSelection& s) {
    const platform::db::Field* min = list.findField(QStringLiteral("DateMin"));
    const platform::db::Field* max = list.findField(QStringLiteral("DateMax"));
    if (min && !min->isNull())
        s.DateMin = min->asDate();
    if (max && !max->isNull())
        s.DateMax = max->asDate();
}

namespace {

// The query on the connection it reads from, the statement `lines` written
// to `sqlLog` for the laboratory's support (a file that cannot be written
// does not stop the reading), its passwords given.
void prepareRead(platform::db::Query& q, platform::db::Connection* archive, const QStringList& lines,
                 const TMeasurementSelection& s, const QString& sqlLog) {
    q.close();
    if (archive && q.connection() != archive) {
        if (!archive->isConnected())
            archive->connect();
        q.setConnection(archive);
    }
    q.setSql(lines.join(QLatin1Char('\n')));
    BindSelectionDates(q, s);
    if (QDir().mkpath(QFileInfo(sqlLog).absolutePath())) {
        QSaveFile f(sqlLog);
        if (f.open(QIODevice::WriteOnly))
            f.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()), f.commit();
    }
    if (q.beforeOpen)
        q.beforeOpen(q); // the passwords the query's statements take
}

// The rows of `sql` on the query's connection, its named parameters bound
// as the query's (the selection's dates), for a read of every row. The
// statement is stepped by the engine itself and the values taken as the
// engine delivers them: a million measurements are read at the engine's
// speed, with no dataset kept in between.
std::unique_ptr<platform::db::RowStream> walkRows(platform::db::Query& q, const QString& sql) {
    const platform::db::ParsedSql parsed = platform::db::parseNamedParams(sql);
    QVariantList params;
    for (const QString& name : parsed.paramNames)
        params << q.param(name);
    platform::db::Engine& engine = q.connection()->engine();
    // The indexes the statement walks stay deciphered in the page cache
    // for the next display (at 1,000,000 examinations about 60 MB, more
    // than the connection's own cache holds).
    engine.setPageCacheKib(kMeasurementsCacheKib);
    // Page by page through a server's cursor, planned for its first rows:
    // planned for its last one, a server hashes the tables before the first
    // row comes, and the window's events wait for it (1.25 s at 1,000,000
    // examinations), for no shorter read.
    return engine.selectStream(parsed.sql, params);
}

// The place of result column `name` in `rows` and its declared type.
std::pair<int, std::optional<platform::db::FieldType>> resultColumn(const platform::db::RowStream& rows,
                                                                    const QString& name, const QString& operation) {
    const QStringList& names = rows.columns();
    qsizetype at = 0;
    while (at < names.size() && names[at].compare(name, Qt::CaseInsensitive) != 0)
        ++at;
    if (at == names.size())
        throw platform::db::DbError(operation, platform::db::ErrFieldNotFound,
                                    QStringLiteral("the statement has no column %1").arg(name));
    const auto& types = rows.columnTypes();
    return {int(at), at < qsizetype(types.size()) ? types[std::size_t(at)] : std::nullopt};
}

// Reads `rows` to their end by pages of the numbers of `columns` (see
// RowStream::fetchNumbers); `take` gets each page, a row's cells one after
// the other, and the cells of it that held no number.
void forEachPage(platform::db::RowStream& rows, const std::vector<int>& columns,
                 const std::function<void(std::vector<double>& page, const platform::db::RowStream::OtherCells& others)>& take) {
    std::vector<double> page;
    platform::db::RowStream::OtherCells others;
    for (bool more = true; more;) {
        page.clear();
        others.clear();
        more = rows.fetchNumbers(kMeasurementsAtATime, columns, page, others);
        take(page, others);
    }
}

// Reads `rows` to their end by pages of numbers of `columns`; `take` gets
// each page, a row's values one after the other, with every cell that held
// no number read as the query's field of its column's type reads it.
void readNumbers(platform::db::RowStream& rows, const std::vector<std::pair<int, std::optional<platform::db::FieldType>>>& columns,
                 const QStringList& names, const std::function<void(const std::vector<double>&)>& take) {
    std::vector<int> wanted;
    for (const auto& c : columns)
        wanted.push_back(c.first);
    forEachPage(rows, wanted, [&](std::vector<double>& page, const platform::db::RowStream::OtherCells& others) {
        for (const auto& [at, value] : others) {
            const size_t c = at % columns.size();
            page[at] = measurementValue(value, columns[c].second, names[qsizetype(c)]);
        }
        take(page);
    });
}

qint64 readPrepared(platform::db::Query& q, const QString& xColumn, bool xPositive, const QString& yColumn,
                    bool yPositive, std::vector<double>& x, std::vector<double>& y,
                    const std::function<void(qint64 rowsRead)>& onPage);

} // namespace

qint64 ReadMeasurements(platform::db::Query& q, platform::db::Connection* archive, const QStringList& lines,
                        const TMeasurementSelection& s, const QString& sqlLog, const QString& xColumn, bool xPositive,
                        const QString& yColumn, bool yPositive, std::vector<double>& x, std::vector<double>& y,
                        const std::function<void(qint64 rowsRead)>& onPage) {
    prepareRead(q, archive, lines, s, sqlLog);
    return readPrepared(q, xColumn, xPositive, yColumn, yPositive, x, y, onPage);
}

namespace {

// The measurements of the statement prepared on `q` (see ReadMeasurements).
qint64 readPrepared(platform::db::Query& q, const QString& xColumn, bool xPositive, const QString& yColumn,
                    bool yPositive, std::vector<double>& x, std::vector<double>& y,
                    const std::function<void(qint64 rowsRead)>& onPage) {
    x.clear();
    y.clear();
    const QString operation = QStringLiteral("open ") + q.name();
    qint64 leftOut = 0;
    try {
        const std::unique_ptr<platform::db::RowStream> rows = walkRows(q, q.sql());
        qint64 read = 0;
        readNumbers(*rows, {resultColumn(*rows, xColumn, operation), resultColumn(*rows, yColumn, operation)},
                    {xColumn, yColumn}, [&](const std::vector<double>& page) {
                        for (size_t i = 0; i + 1 < page.size(); i += 2) {
                            if (!IsRealMeasurement(page[i], xPositive) || !IsRealMeasurement(page[i + 1], yPositive)) {
                                ++leftOut;
                                continue;
                            }
                            x.push_back(page[i]);
                            y.push_back(page[i + 1]);
                        }
                        read += static_cast<qint64>(page.size() / 2);
                        if (onPage)
                            onPage(read);
                    });
    } catch (const platform::db::DbError& error) {
        platform::db::rethrowUnder(operation, error);
    }
    return leftOut;
}

} // namespace

qint64 ReadMedianMeasurements(platform::db::Query& q, platform::db::Connection* archive, const TMeasurementSelection& s,
                              int week, const QString& sqlLog, std::vector<double>& x, std::vector<double>& y,
                              const std::function<void(qint64 rowsRead)>& onPage) {
    const QStringList lines = MedianQueryLines(s, week);
    prepareRead(q, archive, lines, s, sqlLog);
    if (q.connection()->engine().kind() != QLatin1String("local"))
        return readPrepared(q, QStringLiteral("gasample"), false, s.Analyte, true, x, y, onPage);
    // The local engine's join looks the marker row and the patient up in
    // their indexes for every pregnancy, two descents of a tree a row. The
    // three indexes are walked here instead, each once in its own order, and
    // joined as the statement joins them: the same rows, in the order of its
    // pregnancies (each pregnancy's values in ascending order, as many times
    // as it has patient rows).
    x.clear();
    y.clear();
    const QString operation = QStringLiteral("open ") + q.name();
    const QString& a = s.Analyte;
    qint64 leftOut = 0;
    try {
        // The patients the statement keeps, by key.
        std::vector<double> patients;
        {
            const auto rows = walkRows(q, QStringLiteral("SELECT p5.Pat_ID FROM OsPatient p5") +
                                              (s.Exclude.Race ? QStringLiteral(" WHERE p5.Race_ID=%1").arg(s.DefaultRace)
                                                              : QString()));
            forEachPage(*rows, {resultColumn(*rows, QStringLiteral("Pat_ID"), operation).first},
                        [&](std::vector<double>& page, const platform::db::RowStream::OtherCells& others) {
                            size_t other = 0;
                            for (size_t i = 0; i < page.size(); ++i) {
                                if (other < others.size() && others[other].first == i) {
                                    ++other; // no key: no pregnancy joins it
                                    continue;
                                }
                                patients.push_back(page[i]);
                            }
                            if (onPage)
                                onPage(0);
                        });
            std::sort(patients.begin(), patients.end());
        }
        // The marker values, by pregnancy and value.
        std::vector<std::pair<double, double>> values;
        {
            const auto rows = walkRows(q, QStringLiteral("SELECT p3.PatPreg_ID, p3.%1 FROM Ospatmark p3 WHERE p3.%1 IS NOT "
                                                         "NULL AND p3.%1<>0 ORDER BY p3.PatPreg_ID, p3.%1")
                                              .arg(a));
            const auto marker = resultColumn(*rows, a, operation);
            forEachPage(*rows, {resultColumn(*rows, QStringLiteral("PatPreg_ID"), operation).first, marker.first},
                        [&](std::vector<double>& page, const platform::db::RowStream::OtherCells& others) {
                            for (const auto& [at, value] : others)
                                page[at] = at % 2 == 0 ? std::numeric_limits<double>::quiet_NaN() // no key: joins nothing
                                                       : measurementValue(value, marker.second, a);
                            for (size_t i = 0; i + 1 < page.size(); i += 2)
                                if (!std::isnan(page[i]))
                                    values.emplace_back(page[i], page[i + 1]);
                            if (onPage)
                                onPage(0);
                        });
            // In the order of the keys as numbers (the statement's order, made sure of).
            if (!std::is_sorted(values.begin(), values.end()))
                std::sort(values.begin(), values.end());
        }
        // The pregnancies the statement keeps, in their order, each with
        // its values and its patients.
        QStringList conditions{QStringLiteral("SELECT p4.PatPreg_ID, p4.Pat_ID, p4.gasample FROM Ospatpreg p4"),
                               QStringLiteral("WHERE p4.gasample IS NOT NULL")};
        conditions << ExclusionLines(s, false) << DateLines(s) << weekLines(s, week);
        if (s.Exclude.Own)
            conditions << OwnExclusionLine();
        conditions << QStringLiteral("ORDER BY p4.PatPreg_ID");
        const auto rows = walkRows(q, conditions.join(QLatin1Char('\n')));
        const auto ga = resultColumn(*rows, QStringLiteral("gasample"), operation);
        auto value = values.begin();
        qint64 read = 0;
        forEachPage(*rows,
                    {resultColumn(*rows, QStringLiteral("PatPreg_ID"), operation).first,
                     resultColumn(*rows, QStringLiteral("Pat_ID"), operation).first, ga.first},
                    [&](std::vector<double>& page, const platform::db::RowStream::OtherCells& others) {
                        for (const auto& [at, cell] : others)
                            page[at] = at % 3 == 2 ? measurementValue(cell, ga.second, QStringLiteral("gasample"))
                                                   : std::numeric_limits<double>::quiet_NaN(); // no key: joins nothing
                        for (size_t i = 0; i + 2 < page.size(); i += 3) {
                            const double pregnancy = page[i], patient = page[i + 1], age = page[i + 2];
                            if (std::isnan(pregnancy) || std::isnan(patient))
                                continue;
                            while (value != values.end() && value->first < pregnancy)
                                ++value;
                            const auto [firstPatient, lastPatient] =
                                std::equal_range(patients.begin(), patients.end(), patient);
                            const auto times = lastPatient - firstPatient;
                            for (auto v = value; times > 0 && v != values.end() && v->first == pregnancy; ++v)
                                for (auto t = times; t > 0; --t) {
                                    if (!IsRealMeasurement(age, false) || !IsRealMeasurement(v->second, true)) {
                                        ++leftOut;
                                        continue;
                                    }
                                    x.push_back(age);
                                    y.push_back(v->second);
                                }
                        }
                        read += static_cast<qint64>(page.size() / 3);
                        if (onPage)
                            onPage(read);
                    });
    } catch (const platform::db::DbError& error) {
        platform::db::rethrowUnder(operation, error);
    }
    return leftOut;
}

namespace {

qint64 countOf(platform::db::Query& q, const TMeasurementSelection& s) {
    QStringList lines = MedianQueryLines(s, 0);
    // The value columns give way to the count: the rest of the statement is the display's.
    lines.removeFirst();
    lines.removeFirst();
    lines.prepend(QStringLiteral("SELECT COUNT(*)"));
    q.close();
    q.setSql(lines.join(QLatin1Char('\n')));
    BindSelectionDates(q, s);
    q.setForwardOnly(true);
    q.open();
    const qint64 n = q.eof() ? 0 : q.fields().front()->value().toLongLong();
    q.close();
    return n;
}

} // namespace

TExclusionCounts CountExcludedMeasurements(platform::db::Query& q, const TMeasurementSelection& s,
                                           const std::function<void()>& afterEach) {
    TExclusionCounts r;
    TMeasurementSelection none = s;
    none.Exclude = {false, false, false, false, false, false, false};
    r.All = countOf(q, none);
    if (afterEach)
        afterEach();
    bool TMeasurementExclusions::*boxes[] = {&TMeasurementExclusions::Mult,   &TMeasurementExclusions::Diab,
                                             &TMeasurementExclusions::IVF,    &TMeasurementExclusions::Smoker,
                                             &TMeasurementExclusions::LMP,    &TMeasurementExclusions::Own,
                                             &TMeasurementExclusions::Race};
    for (size_t i = 0; i < r.ByExclusion.size(); ++i) {
        if (!(s.Exclude.*boxes[i]))
            continue;
        TMeasurementSelection one = none;
        one.Exclude.*boxes[i] = true;
        r.ByExclusion[i] = r.All - countOf(q, one);
        if (afterEach)
            afterEach();
    }
    return r;
}

} // namespace ossira5
