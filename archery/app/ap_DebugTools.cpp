/*
 * Runs the developer's on-screen tools: an option menu, timing and heap figures with graphs, a
 * free camera, touch marks and a one-frame draw trace. Each tick, update refreshes the statistics
 * and moves the free camera; pointer events change option values or pick the camera's direction;
 * beginFrame and endFrame bracket a frame and draw the tools over it. The option values are the
 * shared state: the menu changes them and the other methods read them. The screen size must be set
 * before init, which sizes the graph buffers by it.
 */
#include "ap_DebugTools.h"

#include <cstring>

#include "ap_APGameCanvas.h"
#include "ap_DebugLines.h"
#include "ap_Midlet.h"
#include "ap_RES.h"
#include "ap_Sounds.h"
#include "common/com_ByteArray.h"
#include "common/com_Heap.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "jgp_FontGlyph.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_CompositingMode.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Image2D.h"
#include "m3g/m3g_ImageRenderer.h"
#include "m3g/m3g_Texture2D.h"
#include "m3g/mid_Graphics.h"
#include "midp/mid_StringBuffer.h"

com_ClassInfo* ap_DebugTools::getClassInfo() {
  return com_ClassInfo::define<ap_DebugTools, mid_Object>("ap_DebugTools");
}
com_ClassInfo* ap_DebugTools::getClass() const { return getClassInfo(); }

namespace {

// The longest row, the gameplay dumps, fills all 10 slots; a longer one needs a larger array.
struct OptionTexts {
  int32_t count;
  const char* texts[10];
};

// Row i becomes m_options[i], so the rows must keep the order of the option numbers. A text's
// position is also the value the code tests: SHOW FTIME is 3 in composeOverlayText, and the sounds
// dump is 9, as in SoundsDump.
const OptionTexts Options[ap_DebugTools::OptionCount] = {
    {4, {"SHOW OFF", "SHOW FPS", "SHOW FDELAY", "SHOW FTIME"}},
    {2, {"FDELAY GRAPH OFF", "FDELAY GRAPH ON"}},
    {2, {"TRI COUNT OFF", "TRI COUNT ON"}},
    {2, {"HUSAGE OFF", "HUSAGE ON"}},
    {2, {"HUSAGE GRAPH OFF", "HUSAGE GRAPH ON"}},
    {2, {"TOUCH POINTS OFF", "TOUCH POINTS ON"}},
    {1, {"DUMP DRAW CALLS"}},
    {1, {"DUMP HEAP"}},
    {2, {"ANAGLYPH OFF", "ANAGLYPH ON"}},
    {4, {"DRAW TRACES OFF", "DRAW TRACES ARROWS", "DRAW TRACES ATTACKING OBJECTS", "DRAW TRACES AUTO AIMED OBJECTS"}},
    {5,
     {"DRAW GRID OFF", "DRAW GRID OBJECTS ON", "DRAW GRID ARROW TRACE ON", "DRAW GRID ANIMATIONS ON",
      "DRAW GRID STATICS ON"}},
    {2, {"FREE CAMERA OFF", "FREE CAMERA ON"}},
    {10,
     {"GAMEPLAY DUMP OFF", "GAMEPLAY DUMP: ACTIVE OBJECTS", "GAMEPLAY DUMP: SCRIPT GROUPS", "GAMEPLAY DUMP: FLAGS",
      "GAMEPLAY DUMP: LEVEL EFFECTS", "GAMEPLAY DUMP: LEVEL", "GAMEPLAY DUMP: ARROWS", "GAMEPLAY DUMP: STATISTICS",
      "GAMEPLAY DUMP: AUTO AIM OBJECTS", "GAMEPLAY DUMP: SOUNDS"}},
    {3, {"AREAS OFF", "AREAS TOUCH", "AREAS TEXT"}},
};

// Area labels by area number 1 to 10.
const char* const AreaLabels[10] = {"TurnU", "TurnD",   "RotL",    "RotR",    "Forw",
                                    "Back",  "StrafeL", "StrafeR", "StrafeU", "StrafeD"};

// The sound service's channel list is the one gameplay dump drawn here.
constexpr int32_t SoundsDump = 9;

void setGlyphText(jgp_FontGlyph* glyph, const char* text) {
  com_Ref<mid_StringBuffer> buffer(new mid_StringBuffer(text));
  glyph->setTextFromBuffer(buffer.get());
}

// Rounds half up, for rates of zero or more: 29.97 gives 30, 59.4 gives 59.
int32_t roundRate(float rate) { return static_cast<int32_t>(rate + 0.5f); }

}  // namespace

