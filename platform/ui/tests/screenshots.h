#pragma once
// Pictures for the documentation: taken only when OSSIRA_SCREENSHOT_DIR names
// the folder they go to (docs/screenshots/ when they are renewed, under a
// display server); the tests never write into the sources otherwise.
#include <QDir>
#include <QFile>
#include <QString>

namespace platform::ui::test {

// The path of the picture `name` in that folder (created), empty when none is named.
inline QString screenshotPath(const QString& name) {
    const QString folder = qEnvironmentVariable("OSSIRA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return {};
    QDir().mkpath(folder);
    return QDir(folder).filePath(name);
}

// Keeps a copy of a file the test wrote (a printout) as the picture `name`.
inline void keepScreenshotFile(const QString& file, const QString& name) {
    const QString target = screenshotPath(name);
    if (target.isEmpty())
        return;
    QFile::remove(target);
    QFile::copy(file, target);
}

} // namespace platform::ui::test
