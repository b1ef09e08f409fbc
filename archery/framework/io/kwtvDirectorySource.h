#pragma once

class io_FileStream;

// The TV layer's opening of a platform file for reading.
class kwtvDirectorySource {
 public:
  kwtvDirectorySource() = delete;

  // The longest path the platform is given, in characters.
  static constexpr int MaxPathLength = 511;

  // The UTF-16 path (0-terminated) narrowed to 8-bit text, one byte per
  // character (its low byte). Delivers a counted stream, or null when the
  // file cannot be opened or the path is longer than MaxPathLength.
  static void open(io_FileStream** out, const char16_t* path);
};
