/*
 * Implements the toolkit and menu layer the shell runs against, largely by recording what was
 * called. Events hold handler and context pairs and run them on fire; the two shared descriptors
 * are made on demand and last until releaseShared. Key indexes from translateKey set and clear
 * bits in one static mask, while the root window only counts paints and key dispatches. ap_Menu
 * computes the used height on construction and owns one ap_MenuBase that logs pointer calls as
 * text. Fonts come from a shared cache in which each load is balanced by an unload. Much of the
 * state is static and outlives single objects.
 */
#include "standin/jgp_StandIns.h"

#include <algorithm>
#include <string>

#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {
// Each pointer holds the reference com_store takes; the getters hand it out without adding
// another.
jgp_EventDescriptor* timeTick = nullptr;
jgp_EventDescriptor* rootEvent = nullptr;
}  // namespace

mid_Canvas* jgp_canvas = nullptr;
int32_t jgp_setting = 1;
int32_t jgp_FrameWindow::heldKeys = 0;
int32_t jgp_RootWindow::paints = 0;
int32_t jgp_RootWindow::dispatches = 0;
int32_t jgp_RootWindow::consumesKeys = 0;
int32_t ap_Menu::usedHeight = 0;

void jgp_logLevel1(const char* text) { com_LogStream::get(com_LogStream::Error).write(text).write("\n"); }

com_ClassInfo* jgp_EventDescriptor::getClassInfo() {
  return com_ClassInfo::define<jgp_EventDescriptor, mid_Object>("jgp_EventDescriptor");
}
com_ClassInfo* jgp_EventDescriptor::getClass() const { return getClassInfo(); }

jgp_EventDescriptor* jgp_EventDescriptor::getTimeTickEvent() {
  if (timeTick == nullptr) com_store(&timeTick, new jgp_EventDescriptor());
  return timeTick;
}

jgp_EventDescriptor* jgp_EventDescriptor::getRootEvent() {
  if (rootEvent == nullptr) com_store(&rootEvent, new jgp_EventDescriptor());
  return rootEvent;
}

// Pointers obtained from the getters earlier are uncounted, so they must not be used after this
// unless the caller took a reference. The next getter call makes a fresh descriptor without
// subscribers.
void jgp_EventDescriptor::releaseShared() {
  com_clear(&timeTick);
  com_clear(&rootEvent);
}

// Duplicates are kept: a pair subscribed twice is called twice per fire and needs two
// unsubscribes.
void jgp_EventDescriptor::subscribe(jgp_Handler handler, void* context) { m_handlers.emplace_back(handler, context); }

void jgp_EventDescriptor::unsubscribe(jgp_Handler handler, void* context) {
  // Handler and context must both match, and only the first such pair goes; an unknown pair is
  // ignored.
  const auto it = std::find(m_handlers.begin(), m_handlers.end(), std::make_pair(handler, context));
  if (it != m_handlers.end()) m_handlers.erase(it);
}

void jgp_EventDescriptor::clearSubscribers() { m_handlers.clear(); }

void jgp_EventDescriptor::fire() {
  // A handler may unsubscribe while the event runs.
  const auto handlers = m_handlers;
  // Running over the copy means changes made by a handler count from the next fire. A pair
  // unsubscribed midway is still called this time, so its context must stay valid until fire
  // returns.
  for (const auto& [handler, context] : handlers) handler(context);
}

int32_t jgp_FrameWindow::translateKey(int32_t keyCode) {
  // Relies on the digits being consecutive codes: '5' is 53, less 48 gives 5.
  if (keyCode >= '0' && keyCode <= '9') return keyCode - '0';
  if (keyCode == '*') return 16;
  // The hash key, code 35, has an index too, right after the star key's.
  if (keyCode == '#') return 17;
  return -1;
}

void jgp_FrameWindow::pushKey(int32_t index) {
  // The range check drops the -1 that translateKey gives for unknown keys, which would be an
  // invalid shift, and keeps bit 31, the sign bit, out of the mask. Index 16 sets 0x10000.
  if (index >= 0 && index < 31) heldKeys |= 1 << index;
}

void jgp_FrameWindow::releaseKey(int32_t index) {
  if (index >= 0 && index < 31) heldKeys &= ~(1 << index);
}

void jgp_RootWindow::paint(mid_Graphics* /*graphics*/) { ++paints; }

int32_t jgp_RootWindow::dispatchKey(int32_t /*index*/) {
  // Counted whether or not the key is then reported as consumed.
  ++dispatches;
  return consumesKeys;
}

// --- menus ---------------------------------------------------------------------

com_ClassInfo* ap_MenuBase::getClassInfo() { return com_ClassInfo::define<ap_MenuBase, mid_Object>("ap_MenuBase"); }
com_ClassInfo* ap_MenuBase::getClass() const { return getClassInfo(); }

namespace {
std::string point(const char* what, int32_t x, int32_t y) {
  return std::string(what) + " " + std::to_string(x) + "," + std::to_string(y);
}
}  // namespace

