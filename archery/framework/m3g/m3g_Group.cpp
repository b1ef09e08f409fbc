/*
 * Holds the inner nodes of the scene tree. The recursive operations do the group's own step first
 * and then pass the same call down the child list, depth first. The list owns its nodes:
 * firstChild and each nextSibling carry a counted reference, while parent is a plain pointer back.
 * Changes to the list therefore have to keep links, counts and parent in step, and adding or
 * removing a child also renews its alpha and drops the queued render state.
 */
#include "m3g/m3g_Group.h"

#include <cstdio>

#include "common/com_Cast.h"
#include "common/com_Ref.h"
#include "m3g/m3g_RenderQueue.h"
#include "m3g/m3g_Require.h"

com_ClassInfo* m3g_Group::getClassInfo() { return com_ClassInfo::define<m3g_Group, m3g_Node>("m3g_Group"); }

com_ClassInfo* m3g_Group::getClass() const { return getClassInfo(); }

// firstChild is not in the initialiser list, so it takes its default null: the copy starts without
// children instead of sharing the source's list uncounted.
m3g_Group::m3g_Group(const m3g_Group& source) : m3g_Node(source) { spreadsInvalidation = true; }

m3g_Group::~m3g_Group() {
  // Unchain the children one by one: releasing only the first would free
  // a long list through nested destructor calls. A child that outlives
  // the group must not point back at it.
  m3g_Node* child = firstChild;
  firstChild = nullptr;
  while (child != nullptr) {
    // The reference held by nextSibling passes to `next`, which is why the link is then cleared by
    // plain assignment, without a release.
    m3g_Node* next = child->nextSibling;
    child->nextSibling = nullptr;
    child->parent = nullptr;
    child->release();
    child = next;
  }
}

void m3g_Group::find(int32_t id, m3g_Object3D** out) {
  m3g_Node::find(id, out);
  for (m3g_Node* child = firstChild; child != nullptr && *out == nullptr; child = child->nextSibling)
    child->find(id, out);
}

int32_t m3g_Group::animate(int32_t worldTime, uint8_t* handled) {
  int32_t validity = m3g_Node::animate(worldTime, handled);
  // A zero in `handled` after any step ends the walk at once; otherwise the smallest validity
  // wins, so 500 for the group and 200 and 300 for its children give 200.
  if (*handled == 0) return m3g_NEVER;
  for (m3g_Node* child = firstChild; child != nullptr; child = child->nextSibling) {
    const int32_t v = child->animate(worldTime, handled);
    if (*handled == 0) return m3g_NEVER;
    if (v < validity) validity = v;
  }
  return validity;
}

void m3g_Group::dumpSubtree(int32_t indent, int32_t scopeMask, bool onlyEnabled, const char* line) {
  // A group that fails either test hides its whole subtree, even children that would pass on their
  // own.
  if ((onlyEnabled && !isRenderingEnabled()) || (scope & scopeMask) == 0) return;
  dumpLine(indent, line);
  for (m3g_Node* child = firstChild; child != nullptr; child = child->nextSibling)
    child->dump(indent + 1, scopeMask, onlyEnabled);
}

void m3g_Group::dump(int32_t indent, int32_t scopeMask, bool onlyEnabled) {
  int32_t children = 0;
  for (m3g_Node* child = firstChild; child != nullptr; child = child->nextSibling) ++children;
  char text[80];
  std::snprintf(text, sizeof text, "O3D_GROUP 0x%X , childs = %d",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(this)), static_cast<int>(children));
  dumpSubtree(indent, scopeMask, onlyEnabled, text);
}

int32_t m3g_Group::getClassBits() const { return m3g_BITS_GROUP; }

void m3g_Group::duplicateChildrenInto(m3g_Group* copy) {
  // The list can only be walked forwards but has to be added backwards, so the copies are
  // collected first.
  com_Vector<m3g_Node*> copies;
  for (m3g_Node* child = firstChild; child != nullptr; child = child->nextSibling) {
    com_Ref<m3g_Object3D> duplicate;
    child->duplicateImpl(duplicate.slot());
    // A copy that is not a node raises ClassCastException and is left
    // out like a failed copy.
    com_Ref<m3g_Node> node;
    com_guardedCast(node.slot(), duplicate.get());
    copies.append(node.get());
  }
  // addChild puts each child in front, so adding from the last keeps the
  // source's order. A missing copy raises NullPointerException there.
  for (int32_t i = copies.size() - 1; i >= 0; --i) copy->addChild(copies[i]);
}

