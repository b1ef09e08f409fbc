#pragma once

#include <cstdint>

#include "ap_DebugHooks.h"
#include "m3g/m3g_Transform.h"
#include "midp/mid_Object.h"

class ap_DebugLines;
class jgp_FontGlyph;
class m3g_Appearance;
class m3g_Graphics3D;
class mid_Graphics;
class mid_StringBuffer;

// One option of the debug menu: the value selects which of its texts the
// menu shows, and a press steps it.
struct ap_DebugOption {
  int32_t value = 0;
  int32_t count = 0;
  // Counted laid-out texts, one per value; from the framework heap.
  jgp_FontGlyph** texts = nullptr;
  // The texts as given, for whoever reads the option by name.
  const char** names = nullptr;

  void addOption(const char* text);
  void release();
  const char* currentName() const { return count > 0 ? names[value] : ""; }
};

// The developer's on-screen tools: the frame-statistics overlay with its
// two graphs, a touch menu of 14 options opened from the top-right corner,
// touch marks, a one-frame trace of the renderer, the heap report, the
// anaglyph switch, a free camera steered by touch areas, and the debug
// lines. Built only into a debug configuration; the canvas calls the hooks
// only while the object exists. Main thread only.
class ap_DebugTools : public ap_DebugHooks {
 public:
  static constexpr int32_t OptionCount = 14;
  enum Option : int32_t {
    Show = 0,
    DelayGraph = 1,
    TriCount = 2,
    HeapUsage = 3,
    HeapGraph = 4,
    TouchPoints = 5,
    DumpDrawCalls = 6,
    DumpHeap = 7,
    Anaglyph = 8,
    DrawTraces = 9,
    DrawGrid = 10,
    FreeCamera = 11,
    GameplayDump = 12,
    Areas = 13
  };
  static constexpr int32_t MenuButton = 60;
  static constexpr int32_t MenuTop = 20;
  static constexpr int32_t MenuX = 20;
  static constexpr int32_t MenuLine = 30;
  static constexpr int32_t MarkCapacity = 100;
  static constexpr int32_t GraphHeight = 70;

  struct Mark {
    int32_t x, y, kind;
  };
  struct Ring {
    // One value per screen column, from the framework heap.
    int32_t* values = nullptr;
    int32_t width = 0;
    int32_t writeIndex = 0;
    int32_t scale = 1;
    void push(int32_t value);
    // The i-th oldest value, clamped to the scale.
    int32_t at(int32_t i) const;
  };

  static com_ClassInfo* getClassInfo();
  com_ClassInfo* getClass() const override;
  // The screen is the resources' screen, or 1280 x 720 before they know it.
  explicit ap_DebugTools(int64_t time);
  ap_DebugTools(int64_t time, int32_t screenWidth, int32_t screenHeight);
  ~ap_DebugTools() override;

  // The canvas's hooks.
  void update(int64_t time) override;
  void beginFrame(mid_Graphics* graphics) override;
  void endFrame(mid_Graphics* graphics) override;
  int32_t pointerPressed(int32_t x, int32_t y) override;
  int32_t pointerDragged(int32_t x, int32_t y) override;
  int32_t pointerReleased(int32_t x, int32_t y) override;

  // What the menus ask of the tools: their camera pre-multiplied by the
  // free camera while it is on; whether the touch areas or the text boxes
  // are outlined ("AREAS TOUCH", "AREAS TEXT"); a text box drawn as a
  // translucent blue quad in scene units placed by `m`.
  void applyFreeCamera(m3g_Transform* transform) override;
  bool showsTouchAreas() const override { return m_options[Areas].value == 1; }
  bool showsTextAreas() const override { return m_options[Areas].value == 2; }
  void drawDebugBox(m3g_Graphics3D* graphics, const m3g_Transform& m, float x, float y, float width,
                    float height) override;

