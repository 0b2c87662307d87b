/*
 * Tests the client's half of the binary interface: building status requests and reading status
 * replies. Requests are compared with recorded bytes, or decoded and read back through the
 * device's own ReadRequest. Replies come from the recorded AdcReply or the device's builders,
 * often with a few bytes damaged at known offsets, and go through Read, whose ReplyKind tells a
 * status, a device error, another reply and a malformed one apart. The offsets belong to those
 * exact bytes, so a change to the recording or to the builders' layout moves them.
 */
#include "protocol/bpio_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bpio_facts.h"
#include "protocol/bpio_device.h"
#include "protocol/cobs.h"

namespace {

using bpio::ReplyKind;

// Writes v low byte first, as FlatBuffers stores its offsets and lengths: 0x7ffffff0 at 12 becomes
// f0 ff ff 7f in bytes 12 to 15. There is no bounds check, so at + 4 must not exceed the vector's
// size.
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

ReplyKind Read(const std::vector<uint8_t>& bytes, bpio::StatusReply* reply, std::string* problem) {
  return bpio::ReadStatusReply(bytes.data(), bytes.size(), reply, problem);
}

TEST(BpioRequest, AdcRequestIsTheOfficialClientsBytes) {
  EXPECT_EQ(bpio::BuildStatusRequest({bpio::Query::kAdc}), AdcRequest());
  EXPECT_EQ(bpio::StatusRequestFrame({bpio::Query::kAdc}), AdcRequestFrame());
}

TEST(BpioRequest, EveryQueryListReadsBackAsTheDeviceSeesIt) {
  const std::vector<std::vector<bpio::Query>> lists = {
      {bpio::Query::kAdc}, {bpio::Query::kVersion, bpio::Query::kAdc}, {bpio::Query::kVersion}};
  for (const auto& list : lists) {
    // The braced argument is spelled out per length, so a list here must hold one or two queries:
    // an empty one would index past its end, and a third query would be left out and fail the size
    // check below.
    const std::vector<uint8_t> frame = list.size() == 1
                                           ? bpio::StatusRequestFrame({list[0]})
                                           : bpio::StatusRequestFrame({list[0], list[1]});
    SCOPED_TRACE(list.size());
    // One frame, one delimiter at its end.
    ASSERT_EQ(frame.back(), 0);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), 0), 1);
    std::vector<uint8_t> decoded;
    // The delimiter is not part of the COBS data, so the last byte is left off before decoding.
    ASSERT_TRUE(cobs::Decode(frame.data(), frame.size() - 1, &decoded));
    bpio::Request request;
    std::string problem;
    ASSERT_TRUE(bpio::ReadRequest(decoded.data(), decoded.size(), &request, &problem)) << problem;
    EXPECT_EQ(request.version_major, 2);
    EXPECT_EQ(request.minimum_version_minor, 2);
    EXPECT_EQ(request.contents_type, 1);
    EXPECT_TRUE(request.has_contents);
    ASSERT_TRUE(request.has_query);
    // Asserted rather than expected, since the loop below indexes request.query by the list's
    // length.
    ASSERT_EQ(request.query.size(), list.size());
    for (size_t i = 0; i < list.size(); ++i)
      EXPECT_EQ(request.query[i], static_cast<uint8_t>(list[i]));
  }
}

TEST(BpioReply, ReadsTheMeasuredReply) {
  bpio::StatusReply reply;
  std::string problem;
  ASSERT_EQ(Read(AdcReply(), &reply, &problem), ReplyKind::kStatus) << problem;
  ASSERT_TRUE(reply.has_adc);
  // The values start at 28, low byte first: 8f 01 00 00 is 0x18f, so IO0 reads 399 mV.
  for (int pin = 0; pin < bpio::kPinCount; ++pin) EXPECT_EQ(reply.adc_mv[pin], kAdcReplyMv[pin]);
  EXPECT_FALSE(reply.has_version);
  EXPECT_TRUE(reply.error.empty());

  // And as the frame the port delivers.
  const std::vector<uint8_t> frame = cobs::EncodeFrame(AdcReply().data(), AdcReply().size());
  bpio::StatusReply from_frame;
  // The frame reader takes the frame without its trailing zero, hence size() - 1.
  ASSERT_EQ(bpio::ReadStatusFrame(frame.data(), frame.size() - 1, &from_frame, &problem),
            ReplyKind::kStatus);
  EXPECT_EQ(from_frame.adc_mv, reply.adc_mv);
}

