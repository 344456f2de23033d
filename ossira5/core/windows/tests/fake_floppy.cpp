// A floppy backup library for the tests: it records what it was given.
#include <cstdlib>
#include <string>

extern "C" __attribute__((visibility("default"))) void MakeZip(const char* drive, const char* files,
                                                                const char* programFolder, const char* tempFolder,
                                                                const char* zipFile) {
    const std::string got = std::string(drive) + "|" + files + "|" + programFolder + "|" + tempFolder + "|" + zipFile;
    setenv("FAKE_FLOPPY_GOT", got.c_str(), 1);
}
