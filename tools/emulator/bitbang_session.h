// The emulator's event loop for the units that speak the bitbang protocol (v3,
// v4, the 5's legacy mode; bp5_session.h plays the binary interface): moves
// bytes between the pty and the protocol, paces the sample stream and plays
// the requested faults.
#ifndef VOLTLINK_EMULATOR_BITBANG_SESSION_H
#define VOLTLINK_EMULATOR_BITBANG_SESSION_H

#include <signal.h>

#include <csignal>
#include <cstdint>
#include <string>

#include "bitbang_protocol.h"
#include "byte_faults.h"
#include "common/pty_port.h"
#include "event_log.h"
#include "options.h"
#include "packetizer.h"
#include "sample_stream.h"

namespace emulator {

class BitbangSession {
 public:
  BitbangSession(const Options& o, common::Pty& pty, EventLog& log, const Clock& clock);

  // Returns once `stop` is set (checked whenever a signal in `wait_mask`'s
  // complement interrupts the wait), at --max-time, or after a hangup.
  void run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);

 private:
  bool step(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask);
  bool check_faults(double now);
  void pump(double now);
  void bridge(double now);
  void make(std::size_t samples, double now);
  void deliver(double now);
  void lose_backlog();
  void drop(std::uint64_t samples);
  void flush();
  bool replies_may_go() const;
  bool wait(double now, const sigset_t& wait_mask);
  double timeout(double now) const;
  bool receive();
  void react(const Reaction& r, Mode before, double now);
  void send_reply(const std::string& reply);
  bool rebooting(double now) const { return reboot_until_ >= 0.0 && now < reboot_until_; }
  bool busy(double now) const { return now < busy_until_; }
  bool waits_for_reader() const;
  bool holding_stream(double now) const { return late_until_ >= 0.0 && now < late_until_; }
  bool stream_may_go(double now) const { return !holding_stream(now) || !late_byte_sent_; }
  void finish_reboot(double now);
  void release_delayed(double now);
  void begin_stream();
  void end_stream();
  void summary();
  void set_brg(int brg);
  double device_baud() const;
  std::string as_host_hears(const std::string& bytes);
  std::string as_device_hears(const std::string& bytes);

  Options opt_;
  const ModelTraits& traits_;
  common::Pty& pty_;
  EventLog& log_;
  const Clock& clock_;
  BitbangProtocol proto_;
  SampleStream stream_;
  ByteFaults faults_;
  Packetizer packets_;      // made, not yet handed to the port
  std::string stream_out_;  // handed to the port, not yet taken by it
  std::string reply_out_;
  std::uint64_t rx_bytes_ = 0;
  std::uint64_t stream_bytes_ = 0;
  std::uint64_t overruns_ = 0;  // stream bytes lost
  std::uint64_t bytes_at_start_ = 0;
  std::uint64_t overruns_at_start_ = 0;
  double first_stream_ = -1.0;
  bool muted_ = false;
  // A v3 rebooting after 0x0F: up again (banner) at this time, -1: not rebooting.
  double reboot_until_ = -1.0;
  std::uint64_t lost_in_reboot_ = 0;
  // --reply-delay-ms: the answer held back and when it leaves, and when the
  // device takes its next byte.
  std::string delayed_reply_;
  double delayed_at_ = -1.0;
  double busy_until_ = -1.0;
  // --uart-bridge: when the text began, and how many of its bytes are due.
  double bridge_from_ = -1.0;
  std::uint64_t bridged_ = 0;
  // --first-byte-late: the first stream's bytes after its first wait until
  // then; -1: no wait.
  double late_until_ = -1.0;
  bool late_byte_sent_ = false;
  // A v3's UART: its baud register as `b` and the reboot leave it.
  int brg_;
  std::uint64_t garbled_in_ = 0;
};

}  // namespace emulator

#endif
