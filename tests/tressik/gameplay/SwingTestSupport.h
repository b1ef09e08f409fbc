// What the swing tests share: a folder of gesture files to stand in, and a
// game mode as the swing sees it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <glm/mat4x4.hpp>

#include "ScratchFolder.h"

namespace swing_test {

// A working folder of the test's own holding "data/gesture_config/"; the
// game reads its files relative to the working folder.
class GestureFolder {
 public:
  GestureFolder() : m_previous(std::filesystem::current_path()) {
    std::filesystem::create_directories(m_folder.path() / "data" / "gesture_config");
    std::filesystem::current_path(m_folder.path());
  }
  ~GestureFolder() { std::filesystem::current_path(m_previous); }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(m_folder.path() / "data" / "gesture_config" / name, std::ios::binary) << text;
  }
  void remove(const std::string& name) const {
    std::filesystem::remove(m_folder.path() / "data" / "gesture_config" / name);
  }

 private:
  test_scratch::Folder m_folder{"swing"};
  std::filesystem::path m_previous;
};

// The kick state, the ball and the camera as a mode would give them.
struct Mode {
  bool readyToKick() const { return ready; }
  btRigidBody* ballBody() { return ball; }
  void kicked() { ++kicks; }
  glm::mat4 cameraView() { return view; }

  bool ready = true;
  btRigidBody* ball = nullptr;
  int kicks = 0;
  glm::mat4 view{1.0f};
};

}  // namespace swing_test
