// The base of every soccer screen: an engine scene loaded by the concrete
// screen (on a thread of its own when asked), the buttons and text fields
// bound to named nodes of that scene, one callback for every finished
// button press, and the per-frame animation, update and drawing (in front
// of the game picture). Also the menu clock, what a screen knows of the
// pointer, and the presenters' dressing of a screen from a configuration.
// Everything but `load` runs on the main thread.
#pragma once

#include <atomic>
#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "attr_Attr.h"
#include "controls_Button.h"
#include "dk_Frame.h"
#include "kw_vm_RenderTargetInfo.h"
#include "menu.pb.h"
#include "menu_ButtonXXX2.h"
#include "menu_Label.h"
#include "menu_TabOrder.h"
#include "menu_TextDrawer.h"
#include "ozm_AsyncTask.h"
#include "qv_Matrix.h"
#include "qv_Renderer.h"
#include "qv_Scene.h"

namespace menu {

// The monotonic clock in ms.
uint64_t monotonicMs();

// The menu clock: the time of the last frame and the time between the last
// two. Tests give it a clock of their own.
struct TimeController {
  using Clock = std::function<uint64_t()>;

  explicit TimeController(Clock source = monotonicMs) : clock(std::move(source)), lastMs(clock()) {}
  // Starts a frame: deltaMs = now - lastMs, lastMs = now.
  void tick() {
    const uint64_t now = clock();
    deltaMs = int64_t(now - lastMs);
    lastMs = now;
  }
  uint64_t now() const { return clock(); }
  // The frame delta as the screens read it: its low 32 bits.
  int32_t frameDeltaMs() const { return int32_t(uint32_t(uint64_t(deltaMs))); }

  Clock clock;
  uint64_t lastMs;
  int64_t deltaMs = 0;
};

// What a screen knows of the pointer.
class MenuScreenContext {
 public:
  virtual ~MenuScreenContext() = default;
  virtual bool isPointerActive() = 0;
  virtual glm::ivec2 getPointerPosition() = 0;
};

// Never active, at (0, 0): every screen starts with one.
class MenuScreenContextSimpleImpl : public MenuScreenContext {
 public:
  bool isPointerActive() override { return false; }
  glm::ivec2 getPointerPosition() override { return glm::ivec2(0, 0); }
};

// The pointer's last position; active while less than 500 ms have passed
// since it last moved. The menu shares one with the screens it shows.
class MenuScreenContextImpl : public MenuScreenContext {
 public:
  explicit MenuScreenContextImpl(TimeController::Clock source = monotonicMs) : clock(std::move(source)) {}
  bool isPointerActive() override { return clock() - lastMoveMs < 500; }
  glm::ivec2 getPointerPosition() override { return position; }
  void onPointerMove(const dk_PointerEvent* event) {
    position = glm::ivec2(event->x, event->y);
    lastMoveMs = clock();
  }

  TimeController::Clock clock;
  glm::ivec2 position{0, 0};
  uint64_t lastMoveMs = 0;
};

// A presenter's description of a screen's controls, read from a
// configuration file (an empty description when the file is missing).
struct ScreenConfig {
  explicit ScreenConfig(const std::string& path);
  ScreenConfig(std::string path, menu::config::Menu message) : path(std::move(path)), menu(std::move(message)) {}

  // The button or text field that name2controlref gives the name (the
  // first entry of that name, whatever the type stored with it); null for
  // no entry or an index outside its list.
  const menu::config::Button* getButton(const char* name) const;
  const menu::config::TextField* getTextField(const char* name) const;

  std::string path;
  menu::config::Menu menu;

 private:
  int32_t controlIdOf(const char* name) const;
};

class Screen {
 public:
  Screen(TimeController& timeController, TextDrawer& textDrawer);
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  // Waits for a load thread that still runs before anything is released.
  virtual ~Screen();

