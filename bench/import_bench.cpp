// Analyser-import benchmark: the five steps on a new installation, every
// answer scripted. Half the patients are stored already (one pregnancy of the
// same sample date, a tenth of them with a different AFP value that step 4
// asks about, a twenty-fifth with a first name that step 3 asks about), half
// are new; each has four results (AFP, hCG, uE3, free beta-hCG), every
// twentieth an AFP replicate instead of the free beta-hCG. Each step is timed
// on its own, at a quarter of the lines and at all of them, so that the cost
// per line shows whether a step grows faster than the lines.
// Goal: 10,000 lines of 2,500 patients through the five steps under 10 s.
//
//   import_bench [--one-day] [patients]     (default 2500; four lines a patient)
#include "benchinstall.h"

#include "core/dm.h"
#include "core/globals.h"
#include "core/tablepasswords.h"
#include "import/importdatamodule.h"
#include "import/importsteps.h"
#include "import/kvtfill.h"
#include "import/tests/markerfixture.h"

#include "db/query.h"
#include "ui/scripteddialogs.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>

namespace {

using namespace ossira5;

class BenchAnswers : public TImportAnswers {
public:
    int asked[5] = {0, 0, 0, 0, 0};
    int ChooseReplicate(const TReplicateGroup& g, const std::vector<TKvtLine>&) override {
        ++asked[0];
        return g.lines.back();
    }
    bool ResolveInconsistency(TInconsistencyCase& c) override {
        ++asked[1];
        return c.UseNameForAll(c.group().front()) == 0;
    }
    TMismatchAnswer ShowMismatchDialog(const TWorkRow&, const TPatientInfo&, const QString&, int) override {
        ++asked[2];
        return {false, TMismatchOption::StoredData, {}};
    }
    std::optional<bool> ExistingValue(const TWorkRow&, double) override { return ++asked[3] % 2 == 0; }
    bool Validate(TValidation& v) override {
        ++asked[4];
        v.ValidateAll();
        return true;
    }
};

void run(TDM& dm, const QString& sql, const std::vector<std::pair<QString, QVariant>>& params) {
    platform::db::Query q(&dm.OssiraConnection, QStringLiteral("bench"));
    q.setSql(sql);
    for (const auto& [n, v] : params)
        q.setParam(n, v);
    ExecuteWithStatementPasswords(q);
}

// The stored half of the patients and the download lines of all of them.
bool g_oneDay = false;
QDate sampleOf(int patient) { return QDate(2026, 3, 1).addDays(g_oneDay ? 0 : patient % 25); }

QString prepare(TDM& dm, int patients) {
    dm.OssiraConnection.inTransaction([&] {
        for (int i = 0; i < patients / 2; ++i) {
            const int pat = i + 1, preg = i + 100001;
            run(dm, "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode) VALUES (:p, :l, 'Anna', "
                    ":d, :c)",
                {{"p", pat}, {"l", QStringLiteral("Stored%1").arg(i)}, {"d", QDate(1990, 1, 1).addDays(i % 3000)},
                 {"c", QStringLiteral("P%1").arg(i, 5, 10, QChar('0'))}});
            run(dm, "INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum, SampleDate) VALUES (:p, :g, 1, :s)",
                {{"p", pat}, {"g", preg}, {"s", sampleOf(i)}});
            for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
                run(dm, QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :g)").arg(QLatin1String(t)),
                    {{"p", pat}, {"g", preg}});
            if (i % 10 == 0)
                run(dm, "UPDATE OsPatMark SET AFP = 20 WHERE PatPreg_ID = :g", {{"g", preg}});
        }
    });
    QString csv = QStringLiteral("Lastname,Firstname,Date,Time,Analyt,Result,Birth,PatID,LabID\n");
    for (int i = 0; i < patients; ++i) {
        const bool stored = i < patients / 2;
        const QString code = stored ? QStringLiteral("P%1").arg(i, 5, 10, QChar('0'))
                                    : QStringLiteral("N%1").arg(i, 5, 10, QChar('0'));
        const QString last = stored ? QStringLiteral("Stored%1").arg(i) : QStringLiteral("New%1").arg(i);
        const QString first = stored && i % 25 == 0 ? QStringLiteral("Other") : QStringLiteral("Anna");
        const QString dob = QDate(1990, 1, 1).addDays(i % 3000).toString(Qt::ISODate);
        const char* analytes[] = {"AFP", "HCG", "UE3", i % 20 == 0 ? "AFP" : "FBHCG"};
        const char* results[] = {"31.5", "25000", "\"1,2\"", i % 20 == 0 ? "32.5" : "<20"};
        for (int k = 0; k < 4; ++k)
            csv += QStringLiteral("%1,%2,%3,%3 08:%4:00,%5,%6,%7,%8,\n")
                       .arg(last, first, sampleOf(i).toString(Qt::ISODate))
                       .arg(k, 2, 10, QChar('0'))
                       .arg(QLatin1String(analytes[k]), QLatin1String(results[k]), dob, code);
    }
    return csv;
}

