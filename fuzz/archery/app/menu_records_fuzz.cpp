// The saved records of the options menu, the on-screen keyboard, the
// help menu and the level map: the first byte chooses which, the rest goes through the
// menu's clamping load. What is accepted must stay within the readers'
// limits (return and entry states, pages, a name the keyboard could type,
// scroll positions near the map's strip)
// and, after that one settling load, save and load back to the same record.
// The menus are made without a game canvas, so no scene is loaded; they
// are windows of a root window, which holds them while they live (a window
// with no parent would free itself when its constructor sets the parent).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ap_MenuHelp.h"
#include "ap_MenuKeyboard.h"
#include "ap_MenuLevel.h"
#include "ap_MenuOptions.h"
#include "common/com_ByteArray.h"
#include "common/com_Exception.h"
#include "common/com_Ref.h"
#include "jgp_Window.h"
#include "midp/mid_ByteArrayInputStream.h"
#include "midp/mid_ByteArrayOutputStream.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"

namespace {

std::vector<uint8_t> saved(ap_MenuBase* menu) {
  com_Ref<mid_ByteArrayOutputStream> bytes(new mid_ByteArrayOutputStream(256));
  com_Ref<mid_DataOutputStream> out(new mid_DataOutputStream(bytes.get()));
  menu->saveState(out.get());
  com_Ref<com_ByteArray> array;
  bytes->toByteArray(array.slot());
  return std::vector<uint8_t>(array->data(), array->data() + array->length());
}

void load(ap_MenuBase* menu, const uint8_t* data, std::size_t size) {
  com_Ref<com_ByteArray> array(com_ByteArray::create(data, static_cast<int32_t>(size)));
  com_Ref<mid_ByteArrayInputStream> source(new mid_ByteArrayInputStream(array.get()));
  com_Ref<mid_DataInputStream> in(new mid_DataInputStream(source.get()));
  menu->loadState(in.get());
}

void check(const ap_MenuOptions* m) {
  if (m->getReturnState() < 0 || m->getReturnState() > 11) std::abort();
}

void check(const ap_MenuKeyboard* m) {
  com_Ref<mid_String> name;
  m->getName(name.slot());
  if (!name || name->length() > ap_MenuKeyboard::MaxLength) std::abort();
}

void check(const ap_MenuHelp* m) {
  if (m->getPage() < 0 || m->getPage() >= ap_MenuHelp::PageCount) std::abort();
  if (m->getPendingPage() < 0 || m->getPendingPage() >= ap_MenuHelp::PageCount) std::abort();
  if (m->getBackEntryState() < 0 || m->getBackEntryState() > 11) std::abort();
}

// The record keeps its own range; the position stays within two margins
// of it, and the selection on the map.
void check(const ap_MenuLevel* m) {
  for (const ap_TouchScroll* s : {m->getHScroll(), m->getVScroll()}) {
    if (!std::isfinite(s->position) || s->position < s->min - 2.0f * s->margin - 1e-3f ||
        s->position > s->max + 2.0f * s->margin + 1e-3f)
      std::abort();
  }
  if (m->getSelectedLevel() < 0 || m->getSelectedLevel() > ap_MenuLevel::SecretLevel) std::abort();
}

jgp_RootWindow* root() {
  static jgp_RootWindow* made = [] {
    jgp_RootWindow::create(1280, 720);
    jgp_RootWindow* r = nullptr;
    jgp_RootWindow::get(&r);
    return r;
  }();
  return made;
}

template <class Menu>
void roundTrip(const uint8_t* data, std::size_t size) {
  com_Ref<Menu> menu(new Menu(root()));
  load(menu.get(), data, size);
  check(menu.get());
  const std::vector<uint8_t> first = saved(menu.get());
  com_Ref<Menu> again(new Menu(root()));
  load(again.get(), first.data(), first.size());
  check(again.get());
  if (saved(again.get()) != first) std::abort();
  menu->setParent(nullptr);
  again->setParent(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  com_Exception::clear();
  switch (data[0] % 4) {
    case 0: roundTrip<ap_MenuOptions>(data + 1, size - 1); break;
    case 1: roundTrip<ap_MenuKeyboard>(data + 1, size - 1); break;
    case 2: roundTrip<ap_MenuHelp>(data + 1, size - 1); break;
    default: roundTrip<ap_MenuLevel>(data + 1, size - 1); break;
  }
  com_Exception::clear();
  return 0;
}
