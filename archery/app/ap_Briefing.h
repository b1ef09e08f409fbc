#pragma once

#include <cstdint>

#include "ap_GameResources.h"
#include "ap_LevelData.h"
#include "ap_Types.h"
#include "common/com_Interface.h"
#include "midp/mid_Object.h"

class m3g_Camera;
class m3g_Graphics3D;
class m3g_Node;
class m3g_Texture2D;
class m3g_Transform;
class m3g_World;
class mid_Graphics;
class mid_DataInputStream;
class mid_DataOutputStream;
class mid_String;

// What a story's actors and bubbles may ask of the scene they play in.
class ap_IBriefing : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual ap_BriefingData getData() = 0;
  virtual void getWorld(m3g_World** out) = 0;
  virtual void getMenuNode(m3g_Node** out) = 0;
  // From the menu camera's space to the menu world's.
  virtual void getCameraTransform(m3g_Transform* out) = 0;
  virtual void getCamera(m3g_Camera** out) = 0;
  virtual void loadM3G(m3g_World** out, const mid_String* file, const mid_String* texture1,
                       const mid_String* texture2) = 0;
  virtual void loadTex(m3g_Texture2D** out, const mid_String* file) = 0;
  // Counted; null (logged) when the layout has no such node.
  virtual void findPlaceholder(m3g_Node** out, const char16_t* name) = 0;
  virtual int32_t getTime() = 0;
  virtual void getParticleID(m3g_Texture2D** out, int32_t id) = 0;
  // The story was ended from inside the scene.
  virtual void finish() = 0;
};

// The menu that hosts a story.
class ap_BriefingListener : public com_Interface {
 public:
  static com_ClassInfo* getClassInfo();
  virtual void onBriefingFinish() = 0;
};

class ap_BriefingBubbles;
class ap_BriefingObjects;
// A story scene's own resource cache: it lives and dies with the scene,
// so every file of a story is freed when its screen closes.
class ap_BriefingResources : public ap_GameResources {
 public:
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
};

// One story scene between missions: its layout animation paged by the
// story's page records, the scene clock, skipping to a page's end, and the
// closing animation of the node "global_down" under which everything of
// the scene stands. A scene owns its own resource cache, so a story's files
// are freed when its screen closes.
class ap_Briefing : public mid_Object, public ap_IBriefing {
 public:
  // Bubbles open within this long of their appear time.
  static constexpr int32_t BubbleOpenTime = 700;

  // `resources` null makes the scene its own cache.
  ap_Briefing(ap_BriefingData data, m3g_Node* menuNode, ap_BriefingListener* listener,
              ap_BriefingResources* resources = nullptr);
  ~ap_Briefing() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  ap_BriefingData getData() override { return m_data; }
  void getWorld(m3g_World** out) override;
  void getMenuNode(m3g_Node** out) override;
  void getCameraTransform(m3g_Transform* out) override;
  void getCamera(m3g_Camera** out) override;
  void loadM3G(m3g_World** out, const mid_String* file, const mid_String* texture1,
               const mid_String* texture2) override;
  void loadTex(m3g_Texture2D** out, const mid_String* file) override;
  void findPlaceholder(m3g_Node** out, const char16_t* name) override;
  int32_t getTime() override { return m_time; }
  void getParticleID(m3g_Texture2D** out, int32_t id) override;
  void finish() override;

  void setPage(int32_t index);
  void skipToEnd() { m_time = m_pageEnd; }
  bool isPageFinished() const { return m_pageEnd < m_time; }
  bool areBubblesDone() const { return m_bubblesEnd < m_time; }
  int32_t getPageIndex() const { return m_pageIndex; }
  int32_t getNumPages() const { return m_data ? m_data.getNumPages() : 0; }

  void update(int32_t dt);
  void render(m3g_Graphics3D* g3d);
  void drawTouchAreas(mid_Graphics* g);
  // Toolkit keys 0 (up) and 1 (down) scroll an open bubble's text; true
  // when one did.
  bool onKey(int32_t key);
  // The first bubble that takes a press wins.
  bool onPointerPressed(int32_t x, int32_t y);
  void onPointerDragged(int32_t x, int32_t y);
  void onPointerReleased(int32_t x, int32_t y);
  void close();
  bool isClosing() const { return m_closing; }

  void saveState(mid_DataOutputStream* out);
  void loadState(mid_DataInputStream* in);

  int32_t getPageStart() const { return m_pageStart; }
  int32_t getPageStop() const { return m_pageStop; }
  int32_t getPageEnd() const { return m_pageEnd; }
  int32_t getBubblesEnd() const { return m_bubblesEnd; }
  int32_t getDownTime() const { return m_downTime; }
  const ap_IntRange& getDownRange() const { return m_downRange; }
  // Not counted.
  ap_BriefingObjects* getObjects() const { return m_objects; }
  ap_BriefingBubbles* getBubbles() const { return m_bubbles; }

 private:
  // ms of a frame count in the story's frame rate.
  int32_t ms(int32_t frames) const;
  void computePageEnd(const ap_BriefingPageData& page);
  void initGlobalDown();
  void animateScene();

  ap_BriefingData m_data;
  ap_BriefingResources* m_resources = nullptr;
  m3g_World* m_world = nullptr;
  m3g_Node* m_menuNode = nullptr;
  m3g_Node* m_globalDown = nullptr;
  ap_IntRange m_downRange;
  int32_t m_downTime = 0;
  bool m_closing = false;
  ap_BriefingObjects* m_objects = nullptr;
  ap_BriefingBubbles* m_bubbles = nullptr;
  int32_t m_time = 0;
  int32_t m_pageStart = 0;
  int32_t m_pageStop = 0;
  int32_t m_pageEnd = 0;
  int32_t m_bubblesEnd = 0;
  int32_t m_pageIndex = -1;
  ap_BriefingListener* m_listener = nullptr;
  m3g_Texture2D* m_particleTextures[2] = {nullptr, nullptr};
};
