/*
 * Finds the program's folder and turns stored folder texts into clean paths. programFolder() asks
 * the override first, then Qt, then /proc, and is the base that resolveProgramRelative() passes
 * on.
 */
#include "shell/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform::shell {

namespace {

QString& programFolderOverride()
{
    // Built on first use, so it is ready even for calls made during static initialisation.
    static QString folder;
    return folder;
}

} // namespace

QString programFolder()
{
    if (!programFolderOverride().isEmpty())
        return programFolderOverride();
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

void setProgramFolderForTesting(const QString& folder)
{
    programFolderOverride() = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

QString resolveProgramRelative(const QString& folder)
{
    return resolveRelativeTo(folder, programFolder());
}

QString resolveRelativeTo(const QString& folder, const QString& baseFolder)
{
    QString path = folder;
    path.replace(u'\\', u'/');
    if (path == u"." || path.startsWith(u"./"))
        path = baseFolder + path.sliced(1);
    return QDir::cleanPath(path);
}

QString withTrailingSeparator(const QString& path)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

} // namespace platform::shell
