// The handshake across a device restart. A Bus Pirate v3 reboots on the
// exit command that ends every connection: for about 30 ms it loses all it
// receives, then prints its banner, and only then does its prompt count
// zeros, from 0. A Connect that follows a Disconnect at once sends its
// first zeros into that reboot. Waiting a fixed time would slow every
// Connect and still miss a slower device, so the handshake watches the line
// instead: text that is not an answer, followed by silence, is a prompt that
// has just started counting, and the attempts are counted afresh from there.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace voltlink::session {

// How many more attempts the handshake makes, and how much text it may
// still drop.
class HandshakeBudget {
 public:
  HandshakeBudget();

  // A device that never answers, or one that keeps answering wrong, gets
  // exactly the attempts a prompt needs; the fresh counts after a restart
  // are bounded so a device that talks and pauses forever still ends.
  static constexpr int kFreshCounts = 3;

  bool AnotherAttempt() const { return left_ > 0; }
  // After an attempt that was not accepted, with the bytes its reply (and
  // what Drain dropped after it) brought. True when the count started afresh.
  bool AfterReply(uint32_t bytes);

  // Reads and drops what the device sends until the line has been quiet for
  // one attempt's read timeout (a banner, the tail of a stream); returns how
  // many bytes that was. A few kilobytes over the whole handshake at most
  // (a banner is 137 bytes, a driver's burst about 4 KB), so a device that
  // never stops talking costs well under a second.
  uint32_t Drain(platform::SerialPort& port);

 private:
  int left_;
  int freshCounts_ = 0;
  bool heard_ = false;  // the device sent something since the last fresh count
  uint32_t drainLeft_;
};

}  // namespace voltlink::session
