#include "host_interface/settings_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace voltlink {

FileText ReadTextFile(const std::string& path, size_t limit, const char* mode) {
  FileText result;
  std::FILE* file = platform::OpenFile(path.c_str(), mode);
  if (!file) {
    result.status = errno == ENOENT ? FileText::kMissing : FileText::kUnreadable;
    result.error = errno;
    return result;
  }
  result.status = FileText::kRead;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (result.text.size() + got > limit) {
      result.status = FileText::kTooLarge;
      break;
    }
    result.text.append(chunk, got);
  }
  if (result.status == FileText::kRead && std::ferror(file)) {
    result.status = FileText::kUnreadable;
    result.error = errno;
  }
  std::fclose(file);
  return result;
}

}  // namespace voltlink
