#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "common/com_Vector.h"
#include "midp/mid_Object.h"

class jgp_WindowBase;
class mid_Graphics;

// Something that can take over the state of another object of its class;
// the toolkit's deep copies of window trees go through it.
class jgp_Duplicateable : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual void copyFrom(mid_Object* source) = 0;
  // A new object of the given object's class that copied it, or null when
  // the class cannot copy.
  static void duplicate(mid_Object** out, mid_Object* object);
};

// Paints a window's content on the window's behalf.
class jgp_WindowAppearance : public jgp_Duplicateable {
 public:
  static com_ClassInfo* getClassInfo();
  // The graphics' origin is the window's top-left corner and its clip the
  // window's visible part.
  virtual void paint(jgp_WindowBase* window, mid_Graphics* graphics) = 0;
};

// Told of every tick of the window that holds it.
class jgp_TickHandler : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual void onTick(jgp_WindowBase* window, int64_t time) = 0;
};

// A rectangle of the window tree: placed in its parent by an anchor, painted
// clipped to its parent, ticked with its children. Children are counted;
// the parent pointer is not.
class jgp_WindowBase : public mid_Object, public jgp_Duplicateable {
 public:
  // The anchor bits that move a window; the others leave the plain position.
  enum : int32_t { HCENTER = 1, VCENTER = 2, RIGHT = 8, BOTTOM = 32 };

  jgp_WindowBase() = default;
  explicit jgp_WindowBase(jgp_WindowBase* parent);
  ~jgp_WindowBase() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void paint(mid_Graphics* graphics);
  // x, y: the window's top-left; left, top, right, bottom: the area that
  // may be painted; all in surface pixels.
  virtual void paintRegion(mid_Graphics* graphics, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                           int32_t bottom);
  virtual void paintAt(mid_Graphics* graphics, int32_t x, int32_t y, int32_t left, int32_t top, int32_t right,
                       int32_t bottom);
  virtual void paintContent(mid_Graphics* graphics);
  virtual void tick(int64_t time);
  virtual void setPosition(int32_t x, int32_t y);
  virtual void setBounds(int32_t x, int32_t y, int32_t width, int32_t height);
  virtual bool handleKey(int32_t key);
  virtual bool handleKeyReleased(int32_t key);
  void copyFrom(mid_Object* source) override;

  int32_t getX() const { return m_x; }
  void setX(int32_t x) { m_x = x; }
  int32_t getY() const { return m_y; }
  void setY(int32_t y) { m_y = y; }
  int32_t getWidth() const { return m_width; }
  void setWidth(int32_t width) { m_width = width; }
  int32_t getHeight() const { return m_height; }
  void setHeight(int32_t height) { m_height = height; }
  int32_t getAnchor() const { return m_anchor; }
  void setAnchor(int32_t anchor) { m_anchor = anchor; }
  bool isVisible() const { return m_visible != 0; }
  void setVisible(bool visible) { m_visible = visible ? 1 : 0; }

  int32_t getRelativeX() const;
  int32_t getRelativeY() const;
  int32_t getAbsoluteX() const;
  int32_t getAbsoluteY() const;
  // Not counted.
  jgp_WindowBase* getParent() const { return m_parent; }
  void setParent(jgp_WindowBase* parent);
  int32_t getChildCount() const { return m_children.size(); }
  // An index outside the list raises ArrayIndexOutOfBounds and gives null.
  void getChild(jgp_WindowBase** out, int32_t index) const;
  // Position of the window in the child list, -1 when it is not there.
  int32_t indexOfChild(const jgp_WindowBase* child) const;
  void detachAll();
  void removeAllChildren();
  void getTickHandler(jgp_TickHandler** out) const;
  void setTickHandler(jgp_TickHandler* handler);
  void getUserObject(mid_Object** out) const;
  void setUserObject(mid_Object* object);

 private:
  void appendChild(jgp_WindowBase* child);
  void removeChild(jgp_WindowBase* child);

  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_anchor = 0;
  int32_t m_x = 0;
  int32_t m_y = 0;
  int32_t m_visible = 1;
  com_Vector<jgp_WindowBase*> m_children;
  jgp_WindowBase* m_parent = nullptr;
  // Counted.
  jgp_TickHandler* m_tickHandler = nullptr;
  mid_Object* m_userObject = nullptr;
};

// A window whose content an appearance paints.
class jgp_CustomDrawWindow : public jgp_WindowBase {
 public:
  jgp_CustomDrawWindow() = default;
  ~jgp_CustomDrawWindow() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void paintContent(mid_Graphics* graphics) override;
  void copyFrom(mid_Object* source) override;
  void getAppearance(jgp_WindowAppearance** out) const;
  void setAppearance(jgp_WindowAppearance* appearance);

 private:
  // Counted.
  jgp_WindowAppearance* m_appearance = nullptr;
};

class jgp_KeyDispatcher {
 public:
  virtual ~jgp_KeyDispatcher() = default;
  virtual bool dispatchKey(int32_t key) = 0;
};

// The window the size of the used screen under which every other window
// hangs, with the process-wide focus. Key presses go to the focus and
// bubble up through its parents until one handles them.
class jgp_RootWindow : public jgp_WindowBase, public jgp_KeyDispatcher {
 public:
  // Clears the focus.
  jgp_RootWindow();
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  static void create(int32_t width, int32_t height);
  static void destroy();
  static void get(jgp_RootWindow** out);
  static void getFocus(jgp_WindowBase** out);
  // With notify, the old focus's frame listener hears event 6 and the new
  // one's event 5.
  static void setFocus(jgp_WindowBase* window, bool notify);
  bool dispatchKey(int32_t key) override;
};
