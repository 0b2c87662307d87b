#include "protocol/bpio_schema.h"
#include "protocol/bpio_wire.h"
#include "protocol/cobs.h"
#include "protocol/flat_reader.h"

namespace bpio {

namespace {

void Put(std::vector<uint8_t>* out, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string Printable(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < kMaxErrorChars; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return out;
}

// The version fields. Each is left out when it holds its default, 0 (a 5XL
// reports hardware 0.0), so the version was answered when any one is there;
// the firmware always sends the flatbuffers major with it.
bool ReadVersion(flat::Reader& reader, const flat::Table& status, StatusReply* reply) {
  namespace sr = schema::status_response;
  size_t flatbuffers = 0, major = 0, minor = 0;
  if (!reader.Field(status, sr::kFlatbuffersMajor, 1, &flatbuffers) ||
      !reader.Field(status, sr::kHardwareMajor, 1, &major) ||
      !reader.Field(status, sr::kHardwareMinor, 1, &minor) ||
      !reader.U8(status, sr::kHardwareMajor, 0, &reply->hardware_major) ||
      !reader.U8(status, sr::kHardwareMinor, 0, &reply->hardware_minor) ||
      !reader.U8(status, sr::kFirmwareMajor, 0, &reply->firmware_major) ||
      !reader.U8(status, sr::kFirmwareMinor, 0, &reply->firmware_minor))
    return false;
  reply->has_version = flatbuffers != 0 || major != 0 || minor != 0;
  return true;
}

ReplyKind Malformed(const flat::Reader& reader, std::string* problem) {
  *problem = reader.problem();
  return ReplyKind::kMalformed;
}

}  // namespace

std::vector<uint8_t> BuildStatusRequest(std::initializer_list<Query> queries) {
  // Back to front as the Python client builds it: the query vector last,
  // each table right after its vtable, the root offset first.
  std::vector<uint8_t> b;
  Put(&b, 16, 4);  // root: the RequestPacket at 16
  // RequestPacket's vtable at 4: its size, the table's size, then where each
  // field lies in the table (version_major, minimum_version_minor,
  // contents_type, contents).
  for (uint16_t v : {12, 14, 13, 10, 9, 4}) Put(&b, v, 2);
  // RequestPacket at 16: the vtable 12 bytes before, contents 16 bytes on
  // (at 36), the scalars in the order the client wrote them, padded.
  Put(&b, 12, 4);
  Put(&b, 16, 4);
  Put(&b, 0, 1);
  Put(&b, schema::kStatusRequest, 1);
  Put(&b, kMinimumVersionMinor, 2);
  Put(&b, 0, 1);
  Put(&b, kVersionMajor, 1);
  // StatusRequest's vtable at 30 (one field: query at 4), the table at 36.
  for (uint16_t v : {6, 8, 4}) Put(&b, v, 2);
  Put(&b, 6, 4);
  Put(&b, 4, 4);  // query: the vector at 44
  Put(&b, static_cast<uint32_t>(queries.size()), 4);
  for (Query q : queries) Put(&b, static_cast<uint8_t>(q), 1);
  while (b.size() % 4 != 0) b.push_back(0);
  return b;
}

std::vector<uint8_t> StatusRequestFrame(std::initializer_list<Query> queries) {
  const std::vector<uint8_t> request = BuildStatusRequest(queries);
  return cobs::EncodeFrame(request.data(), request.size());
}

static ReplyKind ReadReply(const uint8_t* data, size_t size, StatusReply* reply,
                           std::string* problem) {
  namespace rp = schema::response_packet;
  namespace sr = schema::status_response;
  *reply = StatusReply();
  problem->clear();
  flat::Reader reader(data, size);
  flat::Table packet, status;
  bool present = false;
  std::string text;
  uint8_t type = 0;
  if (!reader.Root(&packet) || !reader.String(packet, rp::kError, &present, &text) ||
      !reader.U8(packet, rp::kContentsType, 0, &type))
    return Malformed(reader, problem);
  if (present) {
    reply->error = Printable(text);
    return ReplyKind::kDeviceError;
  }
  if (type != schema::kStatusResponse) {
    *problem = "a reply of contents type " + std::to_string(type) + ", not a status response";
    return ReplyKind::kOtherReply;
  }
  if (!reader.SubTable(packet, rp::kContents, &present, &status)) return Malformed(reader, problem);
  if (!present) {
    *problem = "a status reply without its status";
    return ReplyKind::kMalformed;
  }
  if (!reader.String(status, sr::kError, &present, &text)) return Malformed(reader, problem);
  if (present) {
    reply->error = Printable(text);
    return ReplyKind::kDeviceError;
  }

  std::vector<uint32_t> adc;
  if (!reader.VectorU32(status, sr::kAdcMv, &reply->has_adc, &adc))
    return Malformed(reader, problem);
  if (reply->has_adc) {
    if (adc.size() != kPinCount) {
      *problem = "adc_mv holds " + std::to_string(adc.size()) + " values, not " +
                 std::to_string(kPinCount);
      reply->has_adc = false;
      return ReplyKind::kMalformed;
    }
    for (int pin = 0; pin < kPinCount; ++pin) reply->adc_mv[pin] = adc[pin];
  }

  if (!ReadVersion(reader, status, reply)) return Malformed(reader, problem);
  return ReplyKind::kStatus;
}

ReplyKind ReadStatusReply(const uint8_t* data, size_t size, StatusReply* reply,
                          std::string* problem) {
  const ReplyKind kind = ReadReply(data, size, reply, problem);
  // A reply found bad late must not leave the values read before that.
  if (kind != ReplyKind::kStatus) {
    StatusReply nothing;
    nothing.error = reply->error;
    *reply = nothing;
  }
  return kind;
}

ReplyKind ReadStatusFrame(const uint8_t* frame, size_t size, StatusReply* reply,
                          std::string* problem) {
  std::vector<uint8_t> decoded;
  if (!cobs::Decode(frame, size, &decoded)) {
    *reply = StatusReply();
    *problem = "a frame of " + std::to_string(size) + " bytes that is no COBS encoding";
    return ReplyKind::kMalformed;
  }
  return ReadStatusReply(decoded.data(), decoded.size(), reply, problem);
}

Board BoardFromVersion(uint8_t hardware_major, uint8_t hardware_minor) {
  if (hardware_major == 5) return Board::kBusPirate5;
  if (hardware_major == 6) return Board::kBusPirate6;
  if (hardware_major == 0 && hardware_minor == 0) return Board::kBusPirate5XL;
  return Board::kUnknown;
}

const char* BoardName(Board model) {
  switch (model) {
    case Board::kBusPirate5: return "Bus Pirate 5";
    case Board::kBusPirate5XL: return "Bus Pirate 5XL";
    case Board::kBusPirate6: return "Bus Pirate 6";
    case Board::kUnknown: break;
  }
  return "Bus Pirate 5/5XL/6";
}

}  // namespace bpio
