// The m3gwriter text description: one object a line, fields as key=value.
// See the README's tools section for the format.
#pragma once

#include <string>

namespace m3gw {

// The file the description gives, or false with "line N: what" in error.
bool fromText(const std::string& text, std::string* out, std::string* error);

}  // namespace m3gw
