// The device's side of the binary interface, for the emulated Bus Pirate 5:
// reading a request as the firmware's verifier and handler see it, and
// building its replies with the firmware's layout and texts. A host never
// needs this (bpio_wire.h is its side).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/bpio_wire.h"

namespace bpio {

// The firmware's error texts (bpio.c), each sent as an error reply.
constexpr char kErrorCobsDecode[] = "COBS decode failed";
constexpr char kErrorTimeout[] = "Timeout waiting for flatbuffer data";
constexpr char kErrorOverflow[] = "Flatbuffer buffer overflow";
constexpr char kErrorInvalid[] = "Invalid flatbuffer";
constexpr char kErrorVersion[] = "Unsupported BPIO version, expected 2.x";
constexpr char kErrorMinorVersion[] =
    "Flatbuffers minimum version minor not met, update the Bus Pirate firmware";
constexpr char kErrorStatusNull[] = "Status request is NULL";

// A request as the firmware reads it once its verifier accepted it.
struct Request {
  uint8_t version_major = 0;
  uint16_t minimum_version_minor = 0;
  uint8_t contents_type = 0;  // 0 none, 1 status, 2 configuration, 3 data; others unknown
  bool has_contents = false;  // the union's table is there
  // A status request's query; absent means "everything" to the firmware.
  bool has_query = false;
  std::vector<uint8_t> query;
};

// Reads one decoded request. False, with the reason in `problem`, where the
// firmware's verifier refuses it (it then answers kErrorInvalid).
bool ReadRequest(const uint8_t* data, size_t size, Request* request, std::string* problem);

// What a status reply carries; the firmware adds the version fields for a
// Version query and adc_mv for an Adc query.
struct StatusFields {
  bool version = false;
  uint8_t hardware_major = 5;
  uint8_t hardware_minor = 10;
  std::string firmware_git_hash;
  std::string firmware_date;
  bool adc = false;
  std::array<uint32_t, kPinCount> adc_mv{};
  std::string error;  // set for a status request without its table
};

// The decoded replies, laid out as the firmware's builder lays them out (an
// ADC-only reply is 124 bytes); COBS-encode them for the wire.
std::vector<uint8_t> BuildStatusReply(const StatusFields& fields);
std::vector<uint8_t> BuildErrorReply(const std::string& message);
// An empty reply of another kind (2 configuration, 3 data), carrying `error`
// when it is not empty: what the firmware answers to requests a host of
// ours never sends.
std::vector<uint8_t> BuildOtherReply(uint8_t contents_type, const std::string& error);

}  // namespace bpio
