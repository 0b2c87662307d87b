// Files the capture writes, checked before the device is touched: a capture
// that cannot be saved is not started, and nothing it did not write is
// overwritten.
#pragma once

#include <cstdio>
#include <string>

namespace capture {

// What an existing file at an output path must begin with to be replaced:
// the mark an earlier capture left there.
enum class Kind { kCsv, kPlotScript, kSigrok };

// Opens `path` for writing ("-": stdout). On failure `error` names the path,
// the reason (no such folder, is a folder, not writable, not an earlier
// capture) and what to do.
std::FILE* OpenOutput(const std::string& path, Kind kind, std::string& error);

// Empty when `path` may be written (absent, or an earlier capture's file);
// otherwise the reason, as OpenOutput gives it.
std::string CheckReplaceable(const std::string& path, Kind kind);

// The reason an output write failed, from errno ("disk full" and so on).
std::string WriteFailure(const std::string& path);

bool FileExists(const std::string& path);

// Cuts the file at `path` to `size` bytes (what a failed write left past a
// whole row goes).
bool CutFile(const std::string& path, long size);

// The first line an output of `kind` starts with.
const char* Mark(Kind kind);

}  // namespace capture
