/*
 * Keeps the gestational age at sampling in step with the inputs of the record's dating method.
 * CalcGAFromScan picks the method, a formula or a stored scan GA gives weeks and days, and the
 * result is stored only if the weeks pass the settings window; otherwise the record falls back to
 * the entered method. The CRL routines first copy the CRL used into the columns that the
 * calculation reads, then call it. All state lives in the two dataset rows passed in and in
 * Settings, so the edit and post state of the rows is part of each routine's contract.
 */
#include "gestage.h"
#include "gadialog_checks.h"
#include "gaformulas.h"

#include "core/settings.h"
#include "core/translation.h"
#include "ui/dialogs.h"

#include <initializer_list>

namespace ossira5 {

using platform::db::Dataset;
using platform::db::DataSetState;

namespace {

// Puts a row into edit state unless it is already editing or inserting.
void ensureEditing(Dataset& row) {
    if (row.state() == DataSetState::Browse)
        row.edit();
}

// Ends a pending edit by posting it.
void postPending(Dataset& row) {
    if (row.state() == DataSetState::Edit || row.state() == DataSetState::Insert)
        row.post();
}

qint32 intOf(Dataset& row, const char* column) { return row[QLatin1String(column)].asInteger(); }
// An empty or invalid date comes back as 0, which is why a presence test can be written as `> 0`.
double dayOf(Dataset& row, const char* column) { return DayNumber(row[QLatin1String(column)].value()); }

void setInt(Dataset& row, const char* column, qint32 value) { row[QLatin1String(column)].setValue(value); }

void clearColumns(Dataset& row, std::initializer_list<const char*> columns) {
    for (const char* c : columns)
        row[QLatin1String(c)].clear();
}

// The user is told that the GA of the record's method was not taken, with the
// whole weeks the window accepts.
void tellOutOfWindow() {
    platform::ui::Dialogs::warning(GAWeeksOutOfRangeMessage(Settings.GAMinOverall, Settings.GAMaxOverall));
}

// Writes the three columns together so that the total always matches its parts: 12 weeks 3 days
// stores 87.
void storeSampleGA(Dataset& preg, qint32 W, qint32 D) {
    setInt(preg, "GADIWSample", D);
    setInt(preg, "GAWSample", W);
    setInt(preg, "GASample", 7 * W + D);
}

TGAScanResult fromCRLRobinson(Dataset& preg, Dataset& scan) {
    ensureEditing(preg);
    ensureEditing(scan);
    // This start value stands when there is a CRL but no sampling date. The CRL is tested first,
    // so a record that lacks both reports NoCRL.
    TGAScanResult result = TGAScanResult::NoSampleDate;
    qint32 Ws = 0, Ds = 0;
    const bool haveGA = GAFromCRLRobinson(Ws, Ds, scan["CRL1"].asFloat());
    const double sampleDate = dayOf(preg, "SampleDate");
    if (!haveGA) {
        // No CRL: no GA, and none left over from an earlier CRL.
        clearColumns(preg, {"GASample", "GAWSample", "GADIWSample"});
        clearColumns(scan, {"GAWScanUsed", "GADIWScanUsed", "GACRLScan", "GACRLSample"});
        result = TGAScanResult::NoCRL;
    } else if (sampleDate > 0) {
        qint32 W = 0, D = 0;
        // A CRL of 84 mm gives 14 weeks 0 days at the scan; sampling 10 days later gives 108 days,
        // or 15 weeks 3 days.
        ShiftGA(Ws, Ds, W, dayOf(scan, "CRLDate"), sampleDate, D);
        if (GAWeeksInsideWindow(W)) {
            storeSampleGA(preg, W, D);
            setInt(scan, "GAWScanUsed", Ws);
            setInt(scan, "GADIWScanUsed", Ds);
            setInt(scan, "GACRLScan", 7 * Ws + Ds);
            setInt(scan, "GACRLSample", 7 * W + D);
            result = TGAScanResult::Stored;
        } else {
            // CRL1 and CRLDate keep their values, and so do the sample GA columns of the pregnancy
            // row, unlike in outOfWindow.
            clearColumns(scan, {"ScanDateUsed", "CRLUsed", "GAWScanUsed", "GADIWScanUsed"});
            setInt(preg, "GAMethod_ID", gamethod::Entered);
            result = TGAScanResult::OutOfWindow;
        }
    }
    // Every branch reaches these posts, and the warning comes after them, so no edit is pending on
    // either row while the user is told.
    postPending(preg);
    postPending(scan);
    if (result == TGAScanResult::OutOfWindow)
        tellOutOfWindow();
    return result;
}

// The end of an out-of-window computation of the methods other than 4: the
// listed GA columns are cleared and the record falls back to method 3. The
// sampling date stays as the user entered it.
TGAScanResult outOfWindow(Dataset& preg, Dataset* scan, std::initializer_list<const char*> pregColumns,
                          std::initializer_list<const char*> scanColumns) {
    clearColumns(preg, pregColumns);
    // The date-based methods pass no scan row, because they neither read nor write one.
    if (scan)
        clearColumns(*scan, scanColumns);
    setInt(preg, "GAMethod_ID", gamethod::Entered);
    tellOutOfWindow();
    return TGAScanResult::OutOfWindow;
}

// Methods 1 and 5: the GA at the scan date shifted to the sampling date.
TGAScanResult fromScanGA(Dataset& preg, Dataset& scan, qint32 Ws, qint32 Ds, const char* scanDate,
                         const char* scanSampleColumn, std::initializer_list<const char*> pregColumnsOut) {
    qint32 W = 0, D = 0;
    ShiftGA(Ws, Ds, W, dayOf(scan, scanDate), dayOf(preg, "SampleDate"), D);
    if (!GAWeeksInsideWindow(W)) {
        // A null column name must not get into the list, since clearColumns looks up a field for
        // every entry; method 1 has no such column and takes the empty list.
        if (scanSampleColumn)
            return outOfWindow(preg, &scan, pregColumnsOut, {scanSampleColumn});
        return outOfWindow(preg, &scan, pregColumnsOut, {});
    }
    storeSampleGA(preg, W, D);
    if (scanSampleColumn)
        setInt(scan, scanSampleColumn, 7 * W + D);
    return TGAScanResult::Stored;
}

// Methods 8 and 9: the laboratory's own table gave the GA at the scan.
struct OwnTableColumns {
    const char* weeksAtScan;
    const char* daysAtScan;
    const char* scanDate;
    const char* weeksAtSample;
    const char* daysAtSample;
    const char* daysTotalAtSample;
};

TGAScanResult fromOwnTable(Dataset& preg, Dataset& scan, const OwnTableColumns& c) {
    qint32 W = 0, D = 0;
    ShiftGA(intOf(scan, c.weeksAtScan), intOf(scan, c.daysAtScan), W, dayOf(scan, c.scanDate),
            dayOf(preg, "SampleDate"), D);
    if (!GAWeeksInsideWindow(W))
        return outOfWindow(preg, &scan, {"GAWSample", "GADIWSample", "GASample"},
                           {c.weeksAtSample, c.daysAtSample, c.daysTotalAtSample});
    setInt(scan, c.daysAtSample, D);
    setInt(scan, c.daysTotalAtSample, 7 * W + D);
    setInt(scan, c.weeksAtSample, W);
    // Read back from the scan column set just above, so that assignment has to come first.
    setInt(preg, "GASample", intOf(scan, c.daysTotalAtSample));
    setInt(preg, "GAWSample", W);
    setInt(preg, "GADIWSample", D);
    return TGAScanResult::Stored;
}

// Methods 2, 6 and 7: the GA at sampling straight from dates of the pregnancy row.
TGAScanResult fromDates(Dataset& preg, qint32 W, qint32 D) {
    if (!GAWeeksInsideWindow(W))
        return outOfWindow(preg, nullptr, {"GASample", "GAWSample", "GADIWSample"}, {});
    storeSampleGA(preg, W, D);
    return TGAScanResult::Stored;
}

} // namespace

bool GAWeeksInsideWindow(qint32 Weeks) {
    // Widened before the comparison because the formulas clamp extreme weeks to the 32-bit limits,
    // where 7 * Weeks would overflow. Both bounds are inclusive and days are ignored: with a
    // maximum of 91, 13 weeks 6 days still passes as 91, while 14 weeks fails as 98.
    const qint64 days = 7 * static_cast<qint64>(Weeks);
    return Settings.GAMinOverall <= days && days <= Settings.GAMaxOverall;
}

// Leaves the GA values themselves alone, along with CRL1 and CRLDate; only the method and the
// columns describing the scan used for dating change.
void SetGAMethodEntered(Dataset& PregRow, Dataset& ScanRow) {
    ensureEditing(PregRow);
    setInt(PregRow, "GAMethod_ID", gamethod::Entered);
    PregRow.post();
    ensureEditing(ScanRow);
    clearColumns(ScanRow, {"GAWScanUsed", "GADIWScanUsed", "ScanDateUsed", "CRLUsed"});
    ScanRow.post();
}

bool CalcGAFromWeeksDays(Dataset& PregRow, Dataset& ScanRow) {
    const qint32 method = intOf(PregRow, "GAMethod_ID");
    if (method == 0 || method == gamethod::Entered) {
        ensureEditing(PregRow);
        setInt(PregRow, "GAMethod_ID", gamethod::Entered);
        PregRow.post();
        return true;
    }
    // A total of 0 counts as no GA, so the computed method is dropped even when weeks and days
    // were not touched.
    if (intOf(PregRow, "GASample") == 0) {
        SetGAMethodEntered(PregRow, ScanRow);
        return true;
    }
    const auto changed = [&PregRow](const char* column) {
        const platform::db::Field& f = PregRow[QLatin1String(column)];
        // Nullness is compared separately so that going from empty to 0, or back, counts as a
        // change even if the two values compare equal.
        return f.oldValue().isNull() != f.value().isNull() || f.oldValue() != f.value();
    };
    if (changed("GAWSample") || changed("GADIWSample")) {
        SetGAMethodEntered(PregRow, ScanRow);
        return true;
    }
    return false;
}

// Each case opens for editing only the rows it writes, then hands over to the helper for its kind
// of input. Methods 1, 5, 8 and 9 shift a scan GA already stored in the row; method 4 derives its
// GA from the CRL first; methods 2, 6 and 7 work from dates alone.
TGAScanResult CalcGAFromScan(Dataset& PregRow, Dataset& ScanRow) {
    Dataset& preg = PregRow;
    Dataset& scan = ScanRow;
    const qint32 method = intOf(preg, "GAMethod_ID");
    switch (method) {
    case gamethod::CRLRobinson:
        return fromCRLRobinson(preg, scan);
    case gamethod::BPDHadlock:
        ensureEditing(preg);
        ensureEditing(scan);
        return fromScanGA(preg, scan, intOf(scan, "_GAWBPDScan"), intOf(scan, "_GADIWBPDScan"), "BPDDate",
                          "GABPDSample", {"GAWSample", "GADIWSample", "GASample"});
    case gamethod::ScanGA:
        ensureEditing(preg);
        ensureEditing(scan);
        // GASample is left as it was when the GA falls out of the window.
        return fromScanGA(preg, scan, intOf(scan, "GAWScan"), intOf(scan, "GADIWScan"), "ScanDate", nullptr,
                          {"GAWSample", "GADIWSample"});
    case gamethod::BPDOwn:
        ensureEditing(preg);
        ensureEditing(scan);
        return fromOwnTable(preg, scan,
                            {"GAWBPDOwnScan", "GADIWBPDOwnScan", "BPDDateOwn", "GAWBPDOwnSample",
                             "GADIWBPDOwnSample", "GABPDOwnSample"});
    case gamethod::CRLOwn:
        ensureEditing(preg);
        ensureEditing(scan);
        return fromOwnTable(preg, scan,
                            {"GAWCRLOwnScan", "GADIWCRLOwnScan", "CRLDateOwn", "GAWCRLOwnSample",
                             "GADIWCRLOwnSample", "GACRLOwnSample"});
    case gamethod::Conception: {
        ensureEditing(preg);
        qint32 W = 0, D = 0;
        // Sampling 70 days after conception gives 70 + 14 = 84 days, or 12 weeks 0 days.
        GAFromConception(W, D, dayOf(preg, "ConceptionDate"), dayOf(preg, "SampleDate"));
        return fromDates(preg, W, D);
    }
    case gamethod::EDD: {
        ensureEditing(preg);
        qint32 W = 0, D = 0;
        // Sampling 190 days before the EDD gives 280 - 190 = 90 days, or 12 weeks 6 days.
        GAFromEDD(W, D, dayOf(preg, "EDD"), dayOf(preg, "SampleDate"));
        return fromDates(preg, W, D);
    }
    case gamethod::LMP: {
        ensureEditing(preg);
        qint32 W = 0, D = 0;
        // Sampling 90 days after the LMP with a 30-day cycle gives 90 - 2 = 88 days, or 12 weeks 4
        // days.
        GAFromLMP(W, D, dayOf(preg, "SampleDate"), dayOf(preg, "LMP"), preg["CycleLength"].asFloat());
        return fromDates(preg, W, D);
    }
    default:
        return TGAScanResult::NotComputed;
    }
}

void CheckCRLUsed(Dataset& PregRow, Dataset& ScanRow) {
    // Both flags are taken before anything is written, so the later decision rests on the values
    // as they were on entry.
    const bool hasCRL = ScanRow["CRLUsed"].asFloat() > 0;
    const bool hasDate = !ScanRow["ScanDateUsed"].isNull();
    if (hasCRL) {
        ensureEditing(ScanRow);
        ScanRow["CRL1"].setValue(ScanRow["CRLUsed"].asFloat());
        ScanRow.post();
    }
    if (hasDate) {
        ensureEditing(ScanRow);
        ScanRow["CRLDate"].setValue(ScanRow["ScanDateUsed"].value());
        ScanRow.post();
    }
    // The copies above must be done by now, because method 4 reads CRL1 and CRLDate, not the
    // columns they came from. Both rows end up posted, as CalcGAFromScan posts them for this
    // method. With only one of the two inputs present the method stays as it was.
    if (hasCRL && hasDate) {
        ensureEditing(PregRow);
        ensureEditing(ScanRow);
        setInt(PregRow, "GAMethod_ID", gamethod::CRLRobinson);
        CalcGAFromScan(PregRow, ScanRow);
    }
}

void UpdateCRLUsed(Dataset& PregRow, Dataset& ScanRow) {
    ensureEditing(ScanRow);
    const double crl = ScanRow["CRLUsed"].asFloat(); // empty reads as 0
    // Written even when the CRL is 0, unlike in CheckCRLUsed, so an emptied CRL also replaces the
    // earlier one.
    ScanRow["CRL1"].setValue(crl);
    // Records of the sequential protocol keep their method. When this branch runs, the calculation
    // posts both rows; it dates from the CRLDate already in the scan row.
    if (intOf(PregRow, "GAMethod_ID") != gamethod::Sequential && !ScanRow["ScanDateUsed"].isNull() && crl > 0) {
        ensureEditing(PregRow);
        setInt(PregRow, "GAMethod_ID", gamethod::CRLRobinson);
        CalcGAFromScan(PregRow, ScanRow);
    }
}

void JoinGAWeeksDays(Dataset& PregRow) {
    ensureEditing(PregRow);
    // Days above 6 are simply added and not carried into the weeks: 12 weeks 9 days gives 93.
    setInt(PregRow, "GASample", 7 * intOf(PregRow, "GAWSample") + intOf(PregRow, "GADIWSample"));
}

void UpdateEDDFromGA(Dataset& PregRow) {
    ensureEditing(PregRow);
    const QDate sample = PregRow["SampleDate"].asDate();
    const qint32 ga = intOf(PregRow, "GASample");
    // A GA of 0 means none is known. The row stays in edit state on this path too.
    if (!sample.isValid() || ga == 0) {
        PregRow["EDD"].clear();
        return;
    }
    // The reverse of GAFromEDD: a GA of 87 days puts the delivery 193 days after sampling.
    PregRow["EDD"].setValue(sample.addDays(280 - ga));
}

} // namespace ossira5
