#pragma once

#include <cstdint>

class m3g_Node;
class m3g_Transform;

// A box given by its eight corners (x, y, z, 1) in the space of the node it
// was read under, and its size; used to cull what lies outside the view.
// Zero after construction. Corner k has max x when bit k of 0xE8 is set,
// max y for 0xB4 and max z for 0xD2 (min-min-min first, max-max-max last),
// the order saved boxes and their readers share.
struct ap_BBox {
  float corners[8][4] = {};
  // The larger of the transformed corners' x and y extents (z does not
  // take part).
  float size = 0.0f;

  // The mesh whose user id is the name's hash under `world`: its rendering
  // is switched off (a box mesh only marks a volume) and its local bounds
  // become the corners, carried into `world`'s space. Counted mesh in
  // `out`; null, and the box unchanged, when no mesh has that name or it
  // has no vertices.
  static void initFromNode(m3g_Node** out, ap_BBox* box, m3g_Node* world, const char16_t* name);
  // The x/y bounds of the corners under `transform`: left, top, width,
  // height.
  static void getExtent2D(const ap_BBox& box, const m3g_Transform& transform, float out[4]);
  float getSize() const { return size; }
};
