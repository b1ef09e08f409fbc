/*
 * Ties a button to scene nodes: the constructor looks up its group under the root, animate moves
 * that group and the extra nodes together, and checkIntersection tells whether a hit node belongs
 * to the button. applyConfig skips the label or the extra nodes when the label or root is not set,
 * so both must be in place before it is called.
 */
#include "menu_ButtonXXX2.h"

#include "menu_SceneNodes.h"

namespace menu {

namespace {

// Climbs from the hit node through its parents, so a hit on a descendant counts for the candidate;
// a null hit gives false.
bool isOrIsBelow(const qv::SceneNodeImpl* candidate, const qv::SceneNodeImpl* hit) {
  if (candidate == nullptr) return false;
  for (const qv::SceneNodeImpl* n = hit; n != nullptr; n = n->getParent())
    if (n == candidate) return true;
  return false;
}

}  // namespace

ButtonXXX2::ButtonXXX2(const boost::intrusive_ptr<qv::SetImpl>& root, const char* name)
    : searchRoot(root), nodeName(name != nullptr ? name : "") {
  if (searchRoot) node = findGroup(*searchRoot, nodeName.c_str());
}

void ButtonXXX2::setLabelText(const char* text) {
  if (label) label->setLabelText(text);
}

void ButtonXXX2::setLabelText(attr::Attr<std::string>& text) {
  if (label) label->setLabelText(text);
}

void ButtonXXX2::animate(int position) {
  if (node) node->animate(position);
  for (const boost::intrusive_ptr<qv::SceneNodeImpl>& each : animatedNodes) each->animate(position);
}

bool ButtonXXX2::checkIntersection(boost::intrusive_ptr<qv::SceneNodeImpl> hitNode) {
  if (!isShown()) return false;
  if (isOrIsBelow(node.get(), hitNode.get())) return true;
  for (const boost::intrusive_ptr<qv::SceneNodeImpl>& each : hitNodes)
    if (isOrIsBelow(each.get(), hitNode.get())) return true;
  return false;
}

void ButtonXXX2::applyConfig(const menu::config::Button* config) {
  if (config == nullptr) return;
  if (label) {
    const menu::config::Vec3& size = config->label().text_size();
    label->setTextScale(size.x(), size.y(), size.z());
    label->rasterText->setAlignment(config->label().align());
  }
  if (!searchRoot) return;
  // Names that are not found are skipped; found nodes are appended to those already listed.
  for (const std::string& name : config->animated_node())
    if (boost::intrusive_ptr<qv::SceneNodeImpl> found = findSceneNode(*searchRoot, name.c_str()))
      animatedNodes.push_back(found);
}

}  // namespace menu
