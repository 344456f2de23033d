#pragma once
// The start-up sequence of the main program, from the version read to the
// message loop.
#include <QString>
#include <functional>

class QApplication;

namespace ossira5 {

// Gives the long-lived window or data module `className` ("TMainForm", ...)
// its creator, which the start-up calls after the login in the fixed order
// of creation. A class without a creator is skipped. Called by the program
// before RunStartup, so the start-up needs no link to the main window's library.
void RegisterStartupCreator(const QString& className, std::function<void()> create);

// Runs the start-up and then the message loop; returns the program's exit code.
int RunStartup(QApplication& app);

} // namespace ossira5
