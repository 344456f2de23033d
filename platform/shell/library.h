#pragma once
// Plug-in libraries loaded by name. A bare name is looked up only in the
// program folder (lib<name>.so or <name>.so); an absolute path is taken as it
// is. Entry points have C linkage.
#include <QString>
#include <memory>

class QLibrary;

namespace platform::shell {

class PluginLibrary {
public:
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the library; throws std::runtime_error naming the library and why it failed.
    static std::unique_ptr<PluginLibrary> load(const QString& nameOrPath);
    // The file the name was looked for or found at.
    static QString locate(const QString& nameOrPath);

    // The entry point, or nullptr when the library has none of that name.
    void* entry(const char* name) const;
    template <typename F>
    F* function(const char* name) const { return reinterpret_cast<F*>(entry(name)); }
    QString fileName() const;

private:
    explicit PluginLibrary(std::unique_ptr<QLibrary> lib);
    std::unique_ptr<QLibrary> m_lib;
};

} // namespace platform::shell
