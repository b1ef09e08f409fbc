// Small worlds for the soccer play's tests: a working folder holding the
// game's data files, a stand-in for the game mode, and a keeper skeleton
// of a few bones made in code.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CollisionContact.h"
#include "FileContents.h"
#include "ScratchFolder.h"
#include "SkinnedKeeper.h"
#include "qv_Mesh.h"
#include "qv_Set.h"

namespace gameplay_test {

// The game reads its data relative to the working directory: each test
// works in a folder of its own.
class DataFolder {
 public:
  DataFolder() : m_folder("gameplay"), m_previous(std::filesystem::current_path()) {
    std::filesystem::create_directories(m_folder.path() / "data" / "keeper");
    std::filesystem::current_path(m_folder.path());
  }
  ~DataFolder() { std::filesystem::current_path(m_previous); }
  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(test_support::writeFile(m_folder.file(name), text)) << name;
  }

 private:
  test_scratch::Folder m_folder;
  std::filesystem::path m_previous;
};

inline std::string ballConfig(const char* mass) {
  return std::string("physics {\n  mass: ") + mass +
         "\n  friction: 0.6\n  rolling_friction: 0.02\n  restitution: 0.6\n"
         "  damping {\n    linear: 0.1\n    angular: 0.3\n  }\n}\n";
}

// The game mode as the contact listener sees it.
class FakeMode : public ContactListenerMode {
 public:
  int32_t lastFrameTime() const override { return now; }
  void playQue(const char* cue) override { cues.emplace_back(cue); }

  int32_t now = 0;
  std::vector<std::string> cues;
};

// A root group with `count` bone groups below it, each at its own place.
struct CodeSkeleton {
  explicit CodeSkeleton(int32_t count) : root(new qv::SetImpl()) {
    bones.allocate(count > 0 ? count : 1);
    if (count == 0) bones.free();
    for (int32_t i = 0; i < count; ++i) {
      boost::intrusive_ptr<qv::SetImpl> bone(new qv::SetImpl());
      bone->setTranslation(float(10 * i), 0.0f, 100.0f);
      root->addChild(bone);
      bones[i] = bone;
    }
  }
  boost::intrusive_ptr<qv::SetImpl> root;
  qv::SceneNodeArray bones;
};

// A drawn keeper node over a code skeleton (nothing to draw: only the bone
// transforms are used).
inline std::unique_ptr<NewSkinned> skinnedOver(const CodeSkeleton& skeleton) {
  std::unique_ptr<NewSkinned> skinned(new NewSkinned(SkinnedAnimation(skeleton.root, skeleton.bones), 1));
  skinned->node = new qv::MeshImpl();
  return skinned;
}

}  // namespace gameplay_test
