#include "scan.h"

#include <cstdio>
#include <string>

#include "acquisition.h"
#include "capture_session.h"
#include "capture_summary.h"
#include "common/plugin_library.h"
#include "device_link.h"
#include "exit_codes.h"
#include "sample_rates.h"
#include "serial_ports.h"

#ifdef _WIN32
// Lean: the printer API's DeviceCapabilities macro would rename the host's record.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace capture {
namespace {

std::string PluginPath(const Options& o) {
  return o.plugin.empty() ? DefaultPluginPath() : o.plugin;
}

// How long a probe listens for the stream: long enough to tell a v4's pace
// from a v3's (kPaceMinSeconds), and to see that a legacy-mode Bus Pirate 5
// sends nothing.
constexpr uint32_t kListenMs = 3000;
// A v3's UART paces its stream just below 5720/s; a v4's runs well above.
constexpr double kV4Above = 1.05;

// What streamed, named by its pace.
std::string NameByStream(double seconds, uint64_t samples, const StreamPace& pace) {
  char text[320];  // the longest name below is 220 characters
  if (samples == 0) {
    std::snprintf(
        text, sizeof text,
        "a Bus Pirate 5/5XL/6 in legacy binary mode: it answers the handshake but cannot "
        "stream (no sample in %.1f s); select the BBIO2 binary mode with `binmode` and use "
        "the device's second COM port (its exit command was sent)",
        seconds);
    return text;
  }
  if (pace.seconds < kPaceMinSeconds)
    return "a Bus Pirate v3 or v4 (it streamed too briefly to tell which); returned to its "
           "terminal mode";
  double rate = pace.Rate();
  std::snprintf(text, sizeof text,
                "a Bus Pirate %s, streaming at %.0f samples/s; returned to its terminal mode",
                rate > kSampleRate * kV4Above ? "v4" : "v3", rate);
  return text;
}

// The plug-in's own handshake decides; a device that answered streams for a
// moment in free-run, which tells the models apart, and the plug-in's
// Disconnect sends 0x0F 0x0F, so it is back in its terminal mode afterwards.
std::string Handshake(PluginLibrary& p, const Options& o) {
  CaptureSession& s = CaptureSession::Get();
  s.Start(1024, 0, o.verbose);
  s.ForgetExplanations();
  Options freeRun = o;
  freeRun.mode = common::kFreeRunMode;
  CaptureInfo info =
      Prepare(p, freeRun);  // the host's opening sequence: the plug-in reads its .cfg here
  bool answered = p.Connect() == 0;
  std::string text = s.ConnectText();
  std::string name;
  if (answered && text.find("(binary interface)") != std::string::npos) {
    name = "a " + text + ", which streams";  // the plug-in named it from the device's answer
  } else if (answered) {
    Apply(p, info);
    s.Start(1024, ~size_t{0}, o.verbose);
    p.Run(1);
    s.WaitComplete(kListenMs);
    p.Run(0);
    name = NameByStream(kListenMs / 1000.0, s.SamplesReceived(), s.WholeStream());
    // Only a v3's UART paces its stream by the link's speed.
    if (name.find("Bus Pirate v3") != std::string::npos) {
      name += "; --samplerate " + DescribeOffered(OfferedRates(p));
    }
  }
  p.Disconnect();
  if (answered) return name;
  if (text.find("legacy binary mode") != std::string::npos)
    return "a Bus Pirate 5/5XL/6 in legacy binary mode, which cannot stream; the plug-in says: " +
           text;
  return "no Bus Pirate (" + text + ")";
}

#ifdef _WIN32
// The plug-in opens the port its .cfg names, so each port gets a copy of it
// in a folder of its own beside such a .cfg; the user's files stay as they are.
std::string ProbeOne(const Options& o, const SerialPortEntry& port) {
  char full[MAX_PATH];
  if (!SearchPathA(nullptr, PluginPath(o).c_str(), nullptr, MAX_PATH, full, nullptr))
    return "not probed: cannot find " + PluginPath(o);
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  std::string folder = std::string(tmp) + "voltlink-probe-" +
                       std::to_string(GetCurrentProcessId()) + "-" + std::to_string(port.comNumber);
  std::string dll = folder + "\\voltlink.dll", cfg = folder + "\\voltlink.cfg";
  std::string answer = "not probed: cannot make " + folder;
  if (CreateDirectoryA(folder.c_str(), nullptr) && CopyFileA(full, dll.c_str(), TRUE)) {
    if (std::FILE* f = std::fopen(cfg.c_str(), "w")) {
      std::fprintf(f, "{ \"ComPortNumber\" : %d }\n", port.comNumber);
      std::fclose(f);
      PluginLibrary p{};
      std::string error;
      answer = LoadPlugin(dll, p, error) ? Handshake(p, o) : "not probed: " + error;
      UnloadPlugin(p);
    }
  }
  DeleteFileA(cfg.c_str());
  DeleteFileA(dll.c_str());
  RemoveDirectoryA(folder.c_str());
  return answer;
}
#else
std::string ProbeOne(const Options& o, const SerialPortEntry& port) {
  static PluginLibrary p{};
  std::string error;
  if (!p.module && !LoadPlugin(PluginPath(o), p, error)) return "not probed: " + error;
  DeviceLink link;
  if (!link.Make(port.device, PluginPath(o), error)) return error;
  return Handshake(p, o);
}
#endif

}  // namespace

int Scan(const Options& o) {
  std::vector<SerialPortEntry> ports = ListSerialPorts();
  std::string names;
  for (const SerialPortEntry& port : ports) names += (names.empty() ? "" : ", ") + port.name;
  std::printf("Serial ports on this machine: %s\n", names.empty() ? "none found" : names.c_str());
  if (!o.probe) return kOk;
  for (const SerialPortEntry& port : ports) {
    std::string where = port.device != port.name ? " (" + port.device + ")" : "";
    std::printf("%s%s: %s\n", port.name.c_str(), where.c_str(), ProbeOne(o, port).c_str());
    std::fflush(stdout);
  }
  return kOk;
}

}  // namespace capture
