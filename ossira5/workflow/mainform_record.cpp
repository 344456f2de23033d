// The record toolbar of the main window: new, save, delete, re-calculate and
// close, the moves between records and between the three tabs.
#include "mainform.h"
#include "toolbar.h"
#include "ui/windowplace.h"

#include "calc/calcglobals.h"
#include "core/dm.h"
#include "core/config.h"
#include "core/settingscatalog.h"
#include "rules/editlock.h"
#include "core/languagetables.h"
#include "core/question.h"
#include "core/settings.h"
#include "core/tablepasswords.h"
#include "core/translation.h"

#include "db/connectionlost.h"
#include "db/dberror.h"
#include "db/query.h"
#include "db/table.h"
#include "ui/dbgrid.h"
#include "ui/dbnavigator.h"
#include "ui/dialogs.h"

#include <QAction>
#include <QCloseEvent>
#include <QDate>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>

namespace ossira5 {

using namespace platform::db;

namespace {

enum { kListTab = 0, kPatientTab = 1, kDetailsTab = 2 };

QAction* menuAction(QMenu* menu, const char* name, const QString& caption) {
    auto* a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    return a;
}

// Detaches an event and attaches it again when the scope ends, also on an error.
class EventDetached {
public:
    explicit EventDetached(Dataset::Event& e) : m_event(e), m_saved(e) { m_event = nullptr; }
    ~EventDetached() { m_event = m_saved; }
    EventDetached(const EventDetached&) = delete;
    EventDetached& operator=(const EventDetached&) = delete;

private:
    Dataset::Event& m_event;
    Dataset::Event m_saved;
};

// Sets a shared flag for the scope.
class FlagSet {
public:
    explicit FlagSet(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagSet() { m_flag = false; }
    FlagSet(const FlagSet&) = delete;
    FlagSet& operator=(const FlagSet&) = delete;

private:
    bool& m_flag;
};

std::vector<Table*> recordTablesMastersFirst() {
    return {&DM->TblPatient, &DM->tblPatMisc, &DM->TblPatPreg, &DM->TblPatMark,
            &DM->TblPatScan, &DM->TblPatRisk, &DM->TblPatBirth};
}

void cancelPendingEdits() {
    const auto tables = recordTablesMastersFirst();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it)
        if ((*it)->active() && (*it)->state() != DataSetState::Browse)
            (*it)->cancel();
}

bool anyPendingEdit() {
    for (Table* t : {&DM->TblPatient, &DM->TblPatPreg, &DM->TblPatMark, &DM->TblPatScan, &DM->TblPatRisk,
                     &DM->TblPatBirth})
        if (t->active() && t->state() != DataSetState::Browse)
            return true;
    return false;
}

QVariant listValue(const char* column) {
    if (!DM->QryPatList.active() || DM->QryPatList.isEmpty())
        return {};
    Field* f = DM->QryPatList.findField(QLatin1String(column));
    return f ? f->value() : QVariant();
}

// Runs a statement of the record database with its parameters and statement passwords.
void runStatement(const QString& sql, const std::vector<std::pair<QString, QVariant>>& params) {
    Query& q = DM->qryTemp;
    q.close();
    q.setSql(sql);
    for (const auto& [name, value] : params)
        q.setParam(name, value);
    ExecuteWithStatementPasswords(q);
}

// The row locks of every row the delete of the examination removes, taken as
// an edit takes them (under the data module's table names, so that this
// program's own cursors on the rows do not refuse it). Throws DbError
// ErrLockFailed when another workstation is editing one of the rows.
std::vector<std::unique_ptr<platform::db::TableLock>> lockExaminationRows(qint64 patId, qint64 pregId) {
    platform::db::Engine& engine = DM->OssiraConnection.engine();
    std::vector<std::unique_ptr<platform::db::TableLock>> locks;
    const auto lockRows = [&](const Table& table, const char* keyColumn, qint64 key) {
        const QString name = table.tableName();
        const auto rows = engine.select(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                            .arg(engine.rowKeyColumn(), engine.qualifiedTable(name),
                                                 engine.quoteIdentifier(QLatin1String(keyColumn))),
                                        {key});
        for (const auto& row : rows.rows)
            locks.push_back(engine.lockRow(name, row.front().toLongLong()));
    };
    for (Table* t : recordTablesMastersFirst())
        if (t != &DM->TblPatient)
            lockRows(*t, "PatPreg_ID", pregId);
    const auto others = engine.select(
        QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Pat_ID = ? AND PatPreg_ID <> ?")
            .arg(engine.qualifiedTable(DM->TblPatPreg.tableName())),
        {patId, pregId});
    if (!others.rows.empty() && others.rows.front().front().toLongLong() == 0)
        lockRows(DM->TblPatient, "Pat_ID", patId);
    return locks;
}

// Deletes one examination (the pregnancy and every row of it) and its
// patient when no other pregnancy of the patient remains, in one transaction.
// False, with the reason shown, when another workstation is editing a row of
// it, or when the connection to the database server was lost.
bool deleteExamination(qint64 patId, qint64 pregId) {
    std::vector<std::unique_ptr<platform::db::TableLock>> locks;
    try {
        locks = lockExaminationRows(patId, pregId);
    } catch (const ConnectionLostError& e) {
        platform::ui::Dialogs::error(operationErrorText({}, e, LostOutcome::NothingDeleted));
        return false;
    } catch (const DbError& e) {
        if (e.code() != platform::db::ErrLockFailed)
            throw;
        platform::ui::Dialogs::message(QStringLiteral("The record is being edited at another workstation and was not "
                                                      "deleted. Delete it once it has been saved there."));
        return false;
    }
    try {
        DM->OssiraConnection.inTransaction([&] {
            for (const char* child : {"OsPatBirth", "OsPatMark", "OsPatScan", "OsPatRisks", "OspatMisc"})
                runStatement(QStringLiteral("DELETE FROM %1 WHERE PatPreg_ID = :g").arg(QLatin1String(child)),
                             {{"g", pregId}});
            runStatement(QStringLiteral("DELETE FROM OsPatPreg WHERE PatPreg_ID = :g"), {{"g", pregId}});
            runStatement(QStringLiteral("DELETE FROM OsPatient WHERE Pat_ID = :p "
                                        "AND NOT EXISTS (SELECT 1 FROM OsPatPreg WHERE Pat_ID = :q)"),
                         {{"p", patId}, {"q", patId}});
        });
    } catch (const ConnectionLostError& e) {
        // Lost at the commit, the delete may have been stored: the message
        // says so, and the list read again once the server is back shows it.
        platform::ui::Dialogs::error(operationErrorText({}, e, LostOutcome::NothingDeleted));
        return false;
    } catch (const platform::db::DiskFullError& e) {
        platform::ui::Dialogs::error(operationErrorText({}, e, LostOutcome::NothingDeleted));
        return false;
    }
    return true;
}


} // namespace

void TMainForm::BuildRecordToolbar() {
    auto* row = new QHBoxLayout(PnToolbar);
    row->setContentsMargins(4, 2, 4, 2);
    BitBtn1 = toolButton(PnToolbar, "BitBtn1", GetText(4147, QStringLiteral("New")));
    BitBtn3 = toolButton(PnToolbar, "BitBtn3", GetText(5188, QStringLiteral("Save")));
    BitBtn2 = toolButton(PnToolbar, "BitBtn2", GetText(4148, QStringLiteral("Delete")));
    btnRecalc = toolButton(PnToolbar, "btnRecalc", QStringLiteral("Re-calculate"));
    BitBtn7 = toolButton(PnToolbar, "BitBtn7", GetText(330040, QStringLiteral("Report")));
    BitBtn9 = toolButton(PnToolbar, "BitBtn9", QStringLiteral("Batch"));
    BitBtn15 = toolButton(PnToolbar, "BitBtn15", GetText(41505, QStringLiteral("Close")));
    row->addStretch(1);
    connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
    connect(BitBtn3, &QPushButton::clicked, this, guarded([this] { BitBtn3Click(); }));
    connect(BitBtn2, &QPushButton::clicked, this, guarded([this] { BitBtn2Click(); }));
    connect(btnRecalc, &QPushButton::clicked, this, guarded([this] { btnRecalcClick(); }));
    connect(BitBtn15, &QPushButton::clicked, this, guarded([this] { BitBtn15Click(); }));

    Datei1 = new QMenu(GetText(610500, QStringLiteral("&File")), MainMenu1);
    Datei1->setObjectName(QStringLiteral("Datei1"));
    MainMenu1->insertMenu(Service1->menuAction(), Datei1);
    Neu1 = menuAction(Datei1, "Neu1", GetText(610505, QStringLiteral("&New")));
    Lschen1 = menuAction(Datei1, "Lschen1", GetText(610506, QStringLiteral("&Delete")));
    Erster1 = menuAction(Datei1, "Erster1", GetText(610507, QStringLiteral("&First")));
    Vorheriger1 = menuAction(Datei1, "Vorheriger1", GetText(610508, QStringLiteral("&Prior")));
    Nchster1 = menuAction(Datei1, "Nchster1", GetText(610509, QStringLiteral("Ne&xt")));
    Letzter1 = menuAction(Datei1, "Letzter1", GetText(610510, QStringLiteral("&Last")));
    Schlieen1 = menuAction(Datei1, "Schlieen1", GetText(610511, QStringLiteral("&Close")));
    connect(Neu1, &QAction::triggered, BitBtn1, &QPushButton::click);
    connect(Lschen1, &QAction::triggered, BitBtn2, &QPushButton::click);
    connect(Erster1, &QAction::triggered, this, guarded([this] { Erster1Click(); }));
    connect(Vorheriger1, &QAction::triggered, this, guarded([this] { Vorheriger1Click(); }));
    connect(Nchster1, &QAction::triggered, this, guarded([this] { Nchster1Click(); }));
    connect(Letzter1, &QAction::triggered, this, guarded([this] { Letzter1Click(); }));
    connect(Schlieen1, &QAction::triggered, this, guarded([this] { BitBtn15Click(); }));

    CurrentTabIndex = PageControl1->currentIndex();
    connect(PageControl1, &QTabWidget::currentChanged, this, guarded([this](int index) {
        const int leaving = CurrentTabIndex;
        CurrentTabIndex = index;
        guarded([this, leaving] {
            PageControl1Changing(leaving);
            PageControl1Change();
        })();
    }));
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, guarded([this] { DBGrid1DblClick(); }));
    BuildListControls();
    BuildUserButtons();
    BuildListTools();
    BuildNavigationButtons();
}

