#include "options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace emulator {
namespace {

constexpr double kHuge = 1e9;

bool parse_double(const char* s, double lo, double hi, double& out) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (errno != 0 || end == s || *end != '\0' || !std::isfinite(v)) return false;
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// A share of the period in %, strictly between 0 and 100 (either end is DC).
bool parse_duty(const char* s, double& out) {
  double percent = 0;
  if (!parse_double(s, 0.0, 100.0, percent) || percent <= 0.0 || percent >= 100.0) return false;
  out = percent / 100;
  return true;
}

template <typename Int>
bool parse_int(const char* s, long lo, long hi, Int& out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (errno != 0 || end == s || *end != '\0' || v < lo || v > hi) return false;
  out = static_cast<Int>(v);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expands \\ \r \n \xHH so binary answers fit on a command line.
bool unescape(const char* s, std::string& out) {
  out.clear();
  for (; *s != '\0'; ++s) {
    if (*s != '\\') {
      out += *s;
      continue;
    }
    ++s;
    if (*s == '\\') out += '\\';
    else if (*s == 'r') out += '\r';
    else if (*s == 'n') out += '\n';
    else if (*s == 'x' && hex_digit(s[1]) >= 0 && hex_digit(s[2]) >= 0) {
      out += static_cast<char>(hex_digit(s[1]) * 16 + hex_digit(s[2]));
      s += 2;
    } else {
      return false;
    }
  }
  return true;
}

// "N" or "N:HH": a stream byte position and, for a stray byte, its value.
bool parse_position(const char* s, std::uint64_t& pos, std::uint8_t* value) {
  errno = 0;
  char* end = nullptr;
  if (*s < '0' || *s > '9') return false;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (errno != 0 || end == s) return false;
  pos = v;
  if (*end == '\0') return true;
  if (value == nullptr || *end != ':' || hex_digit(end[1]) < 0 || hex_digit(end[2]) < 0 ||
      end[3] != '\0')
    return false;
  *value = static_cast<std::uint8_t>(hex_digit(end[1]) * 16 + hex_digit(end[2]));
  return true;
}

bool parse_wave(const char* s, Wave& out) {
  static const struct {
    const char* name;
    Wave wave;
  } kWaves[] = {
      {"sine", Wave::Sine},   {"square", Wave::Square},     {"dc", Wave::Dc},
      {"noise", Wave::Noise}, {"triangle", Wave::Triangle}, {"ramp", Wave::Ramp},
      {"sum", Wave::Sum},
  };
  for (const auto& w : kWaves) {
    if (std::strcmp(s, w.name) == 0) {
      out = w.wave;
      return true;
    }
  }
  return false;
}

// A request's number, from 1.
bool parse_request_number(const char* s, std::vector<std::uint64_t>& out) {
  std::uint64_t n = 0;
  if (!parse_position(s, n, nullptr) || n == 0) return false;
  out.push_back(n);
  return true;
}

using Setter = bool (*)(const char* arg, Options& o);

struct Entry {
  const char* section;  // printed above the first entry of a group
  const char* name;
  const char* arg;  // nullptr: a flag
  const char* help;
  Setter set;
};

const Entry kEntries[] = {
    {"device", "model", "M", "v3|v4|bp5-legacy|bp5, the unit to play (v3); see below",
     [](const char* a, Options& o) { return parse_model(a, o.model); }},
    {"protocol", "enter-after", "N", "zeros at the prompt that enter bitbang mode (20)",
     [](const char* a, Options& o) { return parse_int(a, 1, 1000000, o.enter_after); }},
    {nullptr, "bitbang", nullptr, "start in bitbang mode, not terminal mode",
     [](const char*, Options& o) {
       o.start_bitbang = true;
       return true;
     }},
    {nullptr, "brg", "N",
     "v3: the UART's baud register as a host's `b` left it (34: 115200; 3: 1M; 1: 2M)",
     [](const char* a, Options& o) { return parse_int(a, 1, 32767, o.brg); }},
    {nullptr, "streaming", nullptr, "start streaming, as a host that died mid-stream left it",
     [](const char*, Options& o) {
       o.start_streaming = o.start_bitbang = true;
       return true;
     }},
    {nullptr, "fifth-byte", "C", "fifth byte of the answer to 0x00 ('1')",
     [](const char* a, Options& o) {
       std::string t;
       if (!unescape(a, t) || t.size() != 1) return false;
       o.fifth_byte = t[0];
       return true;
     }},
    {nullptr, "reply", "TEXT", "answer 0x00 with TEXT instead (\\r \\n \\\\ \\xHH work)",
     [](const char* a, Options& o) { return unescape(a, o.reply) && !o.reply.empty(); }},
    {nullptr, "reply-from", "N", "leave the first N-1 answers to 0x00 unsent (1)",
     [](const char* a, Options& o) { return parse_int(a, 1, 1000000, o.reply_from); }},
    {nullptr, "silent", nullptr, "never answer, never stream",
     [](const char*, Options& o) {
       o.silent = true;
       return true;
     }},
    {nullptr, "reset-ms", "N", "v3: after 0x0F, N ms in which every byte received is lost (30)",
     [](const char* a, Options& o) { return parse_int(a, 0, 60000, o.reset_ms); }},
    {nullptr, "reply-delay-ms", "N",
     "a slow device: each answer N ms late, the next byte taken N ms after it (0)",
     [](const char* a, Options& o) { return parse_int(a, 0, 60000, o.reply_delay_ms); }},
    {nullptr, "uart-bridge", "TEXT",
     "sit in UART mode's bridge: TEXT from the bus, repeated for ever; nothing answered",
     [](const char* a, Options& o) {
       return unescape(a, o.uart_bridge) && !o.uart_bridge.empty();
     }},
    {"stream", "rate", "SPS", "mean sample rate (v3 5720; v4 6400, uneven)",
     [](const char* a, Options& o) { return parse_double(a, 1.0, 1e7, o.rate); }},
    {nullptr, "unpaced", nullptr, "stream as fast as the reader takes it, unpacketed",
     [](const char*, Options& o) {
       o.unpaced = true;
       return true;
     }},
    {nullptr, "usb-packets", nullptr, "v3: deliver in the FT232R's 62-byte packets",
     [](const char*, Options& o) {
       o.usb_packets = true;
       return true;
     }},
    {nullptr, "burst-bytes", "N", "v3: deliver in bursts of N bytes, as the Windows driver (3968)",
     [](const char* a, Options& o) { return parse_int(a, 1, 1 << 20, o.burst_bytes); }},
    {"signal, in counts (6.6/1024 V), sent clamped to 0..1023", "wave", "W",
     "sine|square|dc|noise|triangle|ramp|sum (sine)",
     [](const char* a, Options& o) { return parse_wave(a, o.wave); }},
    {nullptr, "amplitude", "A", "peak amplitude (300)",
     [](const char* a, Options& o) { return parse_double(a, -kHuge, kHuge, o.amplitude); }},
    {nullptr, "offset", "O", "offset (512)",
     [](const char* a, Options& o) { return parse_double(a, -kHuge, kHuge, o.offset); }},
    {nullptr, "freq", "HZ", "frequency (50)",
     [](const char* a, Options& o) { return parse_double(a, 0.0, kHuge, o.freq); }},
    {nullptr, "duty", "PCT", "square: the share of each period high, in % (50)",
     [](const char* a, Options& o) { return parse_duty(a, o.duty); }},
    {nullptr, "noise", "A", "add uniform noise of this amplitude (0)",
     [](const char* a, Options& o) { return parse_double(a, 0.0, kHuge, o.noise); }},
    {nullptr, "ramp-mod", "N", "ramp modulus, 1..1024 (1024)",
     [](const char* a, Options& o) { return parse_int(a, 1, waveform::kAdcMax + 1, o.ramp_mod); }},
    {"faults and limits, in seconds", "hangup-after", "S",
     "close the pty S s after the first stream start (bp5: first bytes)",
     [](const char* a, Options& o) { return parse_double(a, 0.0, kHuge, o.hangup_after); }},
    {nullptr, "silent-after", "S",
     "send nothing more S s after the first stream start (bp5: first bytes)",
     [](const char* a, Options& o) { return parse_double(a, 0.0, kHuge, o.silent_after); }},
    {nullptr, "first-byte-late", "MS",
     "the first stream's first byte alone, the rest MS ms later (a slow adapter or host)",
     [](const char* a, Options& o) { return parse_int(a, 1, 60000, o.first_byte_late_ms); }},
    {nullptr, "max-time", "S", "exit after S s in any case (600)",
     [](const char* a, Options& o) { return parse_double(a, 0.0, kHuge, o.max_time); }},
    {nullptr, "drop-byte-at", "N", "lose stream byte N (from 0, over the run); repeatable",
     [](const char* a, Options& o) {
       std::uint64_t pos = 0;
       if (!parse_position(a, pos, nullptr)) return false;
       o.drop_bytes.push_back(pos);
       return true;
     }},
    {nullptr, "insert-byte-at", "N[:HH]", "send a stray byte (ff) before stream byte N; repeatable",
     [](const char* a, Options& o) {
       std::uint64_t pos = 0;
       std::uint8_t value = 0xff;
       if (!parse_position(a, pos, &value)) return false;
       o.insert_bytes.emplace_back(pos, value);
       return true;
     }},
    {"bp5: the binary interface", "pin", "N", "the IO pin (0..7) that carries the signal (0)",
     [](const char* a, Options& o) { return parse_int(a, 0, 7, o.pin); }},
    {nullptr, "service-ms", "MS", "an ADC request's answer after its last USB frame (1.08)",
     [](const char* a, Options& o) { return parse_double(a, 0.0, 1000.0, o.service_ms); }},
    {nullptr, "usb-frame-ms", "MS", "USB frame length, 0 for none (1)",
     [](const char* a, Options& o) { return parse_double(a, 0.0, 100.0, o.usb_frame_ms); }},
    {nullptr, "hardware", "H", "5|5xl|6, what a Version query reports (5)",
     [](const char* a, Options& o) {
       o.hardware = a;
       return o.hardware == "5" || o.hardware == "5xl" || o.hardware == "6";
     }},
    {nullptr, "error-at", "N", "answer ADC request N (from 1) with an error frame; repeatable",
     [](const char* a, Options& o) { return parse_request_number(a, o.error_at); }},
    {nullptr, "cut-at", "N", "cut ADC request N's reply short; repeatable",
     [](const char* a, Options& o) { return parse_request_number(a, o.cut_at); }},
    {nullptr, "stale-reply", nullptr, "a reply from an earlier run waits for the first open",
     [](const char*, Options& o) {
       o.stale_reply = true;
       return true;
     }},
    {"plumbing", "link", "PATH", "symlink PATH to the slave; removed at exit",
     [](const char* a, Options& o) {
       o.link = a;
       return !o.link.empty();
     }},
    {nullptr, "log", "FILE", "event log (stderr)",
     [](const char* a, Options& o) {
       o.log_path = a;
       return !o.log_path.empty();
     }},
    {nullptr, "help", nullptr, "this text", nullptr},
    {nullptr, "version", nullptr, "the voltlink version", nullptr},
};

constexpr int kEntryCount = sizeof(kEntries) / sizeof(kEntries[0]);

std::vector<option> long_options() {
  std::vector<option> v;
  for (int i = 0; i < kEntryCount; ++i) {
    const Entry& e = kEntries[i];
    v.push_back({e.name, e.arg ? required_argument : no_argument, nullptr, i});
  }
  v.push_back({nullptr, 0, nullptr, 0});
  return v;
}

const char kLogFormat[] =
    "\nlog: one line per event, \"<ms since start> <kind> <details>\", e.g.\n"
    "  12.3 rx 00 00 0f        bytes read, lowercase hex, in order\n"
    "  12.4 tx BBIO1           bytes answered; \\r \\n \\\\ \\xHH escaped\n"
    "  12.5 state bitbang (after 20 zeros)\n"
    "  20.1 stream sent=N dropped=N   at the end of each stream\n"
    "  kinds also: start, fault, drop, reboot, lost, exit; last: summary rx_bytes=N\n"
    "  samples_sent=N overruns=N\n";

const char kModels[] =
    "\nmodels (the facts come from the firmware sources and the chips' datasheets;\n"
    "bp5's timing from its firmware run over a model of its USB and converter;\n"
    "none was measured on a real unit; where those give no figure, the figure\n"
    "is ours: the v4's 6400/s and its swing, the v3's 255-byte overrun FIFO,\n"
    "bp5's steady pins):\n"
    "  v3          PIC24 behind an FT232R. Each 0x00 at the prompt counts (other\n"
    "              bytes do not reset the count; the reboot does); the 20th enters\n"
    "              bitbang mode. 0x15 streams until any byte arrives, which is\n"
    "              discarded, and one more sample follows it. 0x0F answers 0x01\n"
    "              and reboots: for --reset-ms (30) every byte received is lost,\n"
    "              then the 137-byte banner (HiZ>), then the prompt counts zeros\n"
    "              from 0. The UART paces the stream (5720/s\n"
    "              here; a real unit runs a little below and varies). An overrun\n"
    "              loses single bytes. --usb-packets, --burst-bytes: the FT232R's\n"
    "              packets and the Windows driver's ~4 KB requests, which deliver\n"
    "              3968 bytes about 0.35 s apart.\n"
    "  v4          PIC24 with native USB: the v3's commands, but 0x0F answers\n"
    "              0x01 and the banner without a reboot. No UART paces it: the\n"
    "              stream runs well above 5720/s (6400 mean here) and unevenly\n"
    "              (+-25 %), in 64-byte packets, a partial one after 4 ms idle; an\n"
    "              overrun loses whole samples.\n"
    "  bp5-legacy  Bus Pirate 5/5XL/6 in legacy binary mode: only the first 0x00\n"
    "              is answered (BBIO1); 0x10..0x1F are bulk SPI transfers, so 0x15\n"
    "              answers 0x01 and takes the next 6 bytes as data (answered 0xff\n"
    "              each); 0x0F answers an old unit's banner and stays. No voltage\n"
    "              stream at all.\n"
    "  bp5         Bus Pirate 5/5XL/6 in its binary mode (BPIO2, the device's\n"
    "              second USB port): COBS-framed flatbuffers ended by 0x00, one\n"
    "              request at a time. A status request with the ADC query is\n"
    "              answered with the 8 pins' mV: --pin carries the signal (in\n"
    "              counts of 6.6/1024 V, as the other models), the others sit at\n"
    "              400, 800, .. 3200 mV. Timing: the\n"
    "              host's bytes reach it at the next USB frame (--usb-frame-ms, 1),\n"
    "              an ADC answer follows --service-ms (1.08) later and reaches the\n"
    "              host at the next frame: about 333 requests/s one at a time.\n"
    "              A lone 0x00 is answered \"COBS decode failed\" (46 bytes), a\n"
    "              frame never ended \"Timeout waiting for flatbuffer data\" after\n"
    "              500 ms; bytes after a frame's 0x00 in the same read are lost. A\n"
    "              request without contents or of contents type above 3 crashes\n"
    "              the firmware: logged as crash, and the device answers nothing\n"
    "              more. A reply the host left unread when it closed the port\n"
    "              waits for its next open. Requests a scope never sends (any\n"
    "              configuration or data request, other queries) are logged as\n"
    "              unsafe. Sources: BusPirate5-firmware 0f41e60, src/binmode/\n"
    "              bpio.c and bpio.fbs; the timing from that firmware run over a\n"
    "              model of its USB and converter.\n";

std::string build_usage() {
  std::string u =
      "usage: voltlink-emulator [options]\n"
      "Stands in for a Bus Pirate on a pty; prints \"PTY /dev/pts/N\" first.\n";
  for (const Entry& e : kEntries) {
    if (e.section) u += std::string("\n") + e.section + ":\n";
    std::string left = std::string("  --") + e.name;
    if (e.arg) left += std::string(" ") + e.arg;
    left.resize(left.size() < 22 ? 22 : left.size() + 1, ' ');
    u += left + e.help + "\n";
  }
  return u + kModels + kLogFormat;
}

// The models an option means something for; an option not listed here
// serves every model. A model refuses the others rather than ignore them,
// so a test never believes it played what the model cannot.
unsigned bit(Model m) { return 1u << static_cast<unsigned>(m); }
const unsigned kV3 = bit(Model::V3), kV4 = bit(Model::V4), kLegacy = bit(Model::Bp5Legacy),
               kBp5 = bit(Model::Bp5);

struct Use {
  const char* option;
  unsigned models;
  const char* what;  // what the option plays, for the message
};

const Use kUses[] = {
    {"enter-after", kV3 | kV4, "counts zeros at the terminal prompt"},
    {"bitbang", kV3 | kV4, "skips the terminal prompt"},
    {"brg", kV3, "sets the v3's UART"},
    {"streaming", kV3 | kV4, "starts the stream"},
    {"fifth-byte", kV3 | kV4 | kLegacy, "shapes the bitbang mode's answer to 0x00"},
    {"reply", kV3 | kV4 | kLegacy, "replaces the bitbang mode's answer to 0x00"},
    {"reply-from", kV3 | kV4 | kLegacy, "withholds the bitbang mode's answers to 0x00"},
    {"reply-delay-ms", kV3 | kV4 | kLegacy, "delays the bitbang mode's answers"},
    {"reset-ms", kV3, "times the v3's reboot after 0x0F"},
    {"uart-bridge", kV3 | kV4, "plays the UART mode's bridge"},
    {"rate", kV3 | kV4, "paces the voltage stream"},
    {"unpaced", kV3 | kV4, "paces the voltage stream"},
    {"usb-packets", kV3, "plays the v3's FT232R"},
    {"burst-bytes", kV3, "plays the v3's FT232R"},
    {"wave", kV3 | kV4 | kBp5, "shapes the signal"},
    {"amplitude", kV3 | kV4 | kBp5, "shapes the signal"},
    {"offset", kV3 | kV4 | kBp5, "shapes the signal"},
    {"freq", kV3 | kV4 | kBp5, "shapes the signal"},
    {"duty", kV3 | kV4 | kBp5, "shapes the signal"},
    {"noise", kV3 | kV4 | kBp5, "shapes the signal"},
    {"ramp-mod", kV3 | kV4 | kBp5, "shapes the signal"},
    {"hangup-after", kV3 | kV4 | kBp5, "counts from the first stream start or request"},
    {"silent-after", kV3 | kV4 | kBp5, "counts from the first stream start or request"},
    {"first-byte-late", kV3 | kV4, "delays the voltage stream"},
    {"drop-byte-at", kV3 | kV4, "counts the voltage stream's bytes"},
    {"insert-byte-at", kV3 | kV4, "counts the voltage stream's bytes"},
    {"pin", kBp5, "plays the binary interface"},
    {"service-ms", kBp5, "plays the binary interface"},
    {"usb-frame-ms", kBp5, "plays the binary interface"},
    {"hardware", kBp5, "plays the binary interface"},
    {"error-at", kBp5, "plays the binary interface"},
    {"cut-at", kBp5, "plays the binary interface"},
    {"stale-reply", kBp5, "plays the binary interface"},
};

std::string model_names(unsigned models) {
  std::string names;
  for (Model m : {Model::V3, Model::V4, Model::Bp5Legacy, Model::Bp5}) {
    if (!(models & bit(m))) continue;
    names += (names.empty() ? "" : ", ") + std::string(traits(m).name);
  }
  return names;
}

// Each option given must mean something for the model chosen.
bool check_models(const Options& o, const std::vector<const char*>& given, std::string& error) {
  for (const char* name : given) {
    for (const Use& use : kUses) {
      if (std::strcmp(use.option, name) != 0 || (use.models & bit(o.model))) continue;
      error = std::string("--") + name + " " + use.what + ", which --model " +
              traits(o.model).name + " does not have (it serves --model " +
              model_names(use.models) + "): leave it out";
      return false;
    }
  }
  return true;
}

// --duty shapes a square wave; the other waves have none.
bool check_duty(const Options& o, const std::vector<const char*>& given, std::string& error) {
  const bool square = o.wave == Wave::Square || o.wave == Wave::Sum;
  for (const char* name : given) {
    if (std::strcmp(name, "duty") != 0 || square) continue;
    error = "--duty shapes the square wave: give --wave square (or sum), or leave --duty out";
    return false;
  }
  return true;
}

// Options that only mean something for some models or some paces.
bool check_combination(const Options& o, std::string& error) {
  // (Which model may take them is check_models' to say.)
  if (!o.uart_bridge.empty() && (o.start_bitbang || o.silent)) {
    error = "--uart-bridge is left only by a reset: leave out --bitbang and --silent";
    return false;
  }
  const bool shaped = o.usb_packets || o.burst_bytes > 0;
  if (shaped && o.unpaced) {
    error = "--unpaced sends as the reader takes it: leave out --usb-packets and --burst-bytes";
    return false;
  }
  return true;
}

}  // namespace

double stream_rate(const Options& o) {
  return o.rate > 0.0 ? o.rate : traits(o.model).default_rate;
}

std::size_t packet_bytes(const Options& o) {
  if (o.unpaced) return 0;
  if (o.burst_bytes > 0) return o.burst_bytes;
  if (o.usb_packets) return kFtdiPacketData;
  return traits(o.model).packet_bytes;
}

double idle_flush(const Options& o) { return traits(o.model).idle_flush_s; }

std::string bbio_answer(const Options& o) {
  return o.reply.empty() ? std::string(bitbang::kBitbangPrefix) + o.fifth_byte : o.reply;
}

const char* usage_text() {
  static const std::string text = build_usage();
  return text.c_str();
}

ParseResult parse_options(int argc, char** argv, Options& out, std::string& error) {
  const std::vector<option> longopts = long_options();
  Options o;
  std::vector<const char*> given;
  optind = 1;
  opterr = 0;
  for (int i; (i = getopt_long(argc, argv, "", longopts.data(), nullptr)) != -1;) {
    if (i < 0 || i >= kEntryCount) {
      error = std::string("unknown option or missing argument: ") + argv[optind - 1];
      return ParseResult::Error;
    }
    const Entry& e = kEntries[i];
    if (e.set == nullptr)
      return std::strcmp(e.name, "version") == 0 ? ParseResult::Version : ParseResult::Help;
    if (!e.set(optarg, o)) {
      // The option's own line of --help says what it takes.
      error = std::string("--") + e.name + ": bad argument '" + (optarg ? optarg : "") +
              "'; it takes " + e.arg + ": " + e.help;
      return ParseResult::Error;
    }
    given.push_back(e.name);
  }
  if (optind < argc) {
    error = std::string("unexpected argument: ") + argv[optind];
    return ParseResult::Error;
  }
  if (!check_models(o, given, error) || !check_duty(o, given, error) ||
      !check_combination(o, error))
    return ParseResult::Error;
  out = o;
  return ParseResult::Run;
}

waveform::Generator generator_for(const Options& o) {
  using waveform::Component;
  using waveform::Kind;
  waveform::Generator g;
  switch (o.wave) {
    case Wave::Sine: g.add({Kind::Sinus, o.amplitude, o.offset, o.freq}); break;
    case Wave::Square:
      g.add({Kind::Square, o.amplitude, o.offset, o.freq, 0.0, 1, waveform::kDefaultRampModulus,
             o.duty});
      break;
    case Wave::Triangle: g.add({Kind::Triangle, o.amplitude, o.offset, o.freq}); break;
    case Wave::Dc: g.add({Kind::DcOffset, 0.0, o.offset}); break;
    case Wave::Noise: g.add({Kind::Noise, o.amplitude, o.offset}); break;
    case Wave::Ramp: g.add({Kind::Ramp, 0, 0, 0, 0, 1, o.ramp_mod}); break;
    case Wave::Sum:  // a sine with a third-harmonic square riding on it
      g.add({Kind::DcOffset, 0.0, o.offset});
      g.add({Kind::Sinus, o.amplitude / 2, 0.0, o.freq});
      g.add({Kind::Square, o.amplitude / 2, 0.0, 3 * o.freq, 0.0, 1, waveform::kDefaultRampModulus,
             o.duty});
      break;
  }
  if (o.noise > 0) g.add({Kind::Noise, o.noise, 0.0, 0.0, 0.0, 7});
  return g;
}

}  // namespace emulator
