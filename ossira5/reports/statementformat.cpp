/*
 * Fills the slots of a format from a list of typed values, and reads a number back out of printed
 * text. The formatter copies plain characters; at a slot it parses flag, width, precision and
 * type, checks the next argument against them and appends the padded text. A mismatch throws, so
 * the caller gets no partly filled text.
 */
#include "statementformat.h"

#include <QMetaType>
#include <QRegularExpression>

namespace ossira5 {

namespace {

// Goes by the stored type, not by what could be converted: a text "12" or a Boolean is no integer
// and fails a "%d" slot.
bool isInteger(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

QString kindOf(const QVariant& v) {
    if (!v.isValid())
        return QStringLiteral("no value");
    if (isInteger(v))
        return QStringLiteral("an integer");
    if (v.typeId() == QMetaType::Double)
        return QStringLiteral("a number");
    if (v.typeId() == QMetaType::QString)
        return QStringLiteral("a text");
    if (v.typeId() == QMetaType::Bool)
        return QStringLiteral("a Boolean");
    return QString::fromLatin1(v.typeName());
}

} // namespace

double PrintedNumber(const QString& printed, double value) {
    static const QRegularExpression number(QStringLiteral("-?[0-9][0-9,]*(\\.[0-9]+)?"));
    const QRegularExpressionMatch m = number.match(printed);
    if (!m.hasMatch())
        return value;
    bool ok = false;
    const double shown = m.captured(0).remove(QLatin1Char(',')).toDouble(&ok);
    return ok ? shown : value;
}

QString FormatText(const QString& format, const QVariantList& args) { return FormatText(format, args, nullptr); }

QString FormatText(const QString& format, const QVariantList& args, QList<qsizetype>* slotStarts) {
    QString out;
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        const qsizetype start = i;
        ++i;
        if (i < n && format[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            continue;
        }
        bool left = false;
        if (i < n && format[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int width = 0;
        // Stopping once the width reaches 1000 keeps a long run of digits from overflowing the
        // int; "%1000s" then fails the check below.
        while (i < n && format[i].isDigit() && width < 1000)
            width = width * 10 + format[i++].digitValue();
        // -1 means no precision was given, which differs from 0: "%f" prints two decimals, "%.f"
        // none.
        int precision = -1;
        if (i < n && format[i] == QLatin1Char('.')) {
            ++i;
            precision = 0;
            while (i < n && format[i].isDigit() && precision < 100)
                precision = precision * 10 + format[i++].digitValue();
        }
        // A lone "%" at the end, as in "50%", lands here; a literal one must be written "%%".
        if (i >= n)
            throw StatementFormatError(QStringLiteral("The format \"%1\" ends inside a slot.").arg(format));
        const QChar type = format[i].toLower();
        const QString slot = format.mid(start, i - start + 1);
        if (type != QLatin1Char('s') && type != QLatin1Char('d') && type != QLatin1Char('f'))
            throw StatementFormatError(QStringLiteral("The slot \"%1\" of the format \"%2\" is not known.").arg(slot, format));
        if (width >= 1000 || precision >= 100)
            throw StatementFormatError(QStringLiteral("The slot \"%1\" of the format \"%2\" is too wide.").arg(slot, format));
        if (next >= args.size())
            throw StatementFormatError(
                QStringLiteral("The slot \"%1\" of the format \"%2\" has no value.").arg(slot, format));
        const QVariant& arg = args[next++];
        QString text;
        if (type == QLatin1Char('d')) {
            if (!isInteger(arg))
                throw StatementFormatError(
                    QStringLiteral("The slot \"%1\" of the format \"%2\" needs an integer, not %3.").arg(slot, format, kindOf(arg)));
            const qlonglong v = arg.toLongLong();
            // A precision is the least number of digits.
            QString digits = QString::number(v < 0 ? -v : v);
            // Zeros are added before the sign, which does not count as a digit: -5 in "%.3d" gives
            // "-005".
            if (precision > digits.size())
                digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
            text = v < 0 ? QLatin1Char('-') + digits : digits;
        } else if (type == QLatin1Char('f')) {
            if (!isInteger(arg) && arg.typeId() != QMetaType::Double)
                throw StatementFormatError(
                    QStringLiteral("The slot \"%1\" of the format \"%2\" needs a number, not %3.").arg(slot, format, kindOf(arg)));
            // QString::number ignores the locale, so the decimal separator is the point that
            // PrintedNumber expects.
            text = QString::number(arg.toDouble(), 'f', precision < 0 ? 2 : precision);
        } else {
            if (arg.typeId() != QMetaType::QString)
                throw StatementFormatError(
                    QStringLiteral("The slot \"%1\" of the format \"%2\" needs a text, not %3.").arg(slot, format, kindOf(arg)));
            text = arg.toString();
            if (precision >= 0)
                text.truncate(precision);
        }
        // The width is a minimum: longer text is kept whole, shorter is filled with spaces.
        if (text.size() < width)
            text = left ? text.leftJustified(width) : text.rightJustified(width);
        // Taken before the append, so the start includes any padding: "ab" in "Risk %5s" records
        // 5, though the letters begin at 8. Positions are added to what the list already holds.
        if (slotStarts)
            slotStarts->append(out.size());
        out += text;
    }
    return out;
}

} // namespace ossira5
