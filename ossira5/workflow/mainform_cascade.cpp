// The recalculation cascade of the current record and the main-window
// handlers that feed it from the gestational-age inputs.
#include "mainform.h"

#include "calc/ages.h"
#include "calc/calcglobals.h"
#include "calc/correctedmoms.h"
#include "calc/windows/gadialog.h"
#include "calc/gestage.h"
#include "calc/maternalagerisk.h"
#include "calc/medians.h"
#include "calc/moms.h"
#include "calc/ntmom.h"
#include "calc/riskupdates.h"
#include "core/dm.h"
#include "core/settings.h"
#include "core/translation.h"
#include "rules/editlock.h"
#include "rules/rules_markers.h"
#include "rules/rules_patient.h"
#include "rules/rules_patient_mainform.h"

#include "db/connection.h"
#include "db/connectionlost.h"
#include "db/datasource.h"
#include "db/dberror.h"
#include "db/table.h"
#include "ui/dialogs.h"

#include <QColor>
#include <QPalette>
#include <QScopeGuard>
#include <QWidget>
#include <exception>
#include <optional>
#include <utility>

namespace ossira5 {

using platform::db::DataSetState;
using platform::db::Dataset;
using platform::db::DbError;

namespace {

// A step of the cascade failed; its error has been shown to the user.
struct CascadeStopped {};

// The GA method of the sequential protocol.
constexpr qint32 kSequentialMethod = 10;
// GAMethod_ID 3: the GA at sampling was entered by hand.
constexpr qint32 kMethodEntered = 3;

bool editable() { return DM && DM->MediansCurrent && DM->ProtocolMatch; }

// The errors of the cascade under way, shown once its writes have ended.
std::vector<QString> g_stoppedBy;
// Whether the patient table holds a second patient, asked once by the
// outermost cascade (g_cascades of them run): its writes add and remove no
// patient.
std::optional<bool> g_secondPatient;
int g_cascades = 0;

// Runs one step; an error is shown naming the step and ends the cascade.
// The rows keep their state and the values the user entered.
template <class Work>
void step(const char* name, Work&& work) {
    try {
        work();
    } catch (const CascadeStopped&) {
        throw;
    } catch (const DbError& e) {
        g_stoppedBy.push_back(QStringLiteral("Recalculation, %1: %2").arg(QLatin1String(name), e.text()));
        throw CascadeStopped{};
    } catch (const std::exception& e) {
        g_stoppedBy.push_back(
            QStringLiteral("Recalculation, %1: %2").arg(QLatin1String(name), QString::fromLocal8Bit(e.what())));
        throw CascadeStopped{};
    }
}

void editRow(Dataset& row) {
    if (row.state() != DataSetState::Edit && row.state() != DataSetState::Insert)
        row.edit();
}
void postIfEditing(Dataset& row) {
    if (row.state() == DataSetState::Edit || row.state() == DataSetState::Insert)
        row.post();
}
// Back to browse mode: posted when modified, else cancelled.
void toBrowse(Dataset& row) {
    if (row.state() == DataSetState::Browse || row.state() == DataSetState::Inactive)
        return;
    if (row.modified())
        row.post();
    else
        row.cancel();
}

// The markers the current trimester cannot use leave AvailableMarkers.
void applyTrimesterFilter(qint32 gaSample) {
    const qint32 fbMin2nd = Settings.GAMinFB2nd > 0 ? Settings.GAMinFB2nd : 98;
    if (gaSample >= fbMin2nd) {
        for (TMarker m : {TMarker::FB1st, TMarker::PAPP})
            AvailableMarkers.exclude(m);
    } else {
        for (TMarker m : {TMarker::AFP, TMarker::HCG, TMarker::FB2nd, TMarker::Inh, TMarker::uE3})
            AvailableMarkers.exclude(m);
    }
}

// True when `name` is a MoM column of the marker row with its value column.
bool isMoMColumn(Dataset& markerRow, const QString& name) {
    return name.endsWith(QLatin1String("MoM"), Qt::CaseInsensitive) && markerRow.findField(name) &&
           markerRow.findField(name.chopped(3));
}

// The rows of the record the cascade edits from `level` on (the pregnancy,
// its patient, marker and risk rows; from level 7 the marker and risk rows)
// are locked and read at once, in one exchange where the engine can.
void lockRecordRowsAhead(platform::db::Connection& connection, int level) {
    std::vector<platform::db::Table*> rows{&DM->TblPatMark, &DM->TblPatRisk};
    if (level <= 6)
        rows.insert(rows.end(), {&DM->TblPatPreg, &DM->TblPatient});
    std::vector<std::pair<QString, qint64>> keys;
    for (platform::db::Table* t : rows)
        if (t->active() && t->state() == DataSetState::Browse && !t->isEmpty() && t->connection() == &connection)
            keys.emplace_back(t->tableName(), t->bookmark().key);
    connection.engine().lockRowsAhead(keys);
}

} // namespace

void TMainForm::RecalcFromLevel(int Level, const QString& FieldName) {
    RecalcRequests.push_back({Level, FieldName});
    // The controls show the values the cascade leaves, each refreshed once
    // (and before any message it shows).
    const platform::db::ValuesHeld valuesHeld;
    // The cascade's writes go to the database in one transaction, which the
    // outermost cascade holds (a reaction may run a cascade inside another):
    // the server gets them together with the statements that follow and the
    // commit. A step that fails ends the cascade; what the steps before it
    // stored is committed, and the errors are shown once the transaction has
    // ended, so that no message waits for the user while it is open.
    platform::db::Connection* connection = DM && DM->OssiraConnection.isConnected() ? &DM->OssiraConnection : nullptr;
    const bool outermost = connection && !connection->inTransaction();
    // It writes the current record's rows only: neither the configuration
    // row of the edit lock nor the other patients that the duplicate check
    // asks for change meanwhile.
    const TMedianChangeRowHeld configRowHeld;
    const TPatientCheckHeld patientCheckHeld;
    if (g_cascades == 0)
        g_secondPatient.reset();
    ++g_cascades;
    const auto counted = qScopeGuard([] { --g_cascades; });
    if (outermost) {
        g_stoppedBy.clear();
        try {
            connection->beginTransaction();
        } catch (const DbError& e) {
            platform::ui::Dialogs::error(QStringLiteral("Recalculation: %1").arg(e.text()));
            return;
        }
    }
    try {
        // The record's lookup fields are filled again at every field the
        // cascade sets; within one cascade their tables are read once for
        // each key (a write through the connection reads them again). The
        // protocols, read by the risk rules, are on the system connection.
        std::optional<platform::db::HeldReads> held, heldSystem;
        if (DM && DM->OssiraConnection.isConnected())
            held.emplace(DM->OssiraConnection.engine());
        if (DM && DM->SystemConnection.isConnected())
            heldSystem.emplace(DM->SystemConnection.engine());
        if (outermost && Level <= 7 && editable())
            step("locking the record's rows", [&] { lockRecordRowsAhead(*connection, Level); });
        runCascade(Level, FieldName);
    } catch (const CascadeStopped&) {
        // Shown below by the outermost cascade.
    }
    if (!connection) {
        for (const QString& message : std::exchange(g_stoppedBy, {}))
            platform::ui::Dialogs::error(message);
        return;
    }
    if (!outermost)
        return;
    try {
        connection->commit();
    } catch (const DbError& e) {
        // Nothing of the cascade was stored: the rows show what is.
        if (const auto* full = dynamic_cast<const platform::db::DiskFullError*>(&e))
            g_stoppedBy.push_back(QStringLiteral("Recalculation, saving: %1")
                                      .arg(platform::db::diskFullText(platform::db::LostOutcome::NothingSaved, *full)));
        else
            g_stoppedBy.push_back(QStringLiteral("Recalculation, saving: %1").arg(e.text()));
        if (connection->inTransaction())
            try {
                connection->rollback();
            } catch (const DbError&) {
                // The error above says what failed.
            }
        if (DM)
            for (Dataset* row : std::initializer_list<Dataset*>{&DM->TblPatPreg, &DM->TblPatScan, &DM->TblPatMark,
                                                                 &DM->TblPatRisk, &DM->TblPatient, &DM->TblPatBirth})
                if (row->state() == DataSetState::Browse)
                    try {
                        row->refresh();
                    } catch (const DbError&) {
                        // Shown by the error above.
                    }
    }
    for (const QString& message : std::exchange(g_stoppedBy, {}))
        platform::ui::Dialogs::error(message);
}

void TMainForm::runCascade(int Level, const QString& FieldName) {
    if (!DM)
        return;
    TDM& dm = *DM;
    platform::db::Table& preg = dm.TblPatPreg;
    platform::db::Table& scan = dm.TblPatScan;
    Dataset& mark = dm.TblPatMark;
    Dataset& risk = dm.TblPatRisk;
    Dataset& patient = dm.TblPatient;
    const auto method = [&] { return preg["GAMethod_ID"].asInteger(); };

    if (Level == 1 && method() != kSequentialMethod && editable())
        step("gestational age from weeks and days", [&] {
            if (CalcGAFromWeeksDays(preg, scan))
                ApplyGAToolResult(preg, FieldName);
        });
    if (Level == 2 && method() != kSequentialMethod && editable())
        step("gestational age from the scan", [&] { ApplyScanGA(preg, scan); });
    if (Level == 3 && editable())
        step("CRL used", [&] {
            UpdateCRLUsed(preg, scan);
            dm.UpdateGAMethodControls(*this);
        });
    if (Level == 4 && editable())
        step("scan date used", [&] {
            ApplyCRLUsed(preg, scan);
            dm.UpdateGAMethodControls(*this);
        });

    if (Level <= 6 && editable()) {
        bool agesAccepted = false;
        step("due date and maternal ages", [&] {
            editRow(preg);
            JoinGAWeeksDays(preg);
            UpdateEDDFromGA(preg);
            agesAccepted = UpdateMaternalAges(patient, preg);
        });
        if (agesAccepted && editable())
            step("age risk", [&] {
                editRow(risk);
                SetRiskAtDeliveryFromRecord(preg);
                UpdateAgeRisk(preg, risk);
                risk.post();
            });
        if (!agesAccepted && FieldName.toUpper() == QLatin1String("DOB"))
            step("refused date of birth", [&] {
                editRow(patient);
                patient["DOB"].clear();
                editRow(preg);
                preg["AgeSampling"].clear();
                preg["AgeDelivery"].clear();
            });
        step("saving the pregnancy", [&] { postIfEditing(preg); });
        if (!g_secondPatient)
            step("birth row", [&] { g_secondPatient = dm.HoldsSecondPatient(); });
        if (!*g_secondPatient && editable())
            step("birth row", [&] {
                Dataset& birth = dm.TblPatBirth;
                if (!birth.locate(QStringLiteral("Pat_ID"), patient["Pat_ID"].value())) {
                    birth.append();
                    birth["PatPreg_ID"].setValue(preg["PatPreg_ID"].value());
                    birth["Pat_ID"].setValue(patient["Pat_ID"].value());
                    birth.post();
                }
            });
        if (editable())
            step("medians and MoMs", [&] {
                editRow(mark);
                CalcMedians(mark, preg, dm.TblMedList);
                CalcMoMs(mark, FieldName);
                mark.post();
            });
    }

    if (Level <= 7 && editable()) {
        step("corrected MoMs", [&] {
            editRow(mark);
            // The question is about a MoM typed over a calculated one; a
            // start from a button, a routine or another column has none.
            if (Level == 7 && editable() && isMoMColumn(mark, FieldName))
                ConfirmMoMOverride(mark, FieldName);
            applyTrimesterFilter(preg["GASample"].asInteger());
            CalcCorrectedMoMs(preg, patient, dm.TblWeightRegr, mark);
            mark.post();
        });
        if (editable())
            step("NT MoM", [&] { updateNT(); });
        if (editable())
            step("risks", [&] {
                editRow(risk);
                if (preg["SampleDate"].asDate().isValid()) {
                    SetRiskAtDeliveryFromRecord(preg);
                    UpdateAgeRisk(preg, risk);
                    UpdateBiochemRisk(preg, mark, scan, dm.TblTests, dm.TblCalcs, risk);
                    UpdateAgeRiskT18(preg, risk);
                    UpdateBiochemRiskT18(preg, mark, dm.TblTests, dm.TblCalcs, risk);
                    UpdateCombinedRisk(preg, patient, mark, dm.TblTests, dm.TblCalcs, scan, risk);
                    UpdateCombinedRiskT18(preg, mark, dm.TblTests, dm.TblCalcs, scan, risk);
                    UpdateCorrespondingRiskAge(risk);
                    UpdateNTDRisk(mark, preg, dm.TblTests, dm.TblCalcs, risk);
                    risk.post();
                } else {
                    // Posted by the next save, close or tab change.
                    for (const char* c : {"BiochemRisk", "CombinedRisk", "CombinedRisk_F2", "BiochemRiskT18",
                                          "CombinedRiskT18", "BiochemRiskT18_F2", "NTDRisk"})
                        risk[QLatin1String(c)].clear();
                }
            });
    }
}

void TMainForm::updateNT() {
    TDM& dm = *DM;
    Dataset& scan = dm.TblPatScan;
    const auto recompute = [&] {
        UpdateNTMoM(scan, dm.tblNTMedians, dm.TblPatPreg["GAMethod_ID"].asInteger(), scan["ID_NTMedian"].asInteger());
        scan.post();
    };
    const qint32 sonographer = scan["Ultrasoner_ID"].asInteger();
    if (sonographer > 0) {
        editRow(scan);
        // Only a referring doctor with an NT qualification may measure NT.
        Dataset& refer = dm.TblRefer;
        if (!refer.locate(QStringLiteral("Refer_ID"), sonographer) || refer["NTQualification"].asString().isEmpty()) {
            scan["Ultrasoner_ID"].clear();
            scan["NTMedian"].setValue(0);
        } else {
            // Her NT median set, which the row's save takes too: the MoM
            // does not wait for a save when she is chosen after the NT.
            TakeSonographerFromDoctor(dm);
        }
        recompute();
    } else if (scan["NTMedian"].asFloat() > 0) {
        editRow(scan);
        scan["NTMedian"].setValue(0);
        recompute();
    }
}

void TMainForm::ApplyGAToolResult(platform::db::Table& PregTable, const QString& FieldName) {
    if (FieldName == QLatin1String("GAWSample") || FieldName == QLatin1String("GADIWSample")) {
        editRow(PregTable);
        PregTable["GACalculated"].setValue(0);
        PregTable["GAMethod_ID"].setValue(kMethodEntered);
    } else if (FieldName == QLatin1String("btn")) {
        editRow(PregTable);
        if (auto* control = qobject_cast<QWidget*>(FindComponent(QStringLiteral("GAMethod_ID"))))
            SetControlLocked(*control, true); // aqua, its text readable
    }
    if (DM)
        DM->UpdateGAMethodControls(*this);
    toBrowse(PregTable);
}

void TMainForm::ApplyScanGA(platform::db::Table& PregTable, platform::db::Table& ScanTable) {
    {
        Tf_Gesalter41 dialog(*DM, [this](int level, const QString& name) { RecalcFromLevel(level, name); }, this);
        dialog.RecalcGAForCurrentMethod(this);
    }
    if (!PregTable["SampleDate"].asDate().isValid()) {
        editRow(PregTable);
        for (const char* c : {"GAMethod_ID", "GAWSample", "GADIWSample"})
            PregTable[QLatin1String(c)].clear();
        PregTable["GAMethod_ID"].setValue(kMethodEntered);
        toBrowse(PregTable);
        runCascade(6, QString());
        return;
    }
    CalcGAFromScan(PregTable, ScanTable);
}

void TMainForm::ApplyCRLUsed(platform::db::Table& PregTable, platform::db::Table& ScanTable) {
    if (PregTable["GAMethod_ID"].asInteger() == kSequentialMethod) {
        editRow(ScanTable);
        ScanTable["CRLDate"].setValue(ScanTable["ScanDateUsed"].value());
        ScanTable.post();
        return;
    }
    if (!ScanTable["ScanDateUsed"].asDate().isValid()) {
        editRow(ScanTable);
        ScanTable["CRLUsed"].clear();
        toBrowse(ScanTable);
        editRow(PregTable);
        PregTable["GAMethod_ID"].clear();
        toBrowse(PregTable);
        runCascade(3, QString());
        return;
    }
    CheckCRLUsed(PregTable, ScanTable);
}

void TMainForm::OpenGATool() {
    if (!DM)
        return;
    platform::db::Table& preg = DM->TblPatPreg;
    if (preg["GAMethod_ID"].asInteger() == kSequentialMethod) {
        platform::ui::Dialogs::message(GetText(
            400616, QStringLiteral("Please select the sequential protocol , if you want to modify data for the "
                                   "selected patient")));
        return;
    }
    if (!preg["SampleDate"].asDate().isValid()) {
        platform::ui::Dialogs::message(GetText(400015, QStringLiteral("Date of sampling is required to use this tool")));
        return;
    }
    // The dialog's activation discards pending changes of the pregnancy and
    // scan rows: what was typed is saved first, and a refused save (shown by
    // PostAll) keeps the tool closed.
    if (!DM->PostAll())
        return;
    {
        Tf_Gesalter41 dialog(*DM, [this](int level, const QString& name) { RecalcFromLevel(level, name); }, this);
        dialog.exec();
    }
    if (preg["GACalculated"].asInteger() == 1)
        ApplyGAToolResult(preg, QStringLiteral("btn"));
}

} // namespace ossira5
