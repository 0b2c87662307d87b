#include "serial_ports.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace capture {
#ifndef _WIN32
namespace {

int ComNumber(const char* name) {
  if ((name[0] != 'C' && name[0] != 'c') || (name[1] != 'O' && name[1] != 'o') ||
      (name[2] != 'M' && name[2] != 'm'))
    return 0;
  char* end = nullptr;
  long n = std::strtol(name + 3, &end, 10);
  return end != name + 3 && *end == '\0' && n > 0 && n <= 256 ? static_cast<int>(n) : 0;
}

}  // namespace
#endif

#ifdef _WIN32
namespace {

// Opening tells what the device list does not always know (Wine's mapped
// ports); a port another program holds is there too.
bool PortPresent(int n) {
  std::string path = "\\\\.\\COM" + std::to_string(n);
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  DWORD e = GetLastError();
  return e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts() {
  std::vector<SerialPortEntry> ports;
  for (int n = 1; n <= 256; ++n)
    if (PortPresent(n)) ports.push_back({"COM" + std::to_string(n), "COM" + std::to_string(n), n});
  return ports;
}
#else
namespace {

// The 8250 driver registers ports that have no hardware behind them.
bool RealUart(const std::string& device) {
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  serial_struct info{};
  bool real = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return real;
}

void AddKernelPorts(std::vector<SerialPortEntry>& ports) {
  DIR* dir = opendir("/sys/class/tty");
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name[0] == '.') continue;
    std::string driver = "/sys/class/tty/" + name + "/device/driver";
    if (access(driver.c_str(), F_OK) != 0) continue;  // virtual consoles, ptys
    std::string device = "/dev/" + name;
    if (name.rfind("ttyS", 0) == 0 && !RealUart(device)) continue;
    ports.push_back({device, device, 0});
  }
  closedir(dir);
}

// What the plug-in opens as \\.\COMn when VOLTLINK_SERIAL_DIR is set.
void AddComLinks(std::vector<SerialPortEntry>& ports) {
  const char* folder = std::getenv("VOLTLINK_SERIAL_DIR");
  if (!folder || !*folder) return;
  DIR* dir = opendir(folder);
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    int n = ComNumber(e->d_name);
    std::string path = std::string(folder) + "/" + e->d_name;
    if (n && access(path.c_str(), F_OK) == 0) ports.push_back({"COM" + std::to_string(n), path, n});
  }
  closedir(dir);
}

}  // namespace

std::vector<SerialPortEntry> ListSerialPorts() {
  std::vector<SerialPortEntry> ports;
  AddComLinks(ports);
  AddKernelPorts(ports);
  std::sort(ports.begin(), ports.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
    // COM numbers first, in order, then the kernel's devices by name.
    if ((a.comNumber == 0) != (b.comNumber == 0)) return a.comNumber != 0;
    return a.comNumber != b.comNumber ? a.comNumber < b.comNumber : a.name < b.name;
  });
  return ports;
}
#endif

}  // namespace capture
