// The COM ports of this machine, from the DOS device names. Under Wine these
// are the ports its mount manager made (com1 for /dev/ttyS0 ...); a link put
// into the prefix's dosdevices folder by hand opens, but is not listed.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// "COM12" gives 12; anything else 0.
int ComNumber(const char* name) {
  if (_strnicmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') return 0;
  char* end = nullptr;
  long n = strtol(name + 3, &end, 10);
  return *end == '\0' && n > 0 && n < 100000 ? static_cast<int>(n) : 0;
}

// Every DOS device name at once; the list may need a larger buffer.
void AddListedNames(std::set<int>& numbers) {
  std::vector<char> names(1 << 16);
  while (QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size())) == 0) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= (1u << 22)) return;
    names.resize(names.size() * 4);
  }
  for (const char* name = names.data(); *name; name += strlen(name) + 1)
    if (int n = ComNumber(name)) numbers.insert(n);
}

}  // namespace

std::vector<std::string> ListSerialPorts() {
  std::set<int> numbers;
  AddListedNames(numbers);
  std::vector<std::string> out;
  for (int n : numbers) out.push_back("COM" + std::to_string(n));
  return out;
}

// CreateFileA opens the DOS device name itself.
std::string SerialPortDevice(const char* name) { return name; }

}  // namespace platform
