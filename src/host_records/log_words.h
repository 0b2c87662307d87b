// The plug-in's own words in the host's log that the tools and the tests
// read to tell a device's state: one home, so the writer and every reader
// spell them alike. Lines keep their text; a reader matches a whole line or
// a line's beginning, as named.
#pragma once

#include <cstdint>

namespace voltlink::words {

// Whole lines.
inline constexpr char kReadError[] = "ReadFile error, RX thread exit";  // the device went
inline constexpr char kRxThreadExit[] = "RX thread exit";               // after a Disconnect
inline constexpr char kExitCommand[] = "Writing exit bitbang mode cmd";
inline constexpr char kExitDone[] = "    done";

// Beginnings of lines.
inline constexpr char kOpenedPort[] = "Opened port ";  // then the port's name and "."
inline constexpr char kNoSamples[] = "No samples from the device";
inline constexpr char kRealigned[] = "Sample stream realigned";
inline constexpr char kRateMeasured[] = "Device sample rate measured at ";

// A device that has sent no sample for this long is reported silent, once
// per silence; what comes after it is a new stream.
inline constexpr uint64_t kSilenceMs = 2000;

}  // namespace voltlink::words
