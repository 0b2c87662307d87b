#include "plot_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "options.h"
#include "output_file.h"

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace capture {
namespace {

// Past this many buffers one legend line each would crowd the picture; the
// buffers are then drawn (and named) by how they started.
constexpr size_t kLegendBuffers = 8;

struct Range {
  double low, high;
};

// 0..6.6 V unless asked to fit the signal; the trigger level stays inside.
Range VoltAxis(const CaptureInfo& info, const std::vector<Buffer>& buffers, bool autoscale) {
  double level = info.LevelVolts();
  Range r{0, kFullScaleVolts};
  if (autoscale && !buffers.empty()) {
    r = {1e9, -1e9};
    for (const Buffer& b : buffers)
      for (int16_t s : b.samples) {
        r.low = std::min(r.low, info.calibration.Volts(s));
        r.high = std::max(r.high, info.calibration.Volts(s));
      }
  }
  r.low = std::min(r.low, level);
  r.high = std::max(r.high, level);
  // A level on the axis' edge would hide in the frame: keep a margin there.
  double margin = std::max(0.03 * (r.high - r.low), 0.05);
  if (autoscale || level - r.low < margin) r.low -= margin;
  if (autoscale || r.high - level < margin) r.high += margin;
  return r;
}

void WriteTerminal(std::FILE* f, const PlotRequest& rq) {
  std::fprintf(f,
               "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
               "  set terminal pngcairo size 1100,700 noenhanced\n"
               "} else {\n"
               "  set terminal png size 1100,700 noenhanced\n"
               "}\n"
               "set output %s\n"
               "set datafile separator ','\n"
               "set grid\n"
               "set key below\n",
               GnuplotQuoted(rq.pngPath).c_str());
}

size_t WithoutEdge(const CaptureInfo& info, const std::vector<Buffer>& buffers) {
  size_t n = 0;
  for (const Buffer& b : buffers) n += !StartsAtEdge(b.samples, info.LevelCounts(), info.edge);
  return n;
}

// The second line, when there is one, says what the dotted buffers are:
// said once there, it keeps the legend entries short.
void WriteTitle(std::FILE* f, const CaptureInfo& info, const std::vector<Buffer>& buffers) {
  std::fprintf(f,
               "set title \"voltlink capture: %s mode, %s edge, level %d %% (%.2f V), %.0f samples/s, "
               "%zu buffer(s) of %d samples%s\"\n",
               ModeName(info.modeIndex), EdgeName(info.edge), info.levelPercent, info.LevelVolts(),
               kSampleRate, buffers.size(), info.bufferSize,
               !info.FreeRun() && WithoutEdge(info, buffers) ? "\\ndotted: buffers with no edge at sample 0, "
                                                               "started by the auto timeout or by hand" : "");
}

// Free-run: the buffers follow each other, so they make one trace.
void WriteFreeRun(std::FILE* f, const std::string& data, const CaptureInfo& info, size_t buffers) {
  std::fprintf(f, "set xrange [0:%.3f]\n", static_cast<double>(buffers * info.bufferSize) / kSampleRate);
  std::fprintf(f,
               "set xlabel 'time since the capture started (s)'\n"
               "plot %s using 6:5 with lines linecolor rgb '#1f77b4' title '%zu free-run buffer(s), back to back', \\\n",
               data.c_str(), buffers);
}


void WriteEachBuffer(std::FILE* f, const std::string& data, const CaptureInfo& info,
                     const std::vector<Buffer>& buffers) {
  for (size_t b = 0; b < buffers.size(); ++b) {
    bool edge = StartsAtEdge(buffers[b].samples, info.LevelCounts(), info.edge);
    std::fprintf(f,
                 "  %s using ($3*1000):(column(1)==%zu ? column(5) : 1/0) with lines linewidth 1.5 "
                 "%s title 'buffer %zu%s', \\\n",
                 data.c_str(), b, edge ? "" : "dashtype 3", b, edge ? "" : " (no edge)");
  }
}

// Many buffers: one series per kind of start. Each buffer's first row is left
// out of the line, so it does not run back from the end of the one before.
void WriteByStart(std::FILE* f, const std::string& data, const CaptureInfo& info,
                  const std::vector<Buffer>& buffers) {
  size_t edges = buffers.size() - WithoutEdge(info, buffers);
  if (edges)
    std::fprintf(f,
                 "  %s using ($3*1000):(column(7)==1 && column(2)>0 ? column(5) : 1/0) with lines "
                 "linecolor rgb '#1f77b4' title '%zu buffers started at an edge', \\\n",
                 data.c_str(), edges);
  if (edges < buffers.size())
    std::fprintf(f,
                 "  %s using ($3*1000):(column(7)==0 && column(2)>0 ? column(5) : 1/0) with lines "
                 "dashtype 3 linewidth 1.5 linecolor rgb '#666666' title '%zu buffers with no edge', \\\n",
                 data.c_str(), buffers.size() - edges);
}

// Triggered modes: the buffers overlaid, time 0 at the trigger.
void WriteOverlay(std::FILE* f, const std::string& data, const CaptureInfo& info,
                  const std::vector<Buffer>& buffers) {
  std::fprintf(f, "set xlabel 'time since the trigger (ms)'\nset xrange [0:%.3f]\n",
               info.bufferSize * 1000.0 / kSampleRate);
  std::fprintf(f, "$trigger << EOD\n0,%.5f\nEOD\n", info.LevelVolts());
  std::fprintf(f, "plot \\\n");
  if (buffers.size() <= kLegendBuffers) WriteEachBuffer(f, data, info, buffers);
  else WriteByStart(f, data, info, buffers);
  bool anyEdge = false;
  for (const Buffer& b : buffers) anyEdge |= StartsAtEdge(b.samples, info.LevelCounts(), info.edge);
  if (anyEdge)
    std::fprintf(f, "  $trigger using 1:2 with points pointtype 7 pointsize 2 linecolor rgb '#d62728' "
                  "title 'trigger point', \\\n");
}

}  // namespace

std::string GnuplotQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::string WritePlotScript(const PlotRequest& rq, const CaptureInfo& info,
                            const std::vector<Buffer>& buffers) {
  std::string error;
  std::FILE* f = OpenOutput(rq.scriptPath, Kind::kPlotScript, error);
  if (!f) return error;
  std::fprintf(f, "%s: gnuplot %s draws %s\n", Mark(Kind::kPlotScript),
               rq.scriptPath.c_str(), rq.pngPath.c_str());
  WriteTerminal(f, rq);
  WriteTitle(f, info, buffers);
  Range y = VoltAxis(info, buffers, rq.autoscale);
  std::fprintf(f, "set ylabel 'volts (V)'\nset yrange [%.3f:%.3f]\n", y.low, y.high);
  std::string data = GnuplotQuoted(rq.csvPath);
  if (info.FreeRun()) WriteFreeRun(f, data, info, buffers.size());
  else WriteOverlay(f, data, info, buffers);
  std::fprintf(f, "  %.5f with lines dashtype 2 linewidth 2 linecolor rgb '#d62728' title 'trigger level %.2f V%s'\n",
               info.LevelVolts(), info.LevelVolts(), info.FreeRun() ? " (not used in free-run)" : "");
  errno = 0;
  bool ok = !std::ferror(f);
  if (std::fclose(f) != 0 || !ok) return WriteFailure(rq.scriptPath);
  return {};
}

GnuplotResult RunGnuplot(const std::string& scriptPath, int& exitCode) {
#ifdef _WIN32
  std::string quoted = "\"" + scriptPath + "\"";
  errno = 0;
  intptr_t rc = _spawnlp(_P_WAIT, "gnuplot", "gnuplot", quoted.c_str(), nullptr);
  if (rc == -1) return errno == ENOENT ? GnuplotResult::kNotInstalled : GnuplotResult::kFailed;
  exitCode = static_cast<int>(rc);
  return rc == 0 ? GnuplotResult::kDrawn : GnuplotResult::kFailed;
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("gnuplot"), const_cast<char*>(scriptPath.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == ENOENT) return GnuplotResult::kNotInstalled;
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid) return GnuplotResult::kFailed;
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exitCode == 0 ? GnuplotResult::kDrawn : GnuplotResult::kFailed;
#endif
}

}  // namespace capture
