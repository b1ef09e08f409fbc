#pragma once

#include <cstdint>

#include "midp/mid_Object.h"

class ap_HashContainer;
class ap_MenuResources;
class m3g_Appearance;
class m3g_Background;
class m3g_CompositingMode;
class m3g_Light;
class m3g_Node;
class m3g_World;
class mid_String;

// One menu texture file and the appearance the meshes that use it share
// while any is bound.
class ap_MenuTextureRecord : public mid_Object {
 public:
  ap_MenuTextureRecord(ap_MenuResources* owner, const mid_String* fileName, bool modulated, bool colorTracking);
  ~ap_MenuTextureRecord() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The first bind loads the file; a missing file leaves the count at 0
  // and an empty appearance in place.
  void incAppearance();
  void decAppearance();

  int32_t useCount = 0;
  // Counted; null while no mesh is bound (see incAppearance).
  m3g_Appearance* appearance = nullptr;
  mid_String* fileName = nullptr;
  bool modulated = false;
  bool colorTracking = false;
  // Not counted: the store owns its records.
  ap_MenuResources* owner;
};

// The texture store of the menu screens: menu scene meshes name their
// texture by user id (their own or the nearest ancestor's), and the store
// gives every such mesh a shared, counted appearance built from the file,
// loaded on the first bind and freed on the last unbind. It also owns the
// light and the background with which every menu scene is lit and
// cleared. Owned by the menu manager; game thread only.
class ap_MenuResources : public mid_Object {
 public:
  static constexpr int32_t FirstTexture = 6;
  static constexpr int32_t LastTexture = 51;
  static constexpr int32_t Capacity = 61;

  ap_MenuResources();
  ~ap_MenuResources() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The name hash of resource n's file name without "/" and ".ctx".
  static int32_t getTextureKey(int32_t resource);
  // The world of scene resource n with its camera refitted and textures
  // bound, or null.
  void loadM3G(m3g_World** out, int32_t resource);
  void unloadM3G(m3g_World* world);
  void bindTextures(m3g_Node* node);
  void unbindTextures(m3g_Node* node);
  // Appends the listing of the loaded textures (also written to the log).
  void dump(mid_String** out);

  // Null when no record has that key; not counted.
  ap_MenuTextureRecord* findRecord(int32_t key) const;
  int32_t getRecordCount() const;

  m3g_Light* light = nullptr;
  m3g_Background* background = nullptr;
  m3g_CompositingMode* replaceMode = nullptr;
  m3g_CompositingMode* modulateMode = nullptr;

 private:
  void applyTextures(m3g_Node* node, int32_t key, bool bind);
  ap_HashContainer* m_records = nullptr;
};