void TMainForm::BitBtn1Click() {
    // A refused save of the record on screen keeps it (and what was typed).
    if (!DM->PostAll())
        return;
    FlagSet creating(NewRecordFlag);
    {
        const QSignalBlocker quiet(PageControl1);
        PageControl1->setCurrentIndex(kPatientTab);
        CurrentTabIndex = kPatientTab;
    }
    BitBtn9->setEnabled(false);
    BitBtn7->setEnabled(true);
    // The rows of the new examination are made together or not at all.
    const QVariant shown = DM->TblPatient.isEmpty() ? QVariant() : DM->TblPatient[QStringLiteral("Pat_ID")].value();
    try {
        DM->OssiraConnection.inTransaction([] {
            {
                // The duplicate check must not run on the empty row.
                EventDetached noCheck(DM->TblPatient.beforePost);
                DM->TblPatient.append();
                DM->TblPatient.post();
            }
            // Held before it is committed: no other program's purge of empty
            // examinations takes it while it is being filled in.
            DM->ClaimNewExamination();
            const QVariant patId = DM->TblPatient[QStringLiteral("Pat_ID")].value();
            DM->TblPatPreg.append();
            DM->TblPatPreg[QStringLiteral("Pat_ID")].setValue(patId);
            DM->TblPatPreg.post();
            const QVariant pregId = DM->TblPatPreg[QStringLiteral("PatPreg_ID")].value();
            for (Table* t : {&DM->TblPatScan, &DM->TblPatBirth, &DM->TblPatMark, &DM->TblPatRisk, &DM->tblPatMisc}) {
                t->append();
                (*t)[QStringLiteral("PatPreg_ID")].setValue(pregId);
                (*t)[QStringLiteral("Pat_ID")].setValue(patId);
                t->post();
            }
        });
    } catch (const std::exception& e) {
        // Nothing of it was stored: the record tables show the stored rows
        // again (as far as the database answers), and the failure is told once.
        DM->EndExaminationClaim();
        try {
            cancelPendingEdits();
            for (Table* t : recordTablesMastersFirst())
                if (t->active())
                    t->refresh();
            if (!shown.isNull())
                LocatePatient(shown.toInt()); // the record shown before
        } catch (const std::exception&) {
        }
        platform::ui::Dialogs::error(operationErrorText(
            QStringLiteral("create the new record"), e, LostOutcome::NothingSaved,
            QStringLiteral("Press %1 again once the server is back.").arg(BitBtn1->text().remove(QLatin1Char('&')))));
        return;
    }
    DataSaved = true;
    focusNextChild();
}

