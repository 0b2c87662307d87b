#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace capture {
namespace {

const char* const kModeNames[] = {"auto", "normal", "single", "free-run"};
const int kBufferSizes[] = {1024, 2048, 4096, 8192, 16384, 32768};

// Applies one option that takes a value; false with `error` set when it is bad.
bool ApplyValue(const std::string& name, const char* value, Options& o, std::string& error) {
  bool ok = true;
  if (name == "--plugin") o.plugin = value;
  else if (name == "--device") o.device = value;
  else if (name == "--out") o.out = value;
  else if (name == "--mode") ok = (o.mode = ModeIndex(value)) >= 0;
  else if (name == "--edge") ok = (o.edge = EdgeIndex(value)) >= 0;
  else if (name == "--level") ok = o.levelSet = ParseInt(value, -100, 100, o.levelPercent);
  else if (name == "--buffer-size") ok = ParseInt(value, 0, 32768, o.bufferSize) && BufferSizeIndex(o.bufferSize) >= 0;
  else if (name == "--buffers") ok = ParseInt(value, 1, 100000, o.buffers);
  else if (name == "--time-limit") ok = ParseSeconds(value, 0, 86400, o.timeLimitSeconds) && o.timeLimitSeconds > 0;
  else {
    error = "unknown option " + name;
    return false;
  }
  if (!ok) error = "bad value for " + name + ": '" + value + "'";
  return ok;
}

bool TakesValue(const std::string& name) {
  static const char* const names[] = {"--plugin", "--device", "--out", "--mode", "--edge",
                                      "--level", "--buffer-size", "--buffers", "--time-limit"};
  for (const char* n : names)
    if (name == n) return true;
  return false;
}

}  // namespace

bool ParseInt(const char* text, long low, long high, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

bool ParseSeconds(const char* text, double low, double high, double& out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end || !(v >= low) || v > high) return false;
  out = v;
  return true;
}

int ModeIndex(const std::string& name) {
  for (int i = 0; i < 4; ++i)
    if (name == kModeNames[i]) return i;
  if (name == "freerun" || name == "free") return 3;
  return -1;
}

int EdgeIndex(const std::string& name) {
  if (name == "rising") return 0;
  if (name == "falling") return 1;
  return -1;
}

int BufferSizeIndex(int samples) {
  for (int i = 0; i < 6; ++i)
    if (kBufferSizes[i] == samples) return i;
  return -1;
}

ParseResult ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool inlineValue = false;
    if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      inlineValue = true;
    }
    if (arg == "-h" || arg == "--help") return ParseResult::kHelp;
    if (arg == "-v" || arg == "--verbose") o.verbose = true;
    else if (arg == "--manual-trigger") o.manualTrigger = true;
    else if (arg == "--no-plot") o.plot = false;
    else if (TakesValue(arg)) {
      if (!inlineValue) {
        if (i + 1 >= argc) {
          error = "missing value for " + arg;
          return ParseResult::kError;
        }
        value = argv[++i];
      }
      if (!ApplyValue(arg, value.c_str(), o, error)) return ParseResult::kError;
    } else {
      error = "unknown option " + arg;
      return ParseResult::kError;
    }
  }
  return ParseResult::kOk;
}

const char* Usage() {
  return "usage: voltlink-capture [options]\n"
         "Loads the voltlink plug-in like the host application does, captures buffers\n"
         "from the device and writes them as CSV (and a PNG plot where gnuplot exists).\n"
         "Values not given come from the plug-in's .cfg file.\n"
         "  --plugin PATH        plug-in library (default: the one beside this program)\n"
         "  --device PATH        native build: serial device to use (e.g. /dev/ttyUSB0)\n"
         "  --mode NAME          auto, normal, single or free-run\n"
         "  --edge NAME          rising or falling\n"
         "  --level PERCENT      trigger level, -100..100 (percent of full scale)\n"
         "  --buffer-size N      samples per buffer: 1024, 2048, 4096, 8192, 16384, 32768\n"
         "  --buffers N          buffers to capture (default 4)\n"
         "  --manual-trigger     force the first buffer to start at once\n"
         "  --time-limit SEC     give up after SEC seconds (default 20)\n"
         "  --out FILE           CSV file to write (default capture.csv); the plot is FILE.png\n"
         "  --no-plot            do not run gnuplot (its script FILE.gp is still written)\n"
         "  -v, --verbose        print the plug-in's log lines\n"
         "Exit codes: 0 captured, 2 bad option, 3 plug-in not loadable, 4 device not\n"
         "connected, 5 time limit reached before all buffers, 6 output not writable.\n";
}

}  // namespace capture