// Grows both arrays by one entry. The new blocks are obtained before the old ones are touched, so
// on a failed allocation the option keeps the choices it had and only this text is missing.
void ap_DebugOption::addOption(const char* text) {
  const std::size_t n = static_cast<std::size_t>(count) + 1;
  auto** texts2 = static_cast<jgp_FontGlyph**>(com_Heap::alloc(sizeof(jgp_FontGlyph*) * n, "", 0));
  auto** names2 = static_cast<const char**>(com_Heap::alloc(sizeof(const char*) * n, "", 0));
  if (texts2 == nullptr || names2 == nullptr) {
    com_Heap::free(texts2, "", 0);
    com_Heap::free(names2, "", 0);
    return;
  }
  if (count > 0) {
    std::memcpy(texts2, texts, sizeof(jgp_FontGlyph*) * static_cast<std::size_t>(count));
    std::memcpy(names2, names, sizeof(const char*) * static_cast<std::size_t>(count));
  }
  com_Heap::free(texts, "", 0);
  com_Heap::free(names, "", 0);
  texts = texts2;
  names = names2;
  // The block is not zeroed, so the slot is made null before com_store gets its address; otherwise
  // stale bytes could pass for an object held there.
  texts[count] = nullptr;
  com_store(&texts[count], new jgp_FontGlyph());
  setGlyphText(texts[count], text);
  // Only the pointer is kept, so the text must outlive the option; the literals of the table do.
  names[count] = text;
  ++count;
}

// The glyphs must be let go before the array that holds their pointers is freed. The option ends
// empty, and the menu skips such an option.
void ap_DebugOption::release() {
  for (int32_t i = 0; i < count; ++i) com_clear(&texts[i]);
  com_Heap::free(texts, "", 0);
  com_Heap::free(names, "", 0);
  texts = nullptr;
  names = nullptr;
  count = 0;
  value = 0;
}

// Overwrites the oldest sample and moves on, so writeIndex then names the oldest one left. A ring
// whose buffer could not be allocated has width 0 and ignores samples.
void ap_DebugTools::Ring::push(int32_t value) {
  if (width <= 0) return;
  values[writeIndex] = value;
  writeIndex = (writeIndex + 1) % width;
}

// Counts from the oldest sample: i = 0 is the oldest, i = width - 1 the newest. Values above the
// scale are cut to it, so that a spike stays inside the graph.
int32_t ap_DebugTools::Ring::at(int32_t i) const {
  if (width <= 0) return 0;
  const int32_t v = values[(writeIndex + i) % width];
  return v > scale ? scale : v;
}

ap_DebugTools::ap_DebugTools(int64_t time) {
  const int32_t w = ap_RES::getScreenWidth();
  const int32_t h = ap_RES::getScreenHeight();
  // Both dimensions must be positive to be taken; otherwise the size keeps its initial value from
  // the class.
  if (w > 0 && h > 0) {
    m_width = w;
    m_height = h;
  }
  init(time);
}

ap_DebugTools::ap_DebugTools(int64_t time, int32_t screenWidth, int32_t screenHeight) {
  if (screenWidth > 0 && screenHeight > 0) {
    m_width = screenWidth;
    m_height = screenHeight;
  }
  init(time);
}

