#include "plot_script.h"
#include "sample_rates.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "buffer_marks.h"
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

// A blank pre-trigger margin of this share of the buffer: the trigger point
// sits inside the frame, not on its edge. (The plug-in hands over no sample
// from before a trigger, so there is nothing to draw there.)
constexpr double kMarginShare = 0.1;
const char* const kMarkedColour = "#ff7f0e";

// 0..6.6 V unless asked to fit the signal; a trigger level stays inside.
Range VoltAxis(const CaptureInfo& info, const std::vector<Buffer>& buffers, bool autoscale) {
  Range r{0, kFullScaleVolts};
  if (autoscale && !buffers.empty()) {
    r = {1e9, -1e9};
    for (const Buffer& b : buffers)
      for (int16_t s : b.samples) {
        r.low = std::min(r.low, info.calibration.Volts(s));
        r.high = std::max(r.high, info.calibration.Volts(s));
      }
  }
  double margin = std::max(0.03 * (r.high - r.low), 0.05);
  if (info.FreeRun()) {  // no level to show
    if (autoscale) r = {r.low - margin, r.high + margin};
    return r;
  }
  double level = info.LevelVolts();
  r.low = std::min(r.low, level);
  r.high = std::max(r.high, level);
  // A level on the axis' edge would hide in the frame: keep a margin there.
  margin = std::max(0.03 * (r.high - r.low), 0.05);
  if (autoscale || level - r.low < margin) r.low -= margin;
  if (autoscale || r.high - level < margin) r.high += margin;
  return r;
}

// Milliseconds up to a second, seconds beyond: "5.7 s", not "5700 ms".
struct TimeUnit {
  double perSecond;
  const char* name;
};
TimeUnit UnitFor(double seconds) { return seconds < 1.0 ? TimeUnit{1000, "ms"} : TimeUnit{1, "s"}; }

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

bool AtEdge(const CaptureInfo& info, const Buffer& b) {
  return StartsAtEdge(b.samples, info.LevelCounts(), info.edge);
}

size_t WithoutEdge(const CaptureInfo& info, const std::vector<Buffer>& buffers) {
  size_t n = 0;
  for (const Buffer& b : buffers) n += !AtEdge(info, b);
  return n;
}

size_t MarkedCount(const std::vector<Buffer>& buffers) {
  size_t n = 0;
  for (const Buffer& b : buffers) n += !Marks(b).empty();
  return n;
}

// The measurements' line is wider than the picture: the extremes on one
// line, the mean, RMS and period on the next.
std::string TitleLines(std::string measured) {
  const size_t vpp = measured.find("Vpp ");
  const size_t cut = vpp == std::string::npos ? vpp : measured.find(", ", vpp);
  if (cut != std::string::npos) measured.replace(cut, 2, "\\n");
  return measured;
}

// The first line says what was captured (free-run has no edge or level),
// then a polled device's model and readings a second (its real resolution
// in time, under the host's axis), what was measured, and, when there are
// some, what the dotted buffers are: said once there, it keeps the legend
// entries short.
void WriteTitle(std::FILE* f, const CaptureInfo& info, const std::vector<Buffer>& buffers) {
  std::string setting;
  char text[160];
  if (info.FreeRun()) setting = "free-run";
  else {
    std::snprintf(text, sizeof text, "%s mode, %s edge, level %d %% (%.2f V)",
                  ModeName(info.modeIndex), EdgeName(info.edge), info.levelPercent,
                  info.LevelVolts());
    setting = text;
  }
  std::fprintf(f, "set title \"voltlink capture: %s, %.0f samples/s%s, %zu buffer(s) of %d samples",
               setting.c_str(), info.rate, info.rate != NominalRate() ? " (measured)" : "",
               buffers.size(), info.bufferSize);
  if (!info.polled.model.empty()) std::fprintf(f, "\\n%s", DescribePolled(info.polled).c_str());
  if (!info.measured.empty()) std::fprintf(f, "\\n%s", TitleLines(info.measured).c_str());
  if (!info.FreeRun() && WithoutEdge(info, buffers))
    std::fprintf(
        f, "\\ndotted: buffers with no edge at sample 0, started by the auto timeout or by hand");
  std::fprintf(f, "\"\n");
}

// A gnuplot test true on the rows of the buffers the CSV marks; empty when none is.
std::string MarkedTest(const std::vector<Buffer>& buffers) {
  std::string test;
  for (size_t b = 0; b < buffers.size(); ++b)
    if (!Marks(buffers[b]).empty())
      test += (test.empty() ? "" : " || ") + std::string("column(1)==") + std::to_string(b);
  return test;
}

// A series for the buffers the CSV marks (realigned, stalled, incomplete, cut),
// over the others, so the eye finds where the time axis is not to be trusted.
// The triggered modes' other series leave them out: each is drawn once.
void WriteMarked(std::FILE* f, const std::string& data, const std::string& x,
                 const std::vector<Buffer>& buffers) {
  const std::string test = MarkedTest(buffers);
  if (test.empty()) return;
  std::fprintf(
      f,
      "  %s using %s:((%s) ? column(5) : 1/0) with lines linewidth 2 linecolor rgb '%s' "
      "title '%zu buffer(s) marked in the CSV: realigned, stalled, incomplete or cut', \\\n",
      data.c_str(), x.c_str(), test.c_str(), kMarkedColour, MarkedCount(buffers));
}

