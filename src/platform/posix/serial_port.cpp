// A serial port on a POSIX tty that behaves like a Win32 COM handle: the
// "\\.\COMn" names, exclusive access, raw 8N1 lines, reads and writes that
// end under COMMTIMEOUTS-style timeouts, and a read that another thread can
// cancel.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/os.h"
#include "platform/posix/line_speed.h"
#include "platform/read_pacing.h"

namespace platform::os {
namespace {

// What ConfigureLine applied, kept in the caller's LineSettings record (a
// termios does not fit, and nothing reads it back but tests and debuggers).
struct AppliedLine {
  uint32_t length;
  uint32_t baud;
  uint8_t dataBits;
  uint8_t parity;
  uint8_t stopBits;
};
static_assert(sizeof(AppliedLine) <= sizeof(LineSettings::raw), "fits the line record");

bool BaudConstant(uint32_t baud, speed_t* speed) {
  static const struct {
    uint32_t baud;
    speed_t speed;
  } kBauds[] = {{9600, B9600},     {19200, B19200},   {38400, B38400},     {57600, B57600},
                {115200, B115200}, {230400, B230400}, {1000000, B1000000}, {2000000, B2000000}};
  for (const auto& entry : kBauds) {
    if (entry.baud == baud) {
      *speed = entry.speed;
      return true;
    }
  }
  return false;
}

// Linux numbers its pty slaves (/dev/pts/N) under these majors.
bool IsPtySlave(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned int kind = major(st.st_rdev);
  return kind >= 136 && kind <= 143;
}

// poll()'s timeout for a wait of `ms` (kForever: none).
int PollMs(uint32_t ms) {
  return ms == kForever ? -1 : ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

int MsUntil(uint64_t deadline) {
  uint64_t now = MonotonicMs();
  return deadline > now ? static_cast<int>(deadline - now) : 0;
}

class TtySerialPort final : public SerialPort {
 public:
  TtySerialPort(int fd, int cancelRead, int cancelWrite)
      : fd_(fd), cancelRead_(cancelRead), cancelWrite_(cancelWrite), pty_(IsPtySlave(fd)) {}

  ~TtySerialPort() override {
    // The exclusive flag belongs to the tty, not to this descriptor: a pty
    // whose other end holds it open would stay locked against our next open.
    ioctl(fd_, TIOCNXCL);
    close(fd_);
    close(cancelRead_);
    close(cancelWrite_);
  }

  // A tty's queues are the kernel's; there is nothing to size.
  bool SetupQueues(uint32_t, uint32_t) override { return true; }

  bool SetTimeouts(const SerialTimeouts& timeouts) override {
    timeouts_ = timeouts;
    pacer_.SetTimeouts(timeouts);
    return true;
  }

  bool ConfigureLine(LineSettings& line, uint32_t baud, uint8_t dataBits, Parity parity,
                     StopBits stopBits) override;
  bool SetBaud(uint32_t baud) override {
    return ConfigureLine(line_, baud, dataBits_, parity_, stopBits_);
  }
  bool FlushOutput() override { return tcdrain(fd_) == 0; }
  // A pty has no transmit queue of its own: what was written already sits in
  // the other end's receive buffer, which TCOFLUSH would empty. On a serial
  // line that buffer lies across the wire, out of reach, and the bytes
  // drained by FlushOutput are gone; a pty must not lose them either.
  bool Purge() override { return tcflush(fd_, pty_ ? TCIFLUSH : TCIOFLUSH) == 0; }
  ReadResult Read(void* buffer, uint32_t length, uint32_t* got) override;
  bool Write(const void* data, uint32_t length, uint32_t* written) override;

  // The byte is never drained: a cancel stays in force, so one that comes
  // just before a read starts still ends that read.
  void CancelRead() override {
    const char byte = 1;
    ssize_t ignored = write(cancelWrite_, &byte, 1);
    (void)ignored;
  }

  bool StillThere() override {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
  }

  void PaceReads(bool paced) override {
    paced_ = paced;
    pacer_.SetLineRate(paced_ ? lineRate_ : 0);
  }

 private:
  int fd_;
  int cancelRead_;
  int cancelWrite_;
  bool pty_;
  SerialTimeouts timeouts_{};
  ReadPacer pacer_;
  uint32_t lineRate_ = 0;  // bytes per second at the configured line settings
  bool paced_ = true;
  // The framing ConfigureLine last applied, which SetBaud keeps.
  LineSettings line_{};
  uint8_t dataBits_ = 8;
  Parity parity_ = Parity::None;
  StopBits stopBits_ = StopBits::One;

  enum class WaitOutcome { Ready, TimedOut, Cancelled, Failed };
  ReadResult Cancel(uint8_t* bytes, uint32_t* got);
  ReadResult Fail();
  WaitOutcome SleepCancellable(uint32_t ms);
  WaitOutcome WaitForByte(uint32_t ms);
};

bool TtySerialPort::ConfigureLine(LineSettings& line, uint32_t baud, uint8_t dataBits,
                                  Parity parity, StopBits stopBits) {
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return false;
  cfmakeraw(&t);
  speed_t speed = B0;
  const bool standard = BaudConstant(baud, &speed);
  if (standard) {
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
  }
  bool ok = true;
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
  if (dataBits >= 5 && dataBits <= 8) t.c_cflag |= kSizes[dataBits - 5];
  else ok = false;
  if (parity != Parity::None) t.c_cflag |= PARENB;
  if (parity == Parity::Odd) t.c_cflag |= PARODD;
  if (stopBits != StopBits::One) t.c_cflag |= CSTOPB;
  t.c_cflag |= CLOCAL | CREAD;
  // Reads never block in the kernel; poll() does the waiting, and a read of
  // an empty queue returns 0 at once.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ok = tcsetattr(fd_, TCSANOW, &t) == 0 && ok;
  // Any other rate, and an input speed an earlier exact rate left behind,
  // through termios2.
  if (ok && !LineSpeedIs(fd_, baud)) ok = SetLineSpeed(fd_, baud);
  dataBits_ = dataBits;
  parity_ = parity;
  stopBits_ = stopBits;
  lineRate_ = ok ? LineBytesPerSecond(baud, dataBits, parity, stopBits) : 0;
  pacer_.SetLineRate(paced_ ? lineRate_ : 0);

  AppliedLine applied{sizeof line.raw, baud, dataBits, static_cast<uint8_t>(parity),
                      static_cast<uint8_t>(stopBits)};
  memset(line.raw, 0, sizeof line.raw);
  memcpy(line.raw, &applied, sizeof applied);
  return ok;
}

// Ends when the buffer is full, `readIntervalMs` after the latest byte, at
// the total timeout, or at a cancel; a hung-up line is a failure. The pacing
// rule (read_pacing.h) says when to look at the queue, take from it, sleep
// (on the cancel pipe alone) or wait for the next byte (poll on both).
ReadResult TtySerialPort::Read(void* buffer, uint32_t length, uint32_t* got) {
  *got = 0;
  auto* bytes = static_cast<uint8_t*>(buffer);
  bool readable = false;  // poll() just said the port has something
  PaceStep step = pacer_.Begin(length, MonotonicMs());
  for (;;) {
    *got = pacer_.Got();
    switch (step.kind) {
      case PaceStep::Look: {
        int queued = 0;
        // A hung-up line. Linux answers FIONREAD on it with EIO, whatever
        // the read was doing; a tty that still answers says nothing is
        // queued just after poll() said readable: the end of file.
        if (ioctl(fd_, FIONREAD, &queued) != 0 || (readable && queued <= 0)) return Fail();
        step = pacer_.Looked(static_cast<uint32_t>(queued), MonotonicMs());
        break;
      }
      case PaceStep::Take: {
        ssize_t n = read(fd_, bytes + *got, step.bytes);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
          return Fail();  // EIO: the other end has gone
        step = pacer_.Took(n > 0 ? static_cast<uint32_t>(n) : 0, MonotonicMs());
        break;
      }
      case PaceStep::Sleep: {
        WaitOutcome outcome = SleepCancellable(step.ms);
        if (outcome == WaitOutcome::Cancelled) return Cancel(bytes, got);
        if (outcome == WaitOutcome::Failed) return Fail();
        step = pacer_.Slept(MonotonicMs());
        break;
      }
      case PaceStep::WaitForByte: {
        WaitOutcome outcome = WaitForByte(step.ms);
        if (outcome == WaitOutcome::Cancelled) return Cancel(bytes, got);
        if (outcome == WaitOutcome::Failed) return Fail();
        readable = outcome == WaitOutcome::Ready;
        step = pacer_.WaitEnded(readable, 0, MonotonicMs());
        continue;  // keeps `readable` for the look it leads to
      }
      case PaceStep::Done: return ReadResult::Ok;
    }
    readable = false;
  }
}

// A cancel keeps what had come: the queued bytes the read had left for later.
ReadResult TtySerialPort::Cancel(uint8_t* bytes, uint32_t* got) {
  pacer_.Abandon();
  ssize_t n = read(fd_, bytes + *got, pacer_.Missing());
  if (n > 0) *got += static_cast<uint32_t>(n);
  return ReadResult::Cancelled;
}

ReadResult TtySerialPort::Fail() {
  pacer_.Abandon();
  return ReadResult::Failed;
}

// Sleeps `ms` unless a cancel comes.
TtySerialPort::WaitOutcome TtySerialPort::SleepCancellable(uint32_t ms) {
  pollfd p{cancelRead_, POLLIN, 0};
  int ready = poll(&p, 1, PollMs(ms));
  if (ready > 0) return WaitOutcome::Cancelled;
  if (ready < 0 && errno != EINTR) return WaitOutcome::Failed;
  return WaitOutcome::Ready;
}

// Waits up to `ms` for the first byte, a cancel or a hang-up.
TtySerialPort::WaitOutcome TtySerialPort::WaitForByte(uint32_t ms) {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {cancelRead_, POLLIN, 0}};
    int ready = poll(p, 2, PollMs(ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return WaitOutcome::Failed;
    if (p[1].revents) return WaitOutcome::Cancelled;
    if (ready == 0) return WaitOutcome::TimedOut;
    if (p[0].revents & POLLIN) return WaitOutcome::Ready;
    return WaitOutcome::Failed;  // POLLHUP, POLLERR or POLLNVAL without data
  }
}

bool TtySerialPort::Write(const void* data, uint32_t length, uint32_t* written) {
  *written = 0;
  auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t total =
      uint64_t{timeouts_.writeTotalPerByteMs} * length + timeouts_.writeTotalConstantMs;
  uint64_t deadline = total ? MonotonicMs() + total : UINT64_MAX;
  while (*written < length) {
    ssize_t n = write(fd_, bytes + *written, length - *written);
    if (n > 0) {
      *written += static_cast<uint32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    if (deadline != UINT64_MAX && MonotonicMs() >= deadline) return false;
    pollfd p{fd_, POLLOUT, 0};
    int ready = poll(&p, 1, deadline == UINT64_MAX ? -1 : MsUntil(deadline));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
  }
  return true;
}

// TIOCEXCL does not stop root, so a second program run as root would share
// the line and each would get half the bytes. Every program that opens a
// serial port takes this lock too (the capture tool, other terminal
// programs); it goes with the descriptor.
bool LockAdvisory(int fd) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) errno = EBUSY;
  return false;
}

}  // namespace

std::unique_ptr<SerialPort> OpenSerialPort(const char* name, uint32_t* error) {
  std::string path = SerialPortDevice(name);
  if (path.empty()) {
    if (error) *error = ENOENT;
    return nullptr;
  }
  // Non-blocking: opening must not wait for a carrier, and poll() does every wait.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = static_cast<uint32_t>(errno);
    return nullptr;
  }
  int cancel[2];
  errno = 0;
  if (!isatty(fd) || ioctl(fd, TIOCEXCL) != 0 || !LockAdvisory(fd) ||
      pipe2(cancel, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = static_cast<uint32_t>(errno ? errno : ENOTTY);
    close(fd);
    return nullptr;
  }
  auto* port = new (std::nothrow) TtySerialPort(fd, cancel[0], cancel[1]);
  if (!port) {
    if (error) *error = ENOMEM;
    close(fd);
    close(cancel[0]);
    close(cancel[1]);
    return nullptr;
  }
  return std::unique_ptr<SerialPort>(port);
}

}  // namespace platform::os
