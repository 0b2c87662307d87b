#include "options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "com_port_settings.h"
#include "protocol/bitbang_wire.h"
#include "sample_rates.h"

namespace capture {
namespace {

constexpr double kSamplesPerSecond = bitbang::kSamplesPerSecond;
// --samples at most: 100000 buffers of 1024.
constexpr long long kMostSamples = 100000LL * 1024;

struct Spelling {
  const char* shortName;  // nullptr when there is none
  const char* longName;
  bool takesValue;
};

// Short names follow sigrok-cli where it has one (-o, -O, -V, -h); -d, -t
// and -l mean something else there (driver, trigger, log
// level) and stay ours, as --help says. The long forms sigrok-cli users know
// are accepted beside ours.
const Spelling kSpellings[] = {
    {"-h", "--help", false},
    {"-V", "--version", false},
    {"-v", "--verbose", false},
    {nullptr, "--manual-trigger", false},
    {nullptr, "--no-plot", false},
    {nullptr, "--autoscale", false},
    {nullptr, "--scan", false},
    {nullptr, "--probe", false},
    {nullptr, "--continuous", false},
    {nullptr, "--output-file", true},
    {nullptr, "--output-format", true},
    {nullptr, "--plugin", true},
    {"-d", "--device", true},
    {"-o", "--out", true},
    {"-O", "--format", true},
    {"-m", "--mode", true},
    {"-e", "--edge", true},
    {"-l", "--level", true},
    {"-B", "--buffer-size", true},
    {"-b", "--buffers", true},
    {"-n", "--samples", true},
    {"-t", "--time", true},
    {nullptr, "--time-limit", true},
    {nullptr, "--samplerate", true},
    {nullptr, "--live", false},
    {nullptr, "--port", true},
    {nullptr, "--listen", true},
    {nullptr, "--no-browser", false},
};

// sigrok-cli's long names, read as ours.
const char* Canonical(const char* longName) {
  if (std::strcmp(longName, "--output-file") == 0) return "--out";
  if (std::strcmp(longName, "--output-format") == 0) return "--format";
  return longName;
}

const Spelling* Find(const std::string& name) {
  for (const Spelling& s : kSpellings)
    if (name == s.longName || (s.shortName && name == s.shortName)) return &s;
  return nullptr;
}

// The file name's extension, lower case ("" when it has none).
std::string ExtensionOf(const std::string& path) {
  size_t name = path.find_last_of("/\\");
  name = name == std::string::npos ? 0 : name + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) return "";
  std::string extension = path.substr(dot);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

// A device -d can use: on Windows a COM port (COM4, \\.\COM4), natively any path.
bool DeviceNamed(const char* value) {
#ifdef _WIN32
  return ComNumberOf(value) > 0;
#else
  return *value != '\0';
#endif
}

bool ParseFormat(const char* value, Format& format) {
  const OutputFormat* named = FormatNamed(value);
  if (named) format = named->format;
  return named != nullptr;
}

// "-o FILE: this tool writes .csv (CSV) and .sr (sigrok session) files, not
// .x; give one of those names, or -O csv or -O sr ...", from the formats.
std::string UnknownExtension(const std::string& out) {
  std::string extensions, names;
  const std::vector<OutputFormat>& formats = OutputFormats();
  for (size_t i = 0; i < formats.size(); ++i) {
    const char* joint = i == 0 ? "" : i + 1 == formats.size() ? " and " : ", ";
    extensions += joint + std::string(formats[i].extension) + " (" + formats[i].what + ")";
    names += (i == 0                    ? ""
              : i + 1 == formats.size() ? " or "
                                        : ", ") +
             std::string("-O ") + formats[i].name;
  }
  return "-o " + out + ": this tool writes " + extensions + " files, not " + ExtensionOf(out) +
         "; give one of those names, or " + names + " to write that format under this name";
}

// What a value-taking option accepts, said with a refused value so that the
// message carries its own fix (the ranges are the parser's below).
const char* Takes(const std::string& name) {
  static const std::string kFormatNames = FormatList(&OutputFormat::name, " or ");
  if (name == "--format") return kFormatNames.c_str();
  static const struct {
    const char* name;
    const char* takes;
  } kTakes[] = {
      {"--mode", "auto, normal, single or free-run"},
      {"--edge", "rising or falling"},
      {"--level", "a whole percent from -100 to 100"},
      {"--buffer-size", "1024, 2048, 4096, 8192, 16384 or 32768"},
      {"--buffers", "a whole number from 1 to 100000"},
      {"--samples", "a whole number from 1 to 102400000, or with k, m or g: 3k, 1.5m"},
      {"--time", "a duration such as 500ms or 2s"},
      {"--time-limit", "seconds, more than 0 and at most 86400"},
      {"--samplerate",
       "a rate the device offers, such as 5720, 49k or 89k (--scan --probe lists them)"},
      {"--port", "a whole number from 0 to 65535"},
#ifdef _WIN32
      {"--device", "a COM port such as COM4 or \\\\.\\COM4 (--scan lists them)"},
#endif
  };
  for (const auto& t : kTakes)
    if (name == t.name) return t.takes;
  return nullptr;
}

// Applies one option that takes a value; false with `error` set when it is bad.
// `shown` is the name as the user knows it (--output-format for --format).
bool ApplyValue(const std::string& name, const std::string& shown, const char* value, Options& o,
                std::string& error) {
  bool ok = true;
  int amount = 0;
  if (name == "--plugin") o.plugin = value;
  else if (name == "--device") ok = DeviceNamed(value) && (o.device = value, true);
  else if (name == "--out") ok = *value != '\0' && (o.out = value, o.outSet = true);
  else if (name == "--mode") ok = (o.mode = ModeIndex(value)) >= 0;
  else if (name == "--edge") ok = (o.edge = EdgeIndex(value)) >= 0;
  else if (name == "--level") ok = o.levelSet = ParseInt(value, -100, 100, o.levelPercent);
  else if (name == "--buffer-size")
    ok = ParseInt(value, 0, 32768, o.bufferSize) && BufferSizeIndex(o.bufferSize) >= 0;
  else if (name == "--buffers") ok = ParseInt(value, 1, 100000, o.buffers), amount = 1;
  else if (name == "--samples") ok = ParseCount(value, 1, kMostSamples, o.samples), amount = 1;
  else if (name == "--format") ok = ParseFormat(value, o.format) && (o.formatSet = true);
  else if (name == "--time") ok = ParseDuration(value, o.durationSeconds), amount = 1;
  else if (name == "--time-limit")
    ok = ParseSeconds(value, 0, 86400, o.timeLimitSeconds) && o.timeLimitSeconds > 0;
  else if (name == "--port") ok = ParseInt(value, 0, 65535, o.livePort);
  else if (name == "--samplerate")
    ok = ParseSampleRate(value, o.sampleRate) && (o.sampleRateText = value, true);
  else if (name == "--listen" && !(ok = IsIpv4(value)))
    error = "bad value for --listen: '" + std::string(value) +
            "' (an IPv4 address such as 127.0.0.1, or 0.0.0.0 for every address)";
  else if (name == "--listen") o.listen = value;
  if (!ok && error.empty()) {
    error = "bad value for " + shown + ": '" + value + "'";
    if (const char* takes = Takes(name)) error += std::string("; use ") + takes;
  }
  if (ok && amount) {
    if (o.buffersSet) {
      error = "give only one of --buffers, --samples and --time";
      return false;
    }
    o.buffersSet = true;
  }
  return ok;
}

void ApplyFlag(const std::string& name, Options& o) {
  if (name == "--verbose") o.verbose = true;
  else if (name == "--manual-trigger") o.manualTrigger = true;
  else if (name == "--no-plot") o.plot = false;
  else if (name == "--autoscale") o.autoscale = true;
  else if (name == "--scan") o.scan = true;
  else if (name == "--probe") o.scan = o.probe = true;
  else if (name == "--continuous") o.continuous = true;
  else if (name == "--live") o.live = true;
  else if (name == "--no-browser") o.noBrowser = true;
}

// Splits "--name=value" and "-xVALUE"; `name` is left as written.
void Split(const std::string& arg, std::string& name, std::string& value, bool& inlineValue) {
  name = arg;
  inlineValue = false;
  if (arg.rfind("--", 0) == 0) {
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      inlineValue = true;
    }
  } else if (arg.size() > 2 && arg[0] == '-') {
    const Spelling* s = Find(arg.substr(0, 2));
    if (s && s->takesValue) {
      name = arg.substr(0, 2);
      value = arg.substr(2);
      inlineValue = true;
    }
  }
}

}  // namespace

