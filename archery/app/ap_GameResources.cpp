/*
 * Loads images, textures and scenes by name and keeps each kind in its own cache, keyed by name
 * hashes. A scene load calls loadTex for its textures, which in turn calls loadImg, so one request
 * can fill all three caches. Images and textures are shared between callers, whereas a scene found
 * in the cache is handed out as a duplicate. Each loader clears the caller's slot first, so an
 * early return leaves null there.
 */
#include "ap_GameResources.h"

#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_World.h"
#include "midp/mid_FileInputStream.h"
#include "midp/mid_String.h"

namespace {

com_LogStream& cacheInfo() { return com_LogStream::get(com_LogStream::Information); }
com_LogStream& cacheError() { return com_LogStream::get(com_LogStream::Error); }

void writeResourceName(com_LogStream& log, const mid_String* name) {
  if (name == nullptr) {
    log.write("null");
    return;
  }
  // Characters are cut to seven bits for the log only, so 0xE9 is written as 0x69, the letter i;
  // the lookup uses the full name.
  for (int32_t i = 0; i < name->length(); ++i) log.write(static_cast<char>(name->chars()[i] & 0x7F));
}

int32_t resourceKey(const mid_String* name) { return name != nullptr ? ap_UtilsAlg::hashString(name) : 0; }

void resourceNotFound(const mid_String* name) {
  com_LogStream& log = cacheError();
  log.write("loadM3G(): ");
  writeResourceName(log, name);
  log.write(" is not found\n");
}

// A copy of `base` sharing its components, textured on unit 0 with
// `texture` (none: untextured) and its presence bit kept in step.
void texturedCopyOf(m3g_Appearance** out, m3g_Appearance* base, m3g_Texture2D* texture) {
  com_clear(out);
  com_Ref<m3g_Object3D> copy;
  if (base != nullptr) base->duplicate(copy.slot());
  // A null base, or a copy that is not an appearance, falls back to a fresh one, so the caller
  // gets an appearance in every case.
  com_Ref<m3g_Appearance> look;
  if (copy) com_guardedCast(look.slot(), copy.get());
  if (!look) look.reset(new m3g_Appearance());
  com_store(&look->textures[0], texture);
  if (texture != nullptr)
    look->layerWord |= m3g_Appearance::TextureUnit0Bit;
  else
    look->layerWord &= ~m3g_Appearance::TextureUnit0Bit;
  com_store(out, look.get());
}

}  // namespace

com_ClassInfo* ap_GameResources::getClassInfo() {
  return com_ClassInfo::define<ap_GameResources, mid_Object>("ap_GameResources");
}
com_ClassInfo* ap_GameResources::getClass() const { return getClassInfo(); }

ap_GameResources::ap_GameResources() {
  // Image and texture of one file have the same key, which works because each kind has a container
  // of its own.
  com_store(&m_images, new ap_HashContainer(Capacity));
  com_store(&m_textures, new ap_HashContainer(Capacity));
  com_store(&m_scenes, new ap_HashContainer(Capacity));
  // One mode object serves every second-texture appearance, so a change to it shows in all of
  // them. It adds onto what is already drawn and leaves the depth buffer as it was.
  com_store(&m_additiveMode, new m3g_CompositingMode());
  m_additiveMode->setBlending(m3g_CompositingMode::ALPHA_ADD);
  m_additiveMode->setDepthWriteEnable(false);
}

ap_GameResources::~ap_GameResources() {
  com_clear(&m_additiveMode);
  com_clear(&m_scenes);
  com_clear(&m_textures);
  com_clear(&m_images);
}

void ap_GameResources::loadImg(m3g_Image2D** out, const mid_String* name) {
  com_clear(out);
  const int32_t key = resourceKey(name);
  com_Ref<mid_Object> cached;
  m_images->get(key, cached.slot());
  com_LogStream& log = cacheInfo();
  log.write("loadImg(");
  writeResourceName(log, name);
  if (cached) {
    log.write(")...duplicated\n");
    com_guardedCast(out, cached.get());
    return;
  }
  log.write(")...new resource\n");
  com_Ref<mid_FileInputStream> file(new mid_FileInputStream());
  if (name == nullptr || !file->open(name)) {
    resourceNotFound(name);
    return;
  }
  com_Ref<m3g_Image2D> image(new m3g_Image2D(file.get()));
  m_images->put(key, image.get());
  com_store(out, image.get());
}

