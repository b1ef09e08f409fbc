#pragma once

#include <cstdint>

#include "common/com_Interface.h"
#include "jgp_Window.h"

class jgp_FrameSelectablesEnumerator;

class jgp_Selectable : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual bool isSelected() const = 0;
  // Whether it may become the selection now.
  virtual bool isSelectable() const = 0;
  virtual void select() = 0;
  virtual void deselect() = 0;
};

// Chooses the next selection of a frame for a key.
class jgp_SelectionPolicy : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  // Null: no change.
  virtual jgp_Selectable* next(jgp_FrameSelectablesEnumerator* enumerator, jgp_Selectable* current, int32_t key) = 0;
};

// A window that can be selected; the select key sends event 0 to the
// listener of the nearest frame above it. Selectable while visible.
class jgp_Button : public jgp_WindowBase, public jgp_Selectable {
 public:
  jgp_Button() = default;
  ~jgp_Button() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void paintContent(mid_Graphics* graphics) override;
  bool handleKey(int32_t key) override;
  void copyFrom(mid_Object* source) override;
  bool isSelected() const override { return m_selected != 0; }
  void select() override { m_selected = 1; }
  void deselect() override { m_selected = 0; }
  bool isSelectable() const override { return isVisible(); }

  void getAppearance(jgp_WindowAppearance** out) const;
  void setAppearance(jgp_WindowAppearance* appearance);
  void getSelectedAppearance(jgp_WindowAppearance** out) const;
  void setSelectedAppearance(jgp_WindowAppearance* appearance);

 private:
  // Counted.
  jgp_WindowAppearance* m_appearance = nullptr;
  jgp_WindowAppearance* m_selectedAppearance = nullptr;
  uint8_t m_selected = 0;
};

// Arrows down and right move forward through the frame's selectables, up
// and left backward, both wrapping around.
class jgp_LinearSelectionPolicy : public mid_Object, public jgp_SelectionPolicy {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  jgp_Selectable* next(jgp_FrameSelectablesEnumerator* enumerator, jgp_Selectable* current, int32_t key) override;
  static void createDefault();
  static void destroyDefault();
  // Not counted: the shared policy lives until destroyDefault.
  static jgp_SelectionPolicy* getDefault();
};

// Walks a frame's selectable windows depth first in child-list order,
// never entering nested frames, invisible windows or selectables.
class jgp_FrameSelectablesEnumerator : public mid_Object {
 public:
  explicit jgp_FrameSelectablesEnumerator(jgp_WindowBase* window);
  ~jgp_FrameSelectablesEnumerator() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void reset(jgp_WindowBase* window);
  void climbToFrame();
  // Not counted: the window tree holds it. Null when the walk is over.
  jgp_Selectable* next();

 private:
  jgp_Selectable* walk(jgp_WindowBase* window, int32_t from);

  // Counted.
  jgp_WindowBase* m_window = nullptr;
  int32_t m_index = -1;
};
