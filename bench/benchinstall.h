#pragma once
// A default installation in a program folder of a benchmark, as at the first
// start of the program (the tables encrypted), with the user's data folder
// inside it; and the same installation filled with many examinations, built
// once and kept for the next runs.
#include "db/serversettings.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <vector>

namespace benchsupport {

// The server of the benchmarks' installations: the libpq connection string in
// OSSIRA_BENCH_SERVER (unset: the installations work on their folders).
platform::db::ServerSettings BenchServer();

// Installs into `programFolder` (an existing folder; a database already there
// is kept) and makes it the program folder of this process. With
// `withLanguage` the installation also loads the language beside the program.
// The record rules are installed for the data modules created afterwards.
void InstallDefaultDatabase(const QString& programFolder, bool withLanguage);
// Copies the language files beside this program into `programFolder`/lang.
void CopyLanguageFiles(const QString& programFolder);
// The program folder of this process again.
void UninstallDefaultDatabase();

// The folder of the filled installation of `examinations` examinations:
// ossira5-filled-<examinations> in $OSSIRA_BENCH_INSTALLS, else in the
// temporary folder; ossira5-filled-<examinations>-server for one on the
// server of BenchServer(), whose database it fills (a database of its own
// for each size: the examinations of two sizes share their keys).
QString FilledInstallationFolder(int examinations);
// Whether the filled installations' sample dates follow the examinations'
// order (OSSIRA_BENCH_DATES=chronological; their folders end in
// -chronological): by default a year's examinations lie all over the table.
bool ChronologicalDates();

// The filled examinations' keys: examination i (from 1) is patient
// kFilledKeys + i with one pregnancy of the same key and its linked rows.
inline constexpr int kFilledKeys = 10000000;

// Makes the filled installation of `examinations` examinations the program
// folder of this process, building it first when it is not there: a default
// installation (encrypted like a real one) whose record tables hold
// `examinations` examinations, each a patient with its pregnancy, marker,
// scan, risk, birth and miscellaneous rows (names, dates of birth, sample
// dates and codes, the four second-trimester markers), written through the
// program's data module in transactions of 50,000 examinations. Delete the
// folder to build it anew. Returns the folder.
QString InstallFilledDatabase(int examinations);

// Makes a copy of the filled installation of `examinations` (built first when
// missing) in `folder` the program folder of this process, for a benchmark
// that writes; the copy is on the disk before it returns, so that the
// benchmark's first checkpoint does not wait for it. Returns the copy's folder.
QString InstallCopyOfFilledDatabase(int examinations, const QString& folder);

// The examinations of a benchmark: BENCH_EXAMINATIONS when set, else `fallback`.
int ExaminationsWanted(int fallback);
// The sizes of a benchmark: the comma-separated numbers of `variable` when
// set, else of `fallback` ("10000,100000,1000000").
QList<int> SizesWanted(const char* variable, const char* fallback);

// A run of a benchmark in a child process: this program with `args` and
// `environment` added to its own; its figures are the lines
// "@figure <name>\t<value>[\t<unit>]" it prints.
struct FigureRun {
    QString column;
    QStringList args;
    QList<QPair<QString, QString>> environment;
};
// Prints one figure of a child run in that form; `unit` may be null.
void PrintFigure(const QString& name, double value, const char* unit = nullptr);
// Runs each in a process of its own (each with its own peak memory) and
// prints their figures beside each other, a column a run under `heading`;
// a run that fails is marked so and the others are measured all the same.
// 0 when every run ended well.
int PrintRunsSideBySide(const std::vector<FigureRun>& runs, const char* heading, int width);

// The start of a benchmark's main(), as the programs start: the offscreen
// platform unless QT_QPA_PLATFORM names one, the local time zone read once.
void StartBenchProcess();

// Drops the pages of the files below `folder` from the system's page cache:
// the next read of them comes from the disk. Returns the bytes dropped.
qint64 DropFromPageCache(const QString& folder);

// The peak resident memory of this process so far, in MB.
double PeakMemoryMB();
// The processor time of this process so far (user and system), in ms.
double ProcessorMs();
// The same of another process of this machine (a server's backend); -1 when
// it cannot be read.
double ProcessorMsOf(qint64 pid);
// The load average of the last minute; -1 when it cannot be read.
double LoadAverage();

// A line of /proc/self/status in kilobytes ("VmHWM", "VmRSS"); -1 when it
// cannot be read.
long long StatusKb(const char* key);
// Starts a phase of a memory measurement: the high-water mark (VmHWM) set
// back to the memory in use now, which it returns in kilobytes (a warning
// when the mark cannot be reset, so that figures include earlier phases).
long long StartMemoryPhase();

} // namespace benchsupport
