// The median window's apply: the proposal becomes the marker's new median
// list, logged, and the free beta-hCG lists are aligned.
#include "medianwindow.h"

#include "core/changelog.h"
#include "medians/fbpatch.h"
#include "medians/medianapply.h"
#include "medians/medianfits.h"

#include "core/dm.h"
#include "core/globals.h"
#include "core/settings.h"
#include "core/translation.h"
#include "db/connectionlost.h"
#include "db/table.h"
#include "ui/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace ossira5 {

using platform::db::entriesKeptText;
using platform::db::LostOutcome;
using platform::db::operationErrorText;
using platform::ui::Button;
using platform::ui::Dialogs;

void TF_Mediane::showMinimumColumn() {
    StringGrid1->setColumnCount(8);
    PageControl1->setCurrentWidget(TabSheet2);
    StringGrid1->setItem(0, 7, new QTableWidgetItem(QStringLiteral("Min")));
    for (int w = MedianData.FirstWeek; w <= MedianData.LastWeek; ++w)
        StringGrid1->setItem(w - MedianData.FirstWeek + 1, 7,
                             new QTableWidgetItem(QString::number(WeekMinimum(w, Settings))));
}

void TF_Mediane::BtnUseNewClick() {
    // A change typed into a control of the list is written first: it may
    // withdraw the display.
    if (Busy() || !commitTypedChange())
        return;
    if (!MedianExclusiveOK) {
        Dialogs::message(GetText(400668, QStringLiteral("For modifications please log in exclusively")), this);
        return;
    }
    if (UserLevel != 1) {
        Dialogs::message(GetText(400044, QStringLiteral("You do not have administrative rights to change Medians")),
                         this);
        return;
    }
    const int marker = ChosenMarker();
    // Only the curve on screen is put in force, and only while the inputs it
    // was made of stand as they were (the marker, "Calculate", the
    // selection, the list's dates and levels, a curve typed by hand).
    if (!DisplayMatchesInputs() || MedianData.Function.isEmpty()) {
        refuseChangedInputs();
        return;
    }
    // The display's own kind: a calculated curve with its weekly percentiles,
    // or a curve entered by hand without them.
    const bool calculate = m_proposalCalculated;
    if (calculate && !CheckWeekMinimums(MedianData, Settings)) {
        showMinimumColumn();
        Dialogs::message(GetText(400045, QStringLiteral("Not enough data to apply new medians. See coloumn Min.")),
                         this);
        return;
    }
    // Only a curve that gives a median on every day the list is used.
    if (const QString defect = CurveDefect(MedianData.Function, MedianData.Fit, MarkerDayRange(marker, Settings));
        !defect.isEmpty()) {
        BtnUseNew->setEnabled(false);
        Dialogs::message(GetText(635426, QStringLiteral("The new median curve cannot be applied: %1")).arg(defect),
                         this);
        return;
    }
    // Whatever the answer, and after an apply refused before it wrote
    // anything, the free beta-hCG lists are aligned.
    const auto alignFreeBetaLists = [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            RunFBMedianPatch(m_dm.OssiraConnection, m_dm.TblMedList, m_dm.TblConfig, Settings, QDate::currentDate());
        } catch (const std::exception& e) {
            QApplication::restoreOverrideCursor();
            Dialogs::error(QStringLiteral("align the free beta-hCG median lists: ") + QString::fromStdString(e.what()),
                           {}, this);
            m_dm.TblMedList.locate(QStringList{"Marker_ID", "Actual"}, QVariantList{marker, true});
            return;
        }
        QApplication::restoreOverrideCursor();
        m_dm.TblMedList.locate(QStringList{"Marker_ID", "Actual"}, QVariantList{marker, true});
    };
    // The window's own moves of the list's row (the apply, the free beta-hCG
    // lists) are no change of the inputs.
    BusyScope busy(*this);
    const Button answer = Dialogs::show(platform::ui::DialogRequest{
        platform::ui::DialogType::Confirmation, QStringLiteral("question"),
        GetText(400046, QStringLiteral("Do you want to use these medians for future risk calculations?")),
        platform::ui::Buttons(Button::Yes) | Button::No,
        {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))}, this});
    if (answer != Button::Yes) {
        alignFreeBetaLists();
        return;
    }

    const QDateTime now = QDateTime::currentDateTime();
    TMedianApplyResult r;
    try {
        r = ApplyMedianList(m_dm, marker, MedianData, calculate, now, CurrentUserName);
    } catch (const std::exception& e) {
        // A database error ends the apply; the lists are left as they are.
        Dialogs::error(operationErrorText({}, e, LostOutcome::NothingSaved, entriesKeptText(BtnUseNew->text())),
                       {}, this);
        return;
    }
    switch (r.outcome) {
    case TMedianApplyResult::Applied: break;
    case TMedianApplyResult::NoActualList:
        Dialogs::message(GetText(635003, QStringLiteral("Not possible to apply the new medians: the marker has no "
                                                        "actual median list.")),
                         this);
        alignFreeBetaLists();
        return;
    case TMedianApplyResult::ConfigMissing:
        Dialogs::message(GetText(635000, QStringLiteral("Not possible to apply the new medians: the configuration "
                                                        "has no entry ActMedian / %1. Nothing was changed."))
                             .arg(r.ConfigEntry),
                         this);
        alignFreeBetaLists();
        return;
    case TMedianApplyResult::Collision:
        Dialogs::message(GetText(635001, QStringLiteral("The median list number %1 of %2 is already used. Nothing "
                                                        "was changed."))
                             .arg(r.NewList)
                             .arg(r.Analyte),
                         this);
        alignFreeBetaLists();
        return;
    }
    MedianListApplied = true;
    if (r.MediansAvailableMissing)
        Dialogs::message(QStringLiteral("locate failed in OsConfig_Aktualisieren"), this);
    // The line went with the change; only its copy into the log file is late.
    if (!r.LogError.isEmpty())
        Dialogs::error(GetText(635002, QStringLiteral("The new median list is in force, but the change log could "
                                                      "not be written: %1"))
                           .arg(r.LogError + QStringLiteral("\nThe line is kept in the database and written into the "
                                                            "log at the next start.")),
                       {}, this);
    // The free beta-hCG lists follow the applied one.
    alignFreeBetaLists();
    // The list on screen is now the one applied, of the same curve: the
    // display stays on offer (a second apply makes the next list).
    displayShown();
}

} // namespace ossira5
