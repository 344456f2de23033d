#pragma once
// The user buttons of the main window's toolbar: configuration references of
// their parameters.
#include <QString>

namespace ossira5 {

// Splits a configuration reference "Section|Entry|Column": Section is the
// text before the first "|", Entry the text up to the second "|" (or the
// end), Column the text after the second "|" (empty when there is none).
void SplitSectionEntry(const QString& Text, QString& Section, QString& Entry, QString& Column);

} // namespace ossira5
