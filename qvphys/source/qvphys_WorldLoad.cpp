#include <cstring>
#include <memory>

#include <BulletWorldImporter/btBulletWorldImporter.h>

#include "ozm_Log.h"
#include "ozm_Memory.h"
#include "qv_Storage.h"
#include "qvphys_Busy.h"
#include "qvphys_SceneLookup.h"
#include "qvphys_World.h"
#include "qvphys_WorldFileCheck.h"

namespace qvphys {

DataSource::DataSource(const char* path) {
  const char* text = path != nullptr ? path : "";
  const size_t length = std::strlen(text);
  data = new char[length + 1];
  std::memcpy(data, text, length + 1);
}

DataSource::DataSource(const void* block, int blockSize)
    : kind(1), data(static_cast<char*>(const_cast<void*>(block))), size(blockSize) {}

DataSource::~DataSource() {
  if (kind == 0) delete[] data;
}

namespace {

// The read buffer of a path source, freed on every way out.
struct ReadBuffer {
  ~ReadBuffer() { ozm_free_impl(bytes); }
  char* bytes = nullptr;
  int32_t length = 0;
  int32_t capacity = 0;
};

// Reads in 4096-byte pieces until the first short read. The buffer doubles
// when a piece does not fit: growing by one piece per read would copy the
// file over again for every 4 KB of it.
void readAll(const char* path, ReadBuffer& buffer) {
  boost::intrusive_ptr<qv::IDataProvider> provider;
  {
    boost::intrusive_ptr<qv::StorageImpl> storage = qv::StorageImpl::instance();
    provider = storage->openDataSource(path);
  }
  for (;;) {
    if (buffer.capacity - buffer.length < 4096) {
      QVPHYS_REQUIRE(buffer.capacity <= INT32_MAX / 2 - 4096, Exception::INVALID_ARGUMENT, "load(): file too large");
      const int32_t grown = buffer.capacity == 0 ? 4096 : buffer.capacity * 2;
      char* bytes = static_cast<char*>(ozm_realloc_impl(buffer.bytes, uint32_t(grown)));
      QVPHYS_REQUIRE(bytes, Exception::CREATION_FAILED, "load(): out of memory reading the file");
      buffer.bytes = bytes;
      buffer.capacity = grown;
    }
    const int32_t got = provider->read(buffer.bytes + buffer.length, 4096);
    if (got > 0) buffer.length += got;
    if (got < 4096) break;
  }
}

}  // namespace

bool World::load(const boost::intrusive_ptr<qv::SceneImpl>& scene, DataSource& source) {
  QVPHYS_REQUIRE(scene, Exception::INVALID_ARGUMENT, "load(): null pointer to QV scene passed");
  BusyScope busy(m_busy);
  m_scene = scene;
  if (m_world == nullptr) init(scene, btVector3(0.0f, 0.0f, 0.0f));
  requireWorld("load");
  if (source.kind != 0 && source.kind != 1) return false;

  ReadBuffer buffer;
  char* bytes = nullptr;
  int32_t length = 0;
  if (source.kind == 0) {
    readAll(source.data, buffer);
    bytes = buffer.bytes;
    length = buffer.length;
  } else {
    bytes = source.data;
    length = source.size;
  }
  // Bullet's parser trusts every offset and count in the file: bytes that
  // do not hold a sound world file are refused before it sees them.
  if (bytes == nullptr || length <= 0 || !checkWorldFile(bytes, size_t(length))) {
    ozm_log_internal(1, "qvphys: load(): data is not a readable Bullet world file\n");
    return false;
  }
  btBulletWorldImporter* importer = new btBulletWorldImporter(m_world);
  // The parser swaps and patches the block in place: a memory source is the
  // caller's, so the importer reads a copy of it.
  std::vector<char> copy;
  if (source.kind == 1) {
    copy.assign(bytes, bytes + length);
    bytes = copy.data();
  }
  if (!importer->loadFileFromMemory(bytes, length)) {
    delete importer;
    return false;
  }
  if (m_importer != nullptr) {
    // A second load: the earlier importer's objects stay in the world until
    // the world goes; only the last importer is kept, so the earlier one is
    // let go without deleting what it made.
    ozm_log_internal(1, "qvphys: load(): a second file loaded into one world\n");
  }
  m_importer = importer;
  m_world->setGravity(m_world->getGravity() * m_scale);

  // One walk of the scene serves every body: a search of the whole scene
  // per body made the load quadratic in the scene's size. Binding a body
  // adds nothing to the scene (its node is found there already), so the
  // walk stays true for the whole loop.
  std::unique_ptr<SceneLookup> lookup;
  for (int i = importer->getNumRigidBodies() - 1; i >= 0; --i) {
    btRigidBody* body = btRigidBody::upcast(importer->getRigidBodyByIndex(i));
    if (body == nullptr) continue;
    const char* name = importer->getNameForPointer(body);
    boost::intrusive_ptr<qv::SceneNodeImpl> node;
    if (name != nullptr) {
      if (!lookup) lookup.reset(new SceneLookup(*scene));
      node = lookup->node(qv::makeIdByString(name));
    }
    BodyPtr wrapper(new RigidBody(node, body));
    // A body without a name is listed under the empty name.
    wrapper->setName(name != nullptr ? name : "");
    wrapper->setId(qv::makeIdByString(name != nullptr ? name : ""));
    if (node && name != nullptr) node->setUserIDFromName(name);
    // A loaded body is always a rigid body, and its node, when it has one,
    // was just found in the scene.
    addRigidBody(wrapper, nullptr, true);
    m_busy = true;  // addRigidBody lowered it
  }
  return true;
}

}  // namespace qvphys