void ap_MenuBase::pointerPressed(int32_t x, int32_t y) { calls.push_back(point("pressed", x, y)); }
void ap_MenuBase::pointerReleased(int32_t x, int32_t y) { calls.push_back(point("released", x, y)); }
void ap_MenuBase::pointerDragged(int32_t x, int32_t y) { calls.push_back(point("dragged", x, y)); }
void ap_MenuBase::pointerMoved(int32_t x, int32_t y) { calls.push_back(point("moved", x, y)); }
void ap_MenuBase::pointerPressed(int32_t x, int32_t y, int32_t extra) {
  calls.push_back(point("pressed", x, y) + " " + std::to_string(extra));
}
void ap_MenuBase::pointerReleased(int32_t x, int32_t y, int32_t extra) {
  calls.push_back(point("released", x, y) + " " + std::to_string(extra));
}
void ap_MenuBase::pointerDragged(int32_t x, int32_t y, int32_t extra) {
  calls.push_back(point("dragged", x, y) + " " + std::to_string(extra));
}

com_ClassInfo* ap_Menu::getClassInfo() { return com_ClassInfo::define<ap_Menu, mid_Object>("ap_Menu"); }
com_ClassInfo* ap_Menu::getClass() const { return getClassInfo(); }

ap_Menu::ap_Menu(int32_t width, int32_t height) {
  const float ratio = 1.6666666f;
  // 1280 x 720 has ratio 1.78, so the full 720 is used. 1024 x 768 has ratio 1.33, so 1024 /
  // 1.6666666 = 614.4 is cut to 614 and gives 613. The result is static: the latest ap_Menu built
  // decides it for all. The height must not be zero.
  usedHeight = static_cast<float>(width) / static_cast<float>(height) >= ratio
                   ? height
                   : static_cast<int32_t>(static_cast<float>(width) / ratio) - 1;
  com_store(&m_current, new ap_MenuBase());
}

ap_Menu::~ap_Menu() { com_clear(&m_current); }

// One int is the whole saved form, and loadState reads back exactly that, so the two must change
// together.
void ap_Menu::saveState(mid_DataOutputStream* out) { out->writeInt(currentMenuId); }

void ap_Menu::loadState(mid_DataInputStream* in) { currentMenuId = in->readInt(); }

int32_t ap_Menu::showCurrentMenu() { return menusReady; }

// Only the menu id goes back to its start; the current menu object and its recorded calls stay.
void ap_Menu::reset() {
  ++resets;
  currentMenuId = 0;
}

ap_MenuBase* ap_Menu::getCurrentMenu() { return m_current; }

int32_t jgp_RootWindow::width = 0;
int32_t jgp_RootWindow::height = 0;
namespace {
bool rootWindowMade = false;
std::vector<jgp_RasterFont*> fontCache;
}  // namespace

void jgp_RootWindow::create(int32_t w, int32_t h) {
  width = w;
  height = h;
  rootWindowMade = true;
}
void jgp_RootWindow::destroy() {
  width = height = 0;
  rootWindowMade = false;
}
bool jgp_RootWindow::exists() { return rootWindowMade; }

com_ClassInfo* jgp_RasterFont::getClassInfo() {
  return com_ClassInfo::define<jgp_RasterFont, mid_Object>("jgp_RasterFont");
}
com_ClassInfo* jgp_RasterFont::getClass() const { return getClassInfo(); }

std::vector<std::u16string>& jgp_RasterFont::loads() {
  static std::vector<std::u16string> names;
  return names;
}

// Looks the name up in the cache and creates an entry on a miss. A null name and an empty one
// share the same key. The three numbers play no part in the match, so the same name with other
// spacing yields the same font.
void jgp_RasterFont::load(jgp_RasterFont** out, const mid_String* name, int32_t, int32_t, int32_t) {
  const std::u16string key = name != nullptr && name->length() > 0
                                 ? std::u16string(name->chars(), static_cast<std::size_t>(name->length()))
                                 : std::u16string();
  // Recorded before the lookup, so cache hits appear in the list as well.
  loads().push_back(key);
  for (jgp_RasterFont* font : fontCache)
    if (font->name == key) {
      // useCount tracks loads against unloads and is separate from the reference count, which
      // com_store raises for the caller's slot.
      ++font->useCount;
      com_store(out, font);
      return;
    }
  jgp_RasterFont* font = new jgp_RasterFont();
  font->name = key;
  // This reference belongs to the cache; the caller's slot gets its own below. useCount already
  // starts at 1 for this first load.
  com_addRef(font);
  fontCache.push_back(font);
  com_store(out, font);
}

void jgp_RasterFont::unload(jgp_RasterFont* font) {
  // Two loads need two unloads: the first takes useCount from 2 to 1 and returns here, the second
  // reaches 0 and drops the cache entry. The caller's own counted reference is untouched and must
  // be released separately.
  if (font == nullptr || --font->useCount > 0) return;
  for (std::size_t i = 0; i < fontCache.size(); ++i)
    if (fontCache[i] == font) {
      fontCache.erase(fontCache.begin() + static_cast<std::ptrdiff_t>(i));
      // Only the cache's reference goes, so a font still held elsewhere lives on, but a later load
      // of its name makes a new one.
      com_release(font);
      return;
    }
}

void jgp_RasterFont::destroyCache() {
  // Ignores useCount. Unloading such a font afterwards finds no entry and releases nothing, so the
  // cache's reference is not dropped twice.
  for (jgp_RasterFont* font : fontCache) com_release(font);
  fontCache.clear();
}

jgp_RasterFont::~jgp_RasterFont() = default;

jgp_FontGlyphCommon* jgp_FontGlyphCommon::inst_s = nullptr;

jgp_FontGlyphCommon::~jgp_FontGlyphCommon() {
  // Presets are plain structs that don't release their counted font themselves, so the owner
  // clears each one here.
  for (jgp_FontPreset& style : styles) com_clear(&style.font);
  com_clear(&defaultPreset_.font);
}
