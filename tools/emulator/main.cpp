// voltlink-emulator: a Bus Pirate stand-in on a pty, for tests of the
// plug-in without hardware. See README.md for options and the log format.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "bitbang_session.h"
#include "bp5_session.h"
#include "common/pty_port.h"
#include "event_log.h"
#include "options.h"
#include "voltlink_version.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void on_signal(int) { g_stop = 1; }

// SIGINT and SIGTERM stay blocked except while the loop waits, so a signal
// can never slip in between checking the flag and going to sleep.
sigset_t install_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  sigprocmask(SIG_BLOCK, &block, &old);
  sigdelset(&old, SIGINT);
  sigdelset(&old, SIGTERM);
  return old;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "voltlink-emulator: %s\n", what.c_str());
  return 1;
}

void announce(const common::Pty& pty) {
  std::printf("PTY %s\n", pty.slave_path().c_str());
  std::fflush(stdout);
}

int serve(const emulator::Options& opt, std::FILE* log_file) {
  const sigset_t wait_mask = install_signals();
  common::Pty pty;
  std::string error;
  if (!pty.open(error)) return fail(error);
  if (!opt.link.empty() && !pty.link(opt.link, error)) return fail(error);
  emulator::Clock clock;
  emulator::EventLog log(log_file, clock);
  if (opt.model == emulator::Model::Bp5) {
    // It watches the host open the port, so it is ready before the path is out.
    emulator::Bp5Session session(opt, pty, log, clock);
    if (!session.watching(error)) return fail(error);
    announce(pty);
    session.run(g_stop, wait_mask);
  } else {
    emulator::BitbangSession session(opt, pty, log, clock);
    announce(pty);
    session.run(g_stop, wait_mask);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  emulator::Options opt;
  std::string error;
  switch (emulator::parse_options(argc, argv, opt, error)) {
    case emulator::ParseResult::Help: std::fputs(emulator::usage_text(), stdout); return 0;
    case emulator::ParseResult::Version:
      std::printf("voltlink-emulator %s\n", VOLTLINK_VERSION);
      return 0;
    case emulator::ParseResult::Error:
      std::fprintf(stderr, "voltlink-emulator: %s (see --help)\n", error.c_str());
      return 2;
    case emulator::ParseResult::Run: break;
  }
  std::FILE* log_file = stderr;
  if (!opt.log_path.empty()) {
    log_file = std::fopen(opt.log_path.c_str(), "w");
    if (log_file == nullptr) return fail("cannot open log " + opt.log_path);
  }
  const int rc = serve(opt, log_file);
  if (log_file != stderr) std::fclose(log_file);
  return rc;
}
