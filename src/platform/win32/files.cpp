#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/platform.h"

namespace platform {

const char* DirectorySeparators() { return "\\"; }

bool SyncFile(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool TruncateHere(std::FILE* file) {
  const long here = _lseek(_fileno(file), 0, SEEK_CUR);
  return here >= 0 && _chsize(_fileno(file), here) == 0;
}

bool IsReadOnlyFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

bool ReplaceFileKeepingIdentity(const char* from, const char* to) {
  const DWORD attributes = GetFileAttributesA(to);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing to keep: a plain move, write-through so that it has reached
    // the disk when the call returns.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // No merge errors ignored: a replacement that would lose the ACL fails,
  // and the caller rewrites the file in place, which keeps everything.
  if (!ReplaceFileA(to, from, nullptr, 0, nullptr, nullptr)) {
    // This error, without a backup name, means the old file is already
    // gone: the new one must take its place now.
    if (GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return false;
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  // Windows' ReplaceFile carries the attributes over itself; Wine's leaves
  // them behind.
  SetFileAttributesA(to, attributes);
  return true;
}

// The C library's fopen has no exclusive mode here (msvcrt lacks "x").
std::FILE* CreateNewFile(const char* path) {
  const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = _fdopen(fd, "wb");
  if (!file) _close(fd);
  return file;
}

}  // namespace platform
