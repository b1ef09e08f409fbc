/*
 * Walks a scene graph once, recording objects by user id, and later answers scene node lookups
 * from that map without touching the graph again.
 */
#include "qvphys_SceneLookup.h"

#include "qvphys_View.h"

namespace qvphys {

SceneLookup::SceneLookup(qv::QVBaseImpl& root) { visit(root); }

void SceneLookup::visit(qv::QVBaseImpl& object) {
  // emplace leaves an existing entry alone, so a repeated id stays with the object visited first.
  m_firstById.emplace(object.getUserID(), &object);
  qv::QVBaseArray references;
  object.getReferences(&references);
  for (int32_t i = 0; i < references.length(); ++i) {
    if (references[i]) visit(*references[i]);
  }
}

qv::SceneNodeImpl* SceneLookup::node(int32_t userID) const {
  auto it = m_firstById.find(userID);
  if (it == m_firstById.end() || !isSceneNode(it->second)) return nullptr;
  return static_cast<qv::SceneNodeImpl*>(it->second);
}

}  // namespace qvphys
