/*
 * Creates the menu screens on demand through a replaceable factory, tracks which one is current,
 * and keeps a shared 3D scene in step with it. showMenu and goBack are the two ways to change
 * menus: each hides the old one, shows the new one, moves m_currentId and ends in activate, which
 * sets the focus, panel textures and repaint. The back stack holds ids rather than pointers, so a
 * menu destroyed meanwhile is rebuilt by getMenu when it is returned to. saveState and loadState
 * must walk the same fields in the same order.
 */
#include "ap_Menu.h"

#include <cstdio>

#include "ap_APGameCanvas.h"
#include "ap_MenuBase.h"
#include "ap_MenuItems.h"
#include "ap_MenuResources.h"
#include "ap_RES.h"
#include "ap_RMS.h"
#include "ap_TextLabel.h"
#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "common/com_RefArray.h"
#include "jgp_Window.h"
#include "m3g/m3g_Camera.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Loader.h"
#include "m3g/m3g_Mesh.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"
#include "midp/mid_DataInputStream.h"
#include "midp/mid_DataOutputStream.h"
#include "midp/mid_String.h"
#include "standin/ap_MenuStandIns.h"

int32_t ap_Menu::usedHeight = 0;

namespace {

// Never null, since setFactory swaps null for the built-in table; createMenu relies on this and
// calls it unchecked.
ap_Menu::Factory menuFactory = &ap_makeStandInMenu;

com_LogStream& menuLog() { return com_LogStream::get(com_LogStream::Information); }
com_LogStream& menuErrors() { return com_LogStream::get(com_LogStream::Error); }

void logNavigation(const ap_MenuBase* from, const ap_MenuBase* to) {
  char text[64];
  std::snprintf(text, sizeof text, "navigate : 0x%08x -> 0x%08x\n",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(from)),
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(to)));
  menuLog().write(text);
}

void findSceneObject(m3g_Object3D** out, m3g_Object3D* root, const char16_t* name) {
  com_clear(out);
  if (root != nullptr) root->find(ap_UtilsAlg::hash(name), out);
}

}  // namespace

void ap_Menu::setFactory(Factory factory) { menuFactory = factory != nullptr ? factory : &ap_makeStandInMenu; }

com_ClassInfo* ap_Menu::getClassInfo() { return com_ClassInfo::define<ap_Menu, mid_Object>("ap_Menu"); }
com_ClassInfo* ap_Menu::getClass() const { return getClassInfo(); }

// Each early return leaves a usable manager with fewer scene parts. Without a world, the methods
// that touch the scene do nothing, while menus can still be made and shown.
ap_Menu::ap_Menu() {
  usedHeight = ap_RES::getUsedHeight();
  com_store(&m_resources, new ap_MenuResources());
  com_Ref<mid_String> name;
  ap_RES::getResName(name.slot(), SceneResource);
  com_Ref<com_RefArray> roots;
  if (name) m3g_Loader::loadFromString(name.get(), roots.slot());
  if (roots && roots->length() > 0) com_guardedCast(&m_world, roots->get(0));
  if (m_world == nullptr) {
    menuErrors().write("ap_Menu::ap_Menu(): ");
    for (int32_t i = 0; name && i < name->length(); ++i) menuErrors().write(static_cast<char>(name->chars()[i] & 0x7F));
    menuErrors().write(" is not found\n");
    return;
  }
  com_store(&m_camera, m_world->getActiveCamera());
  if (m_camera != nullptr) ap_RES::fitCamera(m_camera, false, false);
  com_Ref<m3g_Object3D> found;
  findSceneObject(found.slot(), m_world, u"text_title");
  m3g_Node* title = nullptr;
  if (com_isInstance<m3g_Node>(found.get())) com_guardedCast(&title, found.get());
  if (title == nullptr) return;
  com_store(&m_titleGroup, title->parent);
  com_clear(&title);
  findSceneObject(found.slot(), m_world, u"zan");
  if (!com_isInstance<m3g_Mesh>(found.get())) {
    menuErrors().write("ap_Menu::ap_Menu(): zan must be mesh, not group!\n");
    return;
  }
  com_guardedCast(&m_panelA, found.get());
  // The panels start with user id 0, the no-texture key, before the scene-wide bind below;
  // updatePanel gives them real keys later.
  m_panelA->userId = 0;
  findSceneObject(found.slot(), m_world, u"znb");
  if (!com_isInstance<m3g_Mesh>(found.get())) {
    menuErrors().write("ap_Menu::ap_Menu(): znb must be mesh, not group!\n");
    return;
  }
  com_guardedCast(&m_panelB, found.get());
  m_panelB->userId = 0;
  // Reached only when the title and both panels were found, so a scene missing one of them keeps
  // its textures unbound.
  m_resources->bindTextures(m_world);
}

