// Drives the plug-in through its exports like a host, against a device on
// $VOLTLINK_SERIAL_DIR/com<n> streaming a ramp, in free-run mode, and prints
// what the link costs: Connect and Disconnect times, the process's CPU time
// while streaming, the rate consumed and any break in the ramp.
//
//   voltlink-link-bench --com N --seconds S [--feed]
//
// --feed: no emulator; the program plays the device itself on a pty it links
// as $VOLTLINK_SERIAL_DIR/com<N>, answering the handshake and then writing
// the ramp as fast as the port takes it, so the plug-in alone sets the pace.
// Output: one "key=value" per line.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "emulator/pty_device.h"
#include "emulator/sample_stream.h"
#include "host_interface/plugin_api.h"
#include "host_interface/settings.h"
#include "protocol/bitbang_wire.h"
#include "waveform/waveform.h"

namespace {

std::atomic<uint64_t> samples{0};
std::atomic<uint64_t> breaks{0};
constexpr int kRampMod = 1024;
int lastSample = -1;  // receive thread only

void VL_STDCALL OnLog(HostCookie, const char* text) {
  if (std::getenv("LINK_BENCH_VERBOSE")) std::fprintf(stderr, "plug-in: %s\n", text);
}
void VL_STDCALL OnConnect(HostCookie, int32_t, const char*) {}
void VL_STDCALL OnTrigger(HostCookie) {}

void VL_STDCALL OnData(HostCookie, const int16_t* data, uint32_t byteCount) {
  uint32_t n = byteCount / 2;
  for (uint32_t i = 0; i < n; ++i) {
    if (lastSample >= 0 && data[i] != (lastSample + 1) % kRampMod) breaks.fetch_add(1);
    lastSample = data[i];
  }
  samples.fetch_add(n);
}

double CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The device played in-process (emulator/pty_device.h), fed as fast as the
// port takes it: the ramp from 0x15 on, until any byte stops it.
class FedDevice {
 public:
  FedDevice() : ramp_(Ramp(), bitbang::kSamplesPerSecond, /*paced=*/false) {}
  bool Start(int com) {
    const char* dir = std::getenv("VOLTLINK_SERIAL_DIR");
    std::string error;
    if (!dir || !device_.Open(error)) return false;
    if (!device_.Link(std::string(dir) + "/com" + std::to_string(com), error)) return false;
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  static waveform::Generator Ramp() {
    waveform::Generator ramp;
    waveform::Component c;
    c.kind = waveform::Kind::Ramp;
    c.modulus = kRampMod;
    ramp.add(c);
    return ramp;
  }

  // A whole number of ramp periods, made once and sent round and round:
  // making samples must not cost the process the bench measures.
  void Serve() {
    std::string ramp;
    ramp_.produce(kRampMod * 16, ramp);
    size_t at = 0;
    while (!stop_) {
      const common::PtyDevice::Events events = device_.Poll(1, device_.Streaming());
      if (events.started) at = 0;  // each stream starts the ramp at 0
      if (!device_.Streaming() || !events.writable) continue;
      at = (at + device_.WriteSome(ramp.data() + at, ramp.size() - at)) % ramp.size();
    }
  }

  common::PtyDevice device_;
  emulator::SampleStream ramp_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  int com = 3;
  double seconds = 10;
  bool feed = false;
  int period = 0;  // the sampling-period index: which link
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--com") && i + 1 < argc) com = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--period") && i + 1 < argc) period = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--feed")) feed = true;
    else {
      std::fprintf(stderr, "usage: %s --com N --seconds S [--period P] [--feed]\n", argv[0]);
      return 2;
    }
  }
  FedDevice device;
  if (feed && !device.Start(com)) {
    std::fprintf(stderr, "cannot set up the fed device (VOLTLINK_SERIAL_DIR?)\n");
    return 1;
  }
  voltlink::comPortNumber = com;
  ::SetCallbacks(1, OnLog, OnConnect, OnData, OnTrigger);
  ::SetTriggerMode(3);  // free-run: every sample reaches the data hook
  ::SetBufferSize(0);
  ::Run(1);
  if (::SetSamplingPeriod(period) != 0) {
    std::fprintf(stderr, "no sampling period %d\n", period);
    return 2;
  }

  double start = NowMs();
  int32_t result = ::Connect();
  double connectMs = NowMs() - start;
  std::printf("connect_result=%d\nconnect_ms=%.1f\n", result, connectMs);
  if (result != 0) {
    if (feed) device.Stop();
    return 1;
  }

  // Start measuring once the stream flows, so the handshake is not counted.
  while (samples.load() == 0 && NowMs() - start < 5000)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  uint64_t samples0 = samples.load();
  double cpu0 = CpuMs(), wall0 = NowMs();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  uint64_t streamed = samples.load() - samples0;
  double cpu = CpuMs() - cpu0, wall = NowMs() - wall0;

  start = NowMs();
  ::Disconnect();
  double disconnectMs = NowMs() - start;

  std::printf("stream_ms=%.0f\ncpu_ms=%.1f\ncpu_percent_of_core=%.3f\n", wall, cpu,
              100.0 * cpu / wall);
  std::printf("samples=%llu\nbytes_per_s=%.0f\nramp_breaks=%llu\ndisconnect_ms=%.2f\n",
              static_cast<unsigned long long>(streamed), 2000.0 * streamed / wall,
              static_cast<unsigned long long>(breaks.load()), disconnectMs);
  if (feed) device.Stop();
  return 0;
}
