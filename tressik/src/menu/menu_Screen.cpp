/*
 * Runs a screen through its life: a load fills the scene, `onLoaded` starts its clock, and each
 * `update` animates the scene and steps the controls that `render` later draws. While an
 * asynchronous load runs, the `loaded` flag keeps `update` and `render` away from `scene`;
 * `update` on the main thread then joins the result in. Presses travel from a button's state
 * through its follower in `buttonStates` to the one press callback. Configuration reaches the
 * controls in two ways: by id when `addButton` makes one, or for a whole screen through
 * `applyPresenterConfig`.
 */
#include "menu_Screen.h"

#include <algorithm>

#include "ConfigFile.h"
#include "L10n.h"
#include "pl_TimeStd.h"
#include "tressik_Log.h"

namespace menu {

// The tick count is divided by 1000 and truncated, so 2999 ticks read as 2 ms.
uint64_t monotonicMs() { return ozm_perf_now() / 1000; }

// ---- configuration ----------------------------------------------------------------------------

ScreenConfig::ScreenConfig(const std::string& configPath) : path(configPath) { loadConfig(path.c_str(), menu); }

// Two steps lead from name to index: the pair's `ref_id` picks a control reference, whose `id` is
// the index in the button or text field list. The first pair with the name decides; if its
// `ref_id` is out of range the result is -1, even when a later pair has the same name.
int32_t ScreenConfig::controlIdOf(const char* name) const {
  for (const menu::config::NameIDPair& pair : menu.name2controlref()) {
    if (pair.name() != name) continue;
    if (pair.ref_id() < 0 || pair.ref_id() >= menu.control_reference_size()) return -1;
    return menu.control_reference(pair.ref_id()).id();
  }
  return -1;
}

const menu::config::Button* ScreenConfig::getButton(const char* name) const {
  const int32_t id = controlIdOf(name);
  return id >= 0 && id < menu.button_size() ? &menu.button(id) : nullptr;
}

const menu::config::TextField* ScreenConfig::getTextField(const char* name) const {
  const int32_t id = controlIdOf(name);
  return id >= 0 && id < menu.text_field_size() ? &menu.text_field(id) : nullptr;
}

// ---- screen -----------------------------------------------------------------------------------

Screen::Screen(TimeController& clock, TextDrawer& drawer)
    : timeController(clock), textDrawer(drawer), context(std::make_shared<MenuScreenContextSimpleImpl>()) {}

Screen::~Screen() { waitForLoad(); }

// The finished task is kept after the join, so a later `update` still sees it as done and runs
// `onLoaded`.
void Screen::waitForLoad() {
  if (loadTask) loadTask->join();
}

void Screen::setButtonPressCallback(std::function<void()> callback) { buttonPressCallback = std::move(callback); }

// Sets time zero for `getWorldAnimationTime`; an override that leaves this out gets times counted
// from 0 on the clock instead.
void Screen::onLoaded() { loadedAtMs = timeController.now(); }

void Screen::toggle() {
  if (shown)
    hide();
  else
    show();
}

void Screen::show() { shown = true; }

void Screen::hide() { shown = false; }

void Screen::render(qv::RendererImpl* renderer) {
  renderer->setDepthRange(0.0f, 0.5f);
  if (shown && isLoaded() && scene) renderer->render(scene.get());
}

int32_t Screen::getWorldAnimationTime() { return int32_t(uint32_t(timeController.now() - loadedAtMs)); }

// A hidden screen still completes its load here. A load run without `loadAsync` never enters the
// first branch, so its caller has to call `onLoaded` itself.
void Screen::update() {
  if (!isLoaded() && loadTask && loadTask->isDone()) {
    // Copied out first, because the reset on the next line destroys the task. A failed load also
    // counts as loaded and reaches `onLoaded`, where `scene` may be null.
    const std::string failure = loadTask->failure();
    loadTask.reset();
    loaded.store(true, std::memory_order_seq_cst);
    if (!failure.empty()) tressik::log_e("[Menu] Screen load failed: %s\n", failure.c_str());
    onLoaded();
  }
  if (!isLoaded() || !scene || !shown) return;
  // The time comes from a virtual call, so a derived screen can play its own clock or clip
  // position.
  scene->animate(getWorldAnimationTime());
  const int32_t dt = timeController.frameDeltaMs();
  for (auto& [id, button] : buttons) button->update(dt);
  for (auto& [id, field] : textFields) field->update(dt);
}

void Screen::loadAsync() {
  // Lowered before the thread starts, so the main thread stops using `scene` before `load` can
  // write it.
  loaded.store(false, std::memory_order_seq_cst);
  loadTask = std::make_unique<AsyncTask>();
  loadTask->run([this] { load(); });
}

ButtonXXX2* Screen::addButton(const char* id, const char* nodeName, const char* labelName, bool withLabel) {
  const menu::config::Button* buttonConfig = config ? config->getButton(id) : nullptr;
  const uint32_t colour = buttonConfig != nullptr ? buttonConfig->label().color() : 0xFFFFFFFFu;
  auto button = std::make_unique<ButtonXXX2>(scene, nodeName != nullptr ? nodeName : id);
  if (button->node && withLabel) {
    button->label = std::make_unique<Label>(button->node, textDrawer, labelName != nullptr ? labelName : "label",
                                            qv::RasterTextImpl::ALIGN_HCENTER | qv::RasterTextImpl::ALIGN_VCENTER,
                                            textOrientation, "", colour);
  }
  if (buttonConfig != nullptr)
    button->applyConfig(buttonConfig);
  else if (button->label)
    button->label->setTextScale(0.04f, 0.04f, 0.04f);

  // For a new id this creates an empty slot, so the block below runs only when a button is being
  // replaced. The replacement then goes to the back of the pointer's order.
  std::unique_ptr<ButtonXXX2>& slot = buttons[id];
  if (slot) {
    // The pointer must never reach the button that is going away.
    QVButtonIntefrace* old = slot.get();
    buttonInterfaces.erase(std::remove(buttonInterfaces.begin(), buttonInterfaces.end(), old), buttonInterfaces.end());
  }
  // Destroys any button held here before, so pointers that `addButton` or `getButton` returned for
  // it are no longer valid.
  slot = std::move(button);
  ButtonXXX2* added = slot.get();
  buttonInterfaces.push_back(added);

  // References to map elements stay valid while other ids are added, which lets the lambda below
  // keep this one.
  attr::Attr<controls::Button::State>& followed = buttonStates[id];
  attr::connect(added->state, followed);
  followed.onChange = [this, &followed] {
    // The callback is looked up at press time, so it may be set after the buttons are added. A
    // reset to `NotPressed` passes through here silently.
    if (followed.value != controls::Button::NotPressed && buttonPressCallback) buttonPressCallback();
  };
  return added;
}

TextField* Screen::addTextField(const char* id, const char* nodeName, const char* labelName, int alignment,
                                const std::string& fontName) {
  auto field = std::make_unique<TextField>(scene, nodeName != nullptr ? nodeName : id, textDrawer, labelName, alignment,
                                           textOrientation, fontName, 0xFFFFFFFFu);
  field->label->setTextScale(0.04f, 0.04f, 0.04f);
  std::unique_ptr<TextField>& slot = textFields[id];
  // A field already stored under the id is destroyed, and pointers to it become invalid.
  slot = std::move(field);
  return slot.get();
}

void Screen::showButtons(const std::vector<std::string>& ids) {
  for (auto& [id, button] : buttons) button->shown = std::find(ids.begin(), ids.end(), id) != ids.end();
}

ButtonXXX2* Screen::getButton(const std::string& id) const {
  auto found = buttons.find(id);
  return found == buttons.end() ? nullptr : found->second.get();
}

TextField* Screen::getTextField(const std::string& id) const {
  auto found = textFields.find(id);
  return found == textFields.end() ? nullptr : found->second.get();
}

// ---- presenter configuration ------------------------------------------------------------------

void applyPresenterConfig(Screen& screen, const menu::config::Menu& config, const TextLookup& texts) {
  // An empty list hides every button, so those the configuration does not name stay hidden.
  screen.showButtons({});
  for (const menu::config::NameIDPair& pair : config.name2controlref()) {
    if (pair.ref_id() < 0 || pair.ref_id() >= config.control_reference_size()) continue;
    const menu::config::ControlReference& reference = config.control_reference(pair.ref_id());
    const int32_t id = reference.id();
    if (reference.type() == menu::config::BUTTON) {
      if (id < 0 || id >= config.button_size()) continue;
      const menu::config::Button& buttonConfig = config.button(id);
      // Whole names: one with a zero byte inside names no button.
      ButtonXXX2* button = screen.getButton(pair.name());
      if (button == nullptr) continue;
      // The text is handed over as an attribute rather than a plain string, found by the key
      // stored in the configuration.
      button->setLabelText(texts(buttonConfig.label().text().c_str()));
      button->shown = true;
      button->applyConfig(&buttonConfig);
    } else if (reference.type() == menu::config::TEXT_FIELD) {
      if (id < 0 || id >= config.text_field_size()) continue;
      const menu::config::Label& label = config.text_field(id).label();
      TextField* field = screen.getTextField(pair.name());
      if (field == nullptr) {
        tressik::log_e("[Menu] No textfield named '%s'\n", pair.name().c_str());
        continue;
      }
      field->setLabelText(texts(label.text().c_str()));
      field->label->setTextScale(label.text_size().x(), label.text_size().y(), label.text_size().z());
      field->label->rasterText->setAlignment(label.align());
    }
  }
}

void applyPresenterConfig(Screen& screen, const menu::config::Menu& config) {
  // The explicit reference return type matters: a deduced one would copy the attribute, and the
  // caller would be left with a reference to a temporary.
  applyPresenterConfig(screen, config, [](const char* key) -> attr::Attr<std::string>& { return _l10n(key); });
}

}  // namespace menu
