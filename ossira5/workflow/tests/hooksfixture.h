#pragma once
// The main window with a laboratory's own programs and library in its
// temporary program folder: shell scripts as programs, and the test library
// (tests/hooklib) copied in under the names the window loads.
#include "mainformfixture.h"

#include <QStringList>

namespace ossira5::test {

class HooksTest : public MainFormTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A shell script program in the program folder (not executable when asked).
    void script(const QString& name, const QString& body, bool executable = true);
    // A program that appends "<name> <arguments>" to runs.log.
    void recordingProgram(const QString& name);
    // Copies the test library into the program folder as `fileName`.
    void library(const QString& fileName);

    // The lines of a file in the program folder.
    QStringList lines(const QString& file) const;
    // Waits (event loop running) until the file has `count` lines or a generous deadline passes.
    QStringList waitForLines(const QString& file, int count) const;
    // The calls the library heard.
    QStringList calls() const { return lines(QStringLiteral("calls.log")); }
    QStringList runs() const { return lines(QStringLiteral("runs.log")); }


    QByteArray previousLog, previousRuntime;
};

} // namespace ossira5::test
