// COBS framing as the Bus Pirate 5/5XL/6 binary interface uses it: each
// message is COBS-encoded (so it holds no 0x00) and ended by one 0x00.
// Knows no OS and nothing of the messages inside the frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cobs {

constexpr uint8_t kDelimiter = 0x00;
// A code byte covers at most 254 data bytes; a run that long needs no zero
// after it, so the group ends without one.
constexpr size_t kLongestRun = 254;

// The most bytes the encoding of `size` bytes takes, without the delimiter.
constexpr size_t EncodedSize(size_t size) { return size + size / kLongestRun + 1; }

// `data` COBS-encoded, followed by the delimiter: one frame, ready to write.
// A run of 254 non-zero bytes that ends the data gets no empty group after
// it (as the firmware's encoder does).
std::vector<uint8_t> EncodeFrame(const uint8_t* data, size_t size);

// Decodes the bytes of one frame, without its delimiter, into `out`.
// False (and `out` unspecified) when they are no COBS encoding: empty (a lone
// delimiter), a 0x00 inside, or a code byte that runs past the end.
bool Decode(const uint8_t* frame, size_t size, std::vector<uint8_t>* out);

// Cuts a byte stream into frames at each delimiter. A frame that grows past
// `max_frame_bytes` without one is reported once and its bytes are dropped up
// to and including the next delimiter, so one bad frame costs only itself.
class FrameSplitter {
 public:
  enum class Event {
    kNone,      // the byte was kept; no frame ends here
    kFrame,     // a frame ended: frame() holds its bytes, without the delimiter
    kOverlong,  // the frame outgrew the limit; dropped up to the next delimiter
  };

  explicit FrameSplitter(size_t max_frame_bytes) : max_(max_frame_bytes) {}

  Event Push(uint8_t byte);
  // The last frame; valid until the next Push.
  const std::vector<uint8_t>& frame() const { return frame_; }
  // Bytes of an unfinished frame held so far.
  size_t pending() const { return pending_.size(); }
  // Forgets any unfinished frame (after a timeout, or a port reopened).
  void Reset();

 private:
  size_t max_;
  bool dropping_ = false;
  std::vector<uint8_t> pending_;
  std::vector<uint8_t> frame_;
};

}  // namespace cobs
