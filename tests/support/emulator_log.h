// Reading the device emulator's event log ("<ms> <kind>[ <details>]" lines),
// for native and Win32 tests alike.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "whole_file.h"

namespace testing_support {

// Every byte the device received, in order: the hex bytes of the rx lines.
inline std::string ReceivedBytes(const std::string& log) {
  std::istringstream lines(log);
  std::string line, bytes;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string stamp, kind, hex;
    words >> stamp >> kind;
    if (kind != "rx") continue;
    while (words >> hex) bytes += static_cast<char>(std::stoi(hex, nullptr, 16));
  }
  return bytes;
}

}  // namespace testing_support