void ap_DebugTools::init(int64_t time) {
  // The first update measures its frame delay from this time.
  m_currentTime = time;
  for (int32_t i = 0; i < OptionCount; ++i)
    for (int32_t t = 0; t < Options[i].count; ++t) m_options[i].addOption(Options[i].texts[t]);
  // The tools start with the frame delay shown and the triangle count line on.
  m_options[Show].value = 2;
  m_options[TriCount].value = 1;
  for (Ring* ring : {&m_delayGraph, &m_heapGraph}) {
    // One sample per pixel column of the screen. Zeroed, so the part not yet filled draws as a
    // flat base line.
    ring->values = static_cast<int32_t*>(com_Heap::allocZeroed(sizeof(int32_t) * static_cast<std::size_t>(m_width)));
    ring->width = ring->values != nullptr ? m_width : 0;
  }
  // Full height of the graphs: 200 ms of frame delay and 5000000 bytes of heap.
  m_delayGraph.scale = 200;
  m_heapGraph.scale = 5000000;
  com_store(&m_lines, new ap_DebugLines());
  com_store(&m_textGlyph, new jgp_FontGlyph());
  com_store(&m_text, new mid_StringBuffer());
  for (int32_t i = 0; i < 10; ++i) {
    com_store(&m_areaLabels[i], new jgp_FontGlyph());
    setGlyphText(m_areaLabels[i], AreaLabels[i]);
  }
}

ap_DebugTools::~ap_DebugTools() {
  com_clear(&m_boxLook);
  for (jgp_FontGlyph*& label : m_areaLabels) com_clear(&label);
  com_clear(&m_textGlyph);
  com_clear(&m_text);
  com_clear(&m_lines);
  for (ap_DebugOption& option : m_options) option.release();
  com_Heap::free(m_delayGraph.values, "", 0);
  com_Heap::free(m_heapGraph.values, "", 0);
}

// Does nothing while there is no canvas.
void ap_DebugTools::requestRepaint() {
  if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) canvas->requestRepaint();
}

// The times must be shifted before the statistics run, as the frame delay is their difference.
void ap_DebugTools::update(int64_t time) {
  m_previousTime = m_currentTime;
  m_currentTime = time;
  updateStatistics();
  updateFreeCamera();
}

void ap_DebugTools::updateStatistics() {
  ++m_frameCount;
  m_frameDelay = static_cast<int32_t>(m_currentTime - m_previousTime);
  m_elapsed += m_frameDelay;
  // Play time stops while the game is paused and adds up the game clock's own frame step, not the
  // delay measured here.
  if (!ap_APGameCanvas::isPaused()) m_playTime += ap_GameClock::frameDelta;
  // At 33 ms a frame, the 31st frame brings the sum to 1023 ms: the rate is 31 / 1023 * 1000,
  // about 30.3, and 23 ms carry over.
  if (m_elapsed > 1000) {
    m_lastRate = static_cast<float>(m_frameCount) / static_cast<float>(m_elapsed) * 1000.0f;
    // Zero means no average yet, so the first rate is taken whole. After that the newest rate
    // weighs half, and each older one half as much as the one after it.
    m_averageRate = m_averageRate == 0.0f ? m_lastRate : (m_lastRate + m_averageRate) * 0.5f;
    m_elapsed -= 1000;
    m_frameCount = 0;
  }
  com_HeapStats inUse;
  com_Heap::getUsageStatistics(&inUse);
  m_heapGraph.push(inUse.total);
  m_delayGraph.push(m_frameDelay);
}

