// Which requests the live server answers. A page on another site can make
// the user's browser send requests to 127.0.0.1, and a name that a foreign
// DNS server points at 127.0.0.1 ("DNS rebinding") gets that site's pages
// read access: so the Host must name the address served, and a change must
// come from a page of that address (its Origin).
#pragma once

#include <string>

#include "common/options.h"

namespace capture::live {

struct ServedAddress {
  std::string listen = "127.0.0.1";  // as --listen gave it; 0.0.0.0 is every IPv4 address
  int port = 0;
};

// Empty when the request may be answered, else why not (for the reply).
// `origin` is empty when the request has none; `change` for a request that
// acts on the device.
std::string CheckRequest(const ServedAddress& served, const std::string& host,
                         const std::string& origin, bool change);

// True for a dotted IPv4 address such as 127.0.0.1 (what --listen takes).
using common::IsIpv4;

}  // namespace capture::live
