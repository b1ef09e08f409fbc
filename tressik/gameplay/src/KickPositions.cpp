/*
 * Finds numbered kick positions and shot targets by node name and steps through them. An
 * enumerator holds a group and index and looks up the matching nodes; KickPositions moves that
 * pair and learns where groups end from failed lookups, as no counts are stored. FieldGameplay
 * sets the scene root before each walk, then copies the enumerator's nodes into its own members
 * for the game mode to read.
 */
#include "KickPositions.h"

#include <cstdio>
#include <cstdlib>

#include "FieldVisual.h"
#include "qv_ClassId.h"

namespace {

boost::intrusive_ptr<qv::SceneNodeImpl> sceneNode(qv::SetImpl& root, const std::string& name) {
  boost::intrusive_ptr<qv::QVBaseImpl> node = root.findByName(name.c_str());
  // The class is checked before the static_cast, so a node of another kind that bears the name
  // yields null rather than a bad pointer.
  if (!node || !qv::isOfClass(node->getO3DType(), qv::O3D_SceneNode)) return nullptr;
  return boost::intrusive_ptr<qv::SceneNodeImpl>(static_cast<qv::SceneNodeImpl*>(node.get()));
}

}  // namespace

std::string kickSuffix(int32_t group, int32_t index) {
  char suffix[32];
  // Counters start at 0 and names at 1: group 0, index 4 gives "_1_05".
  std::snprintf(suffix, sizeof suffix, "_%d_%02d", int(group + 1), int(index + 1));
  return suffix;
}

bool KickPositionEnumerator::applyKickPosition() {
  if (!root) return false;
  const std::string suffix = kickSuffix(group, index);
  boost::intrusive_ptr<qv::QVBaseImpl> found = root->findByName(("Camera" + suffix).c_str());
  // Tested before any member is assigned, so a failed lookup keeps the previous camera and spots.
  // The spots themselves may come back null and the position still counts.
  if (!found || !qv::isOfClass(found->getO3DType(), qv::O3D_Camera)) return false;
  camera = static_cast<qv::CameraImpl*>(found.get());
  keeperSpot = sceneNode(*root, "keeper_position" + suffix);
  ballSpot = sceneNode(*root, "ball_place" + suffix);
  std::printf("Selected kick point %s\n", suffix.c_str());
  return true;
}

bool TargetGroupedEnumerator::apply() {
  // Cleared first: unlike a kick position, a failed target leaves none selected.
  targetPlace.reset();
  if (!root) return false;
  const std::string name = "target_place" + kickSuffix(group, index);
  boost::intrusive_ptr<qv::QVBaseImpl> found = root->findByName(name.c_str());
  if (found && qv::isOfClass(found->getO3DType(), qv::O3D_Set)) targetPlace = static_cast<qv::SetImpl*>(found.get());
  if (!targetPlace) return false;
  std::printf("Selected target %s\n", name.c_str());
  return true;
}

template <class E>
void KickPositions<E>::first() {
  enumerator->group = 0;
  enumerator->index = 0;
}

template <class E>
bool KickPositions<E>::advance() {
  // From "_1_03" this tries "_1_04", then "_2_01". When both fail, group and index stay on the
  // missing "_2_01", so callers must start again from first() to get back to a real position.
  ++enumerator->index;
  if (enumerator->apply()) return true;
  enumerator->index = 0;
  ++enumerator->group;
  return enumerator->apply();
}

template <class E>
bool KickPositions<E>::applyKickPosition(int32_t n) {
  first();
  if (!enumerator->apply()) {
    // The first group may start late; whether it does is not checked here.
    enumerator->index = 0;
    ++enumerator->group;
    enumerator->apply();
  }
  for (int32_t step = 0; step < n; ++step)
    if (!advance()) return false;
  return true;
}

