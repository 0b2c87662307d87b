// Command line of voltlink-soak.
#pragma once

#include <cstdint>
#include <string>

namespace soak {

struct Options {
  std::string plugin;          // library path; empty: the one beside this program
  double seconds = 600;        // streaming time after Run(1)
  double settleSeconds = 3;    // streaming time before the first process reading
  int bufferSize = 1024;       // samples
  int rampModulus = 1024;      // the device's ramp length
  int stallMs = 0;             // the data hook blocks this long...
  int stallEveryMs = 2000;     // ...this often
  int memorySlackKiB = 1024;   // growth that still counts as flat
  double progressSeconds = 0;  // a progress line this often (0: none)
};

enum class ParseResult { kOk, kHelp, kError };

ParseResult ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
const char* Usage();

}  // namespace soak