void m3g_Group::duplicateImpl(m3g_Object3D** out) {
  m3g_Group* copy = new m3g_Group(*this);
  if (!adoptCopy(copy, out)) return;
  duplicateChildrenInto(copy);
}

void m3g_Group::invalidateTransform() {
  // A set flag stands for a subtree that is already marked, which keeps repeated calls cheap. Code
  // that sets it on a group by other means has to mark the children too, or this return hides
  // them.
  if (globalInvalid) return;
  globalInvalid = 1;
  for (m3g_Node* child = firstChild; child != nullptr; child = child->nextSibling) child->invalidateTransform();
}

void m3g_Group::align(m3g_Node* reference) {
  alignSelf(reference);
  for (m3g_Node* child = firstChild; child != nullptr; child = child->nextSibling) child->align(reference);
}

void m3g_Group::updateAlpha(int32_t parentAlpha) {
  // The node step comes first because the children are given this group's inheritedAlpha, not
  // parentAlpha.
  m3g_Node::updateAlpha(parentAlpha);
  for (m3g_Node* child = firstChild; child != nullptr; child = child->nextSibling) child->updateAlpha(inheritedAlpha);
}

void m3g_Group::addChild(m3g_Node* child) {
  if (!m3g_require(child != nullptr, com_Exception::NullPointerException)) return;
  // The child must be in no list yet, as its nextSibling is overwritten. It takes hold of the old
  // head before firstChild moves on; in the other order it would be linked to itself and the old
  // list lost.
  com_store(&child->nextSibling, firstChild);
  com_store(&firstChild, child);
  child->parent = this;
  child->updateAlpha(inheritedAlpha);
  m3g_RenderQueue::invalidateAll();
  child->invalidateTransform();
}

void m3g_Group::pick(m3g_Node** out, int32_t scopeMask, const int32_t segment[6], m3g_RayIntersection* record,
                     const m3g_Transform* preTransform) {
  com_clear(out);
  if (!isPickingEnabled()) return;
  for (m3g_Node* child = firstChild; child != nullptr; child = child->nextSibling) {
    if (!child->isPickingEnabled()) continue;
    bool hit = false;
    // All bits of the mask are compared, since sharing a single bit with it would not prove that
    // the cast below is valid.
    if ((child->getClassBits() & m3g_BITS_GROUP) == m3g_BITS_GROUP) {
      // The nested call starts by clearing its result, so it gets a reference of its own; handing
      // it `out` would wipe the hit of an earlier sibling.
      com_Ref<m3g_Node> found;
      static_cast<m3g_Group*>(child)->pick(found.slot(), scopeMask, segment, record, preTransform);
      if (found) {
        com_store(out, found.get());
        hit = true;
      }
    } else if ((scopeMask & child->scope) != 0 && child->rayIntersect(segment, record, preTransform)) {
      com_store(out, child);
      hit = true;
    }
    // With a record the walk goes on and a later hit replaces the earlier one. The nearest node
    // comes out only if rayIntersect answers true just for hits nearer than the record's.
    if (hit && record == nullptr) return;
  }
}

void m3g_Group::removeChild(m3g_Node* child) {
  // A node that is not a child here, null included, matches nothing and is ignored without an
  // exception.
  int32_t index = 0;
  for (m3g_Node* n = firstChild; n != nullptr; n = n->nextSibling, ++index) {
    if (n == child) {
      removeChildAt(index);
      return;
    }
  }
}

void m3g_Group::removeChildAt(int32_t index) {
  // `link` is the address of the pointer that holds the child, so removing the head needs no
  // special case. For index 2 in A, B, C it moves from firstChild to A's link to B's link, where C
  // hangs. An index equal to the child count ends on a null link and raises.
  m3g_Node** link = &firstChild;
  for (int32_t i = 0; i < index && *link != nullptr; ++i) link = &(*link)->nextSibling;
  if (!m3g_require(index >= 0 && *link != nullptr, com_Exception::IndexOutOfBoundsException)) return;
  // This reference keeps the child alive once the list lets go of it; the lines below still use
  // it.
  com_Ref<m3g_Node> child(*link);
  com_store(link, child->nextSibling);
  com_clear(&child->nextSibling);
  child->parent = nullptr;
  // The child has no parent now, so it gets 1.0 in 16.16 as the parent's alpha.
  child->updateAlpha(0x10000);
  m3g_RenderQueue::invalidateAll();
}
