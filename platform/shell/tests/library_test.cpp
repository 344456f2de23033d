/*
 * Loads a plug-in by its bare name, calls a function found in it by name, and then expects the
 * same load to fail once the program folder points elsewhere. The folder is state shared by the
 * whole test program, so it is reset at the end.
 */
#include "shell/library.h"
#include "shell/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace platform::shell;

namespace {

// The test plug-in is built beside the test program.
QString testFolder() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath(); }

TEST(PluginLibrary, LoadsByBareNameFromTheProgramFolderOnly) {
    setProgramFolderForTesting(testFolder());
    auto lib = PluginLibrary::load("shell_test_plugin");
    auto* twice = lib->function<std::int32_t(std::int32_t)>("Twice");
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(twice(21), 42);
    EXPECT_EQ(lib->entry("Missing"), nullptr);
    EXPECT_NO_THROW(PluginLibrary::load("shell_test_plugin.dll")); // the Windows name maps to the shared object

    // `lib` still holds the plug-in here, so a copy already loaded in the process must not satisfy
    // the lookup.
    setProgramFolderForTesting("/nonexistent");
    try {
        PluginLibrary::load("shell_test_plugin");
        FAIL() << "a library outside the program folder was loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("shell_test_plugin"), std::string::npos);
    }
    setProgramFolderForTesting({});
}

} // namespace
