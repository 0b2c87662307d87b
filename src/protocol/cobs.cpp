#include "protocol/cobs.h"

namespace cobs {

std::vector<uint8_t> EncodeFrame(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(EncodedSize(size) + 1);
  size_t code_at = 0;
  out.push_back(0);  // the first group's code, written when the group ends
  uint8_t code = 1;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) {
      out.push_back(data[i]);
      ++code;
    }
    if (data[i] == 0 || code == 0xFF) {
      out[code_at] = code;
      code = 1;
      // A full run at the very end needs no empty group after it.
      if (data[i] != 0 && i + 1 == size) {
        out.push_back(kDelimiter);
        return out;
      }
      code_at = out.size();
      out.push_back(0);
    }
  }
  out[code_at] = code;
  out.push_back(kDelimiter);
  return out;
}

bool Decode(const uint8_t* frame, size_t size, std::vector<uint8_t>* out) {
  out->clear();
  if (size == 0) return false;
  size_t i = 0;
  while (i < size) {
    const uint8_t code = frame[i++];
    if (code == 0) return false;
    const size_t run = code - 1u;
    if (run > size - i) return false;
    for (size_t k = 0; k < run; ++k) {
      if (frame[i + k] == 0) return false;
      out->push_back(frame[i + k]);
    }
    i += run;
    // Each group but a full one stands for its data and a zero; the last
    // group's zero is the frame's end, not data.
    if (code != 0xFF && i < size) out->push_back(0);
  }
  return true;
}

FrameSplitter::Event FrameSplitter::Push(uint8_t byte) {
  if (byte == kDelimiter) {
    if (dropping_) {
      dropping_ = false;
      pending_.clear();
      return Event::kNone;
    }
    frame_.swap(pending_);
    pending_.clear();
    return Event::kFrame;
  }
  if (dropping_) return Event::kNone;
  if (pending_.size() >= max_) {
    dropping_ = true;
    pending_.clear();
    return Event::kOverlong;
  }
  pending_.push_back(byte);
  return Event::kNone;
}

void FrameSplitter::Reset() {
  dropping_ = false;
  pending_.clear();
}

}  // namespace cobs
