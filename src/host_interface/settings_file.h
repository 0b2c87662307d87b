// Reading and writing the settings file as text (text mode: the platform's
// line ends on disk, "\n" in memory).
#pragma once

#include <string>

namespace voltlink {

// The whole content of the file, or an empty text when it cannot be read.
std::string ReadTextFile(const std::string& path);

// Writes the text beside `path` first and only then puts it in the place of
// `path`, so a failure at any step leaves the old file as it was. False on
// failure; the half-written copy is then gone.
bool ReplaceTextFile(const std::string& path, const std::string& text);

}  // namespace voltlink
