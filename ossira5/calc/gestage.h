#pragma once
// Gestational-age bookkeeping of the examination record: the GA at sampling
// (GASample in days, GAWSample / GADIWSample as weeks and days) recomputed
// from the inputs of the record's GA method, the fall-back to method 3 (GA
// typed for the sampling date), the CRL used for dating, and the expected date
// of delivery.
//
// The routines work on the current rows of the pregnancy dataset (OsPatPreg)
// and the scan dataset (OsPatScan) of the data module, passed in. A row is put
// into edit state only when it is in browse state (a row already in edit or
// insert state stays there); posting is left to the caller unless a routine
// says it posts. Database errors pass out.
//
// The GA window of the switched-on markers is Settings.GAMinOverall ..
// Settings.GAMaxOverall (days); a GA of W weeks and D days is inside when
// GAMinOverall <= 7 W <= GAMaxOverall (the days are not tested).
//
// GA method ids (GAMethod_ID): 1 GA typed for the ultrasound date, 2 LMP and
// cycle, 3 GA typed for the sampling date, 4 CRL (Robinson), 5 BPD (Hadlock),
// 6 conception date, 7 EDD, 8 BPD (own table), 9 CRL (own table), 10 the
// sequential protocol's records.
#include "db/dataset.h"

#include <QtGlobal>

namespace ossira5 {

namespace gamethod {
inline constexpr qint32 ScanGA = 1;
inline constexpr qint32 LMP = 2;
inline constexpr qint32 Entered = 3;
inline constexpr qint32 CRLRobinson = 4;
inline constexpr qint32 BPDHadlock = 5;
inline constexpr qint32 Conception = 6;
inline constexpr qint32 EDD = 7;
inline constexpr qint32 BPDOwn = 8;
inline constexpr qint32 CRLOwn = 9;
inline constexpr qint32 Sequential = 10;
} // namespace gamethod

// True when W weeks lie inside the GA window of the settings: GAMinOverall <=
// 7 W <= GAMaxOverall.
bool GAWeeksInsideWindow(qint32 Weeks);

// What CalcGAFromScan did.
enum class TGAScanResult {
    NotComputed,  // method 3, 10 or unknown: nothing changed
    NoSampleDate, // method 4 without a sampling date: nothing written, both rows posted
    NoCRL,        // method 4 without a CRL: no GA; the sample GA and the CRL's GA columns cleared, both rows posted
    Stored,       // the GA at sampling was computed and stored
    OutOfWindow,  // the GA lay outside the window: method 3, the GA columns cleared, the user told
};

// The pregnancy row gets GAMethod_ID 3 and is posted; the scan row loses
// GAWScanUsed, GADIWScanUsed, ScanDateUsed and CRLUsed (null) and is posted.
void SetGAMethodEntered(platform::db::Dataset& PregRow, platform::db::Dataset& ScanRow);

// Method bookkeeping after the GA at sampling or its weeks/days were edited by
// hand (recalculation level 1). Method 0 or 3: GAMethod_ID := 3 and the
// pregnancy row is posted. Another method with GASample 0, or with GAWSample
// or GADIWSample changed in the current edit (old against new value):
// SetGAMethodEntered. Returns false only when nothing was changed (another
// method with weeks and days unchanged).
bool CalcGAFromWeeksDays(platform::db::Dataset& PregRow, platform::db::Dataset& ScanRow);

// Recomputes the GA at sampling from the inputs of the record's GA method
// (CRL1/CRLDate for 4, the BPD GA at the scan for 5, the GA typed for the
// scan date for 1, the own-table GAs for 8 and 9, the conception date for 6,
// the EDD for 7, the LMP and cycle length for 2) and stores it in GASample,
// GAWSample, GADIWSample and the method's scan columns. Method 4 puts both
// rows into edit state and posts them at the end (the only method that
// posts); the others put the pregnancy row (and for 1, 5, 8, 9 the scan row)
// into edit state and leave posting to the caller.
//
// A GA outside the window switches the record to method 3 and clears the GA
// columns of the method (for method 4 the CRL-used columns of the scan row).
// The sampling date the user entered is kept (it is not the cause), and the
// user is told with the message "Gestation age out of range: Allowed range:
// %d-%d." (text 400452, the window's weeks).
TGAScanResult CalcGAFromScan(platform::db::Dataset& PregRow, platform::db::Dataset& ScanRow);

// After the CRL used (CRLUsed) or its date (ScanDateUsed) changed on the main
// window: CRLUsed above 0 is copied to CRL1, a ScanDateUsed to CRLDate (the
// scan row posted after each); when both hold the record switches to method
// 4 and CalcGAFromScan runs.
void CheckCRLUsed(platform::db::Dataset& PregRow, platform::db::Dataset& ScanRow);

// Recalculation level 3: CRL1 := CRLUsed (empty gives 0; the scan row stays in
// edit state); when the method is not 10, ScanDateUsed is set and CRLUsed is
// above 0: method 4 and CalcGAFromScan.
void UpdateCRLUsed(platform::db::Dataset& PregRow, platform::db::Dataset& ScanRow);

// GASample := 7 GAWSample + GADIWSample (empty values read as 0).
void JoinGAWeeksDays(platform::db::Dataset& PregRow);

// EDD := SampleDate + 280 - GASample days; null when SampleDate is empty or
// GASample is 0. The 280 days are fixed (Units/PregLength is not used here).
void UpdateEDDFromGA(platform::db::Dataset& PregRow);

} // namespace ossira5
