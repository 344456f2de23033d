#pragma once
// TF_QRMediane
// The median printout: the marker, the date range, the old and the proposed
// curve with their coefficients, the selected chart (drawn as vectors) and
// the week table, all taken from the median window as it shows them now.
#include <QString>

namespace platform::report {
class Report;
}

namespace ossira5 {

class TF_Mediane;

class TF_QRMediane {
public:
    // Lays the printout of `window` out on `report` (its page, bands and
    // elements replaced).
    static void Build(TF_Mediane& window, platform::report::Report& report);
    // The print preview, from which the user prints.
    static void Preview(TF_Mediane& window);
};

} // namespace ossira5
