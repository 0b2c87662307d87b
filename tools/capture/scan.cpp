#include "scan.h"

#include <cstdio>
#include <string>

#include "acquisition.h"
#include "capture_session.h"
#include "device_link.h"
#include "exit_codes.h"
#include "common/plugin_library.h"
#include "serial_ports.h"

#ifdef _WIN32
// Lean: the printer API's DeviceCapabilities macro would rename the host's record.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace capture {
namespace {

std::string PluginPath(const Options& o) { return o.plugin.empty() ? DefaultPluginPath() : o.plugin; }

// The plug-in's own handshake decides; its Disconnect sends 0x0F 0x0F, so a
// Bus Pirate that answered is back in its terminal mode afterwards.
std::string Handshake(PluginLibrary& p, const Options& o) {
  CaptureSession::Get().Start(1024, 0, o.verbose);
  Prepare(p, o);  // the host's opening sequence: the plug-in reads its .cfg here
  bool answered = p.Connect() == 0;
  std::string text = CaptureSession::Get().ConnectText();
  p.Disconnect();
  if (answered) return "a Bus Pirate answered (returned to its terminal mode)";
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
  std::string folder = std::string(tmp) + "voltlink-probe-" + std::to_string(GetCurrentProcessId()) +
                       "-" + std::to_string(port.comNumber);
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
  if (!link.Make(port.device, error)) return error;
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
