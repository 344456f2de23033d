// The programs the main window starts and stops beside itself: the companion
// at the first start of a month (the reminder in special version 424), the
// median set-up program while no medians exist, and the close requests to
// both at exit; and the steps of each activation of the window.
#include "companions.h"
#include "hooks.h"
#include "mainform.h"
#include "mainspecial.h"

#include "calc/medians.h"
#include "core/config.h"
#include "core/settingscatalog.h"
#include "core/dm.h"
#include "core/programchannels.h"
#include "rules/editlock.h"
#include "core/settings.h"

#include "db/connection.h"
#include "db/dberror.h"
#include "db/connectionlost.h"
#include "db/table.h"
#include "shell/closerequest.h"
#include "shell/paths.h"
#include "ui/dialogs.h"
#include "ui/guard.h"

#include <QFileInfo>
#include <cfenv>
#include <cmath>

namespace ossira5 {

using platform::ui::guarded;

using namespace platform::db;

namespace {

// Dates in the configuration are stored as a count of days from this one: 1 is 31 December 1899, 2
// is 1 January 1900.
const QDate kDayZero(1899, 12, 30);

// Holds a flag true for the length of a block, early returns and exceptions included. The end sets
// it to false rather than to its former value, so two scopes on one flag must not be nested.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

void locateFailed(const QString& text) { platform::ui::Dialogs::message(text); }

// The companion program in the program folder; empty when it is not there.
QString companionInProgramFolder() {
    const QString folder = platform::shell::withTrailingSeparator(platform::shell::programFolder());
    // The name without an extension is tried first; a folder of that name does not count.
    for (const char* name : {"Harvel", "Harvel.exe"})
        if (QFileInfo(folder + QLatin1String(name)).isFile())
            return folder + QLatin1String(name);
    return {};
}

} // namespace

// 0 stands for no date and gives an invalid QDate. A fraction of a day is dropped: 2.75 is still 1
// January 1900.
QDate DateFromConfigDay(double Day) {
    if (Day == 0)
        return {};
    return kDayZero.addDays(static_cast<qint64>(std::floor(Day)));
}

// The inverse of DateFromConfigDay for whole days; an invalid date is stored as 0.
double ConfigDayFromDate(const QDate& Date) { return Date.isValid() ? static_cast<double>(kDayZero.daysTo(Date)) : 0; }

// Compares calendar months, not elapsed days: 31 January to 1 February is a change, 1 to 31
// January is none. An invalid Date has year 0 in Qt, so a date never stored counts as changed.
bool MonthChangedSince(const QDate& Date, const QDate& Today) {
    return Today.year() > Date.year() || (Today.year() == Date.year() && Today.month() > Date.month());
}

// Tests for a multiple of Days: with 7, a distance of 14 days passes and one of 8 does not. A Days
// of 0 switches the test off and must return before the remainder is taken.
bool DaysElapsedReached(int Days, const QDate& Last, const QDate& Today) {
    if (Days == 0)
        return false;
    return Last.daysTo(Today) % Days == 0;
}

// The week begins on Sunday here, so a Sunday gives the Monday after it. Wednesday is 4 and goes
// back 2 days; Sunday is 1 and goes forward 1.
QDate MondayOfReminderWeek(const QDate& Today) {
    const int sundayFirst = Today.dayOfWeek() % 7 + 1; // Sunday 1 .. Saturday 7
    return Today.addDays(2 - sundayFirst);
}

// The result tells whether run was called, not whether it succeeded. It is false when another
// workstation holds the lock or the month is already done.
bool RunMonthlyCleanupOnce(Connection& connection, Dataset& config, const std::function<bool()>& run,
                           const QDate& Today) {
    std::unique_ptr<TableLock> held;
    try {
        // The lock is taken before the stored date is read and kept until the function returns.
        // Otherwise two workstations could both read the old month and both run the clean-up.
        held = connection.engine().lockTable(QStringLiteral("Backup LastCleanup"), true);
    } catch (const DbError& e) {
        if (e.code() != ErrLockFailed)
            throw;
        return false; // another workstation's close runs it at this moment
    }
    // Read by a query under the lock rather than from the config dataset, whose current row may
    // predate another workstation's stamp.
    const RowSet stored = connection.engine().select(
        QStringLiteral("SELECT COALESCE(FloatValue, DefaultFloatValue) FROM OsConfig WHERE UPPER(Section) = 'BACKUP' "
                       "AND UPPER(\"Entry\") = 'LASTCLEANUP'"),
        {});
    // A missing row or a null value becomes day 0, thus an invalid date, and the clean-up is due.
    const QVariant last = stored.rows.empty() ? QVariant() : stored.rows.front().value(0);
    if (!MonthChangedSince(DateFromConfigDay(last.isNull() ? 0 : last.toDouble()), Today))
        return false;
    // A run that returns false leaves the old date in place, so the next call tries again.
    if (run())
        WriteConfigFloat(config, SettingSection(cfg::LastCleanup), SettingEntry(cfg::LastCleanup),
                         ConfigDayFromDate(Today));
    return true;
}

// Each LocateConfigRow moves the same table to another row, so a value has to be read before the
// next locate. A missing row is reported and ends the check.
void TMainForm::checkForHarvel() {
    const QString companion = companionInProgramFolder();
    if (companion.isEmpty())
        return;
    Table& config = DM->TblConfig;
    if (!LocateConfigRow(config, QStringLiteral("Startup"), QStringLiteral("MediansAvailable"))) {
        locateFailed(QStringLiteral("locate failed in checkForHarvel. Program could not detect, if medians have been entered"));
        return;
    }
    // Without the medians flag the check goes on only if marker rows exist already.
    if (!config[QStringLiteral("BoolValue")].asBoolean() && DM->TblPatMark.isEmpty())
        return;
    if (!LocateConfigRow(config, QStringLiteral("Startup"), QStringLiteral("Harvel"))) {
        locateFailed(QStringLiteral("locate failed in checkForHarvel"));
        return;
    }
    if (config[QStringLiteral("IntValue")].asInteger() == 0)
        return;
    if (!LocateConfigRow(config, QStringLiteral("Startup"), QStringLiteral("LastExportDate"))) {
        locateFailed(QStringLiteral("locate failed in checkLastExportDate"));
        return;
    }
    const double lastExport = config[QStringLiteral("FloatValue")].asFloat();
    // Set even when nothing is started below, because StartHarvel takes its program from this
    // member.
    LMDStarter2Command = Settings.Language.Specialversion == 424 ? QStringLiteral("Reminder.exe") : companion;
    if (lastExport == 0 || MonthChangedSince(DateFromConfigDay(lastExport)))
        StartHarvel(0);
}

// Runs whatever LMDStarter2Command holds at the moment, so it must have been set before;
// checkForHarvel does that, and the archive step replaces it.
void TMainForm::StartHarvel(int Parameter) {
    platform::shell::ProgramStarter starter;
    starter.Command = LMDStarter2Command;
    starter.Parameters = QString::number(Parameter);
    starter.StartDir = platform::shell::programFolder();
    StartReportingErrors(starter);
}

// Returns the day number it stored, which spares the caller another locate.
double TMainForm::StoreReminderStart() {
    const double monday = ConfigDayFromDate(MondayOfReminderWeek(QDate::currentDate()));
    WriteConfigFloat(DM->TblConfig, QStringLiteral("OssiraF"), QStringLiteral("LastReminderStart"), monday);
    return monday;
}

void TMainForm::checkForReminder() {
    Table& config = DM->TblConfig;
    if (!LocateConfigRow(config, QStringLiteral("OssiraF"), QStringLiteral("LastReminderStart"))) {
        locateFailed(QStringLiteral("locate failed in checkForReminder: No LastReminderStart"));
        return;
    }
    // Taken now, since the next locate leaves this row.
    double last = config[QStringLiteral("FloatValue")].asFloat();
    if (!LocateConfigRow(config, QStringLiteral("OssiraF"), QStringLiteral("ReminderRestart"))) {
        locateFailed(QStringLiteral("locate failed in checkForReminder: No ReminderRestart"));
        return;
    }
    const int days = config[QStringLiteral("IntValue")].asInteger();
    // With no start recorded yet, counting begins at the Monday of the current week.
    if (last == 0)
        last = StoreReminderStart();
    if (DaysElapsedReached(days, DateFromConfigDay(last))) {
        // The interval is passed on as the program's parameter, and the day of this start becomes
        // the new base for counting.
        StartHarvel(days);
        WriteConfigFloat(config, QStringLiteral("OssiraF"), QStringLiteral("LastReminderStart"),
                         ConfigDayFromDate(QDate::currentDate()));
    }
}

void TMainForm::CheckAvailableMedians() {
    Table& config = DM->TblConfig;
    if (!LocateConfigRow(config, QStringLiteral("Startup"), QStringLiteral("MediansAvailable"))) {
        locateFailed(QStringLiteral("locate failed in CheckAvailableMedians"));
        return;
    }
    if (config[QStringLiteral("BoolValue")].asBoolean() || MedianWindowShown)
        return;
    // Without medians the median window opens, once a run: closing it
    // activates this window again.
    MedianWindowShown = true;
    // The hook may be unset; the units and limits are loaded all the same.
    if (OpenMedianWindow)
        OpenMedianWindow();
    LoadMarkerUnits(config);
    LMDStarter1Finished();
}

// Reloads the marker limits, then moves to the last patient. With no patient there is no row to
// show, and BitBtn1Click runs instead, as in RunActivationSteps.
void TMainForm::LMDStarter1Finished() {
    LoadMarkerLimits(DM->TblConfig, DM->TblMedList, ValueFromMoM);
    if (!DM->TblPatient.isEmpty())
        DM->TblPatient.last();
    else
        BitBtn1Click();
}

void TMainForm::RunActivationSteps(const std::function<void()>& mirrorOnce) {
    // A program awaited here lets events through, and with them another activation.
    if (ActivationStepsRunning)
        return;
    // Cleared on every way out, including the early return after a lost connection; otherwise
    // later activations would do nothing.
    FlagScope running(ActivationStepsRunning);
    bool lost = false;
    showErrorsOf([&] {
        try {
            RunExternalCommand(ConfiguredCommand(cfg::StartExtOnActivate));
            ApplyLegendColors();
            CheckAvailableMedians();
        } catch (const platform::db::ConnectionLostError&) {
            // Noted and thrown on, so that showErrorsOf still reports the error while the code
            // below learns of the loss.
            lost = true;
            throw;
        }
    });
    // This and mirrorOnce stand between the two guarded blocks, so they are reached even when the
    // first one failed.
    PrintInProgress = false;
    mirrorOnce();
    // Without the server the steps that read the record and the settings
    // would only show the lost connection a second time.
    if (lost)
        return;
    showErrorsOf([&] {
        if (DM->TblPatient.isEmpty())
            BitBtn1Click();
        // With the floating-point traps off, a division by zero yields an infinity or NaN instead
        // of a signal that ends the program.
        if (ReadSettingBool(DM->TblConfig, cfg::DisableFloatingPoint))
            fedisableexcept(FE_ALL_EXCEPT);
    });
}

// Two separate answers: CloseAllowed says whether the window may close, while the result is false
// only when the archive question was cancelled. A declined backup dialog clears CloseAllowed yet
// still returns true.
bool TMainForm::RunArchiveOrBackupStep(bool& CloseAllowed) {
    if (Settings.Language.Specialversion != 424) {
        if (RunBackupDialog && !RunBackupDialog())
            CloseAllowed = false;
        return true;
    }
    using platform::ui::Button;
    const Button answer = platform::ui::Dialogs::question(QStringLiteral("Archiver les fichiers maintenant?"), {},
                                                          Button::Yes | Button::No | Button::Cancel);
    if (answer == Button::Cancel) {
        CloseAllowed = false;
        return false;
    }
    // No skips the archive program only; the monthly clean-up below is tried for both Yes and No.
    if (answer == Button::Yes) {
        LMDStarter2Command = QStringLiteral("OsArchive.EXE");
        platform::shell::ProgramStarter archive;
        archive.Command = LMDStarter2Command;
        archive.Parameters = QStringLiteral("insertnew");
        archive.StartDir = platform::shell::programFolder();
        StartReportingErrors(archive);
    }
    // The monthly clean-up of the archived work files; the date is stamped
    // only for a clean-up that ran.
    RunMonthlyCleanupOnce(DM->OssiraConnection, DM->TblConfig, [this] {
        // The hook has precedence over f_MainSpecial. With neither present the result is false,
        // and no date is stamped.
        return RunMonthlyCleanup ? RunMonthlyCleanup() : (f_MainSpecial && f_MainSpecial->RemoveArchived());
    });
    return true;
}

void TMainForm::ListenForCompanionRequests() {
    try {
        new platform::shell::CloseRequestListener(QString::fromLatin1(kMainProgramChannel), {}, this, [this](bool hide) {
            if (hide) {
                // Remembers whether this request really hid the window, so that a later show
                // request leaves alone a window that was already hidden.
                HiddenByCompanion = isVisible();
                if (HiddenByCompanion)
                    QWidget::hide();
            } else if (HiddenByCompanion) {
                HiddenByCompanion = false;
                showNormal();
            }
        });
    } catch (const std::exception& e) {
        // Another main program of this user listens already: that one hides.
        qWarning("%s", e.what());
    }
}

// Both names get a request, whether or not this run started the programs.
void TMainForm::CloseCompanionWindows() {
    for (const char* title : {kCompanionChannel, "median"})
        platform::shell::postCloseRequest(QLatin1String(title));
}

} // namespace ossira5
