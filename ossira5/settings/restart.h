#pragma once
// The restart after a change of the configuration: most settings are read
// once at start, so the program is started again once it has ended. The new
// program is started only after the old one has closed its windows (the
// backup question of its close answered) and its database, so that two main
// programs never run on one database, and a close that is cancelled starts
// none.
#include <QString>

namespace ossira5 {

// Asks for the restart: the program starts again when this run ends
// (StartRequestedRestart).
void RequestRestart();
// The main window stayed open after all (its close was cancelled): no restart.
void CancelRestart();
bool RestartRequested();

// Called by the program as the last step of its run: when a restart was
// requested, starts it (StartRestartProgram) and clears the request. Throws
// as StartRestartProgram.
void StartRequestedRestart();

// Starts the restart program ("restart.exe" beside the program, under its
// Linux name) without waiting for it; when the installation has none, starts
// the running program itself again, detached. Throws std::runtime_error
// naming the program when neither can be started.
void StartRestartProgram();

// The text shown when the main window stays open after a restart was asked
// for: the change is stored and takes effect at the next start.
QString RestartCancelledText();

} // namespace ossira5
