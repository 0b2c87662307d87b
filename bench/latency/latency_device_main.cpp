// voltlink-latency-device: the latency benchmark's device. Plays the ramp
// on its own pty on a fixed schedule and notes when each write left it;
// voltlink-latency-host notes when the plug-in handed the samples over.
//
//   voltlink-latency-device --times FILE [--link PATH] [--stream-seconds S]
//       [--bursts N] [--burst-samples N] [--burst-gap-ms MS] [--max-time S]
//
// Prints "PTY /dev/pts/N" first; ends on SIGTERM/SIGINT or at --max-time.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scheduled_device.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

bool Number(const char* text, double low, double high, double& out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (errno || end == text || *end || v < low || v > high) return false;
  out = v;
  return true;
}

bool Count(const char* text, int low, int high, int& out) {
  double v = 0;
  if (!Number(text, low, high, v) || v != static_cast<int>(v)) return false;
  out = static_cast<int>(v);
  return true;
}

struct Options {
  std::string link, times;
  soak::Schedule schedule;
  double maxTime = 120;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    const char* value = argv[i + 1];
    bool ok = true;
    if (name == "--link") o.link = value;
    else if (name == "--times") o.times = value;
    else if (name == "--stream-seconds") ok = Number(value, 0, 3600, o.schedule.streamSeconds);
    else if (name == "--bursts") ok = Count(value, 0, 100000, o.schedule.bursts);
    else if (name == "--burst-samples") ok = Count(value, 1, 512, o.schedule.burstSamples);
    else if (name == "--burst-gap-ms") ok = Count(value, 1, 60000, o.schedule.burstGapMs);
    else if (name == "--max-time") ok = Number(value, 1, 86400, o.maxTime);
    else ok = false;
    if (!ok) {
      std::fprintf(stderr, "voltlink-latency-device: bad option %s %s\n", name.c_str(), value);
      return false;
    }
  }
  if (argc % 2 == 0 || o.times.empty()) {
    std::fprintf(stderr,
                 "usage: voltlink-latency-device --times FILE [--link PATH] [--stream-seconds S]\n"
                 "       [--bursts N] [--burst-samples N] [--burst-gap-ms MS] [--max-time S]\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) return 2;
  soak::ScheduledDevice device;
  std::string error;
  FILE* times = std::fopen(o.times.c_str(), "w");
  if (!times || !device.Open(error)) {
    std::fprintf(stderr, "voltlink-latency-device: %s\n",
                 times ? error.c_str() : "cannot write --times");
    return 1;
  }
  if (!o.link.empty()) {
    unlink(o.link.c_str());
    if (symlink(device.SlavePath().c_str(), o.link.c_str()) != 0) {
      std::fprintf(stderr, "voltlink-latency-device: cannot link %s\n", o.link.c_str());
      return 1;
    }
  }
  std::printf("PTY %s\n", device.SlavePath().c_str());
  std::fflush(stdout);
  signal(SIGTERM, OnSignal);
  signal(SIGINT, OnSignal);
  device.Serve(o.schedule, times, o.maxTime, stopRequested);
  std::fclose(times);
  if (!o.link.empty()) unlink(o.link.c_str());
  return 0;
}
