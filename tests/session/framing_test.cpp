// The byte-pair framing alone: however the driver splits the stream into
// reads, the samples come out the same, and a slipped pairing mends itself.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "session/framing.h"

using voltlink::session::SampleFramer;

namespace {

// Feeds `stream` through a framer in reads of the given sizes (the last
// size repeats until the stream is used up) and collects every sample.
std::vector<int16_t> FrameInReads(const std::vector<uint8_t>& stream,
                                  const std::vector<uint32_t>& reads) {
  SampleFramer framer;
  std::vector<int16_t> samples;
  size_t at = 0;
  for (size_t i = 0; at < stream.size() || i < reads.size(); ++i) {
    uint32_t size = reads[i < reads.size() ? i : reads.size() - 1];
    size = std::min<uint32_t>({size, framer.ReadCapacity(), uint32_t(stream.size() - at)});
    if (size == 0 && i >= reads.size()) break;
    std::memcpy(framer.ReadTarget(), stream.data() + at, size);
    at += size;
    uint32_t pairs = framer.Frame(size);
    samples.insert(samples.end(), framer.Samples(), framer.Samples() + pairs);
  }
  return samples;
}

std::vector<int16_t> BigEndianPairs(const std::vector<uint8_t>& stream) {
  std::vector<int16_t> samples;
  for (size_t i = 0; i + 1 < stream.size(); i += 2)
    samples.push_back(static_cast<int16_t>(static_cast<uint16_t>(stream[i] << 8 | stream[i + 1])));
  return samples;
}

// The bytes of samples 0, 1, ... 1023, 0, ...: every value a sample can take.
std::vector<uint8_t> TenBitRamp(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) {
    uint16_t sample = static_cast<uint16_t>((i / 2) % 1024);
    bytes[i] = static_cast<uint8_t>(i % 2 ? sample & 0xFF : sample >> 8);
  }
  return bytes;
}

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

struct Split {
  const char* name;
  size_t streamBytes;
  std::vector<uint32_t> reads;
};

void PrintTo(const Split& split, std::ostream* os) { *os << split.name; }

class AnySplit : public testing::TestWithParam<Split> {};

// Any bytes at all, the line's garbage included: the split never changes
// what comes out, and nothing outside a 10-bit count comes out.
TEST_P(AnySplit, GivesTheSamplesOfOneUnbrokenRead) {
  const Split& split = GetParam();
  for (bool clean : {true, false}) {
    std::vector<uint8_t> stream =
        clean ? TenBitRamp(split.streamBytes) : Counting(split.streamBytes);
    std::vector<int16_t> framed = FrameInReads(stream, split.reads);
    EXPECT_EQ(framed, FrameInReads(stream, {SampleFramer::kBufferBytes}));
    if (clean) {
      EXPECT_EQ(framed, BigEndianPairs(stream));
    }
    for (int16_t sample : framed) ASSERT_TRUE(sample >= 0 && sample <= 1023) << sample;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reads, AnySplit,
    testing::Values(Split{"Whole12", 12, {12}}, Split{"FiveFourThree", 12, {5, 4, 3}},
                    Split{"OneThenThree", 4, {1, 3}},
                    Split{"EmptyReadKeepsTheCarry", 4, {1, 0, 0, 3}},
                    Split{"OddReadsThroughout", 3001, {3, 5, 7, 1, 9}},
                    Split{"ByteByByte", 41, {1}},
                    Split{"FullBufferAfterACarry", 4096, {1, 1023, 1023, 1, 1024}},
                    Split{"EveryRemainder", 20000, {1023, 511, 2, 1, 1024, 999, 0, 17}}),
    [](const testing::TestParamInfo<Split>& info) { return info.param.name; });

// A byte lost or added on the line: the pairs realign at the first byte that
// cannot start a sample, and only that byte is stepped over.
struct Slip {
  const char* name;
  std::vector<std::vector<uint8_t>> reads;
  std::vector<int16_t> samples;
  uint32_t skipped;
};

void PrintTo(const Slip& slip, std::ostream* os) { *os << slip.name; }

class Realigns : public testing::TestWithParam<Slip> {};

TEST_P(Realigns, AfterTheSlip) {
  SampleFramer framer;
  std::vector<int16_t> framed;
  for (const std::vector<uint8_t>& read : GetParam().reads) {
    std::memcpy(framer.ReadTarget(), read.data(), read.size());
    uint32_t pairs = framer.Frame(static_cast<uint32_t>(read.size()));
    framed.insert(framed.end(), framer.Samples(), framer.Samples() + pairs);
  }
  EXPECT_EQ(framed, GetParam().samples);
  EXPECT_EQ(framer.TakeSkipped(), GetParam().skipped);
  EXPECT_EQ(framer.TakeSkipped(), 0u) << "taking the count starts it again";
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Realigns,
    testing::Values(
        Slip{"EdgeValuesPass", {{0x03, 0xFF, 0x00, 0x00}}, {1023, 0}, 0},
        // 0x0110 0x0111 0x0112 0x0113 with the 0x11 lost: one wrong sample.
        Slip{"LostLowByte", {{0x01, 0x10, 0x01, 0x01, 0x12, 0x01, 0x13}}, {0x110, 0x101, 0x113}, 1},
        Slip{"StrayHighByte", {{0x01, 0x10, 0xFF, 0x01, 0x11}}, {0x110, 0x111}, 1},
        Slip{"StrayByteThatLooksLikeAFirstByte",
             {{0x01, 0x10, 0x02, 0x01, 0x11, 0x01, 0x12}},
             {0x110, 0x201, 0x112},
             1},
        Slip{"GarbageOnly", {{0xFF, 0xFF, 0x80, 0x04}}, {}, 4},
        Slip{"UnusableLastByteIsNotCarried", {{0x01, 0x10, 0xFF}, {0x02, 0x20}}, {0x110, 0x220}, 1},
        Slip{"CarryAfterASkip", {{0x01, 0x10, 0xFF, 0x02}, {0x20}}, {0x110, 0x220}, 1},
        Slip{"SkipAcrossReads", {{0x01}, {0x10, 0x40}, {0x41, 0x01, 0x11}}, {0x110, 0x111}, 2}),
    [](const testing::TestParamInfo<Slip>& info) { return info.param.name; });

TEST(Framing, OneByteThenThreeMakesTwoSamplesAcrossTheReads) {
  SampleFramer framer;
  framer.ReadTarget()[0] = 0x02;
  EXPECT_EQ(framer.Frame(1), 0u);
  EXPECT_TRUE(framer.HasCarry());
  EXPECT_EQ(framer.ReadCapacity(), 1023u);

  EXPECT_EQ(framer.Frame(0), 0u) << "a read of nothing keeps the carried byte";
  EXPECT_TRUE(framer.HasCarry());

  const uint8_t three[] = {0x34, 0x01, 0x78};
  std::memcpy(framer.ReadTarget(), three, 3);
  ASSERT_EQ(framer.Frame(3), 2u);
  EXPECT_EQ(framer.Samples()[0], 0x0234);
  EXPECT_EQ(framer.Samples()[1], 0x0178);
  EXPECT_FALSE(framer.HasCarry());
  EXPECT_EQ(framer.ReadCapacity(), 1024u);
}

}  // namespace
