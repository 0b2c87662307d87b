// The top-level member names of a settings file as written: a JSON parser
// keeps only the last of two members with one name, so a member written
// twice can only be seen in the text.
#pragma once

#include <string>
#include <vector>

namespace voltlink {

// The names of the top-level object's members in file order, repeats
// included; comments and everything after the object are skipped. Empty
// when the text holds no object. Meant for text that has parsed already.
std::vector<std::string> TopLevelKeys(const std::string& text);

}  // namespace voltlink
