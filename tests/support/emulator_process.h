// The one way native tests start the device emulator: a child process whose
// pty a test talks to the way the plug-in would (the slave end, raw,
// non-blocking) or links as COM<n> with --link. Stopped by its PID when the
// object goes. (Win32 cases get theirs from tests/devices/run_wine_device.sh.)
#ifndef VOLTLINK_TESTS_EMULATOR_PROCESS_H
#define VOLTLINK_TESTS_EMULATOR_PROCESS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace emutest {

using Args = std::vector<std::string>;

// Exit status, stdout and stderr of a run expected to end by itself.
struct RunResult {
  int status = -1;  // as from waitpid; -1 if it had to be killed
  std::string out;
  std::string err;
};
RunResult run_to_exit(const Args& args, double limit_s = 5.0);

class Emulator {
 public:
  // Starts the emulator with `args` plus --log into `log_path` (by default
  // a file in a private directory) and waits for its "PTY /dev/pts/N" line.
  // Throws on failure.
  explicit Emulator(const Args& args, const std::string& log_path = "");
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  const std::string& slave() const { return slave_; }
  const std::string& dir() const { return dir_.path(); }
  std::string log() const;
  // Every byte the device received, in order (the log's rx lines).
  std::string received() const;
  // Waits until the log holds `text`; false after `timeout_ms`.
  bool wait_for_log(const std::string& text, int timeout_ms) const;
  // SIGTERM and wait; returns the waitpid status.
  int stop();
  // Waits for it to end by itself; false if it is still running then.
  bool wait_exit(double limit_s, int* status);

 private:
  pid_t pid_ = -1;
  testing_support::TempDir dir_{"voltlink-emutest"};
  std::string log_path_;
  std::string slave_;
};

class Port {
 public:
  explicit Port(const std::string& path);
  ~Port();
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  int fd() const { return fd_; }
  // Sets both speeds, as a host's port does (115200, 1000000, 2000000).
  void set_speed(std::uint32_t baud);
  void send(const std::string& bytes);
  // Reads until `n` bytes arrived or `limit_s` passed.
  std::string read_n(std::size_t n, double limit_s = 3.0);
  // An answer of `expected` bytes and whatever follows it closely: what a
  // host would see in reply to one command.
  std::string read_reply(std::size_t expected, double quiet_s = 0.1);
  // Reads until nothing has arrived for `quiet_s`, at most `limit_s`.
  std::string read_until_quiet(double quiet_s = 0.1, double limit_s = 3.0);

 private:
  int fd_ = -1;
};

// Big-endian 16-bit samples; a trailing odd byte is ignored.
std::vector<std::uint16_t> samples(const std::string& bytes);
// A "key=N" field of the log's summary line; -1 when missing.
long long summary_field(const std::string& log, const std::string& key);
// Log lines of one kind, without their time stamps.
std::vector<std::string> log_events(const std::string& log, const std::string& kind);

}  // namespace emutest

#endif
