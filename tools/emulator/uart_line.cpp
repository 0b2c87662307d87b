#include "uart_line.h"

#include <cmath>
#include <cstddef>

namespace emulator {
namespace {

constexpr int kBitsPerByte = 10;  // start, 8 data, stop

// The sender's line level in its own bit slot `k` (idle outside the bytes).
int level_at_slot(const std::string& bytes, long long k) {
  if (k < 0 || k >= static_cast<long long>(bytes.size()) * kBitsPerByte) return 1;
  const int bit = static_cast<int>(k % kBitsPerByte);
  if (bit == 0) return 0;
  if (bit == kBitsPerByte - 1) return 1;
  const auto byte = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(k / kBitsPerByte)]);
  return (byte >> (bit - 1)) & 1;
}

}  // namespace

bool rates_match(double sender_baud, double receiver_baud) {
  return std::fabs(receiver_baud - sender_baud) <= kBaudTolerance * sender_baud;
}

std::string received_as(const std::string& bytes, double sender_baud, double receiver_baud) {
  if (rates_match(sender_baud, receiver_baud)) return bytes;
  const double tx_bit = 1.0 / sender_baud;
  const double rx_bit = 1.0 / receiver_baud;
  auto level = [&](double t) {
    return level_at_slot(bytes, static_cast<long long>(std::floor(t / tx_bit)));
  };
  const long long slots = static_cast<long long>(bytes.size()) * kBitsPerByte;
  std::string out;
  for (long long k = 0; k < slots; ++k) {
    if (level_at_slot(bytes, k) != 0 || level_at_slot(bytes, k - 1) != 1)
      continue;  // no falling edge
    const double start = static_cast<double>(k) * tx_bit;
    if (level(start + 0.5 * rx_bit) != 0) continue;  // a glitch, not a start bit
    std::uint8_t value = 0;
    for (int i = 0; i < 8; ++i)
      if (level(start + (1.5 + i) * rx_bit) != 0)
        value = static_cast<std::uint8_t>(value | (1u << i));
    out += static_cast<char>(value);
    // The next start is an edge after this byte's stop bit was sampled.
    const double stop = start + 9.5 * rx_bit;
    k = static_cast<long long>(std::ceil(stop / tx_bit)) - 1;
  }
  return out;
}

}  // namespace emulator
