// Printing from the main window: the report of the current patient (Report)
// and the reports of the chosen list rows (Batch). The patients go to the
// report engine with the call: the choice stays with this workstation, and no
// other workstation's choice is printed or cleared (see reportengine.h).
#include "mainform.h"

#include "core/dm.h"
#include "rules/editlock.h"
#include "core/settings.h"
#include "reports/reportengine.h"

#include "db/dberror.h"
#include "db/query.h"
#include "db/table.h"
#include "ui/dbgrid.h"
#include "ui/dialogs.h"

#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <utility>

namespace ossira5 {

using namespace platform::db;

namespace {

constexpr int kListTab = 0;

// Hands the chosen patients to the engine; without one nothing is printed,
// which is said (false).
bool runEngine(const std::function<void(TReportEngine&)>& print) {
    if (!ReportEngine) {
        platform::ui::Dialogs::warning(
            QStringLiteral("The report engine is not available in this installation: no report was printed."));
        return false;
    }
    print(*ReportEngine);
    return true;
}

void closeReportTables() {
    for (Table* t : {&DM->TblInterPretDetail, &DM->InterpretTable, &DM->TblHistReports})
        if (t->active())
            t->close();
}

int currentPatientId() {
    if (DM->TblPatient.isEmpty())
        throw DbError(QStringLiteral("print the report"), ErrBadState, QStringLiteral("there is no patient record"));
    return DM->TblPatient[QStringLiteral("Pat_ID")].asInteger();
}

QVariant listPatientId() {
    Query& list = DM->QryPatList;
    if (!list.active() || list.isEmpty())
        return {};
    Field* f = list.findField(QStringLiteral("Pat_ID"));
    return f ? f->value() : QVariant();
}

// PrintInProgress for the scope; false again also after an error.
class Printing {
public:
    Printing() { PrintInProgress = true; }
    ~Printing() { PrintInProgress = false; }
    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;
};

} // namespace

bool TMainForm::PrepareReportRecord() {
    Table& pat = DM->TblPatient;
    currentPatientId();
    const bool sequentialRecord = !DM->TblPatPreg.isEmpty() &&
                                  DM->TblPatPreg[QStringLiteral("GAMethod_ID")].asInteger() == kSequentialGAMethod;
    const bool matches = (Settings.Protocol == kSequentialProtocol) == sequentialRecord;
    if (pat.state() == DataSetState::Edit || pat.state() == DataSetState::Insert) {
        if (!matches)
            pat.cancel();
        else if (!DM->PostAll()) // the changes are saved with the record's rules
            return false;
    }
    return true;
}

void TMainForm::BitBtn7Click() {
    if (PageControl1->currentIndex() == kListTab) {
        const QVariant id = listPatientId();
        if (!id.isNull())
            LocatePatient(id.toInt());
    }
    {
        const Printing printing;
        if (!PrepareReportRecord())
            return;
        const int patId = currentPatientId();
        if (!runEngine([patId](TReportEngine& e) { e.PrintPatientReport(patId); }))
            return; // nothing printed, nothing to go back to
        LocatePatient(patId);
        CheckRecalcAfterMedianChange(*DM, DM->TblPatient);
    }
    CheckRecalcAfterMedianChange(*DM, DM->TblPatient);
    closeReportTables();
}

void TMainForm::BitBtn9Click() {
    const std::vector<Bookmark> rows = DBGrid1->selectedBookmarks();
    if (rows.empty())
        return;
    {
        const Printing printing;
        Table& pat = DM->TblPatient;
        const QString index = pat.indexName();
        std::vector<qint64> chosen;
        try {
            for (const Bookmark& row : rows) {
                DM->QryPatList.gotoBookmark(row);
                const QVariant id = listPatientId();
                pat.setIndexName(QStringLiteral("PAT_ID"));
                // A row whose patient is gone is not printed (the current
                // patient must not be taken in its place).
                if (id.isNull() || !pat.findKey({id.toInt()}))
                    continue;
                if (!PrepareReportRecord()) {
                    pat.setIndexName(index);
                    return;
                }
                chosen.push_back(id.toLongLong());
            }
        } catch (...) {
            pat.setIndexName(index);
            throw;
        }
        pat.setIndexName(index);
        if (!chosen.empty())
            runEngine([&chosen](TReportEngine& e) { e.PrintReportBatch(chosen); });
    }
    CheckRecalcAfterMedianChange(*DM, DM->TblPatient);
    closeReportTables();
}

} // namespace ossira5
