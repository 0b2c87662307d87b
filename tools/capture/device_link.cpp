#include "device_link.h"

#include "com_port_settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace capture {
namespace {
// Every COM number a .cfg is likely to name.
constexpr int kComNumbers = 256;
}  // namespace

#ifdef _WIN32
std::string Absolute(const std::string& path) { return path; }

namespace {

// The port opens (it exists and no other program has it), as natively.
bool PortOpens(const std::string& device, int number, std::string& error) {
  const std::string port = "\\\\.\\COM" + std::to_string(number);
  HANDLE h = CreateFileA(port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  const DWORD e = GetLastError();
  error = "cannot open device " + device + ": " +
          (e == ERROR_ACCESS_DENIED ? "the port is busy (another program, perhaps another "
                                      "capture, has it open); close that program first"
           : e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND
               ? std::string("no such port (--scan lists the ports there are)")
               : "error " + std::to_string(e));
  return false;
}

// A run's private folder in the temporary folder, named for its process,
// and the two files it puts there.
constexpr char kFolderPrefix[] = "voltlink-device-";
constexpr char kCopyName[] = "voltlink.dll";
constexpr char kSettingsName[] = "voltlink.cfg";

void RemoveFolder(const std::string& folder) {
  DeleteFileA((folder + "\\" + kSettingsName).c_str());
  DeleteFileA((folder + "\\" + kCopyName).c_str());
  RemoveDirectoryA(folder.c_str());  // only when that left it empty
}

// Whether process `id` still runs; one this user may not look at counts.
bool ProcessRuns(DWORD id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}

// The folders of earlier runs that ended with their copy still loaded (a
// Ctrl-C while connecting: Windows deletes no loaded DLL, and the process
// then ends with the plug-in busy). Each one whose process has ended goes,
// with the two files a run puts there and nothing else. A folder named for
// this process can only be an ended one's that had the same number.
void RemoveLeftFolders(const std::string& temp) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((temp + kFolderPrefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    const char* digits = found.cFileName + std::strlen(kFolderPrefix);
    char* end = nullptr;
    const unsigned long id = std::strtoul(digits, &end, 10);
    if (!std::isdigit(static_cast<unsigned char>(*digits)) || *end != '\0') continue;
    if (id != GetCurrentProcessId() && ProcessRuns(static_cast<DWORD>(id))) continue;
    RemoveFolder(temp + found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

bool ReadWhole(const std::string& path, std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
  std::fclose(f);
  return true;
}

}  // namespace

bool DeviceLink::Make(const std::string& device, const std::string& plugin, std::string& error) {
  device_ = device;
  plugin_ = plugin;
  const int number = ComNumberOf(device);
  if (number == 0) {
    error = "-d " + device + ": on Windows -d takes a COM port, e.g. COM4 or \\\\.\\COM4";
    return false;
  }
  if (!PortOpens(device, number, error)) return false;
  char full[MAX_PATH];
  // A plug-in that is not there is named by the load that follows.
  if (!SearchPathA(nullptr, plugin.c_str(), nullptr, MAX_PATH, full, nullptr)) return true;
  const std::string original = full;
  userSettings_ = original.substr(0, original.find_last_of('.')) + ".cfg";
  std::string text, why;
  const bool exists = ReadWhole(userSettings_, text);
  const std::string settings = WithComPort(text, exists, number, why);
  if (settings.empty()) {
    error = "cannot use -d " + device + " with the settings file " + userSettings_ + ": " + why +
            "; fix the file (or move it away) and run again";
    return false;
  }
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  RemoveLeftFolders(tmp);
  folder_ = std::string(tmp) + kFolderPrefix + std::to_string(GetCurrentProcessId());
  const std::string copy = folder_ + "\\" + kCopyName;
  copySettings_ = folder_ + "\\" + kSettingsName;
  std::FILE* f = nullptr;
  if (!CreateDirectoryA(folder_.c_str(), nullptr) || !CopyFileA(full, copy.c_str(), TRUE) ||
      !(f = std::fopen(copySettings_.c_str(), "wb")) ||
      std::fwrite(settings.data(), 1, settings.size(), f) != settings.size() ||
      std::fclose(f) != 0) {
    error = "cannot make a copy of the plug-in for -d in " + folder_ + " (error " +
            std::to_string(GetLastError()) + ")";
    Remove();
    return false;
  }
  plugin_ = copy;
  return true;
}

void DeviceLink::Remove() {
  if (folder_.empty()) return;
  RemoveFolder(folder_);
  folder_.clear();
}
#else
std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

bool DeviceLink::Make(const std::string& device, const std::string& plugin, std::string& error) {
  device_ = device;
  plugin_ = plugin;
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