void ap_DebugTools::updateFreeCamera() {
  m_freeCamera.setIdentity();
  // Switching the camera off forgets its angles and position, so it starts from the untouched view
  // when switched on again.
  if (!isFreeCamera()) {
    m_pitch = 0.0f;
    m_yaw = 0.0f;
    for (float& c : m_position) c = 0.0f;
    return;
  }
  // Areas 1 to 4 turn by 5 degrees per tick while held. Pitch stops at 89 degrees either way, so
  // the view never tips over the vertical.
  switch (m_cameraArea) {
    case 1: m_pitch = m_pitch + 5.0f > 89.0f ? 89.0f : m_pitch + 5.0f; break;
    case 2: m_pitch = m_pitch - 5.0f < -89.0f ? -89.0f : m_pitch - 5.0f; break;
    case 3: m_yaw += 5.0f; break;
    case 4: m_yaw -= 5.0f; break;
    default: break;
  }
  m3g_Transform rotation;
  // Yaw about z comes first, so pitch turns about the already turned x axis and the horizon stays
  // level.
  rotation.postRotate(m_yaw, 0.0f, 0.0f, 1.0f);
  rotation.postRotate(m_pitch, 1.0f, 0.0f, 0.0f);
  // A direction, not a point: w stays 0.
  float step[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  switch (m_cameraArea) {
    case 5: step[1] = 0.8f; break;
    case 6: step[1] = -0.8f; break;
    case 7: step[0] = -0.8f; break;
    case 8: step[0] = 0.8f; break;
    case 9: step[2] = 0.8f; break;
    case 10: step[2] = -0.8f; break;
    default: break;
  }
  if (m_cameraArea >= 5) {
    // Turns the step from the camera's own axes into the world's. With a yaw of 90 degrees and no
    // pitch, forward (0, 0.8, 0) becomes (-0.8, 0, 0).
    rotation.transform(step);
    for (int32_t i = 0; i < 4; ++i) m_position[i] += step[i];
  }
  // Translation before rotation, since the position is already in world axes; the other order
  // would rotate it a second time.
  m_freeCamera.postTranslate(m_position[0], m_position[1], m_position[2]);
  m_freeCamera.postMultiply(rotation);
  requestRepaint();
}

// A ring of the latest marks. When it is full the write lands on the oldest mark, and the start
// then moves on by one.
void ap_DebugTools::recordMark(int32_t x, int32_t y, int32_t kind) {
  m_marks[(m_markStart + m_markCount) % MarkCapacity] = Mark{x, y, kind};
  if (m_markCount < MarkCapacity)
    ++m_markCount;
  else
    m_markStart = (m_markStart + 1) % MarkCapacity;
}

int32_t ap_DebugTools::pointerPressed(int32_t x, int32_t y) {
  if (m_options[TouchPoints].value != 0) recordMark(x, y, 0);
  // The corner button is tested before the open menu, so that it can also close the menu.
  if (x >= m_width - MenuButton && y <= MenuButton - 1) {
    m_menuOpen = !m_menuOpen;
    requestRepaint();
    // The drag and release that belong to this press are taken as well; otherwise the game or the
    // free camera would see the end of a touch whose start it never got.
    m_pointerCaptured = true;
    return 1;
  }
  if (m_menuOpen) {
    menuPressed(y);
    m_pointerCaptured = true;
    return 1;
  }
  if (isFreeCamera()) {
    m_cameraArea = areaAt(x, y);
    return 1;
  }
  return 0;
}

int32_t ap_DebugTools::pointerDragged(int32_t x, int32_t y) {
  if (m_options[TouchPoints].value != 0) recordMark(x, y, 1);
  if (m_pointerCaptured) return 1;
  if (!isFreeCamera()) return 0;
  m_cameraArea = areaAt(x, y);
  return 1;
}

int32_t ap_DebugTools::pointerReleased(int32_t x, int32_t y) {
  if (m_options[TouchPoints].value != 0) recordMark(x, y, 2);
  if (m_pointerCaptured) {
    m_pointerCaptured = false;
    return 1;
  }
  if (isFreeCamera()) {
    // Lifting the finger stops the camera, as area 0 neither turns nor moves it.
    m_cameraArea = 0;
    return 1;
  }
  return 0;
}

// Splits the screen in thirds, with the middle third of the outer columns halved again. On 480 x
// 320, the point (100, 130) is left of 160 and between 106 and 160, so it gives area 1.
int32_t ap_DebugTools::areaAt(int32_t x, int32_t y) {
  const int32_t w = m_width;
  const int32_t h = m_height;
  const bool left = x < w / 3;
  const bool right = x > 2 * w / 3;
  const bool top = y < h / 3;
  const bool bottom = y > 2 * h / 3;
  const bool upperMiddle = !top && y <= h / 2;
  if (left) {
    if (top) return m_cameraArea = 3;
    if (bottom) return m_cameraArea = 7;
    return m_cameraArea = upperMiddle ? 1 : 2;
  }
  if (right) {
    if (top) return m_cameraArea = 4;
    if (bottom) return m_cameraArea = 8;
    return m_cameraArea = upperMiddle ? 9 : 10;
  }
  if (top) return m_cameraArea = 5;
  if (bottom) return m_cameraArea = 6;
  // The centre of the screen has no area of its own: a drag across it keeps the last direction,
  // and a press there keeps 0.
  return m_cameraArea;
}

void ap_DebugTools::menuPressed(int32_t y) {
  for (int32_t i = 0; i < OptionCount; ++i) {
    if (y >= MenuTop + MenuLine * i && y < MenuTop + MenuLine + MenuLine * i) {
      ap_DebugOption& o = m_options[i];
      // Steps to the next choice and wraps to the first. An option with a single text stays at 0
      // and serves as a button for its command.
      if (o.count > 0) o.value = (o.value + 1) % o.count;
      runCommand(i);
      return;
    }
  }
}

void ap_DebugTools::runCommand(int32_t option) {
  switch (option) {
    // Only a request: the trace covers the next frame, from its beginFrame to its endFrame.
    case DumpDrawCalls: m_traceFrame = true; break;
    case DumpHeap: com_Heap::printReport(); break;
    case Anaglyph:
      if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance())
        if (mid_Graphics* g = canvas->getScreenGraphics()) g->setStereoMode(m_options[Anaglyph].value != 0 ? 1 : 0);
      break;
    case DrawTraces:
      // Lists 0 to 2 hold the traces. Those of the former choice go, so they do not mix with the
      // new ones.
      for (int32_t list = 0; list < 3; ++list) m_lines->clear(list);
      break;
    case DrawGrid: m_lines->clear(3); break;
    default: return;
  }
  requestRepaint();
}

