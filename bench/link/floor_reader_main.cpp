// voltlink-floor-reader: the cheapest way to take the device's stream off
// the port, as the floor the device benchmark measures the plug-in against.
// It starts the stream (0x00 until "BBIO1", then 0x15), then sleeps until a
// block of 1024 bytes can have arrived at the line rate and takes what is
// queued, over and over; nothing else. --baud: the device's link (a v3 an
// earlier `b` command left at 1 or 2 Mbaud; 115200 by default). Built natively (a tty path) and for
// Win32 (a "\\.\COMn" name).
//
//   voltlink-floor-reader --port PORT --seconds S [--baud B]
//   voltlink-floor-reader --idle --seconds S
// Prints bytes=N and bytes_per_s=R when the time is up. --idle only sleeps:
// under Wine it keeps the prefix's wineserver up while its idle CPU is read.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/bitbang_wire.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

constexpr unsigned kBlockBytes = 1024;
// The line's rate (--baud; 115200 by default) and a block's time on it, 8N1.
unsigned baud = bitbang::kBaud;
unsigned BlockMs() {
  const unsigned bytesPerSecond = baud / 10;
  return (kBlockBytes * 1000 + bytesPerSecond - 1) / bytesPerSecond;
}

#ifdef _WIN32
using Port = HANDLE;
Port Open(const char* name) {
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(h, &dcb);
  dcb.BaudRate = baud;
  dcb.ByteSize = bitbang::kDataBits;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  SetCommState(h, &dcb);
  // Reads return at once with what is queued.
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 600};
  SetCommTimeouts(h, &t);
  return h;
}
unsigned ReadQueued(Port p, unsigned char* buffer, unsigned size) {
  DWORD n = 0;
  return ReadFile(p, buffer, size, &n, nullptr) ? n : 0;
}
void Send(Port p, unsigned char byte) {
  DWORD n = 0;
  WriteFile(p, &byte, 1, &n, nullptr);
}
void SleepMs(unsigned ms) { Sleep(ms); }
double NowS() {
  LARGE_INTEGER f, t;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}
#else
using Port = int;
Port Open(const char* path) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  const speed_t speed = baud == 2000000 ? B2000000 : baud == 1000000 ? B1000000 : B115200;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  return fd;
}
unsigned ReadQueued(Port p, unsigned char* buffer, unsigned size) {
  ssize_t n = read(p, buffer, size);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}
void Send(Port p, unsigned char byte) {
  ssize_t ignored = write(p, &byte, 1);
  (void)ignored;
}
void SleepMs(unsigned ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}
double NowS() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}
#endif

bool StartStream(Port port) {
  unsigned char reply[64];
  constexpr unsigned kAnswer = bitbang::kBitbangAnswerBytes;
  for (int attempt = 0; attempt < bitbang::kHandshakeAttempts; ++attempt) {
    Send(port, bitbang::kEnterBitbang);
    SleepMs(50);
    unsigned n = ReadQueued(port, reply, sizeof reply);
    if (n >= kAnswer && std::memcmp(reply + n - kAnswer, bitbang::kBitbangAnswer, kAnswer) == 0) {
      Send(port, bitbang::kStartStream);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = nullptr;
  double seconds = 0;
  bool idle = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--idle")) idle = true;
    else if (!std::strcmp(argv[i], "--port") && i + 1 < argc) name = argv[++i];
    else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--baud") && i + 1 < argc) baud = std::atoi(argv[++i]);
    else name = nullptr, seconds = 0, idle = false, i = argc;
  }
  if ((!name && !idle) || seconds <= 0) {
    std::fprintf(stderr,
                 "usage: voltlink-floor-reader --port PORT --seconds S [--baud B] | --idle "
                 "--seconds S\n");
    return 2;
  }
  if (idle) {
    SleepMs(static_cast<unsigned>(seconds * 1000));
    return 0;
  }
  Port port = Open(name);
  if (!port) {
    std::fprintf(stderr, "voltlink-floor-reader: cannot open %s\n", name);
    return 1;
  }
  if (!StartStream(port)) {
    std::fprintf(stderr, "voltlink-floor-reader: no bitbang answer on %s\n", name);
    return 1;
  }
  static unsigned char block[kBlockBytes];
  unsigned long long bytes = 0;
  double start = NowS();
  while (NowS() - start < seconds) {
    SleepMs(BlockMs());
    // A full block may leave more queued (a sleep overran): take it too.
    unsigned n = 0;
    do bytes += n = ReadQueued(port, block, sizeof block);
    while (n == sizeof block);
  }
  for (unsigned char byte : bitbang::kExitBitbang) Send(port, byte);
  std::printf("bytes=%llu\nbytes_per_s=%.0f\n", bytes,
              static_cast<double>(bytes) / (NowS() - start));
  return 0;
}
