#pragma once

#include <cstdint>

#include "ap_LevelData.h"
#include "ap_TouchScroll.h"
#include "ap_Types.h"
#include "jgp_Pool.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_IBriefing;
class ap_Pools;
class ap_TextLabel;
class m3g_Graphics3D;
class m3g_Mesh;
class m3g_Node;
class mid_Graphics;

// One speech bubble of a story: a copy of its shape's template popping up
// at its placeholder with a line of the story, whose text scrolls when it
// is taller than its box. Shape 4 is also a button that ends the story.
class ap_BriefingBubble : public jgp_PoolEntity, public ap_TouchScrollListener {
 public:
  static constexpr int32_t OpenTime = 700;
  static constexpr int32_t SpecialShape = 4;

  ap_BriefingBubble(ap_IBriefing* briefing, m3g_Node* shapeTemplate, int32_t shape);
  ~ap_BriefingBubble() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void onTake() override {}
  void onRelease() override;
  void onScrollChanged() override {}
  void onScrollStart() override {}
  void onScrollEnd() override {}

  void activate(const ap_BriefingBubbleData& record);
  void startClose();
  // False when the bubble goes back to its pool.
  bool update();
  void tick(int32_t dt);
  void render(m3g_Graphics3D* g3d);
  void drawTouchAreas(mid_Graphics* g);
  bool onKey(int32_t key);
  bool onPointerPressed(int32_t x, int32_t y);
  void onPointerDragged(int32_t x, int32_t y);
  void onPointerReleased(int32_t x, int32_t y);

  int32_t getShape() const { return m_shape; }
  const ap_BriefingBubbleData& getRecord() const { return m_record; }
  int32_t getLocalTime() const { return m_localTime; }
  int32_t getHighlight() const { return m_highlight; }
  bool isPressed() const { return m_pressed; }
  bool isClosing() const { return m_closing; }
  // Not counted.
  m3g_Node* getNode() const { return m_node; }
  m3g_Node* getUpArrow() const { return m_upArrow; }
  m3g_Node* getDownArrow() const { return m_downArrow; }
  ap_TouchScroll* getScroll() const { return m_scroll; }
  ap_TextLabel* getLabel() const { return m_label; }
  const ap_RectF& getTextRect() const { return m_textRect; }
  const ap_RectF& getHitRect() const { return m_hitRect; }

 private:
  void findNode(m3g_Node** out, const char16_t* name);
  void computeRects();
  bool hits(const ap_RectF& rect, int32_t x, int32_t y) const;

  ap_IBriefing* m_briefing;
  m3g_Node* m_node = nullptr;
  ap_BriefingBubbleData m_record;
  bool m_closing = false;
  bool m_wasClosing = false;
  int32_t m_closeEnd = -1;
  ap_TouchScroll* m_scroll = nullptr;
  bool m_pressed = false;
  m3g_Transform m_placeTransform;
  m3g_Node* m_placeholder = nullptr;
  int32_t m_localTime = -1;
  int32_t m_highlight = 0;
  int32_t m_shape;
  ap_TextLabel* m_label = nullptr;
  ap_RectF m_textRect;
  ap_RectF m_hitRect;
  m3g_Mesh* m_textMesh = nullptr;
  m3g_Node* m_upArrow = nullptr;
  m3g_Node* m_downArrow = nullptr;
};

// Every speech bubble of a story: eight pooled per shape, built from the
// host menu's templates, handed out page by page.
class ap_BriefingBubbles : public mid_Object {
 public:
  static constexpr int32_t Shapes = 7;
  static constexpr int32_t PerShape = 8;

  explicit ap_BriefingBubbles(ap_IBriefing* briefing);
  ~ap_BriefingBubbles() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void onPageActivated(const ap_BriefingPageData& page);
  void closeAll();
  void freeAll();
  void removeFinished();
  void update(int32_t dt);
  void render(m3g_Graphics3D* g3d);
  void drawTouchAreas(mid_Graphics* g);
  bool onKey(int32_t key);
  bool onPointerPressed(int32_t x, int32_t y);
  void onPointerDragged(int32_t x, int32_t y);
  void onPointerReleased(int32_t x, int32_t y);

  // Not counted.
  ap_Pools* getPools() const { return m_pools; }
  int32_t getNumActive() const;
  // Counted; null outside.
  void getActive(ap_BriefingBubble** out, int32_t index) const;

 private:
  // Calls f on each active bubble until it answers true; true then.
  template <class F>
  bool forActive(F f) const;

  ap_Pools* m_pools = nullptr;
  // The scene whose bubbles these are; not counted: the scene owns this.
  ap_IBriefing* m_briefing;
};
