/*
 * Reads typed numbers by scanning them character by character. ParseFloatText rebuilds the text in
 * plain ASCII with a point and leaves the conversion to std::from_chars, which ignores the locale;
 * the Is... functions run the parsers and drop the value.
 */
#include "numbertext.h"

#include <QLocale>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace ossira5 {

namespace {

// Digits of other scripts are refused, which keeps the casts to char below lossless.
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

} // namespace

QChar CurrentDecimalSeparator() {
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

std::optional<double> ParseFloatText(const QString& text, QChar decimalSeparator) {
    const QString t = text.trimmed();
    std::string ascii;
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-')) {
        // std::from_chars takes a leading minus but no plus, so a plus is skipped and not copied.
        if (t[i] == u'-')
            ascii += '-';
        ++i;
    }
    int digits = 0;
    for (; i < n && isAsciiDigit(t[i]); ++i, ++digits)
        ascii += static_cast<char>(t[i].unicode());
    if (i < n && t[i] == decimalSeparator) {
        ascii += '.';
        for (++i; i < n && isAsciiDigit(t[i]); ++i, ++digits)
            ascii += static_cast<char>(t[i].unicode());
    }
    // Refuses "", "-" and "."; ".5" and "5." have a digit and pass.
    if (digits == 0)
        return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ascii += static_cast<char>(t[i++].unicode());
        int exponentDigits = 0;
        for (; i < n && isAsciiDigit(t[i]); ++i, ++exponentDigits)
            ascii += static_cast<char>(t[i].unicode());
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // A number outside the range of double, such as 1e999, fails here.
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return std::nullopt;
    return value;
}

bool IsFloatText(const QString& text) { return IsFloatText(text, CurrentDecimalSeparator()); }

bool IsFloatText(const QString& text, QChar decimalSeparator) {
    return ParseFloatText(text, decimalSeparator).has_value();
}

std::optional<int> ParseIntText(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Only leading spaces are skipped; a trailing one meets the digit test and refuses the text.
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == n)
        return std::nullopt;
    long long value = 0;
    for (; i < n; ++i) {
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
        // One more than the largest int may pass, as -2147483648 needs it; without the minus the
        // last test refuses it. Stopping here also keeps a long row of digits from overflowing
        // `value`.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return std::nullopt;
    return static_cast<int>(value);
}

bool IsIntText(const QString& text) { return ParseIntText(text).has_value(); }

FloatText TextToFloatAnySeparator(const QString& text) {
    // The point goes first, but "1,5" fails with it and reads as 1.5 in the second round. "1,234"
    // likewise gives 1.234, not a thousand.
    for (QChar separator : {QChar(u'.'), QChar(u',')})
        if (const auto v = ParseFloatText(text, separator))
            return FloatText{*v, true};
    return FloatText{};
}

} // namespace ossira5
