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
    lines << ExclusionLines(s, true) << DateLines(s);
    if (week != 0)
        lines << QStringLiteral("AND p4.gaSample>=%1").arg(7 * s.FirstWeek)
              << QStringLiteral("AND p4.gaSample<=%1").arg(7 * s.LastWeek + 6)
              << QStringLiteral("AND p4.gaSample>=%1").arg(7 * week)
              << QStringLiteral("AND p4.gaSample<=%1").arg(7 * week + 6);
    if (s.Exclude.Own)
        lines << OwnExclusionLine();
    return lines;
}

namespace {

constexpr int kMeasurementsAtATime = 4096;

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

qint64 ReadMeasurements(platform::db::Query& q, platform::db::Connection* archive, const QStringList& lines,
                        const TMeasurementSelection& s, const QString& sqlLog, const QString& xColumn, bool xPositive,
                        const QString& yColumn, bool yPositive, std::vector<double>& x, std::vector<double>& y,
                        const std::function<void(qint64 rowsRead)>& onPage) {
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
    // The statement is stepped by the engine itself and each row's two
    // values taken as the engine delivers them: a million measurements are
    // read at the engine's speed, with no dataset kept in between.
    if (q.beforeOpen)
        q.beforeOpen(q); // the passwords the query's statements take
    const platform::db::ParsedSql parsed = platform::db::parseNamedParams(q.sql());
    QVariantList params;
    for (const QString& name : parsed.paramNames)
        params << q.param(name);
    x.clear();
    y.clear();
    const QString operation = QStringLiteral("open ") + q.name();
    qint64 leftOut = 0;
    try {
        const std::unique_ptr<platform::db::RowStream> rows = q.connection()->engine().selectStream(parsed.sql, params);
        const auto column = [&](const QString& name) {
            const QStringList& names = rows->columns();
            qsizetype at = 0;
            while (at < names.size() && names[at].compare(name, Qt::CaseInsensitive) != 0)
                ++at;
            if (at == names.size())
                throw platform::db::DbError(operation, platform::db::ErrFieldNotFound,
                                            QStringLiteral("the statement has no column %1").arg(name));
            const auto& types = rows->columnTypes();
            return std::pair{int(at), at < qsizetype(types.size()) ? types[std::size_t(at)] : std::nullopt};
        };
        const auto [xAt, xType] = column(xColumn);
        const auto [yAt, yType] = column(yColumn);
        std::vector<QVariantList> page;
        qint64 read = 0;
        for (bool more = true; more;) {
            page.clear();
            more = rows->fetch(kMeasurementsAtATime, page);
            for (const QVariantList& row : page) {
                const double xv = measurementValue(row[xAt], xType, xColumn);
                const double yv = measurementValue(row[yAt], yType, yColumn);
                if (!IsRealMeasurement(xv, xPositive) || !IsRealMeasurement(yv, yPositive)) {
                    ++leftOut;
                    continue;
                }
                x.push_back(xv);
                y.push_back(yv);
            }
            read += static_cast<qint64>(page.size());
            if (onPage)
                onPage(read);
        }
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
