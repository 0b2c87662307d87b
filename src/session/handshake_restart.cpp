#include "session/handshake_restart.h"

#include "protocol/bitbang_wire.h"

namespace voltlink::session {

namespace {
// Two of a Windows driver's bursts, dozens of banners: about 0.7 s of a
// stream that never stops.
constexpr uint32_t kDrainBoundBytes = 8192;
}  // namespace

HandshakeBudget::HandshakeBudget()
    : left_(bitbang::kHandshakeAttempts), drainLeft_(kDrainBoundBytes) {}

bool HandshakeBudget::AfterReply(uint32_t bytes) {
  --left_;
  if (bytes > 0) {
    heard_ = true;
    return false;
  }
  if (!heard_ || freshCounts_ == kFreshCounts) return false;
  // The zero of this silent attempt is the first the restarted prompt counted.
  heard_ = false;
  ++freshCounts_;
  left_ = bitbang::kHandshakeAttempts - 1;
  return true;
}

uint32_t HandshakeBudget::Drain(platform::SerialPort& port) {
  // Reads of an attempt's size end under the same 90 ms total timeout, so
  // the drain ends that long after the device's last byte.
  char chunk[bitbang::kBitbangAnswerBytes];
  uint32_t drained = 0;
  while (drainLeft_ >= sizeof chunk) {
    uint32_t got = 0;
    if (port.Read(chunk, sizeof chunk, &got) != platform::ReadResult::Ok) got = 0;
    drained += got;
    drainLeft_ -= got;
    if (got < sizeof chunk) break;
  }
  return drained;
}

}  // namespace voltlink::session
