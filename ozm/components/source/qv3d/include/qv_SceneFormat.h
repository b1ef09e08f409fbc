// Numbers of the .qv scene-file container: identifiers, section framing
// and object type codes. The engine's reader and the scene writer tool both
// build on these and on nothing else of each other, so a file the tool
// writes tests the reader's understanding of the bytes, not its code.
#pragma once

#include <cstdint>

namespace qv {
namespace sceneformat {

constexpr int32_t kIdentifierSize = 12;
// The standard M3G identifier. The reader only looks at bytes 0, 1, 2 and 6.
constexpr uint8_t kM3GIdentifier[kIdentifierSize] = {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38,
                                                     0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// The engine's own identifier; only "QV3D" is examined.
constexpr uint8_t kQV3DIdentifier[kIdentifierSize] = {0x51, 0x56, 0x33, 0x44, 0x20, 0x31,
                                                      0x2E, 0x30, 0xBB, 0x0D, 0x0A, 0x1A};

// Section: compression byte, u32 total length, u32 uncompressed length,
// data, u32 Adler-32 of everything before it.
constexpr int32_t kSectionHeadSize = 9;
constexpr int32_t kSectionChecksumSize = 4;
constexpr int32_t kSectionMinSize = kSectionHeadSize + kSectionChecksumSize;
constexpr uint8_t kCompressionNone = 0;
constexpr uint8_t kCompressionZlib = 1;

// Object types.
enum ObjectType : uint8_t {
  kHeader = 0,
  kAnimationController = 1,
  kAnimationTrack = 2,
  kAppearance = 3,
  kBackground = 4,
  kCamera = 5,
  kCompositingMode = 6,
  kFog = 7,
  kPolygonMode = 8,
  kGroup = 9,
  kImage2D = 10,
  kTriangleStripArray = 11,
  kLight = 12,
  kMaterial = 13,
  kMesh = 14,
  kMorphingMesh = 15,
  kSkinnedMesh = 16,
  kTexture2D = 17,
  kSprite3D = 18,
  kKeyframeSequence = 19,
  kVertexArray = 20,
  kVertexBuffer = 21,
  kWorld = 22,
  kIndexBuffer = 27,
  kPointSpriteMode = 28,
  kTextureCombiner = 35,
  kExternalObjectReference = 253,
  kExternalImageReference = 254,
  kExternalReference = 255,
};

// Object numbering: 0 is "no object", 1 the header object, and the first
// object after the header is 2.
constexpr uint32_t kFirstObjectIndex = 2;

// The object version that selects the engine's extended bodies in
// version-3 files.
constexpr uint16_t kExtendedObjectVersion = 2;

}  // namespace sceneformat
}  // namespace qv
