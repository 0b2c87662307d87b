// voltlink-latency-bare: the latency benchmark's reference. Reads the device
// through the plug-in's own serial port layer with the plug-in's timeouts,
// but without the plug-in: what the read itself costs, so the benchmark can
// tell how much the plug-in adds on top.
//
//   voltlink-latency-bare --com N --out FILE [--seconds S]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "arrivals.h"
#include "platform/platform.h"
#include "protocol/bitbang_wire.h"
#include "session/port_timeouts.h"

namespace {

// The plug-in's port set-up.
constexpr const platform::SerialTimeouts& kTimeouts = voltlink::session::kBitbangTimeouts;

bool Handshake(platform::SerialPort& port) {
  for (int attempt = 0; attempt < bitbang::kHandshakeAttempts; ++attempt) {
    char reply[bitbang::kBitbangAnswerBytes];
    uint32_t n = 0;
    port.Write(&bitbang::kEnterBitbang, 1, &n);
    if (port.Read(reply, sizeof reply, &n) != platform::ReadResult::Ok || n != sizeof reply)
      continue;
    port.Purge();
    if (!bitbang::IsBitbangAnswer(reply)) continue;
    return port.Write(&bitbang::kStartStream, 1, &n) && n == 1;
  }
  return false;
}

// Reads as the receive thread does, noting when each read returned.
std::vector<soak::Arrival> Stream(platform::SerialPort& port, double seconds) {
  std::vector<soak::Arrival> arrivals;
  arrivals.reserve(1 << 16);
  uint8_t buffer[1024];
  uint64_t bytes = 0;
  const uint64_t end = soak::ClockNs() + static_cast<uint64_t>(seconds * 1e9);
  while (soak::ClockNs() < end) {
    uint32_t got = 0;
    if (port.Read(buffer, sizeof buffer, &got) == platform::ReadResult::Failed) break;
    uint64_t ns = soak::ClockNs();
    uint64_t before = bytes / 2;
    bytes += got;
    if (bytes / 2 > before) arrivals.push_back({before, bytes / 2 - before, ns});
  }
  return arrivals;
}

}  // namespace

int main(int argc, char** argv) {
  int com = 0;
  double seconds = 15;
  std::string out;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--com") com = std::atoi(argv[i + 1]);
    else if (name == "--out") out = argv[i + 1];
    else if (name == "--seconds") seconds = std::atof(argv[i + 1]);
  }
  if (com <= 0 || out.empty() || !(seconds > 0)) {
    std::fprintf(stderr, "usage: voltlink-latency-bare --com N --out FILE [--seconds S]\n");
    return 2;
  }
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\COM%d", com);
  uint32_t error = 0;
  std::unique_ptr<platform::SerialPort> port = platform::OpenSerialPort(name, &error);
  if (!port) {
    std::fprintf(stderr, "voltlink-latency-bare: cannot open %s (error %u)\n", name, error);
    return 4;
  }
  platform::LineSettings line{};
  port->SetupQueues(bitbang::kInQueueBytes, bitbang::kOutQueueBytes);
  port->SetTimeouts(kTimeouts);
  port->ConfigureLine(line, bitbang::kBaud, bitbang::kDataBits, platform::Parity::None,
                      platform::StopBits::One);
  if (!Handshake(*port)) {
    std::fprintf(stderr, "voltlink-latency-bare: no bitbang answer on %s\n", name);
    return 4;
  }
  std::vector<soak::Arrival> arrivals = Stream(*port, seconds);
  uint32_t n = 0;
  port->Write(bitbang::kExitBitbang, sizeof bitbang::kExitBitbang, &n);
  if (!soak::WriteArrivals(out, arrivals)) return 5;
  std::printf("reads=%zu\n", arrivals.size());
  return 0;
}
