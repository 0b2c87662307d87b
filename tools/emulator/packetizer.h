// How a USB link hands the device's bytes to the host: in packets (or in
// the larger bursts a driver collects), with a partial one sent once no
// new byte has come for a while.
#ifndef VOLTLINK_EMULATOR_PACKETIZER_H
#define VOLTLINK_EMULATOR_PACKETIZER_H

#include <cstddef>
#include <string>

namespace emulator {

class Packetizer {
 public:
  // packet_bytes 0: every byte leaves as soon as it is made.
  Packetizer(std::size_t packet_bytes, double idle_flush_s)
      : packet_(packet_bytes), idle_(idle_flush_s) {}

  void push(const std::string& bytes, double now);
  // Moves every whole packet, and a partial one idle long enough, to out.
  void take_ready(double now, std::string& out);
  // Seconds from now until the partial packet leaves; negative: none held.
  double until_flush(double now) const;
  bool empty() const { return pending_.empty(); }
  void clear() { pending_.clear(); }
  std::size_t packet_bytes() const { return packet_; }

 private:
  std::size_t packet_;
  double idle_;
  std::string pending_;
  double last_push_ = 0.0;
};

}  // namespace emulator

#endif