  void updateStatistics();
  void updateFreeCamera();
  void menuPressed(int32_t y);
  void runCommand(int32_t option);
  // The touch area under (x, y); the previous one in the dead middle.
  int32_t areaAt(int32_t x, int32_t y);
  // The overlay's text blocks: 0 the rate, delay or time line, 1 the
  // render counters and heap lines, 2 the sound channels; empty when off.
  void composeOverlayText(int32_t block, mid_StringBuffer* out);
  void drawOverlay(mid_Graphics* graphics);
  void drawGraph(mid_Graphics* graphics, const Ring& ring, int32_t y);
  void drawMenu(mid_Graphics* graphics);
  void drawAreas(mid_Graphics* graphics);

  // What other parts of the game read.
  int32_t getOption(int32_t option) const { return m_options[option].value; }
  void setOption(int32_t option, int32_t value) { m_options[option].value = value; }
  const ap_DebugOption& option(int32_t option) const { return m_options[option]; }
  int32_t getDisplayMode() const { return m_options[GameplayDump].value; }
  int32_t getTraceMode() const { return m_options[DrawTraces].value; }
  int32_t getGridMode() const { return m_options[DrawGrid].value; }
  bool isFreeCamera() const override { return m_options[FreeCamera].value != 0; }
  int32_t getTextColor() const { return m_textColor; }
  // Not counted.
  jgp_FontGlyph* getTextGlyph() const { return m_textGlyph; }
  ap_DebugLines* getDebugLines() const { return m_lines; }
  const m3g_Transform& getFreeCameraTransform() const { return m_freeCamera; }

  bool isMenuOpen() const { return m_menuOpen; }
  bool isTraceFrame() const { return m_traceFrame; }
  int32_t getCameraArea() const { return m_cameraArea; }
  float getPitch() const { return m_pitch; }
  float getYaw() const { return m_yaw; }
  const float* getCameraPosition() const { return m_position; }
  int32_t getMarkCount() const { return m_markCount; }
  // The i-th oldest mark.
  const Mark& getMark(int32_t i) const { return m_marks[(m_markStart + i) % MarkCapacity]; }
  int32_t getFrameDelay() const { return m_frameDelay; }
  int32_t getPlayTime() const { return m_playTime; }
  float getLastRate() const { return m_lastRate; }
  float getAverageRate() const { return m_averageRate; }
  const Ring& getDelayGraph() const { return m_delayGraph; }
  const Ring& getHeapGraph() const { return m_heapGraph; }

 private:
  void init(int64_t time);
  void recordMark(int32_t x, int32_t y, int32_t kind);
  static void requestRepaint();

  ap_DebugOption m_options[OptionCount];
  m3g_Transform m_freeCamera;
  // Counted.
  ap_DebugLines* m_lines = nullptr;
  jgp_FontGlyph* m_textGlyph = nullptr;
  mid_StringBuffer* m_text = nullptr;
  int32_t m_textColor = static_cast<int32_t>(0xFFAF007Fu);
  bool m_pointerCaptured = false;
  bool m_menuOpen = false;
  bool m_traceFrame = false;
  int32_t m_width = 1280;
  int32_t m_height = 720;
  int64_t m_previousTime = 0;
  int64_t m_currentTime = 0;
  int64_t m_frameCount = 0;
  int32_t m_frameDelay = 0;
  int64_t m_elapsed = 0;
  int32_t m_playTime = 0;
  float m_lastRate = 0.0f;
  float m_averageRate = 0.0f;
  Ring m_delayGraph;
  Ring m_heapGraph;
  Mark m_marks[MarkCapacity] = {};
  int32_t m_markStart = 0;
  int32_t m_markCount = 0;
  int32_t m_cameraArea = 0;
  float m_pitch = 0.0f;
  float m_yaw = 0.0f;
  float m_position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // Counted.
  jgp_FontGlyph* m_areaLabels[10] = {};
  // Counted; the white texture of the text boxes, made on first use.
  m3g_Appearance* m_boxLook = nullptr;
};
