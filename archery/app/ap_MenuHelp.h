#pragma once

#include <cstdint>

#include "ap_SceneMenu.h"
#include "ap_TouchScroll.h"
#include "ap_Types.h"
#include "m3g/m3g_Transform.h"

class ap_MenuResources;
class ap_TextLabel;
class m3g_Camera;
class m3g_Mesh;
class m3g_Node;
class m3g_World;
class mid_String;

// One help page: a small scene of its own with a long styled text that the
// help menu lays into its text box and scrolls. The text is built once,
// when the page is made; the scene lives only while the help menu is
// shown.
class ap_HelpPage : public mid_Object {
 public:
  ap_HelpPage(const char16_t* textNode, const mid_String* text, int32_t flags);
  ~ap_HelpPage() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  virtual void load(ap_MenuResources* resources);
  virtual void unload(ap_MenuResources* resources);
  virtual void render(m3g_Graphics3D* g3d, m3g_Transform* transform, float position);
  virtual void bind(m3g_Mesh* boxMesh, m3g_Camera* camera);
  // How far the text reaches below the box, in camera units.
  virtual float getHeight(m3g_Transform* transform);
  virtual void drawLabel(m3g_Graphics3D* g3d, m3g_Transform* transform, ap_TextLabel* label, m3g_World* scene,
                         float position);

  // The mesh's box after `transform`, as {x, y (lower-left), width,
  // height}; false when the node is no mesh with vertices.
  static bool rectOf(m3g_Node* node, const m3g_Transform* transform, ap_RectF* out);

  bool isBound() const { return m_bound; }
  // The text box in the menu camera's space: left is x, top is the lower
  // edge y.
  const ap_RectF& getBoxRect() const { return m_boxRect; }
  ap_TextLabel* getLabel() const { return m_label; }
  m3g_World* getPageScene() const { return m_pageScene; }

 protected:
  // The base part of getHeight: from the top of the text mesh down to the
  // bottom of the box, plus 0.5.
  float baseHeight(m3g_Transform* transform);
  void loadScene(ap_MenuResources* resources, int32_t resource);

  bool m_bound = false;
  ap_RectF m_boxRect;
  m3g_Mesh* m_boxMesh = nullptr;
  m3g_World* m_pageScene = nullptr;
  ap_TextLabel* m_label = nullptr;
};

class ap_HelpControls : public ap_HelpPage {
 public:
  explicit ap_HelpControls(bool stereoSupported);
  ~ap_HelpControls() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void load(ap_MenuResources* resources) override;
  void unload(ap_MenuResources* resources) override;
  bool stereoSupported() const { return m_stereo; }
  // Not counted; null while unloaded.
  m3g_Mesh* getPicture() const { return m_picture; }

 private:
  bool m_stereo;
  m3g_Mesh* m_picture = nullptr;
};

class ap_HelpScores : public ap_HelpPage {
 public:
  ap_HelpScores();
  ~ap_HelpScores() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void load(ap_MenuResources* resources) override;
  void unload(ap_MenuResources* resources) override;
  float getHeight(m3g_Transform* transform) override;

 private:
  m3g_Mesh* m_picture = nullptr;
};

class ap_HelpBonuses : public ap_HelpPage {
 public:
  ap_HelpBonuses();
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void load(ap_MenuResources* resources) override;
  float getHeight(m3g_Transform* transform) override;
};

class ap_HelpAbout : public ap_HelpPage {
 public:
  ap_HelpAbout();
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  void load(ap_MenuResources* resources) override;
  float getHeight(m3g_Transform* transform) override;
};

// The help menu (menu 9): an index of four pages and, after one is chosen,
// that page's text in the menu's text box, scrolled by dragging or with
// the up and down keys, with a scroll bar whose blob follows. A page
// change runs the menu's own leave transition and enters again; the page
// is laid out once it becomes visible. Game thread only.
class ap_MenuHelp : public ap_SceneMenu, public ap_TouchScrollListener {
 public:
  static constexpr int32_t Id = 9;
  static constexpr int32_t ItemCount = 6;
  static constexpr int32_t SceneResource = 75;
  static constexpr int32_t PageCount = 5;
  static constexpr float KeyStep = 0.25f;
  // The blob's animation clip runs from 0 to this many ms along the range.
  static constexpr float BlobClip = 2100.0f;

  explicit ap_MenuHelp(jgp_WindowBase* root);
  ~ap_MenuHelp() override;
  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;

  void setBackEntryState(int32_t state) { m_backEntryState = state; }
  void setReturnEntry(int32_t state) override { setBackEntryState(state); }
  int32_t getBackEntryState() const { return m_backEntryState; }

  bool handleKey(int32_t key) override;
  void handleEvent(jgp_EventDescriptor* event, mid_Object* argument) override;
  int32_t pointerPressed(int32_t x, int32_t y) override;
  int32_t pointerReleased(int32_t x, int32_t y) override;
  int32_t pointerDragged(int32_t x, int32_t y) override;
  void paintExtra(m3g_Graphics3D* g3d) override;
  bool isItemEnabled(int32_t index) override;
  void onItemClicked(int32_t index) override;
  void goToTargetMenu() override;
  void saveState(mid_DataOutputStream* out) override;
  void loadState(mid_DataInputStream* in) override;

  void onScrollChanged() override;
  void onScrollStart() override {}
  void onScrollEnd() override {}

  // A content page is on screen: page != 0 and idle, or entering with at
  // least 1500 ms elapsed.
  bool isPageVisible() const;
  int32_t getPage() const { return m_page; }
  int32_t getPendingPage() const { return m_pendingPage; }
  bool isScrollable() const { return m_scrollable; }
  float getBlobScale() const { return m_blobScale; }
  // Not counted.
  ap_TouchScroll* getScroll() const { return m_scroll; }
  ap_HelpPage* getPageObject(int32_t i) const { return i > 0 && i < PageCount ? m_pages[i] : nullptr; }
  m3g_World* getScene() const { return m_scene; }
  m3g_Node* getScrollBar() const { return m_scrollBar; }
  m3g_Node* getBlob() const { return m_blob; }
  // The blob's animation time for the scroll position now.
  int32_t blobTime() const;

 protected:
  // Built on every showing, released on hiding.
  void loadScene() override;
  void releaseScene() override;

 private:
  void layoutPage();
  void setupScroll(float height);
  void updateTitle();

  int32_t m_page = 0;
  int32_t m_pendingPage = 0;
  bool m_scrollable = false;
  m3g_World* m_scene = nullptr;
  m3g_Node* m_box = nullptr;
  ap_TouchScroll* m_scroll = nullptr;
  ap_HelpPage* m_pages[PageCount] = {};
  m3g_Transform m_pageTransform;
  m3g_Camera* m_sceneCamera = nullptr;
  m3g_Node* m_scrollBar = nullptr;
  m3g_Node* m_blob = nullptr;
  float m_blobScale = 1.0f;
  bool m_relayout = false;
  int32_t m_backEntryState = 2;
  ap_TextLabel* m_pageNames[4] = {};
};
