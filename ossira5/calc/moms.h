#pragma once
// Multiples of the median (MoM) of the serum markers of a marker row.
#include "db/dataset.h"

#include <QString>
#include <optional>

namespace ossira5 {

// A MoM typed without a serum value: |value| < 1e-10 and |mom| > 1e-10.
bool IsMoMEnteredDirectly(double mom, double median, double value);

// The new MoM column of a marker from its value, median and MoM columns
// (null reads as 0): a MoM entered directly stays; otherwise value / median,
// or null when the median or the value is exactly 0.
std::optional<double> MoMFromValue(double value, double median, double mom);

// The six MoM columns of the current marker row (in edit state). `fieldName`
// (the field the user left) does not change the result.
void CalcMoMs(platform::db::Dataset& markerRow, const QString& fieldName);

// Before a MoM typed into `fieldName` ("AFPMoM", ...) replaces a calculated
// one: when the marker has a value and a median and the typed MoM differs
// from value / median by more than 1e-10, asks whether the value may be
// deleted. Yes clears the value column (the typed MoM stays as a MoM without
// a value); any other answer cancels the row's unsaved changes and puts it
// back into edit state.
void ConfirmMoMOverride(platform::db::Dataset& markerRow, const QString& fieldName);

// second² / (first² × third); no value when first or third is 0.
std::optional<double> SquaredRatio(double first, double second, double third);

} // namespace ossira5
