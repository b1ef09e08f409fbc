#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class mid_String;
class mid_StringBuffer;

// What the sort by animation time asks of a menu's item container: the
// animation time of one sorted element. The menus implement it over their
// item table.
class ap_ItemAnimTimes : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual int32_t getItemAnimTime(mid_Object* item) = 0;
};

// Name hashing, a Gaussian random number, text replacement, time texts and
// the in-place sort. The one instance (made by the MIDlet's start) holds the
// sort's work stack, so a sort allocates nothing once the stack is grown.
class ap_UtilsAlg : public mid_Object {
 public:
  struct Range {
    int32_t low;
    int32_t high;
  };
  // Orders two elements: below 1 keeps `a` before the pivot `b`.
  using Comparator = int32_t (*)(void* context, mid_Object* a, mid_Object* b);

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  static void createInstance();
  static void releaseInstance();
  static bool exists();
  // Not counted; null outside the MIDlet's run.
  static ap_UtilsAlg* getInstance();

  // The name hash scenes store their named nodes under: 0 for empty text.
  static int32_t hash(const char16_t* text);
  static int32_t hashString(const mid_String* text);
  static int32_t hashChars(const char16_t* chars, int32_t count);

  // Draws from the MIDlet's shared generator; the mean alone without one.
  static float gaussRandom(float mean, float sigma);

  // The text with the first `pattern` replaced, or the text itself.
  static void replace(mid_String** out, mid_String* text, const mid_String* pattern, const mid_String* replacement);
  // "mm:ss", minutes not limited to two digits.
  static void appendTime(mid_StringBuffer* buffer, int32_t milliseconds);
  static void replaceTime(mid_String** out, mid_String* text, const mid_String* pattern, int32_t milliseconds);

  // Iterative quicksort of `count` references; needs the instance (without
  // one nothing is sorted).
  static void sort(mid_Object** items, int32_t count, void* context, Comparator comparator);
  // Ascending by the container's animation time of each element.
  static void sortByAnimTime(mid_Object** items, int32_t count, ap_ItemAnimTimes* container);
  // Score popups (counted references), ascending by the float value each
  // holds: their depth.
  static void sortByValue(com_Vector<mid_Object*>* popups);
  int32_t stackCapacity() const { return m_stack.getCapacity(); }

 private:
  ap_UtilsAlg();
  com_Vector<Range> m_stack;
};