// One run at `patients` patients; prints the time of each step.
bool measure(int patients) {
    QTemporaryDir program;
    benchsupport::InstallDefaultDatabase(program.path(), false);
    platform::ui::ScriptedDialogs dialogs;
    bool ok = true;
    {
        TDM dm;
        CurrentUserName = QStringLiteral("bench");
        test::CreateFixtureMarkers(dm.OssiraConnection);
        // The ranges are the defaults, so the values need no units.
        run(dm, "DELETE FROM OsConfig WHERE Section = 'MinMax' AND (\"Entry\" LIKE '%MinValue' OR \"Entry\" LIKE "
                "'%MaxValue')",
            {});
        dm.TblConfig.refresh();
        const QString csv = prepare(dm, patients);
        QElapsedTimer t;
        t.start();
        const int lines = FillDownloadTable(dm.OssiraConnection, csv, QStringLiteral("bench"));
        const qint64 fillMs = t.elapsed();

        TdmKORDL dl(dm);
        BenchAnswers answers;
        dl.BeginRun(QStringLiteral("bench"));
        TImportRun importRun(dl, answers, nullptr);
        importRun.settings = ReadImportSettings(dm.TblConfig);
        const char* names[] = {"replicates", "inconsistencies", "assignment", "existing values", "validation+saving"};
        bool (TImportRun::*steps[])() = {&TImportRun::RunReplicatesStep, &TImportRun::RunInconsistencyStep,
                                          &TImportRun::RunAssignmentStep, &TImportRun::RunExistingValuesStep,
                                          &TImportRun::RunValidationStep};
        qint64 total = 0;
        std::printf("%d patients, %d lines, %s (filling KVT_REC4: %lld ms)\n", patients, lines,
                    g_oneDay ? "all samples of one day" : "samples of 25 days",
                    static_cast<long long>(fillMs));
        for (int s = 0; s < 5; ++s) {
            t.restart();
            const bool goOn = (importRun.*steps[s])();
            const qint64 ms = t.elapsed();
            total += ms;
            std::printf("  step %d %-18s %7lld ms  %6.1f us/line  (%d questions)\n", s + 1, names[s],
                        static_cast<long long>(ms), 1000.0 * static_cast<double>(ms) / lines, answers.asked[s]);
            if (!goOn) {
                std::printf("  the step ended the import\n");
                ok = false;
                break;
            }
        }
        dl.EndRun();
        dl.CloseImportDataSets();
        std::printf("  five steps: %lld ms (goal for 10,000 lines: under 10000 ms); saved %d, skipped %d, "
                    "patients created %d, pregnancies created %d\n",
                    static_cast<long long>(total), importRun.saved.saved, importRun.saved.skipped,
                    importRun.saved.patientsCreated, importRun.saved.pregnanciesCreated);
    }
    benchsupport::UninstallDefaultDatabase();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    g_oneDay = args.removeAll(QStringLiteral("--one-day")) > 0;
    const int patients = args.isEmpty() ? 2500 : args.front().toInt();
    if (patients < 4) {
        std::fprintf(stderr, "usage: import_bench [--one-day] [patients]\n");
        return 2;
    }
    try {
        const bool ok = measure(patients / 4) && measure(patients);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 1;
    }
}
