// The Bus Pirate's binary bitbang protocol as both ends of the wire see it:
// the line settings and queue sizes the host opens the port with, the command
// bytes, the handshake's answer and the voltage stream's format. The
// plug-in's serial link and receive thread, the tools that talk to a device
// and the emulated devices all take these facts from here, so they cannot
// drift apart. Header only; knows no OS and nothing of the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bitbang {

// ---- the line ----------------------------------------------------------
// 8N1 at the Bus Pirate's default rate, the one its binary modes are used at.
constexpr uint32_t kBaud = 115200;
constexpr int kDataBits = 8;

// The driver's queues the host asks for: about 0.7 s of the stream (11.4 KB/s)
// on the way in; the host sends only a few bytes.
constexpr uint32_t kInQueueBytes = 8192;
constexpr uint32_t kOutQueueBytes = 4096;

// ---- commands (host to device) -----------------------------------------
// At the terminal prompt the firmware counts zeros and enters bitbang mode at
// the 20th; in bitbang mode each zero is answered with the mode's name.
constexpr uint8_t kEnterBitbang = 0x00;
constexpr int kZerosToEnterBitbang = 20;
// Starts the continuous voltage measurement stream; any byte stops it.
constexpr uint8_t kStartStream = 0x15;
// In bitbang mode: reset to the terminal prompt.
constexpr uint8_t kResetToTerminal = 0x0F;
// Leaving: the first byte stops the stream (and is swallowed doing so), the
// second resets the device to its terminal mode; out of a stopped stream the
// first resets it and the second is a stray byte at the prompt, ignored.
constexpr uint8_t kExitBitbang[2] = {kResetToTerminal, kResetToTerminal};

// A device still at its prompt needs every zero of the count, so the host
// tries as often as the firmware counts.
constexpr int kHandshakeAttempts = kZerosToEnterBitbang;

// ---- answers (device to host) ------------------------------------------
// "BBIO" and the mode's version digit.
constexpr char kBitbangAnswer[] = "BBIO1";
constexpr size_t kBitbangAnswerBytes = sizeof kBitbangAnswer - 1;
constexpr char kBitbangPrefix[] = "BBIO";
constexpr size_t kBitbangPrefixBytes = sizeof kBitbangPrefix - 1;

// An answer of kBitbangAnswerBytes names bitbang mode when it starts with
// "BBIO"; the version digit is not checked.
inline bool IsBitbangAnswer(const char* answer) {
  return std::memcmp(answer, kBitbangPrefix, kBitbangPrefixBytes) == 0;
}

// ---- the voltage stream -------------------------------------------------
// Two bytes per sample, most significant first: a 10-bit converter count.
constexpr size_t kBytesPerSample = 2;
constexpr uint16_t kMaxCount = 1023;
// The rate the firmware streams at (a v3's UART paces it a little lower,
// a v4 runs faster): the host's time axis, the emulator's default and
// every tool's seconds are counted in it.
constexpr uint32_t kSamplesPerSecond = 5720;

inline void EncodeSample(uint16_t count, uint8_t* out) {
  out[0] = static_cast<uint8_t>(count >> 8);
  out[1] = static_cast<uint8_t>(count & 0xFF);
}

}  // namespace bitbang