void ap_DebugTools::beginFrame(mid_Graphics* graphics) {
  if (m_traceFrame) {
    com_LogStream::get(com_LogStream::Information).write("========== frame starts ==========\n");
    if (m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(false)) renderer->traceFrame = 1;
  }
  // Blackens the screen first, so that pixels the moved view leaves uncovered do not show older
  // content.
  if (isFreeCamera() && graphics != nullptr) {
    graphics->setColor(0);
    graphics->fillRect(0, 0, m_width, m_height, mid_Graphics::BlendAlpha);
    graphics->setColor(0xFFFFFF);
  }
}

void ap_DebugTools::endFrame(mid_Graphics* graphics) {
  if (m_traceFrame) {
    if (m3g_Graphics3D* renderer = m3g_Graphics3D::getInstance(false)) {
      // Image draws still waiting are flushed while the trace is on, so that they count toward
      // this frame. The tools' own drawing below begins after the trace has ended.
      if (renderer->imageRenderer != nullptr) renderer->imageRenderer->forceFlush(renderer);
      renderer->traceFrame = 0;
    }
    com_LogStream::get(com_LogStream::Information).write("========== frame ends ==========\n");
    // Cleared before the check for null graphics, so a trace ends with its frame in either case.
    m_traceFrame = false;
  }
  if (graphics == nullptr) return;
  if (isFreeCamera()) drawAreas(graphics);
  graphics->setColor(0);
  graphics->drawRect(m_width - MenuButton, 0, MenuButton, MenuButton);
  drawOverlay(graphics);
  if (m_menuOpen) drawMenu(graphics);
  if (m_options[TouchPoints].value != 0) {
    // Indexed by the kind given to recordMark: red for a press, green for a drag, blue for a
    // release.
    constexpr int32_t MarkColours[3] = {0xFF0000, 0x00FF00, 0x0000FF};
    for (int32_t i = 0; i < m_markCount; ++i) {
      const Mark& mark = getMark(i);
      graphics->setColor(MarkColours[mark.kind]);
      graphics->fillRect(mark.x, mark.y, 2, 2, mid_Graphics::BlendAlpha);
    }
  }
  // Leaves white as the current colour for whoever draws next.
  graphics->setColor(0xFFFFFF);
}

