#include "ages.h"
#include "calcglobals.h"
#include "gaformulas.h"

#include "core/settings.h"

#include "ui/datetext.h"

#include <algorithm>
#include <optional>

namespace ossira5 {

using platform::db::Dataset;
using platform::db::DataSetState;

namespace {


// The two-digit-year window that the maternal-age update puts in force.
constexpr qint32 kMaternalAgeYearWindow = 60;
// A date of birth this many years or more after the current year was read a
// century late.
constexpr qint32 kCenturyLateYears = 30;
// The mean Gregorian year in days (the setting's own default).
constexpr double kDefaultGregorianYear = 365.2425;

void ensureEditing(Dataset& row) {
    if (row.state() == DataSetState::Browse)
        row.edit();
}

// Days to the year: the setting, a 32-bit float as the configuration holds it.
double daysPerYear() {
    const double year = static_cast<double>(Settings.Units.GregorianYear);
    return year > 0 ? year : kDefaultGregorianYear;
}

QDate centuryEarlier(const QDate& d) {
    const int year = d.year() - 100;
    const int day = std::min(d.day(), QDate(year, d.month(), 1).daysInMonth());
    return QDate(year, d.month(), day);
}

} // namespace

// The window is the one typed dates use too.
qint32 TwoDigitYearWindow() { return platform::ui::twoDigitYearWindow(); }
void SetTwoDigitYearWindow(qint32 years) { platform::ui::setTwoDigitYearWindow(years); }

qint32 ExpandTwoDigitYear(qint32 yy, qint32 window, qint32 currentYear) {
    return platform::ui::expandTwoDigitYear(yy, window, currentYear);
}

QDate DateFromText(const QString& text, const QString& format) {
    return platform::ui::dateFromTypedText(text, format);
}

bool UpdateMaternalAges(Dataset& PatientRow, Dataset& PregRow) {
    return UpdateMaternalAges(PatientRow, PregRow, QDateTime::currentDateTime());
}

TMaternalAges MaternalAgesOf(const QDate& DOB, const QDate& SampleDate, qint32 GAWSample, const QDate& EDD,
                             const QDateTime& now) {
    SetTwoDigitYearWindow(kMaternalAgeYearWindow);
    TMaternalAges out;
    out.dob = DOB;
    if (DOB.isValid() && DOB.year() >= now.date().year() + kCenturyLateYears) {
        out.dob = centuryEarlier(DOB);
        out.dobMoved = true;
    }
    if (!out.dob.isValid())
        return out;
    const double year = daysPerYear();
    const double birth = DayNumber(out.dob);
    if (!SampleDate.isValid()) {
        out.sampling = out.delivery = (DayNumber(now) - birth) / year;
    } else {
        out.sampling = (DayNumber(SampleDate) - birth) / year;
        if (GAWSample == 0)
            out.delivery = out.sampling;
        else if (EDD.isValid())
            out.delivery = (DayNumber(EDD) - birth) / year;
        // no due date, no age at delivery
    }
    return out;
}

bool UpdateMaternalAges(Dataset& PatientRow, Dataset& PregRow, const QDateTime& now) {
    const TMaternalAges ages = MaternalAgesOf(PatientRow["DOB"].asDate(), PregRow["SampleDate"].asDate(),
                                              PregRow["GAWSample"].asInteger(), PregRow["EDD"].asDate(), now);
    if (ages.dobMoved) {
        ensureEditing(PatientRow);
        PatientRow["DOB"].setValue(ages.dob);
    }
    ensureEditing(PregRow);
    platform::db::Field& ageSampling = PregRow["AgeSampling"];
    platform::db::Field& ageDelivery = PregRow["AgeDelivery"];
    if (ages.sampling)
        ageSampling.setValue(*ages.sampling);
    else
        ageSampling.clear();
    if (ages.delivery)
        ageDelivery.setValue(*ages.delivery);
    else
        ageDelivery.clear();
    return ages.dob.isValid() && !FieldRangeError;
}

qint32 DeliveryRiskFor(qint32 gaSampleDays) {
    const bool atTerm = gaSampleDays < Settings.StartSecondTrim ? Settings.DeliveryRisk1st : Settings.DeliveryRisk2nd;
    return atTerm ? 1 : 0;
}

qint32 SetRiskAtDeliveryFromRecord(Dataset& PregRow) {
    RiskAtDelivery = DeliveryRiskFor(PregRow["GASample"].asInteger());
    return RiskAtDelivery;
}

namespace {

// The stored basis flag of the record's risk row (RiskAtTerm1st or
// RiskAtTerm2nd by the trimester), or nothing without a risk row of its own.
std::optional<qint32> storedBasisFlag(Dataset& preg, Dataset& risk) {
    if (!preg.active() || preg.isEmpty() || !risk.active() || risk.isEmpty())
        return std::nullopt;
    if (risk["PatPreg_ID"].value() != preg["PatPreg_ID"].value())
        return std::nullopt; // the risk row has not followed the pregnancy yet
    const bool first = preg["GASample"].asInteger() < Settings.StartSecondTrim;
    const platform::db::Field& stored = risk[QLatin1String(first ? "RiskAtTerm1st" : "RiskAtTerm2nd")];
    return stored.isNull() ? 0 : stored.asInteger();
}

} // namespace

bool StoredRiskAtTerm(Dataset& PregRow, Dataset& RiskRow) {
    const std::optional<qint32> flag = storedBasisFlag(PregRow, RiskRow);
    if (!flag || *flag == -1)
        return PregRow.active() && !PregRow.isEmpty() && DeliveryRiskFor(PregRow["GASample"].asInteger()) == 1;
    return *flag == 1;
}

QVariant AgeAtStoredRiskBasis(Dataset& PregRow, Dataset& RiskRow) {
    if (!PregRow.active() || PregRow.isEmpty())
        return {};
    return PregRow[QLatin1String(StoredRiskAtTerm(PregRow, RiskRow) ? "AgeDelivery" : "AgeSampling")].value();
}

bool StoredRiskBasisDiffersFromSettings(Dataset& PregRow, Dataset& RiskRow) {
    const std::optional<qint32> flag = storedBasisFlag(PregRow, RiskRow);
    if (!flag || *flag == -1)
        return false;
    return (*flag == 1) != (DeliveryRiskFor(PregRow["GASample"].asInteger()) == 1);
}

} // namespace ossira5
