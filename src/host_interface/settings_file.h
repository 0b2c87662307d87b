// Reading and writing the settings file as text (text mode: the platform's
// line ends on disk, "\n" in memory).
#pragma once

#include <cstddef>
#include <string>

namespace voltlink {

// A real settings file is under 1 KB; anything beyond this is not one, and
// reading it whole would cost the host seconds and its memory.
inline constexpr size_t kSettingsFileLimit = size_t{1} << 20;

struct FileText {
  enum Status { kRead, kMissing, kUnreadable, kTooLarge };
  Status status = kMissing;
  std::string text;  // the whole content when kRead
  int error = 0;     // errno when kUnreadable
};

// The content of the file, up to `limit` bytes; a longer file is kTooLarge
// and only its first bytes are read. `mode` is fopen's ("r" or "rb").
FileText ReadTextFile(const std::string& path, size_t limit, const char* mode = "r");

struct SaveOutcome {
  bool saved = false;
  std::string problem;  // why not, for the user: what is wrong and what to do
};

// Puts `text` in the place of the file at `path`, never losing the old text:
// - a read-only file is refused and left alone;
// - the text is written beside it first and swapped in, keeping the old
//   file's identity (see platform::ReplaceFileKeepingIdentity);
// - where that cannot be done (no new file may be created in the folder,
//   or the swap is refused), the file is rewritten in place, its old text
//   kept in memory and written back should the rewrite fail.
SaveOutcome SaveTextFile(const std::string& path, const std::string& text);

// What the kept copy of a file is called: its name with this after it, and
// from the second copy on a number too ("voltlink.cfg.not-read-2").
inline constexpr char kKeptCopySuffix[] = ".not-read";
// A folder holding this many kept copies needs the user's attention more
// than another copy.
inline constexpr int kKeptCopiesLimit = 100;

struct KeptCopy {
  bool kept = false;
  std::string path;     // the copy's, when kept
  std::string problem;  // why not, for the user
};

// Copies the file at `path` byte for byte to a new file beside it, under
// the first kept-copy name not yet taken: an earlier copy is never
// overwritten. The copy is on the disk when this returns.
KeptCopy KeepCopyBeside(const std::string& path);

}  // namespace voltlink
