#include "csv_writer.h"

#include <cerrno>

#include "options.h"
#include "output_file.h"
#include "voltlink_version.h"

namespace capture {

bool CsvWriter::Flush(std::string& error) {
  errno = 0;
  if (std::fflush(file_) == 0 && !std::ferror(file_)) return true;
  error = WriteFailure(path_);
  return false;
}

bool CsvWriter::WriteHeader(const CaptureInfo& info, std::string& error) {
  std::fprintf(file_, "%s %s\n", Mark(Kind::kCsv), VOLTLINK_VERSION);
  std::fprintf(file_, "# sample rate: %.0f Hz\n", kSampleRate);
  std::fprintf(file_, "# mode: %s\n# edge: %s\n", ModeName(info.modeIndex), EdgeName(info.edge));
  std::fprintf(file_, "# level: %d %% (%d counts, %.3f V)\n", info.levelPercent, info.LevelCounts(),
               info.LevelVolts());
  std::fprintf(file_, "# buffer size: %d samples\n", info.bufferSize);
  std::fprintf(file_, "# calibration: offset %d counts, gain %g; volts = (counts + offset) * gain * 6.6 / 1024\n",
               info.calibration.offset, static_cast<double>(info.calibration.gain));
  std::fprintf(file_, "# time_s: since the buffer's first sample (the trigger point); capture_time_s: since the capture started\n");
  std::fprintf(file_, "# at_edge: 1 when the buffer starts at a trigger edge, 0 when the auto timeout, a manual trigger or free-run started it\n");
  return Flush(error);
}

bool CsvWriter::WriteColumns(const CaptureInfo& info, std::string& error) {
  std::fprintf(file_, "# port: %s\n# start time: %s\n", info.port.c_str(), info.startedUtc.c_str());
  std::fprintf(file_, "buffer,index,time_s,counts,volts,capture_time_s,at_edge\n");
  return Flush(error);
}

bool CsvWriter::WriteBuffer(size_t number, const Buffer& buffer, const CaptureInfo& info,
                            std::string& error) {
  // Free-run buffers follow each other without a gap, so their samples count
  // time exactly; a triggered buffer starts when its trigger call came.
  double start = info.FreeRun() ? buffer.samplesBefore / kSampleRate : buffer.announcedSeconds;
  int atEdge = !info.FreeRun() && StartsAtEdge(buffer.samples, info.LevelCounts(), info.edge);
  for (size_t i = 0; i < buffer.samples.size(); ++i) {
    int counts = buffer.samples[i];
    std::fprintf(file_, "%zu,%zu,%.7f,%d,%.5f,%.7f,%d\n", number, i, i / kSampleRate, counts,
                 info.calibration.Volts(counts), start + i / kSampleRate, atEdge);
  }
  return Flush(error);
}

bool CsvWriter::Close() {
  if (!file_) return true;
  bool ok = !std::ferror(file_);
  ok = (file_ == stdout ? std::fflush(file_) : std::fclose(file_)) == 0 && ok;
  file_ = nullptr;
  return ok;
}

}  // namespace capture
