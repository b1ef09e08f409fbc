// Path syntax of drive paths: canonical form, preparation and the small
// helpers other subsystems use.
#include <cstring>

#include "runtime/kernel/error_state.h"
#include "runtime/kernel/string_helpers.h"
#include "runtime/storage/file_system.h"

namespace k7r {

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// at + count must not exceed the text's length, or the size of the move wraps around; the extra 1
// carries the terminator along.
void eraseAt(char* text, size_t at, size_t count) {
  size_t length = std::strlen(text);
  std::memmove(text + at, text + at + count, length - at - count + 1);
}

bool startsWithRaw(const char* path) { return compareStringBounded(path, "raw://", 6) == 0; }

}  // namespace

// Works in place, and the order of passes matters: folding ".." relies on "/./" and "//" being
// gone. "a\./b//../c/" becomes "a/./b//../c/", "a/b//../c/", "a/b/../c/", "a/c/" and finally
// "a/c". Null and empty paths come back untouched.
char* normalisePath(char* path) {
  if (path == nullptr || path[0] == '\0') return path;
  for (char* c = path; *c != '\0'; ++c) {
    if (*c == '\\') *c = '/';
  }
  const bool beganWithSlash = path[0] == '/';
  char* part = path;
  // Searched after the backslashes were turned, so a prefix written with them is found too. The
  // later passes start behind it, which keeps its double slash from being collapsed.
  const char* prefixEnd = std::strstr(path, "://");
  const bool hasPrefix = prefixEnd != nullptr;
  if (hasPrefix) part = const_cast<char*>(prefixEnd) + 3;

  // "/./" becomes "/", and a "/." that ends the part goes.
  for (size_t i = 0; part[i] != '\0';) {
    // The index stays put after an erasure, because the same slash may begin another match, as in
    // "/././".
    if (part[i] == '/' && part[i + 1] == '.' && part[i + 2] == '/') {
      eraseAt(part, i + 1, 2);
    } else if (part[i] == '/' && part[i + 1] == '.' && part[i + 2] == '\0') {
      eraseAt(part, i, 2);
    } else {
      ++i;
    }
  }
  if (std::strlen(part) >= 2 && part[0] == '.' && part[1] == '/') eraseAt(part, 0, 2);
  if (part[0] == '.' && part[1] == '\0') part[0] = '\0';

  bool driveLetter = false;
  if (part[0] != '\0') {
    driveLetter = part[1] == ':';
    for (size_t i = 0; part[i] != '\0';) {
      if (part[i] == '/' && part[i + 1] == '/') {
        eraseAt(part, i + 1, 1);
      } else {
        ++i;
      }
    }
  }

  // Fold "component/.." from the left, starting again after each fold; a
  // ".." component or a drive letter is never folded away.
  for (size_t i = 0; part[i] != '\0';) {
    if (part[i] == '/' && part[i + 1] == '.' && part[i + 2] == '.' && (part[i + 3] == '\0' || part[i + 3] == '/')) {
      size_t start = i;
      while (start > 0 && part[start - 1] != '/') --start;
      // In "../../a" the first ".." has no parent to cancel, so both stay.
      const bool componentIsDotDot = part[start] == '.' && part[start + 1] == '.' && part[start + 2] == '/';
      // "c:/../x" keeps its "c:" instead of becoming "x".
      const bool componentIsDriveLetter = driveLetter && start + 1 < i && part[start + 1] == ':';
      if (!componentIsDotDot && !componentIsDriveLetter) {
        size_t end = i + 3;
        if (part[end] == '/') ++end;
        eraseAt(part, start, end - start);
        // A fold can bring a later ".." next to an earlier component: "a/b/../../c" becomes
        // "a/../c", then "c".
        i = 0;
        continue;
      }
    }
    ++i;
  }

  size_t length = std::strlen(part);
  while (length > 0 && (isBlank(part[length - 1]) || part[length - 1] == '/')) part[--length] = '\0';
  if (length == 0 && !hasPrefix) {
    part[0] = beganWithSlash ? '/' : '.';
    part[1] = '\0';
  }
  return path;
}

