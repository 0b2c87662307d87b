// The latency benchmark's device: the played Bus Pirate (emulator/pty_device.h)
// driven on a fixed schedule, so that the moment each sample leaves the
// device is known exactly. Once the stream is started it plays the counter
// ramp, first paced at the device rate, then in short bursts with quiet in
// between, noting the time of every write. POSIX only.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "emulator/pty_device.h"
#include "emulator/sample_stream.h"

namespace soak {

struct Schedule {
  double streamSeconds = 5;  // paced at the device rate
  int bursts = 20;           // then this many bursts...
  int burstSamples = 16;     // ...of this many samples...
  int burstGapMs = 400;      // ...this far apart
};

class ScheduledDevice {
 public:
  ScheduledDevice();
  // Opens the pty; false with `error` set on failure.
  bool Open(std::string& error) { return device_.Open(error); }
  const std::string& SlavePath() const { return device_.SlavePath(); }

  // Serves the port until `stop` is set or `maxSeconds` pass; every write
  // of samples is noted in `times` as "<first index> <count> <ns>", the
  // time (ClockNs, as the host side's) taken as the write returned.
  void Serve(const Schedule& schedule, FILE* times, double maxSeconds,
             const volatile std::sig_atomic_t& stop);

 private:
  void Play(uint64_t now);
  void WriteSamples(uint64_t count);

  common::PtyDevice device_;
  emulator::SampleStream ramp_;
  Schedule schedule_;
  FILE* times_ = nullptr;
  bool playing_ = false;
  uint64_t streamStart_ = 0;  // ns
  uint64_t sent_ = 0;         // samples written since the stream started
  int burstsSent_ = 0;
};

}  // namespace soak
