// Presenter configurations (menu files in wire form) applied to a screen:
// whatever the indexes of the file say, every lookup stays inside the
// file's lists, and exactly the buttons a valid button entry names end up
// shown.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "menu_Screen.h"
#include "qv_FontWriter.h"
#include "qv_MemoryObjectBase.h"
#include "qv_Scene.h"

namespace {

// A screen whose scene is made in memory: buttons "b0" and "b1" with a
// label place each, and a text place "f0" in the group "texts".
class FuzzScreen : public menu::Screen {
 public:
  FuzzScreen(menu::TimeController& clock, TextDrawer& drawer) : Screen(clock, drawer) {
    scene = qv::makeObject<qv::SceneImpl>();
    auto group = [](const char* name) {
      auto g = qv::makeObject<qv::SetImpl>();
      g->setUserIDFromName(name);
      return g;
    };
    for (const char* name : {"b0", "b1"}) {
      auto button = group(name);
      button->addChild(group("label"));
      scene->addChild(button);
    }
    auto texts = group("texts");
    texts->addChild(group("f0"));
    scene->addChild(texts);
  }
};

// One drawer for the process, on a font written into a private folder.
TextDrawer& drawer() {
  static std::unique_ptr<TextDrawer> made = [] {
    std::freopen("/dev/null", "w", stdout);
    std::string folder = "/tmp/tressik_menu_fuzz_XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) std::abort();
    qvtool::FontDesc font;
    font.charHeight = 8;
    font.lineHeight = 8;
    for (int32_t code = 32; code < 127; ++code) {
      qvtool::FontGlyph glyph;
      glyph.code = code;
      glyph.width = 4;
      font.glyphs.push_back(glyph);
    }
    const std::string path = folder + "/font.rf2";
    if (!qvtool::writeFile(path, qvtool::writeRasterFont(font))) std::abort();
    auto result = std::make_unique<TextDrawer>(path.c_str());
    std::filesystem::remove_all(folder);
    return result;
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TextDrawer& texts = drawer();
  menu::config::Menu config;
  if (!config.ParseFromArray(data, int(size))) return 0;
  menu::TimeController clock([] { return uint64_t(1000); });
  FuzzScreen screen(clock, texts);
  screen.config = std::make_unique<menu::ScreenConfig>("fuzz", config);
  for (const char* id : {"b0", "b1", "b2"}) screen.addButton(id);
  screen.addTextField("f0", "f0", nullptr, 36, "");
  // A lookup answers null or an element of the screen's own copy.
  const menu::config::Menu& held = screen.config->menu;
  for (const menu::config::NameIDPair& pair : config.name2controlref()) {
    const menu::config::Button* button = screen.config->getButton(pair.name().c_str());
    const menu::config::TextField* field = screen.config->getTextField(pair.name().c_str());
    bool buttonFound = button == nullptr, fieldFound = field == nullptr;
    for (int i = 0; i < held.button_size(); ++i) buttonFound = buttonFound || button == &held.button(i);
    for (int i = 0; i < held.text_field_size(); ++i) fieldFound = fieldFound || field == &held.text_field(i);
    if (!buttonFound || !fieldFound) std::abort();
  }

  std::map<std::string, attr::Attr<std::string>> localised;
  menu::applyPresenterConfig(screen, config, [&](const char* key) -> attr::Attr<std::string>& {
    attr::Attr<std::string>& text = localised[key];
    text.value = std::string(key);
    return text;
  });
  for (const auto& [id, button] : screen.buttons) {
    bool named = false;
    for (const menu::config::NameIDPair& pair : config.name2controlref()) {
      if (pair.name() != id || pair.ref_id() < 0 || pair.ref_id() >= config.control_reference_size()) continue;
      const menu::config::ControlReference& reference = config.control_reference(pair.ref_id());
      named = named || (reference.type() == menu::config::BUTTON && reference.id() >= 0 &&
                        reference.id() < config.button_size());
    }
    if (button->isShown() != named) std::abort();
  }
  return 0;
}
