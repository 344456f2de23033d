// Analyser-import benchmark: the five steps, every answer scripted. Half the
// patients are stored already (one pregnancy; a tenth of them with a
// different AFP value that step 4 asks about, a twenty-fifth with a first
// name that step 3 asks about), half are new; each has four results (AFP,
// hCG, uE3, free beta-hCG), every twentieth an AFP replicate instead of the
// free beta-hCG. Each step is timed on its own, at a quarter of the lines and
// at all of them, so that the cost per line shows whether a step grows faster
// than the lines; the peak memory of the process is printed after each run.
// Goal: 10,000 lines under 1 s and 100,000 lines under 10 s through the five
// steps.
//
// On a new installation, or with --filled on a copy of the filled
// installation of each size given (examinations; see benchinstall.h,
// OSSIRA_BENCH_INSTALLS), whose first patients are the stored half.
//
//   import_bench [--one-day] [--filled 10000,100000,1000000] [lines (10000)]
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
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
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

bool g_oneDay = false;
QDate sampleOf(int patient) { return QDate(2026, 3, 1).addDays(g_oneDay ? 0 : patient % 25); }

// A stored patient the lines name: as the database holds it.
struct Stored {
    QString code, last, first;
    QDate dob, sample;
    double afp = 0, hcg = 0, ue3 = 0;
};

// The filled installations' patients are 10000000 + i with code "P" i; a new
// installation gets the stored half written the same way.
constexpr int kFirstPatient = 10000000;

void writeStoredPatients(TDM& dm, int count) {
    dm.OssiraConnection.inTransaction([&] {
        for (int i = 1; i <= count; ++i) {
            const int id = kFirstPatient + i;
            run(dm, "INSERT INTO OsPatient (Pat_ID, LastName, FirstName, DOB, PatientCode) VALUES (:p, :l, 'Anna', "
                    ":d, :c)",
                {{"p", id}, {"l", QStringLiteral("Stored%1").arg(i)}, {"d", QDate(1990, 1, 1).addDays(i % 3000)},
                 {"c", QStringLiteral("P%1").arg(i)}});
            run(dm, "INSERT INTO OsPatPreg (Pat_ID, PatPreg_ID, PregSerialNum, SampleDate) VALUES (:p, :p, 1, :s)",
                {{"p", id}, {"s", sampleOf(i)}});
            for (const char* t : {"OsPatMark", "OsPatScan", "OsPatRisks", "OsPatBirth", "OspatMisc"})
                run(dm, QStringLiteral("INSERT INTO %1 (Pat_ID, PatPreg_ID) VALUES (:p, :p)").arg(QLatin1String(t)),
                    {{"p", id}});
            run(dm, "UPDATE OsPatMark SET AFP = 20 WHERE PatPreg_ID = :g", {{"g", id}});
        }
    });
}

std::vector<Stored> readStoredPatients(TDM& dm, int count) {
    platform::db::Query q(&dm.OssiraConnection, QStringLiteral("bench"));
    q.setSql(QStringLiteral("SELECT p.PatientCode, p.LastName, p.FirstName, p.DOB, g.SampleDate, m.AFP, m.HCG, m.UE3 FROM OsPatient p "
                            "JOIN OsPatPreg g ON g.Pat_ID = p.Pat_ID LEFT JOIN OsPatMark m ON m.PatPreg_ID = "
                            "g.PatPreg_ID WHERE p.Pat_ID > :a AND p.Pat_ID <= :b ORDER BY p.Pat_ID"));
    q.setParam(QStringLiteral("a"), kFirstPatient);
    q.setParam(QStringLiteral("b"), kFirstPatient + count);
    EnableQueryEncryption(q);
    q.open();
    std::vector<Stored> out;
    for (; !q.eof(); q.next())
        out.push_back({q["PatientCode"].asString(), q["LastName"].asString(), q["FirstName"].asString(),
                       q["DOB"].value().toDate(), q["SampleDate"].value().toDate(), q["AFP"].asFloat(),
                       q["HCG"].asFloat(), q["UE3"].asFloat()});
    q.close();
    return out;
}

QString csvText(QString s) { return '"' + s.replace('"', "\"\"") + '"'; }

// The download lines of `patients` patients, the first half of them stored.
QString downloadLines(const std::vector<Stored>& stored, int patients) {
    QString csv = QStringLiteral("Lastname,Firstname,Date,Time,Analyt,Result,Birth,PatID,LabID\n");
    for (int i = 0; i < patients; ++i) {
        const bool isStored = static_cast<size_t>(i) < stored.size();
        Stored p;
        if (isStored) {
            p = stored[static_cast<size_t>(i)];
            if (i % 25 == 0)
                p.first = QStringLiteral("Other");
        } else {
            p = {QStringLiteral("N%1").arg(i), QStringLiteral("New%1").arg(i), QStringLiteral("Anna"),
                 QDate(1990, 1, 1).addDays(i % 3000), sampleOf(i)};
        }
        // The stored values come again, except the AFP of every tenth stored patient.
        const auto again = [](double stored, double otherwise) {
            return QString::number(stored > 0 ? stored : otherwise, 'g', 10);
        };
        const QString afp = again(isStored && i % 10 != 0 ? p.afp : 0, 31.5);
        const QString analytes[] = {"AFP", "HCG", "UE3", i % 20 == 0 ? "AFP" : "FBHCG"};
        const QString results[] = {afp, again(p.hcg, 25000), again(p.ue3, 1.2), i % 20 == 0 ? "32.5" : "<20"};
        const QDate sample = p.sample.isValid() ? p.sample : sampleOf(i);
        for (int k = 0; k < 4; ++k)
            csv += QStringLiteral("%1,%2,%3,%3 08:%4:00,%5,%6,%7,%8,\n")
                       .arg(csvText(p.last), csvText(p.first), sample.toString(Qt::ISODate))
                       .arg(k, 2, 10, QChar('0'))
                       .arg(analytes[k], results[k], p.dob.toString(Qt::ISODate), p.code);
    }
    return csv;
}

