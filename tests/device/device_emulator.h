// The device emulator as a child process, its pty reachable as a COM port:
// natively through $VOLTLINK_SERIAL_DIR/com<n>, under Wine through
// dosdevices/com<n>. Stopped by its PID when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace device_test {

class DeviceEmulator {
 public:
  // Starts the emulator with `args`, linking its pty as `link` and logging
  // into `logPath`; returns once it has announced the pty. Aborts the test
  // (ADD_FAILURE, pid -1) when it does not start.
  DeviceEmulator(const std::vector<std::string>& args, const std::string& link,
                 const std::string& logPath);
  ~DeviceEmulator();
  DeviceEmulator(const DeviceEmulator&) = delete;
  DeviceEmulator& operator=(const DeviceEmulator&) = delete;

  bool started() const { return pid_ > 0; }
  std::string Log() const;
  // Every byte the device received, in order (the log's rx lines).
  std::string Received() const;
  // Waits until the log holds `text`; false after `timeoutMs`.
  bool WaitForLog(const std::string& text, int timeoutMs) const;
  void Stop();

 private:
  pid_t pid_ = -1;
  std::string logPath_;
};

// A fresh directory under /tmp, removed with everything in it when the
// object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace device_test
