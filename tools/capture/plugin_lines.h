// What the plug-in's log lines tell the capture, read one line at a time:
// the port it opened, the device's state, the lines that explain a failure
// and a device read one request at a time; and each line as the user is
// told it. Knows no hook and no lock: the hook sink feeds it under its own.
#pragma once

#include <string>
#include <vector>

#include "polled_device.h"

namespace capture {

// What the plug-in's log said about the device, by the lines it is known by.
enum class DeviceState { kStreaming, kDisconnected, kSilent };

class PluginLines {
 public:
  // What one line means for the capture.
  struct Read {
    std::string told;         // the line as the user reads it
    bool sayAlways = false;   // said without -v too (settings, a polled rate)
    bool realigned = false;   // the stream was realigned: mark the buffer
    bool stateChanged = false;
  };
  Read Take(const char* text);
  // Connect succeeded: streaming, and no polled device until a line names one.
  void Connected();

  // A -d run: the plug-in's port is a link to `device`, so its lines name
  // the device beside the port, and the fix is another -d, not the .cfg. A
  // copy of the plug-in (Windows) reads `copySettings` in place of the user's
  // `userSettings`: its lines name the user's.
  void SetDevice(const std::string& device, const std::string& copySettings,
                 const std::string& userSettings);
  void ForgetExplanations() { explanations_.clear(); }

  const std::string& Port() const { return port_; }  // as "Opened port" named it
  DeviceState State() const { return state_; }
  const std::string& StateLine() const { return stateLine_; }  // the line that ended kStreaming
  // The lines that explain a failure (settings file, ports, the handshake's
  // end), in order, as told.
  const std::vector<std::string>& Explanations() const { return explanations_; }
  const PolledDevice& Polled() const { return polled_; }

 private:
  std::string Told(const char* text) const;

  std::string port_;
  DeviceState state_ = DeviceState::kStreaming;
  std::string stateLine_;
  std::vector<std::string> explanations_;
  PolledDevice polled_{};
  std::string device_;  // -d's device; empty when the .cfg's port is used
  std::string copySettings_, userSettings_;
};

}  // namespace capture
