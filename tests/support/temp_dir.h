// A fresh folder of the test's own under the system's temporary folder,
// removed with everything in it (read-only files too) when the object goes.
// The one way tests get a private folder, natively and under Wine.
#pragma once

#include <string>

namespace testing_support {

class TempDir {
 public:
  // `prefix` names the folder, so a leftover says which test made it.
  explicit TempDir(const std::string& prefix = "voltlink-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when no folder could be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace testing_support
