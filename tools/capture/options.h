// Command line of the capture host.
#pragma once

#include <cstdint>
#include <string>

#include "common/host_indices.h"
#include "common/options.h"
#include "formats/output_formats.h"

namespace capture {

struct Options {
  std::string plugin;               // library path; empty: the one beside this program
  std::string device;               // native only: serial device to use as every COM port
  std::string out = "capture.csv";  // "-": the CSV goes to stdout
  bool outSet = false;
  Format format = Format::kCsv;
  bool formatSet = false;  // -O given; otherwise the output's name decides
  int mode = -1;  // host trigger-mode index (0 auto, 1 normal, 2 single, 3 free-run); -1: .cfg
  int edge = -1;  // 0 rising, 1 falling; -1: .cfg
  int levelPercent = 0;
  bool levelSet = false;
  int bufferSize = 0;          // samples; 0: .cfg
  int buffers = 4;             // when none of the three amounts below is given
  long long samples = 0;       // --samples: exactly this many samples (the last buffer cut)
  double durationSeconds = 0;  // --time: exactly this much signal (`samples` follows from it)
  bool buffersSet = false;
  bool continuous = false;  // --continuous: until Ctrl-C or --time-limit
  bool manualTrigger = false;
  double timeLimitSeconds = 0;  // 0: derived from what was asked
  bool verbose = false;
  bool plot = true;
  bool autoscale = false;
  bool scan = false;
  bool probe = false;
  bool live = false;   // --live: serve the scope as a web page (live/)
  int livePort = -1;   // -1: the default port
  std::string listen;  // empty: 127.0.0.1
  bool noBrowser = false;
  // --samplerate: the rate asked for (0: the plug-in's first, 5720), as
  // written (for the messages).
  double sampleRate = 0;
  std::string sampleRateText;
};

inline constexpr int kContinuousBuffers = 1 << 30;

// The format an output name's extension (any case) implies when -O is not
// given: `.csv` or none is CSV, `.sr` a session file; false for another.
bool FormatForName(const std::string& path, Format& format);

enum class ParseResult { kOk, kHelp, kVersion, kError };

// Fills `options` from argv; on kError `error` says what was wrong.
ParseResult ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
const char* Usage();

// Buffers to capture for the amount asked for (--buffers, --samples or --time)
// at `bufferSize` samples each; kContinuousBuffers for --continuous.
int BuffersWanted(const Options& o, int bufferSize);

// The shared helpers, as the capture host's own.
using common::AnswerParse;
using common::BufferSizeIndex;
using common::EdgeIndex;
using common::EdgeName;
using common::IsIpv4;
using common::ModeIndex;
using common::ModeName;
using common::ParseCount;
using common::ParseDuration;
using common::ParseInt;
using common::ParseSeconds;

}  // namespace capture
