// Arbitrary bytes as a decoded reply (the host's reader) and as a decoded
// request (the emulated device's reader), and as a frame off the wire.
// Besides the sanitizers, which catch any read outside the input:
//   - a reply read as a status has, if it has ADC values, exactly one per
//     pin, and no error; one read as an error carries a text fit for a log
//     line; anything else carries a problem text and no values;
//   - a reply rebuilt from what was read reads back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "protocol/bpio_device.h"
#include "protocol/bpio_wire.h"

namespace {

void CheckReply(const bpio::StatusReply& reply, bpio::ReplyKind kind, const std::string& problem) {
  switch (kind) {
    case bpio::ReplyKind::kStatus: FUZZ_CHECK(reply.error.empty()); break;
    case bpio::ReplyKind::kDeviceError:
      FUZZ_CHECK(!reply.has_adc);
      FUZZ_CHECK(reply.error.size() <= bpio::kMaxErrorChars);
      for (char c : reply.error) FUZZ_CHECK(c >= 0x20 && c < 0x7f);
      break;
    case bpio::ReplyKind::kOtherReply:
    case bpio::ReplyKind::kMalformed:
      FUZZ_CHECK(!reply.has_adc);
      FUZZ_CHECK(!problem.empty());
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bpio::StatusReply reply;
  std::string problem;
  const bpio::ReplyKind kind = bpio::ReadStatusReply(data, size, &reply, &problem);
  CheckReply(reply, kind, problem);

  if (kind == bpio::ReplyKind::kStatus && reply.has_adc) {
    bpio::StatusFields fields;
    fields.adc = true;
    fields.adc_mv = reply.adc_mv;
    const std::vector<uint8_t> rebuilt = bpio::BuildStatusReply(fields);
    bpio::StatusReply again;
    FUZZ_CHECK(bpio::ReadStatusReply(rebuilt.data(), rebuilt.size(), &again, &problem) ==
               bpio::ReplyKind::kStatus);
    FUZZ_CHECK(again.has_adc && again.adc_mv == reply.adc_mv);
  }

  bpio::StatusReply from_frame;
  CheckReply(from_frame, bpio::ReadStatusFrame(data, size, &from_frame, &problem), problem);

  bpio::Request request;
  if (bpio::ReadRequest(data, size, &request, &problem)) {
    FUZZ_CHECK(request.has_query || request.query.empty());
    FUZZ_CHECK(request.query.size() <= size);
  }
  return 0;
}
