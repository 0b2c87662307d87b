// The page and its script, built into the program (generated from assets/).
#pragma once

namespace capture::live {

extern const char kIndexHtml[];
extern const char kAppJs[];

}  // namespace capture::live
