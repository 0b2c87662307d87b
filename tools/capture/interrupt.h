// Ctrl-C (and, on Windows, closing the console window) asks the capture to
// stop; the main loop notices, stops the device and keeps what it has.
#pragma once

namespace capture {

// Installs the handlers. Natively, SIGINT and SIGTERM are blocked on the
// calling thread until AcceptInterrupts(), so threads started in between
// (the plug-in's receive thread) never see them.
void CatchInterrupts();
void AcceptInterrupts();
bool Interrupted();
// A console close event waits for this (at most 4.5 s) before Windows ends
// the process: call it once the device is stopped and the files are closed.
void CleanupDone();
// 130 for Ctrl-C (any console event on Windows), as shells report a SIGINT;
// 143 for SIGTERM.
int InterruptExitCode();

}  // namespace capture
