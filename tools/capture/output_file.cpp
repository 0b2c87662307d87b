#include "output_file.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <fstream>

namespace capture {
namespace {

std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

bool StartsWith(const std::string& path, const std::string& mark) {
  std::ifstream in(path, std::ios::binary);
  std::string head(mark.size(), '\0');
  in.read(&head[0], static_cast<std::streamsize>(head.size()));
  return in && head == mark;
}

bool StartsWithMark(const std::string& path, Kind kind) {
  // Captures of earlier versions began with the column names.
  return StartsWith(path, Mark(kind)) ||
         (kind == Kind::kCsv && StartsWith(path, "buffer,index,time_s,counts,volts"));
}

}  // namespace

bool CutFile(const std::string& path, long size) {
#ifdef _WIN32
  int fd = -1;
  if (_sopen_s(&fd, path.c_str(), _O_WRONLY | _O_BINARY, _SH_DENYNO, _S_IWRITE) != 0) return false;
  bool ok = _chsize_s(fd, size) == 0;
  _close(fd);
  return ok;
#else
  return truncate(path.c_str(), size) == 0;
#endif
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

const char* Mark(Kind kind) {
  switch (kind) {
    case Kind::kCsv: return "# voltlink-capture";
    case Kind::kPlotScript: return "# voltlink-capture plot";
    case Kind::kSigrok: return "PK";  // a zip; its comment is checked by the sigrok writer
  }
  return "";
}

std::string CheckReplaceable(const std::string& path, Kind kind) {
  if (IsFolder(path)) return path + " is a folder: give a file name, e.g. " + path + "/capture.csv";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (!IsFolder(Folder(path)))
      return "cannot write " + path + ": no such folder " + Folder(path) + " (create it first)";
    return {};
  }
  // Devices and pipes are written to, not replaced.
  if ((st.st_mode & S_IFMT) != S_IFREG || st.st_size == 0) return {};
  if (!StartsWithMark(path, kind))
    return path +
           " exists and is not an earlier capture: choose another file name (it was left as it is)";
  return {};
}

std::FILE* OpenOutput(const std::string& path, Kind kind, std::string& error) {
  if (path == "-") return stdout;
  error = CheckReplaceable(path, kind);
  if (!error.empty()) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f)
    error = "cannot write " + path + ": " + std::strerror(errno) + " (choose a writable folder)";
  return f;
}

std::string WriteFailure(const std::string& path) {
  int e = errno;
  if (e == ENOSPC)
    return "cannot write " + path +
           ": No space left on device (disk full: free some space or write elsewhere)";
  if (e == EFBIG)
    return "cannot write " + path +
           ": File too large (a file size limit: write elsewhere or lift the limit)";
  if (e == 0) return "cannot write " + path;
  return "cannot write " + path + ": " + std::strerror(e);
}

}  // namespace capture
