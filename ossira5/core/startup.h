#pragma once
// The start-up sequence of the main program, from the version read to the
// message loop.
class QApplication;

namespace ossira5 {

// Runs the start-up and then the message loop; returns the program's exit code.
int RunStartup(QApplication& app);

} // namespace ossira5
