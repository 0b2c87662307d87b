#include "formats/output_formats.h"

#include "formats/csv_writer.h"
#include "formats/sigrok_session.h"
#include "output_file.h"

namespace capture {
namespace {

std::string CheckCsvReplaceable(const std::string& path) {
  return CheckReplaceable(path, Kind::kCsv);
}

}  // namespace

const std::vector<OutputFormat>& OutputFormats() {
  static const std::vector<OutputFormat> formats = {
      {Format::kCsv, "csv", ".csv", "CSV", "text/csv", "", true, CheckCsvReplaceable,
       WriteCsvFile},
      {Format::kSigrok, "sr", ".sr", "sigrok session", "application/zip",
       "a sigrok session file (PulseView, sigrok-cli) written at the end, with the CSV "
       "streamed to FILE.csv",
       false, CheckSigrokReplaceable, WriteSigrokSession},
  };
  return formats;
}

const OutputFormat& FormatOf(Format format) {
  for (const OutputFormat& f : OutputFormats())
    if (f.format == format) return f;
  return OutputFormats().front();
}

const OutputFormat* FormatNamed(const std::string& name) {
  for (const OutputFormat& f : OutputFormats())
    if (name == f.name) return &f;
  return nullptr;
}

std::string FormatList(const char* OutputFormat::*field, const char* lastJoint) {
  const std::vector<OutputFormat>& formats = OutputFormats();
  std::string list;
  for (size_t i = 0; i < formats.size(); ++i)
    list += std::string(i == 0 ? "" : i + 1 == formats.size() ? lastJoint : ", ") +
            formats[i].*field;
  return list;
}

}  // namespace capture
