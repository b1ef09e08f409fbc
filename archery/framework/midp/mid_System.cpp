/*
 * Answers time and locale queries. The language comes from one program-wide function pointer,
 * called anew at each locale query, so a new source counts from the next getProperty on.
 */
#include "midp/mid_System.h"

#include <sys/time.h>

#include "common/com_Cast.h"
#include "midp/mid_String.h"

namespace {

const char16_t* defaultLanguage() { return u"en"; }

mid_System::LanguageSource languageSource = &defaultLanguage;

// Only the text is folded to lower case, so expected must be lower case already.
bool equalsIgnoringAsciiCase(const mid_String* text, const char* expected) {
  const char16_t* chars = text->chars();
  int32_t i = 0;
  for (; expected[i] != 0; ++i) {
    // Stands before the read because chars is null for an empty string.
    if (i >= text->length()) return false;
    char16_t c = chars[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != static_cast<char16_t>(expected[i])) return false;
  }
  // Refuses a text that merely begins with the expected one.
  return i == text->length();
}

}  // namespace

int64_t mid_System::currentTimeMillis() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // Widened before the multiplication, which would overflow a 32-bit tv_sec.
  return int64_t{now.tv_sec} * 1000 + now.tv_usec / 1000;
}

void mid_System::gc() {}

void mid_System::getProperty(mid_String** out, const mid_String* key) {
  if (key != nullptr && equalsIgnoringAsciiCase(key, "microedition.locale")) {
    mid_String::create(out, languageSource());
    return;
  }
  com_clear(out);
}

void mid_System::setLanguageSource(LanguageSource source) {
  languageSource = source != nullptr ? source : &defaultLanguage;
}
