/*
 * Hashes names, draws Gaussian numbers, edits text and sorts object references in place. The
 * functions are static, but sort() borrows its work stack from the single instance, so
 * createInstance() has to run first; hashing and text work do without it. The two specialised
 * sorts only supply a comparator to sort(), and replaceTime() formats its time with appendTime()
 * before handing it to replace().
 */
#include "ap_UtilsAlg.h"

#include <cmath>
#include <utility>

#include "ap_GameTooltips.h"
#include "ap_Midlet.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "midp/mid_Random.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {

ap_UtilsAlg* theUtilsAlg = nullptr;
constexpr int32_t InitialStack = 50;

void appendTwoDigits(mid_StringBuffer* buffer, int32_t value) {
  if (value < 10) buffer->append(u'0');
  buffer->append(value);
}

}  // namespace

ap_UtilsAlg::ap_UtilsAlg() { m_stack.allocate(InitialStack); }

com_ClassInfo* ap_UtilsAlg::getClassInfo() { return com_ClassInfo::define<ap_UtilsAlg, mid_Object>("ap_UtilsAlg"); }
com_ClassInfo* ap_UtilsAlg::getClass() const { return getClassInfo(); }

void ap_UtilsAlg::createInstance() {
  // A second call keeps the existing instance, and with it the stack an earlier sort may have
  // grown.
  if (theUtilsAlg == nullptr) com_store(&theUtilsAlg, new ap_UtilsAlg());
}
void ap_UtilsAlg::releaseInstance() { com_clear(&theUtilsAlg); }
bool ap_UtilsAlg::exists() { return theUtilsAlg != nullptr; }
ap_UtilsAlg* ap_UtilsAlg::getInstance() { return theUtilsAlg; }

int32_t ap_UtilsAlg::hashChars(const char16_t* chars, int32_t count) {
  if (chars == nullptr || count < 1) return 0;
  uint32_t h = 0;
  // Runs from the last character to the first, in unsigned arithmetic so that overflow wraps by
  // definition. The single character 'A' (65) gives 65 + 1013904223 = 1013904288.
  for (int32_t i = count - 1; i >= 0; --i) h = h * 1664525u + chars[i] + 1013904223u;
  const int32_t signedHash = static_cast<int32_t>(h);
  // |INT32_MIN| wraps to itself and loses both top bits: 0.
  const uint32_t magnitude = signedHash < 0 ? 0u - h : h;
  // The two shifts clear the top two bits, so a hash is never negative and stays below 2^30.
  return static_cast<int32_t>((magnitude << 2) >> 2);
}

int32_t ap_UtilsAlg::hash(const char16_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return hashChars(text, n);
}

int32_t ap_UtilsAlg::hashString(const mid_String* text) {
  return text != nullptr ? hashChars(text->chars(), text->length()) : 0;
}

float ap_UtilsAlg::gaussRandom(float mean, float sigma) {
  ap_Midlet* midlet = ap_Midlet::getInstance();
  mid_Random* random = midlet != nullptr ? midlet->getRandom() : nullptr;
  if (random == nullptr) return mean;
  const auto draw = [random] {
    // The lower bound keeps the logarithm finite, as log(0) is minus infinity. It also limits the
    // result: at 0.00001 the square root below is about 4.8, so no value lies further than about
    // 4.8 sigma from the mean.
    const float u = random->nextFloat();
    return u < 0.00001f ? 0.00001f : (u > 1.0f ? 1.0f : u);
  };
  const float u1 = draw();
  const float u2 = draw();
  // The Box-Muller transform: two uniform numbers make one normally distributed one. Each call
  // therefore advances the shared generator by two draws.
  return mean + sigma * std::sqrt(-2.0f * std::log(u1)) * std::cos(6.28f * u2);
}

void ap_UtilsAlg::replace(mid_String** out, mid_String* text, const mid_String* pattern,
                          const mid_String* replacement) {
  // Stored first, so that the early returns below leave the unchanged text in `out`.
  com_store(out, text);
  if (text == nullptr || pattern == nullptr) return;
  const int32_t at = text->indexOf(pattern, 0);
  if (at < 0) return;
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(text->length() + 16));
  buffer->append(text->chars(), 0, at);
  if (replacement != nullptr) buffer->append(replacement);
  // For "Time: %t!" and the pattern "%t", `at` is 6 and `rest` is 8, leaving one character to
  // append. A null replacement simply removes the pattern.
  const int32_t rest = at + pattern->length();
  buffer->append(text->chars(), rest, text->length() - rest);
  // `out` has held the text since the top of the function; it is let go only once the buffer has
  // taken all the characters it needs.
  com_clear(out);
  buffer->toString(out);
}

