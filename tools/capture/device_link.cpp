#include "device_link.h"

#ifndef _WIN32
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace capture {
namespace {
// Every COM number a .cfg is likely to name.
constexpr int kComNumbers = 256;
}  // namespace

#ifdef _WIN32
bool DeviceLink::Supported() { return false; }
std::string Absolute(const std::string& path) { return path; }

bool DeviceLink::Make(const std::string&, std::string& error) {
  error = "--device is for the native build only; on Windows set ComPortNumber in voltlink.cfg";
  return false;
}

void DeviceLink::Remove() {}
#else
bool DeviceLink::Supported() { return true; }
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

bool DeviceLink::Make(const std::string& device, std::string& error) {
  device_ = device;
  int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot open device " + device + ": " + std::strerror(errno) +
            " (check the path, and that no other program has the device)";
    return false;
  }
  // A file that is no terminal would fail at connect with advice about the
  // .cfg; a device another program holds (root passes TIOCEXCL, not the
  // lock the plug-in takes) would be shared with it.
  if (!isatty(fd)) {
    close(fd);
    error = "cannot use " + device +
            ": it is not a serial device (not a terminal); give the Bus "
            "Pirate's device, e.g. /dev/ttyUSB0 (--scan lists them)";
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    error = "cannot use " + device +
            ": the port is busy (another program, perhaps another capture, "
            "has it open); close that program first";
    return false;
  }
  close(fd);
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/voltlink-ports.XXXXXX";
  if (!mkdtemp(&pattern[0])) {
    error = "cannot make a folder for the device link in " + pattern + ": " + std::strerror(errno);
    return false;
  }
  folder_ = pattern;
  std::string target = Absolute(device);
  for (int n = 0; n < kComNumbers; ++n) {
    std::string link = folder_ + "/com" + std::to_string(n);
    if (symlink(target.c_str(), link.c_str()) != 0) {
      error = "cannot link " + link + ": " + std::strerror(errno);
      Remove();
      return false;
    }
  }
  setenv("VOLTLINK_SERIAL_DIR", folder_.c_str(), 1);
  return true;
}

void DeviceLink::Remove() {
  if (folder_.empty()) return;
  for (int n = 0; n < kComNumbers; ++n) unlink((folder_ + "/com" + std::to_string(n)).c_str());
  rmdir(folder_.c_str());
  folder_.clear();
}
#endif

}  // namespace capture
