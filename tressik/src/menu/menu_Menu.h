// The root of the soccer game's menus: it knows every screen, shows one at
// a time, keeps the clock the screens animate with, owns the pointer
// context the shown screens share and the life of the localisation tables.
// The frame creates it, registers the splash, drives it every update and
// draws its screens; the menu controller registers the others.
#pragma once

#include <memory>
#include <vector>

#include "L10n.h"
#include "dk_Frame.h"
#include "kw_vm_RenderTargetInfo.h"
#include "menu_Screen.h"
#include "menu_TextDrawer.h"
#include "qv_Renderer.h"

namespace menu {

class Menu {
 public:
  explicit Menu(TimeController::Clock clock = monotonicMs);
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;
  virtual ~Menu();

  // Appends the screen; the menu does not own it.
  void addScreen(Screen* screen);
  // The screen takes the menu's pointer context and is shown; every other
  // registered screen is hidden (a screen that is not registered is still
  // shown).
  void show(Screen& screen);
  // The context first (even with no screen shown), then every shown screen
  // in registration order.
  virtual void onPointerMove(const dk_PointerEvent* event);

  // The frame's update, first half: the clock, then every registered
  // screen's update, shown or not, so loads of hidden screens complete.
  void update();
  // The frame's drawing, after its UI state and the game picture: every
  // screen gets the render target, every shown one draws in registration
  // order, then the text drawer draws over everything.
  void render(const kw_vm_tagRenderTargetInfo& target, qv::RendererImpl* renderer, TextDrawer& textDrawer);

  // Declared first: the tables outlive everything else here.
  L10nIniter l10nIniter;
  std::vector<Screen*> screens;
  TimeController timeController;
  std::shared_ptr<MenuScreenContextImpl> context;
};

}  // namespace menu
