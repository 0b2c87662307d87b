#include "output.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace capture {

bool WriteCsv(const std::string& path, const std::vector<std::vector<int16_t>>& buffers) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "buffer,index,time_s,counts,volts\n");
  for (size_t b = 0; b < buffers.size(); ++b)
    for (size_t i = 0; i < buffers[b].size(); ++i)
      std::fprintf(f, "%zu,%zu,%.7f,%d,%.5f\n", b, i, i / kSampleRate, buffers[b][i],
                   buffers[b][i] * kVoltsPerCount);
  bool ok = !std::ferror(f);
  return std::fclose(f) == 0 && ok;
}

std::string WritePlotScript(const std::string& csvPath, size_t buffers, int levelPercent) {
  std::string script = csvPath + ".gp";
  std::FILE* f = std::fopen(script.c_str(), "w");
  if (!f) return {};
  // The level is a share of the converter's full scale of 1024 counts.
  double levelVolts = levelPercent / 100.0 * 1024 * kVoltsPerCount;
  std::fprintf(f,
               "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
               "  set terminal pngcairo size 1100,600\n"
               "} else {\n"
               "  set terminal png size 1100,600\n"
               "}\n"
               "set output '%s.png'\n"
               "set datafile separator ','\n"
               "set key outside right\n"
               "set grid\n"
               "set title 'voltlink capture: %zu buffer(s), trigger level %d %%'\n"
               "set xlabel 'time since trigger (s)'\n"
               "set ylabel 'volts'\n"
               "plot for [b=0:%zu] '%s' using 3:(column(1)==b ? column(5) : 1/0) every ::1 "
               "with lines title sprintf('buffer %%d', b), \\\n"
               "     %.5f with lines dashtype 2 linewidth 2 title 'trigger level'\n",
               csvPath.c_str(), buffers, levelPercent, buffers ? buffers - 1 : 0, csvPath.c_str(),
               levelVolts);
  bool ok = !std::ferror(f);
  if (std::fclose(f) != 0 || !ok) return {};
  return script;
}

// Started without a shell, so no character of the path can become a command.
bool RunGnuplot(const std::string& scriptPath) {
#ifdef _WIN32
  std::string quoted = "\"" + scriptPath + "\"";
  return _spawnlp(_P_WAIT, "gnuplot", "gnuplot", quoted.c_str(), nullptr) == 0;
#else
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("gnuplot"), const_cast<char*>(scriptPath.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
#endif
}

}  // namespace capture
