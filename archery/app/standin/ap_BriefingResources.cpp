/*
 * Loads scenes and textures through two lists of entries keyed by the hash of the file name. Each
 * load searches its list first and reads the file only on a miss. Only successful loads are added,
 * so a file that failed is read again at the next request.
 */
#include "ap_BriefingResources.h"

#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_World.h"
#include "midp/mid_FileInputStream.h"
#include "midp/mid_String.h"

com_ClassInfo* ap_BriefingResources::getClassInfo() {
  return com_ClassInfo::define<ap_BriefingResources, mid_Object>("ap_BriefingResources");
}
com_ClassInfo* ap_BriefingResources::getClass() const { return getClassInfo(); }

ap_BriefingResources::ap_BriefingResources() = default;

ap_BriefingResources::~ap_BriefingResources() {
  // The entries are plain structs holding counted references, so each reference must be dropped by
  // hand.
  for (int32_t i = 0; i < m_worlds.size(); ++i) com_clear(&m_worlds[i].object);
  for (int32_t i = 0; i < m_textures.size(); ++i) com_clear(&m_textures[i].object);
}

void ap_BriefingResources::loadM3G(m3g_World** out, const mid_String* file, const mid_String* /*texture1*/,
                                   const mid_String* /*texture2*/) {
  com_clear(out);
  if (file == nullptr) return;
  // The hash alone identifies a file, so names used with one cache must hash differently.
  const int32_t key = ap_UtilsAlg::hashString(file);
  for (int32_t i = 0; i < m_worlds.size(); ++i) {
    if (m_worlds[i].key != key) continue;
    com_Ref<m3g_Object3D> copy;
    // Each later caller gets its own nodes to move or hide. M3G duplicates still share objects
    // such as appearances, so changes to those show in every copy.
    static_cast<m3g_World*>(m_worlds[i].object)->duplicate(copy.slot());
    com_guardedCast(out, copy.get());
    return;
  }
  com_Ref<com_RefArray> roots;
  m3g_Loader::loadFromString(file, roots.slot());
  ++m_reads;
  if (roots && roots->length() > 0) com_guardedCast(out, roots->get(0));
  if (*out == nullptr) return;
  Entry entry{key, nullptr};
  com_store(&entry.object, static_cast<mid_Object*>(*out));
  m_worlds.append(entry);
}

void ap_BriefingResources::loadTex(m3g_Texture2D** out, const mid_String* file) {
  com_clear(out);
  if (file == nullptr) return;
  const int32_t key = ap_UtilsAlg::hashString(file);
  for (int32_t i = 0; i < m_textures.size(); ++i)
    if (m_textures[i].key == key) {
      com_store(out, static_cast<m3g_Texture2D*>(m_textures[i].object));
      return;
    }
  com_Ref<mid_FileInputStream> stream(new mid_FileInputStream());
  // Counted before opening, so a failed attempt counts too.
  ++m_reads;
  if (!stream->open(file)) return;
  com_Ref<m3g_Image2D> image(new m3g_Image2D(stream.get()));
  com_store(out, new m3g_Texture2D(image.get()));
  Entry entry{key, nullptr};
  com_store(&entry.object, static_cast<mid_Object*>(*out));
  m_textures.append(entry);
}
