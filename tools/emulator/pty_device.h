// A Bus Pirate played on a pty by a tool itself, for the benchmarks that
// must know when each byte left the device or feed it as fast as the port
// takes it: the pty and the emulated device's side of the protocol, which
// answers the host. What the stream carries, and when, is the driver's.
// POSIX only.
#pragma once

#include <cstddef>
#include <string>

#include "common/pty_port.h"
#include "emulator/bitbang_protocol.h"

namespace common {

class PtyDevice {
 public:
  // A v3 already in bitbang mode that stays there: a reset (0x0F) outside
  // the stream is taken but not played, so every Connect finds the device
  // as the first did and the benchmarks measure the link, not the prompt.
  PtyDevice();

  bool Open(std::string& error) { return pty_.open(error); }
  // Points `path` at the slave, replacing a symlink already there.
  bool Link(const std::string& path, std::string& error) { return pty_.link(path, error); }
  const std::string& SlavePath() const { return pty_.slave_path(); }

  struct Events {
    bool started = false;   // the host started the stream
    bool stopped = false;   // the host stopped it
    bool writable = false;  // the port takes more (only when asked for)
  };
  // Waits up to `timeoutMs` for the host's bytes (and for room to write when
  // `wantWrite`); answers what came in.
  Events Poll(int timeoutMs, bool wantWrite = false);
  bool Streaming() const { return protocol_.mode() == emulator::Mode::Streaming; }

  // All of it, waiting for room: nothing is ever dropped.
  void WriteAll(const void* data, std::size_t size);
  // What the port takes now, without waiting.
  std::size_t WriteSome(const void* data, std::size_t size);

 private:
  void Take(unsigned char byte, Events& events);

  Pty pty_;
  emulator::BitbangProtocol protocol_;
};

}  // namespace common
