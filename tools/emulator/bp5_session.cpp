#include "bp5_session.h"

#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace emulator {
namespace {

constexpr double kIdleTick = 0.2;

uint8_t hardware_major(const std::string& name) {
  if (name == "6") return 6;
  if (name == "5xl") return 0;  // the 5XL's firmware reports hardware 0.0
  return 5;
}

uint8_t hardware_minor(const std::string& name) {
  if (name == "6") return 2;
  if (name == "5xl") return 0;
  return 10;
}

}  // namespace

Bp5Config bp5_config(const Options& o) {
  Bp5Config c;
  c.pin = o.pin;
  c.signal = generator_for(o);
  c.service_s = o.service_ms / 1000.0;
  c.usb_frame_s = o.usb_frame_ms / 1000.0;
  c.hardware_major = hardware_major(o.hardware);
  c.hardware_minor = hardware_minor(o.hardware);
  c.error_at.insert(o.error_at.begin(), o.error_at.end());
  c.cut_at.insert(o.cut_at.begin(), o.cut_at.end());
  c.stale_reply = o.stale_reply;
  return c;
}

Bp5Session::Bp5Session(const Options& o, common::Pty& pty, EventLog& log, const Clock& clock)
    : opt_(o),
      pty_(pty),
      log_(log),
      clock_(clock),
      device_(bp5_config(o),
              [&log](const char* kind, const std::string& details) { log.event(kind, details); }) {
  // Opens and closes of the slave by anyone but us: the host's port.
  watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_fd_ >= 0 && ::inotify_add_watch(watch_fd_, pty_.slave_path().c_str(),
                                            IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    watch_error_ = std::strerror(errno);
    ::close(watch_fd_);
    watch_fd_ = -1;
  } else if (watch_fd_ < 0) {
    watch_error_ = std::strerror(errno);
  }
}

bool Bp5Session::watching(std::string& error) const {
  if (watch_fd_ >= 0) return true;
  error = "cannot follow the host's opens of " + pty_.slave_path() + " (inotify): " + watch_error_;
  return false;
}

Bp5Session::~Bp5Session() {
  if (watch_fd_ >= 0) ::close(watch_fd_);
}

void Bp5Session::run(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask) {
  log_.event("start", pty_.slave_path());
  log_.event("state", "binary (start)");
  while (step(stop, wait_mask)) {
  }
  summary();
}

bool Bp5Session::step(const volatile std::sig_atomic_t& stop, const sigset_t& wait_mask) {
  const double now = clock_.now();
  if (LoopEnds(stop != 0, now, opt_.max_time, log_)) return false;
  if (!check_faults(now)) return false;
  device_.advance(now);
  if (device_.crashed() && !crash_noted_) {
    crash_noted_ = true;
    log_.event("state", "crashed (see the crash line)");
    std::fprintf(stderr,
                 "voltlink-emulator: the emulated Bus Pirate 5 crashed on a request "
                 "the real one does not survive; it answers nothing more\n");
  }
  deliver(now);
  return wait(now, wait_mask);
}

// --hangup-after and --silent-after count from the first request.
bool Bp5Session::check_faults(double now) {
  const bool started = first_request_ >= 0.0;
  if (started && opt_.hangup_after >= 0.0 && now >= first_request_ + opt_.hangup_after) {
    log_.event("fault", "hangup-after");
    pty_.hangup();
    log_.event("exit", "hangup");
    return false;
  }
  if (!muted_ && (opt_.silent || (started && opt_.silent_after >= 0.0 &&
                                  now >= first_request_ + opt_.silent_after))) {
    if (!opt_.silent) log_.event("fault", "silent-after");
    muted_ = true;
    out_.clear();
  }
  return true;
}

void Bp5Session::deliver(double now) {
  const std::string due = device_.take_due(now);
  if (!due.empty()) {
    if (muted_) log_.event("drop", escape(due));
    else out_ += due;
  }
  while (!out_.empty()) {
    const ssize_t n = ::write(pty_.master(), out_.data(), out_.size());
    if (n <= 0) break;
    out_.erase(0, static_cast<size_t>(n));
  }
}

bool Bp5Session::wait(double now, const sigset_t& wait_mask) {
  pollfd p[2] = {{pty_.master(), POLLIN, 0}, {watch_fd_, POLLIN, 0}};
  if (!out_.empty()) p[0].events |= POLLOUT;
  double t = std::min(kIdleTick, opt_.max_time - now);
  const double next = device_.next_event();
  if (next >= 0.0) t = std::min(t, next - now);
  if (first_request_ >= 0.0) {
    if (opt_.hangup_after >= 0.0) t = std::min(t, first_request_ + opt_.hangup_after - now);
    if (opt_.silent_after >= 0.0 && !muted_)
      t = std::min(t, first_request_ + opt_.silent_after - now);
  }
  t = std::max(t, 0.0);
  timespec ts{static_cast<time_t>(t), static_cast<long>((t - std::floor(t)) * 1e9)};
  const int r = ::ppoll(p, 2, &ts, &wait_mask);
  if (r < 0 && errno != EINTR) {
    log_.event("exit", std::string("poll: ") + std::strerror(errno));
    return false;
  }
  if (r <= 0) return true;
  // An open seen before the bytes written after it.
  if (p[1].revents & POLLIN) watch_opens();
  if (p[0].revents & POLLIN) return receive();
  return true;
}

void Bp5Session::watch_opens() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    const ssize_t n = ::read(watch_fd_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      const double now = clock_.now();
      if (e->mask & IN_OPEN) {
        if (clients_++ == 0) {
          log_.event("host", "opened the port");
          device_.host_opened(now);
        }
      } else if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
        if (clients_ > 0 && --clients_ == 0) {
          // What the host's driver held but the program did not read goes
          // with the close; what the device still holds stays for the next.
          ::tcflush(pty_.slave(), TCIFLUSH);
          log_.event("host", "closed the port");
          device_.host_closed(now);
        }
      }
    }
  }
}

bool Bp5Session::receive() {
  uint8_t buf[4096];
  const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
  if (n <= 0) {
    log_.event("exit", n == 0 ? "read: end of file" : std::string("read: ") + std::strerror(errno));
    return false;
  }
  const double now = clock_.now();
  if (first_request_ < 0.0) first_request_ = now;
  rx_bytes_ += static_cast<uint64_t>(n);
  log_.rx(buf, static_cast<size_t>(n));
  device_.host_wrote(buf, static_cast<size_t>(n), now);
  return true;
}

void Bp5Session::summary() {
  log_.event("summary", "rx_bytes=" + std::to_string(rx_bytes_) + " samples_sent=0 overruns=0" +
                            " requests=" + std::to_string(device_.requests()) +
                            " replies=" + std::to_string(device_.replies()) +
                            " errors=" + std::to_string(device_.errors()));
}

}  // namespace emulator
