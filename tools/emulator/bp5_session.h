// The emulator's event loop for the Bus Pirate 5/5XL/6 in its binary mode:
// moves the host's bytes into the device model and its frames out when
// they are due, follows the host opening and closing the port (inotify on
// the pty's slave), and plays the requested faults.
#ifndef VOLTLINK_EMULATOR_BP5_SESSION_H
#define VOLTLINK_EMULATOR_BP5_SESSION_H

#include <signal.h>

#include <csignal>
#include <string>

#include "bp5_device.h"
#include "common/pty_port.h"
#include "event_log.h"
#include "options.h"

namespace emulator {

// The device model the options describe.
Bp5Config bp5_config(const Options& o);

class Bp5Session {
 public:
  Bp5Session(const Options& o, common::Pty& pty, EventLog& log, const Clock& clock);
  ~Bp5Session();

  // False, with the reason, when the host's opens cannot be followed.
  bool watching(std::string& error) const;

  // Returns once `stop` is set, at --max-time, or after a hangup.
  void run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);

 private:
  bool step(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);
  bool check_faults(double now);
  void deliver(double now);
  bool wait(double now, const sigset_t& wait_mask);
  void watch_opens();
  bool receive();
  void summary();

  Options opt_;
  common::Pty& pty_;
  EventLog& log_;
  const Clock& clock_;
  Bp5Device device_;
  int watch_fd_ = -1;
  std::string watch_error_;
  int clients_ = 0;  // the host's open handles on the slave
  std::string out_;  // due to the host, not yet taken by the pty
  std::uint64_t rx_bytes_ = 0;
  double first_request_ = -1.0;
  bool muted_ = false;
  bool crash_noted_ = false;
};

}  // namespace emulator

#endif
