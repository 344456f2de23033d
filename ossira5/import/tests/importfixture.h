/*
 * Runs the whole import against a freshly installed database without a user. A test puts its
 * answers into the queues, fills the download table from CSV text, starts the import and then
 * reads the stored markers or counts the remaining lines. The import takes its answers from the
 * front of the queues in the order it asks, so they must be queued before the run and in that
 * order. The database, the data module and the import's module build on each other and are set up
 * in that sequence.
 */
#pragma once
// The analyser import on a default installation: the main data module, the
// import's data module, a marker table with the analyser's names, download
// lines filled from CSV, and answers given by a script.
#include "import/importdatamodule.h"
#include "import/importsteps.h"
#include "import/kvtfill.h"
#include "import/tests/markerfixture.h"

#include "rules/tests/rules_patient_testdm.h"


#include <deque>
#include <functional>

namespace ossira5::test {

// Answers from queues of functions; a question without one fails the test.
class ScriptedAnswers : public TImportAnswers {
public:
    std::deque<std::function<int(const TReplicateGroup&, const std::vector<TKvtLine>&)>> replicates;
    std::deque<std::function<bool(TInconsistencyCase&)>> inconsistencies;
    std::deque<TMismatchAnswer> mismatches;
    std::deque<std::optional<bool>> existing;
    // Unlike the queues, this one function serves every validation; by default it validates all it
    // can and lets the import go on.
    std::function<bool(TValidation&)> validate = [](TValidation& v) {
        v.ValidateAll();
        return true;
    };
    std::vector<std::pair<QString, int>> mismatchAsked; // proposed ID and its error, as asked

    int ChooseReplicate(const TReplicateGroup& g, const std::vector<TKvtLine>& lines) override {
        if (replicates.empty()) {
            ADD_FAILURE() << "unexpected replicate group " << g.number;
            return -1;
        }
        // The function is copied out before its entry is removed, since removal destroys the
        // queued one.
        auto f = replicates.front();
        replicates.pop_front();
        return f(g, lines);
    }
    bool ResolveInconsistency(TInconsistencyCase& c) override {
        if (inconsistencies.empty()) {
            ADD_FAILURE() << "unexpected inconsistency";
            return false;
        }
        auto f = inconsistencies.front();
        inconsistencies.pop_front();
        return f(c);
    }
    TMismatchAnswer ShowMismatchDialog(const TWorkRow&, const TPatientInfo&, const QString& proposed,
                                       int idError) override {
        // Recorded before the queue is checked, so even an unexpected question leaves its ID and
        // error for the test to inspect.
        mismatchAsked.emplace_back(proposed, idError);
        if (mismatches.empty()) {
            ADD_FAILURE() << "unexpected mismatch dialog";
            return {true, TMismatchOption::None, {}};
        }
        auto a = mismatches.front();
        mismatches.pop_front();
        return a;
    }
    std::optional<bool> ExistingValue(const TWorkRow&, double) override {
        if (existing.empty()) {
            ADD_FAILURE() << "unexpected existing-value question";
            return std::nullopt;
        }
        auto a = existing.front();
        existing.pop_front();
        return a;
    }
    bool Validate(TValidation& v) override { return validate(v); }
};

class ImportTest : public RulesDmTest {
protected:
    void SetUp() override {
        install(engineKind());
        resetFlags();
        // A failed assertion or a skip inside the helpers only leaves the helper, so it is checked
        // here before the database is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        CreateFixtureMarkers(*db);
        createDm();
        LeaveOutDerivedValueRanges(*dm);
        dl = std::make_unique<TdmKORDL>(*dm);
        CurrentUserName = QStringLiteral("lab");
    }
    void TearDown() override {
        // The import's module was built on the data module, so it goes first. After an early
        // return from the set-up it is null and the reset does nothing.
        dl.reset();
        RulesDmTest::TearDown();
    }

    // Download lines: "Lastname,Firstname,Date,Analyt,Result,Birth,PatID,LabID" rows.
    void fill(const QString& rows, const QString& header = QStringLiteral(
                                        "Lastname,Firstname,Date,Time,Analyt,Result,Birth,PatID,LabID")) {
        FillDownloadTable(*db, header + QLatin1Char('\n') + rows, QStringLiteral("test lines"));
    }

    // The local engine; the server variant of a test says so.
    virtual dbtest::EngineKind engineKind() const { return dbtest::EngineKind::Local; }

    TImportResult runImport() { return KORVENTADownload(*dl, answers, nullptr, settings); }

    QVariant markValue(int pregId, const char* column) {
        // A column name cannot be bound as a parameter, so it is put into the statement text; only
        // the ID is bound.
        return value(QStringLiteral("SELECT %1 FROM OsPatMark WHERE PatPreg_ID = :g").arg(QLatin1String(column)),
                     {{"g", pregId}});
    }
    int kvtLines() { return count("SELECT COUNT(*) FROM KVT_REC4"); }

    ScriptedAnswers answers;
    TImportSettings settings;
    std::unique_ptr<TdmKORDL> dl;
};

} // namespace ossira5::test
