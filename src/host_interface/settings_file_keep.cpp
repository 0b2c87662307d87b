// Keeping a copy of a settings file the plug-in could not read before a
// save replaces it: the user's text (a calibration measured by hand, say)
// stays on the disk under a name that says why.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host_interface/settings_file.h"
#include "platform/platform.h"

namespace voltlink {

namespace {

std::string KeptName(const std::string& path, int number) {
  std::string name = path + kKeptCopySuffix;
  if (number > 1) name += "-" + std::to_string(number);
  return name;
}

// Copies the whole stream and closes `to`; errno of the first failing step,
// or 0.
int CopyAndClose(std::FILE* from, std::FILE* to) {
  int error = 0;
  const auto step = [&error](bool ok) {
    if (!ok && error == 0) error = errno ? errno : EIO;
  };
  char chunk[4096];
  size_t got;
  while (error == 0 && (got = std::fread(chunk, 1, sizeof chunk, from)) > 0)
    step(std::fwrite(chunk, 1, got, to) == got);
  step(!std::ferror(from));
  step(std::fflush(to) == 0);
  step(platform::SyncFile(to));
  step(std::fclose(to) == 0);
  return error;
}

KeptCopy NotKept(const std::string& problem) { return KeptCopy{false, {}, problem}; }

}  // namespace

KeptCopy KeepCopyBeside(const std::string& path) {
  std::FILE* from = platform::OpenFile(path.c_str(), "rb");
  if (!from)
    return NotKept(std::string("it could not be read (") + std::strerror(errno) +
                   "), so no copy of it could be kept and it is not replaced");
  for (int number = 1; number <= kKeptCopiesLimit; ++number) {
    const std::string name = KeptName(path, number);
    std::FILE* to = platform::CreateNewFile(name.c_str());
    if (!to && errno == EEXIST) continue;
    if (!to) {
      const std::string why = std::strerror(errno);
      std::fclose(from);
      return NotKept("a copy of it could not be created beside it (" + why +
                     "), so it is not replaced; check that you may write in its folder");
    }
    const int error = CopyAndClose(from, to);
    std::fclose(from);
    if (error == 0) return KeptCopy{true, name, {}};
    std::remove(name.c_str());  // the half-written copy is ours
    return NotKept(std::string("writing a copy of it failed (") + std::strerror(error) +
                   "), so it is not replaced");
  }
  std::fclose(from);
  return NotKept("there are " + std::to_string(kKeptCopiesLimit) +
                 " kept copies beside it already (" + kKeptCopySuffix +
                 "...), so it is not replaced: remove those you no longer need");
}

}  // namespace voltlink
