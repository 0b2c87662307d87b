// A Bus Pirate played on a pty by the latency benchmark itself, so that the
// moment each sample leaves the device is known exactly: it answers the
// bitbang handshake, and once the stream is started it plays a counter ramp
// on a schedule (first paced at the device rate, then short bursts with
// quiet in between), noting the time of every write. POSIX only.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

namespace soak {

struct Schedule {
  double streamSeconds = 5;   // paced at the device rate
  int bursts = 20;            // then this many bursts...
  int burstSamples = 16;      // ...of this many samples...
  int burstGapMs = 400;       // ...this far apart
};

class PtyDevice {
 public:
  // Opens the pty and keeps its slave open, so the master never reads EIO
  // while no client has the port. False with `error` set on failure.
  bool Open(std::string& error);
  ~PtyDevice();
  const std::string& SlavePath() const { return slave_; }

  // Serves the port until `stop` is set or `maxSeconds` pass; every write
  // of samples is noted in `times` as "<first index> <count> <ns>", the
  // time (CLOCK_MONOTONIC_RAW) taken as the write returned.
  void Serve(const Schedule& schedule, FILE* times, double maxSeconds,
             const volatile std::sig_atomic_t& stop);

 private:
  void OnByte(uint8_t byte, uint64_t now);
  void Play(uint64_t now);
  void WriteSamples(uint64_t count);
  void WriteAll(const void* data, size_t size);

  int master_ = -1;
  int slave_fd_ = -1;
  std::string slave_;
  Schedule schedule_;
  FILE* times_ = nullptr;
  bool streaming_ = false;
  uint64_t streamStart_ = 0;  // ns
  uint64_t sent_ = 0;         // samples written since the stream started
  int burstsSent_ = 0;
};

uint64_t RawNowNs();

}  // namespace soak
