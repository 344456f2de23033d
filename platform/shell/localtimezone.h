#pragma once
// The local time zone read once per process. Every date the data layer reads
// becomes a local date and time; without TZ in the environment the C library
// looks at /etc/localtime again at each such conversion (a file status call
// per date, most of the time of a statistic over 100,000 single values).
// Naming that same file in TZ has it read once, for the same zone.
namespace platform::shell {

// Sets TZ to ":/etc/localtime" when TZ is not set; a TZ the user set is kept.
// Call at the start of main(), before any thread starts.
void ReadLocalTimeZoneOnce();

} // namespace platform::shell
