/*
 * Plays the device end of a pty. Poll reads what the host wrote and hands each byte to Take, which
 * runs it through the protocol and writes the reply back at once. The caller sends the stream's
 * own bytes with WriteAll, which waits for room, or WriteSome, which does not.
 */
#include "emulator/pty_device.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "protocol/bitbang_wire.h"

namespace common {
namespace {

emulator::ProtocolConfig BitbangV3() {
  emulator::ProtocolConfig config;
  config.model = emulator::Model::V3;
  config.start_bitbang = true;
  return config;
}

}  // namespace

PtyDevice::PtyDevice() : protocol_(BitbangV3()) {}

void PtyDevice::Take(unsigned char byte, Events& events) {
  // The mode is read before on_byte, which may change it; the flags below come from the
  // difference. A start and a stop within one read set both.
  const bool streaming = Streaming();
  if (!streaming && byte == bitbang::kResetToTerminal) return;
  const emulator::Reaction reaction = protocol_.on_byte(byte);
  if (!reaction.reply.empty()) WriteAll(reaction.reply.data(), reaction.reply.size());
  if (Streaming() && !streaming) events.started = true;
  if (!Streaming() && streaming) events.stopped = true;
}

PtyDevice::Events PtyDevice::Poll(int timeoutMs, bool wantWrite) {
  Events events;
  pollfd p{pty_.master(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
  if (poll(&p, 1, timeoutMs) <= 0) return events;
  if (p.revents & POLLIN) {
    unsigned char in[256];
    const ssize_t n = read(pty_.master(), in, sizeof in);
    for (ssize_t i = 0; i < n; ++i) Take(in[i], events);
  }
  events.writable = wantWrite && (p.revents & POLLOUT);
  return events;
}

void PtyDevice::WriteAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(pty_.master(), bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      // A full port is waited on for 1 ms at most before the next write, so the loop does not
      // spin.
      pollfd p{pty_.master(), POLLOUT, 0};
      poll(&p, 1, 1);
    }
  }
}

std::size_t PtyDevice::WriteSome(const void* data, std::size_t size) {
  const ssize_t n = write(pty_.master(), data, size);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace common
