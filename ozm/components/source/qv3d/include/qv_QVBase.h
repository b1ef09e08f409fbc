// The engine object base (the role of the M3G Object3D): user id, animation
// tracks, the class id by which the engine tests types, and the generic
// graph operations find, findAll, getReferences, animate and duplicate.
#pragma once

#include <cstdint>

#include <boost/intrusive_ptr.hpp>

#include "com_Array.h"
#include "qv_ClassId.h"
#include "qv_MemoryObjectBase.h"

namespace qv {

class AnimationEventImpl;
class AnimationTrackImpl;
class QVBaseImpl;

typedef com_Array<boost::intrusive_ptr<QVBaseImpl>> QVBaseArray;
typedef com_Array<boost::intrusive_ptr<AnimationEventImpl>> AnimationEventArray;

// Validity of an animated value that never changes again.
constexpr int32_t QV_VALIDITY_INFINITE = 0x7FFFFFFF;

// The name hash of user ids: scene files store ids made this way and the
// games find named nodes by it. An empty (or null) name gives 0; the result
// lies in 0 .. 2^30 - 1.
int32_t makeIdByString(const char* name);

class QVBaseImpl : public MemoryObject {
 public:
  typedef com_Pair<boost::intrusive_ptr<AnimationTrackImpl>, int32_t> AnimationPair;

  QVBaseImpl();
  // The copy used by duplicate: shares the tracks (one more reference each)
  // and the attached object, copies the user id and the animation switch.
  explicit QVBaseImpl(const QVBaseImpl* source);
  QVBaseImpl(const QVBaseImpl&) = delete;
  QVBaseImpl& operator=(const QVBaseImpl&) = delete;
  ~QVBaseImpl() override;

  virtual int32_t getO3DType() const;
  // This object when its user id matches, else the first match among the
  // objects it refers to; null when none.
  virtual boost::intrusive_ptr<QVBaseImpl> find(int32_t userID);
  // Appends the objects reachable from this one (never the object itself)
  // whose class matches typeMask, each at most once; returns how many.
  virtual int32_t findAll(int32_t typeMask, QVBaseArray& found);
  // Number of referenced objects; with an array, they are also appended.
  virtual int32_t getReferences(QVBaseArray* references);
  // Applies this object's own tracks; returns the validity.
  virtual int32_t animateImpl(int32_t worldTime);
  // Collects the keyframe events between two world times into the
  // preallocated events array (its length is its capacity); count grows by
  // every qualifying event, also those that did not fit.
  virtual void _findAnimationEvents(int32_t from, int32_t to, int32_t unused, AnimationEventArray* events,
                                    int32_t& count);
  virtual bool isCompatible(AnimationTrackImpl* track) const;
  // Applies an animated value; 1 when applied, 0 for a property this class
  // does not have.
  virtual int32_t updateProperty(int32_t property, const float* values, int32_t count);

  int32_t getUserID() const { return m_userID; }
  void setUserID(int32_t userID) { m_userID = userID; }
  void setUserIDFromName(const char* name) { m_userID = makeIdByString(name); }
  boost::intrusive_ptr<QVBaseImpl> findByName(const char* name) { return find(makeIdByString(name)); }

  bool isAnimationEnabled() const { return m_animationEnabled != 0; }
  void setAnimationEnabled(bool enabled) { m_animationEnabled = enabled ? 1 : 0; }

  // An object kept alive with this one and shared by its copies; the engine
  // itself never sets one.
  const boost::intrusive_ptr<MemoryObject>& getAttachedObject() const { return m_attachedObject; }
  void setAttachedObject(const boost::intrusive_ptr<MemoryObject>& object) { m_attachedObject = object; }

  // Animates this object (and, for groups, its children; for skinned
  // meshes, the skeleton) at worldTime; returns for how long the animated
  // values stay as they are, QV_VALIDITY_INFINITE meaning for ever.
  int32_t animate(int32_t worldTime);

