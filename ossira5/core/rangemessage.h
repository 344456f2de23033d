#pragma once
// The message of a value refused by its range: the field, its unit and the
// limits written as the field shows its values, in one place for every
// range check of the program.
#include <QChar>
#include <QString>

namespace ossira5 {

// A range as the field that checks it shows its values.
struct TValueRange {
    double low = 0.0;
    double high = 0.0;
    // The field's display format ("0", "0.00", "#,##0.0"); empty: whole
    // numbers when `integers`, else the shortest text of the value.
    QString displayFormat;
    bool integers = false;
    // The separator the field writes its decimals with (a "," of the format
    // is then its thousands separator, "." when the decimals take ",").
    QChar decimalSeparator = QLatin1Char('.');
    QString field; // the field's caption; empty: not named
    QString unit;  // empty: a value without unit (or the caption names it)
};

// A limit as the field shows it. The lower limit is rounded up and the upper
// one down to the field's decimals, so that a value typed as the message
// writes a limit is accepted (5.74669..251.275 shown with two decimals reads
// 5.75..251.27); a range narrower than the field's last decimal is written
// with as many decimals as it takes to keep its limits apart.
QString RangeLowText(const TValueRange& range);
QString RangeHighText(const TValueRange& range);

// `text` (the translated message of the field) with its first two value
// placeholders (%d, %s, %f, %g, %.2f, %2.2f ...) replaced by the limits as
// above, whatever the placeholder's own kind or precision ("%%" gives "%"),
// after "<field> (<unit>): " (the unit left out when there is none or the
// caption holds it already in brackets, the field when it has no caption);
// the "##" of a text without translation stays at the message's start.
QString RangeMessage(const QString& text, const TValueRange& range);

} // namespace ossira5