bool FormatForName(const std::string& path, Format& format) {
  const std::string extension = ExtensionOf(path);
  // A name without an extension is the default format's.
  if (extension.empty() || path == "-") {
    format = OutputFormats().front().format;
    return true;
  }
  for (const OutputFormat& f : OutputFormats())
    if (extension == f.extension) {
      format = f.format;
      return true;
    }
  return false;
}

int BuffersWanted(const Options& o, int bufferSize) {
  if (o.continuous) return kContinuousBuffers;
  if (o.samples <= 0) return o.buffers;
  return static_cast<int>((o.samples + bufferSize - 1) / bufferSize);
}

ParseResult ParseOptions(int argc, const char* const* argv, Options& o, std::string& error) {
  ParseResult result = ParseResult::kOk;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], name, value;
    if (arg == "--") {
      if (i + 1 < argc) {
        error =
            std::string("unexpected argument '") + argv[i + 1] + "' (this tool takes options only)";
        return ParseResult::kError;
      }
      break;
    }
    bool inlineValue = false;
    Split(arg, name, value, inlineValue);
    const Spelling* s = Find(name);
    if (!s) {
      error =
          (name.size() > 1 && name[0] == '-' ? "unknown option " : "unexpected argument ") + name;
      return ParseResult::kError;
    }
    std::string longName = Canonical(s->longName);
    if (!s->takesValue) {
      if (inlineValue) {
        error = longName + " takes no value (given '" + value + "')";
        return ParseResult::kError;
      }
      if (longName == "--help") return ParseResult::kHelp;
      if (longName == "--version") result = ParseResult::kVersion;
      ApplyFlag(longName, o);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        error = "missing value for " + name;
        return ParseResult::kError;
      }
      value = argv[++i];
    }
    if (!ApplyValue(longName, s->longName, value.c_str(), o, error)) return ParseResult::kError;
  }
  if (o.continuous && o.buffersSet) {
    error =
        "--continuous runs until Ctrl-C or --time-limit: give it without --buffers, --samples or "
        "--time";
    return ParseResult::kError;
  }
  // --time is exact as --samples is: its samples at the stream's rate.
  if (o.durationSeconds > 0)
    o.samples = std::max(1LL, std::llround(o.durationSeconds *
                                           (o.sampleRate > 0 ? o.sampleRate : kSamplesPerSecond)));
  if (!o.formatSet && o.outSet) {
    Format named = o.format;
    if (!FormatForName(o.out, named)) {
      error = UnknownExtension(o.out);
      return ParseResult::kError;
    }
    o.format = named;
  }
  if (!o.live && (o.livePort >= 0 || !o.listen.empty() || o.noBrowser)) {
    error = "--port, --listen and --no-browser go with --live";
    return ParseResult::kError;
  }
  const OutputFormat& format = FormatOf(o.format);
  if (!format.streamed && !o.outSet) o.out = std::string("capture") + format.extension;
  if (!format.streamed && o.out == "-") {
    error =
        std::string("--format ") + format.name + " writes a file: give -o FILE" + format.extension;
    return ParseResult::kError;
  }
  return result;
}

