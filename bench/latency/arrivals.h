// When samples reached the host side of the latency benchmark, on the clock
// the benchmark's device uses: CLOCK_MONOTONIC_RAW natively; under Wine the
// performance counter, which Wine runs on that same clock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

struct Arrival {
  uint64_t first, count, ns;  // stream index of the first sample, samples, time
};

uint64_t ClockNs();
// One "<first> <count> <ns>" line per arrival; false when it cannot be written.
bool WriteArrivals(const std::string& path, const std::vector<Arrival>& arrivals);

}  // namespace soak
