// The serial port a device played by a tool offers the host: a raw pty
// whose slave end stays open here too, so the master never reads EIO while
// no client holds the port. POSIX only.
#pragma once

#include <string>

namespace common {

class Pty {
 public:
  Pty() = default;
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  ~Pty();

  bool open(std::string& error);
  // Points `path` at the slave, replacing a symlink already there.
  bool link(const std::string& path, std::string& error);
  // The device vanishes: both ends close and clients see a hangup.
  void hangup();

  int master() const { return master_; }
  // The emulator's own hold on the slave: what the host's side would read.
  int slave() const { return slave_; }
  const std::string& slave_path() const { return slave_path_; }

 private:
  void unlink_if_ours();

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  std::string link_;
};

}  // namespace common