void TMainForm::BitBtn3Click() {
    if (DM->PostAll())
        DataSaved = true;
}

void TMainForm::BitBtn2Click() {
    FlagSet deleting(NewRecordFlag);
    const bool fromList = PageControl1->currentIndex() == kListTab;
    const Button answer =
        ShowQuestion(GetText(400014, QStringLiteral("Delete this record?")), QStringLiteral("question"),
                     DialogType::Confirmation, {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))},
                     Buttons(Button::Yes) | Button::No);
    if (answer == Button::Yes) {
        qint64 patId = 0, pregId = 0;
        if (fromList) {
            patId = listValue("Pat_ID").toLongLong();
            pregId = listValue("PatPreg_ID").toLongLong();
        }
        if (!fromList || pregId == 0) {
            if (fromList && patId != 0 && !LocatePatient(static_cast<int>(patId)))
                patId = 0;
            if (!fromList || patId != 0) {
                patId = DM->TblPatient.isEmpty() ? 0 : DM->TblPatient[QStringLiteral("Pat_ID")].value().toLongLong();
                pregId =
                    DM->TblPatPreg.isEmpty() ? 0 : DM->TblPatPreg[QStringLiteral("PatPreg_ID")].value().toLongLong();
            }
        }
        if (pregId != 0) {
            const bool onScreen = !DM->TblPatPreg.isEmpty() &&
                                  DM->TblPatPreg[QStringLiteral("PatPreg_ID")].value().toLongLong() == pregId;
            // The examination on screen goes with its unsaved changes; another
            // one leaves the record on screen to be saved first.
            if (onScreen)
                cancelPendingEdits();
            else if (!DM->PostAll())
                return;
            if (!deleteExamination(patId, pregId))
                return;
            for (Table* t : recordTablesMastersFirst())
                if (t->active())
                    t->refresh();
            DM->TblPatient.last();
        }
    }
    DataSaved = true;
    if (fromList && PageControl1->currentIndex() == kListTab) {
        btnRefreshClick();
    }
}

