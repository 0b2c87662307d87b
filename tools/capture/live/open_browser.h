// Opens a page in the user's browser, where there is a desktop to show it.
#pragma once

#include <string>

namespace capture::live {

// False (and nothing started) when there is no desktop or no opener.
bool OpenInBrowser(const std::string& url);

}  // namespace capture::live
