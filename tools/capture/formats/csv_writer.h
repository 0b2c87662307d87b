// The CSV, written one buffer at a time and flushed after each, so a crash
// or an interrupt keeps every buffer that completed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "capture_info.h"
#include "capture_session.h"

namespace capture {

class CsvWriter {
 public:
  // Takes an open file (stdout included) named `path` in messages.
  CsvWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  ~CsvWriter() { Close(); }
  // `#` lines with the settings, flushed, so a full disk shows before the
  // device is touched. False with `error` set.
  bool WriteHeader(const CaptureInfo& info, std::string& error);
  // Once connected: the port, the start time and the column names.
  bool WriteColumns(const CaptureInfo& info, std::string& error);
  bool WriteBuffer(size_t number, const Buffer& buffer, const CaptureInfo& info,
                   std::string& error);
  // After the last buffer: what the capture measured, as `#` lines.
  bool WriteSummary(const CaptureInfo& info, const StreamPace& pace, std::string& error);
  bool Close();

 private:
  bool Flush(std::string& error);
  std::FILE* file_;
  std::string path_;
  long kept_ = -1;          // bytes in the file after the last whole write; -1 unknown (a pipe)
  size_t buffersKept_ = 0;  // buffers wholly written
  bool failed_ = false;
};

// The whole CSV of kept buffers at once (a live page's download). Empty on
// success, else the reason.
std::string WriteCsvFile(const std::string& path, const CaptureInfo& info,
                         const std::vector<Buffer>& buffers);

}  // namespace capture
