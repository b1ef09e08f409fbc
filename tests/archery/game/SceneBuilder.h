#pragma once

#include <initializer_list>
#include <string>

#include "ap_UtilsAlg.h"
#include "common/com_Ref.h"
#include "m3g/m3g_Appearance.h"
#include "m3g/m3g_Group.h"
#include "m3g/m3g_Mesh.h"

// Small scenes for the game objects' tests: nodes found by the name hash
// of their names, as the objects look them up.
inline int32_t nodeId(const char* name) {
  std::u16string wide(name, name + std::char_traits<char>::length(name));
  return ap_UtilsAlg::hash(wide.c_str());
}

inline com_Ref<m3g_Group> namedGroup(const char* name, int32_t scope = -1) {
  com_Ref<m3g_Group> group(new m3g_Group());
  group->userId = name != nullptr ? nodeId(name) : 0;
  group->scope = scope;
  return group;
}

// A mesh with one submesh slot (no vertices) and `look` as appearance 0.
inline com_Ref<m3g_Mesh> namedMesh(const char* name, int32_t scope = -1, m3g_Appearance* look = nullptr) {
  m3g_IndexBuffer* const none[1] = {nullptr};
  m3g_Appearance* const looks[1] = {look};
  com_Ref<m3g_Mesh> mesh(new m3g_Mesh(nullptr, none, 1, looks, 1));
  mesh->userId = name != nullptr ? nodeId(name) : 0;
  mesh->scope = scope;
  return mesh;
}

// addChild puts a child first: `children` end up in the list in the order
// given.
inline void adopt(m3g_Group* group, std::initializer_list<m3g_Node*> children) {
  for (auto it = std::rbegin(children); it != std::rend(children); ++it) group->addChild(*it);
}
