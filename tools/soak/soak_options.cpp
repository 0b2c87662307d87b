#include "soak_options.h"

#include <cerrno>
#include <cstdlib>

#include "common/host_indices.h"
#include "common/options.h"

namespace soak {
namespace {

using common::ParseInt;

bool ParseSeconds(const char* text, double low, double& out) {
  return common::ParseSeconds(text, low, 7 * 86400, out);
}

bool ApplyValue(const std::string& name, const char* value, Options& o, std::string& error) {
  bool ok = true;
  if (name == "--plugin") o.plugin = value;
  else if (name == "--seconds") ok = ParseSeconds(value, 1, o.seconds);
  else if (name == "--settle") ok = ParseSeconds(value, 0, o.settleSeconds);
  else if (name == "--buffer-size")
    ok = ParseInt(value, 0, 32768, o.bufferSize) && common::BufferSizeIndex(o.bufferSize) >= 0;
  else if (name == "--ramp-mod") ok = ParseInt(value, 1, 1024, o.rampModulus);
  else if (name == "--stall-ms") ok = ParseInt(value, 0, 600000, o.stallMs);
  else if (name == "--stall-every-ms") ok = ParseInt(value, 1, 3600000, o.stallEveryMs);
  else if (name == "--memory-slack-kib") ok = ParseInt(value, 0, 1 << 30, o.memorySlackKiB);
  else if (name == "--progress") ok = ParseSeconds(value, 0, o.progressSeconds);
  else {
    error = "unknown option " + name;
    return false;
  }
  if (!ok) error = "bad value for " + name + ": '" + value + "'";
  return ok;
}

}  // namespace

ParseResult ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "-h" || name == "--help") return ParseResult::kHelp;
    if (i + 1 >= argc) {
      error = name.rfind("--", 0) == 0 ? "missing value for " + name : "unknown argument " + name;
      return ParseResult::kError;
    }
    if (!ApplyValue(name, argv[++i], o, error)) return ParseResult::kError;
  }
  if (o.settleSeconds >= o.seconds) {
    error = "--settle must be shorter than --seconds";
    return ParseResult::kError;
  }
  return ParseResult::kOk;
}

const char* Usage() {
  return "usage: voltlink-soak [options]\n"
         "Streams free-run buffers from a device playing a counter ramp (voltlink-emulator\n"
         "--wave ramp) and checks every sample arrived once and in order, one trigger call\n"
         "began every buffer, and memory and open handles stayed flat.\n"
         "  --plugin PATH          the plug-in library (default: beside this program)\n"
         "  --seconds S            streaming time (600)\n"
         "  --settle S             streaming time before the first process reading (3)\n"
         "  --buffer-size N        samples per buffer, 1024..32768 (1024)\n"
         "  --ramp-mod N           the device's ramp length (1024)\n"
         "  --stall-ms MS          make the data hook block MS ms... (0: never)\n"
         "  --stall-every-ms MS    ...every MS ms (2000)\n"
         "  --memory-slack-kib K   memory growth still taken as flat (1024)\n"
         "  --progress S           a progress line on stderr every S s (0: none)\n"
         "The COM port is the plug-in's .cfg ComPortNumber. Report: key=value lines on stdout.\n"
         "Exit status: 0 all held, 1 a goal failed, 2 bad option, 3 no plug-in, 4 no device.\n";
}

}  // namespace soak
