/*
 * Derives a MoM as value / median while keeping one that was typed without a serum value. CalcMoMs
 * applies MoMFromValue to the marker columns and needs their medians already in the row.
 * ConfirmMoMOverride prepares for it: once the serum value is cleared, the next CalcMoMs takes the
 * typed MoM as entered directly and leaves it alone.
 */
#include "moms.h"

#include "core/markercolumns.h"
#include "rowvalues.h"

#include "core/question.h"
#include "core/translation.h"

#include <cmath>

namespace ossira5 {

bool IsMoMEnteredDirectly(double mom, double /*median*/, double value) {
    return std::fabs(value) < 1e-10 && std::fabs(mom) > 1e-10;
}

std::optional<double> MoMFromValue(double value, double median, double mom) {
    // This test must come first: with a value of 0 the next check would return null and erase the
    // typed MoM.
    if (IsMoMEnteredDirectly(mom, median, value))
        return mom;
    if (median == 0 || value == 0)
        return std::nullopt;
    return value / median;
}

void CalcMoMs(platform::db::Dataset& markerRow, const QString& /*fieldName*/) {
    for (const TMarkerRowColumns& c : MarkerRowColumns) {
        platform::db::Field& mom = markerRow.field(QLatin1String(c.mom));
        WriteIfChanged(mom, MoMFromValue(markerRow.field(QLatin1String(c.value)).asFloat(),
                                         markerRow.field(QLatin1String(c.median)).asFloat(), mom.asFloat()));
    }
}

void ConfirmMoMOverride(platform::db::Dataset& markerRow, const QString& fieldName) {
    // Dropping the last three characters turns AFPMoM into the value column AFP, from which the
    // median column AFPMedian is built.
    const QString base = fieldName.chopped(3);
    platform::db::Field& value = markerRow.field(base);
    const double median = markerRow.field(base + QStringLiteral("Median")).asFloat();
    if (value.isNull() || median == 0)
        return;
    // Value 30 and median 20 give 1.5, so a typed 1.8 raises the question and a typed 1.5 does
    // not.
    const double calculated = value.asFloat() / median;
    if (std::fabs(calculated - markerRow.field(fieldName).asFloat()) <= 1e-10)
        return;
    const QString message =
        GetText(400016, QStringLiteral("Changing the calculated MoM value deletes the previously entered serum value.")) +
        QLatin1Char('\n') + GetText(400017, QStringLiteral("Do you want to delete the entered serum value?"));
    const Button answer =
        ShowQuestion(message, QStringLiteral("question"), DialogType::Confirmation,
                     {GetText(5021, QStringLiteral("yes")), GetText(41501, QStringLiteral("Cancel"))},
                     Buttons(Button::Yes) | Button::Cancel);
    if (answer == Button::Yes) {
        value.clear();
    } else {
        markerRow.cancel();
        markerRow.edit();
    }
}

std::optional<double> SquaredRatio(double first, double second, double third) {
    if (first == 0 || third == 0)
        return std::nullopt;
    // For 2, 3 and 4 this is 9 / (4 * 4) = 0.5625; a second of 0 gives 0, not null.
    return second * second / (first * first * third);
}

} // namespace ossira5
