/*
 * Turns the beginning of a text into a half-open range plus a LIKE pattern on the upper-cased
 * column. For "ab" the range runs from "AB" up to, but without, "AC".
 */
#include "prefixsearch.h"

#include <string>

namespace ossira5 {

QString PrefixPattern(const QString& text) {
    QString escaped = text.toUpper();
    // The backslash is doubled first; done later, it would double those set before % and _ as
    // well.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return escaped + QLatin1Char('%');
}

std::optional<QString> PrefixUpperBound(const QString& prefix) {
    constexpr char32_t kLast = 0x10FFFF;
    std::u32string points;
    for (const uint c : prefix.toUcs4())
        points += static_cast<char32_t>(c);
    while (!points.empty() && points.back() == kLast)
        points.pop_back();
    if (points.empty())
        return std::nullopt;
    char32_t& c = points.back();
    // U+D7FF is followed by the surrogates, which are no characters, so it goes on to U+E000.
    c = c + 1 == 0xD800 ? 0xE000 : c + 1;
    return QString::fromStdU32String(points);
}

TPrefixSearch PrefixSearch(const QString& column, const QString& text) {
    const QString key = "UPPER(" + column + ")";
    TPrefixSearch s;
    // The range and the pattern start from the same upper-cased text, so the
    // range holds exactly the rows the pattern matches.
    const QString from = text.toUpper();
    s.Params.insert(QStringLiteral("pFrom"), from);
    s.Condition = "AND " + key + " >= :pFrom";
    // Without an upper bound, as for an empty text, the condition has no :pTo.
    if (const auto to = PrefixUpperBound(from)) {
        s.Params.insert(QStringLiteral("pTo"), *to);
        s.Condition += " AND " + key + " < :pTo";
    }
    s.Condition += " AND " + key + " LIKE :pText ESCAPE '\\'";
    s.Pattern = PrefixPattern(text);
    return s;
}

} // namespace ossira5
