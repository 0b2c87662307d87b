// Command line of the capture host.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace capture {

struct Options {
  std::string plugin;        // library path; empty: the one beside this program
  std::string device;        // native only: serial device to use as every COM port
  std::string out = "capture.csv";
  int mode = -1;             // host trigger-mode index (0 auto, 1 normal, 2 single, 3 free-run); -1: .cfg
  int edge = -1;             // 0 rising, 1 falling; -1: .cfg
  int levelPercent = 0;
  bool levelSet = false;
  int bufferSize = 0;        // samples; 0: .cfg
  int buffers = 4;
  bool manualTrigger = false;
  double timeLimitSeconds = 20.0;
  bool verbose = false;
  bool plot = true;
};

enum class ParseResult { kOk, kHelp, kError };

// Fills `options` from argv; on kError `error` says what was wrong.
ParseResult ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
const char* Usage();

// What every tool does with a parse result: --help prints the usage (exit 0),
// a bad option names itself (exit 2); -1 means go on.
template <typename Result>
int AnswerParse(Result result, const char* program, const char* usage, const std::string& error) {
  if (result == Result::kHelp) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (result == Result::kError) {
    std::fprintf(stderr, "%s: %s (see --help)\n", program, error.c_str());
    return 2;
  }
  return -1;
}

// Whole-string number parsing within [low, high]; false leaves `out` alone
// (ParseInt) or unspecified.
bool ParseInt(const char* text, long low, long high, int& out);
bool ParseSeconds(const char* text, double low, double high, double& out);

// Host indices, as the plug-in's tables number them.
int ModeIndex(const std::string& name);   // -1 when unknown
int EdgeIndex(const std::string& name);   // -1 when unknown
int BufferSizeIndex(int samples);         // -1 when not one of the six sizes

}  // namespace capture