ap_Menu::~ap_Menu() {
  jgp_RootWindow::setFocus(nullptr, true);
  for (int32_t id = 0; id < MenuCount; ++id) {
    ap_MenuBase* menu = m_menus[id];
    if (menu == nullptr) continue;
    if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) canvas->subscribeTimeTick(menu, 0);
    menu->detach();
    menu->setParent(nullptr);
    com_clear(&m_menus[id]);
  }
  m_currentId = -1;
  // Needs both the world and the texture store, so it must come before either is released below.
  if (m_world != nullptr) m_resources->unbindTextures(m_world);
  menuLog().write("Unloaded menu textures: begin of list\n");
  com_Ref<mid_String> listing;
  m_resources->dump(listing.slot());
  menuLog().write("Unloaded menu textures: end of list\n");
  com_clear(&m_titleGroup);
  com_clear(&m_panelA);
  com_clear(&m_panelB);
  com_clear(&m_world);
  com_clear(&m_camera);
  com_clear(&m_resources);
}

ap_MenuBase* ap_Menu::getCurrentMenu() const {
  // Can be null even with a valid id: destroyMenu empties the slot without touching m_currentId.
  return m_currentId >= 0 && m_currentId < MenuCount ? m_menus[m_currentId] : nullptr;
}

// Builds a menu without recording it in m_menus. getMenu is the caller that keeps the result, so
// calling this directly gives a separate instance.
void ap_Menu::createMenu(ap_MenuBase** out, int32_t id) {
  com_clear(out);
  if (id < 0 || id >= MenuCount) return;
  com_Ref<jgp_RootWindow> root;
  jgp_RootWindow::get(root.slot());
  if (!root) {
    com_Exception::raise(com_Exception::ClassCastException);
    return;
  }
  menuFactory(out, id, root.get());
}

void ap_Menu::getMenu(ap_MenuBase** out, int32_t id) {
  com_clear(out);
  if (id < 0 || id >= MenuCount) return;
  // A slot the factory left empty stays null, so the next request tries to build it again.
  if (m_menus[id] == nullptr) {
    menuLog().write("menu: create Menu ").write(id).write("\n");
    createMenu(&m_menus[id], id);
  }
  com_store(out, m_menus[id]);
}

bool ap_Menu::isMenuCreated(int32_t id) const { return id >= 0 && id < MenuCount && m_menus[id] != nullptr; }

void ap_Menu::push(int32_t id) {
  // A full stack forgets its oldest entry.
  if (m_backDepth == StackDepth) {
    // With 12 entries, slots 1..11 move down to 0..10, the depth drops to 11, and the new id lands
    // in slot 11.
    for (int32_t i = 1; i < StackDepth; ++i) m_backStack[i - 1] = m_backStack[i];
    --m_backDepth;
  }
  m_backStack[m_backDepth++] = id;
}

void ap_Menu::noteFramePainted() {
  ShownLines lines;
  const ap_MenuBase* current = getCurrentMenu();
  const int32_t resting = current != nullptr && current->isAtRest() ? m_currentId : -1;
  // A resting id of 0 or more implies that current is not null, so this test has to stay ahead of
  // areItemsStill.
  if (resting >= 0 && m_inputsTaken != m_stillInputs && current->areItemsStill()) {
    m_stillInputs = m_inputsTaken;
    lines.stillMenu = resting;
    lines.stillInputs = m_stillInputs;
  }
  // Movement sets this back to -1, which arms the next rest line: painted states 3, 3, -1, 3
  // produce two lines for menu 3.
  if (resting != m_restPainted) {
    m_restPainted = resting;
    lines.restMenu = resting;
  }
  m_shownLines.made(lines, [this](const ShownLines& shown) { writeShownLines(shown); });
}

void ap_Menu::writeShownLines(const ShownLines& lines) {
  if (lines.stillMenu >= 0)
    menuLog()
        .write("Menu - menu-")
        .write(lines.stillMenu)
        .write("-still-after-")
        .write(lines.stillInputs)
        .write("-inputs-shown\n");
  // The rest counter advances when the line is written, not when the frame is painted. restMenu is
  // a valid index because it came from an existing current menu.
  if (lines.restMenu >= 0)
    menuLog()
        .write("Menu - menu-")
        .write(lines.restMenu)
        .write("-at-rest-")
        .write(++m_restsLogged[lines.restMenu])
        .write("-shown\n");
}

