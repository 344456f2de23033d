// A plug-in with one C entry point, for the library test.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t Twice(std::int32_t v) { return 2 * v; }
