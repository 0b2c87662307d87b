/*
 * Checks the device's half of the binary interface against the recorded bytes in bpio_facts.h.
 * Requests go through bpio::ReadRequest, which fills a Request or leaves a problem text. Replies
 * from the builders are compared byte for byte, wrapped in a COBS frame first, or handed to
 * ReadStatusReply, the reader on the other side.
 */
#include "protocol/bpio_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bpio_facts.h"
#include "protocol/cobs.h"

namespace {

TEST(BpioDevice, AdcReplyIsTheFirmwaresBytes) {
  bpio::StatusFields fields;
  fields.adc = true;
  for (int pin = 0; pin < bpio::kPinCount; ++pin) fields.adc_mv[pin] = kAdcReplyMv[pin];
  EXPECT_EQ(bpio::BuildStatusReply(fields), AdcReply());
}

TEST(BpioDevice, ALoneZerosErrorFrameIsTheFirmwares) {
  const std::vector<uint8_t> reply = bpio::BuildErrorReply(bpio::kErrorCobsDecode);
  const std::vector<uint8_t> frame = cobs::EncodeFrame(reply.data(), reply.size());
  EXPECT_EQ(frame.size(), 46u);
  const std::vector<uint8_t> start = CobsErrorFrameStart();
  // Only the opening bytes are compared; past them, just the length of 46 is held fixed.
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + start.size()), start);
}

TEST(BpioDevice, ReadsTheOfficialClientsRequest) {
  const std::vector<uint8_t> bytes = AdcRequest();
  bpio::Request request;
  std::string problem;
  ASSERT_TRUE(bpio::ReadRequest(bytes.data(), bytes.size(), &request, &problem)) << problem;
  EXPECT_EQ(request.version_major, 2);
  EXPECT_EQ(request.minimum_version_minor, 2);
  EXPECT_EQ(request.contents_type, 1);
  EXPECT_TRUE(request.has_contents);
  EXPECT_TRUE(request.has_query);
  EXPECT_EQ(request.query, std::vector<uint8_t>{5});
}

TEST(BpioDevice, RequestsTheVerifierRefusesOrTheHandlerMustCheck) {
  // Offsets in the official client's request: the RequestPacket at 16 (its
  // contents offset at 20, contents type at 25), its vtable at 4 (the
  // contents entry at 14), the query vector's length at 44.
  const struct {
    const char* name;
    size_t at;
    uint8_t value;
    // True means only that the offsets hold: such a request may still lack contents or carry a
    // type the handler has to turn down.
    bool verifies;
    uint8_t contents_type;
    bool has_contents;
  } cases[] = {
      {"the request as sent", 0, 0x10, true, 1, true},
      {"root past the end", 0, 0x40, false, 0, false},
      {"contents past the end", 20, 0x7f, false, 0, false},
      {"query longer than the buffer", 44, 0x09, false, 0, false},
      {"no contents (crashes the firmware)", 14, 0, true, 1, false},
      {"contents type 0 (crashes the firmware)", 25, 0, true, 0, true},
      {"contents type 9 (crashes the firmware)", 25, 9, true, 9, true},
  };
  // Damage goes into a fresh copy of the 52-byte request, so cases don't add up. A query length of
  // 9 at 44 would need bytes 48 to 56, past the end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = AdcRequest();
    bytes[c.at] = c.value;
    bpio::Request request;
    std::string problem;
    EXPECT_EQ(bpio::ReadRequest(bytes.data(), bytes.size(), &request, &problem), c.verifies);
    if (!c.verifies) {
      EXPECT_FALSE(problem.empty());
      continue;
    }
    // Type and contents are separate fields: clearing the entry at 14 drops the contents while the
    // type byte at 25 still reads 1.
    EXPECT_EQ(request.contents_type, c.contents_type);
    EXPECT_EQ(request.has_contents, c.has_contents);
  }
}

TEST(BpioDevice, OtherRepliesAreNoStatus) {
  for (uint8_t type : {2, 3}) {
    const std::vector<uint8_t> reply = bpio::BuildOtherReply(type, "");
    bpio::StatusReply status;
    std::string problem;
    EXPECT_EQ(bpio::ReadStatusReply(reply.data(), reply.size(), &status, &problem),
              bpio::ReplyKind::kOtherReply);
  }
}

}  // namespace
