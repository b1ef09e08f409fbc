/*
 * Makes a record for each menu texture file up front without reading the picture, and turns
 * records into shared appearances as scenes come and go. loadM3G gets a scene's world and walks
 * its tree; applyTextures picks a record for a mesh from the user ids and raises its count, and
 * the first raise reads the image. unloadM3G repeats the walk to lower the counts, so the user ids
 * and the tree must stay the same between the two. The hashes from getTextureKey have to match the
 * ids in the scene nodes.
 */
#include "ap_MenuResources.h"

#include "ap_RES.h"
#include "ap_UtilsAlg.h"
#include "ap_UtilsM3G.h"
#include "common/ap_HashContainer.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "common/com_Vector.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Background.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_Light.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Material.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/m3g_VertexBuffer.h"
#include "m3g/m3g_World.h"
#include "midp/mid_FileInputStream.h"
#include "midp/mid_String.h"
#include "midp/mid_StringBuffer.h"

namespace {
constexpr int32_t Ambient = 1024;
constexpr int32_t Diffuse = 2048;
constexpr int32_t ShadowTexture = 13;

// The log stream takes zero-terminated text; a string's characters are
// not terminated.
void logText(com_LogStream& log, const mid_String* text) {
  if (text == nullptr) return;
  // Keeps the low seven bits of a character: ASCII names come out unchanged, others are altered,
  // so U+00E9 is written as the letter i (0x69).
  for (int32_t i = 0; i < text->length(); ++i) log.write(static_cast<char>(text->chars()[i] & 0x7F));
}
}  // namespace

com_ClassInfo* ap_MenuTextureRecord::getClassInfo() {
  return com_ClassInfo::define<ap_MenuTextureRecord, mid_Object>("Record");
}
com_ClassInfo* ap_MenuTextureRecord::getClass() const { return getClassInfo(); }

ap_MenuTextureRecord::ap_MenuTextureRecord(ap_MenuResources* owner, const mid_String* name, bool modulated,
                                           bool colorTracking)
    : modulated(modulated), colorTracking(colorTracking), owner(owner) {
  com_store(&fileName, const_cast<mid_String*>(name));
}

ap_MenuTextureRecord::~ap_MenuTextureRecord() {
  com_clear(&appearance);
  com_clear(&fileName);
}

void ap_MenuTextureRecord::incAppearance() {
  // The file is read at zero uses; later binds just raise the count, so ten meshes with one
  // picture cost one read.
  if (useCount == 0) {
    com_store(&appearance, new m3g_Appearance());
    com_Ref<mid_FileInputStream> file(new mid_FileInputStream());
    if (fileName == nullptr || !file->open(fileName)) {
      com_LogStream& log = com_LogStream::get(com_LogStream::Error);
      log.write("incAppearance(): ");
      logText(log, fileName);
      log.write(" is not found\n");
      return;
    }
    // Image and texture are held by local references that end with this block; the appearance's
    // own counted reference keeps the texture alive.
    com_Ref<m3g_Image2D> image(new m3g_Image2D(file.get()));
    com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(image.get()));
    texture->levelFilter = m3g_Texture2D::FILTER_LINEAR;
    texture->imageFilter = m3g_Texture2D::FILTER_LINEAR;
    // Shifts the texture coordinates by half a picture both ways, so that (0, 0) reads its centre.
    texture->setTranslation(0.5f, 0.5f, 0.0f);
    com_store(&appearance->textures[0], texture.get());
    appearance->layerWord |= m3g_Appearance::TextureUnit0Bit;
    com_Ref<m3g_Material> material(new m3g_Material());
    material->setColor(Ambient | Diffuse, static_cast<int32_t>(0xFFFFFFFFu));
    // With tracking on, M3G takes ambient and diffuse from the vertex colour instead of the white
    // set above; applyTextures makes the default vertex colour white.
    material->vertexColorTracking = colorTracking ? 1 : 0;
    com_store(&appearance->material, material.get());
    if (modulated) {
      com_store(&appearance->compositingMode, owner->modulateMode);
      texture->wrapS = texture->wrapT = m3g_Texture2D::WRAP_CLAMP;
    } else {
      com_store(&appearance->compositingMode, owner->replaceMode);
    }
  }
  ++useCount;
}

void ap_MenuTextureRecord::decAppearance() {
  // Pairs with a counted bind: after three binds the appearance outlives two calls and is dropped
  // at the third.
  if (--useCount == 0) com_clear(&appearance);
}

com_ClassInfo* ap_MenuResources::getClassInfo() {
  return com_ClassInfo::define<ap_MenuResources, mid_Object>("ap_MenuResources");
}
com_ClassInfo* ap_MenuResources::getClass() const { return getClassInfo(); }

ap_MenuResources::ap_MenuResources() {
  com_store(&light, new m3g_Light());
  light->setMode(m3g_Light::AMBIENT);
  light->setColor(static_cast<int32_t>(0xFFFFFFFFu));
  // Has every scope bit set, so the light reaches meshes of scope 1 and of scope 2, the values
  // applyTextures hands out.
  light->scope = -1;
  com_store(&background, new m3g_Background());
  // Clearing with it clears the depth only: menus draw over what is there.
  background->flags = static_cast<uint8_t>(background->flags & ~m3g_Background::ColorClear);
  com_store(&replaceMode, new m3g_CompositingMode());
  replaceMode->setBlending(68);
  com_store(&modulateMode, new m3g_CompositingMode());
  modulateMode->setBlending(66);
  // A multiplied picture darkens what lies under it but leaves the depth buffer alone, so it
  // cannot hide something drawn later.
  modulateMode->setDepthWriteEnable(false);
  com_store(&m_records, new ap_HashContainer(Capacity));
  // Covers 46 resources, 6 to 51, which fit the table's capacity of 61.
  for (int32_t n = FirstTexture; n <= LastTexture; ++n) {
    com_Ref<mid_String> name;
    ap_RES::getResName(name.slot(), n);
    // Resources 18 and 25..35: the sky and the level map's pictures.
    const bool tracking = n == 18 || (n >= 25 && n <= 35);
    com_Ref<ap_MenuTextureRecord> record(new ap_MenuTextureRecord(this, name.get(), n == ShadowTexture, tracking));
    // A repeated name keeps its first record.
    m_records->put(getTextureKey(n), record.get());
  }
}

