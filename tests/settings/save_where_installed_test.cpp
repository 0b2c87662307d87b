// Saving where users install the plug-in: a read-only file, a folder that
// lets the user rewrite the file but not create one, a failed rewrite, and
// the old file's mode, owner and link kept. The folder's rules are played
// through the platform's file seam (root may create files anywhere).
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "hook_recorder.h"
#include "host_interface/settings.h"
#include "platform/platform.h"
#include "settings_fixture.h"

namespace settings_testing {
namespace {

namespace fs = std::filesystem;

bool IsTemporary(const char* path) {
  const size_t n = std::strlen(path);
  return n >= 4 && std::strcmp(path + n - 4, ".tmp") == 0;
}

// A folder where the user may write the settings file but create nothing.
std::FILE* NoNewFiles(const char* path, const char* mode) {
  if (IsTemporary(path)) {
    errno = EACCES;
    return nullptr;
  }
  return std::fopen(path, mode);
}

// ... whose disk then fills up once the rewrite has emptied the file.
bool restoring = false;  // the rewrite has failed: let the old text back in
std::FILE* NoNewFilesThenDiskFull(const char* path, const char* mode) {
  const bool writes = std::strpbrk(mode, "w+") != nullptr;
  if (IsTemporary(path) || !writes || restoring) return NoNewFiles(path, mode);
  restoring = true;
  if (std::FILE* emptied = std::fopen(path, "w")) std::fclose(emptied);
  return std::fopen("/dev/full", "w");
}

struct SaveCase {
  const char* name;
  platform::OpenFileFn seam;
  void (*arrange)(const std::string& cfg);
  const char* problem;  // after "Could not write settings file <cfg>: "; null when saved
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

const SaveCase kCases[] = {
    {"ReadOnlyFile", nullptr, [](const std::string& cfg) { chmod(cfg.c_str(), 0444); },
     "the file is read-only; clear its read-only attribute (or allow writing it) and save again"},
    {"NoNewFileInFolder", NoNewFiles, nullptr, nullptr},
    {"NoNewFileInFolderOverALongerFile", NoNewFiles,
     [](const std::string& cfg) { std::ofstream(cfg) << std::string(3000, '/') << "\n{}"; },
     nullptr},
    {"TemporaryNameTakenByAFolder", nullptr,
     [](const std::string& cfg) { fs::create_directory(cfg + ".tmp"); }, nullptr},
    {"RewriteFails", NoNewFilesThenDiskFull, nullptr,
     "writing it failed (No space left on device); its old text was put back"},
    {"TargetIsAFolder", nullptr,
     [](const std::string& cfg) {
       fs::remove(cfg);
       fs::create_directory(cfg);
     },
     "its old text cannot be read (Is a directory), so it is not rewritten"},
};

class SaveWhereInstalled : public SettingsTest, public testing::WithParamInterface<SaveCase> {
 protected:
  void TearDown() override {
    platform::OverrideOpenFile(nullptr);
    SettingsTest::TearDown();
  }
  int32_t sensitivity_ = 0;
  uint8_t coupling_ = 0;
};

// Saved: the new text is in place and nothing of ours is left beside it.
// Refused: -1, one line naming the file and why, the old file as it was.
TEST_P(SaveWhereInstalled, SavesOrLeavesTheOldFileAndSaysWhy) {
  const SaveCase& c = GetParam();
  const std::string old = "{\"ComPortNumber\": 5}\n";
  WriteCfg(old);
  if (c.arrange) c.arrange(CfgPath());
  const bool tmpWasFolder = fs::is_directory(CfgPath() + ".tmp");
  restoring = false;
  platform::OverrideOpenFile(c.seam);
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);

  const int32_t result = ::SaveWavedeckSettings(&record);

  platform::OverrideOpenFile(nullptr);
  EXPECT_EQ(fs::is_directory(CfgPath() + ".tmp"), tmpWasFolder);  // not ours to remove
  if (!tmpWasFolder) {
    EXPECT_FALSE(Exists(CfgPath() + ".tmp"));
  }
  if (!c.problem) {
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Logs().empty());
    EXPECT_EQ(ReadFile(CfgPath()), voltlink::RenderSettings(record));
    return;
  }
  EXPECT_EQ(result, -1);
  EXPECT_THAT(Logs(), testing::ElementsAre("Could not write settings file " + CfgPath() + ": " +
                                           c.problem));
  if (!fs::is_directory(CfgPath())) {
    EXPECT_EQ(ReadFile(CfgPath()), old);
  }
}

INSTANTIATE_TEST_SUITE_P(Folder, SaveWhereInstalled, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SaveCase>& info) {
                           return std::string(info.param.name);
                         });

using SaveIdentity = SaveWhereInstalled;

TEST_F(SaveIdentity, MissingFolderIsReported) {
  ModuleNameQuery::name = Dir() + "/gone/voltlink.so";
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);
  EXPECT_EQ(::SaveWavedeckSettings(&record), -1);
  EXPECT_THAT(Logs(), testing::ElementsAre(
                          "Could not write settings file " + Dir() +
                          "/gone/voltlink.cfg: it cannot be created or opened for writing (No "
                          "such file or directory); check that its folder exists and that you "
                          "may write there"));
}

// The new file takes the old one's mode and, where the user may give it
// away (root), its owner; a file of someone else's stays theirs.
TEST_F(SaveIdentity, KeepsModeAndOwner) {
  WriteCfg("{}");
  ASSERT_EQ(chmod(CfgPath().c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(CfgPath().c_str(), 1234, 4321), 0);
  }
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);
  ASSERT_EQ(::SaveWavedeckSettings(&record), 0);
  struct stat info;
  ASSERT_EQ(stat(CfgPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 4321u);
  }
  EXPECT_EQ(ReadFile(CfgPath()), voltlink::RenderSettings(record));
}

// A settings file that is a link stays one: the file it points at is rewritten.
TEST_F(SaveIdentity, LinkStaysALink) {
  const std::string real = Dir() + "/elsewhere.cfg";
  std::ofstream(real) << "{}";
  fs::create_symlink(real, CfgPath());
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);
  ASSERT_EQ(::SaveWavedeckSettings(&record), 0);
  EXPECT_TRUE(fs::is_symlink(CfgPath()));
  EXPECT_EQ(ReadFile(real), voltlink::RenderSettings(record));
}

}  // namespace
}  // namespace settings_testing
