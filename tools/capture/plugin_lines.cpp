#include "plugin_lines.h"

#include <cctype>
#include <cstring>

#include "com_port_settings.h"
#include "host_records/log_words.h"

namespace capture {
namespace {

using namespace voltlink::words;

constexpr const char* kSettingsPrefix = "Settings";
// The plug-in's lines that say why a connect or a settings file failed.
constexpr const char* kExplainingPrefixes[] = {
    "Settings file ",     "Settings: ",      "Settings could not",
    "Could not get .cfg", "Failed opening ", "Serial ports on this machine",
    "Not a Bus Pirate",   "Could not start",
};
// More than a capture ever needs to explain itself; a flood stays bounded.
constexpr size_t kMaxExplanations = 16;

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool Explains(const char* text) {
  for (const char* prefix : kExplainingPrefixes)
    if (StartsWith(text, prefix)) return true;
  return false;
}

// A plug-in line that names the port \\.\COMn, told for a -d run: the
// device beside the port it reached through the link, and the fix that
// applies (the .cfg's port is not the one in use).
std::string ForDevice(const std::string& line, const std::string& device) {
  static const char kPort[] = "\\\\.\\COM";
  static const char kCfgFix[] = " Change configuration (.cfg file) and restart.";
  size_t port = line.find(kPort);
  if (device.empty() || port == std::string::npos) return line;
  if (ComNumberOf(device) > 0) {
    // Windows: the device is that port; only the fix differs.
    std::string told = line;
    if (size_t fix = told.find(kCfgFix); fix != std::string::npos)
      told.replace(fix, std::strlen(kCfgFix),
                   " Check that -d names the Bus Pirate's port (--scan --probe finds it).");
    return told;
  }
  size_t end = port + std::strlen(kPort);
  while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
  std::string told = line.substr(0, port) + device + " (the plug-in's " +
                     line.substr(port, end - port) + ")" + line.substr(end);
  if (size_t fix = told.find(kCfgFix); fix != std::string::npos)
    told.replace(fix, std::strlen(kCfgFix),
                 " Check that -d names the Bus Pirate's device (--scan --probe finds it).");
  return told;
}

}  // namespace

void PluginLines::SetDevice(const std::string& device, const std::string& copySettings,
                            const std::string& userSettings) {
  device_ = device;
  copySettings_ = copySettings;
  userSettings_ = userSettings;
}

std::string PluginLines::Told(const char* text) const {
  std::string told = Explains(text) ? ForDevice(text, device_) : text;
  if (size_t at = copySettings_.empty() ? std::string::npos : told.find(copySettings_);
      at != std::string::npos)
    told.replace(at, copySettings_.size(), userSettings_);
  return told;
}

PluginLines::Read PluginLines::Take(const char* text) {
  Read read;
  // A device read one request at a time (a Bus Pirate 5/6) names the
  // readings a second it gets: the signal's real bandwidth, far below the
  // 5720 samples/s the outputs count at, which a user must know to read the
  // trace.
  const bool rateLine = TakePolledLine(text, polled_) && polled_.readingsPerSecond > 0;
  read.told = Told(text);
  // A settings file that is not used as written, and the readings a second
  // of a polled device, are said at once, -v or not.
  read.sayAlways = StartsWith(text, kSettingsPrefix) || rateLine;
  if (Explains(text) && explanations_.size() < kMaxExplanations) explanations_.push_back(read.told);
  read.realigned = StartsWith(text, kRealigned);
  if (StartsWith(text, kOpenedPort)) {
    port_ = text + std::strlen(kOpenedPort);
    if (!port_.empty() && port_.back() == '.') port_.pop_back();
  }
  const DeviceState was = state_;
  if (std::strcmp(text, kReadError) == 0) state_ = DeviceState::kDisconnected;
  else if (StartsWith(text, kNoSamples) && state_ == DeviceState::kStreaming)
    state_ = DeviceState::kSilent;
  if (state_ != was) {
    stateLine_ = text;
    read.stateChanged = true;
  }
  return read;
}

void PluginLines::Connected() {
  polled_ = {};
  state_ = DeviceState::kStreaming;
}

}  // namespace capture