ap_MenuResources::~ap_MenuResources() {
  com_clear(&m_records);
  com_clear(&light);
  com_clear(&background);
  com_clear(&replaceMode);
  com_clear(&modulateMode);
}

int32_t ap_MenuResources::getTextureKey(int32_t resource) {
  com_Ref<mid_String> name;
  ap_RES::getResName(name.slot(), resource);
  // One character goes for the leading slash and four for the extension: "/sky.ctx" has 8, so the
  // 3 of "sky" are hashed. A missing name, or one of 5 characters or fewer, gives 0.
  if (!name || name->length() <= 5) return 0;
  return ap_UtilsAlg::hashChars(name->chars() + 1, name->length() - 5);
}

ap_MenuTextureRecord* ap_MenuResources::findRecord(int32_t key) const {
  com_Ref<mid_Object> found;
  m_records->get(key, found.slot());
  // The table holds records only; the plain pointer outlives `found`.
  return static_cast<ap_MenuTextureRecord*>(found.get());
}

int32_t ap_MenuResources::getRecordCount() const { return m_records->used(); }

void ap_MenuResources::applyTextures(m3g_Node* node, int32_t key, bool bind) {
  if (node == nullptr) return;
  // A node's own id wins if it names a record; otherwise the key from the parent stays. A mesh
  // with id 0 under a group thus takes the group's texture, and an id unknown to the table does
  // not break the inheritance.
  if (node->userId != 0 && findRecord(node->userId) != nullptr) key = node->userId;
  if (com_isInstance<m3g_Mesh>(node)) {
    ap_MenuTextureRecord* record = findRecord(key);
    if (record == nullptr) return;
    if (bind)
      record->incAppearance();
    else
      record->decAppearance();
    m3g_Mesh* mesh = static_cast<m3g_Mesh*>(node);
    if (mesh->vertexBuffer != nullptr) mesh->vertexBuffer->setDefaultColor(static_cast<int32_t>(0xFFFFFFFFu));
    // After the last unbind the record's appearance is null, so this also takes the freed one off
    // the mesh. While other meshes still use the record, the mesh keeps the shared appearance.
    if (mesh->getSubmeshCount() > 0) mesh->setAppearance(0, record->appearance);
    const int32_t scope = record->modulated ? 2 : 1;
    if (mesh->scope != scope) mesh->scope = scope;
    return;
  }
  if (com_isInstance<m3g_Group>(node))
    for (m3g_Node* child = static_cast<m3g_Group*>(node)->firstChild; child != nullptr; child = child->nextSibling)
      applyTextures(child, key, bind);
}

void ap_MenuResources::bindTextures(m3g_Node* node) { applyTextures(node, 0, true); }
void ap_MenuResources::unbindTextures(m3g_Node* node) { applyTextures(node, 0, false); }

void ap_MenuResources::loadM3G(m3g_World** out, int32_t resource) {
  // Cleared first, so that a missing file or a first root that is no world leaves null for the
  // test below.
  com_clear(out);
  com_Ref<mid_String> name;
  ap_RES::getResName(name.slot(), resource);
  com_Ref<com_RefArray> roots;
  if (name) m3g_Loader::loadFromString(name.get(), roots.slot());
  if (roots && roots->length() > 0) com_guardedCast(out, roots->get(0));
  if (*out == nullptr) {
    com_LogStream& log = com_LogStream::get(com_LogStream::Error);
    log.write("loadM3G(): ");
    logText(log, name.get());
    log.write(" is not found\n");
    return;
  }
  if ((*out)->getActiveCamera() != nullptr) ap_RES::fitCamera((*out)->getActiveCamera(), false, false);
  // Binding gives the meshes their scope of 1 or 2, so the group scopes are updated after it.
  bindTextures(*out);
  ap_UtilsM3G::updateGroupScope(*out);
}

// Gives back the texture counts alone. The caller keeps its reference to the world until this
// returns, because the walk needs the tree, and clears it afterwards.
void ap_MenuResources::unloadM3G(m3g_World* world) { unbindTextures(world); }

void ap_MenuResources::dump(mid_String** out) {
  com_Ref<mid_StringBuffer> text(new mid_StringBuffer());
  text->append(u"=========ap_MenuResources::dump() starts=============\n");
  com_Vector<int32_t> keys;
  m_records->getKeys(&keys);
  for (int32_t i = 0; i < keys.size(); ++i) {
    ap_MenuTextureRecord* record = findRecord(keys[i]);
    // Records without an appearance are skipped, so a store that has bound nothing yields just the
    // two frame lines.
    if (record == nullptr || record->appearance == nullptr) continue;
    text->append(u"Texture: ");
    if (record->fileName != nullptr) text->append(record->fileName);
    text->append(u"; refs = ");
    text->append(record->useCount);
    text->append(u"\n");
  }
  text->append(u"=========ap_MenuResources::dump() ends=============\n");
  text->toString(out);
  logText(com_LogStream::get(com_LogStream::Information), *out);
}
