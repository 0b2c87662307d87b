#include "protocol/bpio_device.h"

#include "protocol/bpio_schema.h"
#include "protocol/flat_builder.h"
#include "protocol/flat_reader.h"

namespace bpio {

namespace {

// The firmware's builder leaves out a scalar equal to its default (0 for
// every field used here), so a reader sees the default.
void AddU8Unless0(flat::Builder* b, int slot, uint8_t value) {
  if (value != 0) b->AddU8(slot, value);
}

// The ResponsePacket around a reply of `type` (its contents, made before).
std::vector<uint8_t> Wrap(flat::Builder* b, uint8_t type, flat::Builder::Ref contents) {
  namespace rp = schema::response_packet;
  b->StartTable();
  b->AddU8(rp::kContentsType, type);
  b->AddOffset(rp::kContents, contents);
  return b->Finish(b->EndTable());
}

}  // namespace

bool ReadRequest(const uint8_t* data, size_t size, Request* request, std::string* problem) {
  namespace rq = schema::request_packet;
  *request = Request();
  flat::Reader reader(data, size);
  flat::Table packet, contents;
  bool ok = reader.Root(&packet) &&
            reader.U8(packet, rq::kVersionMajor, 0, &request->version_major) &&
            reader.U16(packet, rq::kMinimumVersionMinor, 0, &request->minimum_version_minor) &&
            reader.U8(packet, rq::kContentsType, 0, &request->contents_type) &&
            reader.SubTable(packet, rq::kContents, &request->has_contents, &contents);
  if (ok && request->has_contents && request->contents_type == schema::kStatusRequest)
    ok = reader.VectorU8(contents, schema::status_request::kQuery, &request->has_query,
                         &request->query);
  if (!ok) *problem = reader.problem();
  return ok;
}

std::vector<uint8_t> BuildStatusReply(const StatusFields& fields) {
  namespace sr = schema::status_response;
  flat::Builder b;
  // Objects in the order the firmware makes them: the version's strings,
  // the ADC values, the error text.
  flat::Builder::Ref hash = 0, date = 0, adc = 0, error = 0;
  if (fields.version) {
    hash = b.String(fields.firmware_git_hash);
    date = b.String(fields.firmware_date);
  }
  if (fields.adc) adc = b.VectorU32(fields.adc_mv.data(), fields.adc_mv.size());
  if (!fields.error.empty()) error = b.String(fields.error);

  b.StartTable();
  if (fields.version) {
    // The flatbuffers version the firmware reports is 2.0; the firmware's
    // own version fields hold 0.
    b.AddU8(sr::kFlatbuffersMajor, 2);
    AddU8Unless0(&b, sr::kHardwareMajor, fields.hardware_major);
    AddU8Unless0(&b, sr::kHardwareMinor, fields.hardware_minor);
    b.AddOffset(sr::kFirmwareGitHash, hash);
    b.AddOffset(sr::kFirmwareDate, date);
  }
  if (fields.adc) b.AddOffset(sr::kAdcMv, adc);
  if (!fields.error.empty()) b.AddOffset(sr::kError, error);
  return Wrap(&b, schema::kStatusResponse, b.EndTable());
}

std::vector<uint8_t> BuildErrorReply(const std::string& message) {
  flat::Builder b;
  const flat::Builder::Ref text = b.String(message);
  b.StartTable();
  b.AddOffset(schema::response_packet::kError, text);
  return b.Finish(b.EndTable());
}

std::vector<uint8_t> BuildOtherReply(uint8_t contents_type, const std::string& error) {
  // ConfigurationResponse and DataResponse both begin with error: string.
  flat::Builder b;
  const flat::Builder::Ref text = error.empty() ? 0 : b.String(error);
  b.StartTable();
  if (!error.empty()) b.AddOffset(0, text);
  return Wrap(&b, contents_type, b.EndTable());
}

}  // namespace bpio
