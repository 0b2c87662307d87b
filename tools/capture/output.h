// What a capture leaves behind: the samples as CSV, a gnuplot script that
// overlays the buffers with the trigger level marked, and the PNG it draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

inline constexpr double kSampleRate = 5720.0;
inline constexpr double kVoltsPerCount = 6.6 / 1024.0;

bool WriteCsv(const std::string& path, const std::vector<std::vector<int16_t>>& buffers);

// Writes `csvPath`.gp that renders `csvPath`.png; `levelPercent` marks the trigger level.
std::string WritePlotScript(const std::string& csvPath, size_t buffers, int levelPercent);

// Runs gnuplot on the script when it is installed; true when the PNG was drawn.
bool RunGnuplot(const std::string& scriptPath);

}  // namespace capture
