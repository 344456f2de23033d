/*
 * Maps a plug-in name to a file, loads it and hands out its symbols. load() builds the object only
 * once loading has succeeded, so entry() and fileName() can use m_lib unchecked. The object owns
 * the library and unloads it when destroyed, so pointers from entry() or function() must not
 * outlive it.
 */
#include "library.h"
#include "paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <stdexcept>

namespace platform::shell {

PluginLibrary::PluginLibrary(std::unique_ptr<QLibrary> lib) : m_lib(std::move(lib)) {}

PluginLibrary::~PluginLibrary() {
    if (m_lib && m_lib->isLoaded())
        m_lib->unload();
}

QString PluginLibrary::locate(const QString& nameOrPath) {
    QString n = nameOrPath;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isAbsolutePath(n))
        return n;
    // Windows names of the plug-ins ("Quellar", "Vendrack.dll") map to shared objects.
    if (n.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        n.chop(4);
    const QString folder = withTrailingSeparator(programFolder());
    // The first regular file wins: "Vendrack.dll" tries libVendrack.so, then Vendrack.so, then
    // Vendrack.
    for (const QString& candidate : {folder + "lib" + n + ".so", folder + n + ".so", folder + n})
        if (QFileInfo(candidate).isFile())
            return candidate;
    return folder + "lib" + n + ".so";
}

std::unique_ptr<PluginLibrary> PluginLibrary::load(const QString& nameOrPath) {
    const QString file = locate(nameOrPath);
    // locate() returns absolute paths untested and falls back to a name it did not find, so
    // existence is checked here.
    if (!QFileInfo(file).isFile())
        throw std::runtime_error(QStringLiteral("load library %1: %2 does not exist").arg(nameOrPath, file).toStdString());
    auto lib = std::make_unique<QLibrary>(file);
    if (!lib->load())
        throw std::runtime_error(QStringLiteral("load library %1: %2").arg(nameOrPath, lib->errorString()).toStdString());
    return std::unique_ptr<PluginLibrary>(new PluginLibrary(std::move(lib)));
}

void* PluginLibrary::entry(const char* name) const {
    return reinterpret_cast<void*>(m_lib->resolve(name));
}

QString PluginLibrary::fileName() const { return m_lib->fileName(); }

} // namespace platform::shell
