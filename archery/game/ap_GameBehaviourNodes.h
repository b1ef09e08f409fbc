#pragma once

#include <cstdint>

#include "common/com_Ref.h"
#include "m3g/m3g_Node.h"
#include "midp/mid_String.h"

// What the behaviours do to the nodes and names they keep.

inline com_Ref<mid_String> ap_behaviourName(const char* chars) {
  com_Ref<mid_String> s;
  mid_String::create(s.slot(), chars);
  return s;
}

// Poses a node's subtree at a time of its clips; null does nothing.
inline void ap_animateNode(m3g_Node* node, int32_t time) {
  if (node == nullptr) return;
  uint8_t handled = 0;
  node->animate(time, &handled);
}
