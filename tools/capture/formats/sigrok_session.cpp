#include "formats/sigrok_session.h"

#include <zip.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "output_file.h"
#include "voltlink_version.h"

namespace capture {
namespace {

// Left in the archive's comment, so a later capture knows the file is ours.
constexpr const char* kComment = "written by voltlink-capture";

std::string Metadata(double rate) {
  char text[256];
  std::snprintf(text, sizeof text,
                "[global]\nsigrok version=0.5.2\n\n[device 1]\n"
                "samplerate=%.0f Hz\ntotal analog=1\nanalog1=A0\n",
                rate);
  return text;
}

// libzip keeps the data until zip_close, so every entry owns its bytes.
bool AddEntry(zip_t* z, const char* name, std::string bytes) {
  char* copy = static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1));
  if (!copy) return false;
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* src = zip_source_buffer(z, copy, bytes.size(), 1);
  if (!src) {
    std::free(copy);
    return false;
  }
  if (zip_file_add(z, name, src, ZIP_FL_OVERWRITE) < 0) {
    zip_source_free(src);
    return false;
  }
  return true;
}

// sigrok's analog samples: 32-bit floats, little-endian, in volts.
std::string Volts(const Buffer& b, const Calibration& c) {
  std::string bytes(b.samples.size() * 4, '\0');
  for (size_t i = 0; i < b.samples.size(); ++i) {
    float v = static_cast<float>(c.Volts(b.samples[i]));
    uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<char>(u >> (8 * k));
  }
  return bytes;
}

}  // namespace

std::string CheckSigrokReplaceable(const std::string& path) {
  std::string reason = CheckReplaceable(path, Kind::kSigrok);
  if (!reason.empty()) return reason;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!z)
    return err == ZIP_ER_NOENT || err == ZIP_ER_OPEN
               ? std::string()
               : path +
                     " exists and is not an earlier capture: choose another file name (it was left "
                     "as it is)";
  const char* comment = zip_get_archive_comment(z, nullptr, 0);
  bool ours = comment && std::strcmp(comment, kComment) == 0;
  zip_discard(z);
  return ours ? std::string()
              : path +
                    " exists and is not an earlier capture: choose another file name (it was left "
                    "as it is)";
}

std::string WriteSigrokSession(const std::string& path, const CaptureInfo& info,
                               const std::vector<Buffer>& buffers) {
  std::string reason = CheckSigrokReplaceable(path);
  if (!reason.empty()) return reason;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) return "cannot write " + path + " (libzip error " + std::to_string(err) + ")";
  bool ok = AddEntry(z, "version", "2") && AddEntry(z, "metadata", Metadata(info.rate));
  for (size_t b = 0; ok && b < buffers.size(); ++b) {
    std::string name = "analog-1-1-" + std::to_string(b + 1);
    ok = AddEntry(z, name.c_str(), Volts(buffers[b], info.calibration));
  }
  ok = ok &&
       zip_set_archive_comment(z, kComment, static_cast<zip_uint16_t>(std::strlen(kComment))) == 0;
  std::string failure = ok ? std::string() : zip_strerror(z);
  if (!ok) {
    zip_discard(z);
    return "cannot write " + path + ": " + failure;
  }
  if (zip_close(z) != 0) {
    failure = zip_strerror(z);
    zip_discard(z);
    return "cannot write " + path + ": " + failure;
  }
  return {};
}

}  // namespace capture
