#pragma once

#include <cstdint>

#include "m3g/m3g_Object3D.h"

class m3g_CompositingMode;
class m3g_Fog;
class m3g_Graphics3D;
class m3g_Material;
class m3g_PolygonMode;
class m3g_Texture2D;

// The rendering attributes of a submesh: compositing mode, fog, polygon
// mode, material and a texture per unit, under a layer number. Components
// are shared between appearances; a change shows in all of them at their
// next draw.
class m3g_Appearance : public m3g_Object3D {
 public:
  static constexpr int32_t Units = 2;
  // Presence bits in the second byte of the layer word, kept by the code
  // that assigns the components (the loader, particle and image-tile
  // builders); drawing does not read them.
  static constexpr int32_t TextureUnit0Bit = 0x100;
  static constexpr int32_t TextureUnit1Bit = 0x200;
  static constexpr int32_t FogBit = 0x400;

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_Appearance() = default;
  ~m3g_Appearance() override;

  // This appearance, then the user ids of its six components.
  void find(int32_t userId, m3g_Object3D** out) override;
  // The compositing mode, fog, material and textures present; the
  // smallest validity, or never when one of them left a property
  // unhandled.
  int32_t animate(int32_t worldTime, uint8_t* handled) override;
  // A new appearance sharing the six components and the layer word.
  void duplicateImpl(m3g_Object3D** out) override;

  // Stores the low byte as the layer (a signed byte) and keeps the second
  // byte; render queues are rebuilt, since they group by layer.
  void setLayer(int32_t layer);
  int32_t getLayer() const { return static_cast<int8_t>(layerWord & 0xFF); }

  // Polygon mode, material without its diffuse colour, and the texture
  // units (the last first): binding, texture matrix, environment and, when
  // needed, the upload of the image. The renderer's texture list, texel
  // total and frame stamp are kept up to date.
  static void applyShading(m3g_Graphics3D* renderer, const m3g_Appearance* appearance);
  // applyShading's texture units alone.
  static void applyTextures(m3g_Graphics3D* renderer, const m3g_Appearance* appearance);

  // All counted; set by the loader and game code.
  m3g_CompositingMode* compositingMode = nullptr;
  m3g_Fog* fog = nullptr;
  m3g_PolygonMode* polygonMode = nullptr;
  m3g_Material* material = nullptr;
  m3g_Texture2D* textures[Units] = {nullptr, nullptr};
  int32_t layerWord = 0;
};
