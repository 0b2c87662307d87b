#include "live/request_guard.h"

#include <cctype>

namespace capture::live {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kAnyAddress = "0.0.0.0";

// The address part of a Host header that names this server, or "" when it
// names another port or is not "address:port".
std::string AddressOf(const std::string& host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  if (host.size() <= suffix.size() ||
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
    return "";
  return host.substr(0, host.size() - suffix.size());
}

// Host names are only trusted as literal addresses: a name could be any
// site's name pointed here. "localhost" never leaves the machine.
bool HostAllowed(const ServedAddress& s, const std::string& host) {
  std::string address = AddressOf(host, s.port);
  if (address.empty()) return false;
  const bool loopback = s.listen == kLoopback || s.listen == kAnyAddress;
  if (loopback && (address == kLoopback || address == "localhost")) return true;
  // 0.0.0.0 is no address to browse to; some browsers send it to loopback,
  // which lets public pages reach local servers that trust it.
  if (address == kAnyAddress) return false;
  if (address == s.listen) return true;
  return s.listen == kAnyAddress && IsIpv4(address);
}

}  // namespace

std::string CheckRequest(const ServedAddress& served, const std::string& host,
                         const std::string& origin, bool change) {
  if (!HostAllowed(served, host))
    return "refused: this server answers requests for " + served.listen + ":" +
           std::to_string(served.port) + " only (Host was '" + host + "')";
  if (origin.empty()) {
    if (!change) return "";
    return "refused: a change must come from the live page itself (the request had no Origin)";
  }
  if (origin != "http://" + host)
    return "refused: a request from a page of " + origin + " may not use this server";
  return "";
}

}  // namespace capture::live
