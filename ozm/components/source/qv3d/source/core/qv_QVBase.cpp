/*
 * Implements the common base of the scene objects: a list of animation tracks, the searches
 * through it, animation over time, event lookup and duplication. The list holds pairs of track and
 * channel sorted by target property, and the adding and removing methods keep that order.
 * Animating an object applies its own tracks first and then descends into group children or a
 * skeleton, returning the shortest validity met. The base reaches those objects through installed
 * hooks, and copies objects through a table of copy functions keyed by class id; both are shared
 * by the whole process.
 */
#include "qv_QVBase.h"

#include <cstring>

#include "core/qv_KeyframeSampling.h"
#include "core/qv_ReferenceWalk.h"
#include "core/qv_Throw.h"
#include "ozm_Cast.h"
#include "ozm_Error.h"
#include "qv_AnimationEvent.h"
#include "qv_AnimationTrack.h"
#include "qv_KeyframeChain.h"

namespace qv {

namespace {

// ids and copies run in parallel, and the first count slots of each are in use.
struct DuplicatorTable {
  static constexpr int32_t kCapacity = 64;
  int32_t ids[kCapacity];
  CopyFunction copies[kCapacity];
  int32_t count;
};

// A function-local static is built on first use, so registration also works from static
// initialisers of other source files, whatever order they run in.
DuplicatorTable& duplicators() {
  static DuplicatorTable table{};
  return table;
}

// Classes whose duplicate is null by design, also once they exist.
bool isNeverDuplicated(int32_t classId) {
  switch (classId) {
    case O3D_QVBase:
    case O3D_Transformable:
    case O3D_SceneNode:
    case O3D_Texture:
    case O3D_ImageBase:
    case O3D_Shader:
    case O3D_Blender:
    case O3D_FragmentShader:
    case O3D_VertexShader:
    case O3D_ImageCube:
    case O3D_ShaderUniforms:
    case O3D_ShaderProgram:
    case O3D_Stencil:
    case O3D_TextureCombiner: return true;
    default: return false;
  }
}

SceneGraphHooks& hooks() {
  static SceneGraphHooks instance;
  return instance;
}

}  // namespace

// Hashes the name from its last byte to its first into 0 to 0x3FFFFFFF; null and empty names give
// 0. For "a" the single step is 97 + 0 + 1013904223 = 1013904320, which the sign step and the mask
// leave unchanged.
int32_t makeIdByString(const char* name) {
  if (name == nullptr || name[0] == '\0') return 0;
  // Bytes enter as 0 .. 255 whatever the signedness of char.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(name);
  size_t length = std::strlen(name);
  uint32_t h = 0;
  for (size_t i = length; i-- > 0;) h = uint32_t(bytes[i]) + h * 1664525u + 1013904223u;
  // Read as signed and negated when negative. Done in unsigned arithmetic:
  // 0x80000000 must wrap to itself (and so give 0), not overflow.
  if (h & 0x80000000u) h = 0u - h;
  return int32_t(h & 0x3FFFFFFFu);
}

// The first registration of a class wins. A second one, a null function, a class that is never
// duplicated or a full table returns false and changes nothing.
bool registerDuplicator(int32_t classId, CopyFunction copy) {
  DuplicatorTable& table = duplicators();
  if (copy == nullptr || isNeverDuplicated(classId) || findDuplicator(classId) != nullptr ||
      table.count >= DuplicatorTable::kCapacity)
    return false;
  table.ids[table.count] = classId;
  table.copies[table.count] = copy;
  ++table.count;
  return true;
}

CopyFunction findDuplicator(int32_t classId) {
  const DuplicatorTable& table = duplicators();
  for (int32_t i = 0; i < table.count; ++i)
    if (table.ids[i] == classId) return table.copies[i];
  return nullptr;
}

// Replaces the whole set at once, so a hook left null in installed is switched off even if it was
// set before. References from getSceneGraphHooks see the new set.
void setSceneGraphHooks(const SceneGraphHooks& installed) { hooks() = installed; }

const SceneGraphHooks& getSceneGraphHooks() { return hooks(); }

// ---- construction ----------------------------------------------------------------

QVBaseImpl::QVBaseImpl() = default;

// The copy refers to the same track objects and the same attached object; neither is duplicated.
// The base class is not named here, so it is default-constructed instead of taking over state from
// the source.
QVBaseImpl::QVBaseImpl(const QVBaseImpl* source)
    : m_animTracks(source->m_animTracks),
      m_userID(source->m_userID),
      m_animationEnabled(source->m_animationEnabled),
      m_attachedObject(source->m_attachedObject) {}

QVBaseImpl::~QVBaseImpl() = default;

int32_t QVBaseImpl::getO3DType() const { return O3D_QVBase; }

// ---- search ------------------------------------------------------------------------

boost::intrusive_ptr<QVBaseImpl> QVBaseImpl::find(int32_t userID) {
  // The object itself is tested before its tracks, which are searched from last to first, each
  // with whatever its own find reaches. With repeated ids the first match in that order wins.
  if (m_userID == userID) return boost::intrusive_ptr<QVBaseImpl>(this);
  for (int32_t i = m_animTracks.length() - 1; i >= 0; --i) {
    boost::intrusive_ptr<QVBaseImpl> found = m_animTracks[i].first->find(userID);
    if (found) return found;
  }
  return nullptr;
}

// Looks below this object without testing the object itself. A track listed under two channels is
// added and counted once, but its own findAll still runs for each entry.
int32_t QVBaseImpl::findAll(int32_t typeMask, QVBaseArray& found) {
  int32_t added = 0;
  for (int32_t i = m_animTracks.length() - 1; i >= 0; --i) {
    AnimationTrackImpl* track = m_animTracks[i].first.get();
    if (isOfClass(track->getO3DType(), typeMask) && appendUnique(found, track)) ++added;
    added += track->findAll(typeMask, found);
  }
  return added;
}

// Pass null to learn the count alone. The count covers list entries, so a track on two channels
// counts twice.
int32_t QVBaseImpl::getReferences(QVBaseArray* references) {
  int32_t count = m_animTracks.length();
  if (references != nullptr)
    for (int32_t i = count - 1; i >= 0; --i) appendReferenceTo(*references, m_animTracks[i].first.get());
  return count;
}

// ---- animation -------------------------------------------------------------------

bool QVBaseImpl::isCompatible(AnimationTrackImpl*) const { return false; }

// The base has no properties to set; animateImpl passes sampled values here, so this is where a
// derived class receives them.
int32_t QVBaseImpl::updateProperty(int32_t, const float*, int32_t) { return 0; }

// With animation off or no tracks nothing can change the object, hence the infinite validity.
// Otherwise the sampler walks the sorted list, where tracks for one property stand next to each
// other.
int32_t QVBaseImpl::animateImpl(int32_t worldTime) {
  if (!m_animationEnabled || m_animTracks.length() == 0) return QV_VALIDITY_INFINITE;
  return KeyframeSampler::walk(m_animTracks, worldTime, [this](int32_t property, const float* values, int32_t count) {
    updateProperty(property, values, count);
  });
}

namespace {

// The objects animate walks on from a group or a skinned mesh; out of line,
// so that animating any other object saves no registers for it.
[[gnu::noinline]] int32_t animateBelow(QVBaseImpl* object, int32_t id, int32_t worldTime, int32_t validity) {
  // Takes the object's own validity and lowers it to the smallest one found below: with 500 here
  // and children at 200 and 900 the result is 200.
  const SceneGraphHooks& graph = hooks();
  if (isOfClass(id, O3D_Set)) {
    if (graph.childCount != nullptr && graph.childAt != nullptr) {
      int32_t children = graph.childCount(object);
      for (int32_t i = 0; i < children; ++i) {
        // childAt checks i against the current count: an animated property
        // may have changed the group.
        boost::intrusive_ptr<QVBaseImpl> child(graph.childAt(object, i));
        // The smart pointer keeps the child alive during its own animate, even if the group lets
        // go of it meanwhile. Disabled children are skipped and do not affect the validity.
        if (child && child->isAnimationEnabled()) {
          int32_t childValidity = child->animate(worldTime);
          if (childValidity < validity) validity = childValidity;
        }
      }
    }
  } else if (isOfClass(id, O3D_SkinnedMesh) && graph.skeleton != nullptr) {
    boost::intrusive_ptr<QVBaseImpl> skeleton(graph.skeleton(object));
    if (skeleton && skeleton->isAnimationEnabled()) {
      int32_t skeletonValidity = skeleton->animate(worldTime);
      if (skeletonValidity < validity) validity = skeletonValidity;
    }
  }
  return validity;
}

}  // namespace

// Turning animation off on an object also stops everything below it, as the descent is not
// reached. The object's own tracks run first, so changes they make to the group are in place when
// its children are visited.
int32_t QVBaseImpl::animate(int32_t worldTime) {
  if (!m_animationEnabled) return QV_VALIDITY_INFINITE;
  int32_t validity = animateImpl(worldTime);
  int32_t id = getO3DType();
  if (!isOfClass(id, O3D_Set) && !isOfClass(id, O3D_SkinnedMesh)) return validity;
  return animateBelow(this, id, worldTime, validity);
}

// ---- track list ------------------------------------------------------------------

void QVBaseImpl::addAnimationTrack(const boost::intrusive_ptr<AnimationTrackImpl>& track, int32_t channel) {
  AnimationTrackImpl* animationTrack = track.get();
  QV_REQUIRE(animationTrack != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("animationTrack == 0"));
  KeyframeChainImpl* kfs = animationTrack->getKeyframeSequence();
  QV_REQUIRE(channel >= 0 && channel < kfs->getChannelCount(), KW_OZM_EXCEPTION_NULL_POINTER,
             failedCheck("channel < 0 || (channel >= kfs->getChannelCount())"));

  // The same track may appear several times with different channels; an identical pair of track
  // and channel is refused.
  int32_t entries = m_animTracks.length();
  for (int32_t i = 0; i < entries; ++i)
    QV_REQUIRE(m_animTracks[i].first.get() != animationTrack || m_animTracks[i].second != channel,
               KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT, failedCheck("m_animTracks.find(animationPair)"));
  QV_REQUIRE(isCompatible(animationTrack), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("!isCompatible(animationTrack.get())"));

  int32_t prop = animationTrack->getTargetProperty();
  int32_t num = kfs->getComponentCount();
  int32_t position = 0;
  // Stops at the first larger property, so the new entry goes after those with the same one: into
  // 3, 5, 5, 9 a further 5 enters at position 3. Each entry for that property is passed on the way
  // and must have the same component count.
  for (; position < entries; ++position) {
    AnimationTrackImpl* at = m_animTracks[position].first.get();
    int32_t at_prop = at->getTargetProperty();
    if (at_prop > prop) break;
    int32_t at_num = at->getKeyframeSequence()->getComponentCount();
    QV_REQUIRE(at_prop != prop || at_num == num, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
               failedCheck("at_prop == prop && (at_num != num)"));
  }

  m_animTracks.reallocate(entries + 1);
  // Shifts from the end, since moving upwards from position would overwrite entries not yet
  // copied.
  for (int32_t i = entries; i > position; --i) m_animTracks[i] = m_animTracks[i - 1];
  m_animTracks[position].first = track;
  m_animTracks[position].second = channel;
}

// Replaces the entire list; a count of 0 empties it. Each new entry gets channel 0.
void QVBaseImpl::addAnimationTracks(AnimationTrackImpl* const* tracks, int32_t count) {
  // The new list is built aside and only then replaces the old one, so a
  // refused track leaves the object as it was. Null tracks are refused here
  // rather than crashing the next animate.
  QV_REQUIRE(count >= 0 && (count <= 0 || tracks != 0), KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
             failedCheck("count < 0 || (count > 0 && tracks == 0)"));
  for (int32_t i = 0; i < count; ++i)
    QV_REQUIRE(tracks[i] != 0, KW_OZM_EXCEPTION_NULL_POINTER, failedCheck("tracks[i] == 0"));

  com_Array<AnimationPair> sorted;
  if (count > 0) sorted.allocate(count);
  // An insertion sort: the first filled entries of sorted are in order before each round. Tracks
  // with equal properties keep their order from the input, so properties 7, 3, 7 become 3, 7, 7
  // with the first 7 still ahead.
  for (int32_t filled = 0; filled < count; ++filled) {
    AnimationTrackImpl* track = tracks[filled];
    int32_t prop = track->getTargetProperty();
    int32_t num = track->getKeyframeSequence()->getComponentCount();
    int32_t position = 0;
    for (; position < filled; ++position) {
      AnimationTrackImpl* at = sorted[position].first.get();
      int32_t at_prop = at->getTargetProperty();
      if (at_prop > prop) break;
      int32_t at_num = at->getKeyframeSequence()->getComponentCount();
      QV_REQUIRE(at_prop != prop || at_num == num, KW_OZM_EXCEPTION_ILLEGAL_ARGUMENT,
                 failedCheck("at_prop == prop && (at_num != num)"));
    }
    for (int32_t i = filled; i > position; --i) sorted[i] = sorted[i - 1];
    sorted[position].first = track;
    sorted[position].second = 0;
  }
  m_animTracks = sorted;
}

// Drops the track under each of its channels and closes the gaps in place, keeping the sorted
// order. The pointer is compared but not dereferenced, so it does not matter if the list held the
// last reference. A track that is not in the list changes nothing.
void QVBaseImpl::removeAnimationTrack(AnimationTrackImpl* track) {
  int32_t entries = m_animTracks.length();
  int32_t kept = 0;
  for (int32_t i = 0; i < entries; ++i) {
    if (m_animTracks[i].first.get() == track) continue;
    if (kept != i) m_animTracks[kept] = m_animTracks[i];
    ++kept;
  }
  if (kept == entries) return;
  if (kept == 0)
    m_animTracks.free();
  else
    m_animTracks.reallocate(kept);
}

boost::intrusive_ptr<AnimationTrackImpl> QVBaseImpl::getAnimationTrack(int32_t trackIndex) const {
  QV_REQUIRE(trackIndex >= 0 && trackIndex < m_animTracks.length(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("trackIndex < 0 || trackIndex >= m_animTracks.length()"));
  return m_animTracks[trackIndex].first;
}

int32_t QVBaseImpl::getAnimationTrackChannel(int32_t trackIndex) const {
  QV_REQUIRE(trackIndex >= 0 && trackIndex < m_animTracks.length(), KW_OZM_EXCEPTION_INDEX_OUT_OF_RANGE,
             failedCheck("trackIndex < 0 || trackIndex >= m_animTracks.length()"));
  return m_animTracks[trackIndex].second;
}

// ---- events --------------------------------------------------------------------

void QVBaseImpl::_findAnimationEvents(int32_t from, int32_t to, int32_t, AnimationEventArray* events, int32_t& count) {
  // count is carried in and out and not reset here, so several objects can add to one search. It
  // also grows when events is null or already full, which tells the caller how much room is
  // needed.
  int32_t entries = m_animTracks.length();
  for (int32_t i = 0; i < entries; ++i) {
    AnimationTrackImpl* track = m_animTracks[i].first.get();
    AnimatorImpl* animator = track->getController();
    if (animator == nullptr) continue;
    KeyframeChainImpl* chain = track->getKeyframeSequence();
    const ozm_Vector<KeyframeChainImpl::Event>& chainEvents = chain->getEvents();
    float speed = animator->getSpeed();
    float refSequenceTime = animator->getRefSequenceTime();
    int64_t refWorldTime = animator->getRefWorldTime();

    bool looping = chain->isLooping();
    int32_t s0 = 0;
    int32_t s1 = 0;
    if (looping) {
      int32_t duration = chain->getDuration();
      // A looping chain without a duration cannot be sampled either; its
      // events have no place in sequence time (and the modulo would divide
      // by zero).
      if (duration <= 0) continue;
      // Maps both ends of the window from world time to sequence time. With duration 1000, speed 1
      // and zero references, 900 to 1100 gives s0 = 900 and s1 = 100.
      s0 = ozm_floatToInt(refSequenceTime + speed * float(int64_t(from) - refWorldTime)) % duration;
      s1 = ozm_floatToInt(refSequenceTime + speed * float(int64_t(to) - refWorldTime)) % duration;
    }

    // Runs backwards because the insertion puts a new record ahead of those with an equal key;
    // events of one chain at the same time so end up in chain order.
    for (int32_t e = chainEvents.size() - 1; e >= 0; --e) {
      int32_t eventTime = chainEvents[e].first;
      int32_t eventID = chainEvents[e].second;
      bool qualifies;
      int32_t key;
      if (looping) {
        // When s0 is not below s1 the window passes the end of the loop, and in the example above
        // events at 950 and at 50 both match. Equal ends take this branch too, so a window of
        // exactly one duration matches each event.
        qualifies = s0 < s1 ? (s0 <= eventTime && eventTime <= s1) : (eventTime >= s0 || eventTime <= s1);
        // Looping chains report sequence time, the others world time, and the results are sorted
        // by that key.
        key = eventTime;
      } else {
        // Back to world time, in 64 bits so that a far event cannot wrap
        // into the window.
        int64_t w = refWorldTime + ozm_floatToInt((float(eventTime) - refSequenceTime) / speed);
        qualifies = from <= w && w <= to;
        key = int32_t(w);  // within [from, to] when it qualifies
      }
      if (!qualifies) continue;
      // The insertion needs the number of records already stored, so count goes up afterwards.
      if (events != nullptr) _insertAnimationEvent(key, eventID, track, this, *events, count);
      ++count;
    }
  }
}

void QVBaseImpl::_insertAnimationEvent(int32_t key, int32_t eventID, AnimationTrackImpl* track, QVBaseImpl* object,
                                       AnimationEventArray& events, int32_t count) {
  // Once the array is full, further events are dropped here while the caller keeps counting them.
  if (count < 0 || count >= events.length()) return;
  int32_t position = count;
  for (int32_t i = 0; i < count; ++i) {
    if (events[i] && events[i]->getTime() >= key) {
      position = i;
      break;
    }
  }
  // The record past the filled entries is reused when the caller passes the
  // same array again; the search allocates only on first use.
  boost::intrusive_ptr<AnimationEventImpl> record = events[count];
  if (!record) record = makeObject<AnimationEventImpl>();
  // The shift overwrites the slot at count; the local record pointer keeps that object alive until
  // it is stored again at position.
  for (int32_t i = count; i > position; --i) events[i] = events[i - 1];
  events[position] = record;
  record->set(eventID, object, key, track);
}

// ---- duplicate -----------------------------------------------------------------

boost::intrusive_ptr<QVBaseImpl> QVBaseImpl::duplicateInternal() const {
  // A class without a registered copy function yields null, which duplicate passes on.
  CopyFunction copy = findDuplicator(getO3DType());
  if (copy == nullptr) return nullptr;
  return boost::intrusive_ptr<QVBaseImpl>(copy(this));
}

// References are adjusted after the copy is complete, because updateReferences walks the copy's
// own children and skeleton.
boost::intrusive_ptr<QVBaseImpl> QVBaseImpl::duplicate() const {
  boost::intrusive_ptr<QVBaseImpl> copy = duplicateInternal();
  if (copy) updateReferences(copy.get());
  return copy;
}

// Children of a group are handled by recursion, while a skinned mesh continues the loop with its
// skeleton. A null child or skeleton simply ends the walk.
void QVBaseImpl::updateReferences(QVBaseImpl* copy) {
  const SceneGraphHooks& graph = hooks();
  QVBaseImpl* node = copy;
  while (node != nullptr) {
    int32_t id = node->getO3DType();
    // The stencil carries the scene-node bits without being a node.
    if (!isOfClass(id, O3D_SceneNode) || id == O3D_Stencil) return;
    if (graph.retargetAlignment != nullptr) graph.retargetAlignment(node);
    if (isOfClass(id, O3D_Set)) {
      if (graph.childCount != nullptr && graph.childAt != nullptr)
        for (int32_t i = graph.childCount(node) - 1; i >= 0; --i) updateReferences(graph.childAt(node, i));
      // Done once the children have had their own references updated.
      if (id == O3D_Scene && graph.retargetActiveCamera != nullptr) graph.retargetActiveCamera(node);
      return;
    }
    if (id != O3D_SkinnedMesh || graph.skeleton == nullptr) return;
    node = graph.skeleton(node);
  }
}

}  // namespace qv
