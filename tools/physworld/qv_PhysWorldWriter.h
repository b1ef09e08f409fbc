// Writes physics world files (Bullet's own serialisation format) from a
// small text description of named rigid bodies. Sizes and transforms are in
// scene units; the file keeps them as they are.
//
// Description, one statement a line ('#' starts a comment):
//   gravity X Y Z
//   body NAME SHAPE SX SY SZ MASS X Y Z [QX QY QZ QW]
//     SHAPE: box (SX SY SZ the full extents), sphere (SX the diameter),
//     cylinder (extents, long axis y), capsule (SX the diameter, SY the
//     whole length, long axis y), cone (SX the base diameter, SY the
//     height, long axis y), grid (a static triangle mesh of SX by SX
//     cells of size SY in the x-y plane; SZ unused), plane (a static plane
//     through the body's origin, SX SY SZ its normal), compound (made of
//     the part lines that follow it; SX SY SZ unused)
//   part SHAPE SX SY SZ X Y Z [QX QY QZ QW]
//     a child of the compound body before it, placed in that body's frame;
//     SHAPE as for a body but neither grid, plane nor compound
//   pad BYTES
//     zero bytes after the end chunk up to a total of BYTES (a file of an
//     exact size; nothing is cut when the file is already longer)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvtool {

struct PhysPart {
  std::string shape;
  float size[3] = {1, 1, 1};
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};
};

struct PhysBody {
  std::string name;
  std::string shape;
  float size[3] = {1, 1, 1};
  float mass = 0;
  float position[3] = {0, 0, 0};
  float rotation[4] = {0, 0, 0, 1};
  std::vector<PhysPart> parts;  // compound bodies
};

struct PhysWorldDescription {
  float gravity[3] = {0, -10, 0};
  std::vector<PhysBody> bodies;
  size_t padTo = 0;
};

// False with a message naming the line when the text is not a description.
bool parsePhysWorld(const std::string& text, PhysWorldDescription& out, std::string& error);

// The bytes of the world file.
std::vector<uint8_t> writePhysWorld(const PhysWorldDescription& description);

}  // namespace qvtool