template <class E>
bool KickPositions<E>::selectKickPositionFromGroupRandom(int32_t g, int32_t exclude) {
  first();
  // A field without a first position has no group 0 either.
  bool found = enumerator->apply();
  while (enumerator->group != g) {
    if (!advance()) return false;
    found = true;
  }
  if (!found) return false;
  // The enumerator stands on the group's first position, hence 1. Counting runs on past the
  // group's end, which is why the choice is reached by a second walk below.
  int32_t count = 1;
  while (advance() && enumerator->group == g) ++count;
  int32_t choice;
  if (count > 1 && exclude >= 0) {
    // Uniform among the others: the excluded one's draw goes to the last.
    const int32_t r = std::rand() % (count - 1);
    // With 5 positions and 2 excluded, r is 0 to 3 and a 2 becomes 4, so 0, 1, 3 and 4 are equally
    // likely.
    choice = r == exclude ? count - 1 : r;
  } else {
    choice = std::rand() % count;
  }
  first();
  // Counts the steps of the second walk. If group 0 has 3 positions, index 2 of group 1 ends at
  // flat index 5.
  flatIndex = 0;
  enumerator->apply();
  while (enumerator->group != g || enumerator->index != choice) {
    if (!advance()) return false;
    ++flatIndex;
  }
  return true;
}

// The member templates are defined in this source and declared extern in the header, so another
// enumerator type needs its own line here.
template class KickPositions<KickPositionEnumerator>;
template class KickPositions<TargetGroupedEnumerator>;

// Read anew before each selection, so a changed scene is picked up. Without a visual the root is
// null and every lookup fails.
void FieldGameplay::useScene() { enumerator.root = visual != nullptr ? visual->scene : nullptr; }

void FieldGameplay::takeCurrent() {
  camera = enumerator.camera;
  keeperSpot = enumerator.keeperSpot;
  ballSpot = enumerator.ballSpot;
}

void FieldGameplay::reset() {
  useScene();
  positions.flatIndex = -1;
  enumerator.camera.reset();
  enumerator.keeperSpot.reset();
  enumerator.ballSpot.reset();
  if (enumerator.root) {
    // The active camera and the unnumbered spots are fallbacks: they remain current if the scene
    // has no numbered cameras. The cast relies on the root being a scene.
    enumerator.camera = static_cast<qv::SceneImpl&>(*enumerator.root).getActiveCamera();
    enumerator.ballSpot = sceneNode(*enumerator.root, "penalty_point");
    enumerator.keeperSpot = sceneNode(*enumerator.root, "keeper_position");
  }
  takeCurrent();
  selectKickPositionNext();
}

void FieldGameplay::setKickPosition(int32_t n) {
  useScene();
  positions.flatIndex = n;
  positions.applyKickPosition(n);
  takeCurrent();
}

void FieldGameplay::selectFlatOrFirst(int32_t n) {
  useScene();
  positions.flatIndex = n;
  // After the last of 10 positions, 10 is asked for, fails, and the selection returns to 0.
  if (!positions.applyKickPosition(positions.flatIndex)) {
    positions.flatIndex = 0;
    positions.applyKickPosition(0);
  }
  takeCurrent();
}

void FieldGameplay::selectKickPositionNext() {
  selectFlatOrFirst(positions.flatIndex < 0 ? 0 : positions.flatIndex + 1);
}

void FieldGameplay::selectKickPositionPrev() {
  selectFlatOrFirst(positions.flatIndex <= 0 ? 0 : positions.flatIndex - 1);
}

void FieldGameplay::selectKickPositionNextGroupRandom() {
  useScene();
  // Replays the walk to the flat index so that enumerator.group is the current group before
  // stepping on.
  if (!positions.applyKickPosition(positions.flatIndex < 0 ? 0 : positions.flatIndex)) {
    takeCurrent();
    return;
  }
  const int32_t current = enumerator.group;
  // Step on until the group changes; a next group exists when that step
  // lands on one.
  bool more = true;
  while ((more = positions.advance()) && enumerator.group == current) {
  }
  // If the walk ran off the end, more is false and the last group is drawn from again. Nothing is
  // excluded, so the same position may come up.
  positions.selectKickPositionFromGroupRandom(more ? current + 1 : current, -1);
  takeCurrent();
}

void FieldGameplay::selectKickPositionCurrentGroupRandom() {
  useScene();
  // Both arguments are passed by value, so they survive the rewind inside. Excluding the current
  // index prevents a repeat when the group has more than one position.
  positions.selectKickPositionFromGroupRandom(enumerator.group, enumerator.index);
  takeCurrent();
}
