#pragma once
// The application object the tests of event-driven code need (one per test program).
#include <QCoreApplication>

namespace shelltest {

inline void ensureCoreApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

} // namespace shelltest
