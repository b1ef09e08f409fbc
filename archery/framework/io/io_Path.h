#pragma once

#include <cstdint>

#include "common/com_Vector.h"

// A file path as UTF-16 text. Separators are '/' and '\\'; a drive prefix
// is a run of ASCII letters followed by ':'. The count never includes a
// terminator: terminated() puts a 0 after the last character (outside the
// count) for callers that hand the text on as a C string.
class io_Path {
 public:
  io_Path() = default;
  explicit io_Path(const char16_t* text);
  explicit io_Path(const char* text);
  io_Path(const io_Path&) = delete;
  io_Path& operator=(const io_Path&) = delete;

  int32_t length() const { return m_chars.size(); }
  const char16_t* chars() const { return m_chars.data(); }
  char16_t at(int32_t i) const { return m_chars[i]; }
  bool isEmpty() const { return m_chars.size() == 0; }

  bool assign(const char16_t* chars, int32_t count);
  bool assign(const io_Path& other) { return assign(other.chars(), other.length()); }
  bool append(const char16_t* chars, int32_t count);
  bool append(const char* text);
  bool reserve(int32_t capacity) { return m_chars.allocate(capacity); }
  void clear() { m_chars.clear(); }
  // The text followed by a 0 that is not counted; null when memory runs
  // out.
  const char16_t* terminated();

  static bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

  // Starts with zero or more ASCII letters and then ':' (so ":x" counts
  // and "/x" does not: a leading slash is relative to the base directory).
  bool isAbsolute() const;
  // Joins `other` with the first separator found in this path, else in
  // the other, else '/'.
  bool join(const io_Path& other);
  // Backslashes become slashes, "/S/../" pairs and "/./" segments go.
  void normalize();
  void stripLeadingSeparators();
  void stripTrailingSeparators();
  bool appendSeparator();
  // Only a drive prefix (and separators).
  bool isRoot() const;
  // Character by character, ASCII letters without case.
  bool startsWith(const io_Path& prefix) const;
  // The part after `prefix` and the separator that follows it; empty when
  // the path does not start with the prefix or is not longer.
  bool relativeTo(io_Path& out, const io_Path& prefix) const;
  // `newPrefix` joined with the rest when the path starts with `oldPrefix`;
  // else empty.
  bool rebase(io_Path& out, const io_Path& oldPrefix, const io_Path& newPrefix) const;
  // Up to and including the last separator; empty without one.
  bool directory(io_Path& out) const;
  bool setDirectory(const io_Path& directory);
  // The text after the last dot of the file name; empty without one.
  bool extension(io_Path& out) const;
  bool setExtension(const char16_t* text, int32_t count);
  // The file name without directory and extension.
  bool baseName(io_Path& out) const;
  // Index of the last separator at or before `from`, -1 without one.
  int32_t lastSeparator(int32_t from) const;

 private:
  // Index of the last dot of the file name part, -1 without one.
  int32_t lastDot() const;
  void erase(int32_t index, int32_t count) { m_chars.window(index, count, 0); }

  com_Vector<char16_t> m_chars;
};
