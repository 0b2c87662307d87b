// Frames of the Bus Pirate 5/5XL/6 binary interface off the port, one at a
// time, and how long a reply is awaited: for the connect probe and the
// polling session alike.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "protocol/bpio_wire.h"
#include "protocol/cobs.h"

namespace voltlink::session {

// One request in flight, its reply awaited as long as the firmware itself
// waits for the rest of a frame, and a margin for the USB round trip and a
// busy host: a reply that has not come by then is not coming.
constexpr uint64_t kReplyBoundMs = bpio::kRequestTimeoutMs + 200;
// The reply to a status request for the ADC alone as it comes on the line:
// COBS adds one byte, the delimiter one more. Asking for exactly that much
// lets the read end the moment the reply is in.
constexpr uint32_t kAdcReplyFrameBytes =
    static_cast<uint32_t>(cobs::EncodedSize(bpio::kAdcReplyBytes) + 1);
// Draining the port ends after this long even if bytes keep coming.
constexpr uint64_t kLongestDrainMs = 2000;

// Frames off the port, one at a time. Bytes that came after a frame in the
// same read are kept for the next one.
class FrameReader {
 public:
  enum class Result { Frame, TimedOut, Cancelled, PortFailed };

  explicit FrameReader(platform::SerialPort& port) : port_(port), splitter_(bpio::kMaxFrameBytes) {}

  // The next frame (without its delimiter) into `frame`, asking the port
  // for `expect` bytes at a time; gives up at `deadlineMs`. A frame that
  // outgrows the firmware's limit is dropped whole and counted in `overlong`.
  Result Next(uint32_t expect, uint64_t deadlineMs, std::vector<uint8_t>* frame, int* overlong) {
    for (;;) {
      while (heldAt_ < heldEnd_) {
        const cobs::FrameSplitter::Event e = splitter_.Push(buffer_[heldAt_++]);
        if (e == cobs::FrameSplitter::Event::kOverlong) ++*overlong;
        if (e != cobs::FrameSplitter::Event::kFrame) continue;
        *frame = splitter_.frame();
        return Result::Frame;
      }
      if (platform::MonotonicMs() >= deadlineMs) {
        splitter_.Reset();
        return Result::TimedOut;
      }
      const uint32_t pending = static_cast<uint32_t>(splitter_.pending());
      uint32_t want = expect > pending ? expect - pending : 1;
      if (want > sizeof buffer_) want = sizeof buffer_;
      uint32_t got = 0;
      const platform::ReadResult r = port_.Read(buffer_, want, &got);
      heldAt_ = 0;
      heldEnd_ = got;
      if (r == platform::ReadResult::Failed) return Result::PortFailed;
      if (r == platform::ReadResult::Cancelled) return Result::Cancelled;
      // A pulled adapter (and, under Wine, a vanished device) answers every
      // read with nothing rather than an error.
      if (got == 0 && !port_.StillThere()) return Result::PortFailed;
    }
  }

  // Throws away everything waiting, until the line has been quiet for one
  // read's interval; returns how many bytes that was.
  uint32_t Drain() {
    uint32_t dropped = heldEnd_ - heldAt_ + static_cast<uint32_t>(splitter_.pending());
    heldAt_ = heldEnd_ = 0;
    splitter_.Reset();
    const uint64_t until = platform::MonotonicMs() + kLongestDrainMs;
    while (platform::MonotonicMs() < until) {
      uint32_t got = 0;
      if (port_.Read(buffer_, sizeof buffer_, &got) != platform::ReadResult::Ok || got == 0) break;
      dropped += got;
    }
    return dropped;
  }

 private:
  platform::SerialPort& port_;
  cobs::FrameSplitter splitter_;
  uint8_t buffer_[bpio::kMaxFrameBytes];
  uint32_t heldAt_ = 0;
  uint32_t heldEnd_ = 0;
};

}  // namespace voltlink::session
