#pragma once

#include <cstdint>

#include "m3g/m3g_Group.h"
#include "m3g/m3g_RenderQueue.h"

class m3g_Background;
class m3g_Camera;
class m3g_Graphics3D;

// The root group of a scene: its active camera, its background and the
// render queue of its subtree. Every live world is in the world list.
class m3g_World : public m3g_Group {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  m3g_World();
  ~m3g_World() override;

  void find(int32_t userId, m3g_Object3D** out) override;
  int32_t animate(int32_t worldTime, uint8_t* handled) override;
  void dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) override;
  int32_t getClassBits() const override;
  void duplicateImpl(m3g_Object3D** out) override;
  // The world's composite transform while the renderer draws a node, its
  // world transform (the identity) otherwise.
  const m3g_Transform* getGlobalTransform(m3g_Node* relativeTo) override;

  void setActiveCamera(m3g_Camera* camera);
  m3g_Camera* getActiveCamera() const { return activeCamera; }
  void setBackground(m3g_Background* background);
  m3g_Background* getBackground() const { return background; }

  // Called by the renderer once it has set the camera: rebuilds the queue
  // when the scene changed since the last draw, clears with the background
  // and draws the queue. Returns true.
  bool render(m3g_Graphics3D* renderer);

  // Counted.
  m3g_Camera* activeCamera = nullptr;
  m3g_Background* background = nullptr;
  m3g_RenderQueue renderQueue;
  m3g_Transform worldTransform;
  // Whether globalTransform holds the world's composite as it stands: while
  // the world is drawn as a node every moved child asks for it, and
  // composing it anew for each would cost a rotation per child.
  bool compositeKept = false;

 protected:
  m3g_World(const m3g_World& source);
};
