#pragma once
// The restart after a change of the configuration: most settings are read
// once at start, so the program is started again once it has closed.
#include <QString>

namespace ossira5 {

// Starts the restart program ("restart.exe" beside the program, under its
// Linux name) without waiting for it; when the installation has none, starts
// the running program itself again, detached. Throws std::runtime_error
// naming the program when neither can be started.
void StartRestartProgram();

} // namespace ossira5
