#include "formats/csv_writer.h"
#include "sample_rates.h"

#include <cerrno>

#include "buffer_marks.h"
#include "capture_summary.h"
#include "options.h"
#include "output_file.h"
#include "voltlink_version.h"

namespace capture {

// Callers clear errno before their first write: a C runtime may report a
// full disk only on the write that met it (msvcrt's fprintf), not again on
// the flush after it.
bool CsvWriter::Flush(std::string& error) {
  if (std::fflush(file_) == 0 && !std::ferror(file_)) {
    long at = std::ftell(file_);
    if (at >= 0) kept_ = at;
    return true;
  }
  error = WriteFailure(path_);
  failed_ = true;
  if (kept_ >= 0) {
    char holds[160];
    std::snprintf(holds, sizeof holds,
                  "; it holds the %zu complete buffer(s) written before (%ld bytes)", buffersKept_,
                  kept_);
    error += holds;
  }
  return false;
}

bool CsvWriter::WriteHeader(const CaptureInfo& info, std::string& error) {
  errno = 0;
  std::fprintf(file_, "%s %s\n", Mark(Kind::kCsv), VOLTLINK_VERSION);
  // Written before a sample came: the nominal rate, which the time columns
  // count at; a measured one that differs follows the last buffer.
  std::fprintf(file_, "# sample rate: %.0f Hz (nominal: time_s and capture_time_s count at it)\n",
               NominalRate());
  std::fprintf(file_, "# mode: %s\n# edge: %s\n", ModeName(info.modeIndex), EdgeName(info.edge));
  std::fprintf(file_, "# level: %d %% (%d counts, %.3f V)\n", info.levelPercent, info.LevelCounts(),
               info.LevelVolts());
  std::fprintf(file_, "# buffer size: %d samples\n", info.bufferSize);
  std::fprintf(
      file_,
      "# calibration: offset %d counts, gain %g; volts = (counts + offset) * gain * 6.6 / 1024\n",
      info.calibration.offset, static_cast<double>(info.calibration.gain));
  std::fprintf(file_,
               "# time_s: since the buffer's first sample (the trigger point); capture_time_s: "
               "since the capture started\n");
  std::fprintf(file_,
               "# at_edge: 1 when the buffer starts at a trigger edge, 0 when the auto timeout, a "
               "manual trigger or free-run started it\n");
  return Flush(error);
}

bool CsvWriter::WriteColumns(const CaptureInfo& info, std::string& error) {
  errno = 0;
  std::fprintf(file_, "# port: %s\n# start time: %s\n", info.port.c_str(), info.startedUtc.c_str());
  if (!info.polled.model.empty())
    std::fprintf(file_, "# device: %s\n", DescribePolled(info.polled).c_str());
  std::fprintf(file_, "buffer,index,time_s,counts,volts,capture_time_s,at_edge\n");
  return Flush(error);
}

bool CsvWriter::WriteBuffer(size_t number, const Buffer& buffer, const CaptureInfo& info,
                            std::string& error) {
  errno = 0;
  // Free-run buffers follow each other without a gap, so their samples count
  // time exactly; a triggered buffer starts when its trigger call came.
  double start = info.FreeRun() ? buffer.samplesBefore / NominalRate() : buffer.announcedSeconds;
  int atEdge = !info.FreeRun() && StartsAtEdge(buffer.samples, info.LevelCounts(), info.edge);
  for (const std::string& mark : Marks(buffer))
    std::fprintf(file_, "# buffer %zu: %s\n", number, mark.c_str());
  for (size_t i = 0; i < buffer.samples.size(); ++i) {
    int counts = buffer.samples[i];
    std::fprintf(file_, "%zu,%zu,%.7f,%d,%.5f,%.7f,%d\n", number, i, i / NominalRate(), counts,
                 info.calibration.Volts(counts), start + i / NominalRate(), atEdge);
  }
  if (!Flush(error)) return false;
  ++buffersKept_;
  return true;
}

bool CsvWriter::WriteSummary(const CaptureInfo& info, const StreamPace& pace, std::string& error) {
  errno = 0;
  std::fprintf(file_, "# measured: %s\n", info.measured.c_str());
  // A polled device's readings a second come some seconds after Connect,
  // after the header was written.
  if (info.polled.readingsPerSecond > 0)
    std::fprintf(file_, "# device: %s\n", DescribePolled(info.polled).c_str());
  if (pace.seconds >= kPaceMinSeconds)
    std::fprintf(file_,
                 "# measured sample rate: %.1f Hz over %.1f s (time_s and capture_time_s count at "
                 "the nominal %.0f Hz)\n",
                 pace.Rate(), pace.seconds, NominalRate());
  return Flush(error);
}

bool CsvWriter::Close() {
  if (!file_) return true;
  bool ok = !std::ferror(file_);
  ok = (file_ == stdout ? std::fflush(file_) : std::fclose(file_)) == 0 && ok;
  // A failed write leaves part of a row, and closing may add more of what
  // was still buffered: cut the file back to its last whole buffer.
  if (failed_ && file_ != stdout && kept_ >= 0) CutFile(path_, kept_);
  file_ = nullptr;
  return ok && !failed_;
}

std::string WriteCsvFile(const std::string& path, const CaptureInfo& info,
                         const std::vector<Buffer>& buffers) {
  std::string error;
  std::FILE* file = OpenOutput(path, Kind::kCsv, error);
  if (!file) return error;
  CsvWriter csv(file, path);
  bool ok = csv.WriteHeader(info, error) && csv.WriteColumns(info, error);
  for (size_t b = 0; ok && b < buffers.size(); ++b)
    ok = csv.WriteBuffer(b, buffers[b], info, error);
  ok = ok && csv.WriteSummary(info, StreamPace{}, error);
  if (!csv.Close() && ok) error = WriteFailure(path);
  return error;
}

}  // namespace capture
