#include "process_stats.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>
#else
#include <dirent.h>
#include <sys/resource.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace soak {

#ifdef _WIN32

namespace {

// NtQuerySystemInformation's handle table (class 16): one entry per open
// handle of every process.
struct HandleEntry {
  ULONG ownerPid;
  BYTE objectType;
  BYTE flags;
  USHORT value;
  PVOID object;
  ACCESS_MASK access;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
using QuerySystemInformationFn = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

// Wine answers GetProcessHandleCount with 0; its system handle table is
// complete, so the count comes from there.
bool CountOwnHandles(DWORD* count) {
  auto query = reinterpret_cast<QuerySystemInformationFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  if (!query) return false;
  std::vector<unsigned char> table(1 << 16);
  LONG status = 0;
  for (int tries = 0; tries < 8; ++tries) {
    ULONG needed = 0;
    status = query(16, table.data(), static_cast<ULONG>(table.size()), &needed);
    if (status != static_cast<LONG>(0xC0000004)) break;  // STATUS_INFO_LENGTH_MISMATCH
    table.resize(std::max<size_t>(table.size() * 2, needed + 4096));
  }
  if (status != 0) return false;
  const auto* t = reinterpret_cast<const HandleTable*>(table.data());
  DWORD self = GetCurrentProcessId();
  DWORD n = 0;
  for (ULONG i = 0; i < t->count; ++i)
    if (t->entries[i].ownerPid == self) ++n;
  *count = n;
  return true;
}

uint64_t FileTimeMs(const FILETIME& t) {
  ULARGE_INTEGER v;
  v.LowPart = t.dwLowDateTime;
  v.HighPart = t.dwHighDateTime;
  return v.QuadPart / 10000;  // 100 ns units
}
}  // namespace

ProcessStats ReadProcessStats() {
  ProcessStats s;
  HANDLE self = GetCurrentProcess();
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  DWORD handles = 0;
  FILETIME created, exited, kernel, user;
  s.ok = GetProcessMemoryInfo(self, &memory, sizeof memory) &&
         GetProcessHandleCount(self, &handles) &&
         GetProcessTimes(self, &created, &exited, &kernel, &user);
  if (s.ok && handles == 0) s.ok = CountOwnHandles(&handles);
  s.residentKiB = memory.WorkingSetSize / 1024;
  s.privateKiB = memory.PagefileUsage / 1024;
  s.handles = handles;
  s.cpuMs = FileTimeMs(kernel) + FileTimeMs(user);
  return s;
}

const char* HandleKind() { return "handles"; }

#else

namespace {

// A "Name:   1234 kB" line of /proc/self/status.
bool StatusKiB(const char* name, uint64_t* value) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  size_t len = std::strlen(name);
  bool found = false;
  while (!found && std::fgets(line, sizeof line, f)) {
    unsigned long long v = 0;
    if (std::strncmp(line, name, len) == 0 && line[len] == ':' &&
        std::sscanf(line + len + 1, "%llu", &v) == 1) {
      *value = v;
      found = true;
    }
  }
  std::fclose(f);
  return found;
}

// The directory stream's own descriptor is one of the entries; it is left out.
bool OpenDescriptors(uint64_t* count) {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return false;
  uint64_t n = 0;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  *count = n ? n - 1 : 0;
  return true;
}

uint64_t TimevalMs(const timeval& t) {
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_usec) / 1000;
}

}  // namespace

ProcessStats ReadProcessStats() {
  ProcessStats s;
  rusage usage{};
  s.ok = StatusKiB("VmRSS", &s.residentKiB) && StatusKiB("VmData", &s.privateKiB) &&
         OpenDescriptors(&s.handles) && getrusage(RUSAGE_SELF, &usage) == 0;
  s.cpuMs = TimevalMs(usage.ru_utime) + TimevalMs(usage.ru_stime);
  return s;
}

const char* HandleKind() { return "fds"; }

#endif

}  // namespace soak
