// What a world needs of its render list. The renderer's scene cache
// implements it and installs its factory; until then a world's list is a
// stand-in that holds nothing.
#pragma once

namespace qv {

class SceneImpl;
class SceneNodeImpl;

class RenderList {
 public:
  virtual ~RenderList() = default;
  // Rebuilds the list from the node's subtree.
  virtual void update(SceneNodeImpl* root) = 0;
};

// Makes the list of a new world (the world owns it; a world passes itself
// while it is still being constructed, so the factory must not call it).
// Null from the factory means "allocation failed".
typedef RenderList* (*RenderListFactory)(SceneImpl* world);

// Installs the factory of the worlds made from now on (null: the stand-in).
// Done once at start-up, before any world exists.
void setRenderListFactory(RenderListFactory factory);

}  // namespace qv
