#include "interrupt.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#endif

namespace capture {
namespace {

std::atomic<int> g_signal{0};

#ifdef _WIN32
HANDLE g_done = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  // Every console event reads as Ctrl-C: exit code 130, as a shell shows it.
  g_signal = 2;
  // Windows ends the process as soon as a close/logoff/shutdown handler
  // returns (and after about 5 s anyway): give the main loop that time to
  // stop the device and close the files.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(g_done, 4500);
  return TRUE;
}
#else
void OnSignal(int sig) {
  g_signal = sig;
  // A second Ctrl-C ends the program at once, should stopping ever hang.
  signal(sig, SIG_DFL);
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
#endif

}  // namespace

void CatchInterrupts() {
#ifdef _WIN32
  g_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that goes away (-o - | head) makes a write fail instead, and the
  // capture stops like any other: the device is still returned to terminal mode.
  signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write fails (EFBIG) and is reported as such,
  // with the complete buffers kept, instead of ending the program.
  signal(SIGXFSZ, SIG_IGN);
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

void AcceptInterrupts() {
#ifndef _WIN32
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
#endif
}

bool Interrupted() { return g_signal != 0; }

void CleanupDone() {
#ifdef _WIN32
  if (g_done) SetEvent(g_done);
#endif
}

int InterruptExitCode() { return 128 + (g_signal ? g_signal.load() : 2); }

}  // namespace capture
