#include <windows.h>
#include <io.h>

#include "platform/platform.h"

namespace platform {

bool SyncFile(std::FILE* file) { return _commit(_fileno(file)) == 0; }

bool IsReadOnlyFile(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

namespace {

// What ReplaceFile carries over by itself on Windows; set again afterwards
// where the system's ReplaceFile leaves them behind.
struct Identity {
  DWORD attributes;
  FILETIME created;
};

bool ReadIdentity(const char* path, Identity* identity) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  identity->attributes = data.dwFileAttributes;
  identity->created = data.ftCreationTime;
  return true;
}

void RestoreIdentity(const char* path, const Identity& identity) {
  HANDLE file = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    SetFileTime(file, &identity.created, nullptr, nullptr);
    CloseHandle(file);
  }
  SetFileAttributesA(path, identity.attributes);
}

}  // namespace

bool ReplaceFileKeepingIdentity(const char* from, const char* to) {
  Identity identity;
  if (!ReadIdentity(to, &identity)) {
    // Nothing to keep. Write-through: the call returns only once the move
    // has reached the disk, so a crash right after a save cannot bring the
    // old text back.
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  if (identity.attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // No merge errors ignored: a replacement that would lose the ACL fails,
  // and the caller rewrites the file in place, which keeps everything.
  if (!ReplaceFileA(to, from, nullptr, 0, nullptr, nullptr)) {
    // This error, without a backup name, means the old file is already
    // gone: the new one must take its place now.
    if (GetLastError() != ERROR_UNABLE_TO_MOVE_REPLACEMENT) return false;
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  }
  RestoreIdentity(to, identity);
  return true;
}

}  // namespace platform
