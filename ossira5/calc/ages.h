#pragma once
// The mother's ages at sampling and at delivery, the two-digit-year window
// used when dates are read from text, and whether the age risks of a record
// are given at term.
#include "db/dataset.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace ossira5 {

// The process-wide two-digit-year window for dates read from text: a
// two-digit year is taken as the year within the hundred years that begin
// `TwoDigitYearWindow()` years before the current year. 0 (the start value)
// means none set: dates typed still use the window of 60.
qint32 TwoDigitYearWindow();
void SetTwoDigitYearWindow(qint32 years);

// The four-digit year of a two-digit year `yy` (0..99) under `window`, in
// `currentYear`: the year within [currentYear - window, currentYear - window + 99].
// With window 60 in 2026: 66 gives 1966, 65 gives 2065, 0 gives 2000.
qint32 ExpandTwoDigitYear(qint32 yy, qint32 window, qint32 currentYear);

// A date read from text in the order of `format` (Qt's letters, e.g.
// "dd.MM.yy" or "dd.MM.yyyy"), as every typed date is read: a two-digit year
// is expanded with the process-wide window (60 while none is set) in the
// current year, whatever the format's year width. Invalid when the text is
// no date.
QDate DateFromText(const QString& text, const QString& format);

// Updates AgeSampling and AgeDelivery (years) of the pregnancy row from DOB
// of the patient row, with Settings.Units.GregorianYear days to the year.
// 1. Sets the two-digit-year window to 60.
// 2. A DOB 30 or more years after the current year (a two-digit year read a
//    century late) is moved back 100 years and written into the patient row
//    (29 February of a year that has none becomes 28 February).
// 3. No DOB: both ages are cleared (null) and the result is false (there is no
//    age for an age risk).
// 4. No SampleDate: AgeSampling := (now - DOB) / year, now with its time of
//    day; AgeDelivery := AgeSampling.
// 5. Otherwise AgeSampling := (SampleDate - DOB) / year; AgeDelivery :=
//    AgeSampling when GAWSample is 0, else (EDD - DOB) / year, null when there
//    is no EDD.
// 6. Result: not FieldRangeError.
// The rows are put into edit state when needed and not posted. `now` is the
// current date and time unless a test passes another.
bool UpdateMaternalAges(platform::db::Dataset& PatientRow, platform::db::Dataset& PregRow);
bool UpdateMaternalAges(platform::db::Dataset& PatientRow, platform::db::Dataset& PregRow, const QDateTime& now);
// The same reckoning on plain values (steps 1 to 5; the two-digit-year window
// is put in force too): the date of birth to keep (moved back a century when
// `dobMoved`) and the two ages, none where UpdateMaternalAges clears them.
struct TMaternalAges {
    QDate dob;
    bool dobMoved = false;
    std::optional<double> sampling, delivery;
};
TMaternalAges MaternalAgesOf(const QDate& DOB, const QDate& SampleDate, qint32 GAWSample, const QDate& EDD,
                             const QDateTime& now);

// 1 when the age risks of a record with GA `gaSampleDays` are given at term
// (delivery), 0 at the sampling date: a GA below Settings.StartSecondTrim
// follows Settings.DeliveryRisk1st, any other Settings.DeliveryRisk2nd.
qint32 DeliveryRiskFor(qint32 gaSampleDays);
// Sets the global RiskAtDelivery from GASample of a pregnancy row and returns
// it. The pregnancy row's calculated fields set it for the row the cursor
// stands on, and the recalculation before the age risks of the record it
// calculates, so the flag always belongs to the record at hand.
qint32 SetRiskAtDeliveryFromRecord(platform::db::Dataset& PregRow);

// Whether the stored risks of a record are given at term (true) or at the
// sampling date: RiskAtTerm1st of its risk row for a GA below
// Settings.StartSecondTrim, else RiskAtTerm2nd (1 at term, 0 or empty at the
// sampling date, -1 as the settings say). The basis of everything that shows
// the stored risks (the main window's age, the report's labels and chart),
// whatever the settings say since. A risk row of another pregnancy, or none,
// gives the settings' basis.
bool StoredRiskAtTerm(platform::db::Dataset& PregRow, platform::db::Dataset& RiskRow);
// The mother's age at that basis: AgeDelivery at term, else AgeSampling
// (null when the pregnancy row has none).
QVariant AgeAtStoredRiskBasis(platform::db::Dataset& PregRow, platform::db::Dataset& RiskRow);
// True when the record has stored risks whose basis is not the one the
// settings give its trimester now: it needs a Re-calculate.
bool StoredRiskBasisDiffersFromSettings(platform::db::Dataset& PregRow, platform::db::Dataset& RiskRow);

} // namespace ossira5
