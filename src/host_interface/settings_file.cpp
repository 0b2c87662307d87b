#include "host_interface/settings_file.h"

#include <cstdio>

#include "platform/platform.h"

namespace voltlink {

namespace {

// Writes and closes; true only when every byte reached the file.
bool WriteAndClose(std::FILE* file, const std::string& text) {
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = std::fflush(file) == 0 && ok;
  ok = std::ferror(file) == 0 && ok;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

std::string ReadTextFile(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  std::fclose(file);
  return text;
}

bool ReplaceTextFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "w");
  // Nothing was created, so nothing is removed: the name may be someone
  // else's (a directory, a locked file).
  if (!file) return false;
  if (WriteAndClose(file, text) && platform::MoveFileOver(temporary.c_str(), path.c_str()))
    return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace voltlink
