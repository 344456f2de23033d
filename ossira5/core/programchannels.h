#pragma once
// The names under which the suite's programs take each other's requests over
// the local channel (shell/closerequest.h).

namespace ossira5 {

// The main program's window: the companion asks it to hide while it runs.
inline constexpr const char* kMainProgramChannel = "OSSIRA";
// The companion's main window: the main program asks it to close at its own close.
inline constexpr const char* kCompanionChannel = "Harvel";

} // namespace ossira5
