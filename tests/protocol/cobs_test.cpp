/*
 * Checks byte stuffing in both directions against frames written out by hand, then the refusal of
 * malformed input, then the cutting of a byte stream into frames. One table drives encoder and
 * decoder: the encoder must produce the stored frame, and the decoder is given that stored frame,
 * not the encoder's output, so that matching errors in the two cannot cancel out. The splitter
 * keeps state between bytes, so the order of its checks matters.
 */
#include "protocol/cobs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

namespace {

// n non-zero bytes: 01, 02, ... ff, 01, ...
std::vector<uint8_t> NonZero(size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(1 + i % 255));
  return out;
}

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

struct Case {
  const char* name;
  std::vector<uint8_t> data;
  std::vector<uint8_t> frame;  // with its delimiter
};

std::vector<Case> Cases() {
  // A code byte counts itself and the non-zero bytes after it, so ff covers a full run of 254 and
  // implies no zero. With 255 bytes the last one goes into a second group, coded 02.
  const std::vector<uint8_t> run254 = NonZero(254);
  const std::vector<uint8_t> run255 = NonZero(255);
  return {
      {"empty", {}, Hex("01 00")},
      {"one zero", Hex("00"), Hex("01 01 00")},
      {"two zeros", Hex("00 00"), Hex("01 01 01 00")},
      {"zero at both ends", Hex("00 11 22 00"), Hex("01 03 11 22 01 00")},
      {"zero in the middle", Hex("11 22 00 33"), Hex("03 11 22 02 33 00")},
      {"no zero", Hex("11 22 33 44"), Hex("05 11 22 33 44 00")},
      {"trailing zero", Hex("11 00"), Hex("02 11 01 00")},
      {"254 non-zero bytes end the data", run254, Concat({Hex("ff"), run254, Hex("00")})},
      {"255 non-zero bytes", run255,
       Concat({Hex("ff"), NonZero(254), Hex("02"), {run255[254]}, Hex("00")})},
      {"254 bytes then a zero", Concat({run254, Hex("00")}),
       Concat({Hex("ff"), run254, Hex("01 01 00")})},
      {"a zero then 254 bytes", Concat({Hex("00"), run254}),
       Concat({Hex("01 ff"), run254, Hex("00")})},
  };
}

TEST(Cobs, EncodesAndDecodesEachCase) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> frame = cobs::EncodeFrame(c.data.data(), c.data.size());
    EXPECT_EQ(frame, c.frame);
    // EncodedSize leaves out the delimiter, hence the 1.
    EXPECT_LE(frame.size(), cobs::EncodedSize(c.data.size()) + 1);
    std::vector<uint8_t> decoded;
    // Decode takes the frame without its delimiter, so the last byte is held back.
    ASSERT_TRUE(cobs::Decode(c.frame.data(), c.frame.size() - 1, &decoded));
    EXPECT_EQ(decoded, c.data);
  }
}

TEST(Cobs, RefusesWhatIsNoEncoding) {
  // Each code here disagrees with what follows: 05 promises four bytes and gets two, ff promises
  // 254 and gets 253.
  const struct {
    const char* name;
    std::vector<uint8_t> frame;  // without a delimiter
  } bad[] = {
      {"nothing (a lone delimiter)", {}},
      {"a zero code", Hex("00")},
      {"a zero inside a run", Hex("03 11 00")},
      {"a code past the end", Hex("05 11 22")},
      {"a full run cut short", Concat({Hex("ff"), NonZero(253)})},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> decoded;
    EXPECT_FALSE(cobs::Decode(c.frame.data(), c.frame.size(), &decoded));
  }
}

TEST(Cobs, SplitterCutsFramesAtEachDelimiterAndDropsOverlongOnes) {
  // With a limit of 4, the frame of exactly four bytes at the stream's end must still pass.
  cobs::FrameSplitter splitter(4);
  std::vector<std::string> seen;
  const std::vector<uint8_t> stream = Hex("01 02 00 00 01 02 03 04 05 06 00 07 00 01 02 03 04 00");
  for (uint8_t byte : stream) {
    switch (splitter.Push(byte)) {
      case cobs::FrameSplitter::Event::kFrame:
        seen.push_back("frame " + std::to_string(splitter.frame().size()));
        break;
      case cobs::FrameSplitter::Event::kOverlong: seen.push_back("overlong"); break;
      case cobs::FrameSplitter::Event::kNone: break;
    }
  }
  // The 6-byte frame is reported once and costs only itself; an empty one
  // (a delimiter right after one) is a frame of 0 bytes for the caller to refuse.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"frame 2", "frame 0", "overlong", "frame 1", "frame 4"}));
  EXPECT_EQ(splitter.pending(), 0u);
  splitter.Push(0x11);
  EXPECT_EQ(splitter.pending(), 1u);
  splitter.Reset();
  EXPECT_EQ(splitter.pending(), 0u);
}

}  // namespace
