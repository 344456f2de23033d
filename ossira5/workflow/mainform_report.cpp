// Printing from the main window: the report of the current patient (Report)
// and the reports of the chosen list rows (Batch). Both mark the patient rows
// to print in the patient table's Selected column and hand them to the report
// engine, which clears the marks when it has printed.
#include "mainform.h"

#include "core/dm.h"
#include "rules/editlock.h"
#include "core/settings.h"
#include "reports/reportengine.h"

#include "db/dberror.h"
#include "db/detached.h"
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

// Writes Selected of the current patient row with the patient row's rules
// (data change, before and after post) detached.
void setSelectedMark(bool selected) {
    Table& pat = DM->TblPatient;
    const Detached dataChange(DM->SrcPat.onDataChange);
    const Detached beforePost(pat.beforePost);
    const Detached afterPost(pat.afterPost);
    pat.edit();
    pat[QStringLiteral("Selected")].setValue(selected);
    pat.post();
}

// Clears the marks of the patients a print run set, when the run ends
// without the engine having printed them.
void clearMarks(TMainForm& form, const std::vector<int>& patIds) {
    for (int id : patIds)
        if (form.LocatePatient(id) && DM->TblPatient[QStringLiteral("Selected")].asBoolean())
            setSelectedMark(false);
}

// Hands the marked patients to the engine. Without an engine, or when the
// engine fails, the marks are cleared so that no later print takes them up.
void runEngine(TMainForm& form, const std::function<void(TReportEngine&)>& print, const std::vector<int>& marked) {
    if (!ReportEngine) {
        clearMarks(form, marked);
        platform::ui::Dialogs::warning(
            QStringLiteral("The report engine is not available in this installation: no report was printed."));
        return;
    }
    try {
        print(*ReportEngine);
    } catch (...) {
        clearMarks(form, marked);
        throw;
    }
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
    setSelectedMark(true);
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
        runEngine(*this, [](TReportEngine& e) { e.PrintPatientReport(); }, {patId});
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
        std::vector<int> marked;
        try {
            for (const Bookmark& row : rows) {
                DM->QryPatList.gotoBookmark(row);
                const QVariant id = listPatientId();
                pat.setIndexName(QStringLiteral("PAT_ID"));
                // A row whose patient is gone is not printed (the current
                // patient must not be marked in its place).
                if (id.isNull() || !pat.findKey({id.toInt()}))
                    continue;
                if (!PrepareReportRecord()) {
                    pat.setIndexName(index);
                    clearMarks(*this, marked);
                    return;
                }
                marked.push_back(id.toInt());
            }
        } catch (...) {
            pat.setIndexName(index);
            clearMarks(*this, marked);
            throw;
        }
        pat.setIndexName(index);
        if (!marked.empty())
            runEngine(*this, [](TReportEngine& e) { e.PrintReportBatch(); }, marked);
    }
    CheckRecalcAfterMedianChange(*DM, DM->TblPatient);
    closeReportTables();
}

} // namespace ossira5
