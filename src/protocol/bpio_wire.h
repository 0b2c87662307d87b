// The Bus Pirate 5/5XL/6 binary interface ("BPIO2") as a host uses it: the
// status request that reads the IO pins' voltages (and, if asked, the
// hardware version), and the reader of its reply. Each message is a
// flatbuffer sent as one COBS frame (cobs.h). Knows no OS; the plug-in's
// session and the tools take the interface's facts from here.
//
// Only status requests can be built here, and only for the queries below:
// the firmware crashes on a request without contents or with an unknown
// contents type, and other requests change the device's configuration.
//
// A host's round: write StatusRequestFrame(...) in one write; push what the
// port delivers into a cobs::FrameSplitter(kMaxFrameBodyBytes) until it
// yields kFrame (or kRequestTimeoutMs and a margin pass: silence); give that
// frame to ReadStatusFrame; only a kStatus with has_adc carries readings.
// Then the next request, never two in flight.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace bpio {

// ---- the interface's facts ----------------------------------------------
// The firmware's receive buffer: a frame, its delimiter included, may be
// this long; a longer one is answered with error frames.
constexpr size_t kMaxFrameBytes = 643;
// The same without the delimiter: the longest frame a reader needs to keep.
constexpr size_t kMaxFrameBodyBytes = kMaxFrameBytes - 1;
// The firmware waits this long for the rest of a frame once its first bytes
// came, then answers "Timeout waiting for flatbuffer data" and forgets them.
constexpr unsigned kRequestTimeoutMs = 500;
// The protocol version a request names (the firmware accepts major 2 and a
// required minor up to 2).
constexpr uint8_t kVersionMajor = 2;
constexpr uint16_t kMinimumVersionMinor = 2;
// adc_mv holds one value per IO pin, IO0 first.
constexpr int kPinCount = 8;
// The firmware's conversion, mV = 6600 * raw / 4096: a 12-bit converter
// behind a 1:2 divider at 3.3 V (usable to about 5 V on the pins).
constexpr uint32_t kAdcFullScaleMv = 6600;
// The reply to a status request for the ADC alone, as the firmware lays it
// out: this many bytes before COBS adds one and the delimiter one more.
constexpr size_t kAdcReplyBytes = 124;
// How the interface answers a lone 0x00 (a bitbang handshake's zero): an
// error frame ("COBS decode failed") that begins with these bytes.
constexpr uint8_t kZeroAnswerStart[] = {0x02, 0x04, 0x01, 0x01, 0x06};

// ---- the request ----------------------------------------------------------
// The StatusRequestTypes values a host may ask for. Version costs nothing on
// the device (numbers and two fixed strings); Adc runs one sweep of the
// analog multiplexer, about 1 ms.
enum class Query : uint8_t { kVersion = 1, kAdc = 5 };

// The request as a flatbuffer, laid out as the firmware's own Python client
// lays it out; for {Query::kAdc} it is 52 bytes.
std::vector<uint8_t> BuildStatusRequest(std::initializer_list<Query> queries);
// The same, COBS-encoded and ended by 0x00 (54 bytes for {Query::kAdc}):
// write it in one write, with nothing before or after it (the firmware drops
// whatever follows the first 0x00 of a read).
std::vector<uint8_t> StatusRequestFrame(std::initializer_list<Query> queries);

// ---- the reply ------------------------------------------------------------
// What a status reply says. Fields not asked for stay at their defaults.
struct StatusReply {
  // The device's error text when it reports one (the reply then carries no
  // status): at most kMaxErrorChars characters kept, any byte outside
  // printable ASCII shown as '?', so it can go into a log line as it is.
  std::string error;

  bool has_adc = false;  // adc_mv was present, with one value per pin
  std::array<uint32_t, kPinCount> adc_mv{};

  bool has_version = false;  // version_hardware_major was present
  uint8_t hardware_major = 0;
  uint8_t hardware_minor = 0;
  uint8_t firmware_major = 0;
  uint8_t firmware_minor = 0;
};
constexpr size_t kMaxErrorChars = 120;

enum class ReplyKind {
  kStatus,       // a status response; `reply` holds what it carried
  kDeviceError,  // a valid reply whose error is set; `reply.error` says what
  kOtherReply,   // a valid reply, but not a status response (problem says which)
  kMalformed,    // not a reply that can be trusted; `problem` says why
};

// Reads one decoded reply (the flatbuffer). Every offset and length is
// checked against `size` first; nothing outside [data, data + size) is read.
// A reply whose adc_mv has other than kPinCount values is kMalformed.
ReplyKind ReadStatusReply(const uint8_t* data, size_t size, StatusReply* reply,
                          std::string* problem);
// The same for one frame as read from the port, its bytes without the
// closing 0x00: COBS-decoded first (a frame that is no COBS is kMalformed).
ReplyKind ReadStatusFrame(const uint8_t* frame, size_t size, StatusReply* reply,
                          std::string* problem);

// ---- which board (not the emulator's units, emulator::Model)
// ---------------------------------------------------------
enum class Board { kUnknown, kBusPirate5, kBusPirate5XL, kBusPirate6 };

// The model a Version answer names: the firmware reports hardware major 5
// on a Bus Pirate 5, 6 on a 6, and 0 (revision 0) on a 5XL. Meaningful only
// for a reply with has_version.
Board BoardFromVersion(uint8_t hardware_major, uint8_t hardware_minor);
// "Bus Pirate 5", "Bus Pirate 5XL", "Bus Pirate 6", or "Bus Pirate 5/5XL/6"
// when the model is unknown.
const char* BoardName(Board model);

}  // namespace bpio
