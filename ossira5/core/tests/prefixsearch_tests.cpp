// The prefix search of a text column: the range of upper-cased texts and the
// LIKE pattern, both from the same upper-cased text.
#include "core/prefixsearch.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

QString u(const char32_t* text) { return QString::fromStdU32String(text); }

TEST(PrefixSearch, UpperBoundRaisesTheLastCodePoint) {
    const struct {
        QString prefix;
        std::optional<QString> bound;
    } cases[] = {
        {"AB", "AC"},
        {u(U"MÜ"), u(U"MÝ")},
        {u(U"A\U0000D7FF"), u(U"A\U0000E000")},  // past the surrogates
        {u(U"A\U0000FFFF"), u(U"A\U00010000")},  // into the supplementary planes
        {u(U"A\U0001F600"), u(U"A\U0001F601")},
        {u(U"AB\U0010FFFF"), "AC"},               // the last code point cannot rise
        {u(U"\U0010FFFF\U0010FFFF"), std::nullopt},
        {"", std::nullopt},
        {"A%", "A&"},                              // wildcards are characters here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix.toStdString());
        EXPECT_EQ(PrefixUpperBound(c.prefix), c.bound);
    }
}

TEST(PrefixSearch, ConditionBindsTheTextOnlyAsValues) {
    const struct {
        QString text;
        QString from, to, pattern;
    } cases[] = {
        {"mü", u(U"MÜ"), u(U"MÝ"), u(U"MÜ%")},
        {"straß", "STRASS", "STRAST", "STRASS%"},  // the same upper-casing on every side
        {"a_%\\", "A_%\\", "A_%]", "A\\_\\%\\\\%"}, // wildcards and the escape stay literal
        {"x' OR '1'='1", "X' OR '1'='1", "X' OR '1'='2", "X' OR '1'='1%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const TPrefixSearch s = PrefixSearch("OsPatient.Lastname", c.text);
        EXPECT_EQ(s.Condition, "AND UPPER(OsPatient.Lastname) >= :pFrom AND UPPER(OsPatient.Lastname) < :pTo "
                               "AND UPPER(OsPatient.Lastname) LIKE :pText ESCAPE '\\'");
        EXPECT_EQ(s.Params.value("pFrom").toString(), c.from);
        EXPECT_EQ(s.Params.value("pTo").toString(), c.to);
        EXPECT_EQ(s.Pattern, c.pattern);
    }
    // Nothing above the text: the range has no end.
    const TPrefixSearch top = PrefixSearch("OsPatPreg.SampleCode", u(U"\U0010FFFF"));
    EXPECT_FALSE(top.Params.contains("pTo"));
    EXPECT_EQ(top.Condition, "AND UPPER(OsPatPreg.SampleCode) >= :pFrom "
                             "AND UPPER(OsPatPreg.SampleCode) LIKE :pText ESCAPE '\\'");
}

} // namespace
} // namespace ossira5