void ap_GameResources::loadTex(m3g_Texture2D** out, const mid_String* name) {
  com_clear(out);
  const int32_t key = resourceKey(name);
  com_Ref<mid_Object> cached;
  m_textures->get(key, cached.slot());
  // Only a hit is logged here; on a miss loadImg writes the log line, including the one for a
  // missing file.
  if (cached) {
    com_LogStream& log = cacheInfo();
    log.write("loadTex(");
    writeResourceName(log, name);
    log.write(")...duplicated\n");
    com_guardedCast(out, cached.get());
    return;
  }
  com_Ref<m3g_Image2D> image;
  loadImg(image.slot(), name);
  if (!image) return;
  com_Ref<m3g_Texture2D> texture(new m3g_Texture2D());
  texture->blending = m3g_Texture2D::FUNC_MODULATE;
  texture->setImage(image.get());
  texture->levelFilter = m3g_Texture2D::FILTER_LINEAR;
  texture->imageFilter = m3g_Texture2D::FILTER_LINEAR;
  // The shift moves coordinates centred on zero into the texture's range: -0.5 samples at 0 and
  // 0.5 at 1. It belongs to the shared texture, so changing it affects every user.
  texture->setTranslation(0.5f, 0.5f, 0.0f);
  m_textures->put(key, texture.get());
  com_store(out, texture.get());
}

void ap_GameResources::loadM3G(m3g_World** out, const mid_String* name, const mid_String* texture1,
                               const mid_String* texture2) {
  com_clear(out);
  // Texture names are mixed into the key so that one model with different textures gets separate
  // entries. A model hash of 0x0C with a texture hash of 0x05 is stored under 0x09, and without
  // textures under 0x0C.
  int32_t key = resourceKey(name);
  if (texture1 != nullptr) key ^= resourceKey(texture1);
  if (texture2 != nullptr) key ^= resourceKey(texture2);
  com_Ref<mid_Object> cached;
  m_scenes->get(key, cached.slot());
  com_LogStream& log = cacheInfo();
  log.write("loadM3G(");
  writeResourceName(log, name);
  log.write(", ");
  writeResourceName(log, texture1);
  if (cached) {
    log.write(", ");
    writeResourceName(log, texture2);
    log.write(")...duplicated\n");
    // This is a bare counted pointer, unlike the com_Ref locals, so it has to be cleared by hand
    // once the copy is made.
    m3g_World* world = nullptr;
    com_guardedCast(&world, cached.get());
    if (world != nullptr) {
      com_Ref<m3g_Object3D> copy;
      // Duplicating a world copies its node tree but shares the appearances and meshes' data, so
      // callers can move their nodes independently while a change to an appearance reaches all
      // copies.
      world->duplicate(copy.slot());
      com_clear(&world);
      if (copy) com_guardedCast(out, copy.get());
    }
    return;
  }
  log.write(")...new resource\n");
  com_Ref<com_RefArray> roots;
  if (name != nullptr) m3g_Loader::loadFromString(name, roots.slot());
  com_Ref<m3g_World> world;
  // Only the first root is used, and it has to be a world; otherwise the load counts as not found.
  if (roots && roots->length() > 0) com_guardedCast(world.slot(), roots->get(0));
  if (!world) {
    resourceNotFound(name);
    return;
  }
  // Both textures are fetched before the scene is changed. If either is missing the whole load
  // fails and the scene is not cached, so a later call tries again.
  com_Ref<m3g_Texture2D> first, second;
  if (texture1 != nullptr) {
    loadTex(first.slot(), texture1);
    if (!first) return;
  }
  if (texture2 != nullptr) {
    loadTex(second.slot(), texture2);
    if (!second) return;
  }
  ap_UtilsM3G::updateGroupScope(world.get());
  ap_UtilsM3G::setColor(world.get(), static_cast<int32_t>(0xFFFFFFFFu));
  if (texture1 != nullptr || texture2 != nullptr) {
    com_Ref<m3g_Appearance> base;
    // The original look is held before setAppearance replaces it, so that both textured copies
    // below start from it and not from each other.
    ap_UtilsM3G::findAppearance(base.slot(), world.get(), -1);
    com_Ref<m3g_Appearance> look;
    texturedCopyOf(look.slot(), base.get(), first.get());
    // The copy shares its material with the original, so white is written into that shared object.
    // A freshly made appearance may have no material at all.
    if (look->material != nullptr)
      look->material->setColor(m3g_Material::AMBIENT | m3g_Material::DIFFUSE, static_cast<int32_t>(0xFFFFFFFFu));
    if (!second) {
      ap_UtilsM3G::setAppearance(world.get(), look.get(), -1);
    } else {
      // With two textures the looks go to separate selectors, 1 and 2. If only the second name was
      // given, the look for 1 is untextured.
      ap_UtilsM3G::setAppearance(world.get(), look.get(), 1);
      com_Ref<m3g_Appearance> additive;
      texturedCopyOf(additive.slot(), base.get(), second.get());
      // The additive copy gets a material of its own in place of the shared one.
      com_Ref<m3g_Material> material(new m3g_Material());
      material->setColor(m3g_Material::AMBIENT | m3g_Material::DIFFUSE, static_cast<int32_t>(0xFFFFFFFFu));
      com_store(&additive->material, material.get());
      com_store(&additive->compositingMode, m_additiveMode);
      ap_UtilsM3G::setAppearance(world.get(), additive.get(), 2);
    }
  }
  // Stored only after the looks are applied, so later duplicates come already textured. The first
  // caller receives the stored world itself.
  m_scenes->put(key, world.get());
  com_store(out, world.get());
}
