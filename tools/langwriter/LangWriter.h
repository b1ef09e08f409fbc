// The archery program's text tables ("/lang_<language>.res") from UTF-8
// text: a big-endian int count, then every text as a data stream's UTF
// string (a big-endian 16-bit byte length, then the bytes: 1 to 3 byte
// sequences, U+0000 as two bytes).
//
// Text: one text a line as "ID: TEXT", ids counting from 0 without gaps;
// lines starting with '#' and empty lines are skipped. In TEXT, \n stands
// for a line feed and \\ for a backslash; "" (two quote marks) is how the
// program's tables spell the empty text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace langwriter {

// UTF-8 (1 to 3 byte sequences) to 16-bit units; false on anything else.
bool decodeUtf8(const std::string& text, std::u16string* out);
bool writeTexts(const std::string& text, std::vector<uint8_t>* out, std::string* error);
// One text table from texts at hand (for tests), no checks but the length.
bool encodeTexts(const std::vector<std::u16string>& texts, std::vector<uint8_t>* out, std::string* error);

}  // namespace langwriter
