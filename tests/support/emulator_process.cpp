#include "emulator_process.h"

#include "emulator_log.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace emutest {
namespace {

double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int ms_left(double deadline) {
  const double left = deadline - now_s();
  return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

// Forks the emulator with stdout on a pipe; returns the read end.
pid_t spawn(const Args& args, int& out_fd, int* err_fd = nullptr) {
  std::vector<char*> argv{const_cast<char*>(VOLTLINK_EMULATOR_PATH)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int p[2], e[2] = {-1, -1};
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (err_fd && ::pipe2(e, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::dup2(p[1], 1);
    if (err_fd) ::dup2(e[1], 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(p[1]);
  out_fd = p[0];
  if (err_fd) {
    ::close(e[1]);
    *err_fd = e[0];
  }
  return pid;
}

// Reads from fd until EOF, a newline (if `line`), or the deadline.
std::string read_pipe(int fd, double deadline, bool line) {
  std::string s;
  char c[256];
  for (;;) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, ms_left(deadline)) <= 0) break;
    const ssize_t n = ::read(fd, c, line ? 1 : sizeof c);
    if (n <= 0) break;
    s.append(c, static_cast<std::size_t>(n));
    if (line && c[0] == '\n') break;
  }
  return s;
}

bool reap(pid_t pid, double limit_s, int* status) {
  const double deadline = now_s() + limit_s;
  for (;;) {
    if (::waitpid(pid, status, WNOHANG) == pid) return true;
    if (now_s() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void kill_and_reap(pid_t pid) {
  int st = 0;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &st, 0);
}

}  // namespace

RunResult run_to_exit(const Args& args, double limit_s) {
  int out = -1, err = -1;
  const pid_t pid = spawn(args, out, &err);
  RunResult r;
  const double deadline = now_s() + limit_s;
  r.out = read_pipe(out, deadline, false);
  r.err = read_pipe(err, deadline, false);
  ::close(out);
  ::close(err);
  if (!reap(pid, limit_s, &r.status)) {
    kill_and_reap(pid);
    r.status = -1;
  }
  return r;
}

Emulator::Emulator(const Args& args, const std::string& log_path)
    : log_path_(log_path.empty() ? dir_.path() + "/log" : log_path) {
  if (dir_.path().empty()) throw std::runtime_error("no private directory");
  Args all = args;
  all.insert(all.end(), {"--log", log_path_});
  int out = -1;
  pid_ = spawn(all, out);
  const std::string line = read_pipe(out, now_s() + 5.0, true);
  ::close(out);
  if (line.rfind("PTY /dev/", 0) != 0 || line.back() != '\n') {
    kill_and_reap(pid_);
    pid_ = -1;
    throw std::runtime_error("emulator did not announce its pty: '" + line + "'");
  }
  slave_ = line.substr(4, line.size() - 5);
}

Emulator::~Emulator() {
  if (pid_ > 0) stop();
}

std::string Emulator::log() const { return testing_support::ReadWholeFile(log_path_); }

std::string Emulator::received() const { return testing_support::ReceivedBytes(log()); }

bool Emulator::wait_for_log(const std::string& text, int timeout_ms) const {
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    if (log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

int Emulator::stop() {
  int st = -1;
  if (pid_ <= 0) return st;
  ::kill(pid_, SIGTERM);
  if (!reap(pid_, 3.0, &st)) {
    kill_and_reap(pid_);
    st = -1;
  }
  pid_ = -1;
  return st;
}

bool Emulator::wait_exit(double limit_s, int* status) {
  if (pid_ <= 0 || !reap(pid_, limit_s, status)) return false;
  pid_ = -1;
  return true;
}

Port::Port(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open " + path);
  termios t{};
  ::tcgetattr(fd_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd_, TCSANOW, &t);
}

void Port::set_speed(std::uint32_t baud) {
  const speed_t speed = baud == 1000000 ? B1000000 : baud == 2000000 ? B2000000 : B115200;
  termios t{};
  ::tcgetattr(fd_, &t);
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  ::tcsetattr(fd_, TCSANOW, &t);
  ::tcflush(fd_, TCIFLUSH);
}

Port::~Port() {
  if (fd_ >= 0) ::close(fd_);
}

void Port::send(const std::string& bytes) {
  std::size_t done = 0;
  const double deadline = now_s() + 3.0;
  while (done < bytes.size() && now_s() < deadline) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else if (errno != EAGAIN) break;
  }
  if (done != bytes.size()) throw std::runtime_error("write to the pty failed");
}

std::string Port::read_n(std::size_t n, double limit_s) {
  std::string s;
  const double deadline = now_s() + limit_s;
  char buf[16384];
  while (s.size() < n) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms_left(deadline)) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - s.size()));
    if (got <= 0) break;
    s.append(buf, static_cast<std::size_t>(got));
  }
  return s;
}

std::string Port::read_reply(std::size_t expected, double quiet_s) {
  std::string s = read_n(expected);
  s += read_until_quiet(quiet_s);
  return s;
}

std::string Port::read_until_quiet(double quiet_s, double limit_s) {
  std::string s;
  const double deadline = now_s() + limit_s;
  char buf[16384];
  while (now_s() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    const int wait_ms = std::min(static_cast<int>(quiet_s * 1000), ms_left(deadline));
    if (::poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN)) break;
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got <= 0) break;
    s.append(buf, static_cast<std::size_t>(got));
  }
  return s;
}

std::vector<std::uint16_t> samples(const std::string& bytes) {
  std::vector<std::uint16_t> v;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    v.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) << 8 |
                                           static_cast<unsigned char>(bytes[i + 1])));
  }
  return v;
}

std::vector<std::string> log_events(const std::string& log, const std::string& kind) {
  std::vector<std::string> found;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const auto sp = line.find(' ');
    if (sp == std::string::npos) continue;
    const std::string rest = line.substr(sp + 1);
    if (rest == kind || rest.rfind(kind + " ", 0) == 0) found.push_back(rest);
  }
  return found;
}

long long summary_field(const std::string& log, const std::string& key) {
  const auto lines = log_events(log, "summary");
  if (lines.empty()) return -1;
  const auto at = lines.back().find(" " + key + "=");
  if (at == std::string::npos) return -1;
  return std::stoll(lines.back().substr(at + key.size() + 2));
}

}  // namespace emutest
