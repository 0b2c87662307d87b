// The formats the capture writes, one row each: what -O and -o's extension
// call it, what the messages and the live page's download say, and its
// writers. A new format is a writer in this folder and a row in
// output_formats.cpp; the options, the capture's end and the live page's
// downloads all read the table.
#pragma once

#include <string>
#include <vector>


namespace capture {

// Forward: options.h (which capture_info.h includes) names the formats.
struct Buffer;
struct CaptureInfo;

enum class Format { kCsv, kSigrok };

struct OutputFormat {
  Format format;
  const char* name;       // -O NAME
  const char* extension;  // -o FILE.ext, in any case; the live download's name
  const char* what;       // in messages: "-o FILE: this tool writes .ext (what) files"
  const char* mediaType;  // the live download's content type
  // What --help says of it after its name ("sr: a sigrok session file ...");
  // empty when the name says it all.
  const char* help;
  // Written buffer by buffer as they come, flushed after each (the CSV: a
  // crash keeps every buffer that completed). A format that is not is
  // written once at the end from the kept buffers, beside the streamed CSV
  // (FILE.csv), and its name is then a file's, never "-".
  bool streamed;
  // Empty when `path` may be written (absent, or an earlier capture's file).
  std::string (*checkReplaceable)(const std::string& path);
  // The whole file from kept buffers: a finished capture's (a format that
  // is not streamed), a live page's download (every format). Empty on
  // success, else the reason.
  std::string (*write)(const std::string& path, const CaptureInfo& info,
                       const std::vector<Buffer>& buffers);
};

// Every format, the default (CSV) first. Both builds write each of them
// (libzip is built for Win32 too).
const std::vector<OutputFormat>& OutputFormats();
const OutputFormat& FormatOf(Format format);
// The row -O `name` names; nullptr when none does.
const OutputFormat* FormatNamed(const std::string& name);
// One field of every row in a sentence: "csv or sr", ".csv, .sr and .x".
std::string FormatList(const char* OutputFormat::*field, const char* lastJoint);

}  // namespace capture
