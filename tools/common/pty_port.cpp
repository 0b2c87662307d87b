#include "common/pty_port.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common {
namespace {

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool read_link(const std::string& path, std::string& target) {
  char buf[4096];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
  if (n < 0) return false;
  target.assign(buf, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

Pty::~Pty() {
  hangup();
  unlink_if_ours();
}

bool Pty::open(std::string& error) {
  termios raw{};
  cfmakeraw(&raw);
  cfsetispeed(&raw, B115200);
  cfsetospeed(&raw, B115200);
  if (::openpty(&master_, &slave_, nullptr, &raw, nullptr) != 0) {
    error = errno_text("openpty");
    return false;
  }
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  const int flags = ::fcntl(master_, F_GETFL);
  if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
    error = errno_text("fcntl");
    return false;
  }
  const char* name = ::ttyname(slave_);
  if (name == nullptr) {
    error = errno_text("ttyname");
    return false;
  }
  slave_path_ = name;
  return true;
}

namespace {

// A link the device may take over: one that leads nowhere any more, one to
// a pty (an emulator's, gone or still there), or one of the serial-port
// links a fresh Wine prefix makes for itself (comN -> /dev/ttyS(N-1)).
// A link to anything else (a real adapter, a user's file) is someone's own.
bool ReplaceableLink(const std::string& path, const std::string& target) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // dangling
  return target.rfind("/dev/pts/", 0) == 0 || target.rfind("/dev/ttyS", 0) == 0;
}

}  // namespace

bool Pty::link(const std::string& path, std::string& error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = path +
              " exists and is not a symlink, so it is left alone: name another path for the link";
      return false;
    }
    std::string target;
    if (!read_link(path, target) || !ReplaceableLink(path, target)) {
      error = path + " is a link to " + target +
              ", not to a pty, so it is left alone: name another path for the link";
      return false;
    }
    ::unlink(path.c_str());
  }
  if (::symlink(slave_path_.c_str(), path.c_str()) != 0) {
    error = "cannot make the link " + path + " (" + std::strerror(errno) +
            "): name a path in a folder that exists and that you may write";
    return false;
  }
  link_ = path;
  return true;
}

void Pty::hangup() {
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  master_ = slave_ = -1;
}

// Another emulator may have taken the name over since; leave its link be.
void Pty::unlink_if_ours() {
  std::string target;
  if (!link_.empty() && read_link(link_, target) && target == slave_path_) ::unlink(link_.c_str());
  link_.clear();
}

}  // namespace common
