#include "device_emulator.h"

#include "device_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace device_test {
namespace {

// First line of the child's stdout, waiting at most `timeoutMs`.
std::string FirstLine(int fd, int timeoutMs) {
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (line.empty() || line.back() != '\n') {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

}  // namespace

DeviceEmulator::DeviceEmulator(const std::vector<std::string>& args, const std::string& link,
                               const std::string& logPath)
    : logPath_(logPath) {
  std::vector<std::string> all = {VOLTLINK_EMULATOR_PATH, "--link", link, "--log", logPath,
                                  "--max-time", "120"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string line = pid_ > 0 ? FirstLine(out[0], 5000) : "";
  close(out[0]);
  if (line.rfind("PTY /dev/", 0) != 0) {
    ADD_FAILURE() << "emulator did not announce its pty: '" << line << "'";
    Stop();
  }
}

DeviceEmulator::~DeviceEmulator() { Stop(); }

void DeviceEmulator::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

std::string DeviceEmulator::Log() const { return ReadWholeFile(logPath_); }

std::string DeviceEmulator::Received() const { return ReceivedBytes(Log()); }

bool DeviceEmulator::WaitForLog(const std::string& text, int timeoutMs) const {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TempDir::TempDir() {
  char pattern[] = "/tmp/voltlink-device.XXXXXX";
  if (mkdtemp(pattern)) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

}  // namespace device_test