// One run of `lines` download lines on the installation made the program's
// folder; prints the time of each step.
bool measure(int lines, const QString& where) {
    const int patients = std::max(1, lines / 4);
    platform::ui::ScriptedDialogs dialogs;
    bool ok = true;
    TDM dm;
    CurrentUserName = QStringLiteral("bench");
    test::CreateFixtureMarkers(dm.OssiraConnection);
    // The ranges are the defaults, so the values need no units.
    run(dm, "DELETE FROM OsConfig WHERE Section = 'MinMax' AND (\"Entry\" LIKE '%MinValue' OR \"Entry\" LIKE "
            "'%MaxValue')",
        {});
    dm.TblConfig.refresh();
    std::vector<Stored> stored = readStoredPatients(dm, patients / 2);
    if (static_cast<int>(stored.size()) < patients / 2) {
        run(dm, "DELETE FROM OsPatient WHERE Pat_ID > :a", {{"a", kFirstPatient}});
        writeStoredPatients(dm, patients / 2);
        stored = readStoredPatients(dm, patients / 2);
    }
    const QString csv = downloadLines(stored, patients);
    QElapsedTimer t;
    t.start();
    const int filled = FillDownloadTable(dm.OssiraConnection, csv, QStringLiteral("bench"));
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
    std::printf("%s: %d patients, %d lines, %s (filling KVT_REC4: %lld ms)\n", qPrintable(where), patients, filled,
                g_oneDay ? "all samples of one day" : "samples of 25 days", static_cast<long long>(fillMs));
    for (int s = 0; s < 5; ++s) {
        t.restart();
        const bool goOn = (importRun.*steps[s])();
        const qint64 ms = t.elapsed();
        total += ms;
        std::printf("  step %d %-18s %7lld ms  %6.1f us/line  (%d questions)\n", s + 1, names[s],
                    static_cast<long long>(ms), 1000.0 * static_cast<double>(ms) / filled, answers.asked[s]);
        if (!goOn) {
            std::printf("  the step ended the import\n");
            ok = false;
            break;
        }
    }
    dl.EndRun();
    dl.CloseImportDataSets();
    std::printf("  five steps: %lld ms (goal: under %d ms); saved %d, skipped %d, patients created %d, "
                "pregnancies created %d; peak memory %.0f MB\n",
                static_cast<long long>(total), filled >= 100000 ? 10000 : 1000, importRun.saved.saved,
                importRun.saved.skipped, importRun.saved.patientsCreated, importRun.saved.pregnanciesCreated,
                benchsupport::PeakMemoryMB());
    return ok;
}

bool onNewInstallation(int lines) {
    QTemporaryDir program;
    benchsupport::InstallDefaultDatabase(program.path(), false);
    const bool ok = measure(lines, QStringLiteral("new installation"));
    benchsupport::UninstallDefaultDatabase();
    return ok;
}

// On a copy of the filled installation of `examinations`: the benchmark writes.
bool onFilledInstallation(int examinations, int lines) {
    const QString original = benchsupport::FilledInstallationFolder(examinations);
    if (!QFileInfo::exists(QDir(original).filePath(QStringLiteral("bench-filled"))))
        benchsupport::InstallFilledDatabase(examinations);
    QTemporaryDir copies;
    const QString copy = QDir(copies.path()).filePath(QFileInfo(original).fileName());
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), original, copy}) != 0)
        throw std::runtime_error("copy the filled installation " + original.toStdString());
    const QByteArray installs = qgetenv("OSSIRA_BENCH_INSTALLS");
    qputenv("OSSIRA_BENCH_INSTALLS", copies.path().toUtf8());
    benchsupport::InstallFilledDatabase(examinations);
    qputenv("OSSIRA_BENCH_INSTALLS", installs);
    const bool ok = measure(lines, QStringLiteral("%1 examinations").arg(examinations));
    benchsupport::UninstallDefaultDatabase();
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    benchsupport::StartBenchProcess();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    g_oneDay = args.removeAll(QStringLiteral("--one-day")) > 0;
    std::vector<int> sizes;
    if (const qsizetype at = args.indexOf(QStringLiteral("--filled")); at >= 0 && at + 1 < args.size()) {
        for (const QString& n : args[at + 1].split(QLatin1Char(',')))
            sizes.push_back(n.toInt());
        args.remove(at, 2);
    }
    const int lines = args.isEmpty() ? 10000 : args.front().toInt();
    if (lines < 16 || std::find(sizes.begin(), sizes.end(), 0) != sizes.end()) {
        std::fprintf(stderr, "usage: import_bench [--one-day] [--filled examinations,...] [lines]\n");
        return 2;
    }
    try {
        bool ok = true;
        if (sizes.empty())
            ok = onNewInstallation(lines / 4) && onNewInstallation(lines);
        for (int examinations : sizes)
            ok = onFilledInstallation(examinations, lines) && ok;
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "import_bench: %s\n", e.what());
        return 1;
    }
}
