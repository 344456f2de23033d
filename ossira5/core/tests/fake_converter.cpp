// A converter library for the tests: it records the version it was given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) void Update(std::int32_t storedVersion) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(storedVersion));
    setenv("FAKE_CONVERTER_GOT", text, 1);
}
