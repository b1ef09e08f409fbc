#pragma once

#include <cstdint>

#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class m3g_AnimationTrack;

// Animation property codes shared by every animatable class.
enum m3g_Property : int32_t {
  m3g_ALPHA = 256,
  m3g_AMBIENT_COLOR = 257,
  m3g_COLOR = 258,
  m3g_CROP = 259,
  m3g_DENSITY = 260,
  m3g_DIFFUSE_COLOR = 261,
  m3g_EMISSIVE_COLOR = 262,
  m3g_FAR_DISTANCE = 263,
  m3g_FIELD_OF_VIEW = 264,
  m3g_INTENSITY = 265,
  m3g_MORPH_WEIGHTS = 266,
  m3g_NEAR_DISTANCE = 267,
  m3g_ORIENTATION = 268,
  m3g_PICKABILITY = 269,
  m3g_SCALE = 270,
  m3g_SHININESS = 271,
  m3g_SPECULAR_COLOR = 272,
  m3g_SPOT_ANGLE = 273,
  m3g_SPOT_EXPONENT = 274,
  m3g_TRANSLATION = 275,
  m3g_VISIBILITY = 276,
};

// Class bits: what kind of scene object this is, tested by the renderer, the
// loader and the game. Meshes of every kind must be recognised by all three
// values (34, 18, 10): the skinned and morphing meshes lack the mesh bit.
enum m3g_ClassBits : int32_t {
  m3g_BITS_GENERAL = 1,
  m3g_BITS_NODE = 2,
  m3g_BITS_GROUP = 6,
  m3g_BITS_SKINNED_MESH = 10,
  m3g_BITS_MORPHING_MESH = 18,
  m3g_BITS_MESH = 34,
  m3g_BITS_LIGHT = 66,
  m3g_BITS_WORLD = 134,
  m3g_BITS_SPRITE = 258,
  m3g_BITS_CAMERA = 514,
};

// "Never changes again" for animation validities.
constexpr int32_t m3g_NEVER = 2147483647;

// Root of every scene object: the user id by which objects are found, the
// object's animation tracks (sorted by target property) and the walks every
// class extends (find, animate, dump, duplicate).
class m3g_Object3D : public mid_Object {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  ~m3g_Object3D() override;

  // The first object with this user id (this object, then its tracks;
  // subclasses go on into what they hold), as a counted reference in `out`,
  // or null.
  virtual void find(int32_t userId, m3g_Object3D** out);
  // Applies every track at `worldTime`; returns the milliseconds until the
  // result changes. The caller sets *handled to 1; a property the object
  // cannot apply clears it.
  virtual int32_t animate(int32_t worldTime, uint8_t* handled);
  virtual bool isCompatible(const m3g_AnimationTrack* track) const;
  // Receives an animated value; the base knows no property and clears
  // *handled.
  virtual void updateProperty(int32_t property, const float* values, int32_t componentCount, uint8_t* handled);
  virtual void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled);
  virtual int32_t getClassBits() const;
  // A copy in `out` (null for classes that are shared, not copied).
  virtual void duplicateImpl(m3g_Object3D** out) = 0;

  // duplicateImpl, then the duplicate table is emptied.
  void duplicate(m3g_Object3D** out);

  void addAnimationTrack(m3g_AnimationTrack* track);
  void setAnimationTracks(m3g_AnimationTrack* const* tracks, int32_t count);
  void removeAnimationTrack(m3g_AnimationTrack* track);
  void getAnimationTrack(int32_t index, m3g_AnimationTrack** out);
  int32_t getAnimationTrackCount() const { return m_tracks.size(); }

  // The table of {source, copy} pairs that a duplicate operation fills so
  // that references inside a copied subtree can be pointed at the copies.
  // Both sides are counted while the operation runs.
  static void registerDuplicate(m3g_Object3D* source, m3g_Object3D* copy);
  static void findDuplicate(const m3g_Object3D* source, m3g_Object3D** out);
  static void clearDuplicates();
  static int32_t getDuplicateCount();

  // Written directly by the scene loader.
  int32_t userId = 0;

 protected:
  m3g_Object3D() = default;
  // For duplicates: the same user id and the same track objects (shared).
  m3g_Object3D(const m3g_Object3D& source);

  // The tracks' own user ids, after this object's.
  void findSelfOrTrack(int32_t userId, m3g_Object3D** out);
  // The line every dump writes: indent, `text` (already formatted), the
  // track count when there are tracks.
  void dumpLine(int32_t indent, const char* text) const;

 private:
  // Places `track` into the sorted run [0, placed): before the first track
  // of a greater property. False (IllegalArgumentException) when a track
  // of the same property has another component count.
  bool placeTrack(m3g_AnimationTrack* track, int32_t placed);

  // Counted references to m3g_AnimationTrack objects, stored through a base
  // that is complete here so the vector can count them. The storage is
  // freed whenever the list becomes empty.
  com_Vector<mid_Object*> m_tracks;
};
