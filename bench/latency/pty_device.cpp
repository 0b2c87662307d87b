#include "pty_device.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace soak {
namespace {

constexpr double kDeviceRate = 5720;
constexpr uint64_t kNsPerS = 1000000000ull;
constexpr uint64_t kNsPerMs = 1000000ull;

}  // namespace

uint64_t RawNowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return static_cast<uint64_t>(t.tv_sec) * kNsPerS + static_cast<uint64_t>(t.tv_nsec);
}

bool PtyDevice::Open(std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error = std::string("no pty: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(master_);
  if (!name) {
    error = "no pty name";
    return false;
  }
  slave_ = name;
  slave_fd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios t{};
  if (slave_fd_ < 0 || tcgetattr(slave_fd_, &t) != 0) {
    error = "cannot open " + slave_;
    return false;
  }
  cfmakeraw(&t);
  tcsetattr(slave_fd_, TCSANOW, &t);
  return true;
}

PtyDevice::~PtyDevice() {
  if (slave_fd_ >= 0) close(slave_fd_);
  if (master_ >= 0) close(master_);
}

// Short writes are finished at once: the benchmark's device never drops.
void PtyDevice::WriteAll(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(master_, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;
    } else {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 1);
    }
  }
}

void PtyDevice::WriteSamples(uint64_t count) {
  std::vector<uint8_t> bytes(2 * count);
  for (uint64_t i = 0; i < count; ++i) {
    uint16_t value = static_cast<uint16_t>((sent_ + i) % 1024);
    bytes[2 * i] = static_cast<uint8_t>(value >> 8);
    bytes[2 * i + 1] = static_cast<uint8_t>(value & 0xFF);
  }
  WriteAll(bytes.data(), bytes.size());
  if (times_)
    std::fprintf(times_, "%llu %llu %llu\n", static_cast<unsigned long long>(sent_),
                 static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(RawNowNs()));
  sent_ += count;
}

void PtyDevice::OnByte(uint8_t byte, uint64_t now) {
  if (streaming_) {  // any byte ends the stream, as on the device
    streaming_ = false;
    return;
  }
  if (byte == 0x00) WriteAll("BBIO1", 5);
  if (byte == 0x15 && sent_ == 0) {
    streaming_ = true;
    streamStart_ = now;
  }
}

// What is due now: paced samples first, then the bursts.
void PtyDevice::Play(uint64_t now) {
  if (!streaming_) return;
  const uint64_t streamNs = static_cast<uint64_t>(schedule_.streamSeconds * kNsPerS);
  const uint64_t elapsed = now - streamStart_;
  if (elapsed < streamNs) {
    uint64_t due = static_cast<uint64_t>(static_cast<double>(elapsed) * kDeviceRate / kNsPerS);
    if (due > sent_) WriteSamples(due - sent_);
    return;
  }
  if (burstsSent_ >= schedule_.bursts) return;
  uint64_t nextBurst = streamNs + static_cast<uint64_t>(burstsSent_ + 1) *
                                      static_cast<uint64_t>(schedule_.burstGapMs) * kNsPerMs;
  if (elapsed < nextBurst) return;
  WriteSamples(static_cast<uint64_t>(schedule_.burstSamples));
  ++burstsSent_;
}

void PtyDevice::Serve(const Schedule& schedule, FILE* times, double maxSeconds,
                      const volatile std::sig_atomic_t& stop) {
  schedule_ = schedule;
  times_ = times;
  const uint64_t end = RawNowNs() + static_cast<uint64_t>(maxSeconds * kNsPerS);
  while (!stop && RawNowNs() < end) {
    pollfd p{master_, POLLIN, 0};
    // A 1 ms tick keeps the paced writes within a few samples of their time.
    if (poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
      uint8_t buf[256];
      ssize_t n = read(master_, buf, sizeof buf);
      uint64_t now = RawNowNs();
      for (ssize_t i = 0; i < n; ++i) OnByte(buf[i], now);
    }
    Play(RawNowNs());
  }
}

}  // namespace soak
