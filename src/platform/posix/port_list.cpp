// The serial ports of this machine: the COM numbers the native port reaches
// ($VOLTLINK_SERIAL_DIR/com<n>, or /dev/ttyS<n-1> when that is not set) and
// the other serial devices by path (USB adapters, CDC devices).
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

// The number after `prefix` in `name` ("com12" with "com" gives 12), or -1.
long NumberAfter(const char* name, const char* prefix) {
  size_t n = strlen(prefix);
  if (strncmp(name, prefix, n) != 0 || name[n] < '0' || name[n] > '9') return -1;
  char* end = nullptr;
  long value = strtol(name + n, &end, 10);
  return *end == '\0' ? value : -1;
}

std::vector<std::string> Entries(const char* dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Most kernels make /dev/ttyS0-3 whether or not a UART is behind them; only
// one whose UART type the kernel knows (not 0, "unknown") is a port.
bool UartPresent(const std::string& name) {
  const std::string typeFile = "/sys/class/tty/" + name + "/type";
  int fd = open(typeFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[16] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  return n > 0 && atoi(text) != 0;
}

std::vector<long> ComNumbersIn(const char* dir) {
  std::vector<long> numbers;
  for (const std::string& name : Entries(dir))
    if (long n = NumberAfter(name.c_str(), "com"); n > 0) numbers.push_back(n);
  return numbers;
}

constexpr char kComPrefix[] = "\\\\.\\COM";

}  // namespace

// Maps "\\.\COM<n>" the way Wine maps its dosdevices: to
// $VOLTLINK_SERIAL_DIR/com<n> when that is set, else to /dev/ttyS<n-1>. The
// listing below reads the same two places.
std::string SerialPortDevice(const char* name) {
  size_t prefix = sizeof kComPrefix - 1;
  if (strncmp(name, kComPrefix, prefix) != 0) return std::string();
  const char* number = name + prefix;
  if (const char* dir = getenv("VOLTLINK_SERIAL_DIR"); dir && *dir)
    return std::string(dir) + "/com" + number;
  char* end = nullptr;
  long n = strtol(number, &end, 10);
  if (end == number || *end != '\0' || n < 1 || n > 256) return std::string();
  return "/dev/ttyS" + std::to_string(n - 1);
}

std::vector<std::string> ListSerialPorts() {
  const char* dir = getenv("VOLTLINK_SERIAL_DIR");
  const bool comsInDir = dir && *dir;
  std::vector<long> coms = comsInDir ? ComNumbersIn(dir) : std::vector<long>{};
  std::vector<std::string> others;
  for (const std::string& name : Entries("/dev")) {
    const std::string path = "/dev/" + name;
    if (long n = NumberAfter(name.c_str(), "ttyS"); n >= 0) {
      if (!UartPresent(name)) continue;
      if (comsInDir) others.push_back(path);
      else coms.push_back(n + 1);
    } else if (NumberAfter(name.c_str(), "ttyUSB") >= 0 ||
               NumberAfter(name.c_str(), "ttyACM") >= 0) {
      others.push_back(path);
    }
  }
  std::sort(coms.begin(), coms.end());
  coms.erase(std::unique(coms.begin(), coms.end()), coms.end());
  std::sort(others.begin(), others.end());
  std::vector<std::string> out;
  for (long n : coms) out.push_back("COM" + std::to_string(n));
  out.insert(out.end(), others.begin(), others.end());
  return out;
}

}  // namespace platform