// Free-run: the buffers follow each other, so they make one trace. Its time
// is the CSV's, which counts at 5720/s, rescaled to the measured rate.
void WriteFreeRun(std::FILE* f, const std::string& data, const CaptureInfo& info,
                  const std::vector<Buffer>& buffers) {
  size_t samples = 0;
  for (const Buffer& b : buffers) samples += b.samples.size();
  double seconds = static_cast<double>(samples) / info.rate;
  TimeUnit u = UnitFor(seconds);
  char x[96];
  std::snprintf(x, sizeof x, "(column(6)*%.6f)", NominalRate() / info.rate * u.perSecond);
  std::fprintf(f, "set xrange [0:%.6f]\n", seconds * u.perSecond);
  std::fprintf(f,
               "set xlabel 'time since the capture started (%s)'\n"
               "plot %s using %s:5 with lines linecolor rgb '#1f77b4' title '%zu free-run "
               "buffer(s), back to back', \\\n",
               u.name, data.c_str(), x, buffers.size());
  WriteMarked(f, data, x, buffers);
}

void WriteEachBuffer(std::FILE* f, const std::string& data, const CaptureInfo& info,
                     const std::vector<Buffer>& buffers, const std::string& x) {
  const char* colours[] = {"#1f77b4", "#2ca02c", "#9467bd", "#8c564b",
                           "#e377c2", "#17becf", "#bcbd22", "#7f7f7f"};
  for (size_t b = 0; b < buffers.size(); ++b) {
    if (!Marks(buffers[b]).empty()) continue;
    bool edge = AtEdge(info, buffers[b]);
    const char* colour = colours[b % 8];
    std::fprintf(f,
                 "  %s using %s:(column(1)==%zu ? column(5) : 1/0) with lines linewidth 1.5 "
                 "linecolor rgb '%s' %s title 'buffer %zu%s', \\\n",
                 data.c_str(), x.c_str(), b, colour, edge ? "" : "dashtype 3", b,
                 edge ? "" : " (no edge)");
  }
}

// Many buffers: one series per kind of start. Each buffer's first row is left
// out of the line, so it does not run back from the end of the one before.
void WriteByStart(std::FILE* f, const std::string& data, const CaptureInfo& info,
                  const std::vector<Buffer>& buffers, const std::string& x) {
  size_t edges = 0, others = 0;
  for (const Buffer& b : buffers)
    if (Marks(b).empty()) ++(AtEdge(info, b) ? edges : others);
  const std::string marked = MarkedTest(buffers);
  const std::string unmarked = marked.empty() ? "" : " && !(" + marked + ")";
  if (edges)
    std::fprintf(f,
                 "  %s using %s:(column(7)==1 && column(2)>0%s ? column(5) : 1/0) with lines "
                 "linecolor rgb '#1f77b4' title '%zu buffers started at an edge', \\\n",
                 data.c_str(), x.c_str(), unmarked.c_str(), edges);
  if (others)
    std::fprintf(f,
                 "  %s using %s:(column(7)==0 && column(2)>0%s ? column(5) : 1/0) with lines "
                 "dashtype 3 linewidth 1.5 linecolor rgb '#666666' title '%zu buffers with no "
                 "edge', \\\n",
                 data.c_str(), x.c_str(), unmarked.c_str(), others);
}

// Triggered modes: the buffers overlaid, time 0 at the trigger, with a
// margin before it; the level line first, so every trace is drawn over it.
void WriteOverlay(std::FILE* f, const std::string& data, const CaptureInfo& info,
                  const std::vector<Buffer>& buffers) {
  double seconds = info.bufferSize / info.rate;
  TimeUnit u = UnitFor(seconds);
  double margin = seconds * kMarginShare * u.perSecond;
  char x[64];
  std::snprintf(x, sizeof x, "(column(2)*%.9f)", u.perSecond / info.rate);
  std::fprintf(f, "set xlabel 'time since the trigger (%s)'\nset xrange [%.6f:%.6f]\n", u.name,
               -margin, seconds * u.perSecond);
  std::fprintf(
      f,
      "set arrow from 0, graph 0 to 0, graph 1 nohead dashtype 3 linecolor rgb '#d62728' back\n");
  std::fprintf(f, "$trigger << EOD\n0,%.5f\nEOD\n", info.LevelVolts());
  std::fprintf(f, "plot \\\n");
  std::fprintf(f,
               "  %.5f with lines dashtype 2 linewidth 1 linecolor rgb '#d62728' title 'trigger "
               "level %.2f V', \\\n",
               info.LevelVolts(), info.LevelVolts());
  if (buffers.size() <= kLegendBuffers) WriteEachBuffer(f, data, info, buffers, x);
  else WriteByStart(f, data, info, buffers, x);
  WriteMarked(f, data, x, buffers);
  bool anyEdge = false;
  for (const Buffer& b : buffers) anyEdge |= AtEdge(info, b);
  if (anyEdge)
    std::fprintf(f,
                 "  $trigger using 1:2 with points pointtype 7 pointsize 2 linecolor rgb '#d62728' "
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
  std::fprintf(f, "%s: gnuplot %s draws %s\n", Mark(Kind::kPlotScript), rq.scriptPath.c_str(),
               rq.pngPath.c_str());
  WriteTerminal(f, rq);
  WriteTitle(f, info, buffers);
  Range y = VoltAxis(info, buffers, rq.autoscale);
  std::fprintf(f, "set ylabel 'volts (V)'\nset yrange [%.3f:%.3f]\n", y.low, y.high);
  std::string data = GnuplotQuoted(rq.csvPath);
  if (info.FreeRun()) WriteFreeRun(f, data, info, buffers);
  else WriteOverlay(f, data, info, buffers);
  // Every series above ends in ", \\": this empty one closes the list.
  std::fprintf(f, "  NaN notitle\n");
  errno = 0;
  bool ok = !std::ferror(f);
  if (std::fclose(f) != 0 || !ok) {
    std::string reason = WriteFailure(rq.scriptPath);
    std::remove(rq.scriptPath.c_str());  // a half script draws nothing; it was ours
    return reason;
  }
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