// The text comes in three blocks because drawOverlay puts a graph after the first and after the
// second. The buffer is emptied first, so a block with nothing switched on comes back empty.
void ap_DebugTools::composeOverlayText(int32_t block, mid_StringBuffer* out) {
  out->setLength(0);
  if (block == 0) {
    switch (m_options[Show].value) {
      case 1:
        out->append("AVERAGE R-FPS: ")->append(roundRate(m_averageRate))->append("\n");
        out->append("LAST R-FPS: ")->append(roundRate(m_lastRate))->append("\n");
        break;
      case 2: out->append("CUR R-FDELAY: ")->append(m_frameDelay)->append(" MS\n"); break;
      case 3: {
        out->append("TIME: ")->append(m_playTime / 1000)->append(" sec; ");
        // The rest is not padded: 5250 ms reads "5 sec; 250 msec" and 5007 ms reads "5 sec; 7
        // msec"; only an exact second prints three zeros.
        const int32_t r = m_playTime % 1000;
        if (r != 0)
          out->append(r)->append(" msec\n");
        else
          out->append("000 msec\n");
        break;
      }
      default: break;
    }
  } else if (block == 1) {
    if (m_options[TriCount].value != 0) {
      com_HeapStats inUse;
      com_Heap::getUsageStatistics(&inUse);
      out->append("TRI COUNT: ")->append(m3g_Graphics3D::triangleCount);
      out->append("; DIPS: ")->append(m3g_Graphics3D::drawCallCount);
      out->append("; TEXTURES: ")->append(m3g_Texture2D::liveCount);
      out->append("; ALLOCS: ")->append(inUse.count);
      out->append("; T-ALLOCS: ")->append(m3g_Graphics3D::textureUploads)->append("\n");
    }
    if (m_options[HeapUsage].value != 0) {
      com_HeapStats inUse;
      com_Heap::getUsageStatistics(&inUse);
      out->append("HEAP CURRENT: ")->append(inUse.total)->append(" BTS\n");
      out->append("HEAP PEAK: ")->append(inUse.peak)->append(" BTS\n");
    }
  } else if (block == 2) {
    // The other gameplay dumps add no text here.
    if (m_options[GameplayDump].value == SoundsDump) {
      ap_Midlet* midlet = ap_Midlet::getInstance();
      if (midlet != nullptr && midlet->getSound() != nullptr) midlet->getSound()->dumpChannels(out);
    }
  }
}

void ap_DebugTools::drawOverlay(mid_Graphics* graphics) {
  // The top of the next block. Texts and graphs move it down as they are drawn, so whatever is
  // switched off leaves no gap.
  int32_t y = 0;
  auto drawText = [&]() {
    if (m_text->length() == 0) return;
    // Every block's text ends its last line with a break; laid out, that
    // break would open an empty line that the block's height counts, and
    // the next block would begin a blank line lower, over the HUD's hearts.
    if (m_text->charAt(m_text->length() - 1) == u'\n') m_text->setLength(m_text->length() - 1);
    m_textGlyph->setColor(m_textColor);
    m_textGlyph->setTextFromBuffer(m_text);
    graphics->setColor(m_textColor);
    m_textGlyph->draw(graphics, 0, y);
    y += m_textGlyph->getHeight();
  };
  composeOverlayText(0, m_text);
  drawText();
  if (m_options[DelayGraph].value != 0) {
    drawGraph(graphics, m_delayGraph, y);
    y += GraphHeight;
  }
  composeOverlayText(1, m_text);
  drawText();
  if (m_options[HeapGraph].value != 0) {
    drawGraph(graphics, m_heapGraph, y);
    y += GraphHeight;
  }
  composeOverlayText(2, m_text);
  drawText();
}

void ap_DebugTools::drawGraph(mid_Graphics* graphics, const Ring& ring, int32_t y) {
  graphics->setColor(0);
  graphics->drawLine(0, y + 50, m_width, y + 50);
  graphics->setColor(0x0000FF);
  auto height = [&](int32_t i) {
    // The base line is at y + 50 and a full-scale value reaches y. With a scale of 200, a delay of
    // 33 ms gives 33 * 50 / 200 = 8 pixels, drawn at y + 42.
    return y + 50 - static_cast<int32_t>(static_cast<int64_t>(ring.at(i)) * 50 / ring.scale);
  };
  // Joins neighbouring samples, oldest at the left edge; a ring of width 0 draws nothing.
  for (int32_t i = 0; i + 1 < ring.width; ++i) graphics->drawLine(i, height(i), i + 1, height(i + 1));
}

