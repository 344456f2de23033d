/*
 * Furnishes a test's program folder with shell scripts and a copy of the test library, and reads
 * back the logs they append to. SetUp points HOOKS_TEST_LOG at calls.log in that folder, which the
 * library looks up at each call, while the recording scripts write runs.log beside themselves.
 * TearDown puts back both environment variables that SetUp replaced.
 */
#include "hooksfixture.h"

#include "core/tablepasswords.h"

#include "db/query.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ossira5::test {

namespace {

QString testLibrary() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/hooklib/libfake_hooklib.so");
}

// qgetenv gives a null array for a variable that was not set, so that one is unset again instead
// of being left behind empty.
void restoreEnv(const char* name, const QByteArray& value) {
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

void HooksTest::SetUp() {
    MainFormTest::SetUp();
    previousLog = qgetenv("HOOKS_TEST_LOG");
    previousRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("HOOKS_TEST_LOG", program.filePath("calls.log").toUtf8());
    QDir().mkpath(program.filePath("runtime"));
    QFile::setPermissions(program.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", program.filePath("runtime").toUtf8());
}

void HooksTest::TearDown() {
    MainFormTest::TearDown();
    restoreEnv("HOOKS_TEST_LOG", previousLog);
    restoreEnv("XDG_RUNTIME_DIR", previousRuntime);
}

void HooksTest::script(const QString& name, const QString& body, bool executable) {
    QFile f(program.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
    f.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    f.close();
    QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        p |= QFile::ExeOwner;
    f.setPermissions(p);
}

void HooksTest::recordingProgram(const QString& name) {
    // $* joins the arguments with blanks, so quoting does not show in the log, and a run without
    // arguments leaves a trailing blank: "labtool ".
    script(name, QStringLiteral("echo \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/runs.log\""));
}

void HooksTest::library(const QString& fileName) {
    ASSERT_TRUE(QFileInfo::exists(testLibrary())) << testLibrary().toStdString();
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(program.filePath(fileName));
    ASSERT_TRUE(QFile::copy(testLibrary(), program.filePath(fileName)));
}

QStringList HooksTest::lines(const QString& file) const {
    QFile f(program.filePath(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList HooksTest::waitForLines(const QString& file, int count) const {
    QDeadlineTimer deadline(20000);
    // The file is read afresh each round; after the deadline the caller gets whatever lines there
    // are.
    while (lines(file).size() < count && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return lines(file);
}

} // namespace ossira5::test