void ap_Menu::noteFramesShown() {
  m_shownLines.presented([this](const ShownLines& shown) { writeShownLines(shown); });
  if (m_shownLines.waiting()) ap_requestMenuRepaint();
}

// Call only after m_currentId has changed: the focus and the panels both follow getCurrentMenu.
// The previous menu is used just for the log.
void ap_Menu::activate(ap_MenuBase* previous, bool notify) {
  ap_MenuBase* current = getCurrentMenu();
  jgp_RootWindow::setFocus(current, notify);
  updatePanels();
  ap_requestMenuRepaint();
  logNavigation(previous, current);
}

void ap_Menu::showMenu(ap_MenuBase** out, int32_t id, int32_t entryState) {
  com_clear(out);
  if (id == -1) return;
  // The caller receives whatever menu is current afterwards, even if goBack refused to move.
  if (id == Back) {
    goBack(entryState);
    com_store(out, getCurrentMenu());
    return;
  }
  if (id < 0 || id >= MenuCount) return;
  menuLog().write("Menu - show ").write(id).write("\n");
  // Holds the counted reference from getMenu, which passes to the caller at the end and so is not
  // cleared here.
  ap_MenuBase* next = nullptr;
  getMenu(&next, id);
  // A menu that cannot be made leaves the current one visible and the stack unchanged.
  if (next == nullptr) return;
  ap_MenuBase* previous = getCurrentMenu();
  if (previous != nullptr) previous->setVisible(false);
  next->setEntryState(entryState);
  next->setVisible(true);
  // With stack [0, 2] and the question current, showing 2 pops to [0], while showing 5 keeps [0,
  // 2], so going back from 5 leads to 2. The question's own id is not pushed here.
  if (m_currentId == Question) {
    // A question returns to the menu below it without growing the stack.
    if (m_backDepth > 0 && m_backStack[m_backDepth - 1] == id) --m_backDepth;
  } else {
    // Pushes -1 when no menu is current. After a reset, showing 3 gives [-1, 0]; one goBack
    // returns to 0 and the next is refused.
    push(m_currentId);
  }
  m_currentId = id;
  activate(previous, true);
  *out = next;
}

void ap_Menu::goBack(int32_t entryState) {
  if (m_backDepth == 0) {
    menuErrors().write("ap_Menu::goBack(): the back stack is empty\n");
    return;
  }
  // Looks at the entry before popping it, so a refused call leaves the stack as it was.
  const int32_t id = m_backStack[m_backDepth - 1];
  if (id < 0 || id >= MenuCount) {
    // The bottom entry of a stack started without a menu: nowhere to go.
    menuErrors().write("ap_Menu::goBack(): no menu to go back to\n");
    return;
  }
  --m_backDepth;
  ap_MenuBase* previous = getCurrentMenu();
  ap_MenuBase* next = nullptr;
  getMenu(&next, id);
  if (previous != nullptr) previous->setVisible(false);
  if (next != nullptr) {
    // Visibility comes before the entry state here, the opposite of showMenu, so setEntryState can
    // run on a menu that is already visible.
    next->setVisible(true);
    next->setEntryState(entryState);
  }
  com_clear(&next);
  m_currentId = id;
  activate(previous, true);
}

void ap_Menu::resetToMainMenu() {
  destroyAllMenus();
  ap_MenuBase* shown = nullptr;
  showMenu(&shown, 0, 0);
  com_clear(&shown);
}

// Leaves m_currentId and the back stack alone; callers that remove the current menu must settle
// those themselves, as destroyAllMenus does.
void ap_Menu::destroyMenu(int32_t id) {
  if (id < 0 || id >= MenuCount || m_menus[id] == nullptr) return;
  ap_MenuBase* menu = m_menus[id];
  if (ap_APGameCanvas* canvas = ap_APGameCanvas::getInstance()) canvas->subscribeTimeTick(menu, 0);
  // The root keeps a plain pointer to its focus.
  com_Ref<jgp_WindowBase> focus;
  jgp_RootWindow::getFocus(focus.slot());
  if (focus.get() == menu) jgp_RootWindow::setFocus(nullptr, false);
  menu->setParent(nullptr);
  com_clear(&m_menus[id]);
}

void ap_Menu::destroyAllMenus() {
  // The stack and current id are reset first, so getCurrentMenu is already null while the menus
  // go. The panels keep their textures until the next updatePanels.
  m_backDepth = 0;
  m_currentId = -1;
  for (int32_t id = 0; id < MenuCount; ++id) destroyMenu(id);
}

