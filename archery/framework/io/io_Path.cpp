/*
 * Keeps path text in one growable character vector, edits it in place and extracts parts of it
 * into a second path. The bool of an editing or extracting method reports whether memory sufficed,
 * not whether something was found: a missing prefix or extension gives an empty result and true.
 * After a false the path may be partly changed. Methods with an `out` parameter empty it before
 * they read this path, so `out` must be a different object.
 */
#include "io/io_Path.h"

namespace {

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

int32_t firstSeparator(const io_Path& path) {
  for (int32_t i = 0; i < path.length(); ++i)
    if (io_Path::isSeparator(path.at(i))) return i;
  return -1;
}

// Length of the leading "letters:" run, 0 without one.
int32_t drivePrefixLength(const io_Path& path) {
  // For "ab:/x" the letters end at index 2, where the ':' stands, so the result is 3. "ab/x" gives
  // 0.
  int32_t i = 0;
  while (i < path.length() && isAsciiLetter(path.at(i))) ++i;
  return (i < path.length() && path.at(i) == u':') ? i + 1 : 0;
}

}  // namespace

io_Path::io_Path(const char16_t* text) {
  int32_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  assign(text, n);
}

io_Path::io_Path(const char* text) { append(text); }

bool io_Path::assign(const char16_t* chars, int32_t count) {
  m_chars.clear();
  return append(chars, count);
}

// A count of zero or less succeeds without touching `chars`, so an empty path may pass a null
// pointer.
bool io_Path::append(const char16_t* chars, int32_t count) { return count <= 0 || m_chars.append(chars, count); }

bool io_Path::append(const char* text) {
  // Going through unsigned char keeps bytes above 127 in the range 0x80 to 0xFF; a signed char
  // would widen to 0xFFxx.
  for (; text != nullptr && *text != 0; ++text)
    if (!m_chars.append(static_cast<char16_t>(static_cast<unsigned char>(*text)))) return false;
  return true;
}

const char16_t* io_Path::terminated() {
  const int32_t n = m_chars.size();
  // Only room is reserved and the size stays n, so a later append writes over the 0. Call this
  // again after any change to the text.
  if (!m_chars.allocate(n + 1)) return nullptr;
  m_chars.data()[n] = 0;
  return m_chars.data();
}

bool io_Path::isAbsolute() const { return drivePrefixLength(*this) > 0; }

bool io_Path::join(const io_Path& other) {
  // The separator is picked before the strip below, which may remove the only one: "a\" joined
  // with "b" remembers '\', shrinks to "a" and becomes "a\b".
  int32_t at = firstSeparator(*this);
  char16_t separator = u'/';
  if (at >= 0) {
    separator = m_chars[at];
  } else if ((at = firstSeparator(other)) >= 0) {
    separator = other.at(at);
  }
  stripTrailingSeparators();
  if (!other.isEmpty() && !isSeparator(other.at(0)) && !m_chars.append(separator)) return false;
  return append(other.chars(), other.length());
}

void io_Path::normalize() {
  for (int32_t i = 0; i < m_chars.size(); ++i)
    if (m_chars[i] == u'\\') m_chars[i] = u'/';

  // "/S/../" becomes "/". After each removal the scan starts over, so a
  // run of parent segments climbs as far as it names ("/a/b/../../c" is
  // "/c").
  bool removed = true;
  while (removed) {
    removed = false;
    int32_t slash = -1;
    for (int32_t i = 0; i < m_chars.size(); ++i)
      if (m_chars[i] == u'/') {
        slash = i;
        break;
      }
    while (slash >= 0) {
      int32_t next = slash + 1;
      while (next < m_chars.size() && m_chars[next] != u'/') ++next;
      if (next >= m_chars.size()) break;
      // For "/a/b/../../c" the first match has slash 2 and next 4: five characters go, leaving
      // "/a/../c", and the next pass leaves "/c". A closing "/.." without a slash after it does
      // not match and stays.
      if (next + 3 < m_chars.size() && m_chars[next + 1] == u'.' && m_chars[next + 2] == u'.' &&
          m_chars[next + 3] == u'/') {
        erase(slash, next + 3 - slash);
        removed = true;
        break;
      }
      slash = next;
    }
  }

  // "/./" becomes "/".
  for (int32_t i = 0; i + 2 < m_chars.size();) {
    // The index stays put after a removal, so "/././x" is reduced at the same slash twice and ends
    // as "/x".
    if (m_chars[i] == u'/' && m_chars[i + 1] == u'.' && m_chars[i + 2] == u'/')
      erase(i, 2);
    else
      ++i;
  }
}

