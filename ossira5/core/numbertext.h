#pragma once
// Numbers typed as text. The conversions read the decimal separator they are
// given (or the current one) and change no process-wide setting, so they may
// run while other code formats or parses numbers.
//
// A number is: blanks, an optional sign, decimal digits with at most one
// decimal separator (at least one digit), an optional exponent (E or e, an
// optional sign, digits), blanks. No thousands separators.
#include <QChar>
#include <QString>
#include <optional>

namespace ossira5 {

// The decimal separator of the current locale.
QChar CurrentDecimalSeparator();

std::optional<double> ParseFloatText(const QString& text, QChar decimalSeparator);
bool IsFloatText(const QString& text); // with the current decimal separator
bool IsFloatText(const QString& text, QChar decimalSeparator);

// Leading blanks, an optional sign and decimal digits within the 32-bit range.
std::optional<int> ParseIntText(const QString& text);
bool IsIntText(const QString& text);

struct FloatText {
    double value = 0.0;
    bool ok = false;
};
// The text read with "." as decimal separator, else with ","; value 0 and not
// ok when neither reads it.
FloatText TextToFloatAnySeparator(const QString& text);

} // namespace ossira5
