/*
 * Passes the clock, pointer moves, updates and drawing on to the registered screens, and lets one
 * of them replace the others on show.
 */
#include "menu_Menu.h"

#include <utility>

namespace menu {

// timeController is declared before context, so it copies the clock before the context takes it by
// move; swapping the members would hand it an emptied clock.
Menu::Menu(TimeController::Clock clock)
    : timeController(clock), context(std::make_shared<MenuScreenContextImpl>(std::move(clock))) {}

Menu::~Menu() {
  context.reset();
  screens.clear();
}

void Menu::addScreen(Screen* screen) { screens.push_back(screen); }

void Menu::show(Screen& screen) {
  screen.context = context;
  screen.show();
  for (Screen* other : screens)
    if (other != &screen) other->hide();
}

void Menu::onPointerMove(const dk_PointerEvent* event) {
  context->onPointerMove(event);
  for (Screen* screen : screens)
    if (screen->isShown()) screen->onPointerMove(event);
}

void Menu::update() {
  timeController.tick();
  for (Screen* screen : screens) screen->update();
}

void Menu::render(const kw_vm_tagRenderTargetInfo& target, qv::RendererImpl* renderer, TextDrawer& textDrawer) {
  for (Screen* screen : screens) screen->renderTarget = target;
  for (Screen* screen : screens)
    if (screen->isShown()) screen->render(renderer);
  textDrawer.draw(renderer);
}

}  // namespace menu