void io_Path::stripLeadingSeparators() {
  int32_t n = 0;
  while (n < m_chars.size() && isSeparator(m_chars[n])) ++n;
  erase(0, n);
}

void io_Path::stripTrailingSeparators() {
  int32_t n = m_chars.size();
  while (n > 0 && isSeparator(m_chars[n - 1])) --n;
  erase(n, m_chars.size() - n);
}

bool io_Path::appendSeparator() {
  if (m_chars.size() > 0 && isSeparator(m_chars[m_chars.size() - 1])) return true;
  return m_chars.append(u'/');
}

bool io_Path::isRoot() const {
  int32_t n = m_chars.size();
  while (n > 0 && isSeparator(m_chars[n - 1])) --n;
  // With "c:/" both n and the prefix are 2, so it is a root; "c:/a" has n = 4 and is not.
  const int32_t prefix = drivePrefixLength(*this);
  return prefix > 0 && prefix == n;
}

bool io_Path::startsWith(const io_Path& prefix) const {
  if (prefix.length() > length()) return false;
  for (int32_t i = 0; i < prefix.length(); ++i)
    if (foldAscii(m_chars[i]) != foldAscii(prefix.at(i))) return false;
  return true;
}

bool io_Path::relativeTo(io_Path& out, const io_Path& prefix) const {
  out.clear();
  if (!startsWith(prefix) || length() <= prefix.length()) return true;
  int32_t from = prefix.length();
  // Just one separator is skipped, and none when the prefix already ends in one: "c:/d/x" against
  // "c:/d" or "c:/d/" gives "x" both times.
  if (isSeparator(m_chars[from])) ++from;
  return out.append(chars() + from, length() - from);
}

bool io_Path::rebase(io_Path& out, const io_Path& oldPrefix, const io_Path& newPrefix) const {
  out.clear();
  if (!startsWith(oldPrefix)) return true;
  io_Path rest;
  if (!rest.append(chars() + oldPrefix.length(), length() - oldPrefix.length()) || !out.assign(newPrefix)) return false;
  return out.join(rest);
}

int32_t io_Path::lastSeparator(int32_t from) const {
  if (from >= length()) from = length() - 1;
  for (int32_t i = from; i >= 0; --i)
    if (isSeparator(m_chars[i])) return i;
  return -1;
}

bool io_Path::directory(io_Path& out) const {
  const int32_t last = lastSeparator(length() - 1);
  return out.assign(chars(), last + 1);
}

bool io_Path::setDirectory(const io_Path& directory) {
  const int32_t last = lastSeparator(length() - 1);
  io_Path name;
  // The name is copied aside first because assign overwrites the text it lies in. No separator is
  // added, so `directory` has to bring its own: "c:/a/x.txt" with "d:/b/" becomes "d:/b/x.txt".
  if (!name.append(chars() + (last + 1), length() - last - 1) || !assign(directory)) return false;
  return append(name.chars(), name.length());
}

int32_t io_Path::lastDot() const {
  // Stopping at the name's start keeps a dot in a directory from counting: "a.b/c" has no
  // extension.
  const int32_t nameStart = lastSeparator(length() - 1) + 1;
  for (int32_t i = length() - 1; i >= nameStart; --i)
    if (m_chars[i] == u'.') return i;
  return -1;
}

bool io_Path::extension(io_Path& out) const {
  const int32_t dot = lastDot();
  if (dot < 0) {
    out.clear();
    return true;
  }
  return out.assign(chars() + dot + 1, length() - dot - 1);
}

bool io_Path::setExtension(const char16_t* text, int32_t count) {
  const int32_t dot = lastDot();
  if (count <= 0) {
    // An empty extension takes the dot away too: "a.txt" becomes "a".
    if (dot >= 0) erase(dot, length() - dot);
    return true;
  }
  if (dot >= 0)
    erase(dot + 1, length() - dot - 1);
  else if (!m_chars.append(u'.'))
    return false;
  return append(text, count);
}

bool io_Path::baseName(io_Path& out) const {
  const int32_t nameStart = lastSeparator(length() - 1) + 1;
  const int32_t dot = lastDot();
  // Only the last dot ends the name, so "a.tar.gz" gives "a.tar".
  const int32_t end = dot >= 0 ? dot : length();
  return out.assign(chars() + nameStart, end - nameStart);
}
