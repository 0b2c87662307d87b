// --device on the native build: the plug-in reaches \\.\COMn as
// $VOLTLINK_SERIAL_DIR/comn, so a private folder where every comn leads to
// the device makes it the port whatever the .cfg names. The folder goes
// when this object does.
#pragma once

#include <string>

namespace capture {

class DeviceLink {
 public:
  DeviceLink() = default;
  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;
  ~DeviceLink() { Remove(); }

  // Checks that `device` opens, then links it and points the plug-in at it.
  // False with `error` naming the device and the OS's reason.
  bool Make(const std::string& device, std::string& error);
  void Remove();
  const std::string& Device() const { return device_; }
  // False on Win32, where the .cfg's COM number is the only way to a port.
  static bool Supported();

 private:
  std::string folder_;
  std::string device_;
};

// `path` made absolute against the working folder (links need that).
std::string Absolute(const std::string& path);

}  // namespace capture
