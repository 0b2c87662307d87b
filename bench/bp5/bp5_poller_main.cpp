// voltlink-bp5-poller: the least a host can do to read a Bus Pirate 5's
// pins through its binary interface, one ADC status request in flight:
// send it, block until its reply's 0x00, check the reply, send the next.
// Its rate is the ceiling a device (or the emulator's timing) allows a
// host with one request in flight, and its CPU the floor for any poller of
// the same requests. Built natively (a tty path) and for Win32 ("\\.\COMn").
//
//   voltlink-bp5-poller --port PORT --seconds S
// Prints requests=N requests_per_s=R bad=N when the time is up (bad: replies
// that were not a status with the pins' values); exits 1 when the port
// cannot be opened or nothing answers for 2 s.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/bpio_wire.h"
#include "protocol/cobs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

constexpr double kSilenceS = 2.0;

#ifdef _WIN32
using Port = HANDLE;
Port Open(const char* name) {
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // A read waits up to 200 ms for all it asks for.
  COMMTIMEOUTS t{0, 0, 200, 0, 600};
  SetCommTimeouts(h, &t);
  return h;
}
// One byte, waited for; then whatever is queued behind it, which is there
// (Wine's driver does not return early on the "any byte" timeouts, so this
// is the cheap way to block until a reply starts).
int ReadSome(Port p, unsigned char* buffer, unsigned size) {
  DWORD n = 0;
  if (!ReadFile(p, buffer, 1, &n, nullptr)) return -1;
  if (n == 0) return 0;
  COMSTAT status{};
  DWORD errors = 0;
  ClearCommError(p, &errors, &status);
  const DWORD more = status.cbInQue < size - 1 ? status.cbInQue : size - 1;
  DWORD got = 0;
  if (more > 0 && !ReadFile(p, buffer + 1, more, &got, nullptr)) return -1;
  return static_cast<int>(1 + got);
}
bool Write(Port p, const std::vector<uint8_t>& bytes) {
  DWORD n = 0;
  return WriteFile(p, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) &&
         n == bytes.size();
}
double NowS() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}
#else
using Port = int;
Port Open(const char* name) {
  const int fd = open(name, O_RDWR | O_NOCTTY);
  if (fd < 0) return 0;
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  return fd;
}
int ReadSome(Port p, unsigned char* buffer, unsigned size) {
  pollfd pfd{p, POLLIN, 0};
  const int r = poll(&pfd, 1, 200);
  if (r < 0) return -1;
  if (r == 0) return 0;
  const ssize_t n = read(p, buffer, size);
  return n < 0 ? -1 : static_cast<int>(n);
}
bool Write(Port p, const std::vector<uint8_t>& bytes) {
  return write(p, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}
double NowS() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const char* port_name = nullptr;
  double seconds = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--port") == 0) port_name = argv[i + 1];
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
  }
  if (port_name == nullptr || seconds <= 0) {
    std::fprintf(stderr, "usage: voltlink-bp5-poller --port PORT --seconds S\n");
    return 2;
  }
  const Port port = Open(port_name);
  if (!port) {
    std::fprintf(stderr, "voltlink-bp5-poller: cannot open %s\n", port_name);
    return 1;
  }
  const std::vector<uint8_t> request = bpio::StatusRequestFrame({bpio::Query::kAdc});
  cobs::FrameSplitter splitter(bpio::kMaxFrameBodyBytes);
  unsigned char buffer[1024];
  unsigned long requests = 0, bad = 0;
  const double start = NowS();
  double heard = start;
  while (NowS() - start < seconds) {
    if (!Write(port, request)) break;
    bool replied = false;
    while (!replied) {
      const int n = ReadSome(port, buffer, sizeof buffer);
      if (n < 0 || NowS() - heard > kSilenceS) {
        std::fprintf(stderr, "voltlink-bp5-poller: no reply from %s\n", port_name);
        return 1;
      }
      for (int i = 0; i < n; ++i) {
        if (splitter.Push(buffer[i]) != cobs::FrameSplitter::Event::kFrame) continue;
        bpio::StatusReply reply;
        std::string problem;
        const std::vector<uint8_t>& frame = splitter.frame();
        if (bpio::ReadStatusFrame(frame.data(), frame.size(), &reply, &problem) !=
                bpio::ReplyKind::kStatus ||
            !reply.has_adc)
          ++bad;
        replied = true;
        heard = NowS();
      }
    }
    ++requests;
  }
  const double elapsed = NowS() - start;
  std::printf("requests=%lu requests_per_s=%.1f bad=%lu\n", requests, requests / elapsed, bad);
  return 0;
}
