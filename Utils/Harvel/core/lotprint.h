#pragma once
// The printout of the lot list: the title and the column labels at the head
// of every page, one line per lot of the lot table as the grid filters it, and
// "Printed on" with the print date at the foot; A4 with 6.35 mm margins.
#include <QString>

namespace platform::db {
class Dataset;
}
namespace platform::report {
class Report;
}

namespace harvel {

// The captions of the printout (from the language file).
struct LotPrintTexts {
    QString title, marker, unit, startDate, endDate, lotNumber, instrument, printedOn;
};
LotPrintTexts LotPrintTextsFromLanguage();

// Lays the report out for the rows of `lots` from its first; the dataset's
// position is where the walk ended.
void BuildLotReport(platform::report::Report& report, platform::db::Dataset& lots, const LotPrintTexts& texts);

} // namespace harvel