void TMainForm::btnRecalcClick() {
    const Button answer = ShowQuestion(
        GetText(340094, QStringLiteral("Re-calculation deletes your previous median. Do you want to proceed?")),
        QStringLiteral("question"), DialogType::Confirmation,
        {GetText(5021, QStringLiteral("yes")), GetText(5022, QStringLiteral("no"))}, Buttons(Button::Yes) | Button::No);
    if (answer != Button::Yes)
        return;
    Table& mark = DM->TblPatMark;
    if (mark.isEmpty()) {
        // Without its marker row the record keeps its median lists and stays as it is.
        platform::ui::Dialogs::message(QStringLiteral(
            "The record has no marker row, so it cannot be re-calculated with the current medians. Nothing was changed."));
        return;
    }
    FlagSet recalculating(RecalcInProgress);
    DM->MediansCurrent = true;
    mark.edit();
    const auto set = [&](const char* column, int value) { mark[QLatin1String(column)].setValue(value); };
    set("AFPMedianList", Settings.MedianListAFP);
    set("HCGMedianList", Settings.MedianListHCG);
    set("UE3MedianList", Settings.MedianListuE3);
    set("PAPPAMedianList", Settings.MedianListPAPP);
    set("InhMedianList", Settings.MedianListInh);
    set("AFPWeightList", Settings.WeightRegrListAFP);
    set("InhWeightList", Settings.WeightRegrListInh);
    set("HCGWeightList", Settings.WeightRegrListHCG);
    set("UE3WeightList", Settings.WeightRegrListuE3);
    set("PAPPAWeightList", Settings.WeightRegrListPAPP);
    const int trimester = mark[QStringLiteral("FBTrimester")].asInteger();
    if (!mark[QStringLiteral("FBTrimester")].isNull() && (trimester == 1 || trimester == 2)) {
        set("FBMedianList", trimester == 2 ? Settings.MedianListFB2nd : Settings.MedianListFB1st);
        set("FBWeightList", trimester == 2 ? Settings.WeightRegrListFB2nd : Settings.WeightRegrListFB1st);
    }
    mark.post();
    RecalcFromLevel(6, QString());
}

void TMainForm::BitBtn15Click() { close(); }

void TMainForm::Erster1Click() { DM->TblPatient.first(); }
void TMainForm::Vorheriger1Click() { DM->TblPatient.prior(); }
void TMainForm::Nchster1Click() { DM->TblPatient.next(); }
void TMainForm::Letzter1Click() { DM->TblPatient.last(); }

void TMainForm::DBGrid1DblClick() { PageControl1->setCurrentIndex(kPatientTab); }

