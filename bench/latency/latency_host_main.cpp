// voltlink-latency-host: the host's side of the latency benchmark. Drives
// the plug-in in free-run mode from the first sample of the stream and
// notes, for every data call, which samples it brought and when it came,
// on the clock the device side uses.
//
//   voltlink-latency-host --out FILE [--plugin PATH] [--seconds S]
//
// FILE gets "<first index> <count> <ns>" per data call; stdout a summary.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "arrivals.h"
#include "common/options.h"
#include "common/plugin_library.h"

namespace {

using soak::Arrival;

// Filled on the plug-in's receive thread, read after Disconnect.
std::mutex lock;
std::vector<Arrival> arrivals;
uint64_t delivered = 0;
uint64_t misaligned = 0;  // samples that are not the ramp at their index
std::string connectText;

void VL_STDCALL OnLog(HostCookie, const char*) {}
void VL_STDCALL OnTrigger(HostCookie) {}
void VL_STDCALL OnConnect(HostCookie, int32_t, const char* text) {
  std::lock_guard<std::mutex> guard(lock);
  connectText = text ? text : "";
}
void VL_STDCALL OnData(HostCookie, const int16_t* samples, uint32_t byteCount) {
  uint64_t ns = soak::ClockNs();
  std::lock_guard<std::mutex> guard(lock);
  uint32_t n = byteCount / 2;
  for (uint32_t i = 0; i < n; ++i)
    misaligned += samples[i] != static_cast<int16_t>((delivered + i) % 1024);
  arrivals.push_back({delivered, n, ns});
  delivered += n;
}

bool ParseSeconds(const char* text, double& out) {
  return common::ParseSeconds(text, 0, 3600, out) && out > 0;
}

int Usage() {
  std::fprintf(stderr, "usage: voltlink-latency-host --out FILE [--plugin PATH] [--seconds S]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, plugin;
  double seconds = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--out") out = argv[i + 1];
    else if (name == "--plugin") plugin = argv[i + 1];
    else if (name != "--seconds" || !ParseSeconds(argv[i + 1], seconds)) return Usage();
  }
  if (argc % 2 == 0 || out.empty()) return Usage();
  capture::PluginLibrary p{};
  std::string error;
  if (!capture::LoadPlugin(plugin.empty() ? capture::DefaultPluginPath() : plugin, p, error)) {
    std::fprintf(stderr, "voltlink-latency-host: %s\n", error.c_str());
    return 3;
  }
  arrivals.reserve(1 << 16);
  p.SetCallbacks(1, OnLog, OnConnect, OnData, OnTrigger);
  ScopeSettings settings{};
  p.GetWavedeckSettings(&settings);
  // Running before the stream starts: the first buffer begins at its first sample.
  p.SetTriggerMode(3);
  p.SetBufferSize(0);
  p.Run(1);
  uint64_t connectNs = soak::ClockNs();
  if (p.Connect() != 0) {
    std::fprintf(stderr, "voltlink-latency-host: device not connected: %s\n", connectText.c_str());
    p.Disconnect();
    return 4;
  }
  connectNs = soak::ClockNs() - connectNs;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  p.Run(0);
  // The device's schedule is over by now: the line is quiet.
  uint64_t disconnectNs = soak::ClockNs();
  p.Disconnect();
  disconnectNs = soak::ClockNs() - disconnectNs;
  std::lock_guard<std::mutex> guard(lock);
  if (!soak::WriteArrivals(out, arrivals)) return 5;
  std::printf("data_calls=%zu\nsamples=%llu\nmisaligned=%llu\n", arrivals.size(),
              static_cast<unsigned long long>(delivered),
              static_cast<unsigned long long>(misaligned));
  std::printf("connect_ms=%.2f\ndisconnect_silent_ms=%.2f\n", connectNs / 1e6, disconnectNs / 1e6);
  return 0;
}
