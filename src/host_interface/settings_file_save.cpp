// Saving the settings file where users install it: beside a read-only file,
// in a folder that allows rewriting the file but not creating one, over a
// temporary file an earlier crash left behind.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host_interface/settings_file.h"
#include "platform/platform.h"

namespace voltlink {

namespace {

enum class Written { kOk, kNotOpened, kFailed };

// Writes the whole text and closes; `error` is errno of the first step that
// failed (a full disk shows at the flush, not at the buffered write).
Written WriteWhole(const std::string& path, const char* mode, const std::string& text, int* error) {
  std::FILE* file = platform::OpenFile(path.c_str(), mode);
  if (!file) {
    *error = errno;
    return Written::kNotOpened;
  }
  *error = 0;
  const auto step = [error](bool ok) {
    if (!ok && *error == 0) *error = errno ? errno : EIO;
  };
  step(std::fwrite(text.data(), 1, text.size(), file) == text.size());
  step(std::fflush(file) == 0);
  step(platform::TruncateHere(file));
  step(platform::SyncFile(file));
  step(std::fclose(file) == 0);
  return *error == 0 ? Written::kOk : Written::kFailed;
}

std::string Reason(int error) { return std::strerror(error); }

// The temporary name is the plug-in's own: a file there is one an earlier
// save left behind, and is overwritten.
bool SaveBeside(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  int error = 0;
  const Written written = WriteWhole(temporary, "w", text, &error);
  // Nothing was created when the open failed, so nothing is removed: the
  // name may be someone else's (a folder, a locked file).
  if (written == Written::kNotOpened) return false;
  if (written == Written::kOk &&
      platform::ReplaceFileKeepingIdentity(temporary.c_str(), path.c_str()))
    return true;
  std::remove(temporary.c_str());
  return false;
}

SaveOutcome Failed(std::string problem) { return SaveOutcome{false, std::move(problem)}; }

SaveOutcome RewriteInPlace(const std::string& path, const std::string& text) {
  // Byte for byte, so writing it back restores exactly what was there.
  const FileText old = ReadTextFile(path, kSettingsFileLimit, "rb");
  if (old.status == FileText::kTooLarge)
    return Failed(
        "it cannot be replaced, and it is too large to keep its old text while "
        "rewriting it in place");
  if (old.status == FileText::kUnreadable)
    return Failed("its old text cannot be read (" + Reason(old.error) +
                  "), so it is not rewritten");
  // An existing file is opened without truncating it: Windows refuses to
  // recreate a hidden or system file, and a failed write then leaves more
  // of the old text in place.
  const bool existed = old.status != FileText::kMissing;
  int error = 0;
  const Written written = WriteWhole(path, existed ? "r+" : "w", text, &error);
  if (written == Written::kOk) return SaveOutcome{true, {}};
  if (written == Written::kNotOpened)
    return Failed("it cannot be created or opened for writing (" + Reason(error) +
                  "); check that its folder exists and that you may write there");
  const std::string why = "writing it failed (" + Reason(error) + ")";
  int restoreError = 0;
  if (!existed) {
    std::remove(path.c_str());  // the half-written file is the save's own
    return Failed(why);
  }
  if (WriteWhole(path, "r+b", old.text, &restoreError) == Written::kOk)
    return Failed(why + "; its old text was put back");
  return Failed(why + ", and putting its old text back failed (" + Reason(restoreError) + ")");
}

}  // namespace

SaveOutcome SaveTextFile(const std::string& path, const std::string& text) {
  if (platform::IsReadOnlyFile(path.c_str()))
    return Failed(
        "the file is read-only; clear its read-only attribute (or allow writing it) "
        "and save again");
  if (SaveBeside(path, text)) return SaveOutcome{true, {}};
  return RewriteInPlace(path, text);
}

}  // namespace voltlink
