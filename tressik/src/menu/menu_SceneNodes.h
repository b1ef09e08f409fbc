// Named scene nodes as the menus look them up: by the user id of the name
// (the first in the subtree, the subtree's own root included), of the kind
// asked for, else null.
#pragma once

#include <boost/intrusive_ptr.hpp>

#include "qv_ClassId.h"
#include "qv_SceneNode.h"
#include "qv_Set.h"

namespace menu {

inline bool isOfClass(const qv::QVBaseImpl* object, int32_t mask) {
  return object != nullptr && (object->getO3DType() & mask) == mask;
}

inline boost::intrusive_ptr<qv::SetImpl> asGroup(qv::SceneNodeImpl* node) {
  return isOfClass(node, qv::O3D_Set) ? boost::intrusive_ptr<qv::SetImpl>(static_cast<qv::SetImpl*>(node)) : nullptr;
}
inline boost::intrusive_ptr<qv::SetImpl> asGroup(const boost::intrusive_ptr<qv::SceneNodeImpl>& node) {
  return asGroup(node.get());
}

inline boost::intrusive_ptr<qv::SceneNodeImpl> findSceneNode(qv::QVBaseImpl& root, const char* name) {
  // An empty name is the id 0 of every unnamed object.
  if (name == nullptr || *name == '\0') return nullptr;
  boost::intrusive_ptr<qv::QVBaseImpl> found = root.findByName(name);
  return isOfClass(found.get(), qv::O3D_SceneNode) ? boost::static_pointer_cast<qv::SceneNodeImpl>(found) : nullptr;
}

inline boost::intrusive_ptr<qv::SetImpl> findGroup(qv::QVBaseImpl& root, const char* name) {
  return asGroup(findSceneNode(root, name));
}

}  // namespace menu
