#include "host_interface/settings_member_report.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>
#include <vector>

#include "host_interface/host_hooks.h"
#include "host_interface/settings_keys.h"
#include "host_interface/settings_members.h"
#include "host_interface/settings_value_text.h"

namespace voltlink {
namespace {

// A file of hundreds of strange members (not a settings file at all) must
// not flood the host's log: this many lines of a kind, then a count.
constexpr size_t kMostNamed = 5;

std::string Lower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

std::string CloseKnownMember(const std::string& name) {
  constexpr size_t kShortestStart = 4;
  const std::string lower = Lower(name);
  std::string best;
  size_t bestDistance = std::numeric_limits<size_t>::max();
  for (const char* known : kKnownMembers) {
    const std::string candidate = Lower(known);
    const size_t distance = EditDistance(lower, candidate);
    const bool begins = std::min(lower.size(), candidate.size()) >= kShortestStart &&
                        (StartsWith(candidate, lower) || StartsWith(lower, candidate));
    const size_t allowed = lower.size() <= kShortestStart ? 1 : 2;
    if ((begins || distance <= allowed) && distance < bestDistance) {
      best = known;
      bestDistance = distance;
    }
  }
  return best;
}

void ReportUnusedMembers(const Json::Value& root, const std::string& path) {
  if (!root.isObject()) return;
  // The members with a "did you mean" first: those are the typos to fix,
  // and the count at the end must not swallow them.
  std::vector<std::string> lines, plain;
  for (const std::string& name : root.getMemberNames()) {
    if (IsKnownMember(name)) continue;
    std::string line =
        "Settings file " + path + " has a member " + ShownName(name) + " that is not used";
    const std::string meant = CloseKnownMember(name);
    if (meant.empty()) plain.push_back(line);
    else lines.push_back(line + ": did you mean \"" + meant + "\"?");
  }
  lines.insert(lines.end(), plain.begin(), plain.end());
  for (size_t i = 0; i < lines.size() && i < kMostNamed; ++i) ForwardLog(lines[i].c_str());
  if (lines.size() > kMostNamed)
    ForwardLog(("Settings file " + path + " has " + std::to_string(lines.size() - kMostNamed) +
                " more members that are not used")
                   .c_str());
}

void ReportRepeatedMembers(const std::string& text, const Json::Value& root,
                           const std::string& path) {
  if (!root.isObject()) return;
  std::vector<std::pair<std::string, size_t>> counts;  // in the order first written
  for (const std::string& key : TopLevelKeys(text)) {
    auto it =
        std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == key; });
    if (it == counts.end()) counts.emplace_back(key, 1);
    else ++it->second;
  }
  size_t named = 0, more = 0;
  for (const auto& [name, times] : counts) {
    if (times < 2) continue;
    if (++named > kMostNamed) {
      ++more;
      continue;
    }
    const std::string often = times == 2 ? "twice" : std::to_string(times) + " times";
    ForwardLog(("Settings file " + path + " has the member " + ShownName(name) + " " + often +
                ": the last one, " + DescribeValue(root[name]) + ", is used")
                   .c_str());
  }
  if (more)
    ForwardLog(("Settings file " + path + " has " + std::to_string(more) +
                " more members written more than once; the last of each is used")
                   .c_str());
}

}  // namespace voltlink