int32_t preparePath(const char* path, char* out, uint32_t errorIndex) {
  if (path == nullptr) {
    setSubsystemError(errorIndex, 1, 2);
    return 1;
  }
  const bool raw = startsWithRaw(path);
  const uint32_t limit = raw ? kMaxRawPathLength : kMaxPathLength;
  // Measuring up to limit + 1 tells a path of exactly 127 characters, which passes, from a longer
  // one.
  if (boundedStringLength(path, limit + 1) > limit) {
    setSubsystemError(errorIndex, 11, 1);
    return 1;
  }
  copyString(out, path);
  // Raw paths stay exactly as given, dots and backslashes included. The longest, 4095 characters
  // and a terminator, just fills the working buffer.
  if (raw) return 0;
  normalisePath(out);
  // Drive paths are relative to the drive's root, so "/saves/a" becomes "saves/a"; a lone "/" is
  // kept.
  size_t leading = 0;
  while (out[leading] == '/' && out[leading + 1] != '\0') ++leading;
  if (leading > 0) eraseAt(out, 0, leading);
  return 0;
}

char* getPathExtension(const char* path, char* out) {
  out[0] = '\0';
  size_t length = std::strlen(path);
  if (length < 2) return out;
  const char* dot = std::strrchr(path, '.');
  // A dot at the very end gives an empty extension, as does a path without a dot.
  if (dot == nullptr || dot[1] == '\0') return out;
  copyString(out, dot + 1);
  return out;
}

char* getPathFileName(const char* path, char* out, bool keepExtension) {
  const char* start = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (isSeparator(*c)) start = c + 1;
  }
  copyStringTruncated(out, start, kWorkPathSize);
  if (!keepExtension) {
    // Cuts at the first dot of the name, so "a.tar.gz" becomes "a", whereas getPathExtension looks
    // for the last dot and gives "gz".
    if (char* dot = std::strchr(out, '.')) *dot = '\0';
  }
  return out;
}

char* getPathDirectory(const char* path, char* out) {
  size_t last = 0;
  bool found = false;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (isSeparator(path[i])) {
      last = i;
      found = true;
    }
  }
  out[0] = '\0';
  // A name directly under the root, such as "/a", gives "" just like a name without a folder.
  if (!found || last == 0) return out;
  size_t end = last;
  while (end > 1 && isSeparator(path[end - 1])) --end;
  std::memcpy(out, path, end);
  out[end] = '\0';
  return out;
}

bool hasDrivePrefix(const char* path) { return std::strstr(path, "://") != nullptr; }

char* stripDrivePrefix(char* path) {
  if (const char* found = std::strstr(path, "://")) eraseAt(path, 0, static_cast<size_t>(found - path) + 3);
  return path;
}

// size is that of the whole buffer, terminator included; text that does not fit is cut.
char* joinPath(char* buffer, const char* part, uint32_t size) {
  if (size == 0) return buffer;
  size_t length = std::strlen(buffer);
  if (length >= size - 1) {
    buffer[size - 1] = '\0';
    return buffer;
  }
  if (length > 0 && part[0] != '\0') {
    const bool bufferEnds = isSeparator(buffer[length - 1]);
    const bool partBegins = isSeparator(part[0]);
    // Exactly one separator ends up between the two: "a/" with "/b" and "a" with "b" both give
    // "a/b". An empty buffer gets none, so a relative part stays relative.
    if (bufferEnds && partBegins) {
      ++part;
    } else if (!bufferEnds && !partBegins) {
      appendStringTruncated(buffer, "/", size);
    }
  }
  appendStringTruncated(buffer, part, size);
  return buffer;
}

}  // namespace k7r
