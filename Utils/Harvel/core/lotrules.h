#pragma once
// The rules of the lot register: every lot row posted through the grid or the
// new-lot wizard has its marker, unit, instrument and start date, keeps the
// order of the start and end dates of its marker's lots, lies not in the
// future, and its unit is checked against the laboratory's recent medians.
#include "db/dberror.h"

#include <QDate>
#include <memory>
#include <optional>

namespace platform::db {
class Dataset;
class Table;
class TableLock;
} // namespace platform::db

namespace harvel {

class TDM;

// A refused post or move whose reason the user was shown (or needs none).
class PostRefused : public platform::db::DbError {
public:
    explicit PostRefused(const QString& operation) : platform::db::DbError(operation, platform::db::ErrRefused, {}) {}
};

// Checks the current row of tbl_OsLots and shows the message of the first
// failed check; 0 when valid, else the code of that check: 2 required fields,
// 1 end not after start, 3 start not after the previous lot, 4 end not after
// the previous end, 5 end not before the next start, 6 a second open lot,
// 7 start in the future, 8 end in the future (both future checks may show).
int ValidateLotRecord(TDM& dm, const QDate& today = QDate::currentDate());

// The expected decimal exponent of a marker's median in its standard unit;
// nothing for a marker without one.
std::optional<int> ExpectedMedianExponent(int markerId);
// True when the average median times the unit's conversion factor lies
// within a factor of ten of the decade the expected exponent names (from
// 10^(e-1) to below 10^(e+2)), and when there is nothing to compare (no
// positive average, a marker without an exponent).
bool UnitPlausible(int markerId, double averageMedian, double conv);
// The average stored median of the marker's samples of the last months (the
// sample date less than three months before `today`), over the positive
// medians only; nothing when there is none.
std::optional<double> AverageRecentMedian(TDM& dm, int markerId, const QDate& today = QDate::currentDate());
bool CheckUnitAgainstMedians(TDM& dm, int markerId, double conv, const QDate& today = QDate::currentDate());
// For the marker of the current tbl_OsMarkers row and the factor of the current tbl_Units row.
bool CheckUnitAgainstMedians(TDM& dm);

// The name a lot's save claims for its marker (Engine::lockTable) from the
// check of its dates to the end of its write: the saves of one marker's lots
// on two workstations at one moment are checked one after the other, each
// against what the other stored; a save that meets the other's claim is
// refused with a message and keeps the typed lot.
QString LotClaimName(int markerId);
// Holds the claim of a marker's lots while it lives, for a save of several
// steps (the new-lot wizard's checks, its lot and the close of the open one):
// the lot saves of that marker on this workstation go under it meanwhile.
// Refused (the message shown, PostRefused) while another workstation holds it.
class LotMarkerClaim {
public:
    LotMarkerClaim(TDM& dm, int markerId);
    ~LotMarkerClaim();
    LotMarkerClaim(const LotMarkerClaim&) = delete;
    LotMarkerClaim& operator=(const LotMarkerClaim&) = delete;

private:
    std::unique_ptr<platform::db::TableLock> m_lock;
    int m_previous;
};

// Binds the rules to tbl_OsLots and tbl_Print_Lots (their post, scroll and
// open events, the unit and instrument change events).
void BindLotRules(TDM& dm);

} // namespace harvel