void ap_Menu::setAnimTime(int32_t time, bool titlePose) {
  m_animTime = time;
  m_titlePose = titlePose;
  uint8_t handled = 1;
  if (m_world != nullptr) m_world->animate(time, &handled);
  // Must follow the world's animation, which covers this group too and would otherwise overwrite
  // the title's fixed pose.
  if (titlePose && m_titleGroup != nullptr) m_titleGroup->animate(10000, &handled);
}

void ap_Menu::getCamera(m3g_Camera** out) const { com_store(out, m_camera); }

void ap_Menu::getCameraTransform(m3g_Transform* out) {
  out->setIdentity();
  if (m_camera != nullptr && m_world != nullptr) m_camera->getTransformTo(m_world, out);
}

void ap_Menu::renderWorld(m3g_Graphics3D* g3d, m3g_Transform* transform) {
  if (g3d != nullptr && m_world != nullptr) g3d->render(static_cast<m3g_Node*>(m_world), transform);
}

void ap_Menu::bindLabel(ap_TextLabel* label) {
  if (label != nullptr && m_world != nullptr) label->bindNodes(m_world);
}

// Swaps one panel's texture. The panel's user id carries the key during both unbind and bind, so
// the old key is put back before releasing and the new one set before binding. Asking for the same
// resource still unbinds and binds again.
void ap_Menu::updatePanel(m3g_Mesh* panel, int32_t* key, int32_t resource) {
  if (panel == nullptr) return;
  if (*key != 0) {
    panel->userId = *key;
    m_resources->unbindTextures(panel);
    *key = 0;
  }
  // No texture wanted: the panel's parent is hidden and the key stays 0, so the next call has
  // nothing to unbind.
  if (resource == -1) {
    if (panel->parent != nullptr) panel->parent->setRenderingEnable(false);
    panel->userId = 0;
    return;
  }
  *key = ap_MenuResources::getTextureKey(resource);
  panel->userId = *key;
  m_resources->bindTextures(panel);
  if (panel->parent != nullptr) panel->parent->setRenderingEnable(true);
}

void ap_Menu::updatePanels() {
  ap_MenuBase* current = getCurrentMenu();
  updatePanel(m_panelA, &m_panelKeyA, current != nullptr ? current->getPanelTextureA() : -1);
  updatePanel(m_panelB, &m_panelKeyB, current != nullptr ? current->getPanelTextureB() : -1);
}

// Waits for every created menu, not just the current one. False means nothing was changed and the
// call can be repeated. loadState sets the current id without touching focus or panels; this
// brings them into line.
bool ap_Menu::showCurrentMenu() {
  for (ap_MenuBase* menu : m_menus)
    if (menu != nullptr && !menu->isReady()) return false;
  updatePanels();
  jgp_RootWindow::setFocus(getCurrentMenu(), false);
  return true;
}

// Record order: time, title pose, one presence flag per slot with that menu's data after it,
// current id, depth, then the stack from the bottom.
void ap_Menu::saveState(mid_DataOutputStream* out) {
  out->writeInt(m_animTime);
  out->writeBoolean(m_titlePose);
  for (ap_MenuBase* menu : m_menus) {
    out->writeBoolean(menu != nullptr);
    if (menu != nullptr) menu->saveState(out);
  }
  out->writeInt(m_currentId);
  out->writeInt(m_backDepth);
  for (int32_t i = 0; i < m_backDepth; ++i) out->writeInt(m_backStack[i]);
}

void ap_Menu::loadState(mid_DataInputStream* in) {
  destroyAllMenus();
  const int32_t time = ap_UtilsRMS::readInt(in, 0, 0x7fffffff);
  const bool pose = in->readBoolean();
  setAnimTime(time, pose);
  for (int32_t id = 0; id < MenuCount; ++id) {
    if (!in->readBoolean()) continue;
    ap_MenuBase* menu = nullptr;
    getMenu(&menu, id);
    if (menu != nullptr) menu->loadState(in);
    com_clear(&menu);
  }
  m_currentId = ap_UtilsRMS::readInt(in, -1, MenuCount - 1);
  // A current menu that the record did not hold cannot be shown.
  if (m_currentId >= 0 && m_menus[m_currentId] == nullptr) {
    in->setError();
    m_currentId = -1;
  }
  m_backDepth = ap_UtilsRMS::readInt(in, 0, StackDepth);
  // -1 is accepted because push stores it when no menu was current.
  for (int32_t i = 0; i < m_backDepth; ++i) m_backStack[i] = ap_UtilsRMS::readInt(in, -1, MenuCount - 1);
}
