/*
 * Turns the text of an event script into a list of timed events and a list of errors. parseScript
 * cuts the text into lines and words, parseTime reads the first word as an offset with an optional
 * milestone, and parseEventWords fills the Event according to the verb in the second word. A line
 * that fails a step adds one numbered error and parsing goes on with the next. Environment
 * variables are read through the caller's lookup function, for which processEnv is a ready
 * implementation.
 */
#include "Script.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "ScriptTimeline.h"

namespace zelb {
namespace {

// The returned views point into the script text and are valid only as long as it is. '\r' counts
// as a separator, so files with CRLF line ends parse alike.
std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Takes a whole word of decimal or 0x-prefixed digits with an optional leading minus: "-0x10"
// gives -16. A plus sign is refused, and out is untouched on failure.
template <class Int>
bool parseInt(std::string_view word, Int& out) {
  const char* first = word.data();
  const char* last = word.data() + word.size();
  int base = 10;
  bool negative = false;
  if (first != last && *first == '-') {
    negative = true;
    ++first;
  }
  // More than two characters are required, so a bare "0x" stays decimal, where parsing stops at
  // the x and the word is refused.
  if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    base = 16;
    first += 2;
  }
  // Parse the magnitude wide, then check that it fits the target type.
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
  // ptr must have reached the end, so "12ms" is refused; a number beyond 64 bits is reported
  // through ec.
  if (ec != std::errc() || ptr != last || first == last) return false;
  if (negative) {
    if constexpr (std::is_signed_v<Int>) {
      // For int32_t the limit is 2147483648, one above the largest positive value, so -2147483648
      // passes and -2147483649 does not.
      if (magnitude > static_cast<uint64_t>(std::numeric_limits<Int>::max()) + 1) return false;
      // Negated in unsigned arithmetic: the magnitude of the most
      // negative value has no positive counterpart to negate.
      out = static_cast<Int>(uint64_t(0) - magnitude);
      return true;
    } else {
      return false;
    }
  }
  if (magnitude > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return false;
  out = static_cast<Int>(magnitude);
  return true;
}

bool parseFloat(std::string_view word, float& out) {
  std::string copy(word);
  char* end = nullptr;
  // strtof does not clear errno on success, so a stale ERANGE would otherwise make a good number
  // fail.
  errno = 0;
  float value = std::strtof(copy.c_str(), &end);
  // strtof itself accepts "inf" and "nan", which isfinite refuses; ERANGE catches values too large
  // for a float, such as 1e50.
  if (end != copy.c_str() + copy.size() || copy.empty() || errno == ERANGE || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool parseCondition(std::string_view word, ZELB_KEY_COND_T& out) {
  if (word == "press")
    out = ZELB_KEY_COND_PRESSED;
  else if (word == "release")
    out = ZELB_KEY_COND_RELEASED;
  else if (word == "repeat")
    out = ZELB_KEY_COND_REPEATED;
  else
    return false;
  return true;
}

// Expands ${NAME}; an unset variable expands to nothing.
bool expandVariables(std::string_view text, const EnvLookup& env, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '{') {
      size_t close = text.find('}', i + 2);
      if (close == std::string_view::npos) return false;
      if (auto value = env(text.substr(i + 2, close - i - 2))) out += *value;
      // Goes on after the closing brace. The inserted value is not scanned again, so a ${ inside
      // it stays literal.
      i = close;
    } else {
      out += text[i];
    }
  }
  return true;
}

// "<ms>" counts from the start; "<milestone>+<ms>" from a milestone (the
// last '+' splits, so a log text may hold one).
bool parseTime(std::string_view word, Event& ev) {
  // "log=a+b+250" gives milestone "log=a+b" and offset 250. Without a '+', the whole word must be
  // the number and ev.milestone keeps its default.
  size_t plus = word.rfind('+');
  std::string_view offset = word;
  if (plus != std::string_view::npos) {
    std::string_view milestone = word.substr(0, plus);
    if (!isMilestoneName(milestone)) return false;
    ev.milestone = std::string(milestone);
    offset = word.substr(plus + 1);
  }
  return parseInt(offset, ev.timeMs) && ev.timeMs >= 0;
}

// The 0 for an unknown kind is what parseEventWords turns into an error.
size_t sensorValueCount(int32_t kind) {
  switch (kind) {
    case ZELB_MRCU_SENSOR_TWO_VALUE: return 2;
    case ZELB_MRCU_SENSOR_GYROSCOPE:
    case ZELB_MRCU_SENSOR_ACCELEROMETER: return 3;
    case ZELB_MRCU_SENSOR_ORIENTATION: return 4;
    default: return 0;
  }
}

// Parses the words after the time; returns an error text or empty.
std::string parseEventWords(const std::vector<std::string_view>& w, const EnvLookup& env, Event& ev) {
  // w[1] exists because parseScript has already refused lines of fewer than two words. The counts
  // below include time and verb, so a key line with two arguments has n == 4.
  std::string_view verb = w[1];
  size_t n = w.size();
  if (verb == "key") {
    ev.kind = Event::Kind::Key;
    if (n != 4) return "expected: <ms> key press|release|repeat <code>";
    if (!parseCondition(w[2], ev.condition)) return "unknown key action '" + std::string(w[2]) + "'";
    if (!parseInt(w[3], ev.code)) return "bad key code";
    return {};
  }
  if (verb == "mouse") {
    ev.kind = Event::Kind::Mouse;
    if (n != 6) return "expected: <ms> mouse press|release|repeat <code> <x> <y>";
    if (!parseCondition(w[2], ev.condition)) return "unknown mouse action '" + std::string(w[2]) + "'";
    if (!parseInt(w[3], ev.code)) return "bad button code";
    if (!parseInt(w[4], ev.x) || !parseInt(w[5], ev.y)) return "bad position";
    return {};
  }
  if (verb == "move") {
    ev.kind = Event::Kind::Move;
    ev.condition = ZELB_KEY_COND_MOVED;
    if (n != 4) return "expected: <ms> move <x> <y>";
    if (!parseInt(w[2], ev.x) || !parseInt(w[3], ev.y)) return "bad position";
    return {};
  }
  if (verb == "wheel") {
    ev.kind = Event::Kind::Wheel;
    ev.condition = ZELB_KEY_COND_RELATIVE;
    if (n != 3 && n != 5) return "expected: <ms> wheel <delta> [<x> <y>]";
    if (!parseInt(w[2], ev.delta) || ev.delta == 0) return "bad wheel delta (non-zero integer)";
    if (n == 5 && (!parseInt(w[3], ev.x) || !parseInt(w[4], ev.y))) return "bad position";
    return {};
  }
  if (verb == "sensor") {
    ev.kind = Event::Kind::Sensor;
    if (n < 3 || !parseInt(w[2], ev.sensorKind)) return "expected: <ms> sensor <kind> <values...>";
    size_t count = sensorValueCount(ev.sensorKind);
    if (count == 0) return "sensor kind must be 1, 2, 4 or 8";
    // Time, verb and kind precede the values, so an orientation line needs 3 + 4 = 7 words. This
    // check also keeps w[3 + i] in range below.
    if (n != 3 + count)
      return "sensor kind " + std::to_string(ev.sensorKind) + " takes " + std::to_string(count) + " values";
    for (size_t i = 0; i < count; ++i)
      if (!parseFloat(w[3 + i], ev.values[i])) return "bad sensor value '" + std::string(w[3 + i]) + "'";
    return {};
  }
  if (verb == "pads") {
    // The event-device numbers of every pad connected now (none: all gone).
    ev.kind = Event::Kind::Pads;
    for (size_t i = 2; i < n; ++i) {
      int32_t device = 0;
      if (!parseInt(w[i], device) || device < 0) return "bad event-device number '" + std::string(w[i]) + "'";
      ev.padDevices.push_back(device);
    }
    return {};
  }
  if (verb == "pad") {
    ev.kind = Event::Kind::PadInput;
    if (n != 6) return "expected: <ms> pad <event-device> <type> <code> <value>";
    // The input type travels in delta and its value in x, fields that wheel and mouse events also
    // use, so whoever reads the event must look there.
    if (!parseInt(w[2], ev.padDevice) || !parseInt(w[3], ev.delta) || !parseInt(w[4], ev.code) || !parseInt(w[5], ev.x))
      return "bad pad input";
    return {};
  }
  if (verb == "media") {
    // A media event as the player sends it, e.g. 1 (done) or 3 (more data).
    ev.kind = Event::Kind::Media;
    if (n != 4) return "expected: <ms> media <channel> <message>";
    // The channel is carried in x.
    if (!parseInt(w[2], ev.x) || !parseInt(w[3], ev.message)) return "bad media channel or message";
    return {};
  }
  if (verb == "message") {
    ev.kind = Event::Kind::Message;
    if (n != 3 && n != 4) return "expected: <ms> message <type> [<param>]";
    if (!parseInt(w[2], ev.message)) return "bad message type";
    if (n == 4 && !parseInt(w[3], ev.param)) return "bad message parameter";
    return {};
  }
  if (verb == "pause" || verb == "resume") {
    // The TV's background and foreground messages.
    ev.kind = Event::Kind::Message;
    if (n != 2) return "expected: <ms> " + std::string(verb);
    ev.message = verb == "pause" ? ZELB_MSG_PAUSE : ZELB_MSG_RESUME;
    return {};
  }
  if (verb == "screenshot") {
    ev.kind = Event::Kind::Screenshot;
    if (n > 3) return "expected: <ms> screenshot [<path>]";
    std::string path;
    if (n == 3) {
      if (!expandVariables(w[2], env, path)) return "unclosed ${ in path";
    }
    // Covers both a missing path and one whose variables expanded to nothing; offset 1500 gives
    // "screenshot-1500.png". From here on path is not empty, which the path[0] test needs.
    if (path.empty()) path = "screenshot-" + std::to_string(ev.timeMs) + ".png";
    if (path[0] != '/') {
      if (auto dir = env("KWTV_SCREENSHOT_DIR"); dir && !dir->empty()) path = *dir + "/" + path;
    }
    ev.path = path;
    return {};
  }
  return "unknown event '" + std::string(verb) + "'";
}

}  // namespace

ScriptParseResult parseScript(std::string_view text, const EnvLookup& env) {
  ScriptParseResult result;
  size_t lineNumber = 0;
  size_t pos = 0;
  // For a last line without a newline, end becomes text.size() and pos then passes it, ending the
  // loop. After a final newline one empty line is still visited; it has no words and is skipped.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    // Cut before splitting, so a '#' ends the line even inside a word and cannot be part of a log
    // text or a path.
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto words = splitWords(line);
    if (words.empty()) continue;

    auto fail = [&](const std::string& what) {
      result.errors.push_back("line " + std::to_string(lineNumber) + ": " + what);
    };
    Event ev;
    if (!parseTime(words[0], ev)) {
      fail("a line starts with its time: <ms> or <milestone>+<ms> (ms >= 0)");
      continue;
    }
    if (words.size() < 2) {
      fail("missing event after the time");
      continue;
    }
    std::string error = parseEventWords(words, env, ev);
    if (!error.empty()) {
      fail(error);
      continue;
    }
    result.events.push_back(std::move(ev));
  }
  // Offsets of different milestones are not comparable; within one
  // milestone this is the delivery order.
  std::stable_sort(result.events.begin(), result.events.end(),
                   [](const Event& a, const Event& b) { return a.timeMs < b.timeMs; });
  return result;
}

// The name is copied because getenv needs a terminated string, which a view does not promise. A
// variable set to nothing gives an empty string, not an empty optional.
std::optional<std::string> processEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace zelb
