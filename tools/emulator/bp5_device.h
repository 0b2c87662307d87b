// The Bus Pirate 5/5XL/6 in its binary mode ("BPIO2"), free of I/O: the
// firmware's read loop (bpio.c), its answers and their timing, on the
// emulator's clock. Bytes the host writes go in with the time they came;
// the frames the device sends come out at the time the host can have them.
//
// The timing, from the firmware run over a model of its USB (the device
// facts): the host's bytes reach the firmware at the next USB frame; an
// ADC request is answered `service_s` (1.08 ms) after that, other answers
// at once; a reply reaches the host at the next USB frame after it is
// written. One request in flight then costs three frames: about 333/s.
#ifndef VOLTLINK_EMULATOR_BP5_DEVICE_H
#define VOLTLINK_EMULATOR_BP5_DEVICE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "protocol/bpio_device.h"
#include "waveform/waveform.h"

namespace emulator {

struct Bp5Config {
  int pin = 0;                 // the IO pin that carries the signal
  waveform::Generator signal;  // in counts of 6.6/1024 V, over time
  // mV of every pin but `pin`: steady, each its own, so a reader that takes
  // the wrong pin sees it at once.
  std::array<double, bpio::kPinCount> steady_mv{400, 800, 1200, 1600, 2000, 2400, 2800, 3200};
  double service_s = 0.00108;  // an ADC request's answer, after its last USB frame
  double quick_s = 0.00005;    // any other answer (no ADC sweep)
  double usb_frame_s = 0.001;  // 0: no frame pacing
  uint8_t hardware_major = 5;  // what a Version query reports
  uint8_t hardware_minor = 10;
  std::set<uint64_t> error_at;  // ADC requests (from 1) answered with an error frame
  std::set<uint64_t> cut_at;    // ADC requests (from 1) whose reply is cut short
  bool stale_reply = false;     // a reply from an earlier run waits for the first open
};

class Bp5Device {
 public:
  using Sink = std::function<void(const char* kind, const std::string& details)>;

  Bp5Device(const Bp5Config& config, Sink log);

  // Bytes the host wrote, at `now` (seconds on the emulator's clock).
  void host_wrote(const uint8_t* data, size_t size, double now);
  // The host opened or closed the port. A reply it left unread stays in the
  // device until the next open.
  void host_opened(double now);
  void host_closed(double now);

  // Runs the firmware up to `now`.
  void advance(double now);
  // Bytes the host can have by `now`, in order; empty while the port is closed.
  std::string take_due(double now);
  // When advance or take_due has something to do next (seconds), or a
  // negative value when nothing is pending.
  double next_event() const;

  bool crashed() const { return crashed_; }
  uint64_t requests() const { return requests_; }
  uint64_t replies() const { return replies_; }
  uint64_t errors() const { return errors_; }

 private:
  struct Outgoing {
    double due;
    std::string bytes;
  };

  double frame_after(double t) const;
  double firmware_next() const;
  void firmware_step(double t);
  void handle_frame(const std::vector<uint8_t>& frame, double t);
  void handle_status(const bpio::Request& request, double t);
  void handle_other(const bpio::Request& request, double t);
  void reply(const std::vector<uint8_t>& flatbuffer, double t, double service,
             const std::string& what);
  void send(const std::vector<uint8_t>& frame, double t, double service, const std::string& what);
  void error(const char* text, double t);
  void crash(const std::string& why);
  std::array<uint32_t, bpio::kPinCount> sweep(double t) const;

  Bp5Config config_;
  Sink log_;
  std::deque<std::pair<double, std::string>> incoming_;  // written, not yet in a USB frame
  std::string fifo_;  // in the device, not yet read by the firmware
  double fifo_since_ = 0.0;
  double busy_until_ = 0.0;  // the firmware is answering until then
  bool reading_ = false;     // a frame has begun
  double read_start_ = 0.0;
  std::vector<uint8_t> frame_;
  std::deque<Outgoing> out_;
  bool open_ = false;
  bool hold_noted_ = false;  // the log said a reply waits for the next open
  bool crashed_ = false;
  uint64_t requests_ = 0;  // ADC status requests answered or refused
  uint64_t replies_ = 0;
  uint64_t errors_ = 0;
};

}  // namespace emulator

#endif
