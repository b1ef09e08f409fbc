// The field's kick positions: named cameras with their keeper and ball
// spots, numbered in groups ("_1_01", "_1_02", "_2_01", ...), chosen in order
// or at random within a group; and the shot targets, numbered the same way.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <string>

#include "qv_Camera.h"
#include "qv_Scene.h"
#include "qv_SceneNode.h"
#include "qv_Set.h"

class FieldVisual;

// "_<group + 1>_<index + 1, two digits>".
std::string kickSuffix(int32_t group, int32_t index);

class KickPositionEnumerator {
 public:
  // Makes the position (group, index) current when its camera exists and is
  // a camera, and logs "Selected kick point <suffix>"; otherwise false and
  // the previous position stays.
  bool applyKickPosition();
  bool apply() { return applyKickPosition(); }

  boost::intrusive_ptr<qv::SetImpl> root;
  int32_t group = 0;
  int32_t index = 0;
  boost::intrusive_ptr<qv::CameraImpl> camera;
  boost::intrusive_ptr<qv::SceneNodeImpl> keeperSpot;
  boost::intrusive_ptr<qv::SceneNodeImpl> ballSpot;
};

class TargetGroupedEnumerator {
 public:
  // The group node "target_place<suffix>", logged as "Selected target
  // <name>"; false when there is none.
  bool apply();

  boost::intrusive_ptr<qv::SetImpl> root;
  int32_t group = 0;
  int32_t index = 0;
  boost::intrusive_ptr<qv::SetImpl> targetPlace;
};

// Flat indices count positions group by group. A group ends at its first
// missing index, the whole list at the first group without index 0.
template <class E>
class KickPositions {
 public:
  explicit KickPositions(E* enumerator) : enumerator(enumerator) {}

  // Walks from the first position n steps; false past the last.
  bool applyKickPosition(int32_t n);
  // A random position of group g other than `exclude` (an index within the
  // group; -1 for none) when the group has more than one; false when the
  // group does not exist. The flat index follows the choice.
  bool selectKickPositionFromGroupRandom(int32_t g, int32_t exclude);

  // One step forward: the next index, or the next group's first; false
  // past the last position.
  bool advance();

  E* enumerator;
  int32_t flatIndex = -1;

 private:
  void first();
};

extern template class KickPositions<KickPositionEnumerator>;
extern template class KickPositions<TargetGroupedEnumerator>;

// Each game mode's kick positions on the field.
class FieldGameplay {
 public:
  explicit FieldGameplay(FieldVisual* visual) : visual(visual) {}
  FieldGameplay(const FieldGameplay&) = delete;
  FieldGameplay& operator=(const FieldGameplay&) = delete;

  // The scene's active camera, "penalty_point" and "keeper_position", then
  // the first position.
  void reset();
  void setKickPosition(int32_t n);
  // Wraps to the first after the last.
  void selectKickPositionNext();
  // Stops at the first.
  void selectKickPositionPrev();
  // A random position of the next group, or of the last group again.
  void selectKickPositionNextGroupRandom();
  // Another position of the current group.
  void selectKickPositionCurrentGroupRandom();

  boost::intrusive_ptr<qv::CameraImpl> camera;
  boost::intrusive_ptr<qv::SceneNodeImpl> keeperSpot;
  boost::intrusive_ptr<qv::SceneNodeImpl> ballSpot;
  FieldVisual* visual;
  KickPositionEnumerator enumerator;
  KickPositions<KickPositionEnumerator> positions{&enumerator};

 private:
  void useScene();
  void takeCurrent();
  // Position n, or the first when there is none of that number.
  void selectFlatOrFirst(int32_t n);
};