TEST(BpioReply, EveryCutOfTheReplyIsMalformed) {
  // The last two bytes are padding after the vtables: any shorter cut loses
  // something the reply needs.
  const std::vector<uint8_t> whole = AdcReply();
  // The ResponsePacket's vtable at 112 is 10 bytes long and ends with byte 121, so 122 bytes are
  // the least that can be read. Size 0 covers an empty reply.
  for (size_t size = 0; size < 122; ++size) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
    bpio::StatusReply reply;
    std::string problem;
    EXPECT_EQ(Read(cut, &reply, &problem), ReplyKind::kMalformed);
    EXPECT_FALSE(problem.empty());
    EXPECT_FALSE(reply.has_adc);
  }
}

TEST(BpioReply, DamagedRepliesAreNeverTrusted) {
  // Offsets in the measured reply: the ResponsePacket at 4 (its contents type
  // at 8, its contents offset at 12), the StatusResponse at 16 (adc_mv's
  // offset at 20), the vector's length at 24, the StatusResponse's vtable at
  // 60 (its table size at 62, adc_mv's entry at 110), the ResponsePacket's
  // vtable at 112.
  const struct {
    const char* name;
    // Two of these values catch 32-bit arithmetic. The contents offset 0xfffffff8 added to 12
    // wraps to 4, back inside the buffer, and 0x40000001 values of 4 bytes wrap to a length of 4.
    // The 9-value vector would end at 64, within the 124 bytes, so only the fixed count of eight
    // pins refuses it.
    std::function<void(std::vector<uint8_t>*)> damage;
    // A cleared contents type reads as its default and makes this another kind of reply; a status
    // type with no contents is malformed.
    ReplyKind kind;
  } cases[] = {
      {"root past the end", [](auto* b) { Put32(b, 0, 124); }, ReplyKind::kMalformed},
      {"root misaligned", [](auto* b) { Put32(b, 0, 5); }, ReplyKind::kMalformed},
      {"vtable before the start", [](auto* b) { Put32(b, 4, 8); }, ReplyKind::kMalformed},
      {"vtable past the end", [](auto* b) { Put32(b, 4, 0x80000000u); }, ReplyKind::kMalformed},
      {"vtable size odd", [](auto* b) { (*b)[112] = 9; }, ReplyKind::kMalformed},
      {"vtable larger than the buffer", [](auto* b) { (*b)[60] = 0xfe; }, ReplyKind::kMalformed},
      {"table larger than the buffer", [](auto* b) { (*b)[62] = 0xf0; }, ReplyKind::kMalformed},
      {"field outside its table", [](auto* b) { (*b)[110] = 8; }, ReplyKind::kMalformed},
      {"contents offset past the end", [](auto* b) { Put32(b, 12, 0x7ffffff0u); },
       ReplyKind::kMalformed},
      {"contents offset wraps around", [](auto* b) { Put32(b, 12, 0xfffffff8u); },
       ReplyKind::kMalformed},
      {"adc_mv offset misaligned", [](auto* b) { Put32(b, 20, 5); }, ReplyKind::kMalformed},
      {"adc_mv longer than the buffer", [](auto* b) { Put32(b, 24, 0x40000001u); },
       ReplyKind::kMalformed},
      {"adc_mv with 7 values", [](auto* b) { Put32(b, 24, 7); }, ReplyKind::kMalformed},
      {"adc_mv with 9 values", [](auto* b) { Put32(b, 24, 9); }, ReplyKind::kMalformed},
      {"a configuration reply", [](auto* b) { (*b)[8] = 2; }, ReplyKind::kOtherReply},
      {"a reply without contents type", [](auto* b) { (*b)[118] = 0; }, ReplyKind::kOtherReply},
      {"a status reply without its status", [](auto* b) { (*b)[120] = 0; }, ReplyKind::kMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = AdcReply();
    c.damage(&bytes);
    bpio::StatusReply reply;
    std::string problem;
    EXPECT_EQ(Read(bytes, &reply, &problem), c.kind);
    // A problem text is due for kOtherReply as well, not just for malformed replies.
    EXPECT_FALSE(problem.empty());
    EXPECT_FALSE(reply.has_adc);
  }
}

// The ADC values in this reply are sound and the damage sits in a version field. The reader must
// not leave has_adc or has_version set from what it read before it met the bad entry.
TEST(BpioReply, AFieldFoundBadAfterTheValuesLeavesNoValues) {
  bpio::StatusFields fields;
  fields.version = true;
  fields.firmware_git_hash = "0f41e60";
  fields.firmware_date = "Dec 22 2026";
  fields.adc = true;
  std::vector<uint8_t> bytes = bpio::BuildStatusReply(fields);
  // This reply's StatusResponse vtable lies at 100; the entry of
  // version_flatbuffers_major at 106 now places it far outside the table.
  ASSERT_EQ(bytes[106], 4);
  // Only the high byte changes, so the entry goes from 4 to 0x7304, or 29444.
  bytes[107] = 0x73;
  bpio::StatusReply reply;
  std::string problem;
  EXPECT_EQ(Read(bytes, &reply, &problem), ReplyKind::kMalformed);
  EXPECT_FALSE(reply.has_adc);
  EXPECT_FALSE(reply.has_version);
}

// A zero vtable entry means the field is absent, which is legal. The reply still counts as
// kStatus, so a caller has to check has_adc before it uses adc_mv.
TEST(BpioReply, AStatusWithoutAdcValuesSaysSo) {
  std::vector<uint8_t> bytes = AdcReply();
  bytes[110] = 0;  // adc_mv's vtable entry: absent
  bpio::StatusReply reply;
  std::string problem;
  EXPECT_EQ(Read(bytes, &reply, &problem), ReplyKind::kStatus);
  EXPECT_FALSE(reply.has_adc);
}

TEST(BpioReply, ErrorTextsComeBackReadyForALogLine) {
  const struct {
    const char* name;
    std::vector<uint8_t> reply;
    std::string error;
  } cases[] = {
      {"a packet error", bpio::BuildErrorReply(bpio::kErrorTimeout), bpio::kErrorTimeout},
      {"a status error",
       [] {
         bpio::StatusFields fields;
         fields.error = bpio::kErrorStatusNull;
         return bpio::BuildStatusReply(fields);
       }(),
       bpio::kErrorStatusNull},
      {"control bytes", bpio::BuildErrorReply("bad\r\n\x01\xff!"),
       "bad????"
       "!"},
      {"a long text", bpio::BuildErrorReply(std::string(300, 'x')),
       std::string(bpio::kMaxErrorChars, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bpio::StatusReply reply;
    std::string problem;
    // An error in the packet and one inside the status both come back as kDeviceError, with no
    // values.
    EXPECT_EQ(Read(c.reply, &reply, &problem), ReplyKind::kDeviceError);
    EXPECT_EQ(reply.error, c.error);
    EXPECT_FALSE(reply.has_adc);
  }
}

TEST(BpioReply, AnErrorTextWithoutItsTerminatorIsMalformed) {
  std::vector<uint8_t> bytes = bpio::BuildErrorReply(bpio::kErrorCobsDecode);
  // "COBS decode failed" starts at 16; its terminating zero follows the 18 bytes.
  ASSERT_EQ(bytes[16 + 18], 0);
  // The string's length still says 18 and lies within the buffer, so the missing zero at 34 is the
  // only thing wrong.
  bytes[16 + 18] = '!';
  bpio::StatusReply reply;
  std::string problem;
  EXPECT_EQ(Read(bytes, &reply, &problem), ReplyKind::kMalformed);
}

TEST(BpioReply, TheVersionNamesTheModel) {
  const struct {
    // Major 0 stands for the 5XL, and a major with no board of its own, such as 7, gets the name
    // that covers all the models.
    uint8_t major, minor;
    const char* name;
  } cases[] = {
      {5, 10, "Bus Pirate 5"}, {5, 8, "Bus Pirate 5"},       {0, 0, "Bus Pirate 5XL"},
      {6, 2, "Bus Pirate 6"},  {7, 1, "Bus Pirate 5/5XL/6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bpio::StatusFields fields;
    fields.version = true;
    fields.hardware_major = c.major;
    fields.hardware_minor = c.minor;
    fields.firmware_git_hash = "0f41e60";
    fields.firmware_date = "Dec 22 2026";
    fields.adc = true;
    // Distinct values show up a swapped pin; the last one is well above the recorded 3200 mV and
    // must come through unchanged.
    fields.adc_mv = {1, 2, 3, 4, 5, 6, 7, 6600};
    bpio::StatusReply reply;
    std::string problem;
    ASSERT_EQ(Read(bpio::BuildStatusReply(fields), &reply, &problem), ReplyKind::kStatus)
        << problem;
    ASSERT_TRUE(reply.has_version);
    EXPECT_EQ(reply.hardware_major, c.major);
    EXPECT_EQ(reply.hardware_minor, c.minor);
    EXPECT_STREQ(
        bpio::BoardName(bpio::BoardFromVersion(reply.hardware_major, reply.hardware_minor)),
        c.name);
    EXPECT_EQ(reply.adc_mv, fields.adc_mv);
  }
}

TEST(BpioReply, FramesThatAreNoCobsAreMalformed) {
  // The code byte 05 promises four data bytes, but three follow, and one of them is a zero, which
  // COBS data can't contain.
  const std::vector<uint8_t> frame = Hex("05 11 00 22");
  bpio::StatusReply reply;
  std::string problem;
  EXPECT_EQ(bpio::ReadStatusFrame(frame.data(), frame.size(), &reply, &problem),
            ReplyKind::kMalformed);
  // An empty frame, as left by a lone delimiter, must be refused too.
  EXPECT_EQ(bpio::ReadStatusFrame(frame.data(), 0, &reply, &problem), ReplyKind::kMalformed);
}

}  // namespace
