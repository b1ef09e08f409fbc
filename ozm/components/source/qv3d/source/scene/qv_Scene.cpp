/*
 * Extends a set of nodes with what a whole world needs: an active camera, a background, a render
 * list and a table of object names. A global counter marks scene changes, and update rebuilds the
 * world's list only when its own stamp differs from that counter. Searches, reference listing and
 * animation run the inherited version first and then add the background, and for some of them the
 * camera, since both are held by references of their own. A render list factory has to be
 * installed before a world is constructed for that world to use it.
 */
#include "qv_Scene.h"
#include "core/qv_ReferenceWalk.h"

#include <cstdio>
#include <new>

#include "core/qv_Throw.h"
#include "ozm_Error.h"
#include "ozm_Log.h"
#include "qv_Storage.h"

namespace qv {

// One counter serves all worlds, so a change in one of them also makes the others rebuild at their
// next update.
std::atomic<int32_t> SceneImpl::g_globalVer{0};

namespace {

DuplicatorRegistration g_sceneCopy(O3D_Scene, &copyObject<SceneImpl>);

// A world's list until the renderer installs its scene cache: it holds
// nothing, so there is nothing to rebuild.
class EmptyRenderList : public RenderList {
 public:
  void update(SceneNodeImpl*) override {}
};

RenderListFactory g_renderListFactory = nullptr;

RenderList* makeRenderList(SceneImpl* world) {
  // The non-throwing new lets a failed allocation reach the same check as a factory that returns
  // null.
  RenderList* ptr = g_renderListFactory != nullptr ? g_renderListFactory(world) : new (std::nothrow) EmptyRenderList;
  QV_REQUIRE(ptr, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("!ptr"));
  return ptr;
}

// A stamp that differs from the counter, so that the first update builds
// the list.
int32_t staleStamp() { return int32_t(uint32_t(SceneImpl::g_globalVer.load(std::memory_order_seq_cst)) - 0x7FFFFFFFu); }

}  // namespace

// Affects worlds constructed afterwards; an existing world keeps the list it got in its
// constructor.
void setRenderListFactory(RenderListFactory factory) { g_renderListFactory = factory; }

// The factory receives the world while it is still under construction and must not use it as a
// finished one. The stamp lies 0x7FFFFFFF behind the counter, subtracted unsigned so that it
// wraps: counter 0 gives -2147483647.
SceneImpl::SceneImpl() : m_renderList(makeRenderList(this)), m_versionStamp(staleStamp()) {}

// The copy gets a render list of its own, but its camera is still the source's until
// retargetActiveCamera replaces it.
SceneImpl::SceneImpl(const SceneImpl* source)
    : SetImpl(source),
      m_activeCamera(source->m_activeCamera),
      m_background(source->m_background),
      m_renderList(makeRenderList(this)),
      m_versionStamp(staleStamp()) {}

SceneImpl::~SceneImpl() {
  // The world owns its list and deletes it first, while the nodes, camera and background it was
  // built for still exist.
  delete m_renderList;
  m_renderList = nullptr;
  m_names = NameTable();
  m_background.reset();
  m_activeCamera.reset();
}

void SceneImpl::setActiveCamera(const boost::intrusive_ptr<CameraImpl>& camera) {
  QV_REQUIRE(camera, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!camera"));
  m_activeCamera = camera;
}

void SceneImpl::retargetActiveCamera() {
  if (!m_activeCamera) return;
  // The copy link names the camera's newest copy anywhere; only a copy
  // made with this world is its camera.
  SceneNodeImpl* link = m_activeCamera->getCopyLink();
  CameraImpl* camera = link != nullptr && link->getRoot() == this ? static_cast<CameraImpl*>(link) : nullptr;
  // Fails when the active camera was not part of the copied tree, because then no copy of it has
  // this world as root.
  QV_REQUIRE(camera, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("!camera"));
  m_activeCamera = camera;
}

void SceneImpl::update(RendererImpl*) {
  int32_t version = g_globalVer.load(std::memory_order_seq_cst);
  if (m_versionStamp == version) return;
  // Stored before the rebuild, from the value read once above: a change made while the list is
  // being built moves the counter on, and the next update runs again.
  m_versionStamp = version;
  m_renderList->update(this);
}

// ---- object graph ------------------------------------------------------------------------

boost::intrusive_ptr<QVBaseImpl> SceneImpl::find(int32_t userID) {
  boost::intrusive_ptr<QVBaseImpl> found = SetImpl::find(userID);
  // Camera and background are tried only after the set found nothing, so a match among the
  // children wins.
  if (!found && m_activeCamera) found = m_activeCamera->find(userID);
  if (!found && m_background) found = m_background->find(userID);
  return found;
}

int32_t SceneImpl::getReferences(QVBaseArray* references) {
  int32_t count = SetImpl::getReferences(references);
  for (QVBaseImpl* extra :
       {static_cast<QVBaseImpl*>(m_activeCamera.get()), static_cast<QVBaseImpl*>(m_background.get())}) {
    if (extra == nullptr) continue;
    appendReferenceTo(references, extra);
    ++count;
  }
  return count;
}

int32_t SceneImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = SetImpl::findAll(typeMask, found);
  if (!m_background) return added;
  if (isOfClass(m_background->getO3DType(), typeMask) && found.owns()) {
    bool present = false;
    // The background may already be listed through another reference, and a second entry would
    // count it twice.
    for (int32_t i = found.length() - 1; i >= 0 && !present; --i) present = found[i].get() == m_background.get();
    if (!present) {
      int32_t length = found.length();
      found.reallocate(length + 1);
      found[length] = m_background.get();
      ++added;
    }
  }
  // What the background refers to is searched even when the background itself did not match.
  return added + m_background->findAll(typeMask, found);
}

int32_t SceneImpl::animateImpl(int32_t worldTime) {
  if (!isAnimationEnabled()) return QV_VALIDITY_INFINITE;
  int32_t validity = QVBaseImpl::animateImpl(worldTime);
  if (m_background && m_background->isAnimationEnabled() && m_background->getAnimationTrackCount() > 0) {
    int32_t backgroundValidity = m_background->animateImpl(worldTime);
    // The shorter validity wins, so the caller animates again in time for both: 500 for the world
    // and 200 for the background give 200.
    if (backgroundValidity < validity) validity = backgroundValidity;
  }
  return validity;
}

void SceneImpl::_findAnimationEvents(int32_t from, int32_t to, int32_t filter, AnimationEventArray* events,
                                     int32_t& count) {
  SetImpl::_findAnimationEvents(from, to, filter, events, count);
  if (m_background && m_background->isAnimationEnabled() && m_background->getAnimationTrackCount() > 0)
    m_background->_findAnimationEvents(from, to, filter, events, count);
}

// ---- object names ---------------------------------------------------------------------------

void SceneImpl::loadObjectNames(const char* path) {
  // A file that does not open is refused by the data source (type 8)
  // before the table is touched.
  boost::intrusive_ptr<IDataProvider> source = StorageImpl::instance()->openDataSource(path);
  m_names = NameTable();

  // The line grows as needed: a name of any length is read whole, however
  // the blocks cut it.
  ozm_BasicString<char> line;
  char block[512];
  bool failed = false;
  for (;;) {
    int32_t got = source->read(block, int32_t(sizeof block));
    for (int32_t i = 0; i < got && !failed; ++i) {
      char c = block[i];
      // Dropping carriage returns makes files with either line ending give the same names.
      if (c == '\r') continue;
      if (c != '\n') {
        failed = !line.append(c);
        continue;
      }
      const char* name = line.c_str();
      // The key is the id computed from the name, which getObjectName later compares with an
      // object's user ID.
      failed = m_names.insert(makeIdByString(name), line) < 0;
      line.clear();
    }
    // A short read marks the end. A file of exactly 1024 bytes fills two blocks and needs a third
    // read that brings nothing.
    if (failed || got < int32_t(sizeof block)) break;
  }
  // Raised after the loop, so names entered before memory ran out stay in the table.
  QV_REQUIRE(!failed, KW_OZM_EXCEPTION_OUT_OF_MEMORY, failedCheck("failed"));
}

const char* SceneImpl::getObjectName(const boost::intrusive_ptr<QVBaseImpl>& object) {
  if (!object || m_names.size() == 0) return nullptr;
  NameTable::Element* entry = m_names.find(object->getUserID());
  // The text belongs to the table entry and is lost when names are loaded again or the world is
  // destroyed.
  return entry != nullptr ? entry->value.c_str() : nullptr;
}

}  // namespace qv
