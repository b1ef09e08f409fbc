#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class m3g_Texture2D;
class m3g_World;
class mid_String;

// A story scene's own resource cache, standing in for the game's resource
// cache until that lands: each file is read once while the cache lives, the
// first caller of a scene gets the cached graph and later ones duplicates, a texture
// as the same object. Texture names given with a scene are not applied.
class ap_BriefingResources : public mid_Object {
 public:
  ap_BriefingResources();
  ~ap_BriefingResources() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void loadM3G(m3g_World** out, const mid_String* file, const mid_String* texture1, const mid_String* texture2);
  void loadTex(m3g_Texture2D** out, const mid_String* file);
  // Files actually read.
  int32_t getReads() const { return m_reads; }

 private:
  struct Entry {
    int32_t key;
    mid_Object* object;
  };
  com_Vector<Entry> m_worlds;
  com_Vector<Entry> m_textures;
  int32_t m_reads = 0;
};
