// The binary interface's bytes as measured on the Bus Pirate 5 firmware: an
// ADC-only status request, on the wire and decoded, and its reply with IOn
// at about 400 * (n + 1) mV.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "hex.h"
#include "protocol/bpio_wire.h"

inline std::vector<uint8_t> AdcRequest() {
  return Hex(
      "10 00 00 00 0c 00 0e 00 0d 00 0a 00 09 00 04 00 0c 00 00 00 10 00 00 00 00 01 02 00 00 02 "
      "06 00 08 00 04 00 06 00 00 00 04 00 00 00 01 00 00 00 05 00 00 00");
}

inline std::vector<uint8_t> AdcRequestFrame() {
  return Hex(
      "02 10 01 01 02 0c 02 0e 02 0d 02 0a 02 09 02 04 02 0c 01 01 02 10 01 01 01 03 01 02 01 03 "
      "02 06 02 08 02 04 02 06 01 01 02 04 01 01 02 01 01 01 02 05 01 01 01 00");
}

inline std::vector<uint8_t> AdcReply() {
  return Hex(
      "04 00 00 00 94 ff ff ff 01 00 00 00 04 00 00 00 d4 ff ff ff 04 00 00 00 08 00 00 00 "
      "8f 01 00 00 1f 03 00 00 b0 04 00 00 40 06 00 00 cf 07 00 00 5f 09 00 00 f0 0a 00 00 "
      "80 0c 00 00 34 00 08 " +
      [] {
        std::string zeros;
        for (int i = 0; i < 47; ++i) zeros += "00 ";
        return zeros;
      }() +
      "04 00 0a 00 0c 00 00 00 04 00 08 00 00 00");
}

// The values that reply carries, IO0 first.
constexpr uint32_t kAdcReplyMv[8] = {399, 799, 1200, 1600, 1999, 2399, 2800, 3200};

// The first bytes of the 46-byte error frame a lone 0x00 is answered with.
inline std::vector<uint8_t> CobsErrorFrameStart() {
  return {std::begin(bpio::kZeroAnswerStart), std::end(bpio::kZeroAnswerStart)};
}