namespace {

// `text` in lines shorter than 80 columns, each after a 24-column margin
// whose first line is `head`.
std::string Paragraph(const std::string& head, const std::string& text) {
  constexpr size_t kMargin = 24, kWidth = 79;
  std::string out = head + std::string(kMargin - head.size(), ' '), line;
  size_t from = 0;
  while (from < text.size()) {
    size_t to = text.find(' ', from);
    if (to == std::string::npos) to = text.size();
    const std::string word = text.substr(from, to - from);
    if (!line.empty() && kMargin + line.size() + 1 + word.size() > kWidth) {
      out += line + "\n" + std::string(kMargin, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    from = to + 1;
  }
  return out + line + "\n";
}

// -o and -O, from the formats' table.
std::string FormatsHelp() {
  const std::vector<OutputFormat>& formats = OutputFormats();
  std::string defaults = "default capture" + std::string(formats.front().extension);
  std::string names;
  for (size_t i = 0; i < formats.size(); ++i) {
    const OutputFormat& f = formats[i];
    if (!f.streamed)
      defaults += std::string("; capture") + f.extension + " for " + f.name;
    names += std::string(i == 0 ? "" : i + 1 == formats.size() ? ", or " : ", ") + f.name +
             (*f.help ? std::string(": ") + f.help : "");
  }
  return Paragraph("  -o, --out FILE",
                   "output file (" + defaults + "); its extension, " +
                       FormatList(&OutputFormat::extension, " or ") +
                       " in any case, picks the format (another one is refused unless -O is "
                       "given); '-' writes the CSV to stdout; the plot is FILE.png; also "
                       "--output-file") +
         Paragraph("  -O, --format NAME", names + "; also --output-format");
}

const char* UsageTemplate() {
  return "usage: voltlink-capture [options]\n"
         "Loads the voltlink plug-in like the host application does, captures buffers\n"
         "from the device and writes them as CSV (and a PNG plot where gnuplot exists).\n"
         "Values not given come from the plug-in's .cfg file.\n"
         "  --plugin PATH         plug-in library (default: the one beside this program)\n"
         "  -d, --device DEV      the device for this run, whatever the .cfg names: a\n"
         "                        serial device (/dev/ttyUSB0); on Windows a COM port\n"
         "                        (COM4 or \\\\.\\COM4)\n"
         "  --scan                list the serial ports on this machine, then exit\n"
         "  --probe               with --scan: try the Bus Pirate handshake on each port\n"
         "                        and name what answered (each one answering is returned\n"
         "                        to its terminal mode)\n"
         "  -m, --mode NAME       auto, normal, single or free-run\n"
         "  -e, --edge NAME       rising or falling\n"
         "  -l, --level PERCENT   trigger level, -100..100 (percent of 6.6 V full scale)\n"
         "  --samplerate RATE     samples/s, as sigrok-cli writes them: 5720 (default),\n"
         "                        49k or 89k (a Bus Pirate v3 at 1 or 2 Mbaud; --scan\n"
         "                        --probe lists what a device offers)\n"
         "  -B, --buffer-size N   samples per buffer: 1024, 2048, 4096, 8192, 16384, 32768\n"
         "  -b, --buffers N       buffers to capture (default 4)\n"
         "  -n, --samples N       instead: exactly N samples (the buffers they need, the\n"
         "                        last one cut at N); 3k, 2m, 1.5k as in sigrok-cli\n"
         "  -t, --time DURATION   instead: exactly this long a signal, e.g. 500ms, 2s\n"
         "                        (a bare number is milliseconds; the last buffer cut)\n"
         "  --continuous          instead: capture until Ctrl-C or --time-limit, writing\n"
         "                        each buffer as it completes\n"
         "  --manual-trigger      force the first buffer to start at once\n"
         "  --time-limit SEC      give up after SEC seconds (default: 15 s for connecting,\n"
         "                        plus 4 x the signal time asked for, 1.5 x in free-run;\n"
         "                        none with --continuous)\n"
         "@FORMATS@"
         "  --no-plot             do not run gnuplot (its script FILE.gp is still written)\n"
         "  --autoscale           fit the plot's volt axis to the signal (default 0..6.6 V)\n"
         "  --live                a live scope in the browser instead of files: serves\n"
         "                        http://127.0.0.1:5720/ and opens it (the mode, edge,\n"
         "                        level and buffer size options set where it starts)\n"
         "  --port N              with --live: serve on port N (0: any free port)\n"
         "  --listen ADDR         with --live: serve on this IPv4 address instead of\n"
         "                        127.0.0.1 (0.0.0.0: every address; anyone who reaches\n"
         "                        it can drive the device)\n"
         "  --no-browser          with --live: only print the address\n"
         "  -v, --verbose         print the plug-in's log lines\n"
         "  -V, --version         print the version\n"
         "  --                    ends the options\n"
         "For sigrok-cli users: --samples, --time, --continuous, --output-file and\n"
         "--output-format mean what they mean there. Different here: -o picks the format\n"
         "by the name's extension (sigrok-cli writes its session format whatever the\n"
         "name, unless -O); -d (driver there), -t (trigger there), -l (log level there)\n"
         "and -B (buffer size for transfers there) are ours: device, time, level,\n"
         "samples per buffer.\n"
         "The CSV is written as each buffer completes; Ctrl-C stops the capture, keeps\n"
         "every complete buffer and returns the device to its terminal mode. At the end\n"
         "the capture prints what it measured (levels, frequency, duty cycle).\n"
         "Volts apply the .cfg calibration: (counts + Offset) x Gain x 6.6 / 1024.\n"
         "Exit codes: 0 captured, 2 bad option, 3 plug-in not loadable, 4 device not\n"
         "connected, 5 time limit reached before all buffers, 6 output not writable,\n"
         "7 device disconnected, 8 no samples from the device, 130 interrupted\n"
         "(Ctrl-C, or the console window closed), 143 ended by SIGTERM.\n";
}

}  // namespace

const char* Usage() {
  static const std::string usage = [] {
    std::string text = UsageTemplate();
    const std::string mark = "@FORMATS@";
    return text.replace(text.find(mark), mark.size(), FormatsHelp());
  }();
  return usage.c_str();
}


}  // namespace capture
