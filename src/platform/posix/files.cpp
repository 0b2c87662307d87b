#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace platform {

const char* DirectorySeparators() { return "\\/"; }

bool SyncFile(std::FILE* file) { return fsync(fileno(file)) == 0; }

bool TruncateHere(std::FILE* file) {
  const off_t here = lseek(fileno(file), 0, SEEK_CUR);
  return here >= 0 && ftruncate(fileno(file), here) == 0;
}

bool IsReadOnlyFile(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // Root passes every permission check, yet a file it took all write bits
  // from was meant to stay as it is, like one with the read-only attribute.
  if (geteuid() == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  return access(path, W_OK) != 0 && errno == EACCES;
}

bool ReplaceFileKeepingIdentity(const char* from, const char* to) {
  struct stat info;
  if (lstat(to, &info) == 0) {
    // A link would be replaced by a plain file and its target left stale;
    // the caller rewrites the file in place instead, through the link.
    if (!S_ISREG(info.st_mode)) return false;
    // Owner first: a change of owner may clear the mode's special bits. An
    // ordinary user may not give a file away; the save goes on as its owner.
    if (chown(from, info.st_uid, info.st_gid) != 0 && errno != EPERM) return false;
    if (chmod(from, info.st_mode & 07777) != 0) return false;
  }
  // rename() replaces an existing target atomically within one file system.
  return rename(from, to) == 0;
}

std::FILE* CreateNewFile(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "wb");
  if (!file) close(fd);
  return file;
}

}  // namespace platform
