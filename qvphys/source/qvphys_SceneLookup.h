// The scene nodes a world file's bodies are bound to, looked up by user id
// after one walk of the scene instead of one search of the whole scene per
// body.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "qv_QVBase.h"
#include "qv_SceneNode.h"

namespace qvphys {

class SceneLookup {
 public:
  // Walks everything the object's search (qv::QVBaseImpl::find) reaches.
  // The lookup holds raw pointers: the caller keeps the object alive, and
  // removes nothing from it, while the lookup is used.
  explicit SceneLookup(qv::QVBaseImpl& root);

  // The node root.find(userID) gives, or null when it gives nothing or an
  // object that is no scene node.
  qv::SceneNodeImpl* node(int32_t userID) const;

 private:
  void visit(qv::QVBaseImpl& object);

  // Per user id, the first object of that id in the walk. Each object's
  // search looks at the object, then at what it refers to in the order its
  // getReferences lists them, depth first; so does the walk. The two orders
  // differ only inside a mesh (its index buffers and appearances, which are
  // never scene nodes), so the node a search finds is the node kept here.
  std::unordered_map<int32_t, qv::QVBaseImpl*> m_firstById;
};

}  // namespace qvphys