  virtual void setButtonPressCallback(std::function<void()> callback);
  // The concrete screen loads its scene here, on the load thread when the
  // load is asynchronous: it may touch nothing but `scene` and the storage.
  virtual void load() {}
  // Main thread, once the scene is there: binds the controls.
  virtual void onLoaded();
  virtual void toggle();
  virtual void show();
  virtual void hide();
  // Menus draw in front of the game picture: depth range 0 to 0.5 always,
  // then the scene when the screen is shown and loaded.
  virtual void render(qv::RendererImpl* renderer);
  // ms since onLoaded.
  virtual int32_t getWorldAnimationTime();
  // Completes a finished load (onLoaded), then, when shown, animates the
  // scene and steps the buttons and text fields by the frame delta.
  virtual void update();
  virtual void onWheel(const dk_WheelEvent* /*event*/) {}
  virtual void onKeyDown(const dk_KeyEvent* /*event*/) {}
  virtual void onKeyUp(const dk_KeyEvent* /*event*/) {}
  virtual void onPointerMove(const dk_PointerEvent* /*event*/) {}

  // Runs load on a new thread; update sees it finish.
  void loadAsync();
  // Waits for a running load (a concrete screen whose load reads its own
  // members calls it from its destructor).
  void waitForLoad();

  // A button on the group `nodeName` (default: the id), with a label at
  // `labelName` (default "label") when asked and the node is there. Colour,
  // text scale and animated nodes come from `config` when it has the id. A
  // button already stored under the id is replaced. Every finished press
  // of any button calls the press callback.
  ButtonXXX2* addButton(const char* id, const char* nodeName = nullptr, const char* labelName = nullptr,
                        bool withLabel = true);
  // A text field at `nodeName` (default: the id), white, text scale 0.04.
  TextField* addTextField(const char* id, const char* nodeName, const char* labelName, int alignment,
                          const std::string& fontName);
  // Shows exactly the buttons whose ids are listed.
  void showButtons(const std::vector<std::string>& ids);

  // Null when there is none.
  ButtonXXX2* getButton(const std::string& id) const;
  TextField* getTextField(const std::string& id) const;
  // The attribute that follows the button's state; std::out_of_range for
  // an id that never had a button.
  attr::Attr<controls::Button::State>& getButtonState(const char* id) { return buttonStates.at(id); }
  const boost::intrusive_ptr<qv::SceneImpl>& getScene() const { return scene; }
  bool isLoaded() const { return loaded.load(std::memory_order_seq_cst); }
  bool isShown() const { return shown; }

  TimeController& timeController;
  TextDrawer& textDrawer;
  // Copied by the frame before every render; its size turns pointer
  // positions into picking coordinates.
  kw_vm_tagRenderTargetInfo renderTarget{};
  // One per button, in the order they were added (the pointer's order).
  std::vector<QVButtonIntefrace*> buttonInterfaces;
  // By id in character order: the default focus order.
  ButtonMap<ButtonXXX2> buttons;
  std::map<std::string, std::unique_ptr<TextField>> textFields;
  // Given to every label the screen makes.
  qv::Quat4 textOrientation = halfTurnAboutX();
  std::unique_ptr<ScreenConfig> config;
  // Followers of the buttons' states, by id; kept when a button is
  // replaced, so what follows them keeps working.
  std::map<std::string, attr::Attr<controls::Button::State>> buttonStates;
  std::shared_ptr<MenuScreenContext> context;
  std::function<void()> buttonPressCallback;
  uint64_t loadedAtMs = 0;

 protected:
  // Written by load (possibly on the load thread); read by the main thread
  // only once `loaded` is true again.
  boost::intrusive_ptr<qv::SceneImpl> scene;
  bool shown = false;

 private:
  // True unless an asynchronous load is pending; the load thread's results
  // are published through the task's done flag before this turns true.
  std::atomic<bool> loaded{true};
  std::unique_ptr<AsyncTask> loadTask;
};

// The text attribute of a localised text key.
using TextLookup = std::function<attr::Attr<std::string>&(const char* key)>;

// Dresses a screen with a presenter configuration: every button is hidden,
// then each control the configuration names gets its localised text and
// look (buttons are shown again); a text field the screen lacks is logged,
// a button it lacks or an entry whose indexes leave their lists is skipped.
void applyPresenterConfig(Screen& screen, const menu::config::Menu& config, const TextLookup& texts);
// The same with the texts of the chosen language (`_l10n`).
void applyPresenterConfig(Screen& screen, const menu::config::Menu& config);

}  // namespace menu
