/*
 * Turns keys, wheel and pointer moves into button focus, presses and scrolling, and keeps the clip
 * time of the scene. Keys step through the tab order, while the pointer picks a scene node and
 * asks the buttons whether it is theirs; both act on the one focus that tabOrder holds.
 */
#include "menu_MenuScreen.h"

#include "qv_MemoryObjectBase.h"
#include "qv_RayIntersection.h"

namespace menu {

MenuScreen::MenuScreen(TimeController& clock, TextDrawer& drawer)
    : Screen(clock, drawer), tabOrder(std::make_unique<DefaultTabOrder>(buttons)) {}

void MenuScreen::show() {
  shown = true;
  clipQueue.start(showClip);
  resetButtons();
}

int32_t MenuScreen::getWorldAnimationTime() { return clipQueue.position(); }

// The queue waits for the load, so a clip started by show() does not run out unseen.
void MenuScreen::update() {
  if (isLoaded()) clipQueue.advance(timeController.frameDeltaMs());
  Screen::update();
}

void MenuScreen::onWheel(const dk_WheelEvent* event) {
  for (auto& [id, field] : textFields)
    if (field->scrollable) field->scrollBy(event->delta);
}

void MenuScreen::onKeyDown(const dk_KeyEvent* event) {
  switch (event->keyCode) {
    case DK_KEY_OK:
    case DK_KEY_POINTER_OK:
      if (controls::Button* focused = tabOrder->getFocused()) focused->press();
      break;
    // The tab order is a single line, so right and down both mean next, left and up previous.
    case DK_KEY_RIGHT:
    case DK_KEY_DOWN: moveFocus(*tabOrder, true); break;
    case DK_KEY_LEFT:
    case DK_KEY_UP: moveFocus(*tabOrder, false); break;
    default: break;
  }
}

void MenuScreen::onPointerMove(const dk_PointerEvent* event) { onPointerMove(glm::ivec2(event->x, event->y)); }

void MenuScreen::onPointerMove(glm::ivec2 position) {
  bool buttonHit = false;
  // Before the first frame the target has no size, and a scene still
  // loading belongs to the load thread: nothing can be under the pointer.
  const boost::intrusive_ptr<qv::SceneImpl>& world = getScene();
  if (renderTarget.width > 0 && renderTarget.height > 0 && isLoaded() && world) {
    // Picking takes fractions of the target: pixel 320 of a width of 1280 gives 0.25.
    const float x = float(position.x) / float(renderTarget.width);
    const float y = float(position.y) / float(renderTarget.height);
    auto intersection = qv::makeObject<qv::RayIntersectionImpl>();
    if (world->pick(-1, x, y, world->getActiveCamera().get(), intersection)) {
      boost::intrusive_ptr<qv::SceneNodeImpl> hitNode(intersection->getIntersected());
      // Every button is asked, so with overlapping buttons the last one
      // hit keeps the focus.
      for (QVButtonIntefrace* each : buttonInterfaces) {
        // Buttons that were not hit are told so as well, which ends the hover of the one the
        // pointer left for another node.
        const bool hit = each->checkIntersection(hitNode);
        each->getButton()->hover(hit);
        if (hit) {
          setFocus(each->getButton());
          buttonHit = true;
        }
      }
    }
  }
  if (buttonHit) return;
  if (controls::Button* focused = tabOrder->getFocused()) {
    focused->focus(false);
    tabOrder->setFocused(nullptr);
  }
}

// The qualifier is needed: inside the class the plain name finds this member and hides the
// function of the namespace.
void MenuScreen::setFocus(controls::Button* button) { menu::setFocus(*tabOrder, button); }

void MenuScreen::focusOrFollowPointer(const char* id) {
  if (context->isPointerActive()) {
    onPointerMove(context->getPointerPosition());
    return;
  }
  setFocus(getButton(id));
}

void MenuScreen::resetButtons() {
  for (auto& [id, button] : buttons) button->reset();
}

}  // namespace menu
