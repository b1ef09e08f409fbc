// Screen texts: UTF-16 code units packed two bytes each, low byte first, in
// byte strings (the form the raster text shows and the language files
// store); numbers as such texts; templates with named placeholders filled
// from text attributes; and integer attributes that keep their value as
// text for the labels that show it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "attr_Attr.h"

// One 8-bit character as one code unit (the two bytes c, 0).
std::string encode_utf16(char c);
// Every byte up to the terminator as one code unit of the same value
// (0..255); there is no multi-byte decoding. Null gives an empty text.
std::string encode_utf16(const char* text);
// The decimal text of the value, as "%d" writes it, encoded.
std::string toString(int32_t value);

// The encoding Format uses for its opener and closer.
struct UTF16Encoder {
  static std::string encode(const char* text) { return encode_utf16(text); }
};

// Fills the placeholders "%(" name ")s" of an encoded template with the
// current values of text attributes. Byte searches: the placeholders and
// names are encoded the same way as the pattern.
template <class Encoder>
class Format {
 public:
  // A placeholder whose name is not in `args`, or one without a closing
  // ")s", stays in the result as literal text.
  std::string format() {
    const std::string opener = Encoder::encode("%(");
    const std::string closer = Encoder::encode(")s");
    std::string result;
    size_t copied = 0;
    size_t from = 0;
    while (from < pattern.size()) {
      const size_t open = pattern.find(opener, from);
      if (open == std::string::npos) break;
      result.append(pattern, copied, open - copied);
      copied = open;
      const size_t nameStart = open + opener.size();
      const size_t close = pattern.find(closer, nameStart);
      // Without a closer the rest is literal text.
      if (close == std::string::npos) break;
      from = close;
      auto arg = args.find(pattern.substr(nameStart, close - nameStart));
      if (arg != args.end()) {
        result += arg->second.getValue();
        copied = close + closer.size();
      }
    }
    result.append(pattern, copied, std::string::npos);
    return result;
  }

  // The encoded template.
  std::string pattern;
  // Encoded argument name to its encoded value, usually an attribute that
  // follows another (an AttrToString's text).
  std::map<std::string, attr::Attr<std::string>> args;
};

// An integer (or boolean) attribute whose `text` always holds the value as
// encoded decimal text; labels follow `text` while the program sets the
// number.
template <class T>
class AttrToString : public attr::Attr<T> {
 public:
  AttrToString() : attr::Attr<T>(), text(toString(int32_t(this->value))) {}
  explicit AttrToString(T initial) : attr::Attr<T>(initial), text(toString(int32_t(initial))) {}

  // The text first (its followers and onChange included), then the value.
  void setValue(T v) override {
    text.setValue(toString(int32_t(v)));
    attr::Attr<T>::setValue(v);
  }

  attr::Attr<std::string> text;
};