  // Attaches a track on a channel of its keyframe chain. The list stays
  // sorted by target property, a new track going after those of the same
  // property; tracks on one property must agree on the component count.
  void addAnimationTrack(const boost::intrusive_ptr<AnimationTrackImpl>& track, int32_t channel);
  // Replaces the whole list by the given tracks, each on channel 0.
  void addAnimationTracks(AnimationTrackImpl* const* tracks, int32_t count);
  // Removes every entry of the track (on any channel); an unknown track is
  // ignored.
  void removeAnimationTrack(AnimationTrackImpl* track);
  boost::intrusive_ptr<AnimationTrackImpl> getAnimationTrack(int32_t index) const;
  int32_t getAnimationTrackChannel(int32_t index) const;
  int32_t getAnimationTrackCount() const { return m_animTracks.length(); }

  // A copy of this object graph (each class's copy constructor decides what
  // is copied deeply and what is shared), or null for classes that are not
  // copied.
  boost::intrusive_ptr<QVBaseImpl> duplicate() const;
  // The copy of this one object, or null.
  boost::intrusive_ptr<QVBaseImpl> duplicateInternal() const;
  // Re-points the references inside a duplicated scene-graph tree at the
  // copies (alignment references, a world's active camera, a skinned mesh's
  // skeleton subtree).
  static void updateReferences(QVBaseImpl* copy);

  // Inserts one event into the key-sorted prefix [0, count) of events. When
  // the array is full nothing is stored. Records of the array are reused.
  static void _insertAnimationEvent(int32_t key, int32_t eventID, AnimationTrackImpl* track, QVBaseImpl* object,
                                    AnimationEventArray& events, int32_t count);

 protected:
  // Sorted by the tracks' target property; equal properties in the order
  // they were added. The array owns its storage and one reference per track.
  com_Array<AnimationPair> m_animTracks;
  int32_t m_userID = 0;
  uint8_t m_animationEnabled = 1;
  boost::intrusive_ptr<MemoryObject> m_attachedObject;
};

// ---- duplicate ---------------------------------------------------------------

// Makes the copy of one object (with its class's copy-from-pointer
// constructor), or throws.
typedef QVBaseImpl* (*CopyFunction)(const QVBaseImpl* source);

template <class T>
QVBaseImpl* copyObject(const QVBaseImpl* source) {
  return factory<T>::make(static_cast<const T*>(source));
}

// Each copied class registers its copy under its class id when its unit is
// linked (see DuplicatorRegistration). Ids the engine never copies (the
// abstract bases, blender, stencil, shaders, shader programs and uniforms,
// cube images, texture combiners) are refused, so their duplicate stays
// null; so is a second registration of an id. Registration happens during
// static initialisation, before any thread duplicates.
bool registerDuplicator(int32_t classId, CopyFunction copy);
// The copy function of a class id, or null.
CopyFunction findDuplicator(int32_t classId);

struct DuplicatorRegistration {
  DuplicatorRegistration(int32_t classId, CopyFunction copy) { registerDuplicator(classId, copy); }
};

// ---- scene-graph hooks -----------------------------------------------------------

// The object base walks groups (animate) and fixes references in duplicated
// trees (updateReferences) without knowing the scene-graph classes; those
// install these hooks when their units are linked. Until then no object
// with the scene-node bits exists that needs them, and a null hook means
// "nothing to do".
struct SceneGraphHooks {
  // Group (class O3D_Set): the number of children.
  int32_t (*childCount)(QVBaseImpl* group) = nullptr;
  // Group: child at index; an index at or past the count throws type 3.
  QVBaseImpl* (*childAt)(QVBaseImpl* group, int32_t index) = nullptr;
  // Skinned mesh: its skeleton group, or null.
  QVBaseImpl* (*skeleton)(QVBaseImpl* skinnedMesh) = nullptr;
  // Scene node: replaces each set alignment reference by that node's link
  // to its newest copy.
  void (*retargetAlignment)(QVBaseImpl* node) = nullptr;
  // World: replaces the active camera (when set) by the camera's newest
  // copy; a camera without a copy throws type 6.
  void (*retargetActiveCamera)(QVBaseImpl* world) = nullptr;
};

void setSceneGraphHooks(const SceneGraphHooks& hooks);
const SceneGraphHooks& getSceneGraphHooks();

}  // namespace qv