void ap_DebugTools::drawMenu(mid_Graphics* graphics) {
  graphics->setColor(0xFFFFFF);
  graphics->fillRect(10, 10, m_width - 20, m_height - 20, mid_Graphics::BlendAlpha);
  graphics->setColor(0);
  graphics->drawRect(10, 10, m_width - 20, m_height - 20);
  // Read back from the graphics, so the row shows the stereo mode in force even if something other
  // than the menu set it.
  m_options[Anaglyph].value = graphics->getStereoMode() != 0 ? 1 : 0;
  graphics->setColor(0x00FFFF);
  for (int32_t i = 0; i < OptionCount; ++i) {
    const ap_DebugOption& o = m_options[i];
    if (o.count == 0) continue;
    o.texts[o.value]->setColor(0x00FFFF);
    // The row positions must match the bands tested in menuPressed, or a touch would change a
    // different option from the one shown under it.
    o.texts[o.value]->draw(graphics, MenuX, MenuTop + MenuLine * i);
  }
  graphics->setColor(0xFFFFFF);
}

// The rectangles repeat the zones of areaAt and must change along with them. On 480 x 320 the
// margins are 48 and 10, so area 1, with its origin at (0, 106), is drawn at (48, 116), 64 wide
// and 33 high.
void ap_DebugTools::drawAreas(mid_Graphics* graphics) {
  const int32_t w = m_width;
  const int32_t h = m_height;
  const int32_t c = w / 10;
  const int32_t d = h / 32;
  const int32_t third = w / 3;
  // Origins of the areas 1 to 10 and whether each is a half band.
  struct Place {
    int32_t x, y;
    bool half;
  };
  const Place places[10] = {
      {0, h / 3, true},         {0, h / 2, true},          {0, 0, false},         {2 * w / 3, 0, false},
      {w / 3, 0, false},        {w / 3, 2 * h / 3, false}, {0, 2 * h / 3, false}, {2 * w / 3, 2 * h / 3, false},
      {2 * w / 3, h / 3, true}, {2 * w / 3, h / 2, true}};
  graphics->setColor(0xFF00FF);
  graphics->setAlpha(64);
  for (const Place& p : places)
    graphics->fillRect(p.x + c, p.y + d, third - 2 * c, (p.half ? h / 6 : h / 3) - 2 * d, mid_Graphics::BlendAlpha);
  graphics->setColor(0xFFFFFF);
  // Full alpha again, so the labels and the overlay drawn afterwards are not translucent too.
  graphics->setAlpha(255);
  for (int32_t i = 0; i < 10; ++i) m_areaLabels[i]->draw(graphics, places[i].x + c, places[i].y + d);
}

void ap_DebugTools::applyFreeCamera(m3g_Transform* transform) {
  if (transform == nullptr || !isFreeCamera()) return;
  // Multiplies a copy, as m_freeCamera must stay unchanged for further calls in the same tick.
  m3g_Transform c = m_freeCamera;
  c.postMultiply(*transform);
  *transform = c;
}

void ap_DebugTools::drawDebugBox(m3g_Graphics3D* graphics, const m3g_Transform& m, float x, float y, float width,
                                 float height) {
  if (graphics == nullptr) return;
  // Built on first use and kept until the destructor, so later boxes reuse the one texture.
  if (m_boxLook == nullptr) {
    // 4 x 4 white RGB 5-6-5 pixels, sampled whole.
    uint8_t white[4 * 4 * 2];
    // With every byte 0xFF each 16-bit pixel is white, whatever the byte order.
    std::memset(white, 0xFF, sizeof white);
    com_Ref<com_ByteArray> bytes(com_ByteArray::create(white, static_cast<int32_t>(sizeof white)));
    com_Ref<m3g_Image2D> image(new m3g_Image2D());
    image->setRawData(m3g_Image2D::RGB565, 4, 4, bytes.get(), static_cast<int32_t>(sizeof white));
    com_Ref<m3g_Texture2D> texture(new m3g_Texture2D(image.get()));
    texture->imageFilter = m3g_Texture2D::FILTER_LINEAR;
    texture->wrapS = m3g_Texture2D::WRAP_CLAMP;
    texture->wrapT = m3g_Texture2D::WRAP_CLAMP;
    com_Ref<m3g_Appearance> look(new m3g_Appearance());
    com_store(&look->textures[0], texture.get());
    com_store(&m_boxLook, look.get());
  }
  // Set on every call, not just when the look is made, so that it follows the graphics passed in.
  com_store(&m_boxLook->compositingMode, graphics->compositing2D);
  graphics->drawImage(m_boxLook, 0.0f, 0.0f, 1.0f, 1.0f, x, y, width, height, 0.0f, 0x7F0000FF, m);
}
