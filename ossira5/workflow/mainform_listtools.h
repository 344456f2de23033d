#pragma once
// The colours of the patient list: a row shows how many reports of its
// examination were printed, and the legend on the list tab names the colours.
#include "ui/colors.h"

#include <QString>

namespace ossira5 {

// A colour of the settings ("$00BBGGRR" or any other colour text); the
// fallback when the text names no colour.
platform::ui::TColor PrintoutColor(const QString& Text, platform::ui::TColor Fallback);

// The configured colours of rows printed once and more than once (the
// settings' defaults when a text names no colour).
platform::ui::TColor Color1Printout();
platform::ui::TColor Color2Printout();

struct TListRowColors {
    platform::ui::TColor Background;
    platform::ui::TColor Text;
};

// The colours of a list cell. RowSelected: the row is one of the rows chosen
// in the grid; CellSelected: the cell is drawn as the grid's current cell.
// Chosen rows are white on navy; rows printed once or more than once take
// their configured background with black text (blue in the current cell);
// other rows are black on white.
TListRowColors ListRowColors(int ReportCount, bool RowSelected, bool CellSelected, platform::ui::TColor Color1,
                             platform::ui::TColor Color2);

} // namespace ossira5
