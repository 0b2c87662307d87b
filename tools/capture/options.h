// Command line of the capture host. The parsing helpers at the end are shared
// with the soak tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace capture {

enum class Format { kCsv, kSigrok };

struct Options {
  std::string plugin;        // library path; empty: the one beside this program
  std::string device;        // native only: serial device to use as every COM port
  std::string out = "capture.csv";  // "-": the CSV goes to stdout
  bool outSet = false;
  Format format = Format::kCsv;
  int mode = -1;             // host trigger-mode index (0 auto, 1 normal, 2 single, 3 free-run); -1: .cfg
  int edge = -1;             // 0 rising, 1 falling; -1: .cfg
  int levelPercent = 0;
  bool levelSet = false;
  int bufferSize = 0;        // samples; 0: .cfg
  int buffers = 4;           // when none of the three amounts below is given
  long long samples = 0;     // --samples: at least this many samples (whole buffers)
  double durationSeconds = 0;  // --time: at least this much signal (whole buffers)
  bool buffersSet = false;
  bool manualTrigger = false;
  double timeLimitSeconds = 0;  // 0: derived from what was asked
  bool verbose = false;
  bool plot = true;
  bool autoscale = false;
  bool scan = false;
  bool probe = false;
};

enum class ParseResult { kOk, kHelp, kVersion, kError };

// Fills `options` from argv; on kError `error` says what was wrong.
ParseResult ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
const char* Usage();

// Buffers to capture for the amount asked for (--buffers, --samples or --time)
// at `bufferSize` samples each.
int BuffersWanted(const Options& o, int bufferSize);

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
// A duration with an optional unit: "250ms", "2s", "1.5 s"; a bare number is
// milliseconds, as sigrok-cli's --time reads it.
bool ParseDuration(const char* text, double& seconds);

// Host indices, as the plug-in's tables number them.
int ModeIndex(const std::string& name);   // -1 when unknown
int EdgeIndex(const std::string& name);   // -1 when unknown
int BufferSizeIndex(int samples);         // -1 when not one of the six sizes
const char* ModeName(int index);
const char* EdgeName(int index);

}  // namespace capture
