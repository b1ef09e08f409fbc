#pragma once

#include <cstdint>

class mid_String;

// Static system services: time, a garbage-collection request, the locale.
class mid_System {
 public:
  using LanguageSource = const char16_t* (*)();

  mid_System() = delete;

  // Milliseconds since 1970 from the system clock.
  static int64_t currentTimeMillis();
  // Nothing to collect: objects are counted.
  static void gc();
  // "microedition.locale" (ASCII case ignored) gives the platform language;
  // every other key gives null.
  static void getProperty(mid_String** out, const mid_String* key);

  // The TV layer supplies the language ("ru" or "en") at start-up; until
  // then the locale is "en".
  static void setLanguageSource(LanguageSource source);
};
