#include "values.h"
#include "dberror.h"

namespace platform::db {

QString dateToStorage(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

QString dateTimeToStorage(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QDate dateFromStorage(const QString& s) {
    return QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
}

QDateTime dateTimeFromStorage(const QString& s) {
    const QDate d = dateFromStorage(s);
    if (!d.isValid())
        return {};
    if (s.size() <= 10)
        return QDateTime(d, QTime(0, 0));
    QString t = s.mid(11);
    QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss.zzz"));
    if (!time.isValid())
        time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
    if (!time.isValid())
        time = QTime::fromString(t, QStringLiteral("HH:mm"));
    if (!time.isValid())
        return {};
    return QDateTime(d, time);
}

QString rightTrimmed(const QString& s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return n == s.size() ? s : s.left(n);
}

QVariant toStorage(const QVariant& v) {
    if (v.isNull())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDate: return dateToStorage(v.toDate());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (dt.time() == QTime(0, 0))
            return dateToStorage(dt.date());
        return dateTimeToStorage(dt);
    }
    case QMetaType::Bool: return v.toBool() ? 1 : 0;
    default: return v;
    }
}

namespace {
[[noreturn]] void cannotConvert(const QVariant& v, FieldType t, const QString& what) {
    throw DbError("convert value of " + what, ErrConversion,
                  QStringLiteral("'%1' is not a valid %2 value").arg(v.toString(), fieldTypeName(t)));
}

bool isBlankText(const QVariant& v) {
    return v.metaType().id() == QMetaType::QString && v.toString().trimmed().isEmpty();
}
} // namespace

QVariant convertToFieldType(const QVariant& v, FieldType t, const QString& what) {
    if (v.isNull())
        return {};
    switch (t) {
    case FieldType::FixedText: return rightTrimmed(v.toString());
    case FieldType::Memo: return v.toString();
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::AutoInc: {
        if (isBlankText(v))
            return {};
        bool ok = false;
        qlonglong n = 0;
        if (v.metaType().id() == QMetaType::Double) {
            const double d = v.toDouble();
            n = static_cast<qlonglong>(d);
            ok = static_cast<double>(n) == d;
        } else if (v.metaType().id() == QMetaType::Bool) {
            n = v.toBool() ? 1 : 0;
            ok = true;
        } else {
            n = v.toString().trimmed().toLongLong(&ok);
        }
        const qlonglong lo = t == FieldType::SmallInt ? -32768 : INT32_MIN;
        const qlonglong hi = t == FieldType::SmallInt ? 32767 : INT32_MAX;
        if (!ok || n < lo || n > hi)
            cannotConvert(v, t, what);
        return static_cast<int>(n);
    }
    case FieldType::Double: {
        if (isBlankText(v))
            return {};
        bool ok = false;
        const double d = v.metaType().id() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok)
                                                                   : v.toDouble(&ok);
        if (!ok)
            cannotConvert(v, t, what);
        return d;
    }
    case FieldType::Boolean: {
        if (v.metaType().id() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return {};
            if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
                return true;
            if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
                return false;
            cannotConvert(v, t, what);
        }
        return v.toBool();
    }
    case FieldType::Date: {
        if (v.metaType().id() == QMetaType::QDate)
            return v.toDate().isValid() ? v : QVariant();
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime().date();
        if (isBlankText(v))
            return {};
        const QDate d = dateFromStorage(v.toString());
        if (!d.isValid())
            cannotConvert(v, t, what);
        return d;
    }
    case FieldType::DateTime: {
        if (v.metaType().id() == QMetaType::QDateTime)
            return v.toDateTime().isValid() ? v : QVariant();
        if (v.metaType().id() == QMetaType::QDate)
            return QDateTime(v.toDate(), QTime(0, 0));
        if (isBlankText(v))
            return {};
        const QDateTime dt = dateTimeFromStorage(v.toString());
        if (!dt.isValid())
            cannotConvert(v, t, what);
        return dt;
    }
    case FieldType::Binary: return v.toByteArray();
    }
    return v;
}

} // namespace platform::db
