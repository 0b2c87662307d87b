// The binary interface's messages, as far as this code uses them: the slot
// of each field in the firmware's schema (bpio.fbs, where a field's slot is
// its place in the table, counting from 0; a union takes two, its type
// first). Only the fields read or written here are named.
#pragma once

#include <cstdint>

namespace bpio {
namespace schema {

// table RequestPacket { version_major: uint8; minimum_version_minor: uint16;
//                       contents: RequestPacketContents; }
namespace request_packet {
constexpr int kVersionMajor = 0;
constexpr int kMinimumVersionMinor = 1;
constexpr int kContentsType = 2;
constexpr int kContents = 3;
}  // namespace request_packet

// union RequestPacketContents { StatusRequest, ConfigurationRequest, DataRequest }
constexpr uint8_t kNoContents = 0;
constexpr uint8_t kStatusRequest = 1;
constexpr uint8_t kConfigurationRequest = 2;
constexpr uint8_t kDataRequest = 3;

// table StatusRequest { query: [StatusRequestTypes]; }
namespace status_request {
constexpr int kQuery = 0;
}

// table ResponsePacket { error: string; contents: ResponsePacketContents; }
namespace response_packet {
constexpr int kError = 0;
constexpr int kContentsType = 1;
constexpr int kContents = 2;
}  // namespace response_packet

// union ResponsePacketContents { StatusResponse, ConfigurationResponse, DataResponse }
constexpr uint8_t kStatusResponse = 1;

// table StatusResponse { error: string; version_flatbuffers_major: uint8;
//   version_flatbuffers_minor: uint16; version_hardware_major: uint8;
//   version_hardware_minor: uint8; version_firmware_major: uint8;
//   version_firmware_minor: uint8; version_firmware_git_hash: string;
//   version_firmware_date: string; ... adc_mv: [uint32]; ... }
namespace status_response {
constexpr int kError = 0;
constexpr int kFlatbuffersMajor = 1;
constexpr int kFlatbuffersMinor = 2;
constexpr int kHardwareMajor = 3;
constexpr int kHardwareMinor = 4;
constexpr int kFirmwareMajor = 5;
constexpr int kFirmwareMinor = 6;
constexpr int kFirmwareGitHash = 7;
constexpr int kFirmwareDate = 8;
constexpr int kAdcMv = 23;
}  // namespace status_response

}  // namespace schema
}  // namespace bpio