void ap_UtilsAlg::appendTime(mid_StringBuffer* buffer, int32_t milliseconds) {
  if (buffer == nullptr) return;
  // Whole units only: 125000 ms gives 2 minutes and 125 - 120 = 5 seconds, written "02:05".
  const int32_t minutes = milliseconds / 60000;
  appendTwoDigits(buffer, minutes);
  buffer->append(u':');
  appendTwoDigits(buffer, milliseconds / 1000 - minutes * 60);
}

void ap_UtilsAlg::replaceTime(mid_String** out, mid_String* text, const mid_String* pattern, int32_t milliseconds) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(8));
  appendTime(buffer.get(), milliseconds);
  com_Ref<mid_String> time;
  buffer->toString(time.slot());
  replace(out, text, pattern, time.get());
}

void ap_UtilsAlg::sort(mid_Object** items, int32_t count, void* context, Comparator comparator) {
  if (items == nullptr || count <= 0 || comparator == nullptr || theUtilsAlg == nullptr) return;
  com_Vector<Range>& stack = theUtilsAlg->m_stack;
  // Every sort empties the one shared stack, so a comparator must not start another sort: that
  // would drop the ranges still waiting here.
  stack.window(0, stack.size(), 0);
  const auto push = [&stack](int32_t low, int32_t high) {
    if (stack.window(stack.size(), 0, 1)) stack[stack.size() - 1] = Range{low, high};
  };
  push(0, count - 1);
  while (stack.size() > 0) {
    Range range = stack[stack.size() - 1];
    stack.window(stack.size() - 1, 1, 0);
    int32_t low = range.low;
    int32_t high = range.high;
    while (low < high) {
      // Taking the middle element as pivot keeps input that is already in order from splitting
      // into one-sided ranges. The pivot is parked at `high` while the others are compared with
      // it.
      const int32_t middle = low + (high - low) / 2;
      std::swap(items[middle], items[high]);
      mid_Object* pivot = items[high];
      int32_t i = low;
      for (int32_t j = low; j < high; ++j) {
        // Elements that compare below 1 gather in low..i-1, so the pivot's final place is i. The
        // swaps do not keep the order of equal elements.
        if (comparator(context, items[j], pivot) < 1) {
          if (i != j) std::swap(items[i], items[j]);
          ++i;
        }
      }
      if (i != high) std::swap(items[i], items[high]);
      // One side waits on the stack, the loop goes on with the other.
      if (i >= count - i) {
        // The choice looks at the pivot's place in the whole array: with count 10 and i = 7,
        // low..6 waits and the loop goes on from 8. Sides of fewer than two elements are not
        // stacked.
        if (low < i - 1) push(low, i - 1);
        low = i + 1;
      } else {
        if (i + 1 < high) push(i + 1, high);
        high = i - 1;
      }
    }
  }
}

com_ClassInfo* ap_ItemAnimTimes::getClassInfo() {
  return com_ClassInfo::define<ap_ItemAnimTimes, com_Interface>("ap_ItemAnimTimes");
}

namespace {

// Equal times count as smaller.
int32_t byAnimTime(void* context, mid_Object* first, mid_Object* second) {
  auto* container = static_cast<ap_ItemAnimTimes*>(context);
  return container->getItemAnimTime(second) >= container->getItemAnimTime(first) ? -1 : 1;
}

int32_t byValue(void*, mid_Object* first, mid_Object* second) {
  // The cast is unchecked: each element of the sorted list has to be an ap_GameTooltip.
  return static_cast<ap_GameTooltip*>(first)->depth > static_cast<ap_GameTooltip*>(second)->depth ? 1 : -1;
}

}  // namespace

void ap_UtilsAlg::sortByAnimTime(mid_Object** items, int32_t count, ap_ItemAnimTimes* container) {
  if (container == nullptr) return;
  sort(items, count, container, &byAnimTime);
}

void ap_UtilsAlg::sortByValue(com_Vector<mid_Object*>* popups) {
  if (popups == nullptr) return;
  // Sorts the vector's own array; the swaps only exchange pointers, so no reference count changes.
  sort(popups->data(), popups->size(), nullptr, &byValue);
}
