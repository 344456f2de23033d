// The message of a value refused by its range: the field, its unit and the
// limits as the field shows its values.
#include "core/rangemessage.h"

#include <gtest/gtest.h>

using namespace ossira5;

namespace {

TValueRange range(double low, double high, const char* format, bool integers = false, const char* field = "",
                  const char* unit = "", QChar separator = QLatin1Char('.')) {
    TValueRange r;
    r.low = low;
    r.high = high;
    r.displayFormat = QLatin1String(format);
    r.integers = integers;
    r.field = QString::fromUtf8(field);
    r.unit = QString::fromUtf8(unit);
    r.decimalSeparator = separator;
    return r;
}

TEST(RangeMessage, NamesTheFieldAndItsUnitAndWritesTheLimitsAsTheFieldShowsValues) {
    const QChar comma = QLatin1Char(',');
    const struct {
        const char* text;
        TValueRange range;
        const char* message;
    } cases[] = {
        // Rounded inwards to the field's decimals: both limits as written are accepted.
        {"Value must be between %g and %g", range(5.74669, 251.275, "0.00", false, "AFP", "ng/ml"),
         "AFP (ng/ml): Value must be between 5.75 and 251.27"},
        {"Value must be between %g and %g", range(5.74669, 251.275, "0.00", false, "AFP", "ng/ml", comma),
         "AFP (ng/ml): Value must be between 5,75 and 251,27"},
        // A limit of the field's precision stays, binary fractions or not.
        {"Value must be between %g and %g", range(0.1, 0.3, "0.0"), "Value must be between 0.1 and 0.3"},
        {"Value must be between %g and %g", range(-2.345, -0.001, "0.00"), "Value must be between -2.34 and -0.01"},
        {"Value must be between %g and %g", range(-0.001, 1, "0.00"), "Value must be between 0.00 and 1.00"},
        // Thousands and decimals swap their signs with a decimal comma.
        {"%f .. %f", range(1234.56, 98765.4, "#,##0.0", false, "", "", comma), "1.234,6 .. 98.765,4"},
        {"%f .. %f", range(1234.56, 98765.4, "#,##0.#"), "1,234.6 .. 98,765.4"},
        // Narrower than the field's last decimal: as many decimals as keep them apart.
        {"%g-%g", range(5.741, 5.749, "0.00"), "5.741-5.749"},
        // No display format: the shortest text; whole numbers for an integer field.
        {"%g-%g", range(5.74669, 251.275, ""), "5.74669-251.275"},
        {"%g-%g", range(5.74669, 251.275, "", false, "", "", comma), "5,74669-251,275"},
        // The placeholder's own kind and precision give way to the field's.
        {"Value is not in the range %2.2f - %2.2f.", range(1, 10000, "", true, "Trisomy 21 cut-off"),
         "Trisomy 21 cut-off: Value is not in the range 1 - 10000."},
        {"Value must be between %d and %d", range(1, 3, "", true, "Fetuses"), "Fetuses: Value must be between 1 and 3"},
        // A unit the caption gives already is not repeated; "%%" is a per cent sign; a third placeholder stays.
        {"%d..%d kg (%d%%)", range(30, 250, "", true, "Weight (kg)", "kg"), "Weight (kg): 30..250 kg (%d%)"},
        {"Value must be between %g and %g", range(0.5, 2, "0.0", false, "Gewicht Größe 体重", "µg/l"),
         "Gewicht Größe 体重 (µg/l): Value must be between 0.5 and 2.0"},
        // The mark of a missing translation stays in front.
        {"##Value must be between %d and %d", range(38, 84, "", true, "CRL Robinson", "mm"),
         "##CRL Robinson (mm): Value must be between 38 and 84"},
        // No placeholder: the text as it is, after the field.
        {"Out of range", range(1, 2, "", true, "CRL"), "CRL: Out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(RangeMessage(QString::fromUtf8(c.text), c.range), QString::fromUtf8(c.message));
    }
}

TEST(RangeMessage, TheLimitTextsAreThoseOfTheMessage) {
    const TValueRange r = range(5.74669, 251.275, "0.00");
    EXPECT_EQ(RangeLowText(r), "5.75");
    EXPECT_EQ(RangeHighText(r), "251.27");
}

} // namespace
