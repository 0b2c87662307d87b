// What the operating system says about this process: memory, open handles
// (Win32) or descriptors (POSIX), and CPU time used so far. A soak compares
// a reading taken once streaming has settled with one taken at the end.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

struct ProcessStats {
  bool ok = false;
  uint64_t residentKiB = 0;  // working set / VmRSS
  uint64_t privateKiB = 0;   // committed private memory / VmData
  uint64_t handles = 0;      // handle count / entries of /proc/self/fd
  uint64_t cpuMs = 0;        // user + kernel time of the whole process
};

ProcessStats ReadProcessStats();
// The names the report uses for the fields on this platform.
const char* HandleKind();

}  // namespace soak