bool TMainForm::LocatePatient(int PatID) {
    Table& t = DM->TblPatient;
    const QString previous = t.indexName();
    t.setIndexName(QStringLiteral("PAT_ID"));
    bool found = false;
    try {
        found = t.findKey({PatID});
    } catch (...) {
        t.setIndexName(previous);
        throw;
    }
    t.setIndexName(previous);
    return found;
}

void TMainForm::TabSheet1Exit() {
    const QVariant patId = listValue("Pat_ID");
    if (!patId.isNull())
        DM->TblPatient.locate(QStringLiteral("Pat_ID"), patId);
}

void TMainForm::SyncListPosition() {
    const QVariant patId = listValue("Pat_ID");
    if (!patId.isNull())
        LocatePatient(patId.toInt());
    // Opened from the list, the record shows what is stored now, also what
    // another workstation saved since this one read it.
    for (Table* t : recordTablesMastersFirst())
        if (t->active() && t->state() == DataSetState::Browse && !t->isEmpty())
            t->refresh();
    DBNavigator1->setDataSource(&DM->SrcPat);
    DataSaved = false;
}

void TMainForm::PageControl1Changing(int LeavingIndex) {
    if (LeavingIndex == kListTab)
        SyncListPosition();
}

bool TMainForm::PageControl1Change() {
    const int tab = PageControl1->currentIndex();
    if (BitBtn7)
        BitBtn7->setEnabled(tab == kPatientTab);
    if (BitBtn9)
        BitBtn9->setEnabled(tab == kListTab);
    if (tab == kPatientTab) {
        DBNavigator1->setDataSource(&DM->SrcPat);
        DataSaved = false;
        return true;
    }
    if (auto* picker = FindComponent(QStringLiteral("DateTimePicker1")))
        picker->setProperty("date", QDate::currentDate());
    bool posted = false;
    if (anyPendingEdit()) {
        if (!DM->PostAll())
            return false; // what was typed stays; the list is not rebuilt over it
        posted = true;
    }
    if (posted || DataSaved) {
        DM->RefreshPatientList(QString(), QString(), QString(), QString());
        DBNavigator1->setDataSource(&DM->SrcPatList);
    }
    return true;
}

void TMainForm::FormShow(const QStringList& Arguments) {
    if (Settings.Language.Specialversion == 424) {
        checkForReminder();
        DM->TblPatient.setIndexName(QStringLiteral("PATIENTCODE"));
    }
    checkForHarvel();
    PageControl1->setCurrentIndex(kPatientTab);
    PageControl1Change();
    bool ok = false;
    const int patId = Arguments.isEmpty() ? 0 : Arguments.front().toInt(&ok);
    if (!ok || !DM->TblPatient.locate(QStringLiteral("Pat_ID"), patId))
        DM->TblPatient.last();
    RunExternalCommand(ConfiguredCommand(cfg::StartExtOnShow));
}

void TMainForm::FormClose(bool& CloseAllowed) {
    CloseAllowed = true;
    if (const QString hook = ReadSettingText(DM->TblConfig, cfg::PluginName);
        !hook.trimmed().isEmpty())
        CallCloseDll(hook.trimmed());
    if (!DM->PostAll()) {
        // A refused save keeps the window open with what was typed.
        CloseAllowed = false;
        return;
    }
    RunExternalCommand(ConfiguredCommand(cfg::StartExtOnClose));
    if (!RunArchiveOrBackupStep(CloseAllowed))
        return;
    // (The report's choice of patients is this program's own and ends with
    // each run: nothing of it is stored to be reset here.)
    CopyLanguageStatParams(DM->OssiraConnection, Settings.Language.Language);
    const qint64 onScreen =
        DM->TblPatient.isEmpty() ? 0 : DM->TblPatient[QStringLiteral("Pat_ID")].value().toLongLong();
    DM->DeleteEmptyExaminations(onScreen);
    CloseCompanionWindows();
}

void TMainForm::closeEvent(QCloseEvent* event) {
    bool allowed = true;
    try {
        FormClose(allowed);
    } catch (const std::exception& e) {
        platform::ui::Dialogs::error(QString::fromLocal8Bit(e.what()));
    }
    if (allowed) {
        // The next start opens the window where it is left now.
        if (!PlaceFile.isEmpty() && !platform::ui::keepWindowPlace(this, PlaceFile, QStringLiteral("MainWindow")))
            qWarning("keep the main window's place: %s cannot be written", qUtf8Printable(PlaceFile));
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace ossira5
