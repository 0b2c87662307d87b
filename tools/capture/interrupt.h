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
// A console close event waits for this before the process is ended.
void CleanupDone();
// 130 for Ctrl-C, as shells report a SIGINT; 143 for SIGTERM.
int InterruptExitCode();

}  // namespace capture
