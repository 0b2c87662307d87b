// Arbitrary bytes as one frame's content (what a port delivers between two
// delimiters) and as a stream cut into frames. Besides the sanitizers:
//   - a frame that decodes re-encodes to a frame that decodes to the same
//     bytes, with no 0x00 but its delimiter;
//   - any bytes, encoded, decode back to themselves;
//   - the splitter never holds more than its limit and yields each frame's
//     bytes free of delimiters.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "protocol/bpio_wire.h"
#include "protocol/cobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> decoded, again;
  if (cobs::Decode(data, size, &decoded)) {
    const std::vector<uint8_t> frame = cobs::EncodeFrame(decoded.data(), decoded.size());
    FUZZ_CHECK(std::count(frame.begin(), frame.end(), 0) == 1 && frame.back() == 0);
    FUZZ_CHECK(cobs::Decode(frame.data(), frame.size() - 1, &again) && again == decoded);
  }

  const std::vector<uint8_t> frame = cobs::EncodeFrame(data, size);
  FUZZ_CHECK(frame.size() <= cobs::EncodedSize(size) + 1);
  FUZZ_CHECK(std::count(frame.begin(), frame.end(), 0) == 1 && frame.back() == 0);
  FUZZ_CHECK(cobs::Decode(frame.data(), frame.size() - 1, &again));
  FUZZ_CHECK(again == std::vector<uint8_t>(data, data + size));

  cobs::FrameSplitter splitter(bpio::kMaxFrameBodyBytes);
  for (size_t i = 0; i < size; ++i) {
    if (splitter.Push(data[i]) == cobs::FrameSplitter::Event::kFrame) {
      const std::vector<uint8_t>& got = splitter.frame();
      FUZZ_CHECK(got.size() <= bpio::kMaxFrameBodyBytes);
      FUZZ_CHECK(std::find(got.begin(), got.end(), 0) == got.end());
    }
    FUZZ_CHECK(splitter.pending() <= bpio::kMaxFrameBodyBytes);
  }
  return 0;
}
