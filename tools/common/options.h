// Command-line helpers every tool shares: what a parse result means for the
// exit code, and whole-string number parsing.
#pragma once

#include <cstdio>
#include <string>

namespace common {

// What every tool does with a parse result: --help prints the usage (exit 0),
// a bad option names itself (exit 2); -1 means go on.
template <typename Result>
int AnswerParse(Result result, const char* program, const char* usage, const std::string& error) {
  if (result == Result::kHelp) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (result == Result::kError) {
    std::fprintf(stderr, "%s: %s (see --help)\n", program, error.c_str());
    return 2;
  }
  return -1;
}

// Whole-string number parsing within [low, high]; false leaves `out` alone
// (ParseInt) or unspecified.
bool ParseInt(const char* text, long low, long high, int& out);
bool ParseSeconds(const char* text, double low, double high, double& out);
// A duration with an optional unit: "250ms", "2s", "1.5 s"; a bare number is
// milliseconds, as sigrok-cli's --time reads it.
bool ParseDuration(const char* text, double& seconds);
// A whole count within [low, high] with sigrok-cli's optional suffix, in any
// case: k, m, g for thousands, millions, billions ("3k", "1.5M").
bool ParseCount(const char* text, long long low, long long high, long long& out);
// True for a dotted IPv4 address such as 127.0.0.1.
bool IsIpv4(const std::string& text);

}  // namespace common
