/*
 * Turns a list of "ID: TEXT" lines into the bytes of a text table. writeTexts walks the lines,
 * checks each id against the number of texts kept so far, undoes the escapes and has decodeUtf8
 * turn the text into 16-bit units. Once the last line is accepted, encodeTexts writes the whole
 * table in one go. Errors come back as false with a message that names the line or the text.
 */
#include "LangWriter.h"

#include <sstream>

namespace langwriter {
namespace {

void putInt(std::vector<uint8_t>* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

}  // namespace

// Units are appended to out as they are decoded, so after a false return out may hold the start of
// the text.
bool decodeUtf8(const std::string& text, std::u16string* out) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    int extra = 0;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      // Four-byte sequences lie outside the 16-bit units the program reads.
      return false;
    }
    // The last continuation byte sits at i + extra, so a sequence cut short by the end of the text
    // is refused before the loop reads past it.
    if (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      cp = cp << 6 | (d & 0x3F);
    }
    out->push_back(static_cast<char16_t>(cp));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

bool encodeTexts(const std::vector<std::u16string>& texts, std::vector<uint8_t>* out, std::string* error) {
  out->clear();
  putInt(out, static_cast<uint32_t>(texts.size()));
  for (std::size_t n = 0; n < texts.size(); ++n) {
    std::vector<uint8_t> utf;
    for (char16_t c : texts[n]) {
      // Zero fails this test and takes the two-byte branch as C0 80.
      if (c >= 1 && c < 0x80) {
        utf.push_back(static_cast<uint8_t>(c));
      } else if (c < 0x800) {
        utf.push_back(static_cast<uint8_t>(0xC0 | c >> 6));
        utf.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      } else {
        utf.push_back(static_cast<uint8_t>(0xE0 | c >> 12));
        utf.push_back(static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)));
        utf.push_back(static_cast<uint8_t>(0x80 | (c & 0x3F)));
      }
    }
    // The limit is on encoded bytes, not characters: 21846 three-byte units make 65538 bytes and
    // fail.
    if (utf.size() > 65535) {
      *error = "text " + std::to_string(n) + " is longer than 65535 bytes";
      return false;
    }
    out->push_back(static_cast<uint8_t>(utf.size() >> 8));
    out->push_back(static_cast<uint8_t>(utf.size()));
    out->insert(out->end(), utf.begin(), utf.end());
  }
  return true;
}

bool writeTexts(const std::string& text, std::vector<uint8_t>* out, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::vector<std::u16string> texts;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t colon = line.find(": ");
    const std::string where = "line " + std::to_string(number) + ": ";
    if (colon == std::string::npos) {
      *error = where + "expected \"ID: TEXT\"";
      return false;
    }
    // The id is compared as text, so "01" is refused where "1" is expected.
    if (line.substr(0, colon) != std::to_string(texts.size())) {
      *error = where + "expected id " + std::to_string(texts.size());
      return false;
    }
    std::string raw;
    const std::string body = line.substr(colon + 2);
    for (std::size_t i = 0; i < body.size(); ++i) {
      // Other escapes stay as written: \t remains a backslash and a t.
      if (body[i] == '\\' && i + 1 < body.size() && (body[i + 1] == 'n' || body[i + 1] == '\\')) {
        raw.push_back(body[i + 1] == 'n' ? '\n' : '\\');
        ++i;
      } else {
        raw.push_back(body[i]);
      }
    }
    std::u16string decoded;
    if (!decodeUtf8(raw, &decoded)) {
      *error = where + "not UTF-8 of the 16-bit range";
      return false;
    }
    texts.push_back(decoded);
  }
  if (!encodeTexts(texts, out, error)) return false;
  return true;
}

}  // namespace langwriter
