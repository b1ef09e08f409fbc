#pragma once

#include "jgp_Window.h"
#include "midp/mid_Object.h"

class m3g_World;

// Paints a window by rendering an M3G world into it.
class jgp_World3DAppearance : public mid_Object, public jgp_WindowAppearance {
 public:
  jgp_World3DAppearance() = default;
  ~jgp_World3DAppearance() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  // The renderer bound to the graphics' surface, the viewport the window's
  // size, the world with its active camera and background, then the 2D
  // batch flushed. Nothing without a world.
  void paint(jgp_WindowBase* window, mid_Graphics* graphics) override;
  // From another appearance of this class; any other class raises
  // ClassCastException and changes nothing.
  void copyFrom(mid_Object* source) override;
  void setWorld(m3g_World* world);
  // Not counted.
  m3g_World* getWorld() const { return m_world; }

 private:
  // Counted.
  m3g_World* m_world = nullptr;
};
