/*
 * Looks scene nodes up by the hash of their name and draws one subtree of a scene at another
 * node's place. A binder resolves both nodes once, in its constructor, and holds them counted
 * until it goes. Its render and getTransform work from the same anchor-to-root matrix, so a hit
 * test made with one matches what the other draws.
 */
#include "ap_MenuNodes.h"

#include "ap_UtilsAlg.h"
#include "common/com_Cast.h"
#include "common/com_ClassInfo.h"
#include "common/com_LogStream.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Graphics3D.h"
#include "m3g/m3g_Node.h"
#include "m3g/m3g_Transform.h"
#include "m3g/m3g_World.h"

void ap_findMenuNode(m3g_Node** out, m3g_Object3D* root, const char16_t* name) {
  com_clear(out);
  if (root == nullptr) return;
  com_Ref<m3g_Object3D> found;
  root->find(ap_UtilsAlg::hash(name), found.slot());
  if (com_isInstance<m3g_Node>(found.get())) com_guardedCast(out, found.get());
}

namespace {

void logMissing(const char16_t* name) {
  com_LogStream& log = com_LogStream::get(com_LogStream::Error);
  log.write("NodeBinder::NodeBinder(): ");
  for (const char16_t* c = name; *c != 0; ++c) log.write(static_cast<char>(*c & 0x7F));
  log.write(" is not found\n");
}

}  // namespace

com_ClassInfo* NodeBinder::getClassInfo() { return com_ClassInfo::define<NodeBinder, mid_Object>("NodeBinder"); }
com_ClassInfo* NodeBinder::getClass() const { return getClassInfo(); }

// A missing anchor ends the search at once; widget then stays null, so isComplete is false
// whichever of the two is absent.
NodeBinder::NodeBinder(const char16_t* anchorName, const char16_t* widgetName, m3g_World* root)
    : anchorKey(ap_UtilsAlg::hash(anchorName)), widgetKey(ap_UtilsAlg::hash(widgetName)), root(root) {
  ap_findMenuNode(&anchor, root, anchorName);
  if (anchor == nullptr) {
    logMissing(anchorName);
    return;
  }
  ap_findMenuNode(&widget, root, widgetName);
  if (widget == nullptr) logMissing(widgetName);
}

NodeBinder::~NodeBinder() {
  com_clear(&anchor);
  com_clear(&widget);
}

void NodeBinder::render(m3g_Graphics3D* g3d) {
  if (g3d == nullptr || !isComplete()) return;
  m3g_Transform place;
  anchor->getTransformTo(root, &place);
  // M3G ignores the node's own transform in this call, so the widget's origin lands on the anchor.
  g3d->render(widget, &place);
}

// Gives identity for an incomplete binder, and the anchor's place alone for a null node. With the
// anchor at (0, 5, 0) and the node at (1, 0, 0) in the widget, both unrotated, out takes the
// node's origin to (1, 5, 0).
void NodeBinder::getTransform(m3g_Node* node, m3g_Transform* out) {
  out->setIdentity();
  if (!isComplete()) return;
  anchor->getTransformTo(root, out);
  m3g_Transform inWidget;
  if (node != nullptr) node->getTransformTo(widget, &inWidget);
  out->postMultiply(inWidget);
}
