// --device: the port for this run, whatever the .cfg names. Natively the
// plug-in reaches \\.\COMn as $VOLTLINK_SERIAL_DIR/comn, so a private
// folder where every comn leads to the device makes it the port. On Windows
// (-d COMn) the run loads a copy of the plug-in in a private folder beside a
// .cfg that is the user's with ComPortNumber set to n. The folder goes when
// this object does (on Windows after the copy is unloaded).
#pragma once

#include <string>

namespace capture {

class DeviceLink {
 public:
  DeviceLink() = default;
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;
  ~DeviceLink() { Remove(); }

  // Checks that `device` opens, then links it and points the plug-in (at
  // `plugin`) at it. False with `error` naming the device and the reason.
  bool Make(const std::string& device, const std::string& plugin, std::string& error);
  void Remove();
  const std::string& Device() const { return device_; }
  // The plug-in to load for the run: `plugin` as given, or its copy.
  const std::string& Plugin() const { return plugin_; }
  // With a copy, the settings file it reads and the user's it stands for
  // (the lines a user reads name the user's); empty without one.
  const std::string& CopySettings() const { return copySettings_; }
  const std::string& UserSettings() const { return userSettings_; }

 private:
  std::string folder_;
  std::string device_;
  std::string plugin_;
  std::string copySettings_, userSettings_;
};

// `path` made absolute against the working folder (links need that).
std::string Absolute(const std::string& path);

}  // namespace capture
