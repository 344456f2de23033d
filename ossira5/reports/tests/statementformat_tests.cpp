// The statement formatter: the slots it knows, and formats that do not fit
// their arguments, which fail instead of printing something.
#include "reports/statementformat.h"

#include <gtest/gtest.h>

namespace ossira5 {
namespace {

TEST(StatementFormat, FillsTheSlotsItKnows) {
    const struct {
        const char* format;
        QVariantList args;
        const char* expected;
    } cases[] = {
        {"%d", {7}, "7"},
        {"%.2f", {1.456}, "1.46"},
        {"%f", {1.0}, "1.00"},
        {"%5.1f", {2.26}, "  2.3"},
        {"%f", {3}, "3.00"},
        {"%s", {QStringLiteral("1:250")}, "1:250"},
        {"%-6s|", {QStringLiteral("ab")}, "ab    |"},
        {"%.3s", {QStringLiteral("abcdef")}, "abc"},
        {"%3d", {-4}, " -4"},
        {"100%% sure", {}, "100% sure"},
        {"risk 1:%s, cut-off 1:%s", {QStringLiteral("120"), QStringLiteral("250"), QString()}, "risk 1:120, cut-off 1:250"},
        {"no slot", {QStringLiteral("x")}, "no slot"},
        {"", {}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected)) << c.format;
}

TEST(StatementFormat, AFormatThatDoesNotFitFails) {
    const struct {
        const char* format;
        QVariantList args;
    } cases[] = {
        {"%d", {QStringLiteral("7")}},      // a text in a number slot
        {"%d", {1.5}},                      // a float in an integer slot
        {"%f", {QStringLiteral("1.5")}},
        {"%s", {3}},                        // a number in a text slot
        {"%s", {QVariant()}},
        {"%s %s", {QStringLiteral("one")}}, // more slots than values
        {"%s", {}},
        {"%x", {7}},                        // slots outside the subset
        {"%p", {7}},
        {"%n", {7}},
        {"%e", {1.0}},
        {"%*d", {7, 3}},
        {"50%", {}},                        // a slot cut off
        {"%.2", {1.0}},
        {"%99999d", {1}},                   // widths that are no format
    };
    for (const auto& c : cases)
        EXPECT_THROW(FormatText(QString::fromUtf8(c.format), c.args), StatementFormatError) << c.format;
}

} // namespace
} // namespace ossira5
