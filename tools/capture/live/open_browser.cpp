#include "live/open_browser.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
extern char** environ;
#endif

namespace capture::live {

bool OpenInBrowser(const std::string& url) {
#ifdef _WIN32
  return reinterpret_cast<INT_PTR>(
             ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) > 32;
#else
  // No display, no desktop: a terminal browser opened here would take over
  // the terminal the tool prints to.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  pid_t pid = 0;
  char opener[] = "xdg-open";
  char* argv[] = {opener, const_cast<char*>(url.c_str()), nullptr};
  if (posix_spawnp(&pid, opener, nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open hands the page to the browser and returns.
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
}

}  // namespace capture::live
