#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class ap_HashContainer;
class m3g_CompositingMode;
class m3g_Image2D;
class m3g_Texture2D;
class m3g_World;
class mid_String;

// The images, textures and scenes a mission (or a story scene) shows, each
// read from its file once and kept by the hash of its name for the cache's
// life: an image and a texture are handed out shared, a scene the first
// time as the cached world itself and afterwards as a copy of it, so that
// every caller gets its own graph over shared images and textures.
class ap_GameResources : public mid_Object {
 public:
  static constexpr int32_t Capacity = 256;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  ap_GameResources();
  ~ap_GameResources() override;

  // Each writes a counted result into the slot, or null when the file is
  // missing; nothing missing is cached.
  void loadImg(m3g_Image2D** out, const mid_String* name);
  void loadTex(m3g_Texture2D** out, const mid_String* name);
  // The scene, its appearances overridden when texture names are given:
  // with one, every mesh gets the first texture; with a second, the scope-1
  // meshes get the first (or none) and the scope-2 meshes the second drawn
  // additively without depth writes.
  void loadM3G(m3g_World** out, const mid_String* name, const mid_String* texture1, const mid_String* texture2);

  // Not counted; shared by every scene loaded with a second texture.
  m3g_CompositingMode* getAdditiveMode() const { return m_additiveMode; }
  // Not counted; what the cache holds, for its tests.
  ap_HashContainer* getImages() const { return m_images; }
  ap_HashContainer* getTextures() const { return m_textures; }
  ap_HashContainer* getScenes() const { return m_scenes; }

 private:
  // All counted.
  ap_HashContainer* m_images = nullptr;
  ap_HashContainer* m_textures = nullptr;
  ap_HashContainer* m_scenes = nullptr;
  m3g_CompositingMode* m_additiveMode = nullptr;
};
